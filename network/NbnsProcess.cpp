/*
 * Runs the name-service program Program as a child process and reads the names it announces.
 * startService launches it with the preference hostname and any WINS servers from the network
 * record. stopService ends it through a second, detached run of the same program. onStart and
 * onFinish keep m_pid, so a stop is sent only while a child is running.
 */
#include "network/NbnsProcess.h"

#include "remote/INetworkInfo.h"
#include "remote/IPreferenceInfo.h"

#include <QRegularExpression>

#include <cerrno>

NbnsProcess::NbnsProcess(const zostd::INetworkInfo *info, const zostd::IPreferenceInfo *preferences)
    : m_networkInfo(info)
    , m_preferences(preferences)
{ }

QStringList NbnsProcess::arguments() const
{
    QStringList arguments { QStringLiteral("-hostname:") + m_preferences->getHostname() };
    const QString wins1 = m_networkInfo->getPriWINS4();
    const QString wins2 = m_networkInfo->getSecWINS4();
    if (wins1 != zostd::INetworkInfo::NoAddress4)
        arguments << QStringLiteral("-wins1:") + wins1;
    if (wins2 != zostd::INetworkInfo::NoAddress4)
        arguments << QStringLiteral("-wins2:") + wins2;
    return arguments;
}

int NbnsProcess::startService()
{
    // While a child is starting or running, a second start returns -EBUSY and does not launch
    // another.
    if (state() != QProcess::NotRunning)
        return -EBUSY;
    return startProgram(QLatin1String(Program), arguments());
}

int NbnsProcess::stopService()
{
    // m_pid is zero before onStart and after onFinish, so a stop with no child does nothing and
    // returns 0.
    if (m_pid == 0)
        return 0;
    // The child is ended by starting the program again, detached, with "-kill:1"; the result is
    // that start's result.
    return platform::ChildProcess::startDetached(
        QLatin1String(Program), { QStringLiteral("-kill:1") });
}

QString NbnsProcess::advertisedName(const QString &line)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A([-A-Za-z0-9]+) (has been advertized|registration succeeded at).*\\z"));
    const QRegularExpressionMatch match = pattern.match(line);
    return match.hasMatch() ? match.captured(1) : QString();
}

void NbnsProcess::onStart()
{
    m_pid = QProcess::processId();
    ZOProcessWrapper::onStart();
}

void NbnsProcess::onFinish(int exitcode, QProcess::ExitStatus exitstatus)
{
    m_pid = 0;
    ZOProcessWrapper::onFinish(exitcode, exitstatus);
}
