/*
 * Keeps the administrator login flag in a process-wide atomic, and reads, replaces or deletes the
 * administrator password file at its board-mapped path. matches() reads the file through
 * storedPassword() and queues any read failure as ScpiError::SystemError for the calling
 * interface. storePassword() deletes the file for an empty password, so a later storedPassword()
 * finds no file and returns the empty password again.
 */
#include "commands/AdminMode.h"

#include "platform/AtomicFile.h"
#include "platform/BoardPath.h"
#include "platform/ScpiError.h"
#include "remote/QueueError.h"

#include <QFile>

#include <atomic>

namespace {

// Atomic so that isOn() may be read from any thread while the parser thread sets it; it is false
// at each process start.
std::atomic<bool> s_adminLoggedIn { false };

} // namespace

bool AdminMode::isOn()
{
    return s_adminLoggedIn.load();
}

void AdminMode::setOn(bool on)
{
    s_adminLoggedIn.store(on);
}

QByteArray AdminMode::storedPassword(QString *failure)
{
    QFile file(platform::BoardPath::map(QString::fromLatin1(PasswordPath)));
    // No file is the empty password: the state after SYSTem:PASSword:NEW with an empty one.
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        if (failure)
            *failure = QStringLiteral("Password file: ") + file.errorString();
        return QByteArray();
    }
    // Only the first 256 bytes are read, so longer content is cut before the line is taken.
    QByteArray text = file.read(256);
    if (file.error() != QFileDevice::NoError) {
        if (failure)
            *failure = QStringLiteral("Password file: ") + file.errorString();
        return QByteArray();
    }
    // Cut at the NUL, then at the first newline, then trim: " pw \nold" gives "pw", and "ab\0c"
    // gives "ab".
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    const int newline = text.indexOf('\n');
    if (newline >= 0)
        text.truncate(newline);
    return text.trimmed();
}

int AdminMode::storePassword(const QByteArray &password, QString *failure)
{
    const QString path = platform::BoardPath::map(QString::fromLatin1(PasswordPath));
    if (!password.isEmpty()) {
        QString reason;
        const int result = platform::AtomicFile::write(path, password, &reason);
        if (result != 0 && failure)
            *failure = QStringLiteral("Password file: ") + reason;
        return result;
    }
    QFile file(path);
    // A file that is already missing counts as success, because that is the empty-password state.
    if (!file.exists() || file.remove())
        return 0;
    if (failure)
        *failure = QStringLiteral("Password file: ") + file.errorString();
    return ScpiError::SystemError;
}

bool AdminMode::matches(const QByteArray &given, zo4882::INTF_TYPE_ENUM intf)
{
    QString failure;
    const QByteArray stored = storedPassword(&failure);
    // failure is set only when the file exists but cannot be opened or read.
    if (!failure.isEmpty())
        zo4882::queueErrorFrom(intf, ScpiError::SystemError, failure);
    // A file that exists but cannot be read matches nothing, not even "".
    return failure.isEmpty() && given == stored;
}
