#pragma once

#include "platform/OrderedMutex.h"

#include <QVector>

#include <atomic>

class QThread;

namespace platform {

// The stop of some threads (the parsers' shut-down, say): their owner interrupts it, again until
// each thread has left its wait, before it joins them. interrupt() ends the cross-thread requests
// that name it (CrossThreadRequest); waits of other kinds that its owner ends along with it may
// name it too. A wait that names it closes no wait cycle in a thread it ends, as the join comes
// only after the stop (see OtherThreadWait); in any other thread the claim counts for nothing.
class ThreadStop
{
public:
    // name: for the checker's messages; a literal.
    explicit ThreadStop(const char *name);
    ThreadStop(const ThreadStop &) = delete;
    ThreadStop &operator=(const ThreadStop &) = delete;

    const char *name() const { return m_name; }

    // The threads whose waits this stop ends: added by their owner before they run, removed once
    // they have been joined. A thread added twice stays until it is removed twice.
    void addThread(const QThread *thread);
    void removeThread(const QThread *thread);
    bool ends(const QThread *thread) const;

    // Ends every request wait that names this stop and is in progress now, in whatever thread;
    // later waits are not affected. The requests through this stop that wait for the calling
    // thread run now, in it, whenever they began (CrossThreadRequest::runThroughStop()).
    void interrupt();
    // How many times interrupt() has been called: a wait that saw this change was interrupted.
    quint64 interrupts() const { return m_interrupts.load(); }

private:
    const char *const m_name;
    // Guards m_threads; a leaf.
    mutable OrderedMutex m_mutex { LockRank::Leaf, "thread stop mutex" };
    QVector<const QThread *> m_threads;
    std::atomic<quint64> m_interrupts { 0 };
};

} // namespace platform
