#include "bringup/EventLoopProbe.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr qint64 BeatMs = 10;
constexpr qint64 MsNs = 1000000;
constexpr qint64 SecondNs = 1000 * MsNs;

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * SecondNs + now.tv_nsec;
}

void raiseTo(std::atomic<qint64> &longest, qint64 value)
{
    qint64 seen = longest.load();
    while (value > seen && !longest.compare_exchange_weak(seen, value)) { }
}
} // namespace

EventLoopProbe::EventLoopProbe(int limitMs, FILE *report)
    : m_limitNs(qint64(limitMs) * MsNs)
    , m_report(report)
    , m_program(QCoreApplication::applicationName().toLocal8Bit())
    , m_guiThreadId(long(syscall(SYS_gettid)))
    , m_beat(std::make_unique<QTimer>())
{
    m_beat->setTimerType(Qt::PreciseTimer);
    m_beat->setInterval(int(BeatMs));
    QObject::connect(m_beat.get(), &QTimer::timeout, m_beat.get(), [this] {
        beat();
    });
    m_beat->start();
    start();
}

EventLoopProbe::~EventLoopProbe()
{
    requestInterruption();
    wait();
}

void EventLoopProbe::beat()
{
    const qint64 now = monotonicNs();
    const SchedStat sched = guiSchedStat();
    const qint64 last = m_lastBeatNs.load();
    if (last != 0) {
        const qint64 cpuWait = sched.waitingNs - m_waitAtLastBeatNs.load();
        const qint64 held = std::max<qint64>(0, now - last - BeatMs * MsNs - cpuWait);
        m_holds[size_t(std::min<qint64>(held / MsNs, HoldCounts - 1))].fetch_add(1);
        raiseTo(m_secondLongestNs, held);
        if (held > m_longestHoldNs.load()) {
            m_longestHoldWaitNs.store(cpuWait);
            m_longestHoldRunNs.store(std::min(held, sched.runningNs - m_runAtLastBeatNs.load()));
            raiseTo(m_longestHoldNs, held);
        }
    }
    m_waitAtLastBeatNs.store(sched.waitingNs);
    m_runAtLastBeatNs.store(sched.runningNs);
    m_lastBeatNs.store(now);
}

EventLoopProbe::SchedStat EventLoopProbe::guiSchedStat() const
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", m_guiThreadId);
    FILE *file = std::fopen(path, "re");
    if (!file)
        return {};
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
    std::fclose(file);
    return read == 2 ? SchedStat { qint64(running), qint64(waiting) } : SchedStat {};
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
    const int close = fields.lastIndexOf(')');
    const QByteArray state = close >= 0 ? fields.mid(close + 2, 1) : QByteArray("?");
    const QByteArray where = wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : QByteArray();
    return "state " + state + (where.isEmpty() || where == "0" ? QByteArray() : ", in " + where);
}

void EventLoopProbe::reportSecond()
{
    QByteArray holds;
    quint32 beats = 0;
    for (int ms = 0; ms < HoldCounts; ++ms) {
        const quint32 count = m_holds[size_t(ms)].exchange(0);
        if (count == 0)
            continue;
        beats += count;
        holds += ' ' + QByteArray::number(ms) + ':' + QByteArray::number(count);
    }
    std::fprintf(m_report,
        "%s: event loop second: %u beats, longest hold %lld ms, holds%s\n",
        m_program.constData(),
        beats,
        static_cast<long long>(m_secondLongestNs.exchange(0) / MsNs),
        holds.constData());
    std::fflush(m_report);
}

// Watching starts with the first beat, when the event loop runs; the window built before it
// is no hold-up of the loop.
void EventLoopProbe::run()
{
    qint64 seenBeat = 0;
    qint64 secondEnds = 0;
    bool reported = false;
    while (!isInterruptionRequested()) {
        QThread::msleep(BeatMs);
        const qint64 beat = m_lastBeatNs.load();
        if (beat == 0)
            continue;
        const qint64 now = monotonicNs();
        if (!m_watching.load()) {
            seenBeat = beat;
            secondEnds = now + SecondNs;
            m_watching.store(true);
            continue;
        }
        if (beat != seenBeat) {
            const qint64 longest = m_longestHoldNs.exchange(0);
            if (reported || longest > m_limitNs) {
                std::fprintf(m_report,
                    "%s: event loop stalled %lld ms (%lld ms more waiting for a CPU, %lld ms of "
                    "it running)\n",
                    m_program.constData(),
                    static_cast<long long>(longest / MsNs),
                    static_cast<long long>(m_longestHoldWaitNs.load() / MsNs),
                    static_cast<long long>(m_longestHoldRunNs.load() / MsNs));
                std::fflush(m_report);
            }
            seenBeat = beat;
            reported = false;
        } else {
            const qint64 held =
                now - beat - BeatMs * MsNs - (guiRunQueueWaitNs() - m_waitAtLastBeatNs.load());
            if (!reported && held > m_limitNs) {
                std::fprintf(m_report,
                    "%s: event loop held up %lld ms (%s)\n",
                    m_program.constData(),
                    static_cast<long long>(held / MsNs),
                    guiThreadState().constData());
                std::fflush(m_report);
                reported = true;
            }
        }
        if (now >= secondEnds) {
            reportSecond();
            secondEnds = now + SecondNs;
        }
    }
}
