#include "bringup/EventLoopProbe.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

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

// Marks the loop's wait for events over at the first event it delivers: the dispatcher tells
// its wait's end (awake()) only after it has dispatched what ended it.
class WakeFilter : public QObject
{
public:
    explicit WakeFilter(std::atomic<bool> *idle)
        : m_idle(idle)
    { }

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        m_idle->store(false, std::memory_order_relaxed);
        return false;
    }

private:
    std::atomic<bool> *const m_idle;
};

} // namespace

EventLoopProbe::ThreadLook EventLoopProbe::lookAt(long threadId)
{
    ThreadLook look;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", threadId);
    if (FILE *file = std::fopen(path, "re")) {
        unsigned long long running = 0;
        unsigned long long waiting = 0;
        unsigned long long scheduledIn = 0;
        if (std::fscanf(file, "%llu %llu %llu", &running, &waiting, &scheduledIn) == 3) {
            look.runningNs = qint64(running);
            look.waitingNs = qint64(waiting);
            look.scheduledIn = scheduledIn;
        }
        std::fclose(file);
    }
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", threadId);
    if (FILE *file = std::fopen(path, "re")) {
        // "tid (name) S ...": the state follows the last ')', the name may hold anything.
        char fields[512];
        const size_t n = std::fread(fields, 1, sizeof fields - 1, file);
        fields[n] = 0;
        const char *close = std::strrchr(fields, ')');
        if (close && close[1] == ' ' && close[2])
            look.state = close[2];
        std::fclose(file);
    }
    return look;
}

EventLoopProbe::EventLoopProbe(int limitMs, FILE *report, Looker looker)
    : m_limitNs(qint64(limitMs) * MsNs)
    , m_report(report)
    , m_program(QCoreApplication::applicationName().toLocal8Bit())
    , m_guiThreadId(long(syscall(SYS_gettid)))
    , m_looker(looker ? std::move(looker) : Looker(lookAt))
    , m_beat(std::make_unique<QTimer>())
{
    m_beat->setTimerType(Qt::PreciseTimer);
    m_beat->setInterval(int(BeatMs));
    QObject::connect(m_beat.get(), &QTimer::timeout, m_beat.get(), [this] {
        beat();
    });
    // The loop's own wait for events is no hold: only a sleep outside it counts. It lasts from
    // the dispatcher's aboutToBlock() to the first event delivered or its awake().
    if (QCoreApplication *application = QCoreApplication::instance()) {
        m_wakeFilter = std::make_unique<WakeFilter>(&m_idle);
        application->installEventFilter(m_wakeFilter.get());
    }
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_beat.get(), [this] {
            m_idle.store(true);
        });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, m_beat.get(), [this] {
            m_idle.store(false);
        });
    }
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
    const ThreadLook look = m_looker(m_guiThreadId);
    // A blocked stretch counted from here on belongs to the next hold.
    platform::OrderedLocker lock(&m_beatMutex);
    const qint64 last = m_lastBeatNs.load();
    if (last != 0) {
        const qint64 past = now - last - BeatMs * MsNs;
        const qint64 held = programHoldNs(past, look);
        m_holds[size_t(std::min<qint64>(held / MsNs, HoldCounts - 1))].fetch_add(1);
        raiseTo(m_secondLongestNs, held);
        // Of holds the program made as little of, the longest tells the most.
        if (held > m_longest.programNs || (held == m_longest.programNs && past > m_longest.pastNs))
            m_longest = Hold { held, past, look.runningNs - m_runAtLastBeatNs };
    }
    m_blockedAtLastBeatNs = m_blockedNs;
    m_waitAtLastBeatNs = look.waitingNs;
    m_runAtLastBeatNs = look.runningNs;
    m_lastBeatNs.store(now);
}

qint64 EventLoopProbe::programHoldNs(qint64 pastNs, const ThreadLook &look) const
{
    const qint64 cpuWait = look.waitingNs - m_waitAtLastBeatNs;
    // Without the thread's state, all but the wait the kernel has booked is the program's.
    if (look.state == 0)
        return std::max<qint64>(0, pastNs - cpuWait);
    const qint64 ran = look.runningNs - m_runAtLastBeatNs;
    const qint64 slept = m_blockedNs - m_blockedAtLastBeatNs;
    return std::max<qint64>(0, std::min(pastNs - cpuWait, ran + slept - BeatMs * MsNs));
}

void EventLoopProbe::lookAtGuiThread(Look *last)
{
    Look now;
    now.thread = m_looker(m_guiThreadId);
    now.idle = m_idle.load();
    now.atNs = monotonicNs();
    now.beatNs = m_lastBeatNs.load();
    const auto asleep = [](const Look &look) {
        return !look.idle && (look.thread.state == 'S' || look.thread.state == 'D');
    };
    // Asleep at both looks and never put on a CPU between them: asleep throughout.
    if (last->atNs != 0 && asleep(*last) && asleep(now)
        && now.thread.scheduledIn == last->thread.scheduledIn) {
        platform::OrderedLocker lock(&m_beatMutex);
        if (m_lastBeatNs.load() == last->beatNs)
            m_blockedNs += now.atNs - last->atNs;
    }
    *last = now;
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
    Look look;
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
        lookAtGuiThread(&look);
        if (beat != seenBeat) {
            Hold longest;
            {
                platform::OrderedLocker lock(&m_beatMutex);
                longest = std::exchange(m_longest, Hold());
            }
            if (reported || longest.programNs > m_limitNs) {
                std::fprintf(m_report,
                    "%s: event loop stalled %lld ms (%lld ms more waiting for a CPU, %lld ms of "
                    "it running)\n",
                    m_program.constData(),
                    static_cast<long long>(longest.programNs / MsNs),
                    static_cast<long long>((longest.pastNs - longest.programNs) / MsNs),
                    static_cast<long long>(std::min(longest.programNs, longest.ranNs) / MsNs));
                std::fflush(m_report);
            }
            seenBeat = beat;
            reported = false;
        } else {
            // The same figure as far as it has come: the thread's work and sleep so far.
            qint64 held = 0;
            {
                platform::OrderedLocker lock(&m_beatMutex);
                held = programHoldNs(now - beat - BeatMs * MsNs, look.thread);
            }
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
