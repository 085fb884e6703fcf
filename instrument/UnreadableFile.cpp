/*
 * Moves a settings file that failed to load aside with rename(2) and logs the outcome. An empty
 * path or an absent file counts as kept, so the caller may go on and overwrite it.
 */
#include "instrument/UnreadableFile.h"

#include "platform/BoardPath.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace instrument {

bool keepUnreadableFile(const QString &path)
{
    const QString mapped = platform::BoardPath::map(path);
    QString fate;
    bool kept = true;
    if (!path.isEmpty() && QFileInfo::exists(mapped)) {
        const QString copy = path + QStringLiteral(".bad");
        // rename(2) replaces an older copy in the same step.
        kept = std::rename(QFile::encodeName(mapped).constData(),
                   QFile::encodeName(platform::BoardPath::map(copy)).constData())
            == 0;
        // errno is read immediately after the rename, before building strings can change it.
        const int error = errno;
        fate = kept ? QStringLiteral("; the unreadable file is kept as %1").arg(copy)
                    : QStringLiteral("; the unreadable file is left in place (%1)")
                          .arg(qt_error_string(error));
    }
    qWarning("%s: not loaded, defaults written%s", qPrintable(path), qPrintable(fate));
    return kept;
}

} // namespace instrument
