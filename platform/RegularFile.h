#pragma once

#include <QString>

namespace platform {

// A file opened for reading only when it is a regular file, without waiting on the open: a FIFO
// in a file's place would hold the caller until a writer came (on the board, for good). Its kind
// is looked at on the open descriptor, so a FIFO put in the file's place after a look by name
// cannot hold the caller either. Paths are file-system paths (BoardPath::map() board paths).
struct RegularFile
{
    enum Failure { None, CannotOpen, CannotStat, NotRegular };

    static RegularFile open(const QString &path);

    int fd = -1; // blocking and close-on-exec, the caller's to close; -1 on a failure
    Failure failure = None;
    int error = 0; // the errno of a failed open or fstat
    qint64 size = 0; // when opened
};

} // namespace platform
