#pragma once

#include "engine/Source.h"
#include "platform/OrderedMutex.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

class ProgramsModel;
class ProgramStepsModel;

namespace vek {

class AcquireTrigger;
class Basic;

// The engine's program (sequence) object: owns the programs tree of the present mode with the
// selected program's step table, serves the remote program commands, starts, triggers, suspends
// and aborts runs on the controller and follows the run as the status object and the monitor
// link report it.
//
// Threads: the object and its models live in the GUI thread, where every slot and list() runs
// (checked: platform/ThreadConfinement.h). Remote handlers reach them through request(), which
// runs the work in the object's thread and hands the caller that request's own result (each
// request carries its own completion, so two handlers, or a plain request in between, can never
// take or overwrite another's answer). The plain request signals are queued to the slots and
// their results are dropped. Run control and the queries run in the caller's thread; whatever
// moves the step table's cursor holds the engine mutex from setRow() to the last use of the row.
class Program : public Source
{
    Q_OBJECT

public:
    enum TransientState { Idle = 0, WaitingForTrigger = 1, Suspended = 2, Running = 3 };

    // Step trigger codes as they cross the interface.
    enum TriggerCode : uint8_t {
        CodeImmediate = 0,
        CodeBus,
        CodeTrigIn,
        CodeTrigOut,
        CodeDigital0,
        CodeDigital1,
        CodeDigital2,
        CodeTaLink,
        CodeMSync,
        CodeLoadOff,
        CodeCutoff
    };

    static constexpr double NotANumber = 9.9e37;
    static constexpr quint32 OperProgramRunning = 64;
    static constexpr quint32 OperWaitingForTrigger = 128;
    static constexpr quint32 OperSuspended = 512;

    // basic receives the settings a run ends with and switches the load after it (null: the
    // run's end restarts the steady program only). acquire (may be null: no integral gating)
    // gives the integral gate settings for a run. abortBoundMs bounds how long an abort of a
    // run stays pending for *OPC? and *WAI when the status never reports the run idle or the
    // load as the run's end switched it.
    Program(LoadState &state,
        ioc::WriterLink *writer,
        ModelInformation *info,
        Status *status,
        InstrumentConfigInfo *config,
        Basic *basic = nullptr,
        AcquireTrigger *acquire = nullptr,
        int abortBoundMs = 2000);
    ~Program() override;

    ProgramsModel *programsModel() const { return m_programsModel; }

    // The basic settings' mode and range reports, from whichever thread gave them (connected
    // directly). In this object's thread the programs tree follows at once; from another only
    // the newest mode and whether a range changed are kept, and the tree follows them from the
    // event loop: a stream of mode changes costs this thread one load of the tree a turn.
    void reportFunctionMode(vek::SourceMode mode, bool cvOption);
    void reportRangeChange();

    // Runs work (one of the slots below) in this object's thread and returns its result. Called
    // in the object's own thread it runs at once. -200 when the parsers' shut-down ends the wait;
    // work that goes on through it (a save, which the client takes for done once *OPC? answers,
    // as *SAV's) runs in the shut-down instead, in this object's thread.
    enum class AtShutDown { Dropped, Done };
    SCPIERR_T request(
        const std::function<SCPIERR_T()> &work, AtShutDown atShutDown = AtShutDown::Dropped);

    // --- Run control (caller's thread) ---
    SCPIERR_T initiateTransient(const QString &path);
    SCPIERR_T triggerTransient();
    SCPIERR_T msyncTransient();
    SCPIERR_T triggerTransientSupend();
    SCPIERR_T triggerTransientResume();
    // Stops a run at the controller. The abort stays pending on the operation-complete tracker
    // (*OPC, *OPC?, *WAI) until the status reports the run idle, its end has been written back
    // and the status reports the load as the end switched it, or for the abort bound at most.
    SCPIERR_T abortTransient();
    SCPIERR_T transferProgramObject(const QString &path);
    static QString physicalProrgamPath(SourceMode mode);
    // Every program path of the present mode, a program before its sub-programs. This object's
    // thread (the mode's folder changes there): other threads ask through request(), which
    // also applies every mode report given before it.
    QStringList list() const;

    // The run state as users read it: a start not yet reported by the controller reads as
    // running (waiting for its trigger when the trigger is not immediate), never as idle.
    int transientState() const;
    unsigned transientStep() const { return m_transientStep; }
    unsigned transientLoop() const { return m_transientLoop; }
    bool initiated() const { return m_initiated; }
    bool running() const { return m_running; }
    bool waitInStep() const { return m_waitInStep; }

