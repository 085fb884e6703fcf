#include "platform/OrderedMutex.h"
#include "platform/ThreadConfinement.h"
#include "tests/support/ChildCase.h"

#include <QThread>
#include <QtTest>

#include <memory>

using platform::assertOwnThread;

namespace {

constexpr const char *Breach = "VEK_THREAD_BREACH";

// A state of the main thread, as a confined model keeps one.
class Confined : public QObject
{
    Q_OBJECT

public:
    Confined() { setObjectName(QStringLiteral("programs")); }
    QString path() const
    {
        assertOwnThread(this);
        return m_path;
    }

private:
    QString m_path = QStringLiteral("/etc/instr/programs/cc");
};

// Runs call in a thread named name and waits for its end.
void inThread(const char *name, const std::function<void()> &call)
{
    std::unique_ptr<QThread> thread(QThread::create(call));
    thread->setObjectName(QString::fromLatin1(name));
    thread->start();
    thread->wait();
}

// Breaches run in a child process (the checker ends the process); by name.
const childcase::Cases &breaches()
{
    static const childcase::Cases cases = {
        { "a confined state read from another thread",
            [] {
                Confined model;
                inThread("reader", [&model] {
                    model.path();
                });
            } },
        { "a worker's state read from the main thread",
            [] {
                Confined model;
                QThread worker;
                worker.setObjectName(QStringLiteral("worker"));
                model.moveToThread(&worker);
                worker.start();
                model.path();
            } },
    };
    return cases;
}

} // namespace

// The thread checker: a confined call in its owner's thread passes, one from another thread
// ends the process naming the call, its site, the object and both threads.
class tst_ThreadConfinement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void ownerThreadPasses();
    void breachEndsTheProcess_data();
    void breachEndsTheProcess();
};

void tst_ThreadConfinement::initTestCase()
{
    if (!platform::OtherThreadWait::checking())
        QSKIP("the checkers are not compiled in (VEK_LOCK_CHECK off)");
}

// In the owner's thread, in the thread an object was moved to, and once that thread has ended
// (its objects have no other user).
void tst_ThreadConfinement::ownerThreadPasses()
{
    Confined model;
    QCOMPARE(model.path(), QStringLiteral("/etc/instr/programs/cc"));

    Confined moved;
    std::unique_ptr<QThread> worker(new QThread);
    moved.moveToThread(worker.get());
    worker->start();
    QString read;
    QMetaObject::invokeMethod(
        &moved,
        [&] {
            read = moved.path();
        },
        Qt::BlockingQueuedConnection);
    QCOMPARE(read, QStringLiteral("/etc/instr/programs/cc"));
    worker->quit();
    QVERIFY(worker->wait());
    QCOMPARE(moved.path(), QStringLiteral("/etc/instr/programs/cc"));
}

void tst_ThreadConfinement::breachEndsTheProcess_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("named");
    QTest::newRow("QObject") << "a confined state read from another thread"
                             << QStringList { "path() at",
                                    "in reader (",
                                    "on Confined \"programs\" (",
                                    "confined to the main thread (" };
    QTest::newRow("moved") << "a worker's state read from the main thread"
                           << QStringList {
                                  "path() at", "in the main thread (", "confined to worker ("
                              };
}

void tst_ThreadConfinement::breachEndsTheProcess()
{
    QFETCH(QString, name);
    QFETCH(QStringList, named);
    QString message;
    QVERIFY2(childcase::endsTheProcess(Breach, name, &message), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("Thread rule breached")), qPrintable(message));
    for (const QString &part : named)
        QVERIFY2(message.contains(part), qPrintable(message));
    // The call's site.
    QVERIFY2(message.contains(QStringLiteral("tst_ThreadConfinement.cpp:")), qPrintable(message));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int child = childcase::runNamed(Breach, breaches());
    if (child >= 0)
        return child;
    tst_ThreadConfinement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ThreadConfinement.moc"
