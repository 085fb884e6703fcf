#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/ProgramOnBoard.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include <signal.h>

using rawclient::connectClean;
using rawclient::query;

namespace {

constexpr quint16 RawPort = 5025;

// Rounds per case: VEK_JOINT_ROUNDS (1000 by hand), a few dozen in CI.
int rounds()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VEK_JOINT_ROUNDS", &ok);
    return ok && n > 0 ? n : 60;
}

// The abort of a run stays pending this long when the board never reports the run idle: longer
// than any test here, so that a session that waited for it never answers within the round.
constexpr int AbortBoundMs = 3600 * 1000;

// A round's answers are given up on after this: an answer still missing then is a hang.
constexpr int HangMs = 60000;

// One round of two sessions at once: each sends its message, then one answer line is read from
// each (an empty line when none came before the hang bound).
struct TwoAnswers
{
    QByteArray first;
    QByteArray second;
    qint64 elapsedMs = 0;
    QString where; // the round, its time and both answers, for a failure message
};

TwoAnswers bothAtOnce(QTcpSocket &a,
    const QByteArray &toA,
    QTcpSocket &b,
    const QByteArray &toB,
    int round,
    int roundCount)
{
    QElapsedTimer timer;
    timer.start();
    a.write(toA + '\n');
    b.write(toB + '\n');
    a.flush();
    b.flush();
    auto readLine = [&timer](QTcpSocket &s) {
        while (!s.canReadLine() && timer.elapsed() < HangMs)
            s.waitForReadyRead(50);
        return s.readLine();
    };
    TwoAnswers r;
    r.first = readLine(a);
    r.second = readLine(b);
    r.elapsedMs = timer.elapsed();
    r.where =
        QStringLiteral("round %1 of %2 after %3 ms: '%4' '%5'")
            .arg(round)
            .arg(roundCount)
            .arg(r.elapsedMs)
            .arg(QString::fromLatin1(r.first.trimmed()), QString::fromLatin1(r.second.trimmed()));
    return r;
}

} // namespace

// Where the parser thread, the engine's thread and the link threads meet, driven round after
// round over the raw socket against the simulated board: a start racing the end of a run, and
// the operation-complete event racing the waiters it wakes.
class tst_RunJoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void startWhileThePreviousRunEnds();
    void operationCompleteIsLatchedBeforeTheWaitEnds_data();
    void operationCompleteIsLatchedBeforeTheWaitEnds();
    void remoteStateIsReadByTheNextQuery();
    void aStartReadsAsStartedAtOnce_data();
    void aStartReadsAsStartedAtOnce();
    void abortsFromTwoSessionsEndPromptly();
    void settingsFromAnotherSessionMeetAStart_data();
    void settingsFromAnotherSessionMeetAStart();
    void startFromAnotherSessionAsARunEnds();
    void calibrationApplyRestartsTheSteadyTree();
    void stopDuringARemoteSwitchEndsTheProgram_data();
    void stopDuringARemoteSwitchEndsTheProgram();

private:
    // The board's phase and node in steady operation ("OK run 00400080"), once it runs it;
    // empty when it does not.
    QString steadyOperation();

    ProgramOnBoard m_rig;
    QTcpSocket &m_client = m_rig.client();
};

void tst_RunJoints::init()
{
    QVERIFY2(m_rig.start({ QStringLiteral("--abort-bound"), QString::number(AbortBoundMs) }),
        qPrintable(m_rig.errorString()));
    QVERIFY2(m_rig.connectClient(), qPrintable(m_rig.errorString()));
}

void tst_RunJoints::cleanup()
{
    QVERIFY2(m_rig.stop(), qPrintable(m_rig.errorString()));
}

// A stop (SIGTERM) while a remote switch on waits for the board's report, or as its message
// arrives: the program ends with its status. The switch is cut short, never waited for by the
// thread the shut-down joins the parser from. A switch whose report was held was never
// answered as carried out: once the program has gone (on a fresh root, nothing else puts the
// load off at the stop) and the board is released, its load is off.
void tst_RunJoints::stopDuringARemoteSwitchEndsTheProgram_data()
{
    QTest::addColumn<bool>("reportHeld");
    QTest::newRow("report held") << true;
    QTest::newRow("report at once") << false;
}

