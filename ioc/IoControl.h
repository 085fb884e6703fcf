#pragma once

#include "ioc/IocProtocol.h"
#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"

#include <QDeadlineTimer>
#include <QString>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

namespace ioc {

// Pauses and waits of the link threads, in milliseconds; tests shorten them.
struct LinkTiming
{
    int monitorPauseMs = 20; // after every monitor cycle
    int modeWordWaitMs = 4; // after a mode-word message, before the rest of the writer's cycle
    int rangeSettleMs = 100; // further wait after a settled current-range change
    int replyTimeoutMs = 2000; // register reply, identification result
    int monitorStartMs = 10; // before the identification read
    int identificationSettleMs = 100; // after the identification read, before the first cycle
    int calStartPauseMs = 2; // after the writer's first calibration command
    int writerRetryMs = 20; // writer retries a failed message after this long
    // Beyond twice an acquisition's pace, before a board silent about it has lost the run.
    int acqLostSlackMs = 1000;
};

class LinkState;

// What the writer link (WriterLink) and the monitor link (MonitorLink) have in common: the
// register protocol's enumerations, a thread that runs until stop(), the exchanges over the
// link state both are built on, and the status signals both emit. Signals are emitted from the
// link threads: connect them queued to objects of other threads.
class IoControl : public QThread
{
    Q_OBJECT

public:
    // The controller receives a program command AND 0x1000FF; the upper bits only tell which
    // transient state to record.
    enum ProgramCommand : quint32 {
        Tran = 0x40000001,
        TranInit = 0x80000001,
        TranProgInit = 0x1,
        TranPulseInit = 0x20,
        TranSineInit = 0x11,
        TranAbort = 0x2,
        TranPause = 0x4,
        TranResume = 0x8,
        TranWakeup = 0x40,
        TranMSync = 0x80,
        ProgForceLoadOff = 0x100000,
    };
    Q_DECLARE_FLAGS(ProgramCommands, ProgramCommand)

    enum TrigTransientSource : quint32 {
        ttsImmediate = 0x1,
        ttsBus = 0x2,
        ttsDigital2 = 0x20,
        ttsMSync = 0x80,
    };
    Q_DECLARE_FLAGS(TrigTransientSources, TrigTransientSource)

    enum TrigAcquireSource : quint32 {
        tasImmediate = 0x100,
        tasBus = 0x200,
        tasLoadOff = 0x400,
        tasDigital2 = 0x2000,
        tasTALink = 0x4000,
        tasMSync = 0x8000,
    };
    Q_DECLARE_FLAGS(TrigAcquireSources, TrigAcquireSource)

    // Where progCommand puts a program command: program group word 1, or the command register.
    enum TransferMode { ViaProgramGroup = 0, ViaCommandRegister = 1 };
    enum AcquireCommand : quint32 {
        AcqInitiate = 0x100,
        AcqAbort = 0x200,
        AcqMSyncTrigger = 0x8000
    };
    enum IntegralCommnd : quint32 {
        IntegralStart = 0x1000000,
        IntegralStop = 0x2000000,
        IntegralReset = 0x4000000,
    };
    // Trigger word bits 28 and 30.
    enum DataIntegralGate : quint32 {
        IntegralGateNone = 0,
        IntegralGate28 = 0x10000000,
        IntegralGate30 = 0x40000000,
        IntegralGateBoth = 0x50000000,
    };
    enum FunctionMode : quint32 { CC = 0x1, CR = 0x2, CV = 0x4, CP = 0x8, ARB = 0x2000001 };
    // Mode-word range bits; for High the caller passes the range bits of the last status word.
    enum CurrentRange : quint32 { CurrentLow = 0x100, CurrentMedium = 0x200 };
    enum VoltageRange : quint32 { VoltageHigh = 0, VoltageLow = 0x800000 };
    enum InitiateTranState {
        TranStateSteady = 0,
        TranStateInit = 1,
        TranStateProgram = 2,
        TranStatePulse = 3,
        TranStateSine = 4,
    };
    Q_ENUM(InitiateTranState)

