/*
 * Implements a Qt event dispatcher whose thread sleeps either on a futex word or, while socket
 * notifiers are registered, in ppoll() over them and an eventfd. processEvents sends posted
 * events, waits at most until the next timer, then delivers the notifier and timer events that are
 * due. Other threads wake it through m_woken: wakeUp sets it to 1 and, according to m_waiting,
 * wakes the futex or writes the eventfd; processEvents clears it before sending posted events.
 * Timers are held in a vector with due times in monotonic nanoseconds, and notifiers in a hash
 * keyed by descriptor.
 */
#include "platform/WaitEventDispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::int64_t NsPerMs = 1000000;

std::int64_t monotonicNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 2 s and 5 ns gives 2000000005.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

timespec toTimespec(std::int64_t ns)
{
    timespec ts {};
    // For example, 1500000000 ns splits into 1 s and 500000000 ns. Callers pass only values of
    // zero or more.
    ts.tv_sec = time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    return ts;
}

int *futexWord(std::atomic<int> *word)
{
    // The futex system call takes a plain int address, which this cast gives for the atomic.
    static_assert(sizeof(std::atomic<int>) == sizeof(int), "the futex word is a plain int");
    return reinterpret_cast<int *>(word);
}

} // namespace

WaitEventDispatcher::WaitEventDispatcher(QObject *parent)
    : QAbstractEventDispatcher(parent)
    , m_eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_eventFd < 0)
        qWarning("WaitEventDispatcher: no eventfd (%s); socket waits poll every 10 ms",
            std::strerror(errno));
}

WaitEventDispatcher::~WaitEventDispatcher()
{
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

bool WaitEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    emit awake();
    // Wake-ups that came before this point are answered by the events sent now; later ones
    // keep the wait below from sleeping.
    m_woken.store(0);
    QCoreApplication::sendPostedEvents();

    // The X11ExcludeTimers flag is the one that tells timers to be left out here.
    const bool timers = !(flags & QEventLoop::X11ExcludeTimers);
    const bool notifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
    // An interrupt (the loop is to end) lets this call return at once, once. Timers due now
    // keep the wait from blocking and fire after it.
    const bool mayBlock = (flags & QEventLoop::WaitForMoreEvents) && !m_interrupt.exchange(false);
    int events = 0;
    // While notifiers exist, ppoll runs even when no blocking is allowed (with a zero timeout), so
    // ready sockets are still delivered.
    if (notifiers && !m_notifiers.isEmpty())
        events = pollNotifiers(mayBlock, timers);
    else if (mayBlock)
        sleep(timers);
    // Timers are checked after the wait, so one that came due during it fires in this same call.
    if (timers)
        events += activateTimers();
    // Posted events are not counted. Only notifier and timer deliveries make this true.
    return events > 0;
}

bool WaitEventDispatcher::hasPendingEvents()
{
    return m_woken.load() != 0;
}

void WaitEventDispatcher::sleep(bool timers)
{
    const std::int64_t timeout = timers ? untilNextTimer() : -1;
    // Zero means a timer is already due: there is no sleep and no aboutToBlock.
    if (timeout == 0)
        return;
    emit aboutToBlock();
    m_waiting.store(OnFutex);
    // A wake-up after the store either is seen here or finds the thread waiting on the word
    // (the wait returns at once when the word is no longer 0).
    if (m_woken.load() == 0 && !m_interrupt.load()) {
        // FUTEX_WAIT returns at once unless the word is still 0. The timeout is relative, and a
        // null timeout (no timer) waits without end. Any return simply ends this call.
        const timespec ts = toTimespec(std::max<std::int64_t>(timeout, 0));
        ::syscall(SYS_futex,
            futexWord(&m_woken),
            FUTEX_WAIT_PRIVATE,
            0,
            timeout > 0 ? &ts : nullptr,
            nullptr,
            0);
    }
    m_waiting.store(NotWaiting);
}

