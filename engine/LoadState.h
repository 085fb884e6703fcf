#pragma once

#include "engine/EngineLock.h"
#include "instrument/ILoadState.h"
#include "ioc/IoControl.h"
#include "keywords/KeywordsProgram.h"
#include "keywords/KeywordsSource.h"
#include "platform/OrderedMutex.h"

#include <atomic>

namespace vek {

using SourceMode = KeywordBridge_CcCrCvCpArb::values;
using SourceCurrentRange = KeywordBridge_LowMedHigh::values;
using SourceVoltageRange = KeywordBridge_LowHigh::values;
using TrigTransientSources = ioc::IoControl::TrigTransientSources;

// The operating state of the load, shared by the two engine objects that drive it (the basic
// settings and the program object) and read by the value objects, presets, setup files and
// screens. The engine root owns one; its readers get it const, from the root or their builder.
//
// Read from several threads (GUI, parser, engine root) without the engine lock: every field is
// atomic. Every field is written under engineMutex(), inside the writer's engine step (each
// setter checks it in the test builds); the fields that change together (pulse and sine; the
// two trigger-source sets) change under mutex() too, so that no reader sees pulse and sine on
// at once. Initial values as at power-on.
class LoadState : public ILoadState
{
public:
    // The on/off fields, indexed by Flag (initial value after each).
    enum Flag {
        CvOption, // the CV option of the CC, CR and CP modes; false
        LoadOn, // load on as the status object reports (or a switch on awaits it); false
        LoadRequested, // load on as last requested; false
        ExtLoad, // the external load-on input as reported; true
        Pulse, // pulse modulation; written by setModulation(); false
        Sine, // sine modulation; written by setModulation(); false
        OutputShort, // false
        External, // external control of the CC, CR or CP level; false
        VoltageExternal, // external CV control; false
        CurrentAddExternal, // external control added to the CC level; false
        WatchdogTripped, // the communication watchdog tripped; false
        FlagCount
    };
    // The times taken from a model table (s; 0.0 each).
    enum TableTime { SoftStart, ArbResponse, TableTimeCount };
    // The NORM/FAST responses (NORM each).
    enum Response { VoltageResponse, ConductanceResponse, ResponseCount };
    using ResponseValue = KeywordBridge_NormFast::values;

    LoadState();
    LoadState(const LoadState &) = delete;
    LoadState &operator=(const LoadState &) = delete;

    // Puts every field back to its power-on value (start-up, tests); takes engineMutex().
    void reset();

    bool flag(Flag f) const { return m_flags[f].load(); }
    bool loadOn() const override { return flag(LoadOn); }
    void setFlag(Flag f, bool on)
    {
        written("LoadState::setFlag");
        const bool mode = f == CvOption;
        if (mode)
            m_modeChanges.fetch_add(1);
        m_flags[f].store(on);
        if (mode)
            m_modeChanges.fetch_add(1);
    }
    // Clears f and says whether it was set: of two callers at once, one sees true.
    bool takeFlag(Flag f)
    {
        written("LoadState::takeFlag");
        return m_flags[f].exchange(false);
    }
    // Pulse or Sine on or off; switching one on switches the other off first, under mutex().
    void setModulation(Flag which, bool on);

    SourceMode functionMode() const { return m_functionMode.load(); }
    void setFunctionMode(SourceMode mode)
    {
        written("LoadState::setFunctionMode");
        m_modeChanges.fetch_add(1);
        m_functionMode.store(mode);
        m_modeChanges.fetch_add(1);
    }
    // Counts the changes of the function mode and the CV option, two for each: odd while one
    // is being made. A reader that reads the mode several times sees one mode throughout when
    // this was even before its reads and is the same after them.
    quint64 modeChanges() const { return m_modeChanges.load(); }
    // The selected current range (HIGH).
    SourceCurrentRange selectedCurrentRange() const { return m_currRange.load(); }
    void setSelectedCurrentRange(SourceCurrentRange range)
    {
        written("LoadState::setSelectedCurrentRange");
        m_currRange.store(range);
    }
    SourceVoltageRange voltageRange() const { return m_voltRange.load(); }
    void setVoltageRange(SourceVoltageRange range)
    {
        written("LoadState::setVoltageRange");
        m_voltRange.store(range);
    }
    // Range bits last reported in status bits 8-9 (0x100, 0x200, 0x300; 0).
    quint32 extCurrentIoRange() const { return m_extCurrIoRange.load(); }
    void setExtCurrentIoRange(quint32 bits)
    {
        written("LoadState::setExtCurrentIoRange");
        m_extCurrIoRange.store(bits);
    }
    // The effective current range: the selected one, or for HIGH the one the external range
    // input forces (0x100 LOW, 0x200 MED). Takes engineMutex() for one reading of both.
    SourceCurrentRange currentRange() const;
    // Effective current range, + 3 in the high voltage range (0 .. 5).
    int powerRange() const;

