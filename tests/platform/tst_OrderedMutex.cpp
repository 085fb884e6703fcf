/*
 * Tests the lock-order checker behind OrderedMutex, OrderedLocker, OtherThreadWait and ThreadStop.
 * Eight process-wide mutexes with fixed ranks are taken in the allowed order, or against it. Cases
 * that must pass run in the test process itself. Cases that must breach the order, or close a wait
 * cycle, are lambdas kept by name in breaches(). Each such case is run in a child process through
 * childcase, and the child's message is checked for the lock names, the wait descriptions and how
 * many call sites it cites from this file. main first asks childcase whether this process is such
 * a child, and only otherwise runs the tests.
 */
#include "platform/ChildProcess.h"
#include "platform/CrossThreadRequest.h"
#include "platform/OrderedMutex.h"
#include "platform/ThreadStop.h"
#include "tests/support/ChildCase.h"

#include <QSemaphore>
#include <QWaitCondition>
#include <QtTest>

using platform::CrossThreadRequest;
using platform::LockRank;
using platform::OrderedLocker;
using platform::OrderedMutex;
using platform::OtherThreadWait;
using platform::ThreadStop;

namespace {

// The only mutex here that lets go while its holder is in an OtherThreadWait;
// registryIsLetGoForAWait checks that it is free during the wait and held again after.
OrderedMutex s_registry(
    LockRank::Registry, "registry", OrderedMutex::NonRecursive, OrderedMutex::ReleasedForWaits);
// Recursive, so orderAllows can lock engine twice in one thread without a breach.
OrderedMutex s_engine(LockRank::Engine, "engine", OrderedMutex::Recursive);
OrderedMutex s_shadow(LockRank::Shadow, "shadow");
OrderedMutex s_spi(LockRank::Spi, "spi");
OrderedMutex s_errorQueue(LockRank::ErrorQueue, "error queue");
OrderedMutex s_link(LockRank::ResponderLink, "responder link");
OrderedMutex s_leaf(LockRank::Leaf, "status register");
OrderedMutex s_direct(LockRank::SessionDirect, "session direct-send");

// The tag childcase uses to tell a child process which breach case to run.
constexpr const char *Breach = "VEK_LOCK_BREACH";

// Starts a thread that waits for waitedFor until release (when given) is released, and returns
// it once it is in its wait; without release it never ends (a case's process does). With stop,
// the wait is one the stop ends: the thread is one of the stop's.
QThread *waitingFor(
    QThread *waitedFor, const char *what, ThreadStop *stop = nullptr, QSemaphore *release = nullptr)
{
    // Shared, so the lambda's own copy stays alive for as long as the thread holds it, whichever
    // side finishes first.
    auto inWait = std::make_shared<QSemaphore>();
    QThread *thread = QThread::create([waitedFor, what, stop, inWait, release] {
        if (stop)
            stop->addThread(QThread::currentThread());
        // The wait is registered before inWait is released, so when waitingFor returns, the
        // checker already knows this thread waits for waitedFor.
        OtherThreadWait wait(waitedFor, what, stop);
        inWait->release();
        if (release)
            release->acquire();
        else
            QSemaphore().acquire();
    });
    thread->start();
    inWait->acquire();
    return thread;
}

// Breaches run in a child process (the checker ends the process); by name.
const childcase::Cases &breaches()
{
    // Every lambda here must end its process; if one returns, endsTheProcess reports a failure.
    static const childcase::Cases cases = {
        { "inverted",
            [] {
                OrderedLocker shadow(&s_shadow);
                // Engine ranks before shadow in the order orderAllows walks, so taking it under
                // shadow is inverted.
                OrderedLocker engine(&s_engine);
            } },
        { "same rank twice",
            [] {
                OrderedLocker shadow(&s_shadow);
                // A second mutex of the same rank is a breach even though it is a different
                // object.
                OrderedMutex other(LockRank::Shadow, "other shadow");
                OrderedLocker second(&other);
            } },
        { "timed try against the order",
            [] {
                OrderedLocker spi(&s_spi);
                // A timed try is checked like a lock, unlike the immediate try that orderAllows
                // shows passes.
                if (s_shadow.tryLock(10))
                    s_shadow.unlock();
            } },
        { "error queued while a session sends",
            [] {
                OrderedLocker direct(&s_direct);
                // The allowed order takes the error queue before session direct-send; here it is
                // reversed.
                OrderedLocker queue(&s_errorQueue);
            } },
        { "a lock taken under a leaf",
            [] {
                OrderedLocker leaf(&s_leaf);
                // The leaf is last in the order, so any lock taken under it breaches.
                OrderedLocker queue(&s_errorQueue);
            } },
        { "wait with a lock held",
            [] {
                OrderedLocker engine(&s_engine);
                // Waiting for another thread while holding a lock is a breach even with no target
                // thread named.
                OtherThreadWait wait(nullptr, "a blocking call");
            } },
        { "condition wait with another lock held",
            [] {
                OrderedLocker engine(&s_engine);
                QWaitCondition condition;
                OrderedLocker shadow(&s_shadow);
                // The wait lets shadow go, but engine stays held across it, which the checker
                // rejects.
                s_shadow.wait(condition, QDeadlineTimer(1));
            } },
        { "threads waiting for each other",
            [] {
                QThread *second = waitingFor(QThread::currentThread(), "the first thread");
                // The second thread already waits for this one, so this wait closes a cycle of
                // two.
                OtherThreadWait wait(second, "the second thread");
            } },
        { "a thread waiting for itself",
            [] {
                OtherThreadWait wait(QThread::currentThread(), "this very thread");
            } },
        { "three threads waiting in a ring",
            [] {
                QThread *second = waitingFor(QThread::currentThread(), "the first thread");
                QThread *third = waitingFor(second, "the second thread");
                // The first waits for the third, the third for the second, the second for the
                // first: a ring of three.
                OtherThreadWait wait(third, "the third thread");
            } },
        { "a wait that changes hands into a cycle",
            [] {
                QThread *second = waitingFor(QThread::currentThread(), "the first thread");
                OtherThreadWait wait(nullptr, "a lock that changes hands");
                // The wait starts with no target; naming one later is checked at that point and
                // closes the cycle.
                wait.waitFor(second);
            } },
        { "a request the stop does not end, in a cycle",
            [] {
                // The stop ends no thread's waits: this thread's claim does not hold.
                ThreadStop stop("the test's stop");
                QSemaphore release;
                QThread *waiter = waitingFor(
                    QThread::currentThread(), "the requesting thread", nullptr, &release);
                QObject context;
                // Moved to the waiter so that the request below runs in, and waits for, that
                // thread.
                context.moveToThread(waiter);
                // Interrupted over and over, as a stop's owner does: a request that took the
                // claim would end unrun, and the case would return.
                QSemaphore requested;
                // Interrupts the stop every millisecond until requested is released, so a request
                // that honoured the stop would come back unrun.
                std::unique_ptr<QThread> stopper(QThread::create([&stop, &requested] {
                    do
                        stop.interrupt();
                    while (!requested.tryAcquire(1, 1));
                }));
                stopper->start();
                // This claims the stop ends the wait, but the waiter is not one of the stop's
                // threads, so the checker must end the process here; the lines after it are
                // reached only if it does not.
                CrossThreadRequest::run(
                    &context, [] {}, "work in the waiting thread", &stop);
                requested.release();
                release.release();
                stopper->wait();
                waiter->wait();
            } },
        { "child process with a lock held",
            [] {
                OrderedLocker engine(&s_engine);
                // The launch waits for another thread while engine is held; the message then cites
                // ChildProcess.cpp as the other site.
                platform::ChildProcess::run(QStringLiteral("/bin/no-such-program"), {});
            } },
    };
    return cases;
}

} // namespace

