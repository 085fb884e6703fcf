/*
 * Mimics, in an ordinary file tree, how sysfs answers a write to a GPIO, PWM or backlight
 * attribute. SysfsStandIn::write first checks that the file can be opened for writing. It then
 * matches the board's own path against the known attribute patterns and hands the text to a
 * handler, which validates it and returns 0 or a negative errno. Exports create a folder of
 * default attribute files, and unexports remove it. Line and channel attributes check the files
 * beside them. Every stored text goes through replaceText, which changes one byte in place when it
 * can and otherwise replaces the file by rename.
 */
#include "platform/SysfsStandIn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace platform {

namespace {
// The kernel's number parsing: decimal, one optional trailing line feed, nothing else.
bool parseNumber(QByteArray text, qint64 *value)
{
    // Only one line feed is removed, so "12\n" parses as 12. An empty text, or one starting with
    // '+' or a space, is refused whatever toLongLong makes of it.
    if (text.endsWith('\n'))
        text.chop(1);
    bool good = false;
    *value = text.toLongLong(&good, 10);
    return good && !text.isEmpty() && !text.startsWith('+') && !text.startsWith(' ');
}

QByteArray word(QByteArray text)
{
    if (text.endsWith('\n'))
        text.chop(1);
    return text;
}

QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // A missing or unreadable file gives an empty string, which callers treat as absent.
    // Whitespace around the text, the line feed included, is trimmed.
    return QString::fromLatin1(f.readAll()).trimmed();
}

