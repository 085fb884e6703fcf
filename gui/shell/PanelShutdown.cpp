/*
 * Runs the shut-down steps in a fixed order and returns the signal's exit code. The clock-save,
 * sync and module-unload programs are only started, not awaited.
 */
#include "gui/shell/PanelShutdown.h"

#include "bringup/ShutdownSignals.h"
#include "platform/ChildProcess.h"

#include <QStringList>

#include <csignal>

using platform::ChildProcess;

int PanelShutdown::run(int sig, const Steps &steps)
{
    const int code = ShutdownSignals::exitCodeFor(sig);
    // Killing the awaited child programs first means none of their waits holds up the steps below.
    ChildProcess::killStarted();
    if (steps.endRemote)
        steps.endRemote();
    if (steps.saveState)
        steps.saveState();
    ChildProcess::startDetached(QStringLiteral("/etc/init.d/save-rtc.sh"), {});
    ChildProcess::startDetached(QStringLiteral("/bin/sync"), {});
    // Needs both SIGQUIT and a set step.
    if (sig == SIGQUIT && steps.raiseAcFail)
        steps.raiseAcFail();
    // The gadget's modules, innermost first.
    const QString rmmod = QStringLiteral("/sbin/rmmod");
    ChildProcess::startDetached(rmmod, { QStringLiteral("-f"), QStringLiteral("g_usbtmc") });
    ChildProcess::startDetached(rmmod, { QStringLiteral("libcomposite") });
    ChildProcess::startDetached(rmmod, { QStringLiteral("configfs") });
    return code;
}