    // --- Queries (caller's thread); 0 ---
    SCPIERR_T getLoop(unsigned *loop);
    SCPIERR_T getStepsCount(int *count);
    SCPIERR_T getVoltageLevel(double *v);
    SCPIERR_T getCurrentProtectionLevel(double *v);
    SCPIERR_T getCurrentProtectionTripState(bool *v);
    SCPIERR_T getPowerProtectionLevel(double *v);
    SCPIERR_T getPowerProtectionTripState(bool *v);
    SCPIERR_T getVoltageProtectionLevel(double *v);
    SCPIERR_T getVoltageProtectionTripState(bool *v);
    SCPIERR_T getVoltageProtectionState(bool *v);
    SCPIERR_T getLaststepState(bool *v);
    SCPIERR_T getLaststepOutput(bool *v);
    SCPIERR_T getLaststepLevel(double *v);
    SCPIERR_T getLaststepSlewrate(double *v);
    // With the step check: 307 or 312 set a number to 9.9e37 and a state to false.
    SCPIERR_T getStepLevel(unsigned step, double *v);
    SCPIERR_T getStepSlewRate(unsigned step, double *v);
    SCPIERR_T getStepDwell(unsigned step, double *v);
    SCPIERR_T getStepOutput(unsigned step, bool *v);
    SCPIERR_T getStepTransient(unsigned step, bool *v);
    SCPIERR_T getStepTrigWait(unsigned step, QVector<uint8_t> *codes);
    SCPIERR_T getStepTrigGen(unsigned step, QVector<uint8_t> *codes);
    SCPIERR_T setStepEventOc(unsigned, uint8_t) { return 0; }
    SCPIERR_T setStepEventOp(unsigned, uint8_t) { return 0; }
    SCPIERR_T setStepEventUv(unsigned, uint8_t) { return 0; }
    SCPIERR_T getStepEventOc(unsigned, uint8_t *) { return 0; }
    SCPIERR_T getStepEventOp(unsigned, uint8_t *) { return 0; }
    SCPIERR_T getStepEventUv(unsigned, uint8_t *) { return 0; }

Q_SIGNALS:
    // Plain requests (queued to the slot of the same name; the result is dropped).
    void chained(const QString &name);
    void voltageLevelChanged(double level);
    void currentProtectionLevelChanged(double level);
    void currentProtectionStateChanged(bool trip);
    void powerProtectionLevelChanged(double level);
    void powerProtectionStateChanged(bool trip);
    void voltageProtectionLevelChanged(double level);
    void voltageProtectionTripStateChanged(bool trip);
    void voltageProtectionStateChanged(bool enable);
    void laststepStateChanged(bool on);

    void transientStepChanged(unsigned step);
    void transientLoopChanged(unsigned loop);

public Q_SLOTS:
    // Handshake work (through request()).
    SCPIERR_T doCreate(const QString &path);
    SCPIERR_T doDelete(const QString &path);
    SCPIERR_T setSelected(const QString &path);
    SCPIERR_T rename(const QString &newName);
    SCPIERR_T setLoop(unsigned loop);
    SCPIERR_T setStepsCount(int count);
    SCPIERR_T setStepLevel(unsigned step, double level);
    SCPIERR_T setStepSlewRate(unsigned step, double level);
    SCPIERR_T setStepDwell(unsigned step, double time);
    SCPIERR_T setStepOutput(unsigned step, bool on);
    SCPIERR_T setStepTransient(unsigned step, bool ramp);
    SCPIERR_T setStepTrigWait(unsigned step, const QVector<uint8_t> &codes);
    SCPIERR_T setStepTrigGen(unsigned step, const QVector<uint8_t> &codes);
    SCPIERR_T setLaststepState(bool on);
    SCPIERR_T setLaststepOutput(bool on);
    SCPIERR_T setLaststepLevel(double level);
    SCPIERR_T setLaststepSlewrate(double level);
    SCPIERR_T save();
    // Plain work.
    SCPIERR_T chain(const QString &name);
    SCPIERR_T setVoltageLevel(double level);
    SCPIERR_T setCurrentProtectionLevel(double level);
    SCPIERR_T setCurrentProtectionState(bool trip);
    SCPIERR_T setPowerProtectionLevel(double level);
    SCPIERR_T setPowerProtectionState(bool trip);
    SCPIERR_T setVoltageProtectionLevel(double level);
    SCPIERR_T setVoltageProtectionTripState(bool trip);
    SCPIERR_T setVoltageProtectionState(bool enable);

