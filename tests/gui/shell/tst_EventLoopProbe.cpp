#include "bringup/EventLoopProbe.h"
#include "tests/support/StallReport.h"
#include "tests/support/ThreadProbe.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The event-loop probe of Vek3r --stall-report: what it writes while its GUI thread is held.
class tst_EventLoopProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void holdUpIsReportedWhileItLastsAndWhenItEnds();
    void aHoldTellsTheThreadsWorkFromItsWaits();
    void aBlockedThreadHoldsTheLoopABusyMachineDoesNot_data();
    void aBlockedThreadHoldsTheLoopABusyMachineDoesNot();
    void aHoldSpentRunnableIsNoneEvenBeforeTheKernelBooksIt();
    void freeRunningLoopAndShortHoldsAreNotReported();
    void theStartBeforeTheLoopRunsIsNotReported();
    void eachSecondCountsItsBeatsByTheirHold();
    void aProbeThatRunsLateSeesNoHoldOfTheLoop();

private:
    // What the probe wrote so far.
    QString reported();
    // Holds the loop past the limit and checks that this hold is the only one reported.
    void expectOnlyTheMarkerHold(int limitMs);

    FILE *m_file = nullptr;
};

void tst_EventLoopProbe::init()
{
    m_file = std::tmpfile();
    QVERIFY(m_file);
}

void tst_EventLoopProbe::cleanup()
{
    std::fclose(m_file);
}

QString tst_EventLoopProbe::reported()
{
    std::fflush(m_file);
    std::rewind(m_file);
    QByteArray text;
    char chunk[256];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, m_file)) > 0;)
        text.append(chunk, int(n));
    std::fseek(m_file, 0, SEEK_END);
    return QString::fromLatin1(text);
}

void tst_EventLoopProbe::holdUpIsReportedWhileItLastsAndWhenItEnds()
{
    // The lines name the program the probe runs in, here the headless one.
    const QString name = QCoreApplication::applicationName();
    const auto restoreName = qScopeGuard([&name] {
        QCoreApplication::setApplicationName(name);
    });
    QCoreApplication::setApplicationName(QStringLiteral("vek-remote"));
    EventLoopProbe probe(50, m_file);
    QTRY_VERIFY_WITH_TIMEOUT(probe.isWatching(), 30000);
    // The GUI thread asleep, as in a wait for another thread: the hold under test.
    QThread::msleep(400);
    QTRY_VERIFY_WITH_TIMEOUT(reported().contains(QLatin1String("stalled")), 30000);
    const QString text = reported();
    QVERIFY2(text.contains(QLatin1String("vek-remote: event loop held up")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("vek-remote: event loop stalled")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("Vek3r")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("state S")), qPrintable(text));
    const QRegularExpressionMatch stall =
        QRegularExpression(QStringLiteral("stalled (\\d+) ms")).match(text);
    QVERIFY(stall.hasMatch());
    // The hold less the time it waited for a CPU: about the sleep.
    QVERIFY2(
        stall.captured(1).toInt() >= 300 && stall.captured(1).toInt() <= 600, qPrintable(text));
    QCOMPARE(text.count(QLatin1String("stalled")), 1);
}

// A hold the GUI thread spends working counts as its running time, one it spends asleep (waiting
// for another thread or process) does not: the work a hold cost the program, whatever the
// machine's load made it last.
void tst_EventLoopProbe::aHoldTellsTheThreadsWorkFromItsWaits()
{
    const auto running = [this] {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("stalled \\d+ ms \\(\\d+ ms more waiting for a CPU, "
                                              "(\\d+) ms of it running\\)"))
                .match(reported());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    {
        EventLoopProbe probe(50, m_file);
        QTRY_VERIFY_WITH_TIMEOUT(probe.isWatching(), 30000);
        QThread::msleep(400);
        QTRY_VERIFY_WITH_TIMEOUT(running() >= 0, 30000);
        QVERIFY2(running() < 50, qPrintable(reported()));
    }
    std::fclose(m_file);
    m_file = std::tmpfile();
    QVERIFY(m_file);
    EventLoopProbe probe(50, m_file);
    QTRY_VERIFY_WITH_TIMEOUT(probe.isWatching(), 30000);
    // 300 ms of this thread's own time on a CPU, however long the machine makes that last.
    timespec start {};
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < 300);
    QTRY_VERIFY_WITH_TIMEOUT(running() >= 0, 30000);
    QVERIFY2(running() >= 250, qPrintable(reported()));
}

