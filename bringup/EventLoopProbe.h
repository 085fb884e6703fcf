#pragma once

#include <QByteArray>
#include <QThread>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>

class QTimer;

// Diagnostics for long runs (Vek3r --stall-report MS): a timer in the GUI thread beats every
// 10 ms and this thread watches the beat. When the beat has been missing longer than the limit
// it writes "PROGRAM: event loop held up N ms" on standard error, while the hold lasts, and
// "PROGRAM: event loop stalled N ms (W ms more waiting for a CPU, R ms of it running)" once it
// has ended, PROGRAM being the application name at construction. The time the GUI thread spent
// ready but waiting for a CPU (W) is not counted: a loaded machine is no stall of the program.
// R is the time the thread ran on a CPU during the hold, the work it did; the rest of the hold
// it was blocked (a wait for another thread, another process such as the X server, the disk).
// Each beat measures its own hold (past the 10 ms) in the GUI thread, so this thread running
// late measures nothing wrong. Every second it writes the second's beats with their holds:
// "PROGRAM: event loop second: B beats, longest hold L ms, holds MS:COUNT ...", whole ms.
// Construct and destroy it in the GUI thread; it starts at construction. report: where the
// lines go (standard error by default), flushed line by line.
class EventLoopProbe : public QThread
{
public:
    explicit EventLoopProbe(int limitMs, FILE *report = stderr);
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
    // Time the GUI thread has run on a CPU and waited in the run queue so far (ns, from the
    // scheduler's statistics); 0 when the kernel keeps none.
    struct SchedStat
    {
        qint64 runningNs = 0;
        qint64 waitingNs = 0;
    };
    SchedStat guiSchedStat() const;
    qint64 guiRunQueueWaitNs() const { return guiSchedStat().waitingNs; }
    // The GUI thread's scheduler state and the kernel function it sleeps in, for the report.
    QByteArray guiThreadState() const;
    // Writes the figures of the second that ended and starts the next one's.
    void reportSecond();

    const qint64 m_limitNs;
    FILE *const m_report;
    const QByteArray m_program; // the name each line starts with
    const long m_guiThreadId;
    std::unique_ptr<QTimer> m_beat; // lives in the GUI thread
    // Written at each beat by the GUI thread, read by this one.
    std::atomic<qint64> m_lastBeatNs { 0 }; // monotonic clock at the last beat
    std::atomic<qint64> m_waitAtLastBeatNs { 0 }; // the GUI thread's run-queue wait then
    std::atomic<qint64> m_runAtLastBeatNs { 0 }; // and its time on a CPU
    std::atomic<qint64> m_longestHoldNs { 0 }; // since this thread last took it
    std::atomic<qint64> m_longestHoldWaitNs { 0 }; // the CPU wait left out of that hold
    std::atomic<qint64> m_longestHoldRunNs { 0 }; // the time on a CPU within it
    std::atomic<qint64> m_secondLongestNs { 0 };
    std::array<std::atomic<quint32>, HoldCounts> m_holds {}; // this second's beats by hold
    std::atomic<bool> m_watching { false };
};