    // From the monitor link and the status object.
    void onTransientAddressChange(unsigned address);
    void onTransientLoopChange(unsigned loop);
    // restarted: ended by a restart of steady operation (see Status::stateProgIdle), whose
    // maker has set the load and the levels: nothing is written back or switched.
    void onStateIdle(unsigned address, bool restarted = false);
    void onStateRun();
    void onStatePause();
    void onStateWait(bool isProgStep);
    // From the basic settings (through the reports below).
    void onFunctionModeChange(vek::SourceMode mode, bool cvOption);
    void onCurrRangeChange(vek::SourceCurrentRange range, vek::SourceCurrentRange panelRange);
    void onVoltRangeChange(vek::SourceVoltageRange range);

    void onInitiate();
    void onWaitTrigger();
    void onTrigger();
    void onAbort();
    void onComplete();

private:
    ProgramStepsModel *steps() const;
    // setRow(step - 1): 0, 307 or 312. Call with the engine mutex held.
    SCPIERR_T stepCheck(unsigned step);
    // Sends an edit made during a run to the controller at once.
    void resend();
    SCPIERR_T checkTrigger(ioc::IoControl::TrigTransientSource source);
    static void listDirectory(
        const QString &dir, const QString &relative, QStringList *paths, int depth);

    // The words of the node a run stopped at that the end of the run writes back, beside the
    // last step's level and slew rate.
    struct StopWords
    {
        quint32 slewOrCcLimit = 0;
        quint32 cvLimit = 0;
        quint32 cp = 0;
        quint32 uvp = 0;
        quint32 operate = 0;
    };
    // The run state as reported, written under the engine mutex.
    void setRunState(TransientState state);
    // Steady operation again, as the present modulation has it (the steady tree's root ahead
    // of the command).
    void restartSteadyOperation();
    // The enabled last step's settings into the basic settings, per mode.
    void writeBack(const StopWords &words);
    // Ends the pending abort: any one (serial 0) or only the abort of that serial (the bound,
    // the report of the load a run's end left).
    void finishAbort(unsigned serial);
    // At a run's end: the serial of the abort pending (0: none), which the end completes; an
    // abort held for the run's first report is dropped.
    unsigned abortEndingWithRun();
    // Sends the abort held for the run's first report, if one is held.
    void sendHeldAbort();

    // The reports kept for the event loop, applied in one go: a load of the mode's tree selects
    // no program, so it covers a range change too.
    void applyReports();
    // Another thread's report: keep runs under the reports' mutex; the application is posted
    // unless it is on its way.
    void keepReport(const std::function<void()> &keep);

    ProgramsModel *m_programsModel = nullptr;
    // Guards the reports not applied yet and whether their application is posted.
    platform::OrderedMutex m_reportMutex { platform::LockRank::Leaf,
        "program's pending mode reports" };
    std::optional<SourceMode> m_reportedMode;
    bool m_rangeReported = false;
    bool m_reportsPosted = false;
    Basic *const m_basic;
    AcquireTrigger *const m_acquire;
    std::atomic<unsigned> m_transientStep { 0 };
    std::atomic<unsigned> m_transientLoop { 0 };
    std::atomic<bool> m_initiated { false };
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_waitInStep { false };
    // The load state in force when the run started: where a disabled last step leaves it.
    std::atomic<bool> m_loadBeforeRun { false };
    // Handshake work runs one request at a time, each with its own completion; the work runs
    // under it (engine setters).
    platform::OrderedMutex m_requestMutex { platform::LockRank::ProgramRequest,
        "program request mutex" };
    const int m_abortBoundMs;
    // Guards m_abortPending and m_abortSerial: set by the aborting thread, ended by this
    // object's thread (the idle report, the bound) or the destructor. Taken under the engine
    // mutex; the operation tracker's is taken under it.
    platform::OrderedMutex m_abortMutex { platform::LockRank::ProgramAbort, "program abort mutex" };
    bool m_abortPending = false;
    unsigned m_abortSerial = 0; // counts the aborts that went pending, never 0 once one did
    // An abort that came while the start was on its way: sent once the run is reported.
    bool m_abortOnStart = false;
};

} // namespace vek
