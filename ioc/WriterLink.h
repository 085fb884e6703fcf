#pragma once

#include "ioc/IoControl.h"
#include "ioc/LinkState.h"
#include "ioc/StepQueue.h"

#include <QVector>
#include <QWaitCondition>

#include <atomic>
#include <memory>

namespace ioc {

// The writer link: sends settings, commands, program steps, the arbitrary table and register
// accesses when woken by a change. Setters run in the caller's thread and only change pending
// values; transfer() compares them with what was last sent, marks the changed groups and wakes
// the writer's thread, which sends them in the controller's order.
class WriterLink : public IoControl
{
    Q_OBJECT

public:
    using StepMessage = ioc::StepMessage;

    // The thread is not started.
    explicit WriterLink(LinkState &state, const LinkTiming &timing = LinkTiming());
    ~WriterLink() override;

    // --- Setters: change pending values only; transfer() sends them. ---
    void progCommand(ProgramCommands cmd, TransferMode mode);
    // Aborts the run that the last start began (TranAbort through the program group). Nothing
    // goes out when steady operation was restarted after that start (a mode change or a reset
    // from another session): the run is over already, and the abort would stop steady operation
    // instead. True when the abort was given.
    bool abortRun();
    void busCommand();
    void integralCommand(IntegralCommnd c);
    void msyncCommand(bool on);
    void setDataIntegralGate(DataIntegralGate g);
    void setDataIntegralGateAutoResetState(bool on);
    void setOutputMSyncState(bool on);
    void setAcquireMSyncState(bool on);
    void setTransientMSyncState(bool on);
    void setPriorityMSyncState(bool on);
    void setTranTriggerSource(TrigTransientSources sources);
    void setAcqTriggerSource(TrigAcquireSources sources);
    void setAcqTriggerIntervalState(bool on);
    void setProgTriggerDelay(uint us);
    void setAcqTriggerDelay(uint counts);
    // Records per acquisition, 1 .. the trace area's 65,536; else ErrOutOfRange, count kept.
    int setAcqTriggerCount(uint records);
    void setAcqTriggerTimer(uint counts);
    void setSensApertureCount(uint counts);
    void setSineFrequency(uint code);
    void setSineAmplitude(uint code);
    void setCutOffVoltageState(bool on);
    void setCutOffElapsedTimeState(bool on);
    void setCutOffCapacityState(bool on);
    void setCutOffEnergyState(bool on);
    void setCutOffVoltage(uint count);
    void setCutOffElapsedTime(quint64 us);
    // The pending values as the setters above left them (read back by the engine's setters).
    quint64 cutOffElapsedTime() const;
    bool cutOffElapsedTimeState() const;
    // The cut-off group's first word: the four enable bits (ioc::Cutoff::*On).
    quint32 cutOffState() const;
    uint cutOffVoltage() const;
    qint64 cutOffCapacity() const;
    qint64 cutOffEnergy() const;
    uint sineFrequency() const;
    void setCutOffCapacity(qint64 counts);
    void setCutOffEnergy(qint64 counts);
    void setFunctionMode(FunctionMode mode);
    void setSoftStartTime(quint32 code);
    void setArbResponseTime(quint32 code);
    void setRefExternal(bool on);
    void setCvExternal(bool on);
    void setAddExternal(bool on);
    void setRemoteSens(bool on);
    void setExtIOOE(bool on);
    void setCvFastResponse(bool on);
    void setCrFastResponse(bool on);
    void setVoltageRange(VoltageRange range);
    // settle: the writer waits rangeSettleMs more after sending the mode word.
    void setCurrentRange(CurrentRange range, bool settle);
    void setProgramCalData();
    void setCopyCalData();
    void setCutoffFlagLatch();
    void clearCutoffFlagLatch();
    void clearCutoff();
    void setWatchDogAlarm();
    void clearAlarm();

