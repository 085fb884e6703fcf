/*
 * Reads an md5sum-style check list and checks an image against it. verify opens the list through
 * openRegular, reads at most MaxListSize + 1 bytes, and lets parse take out the single entry. It
 * then requires that entry to name the expected file, hashes the image itself and compares the two
 * digests. Every failure returns false and leaves a one-line reason for the caller to log.
 */
#include "tools/updater/CheckList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>

#include "platform/RegularFile.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace updater {

namespace {
// An MD5 digest is 16 bytes, written as 32 hex digits at the start of each entry.
constexpr int DigestHexSize = 32;

// Opens dir/name for reading when it is a regular file, without waiting on the open: a FIFO in
// its place would hold the tool's window until a writer came.
bool openRegular(QFile *file, const QString &dir, const QString &name, QString *reason)
{
    const platform::RegularFile opened = platform::RegularFile::open(QDir(dir).filePath(name));
    if (opened.failure == platform::RegularFile::CannotOpen) {
        *reason = QStringLiteral("cannot open %1: %2")
                      .arg(name, QString::fromLocal8Bit(std::strerror(opened.error)));
        return false;
    }
    // RegularFile reports a refused non-regular file by a negative fd without CannotOpen, so this
    // is the "not a file" case.
    if (opened.fd < 0) {
        *reason = QStringLiteral("%1 is not a file").arg(name);
        return false;
    }
    // With AutoCloseHandle the QFile closes the descriptor from here on; if the open fails it does
    // not take it, so the descriptor is closed by hand.
    if (!file->open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        *reason = QStringLiteral("cannot open %1: %2").arg(name, file->errorString());
        return false;
    }
    return true;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
} // namespace

bool CheckList::parse(const QByteArray &text, QString *name, QByteArray *digest, QString *reason)
{
    int entries = 0;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        // A list written with CRLF endings still parses; only one trailing CR is dropped.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        // md5sum marks names it had to escape with a leading backslash; none of ours needs it.
        const bool wellFormed = line.size() > DigestHexSize + 2
            && std::all_of(line.begin(), line.begin() + DigestHexSize, isHex)
            && line.at(DigestHexSize) == ' '
            && (line.at(DigestHexSize + 1) == ' ' || line.at(DigestHexSize + 1) == '*');
        if (!wellFormed || line.contains('\0')) {
            *reason = QStringLiteral("line %1 of the check list is not an MD5 entry").arg(i + 1);
            return false;
        }
        // Counting before storing means a second entry fails even when it repeats the first.
        if (++entries > 1) {
            *reason = QStringLiteral("the check list holds more than one entry");
            return false;
        }
        *digest = QByteArray::fromHex(line.left(DigestHexSize));
        *name = QString::fromUtf8(line.mid(DigestHexSize + 2));
    }
    if (entries == 0) {
        *reason = QStringLiteral("the check list is empty");
        return false;
    }
    return true;
}

bool CheckList::verify(const QString &dir,
    const QString &listName,
    const QString &file,
    QString *reason,
    QByteArray *listed)
{
    QFile list;
    if (!openRegular(&list, dir, listName, reason))
        return false;
    // Reading one byte past the limit tells an overlong file from one that is exactly MaxListSize
    // bytes, without reading the whole file.
    const QByteArray text = list.read(MaxListSize + 1);
    if (text.size() > MaxListSize) {
        *reason = QStringLiteral("%1 is too long for a check list").arg(listName);
        return false;
    }
    QString named;
    QByteArray expected;
    if (!parse(text, &named, &expected, reason))
        return false;
    // md5sum lists made inside the folder may prefix "./"; no other path form is accepted.
    if (named != file && named != QLatin1String("./") + file) {
        *reason = QStringLiteral("the check list names %1, not %2").arg(named, file);
        return false;
    }
    QFile image;
    if (!openRegular(&image, dir, file, reason))
        return false;
    QCryptographicHash md5(QCryptographicHash::Md5);
    // addData reads the file to its end and returns false if a read fails; error() also catches a
    // failure it did not report.
    if (!md5.addData(&image) || image.error() != QFileDevice::NoError) {
        *reason = QStringLiteral("cannot read %1: %2").arg(file, image.errorString());
        return false;
    }
    if (md5.result() != expected) {
        *reason = QStringLiteral("the MD5 of %1 does not match its check list").arg(file);
        return false;
    }
    // listed is written only on success, so a caller never receives the digest of a list that
    // failed.
    if (listed)
        *listed = expected;
    return true;
}

} // namespace updater
