#pragma once

#include "ioc/IoControl.h"
#include "ioc/LinkState.h"

#include <QVector>
#include <QWaitCondition>

namespace ioc {

// What an initiate tells the monitor link of its run, so that the link sees when the board no
// longer makes it: the longest the board takes from a sign of the run (the start taken, a trigger,
// a record written) to its next record, as the run's settings told it: the trigger delay
// and one sample (the interval with interval sampling on, else the aperture). A start with
// run 0 is not watched.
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

    // Its thread sends the command in its next cycle, after those given before it, each in a
    // write of its own (the same command given twice in a row goes once): the board ends as
    // the last command asked, an abort and an initiate never reach it as one word. An abort
    // stops trace reads until the next command that is not an abort; an initiate, once sent,
    // restarts the read count at 0 and, with a pace, watches its run.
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
    // The board no longer makes the watched run: a status read made longer after the run's
    // last sign than twice its pace and acqLostSlackMs found it neither waiting for a trigger
    // nor with a record more (nor with all written), and no abort or later start was given
    // meanwhile. Also reported as a link error. A run waiting for its trigger is never lost,
    // however long it waits.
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