void tst_RunJoints::stopDuringARemoteSwitchEndsTheProgram()
{
    QFETCH(bool, reportHeld);
    PowerBoard &board = m_rig.board();
    if (reportHeld)
        QVERIFY(board.command(QStringLiteral("status clear 200000")).startsWith("OK"));
    m_client.write("OUTP ON;:OUTP?\n");
    m_client.flush();
    if (reportHeld) {
        // The switch has reached the board; its report will not come.
        QTRY_COMPARE_WITH_TIMEOUT(board.load(), QString("1"), HangMs);
    }
    QVERIFY(m_rig.program().signal(SIGTERM));
    QCOMPARE(m_rig.program().waitExit(HangMs), 0);
    QVERIFY2(m_rig.stopProgram(ProgramOnBoard::End::Any), qPrintable(m_rig.errorString()));
    if (reportHeld) {
        QVERIFY(!m_client.readAll().startsWith('1'));
        QVERIFY(board.command(QStringLiteral("status clear 0")).startsWith("OK"));
        QCOMPARE(board.load(), QString("0"));
    }
}

QString tst_RunJoints::steadyOperation()
{
    QString board;
    QDeadlineTimer deadline(HangMs);
    while ((board = m_rig.board().command(QStringLiteral("program"))).section(' ', 1, 1) != "run"
        && !deadline.hasExpired())
        QTest::qWait(20);
    return board.section(' ', 1, 1) == "run" ? board.section(' ', 0, 2) : QString();
}

// The end of one run is reported while the next start waits for the writer: every round must
// be answered (a hang leaves the answer empty and the program deaf to every session).
void tst_RunJoints::startWhileThePreviousRunEnds()
{
    QCOMPARE(query(m_client,
                 "FUNC CC;:PROG:CRE \"J\";:PROG:SEL \"J\";:PROG:STEPS:COUN 1;"
                 ":PROG:STEP1:LEV 0.5;:PROG:STEP1:DWEL 0.01;:PROG:LOOP 1;"
                 ":TRIG:TRAN:SOUR IMM;:SYST:ERR:COUN?"),
        QByteArray("+0\n"));
    static const QRegularExpression state(
        QStringLiteral("^(IDLE|RUN|WTG|PAUS)\\w*,[+-]\\d+,[+-]\\d+\\n$"));
    const int n = rounds();
    for (int i = 0; i < n; ++i) {
        const QByteArray answer = query(m_client, "INIT:TRAN:PROG;:ABOR:TRAN;:TRIG:TRAN:EXEC?");
        QVERIFY2(state.match(QString::fromLatin1(answer)).hasMatch(),
            qPrintable(QStringLiteral("round %1 of %2: '%3'")
                           .arg(i + 1)
                           .arg(n)
                           .arg(QString::fromLatin1(answer))));
    }
    // Still serving, and every session still answers.
    QTcpSocket other;
    QVERIFY(rawclient::connectTo(other, RawPort));
    QCOMPARE(query(other, "ABOR:TRAN;*OPC?"), QByteArray("1\n"));
}

void tst_RunJoints::operationCompleteIsLatchedBeforeTheWaitEnds_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("*WAI") << QByteArray("*OPC;*WAI;*ESR?") << QByteArray("+1\n");
    QTest::newRow("*OPC?") << QByteArray("*OPC;*OPC?;*ESR?") << QByteArray("1;+1\n");
}

// An immediate acquisition completes in the monitor's thread while the parser waits for it;
// the event bit is read by the very next query.
void tst_RunJoints::operationCompleteIsLatchedBeforeTheWaitEnds()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);
    QCOMPARE(query(m_client, "TRIG:ACQ:SOUR IMM;COUN 2;:SENS:APER 0.02;:SYST:ERR:COUN?"),
        QByteArray("+0\n"));
    const int n = rounds();
    for (int i = 0; i < n; ++i) {
        const QByteArray got = query(m_client, "*CLS;:INIT:ACQ;" + message);
        QVERIFY2(got == answer,
            qPrintable(QStringLiteral("round %1 of %2: '%3'")
                           .arg(i + 1)
                           .arg(n)
                           .arg(QString::fromLatin1(got))));
    }
    QCOMPARE(query(m_client, "SYST:ERR:COUN?"), QByteArray("+0\n"));
}

