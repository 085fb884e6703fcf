/*
 * Builds the system family's value objects and the id-to-maker table that systemValues() hands to
 * the creation code. Beeper switches write their configuration fields, then pass all three states
 * to the panel's beepers hook. The other panel settings check their hook first. Sanitize wipes a
 * fixed set of board paths, resets preferences and configuration, and reboots only when every step
 * succeeded. One class serves several ids through a maker that takes the id from its row.
 */
#include "commands/SystemValues.h"

#include "commands/DictValueIds.h"
#include "commands/PanelHooks.h"
#include "commands/ValueSetting.h"
#include "engine/EngineLock.h"
#include "instrument/InstrumentConfigInfo.h"
#include "instrument/PreferenceInfo.h"
#include "platform/AtomicFile.h"
#include "platform/BoardPath.h"
#include "platform/ChildProcess.h"
#include "platform/ScpiError.h"
#include "remote/QueueError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

using platform::BoardPath;

// Answer of a panel setting whose hook is missing (-200); the hook check comes before anything is
// stored.
constexpr int NotAvailable = ScpiError::ExecutionError;

// Passes the key, protection and remote beep states in that order. Without a configuration or a
// beepers hook, nothing is sent.
void tellBeepers(const InstrumentConfigInfo *config)
{
    const PanelHooks hooks = PanelHooks::current();
    if (hooks.beepers && config)
        hooks.beepers(config->keyBeep, config->protectionBeep, config->scpiBeep);
}

// The wipe, in the board's order: trees removed, folders made anew, single files deleted.
const char *const s_removedTrees[] = { "/home", "/etc/instr", "/etc/avahi" };
// Made after the trees are removed, so each comes back empty; mkpath also succeeds when a folder
// already exists.
const char *const s_createdFolders[] = {
    "/home", "/home/root", "/etc/instr", "/etc/avahi", "/etc/avahi/services"
};
// Deleted after the folders are made; /etc/timezone is then written anew, so it ends with new
// contents rather than absent.
const char *const s_deletedFiles[] = { "/etc/phppw.auth",
    "/etc/timezone",
    "/etc/localtime",
    "/etc/resolv.conf",
    "/etc/hostname",
    "/etc/nbnsname" };
constexpr const char *TimezonePath = "/etc/timezone";
constexpr const char *RebootProgram = "/sbin/reboot";

// Failure texts name the unmapped path from the lists, while the file work uses the mapped one.
QString mapped(const char *path)
{
    return BoardPath::map(QString::fromLatin1(path));
}

// Keeps only the first failure: once the text is non-empty, later calls change nothing, e.g.
// "/etc/hostname: cannot be deleted".
void noteFailure(QString *first, const char *path, const QString &reason)
{
    if (first->isEmpty())
        *first = QString::fromLatin1(path) + QStringLiteral(": ") + reason;
}

// Maker for classes with a default constructor: the id and engine are ignored, so the class's own
// Id must match its row.
template <class V> std::shared_ptr<void> madeWithout(unsigned, const ValueEngine &)
{
    return std::make_shared<V>();
}

// The row's id is passed on, so this one maker serves every ZCURrent row.
std::shared_ptr<void> makeZcur(unsigned id, const ValueEngine &)
{
    return std::make_shared<ValueZcur>(id);
}

