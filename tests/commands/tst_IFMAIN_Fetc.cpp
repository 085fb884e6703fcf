#include "engine/AcquireTrigger.h"
#include "engine/EngineLock.h"
#include "tests/commands/MessageScript.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// A measurement answer: one real in the "%+0.5E" form, or several joined by ','.
bool isMeasurement(const QByteArray &text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]\\d\\.\\d{5}E[+-]\\d{2,3}(,[+-]\\d\\.\\d{5}E[+-]\\d{2,3})*$"));
    return number.match(QString::fromLatin1(text)).hasMatch();
}

// The receivers of an object's signal: QObject tells them only to the object and its kind.
struct Receivers : QObject
{
    static int of(const QObject *object, const char *signal)
    {
        return (object->*(&Receivers::receivers))(signal);
    }
};

// A message's answer, sent from a thread of its own as the parser runs a client's, while this
// (the acquisition's) thread goes on. *answered is false when none came within a minute.
QByteArray sendAside(BoardParserFixture &fixture, const QByteArray &message, bool *answered)
{
    QByteArray answer;
    std::atomic<bool> done { false };
    std::thread client([&] {
        answer = fixture.scpi(message);
        done = true;
    });
    *answered = QTest::qWaitFor(
        [&done] {
            return done.load();
        },
        60000);
    client.join();
    return answer;
}

} // namespace

// The measurement queries over the instrument's own dictionary and engine on the simulated
// board, run in a thread of their own as the parser runs them, while this (the acquisition's)
// thread goes on: each answers the measurement of the run it waited for.
class tst_IFMAIN_Fetc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void queryAfterAnEarlierRunAnswersItsOwn_data();
    void queryAfterAnEarlierRunAnswersItsOwn();
    void queryAnswersItsRunWhateverStartsNext_data();
    void queryAnswersItsRunWhateverStartsNext();

private:
    BoardParserFixture m_fixture;
};

