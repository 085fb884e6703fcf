/*
 * Drives load-switching, protection, cut-off and terminal settings through a BoardParserFixture
 * started once in initTestCase() and stopped in cleanupTestCase(). script_data() rows hold a setup
 * message, a message under test, its answer and the expected errors, and messagescript::run
 * executes them. Before each test, init() switches the watchdog off, sets its delay to 60 and
 * clears the error queue, so rows querying the delay see 60. Two tests use the parser, load and
 * value-registry singletons directly: one checks the parser's watchdog period, the other that a
 * protection clear releases the registry while it waits.
 */
#include "engine/Basic.h"
#include "engine/ELoad.h"
#include "engine/Status.h"
#include "platform/OrderedMutex.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOValueManager.h"
#include "tests/commands/MessageScript.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

// The load-switching, protection, cut-off and terminal settings as message scripts over the
// instrument's own dictionary and engine (on the simulated board): a setup message, then
// the message under test; its answer and the error-queue entries ("code detail").
class tst_OutputValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // QtTest runs slots in declaration order, so this must stay ahead of script(), whose
    // "signal-output protections" row changes the list to OC,UV.
    void signalOutputListStartsFull();
    void init();
    void script_data();
    void script();
    void watchdogDelayArmsOnlyWhenOn();
    void protectionClearLetsTheRegistryGoWhileItPauses();

private:
    QByteArray send(const QByteArray &message, QStringList *errors)
    {
        return messagescript::send(m_fixture, message, errors);
    }

    BoardParserFixture m_fixture;
};

