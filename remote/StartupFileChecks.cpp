/*
 * Checks that the board's auxiliary programs and startup scripts exist at their board-mapped paths
 * and are executable, and that each script is also readable and has acceptable line ends. Every
 * failure is collected as a message and also queued as a SCPI system error. The returned list is
 * empty when all checks pass.
 */
#include "remote/StartupFileChecks.h"

#include "platform/BoardPath.h"
#include "platform/ScpiError.h"
#include "remote/QueueError.h"
#include "remote/ZOFileUtils.h"

namespace zostd {

namespace {

const char *const AuxiliaryPrograms[] = {
    "/usr/bin/zodns6",
    "/usr/bin/zonbns",
    "/usr/bin/zontpdate",
    "/usr/bin/zodhcp2",
    "/usr/bin/zoUpdater",
    "/usr/bin/mac_update",
};

const char *const BoardScripts[] = {
    "/etc/profile.d/qt_env.sh",
    "/etc/rc5.d/S00mac_update.sh",
    "/etc/udhcpc.d/50default",
};

} // namespace

QStringList checkStartupFiles()
{
    QStringList failures;
    // Messages name the unmapped path, e.g. "Missing /usr/bin/zonbns", while the checks run on the
    // mapped file.
    const auto fail = [&failures](const char *pattern, const QString &path) {
        failures << QString::fromLatin1(pattern).arg(path);
        zo4882::queueError(ScpiError::SystemError, failures.last());
    };
    for (const char *program : AuxiliaryPrograms) {
        const QString path = QLatin1String(program);
        const QString file = platform::BoardPath::map(path);
        if (!ZOFileUtils::checkExistence(file))
            fail("Missing %1", path);
        else if (!ZOFileUtils::checkExecutable(file))
            fail("Unexecutable %1", path);
    }
    for (const char *script : BoardScripts) {
        const QString path = QLatin1String(script);
        const QString file = platform::BoardPath::map(path);
        if (!ZOFileUtils::checkExistence(file)) {
            fail("Missing %1", path);
            // A missing script gets one message only, because its other checks are skipped.
            continue;
        }
        if (!ZOFileUtils::checkExecutable(file))
            fail("Unexecutable %1", path);
        // An unreadable script's line ends are unknown, not bad.
        if (!ZOFileUtils::checkReadable(file))
            fail("Unreadable %1", path);
        else if (!ZOFileUtils::checkScriptNewLine(file))
            fail("Bad Newline in %1", path);
    }
    return failures;
}

} // namespace zostd