// Writes in place a text that differs from the file's in one byte at most (a line's "0\n" and
// "1\n", a channel's enable): a one-byte write is never seen half done. A rename would free the
// old file's blocks, and on a file system mounted with discard that waits for the disk, in the
// panel's event loop for its LEDs. 1 when written, 0 when the text needs a rename, or -errno.
int overwriteOneByte(const QByteArray &target, const QByteArray &text)
{
    constexpr int MaxInPlace = 64;
    // These cases give 0 and leave the rename to the caller: a text longer than 64 bytes, a file
    // that can't be opened, a length mismatch or more than one differing byte.
    if (text.size() > MaxInPlace)
        return 0;
    const int fd = ::open(target.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char old[MaxInPlace + 1];
    // Reads one byte more than the largest text, so a file longer than text gives n greater than
    // its size and never counts as equal.
    const ssize_t n = ::pread(fd, old, sizeof old, 0);
    int rc = 0;
    if (n == text.size()) {
        int differs = -1;
        int count = 0;
        // Example: old "0\n" and text "1\n" differ only at index 0, so count is 1 and just '1' is
        // written at offset 0. Identical texts write nothing and report 1.
        for (int i = 0; i < text.size(); ++i) {
            if (old[i] != text.at(i)) {
                differs = i;
                ++count;
            }
        }
        if (count == 0)
            rc = 1;
        else if (count == 1)
            rc = ::pwrite(fd, text.constData() + differs, 1, differs) == 1 ? 1 : -errno;
    }
    ::close(fd);
    return rc;
}

// Replaces the file by rename so that a reader in another process never sees it half written.
int replaceText(const QString &path, const QByteArray &text)
{
    const QByteArray target = QFile::encodeName(path);
    // A result of 1 (done in place) becomes 0, and a negative errno is returned as is. Only 0 goes
    // on to the rename.
    if (const int rc = overwriteOneByte(target, text); rc != 0)
        return rc < 0 ? rc : 0;
    // The temporary file sits beside the target, so the rename stays within one directory. It is
    // created with mode 0644.
    const QByteArray temp = target + ".sysfs-tmp";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -errno;
    const ssize_t n = ::write(fd, text.constData(), size_t(text.size()));
    // A short write counts as -EIO, and a failed one as its own errno.
    const int rc = n != text.size() ? (n < 0 ? -errno : -EIO) : 0;
    ::close(fd);
    if (rc == 0 && ::rename(temp.constData(), target.constData()) == 0)
        return 0;
    // On any failure the temporary file is removed and the target keeps its old text.
    const int err = rc != 0 ? rc : -errno;
    ::unlink(temp.constData());
    return err;
}

int createFolder(const QString &dir, const QList<QPair<QString, QByteArray>> &files)
{
    if (!QDir().mkpath(dir))
        return -EIO;
    // Files are written in list order, stopping at the first failure. The folder and the files
    // already written stay in place.
    for (const auto &f : files) {
        const int rc = replaceText(dir + QLatin1Char('/') + f.first, f.second);
        if (rc != 0)
            return rc;
    }
    return 0;
}

using Attributes = QList<QPair<QString, QByteArray>>;

// Exports line or channel N of a chip as the folder <prefix>N holding its attributes; limit is
// the chip's number of lines or channels.
int exportChild(const QString &chip,
    const QString &prefix,
    qint64 limit,
    const QByteArray &text,
    const Attributes &attributes)
{
    qint64 n = 0;
    if (!parseNumber(text, &n) || n < 0)
        return -EINVAL;
    // A PWM channel at or past the limit fails with ENODEV, and a GPIO line with EINVAL. Example:
    // "17\n" under prefix gpio names the folder gpio17.
    if (n >= limit)
        return prefix == QLatin1String("pwm") ? -ENODEV : -EINVAL;
    const QString dir = chip + QLatin1Char('/') + prefix + QString::number(n);
    // An already exported child is refused with EBUSY rather than reset to its defaults.
    if (QFileInfo::exists(dir))
        return -EBUSY;
    return createFolder(dir, attributes);
}

int exportGpio(const QString &chip, const QByteArray &text)
{
    // GPIO lines have a fixed limit of 1024. Each starts as an input reading 0, not inverted, with
    // no edge.
    return exportChild(chip,
        QStringLiteral("gpio"),
        1024,
        text,
        { { QStringLiteral("direction"), "in\n" },
            { QStringLiteral("value"), "0\n" },
            { QStringLiteral("active_low"), "0\n" },
            { QStringLiteral("edge"), "none\n" } });
}

int exportPwm(const QString &chip, const QByteArray &text)
{
    const QString npwm = readText(chip + QStringLiteral("/npwm"));
    return exportChild(chip,
        QStringLiteral("pwm"),
        npwm.isEmpty() ? std::numeric_limits<qint64>::max() : npwm.toLongLong(),
        text,
        { { QStringLiteral("period"), "0\n" },
            { QStringLiteral("duty_cycle"), "0\n" },
            { QStringLiteral("enable"), "0\n" },
            { QStringLiteral("polarity"), "normal\n" } });
}

int unexport(const QString &chip, const QString &prefix, const QByteArray &text)
{
    qint64 n = 0;
    if (!parseNumber(text, &n) || n < 0)
        return -EINVAL;
    QDir dir(chip + QLatin1Char('/') + prefix + QString::number(n));
    // Unexporting a child that isn't there gives EINVAL, as does a negative or unparsable number.
    if (!dir.exists())
        return -EINVAL;
    return dir.removeRecursively() ? 0 : -EIO;
}

int gpioDirection(const QString &path, const QByteArray &text)
{
    const QString value = QFileInfo(path).path() + QStringLiteral("/value");
    // Only one trailing line feed is removed, so "in\n" matches but "in \n" does not.
    const QByteArray w = word(text);
    if (w == "in")
        return replaceText(path, "in\n");
    if (w != "out" && w != "low" && w != "high")
        return -EINVAL;
    // out and low both set value to 0, and high sets it to 1. The value is written before the
    // direction, so a reader that sees out already finds that level. A failed value write leaves
    // the direction unchanged.
    const int rc = replaceText(value, w == "high" ? "1\n" : "0\n");
    return rc != 0 ? rc : replaceText(path, "out\n");
}

int gpioValue(const QString &path, const QByteArray &text)
{
    qint64 n = 0;
    // The direction is checked before the text, so any write to a line not set to out gives EPERM,
    // even an unparsable one.
    if (readText(QFileInfo(path).path() + QStringLiteral("/direction")) != QLatin1String("out"))
        return -EPERM;
    if (!parseNumber(text, &n))
        return -EINVAL;
    // Any non-zero number, negative ones included, is stored as 1.
    return replaceText(path, n != 0 ? "1\n" : "0\n");
}

// period and duty_cycle check each other; enable takes 0 or 1.
int pwmAttribute(const QString &path, const QString &name, const QByteArray &text)
{
    qint64 n = 0;
    // Example: with period 1000 and duty_cycle 600, writing period 500 fails because 500 < 600.
    // Writing duty_cycle 1200 fails because 1200 > 1000. A missing neighbour file reads as 0.
    if (!parseNumber(text, &n) || n < 0)
        return -EINVAL;
    const QString dir = QFileInfo(path).path();
    if (name == QLatin1String("enable") && n > 1)
        return -EINVAL;
    if (name == QLatin1String("period")
        && n < readText(dir + QStringLiteral("/duty_cycle")).toLongLong())
        return -EINVAL;
    if (name == QLatin1String("duty_cycle")
        && n > readText(dir + QStringLiteral("/period")).toLongLong())
        return -EINVAL;
    // The number is stored in canonical form, so "007\n" becomes "7\n".
    return replaceText(path, QByteArray::number(n) + '\n');
}

int brightness(const QString &path, const QByteArray &text)
{
    qint64 n = 0;
    if (!parseNumber(text, &n) || n < 0)
        return -EINVAL;
    const QString max = readText(QFileInfo(path).path() + QStringLiteral("/max_brightness"));
    // Without a readable max_brightness, any non-negative value is accepted.
    if (!max.isEmpty() && n > max.toLongLong())
        return -EINVAL;
    return replaceText(path, QByteArray::number(n) + '\n');
}
} // namespace