// The control messages a command posts have acted when the command returns, so the query right
// behind it reads the state it set.
void tst_RunJoints::remoteStateIsReadByTheNextQuery()
{
    const QList<QPair<QByteArray, QByteArray>> rounds = {
        { "SYST:RWL", "RWL\n" },
        { "SYST:LOC", "LOC\n" },
        { "SYST:COMM:RLST REM", "REM\n" },
        { "SYST:COMM:RLST RWL", "RWL\n" },
        { "SYST:COMM:RLST LOC", "LOC\n" },
        { "SYST:REM", "REM\n" },
        { "SYST:RWL", "RWL\n" },
        { "SYST:REM", "REM\n" },
    };
    for (int i = 0; i < 10; ++i) {
        for (const auto &round : rounds) {
            // In one message and in two, back to back.
            QCOMPARE(query(m_client, round.first + ";:SYST:COMM:RLST?"), round.second);
            m_client.write(round.first + "\n");
            QCOMPARE(query(m_client, "SYST:COMM:RLST?"), round.second);
        }
    }
    QCOMPARE(query(m_client, "SYST:LOC;:SYST:ERR:COUN?"), QByteArray("+0\n"));
}

// One session starts and aborts a run in one message while another aborts and reads the state:
// every *OPC? ends with the run, not by the abort's bound (no answer would come), and an idle
// board is never read back as running.
void tst_RunJoints::aStartReadsAsStartedAtOnce_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("state");
    QTest::newRow("immediate") << QByteArray("IMM") << QByteArray("RUN,");
}

// The controller reports a start a moment after the command has gone out, in another thread;
// until then the run state reads as started, not as idle (a client polling for the end of a
// run would take it as over before it began).
void tst_RunJoints::aStartReadsAsStartedAtOnce()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, state);
    QCOMPARE(query(m_client,
                 "FUNC CC;:PROG:CRE \"L\";:PROG:SEL \"L\";:PROG:STEPS:COUN 1;"
                 ":PROG:STEP1:LEV 0.5;:PROG:STEP1:DWEL 10;:PROG:LOOP 1;:TRIG:TRAN:SOUR "
                     + source + ";:SYST:ERR:COUN?"),
        QByteArray("+0\n"));
    // The query in the start's own message runs before the controller's report can have come
    // back.
    QCOMPARE(query(m_client, "INIT:TRAN:PROG;:TRIG:TRAN:EXEC?").left(state.size()), state);
    QCOMPARE(query(m_client, "ABOR:TRAN;*OPC?"), QByteArray("1\n"));
}

void tst_RunJoints::abortsFromTwoSessionsEndPromptly()
{
    QCOMPARE(query(m_client,
                 "FUNC CC;:PROG:CRE \"A\";:PROG:SEL \"A\";:PROG:STEPS:COUN 2;"
                 ":PROG:STEP1:LEV 0.5;:PROG:STEP1:DWEL 0.05;:PROG:STEP2:LEV 1;"
                 ":PROG:STEP2:DWEL 0.05;:PROG:LOOP 1;:TRIG:TRAN:SOUR IMM;:SYST:ERR:COUN?"),
        QByteArray("+0\n"));
    QTcpSocket other;
    QVERIFY(rawclient::connectTo(other, RawPort));
    static const QRegularExpression state(
        QStringLiteral("^1;(IDLE|RUN|WTG|PAUS)\\w*,[+-]\\d+,[+-]\\d+\\n$"));
    const int n = rounds();
    for (int i = 0; i < n; ++i) {
        const TwoAnswers r = bothAtOnce(m_client,
            "INIT:TRAN:PROG;:ABOR:TRAN;*OPC?",
            other,
            "ABOR:TRAN;*OPC?;:TRIG:TRAN:EXEC?",
            i + 1,
            n);
        QVERIFY2(r.first == "1\n" && state.match(QString::fromLatin1(r.second)).hasMatch(),
            qPrintable(r.where));
    }
    // Settled: both sessions aborted, so the run state reads idle.
    QCOMPARE(query(m_client, "ABOR:TRAN;*OPC?"), QByteArray("1\n"));
    QTRY_VERIFY_WITH_TIMEOUT(query(other, "TRIG:TRAN:EXEC?").startsWith("IDLE"), HangMs);
    QCOMPARE(query(m_client, "SYST:ERR:COUN?"), QByteArray("+0\n"));
}