void tst_OutputValues::initTestCase()
{
    // An empty string means the fixture started; otherwise it holds the reason, shown by QVERIFY2.
    const QString problem = m_fixture.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_OutputValues::cleanupTestCase()
{
    QVERIFY2(m_fixture.stop(), qPrintable(m_fixture.errorString()));
}

// Runs first: nothing has set the list yet.
void tst_OutputValues::signalOutputListStartsFull()
{
    QStringList errors;
    QCOMPARE(send("SYST:CONF:SOUT:PROT?", &errors), QByteArray("NONE,OC,OP,UV,WDOG"));
    QCOMPARE(errors, QStringList());
}

void tst_OutputValues::init()
{
    QStringList ignored;
    // The delay of 60 is what "watchdog delay of 0" expects to read back after its 0 is refused.
    send("OUTP:PROT:WDOG OFF;:OUTP:PROT:WDOG:DEL 60", &ignored);
    zo4882::s_systErrCue.clear();
}

void tst_OutputValues::script_data()
{
    messagescript::addColumns();

    // A null array means no setup message for a row, or no answer expected.
    const QByteArray none;
    const QStringList ok;

    // Protections: the action and the trip state are one setting.
    QTest::newRow("current trip action is the trip state")
        << QByteArray("CURR:PROT:STAT OFF") << QByteArray("CURR:PROT:ACT TRIP;:CURR:PROT:STAT?")
        << QByteArray("1") << ok;
    // Setting the state off reads back as the limit action, the reverse of the row above.
    QTest::newRow("current state off is the limit action")
        << QByteArray("CURR:PROT:ACT TRIP") << QByteArray("CURR:PROT:STAT OFF;:CURR:PROT:ACT?")
        << QByteArray("LIM") << ok;
    QTest::newRow("power trip action is the trip state")
        << QByteArray("POW:PROT:STAT OFF") << QByteArray("POW:PROT:ACT TRIP;:POW:PROT:STAT?;ACT?")
        << QByteArray("1;TRIP") << ok;
    QTest::newRow("protection action keyword") << none << QByteArray("CURR:PROT:ACT HIGH") << none
                                               << QStringList { "-224 CURR:PROT:ACT HIGH" };
    // Unlike current and power, TRIP leaves the under-voltage state at 0 until STAT ON sets it.
    QTest::newRow("under-voltage state and trip are two settings")
        << QByteArray("VOLT:PROT:STAT OFF;ACT LIM")
        << QByteArray("VOLT:PROT:ACT TRIP;STAT?;ACT?;STAT ON;STAT?") << QByteArray("0;TRIP;1")
        << ok;
    QTest::newRow("over-current level")
        << none << QByteArray("CURR:PROT 1.5;PROT?") << QByteArray("+1.50000E+00") << ok;
    // The refused 1E6 gives -222 and leaves the 1.5 from the setup.
    QTest::newRow("over-current level beyond its maximum")
        << QByteArray("CURR:PROT 1.5") << QByteArray("CURR:PROT 1E6;PROT?")
        << QByteArray("+1.50000E+00") << QStringList { "-222 CURR:PROT 1E6" };

    // Watchdog.
    QTest::newRow("watchdog delay of 0")
        << none << QByteArray("OUTP:PROT:WDOG:DEL 0;DEL?") << QByteArray("+6.00000E+01")
        << QStringList { "-222 OUTP:PROT:WDOG:DEL 0" };
    // DEL? MAX answers 3600, one hour, while 3601 is refused.
    QTest::newRow("watchdog delay beyond an hour")
        << none << QByteArray("OUTP:PROT:WDOG:DEL 3601;DEL? MAX") << QByteArray("+3.60000E+03")
        << QStringList { "-222 OUTP:PROT:WDOG:DEL 3601" };

    // Cut-offs.
    QTest::newRow("elapsed time in whole seconds")
        << none << QByteArray("OUTP:CUTO:ETIM 12.6;ETIM?;ETIM 12.4;ETIM?")
        << QByteArray("+1.30000E+01;+1.20000E+01") << ok;
    // The elapsed-time row before this one expects rounding to whole seconds: 12.6 reads 13, 12.4
    // reads 12.
    QTest::newRow("elapsed time state")
        << none << QByteArray("OUTP:CUTO:ETIM:STAT ON;STAT?;STAT OFF;STAT?") << QByteArray("1;0")
        << ok;
    // 3600001 is refused and the 5 from the setup stays.
    QTest::newRow("elapsed time beyond its maximum")
        << QByteArray("OUTP:CUTO:ETIM 5") << QByteArray("OUTP:CUTO:ETIM 3600001;ETIM?")
        << QByteArray("+5.00000E+00") << QStringList { "-222 OUTP:CUTO:ETIM 3600001" };
    // 2.51234 reads back as 2.51, a step of 0.01 by the expected answer.
    QTest::newRow("cut-off voltage to the step")
        << none << QByteArray("OUTP:CUTO:VOLT 2.51234;VOLT?;VOLT:STAT ON;STAT?")
        << QByteArray("+2.51000E+00;1") << ok;
    QTest::newRow("cut-off voltage beyond its maximum")
        << QByteArray("OUTP:CUTO:VOLT 2") << QByteArray("OUTP:CUTO:VOLT 100000;VOLT?")
        << QByteArray("+2.00000E+00") << QStringList { "-222 OUTP:CUTO:VOLT 100000" };
    QTest::newRow("capacity and energy states")
        << none
        << QByteArray("OUTP:CUTO:CAP:STAT ON;STAT?;:OUTP:CUTO:ENER:STAT ON;STAT?;STAT OFF;STAT?")
        << QByteArray("1;1;0") << ok;

    // Mutual sync, without a partner.
    QTest::newRow("m-sync without a link")
        << none << QByteArray("OUTP:MSYN ON;:OUTP:MSYN:ACC ON;ACC?;:SYST:CONF:MSYN:IND?")
        << QByteArray("0;0") << QStringList { "110 OUTP:MSYN ON", "110 OUTP:MSYN:ACC ON" };
    // With no set form the message is refused with -113 and answers nothing.
    QTest::newRow("m-sync indicator has no setting")
        << none << QByteArray("SYST:CONF:MSYN:IND 1") << none
        << QStringList { "-113 SYST:CONF:MSYN:IND 1" };

    // Terminal configuration.
    QTest::newRow("power-on state")
        << none << QByteArray("OUTP:PON:STAT RCL0;STAT?;STAT AUTO;STAT?") << QByteArray("RCL0;AUTO")
        << ok;
    QTest::newRow("external logic answers to INPut too")
        << none << QByteArray("OUTP:EXT:LOG NEG;LOG?;:INP:EXT:LOG POS;LOG?")
        << QByteArray("NEG;POS") << ok;
    QTest::newRow("digital2 direction")
        << none << QByteArray("SYST:CONF:DIGITAL2:DIR OUTP;DIR?;DIR INP;DIR?")
        << QByteArray("OUTP;INP") << ok;
    QTest::newRow("signal-output protections")
        << none << QByteArray("SYST:CONF:SOUT:PROT OC,UV;PROT?") << QByteArray("OC,UV") << ok;
    // The error detail here is "not available", not the message text.
    QTest::newRow("triggered load switch not built")
        << none << QByteArray("OUTP:TRIG ON") << none << QStringList { "-200 not available" };
    QTest::newRow("protection clear")
        << none << QByteArray("OUTP:PROT:CLE;:OUTP?") << QByteArray("0") << ok;
}

void tst_OutputValues::script()
{
    messagescript::run(m_fixture);
}

// A delay set while the watchdog is off leaves the parser's watchdog off; switching it on arms
// it with that delay, and a refused delay changes nothing.
void tst_OutputValues::watchdogDelayArmsOnlyWhenOn()
{
    zo4882::ZO4882Parser *parser = zo4882::ZO4882Parser::s_pSelf;
    QVERIFY(parser);
    QStringList errors;
    send("OUTP:PROT:WDOG:DEL 10", &errors);
    QCOMPARE(parser->watchDogPeriod(), 0);
    QCOMPARE(send("OUTP:PROT:WDOG ON;WDOG?", &errors), QByteArray("1"));
    // Switching on arms the period in milliseconds: the delay of 10 becomes 10000.
    QCOMPARE(parser->watchDogPeriod(), 10000);
    send("OUTP:PROT:WDOG:DEL 0", &errors);
    // The refused delay of 0 leaves the armed period as it was.
    QCOMPARE(parser->watchDogPeriod(), 10000);
    send("OUTP:PROT:WDOG:DEL 20;:OUTP:PROT:WDOG OFF", &errors);
    // The delay and the switch-off in one message leave the period 0.
    QCOMPARE(parser->watchDogPeriod(), 0);
    QCOMPARE(errors, QStringList { "-222 OUTP:PROT:WDOG:DEL 0" });
}

// A remote protection clear pauses for the board's reports; meanwhile the value registry is
// free, so the panel and the other sessions are not held behind it. The watchdog's re-arm runs
// in the clearing thread between the clear of the alarm and the restart: from there on the
// registry is taken here, and the clear cannot have finished then.
void tst_OutputValues::protectionClearLetsTheRegistryGoWhileItPauses()
{
    vek::ELoad *root = vek::ELoad::s_pSelf;
    zostd::ZOValueManager *registry = zostd::ZOValueManager::s_pSelf;
    QVERIFY(root && registry);
    root->basic()->setWatchdogProtection();
    QTRY_VERIFY_WITH_TIMEOUT(root->status()->protectionActive(), 30000);

    QSemaphore alarmCleared;
    // Replaces the re-arm hook so the test learns when the clearing thread has cleared the alarm.
    vek::Source::setWatchdogRecovery([&alarmCleared] {
        alarmCleared.release();
    });
    std::atomic<bool> finished { false };
    std::unique_ptr<QThread> remote(QThread::create([this, &finished] {
        m_fixture.scpi("OUTP:PROT:CLE");
        finished = true;
    }));
    remote->start();
    const bool cleared = alarmCleared.tryAcquire(1, 30000);
    // Starts true so the check below fails unless it was measured under the lock.
    bool finishedUnderTheRegistry = true;
    if (cleared) {
        // While this lock is held, the clear must not have finished: it still needs the registry
        // after the restart.
        platform::OrderedLocker hold(registry->getMutex());
        finishedUnderTheRegistry = finished;
    }
    // Waited for only after the lock is released, or the clear could never finish.
    QVERIFY(remote->wait(30000));
    zo4882::ZO4882Parser *parser = zo4882::ZO4882Parser::s_pSelf;
    // The parser's re-arm hook is restored before the checks, since a failing QVERIFY returns
    // early and would leave the test hook in place.
    vek::Source::setWatchdogRecovery([parser] {
        parser->recoverWatchDog();
    });
    QVERIFY(cleared);
    QVERIFY(!finishedUnderTheRegistry);
    QTRY_VERIFY_WITH_TIMEOUT(!root->status()->protectionActive(), 30000);
    QStringList errors;
    QCOMPARE(send("OUTP?", &errors), QByteArray("0"));
    QCOMPARE(errors, QStringList());
}

QTEST_MAIN(tst_OutputValues)
#include "tst_OutputValues.moc"
