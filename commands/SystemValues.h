#pragma once

#include "commands/PanelHooks.h"
#include "commands/ValueFamily.h"
#include "commands/ValueKeyword.h"
#include "keywords/KeywordsSource.h"
#include "remote/ZONullValue.h"
#include "remote/ZOValue_bool8_t.h"
#include "remote/ZOValue_int32_t.h"
#include "remote/ZOValue_int32_t_engX.h"

#include <QString>

// System, panel and channel values: beeper switches, key lock, screen saver, sanitize, key
// emulation, LAN identification, instrument selection and the channel numbers. They keep their
// state in the instrument configuration (their own storage without one) and reach the panel
// through PanelHooks; a setting whose hook is missing answers -200 and changes nothing.

// SYSTem:BEEPer[:ALL]: all three switches at once. Reads 1 while the key or remote-error beep
// is on, else the protection beep.
class ValueSystBeepAll : public zostd::ZOValue_bool8_t
{
public:
    static constexpr unsigned Id = 1300;
    explicit ValueSystBeepAll(const ValueEngine &engine);
    int commit() override;
    unsigned char getValue() const override;

private:
    InstrumentConfigInfo *const m_config;
};

// One beeper switch bound to its configuration field; the panel's switch follows at commit.
class ValueSystBeepSwitch : public zostd::ZOValue_bool8_t
{
public:
    ValueSystBeepSwitch(
        unsigned id, InstrumentConfigInfo *config, bool InstrumentConfigInfo::*field);
    int commit() override;

private:
    InstrumentConfigInfo *const m_config;
};

class ValueSystBeepKey : public ValueSystBeepSwitch
{
public:
    static constexpr unsigned Id = 1301;
    explicit ValueSystBeepKey(const ValueEngine &engine);
};

class ValueSystBeepProt : public ValueSystBeepSwitch
{
public:
    static constexpr unsigned Id = 1302;
    explicit ValueSystBeepProt(const ValueEngine &engine);
};

class ValueSystBeepScpi : public ValueSystBeepSwitch
{
public:
    static constexpr unsigned Id = 1303;
    explicit ValueSystBeepScpi(const ValueEngine &engine);
};

// A switch bound to its configuration field whose commit tells the panel through one hook:
// -200 and nothing stored while the hook is missing.
class ValuePanelSwitch : public zostd::ZOValue_bool8_t
{
public:
    using Hook = std::function<void(bool)> PanelHooks::*;
    ValuePanelSwitch(unsigned id, bool *field, Hook hook);
    int commit() override;

private:
    const Hook m_hook;
};

// SYSTem:KLOCk: the key lock on or off ("keyLock").
class ValueSystKloc : public ValuePanelSwitch
{
public:
    static constexpr unsigned Id = 1201;
    explicit ValueSystKloc(const ValueEngine &engine);
};

// SYSTem:KLOCk:LEVel 1 to 3 ("keyLockLevel"); -222 outside, nothing changes.
class ValueSystKlocLev : public zostd::ZOValue_int32_t
{
public:
    static constexpr unsigned Id = 1202;
    explicit ValueSystKlocLev(const ValueEngine &engine);
    int commit() override;
};

// SYSTem:SSAVer: the screen saver's timer started or stopped ("saver").
class ValueSystSsavStat : public ValuePanelSwitch
{
public:
    static constexpr unsigned Id = 1204;
    explicit ValueSystSsavStat(const ValueEngine &engine);
};

// SYSTem:SSAVer:DELay in seconds, kept in whole minutes (halves away from zero), 1 to 999
// minutes ("saverDelay"); -222 outside after the rounding, nothing changes.
class ValueSystSsavDel : public zostd::ZOValue_int32_t_engX
{
public:
    static constexpr unsigned Id = 1205;
    explicit ValueSystSsavDel(const ValueEngine &engine);
    int setValueAsync(const int &seconds) override;
    int commit() override;
};

// SYSTem:SECurity:IMMediate: wipes the user's data and the board's settings, resets the
// preferences and the configuration, and reboots. Every step is tried; when any fails, -310
// naming the first path that failed is queued, the board is not rebooted and commit() returns
// -310.
class ValueSystSecImm : public zostd::ZONullValue
{
public:
    static constexpr unsigned Id = 1203;
    explicit ValueSystSecImm(const ValueEngine &engine);
    int commit() override;

    // The file work of the wipe (steps 1 to 4); the first board path that failed, with its
    // reason, or an empty text when all went well.
    static QString wipe();

private:
    InstrumentConfigInfo *const m_config;
};

// LAN identification: on shows the identify dialog, off closes it with an Enter key press.
class ValueLxiIden : public zostd::ZOValue_bool8_t
{
public:
    static constexpr unsigned Id = 4001;
    ValueLxiIden();
    int commit() override;
};

// DIAGnostic:FP:KEY code: a panel key press by its key code. Reads 0.
class ValueDiagFpKey : public zostd::ZOValue_int32_t
{
public:
    static constexpr unsigned Id = 1002;
    ValueDiagFpKey();
    int commit() override;
    int getValue() const override { return 0; }
};

// DIAGnostic:FP:DISPlay: only the normal display exists; the other modes answer -200. Reads
// NORM.
class ValueDiagFpDisp : public ValueKeyword<KeywordBridge_NormWoutBout>
{
public:
    static constexpr unsigned Id = 1001;
    ValueDiagFpDisp();
    int setValue(const unsigned char &index) override;
    unsigned char getValue() const override { return 0; }
};

// INSTrument[:NSELect]: the one channel, 1.
class ValueInst : public zostd::ZOValue_int32_t
{
public:
    static constexpr unsigned Id = 3001;
    ValueInst();
};

// ZVOLtage and ZCURrent: numbers kept in thousandths and answered; nothing else reads them.
class ValueZvol : public zostd::ZOValue_int32_t_engX
{
public:
    static constexpr unsigned Id = 9901;
    ValueZvol();
};

class ValueZcur : public zostd::ZOValue_int32_t_engX
{
public:
    explicit ValueZcur(unsigned id);
};

ValueFamilyTable systemValues();
