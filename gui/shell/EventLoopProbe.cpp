/*
 * Detects long holds of the GUI thread's event loop. A precise timer living in the constructing
 * thread stamps the monotonic clock into an atomic every 10 ms, and the probe's own thread wakes
 * at the same pace to compare that stamp with the clock. Run-queue wait read from the GUI thread's
 * schedstat is subtracted from each gap. Ongoing holds are reported with the thread state and wait
 * channel from /proc.
 */
#include "gui/shell/EventLoopProbe.h"

#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr qint64 BeatMs = 10;
constexpr qint64 MsNs = 1000000;

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds on a clock that wall-clock changes do not move; only differences are used.
    return qint64(now.tv_sec) * 1000 * MsNs + now.tv_nsec;
}
} // namespace

// The thread id is taken from the calling thread and used for every /proc path, so construction
// must happen in the GUI thread.
EventLoopProbe::EventLoopProbe(int limitMs, FILE *report)
    : m_limitNs(qint64(limitMs) * MsNs)
    , m_report(report)
    , m_guiThreadId(long(syscall(SYS_gettid)))
    , m_beat(std::make_unique<QTimer>())
{
    m_beat->setTimerType(Qt::PreciseTimer);
    m_beat->setInterval(int(BeatMs));
    // The timer is the receiver context, so the stamp is written in the timer's thread; the atomic
    // lets the watcher read it without a lock.
    QObject::connect(m_beat.get(), &QTimer::timeout, m_beat.get(), [this] {
        m_lastBeatNs.store(monotonicNs());
    });
    m_beat->start();
    start();
}

EventLoopProbe::~EventLoopProbe()
{
    // The watcher checks for interruption after each 10 ms sleep, so wait() returns after about
    // one beat.
    requestInterruption();
    wait();
}

qint64 EventLoopProbe::guiRunQueueWaitNs() const
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", m_guiThreadId);
    FILE *file = std::fopen(path, "re");
    if (!file)
        return 0;
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
    std::fclose(file);
    // The second field is the time spent waiting on a run queue. A short read yields 0, which
    // turns off the correction.
    return read == 2 ? qint64(waiting) : 0;
}

QByteArray EventLoopProbe::guiThreadState() const
{
    const QByteArray task = "/proc/self/task/" + QByteArray::number(qlonglong(m_guiThreadId));
    QFile stat(QString::fromLatin1(task + "/stat"));
    QFile wchan(QString::fromLatin1(task + "/wchan"));
    if (!stat.open(QIODevice::ReadOnly))
        return "state unknown";
    // "tid (name) S ...": the state follows the name, which may hold spaces.
    const QByteArray fields = stat.readAll();
    // The last ')' is used because the thread name may itself contain one; the state letter sits
    // two bytes after it, past the space.
    const int close = fields.lastIndexOf(')');
    const QByteArray state = close >= 0 ? fields.mid(close + 2, 1) : QByteArray("?");
    const QByteArray where = wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : QByteArray();
    return "state " + state + (where.isEmpty() || where == "0" ? QByteArray() : ", in " + where);
}

// Watching starts with the first beat, when the event loop runs; the window built before it
// is no hold-up of the loop.
void EventLoopProbe::run()
{
    qint64 seenBeat = 0;
    qint64 waitAtBeat = 0;
    bool reported = false;
    while (!isInterruptionRequested()) {
        QThread::msleep(BeatMs);
        const qint64 beat = m_lastBeatNs.load();
        if (beat == 0)
            continue;
        const qint64 waited = guiRunQueueWaitNs();
        if (beat != seenBeat) {
            // The gap between two beats, less one interval and the new CPU wait. Beats at 1000 and
            // 1350 ms with 40 ms more waiting give 350 − 10 − 40 = 300 ms held.
            const qint64 held = beat - seenBeat - BeatMs * MsNs - (waited - waitAtBeat);
            // Nothing is reported at the first beat (seenBeat 0). Otherwise, a hold already
            // reported as ongoing always gets its closing line.
            if (seenBeat != 0 && (reported || held > m_limitNs))
                std::fprintf(m_report,
                    "Vek3r: event loop stalled %lld ms (%lld ms more waiting for a CPU)\n",
                    static_cast<long long>(held / MsNs),
                    static_cast<long long>((waited - waitAtBeat) / MsNs));
            std::fflush(m_report);
            seenBeat = beat;
            waitAtBeat = waited;
            reported = false;
            m_watching.store(true);
            continue;
        }
        // No new beat yet: this is the hold so far, measured from the last beat to now.
        const qint64 held = monotonicNs() - beat - BeatMs * MsNs - (waited - waitAtBeat);
        // reported limits this to one line per hold; the next beat clears it.
        if (!reported && held > m_limitNs) {
            std::fprintf(m_report,
                "Vek3r: event loop held up %lld ms (%s)\n",
                static_cast<long long>(held / MsNs),
                guiThreadState().constData());
            std::fflush(m_report);
            reported = true;
        }
    }
}