namespace {

// Holds of the GUI thread for the case below, each given what it needs to end.
using Hold = std::function<void()>;

// The hold run by the event loop, in a slot it dispatches once it has waited for events.
Hold fromTheLoop(const Hold &hold)
{
    return [hold] {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, [&loop, &hold] {
            hold();
            loop.quit();
        });
        loop.exec();
    };
}

constexpr unsigned BlockedMs = 600;

void asleep()
{
    QThread::msleep(BlockedMs);
}

// Waiting for a lock that another thread holds for the time.
void waitingOnALock()
{
    std::mutex mutex;
    std::promise<void> locked;
    std::thread holder([&] {
        const std::lock_guard<std::mutex> hold(mutex);
        locked.set_value();
        QThread::msleep(BlockedMs);
    });
    locked.get_future().wait();
    mutex.lock();
    mutex.unlock();
    holder.join();
}

// Reading a socket that another thread writes to after the time.
void waitingOnASocket()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return;
    std::thread writer([&ends] {
        QThread::msleep(BlockedMs);
        const char byte = 'x';
        (void)!::write(ends[1], &byte, 1);
    });
    char byte = 0;
    (void)!::read(ends[0], &byte, 1);
    writer.join();
    ::close(ends[0]);
    ::close(ends[1]);
}

// 50 ms of this thread's own work on a CPU that three busy threads share with it: the hold
// lasts several times that, most of it waiting for the CPU.
void workingOnABusyCpu()
{
    cpu_set_t own;
    CPU_ZERO(&own);
    if (::sched_getaffinity(0, sizeof own, &own) != 0)
        return;
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &own))
        ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    std::atomic<bool> done { false };
    std::atomic<int> pinned { 0 };
    std::vector<std::thread> busy;
    for (int i = 0; i < 3; ++i) {
        busy.emplace_back([&] {
            ::sched_setaffinity(0, sizeof one, &one);
            ++pinned;
            while (!done.load()) { }
        });
    }
    ::sched_setaffinity(0, sizeof one, &one);
    while (pinned.load() < 3)
        std::this_thread::yield();
    timespec start {};
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < 50);
    done = true;
    for (std::thread &t : busy)
        t.join();
    ::sched_setaffinity(0, sizeof own, &own);
}

} // namespace

Q_DECLARE_METATYPE(Hold)

void tst_EventLoopProbe::aBlockedThreadHoldsTheLoopABusyMachineDoesNot_data()
{
    QTest::addColumn<Hold>("hold");
    QTest::addColumn<bool>("held"); // judged a hold of the loop
    QTest::newRow("asleep") << Hold(asleep) << true;
    QTest::newRow("waiting on a lock") << Hold(waitingOnALock) << true;
    QTest::newRow("waiting on a socket") << Hold(waitingOnASocket) << true;
    QTest::newRow("working on a busy CPU") << Hold(workingOnABusyCpu) << false;
    // As the program's own work runs: in a slot its loop dispatched, right out of its wait.
    QTest::newRow("asleep in a slot") << fromTheLoop(asleep) << true;
    QTest::newRow("waiting on a lock in a slot") << fromTheLoop(waitingOnALock) << true;
    QTest::newRow("working on a busy CPU in a slot") << fromTheLoop(workingOnABusyCpu) << false;
}

// The flood rows' judgement (StallReport) of a hold the probe settled: a thread blocked 0.6 s
// holds the loop, one that did 50 ms of work while the machine kept it from a CPU does not,
// however long that made the hold last.
void tst_EventLoopProbe::aBlockedThreadHoldsTheLoopABusyMachineDoesNot()
{
    QFETCH(Hold, hold);
    QFETCH(bool, held);
    constexpr int JudgedMs = 100; // the flood rows' limit
    // Below the work's 50 ms: its hold is settled in the report too.
    EventLoopProbe probe(20, m_file);
    QTRY_VERIFY_WITH_TIMEOUT(probe.isWatching(), 30000);
    // The longest settled hold, CPU wait included.
    const auto longestHold = [this] {
        static const QRegularExpression settled(
            QStringLiteral("stalled (\\d+) ms \\((\\d+) ms more waiting for a CPU"));
        int longest = 0;
        for (auto it = settled.globalMatch(reported()); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            longest = std::max(longest, m.captured(1).toInt() + m.captured(2).toInt());
        }
        return longest;
    };
    hold();
    // Once the hold is settled: it lasted past the limit, whatever it was spent on.
    QTRY_VERIFY_WITH_TIMEOUT(longestHold() > JudgedMs, 30000);
    QVERIFY2(
        StallReport::holdsOver(reported(), JudgedMs).isEmpty() != held, qPrintable(reported()));
}

