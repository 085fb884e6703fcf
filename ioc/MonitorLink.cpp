#include "ioc/MonitorLink.h"

#include <utility>

namespace ioc {

MonitorLink::MonitorLink(LinkState &state, const LinkTiming &timing)
    : IoControl(state, timing)
{ }

MonitorLink::~MonitorLink()
{
    retire();
}

void MonitorLink::acqCommand(AcquireCommand c)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_abortLatch = c == AcqAbort ? Command::AcqAbort : 0;
    m_commandRegister |= quint32(c) & Command::AcquireMask;
    ++m_acqGiven;
}

bool MonitorLink::waitAcqCommandsSent()
{
    return waitSent(m_acqGiven, m_acqSent, m_acqSentCond);
}

MODELS_INFO MonitorLink::getModelsInfo()
{
    platform::OtherThreadWait wait(this, "identification");
    platform::OrderedLocker lock(&m_infoMutex);
    QDeadlineTimer deadline(m_timing.replyTimeoutMs);
    while (!m_identified && m_infoMutex.wait(m_infoCond, deadline)) { }
    return m_modelsInfo;
}

void MonitorLink::wakeWaiters()
{
    m_acqSentCond.wakeAll();
}

void MonitorLink::emitNotice(const Notice &n)
{
    switch (n.kind) {
    case Notice::Address:
        emit transientAddressChanged(n.word);
        break;
    case Notice::Loop:
        emit transientLoopChanged(n.word);
        break;
    case Notice::AcqTriggered:
        emit acqTriggered();
        break;
    case Notice::Data:
        emit dataUpdated(n.records, n.remaining);
        break;
    case Notice::Monitor:
        emit monitorUpdated(n.records.value(0));
        break;
    default:
        IoControl::emitNotice(n);
        break;
    }
}

void MonitorLink::run()
{
    if (sleepUnlessStopped(m_timing.monitorStartMs))
        identify();
    {
        // Waiters get the defaults when the thread was stopped before identifying.
        platform::OrderedLocker lock(&m_infoMutex);
        m_identified = true;
        m_infoCond.wakeAll();
    }
    reportLinkError();
    if (sleepUnlessStopped(m_timing.identificationSettleMs)) {
        while (!m_stop) {
            monitorCycle();
            reportLinkError();
            sleepUnlessStopped(m_timing.monitorPauseMs);
        }
    }
    m_stop = false;
}

void MonitorLink::identify()
{
    MODELS_INFO info;
    CAL_INFO cal;
    bool matched = false;
    {
        platform::OrderedLocker spi(&m_state.m_spiMutex);
        QVector<quint32> rx;
        if (exchangeLocked(readUnit(Address::Identification, Words::Identification), &rx) == 0)
            matched = decodeIdentification(rx, &info, &cal);
        rx.clear();
        if (exchangeLocked(readUnit(Address::UnitBlock, Words::UnitBlock), &rx) == 0)
            decodeUnitBlock(rx, &info);
    }
    if (matched) {
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        m_state.m_cal = cal;
    }
    platform::OrderedLocker lock(&m_infoMutex);
    m_modelsInfo = info;
}

void MonitorLink::monitorCycle()
{
    quint32 abortLatch = 0;
    quint32 trigCount = 0;
    quint32 command = 0;
    quint64 given = 0;
    {
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        // Taken out: commands given from now on wait for the next cycle.
        command = std::exchange(m_commandRegister, 0);
        given = m_acqGiven;
        abortLatch = m_abortLatch;
        trigCount = m_state.m_trigCount;
    }
    // Sent with the shadow registers free: the exchange may wait for the port while the writer
    // uses it, and the setters (the panel's among them) must not wait as long.
    if (command) {
        const bool sent = exchange(writeUnit(Address::CommandRegister, { command }), nullptr) == 0;
        if (sent && (command & Command::AcqInitiate))
            m_readoutTraceCount = 0;
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        if (sent) {
            m_acqSent = given;
            m_acqSentCond.wakeAll();
        } else {
            m_commandRegister |= command; // sent again next cycle
        }
    }

    StatusBlock block;
    bool triggered = false;
    bool cutoffChanged_ = false;
    bool addressChanged = false;
    bool loopChanged = false;
    {
        platform::OrderedLocker tran(&m_state.m_tranInitMutex);
        if (!statusRead(&block))
            return;
        // Queued under the transient-state lock so that every word goes out with the state in
        // force when it was read.
        m_state.m_statusTranState = m_state.m_initTranState;
        const quint32 basic = m_state.m_segmentBasic;
        if (block.nodeAddress > basic) {
            if (block.nodeAddress != m_currNodeAdr) {
                m_currNodeAdr = block.nodeAddress;
                addressChanged = true;
            }
            if (block.loopCount != m_lastLoop) {
                m_lastLoop = block.loopCount;
                loopChanged = true;
            }
        }
        // The node and loop go out ahead of the word read with them, so that a receiver of an
        // idle word already knows the node the program stopped at.
        if (loopChanged)
            notify({ this, Notice::Loop, block.loopCount });
        if (addressChanged)
            notify({ this, Notice::Address, block.nodeAddress });
        if (block.status != m_state.m_status) {
            m_state.m_status = block.status;
            notify({ this, Notice::Status, block.status, m_state.m_initTranState });
            triggered = !(block.status & Status::AcqWaitTrigger);
        }
        if (block.cutoff != m_state.m_cutoff) {
            m_state.m_cutoff = block.cutoff;
            cutoffChanged_ = true;
        }
    }
    if (triggered)
        notify({ this, Notice::AcqTriggered });
    if (cutoffChanged_)
        notify({ this, Notice::Cutoff, block.cutoff });

    const AcqFactors factors = m_state.factors();

    const int n = abortLatch ? 0 : traceReadCount(block.writtenCount, m_readoutTraceCount);
    if (n > 0) {
        QVector<quint32> rx;
        const QVector<quint32> unit =
            readUnit(traceReadAddress(m_readoutTraceCount), n * Words::TraceRecord);
        // A failed read leaves the count, so the next cycle reads the same records again.
        if (exchange(unit, &rx) == 0) {
            m_readoutTraceCount += quint32(n);
            Notice batch { this, Notice::Data };
            batch.records.reserve(n);
            for (int i = 0; i < n; ++i) {
                const quint32 *w = rx.constData() + 2 + i * Words::TraceRecord;
                batch.records.append(traceToData(TRACE_BUFFER::fromWords(w), factors));
            }
            batch.remaining = int(trigCount) - int(m_readoutTraceCount);
            notify(std::move(batch));
        }
    }

    if (++m_monitorCycle >= 4) {
        m_monitorCycle = 0;
        QVector<quint32> rx;
        if (exchange(readUnit(Address::MonitorRecord, Words::TraceRecord), &rx) == 0) {
            const TRACE_BUFFER raw = TRACE_BUFFER::fromWords(rx.constData() + 2);
            Notice record { this, Notice::Monitor };
            record.records.append(traceToData(raw, factors));
            notify(std::move(record));
        }
    }
    drainNotices();
}

} // namespace ioc