void tst_RunJoints::settingsFromAnotherSessionMeetAStart_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("*RCL") << QByteArray("*RCL 1;*OPC?");
    QTest::newRow("*RST") << QByteArray("*RST;*OPC?");
    QTest::newRow("FUNC") << QByteArray("FUNC CR;:FUNC CC;*OPC?");
}

// One session starts and aborts a run while another recalls, resets or changes the mode, which
// restarts steady operation: neither waits for the abort's bound (no answer would come), and
// afterwards the engine's run state follows the board's (idle, a new start runs).
void tst_RunJoints::settingsFromAnotherSessionMeetAStart()
{
    QFETCH(QByteArray, message);
    QCOMPARE(query(m_client,
                 "FUNC CC;:PROG:CRE \"S\";:PROG:SEL \"S\";:PROG:STEPS:COUN 2;"
                 ":PROG:STEP1:LEV 0.5;:PROG:STEP1:DWEL 0.05;:PROG:STEP2:LEV 1;"
                 ":PROG:STEP2:DWEL 0.05;:PROG:LOOP 1;:TRIG:TRAN:SOUR IMM;*SAV 1;:SYST:ERR:COUN?"),
        QByteArray("+0\n"));
    const QString steady = steadyOperation();
    QVERIFY(!steady.isEmpty());
    QTcpSocket other;
    QVERIFY(rawclient::connectTo(other, RawPort));
    const int n = rounds() / 3;
    for (int i = 0; i < n; ++i) {
        // *RST selects no program: select it again.
        QCOMPARE(query(m_client, "PROG:SEL \"S\";:TRIG:TRAN:SOUR IMM;*OPC?"), QByteArray("1\n"));
        const TwoAnswers r =
            bothAtOnce(m_client, "INIT:TRAN:PROG;:ABOR:TRAN;*OPC?", other, message, i + 1, n);
        const QString &where = r.where;
        QVERIFY2(r.first == "1\n" && r.second == "1\n", qPrintable(where));
        // The run has ended for the engine as for the board.
        QTRY_VERIFY2_WITH_TIMEOUT(query(m_client, "TRIG:TRAN:EXEC?").startsWith("IDLE"),
            qPrintable(where + QStringLiteral(", board: ")
                + m_rig.board().command(QStringLiteral("program"))),
            HangMs);
    }
    query(other, "*CLS;*OPC?");
    // A start after all that runs to its end, the engine's run state following the board's (a
    // status word read before the start, still on its way, once ended it at once).
    QCOMPARE(query(m_client, "*CLS;:PROG:SEL \"S\";:TRIG:TRAN:SOUR IMM;:INIT:TRAN:PROG;*OPC?"),
        QByteArray("1\n"));
    QByteArray state;
    QTRY_VERIFY2_WITH_TIMEOUT((state = query(m_client, "TRIG:TRAN:EXEC?")).startsWith("IDLE"),
        qPrintable(QString::fromLatin1(state.trimmed()) + QStringLiteral(", board: ")
            + m_rig.board().command(QStringLiteral("program"))),
        HangMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_rig.board().command(QStringLiteral("program")).section(' ', 0, 2), steady, HangMs);
    QCOMPARE(query(m_client, "SYST:ERR:COUN?"), QByteArray("+0\n"));
}