void tst_IFMAIN_Fetc::initTestCase()
{
    const QString problem = m_fixture.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_IFMAIN_Fetc::cleanupTestCase()
{
    QVERIFY2(m_fixture.stop(), qPrintable(m_fixture.errorString()));
}

void tst_IFMAIN_Fetc::queryAfterAnEarlierRunAnswersItsOwn_data()
{
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<QByteArrayList>("answers"); // a measurement stands as "M"

    QTest::newRow("*OPC?, then MEAS in the same message")
        << QByteArrayList { "INIT:ACQ;*OPC?;:MEAS:CURR?" } << QByteArrayList { "1;M" };
    QTest::newRow("*WAI, then MEAS in the same message")
        << QByteArrayList { "INIT:ACQ;*WAI;:MEAS:VOLT?" } << QByteArrayList { "M" };
    QTest::newRow("*OPC?, then READ in the same message")
        << QByteArrayList { "INIT:ACQ;*OPC?;:READ:CURR?" } << QByteArrayList { "1;M" };
    QTest::newRow("*OPC?, then MEAS in the next message")
        << QByteArrayList { "INIT:ACQ;*OPC?", "MEAS:VOLT?" } << QByteArrayList { "1", "M" };
    QTest::newRow("aborted, then MEAS in the next message")
        << QByteArrayList { "INIT:ACQ;:ABOR:ACQ;*OPC?", "MEAS:VOLT?" }
        << QByteArrayList { "1", "M" };
    QTest::newRow("a bus acquisition aborted, then MEAS")
        << QByteArrayList { "TRIG:ACQ:SOUR BUS;:INIT:ACQ;:ABOR;*OPC?", "MEAS:VOLT?" }
        << QByteArrayList { "1", "M" };
}

// The end of the run before is announced late here: when the acquisition's machine goes idle
// for it, this thread holds the engine until the next query has begun to wait, so that the
// query's own initiate comes only after the announcement. The query takes no end but its own
// run's: it answers that run's measurement, and nothing is queued.
void tst_IFMAIN_Fetc::queryAfterAnEarlierRunAnswersItsOwn()
{
    QFETCH(QByteArrayList, messages);
    QFETCH(QByteArrayList, answers);
    vek::AcquireTrigger *acquire = vek::ELoad::s_pSelf->acquire();
    QStringList errors;
    QCOMPARE(messagescript::send(m_fixture, "*CLS;:ABOR:ACQ;:TRIG:ACQ:SOUR IMM;*OPC?", &errors),
        QByteArray("1"));
    QCOMPARE(errors, QStringList());

    // A measurement query listens to the runs' ends as it begins.
    const auto listening = [acquire] {
        return Receivers::of(acquire, SIGNAL(runEnded(quint64, bool))) > 0;
    };
    QByteArrayList got;
    std::atomic<bool> done { false };
    // Armed by the first run's start: an idle machine announces nothing of it before.
    std::atomic<bool> armed { true };
    bool started = false;
    bool held = false;
    bool neverWaited = false; // the query never began to wait while the engine was held
    const QMetaObject::Connection idle = connect(
        acquire,
        &vek::AcquireTrigger::initchanged,
        this,
        [&](bool measuring) {
            started = started || measuring;
            if (measuring || !started || !armed.exchange(false))
                return;
            vek::engineMutex().lock();
            held = true;
            QElapsedTimer waited;
            waited.start();
            // Bounded only against a query that needs the engine before it listens.
            while (!listening() && !done && !neverWaited) {
                neverWaited = waited.elapsed() > 20000;
                QThread::yieldCurrentThread();
            }
            // Let go once the announcement has gone out.
            QMetaObject::invokeMethod(
                this,
                [&held] {
                    held = false;
                    vek::engineMutex().unlock();
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);

    std::thread client([&] {
        for (const QByteArray &message : messages)
            got << m_fixture.scpi(message);
        done = true;
    });
    const bool finished = QTest::qWaitFor(
        [&done] {
            return done.load();
        },
        60000);
    if (!finished)
        armed = false;
    client.join();
    QTRY_VERIFY(!held);
    disconnect(idle);
    QVERIFY(finished);
    QVERIFY(!neverWaited);

    QCOMPARE(got.size(), answers.size());
    for (int i = 0; i < answers.size(); ++i) {
        const QByteArrayList parts = got.at(i).split(';');
        const QByteArrayList expected = answers.at(i).split(';');
        QCOMPARE(parts.size(), expected.size());
        for (int k = 0; k < parts.size(); ++k) {
            if (expected.at(k) == "M")
                QVERIFY2(isMeasurement(parts.at(k)), parts.at(k).constData());
            else
                QCOMPARE(parts.at(k), expected.at(k));
        }
    }
    QCOMPARE(messagescript::send(m_fixture, "*OPC?", &errors), QByteArray("1"));
    QCOMPARE(errors, QStringList());
    QVERIFY(!acquire->isInitiated());
}

void tst_IFMAIN_Fetc::queryAnswersItsRunWhateverStartsNext_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("bus"); // the next run waits for a bus trigger, or for its delay
    const struct
    {
        const char *name;
        const char *message;
    } queries[] = {
        { "READ, one item", "READ:VOLT?" },
        { "READ, every item", "READ?" },
        { "MEAS", "MEAS:VOLT?" },
        { "FETC waiting for its run", "INIT:ACQ;:FETC:VOLT?" },
    };
    for (const auto &q : queries) {
        for (bool bus : { true, false }) {
            QTest::newRow(qPrintable(
                QStringLiteral("%1, next run %2")
                    .arg(QLatin1String(q.name),
                        bus ? QStringLiteral("on a bus trigger") : QStringLiteral("delayed"))))
                << QByteArray(q.message) << bus;
        }
    }
}

// The query's run ends, and before the query has formed its answer the panel starts the next
// run (here: as the run's end is announced, in the acquisition's thread, ahead of the query's
// own listener), which empties the logger and gives no record meanwhile: it waits for a bus
// trigger, or for its 100 s delay. The query answers its own run's measurement all the same,
// as it answers without a run after it.
void tst_IFMAIN_Fetc::queryAnswersItsRunWhateverStartsNext()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, bus);
    vek::AcquireTrigger *acquire = vek::ELoad::s_pSelf->acquire();
    QStringList errors;
    const QByteArray setup =
        "*CLS;:ABOR:ACQ;:TRIG:ACQ:SOUR IMM;DEL 0;:DATA:FORM CURR,VOLT,POW;*OPC?";
    QCOMPARE(messagescript::send(m_fixture, setup, &errors), QByteArray("1"));
    // The load is off: every run measures the source's open-circuit voltage alike.
    bool answered = false;
    const QByteArray alone = sendAside(m_fixture, message, &answered);
    QVERIFY(answered);
    QVERIFY2(isMeasurement(alone), alone.constData());
    errors << takeErrorDetails();
    QCOMPARE(errors, QStringList());

    std::atomic<bool> armed { true };
    quint64 next = 0;
    int started = 1;
    const QMetaObject::Connection ended = connect(
        acquire,
        &vek::AcquireTrigger::runEnded,
        this,
        [&](quint64, bool complete) {
            if (!complete || !armed.exchange(false))
                return;
            if (bus)
                acquire->setTriggerSources(
                    vek::AcquireTrigger::TrigAcquireSources(ioc::IoControl::tasBus));
            else
                acquire->setTriggerDelay(100.0);
            started = acquire->initiateRun(&next);
        },
        Qt::DirectConnection);
    const QByteArray answer = sendAside(m_fixture, message, &answered);
    disconnect(ended);
    QVERIFY(answered);
    QVERIFY(!armed);
    QCOMPARE(started, 0);
    QCOMPARE(acquire->initiatedRun(), next);
    QCOMPARE(answer, alone);
    QCOMPARE(messagescript::send(m_fixture, "ABOR:ACQ;*OPC?", &errors), QByteArray("1"));
    QCOMPARE(errors, QStringList());
}

QTEST_MAIN(tst_IFMAIN_Fetc)
#include "tst_IFMAIN_Fetc.moc"