    // --- Sending ---
    // Compares the pending values with the groups last sent, marks what changed and wakes the
    // writer. A program command's transient state takes effect, and its initOccurred/wtgOccurred/
    // pauseOccurred/resumeOccurred/wakeupOccurred is emitted, from the writer's thread once the
    // exchange carrying the command has succeeded; then the writer reports a fresh status word.
    void transfer();
    // Waits until everything transfer() has marked so far (and every program set
    // queued before it) has been sent (true), at most replyTimeoutMs and not past stop()
    // (false). A program set handed over after this returned reaches the controller after it.
    // Not from the writer's thread; call it with no lock of the links held.
    bool waitTransferred();
    // Hands a program to the writer: rootAddress becomes the pending program root (sent with the
    // program group at the next transfer()), the messages are queued behind any not yet sent. A
    // record or status read still pending from an earlier transfer leaves its place for the new
    // one (see StepQueue): what waits is bounded by the records the controller holds, however
    // fast they are given.
    void transferProgram(quint32 rootAddress, const QVector<StepMessage> &messages);
    // Replaces a table not yet sent. Whole 32-entry blocks only; each is sent twice.
    void transferArbitary(const QVector<unsigned int> &table);
    // Register accesses queued at most: a writer of more waits for the writer link to take them.
    static constexpr int MaxQueuedRegisters = 64;
    // Queues a register write; sent in order with other accesses at the next transfer(). While
    // MaxQueuedRegisters accesses wait to be taken, it wakes the writer and waits (at most
    // replyTimeoutMs, not past stop()) until it has taken them: a stream of writes is held back
    // where it comes from, and what is given after it waits for a bounded part of it. Returns 0,
    // or ErrTimeout with nothing queued. Not from the writer's thread.
    int setRegisterData(quint32 address, qint32 value);
    // Reads one register (address with bit 31 set) from any thread but the
    // writer's own; waits up to replyTimeoutMs (or until deadline) for this read's own reply.
    // Returns 0, ErrTimeout or ErrIllegalValue; *value is set only on success; a read given up
    // is not sent when still queued. No read may be waiting when the link is destroyed.
    int readRegister(quint32 address, qint32 *value);
    int readRegister(quint32 address, qint32 *value, QDeadlineTimer deadline);
    // Bracket the hand-over of records that take back a switch whose cut-off clear may be on
    // its way (its load bit sent off again): a clear not yet going out when the bracket began
    // waits for its end and goes behind what it gave. Any thread but the writer's.
    void beginTakeBack();
    void endTakeBack();
    // Step records and status reads queued and not yet taken by the writer (diagnostics).
    int pendingSteps() const;
    // Register accesses queued and not yet taken by the writer (diagnostics).
    int pendingRegisters() const;

Q_SIGNALS:
    // Writer's thread, once the command is sent (see transfer()): connect them queued.
    void initOccurred();
    void wtgOccurred();
    void pauseOccurred();
    void resumeOccurred();
    void wakeupOccurred();

protected:
    void run() override;
    void wakeWaiters() override;
    void emitNotice(const Notice &notice) override;

private:
    struct RegisterRequest;
    enum TranNotify { NotifyNone, NotifyInit, NotifyWtg, NotifyPause, NotifyResume, NotifyWakeup };
    // A program command's effect on the transient state (-1: none) and its notification.
    struct TranChange
    {
        int state = -1;
        TranNotify notify = NotifyNone;
    };
    static TranChange tranChangeOf(quint32 command, bool immediate);
    enum Group : quint32 {
        GroupProgram = 0x1,
        GroupTrigger = 0x2,
        GroupCommand = 0x4,
        GroupMode = 0x8,
        GroupCal = 0x10,
        GroupAlarm = 0x20,
        GroupSine = 0x40,
        GroupCutoff = 0x80,
    };

    // What one cycle sends: taken out of the pending values under the shadow-register mutex,
    // sent with it free. changed holds the groups still to send.
    struct Cycle
    {
        quint32 changed = 0;
        QVector<unsigned int> arbTable;
        StepQueue taken; // the steps as taken, turned into steps with the mutex free
        QVector<StepMessage> steps;
        quint32 alarm = 0;
        QVector<quint32> program;
        quint32 command = 0;
        QVector<quint32> trigger;
        QVector<quint32> sine;
        QVector<quint32> cutoff;
        quint32 cal = 0;
        QVector<TranChange> tranChanges;
        QVector<std::shared_ptr<RegisterRequest>> registers;
        quint64 given = 0; // transfer() calls counted when the cycle was taken
        quint64 stepsGiven = 0; // transferProgram() calls counted when its steps were taken
        bool leftOut = false; // a record of it was left out for a later copy
    };