// The lock-order checker: what the order allows passes, every breach ends the process with a
// message naming both locks and both call sites.
class tst_OrderedMutex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void orderAllows();
    void registryIsLetGoForAWait();
    void waitsWithoutACycleAllowed();
    void breachEndsTheProcess_data();
    void breachEndsTheProcess();
    void waitCycleEndsTheProcess_data();
    void waitCycleEndsTheProcess();
};

void tst_OrderedMutex::initTestCase()
{
    // The checker reports whether it was compiled in; without it no breach would end a process, so
    // every test is skipped.
    if (!OtherThreadWait::checking())
        QSKIP("the lock-order checker is not compiled in (VEK_LOCK_CHECK off)");
}

void tst_OrderedMutex::orderAllows()
{
    {
        // The full allowed order, lowest rank first: registry, engine, shadow, spi, responder
        // link, error queue, session direct-send, status register.
        OrderedLocker registry(&s_registry);
        OrderedLocker engine(&s_engine);
        OrderedLocker again(&s_engine); // recursive
        OrderedLocker shadow(&s_shadow);
        // An immediate try under a later lock passes; if it gets the recursive engine, it is
        // unlocked again so the count stays balanced. The expression is true either way.
        QVERIFY(!s_engine.tryLock() || (s_engine.unlock(), true)); // an immediate try is free
        OrderedLocker spi(&s_spi);
        OrderedLocker link(&s_link);
        OrderedLocker queue(&s_errorQueue);
        OrderedLocker direct(&s_direct);
        OrderedLocker leaf(&s_leaf);
    }
    // Out of order, but released in between.
    {
        // Spi is let go at the end of this block, so taking engine afterwards is no inversion.
        OrderedLocker spi(&s_spi);
    }
    OrderedLocker engine(&s_engine);
    engine.unlock();
    OrderedLocker shadow(&s_shadow);
    QWaitCondition condition;
    // With only shadow held, a condition wait on it passes; it times out after 1 ms and returns
    // false.
    QVERIFY(!s_shadow.wait(condition, QDeadlineTimer(1)));
}