int WaitEventDispatcher::pollNotifiers(bool mayBlock, bool timers)
{
    std::vector<pollfd> fds;
    // The extra slot is for the eventfd, which is kept last.
    fds.reserve(size_t(m_notifiers.size()) + 1);
    for (auto it = m_notifiers.cbegin(); it != m_notifiers.cend(); ++it) {
        short events = 0;
        if (it->read)
            events |= POLLIN;
        if (it->write)
            events |= POLLOUT;
        if (it->exception)
            events |= POLLPRI;
        fds.push_back(pollfd { it.key(), events, 0 });
    }
    fds.push_back(pollfd { m_eventFd, POLLIN, 0 });

    std::int64_t timeout = mayBlock ? (timers ? untilNextTimer() : -1) : 0;
    if (timeout != 0)
        emit aboutToBlock();
    m_waiting.store(InPoll);
    // A wakeUp that ran before the InPoll store saw NotWaiting and wrote nothing. Checking the
    // flag again here catches it.
    if (m_woken.load() != 0 || m_interrupt.load())
        timeout = 0;
    // Without an eventfd (none could be made) a wake-up is noticed within 10 ms.
    else if (m_eventFd < 0 && (timeout < 0 || timeout > 10 * NsPerMs))
        timeout = 10 * NsPerMs;
    const timespec ts = toTimespec(std::max<std::int64_t>(timeout, 0));
    const int ready = ::ppoll(fds.data(), fds.size(), timeout >= 0 ? &ts : nullptr, nullptr);
    m_waiting.store(NotWaiting);
    // A timeout or an error, EINTR included, delivers nothing.
    if (ready <= 0)
        return 0;
    // Reading the counter back to zero stops the next ppoll from returning at once. The descriptor
    // is non-blocking, so the read never waits.
    if (fds.back().revents & POLLIN) {
        eventfd_t count = 0;
        ::eventfd_read(m_eventFd, &count);
    }
    // Dropping the eventfd leaves only notifier descriptors for activateNotifiers.
    fds.pop_back();
    return activateNotifiers(fds);
}

int WaitEventDispatcher::activateNotifiers(const std::vector<pollfd> &fds)
{
    // Collected first, each with its descriptor: a notifier's slot may register, remove or
    // free notifiers, so a later one is looked up again before it is touched.
    std::vector<std::pair<int, QSocketNotifier *>> due;
    for (const pollfd &fd : fds) {
        if (fd.revents == 0)
            continue;
        const Notifiers set = m_notifiers.value(fd.fd);
        if (fd.revents & POLLNVAL) {
            qWarning("WaitEventDispatcher: descriptor %d is not open; its notifiers are disabled",
                fd.fd);
            // Disabling a QSocketNotifier unregisters it, so the closed descriptor is not polled
            // again.
            for (QSocketNotifier *notifier : { set.read, set.write, set.exception }) {
                if (notifier)
                    notifier->setEnabled(false);
            }
            continue;
        }
        // A hang-up or an error also wakes the read and write notifiers, so their owners see end
        // of file or the error when they read or write.
        if (set.read && (fd.revents & (POLLIN | POLLHUP | POLLERR)))
            due.emplace_back(fd.fd, set.read);
        if (set.write && (fd.revents & (POLLOUT | POLLHUP | POLLERR)))
            due.emplace_back(fd.fd, set.write);
        if (set.exception && (fd.revents & POLLPRI))
            due.emplace_back(fd.fd, set.exception);
    }
    int sent = 0;
    for (const auto &[descriptor, notifier] : due) {
        const auto it = m_notifiers.constFind(descriptor);
        // A notifier whose descriptor entry is gone, or which no longer appears in it, was removed
        // or replaced by an earlier slot and is skipped.
        if (it == m_notifiers.cend()
            || (it->read != notifier && it->write != notifier && it->exception != notifier))
            continue;
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &event);
        ++sent;
    }
    return sent;
}

void WaitEventDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    // operator[] creates the entry. Each descriptor holds one notifier per type, and a later one
    // of the same type replaces the earlier.
    Notifiers &set = m_notifiers[int(notifier->socket())];
    switch (notifier->type()) {
    case QSocketNotifier::Read:
        set.read = notifier;
        break;
    case QSocketNotifier::Write:
        set.write = notifier;
        break;
    case QSocketNotifier::Exception:
        set.exception = notifier;
        break;
    }
}

void WaitEventDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    const auto it = m_notifiers.find(int(notifier->socket()));
    if (it == m_notifiers.end())
        return;
    for (QSocketNotifier **slot : { &it->read, &it->write, &it->exception }) {
        if (*slot == notifier)
            *slot = nullptr;
    }
    // Removing empty entries means the thread goes back to sleeping on the futex once the last
    // notifier leaves.
    if (!it->read && !it->write && !it->exception)
        m_notifiers.erase(it);
}

void WaitEventDispatcher::registerTimer(
    int timerId, int interval, Qt::TimerType timerType, QObject *object)
{
    // The timer type is stored only for registeredTimers. An interval of 0 is due at once.
    m_timers.push_back(
        Timer { timerId, interval, timerType, object, monotonicNs() + interval * NsPerMs, false });
}

