#include "platform/SystemClock.h"

#include "platform/BoardPath.h"
#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char *OffsetFile = "/run/clock.offset";
constexpr const char *LocalTime = "/etc/localtime";
constexpr const char *ZoneFile = "/etc/timezone";
constexpr const char *ZoneDatabase = "/usr/share/zoneinfo/";

// Guards the program's TZ variable and every local-time conversion of this class.
OrderedMutex &zoneMutex()
{
    static OrderedMutex mutex(LockRank::OverLeaves, "clock zone mutex");
    return mutex;
}

// Guards the stand-in's offset file (read, change, write).
OrderedMutex &offsetMutex()
{
    static OrderedMutex mutex(LockRank::OverLeaves, "clock offset mutex");
    return mutex;
}

AtomicFile::RenameFunction &zoneRename()
{
    static AtomicFile::RenameFunction rename;
    return rename;
}

bool standIn()
{
    return !BoardPath::root().isEmpty();
}

qint64 hostNow()
{
    return qint64(::time(nullptr));
}

qint64 storedOffset()
{
    QFile file(BoardPath::map(QString::fromLatin1(OffsetFile)));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 offset = file.readAll().trimmed().toLongLong(&ok);
    // A missing or unparsable offset file means no offset.
    return ok ? offset : 0;
}

} // namespace

qint64 SystemClock::now()
{
    if (!standIn())
        return hostNow();
    OrderedLocker lock(&offsetMutex());
    return hostNow() + storedOffset();
}

int SystemClock::set(qint64 seconds)
{
    if (!standIn()) {
        timeval tv {};
        // Sub-second precision is dropped, and a refused call returns its errno negated.
        tv.tv_sec = time_t(seconds);
        tv.tv_usec = 0;
        return ::settimeofday(&tv, nullptr) == 0 ? 0 : -errno;
    }
    OrderedLocker lock(&offsetMutex());
    // Example: at host time 1000, setting 1600 stores "600\n", so now() later returns the host
    // time plus 600.
    const QByteArray text = QByteArray::number(seconds - hostNow()) + '\n';
    return AtomicFile::write(BoardPath::map(QString::fromLatin1(OffsetFile)), text) == 0 ? 0 : -EIO;
}

void SystemClock::toLocal(qint64 seconds, std::tm *out)
{
    OrderedLocker lock(&zoneMutex());
    const time_t t = time_t(seconds);
    // A time that localtime_r can't convert gives an all-zero tm.
    if (!::localtime_r(&t, out))
        std::memset(out, 0, sizeof *out);
}

qint64 SystemClock::makeLocal(std::tm *local)
{
    OrderedLocker lock(&zoneMutex());
    return qint64(::mktime(local));
}

int SystemClock::setZone(const QByteArray &zone, QString *reason)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return ScpiError::SystemError;
    };
    const QString localTime = BoardPath::map(QString::fromLatin1(LocalTime));
    const QString zoneFile = BoardPath::map(QString::fromLatin1(ZoneFile));
    const QString temporary = localTime + QStringLiteral(".new");
    // The link holds the board's own path of the zone file.
    const QByteArray target = QByteArray(ZoneDatabase) + zone;

    OrderedLocker lock(&zoneMutex());
    ::unlink(QFile::encodeName(temporary).constData()); // left by an earlier failure
    // The new link is made beside /etc/localtime and renamed over it, so that path is at any
    // moment either the old link or the new one.
    if (::symlink(target.constData(), QFile::encodeName(temporary).constData()) != 0)
        return fail(
            QStringLiteral("%1: %2").arg(temporary, QString::fromLocal8Bit(strerror(errno))));

    QFile oldZone(zoneFile);
    const bool hadZoneFile = oldZone.open(QIODevice::ReadOnly);
    const QByteArray oldZoneText = hadZoneFile ? oldZone.readAll() : QByteArray();
    oldZone.close();
    QString why;
    // The zone file is written before the link is swapped, and its old text is kept so that a
    // failed rename can restore it.
    if (AtomicFile::write(zoneFile, zone, &why) != 0) {
        ::unlink(QFile::encodeName(temporary).constData());
        return fail(why);
    }

    const AtomicFile::RenameFunction &rename = zoneRename();
    // A function set through setZoneRenameFunction() replaces ::rename and returns whether the
    // rename succeeded.
    const bool renamed = rename ? rename(temporary, localTime)
                                : ::rename(QFile::encodeName(temporary).constData(),
                                      QFile::encodeName(localTime).constData())
            == 0;
    if (!renamed) {
        const int error = errno;
        ::unlink(QFile::encodeName(temporary).constData());
        // Back to the zone file the old link goes with.
        if (hadZoneFile)
            AtomicFile::write(zoneFile, oldZoneText);
        else
            QFile::remove(zoneFile);
        return fail(
            QStringLiteral("%1: %2").arg(localTime, QString::fromLocal8Bit(strerror(error))));
    }

    // The process switches zones only after both files are in place. tzset() rereads TZ for later
    // conversions, which run under the same mutex.
    qputenv("TZ", zone);
    ::tzset();
    return 0;
}

void SystemClock::setZoneRenameFunction(AtomicFile::RenameFunction rename)
{
    zoneRename() = std::move(rename);
}

} // namespace platform
