#include "ioc/MonitorLink.h"

#include <chrono>
#include <utility>

namespace ioc {

namespace {

qint64 nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

MonitorLink::MonitorLink(LinkState &state, const LinkTiming &timing)
    : IoControl(state, timing)
{ }

MonitorLink::~MonitorLink()
{
    retire();
}

void MonitorLink::acqCommand(AcquireCommand c, const AcqPace &pace)
{
    const quint32 word = quint32(c) & Command::AcquireMask;
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_abortLatch = c == AcqAbort ? Command::AcqAbort : 0;
    if (c == AcqInitiate)
        m_startGiven = pace.run;
    else if (c == AcqAbort)
        m_startGiven = 0;
    ++m_acqGiven;
    if (!m_acqWrites.isEmpty() && m_acqWrites.last().word == word) {
        m_acqWrites.last().given = m_acqGiven;
        m_acqWrites.last().pace = pace;
    } else {
        m_acqWrites.append({ word, m_acqGiven, pace });
    }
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
    case Notice::AcqLost:
        emit acquisitionLost(n.run);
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
    QVector<AcqWrite> writes;
    {
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        // Taken out: commands given from now on wait for the next cycle.
        writes.swap(m_acqWrites);
        abortLatch = m_abortLatch;
        trigCount = m_state.m_trigCount;
    }
    // Records read while a command is still to go would be counted for the wrong run.
    const bool commandsSent = sendAcqCommands(writes);

    StatusBlock block;
    qint64 askUs = 0;
    qint64 readUs = 0;
    bool triggered = false;
    bool cutoffChanged_ = false;
    bool addressChanged = false;
    bool loopChanged = false;
    {
        platform::OrderedLocker tran(&m_state.m_tranInitMutex);
        askUs = nowUs();
        if (!statusRead(&block))
            return;
        readUs = nowUs();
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
    watchRun(block, trigCount, askUs, readUs);

    const AcqFactors factors = m_state.factors();

    const int n =
        abortLatch || !commandsSent ? 0 : traceReadCount(block.writtenCount, m_readoutTraceCount);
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

bool MonitorLink::sendAcqCommands(const QVector<AcqWrite> &writes)
{
    for (int i = 0; i < writes.size(); ++i) {
        const AcqWrite &write = writes.at(i);
        // Sent with the shadow registers free: the exchange may wait for the port while the
        // writer uses it, and the setters (the panel's among them) must not wait as long.
        if (exchange(writeUnit(Address::CommandRegister, { write.word }), nullptr) != 0) {
            platform::OrderedLocker lock(&m_state.m_shadowMutex);
            m_acqWrites = writes.mid(i) + m_acqWrites; // sent again next cycle
            return false;
        }
        if (write.word & Command::AcqInitiate) {
            m_readoutTraceCount = 0;
            m_watch = RunWatch();
            if (write.pace.run != 0) {
                m_watch.run = write.pace.run;
                // Taken as lost only well past what its settings let the board take.
                m_watch.allowUs = 2 * (write.pace.delayUs + write.pace.sampleUs)
                    + qint64(m_timing.acqLostSlackMs) * 1000;
                m_watch.signUs = nowUs(); // the board has taken the start
            }
        } else if (write.word & Command::AcqAbort) {
            m_watch = RunWatch();
        }
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        m_acqSent = write.given;
        m_acqSentCond.wakeAll();
    }
    return true;
}

void MonitorLink::watchRun(const StatusBlock &block, quint32 trigCount, qint64 askUs, qint64 readUs)
{
    if (m_watch.run == 0)
        return;
    // Written whole: what is left is this link's to read.
    if (block.writtenCount >= trigCount) {
        m_watch = RunWatch();
        return;
    }
    // Waiting for a trigger, triggered since the last read (before this answer), or a record
    // more: the board makes the run, and its next record is due a pace after this answer.
    const bool waiting = block.status & Status::AcqWaitTrigger;
    if (waiting || m_watch.waiting || block.writtenCount != m_watch.written) {
        m_watch.signUs = readUs;
        m_watch.waiting = waiting;
        m_watch.written = block.writtenCount;
        return;
    }
    // Asked after the record was due: the board's answer is of a time later still.
    if (askUs - m_watch.signUs <= m_watch.allowUs)
        return;
    const quint64 run = std::exchange(m_watch.run, 0);
    {
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        if (m_startGiven != run)
            return; // aborted, or started anew, already
    }
    notify({ this, Notice::AcqLost, 0, TranStateSteady, {}, 0, run });
    m_state.report(ErrSystem,
        QStringLiteral("I/O controller: the acquisition stopped before its last record"));
}

} // namespace ioc
