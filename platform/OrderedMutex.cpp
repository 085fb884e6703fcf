#include "platform/OrderedMutex.h"

#include "platform/ThreadSanitizer.h"
#include "platform/ThreadStop.h"

#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

#ifdef VEK_LOCK_CHECK
constexpr bool Checking = true;
#else
constexpr bool Checking = false;
#endif

// One ordered lock this thread holds: where it was first taken, and how often (recursive).
struct Held
{
    const OrderedMutex *mutex;
    const char *file;
    int line;
    int count;
};

// The ReleasedForWaits mutex this thread holds, null when none (kept in every build).
OrderedMutex *&releasableHeld()
{
    thread_local OrderedMutex *held = nullptr;
    return held;
}

// Fixed room and nothing to destroy: a lock taken by a static destructor after the thread's
// own thread-local objects are gone (at exit) still finds its list.
struct HeldLocks
{
    static constexpr int Capacity = 64;
    Held items[Capacity];
    int size;

    Held *begin() { return items; }
    Held *end() { return items + size; }
    bool empty() const { return size == 0; }
    const Held &front() const { return items[0]; }
};

HeldLocks &heldLocks()
{
    thread_local HeldLocks held {};
    return held;
}

Held *find(const OrderedMutex *mutex)
{
    for (Held &h : heldLocks()) {
        if (h.mutex == mutex)
            return &h;
    }
    return nullptr;
}

[[noreturn]] void breach(const char *what, const Held &held, const char *file, int line)
{
    qFatal("Lock order breached: %s at %s:%d while holding %s (rank %d, taken at %s:%d)",
        what,
        file,
        line,
        held.mutex->name(),
        int(held.mutex->rank()),
        held.file,
        held.line);
}

// Before a blocking acquisition: every lock held must rank before this one, unless it is this
// recursive lock again.
void checkAcquire(const OrderedMutex *mutex, bool recursive, const char *file, int line)
{
    if (recursive && find(mutex))
        return;
    for (const Held &h : heldLocks()) {
        if (h.mutex->rank() >= mutex->rank()) {
            const QByteArray what = QByteArray("taking ") + mutex->name() + " (rank "
                + QByteArray::number(int(mutex->rank())) + ")";
            breach(what.constData(), h, file, line);
        }
    }
}

void noteAcquired(const OrderedMutex *mutex, const char *file, int line)
{
    if (Held *h = find(mutex)) {
        ++h->count;
        return;
    }
    HeldLocks &held = heldLocks();
    if (held.size == HeldLocks::Capacity)
        qFatal("Lock order checker: more than %d locks held at once, taking %s at %s:%d",
            HeldLocks::Capacity,
            mutex->name(),
            file,
            line);
    held.items[held.size++] = { mutex, file, line, 1 };
}

void noteReleased(const OrderedMutex *mutex)
{
    HeldLocks &held = heldLocks();
    for (int i = held.size - 1; i >= 0; --i) {
        if (held.items[i].mutex != mutex)
            continue;
        if (--held.items[i].count == 0) {
            std::copy(held.items + i + 1, held.items + held.size, held.items + i);
            --held.size;
        }
        return;
    }
}

// The waits in progress that only their waited-for thread ends, by waiting thread: the graph the
// wait-cycle check walks. Its own plain mutex (the checker's, outside the order); never
// destroyed, so that a wait at exit still finds it.
struct WaitTable
{
    std::mutex mutex;
    std::unordered_map<const QThread *, const OtherThreadWait *> waits;
};

WaitTable &waitTable()
{
    static WaitTable *table = new WaitTable;
    return *table;
}

} // namespace

OrderedMutex::OrderedMutex(LockRank rank, const char *name, Kind kind, WaitPolicy policy)
    : m_rank(rank)
    , m_name(name)
    , m_kind(kind)
    , m_policy(policy)
{
    Q_ASSERT(policy == HeldAcrossNoWait || kind == NonRecursive);
    if (kind == Recursive)
        m_recursive = std::make_unique<QRecursiveMutex>();
    else
        m_plain = std::make_unique<QMutex>();
    tsan::mutexCreated(this, kind == Recursive);
}

OrderedMutex::~OrderedMutex()
{
    tsan::mutexDestroyed(this);
}

void OrderedMutex::lock(const char *file, int line)
{
    if (Checking)
        checkAcquire(this, m_kind == Recursive, file, line);
    tsan::beforeLock(this, false);
    if (m_recursive)
        m_recursive->lock();
    else
        m_plain->lock();
    tsan::afterLock(this, false, true);
    if (m_policy == ReleasedForWaits)
        releasableHeld() = this;
    if (Checking)
        noteAcquired(this, file, line);
}

