/*
 * Runs the mDNS name-service daemon as a child process. startService picks a host name, preferring
 * a valid cached one over the preference, fills the configuration template with it and calls
 * startProgram unless an instance is already known. m_pid is set when the process starts and
 * zeroed when it finishes, and at that point the configuration directory is removed. stopService
 * kills only when a pid is recorded. The destructor kills a process still running and waits up to
 * a second for it.
 */
#include "network/AvahiDaemonProcess.h"

#include "platform/AtomicFile.h"
#include "platform/BoardPath.h"
#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"
#include "remote/IPreferenceInfo.h"
#include "remote/ZOFileUtils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// Reads a bounded part of the mapped file's first line, trimmed; a file that cannot be opened
// gives an empty string.
QString firstLine(const char *boardPath)
{
    QFile file(platform::BoardPath::map(QLatin1String(boardPath)));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readLine(256)).trimmed();
}

void setDetail(QString *detail, const QString &text)
{
    if (detail)
        *detail = text;
}

} // namespace

AvahiDaemonProcess::AvahiDaemonProcess(const zostd::IPreferenceInfo *preferences)
    : m_preferences(preferences)
{ }

AvahiDaemonProcess::~AvahiDaemonProcess()
{
    if (state() != QProcess::NotRunning) {
        platform::OtherThreadWait forTheProcess(nullptr, "killed name-service daemon");
        kill();
        // Bounded wait after the kill, so destruction cannot hang on the child.
        waitForFinished(1000);
    }
}

bool AvahiDaemonProcess::isValidHostname(const QString &hostname)
{
    // One DNS label of 1 to 63 letters, digits or hyphens, starting and ending with a letter or
    // digit. \A and \z anchor the whole string, so a dot or a trailing newline fails: "lab-1"
    // matches, while "-lab" and a 64-character name do not.
    static const QRegularExpression label(
        QStringLiteral("\\A[A-Za-z0-9](?:[-A-Za-z0-9]{0,61}[A-Za-z0-9])?\\z"));
    return label.match(hostname).hasMatch();
}

QString AvahiDaemonProcess::cachedHostname()
{
    return firstLine(HostnameCachePath);
}

int AvahiDaemonProcess::writeHostnameCache(const QString &hostname)
{
    return platform::AtomicFile::write(
        platform::BoardPath::map(QLatin1String(HostnameCachePath)), hostname.toUtf8());
}

bool AvahiDaemonProcess::deleteCache()
{
    const QString path = platform::BoardPath::map(QLatin1String(HostnameCachePath));
    // True when the file is gone afterwards, whether it was removed now or was already absent.
    return QFile::remove(path) || !QFile::exists(path);
}

int AvahiDaemonProcess::generateConfFile(const QString &hostname, QString *detail)
{
    // The name becomes part of a configuration line: anything but a plain label could add
    // lines of its own.
    if (!isValidHostname(hostname)) {
        setDetail(
            detail, QStringLiteral("mDNS host name \"%1\" is not a valid host name").arg(hostname));
        return ScpiError::IllegalParameter;
    }
    QFile templateFile(platform::BoardPath::map(QLatin1String(TemplatePath)));
    if (!templateFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        setDetail(detail, QStringLiteral("%1: cannot be read").arg(QLatin1String(TemplatePath)));
        return ScpiError::FileNameNotFound;
    }
    // arg() fills the template's lowest-numbered place markers with the name; Latin-1 both ways
    // loses nothing, since a validated name is plain ASCII.
    const QString text = QString::fromLatin1(templateFile.readAll()).arg(hostname);
    QString reason;
    const int rc = platform::AtomicFile::write(
        platform::BoardPath::map(QLatin1String(ConfPath)), text.toLatin1(), &reason);
    if (rc != 0)
        setDetail(detail, reason);
    return rc;
}

int AvahiDaemonProcess::startService(QString *detail)
{
    const QString cached = cachedHostname();
    // Creates the directory before the write, since onFinish removes it when the daemon exits.
    QDir().mkpath(platform::BoardPath::map(QLatin1String(ConfDir)));
    // A cache that holds no valid name (edited, or damaged) gives way to the preference.
    const QString hostname = isValidHostname(cached) ? cached : m_preferences->getHostname();
    const int rc = generateConfFile(hostname, detail);
    // Only these two results stop the start. Another failure, such as an unreadable template,
    // still starts the daemon and is returned afterwards.
    if (rc == ScpiError::IllegalParameter || rc == ScpiError::SystemError)
        return rc;
    // m_pid covers a process that has started, and state() covers one still starting, so a
    // repeated call launches no second instance.
    if (m_pid == 0 && state() == QProcess::NotRunning) {
        const int started = startProgram(QLatin1String(Program), {});
        if (started != 0) {
            setDetail(detail, QStringLiteral("%1: cannot be started").arg(QLatin1String(Program)));
            return started;
        }
    }
    return rc;
}

int AvahiDaemonProcess::stopService()
{
    // With no pid recorded, nothing is killed, even while a start is pending; the result is always
    // 0.
    if (m_pid != 0)
        kill();
    return 0;
}

void AvahiDaemonProcess::onStart()
{
    m_pid = QProcess::processId();
    ZOProcessWrapper::onStart();
}

void AvahiDaemonProcess::onFinish(int exitcode, QProcess::ExitStatus exitstatus)
{
    m_pid = 0;
    // The configuration goes with the process; the next startService recreates the directory and
    // the file.
    zostd::ZOFileUtils::removeDir(platform::BoardPath::map(QLatin1String(ConfDir)));
    ZOProcessWrapper::onFinish(exitcode, exitstatus);
}
