#include "engine/ELoad.h"
#include "engine/Program.h"
#include "engine/ProgramStepsModel.h"
#include "engine/ProgramsModel.h"
#include "engine/Source.h"
#include "platform/BoardPath.h"
#include "platform/ThreadStop.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZOSystErrCue.h"
#include "tests/commands/MessageScript.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>

// The PROGram commands and TRIG:TRAN:EXEC? as message scripts over the instrument's own
// dictionary and engine (on the simulated board): a setup message, then the message
// under test; its answer and the error-queue entries ("code detail") come out.
class tst_IFMAIN_Prog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void script_data();
    void script();
    void listNamesEachProgramQuoted();
    void executionStateShowsModulation();
    void settingsFromAnotherThreadWaitForTheProgramsThread();
    void saveUnderWayGoesOnThroughTheShutDown();

private:
    // The answer to one message; the queued errors are appended to *errors.
    QByteArray send(const QByteArray &message, QStringList *errors)
    {
        return messagescript::send(m_fixture, message, errors);
    }

    BoardParserFixture m_fixture;
};

void tst_IFMAIN_Prog::initTestCase()
{
    const QString problem = m_fixture.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_IFMAIN_Prog::cleanupTestCase()
{
    QVERIFY2(m_fixture.stop(), qPrintable(m_fixture.errorString()));
}

// Every row starts in CC mode without the CV option, with no program selected or stored.
void tst_IFMAIN_Prog::init()
{
    QStringList ignored;
    send("ABOR:PULS;:ABOR:SINE;:FUNC CC;:FUNC:CVOP OFF;:PROG:SEL \"\"", &ignored);
    const QList<QByteArray> names = send("PROG:LIST?", &ignored).split(',');
    for (QByteArray name : names) {
        if (name.size() > 2)
            send("PROG:DEL " + name, &ignored);
    }
    zo4882::s_systErrCue.clear();
}

void tst_IFMAIN_Prog::script_data()
{
    messagescript::addColumns();

    const QByteArray selectA = "PROG:CRE \"A\";:PROG:SEL \"A\"";
    // Programs are kept per mode: a mode change drops the selection.
    const QByteArray none;
    const QStringList ok;

    // Without a selected program.
    QTest::newRow("step query needs a selection")
        << none << QByteArray("PROG:STEP1:LEV?") << none << QStringList { "304 PROG:STEP1:LEV?" };
    QTest::newRow("loop and count answer 0 without a selection")
        << none << QByteArray("PROG:LOOP?;STEPS:COUN?") << QByteArray("+0;+0") << ok;
    QTest::newRow("selected name empty") << none << QByteArray("PROG?") << QByteArray("\"\"") << ok;
    QTest::newRow("program-wide settings need a selection")
        << none << QByteArray("PROG:CURR:PROT 1;:PROG:LOOP 3;:PROG:SAVE;:PROG:REN \"B\"") << none
        << QStringList {
               "304 PROG:CURR:PROT 1", "304 PROG:LOOP 3", "304 PROG:SAVE", "304 PROG:REN \"B\""
           };
    QTest::newRow("select a missing program")
        << none << QByteArray("PROG:SEL \"NOPE\";:PROG?") << QByteArray("\"\"")
        << QStringList { "303 PROG:SEL \"NOPE\"" };
    QTest::newRow("delete a missing program") << none << QByteArray("PROG:DEL \"NOPE\"") << none
                                              << QStringList { "303 PROG:DEL \"NOPE\"" };

    // Create, select, rename, delete.
    QTest::newRow("create and select")
        << none << (selectA + ";:PROG?;:PROG:SEL:STEPS:COUN?") << QByteArray("\"A\";+1") << ok;
    QTest::newRow("create twice") << QByteArray("PROG:CRE \"A\"") << QByteArray("PROG:CRE \"A\"")
                                  << none << QStringList { "302 PROG:CRE \"A\"" };
    QTest::newRow("selected program is not deleted")
        << selectA << QByteArray("PROG:DEL \"A\";:PROG?") << QByteArray("\"A\"")
        << QStringList { "305 PROG:DEL \"A\"" };
    QTest::newRow("rename the selected program")
        << selectA << QByteArray("PROG:REN \"B\";:PROG?") << QByteArray("\"B\"") << ok;
    QTest::newRow("rename onto an existing name")
        << ("PROG:CRE \"B\";:" + selectA) << QByteArray("PROG:REN \"B\";:PROG?")
        << QByteArray("\"A\"") << QStringList { "302 PROG:REN \"B\"" };
    QTest::newRow("chain refused both ways")
        << selectA << QByteArray("PROG:CHA \"A\";:PROG:CHA?") << none
        << QStringList { "-102 PROG:CHA \"A\"", "-102 PROG:CHA?" };

    // Loop count.
    QTest::newRow("loop count") << selectA << QByteArray("PROG:LOOP 5;LOOP?") << QByteArray("+5")
                                << ok;
    QTest::newRow("loop INF") << selectA << QByteArray("PROG:LOOP INF;LOOP?") << QByteArray("INF")
                              << ok;
    QTest::newRow("loop INFINITY")
        << selectA << QByteArray("PROG:LOOP 3;LOOP INFINITY;LOOP?") << QByteArray("INF") << ok;
    QTest::newRow("loop 0 refused") << selectA << QByteArray("PROG:LOOP 2;LOOP 0;LOOP?")
                                    << QByteArray("+2") << QStringList { "-222 PROG:LOOP 0" };
    QTest::newRow("loop count above 100000")
        << selectA << QByteArray("PROG:LOOP 100000;LOOP 100001;LOOP?") << QByteArray("+100000")
        << QStringList { "-222 PROG:LOOP 100001" };
    QTest::newRow("loop keyword of another list")
        << selectA << QByteArray("PROG:LOOP MAXI") << none << QStringList { "-224 PROG:LOOP MAXI" };

    // Steps.
    QTest::newRow("steps count and a step level")
        << selectA << QByteArray("PROG:STEPS:COUN 3;:PROG:STEP3:LEV 1.5;LEV?;:PROG:STEPS:COUN?")
        << QByteArray("+1.50000E+00;+3") << ok;
    QTest::newRow("steps count beyond 10000")
        << selectA << QByteArray("PROG:STEPS:COUN 10001;COUN?") << QByteArray("+1")
        << QStringList { "-222 PROG:STEPS:COUN 10001" };
    QTest::newRow("step beyond the count") << selectA << QByteArray("PROG:STEP2:LEV?") << none
                                           << QStringList { "307 PROG:STEP2:LEV?" };
    QTest::newRow("steps count 0 refused")
        << selectA << QByteArray("PROG:STEPS:COUN 0;COUN?") << QByteArray("+1")
        << QStringList { "-222 PROG:STEPS:COUN 0" };
    QTest::newRow("step slew rate outside CC")
        << ("FUNC CR;:" + selectA) << QByteArray("PROG:STEP1:SLEW 1;:PROG:LAST:SLEW 1") << none
        << QStringList { "106 PROG:STEP1:SLEW 1", "106 PROG:LAST:SLEW 1" };
    QTest::newRow("step load state")
        << selectA << QByteArray("PROG:STEP1:INP OFF;INP?;OUTP ON;OUTP?") << QByteArray("0;1")
        << ok;
    QTest::newRow("step transition")
        << selectA << QByteArray("PROG:STEP1:TRAN RAMP;TRAN?;TRAN IMM;TRAN?")
        << QByteArray("RAMP;IMM") << ok;
    QTest::newRow("step transition keyword") << selectA << QByteArray("PROG:STEP1:TRAN SLOW")
                                             << none << QStringList { "-224 PROG:STEP1:TRAN SLOW" };
    QTest::newRow("transition start is always 0")
        << selectA << QByteArray("PROG:STEP1:TRAN:STAR 3;STAR?") << QByteArray("+0.00000E+00")
        << ok;
    QTest::newRow("step events") << selectA
                                 << QByteArray("PROG:STEP1:EVEN:OC NEXT;OC?;UV END;UV?;OP BAD")
                                 << QByteArray("DEF;DEF")
                                 << QStringList { "-224 PROG:STEP1:EVEN:OP BAD" };

    // Trigger sources of a step.
    QTest::newRow("wait list") << selectA << QByteArray("PROG:STEP1:TRIG:WAIT TRIGIN,CUTOFF;WAIT?")
                               << QByteArray("TRIGIN,CUTOFF") << ok;
    QTest::newRow("wait IMM with another")
        << selectA << QByteArray("PROG:STEP1:TRIG:WAIT IMM,BUS") << none
        << QStringList { "204 PROG:STEP1:TRIG:WAIT IMM,BUS" };
    QTest::newRow("wait BUS with another")
        << selectA << QByteArray("PROG:STEP1:TRIG:WAIT BUS,TRIGIN") << none
        << QStringList { "205 PROG:STEP1:TRIG:WAIT BUS,TRIGIN" };
    QTest::newRow("wait source twice")
        << selectA << QByteArray("PROG:STEP1:TRIG:WAIT TRIGIN,TRIGIN") << none
        << QStringList { "202 PROG:STEP1:TRIG:WAIT TRIGIN,TRIGIN" };
    QTest::newRow("wait on an output")
        << selectA << QByteArray("PROG:STEP1:TRIG:WAIT TRIGOUT") << none
        << QStringList { "-224 PROG:STEP1:TRIG:WAIT TRIGOUT" };
    QTest::newRow("generate list")
        << selectA << QByteArray("PROG:STEP1:TRIG:GEN TRIGOUT,TALINK;GEN?")
        << QByteArray("TRIGOUT,TAL") << ok;
    QTest::newRow("generate NONE")
        << selectA << QByteArray("PROG:STEP1:TRIG:GEN TRIGOUT;GEN NONE;GEN?") << QByteArray("NONE")
        << ok;
    QTest::newRow("generate on an input")
        << selectA << QByteArray("PROG:STEP1:TRIG:GEN TRIGIN") << none
        << QStringList { "-224 PROG:STEP1:TRIG:GEN TRIGIN" };

    // Program-wide settings.
    QTest::newRow("CV-option level needs the option")
        << selectA << QByteArray("PROG:CVOP:LEV 5") << none
        << QStringList { "107 PROG:CVOP:LEV 5" };
    QTest::newRow("protection action keyword")
        << selectA << QByteArray("PROG:CURR:PROT:ACT HIGH;:PROG:VOLT:PROT:ACT LOW") << none
        << QStringList { "-224 PROG:CURR:PROT:ACT HIGH", "-224 PROG:VOLT:PROT:ACT LOW" };
}

void tst_IFMAIN_Prog::script()
{
    messagescript::run(m_fixture);
}

void tst_IFMAIN_Prog::listNamesEachProgramQuoted()
{
    QStringList errors;
    QCOMPARE(send("PROG:LIST?", &errors), QByteArray("\"\""));
    send("PROG:CRE \"A\";:PROG:CRE \"B\"", &errors);
    QCOMPARE(send("PROG:LIST?", &errors), QByteArray("\"A\",\"B\""));
    QCOMPARE(errors, QStringList());
}

// Idle, the execution state names a running modulation; a program's run shows its own state.
void tst_IFMAIN_Prog::executionStateShowsModulation()
{
    QStringList errors;
    QCOMPARE(send("TRIG:TRAN:EXEC?", &errors), QByteArray("IDLE,+0,+0"));
    send("INIT:PULS", &errors);
    QCOMPARE(errors, QStringList());
    QVERIFY(vek::ELoad::s_pSelf->loadState().flag(vek::LoadState::Pulse));
    QVERIFY(send("TRIG:TRAN:EXEC?", &errors).startsWith("PULS,"));
    send("ABOR:PULS;:INIT:SINE", &errors);
    QCOMPARE(errors, QStringList());
    QVERIFY(send("TRIG:TRAN:EXEC?", &errors).startsWith("SINE,"));
    QCOMPARE(errors, QStringList());
}

// Program-wide settings from the parser's thread (PROG:LAST:STAT and the like, one per command)
// are taken in the program object's thread, and the caller waits for that: however long that
// thread is busy, a stream of them keeps no more than one waiting for it, and the last given
// stands.
void tst_IFMAIN_Prog::settingsFromAnotherThreadWaitForTheProgramsThread()
{
    // What this thread has been posted so far (the engine's start among it) runs first.
    QCoreApplication::sendPostedEvents();
    QStringList errors;
    send("PROG:CRE \"A\";:PROG:SEL \"A\"", &errors);
    QCOMPARE(errors, QStringList());
    ProgramStepsModel *steps = vek::ELoad::s_pSelf->program()->programsModel()->stepsModel();
    constexpr int Settings = 100;
    std::atomic<int> given { 0 };
    // At each setting the program's thread takes: the settings given beyond those taken.
    QList<int> ahead;
    const QMetaObject::Connection taken =
        connect(steps, &ProgramStepsModel::laststepStateChanged, this, [&] {
            ahead << given.load() - ahead.size();
        });
    std::thread remote([this, &given] {
        for (int i = 0; i < Settings; ++i) {
            m_fixture.scpi(i % 2 ? "PROG:LAST:STAT OFF" : "PROG:LAST:STAT ON");
            ++given;
        }
    });
    // This thread busy for a while, as a screen's work keeps the panel's: what the stream
    // gives meanwhile must wait for it.
    QDeadlineTimer busy(500);
    while (given.load() < Settings && !busy.hasExpired())
        QThread::yieldCurrentThread();
    QTRY_COMPARE_WITH_TIMEOUT(ahead.size(), Settings, 30000);
    remote.join();
    disconnect(taken);
    const int most = *std::max_element(ahead.cbegin(), ahead.cend());
    QVERIFY2(most <= 1, qPrintable(QStringLiteral("%1 settings given ahead").arg(most)));
    QCOMPARE(send("PROG:LAST:STAT?", &errors), QByteArray("0"));
    QCOMPARE(errors, QStringList());
}

// A save from the parser's thread under way when the parsers' shut-down comes: the program's
// thread is in the shut-down, serves no events and interrupts it over and over, as the parser's
// stop does. The save is not cut (-200 while *OPC? answers 1): it runs in that thread, and its
// file is on disk when the command has answered.
void tst_IFMAIN_Prog::saveUnderWayGoesOnThroughTheShutDown()
{
    QCoreApplication::sendPostedEvents();
    QStringList errors;
    send("PROG:CRE \"A\";:PROG:SEL \"A\";:PROG:STEPS:COUN 4;:PROG:SAVE", &errors);
    QCOMPARE(errors, QStringList());
    const QString file = platform::BoardPath::map(
        vek::ELoad::s_pSelf->program()->programsModel()->programPath() + "/A/program.data");
    QVERIFY(QFile::remove(file));

    std::atomic<bool> answered { false };
    QByteArray answer;
    QStringList remoteErrors;
    std::thread remote([&] {
        answer = send("PROG:SAVE;*OPC?", &remoteErrors);
        answered = true;
    });
    QDeadlineTimer hang(30000);
    while (!answered.load() && !hang.hasExpired())
        zo4882::ZO4882Parser::shutdownStop().interrupt();
    remote.join();
    QCOMPARE(answer, QByteArray("1"));
    QCOMPARE(remoteErrors, QStringList());
    QVERIFY(QFile::exists(file));
    QCOMPARE(send("PROG:SEL \"\";:PROG:SEL \"A\";:PROG:STEPS:COUN?", &errors), QByteArray("+4"));
    QCOMPARE(errors, QStringList());
}

QTEST_MAIN(tst_IFMAIN_Prog)
#include "tst_IFMAIN_Prog.moc"
