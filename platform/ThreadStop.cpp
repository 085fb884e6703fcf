#include "platform/ThreadStop.h"

#include "platform/CrossThreadRequest.h"

namespace platform {

ThreadStop::ThreadStop(const char *name)
    : m_name(name)
{ }

void ThreadStop::addThread(const QThread *thread)
{
    OrderedLocker lock(&m_mutex);
    m_threads.append(thread);
}

void ThreadStop::removeThread(const QThread *thread)
{
    OrderedLocker lock(&m_mutex);
    m_threads.removeOne(thread);
}

bool ThreadStop::ends(const QThread *thread) const
{
    OrderedLocker lock(&m_mutex);
    return m_threads.contains(thread);
}

void ThreadStop::interrupt()
{
    // Counted before the wake: a wait looks at the count under the requests' lock, which the
    // wake takes, so it either sees the new count or is woken.
    m_interrupts.fetch_add(1);
    CrossThreadRequest::interrupted(this);
}

} // namespace platform
