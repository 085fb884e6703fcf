#pragma once

#include <QAbstractEventDispatcher>
#include <QHash>

#include <atomic>
#include <cstdint>
#include <poll.h>
#include <vector>

class QSocketNotifier;

namespace platform {

// The event dispatcher of a worker thread that mostly sleeps until another thread posts it an
// event (the remote-control parser). With no socket notifier registered it sleeps on a futex:
// a wake-up costs the poster one system call and the sleeper none beyond its wait, where Qt's
// own dispatcher writes an eventfd, polls it and reads it back. With socket notifiers (a child
// process run from the thread) it waits in ppoll() over them and an eventfd instead. Timers are
// kept to the millisecond on the monotonic clock, whatever their type.
// Install it with QThread::setEventDispatcher() before the thread starts; wakeUp() and
// interrupt() may be called from any thread, everything else from the dispatcher's own.
class WaitEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT

public:
    explicit WaitEventDispatcher(QObject *parent = nullptr);
    ~WaitEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    bool hasPendingEvents() override;

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;

    void registerTimer(
        int timerId, int interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;
    void flush() override { }

private:
    enum Waiting : int { NotWaiting, OnFutex, InPoll };

    struct Timer
    {
        int id;
        int interval; // ms
        Qt::TimerType type;
        QObject *object;
        std::int64_t due; // ns on the monotonic clock
        bool active; // its event is being delivered: it does not fire again inside
    };

    struct Notifiers
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
        QSocketNotifier *exception = nullptr;
    };

    // Delivers the timer events due now; returns how many.
    int activateTimers();
    // Sleeps on the futex until a wake-up or (with timers) the next timer.
    void sleep(bool timers);
    // Waits in ppoll() for the notifiers, a wake-up or (with timers) the next timer, not at all
    // unless mayBlock; returns the notifier events delivered.
    int pollNotifiers(bool mayBlock, bool timers);
    int activateNotifiers(const std::vector<pollfd> &fds);
    // ns until the next timer (0 when one is due, -1 when there is none).
    std::int64_t untilNextTimer() const;
    Timer *findTimer(int timerId);

    // 1 once woken since the thread last took the wake-ups (the futex word), 0 otherwise.
    std::atomic<int> m_woken { 0 };
    std::atomic<int> m_waiting { NotWaiting }; // how the thread sleeps now: how to wake it
    std::atomic<bool> m_interrupt { false };
    int m_eventFd = -1; // for a wake-up during ppoll()

    // Dispatcher thread only.
    std::vector<Timer> m_timers;
    QHash<int, Notifiers> m_notifiers; // by descriptor
};

} // namespace platform