    // One signal to emit, queued under the links' locks in the order of its cause (the links'
    // own outbox; public only for it).
    struct Notice
    {
        enum Kind {
            Status,
            Cutoff,
            Address,
            Loop,
            Init,
            Wtg,
            Pause,
            Resume,
            Wakeup,
            AcqTriggered,
            AcqLost,
            Data,
            Monitor,
        };
        IoControl *link;
        Kind kind;
        quint32 word = 0;
        InitiateTranState state = TranStateSteady;
        QVector<TRACE_DATA> records {};
        int remaining = 0;
        quint64 run = 0; // AcqLost: the run's number as its start named it
    };

    // SCPI errors of the links.
    // The SPI link failed (reported once per failure run).
    static constexpr int ErrSystem = ScpiError::SystemError;
    static constexpr int ErrTimeout = ScpiError::LinkTimeout; // no register reply in time
    // A register read of an address without bit 31.
    static constexpr int ErrIllegalValue = ScpiError::IllegalParameter;
    static constexpr int ErrOutOfRange = ScpiError::DataOutOfRange; // a count it cannot hold

    // Stops the thread and waits for it.
    ~IoControl() override;

    // The state this link shares with the other one.
    LinkState &state() const { return m_state; }

    // Wakes the thread; it finishes its present exchange and ends. Then wait().
    void stop();

Q_SIGNALS:
    // Every signal is emitted with no lock held, in the order of the events behind it across both
    // links (by whichever link thread drains the shared outbox; see Notice).
    // Monitor: every status word that differs from the last one; writer: after the status read
    // of a program transfer, after a program command took effect and at the end of every cycle
    // it was woken for. initTranState is the state in force when the word was read.
    void statusChanged(uint status, ioc::IoControl::InitiateTranState initTranState);
    void cutoffChanged(uint cutoff);

protected:
    // The thread is not started.
    IoControl(LinkState &state, const LinkTiming &timing);

    // Stops the thread, waits for it and drops its notices not yet emitted: the first act of
    // every link's destructor, so that no thread reaches a link that is being destroyed.
    void retire();
    // Wakes what waits with the shadow-register mutex (called by stop() with it held).
    virtual void wakeWaiters() { }
    // Emits one notice of this link; a link type adds the kinds of its own signals.
    virtual void emitNotice(const Notice &notice);

    void notify(Notice notice);
    void drainNotices();
    // One driver message, under the SPI mutex (exchangeLocked: held by the caller). Counts
    // failure runs for the error report, which reportLinkError() delivers later with no lock
    // held.
    int exchangeLocked(const QVector<quint32> &tx, QVector<quint32> *rx);
    int exchange(const QVector<quint32> &tx, QVector<quint32> *rx);
    void reportLinkError();
    // Caller holds the transient-state mutex. A failed read reports nothing.
    bool statusRead(StatusBlock *block);
    // Waits, with the shadow-register mutex, until sent reaches what given was on entry: at
    // most replyTimeoutMs and not past stop(). Not from this link's own thread.
    bool waitSent(const quint64 &given, const quint64 &sent, QWaitCondition &sentCond);
    // False when stop() came first.
    bool sleepUnlessStopped(int ms);

    LinkState &m_state;
    const LinkTiming m_timing;

    // Stop request; m_stopMutex guards the pauses on m_stopCond.
    std::atomic<bool> m_stop { false };

private:
    friend class LinkState;

    platform::OrderedMutex m_stopMutex { platform::LockRank::Leaf, "link stop mutex" };
    QWaitCondition m_stopCond;
    bool m_retired = false;
    int m_pendingReport = 0; // errno of a failure run not yet reported, 0 when none; own thread
};

} // namespace ioc

Q_DECLARE_OPERATORS_FOR_FLAGS(ioc::IoControl::ProgramCommands)
Q_DECLARE_OPERATORS_FOR_FLAGS(ioc::IoControl::TrigTransientSources)
Q_DECLARE_OPERATORS_FOR_FLAGS(ioc::IoControl::TrigAcquireSources)