// Row order does not matter: the creation code finds a maker by id, and an id absent here becomes
// a placeholder.
constexpr ValueMakerRow s_systemRows[] = {
    { ValueSystBeepAll::Id, makeValue<ValueSystBeepAll> },
    { ValueSystBeepKey::Id, makeValue<ValueSystBeepKey> },
    { ValueSystBeepProt::Id, makeValue<ValueSystBeepProt> },
    { ValueSystBeepScpi::Id, makeValue<ValueSystBeepScpi> },
    { ValueSystKloc::Id, makeValue<ValueSystKloc> },
    { ValueSystKlocLev::Id, makeValue<ValueSystKlocLev> },
    { ValueSystSecImm::Id, makeValue<ValueSystSecImm> },
    { ValueSystSsavStat::Id, makeValue<ValueSystSsavStat> },
    { ValueSystSsavDel::Id, makeValue<ValueSystSsavDel> },
    { 1206,
        [](unsigned id, const ValueEngine &e) -> std::shared_ptr<void> {
            // The configuration pointer is captured by value. Without one, the switch accepts a
            // setting, stores nothing and reads off.
            InstrumentConfigInfo *config = e.config;
            return std::make_shared<ValueSwitchSetting>(
                id,
                [config](bool on) {
                    if (config)
                        config->saverRemoteWakeup = on;
                    return 0;
                },
                [config] {
                    return config && config->saverRemoteWakeup;
                });
        } },
    { ValueInst::Id, madeWithout<ValueInst> },
    { ValueDiagFpKey::Id, madeWithout<ValueDiagFpKey> },
    { ValueDiagFpDisp::Id, madeWithout<ValueDiagFpDisp> },
    { ValueLxiIden::Id, madeWithout<ValueLxiIden> },
    { ValueZvol::Id, madeWithout<ValueZvol> },
    { ValueId::Zcur, makeZcur },
    { 9903, makeZcur },
    { 9904, makeZcur },
    { 9905, makeZcur },
};

} // namespace

ValueSystBeepAll::ValueSystBeepAll(const ValueEngine &engine)
    : zostd::ZOValue_bool8_t(Id)
    , m_config(engine.config)
{
    setLimits(0, 1);
}

int ValueSystBeepAll::commit()
{
    const bool on = pending() != 0;
    if (m_config) {
        m_config->keyBeep = on;
        m_config->protectionBeep = on;
        m_config->scpiBeep = on;
    } else {
        // Without a configuration, the state lives only in this object, and tellBeepers sends
        // nothing.
        m_value = on;
    }
    tellBeepers(m_config);
    return 0;
}

unsigned char ValueSystBeepAll::getValue() const
{
    if (!m_config)
        return m_value;
    // On while any one switch is on: key off, protection on and remote off reads 1; only all three
    // off reads 0.
    return (m_config->scpiBeep || m_config->keyBeep || m_config->protectionBeep) ? 1 : 0;
}

// Bound through the member pointer, e.g. &InstrumentConfigInfo::keyBeep. Without a configuration,
// nothing is bound.
ValueSystBeepSwitch::ValueSystBeepSwitch(
    unsigned id, InstrumentConfigInfo *config, bool InstrumentConfigInfo::*field)
    : zostd::ZOValue_bool8_t(id)
    , m_config(config)
{
    setLimits(0, 1);
    // bool and unsigned char share size and representation for 0 and 1.
    if (config)
        bindValue(reinterpret_cast<unsigned char *>(&(config->*field)));
}

int ValueSystBeepSwitch::commit()
{
    // The field is written before the hook is told, since tellBeepers reads all three fields back
    // from the configuration.
    target() = pending() ? 1 : 0;
    notify();
    tellBeepers(m_config);
    return 0;
}

ValueSystBeepKey::ValueSystBeepKey(const ValueEngine &engine)
    : ValueSystBeepSwitch(Id, engine.config, &InstrumentConfigInfo::keyBeep)
{ }

ValueSystBeepProt::ValueSystBeepProt(const ValueEngine &engine)
    : ValueSystBeepSwitch(Id, engine.config, &InstrumentConfigInfo::protectionBeep)
{ }

ValueSystBeepScpi::ValueSystBeepScpi(const ValueEngine &engine)
    : ValueSystBeepSwitch(Id, engine.config, &InstrumentConfigInfo::scpiBeep)
{ }