int SysfsStandIn::write(
    const QString &boardPath, const QString &path, const QByteArray &text, bool *opened)
{
    // As in sysfs, only existing attributes can be written.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    *opened = fd >= 0;
    if (fd < 0)
        return -errno;
    ::close(fd);

    static const QRegularExpression gpioChip(QStringLiteral("^/sys/class/gpio/(un)?export$"));
    static const QRegularExpression gpioLine(
        QStringLiteral("^/sys/class/gpio/gpio\\d+/(direction|value)$"));
    static const QRegularExpression pwmChip(
        QStringLiteral("^/sys/class/pwm/pwmchip\\d+/(un)?export$"));
    static const QRegularExpression pwmChannel(
        QStringLiteral("^/sys/class/pwm/pwmchip\\d+/pwm\\d+/(period|duty_cycle|enable)$"));
    static const QRegularExpression backlight(
        QStringLiteral("^/sys/class/backlight/[^/]+/brightness$"));

    const QString dir = QFileInfo(path).path();
    QRegularExpressionMatch m;
    if ((m = gpioChip.match(boardPath)).hasMatch())
        return m.captured(1).isEmpty() ? exportGpio(dir, text)
                                       : unexport(dir, QStringLiteral("gpio"), text);
    if ((m = gpioLine.match(boardPath)).hasMatch())
        return m.captured(1) == QLatin1String("direction") ? gpioDirection(path, text)
                                                           : gpioValue(path, text);
    if ((m = pwmChip.match(boardPath)).hasMatch())
        return m.captured(1).isEmpty() ? exportPwm(dir, text)
                                       : unexport(dir, QStringLiteral("pwm"), text);
    if ((m = pwmChannel.match(boardPath)).hasMatch())
        return pwmAttribute(path, m.captured(1), text);
    if (backlight.match(boardPath).hasMatch())
        return brightness(path, text);
    // Any other attribute, PWM polarity included, takes the text unchecked.
    return replaceText(path, text);
}

} // namespace platform