// One session starts a run and aborts it while another starts its own: the end of the first
// run (reported to the engine's thread) meets the second start on its way (the parser's). Each
// round the board is left running the new program or back in steady operation, never idle on
// the node a run stopped at; once both are ended, the board runs the steady tree again.
void tst_RunJoints::startFromAnotherSessionAsARunEnds()
{
    QCOMPARE(query(m_client,
                 "FUNC CC;:PROG:CRE \"E\";:PROG:SEL \"E\";:PROG:STEPS:COUN 2;"
                 ":PROG:STEP1:LEV 0.5;:PROG:STEP1:DWEL 10;:PROG:STEP2:LEV 1;"
                 ":PROG:STEP2:DWEL 10;:PROG:LOOP 1;:TRIG:TRAN:SOUR IMM;:SYST:ERR:COUN?"),
        QByteArray("+0\n"));
    const QString steady = steadyOperation();
    QVERIFY(!steady.isEmpty());
    QTcpSocket other;
    QVERIFY(rawclient::connectTo(other, RawPort));
    const int n = rounds();
    for (int i = 0; i < n; ++i) {
        const TwoAnswers r = bothAtOnce(
            m_client, "INIT:TRAN:PROG;:ABOR:TRAN;*OPC?", other, "INIT:TRAN:PROG;*OPC?", i + 1, n);
        QVERIFY2(r.first == "1\n" && r.second == "1\n", qPrintable(r.where));
        // The new program or the steady tree runs once the engine's last word has gone out;
        // idle on a stale node it would stay.
        QString board;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (board = m_rig.board().command(QStringLiteral("program"))).section(' ', 1, 1) == "run",
            qPrintable(r.where + QStringLiteral(", board: ") + board),
            HangMs);
        QCOMPARE(query(m_client, "ABOR:TRAN;*OPC?"), QByteArray("1\n"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            query(m_client, "TRIG:TRAN:EXEC?").startsWith("IDLE"), qPrintable(r.where), HangMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_rig.board().command(QStringLiteral("program")).section(' ', 0, 2), steady, HangMs);
        // When the other session's start came first, this one's was ignored, as it should be.
        for (const QString &error : rawclient::errors(m_client))
            QVERIFY2(error.startsWith(QLatin1String("-213,")), qPrintable(r.where + ": " + error));
    }
}

// A calibration apply ends a run and restarts steady operation with the steady tree, not with
// the root the last start handed the controller (that would run the program again).
void tst_RunJoints::calibrationApplyRestartsTheSteadyTree()
{
    QCOMPARE(query(m_client,
                 "FUNC CC;:PROG:CRE \"C\";:PROG:SEL \"C\";:PROG:STEPS:COUN 1;"
                 ":PROG:STEP1:LEV 0.5;:PROG:STEP1:DWEL 10;:PROG:LOOP 1;:TRIG:TRAN:SOUR IMM;"
                 ":SYST:PASS \"\";:SYST:ERR:COUN?"),
        QByteArray("+0\n"));
    const QString steady = steadyOperation();
    QVERIFY(!steady.isEmpty());
    QCOMPARE(query(m_client, "INIT:TRAN:PROG;*OPC?"), QByteArray("1\n"));
    QTRY_VERIFY_WITH_TIMEOUT(query(m_client, "TRIG:TRAN:EXEC?").startsWith("RUN"), HangMs);
    // The engine reads a start as running before the board has it: the board is waited for.
    QString board;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (board = m_rig.board().command(QStringLiteral("program"))).section(' ', 1, 1) == "run"
            && board.section(' ', 0, 2) != steady,
        qPrintable(board),
        HangMs);

    QCOMPARE(query(m_client, "CAL:APPL;*OPC?"), QByteArray("1\n"));
    QTRY_VERIFY_WITH_TIMEOUT(query(m_client, "TRIG:TRAN:EXEC?").startsWith("IDLE"), HangMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_rig.board().command(QStringLiteral("program")).section(' ', 0, 2), steady, HangMs);
    QCOMPARE(query(m_client, "SYST:ERR:COUN?"), QByteArray("+0\n"));
}

QTEST_GUILESS_MAIN(tst_RunJoints)
#include "tst_RunJoints.moc"
