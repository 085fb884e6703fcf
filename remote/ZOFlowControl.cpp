/*
 * Counts a session's queued messages and unsent answer bytes against bounds fixed at construction,
 * and keeps peaks with lock-free atomics. The mutex only orders the wake-up call against close().
 */
#include "remote/ZOFlowControl.h"

#include <algorithm>

namespace zo4882 {

ZOFlowControl::ZOFlowControl(int maxMessages, qint64 maxUnsentBytes)
    : m_maxMessages(std::max(maxMessages, 1))
    , m_maxUnsent(std::max<qint64>(maxUnsentBytes, 0))
{ }

int ZOFlowControl::room() const
{
    if (m_closed.load())
        return 0;
    return std::max(m_maxMessages - m_queued.load(), 0);
}

namespace {

template <typename T> void raise(std::atomic<T> &peak, T value)
{
    T seen = peak.load();
    // On failure compare_exchange_weak reloads seen, so the loop stops once the peak already holds
    // value or more.
    while (value > seen && !peak.compare_exchange_weak(seen, value)) { }
}

} // namespace

bool ZOFlowControl::mayRead(qint64 unsentBytes) const
{
    // unsentWithinBound() runs first, so its peak and hold count are recorded even when room() is
    // 0.
    return unsentWithinBound(unsentBytes) && room() > 0;
}

bool ZOFlowControl::unsentWithinBound(qint64 unsentBytes) const
{
    noteUnsent(unsentBytes);
    if (unsentBytes <= m_maxUnsent)
        return true;
    m_unsentHolds.fetch_add(1);
    return false;
}

void ZOFlowControl::noteUnsent(qint64 unsentBytes) const
{
    raise(m_unsentPeak, unsentBytes);
}

void ZOFlowControl::messagePosted()
{
    raise(m_queuedPeak, m_queued.fetch_add(1) + 1);
}

void ZOFlowControl::messageDone()
{
    const int left = m_queued.fetch_sub(1) - 1;
    // Wakes only at exactly half the bound: 8 gives 4, and 1 gives 0. Decrements of one never step
    // past it.
    if (left != m_maxMessages / 2)
        return;
    platform::OrderedLocker lock(&m_mutex);
    if (m_wakeUp)
        m_wakeUp();
}

void ZOFlowControl::setWakeUp(std::function<void()> wakeUp)
{
    platform::OrderedLocker lock(&m_mutex);
    m_wakeUp = std::move(wakeUp);
}

void ZOFlowControl::close()
{
    m_closed.store(true);
    platform::OrderedLocker lock(&m_mutex);
    m_wakeUp = nullptr;
}

} // namespace zo4882