ValuePanelSwitch::ValuePanelSwitch(unsigned id, bool *field, Hook hook)
    : zostd::ZOValue_bool8_t(id)
    , m_hook(hook)
{
    setLimits(0, 1);
    if (field)
        bindValue(reinterpret_cast<unsigned char *>(field));
}

int ValuePanelSwitch::commit()
{
    const PanelHooks hooks = PanelHooks::current();
    const std::function<void(bool)> &tell = hooks.*m_hook;
    // Checked before storing, so a missing hook leaves the bound field unchanged.
    if (!tell)
        return NotAvailable;
    target() = pending() ? 1 : 0;
    notify();
    tell(pending() != 0);
    return 0;
}

ValueSystKloc::ValueSystKloc(const ValueEngine &engine)
    : ValuePanelSwitch(Id, engine.config ? &engine.config->keyLock : nullptr, &PanelHooks::keyLock)
{ }

ValueSystKlocLev::ValueSystKlocLev(const ValueEngine &engine)
    : zostd::ZOValue_int32_t(Id)
{
    setLimits(1, 3);
    setRangeCheck(true);
    if (engine.config)
        bindValue(&engine.config->keyLockLevel);
}

int ValueSystKlocLev::commit()
{
    const PanelHooks hooks = PanelHooks::current();
    if (!hooks.keyLockLevel)
        return NotAvailable;
    // The panel is told the pending level first; the base commit then stores it, and its answer is
    // returned.
    hooks.keyLockLevel(pending());
    return zostd::ZOValue_int32_t::commit();
}

ValueSystSsavStat::ValueSystSsavStat(const ValueEngine &engine)
    : ValuePanelSwitch(Id, engine.config ? &engine.config->saver : nullptr, &PanelHooks::saver)
{ }

ValueSystSsavDel::ValueSystSsavDel(const ValueEngine &engine)
    : zostd::ZOValue_int32_t_engX(Id)
{
    setLimits(InstrumentConfigInfo::SaverDelayMin, InstrumentConfigInfo::SaverDelayMax);
    setRangeCheck(true);
    if (engine.config)
        bindValue(&engine.config->saverDelay);
}

// Rounds to whole minutes and passes on minutes times 60: 150 s gives 2.5, so 3 minutes, 180 s; 29
// s gives 0 and is refused. At the top, 59969 s gives 999 minutes, while 59970 s gives 1000 and is
// refused.
int ValueSystSsavDel::setValueAsync(const int &seconds)
{
    // std::lround takes halves away from zero: 90 s is two minutes, 89 s one.
    const long minutes = std::lround(double(seconds) / 60.0);
    if (minutes < 1 || minutes > 999)
        return ScpiError::DataOutOfRange;
    return zostd::ZOValue_int32_t_engX::setValueAsync(int(minutes * 60));
}

int ValueSystSsavDel::commit()
{
    const PanelHooks hooks = PanelHooks::current();
    if (!hooks.saverDelay)
        return NotAvailable;
    hooks.saverDelay(pending());
    return zostd::ZOValue_int32_t_engX::commit();
}

ValueSystSecImm::ValueSystSecImm(const ValueEngine &engine)
    : zostd::ZONullValue(Id)
    , m_config(engine.config)
{ }

// Runs every step even after a failure, remembering only the first. Trees go first so the
// recreated folders start empty, then the single files go, and the timezone file is written last
// with UTC.
QString ValueSystSecImm::wipe()
{
    QString failed;
    for (const char *path : s_removedTrees) {
        QDir tree(mapped(path));
        if (tree.exists() && !tree.removeRecursively())
            noteFailure(&failed, path, QStringLiteral("cannot be removed"));
    }
    for (const char *path : s_createdFolders) {
        if (!QDir().mkpath(mapped(path)))
            noteFailure(&failed, path, QStringLiteral("cannot be created"));
    }
    for (const char *path : s_deletedFiles) {
        const QFileInfo file(mapped(path));
        // A dangling link (the zone link often is) does not exist but must go too.
        if ((file.exists() || file.isSymLink()) && !QFile::remove(file.filePath()))
            noteFailure(&failed, path, QStringLiteral("cannot be deleted"));
    }
    QString reason;
    // A non-zero answer means the write failed; its reason text becomes the failure.
    if (platform::AtomicFile::write(mapped(TimezonePath), QByteArrayLiteral("UTC"), &reason) != 0)
        noteFailure(&failed, TimezonePath, reason);
    return failed;
}

