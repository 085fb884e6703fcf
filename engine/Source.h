#pragma once

#include "engine/EngineLock.h"
#include "engine/EngineTypes.h"
#include "engine/LoadState.h"
#include "engine/Status.h"
#include "ioc/WriterLink.h"
#include "keywords/KeywordsProgram.h"
#include "keywords/KeywordsSource.h"
#include "keywords/KeywordsSystem.h"

#include <QObject>

#include <atomic>
#include <functional>

class ModelInformation;
struct InstrumentConfigInfo;

namespace vek {

// The base of the two engine objects that drive the load (the basic settings and the program
// object). Both work on one operating state of the load (LoadState), which the engine root
// owns and hands to them.
//
// Setters run in the caller's thread (GUI or parser) and return an SCPI error number. Each
// runs as one EngineStep (engine/EngineLock.h): it checks the state in a fixed order, and only
// after its last check sets the writer link's registers, transfers and stores; its signals go
// out once the step has ended. A refusal leaves state and controller unchanged, and no two
// setters in two threads can both pass their checks against the same state.
class Source : public QObject
{
    Q_OBJECT

public:
    // state, writer, info, status and config must outlive the object; status may be null (then
    // the input slots are not connected). initialize() runs queued, once the constructing
    // thread's event loop runs.
    Source(LoadState &state,
        ioc::WriterLink *writer,
        ModelInformation *info,
        Status *status,
        InstrumentConfigInfo *config);
    ~Source() override;

    // The operating state this object works on.
    const LoadState &state() const { return m_state; }

    // Re-arms the parser's communication watchdog; clearProtection() calls it after a watchdog
    // trip. Handed down once at start-up; the default does nothing.
    using WatchdogRecovery = std::function<void()>;
    static void setWatchdogRecovery(WatchdogRecovery recovery);
    // Re-arms the watchdog through the recovery handed down (a reset does, tripped or not).
    static void recoverWatchdog();

    // --- Virtual operations (the basic settings override 2 .. 6, initialize and the inputs) ---
    virtual SCPIERR_T setCurrentRange(SourceCurrentRange range, updateTiming timing);
    virtual SCPIERR_T setVoltageRange(SourceVoltageRange range);
    virtual SCPIERR_T setFunctionMode(SourceMode mode);
    virtual SCPIERR_T setFunctionModeCvOption(bool on);
    // Bookkeeping only; nothing is sent.
    virtual SCPIERR_T setPulseState(bool on);
    virtual SCPIERR_T setSineState(bool on);
    // Takes the first table time at or above seconds.
    virtual SCPIERR_T setCurrentSSTime(double seconds);
    virtual SCPIERR_T setVoltageResponse(KeywordBridge_NormFast::values response);
    virtual SCPIERR_T setConductanceResponse(KeywordBridge_NormFast::values response);
    virtual SCPIERR_T setArbResponse(double seconds);

public Q_SLOTS:
    // Announces mode and ranges and connects the status object's inputs (once).
    virtual void initialize();
    virtual void onExtLoadChange(bool on, bool flagOnly);
    virtual void onExtAlarmClear();
    virtual void onExtCurrentRangeChange(vek::Status::ExternalRange range);
    // From the status object: emits outputUiChanged(on), then stores the load state (on while a
    // load switch on awaits its report).
    void onLoadChange(bool on);

public:
    // Sends and stores the setting in the instrument configuration: the caller holds the value
    // registry's lock, which guards the configuration (a setting of its value does).
    SCPIERR_T setRemoteSensing(bool on, updateTiming timing);
    // Re-applies the stored setting (timing Always); stores nothing, so any caller may.
    SCPIERR_T setRemoteSensing();
    // Set the reference mode bit for the present function mode; nothing is sent.
    void external(bool on);
    void voltageExternal(bool on);
    void currentAddExternal(bool on);
    SCPIERR_T setExternal(bool on);
    SCPIERR_T setVoltageExternal(bool on);
    SCPIERR_T setCurrentAddExternal(bool on);
    // Stored here, sent at the next program start.
    SCPIERR_T setTriggerSources(TrigTransientSources sources);
    // seconds 0 .. 100, kept in µs rounded half up; sent at the next program start.
    SCPIERR_T setTriggerDelay(double seconds);
    // As the remote sensing's two setters, for the direction of digital line 2.
    SCPIERR_T setDigital2Direction(const KeywordBridge_InpOutp::values &value, updateTiming timing);
    SCPIERR_T setDigital2Direction();
    // Forces the load off at once.
    SCPIERR_T setEmergencyOff();
    // Aborts the transient, clears the alarm and, after a watchdog trip, re-arms the watchdog.
    SCPIERR_T clearProtection();
    // Called by the parser's watchdog when no message arrived in time.
    SCPIERR_T setWatchdogProtection();
    // The same alarm without marking a watchdog trip (stop key during shut-down).
    SCPIERR_T setAcFailProtection();

    // --- Request hand-shake with a remote handler ---
    // Handler side (parser thread, no engine step open): calls emitRequest (which emits the
    // request signal; its slot must run queued in another thread), waits until finishRequest()
    // and returns the result, or -200 when the parsers' shut-down ended the wait first.
    SCPIERR_T runRequest(const std::function<void()> &emitRequest);
    // Slot side: stores result and wakes the waiting handler.
    void finishRequest(SCPIERR_T result);

Q_SIGNALS:
    void operationModeChanged(vek::SourceMode mode, bool cvOption);
    // range: effective range; panelRange: selected range.
    void currRangeChanged(vek::SourceCurrentRange range, vek::SourceCurrentRange panelRange);
    void voltRangeChanged(vek::SourceVoltageRange range);
    void remoteSensingChanged(bool enable);
    void externalChanged(bool enable);
    void voltageExternalChanged(bool enable);
    void currentAddExternalChanged(bool enable);
    void outputUiChanged(bool on);

protected:
    // The checks, send and store of setFunctionMode(), in the caller's step, so that an
    // override's own checks go before these in the same step.
    SCPIERR_T applyFunctionMode(SourceMode mode, EngineStep &step);

    LoadState &m_state;
    ioc::WriterLink *const m_writer;
    ModelInformation *const m_info;
    Status *const m_status;
    InstrumentConfigInfo *const m_config;

private:
    // The setters that differ only in the field, the writer's register and the signal: each
    // runs from one row of a table (Source.cpp) as one step of its own.
    SCPIERR_T applyResponse(LoadState::Response which, LoadState::ResponseValue response);
    SCPIERR_T applyTableTime(LoadState::TableTime which, double seconds);
    SCPIERR_T applyExternal(LoadState::Flag which, bool on);
    // Pulse or Sine.
    SCPIERR_T applyModulation(LoadState::Flag which, bool on);

    // Guarded by the cross-thread requests' lock (platform::CrossThreadRequest::update).
    SCPIERR_T m_requestResult = 0;
    bool m_requestDone = false;
};

} // namespace vek

Q_DECLARE_METATYPE(KeywordBridge_CcCrCvCpArb::values)
Q_DECLARE_METATYPE(KeywordBridge_LowMedHigh::values)
Q_DECLARE_METATYPE(KeywordBridge_LowHigh::values)
