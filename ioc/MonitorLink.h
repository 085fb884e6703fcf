#pragma once

#include "ioc/IoControl.h"
#include "ioc/LinkState.h"

#include <QVector>
#include <QWaitCondition>

namespace ioc {

// An initiate's run as the monitor link watches it: the most the board takes from a sign of the
// run (start taken, trigger, record) to its next record, by the run's settings: the trigger delay
// and one sample (the interval with interval sampling on, else the aperture). Run 0: unwatched.
struct AcqPace
{
    quint64 run = 0; // the caller's number for the run, which acquisitionLost() names
    qint64 delayUs = 0;
    qint64 sampleUs = 0;
};

// The monitor link: reads the identification once, then every cycle the status block and new
// trace records, and every 4th cycle a monitor record; sends the acquisition commands.
class MonitorLink : public IoControl
{
    Q_OBJECT

public:
    // The thread is not started.
    explicit MonitorLink(LinkState &state, const LinkTiming &timing = LinkTiming());
    ~MonitorLink() override;

    // Its thread sends the commands in its next cycle, in the order given, a write each (the same
    // one twice in a row goes once), so the board ends as the last one asks. An abort stops trace
    // reads until the next command that is not one; an initiate sent restarts the read count.
    void acqCommand(AcquireCommand c, const AcqPace &pace = AcqPace());
    // Waits until the acquisition commands given so far have been sent (true), at most
    // replyTimeoutMs and not past stop() (false). A command the writer sends after this
    // returned reaches the controller after them. Call it with no lock of the links held.
    bool waitAcqCommandsSent();

    // The identification, after waiting up to replyTimeoutMs for the first read (the defaults
    // when it did not come or did not match).
    MODELS_INFO getModelsInfo();

Q_SIGNALS:
    // The loop counter and node of a status read go out before its status word.
    void transientAddressChanged(uint address);
    void transientLoopChanged(uint loop);
    // Every 4th cycle.
    void monitorUpdated(const ioc::TRACE_DATA &meas);
    // After each trace read; remainingPoint = trigger count - records read.
    void dataUpdated(const QVector<ioc::TRACE_DATA> &data, int remainingPoint);
    // A changed status word whose "acquisition waits for trigger" bit is clear.
    void acqTriggered();
    // The board no longer makes the watched run: not waiting for a trigger nor writing records
    // for twice its pace and acqLostSlackMs past its last sign, no abort or later start given
    // since. Also reported as a link error. A run waiting for its trigger is never lost.
    void acquisitionLost(quint64 run);

protected:
    void run() override;
    void wakeWaiters() override;
    void emitNotice(const Notice &notice) override;

private:
    // One command register write waiting for the link's thread.
    struct AcqWrite
    {
        quint32 word = 0;
        quint64 given = 0; // the count of commands given, this one included
        AcqPace pace; // of an initiate
    };
    // The run started by the last initiate sent, as the status reads show it; own thread.
    struct RunWatch
    {
        quint64 run = 0; // 0: none watched
        qint64 allowUs = 0; // from a sign of the run to the read that finds it lost
        qint64 signUs = 0; // monotonic time by which the last sign had come
        quint32 written = 0; // the board's written count at the last sign
        bool waiting = false; // the board waited for a trigger at the last read
    };

    void identify();
    void monitorCycle();
    // Sends the commands taken from the queue, one write each, in order. A failed write goes
    // back to the queue with those after it, ahead of any given meanwhile; false then.
    bool sendAcqCommands(const QVector<AcqWrite> &writes);
    // A status read asked at askUs and answered at readUs (monotonic µs), of a run of
    // trigCount records.
    void watchRun(const StatusBlock &block, quint32 trigCount, qint64 askUs, qint64 readUs);

    // Guarded by the state's shadow-register mutex.
    QVector<AcqWrite> m_acqWrites; // acquisition commands not yet sent, in order
    quint32 m_abortLatch = 0;
    quint64 m_acqGiven = 0; // acquisition commands given, and sent, since construction
    quint64 m_acqSent = 0;
    QWaitCondition m_acqSentCond; // woken when m_acqSent moves, with the shadow-register mutex
    quint64 m_startGiven = 0; // the run of the last initiate given, 0 after an abort given

    // Identification result, guarded by m_infoMutex.
    platform::OrderedMutex m_infoMutex { platform::LockRank::Leaf, "monitor identification mutex" };
    QWaitCondition m_infoCond;
    MODELS_INFO m_modelsInfo;
    bool m_identified = false;

    // Touched only by this link's own thread.
    RunWatch m_watch;
    quint32 m_readoutTraceCount = 0; // records read since the last initiate
    quint32 m_currNodeAdr = 0; // the last node address reported
    quint32 m_lastLoop = 0;
    int m_monitorCycle = 0;
};

} // namespace ioc
