#include "platform/CrossThreadRequest.h"

#include "platform/OrderedMutex.h"
#include "platform/ThreadSanitizer.h"
#include "platform/ThreadStop.h"

#include <QObject>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <algorithm>

namespace platform {

namespace {

// The caller's end of a call, shared with the queued work: whether it began, whether it is
// done, and whether the caller gave up before it began (it then never runs). A call through a
// stop also waits in the requests' list for that stop's owner (see runThroughStop()).
struct Call
{
    std::function<void()> work;
    bool begun = false;
    bool done = false;
    bool abandoned = false;
    // Through a stop only: its stop, the thread that runs the work, the stop's count when the
    // wait began, and whether an interrupt from another thread ended the wait.
    const ThreadStop *stop = nullptr;
    const QThread *thread = nullptr;
    quint64 since = 0;
    bool passed = false;
};

// The requests' one lock, so that one stop or wake() reaches every wait.
struct RequestShake
{
    // Guards every request's state, the list below and what update() changes; a leaf.
    OrderedMutex mutex { LockRank::Leaf, "cross-thread request mutex" };
    QWaitCondition changed; // woken by an end of work, update(), a stop and wake()
    // The calls through a stop that have not begun.
    QVector<std::shared_ptr<Call>> throughStop;
};

RequestShake &requestShake()
{
    static RequestShake shake;
    return shake;
}

// Whether a wait that began at since has been ended by its stop or its released flag.
bool requestEnded(const ThreadStop *stop, quint64 since, const std::atomic<bool> *released)
{
    return (stop && stop->interrupts() != since) || (released && released->load());
}

// Marks the call begun (under the requests' lock); false when it had begun or was given up.
bool begin(RequestShake &shake, Call *call)
{
    if (call->abandoned || call->begun)
        return false;
    call->begun = true;
    QVector<std::shared_ptr<Call>> &list = shake.throughStop;
    list.erase(std::remove_if(list.begin(),
                   list.end(),
                   [call](const std::shared_ptr<Call> &c) {
                       return c.get() == call;
                   }),
        list.end());
    return true;
}

// Runs the work of a call that has begun and tells its caller.
void finish(RequestShake &shake, Call *call)
{
    call->work();
    OrderedLocker lock(&shake.mutex);
    call->done = true;
    shake.changed.wakeAll();
}

bool runCall(QObject *context,
    const std::function<void()> &work,
    const char *what,
    const ThreadStop *stop,
    const std::shared_ptr<const std::atomic<bool>> &released,
    bool throughStop,
    const char *file,
    int line)
{
    QThread *thread = context->thread();
    if (QThread::currentThread() == thread || !thread->isRunning()) {
        work();
        return true;
    }
    const auto call = std::make_shared<Call>();
    call->work = work;
    RequestShake &shake = requestShake();
    quint64 since = 0;
    {
        OrderedLocker lock(&shake.mutex);
        since = stop ? stop->interrupts() : 0;
        if (throughStop) {
            call->stop = stop;
            call->thread = thread;
            call->since = since;
            shake.throughStop.append(call);
        }
    }
    // The work's hand-over goes through the thread's event queue; its lock is Qt's own, and
    // the posted call's copy is made inside Qt after the release.
    tsan::release(thread);
    tsan::ignoreBegin();
    QMetaObject::invokeMethod(
        context,
        [call] {
            tsan::acquire(QThread::currentThread());
            RequestShake &shake = requestShake();
            {
                OrderedLocker lock(&shake.mutex);
                if (!begin(shake, call.get()))
                    return;
            }
            finish(shake, call.get());
        },
        Qt::QueuedConnection);
    tsan::ignoreEnd();
    OtherThreadWait wait(thread, what, stop, file, line);
    OrderedLocker lock(&shake.mutex);
    while (!call->done) {
        const bool ended = throughStop ? call->passed : requestEnded(stop, since, released.get());
        if (!call->begun && ended) {
            call->abandoned = true;
            return false;
        }
        shake.mutex.wait(shake.changed);
    }
    return true;
}

} // namespace

bool CrossThreadRequest::run(QObject *context,
    const std::function<void()> &work,
    const char *what,
    const ThreadStop *stop,
    const std::shared_ptr<const std::atomic<bool>> &released,
    const char *file,
    int line)
{
    return runCall(context, work, what, stop, released, false, file, line);
}

bool CrossThreadRequest::runThroughStop(QObject *context,
    const std::function<void()> &work,
    const char *what,
    const ThreadStop &stop,
    const char *file,
    int line)
{
    return runCall(context, work, what, &stop, {}, true, file, line);
}

bool CrossThreadRequest::ask(const QThread *answerer,
    const char *what,
    const ThreadStop *stop,
    const std::function<void()> &send,
    const std::function<bool()> &done,
    const char *file,
    int line)
{
    OtherThreadWait wait(answerer, what, stop, file, line);
    const quint64 since = stop ? stop->interrupts() : 0;
    send();
    RequestShake &shake = requestShake();
    OrderedLocker lock(&shake.mutex);
    while (!done()) {
        if (requestEnded(stop, since, nullptr))
            return false;
        shake.mutex.wait(shake.changed);
    }
    return true;
}

void CrossThreadRequest::update(const std::function<void()> &change)
{
    RequestShake &shake = requestShake();
    OrderedLocker lock(&shake.mutex);
    change();
    shake.changed.wakeAll();
}

void CrossThreadRequest::wake()
{
    RequestShake &shake = requestShake();
    OrderedLocker lock(&shake.mutex);
    shake.changed.wakeAll();
}

void CrossThreadRequest::interrupted(const ThreadStop *stop)
{
    RequestShake &shake = requestShake();
    const QThread *here = QThread::currentThread();
    QVector<std::shared_ptr<Call>> mine;
    {
        OrderedLocker lock(&shake.mutex);
        // The calls of this thread run here whenever they began waiting; another thread's
        // wait is ended only by an interrupt that came after its start.
        const QVector<std::shared_ptr<Call>> waiting = shake.throughStop;
        for (const std::shared_ptr<Call> &call : waiting) {
            if (call->stop != stop)
                continue;
            if (call->thread == here) {
                begin(shake, call.get());
                mine.append(call);
            } else if (call->since != stop->interrupts()) {
                call->passed = true;
                shake.throughStop.removeOne(call);
            }
        }
        shake.changed.wakeAll();
    }
    for (const std::shared_ptr<Call> &call : mine)
        finish(shake, call.get());
}

} // namespace platform
