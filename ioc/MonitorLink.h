#pragma once

#include "ioc/IoControl.h"
#include "ioc/LinkState.h"

#include <QVector>
#include <QWaitCondition>

namespace ioc {

// The monitor link: reads the identification once, then every cycle the status block and new
// trace records, and every 4th cycle a monitor record; sends the acquisition commands.
class MonitorLink : public IoControl
{
    Q_OBJECT

public:
    // The thread is not started.
    explicit MonitorLink(LinkState &state, const LinkTiming &timing = LinkTiming());
    ~MonitorLink() override;

    // Its thread sends the command in its next cycle. An abort stops trace reads until the next
    // command that is not an abort; an initiate restarts the read count at 0.
    void acqCommand(AcquireCommand c);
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

protected:
    void run() override;
    void wakeWaiters() override;
    void emitNotice(const Notice &notice) override;

private:
    void identify();
    void monitorCycle();

    // Guarded by the state's shadow-register mutex.
    quint32 m_commandRegister = 0; // acquisition commands not yet sent
    quint32 m_abortLatch = 0;
    quint64 m_acqGiven = 0; // acquisition commands given, and sent, since construction
    quint64 m_acqSent = 0;
    QWaitCondition m_acqSentCond; // woken when m_acqSent moves, with the shadow-register mutex

    // Identification result, guarded by m_infoMutex.
    platform::OrderedMutex m_infoMutex { platform::LockRank::Leaf, "monitor identification mutex" };
    QWaitCondition m_infoCond;
    MODELS_INFO m_modelsInfo;
    bool m_identified = false;

    // Touched only by this link's own thread.
    quint32 m_readoutTraceCount = 0; // records read since the last initiate
    quint32 m_currNodeAdr = 0; // the last node address reported
    quint32 m_lastLoop = 0;
    int m_monitorCycle = 0;
};

} // namespace ioc