void tst_OrderedMutex::registryIsLetGoForAWait()
{
    OrderedLocker registry(&s_registry);
    {
        // While this wait lasts, another thread must be able to take the registry.
        OtherThreadWait wait(nullptr, "another thread");
        bool freeInAnotherThread = false;
        std::unique_ptr<QThread> other(QThread::create([&] {
            freeInAnotherThread = s_registry.tryLock();
            if (freeInAnotherThread)
                s_registry.unlock();
        }));
        other->start();
        QVERIFY(other->wait(10000));
        QVERIFY(freeInAnotherThread);
    }
    bool heldAgain = false;
    std::unique_ptr<QThread> other(QThread::create([&] {
        // After the wait ends, the registry is held by this thread again, so the other thread's
        // try fails.
        heldAgain = !s_registry.tryLock();
        if (!heldAgain)
            s_registry.unlock();
    }));
    other->start();
    QVERIFY(other->wait(10000));
    QVERIFY(heldAgain);
}

// Waits for a thread that waits for a third one, and a wait that closes a ring only through a
// wait the shut-down ends in a thread it stops (an interruptible request), close no cycle.
void tst_OrderedMutex::waitsWithoutACycleAllowed()
{
    // One permit each for idle, second and inRequest, given together at the end.
    QSemaphore release;
    std::unique_ptr<QThread> idle(QThread::create([&release] {
        release.acquire();
    }));
    idle->start();
    std::unique_ptr<QThread> second(waitingFor(idle.get(), "an idle thread", nullptr, &release));
    {
        // This thread waits for second, and second waits for idle: a chain with no cycle.
        OtherThreadWait wait(second.get(), "the second thread");
    }
    ThreadStop stop("the test's stop");
    std::unique_ptr<QThread> inRequest(
        waitingFor(QThread::currentThread(), "this thread, ended by the stop", &stop, &release));
    {
        // This closes a ring only through the wait that the stop ends, so it is allowed.
        OtherThreadWait wait(inRequest.get(), "the thread in a request");
    }
    release.release(3);
    for (QThread *thread : { idle.get(), second.get(), inRequest.get() })
        QVERIFY(thread->wait(30000));
}