// A thread woken, or throttled, is runnable before the kernel queues it, and its wait for a CPU
// is booked only once it runs: a hold it spends so (here told by the look at it, as the kernel
// shows it then: runnable, no time on a CPU, no wait booked) is no hold of the program, neither
// while it lasts nor settled, though it lasts past the limit with no wait booked. The same hold
// spent asleep is one.
void tst_EventLoopProbe::aHoldSpentRunnableIsNoneEvenBeforeTheKernelBooksIt()
{
    constexpr int LimitMs = 20;
    constexpr int JudgedMs = 100; // the flood rows' limit
    std::atomic<bool> runnable { false };
    std::mutex frozenMutex;
    EventLoopProbe::ThreadLook frozen;
    const EventLoopProbe::Looker looker = [&](long thread) {
        const EventLoopProbe::ThreadLook look = EventLoopProbe::lookAt(thread);
        const std::lock_guard<std::mutex> lock(frozenMutex);
        if (!runnable)
            return frozen = look;
        EventLoopProbe::ThreadLook seen = frozen;
        seen.state = 'R';
        return seen;
    };
    {
        EventLoopProbe probe(LimitMs, m_file, looker);
        QTRY_VERIFY_WITH_TIMEOUT(probe.isWatching(), 30000);
        runnable = true;
        QThread::msleep(300);
        runnable = false;
        QTest::qWait(50); // the loop beating again
        expectOnlyTheMarkerHold(LimitMs);
    }
    std::fclose(m_file);
    m_file = std::tmpfile();
    QVERIFY(m_file);
    EventLoopProbe probe(LimitMs, m_file, looker);
    QTRY_VERIFY_WITH_TIMEOUT(probe.isWatching(), 30000);
    QThread::msleep(300);
    QTRY_VERIFY_WITH_TIMEOUT(reported().contains(QLatin1String("stalled")), 30000);
    QVERIFY2(!StallReport::holdsOver(reported(), JudgedMs).isEmpty(), qPrintable(reported()));
}

void tst_EventLoopProbe::freeRunningLoopAndShortHoldsAreNotReported()
{
    EventLoopProbe probe(150, m_file);
    QTRY_VERIFY_WITH_TIMEOUT(probe.isWatching(), 30000);
    // Short holds with the loop running in between: the holds under test.
    for (int i = 0; i < 5; ++i) {
        QThread::msleep(30);
        QTest::qWait(40); // the loop beating between the holds
    }
    expectOnlyTheMarkerHold(150);
}

void tst_EventLoopProbe::expectOnlyTheMarkerHold(int limitMs)
{
    // A hold past the limit after the ones that must not count: its report follows theirs, so
    // once it is there, it is the only one.
    QThread::msleep(unsigned(2 * limitMs + 100));
    QTRY_VERIFY_WITH_TIMEOUT(reported().contains(QLatin1String("stalled")), 30000);
    const QString text = reported();
    QCOMPARE(text.count(QLatin1String("held up")), 1);
    QCOMPARE(text.count(QLatin1String("stalled")), 1);
    const QRegularExpressionMatch stall =
        QRegularExpression(QStringLiteral("stalled (\\d+) ms")).match(text);
    QVERIFY(stall.hasMatch());
    QVERIFY2(stall.captured(1).toInt() > limitMs, qPrintable(text));
}

void tst_EventLoopProbe::theStartBeforeTheLoopRunsIsNotReported()
{
    EventLoopProbe probe(50, m_file);
    // Built, but no event loop has run its timer yet (the window being built at start): the
    // hold under test.
    QThread::msleep(300);
    QTRY_VERIFY_WITH_TIMEOUT(probe.isWatching(), 30000);
    expectOnlyTheMarkerHold(50);
}