    // Called with no lock held; takes the shadow-register mutex only to take what it sends.
    bool writerCycle();
    void takeCycle(Cycle *cycle);
    bool giveBack(Cycle *cycle);
    bool sendGroups(Cycle *cycle);
    // Sends the cycle's steps in order; what is not sent stays in it.
    bool sendSteps(Cycle *cycle);
    // One step message of the cycle without the records given again since it was taken (the
    // count of transferProgram() calls then); true when it went.
    bool sendStepMessage(QVector<quint32> *words, quint64 taken, bool *leftOut);
    // Sends what was given since the cycle's steps were taken, then the cycle's alarm command;
    // a mode word and an arbitrary table given meanwhile go ahead of them, and a take-back begun
    // meanwhile holds the cut-off clear back for the next cycle.
    bool catchUp(Cycle *cycle);
    // Caller holds the port. The catch-up's table and records; the status reads taken (as one,
    // to go after the clear) and what was not sent stay in the cycle's steps.
    bool sendCaughtUpLocked(
        Cycle *cycle, const QVector<quint32> &table, const QVector<StepMessage> &messages);
    // Caller holds the port. The cycle's alarm command, when it has one, without the bits held
    // (the caller marks them again for the next cycle).
    bool sendAlarmLocked(Cycle *cycle, quint32 held);
    // Caller holds the port. Sends block k of table (twice).
    bool sendArbBlockLocked(const QVector<quint32> &table, int k);
    // Caller holds the shadow-register mutex. Takes the marked mode word (false: none).
    bool takeModeWord(quint32 *mode, bool *rangeSettle);
    // Sends the mode word, then waits for the analogue stage to settle; false when the exchange
    // failed (the word is marked again).
    bool sendModeWord(quint32 mode, bool rangeSettle);
    // With the shadow registers held, takes the port at once (true) or lets them go and waits
    // until the port is free (false: look again).
    bool takePortWithShadow(platform::OrderedLocker *shadow);
    void emitStatusNow();
    void applyTranChanges(Cycle *cycle);
    bool reportStatusRead();

    void setTriggerBits(quint32 mask, bool on);
    void setModeBits(quint32 mask, bool on);

    // Pending values and the groups as last sent, guarded by the state's shadow-register mutex
    // (a cycle on its way sends copies, see Cycle).
    quint32 m_modeExt = Initial::ModeWord;
    quint32 m_alarm = 0;
    quint32 m_preProgramCommand = 0; // last program command given, 0 when none pending
    quint32 m_programRoot = 0;
    quint32 m_programCommand = 0;
    quint32 m_commandRegister = 0;
    quint32 m_triggerWord = Initial::TriggerWord;
    quint32 m_progTrigDelay = 0;
    quint32 m_acqTrigDelay = 0;
    quint32 m_acqTrigTimer = Initial::AcqTriggerTimer;
    quint32 m_senseAperture = Initial::SenseAperture;
    quint32 m_sineFrequency = 0;
    quint32 m_sineAmplitude = 0;
    quint32 m_cutoffState = 0;
    quint32 m_cutoffVoltage = 0;
    quint64 m_cutoffTime = 0;
    qint64 m_cutoffCapacity = 0;
    qint64 m_cutoffEnergy = 0;
    quint32 m_calCommand = 0;
    QVector<quint32> m_programImage = QVector<quint32>(Words::ProgramGroup, 0);
    quint32 m_commandImage = 0;
    QVector<quint32> m_triggerImage = QVector<quint32>(Words::TriggerGroup, 0);
    quint32 m_modeImage = 0;
    quint32 m_calImage = 0;
    quint32 m_alarmImage = 0;
    QVector<quint32> m_sineImage = QVector<quint32>(Words::SineGroup, 0);
    QVector<quint32> m_cutoffImage = QVector<quint32>(Words::CutoffGroup, 0);
    quint32 m_changed = GroupCal | GroupCutoff;
    bool m_rangeSettle = false;
    StepQueue m_stepQueue;
    // transferProgram() calls; changed under the shadow-register mutex, read by the writer with
    // the port held too.
    std::atomic<quint64> m_stepsGiven { 0 };
    QVector<unsigned int> m_arbTable;
    QVector<TranChange> m_tranChanges; // given by transfer(), applied once their command is sent
    QVector<TranChange> m_tranInFlight; // those of the cycle on its way
    QVector<std::shared_ptr<RegisterRequest>> m_registerQueue;
    QWaitCondition m_registerRoomCond; // woken when the writer takes the register queue
    // Take-backs begun (counted before their records are given, read by the catch-up with the
    // port held) and ended (their records given; the shadow-register mutex).
    std::atomic<quint64> m_takeBacksBegun { 0 };
    quint64 m_takeBacksEnded = 0;
    quint64 m_transfersGiven = 0; // transfer() calls, and those whose groups were sent
    quint64 m_transfersSent = 0;
    QWaitCondition m_transferSentCond; // woken when m_transfersSent moves, shadow-register mutex
    bool m_work = false; // the writer has been woken for work since its last cycle
    QWaitCondition m_wakeCond; // writer's wait, with the shadow-register mutex

    // Register replies: guards the reply fields of the queued requests; readers wait on
    // m_replyCond. A leaf lock.
    platform::OrderedMutex m_replyMutex { platform::LockRank::Leaf, "writer reply mutex" };
    QWaitCondition m_replyCond;
};

} // namespace ioc
