#include "platform/WaitEventDispatcher.h"
#include "tests/support/ThreadProbe.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <unistd.h>

using platform::WaitEventDispatcher;

namespace {

// A thread running the dispatcher under test, and a context object living in it.
class Worker
{
public:
    Worker()
    {
        m_thread.setEventDispatcher(new WaitEventDispatcher);
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~Worker()
    {
        m_thread.quit();
        m_thread.wait();
    }

    // Runs f in the worker thread and waits for it.
    template <typename F> void run(F f)
    {
        QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection);
    }
    QObject *context() { return &m_context; }
    QThread *thread() { return &m_thread; }

private:
    QThread m_thread;
    QObject m_context;
};

// The thread is blocked in the dispatcher's futex wait or ppoll with no time-out (the
// syscall's number and arguments as the kernel shows them).
bool sleepsWithoutTimeout(long tid)
{
    const QList<QByteArray> fields = blockedCall(tid);
    if (fields.isEmpty())
        return false;
    const long call = fields[0].toLong();
    if (call == SYS_futex)
        return fields[4] == "0x0";
    if (call == SYS_ppoll)
        return fields[3] == "0x0";
    return false;
}

} // namespace

class tst_WaitEventDispatcher : public QObject
{
    Q_OBJECT

private slots:
    void postedEventsFromManyThreadsAllRun();
    void timersFireInTheirOrderAndStopWhenKilled();
    void repeatingTimerTicksAndMovesWithItsObject();
    void quitEndsTheLoopWhileItSleeps_data();
    void quitEndsTheLoopWhileItSleeps();
    void childProcessesInTheThreadDeliverOutputAndEnd();
    void notifierWakesTheThreadAndIsDroppedWhenDeleted();
};

void tst_WaitEventDispatcher::postedEventsFromManyThreadsAllRun()
{
    Worker worker;
    constexpr int Posters = 4;
    constexpr int PerPoster = 2000;
    std::atomic<int> ran { 0 };
    std::atomic<bool> inWorker { true };
    std::vector<std::unique_ptr<QThread>> posters;
    for (int p = 0; p < Posters; ++p) {
        posters.emplace_back(QThread::create([&] {
            for (int i = 0; i < PerPoster; ++i) {
                QMetaObject::invokeMethod(
                    worker.context(),
                    [&] {
                        if (QThread::currentThread() != worker.thread())
                            inWorker = false;
                        ++ran;
                    },
                    Qt::QueuedConnection);
                if (i % 64 == 0)
                    QThread::usleep(50); // lets the worker fall asleep between bursts
            }
        }));
        posters.back()->start();
    }
    for (auto &poster : posters)
        QVERIFY(poster->wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(ran.load(), Posters * PerPoster, 30000);
    QVERIFY(inWorker);
}

void tst_WaitEventDispatcher::timersFireInTheirOrderAndStopWhenKilled()
{
    Worker worker;
    QStringList fired;
    QMutex firedMutex; // guards fired
    QElapsedTimer clock;
    qint64 lastAt = 0;
    QTimer *killed = nullptr;
    worker.run([&] {
        clock.start();
        for (const int ms : { 120, 40, 80 }) {
            QTimer::singleShot(ms, worker.context(), [&, ms] {
                QMutexLocker lock(&firedMutex);
                fired << QString::number(ms);
                lastAt = clock.elapsed();
            });
        }
        killed = new QTimer(worker.context());
        killed->setInterval(60);
        QObject::connect(killed, &QTimer::timeout, worker.context(), [&] {
            QMutexLocker lock(&firedMutex);
            fired << QStringLiteral("killed");
        });
        killed->start();
        QTimer::singleShot(20, worker.context(), [&] {
            killed->stop();
        });
        // Fires after all of them: by then one stopped by an earlier one would have fired.
        QTimer::singleShot(200, worker.context(), [&] {
            QMutexLocker lock(&firedMutex);
            fired << QStringLiteral("marker");
        });
        // Busy past all of them: they fire by their due times, and the one stopped by an
        // earlier one not at all. The busy thread is what this case is about.
        QThread::msleep(150);
    });
    // A new timer's remaining time is its interval less the time since its start, however long
    // that took here.
    int remaining = -1;
    qint64 took = -1;
    worker.run([&] {
        QElapsedTimer started;
        started.start();
        QTimer later;
        later.start(10000);
        remaining = later.remainingTime();
        took = started.elapsed();
    });
    QVERIFY2(remaining >= 10000 - took - 1 && remaining <= 10000,
        qPrintable(QStringLiteral("%1 ms left after %2 ms").arg(remaining).arg(took)));
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            QMutexLocker lock(&firedMutex);
            return fired;
        }(),
        (QStringList { "40", "80", "120", "marker" }),
        30000);
    QMutexLocker lock(&firedMutex);
    QVERIFY2(lastAt >= 120, qPrintable(QString::number(lastAt)));
}

