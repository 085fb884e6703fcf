/*
 * Implements the state that the writer and monitor links share. Port exchanges run under the SPI
 * mutex and report one error per run of failures. Calibration, status and conversion factors are
 * read and set under their own mutexes. Any thread can queue notices under the outbox mutex;
 * drainNotices emits them with no lock held, one thread at a time. forget() drops a departing
 * link's notices and waits for any drain in progress to finish. Error reports copy the sink under
 * its mutex and call it unlocked.
 */
#include "ioc/LinkState.h"

#include <QThread>

#include <algorithm>
#include <cerrno>

namespace ioc {

LinkState::LinkState(const QString &devicePath)
    : m_path(devicePath)
{
    qRegisterMetaType<ioc::IoControl::InitiateTranState>();
    // Registered under the short name as well, so queued connections whose signatures spell the
    // type that way resolve.
    qRegisterMetaType<ioc::IoControl::InitiateTranState>("InitiateTranState");
    qRegisterMetaType<ioc::TRACE_DATA>();
    qRegisterMetaType<QVector<ioc::TRACE_DATA>>();
    platform::OrderedLocker spi(&m_spiMutex);
    m_port.open(devicePath);
}

LinkState::~LinkState()
{
    platform::OrderedLocker spi(&m_spiMutex);
    m_port.close();
}

void LinkState::setErrorSink(ErrorSink sink)
{
    platform::OrderedLocker lock(&m_sinkMutex);
    m_sink = std::move(sink);
}

CAL_INFO LinkState::calInfo() const
{
    platform::OrderedLocker lock(&m_shadowMutex);
    return m_cal;
}

quint32 LinkState::lastStatus() const
{
    platform::OrderedLocker lock(&m_tranInitMutex);
    return m_status;
}

void LinkState::setSegmentBasicAddress(quint32 address)
{
    m_segmentBasic = address;
}

void LinkState::setAcqFactors(const AcqFactors &factors)
{
    platform::OrderedLocker lock(&m_factorMutex);
    m_factors = factors;
}

AcqFactors LinkState::factors() const
{
    platform::OrderedLocker lock(&m_factorMutex);
    return m_factors;
}

int LinkState::exchangeLocked(const QVector<quint32> &tx, QVector<quint32> *rx, int *report)
{
    int rc = 0;
    // Reopens here when the constructor's open, or an earlier one, failed.
    if (!m_port.isOpen())
        rc = m_port.open(m_path);
    if (rc == 0)
        rc = m_port.transfer(tx, rx);
    ++m_exchanges;
    // A reply whose length differs from the message counts as a failure, since replies are indexed
    // by position.
    if (rc == 0 && rx && rx->size() != tx.size())
        rc = -EPROTO;
    if (rc != 0) {
        // One report per run of failures, whichever link meets it first.
        if (!m_failing)
            *report = rc;
        m_failing = true;
    } else {
        m_failing = false;
    }
    return rc;
}

void LinkState::reportError(int rc)
{
    // rc is a negative errno, so -rc gives the errno, e.g. -EPROTO gives EPROTO's text.
    report(IoControl::ErrSystem,
        QStringLiteral("I/O controller link %1: %2").arg(m_path, qt_error_string(-rc)));
}

void LinkState::report(int code, const QString &detail)
{
    ErrorSink sink;
    {
        platform::OrderedLocker lock(&m_sinkMutex);
        // Copied so the sink runs without the mutex and may itself call setErrorSink.
        sink = m_sink;
    }
    if (sink)
        sink(code, detail);
}

void LinkState::notify(IoControl::Notice notice)
{
    platform::OrderedLocker outbox(&m_outboxMutex);
    m_outbox.append(std::move(notice));
}

void LinkState::drainNotices()
{
    for (;;) {
        QVector<IoControl::Notice> due;
        {
            platform::OrderedLocker outbox(&m_outboxMutex);
            // Another drainer's loop picks these notices up on its next pass, which keeps them in
            // order.
            if (m_draining || m_outbox.isEmpty())
                return;
            m_draining = true;
            m_drainer = QThread::currentThread();
            // Empties the outbox, so notices queued during emission are taken on the next pass.
            due.swap(m_outbox);
        }
        for (const IoControl::Notice &n : qAsConst(due))
            n.link->emitNotice(n);
        platform::OrderedLocker outbox(&m_outboxMutex);
        m_draining = false;
        m_outboxIdle.wakeAll();
    }
}

void LinkState::forget(const IoControl *link)
{
    // The other link's thread may be emitting this link's notices.
    const QThread *drainer = nullptr;
    {
        platform::OrderedLocker outbox(&m_outboxMutex);
        m_outbox.erase(std::remove_if(m_outbox.begin(),
                           m_outbox.end(),
                           [link](const IoControl::Notice &n) {
                               return n.link == link;
                           }),
            m_outbox.end());
        if (!m_draining)
            return;
        drainer = m_drainer;
    }
    platform::OtherThreadWait forTheDrain(drainer, "link notices emitted in another thread");
    platform::OrderedLocker outbox(&m_outboxMutex);
    // Loops because the wait may wake spuriously.
    while (m_draining)
        m_outboxMutex.wait(m_outboxIdle);
}

} // namespace ioc
