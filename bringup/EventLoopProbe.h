#pragma once

#include "platform/OrderedMutex.h"

#include <QByteArray>
#include <QThread>

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

class QObject;
class QTimer;

// Diagnostics for long runs (Vek3r --stall-report MS): a timer in the GUI thread beats every
// 10 ms and this thread watches the beat. When the beat has been missing and the program has
// held it longer than the limit, it writes "PROGRAM: event loop held up N ms (STATE)" on
// standard error, while the hold lasts, and "PROGRAM: event loop stalled N ms (W ms more waiting
// for a CPU, R ms of it running)" once it has ended, PROGRAM being the application name at
// construction. N is the hold the program made (as far as it has come, while it lasts):
// the time the GUI thread ran on a CPU (R, the work it did) and the time it slept outside its
// event loop's own wait for events (a wait for another thread, another process such as the X
// server, the disk). The rest of the hold (W) it was runnable and waited for a CPU, whether the
// kernel has booked that wait yet or not (a thread woken or throttled is runnable before it is
// queued): a loaded machine is no stall of the program. This thread tells the sleep by looking
// at the GUI thread every 10 ms: a stretch between two looks in which it slept throughout, and
// not in its loop's wait, counts. Each beat settles its own hold (past the 10 ms) in the GUI
// thread, so this thread running late measures nothing wrong. Every second it writes the
// second's beats with their holds: "PROGRAM: event loop second: B beats, longest hold L ms,
// holds MS:COUNT ...", whole ms. Construct and destroy it in the GUI thread; it starts at
// construction. report: where the lines go (standard error by default), flushed line by line.
class EventLoopProbe : public QThread
{
public:
    // What the scheduler tells of the GUI thread (ns, and the times it was put on a CPU), and
    // its state ('R', 'S', 'D', ...; 0 when unknown).
    struct ThreadLook
    {
        qint64 runningNs = 0;
        qint64 waitingNs = 0;
        quint64 scheduledIn = 0;
        char state = 0;
    };
    // The look at a thread of this process by its id, from /proc/self/task/<tid>/.
    static ThreadLook lookAt(long threadId);
    // The probe's look (tests tell what a loaded kernel may show); lookAt() by default.
    using Looker = std::function<ThreadLook(long threadId)>;

    explicit EventLoopProbe(int limitMs, FILE *report = stderr, Looker looker = {});
    ~EventLoopProbe() override;

    // Any thread: the probe has seen the event loop's first beat and measures holds from now on.
    bool isWatching() const { return m_watching.load(); }

protected:
    void run() override;

private:
    // Holds of 0 to 999 ms by the ms, and one count for a second or more.
    static constexpr int HoldCounts = 1001;

    // In the GUI thread, at each beat: the hold since the last beat goes into the figures.
    void beat();
    // In this thread, at each look: a stretch since the last look that the GUI thread slept
    // through outside its loop's wait, within one beat, counts as blocked.
    struct Look
    {
        ThreadLook thread;
        qint64 atNs = 0;
        qint64 beatNs = 0; // the last beat then
        bool idle = false; // the loop in its own wait for events
    };
    void lookAtGuiThread(Look *last);
    // The hold the program made of the pastNs since the last beat and its 10 ms, the GUI
    // thread looked at as look: its time on a CPU and asleep (blocked), not its wait for one.
    // Under m_beatMutex.
    qint64 programHoldNs(qint64 pastNs, const ThreadLook &look) const;
    // The GUI thread's scheduler state and the kernel function it sleeps in, for the report.
    QByteArray guiThreadState() const;
    // Writes the figures of the second that ended and starts the next one's.
    void reportSecond();

    // The longest hold since this thread last took it: the program's, the time past the beat
    // it lasted, and the time on a CPU within it.
    struct Hold
    {
        qint64 programNs = 0;
        qint64 pastNs = 0;
        qint64 ranNs = 0;
    };

    const qint64 m_limitNs;
    FILE *const m_report;
    const QByteArray m_program; // the name each line starts with
    const long m_guiThreadId;
    const Looker m_looker;
    std::unique_ptr<QTimer> m_beat; // lives in the GUI thread
    // Set by the GUI thread's event dispatcher around its wait for events.
    std::atomic<bool> m_idle { false };
    std::unique_ptr<QObject> m_wakeFilter; // on the application, clears m_idle
    // Guards the fields below up to m_longest, written at each beat by the GUI thread and at
    // each look by this one; a leaf. A blocked stretch is counted in the hold it belongs to,
    // or not at all.
    mutable platform::OrderedMutex m_beatMutex { platform::LockRank::Leaf,
        "event loop probe's beat" };
    std::atomic<qint64> m_lastBeatNs { 0 }; // monotonic clock at the last beat; read unlocked
    qint64 m_blockedNs = 0; // the GUI thread's blocked stretches so far
    qint64 m_blockedAtLastBeatNs = 0;
    qint64 m_waitAtLastBeatNs = 0; // the GUI thread's run-queue wait then
    qint64 m_runAtLastBeatNs = 0; // and its time on a CPU
    Hold m_longest;
    std::atomic<qint64> m_secondLongestNs { 0 };
    std::array<std::atomic<quint32>, HoldCounts> m_holds {}; // this second's beats by hold
    std::atomic<bool> m_watching { false };
};