void tst_OrderedMutex::breachEndsTheProcess_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("named");
    // The call sites in this file (the other one may be the checked call's own).
    QTest::addColumn<int>("sitesHere");
    QTest::newRow("inverted") << "inverted" << QStringList { "taking engine", "shadow" } << 2;
    QTest::newRow("same rank") << "same rank twice"
                               << QStringList { "taking other shadow", "shadow" } << 2;
    QTest::newRow("timed try") << "timed try against the order"
                               << QStringList { "taking shadow", "spi" } << 2;
    QTest::newRow("session against the queue")
        << "error queued while a session sends"
        << QStringList { "taking error queue", "session direct-send" } << 2;
    QTest::newRow("under a leaf") << "a lock taken under a leaf"
                                  << QStringList { "taking error queue", "status register" } << 2;
    QTest::newRow("wait") << "wait with a lock held"
                          << QStringList { "waiting for another thread (a blocking call)",
                                 "engine" }
                          << 2;
    QTest::newRow("condition") << "condition wait with another lock held"
                               << QStringList { "waiting on a condition of shadow", "engine" } << 2;
    // Only one site is in this file; the other is inside ChildProcess.cpp, and the row names it.
    QTest::newRow("child process") << "child process with a lock held"
                                   << QStringList { "waiting for another thread (child process)",
                                          "ChildProcess.cpp:",
                                          "engine" }
                                   << 1;
}

// A wait for a thread that waits, directly or through others, for the waiting one ends the
// process naming both waits and their call sites; a wait that names its own thread, naming it.
void tst_OrderedMutex::waitCycleEndsTheProcess_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<int>("sitesHere");
    QTest::newRow("two threads") << "threads waiting for each other"
                                 << QStringList { "Thread waits in a cycle",
                                        "waiting for another thread (the second thread)",
                                        "which waits (the first thread)",
                                        "for this thread" }
                                 << 2;
    QTest::newRow("a ring of three") << "three threads waiting in a ring"
                                     << QStringList { "Thread waits in a cycle",
                                            "waiting for another thread (the third thread)",
                                            "which waits (the second thread)",
                                            "through further waits" }
                                     << 2;
    QTest::newRow("changing hands") << "a wait that changes hands into a cycle"
                                    << QStringList { "Thread waits in a cycle",
                                           "waiting for another thread (a lock that changes hands)",
                                           "which waits (the first thread)" }
                                    << 2;
    QTest::newRow("a request the stop does not end")
        << "a request the stop does not end, in a cycle"
        << QStringList { "Thread waits in a cycle",
               "waiting for another thread (work in the waiting thread)",
               "said to be ended by the test's stop, which does not end its thread",
               "which waits (the requesting thread)",
               "for this thread" }
        << 2;
    // A thread waiting on itself names only one wait, so only one site here.
    QTest::newRow("its own thread") << "a thread waiting for itself"
                                    << QStringList { "Thread waits for itself",
                                           "waiting for another thread (this very thread)" }
                                    << 1;
}

void tst_OrderedMutex::waitCycleEndsTheProcess()
{
    QFETCH(QString, name);
    QFETCH(QStringList, named);
    QFETCH(int, sitesHere);
    QString message;
    // Runs the named case in a child process and collects what the checker wrote before the
    // process ended.
    QVERIFY2(childcase::endsTheProcess(Breach, name, &message), qPrintable(message));
    for (const QString &part : named)
        QVERIFY2(message.contains(part), qPrintable(message));
    QCOMPARE(message.count(QStringLiteral("tst_OrderedMutex.cpp:")), sitesHere);
}

void tst_OrderedMutex::breachEndsTheProcess()
{
    QFETCH(QString, name);
    QFETCH(QStringList, named);
    QFETCH(int, sitesHere);
    QString message;
    QVERIFY2(childcase::endsTheProcess(Breach, name, &message), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("Lock order breached")), qPrintable(message));
    for (const QString &part : named)
        QVERIFY2(message.contains(part), qPrintable(message));
    // Both call sites.
    QCOMPARE(message.count(QStringLiteral("tst_OrderedMutex.cpp:")), sitesHere);
}

int main(int argc, char **argv)
{
    // A non-negative result means this process ran a named case, and it becomes the exit code; the
    // QCoreApplication and the tests are never set up.
    const int child = childcase::runNamed(Breach, breaches());
    if (child >= 0)
        return child;
    QCoreApplication app(argc, argv);
    tst_OrderedMutex test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OrderedMutex.moc"