bool OrderedMutex::tryLock(int timeoutMs, const char *file, int line)
{
    if (Checking && timeoutMs != 0)
        checkAcquire(this, m_kind == Recursive, file, line);
    tsan::beforeLock(this, true);
    const bool locked = m_recursive ? m_recursive->tryLock(timeoutMs) : m_plain->tryLock(timeoutMs);
    tsan::afterLock(this, true, locked);
    if (locked && m_policy == ReleasedForWaits)
        releasableHeld() = this;
    if (Checking && locked)
        noteAcquired(this, file, line);
    return locked;
}

void OrderedMutex::unlock()
{
    if (releasableHeld() == this)
        releasableHeld() = nullptr;
    if (Checking)
        noteReleased(this);
    tsan::beforeUnlock(this);
    if (m_recursive)
        m_recursive->unlock();
    else
        m_plain->unlock();
    tsan::afterUnlock(this);
}

void OrderedMutex::assertHeld(const char *what) const
{
    if (Checking && !find(this))
        qFatal("Lock order breached: %s without holding %s (rank %d)", what, m_name, int(m_rank));
}

bool OrderedMutex::wait(
    QWaitCondition &condition, QDeadlineTimer deadline, const char *file, int line)
{
    Q_ASSERT(m_plain);
    if (Checking) {
        for (const Held &h : heldLocks()) {
            if (h.mutex != this || h.count != 1) {
                const QByteArray what = QByteArray("waiting on a condition of ") + m_name;
                breach(what.constData(), h, file, line);
            }
        }
    }
    // Let go and taken again inside the wait.
    tsan::beforeUnlock(this);
    tsan::afterUnlock(this);
    const bool woken = condition.wait(m_plain.get(), deadline);
    tsan::beforeLock(this, false);
    tsan::afterLock(this, false, true);
    return woken;
}

OtherThreadWait::OtherThreadWait(const QThread *waitedFor,
    const char *what,
    const ThreadStop *endedBy,
    const char *file,
    int line)
    : m_released(releasableHeld())
    , m_waitedFor(waitedFor)
    , m_what(what)
    , m_endedBy(endedBy)
    , m_file(file)
    , m_line(line)
{
    if (m_released)
        m_released->unlock();
    if (!Checking)
        return;
    if (!heldLocks().empty()) {
        const QByteArray text = QByteArray("waiting for another thread (") + what + ")";
        breach(text.constData(), heldLocks().front(), file, line);
    }
    m_endedByStop = endedBy && endedBy->ends(QThread::currentThread());
    if (waitedFor && !m_endedByStop)
        enterCycleCheck();
}

OtherThreadWait::~OtherThreadWait()
{
    if (m_kept)
        leaveCycleCheck();
    if (m_released)
        m_released->lock(m_file, m_line);
}

void OtherThreadWait::waitFor(const QThread *waitedFor)
{
    if (waitedFor == m_waitedFor)
        return;
    if (m_kept)
        leaveCycleCheck();
    m_kept = false;
    m_waitedFor = waitedFor;
    if (Checking && waitedFor && !m_endedByStop)
        enterCycleCheck();
}

QByteArray OtherThreadWait::claimNote() const
{
    if (!m_endedBy)
        return QByteArray();
    return QByteArray(" (said to be ended by ") + m_endedBy->name()
        + ", which does not end its thread)";
}

// Follows the waits from the waited-for thread on: reaching this thread again closes a cycle
// that no thread in it can leave. Otherwise this wait joins the table for later waits to see.
void OtherThreadWait::enterCycleCheck()
{
    const QThread *self = QThread::currentThread();
    WaitTable &table = waitTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    const OtherThreadWait *first = nullptr;
    // A bound on the walk: a nested wait's outer one, put back at its end, is not checked again.
    constexpr int MaxHops = 64;
    int hops = 0;
    for (const QThread *thread = m_waitedFor; thread && hops < MaxHops; ++hops) {
        if (thread == self && !first)
            qFatal("Thread waits for itself: waiting for another thread (%s) at %s:%d names the "
                   "waiting thread",
                m_what,
                m_file,
                m_line);
        if (thread == self) {
            qFatal("Thread waits in a cycle: waiting for another thread (%s) at %s:%d%s, which "
                   "waits (%s) at %s:%d%s%s",
                m_what,
                m_file,
                m_line,
                claimNote().constData(),
                first->m_what,
                first->m_file,
                first->m_line,
                first->claimNote().constData(),
                hops > 1 ? ", through further waits, for this thread" : " for this thread");
        }
        const auto it = table.waits.find(thread);
        if (it == table.waits.end())
            break;
        if (!first)
            first = it->second;
        thread = it->second->m_waitedFor;
    }
    auto &mine = table.waits[self];
    m_outer = mine;
    mine = this;
    m_kept = true;
}

void OtherThreadWait::leaveCycleCheck()
{
    WaitTable &table = waitTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    const QThread *self = QThread::currentThread();
    if (m_outer)
        table.waits[self] = m_outer;
    else
        table.waits.erase(self);
}

bool OtherThreadWait::checking()
{
    return Checking;
}

} // namespace platform
