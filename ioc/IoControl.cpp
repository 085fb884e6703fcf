/*
 * The shared base of the writer and monitor link threads, built on a LinkState both share: a link
 * is constructed unstarted and ends through stop() and retire(). stop() sets the atomic flag and
 * wakes both kinds of sleeper: those in waitSent() on the shadow-register mutex, and those in
 * sleepUnlessStopped() on the stop condition. Register exchanges go through the state under its
 * SPI mutex and record failures in m_pendingReport; reportLinkError() delivers them later. Notices
 * go to the state's outbox, and emitNotice() turns the two common kinds into signals.
 */
#include "ioc/IoControl.h"

#include "ioc/LinkState.h"

namespace ioc {

IoControl::IoControl(LinkState &state, const LinkTiming &timing)
    : QThread(nullptr)
    , m_state(state)
    , m_timing(timing)
{ }

IoControl::~IoControl()
{
    retire();
}

void IoControl::retire()
{
    // The flag makes a second call a no-op.
    if (m_retired)
        return;
    m_retired = true;
    stop();
    {
        platform::OtherThreadWait forTheLink(this, "link thread at its end");
        wait();
    }
    // Runs only after wait() has returned, so the thread can no longer queue anything for this
    // link.
    m_state.forget(this);
}

void IoControl::stop()
{
    m_stop = true;
    {
        // Waking under the shadow mutex means a waitSent() caller that has just checked m_stop and
        // not yet started to wait cannot miss the wake.
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        wakeWaiters();
    }
    platform::OrderedLocker lock(&m_stopMutex);
    m_stopCond.wakeAll();
}

bool IoControl::waitSent(const quint64 &given, const quint64 &sent, QWaitCondition &sentCond)
{
    // The link's own thread is the one that advances sent, so waiting here would only run out the
    // timeout.
    if (QThread::currentThread() == this)
        return false;
    platform::OtherThreadWait wait(this, "link thread's exchange");
    QDeadlineTimer deadline(m_timing.replyTimeoutMs);
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    // Copied so that later increases of given do not extend the wait.
    const quint64 target = given;
    while (sent < target && !m_stop && isRunning()) {
        // False means the deadline passed; the result then depends only on how far sent got.
        if (!m_state.m_shadowMutex.wait(sentCond, deadline))
            break;
    }
    return sent >= target;
}

void IoControl::notify(Notice notice)
{
    m_state.notify(std::move(notice));
}

void IoControl::drainNotices()
{
    m_state.drainNotices();
}

void IoControl::emitNotice(const Notice &n)
{
    switch (n.kind) {
    case Notice::Status:
        emit statusChanged(n.word, n.state);
        break;
    case Notice::Cutoff:
        emit cutoffChanged(n.word);
        break;
    default:
        break;
    }
}

// Caller holds the transient-state mutex. A failed read reports nothing: a zero word would read
// as "this unit became a parallel slave".
bool IoControl::statusRead(StatusBlock *block)
{
    QVector<quint32> rx;
    // The reply repeats the address and count words of the unit, so the status data starts two
    // words in.
    if (exchange(readUnit(Address::StatusBlock, Words::StatusBlock), &rx) != 0)
        return false;
    *block = StatusBlock::fromData(rx.constData() + 2);
    return true;
}

bool IoControl::sleepUnlessStopped(int ms)
{
    platform::OrderedLocker lock(&m_stopMutex);
    QDeadlineTimer deadline(ms);
    // Looping covers spurious wakeups; a wake from stop() ends it early.
    while (!m_stop && !deadline.hasExpired())
        m_stopMutex.wait(m_stopCond, deadline);
    return !m_stop;
}

int IoControl::exchange(const QVector<quint32> &tx, QVector<quint32> *rx)
{
    platform::OrderedLocker spi(&m_state.m_spiMutex);
    return exchangeLocked(tx, rx);
}

int IoControl::exchangeLocked(const QVector<quint32> &tx, QVector<quint32> *rx)
{
    return m_state.exchangeLocked(tx, rx, &m_pendingReport);
}

void IoControl::reportLinkError()
{
    if (m_pendingReport == 0)
        return;
    // Cleared before the report so that one failure run is reported only once.
    const int rc = m_pendingReport;
    m_pendingReport = 0;
    m_state.reportError(rc);
}

} // namespace ioc
