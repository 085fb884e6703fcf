#pragma once

#include <QByteArray>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>

class QTimer;

// Diagnostics for long runs (Vek3r --stall-report MS): a timer in the GUI thread beats every
// 10 ms and this thread watches the beat. When the beat has been missing longer than the limit
// it writes "Vek3r: event loop held up N ms" on standard error, while the hold lasts, and
// "Vek3r: event loop stalled N ms" once it has ended. The time the GUI thread spent ready but
// waiting for a CPU is not counted: a loaded machine is no stall of the program.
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
    // Run-queue wait of the GUI thread so far (ns, from the scheduler's statistics); 0 when
    // the kernel keeps none.
    qint64 guiRunQueueWaitNs() const;
    // The GUI thread's scheduler state and the kernel function it sleeps in, for the report.
    QByteArray guiThreadState() const;

    const qint64 m_limitNs;
    FILE *const m_report;
    const long m_guiThreadId;
    std::unique_ptr<QTimer> m_beat; // lives in the GUI thread
    std::atomic<qint64> m_lastBeatNs { 0 }; // monotonic clock at the last beat
    std::atomic<bool> m_watching { false };
};
