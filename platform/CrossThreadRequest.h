#pragma once

#include <atomic>
#include <functional>
#include <memory>

class QObject;
class QThread;

namespace platform {

class ThreadStop;

// The interruptible cross-thread request: a thread asks another one's event loop for work and
// waits for it, in a wait whose caller says which stop ends it. stop (may be null: none does) is
// named to the lock checker as the wait's end (OtherThreadWait): it counts only in a thread the
// stop ends; elsewhere the wait is a plain wait for the answering thread, which must not wait
// for the caller. Every request shares one lock (a leaf) and one condition; the caller holds no
// ordered lock but a ReleasedForWaits one, which is let go for the wait. file and line name the
// caller's site in the checker's messages.
class CrossThreadRequest
{
public:
    // Runs work in context's thread for a caller in another one and waits for its end. The wait
    // also ends when stop is interrupted, or when released (may be null) is set and wake() is
    // called; the caller's share of released keeps it alive for the whole wait. A wait that ends
    // before the work began returns false, and the work then never runs. Work under way is waited
    // for to its end, so it may use the caller's stack; it must wait for no other thread. In
    // context's thread, or while that thread does not run, the work runs at once.
    static bool run(QObject *context,
        const std::function<void()> &work,
        const char *what,
        const ThreadStop *stop,
        const std::shared_ptr<const std::atomic<bool>> &released = {},
        const char *file = __builtin_FILE(),
        int line = __builtin_LINE());

    // As run(), for work that a stop must not cut once its caller asked for it (a save the
    // client was told is under way): when stop is interrupted from context's thread (the
    // stop's owner, which joins the caller after it) before the work began, that thread runs
    // the work within interrupt(); interrupted from another thread, the wait ends as run()'s.
    static bool runThroughStop(QObject *context,
        const std::function<void()> &work,
        const char *what,
        const ThreadStop &stop,
        const char *file = __builtin_FILE(),
        int line = __builtin_LINE());

    // A request whose answer comes by other means (a queued signal's slot calls update()): send
    // sends it, inside the wait's bracket; the wait ends when done, looked at under the requests'
    // lock, returns true (true), or when stop is interrupted after send began (false).
    static bool ask(const QThread *answerer,
        const char *what,
        const ThreadStop *stop,
        const std::function<void()> &send,
        const std::function<bool()> &done,
        const char *file = __builtin_FILE(),
        int line = __builtin_LINE());
    // Runs change under the requests' lock, then wakes every wait to look again.
    static void update(const std::function<void()> &change);

    // Wakes every wait to look at its stop and its released flag again.
    static void wake();
    // ThreadStop::interrupt()'s part, after its count went up: runs the requests through stop
    // that wait for the calling thread (see runThroughStop()), and wakes every wait.
    static void interrupted(const ThreadStop *stop);
};

} // namespace platform
