#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMutex>
#include <QRecursiveMutex>
#include <QWaitCondition>

#include <memory>

class QThread;

namespace platform {

class ThreadStop;

// The program's one lock order, outermost first. A thread takes an ordered lock only while every
// ordered lock it holds ranks before it (taking a recursive one again it already holds is fine),
// and it holds none while it waits for another thread (a blocking queued call, a wait for a
// link's exchange or the board's report, a completion another thread signals):
//
//   rank             lock                                     guards
//   ProgramRequest   vek::Program's request mutex             one program request's work at a
//                                                             time (it runs setters)
//   Registry         zostd::ZOValueManager's mutex            value changes (a remote setting)
//   Engine           vek::engineMutex() (recursive)           every engine setter's step
//   SourceState      vek::LoadState::mutex()                  modulation and trigger sources
//   StatusLoad       vek::Status's load mutex                 a load report against a switch
//   StepHandOver     ioc::AvlTree's hand-over mutex           a step set from its taking to the
//                                                             writer's queue
//   Shadow           ioc link shadow registers                pending values, queues, wake-up
//   Transient        ioc link transient state                 status read and its report
//   Spi              ioc SPI port                             one driver message at a time
//   UsbtmcTransfer   zo4882::ZOUsbtmcService's transfer       Bulk-OUT decoding, answers, bTags
//   ResponderLink    a responder link's answer mutex          the responder answers go to
//   HislipTable      HiSLIP session table                     slots, locks, the lock string
//   Vxi11State       a VXI-11 connection's link states        pending reads and their answers
//   ErrorQueue       zo4882::ZOSystErrCue's mutex             the queue's entries
//   ResponderSrq     a responder link's service-request       the responder service requests
//                    mutex                                    go to
//   SessionDrain     a raw session's drain handle             a lingering session
//   SessionPort      a TCP session's answer port              the session answers are posted to
//   SessionDirect    a session's or raw responder's           the duplicate descriptor and
//                    direct-send mutex                        the answers queued behind it
//   ProgramAbort     vek::Program's abort mutex               a transient abort still pending
//   SetupSaves       vek::PanelMemory's saves under way       the count of *SAV's writes not
//                                                             yet ended against their pending
//                                                             operation
//   OperationTracker zo4882::ZO4882Opc's mutex                pending and complete operations
//   OverLeaves       a lock held over a file's read or        the file or the source; only
//                    write, or over calls that take leaves    leaves are taken under it (so
//                    only: the preferences' and the           never two of this rank at once)
//                    configuration's files, the clock's
//                    zone and offset, the time-zone list,
//                    the screen dump's source, a program
//                    request's completion
//   Leaf             a lock held for its own fields only:     nothing else is taken under it
//                    status registers and the status byte's   and nothing waits with it held
//                    sinks, the parser's queue, deny flags    (so never two leaves at once)
//                    and watchdog, flow control, the TCP
//                    services' places, the VXI-11
//                    interrupt channels and link table, the
//                    arbitrary table, the link threads'
//                    replies, stop and outbox, the step
//                    pool, the board root, the cross-thread
//                    requests, their stops' threads, the
//                    logger's hand-shake, the panel's hooks,
//                    capture and pending screen values, the
//                    program object's pending mode reports,
//                    the RS-232 line's status notifications
//
// A HiSLIP answer sent at once runs under its responder link's mutex and takes the table, may
// queue an error and raise the service request on the client's other connection: hence a link
// guards its answers and its service requests with two mutexes of different rank.
//
// With the checker compiled in (CMake VEK_LOCK_CHECK, on in every build with tests), every
// acquisition and every such wait is checked against this table; a breach ends the process with
// a message naming both locks and both call sites. Waits for other threads are ordered too: a
// thread never waits for one that is waiting for it (see OtherThreadWait).
enum class LockRank : int {
    ProgramRequest = 1,
    Registry,
    Engine,
    SourceState,
    StatusLoad,
    StepHandOver,
    Shadow,
    Transient,
    Spi,
    UsbtmcTransfer,
    ResponderLink,
    HislipTable,
    Vxi11State,
    ErrorQueue,
    ResponderSrq,
    SessionDrain,
    SessionPort,
    SessionDirect,
    ProgramAbort,
    SetupSaves,
    OperationTracker,
    OverLeaves,
    Leaf,
};

// A mutex of the lock order. lock() and tryLock() take the caller's site for the checker's
// message; wait() is QWaitCondition::wait with this mutex, which releases it for the wait (no
// other ordered lock may be held then). A mutex made ReleasedForWaits (the value registry's)
// is let go by its holder for every OtherThreadWait, and taken again after it.
class OrderedMutex
{
public:
    enum Kind { NonRecursive, Recursive };
    enum WaitPolicy { HeldAcrossNoWait, ReleasedForWaits };