bool WaitEventDispatcher::unregisterTimer(int timerId)
{
    const auto it = std::find_if(m_timers.begin(), m_timers.end(), [timerId](const Timer &t) {
        return t.id == timerId;
    });
    if (it == m_timers.end())
        return false;
    m_timers.erase(it);
    return true;
}

bool WaitEventDispatcher::unregisterTimers(QObject *object)
{
    const auto from = std::remove_if(m_timers.begin(), m_timers.end(), [object](const Timer &t) {
        return t.object == object;
    });
    const bool any = from != m_timers.end();
    m_timers.erase(from, m_timers.end());
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> WaitEventDispatcher::registeredTimers(
    QObject *object) const
{
    QList<TimerInfo> timers;
    for (const Timer &t : m_timers) {
        if (t.object == object)
            timers.append(TimerInfo(t.id, t.interval, t.type));
    }
    return timers;
}

int WaitEventDispatcher::remainingTime(int timerId)
{
    const Timer *t = findTimer(timerId);
    if (!t)
        return -1;
    const std::int64_t left = t->due - monotonicNs();
    // Rounds up. For example, 1.2 ms left gives 2; an overdue timer gives 0; an unknown id gives
    // -1.
    return left > 0 ? int((left + NsPerMs - 1) / NsPerMs) : 0;
}

void WaitEventDispatcher::wakeUp()
{
    // Only the first wakeUp since processEvents cleared the flag makes a system call; later ones
    // return here.
    if (m_woken.exchange(1) != 0)
        return;
    // Reading m_waiting after setting the flag pairs with the sleeper, which stores m_waiting and
    // then reads the flag: either the sleeper sees the flag or this call sees it waiting.
    switch (m_waiting.load()) {
    case OnFutex:
        ::syscall(SYS_futex, futexWord(&m_woken), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
        break;
    case InPoll:
        ::eventfd_write(m_eventFd, 1);
        break;
    default:
        break;
    }
}

void WaitEventDispatcher::interrupt()
{
    // The interrupt is set before the wake-up, so the woken thread sees it.
    m_interrupt.store(true);
    wakeUp();
}

int WaitEventDispatcher::activateTimers()
{
    if (m_timers.empty())
        return 0;
    const std::int64_t now = monotonicNs();
    std::vector<std::pair<std::int64_t, int>> due; // due time and id, earliest first
    for (const Timer &t : m_timers) {
        // A timer whose event is still being delivered, for example inside a nested event loop, is
        // skipped.
        if (!t.active && t.due <= now)
            due.emplace_back(t.due, t.id);
    }
    std::sort(due.begin(), due.end());
    int sent = 0;
    for (const auto &[when, id] : due) {
        // Looked up again each time: an earlier timer's event may have stopped or restarted it.
        Timer *t = findTimer(id);
        // The timer may have been removed, or restarted with a later due time, by an earlier event
        // in this round.
        if (!t || t->active || t->due > now)
            continue;
        const std::int64_t interval = std::int64_t(t->interval) * NsPerMs;
        // In ms for short: with interval 100, due 1000 and now 1030, the next due is 1100. With
        // now 1250, 1100 has already passed, so it becomes 1350 and the missed periods are
        // dropped, not fired in a burst.
        t->due += interval;
        if (t->due <= now)
            t->due = now + interval;
        t->active = true;
        QObject *object = t->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        // The timer is looked up again because the event may have removed it, or registered timers
        // that moved the vector and left t dangling.
        if (Timer *after = findTimer(id))
            after->active = false;
        ++sent;
    }
    return sent;
}

std::int64_t WaitEventDispatcher::untilNextTimer() const
{
    std::int64_t next = -1;
    const std::int64_t now = monotonicNs();
    for (const Timer &t : m_timers) {
        if (t.active)
            continue;
        // An overdue timer counts as 0. Active timers are skipped, so a timer being delivered does
        // not keep a nested wait from blocking.
        const std::int64_t left = std::max<std::int64_t>(t.due - now, 0);
        if (next < 0 || left < next)
            next = left;
    }
    return next;
}

WaitEventDispatcher::Timer *WaitEventDispatcher::findTimer(int timerId)
{
    for (Timer &t : m_timers) {
        if (t.id == timerId)
            return &t;
    }
    return nullptr;
}

} // namespace platform
