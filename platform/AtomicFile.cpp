/*
 * Replaces a file by writing a uniquely named hidden temporary file in the same folder. That file
 * is written in full, synced and closed, renamed over the target, and then the folder is synced.
 * Any failure before or during the rename unlinks the temporary file. Two test hooks, read without
 * a lock, can replace the rename or fail the write before its sync. removeStale() deletes
 * temporary files of that naming pattern left by a killed process.
 */
#include "platform/AtomicFile.h"

#include "platform/ScpiError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
AtomicFile::RenameFunction s_rename; // set only by tests, before threads start
AtomicFile::SyncHook s_syncHook; // likewise

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Returns ScpiError::SystemError, and the reason is stored only when a place for it was given.
int fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return ScpiError::SystemError;
}

// Loops over short writes and retries on EINTR. For example, 100 bytes written as 60 and then 40
// take two passes.
bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Makes the rename itself durable; a folder that cannot be opened or synced is not an error,
// the data already reached the disk.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
} // namespace

int AtomicFile::write(const QString &path, const QByteArray &data, QString *reason)
{
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());

    // A hidden name next to the target: the rename stays inside one file system.
    QByteArray tempName;
    int fd = -1;
    // O_EXCL makes a name already taken fail with EEXIST, which retries with a new random suffix,
    // up to 16 times. Any other error stops at once. A 32-bit number in base 36 has 1 to 7 digits,
    // which is the range removeStale() matches.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempName = folder + "/." + QFile::encodeName(target.fileName()) + '.'
            + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(reason, errnoText(errno));

    struct stat old;
    // stat() follows links, so a target that is a link passes on the mode of the file it names.
    if (::stat(targetName.constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);

    bool synced = writeAll(fd, data);
    // A refusing hook counts as a failed sync, with EIO as the reason.
    if (synced && s_syncHook && !s_syncHook(target.absoluteFilePath())) {
        errno = EIO;
        synced = false;
    }
    if (!synced || ::fsync(fd) != 0) {
        // errno is saved first, because close() and unlink() may change it.
        const int error = errno;
        ::close(fd);
        ::unlink(tempName.constData());
        return fail(reason, errnoText(error));
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempName.constData());
        return fail(reason, errnoText(error));
    }

    bool renamed;
    int error = 0;
    if (s_rename) {
        renamed = s_rename(QFile::decodeName(tempName), QFile::decodeName(targetName));
        // The test function reports only success, so EIO stands in as its reason.
        error = EIO;
    } else {
        renamed = ::rename(tempName.constData(), targetName.constData()) == 0;
        error = errno;
    }
    if (!renamed) {
        ::unlink(tempName.constData());
        return fail(reason, errnoText(error));
    }
    syncFolder(folder);
    return 0;
}

int AtomicFile::removeStale(const QString &folder)
{
    // The glob filter below is coarse. This pattern, anchored at both ends, decides exactly which
    // names are removed.
    static const QRegularExpression temporary(QStringLiteral("\\A\\..+\\.[0-9a-z]{1,7}\\.tmp\\z"));
    const QDir dir(folder);
    int removed = 0;
    const QFileInfoList entries =
        dir.entryInfoList(QStringList(QStringLiteral(".*.tmp")), QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        // Only plain files: a link of that name may point anywhere.
        if (entry.isSymLink() || !temporary.match(entry.fileName()).hasMatch())
            continue;
        // Only removals that succeeded are counted.
        removed += QFile::remove(entry.filePath()) ? 1 : 0;
    }
    return removed;
}

void AtomicFile::setRenameFunction(RenameFunction rename)
{
    s_rename = std::move(rename);
}

void AtomicFile::setSyncHook(SyncHook hook)
{
    s_syncHook = std::move(hook);
}

} // namespace platform