    OrderedMutex(LockRank rank,
        const char *name,
        Kind kind = NonRecursive,
        WaitPolicy policy = HeldAcrossNoWait);
    ~OrderedMutex();
    OrderedMutex(const OrderedMutex &) = delete;
    OrderedMutex &operator=(const OrderedMutex &) = delete;

    void lock(const char *file = __builtin_FILE(), int line = __builtin_LINE());
    // Like QMutex::tryLock; a timed try is checked as an acquisition (it can stall), an
    // immediate one is not (it cannot deadlock).
    bool tryLock(
        int timeoutMs = 0, const char *file = __builtin_FILE(), int line = __builtin_LINE());
    void unlock();
    // Non-recursive only, held once by the caller. False when the deadline passed.
    bool wait(QWaitCondition &condition,
        QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever),
        const char *file = __builtin_FILE(),
        int line = __builtin_LINE());

    // With the checker: ends the process, naming what and the mutex, when this thread does not
    // hold this mutex (a field written outside the lock that guards it). Nothing otherwise.
    void assertHeld(const char *what) const;

    LockRank rank() const { return m_rank; }
    const char *name() const { return m_name; }

private:
    const LockRank m_rank;
    const char *const m_name;
    const Kind m_kind;
    const WaitPolicy m_policy;
    std::unique_ptr<QMutex> m_plain;
    std::unique_ptr<QRecursiveMutex> m_recursive;
};

// Holds an OrderedMutex for a scope; unlock() ends it early, relock() takes it again.
class OrderedLocker
{
public:
    explicit OrderedLocker(
        OrderedMutex *mutex, const char *file = __builtin_FILE(), int line = __builtin_LINE())
        : m_mutex(mutex)
    {
        if (m_mutex)
            m_mutex->lock(file, line);
        m_locked = m_mutex != nullptr;
    }
    ~OrderedLocker() { unlock(); }
    OrderedLocker(const OrderedLocker &) = delete;
    OrderedLocker &operator=(const OrderedLocker &) = delete;

    void unlock()
    {
        if (m_locked)
            m_mutex->unlock();
        m_locked = false;
    }
    void relock(const char *file = __builtin_FILE(), int line = __builtin_LINE())
    {
        if (m_mutex && !m_locked)
            m_mutex->lock(file, line);
        m_locked = m_mutex != nullptr;
    }
    OrderedMutex *mutex() const { return m_mutex; }

private:
    OrderedMutex *const m_mutex;
    bool m_locked = false;
};

// Brackets a wait of this thread for another one: lets the held ReleasedForWaits mutexes go for
// its scope and takes them again at its end. waitedFor names the thread whose work ends the
// wait (null when no thread of this program does: a child process, the board, a pause); what
// names the wait; endedBy (may be null) claims the stop that ends the wait besides (the parsers'
// shut-down for a parser's requests to the engine). With the checker, ends the process when any
// other ordered lock is held, and when waitedFor is itself in a wait, directly or through
// others, that only this thread can end: a wait cycle, the threads' deadlock. A wait whose claim
// holds (endedBy ends this thread: its owner ends the wait before it joins the thread) closes no
// cycle; a claim that does not hold counts for nothing, and a cycle through it names it.
class OtherThreadWait
{
public:
    OtherThreadWait(const QThread *waitedFor,
        const char *what,
        const ThreadStop *endedBy = nullptr,
        const char *file = __builtin_FILE(),
        int line = __builtin_LINE());
    ~OtherThreadWait();
    OtherThreadWait(const OtherThreadWait &) = delete;
    OtherThreadWait &operator=(const OtherThreadWait &) = delete;

    // The wait now waits for another thread (what it waits for changed hands), checked again;
    // on the innermost bracket of this thread only.
    void waitFor(const QThread *waitedFor);

    // Whether the checker is compiled in.
    static bool checking();

private:
    void enterCycleCheck();
    void leaveCycleCheck();
    // What the cycle message adds for a wait whose stop does not end its thread.
    QByteArray claimNote() const;

    OrderedMutex *m_released = nullptr;
    const QThread *m_waitedFor;
    const char *const m_what;
    const ThreadStop *const m_endedBy;
    const char *const m_file;
    const int m_line;
    // Whether the stop ends this thread's wait (checked once: the thread stays).
    bool m_endedByStop = false;
    // Whether the wait-cycle check keeps this wait, and the wait of this thread it hides
    // (nested brackets), put back at its end.
    bool m_kept = false;
    const OtherThreadWait *m_outer = nullptr;
};

} // namespace platform