int ValueSystSecImm::commit()
{
    QString failed = wipe();
    if (auto *preferences = dynamic_cast<PreferenceInfo *>(PreferenceInfo::s_pSelf))
        preferences->initialize(2);
    if (m_config) {
        // The engine reads the remote sensing and the Digital2 direction under its own lock
        // alone (a *RST or a recall in another session): they change under it too.
        vek::EngineStep step;
        // clear() runs while step is alive; step is released at the end of this block.
        m_config->clear();
    }
    // The reboot is attempted only when the wipe left no failure; preferences and configuration
    // are reset either way.
    if (failed.isEmpty()) {
        const int started =
            platform::ChildProcess::startDetached(QString::fromLatin1(RebootProgram), {});
        // Once the reboot program has started, commit returns 0 and nothing is queued.
        if (started == 0)
            return 0;
        failed = QString::fromLatin1(RebootProgram) + QStringLiteral(": cannot be started");
    }
    // A partial wipe leaves the board running, so that the user sees what was left: the entry
    // names the path, and the caller learns of the failure (the parser queues it once more
    // with the command, the panel says so in place of its restart message).
    zo4882::queueError(ScpiError::SystemError, failed);
    return ScpiError::SystemError;
}

ValueLxiIden::ValueLxiIden()
    : zostd::ZOValue_bool8_t(Id)
{
    setLimits(0, 1);
}

int ValueLxiIden::commit()
{
    const PanelHooks hooks = PanelHooks::current();
    // Each direction checks its own hook. The base commit, which stores the value, runs only when
    // that hook exists.
    if (pending()) {
        if (!hooks.identify)
            return NotAvailable;
        hooks.identify(true);
    } else {
        if (!hooks.emulateKey)
            return NotAvailable;
        hooks.emulateKey(Qt::Key_Enter);
    }
    return zostd::ZOValue_bool8_t::commit();
}

ValueDiagFpKey::ValueDiagFpKey()
    : zostd::ZOValue_int32_t(Id)
{ }

// Sends the pending code as a key press and never calls the base commit, so nothing is stored.
int ValueDiagFpKey::commit()
{
    const PanelHooks hooks = PanelHooks::current();
    if (!hooks.emulateKey)
        return NotAvailable;
    hooks.emulateKey(pending());
    return 0;
}

ValueDiagFpDisp::ValueDiagFpDisp()
    : ValueKeyword<KeywordBridge_NormWoutBout>(Id)
{ }

int ValueDiagFpDisp::setValue(const unsigned char &index)
{
    // Index 0, the normal display, is accepted without storing anything; any other index inside
    // the limits answers -200.
    if (const int e = checkIndex(index))
        return e;
    return index == 0 ? 0 : NotAvailable;
}

ValueInst::ValueInst()
    : zostd::ZOValue_int32_t(Id)
{
    // Limits 1 to 1 with the range check on: only 1 is accepted, and 1 is also the starting value.
    setLimits(1, 1);
    setRangeCheck(true);
    m_value = 1;
}

ValueZvol::ValueZvol()
    : zostd::ZOValue_int32_t_engX(Id)
{
    setEngExponent(-3);
}

ValueZcur::ValueZcur(unsigned id)
    : zostd::ZOValue_int32_t_engX(id)
{
    setEngExponent(-3);
}

ValueFamilyTable systemValues()
{
    // familyTable takes the count from the array's size, so a new row needs no other change here.
    return familyTable(s_systemRows);
}