void tst_WaitEventDispatcher::repeatingTimerTicksAndMovesWithItsObject()
{
    Worker first;
    Worker second;
    std::atomic<int> ticks { 0 };
    std::atomic<QThread *> tickThread { nullptr };
    auto *ticker = new QTimer;
    ticker->setInterval(10);
    QObject::connect(ticker, &QTimer::timeout, [&] {
        tickThread = QThread::currentThread();
        ++ticks;
    });
    ticker->moveToThread(first.thread());
    first.run([&] {
        ticker->start();
    });
    QTRY_VERIFY_WITH_TIMEOUT(ticks.load() >= 5, 30000);
    QCOMPARE(tickThread.load(), first.thread());

    // Moved while running: the timer is handed from one dispatcher to the other.
    first.run([&] {
        ticker->moveToThread(second.thread());
    });
    const int before = ticks.load();
    QTRY_VERIFY_WITH_TIMEOUT(ticks.load() >= before + 5, 30000);
    QCOMPARE(tickThread.load(), second.thread());
    second.run([&] {
        delete ticker;
    });
}

void tst_WaitEventDispatcher::quitEndsTheLoopWhileItSleeps_data()
{
    QTest::addColumn<bool>("withNotifier");
    QTest::newRow("on the futex") << false;
    QTest::newRow("in ppoll with a notifier") << true;
}

void tst_WaitEventDispatcher::quitEndsTheLoopWhileItSleeps()
{
    QFETCH(bool, withNotifier);
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    QThread thread;
    thread.setEventDispatcher(new WaitEventDispatcher);
    QSocketNotifier *notifier = nullptr;
    QSemaphore started;
    std::atomic<long> tid { 0 };
    QObject::connect(
        &thread,
        &QThread::started,
        &thread,
        [&] {
            if (withNotifier)
                notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read);
            tid = currentThreadId();
            started.release();
        },
        Qt::DirectConnection);
    thread.start();
    QVERIFY(started.tryAcquire(1, 5000));
    // Asleep with no time-out: only the quit's wake-up can end the wait below.
    QTRY_VERIFY_WITH_TIMEOUT(sleepsWithoutTimeout(tid), 30000);
    thread.quit();
    QVERIFY(thread.wait(30000));
    delete notifier;
    ::close(fds[0]);
    ::close(fds[1]);
}

void tst_WaitEventDispatcher::childProcessesInTheThreadDeliverOutputAndEnd()
{
    Worker worker;
    // Several in a row: each run registers and drops its own pipes' notifiers.
    for (int run = 0; run < 8; ++run) {
        std::atomic<bool> done { false };
        QByteArray output;
        worker.run([&] {
            auto *process = new QProcess(worker.context());
            QObject::connect(process, &QProcess::readyReadStandardOutput, process, [&, process] {
                output += process->readAllStandardOutput();
            });
            QObject::connect(process,
                QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                process,
                [&, process] {
                    output += process->readAllStandardOutput();
                    process->deleteLater();
                    done = true;
                });
            process->start(QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"), QStringLiteral("sleep 0.1; echo line %1").arg(run) });
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
        QCOMPARE(output, QByteArray("line ") + QByteArray::number(run) + '\n');
    }
}

void tst_WaitEventDispatcher::notifierWakesTheThreadAndIsDroppedWhenDeleted()
{
    Worker worker;
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    std::atomic<int> reads { 0 };
    QSocketNotifier *notifier = nullptr;
    worker.run([&] {
        notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, worker.context());
        QObject::connect(notifier, &QSocketNotifier::activated, worker.context(), [&] {
            char c;
            if (::read(fds[0], &c, 1) == 1)
                ++reads;
        });
    });
    long tid = 0;
    worker.run([&] {
        tid = currentThreadId();
    });
    for (int i = 1; i <= 3; ++i) {
        // Each byte wakes the thread asleep in ppoll on the notifier's descriptor.
        QTRY_VERIFY_WITH_TIMEOUT(blockedCall(tid).value(0).toLong() == SYS_ppoll, 30000);
        QCOMPARE(::write(fds[1], "x", 1), ssize_t(1));
        QTRY_COMPARE_WITH_TIMEOUT(reads.load(), i, 30000);
    }
    // Gone with its object: bytes that come later wake nobody, and a timer still runs.
    worker.run([&] {
        delete notifier;
    });
    QCOMPARE(::write(fds[1], "y", 1), ssize_t(1));
    std::atomic<bool> ticked { false };
    worker.run([&] {
        QTimer::singleShot(20, worker.context(), [&] {
            ticked = true;
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(ticked.load(), 30000);
    QCOMPARE(reads.load(), 3);
    ::close(fds[0]);
    ::close(fds[1]);
}

QTEST_GUILESS_MAIN(tst_WaitEventDispatcher)
#include "tst_WaitEventDispatcher.moc"