void tst_EventLoopProbe::eachSecondCountsItsBeatsByTheirHold()
{
    EventLoopProbe probe(1000, m_file);
    QTRY_VERIFY_WITH_TIMEOUT(probe.isWatching(), 30000);
    // One hold of the loop, below the report's limit: the second's figures still count it.
    QThread::msleep(150);
    static const QRegularExpression second(QStringLiteral(
        "event loop second: (\\d+) beats, longest hold (\\d+) ms, holds((?: \\d+:\\d+)*)\n"));
    // The second in which the hold ended.
    QRegularExpressionMatch seen;
    const auto holdCounted = [&] {
        for (auto it = second.globalMatch(reported()); it.hasNext();) {
            seen = it.next();
            if (seen.captured(2).toInt() >= 100)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(holdCounted(), 30000);
    int beats = 0;
    int held = 0;
    for (const QString &pair : seen.captured(3).split(' ', Qt::SkipEmptyParts)) {
        beats += pair.section(':', 1).toInt();
        if (pair.section(':', 0, 0).toInt() >= 100)
            held += pair.section(':', 1).toInt();
    }
    QCOMPARE(beats, seen.captured(1).toInt());
    QCOMPARE(held, 1);
    QVERIFY(!reported().contains(QLatin1String("held up")));
}

// The probe's own thread may run late on a loaded machine (here its report blocks): each beat
// measures its hold in the loop's thread, so the loop running on meanwhile is no hold.
void tst_EventLoopProbe::aProbeThatRunsLateSeesNoHoldOfTheLoop()
{
    int ends[2];
    QVERIFY(::pipe(ends) == 0);
    const auto closeEnds = qScopeGuard([&ends] {
        ::close(ends[0]);
    });
    // Full, so that the probe's first report blocks until this thread reads.
    QVERIFY(::fcntl(ends[1], F_SETFL, O_NONBLOCK) == 0);
    const QByteArray filler(4096, 'x');
    while (::write(ends[1], filler.constData(), size_t(filler.size())) > 0) { }
    QVERIFY(::fcntl(ends[1], F_SETFL, 0) == 0);
    FILE *report = ::fdopen(ends[1], "w");
    QVERIFY(report);
    QByteArray text;
    const auto drain = [&] {
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        char chunk[4096];
        for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;)
            text.append(chunk, int(n));
        text.replace('x', QByteArray());
    };
    {
        EventLoopProbe probe(100, report);
        const auto unblock = qScopeGuard(drain); // before the probe goes, whatever failed
        QTRY_VERIFY_WITH_TIMEOUT(probe.isWatching(), 30000);
        // Blocked in its report's write while the loop beats on, for more than the limit: 40
        // turns of this loop, each of 10 ms at least.
        const auto probeBlocked = [&ends] {
            QDir tasks(QStringLiteral("/proc/self/task"));
            for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QList<QByteArray> call = blockedCall(task.toLong());
                if (call.value(0) == "1" && call.value(1).toLongLong(nullptr, 16) == ends[1])
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(probeBlocked(), 30000);
        for (int turn = 0; turn < 40; ++turn)
            QTest::qWait(10);
        QVERIFY(probeBlocked());
        // Let it write again; its next second follows the one it was held in.
        QTRY_VERIFY_WITH_TIMEOUT((drain(), text.count("event loop second:") >= 2), 30000);
    }
    std::fclose(report);
    drain();
    // A loaded machine may hold this loop for real meanwhile; such a hold is one the beats
    // measured too. The probe's own lateness would be a stall longer than any of theirs.
    const auto longest = [&text](const char *pattern) {
        int ms = 0;
        for (auto it =
                 QRegularExpression(QLatin1String(pattern)).globalMatch(QString::fromLatin1(text));
             it.hasNext();)
            ms = std::max(ms, it.next().captured(1).toInt());
        return ms;
    };
    QVERIFY2(longest("stalled (\\d+) ms") <= longest("longest hold (\\d+) ms"), text.constData());
}

QTEST_GUILESS_MAIN(tst_EventLoopProbe)
#include "tst_EventLoopProbe.moc"
