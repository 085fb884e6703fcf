#include "instrument/InstrumentConfigInfo.h"

#include "instrument/UnreadableFile.h"

#include "platform/AtomicFile.h"
#include "platform/BoardPath.h"
#include "platform/JsonFile.h"
#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"
#include "remote/ZOValueManager.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

InstrumentConfigInfo *InstrumentConfigInfo::s_pSelf = nullptr;

namespace {
InstrumentConfigInfo::ErrorSink s_errorSink; // set once at start-up, before threads

// Guards the file and s_writtenSnapshot. A save numbers its snapshot under the fields' guard
// and replaces the file under this mutex alone, leaving a file that holds a later snapshot as
// it is: of two saves from different threads the later snapshot is the one left on disk.
platform::OrderedMutex &fileMutex()
{
    static platform::OrderedMutex mutex(
        platform::LockRank::OverLeaves, "instrument configuration file mutex");
    return mutex;
}
std::atomic<quint64> s_snapshots { 0 }; // counts the saves' snapshots
quint64 s_writtenSnapshot = 0; // the snapshot the file holds, 0 when none of this run's

// The fields' guard, when the value registry exists (without it nothing shares the record).
platform::OrderedMutex *fieldsMutex()
{
    zostd::ZOValueManager *registry = zostd::ZOValueManager::s_pSelf;
    return registry ? registry->getMutex() : nullptr;
}

void report(int code, const QString &detail)
{
    if (s_errorSink)
        s_errorSink(code, detail);
}
} // namespace

void InstrumentConfigInfo::setErrorSink(ErrorSink sink)
{
    s_errorSink = std::move(sink);
}

InstrumentConfigInfo &InstrumentConfigInfo::clear()
{
    const QString path = filePath;
    *this = InstrumentConfigInfo();
    filePath = path;
    return *this;
}

InstrumentConfigInfo InstrumentConfigInfo::snapshot() const
{
    platform::OrderedLocker fields(fieldsMutex());
    return *this;
}

bool InstrumentConfigInfo::load()
{
    QJsonObject o;
    {
        platform::OrderedLocker lock(&fileMutex());
        if (!platform::readJsonObject(platform::BoardPath::map(filePath), &o))
            return false;
    }

    // toInt() gives 0 for a missing member, another type or a fraction; the 8-bit fields keep
    // the low 8 bits of what is there.
    platform::OrderedLocker fields(fieldsMutex());
    remoteSensing = o.value("remoteSensing").toBool();
    showEtime = o.value("showEtime").toBool();
    keyLock = o.value("keyLock").toBool();
    keyLockLevel = o.value("keyLockLevel").toInt();
    trigin = o.value("trigin").toBool();
    trigout = o.value("trigout").toBool();
    digital0 = o.value("digital0").toBool();
    digital1 = o.value("digital1").toBool();
    digital2 = o.value("digital2").toBool();
    digital2Direction = quint8(o.value("digital2Direction").toInt());
    pon = quint8(o.value("pon").toInt());
    wdogEnabled = o.value("wdogEnabled").toBool();
    wdogDelay = o.value("wdogDelay").toInt();
    saver = o.value("saver").toBool();
    saverRemoteWakeup = o.value("saverRemoteWakeup").toBool();
    // The saver's timer runs for saverDelay x 1000 ms: 0 would blank the panel at once, and
    // beyond the limit the product leaves the int. A file without the member takes the default.
    saverDelay = o.contains("saverDelay") ? o.value("saverDelay").toInt() : SaverDelayDefault;
    const qint32 badSaverDelay = saverDelay;
    const bool saverDelayBad = saverDelay < SaverDelayMin || saverDelay > SaverDelayMax;
    if (saverDelayBad)
        saverDelay = SaverDelayDefault;
    keyBeep = o.value("keyBeep").toBool();
    scpiBeep = o.value("scpiBeep").toBool();
    protectionBeep = o.value("protectionBeep").toBool();
    fields.unlock();
    // Reported with the lock let go: the report queues an error (and beeps).
    if (saverDelayBad) {
        report(ScpiError::DataOutOfRange,
            QStringLiteral("saverDelay %1 in %2 is outside %3 to %4 s; %5 s taken")
                .arg(badSaverDelay)
                .arg(filePath)
                .arg(SaverDelayMin)
                .arg(SaverDelayMax)
                .arg(SaverDelayDefault));
    }
    return true;
}

bool InstrumentConfigInfo::save() const
{
    // The fields' guard (the value registry's, which the parser's settings and the panel's
    // screens take) is not held while the disk writes and syncs.
    QByteArray text;
    quint64 snapshot = 0;
    {
        platform::OrderedLocker fields(fieldsMutex());
        text = toJsonString();
        snapshot = ++s_snapshots;
    }
    QString reason;
    int result = 0;
    {
        platform::OrderedLocker lock(&fileMutex());
        if (snapshot > s_writtenSnapshot) {
            result = platform::AtomicFile::write(platform::BoardPath::map(filePath), text, &reason);
            if (result == 0)
                s_writtenSnapshot = snapshot;
        }
    }
    if (result != 0)
        report(result, QStringLiteral("Cannot write %1: %2").arg(filePath, reason));
    return result == 0;
}

bool InstrumentConfigInfo::loadOrRestoreDefaults()
{
    const auto cleared = [this] {
        platform::OrderedLocker fields(fieldsMutex());
        clear();
    };
    cleared();
    if (load())
        return true;
    cleared();
    bool overwrite = true;
    {
        platform::OrderedLocker lock(&fileMutex());
        overwrite = instrument::keepUnreadableFile(filePath);
    }
    if (overwrite)
        save();
    // The client hears the plain text, missing file or broken; the path went to the log.
    report(ScpiError::ConfigurationMemoryLost, QString());
    return false;
}

QByteArray InstrumentConfigInfo::toJsonString() const
{
    QJsonObject o;
    o.insert("remoteSensing", remoteSensing);
    o.insert("showEtime", showEtime);
    o.insert("keyLock", keyLock);
    o.insert("keyLockLevel", keyLockLevel);
    o.insert("trigin", trigin);
    o.insert("trigout", trigout);
    o.insert("digital0", digital0);
    o.insert("digital1", digital1);
    o.insert("digital2", digital2);
    o.insert("digital2Direction", int(digital2Direction));
    o.insert("pon", int(pon));
    o.insert("wdogEnabled", wdogEnabled);
    o.insert("wdogDelay", wdogDelay);
    o.insert("saver", saver);
    o.insert("saverRemoteWakeup", saverRemoteWakeup);
    o.insert("saverDelay", saverDelay);
    o.insert("keyBeep", keyBeep);
    o.insert("scpiBeep", scpiBeep);
    o.insert("protectionBeep", protectionBeep);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}
