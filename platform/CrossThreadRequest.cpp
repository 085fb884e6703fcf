#include "platform/CrossThreadRequest.h"

#include "platform/OrderedMutex.h"
#include "platform/ThreadSanitizer.h"
#include "platform/ThreadStop.h"

#include <QObject>
#include <QThread>
#include <QWaitCondition>

namespace platform {

namespace {

// The requests' one lock, so that one stop or wake() reaches every wait.
struct RequestShake
{
    // Guards every request's state and what update() changes; a leaf.
    OrderedMutex mutex { LockRank::Leaf, "cross-thread request mutex" };
    QWaitCondition changed; // woken by an end of work, update(), a stop and wake()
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

} // namespace

bool CrossThreadRequest::run(QObject *context,
    const std::function<void()> &work,
    const char *what,
    const ThreadStop *stop,
    const std::shared_ptr<const std::atomic<bool>> &released,
    const char *file,
    int line)
{
    QThread *thread = context->thread();
    if (QThread::currentThread() == thread || !thread->isRunning()) {
        work();
        return true;
    }
    // The caller's end of the call, shared with the queued work: whether it began, whether it
    // is done, and whether the caller gave up before it began (it then never runs).
    struct Call
    {
        bool begun = false;
        bool done = false;
        bool abandoned = false;
    };
    const auto call = std::make_shared<Call>();
    const quint64 since = stop ? stop->interrupts() : 0;
    // The work's hand-over goes through the thread's event queue; its lock is Qt's own.
    tsan::release(thread);
    QMetaObject::invokeMethod(
        context,
        [call, work] {
            tsan::acquire(QThread::currentThread());
            RequestShake &shake = requestShake();
            {
                OrderedLocker lock(&shake.mutex);
                if (call->abandoned)
                    return;
                call->begun = true;
            }
            work();
            OrderedLocker lock(&shake.mutex);
            call->done = true;
            shake.changed.wakeAll();
        },
        Qt::QueuedConnection);
    OtherThreadWait wait(thread, what, stop, file, line);
    RequestShake &shake = requestShake();
    OrderedLocker lock(&shake.mutex);
    while (!call->done) {
        if (!call->begun && requestEnded(stop, since, released.get())) {
            call->abandoned = true;
            return false;
        }
        shake.mutex.wait(shake.changed);
    }
    return true;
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

} // namespace platform