    double tableTime(TableTime which) const { return m_tableTimes[which].load(); }
    void setTableTime(TableTime which, double seconds)
    {
        written("LoadState::setTableTime");
        m_tableTimes[which].store(seconds);
    }
    ResponseValue response(Response which) const { return m_responses[which].load(); }
    void setResponse(Response which, ResponseValue value)
    {
        written("LoadState::setResponse");
        m_responses[which].store(value);
    }

    // µs, sent at the next program start (0).
    quint32 triggerDelay() const { return m_triggerDelay.load(); }
    void setTriggerDelay(quint32 us)
    {
        written("LoadState::setTriggerDelay");
        m_triggerDelay.store(us);
    }
    // The transient trigger sources of the next program start, and as handed to the link at
    // program start (ttsImmediate each). setTriggerSources() sets both.
    TrigTransientSources triggerSources() const;
    TrigTransientSources ioTriggerSources() const;
    void setTriggerSources(TrigTransientSources sources);
    void setIoTriggerSources(TrigTransientSources sources);

    // The program object's run state (KeywordBridge_IdleWtgRun index 0 .. 3); a program runs
    // while it is not IDLE.
    KeywordBridge_IdleWtgRun::values programRunState() const { return m_programRunState.load(); }
    void setProgramRunState(KeywordBridge_IdleWtgRun::values state)
    {
        written("LoadState::setProgramRunState");
        m_programRunState = state;
    }
    bool programRunning() const { return programRunState() != KeywordBridge_IdleWtgRun::IDLE; }

    // The load switch last started, by its number, when it is a switch on still waiting for the
    // status object's report (0: none); while there is one, the load counts as on (LoadOn). A
    // later switch overtakes it: its start sets this anew.
    bool switchOnPending() const { return m_pendingSwitchOn.load() != 0; }
    void setPendingSwitchOn(quint64 serial)
    {
        written("LoadState::setPendingSwitchOn");
        m_pendingSwitchOn = serial;
    }
    // The switch numbered serial has ended: no longer pending, unless another one is.
    void endPendingSwitchOn(quint64 serial)
    {
        written("LoadState::endPendingSwitchOn");
        m_pendingSwitchOn.compare_exchange_strong(serial, 0);
    }

    // Guards the writes of the fields that change together (pulse and sine, the two
    // trigger-source sets). Taken after engineMutex(), before the shadow-register mutex; never
    // held while emitting or across a transfer.
    platform::OrderedMutex &mutex() const { return m_mutex; }

private:
    // Every setter's check that its caller holds engineMutex() (the test builds' checker).
    static void written(const char *setter) { engineMutex().assertHeld(setter); }

    std::atomic<bool> m_flags[FlagCount];
    std::atomic<SourceMode> m_functionMode;
    std::atomic<SourceCurrentRange> m_currRange;
    std::atomic<SourceVoltageRange> m_voltRange;
    std::atomic<quint32> m_extCurrIoRange;
    std::atomic<double> m_tableTimes[TableTimeCount];
    std::atomic<ResponseValue> m_responses[ResponseCount];
    std::atomic<quint32> m_triggerDelay;
    std::atomic<quint32> m_trigSources;
    std::atomic<quint32> m_ioTrigSources;
    std::atomic<KeywordBridge_IdleWtgRun::values> m_programRunState;
    std::atomic<quint64> m_pendingSwitchOn;
    std::atomic<quint64> m_modeChanges { 0 };
    mutable platform::OrderedMutex m_mutex;
};

} // namespace vek
