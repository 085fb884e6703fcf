/*
 * Opens without blocking, checks the file's kind with fstat on that same descriptor, and returns
 * it switched back to blocking with its size, or a failure kind with fd -1.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

RegularFile RegularFile::open(const QString &path)
{
    RegularFile file;
    // O_NONBLOCK keeps open() from waiting for a FIFO's writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        file.failure = CannotOpen;
        file.error = errno;
        return file;
    }
    struct stat info
    { };
    if (::fstat(fd, &info) != 0) {
        file.failure = CannotStat;
        file.error = errno;
        ::close(fd);
        return file;
    }
    // NotRegular leaves error at 0, since no call failed.
    if (!S_ISREG(info.st_mode)) {
        file.failure = NotRegular;
        ::close(fd);
        return file;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.fd = fd;
    file.size = qint64(info.st_size);
    return file;
}

} // namespace platform
