#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/ProgramOnBoard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>

using rawclient::connectClean;
using rawclient::query;

namespace {

constexpr quint16 RawPort = 5025;
constexpr quint32 ArbTableAddress = 0x30000000;
constexpr quint32 ArbTableEnd = 0x31000000;

QByteArray noError()
{
    return QByteArrayLiteral("+0,\"No error\"\n");
}

// 100 points of rising voltage from 0 V to the top of the range (150 V), rising current, as
// ARB:DATA carries them: voltage in µV, then current in µA, each int32 little-endian.
QByteArray risingTable()
{
    QByteArray block(800, '\0');
    auto *bytes = reinterpret_cast<uchar *>(block.data());
    for (int i = 0; i < 100; ++i) {
        qToLittleEndian<qint32>(qint32(qRound64(i * 150e6 / 99)), bytes + 8 * i);
        qToLittleEndian<qint32>(i * 10000, bytes + 8 * i + 4);
    }
    return block;
}

// One answer of TRIG:TRAN:EXEC?, "RUN,+2,+1": the state, the step and the loop.
struct RunPoint
{
    QByteArray state;
    int step = 0;
    int loop = 0;
};

bool parseRunPoint(const QByteArray &text, RunPoint *point)
{
    const QList<QByteArray> items = text.split(',');
    bool stepOk = false;
    bool loopOk = false;
    if (items.size() == 3) {
        point->state = items.at(0);
        point->step = items.at(1).toInt(&stepOk);
        point->loop = items.at(2).toInt(&loopOk);
    }
    return stepOk && loopOk;
}

} // namespace

// Programs, the arbitrary I-V table, the clock and the time zone over the raw socket, against the
// simulated board, as a test engineer's program sets and reads them.
class tst_ProgramArbClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void programMessages_data();
    void programMessages();
    void slewNeedsCcMode();
    void threeStepProgramRunsOnTheBoard();
    void stepCounterKeepsPaceWithTheCurrent_data();
    void stepCounterKeepsPaceWithTheCurrent();
    void abortedRunHasEndedForTheNextCommand();
    void overlongProgramNameIsIllegal();
    void arbitraryMessages_data();
    void arbitraryMessages();
    void arbitraryBlockRoundTripsAndApplies();
    void clockMessages_data();
    void clockMessages();
    void timeZoneChangesTheBoardsFiles();
    void timeAdjustReportsAnUnreachableServerLater();

private:
    // The error queue of the session, oldest first, emptied.
    QStringList errors();
    void script(const QByteArray &message, const QByteArray &answer, const QStringList &errors);
    // Whether the root's zone database (the host's) holds the zones the tests use.
    bool linkZoneDatabase();

    ProgramOnBoard m_rig;
    QTcpSocket &m_client = m_rig.client();
};

void tst_ProgramArbClock::init()
{
    QVERIFY2(m_rig.start(), qPrintable(m_rig.errorString()));
    QCOMPARE(m_rig.program().port(), RawPort);
    QVERIFY2(m_rig.connectClient(), qPrintable(m_rig.errorString()));
}

void tst_ProgramArbClock::cleanup()
{
    QVERIFY2(m_rig.stop(), qPrintable(m_rig.errorString()));
}

QStringList tst_ProgramArbClock::errors()
{
    return rawclient::errors(m_client);
}

void tst_ProgramArbClock::script(
    const QByteArray &message, const QByteArray &answer, const QStringList &expected)
{
    m_client.write(message + '\n');
    // An answer beginning with ^ is a pattern (a clock read back may have ticked on).
    if (answer.startsWith('^')) {
        const QByteArray got = rawclient::readLines(m_client, 1);
        QVERIFY2(QRegularExpression(QString::fromLatin1(answer))
                     .match(QString::fromLatin1(got))
                     .hasMatch(),
            got.constData());
    } else if (!answer.isEmpty()) {
        QCOMPARE(rawclient::readLines(m_client, 1), answer);
    }
    QCOMPARE(errors(), expected);
}

bool tst_ProgramArbClock::linkZoneDatabase()
{
    // The board root's template links the host's zone database.
    return QFileInfo(m_rig.board().root() + QStringLiteral("/usr/share/zoneinfo/Asia/Tokyo"))
        .isFile();
}

void tst_ProgramArbClock::programMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("errors");

    const QByteArray made = "PROG:CRE \"A\";:PROG:SEL \"A\";:";
    QTest::newRow("no selection")
        << QByteArray("PROG:STEP1:LEV?;:PROG:LOOP?;:PROG:STEPS:COUN?;:PROG:SEL?")
        << QByteArray("+0;+0;\"\"\n")
        << QStringList { "+304,\"PROGram not selected;PROG:STEP1:LEV?\"" };
    QTest::newRow("no programs") << QByteArray("PROG:LIST?") << QByteArray("\"\"\n")
                                 << QStringList();
    QTest::newRow("endless loop") << made
            + "PROG:LOOP INF;:PROG:LOOP?;:PROG:LOOP 3;:PROG:LOOP INFINITY;:PROG:LOOP?"
                                  << QByteArray("INF;INF\n") << QStringList();
    QTest::newRow("loop of 0") << made + "PROG:LOOP 0;:PROG:LOOP 2;:PROG:LOOP?"
                               << QByteArray("+2\n")
                               << QStringList { "-222,\"Data out of range;PROG:LOOP 0\"" };
    // "a/b" names a sub-program of a program "a", which does not exist.
    QTest::newRow("illegal names and a missing parent")
        << QByteArray("PROG:CRE \"a/b\";:PROG:CRE \"../x\";:PROG:CRE \"/NOPE/C\";:PROG:LIST?")
        << QByteArray("\"\"\n")
        << QStringList { "+303,\"PROGram not found;PROG:CRE \"\"a/b\"\"\"",
               "+301,\"Illegal PROGram name;PROG:CRE \"\"../x\"\"\"",
               "+303,\"PROGram not found;PROG:CRE \"\"/NOPE/C\"\"\"" };
    QTest::newRow("list and selection") << made + "PROG:SEL \"\";:PROG:CRE \"B\";:PROG:LIST?"
                                        << QByteArray("\"A\",\"B\"\n") << QStringList();
    QTest::newRow("wait lists")
        << made
            + "PROG:STEP1:TRIG:WAIT IMM,BUS;:PROG:STEP1:TRIG:WAIT BUS,TRIGIN;"
              ":PROG:STEP1:TRIG:WAIT TRIGIN,TRIGIN;:PROG:STEP1:TRIG:WAIT TRIGOUT;"
              ":PROG:STEP1:TRIG:WAIT TRIGIN,CUTOFF;:PROG:STEP1:TRIG:WAIT?"
        << QByteArray("TRIGIN,CUTOFF\n")
        << QStringList { "+204,\"IMMediate is invalid in multiple item settings;"
                         "PROG:STEP1:TRIG:WAIT IMM,BUS\"",
               "+205,\"BUS is invalid in multiple item settings;PROG:STEP1:TRIG:WAIT BUS,TRIGIN\"",
               "+202,\"Same items is specified more than once;PROG:STEP1:TRIG:WAIT TRIGIN,TRIGIN\"",
               "-224,\"Illegal parameter value;PROG:STEP1:TRIG:WAIT TRIGOUT\"" };
    QTest::newRow("generate lists")
        << made
            + "PROG:STEP1:TRIG:GEN TRIGIN;:PROG:STEP1:TRIG:GEN TRIGOUT,DIGITAL0;"
              ":PROG:STEP1:TRIG:GEN?;:PROG:STEP1:TRIG:GEN NONE;:PROG:STEP1:TRIG:GEN?"
        << QByteArray("TRIGOUT,DIGITAL0;NONE\n")
        << QStringList { "-224,\"Illegal parameter value;PROG:STEP1:TRIG:GEN TRIGIN\"" };
    QTest::newRow("CV option off")
        << made + "PROG:CVOP:LEV 5" << QByteArray()
        << QStringList { "+107,\"Setting conflicts while CVOPtion is OFF;PROG:CVOP:LEV 5\"" };
    QTest::newRow("each request its own result")
        << made + "PROG:LAST:STAT ON;:PROG:STEP1:DWEL 1;:PROG:STEP1:DWEL -5;:PROG:STEP1:DWEL?"
        << QByteArray("+1.00000E+00\n")
        << QStringList { "-222,\"Data out of range;PROG:STEP1:DWEL -5\"" };
    QTest::newRow("step out of range")
        << made + "PROG:STEP9999:LEV?" << QByteArray()
        << QStringList { "+307,\"STEP number out of range;PROG:STEP9999:LEV?\"" };
    QTest::newRow("keywords") << made
            + "PROG:STEP1:TRAN RAMP;:PROG:STEP1:TRAN?;:PROG:STEP1:TRAN FAST;"
              ":PROG:STEP1:TRAN:STAR 3;:PROG:STEP1:TRAN:STAR?;:PROG:STEP1:EVEN:OC NEXT;"
              ":PROG:STEP1:EVEN:OC?"
                              << QByteArray("RAMP;+0.00000E+00;DEF\n")
                              << QStringList {
                                     "-224,\"Illegal parameter value;PROG:STEP1:TRAN FAST\""
                                 };
    QTest::newRow("chain refused") << QByteArray("PROG:CHA \"A\";:PROG:CHA?") << QByteArray()
                                   << QStringList { "-102,\"Syntax error;PROG:CHA \"\"A\"\"\"",
                                          "-102,\"Syntax error;PROG:CHA?\"" };
    QTest::newRow("idle") << QByteArray("TRIG:TRAN:EXEC?") << QByteArray("IDLE,+0,+0\n")
                          << QStringList();
}

void tst_ProgramArbClock::programMessages()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, errors);
    script(message, answer, errors);
}

void tst_ProgramArbClock::slewNeedsCcMode()
{
    // Programs belong to their mode: the CR mode's own program is selected for the check.
    script("FUNC CR;:PROG:CRE \"R\";:PROG:SEL \"R\";:PROG:STEP2:SLEW 1;:PROG:LAST:SLEW 1",
        QByteArray(),
        { "+106,\"Setting conflicts due to invalid FUNCtion:MODE;PROG:STEP2:SLEW 1\"",
            "+106,\"Setting conflicts due to invalid FUNCtion:MODE;PROG:LAST:SLEW 1\"" });
}

void tst_ProgramArbClock::threeStepProgramRunsOnTheBoard()
{
    script("FUNC CC;:PROG:CRE \"RUN\";:PROG:SEL \"RUN\";:PROG:STEPS:COUN 3;"
           ":PROG:STEP1:LEV 1;:PROG:STEP2:LEV 2;:PROG:STEP3:LEV 0.5;:PROG:STEP1:DWEL 0.3;"
           ":PROG:STEP2:DWEL 0.3;:PROG:STEP3:DWEL 0.3;:PROG:LOOP 2;:PROG:STEPS:COUN?",
        "+3\n",
        {});
    // The steady program started at start-up may still be on its way on a loaded machine.
    QString steady;
    QTRY_VERIFY_WITH_TIMEOUT(
        (steady = m_rig.board().command(QStringLiteral("program"))).startsWith("OK run"), 30000);
    script("INIT:TRAN:PROG", QByteArray(), {});
    // Every step of both loops is seen running, then the run ends.
    QSet<QByteArray> seen;
    QByteArray last;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        last = query(m_client, "TRIG:TRAN:EXEC?").trimmed();
        if (last.startsWith("RUN,"))
            seen.insert(last);
        if (last.startsWith("IDLE") && seen.size() >= 6)
            break;
        QTest::qWait(50);
    }
    QVERIFY2(last.startsWith("IDLE"), last.constData());
    for (const char *state : { "RUN,+1,+1", "RUN,+3,+1", "RUN,+2,+2", "RUN,+3,+2" })
        QVERIFY2(seen.contains(state), state);
    QCOMPARE(errors(), QStringList());
    // The board is back in steady operation, not running the program a second time, and the
    // load switches as before the run.
    QTRY_COMPARE_WITH_TIMEOUT(m_rig.board().command(QStringLiteral("program")), steady, 30000);
    QCOMPARE(query(m_client, "INP ON;:SYST:ERR?;:INP?"), QByteArray("+0,\"No error\";1\n"));
    QCOMPARE(query(m_client, "INP OFF;:SYST:ERR?;:INP?"), QByteArray("+0,\"No error\";0\n"));
    QCOMPARE(query(m_client, "TRIG:TRAN:EXEC?").left(5), QByteArray("IDLE,"));
    // Selection and state stay for the next run.
    QCOMPARE(query(m_client, "PROG:SEL?"), QByteArray("\"RUN\"\n"));
}

void tst_ProgramArbClock::stepCounterKeepsPaceWithTheCurrent_data()
{
    QTest::addColumn<bool>("busySession");
    QTest::newRow("one session") << false;
    QTest::newRow("another session busy") << true;
}

// The step a run reports and the current the load draws tell of the same step. MEAS:CURR?
// measures after the query before it ran and answers once its record is in, so in
// "TRIG:TRAN:EXEC?;:MEAS:CURR?;:TRIG:TRAN:EXEC?" the measured level must be that of a step from
// the first step reported to the second, in run order: a counter that trailed the load would
// name an earlier step after the answer, one that ran ahead a later step before it. The levels
// differ enough to tell the steps apart, and the order, not the time, is what is checked.
void tst_ProgramArbClock::stepCounterKeepsPaceWithTheCurrent()
{
    QFETCH(bool, busySession);
    const double levels[] = { 1.0, 2.0, 0.5 };
    constexpr int Steps = 3;
    constexpr int Loops = 3;
    script("FUNC CC;:PROG:CRE \"PACE\";:PROG:SEL \"PACE\";:PROG:STEPS:COUN 3;"
           ":PROG:STEP1:LEV 1;:PROG:STEP2:LEV 2;:PROG:STEP3:LEV 0.5;:PROG:STEP1:DWEL 0.3;"
           ":PROG:STEP2:DWEL 0.3;:PROG:STEP3:DWEL 0.3;:PROG:LOOP 3;:PROG:STEPS:COUN?",
        "+3\n",
        {});
    // The other session's queries are answered between this one's, by the same parser and
    // with the same engine objects.
    QTcpSocket busy;
    if (busySession)
        QVERIFY(connectClean(busy, RawPort));
    const QByteArray busyMessage =
        "PROG:LIST?;:PROG:STEP2:LEV?;:STAT:OPER:COND?;:TRIG:TRAN:EXEC?;:CURR?\n";
    constexpr int BusyMessages = 8;

    // Position of a step in the run: (loop - 1) * Steps + step - 1; below 0 before the first.
    const auto position = [](const RunPoint &p) {
        return (p.loop - 1) * Steps + p.step - 1;
    };
    QSet<int> levelsSeen;
    int straddling = 0;
    // The order is put to the test once the current was seen to change and a step change fell
    // between the two reads of some sample: how many samples a run takes depends on the
    // machine's speed, so the run is repeated until then.
    constexpr int MaxRuns = 10;
    int runs = 0;
    while ((levelsSeen.size() < 2 || straddling == 0) && runs < MaxRuns) {
        ++runs;
        script("INIT:TRAN:PROG", QByteArray(), {});
        QTRY_VERIFY_WITH_TIMEOUT(query(m_client, "TRIG:TRAN:EXEC?").startsWith("RUN,"), 30000);
        bool ended = false;
        QElapsedTimer timer;
        timer.start();
        while (!ended && timer.elapsed() < 60000) {
            if (busySession)
                busy.write(busyMessage.repeated(BusyMessages));
            const QByteArray answer =
                query(m_client, "TRIG:TRAN:EXEC?;:MEAS:CURR?;:TRIG:TRAN:EXEC?").trimmed();
            if (busySession)
                QCOMPARE(rawclient::readLines(busy, BusyMessages).count('\n'), BusyMessages);
            const QList<QByteArray> parts = answer.split(';');
            RunPoint before;
            RunPoint after;
            QVERIFY2(parts.size() == 3 && parseRunPoint(parts.at(0), &before)
                    && parseRunPoint(parts.at(2), &after),
                answer.constData());
            ended = after.state == "IDLE";
            if (before.state != "RUN")
                continue;
            QVERIFY2(after.state == "RUN" || ended, answer.constData());
            const double amps = parts.at(1).toDouble();
            int step = 0;
            for (int i = 0; i < Steps; ++i) {
                if (qAbs(amps - levels[i]) < 0.05)
                    step = i + 1;
            }
            const int first = position(before);
            const int last = position(after);
            // The run ends with the load off (no last step). The end reaches the run state
            // through the status object's thread, the record straight from the link, so the
            // last step may still read RUN for a moment beside the 0 A of the end.
            if (step == 0 && (ended || last == Loops * Steps - 1))
                continue;
            QVERIFY2(step != 0, answer.constData());
            bool inOrder = false;
            for (int loop = qMax(before.loop, 1); loop <= after.loop; ++loop) {
                const int at = position({ "RUN", step, loop });
                inOrder = inOrder || (at >= first && at <= last);
            }
            QVERIFY2(inOrder, answer.constData());
            levelsSeen.insert(step);
            if (last != first)
                ++straddling;
        }
        QVERIFY2(ended, "the run did not end");
        // The run reports the step and the loop it ended in.
        QCOMPARE(query(m_client, "TRIG:TRAN:EXEC?"), QByteArray("IDLE,+3,+3\n"));
    }
    QVERIFY2(levelsSeen.size() >= 2 && straddling > 0,
        qPrintable(QStringLiteral("%1 levels seen and %2 samples across a step change in %3 runs")
                       .arg(levelsSeen.size())
                       .arg(straddling)
                       .arg(runs)));
    QCOMPARE(errors(), QStringList());
    if (busySession)
        QCOMPARE(rawclient::errors(busy), QStringList());
}

// *OPC? after ABORt:TRANsient answers once the board reports the run idle and its end has been
// written back, so that the next command finds the run over.
void tst_ProgramArbClock::abortedRunHasEndedForTheNextCommand()
{
    script("FUNC CC;:PROG:CRE \"HOLD\";:PROG:SEL \"HOLD\";:PROG:STEPS:COUN 1;"
           ":PROG:STEP1:LEV 0.5;:PROG:STEP1:DWEL 60;:PROG:LOOP 1;:INIT:TRAN:PROG",
        QByteArray(),
        {});
    QTRY_VERIFY_WITH_TIMEOUT(query(m_client, "TRIG:TRAN:EXEC?").startsWith("RUN,"), 30000);
    const QByteArray answer = query(m_client, "ABOR:TRAN;*OPC?;:TRIG:TRAN:EXEC?");
    QVERIFY2(answer.startsWith("1;IDLE,"), answer.constData());
    // With nothing running the abort completes at once.
    QVERIFY(query(m_client, "ABOR:TRAN;*OPC?;:TRIG:TRAN:EXEC?").startsWith("1;IDLE,"));
    // An abort in the start's own message stops the run the start is bringing up.
    QCOMPARE(query(m_client, "INIT:TRAN:PROG;:ABOR:TRAN;*OPC?").trimmed(), QByteArray("1"));
    // The start and the abort were at the board before the answer: a status report read after
    // it (the one that shows the mutual-sync link bit forced on now) finds the run still idle.
    QVERIFY(m_rig.board().command(QStringLiteral("status force 4000000")).startsWith("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(query(m_client, "SYST:CONF:MSYN:IND?"), QByteArray("1\n"), 30000);
    const QByteArray state = query(m_client, "TRIG:TRAN:EXEC?");
    QVERIFY2(state.startsWith("IDLE,"), state.constData());
    QVERIFY(m_rig.board().command(QStringLiteral("status force 0")).startsWith("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(query(m_client, "SYST:CONF:MSYN:IND?"), QByteArray("0\n"), 30000);
    QCOMPARE(errors(), QStringList());
}

// A name longer than a file name can be is illegal, not "already exists".
void tst_ProgramArbClock::overlongProgramNameIsIllegal()
{
    m_client.write("PROG:CRE \"" + QByteArray(300, 'x') + "\";:PROG:LIST?\n");
    QCOMPARE(rawclient::readLines(m_client, 1), QByteArray("\"\"\n"));
    const QStringList got = errors();
    QCOMPARE(got.size(), 1);
    QVERIFY2(got.first().startsWith("+301,\"Illegal PROGram name;"), qPrintable(got.first()));
}

void tst_ProgramArbClock::arbitraryMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("count limits") << QByteArray("ARB:COUN 2;:ARB:COUN 101;:ARB:COUN 4;:ARB:COUN?")
                                  << QByteArray("+4\n") << QStringList { "-222", "-222" };
    QTest::newRow("first point fixed")
        << QByteArray("ARB:MAP 1,0,0;:ARB:MAP? 0;:ARB:MAP? 1")
        << QByteArray("+0.00000E+00,+0.00000E+00\n") << QStringList { "+124", "-222" };
    QTest::newRow("list of three points")
        << QByteArray("ARB:CLE;:ARB:MAP 2,2,0.5;:ARB:MAP:LIST?")
        << QByteArray("+0.00000E+00,+0.00000E+00,+2.00000E+00,+5.00000E-01,"
                      "+1.50000E+02,+0.00000E+00\n")
        << QStringList();
    QTest::newRow("too few and too many points") << QByteArray("ARB:DATA #216"
        + QByteArray(16, '\0') + ";:ARB:DATA #3808" + QByteArray(808, '\0')
        + ";:ARB:COUN?") << QByteArray("+3\n") << QStringList { "+125", "+126" };
}

void tst_ProgramArbClock::arbitraryMessages()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, codes);
    m_client.write(message + '\n');
    QCOMPARE(rawclient::readLines(m_client, 1), answer);
    // Block parameters come back in the detail as sent; the numbers tell the refusals apart.
    QStringList queued;
    for (const QString &e : errors())
        queued << e.section(',', 0, 0);
    QCOMPARE(queued, codes);
}

void tst_ProgramArbClock::arbitraryBlockRoundTripsAndApplies()
{
    const QByteArray block = risingTable();
    script("ARB:DATA #3800" + block + ";:ARB:COUN?", "+100\n", {});
    m_client.write("ARB:DATA?\n");
    const QByteArray expected = "#40800" + block + '\n';
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (answer.size() < expected.size() && timer.elapsed() < 10000) {
        if (m_client.waitForReadyRead(1000))
            answer += m_client.readAll();
    }
    QCOMPARE(answer.size(), expected.size());
    QVERIFY(answer == expected);

    QVERIFY(m_rig.board().clearLog());
    script("ARB:APPL", QByteArray(), {});
    const auto tableWritten = [this] {
        for (const PowerBoard::LogEntry &entry : m_rig.board().log()) {
            if (entry.address >= ArbTableAddress && entry.address < ArbTableEnd)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(tableWritten(), 30000);
}

void tst_ProgramArbClock::clockMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("dates outside the clock's years")
        << QByteArray("SYST:DATE 2015,12,31;:SYST:DATE 2038,1,1;:SYST:DATE 2024,2,30")
        << QByteArray()
        << QStringList { "-224,\"Illegal parameter value;SYST:DATE 2015,12,31\"",
               "-224,\"Illegal parameter value;SYST:DATE 2038,1,1\"",
               "-224,\"Illegal parameter value;SYST:DATE 2024,2,30\"" };
    QTest::newRow("last date") << QByteArray("SYST:DATE 2037,12,31;:SYST:DATE?")
                               << QByteArray("+2037,+12,+31\n") << QStringList();
    QTest::newRow("date read back") << QByteArray("SYST:DATE 2024,5,17;:SYST:DATE?")
                                    << QByteArray("+2024,+5,+17\n") << QStringList();
    QTest::newRow("times out of range")
        << QByteArray("SYST:TIME 24,0,0;:SYST:TIME 23,60,0;:SYST:TIME 23,59,60") << QByteArray()
        << QStringList { "-224,\"Illegal parameter value;SYST:TIME 24,0,0\"",
               "-224,\"Illegal parameter value;SYST:TIME 23,60,0\"",
               "-224,\"Illegal parameter value;SYST:TIME 23,59,60\"" };
    QTest::newRow("time read back") << QByteArray("SYST:TIME 10,20,30;:SYST:TIME?")
                                    << QByteArray("^\\+10,\\+20,\\+3[01]\n$") << QStringList();
}

void tst_ProgramArbClock::clockMessages()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, errors);
    const qint64 hostBefore = QDateTime::currentSecsSinceEpoch();
    script(message, answer, errors);
    // The clock set is the board root's stand-in, never the host's.
    QVERIFY(qAbs(QDateTime::currentSecsSinceEpoch() - hostBefore) < 60);
    // An accepted setting is copied into the hardware clock, through the root's stand-in.
    if (errors.isEmpty()) {
        const auto copied = [this] {
            QFile log(m_rig.board().root() + QStringLiteral("/var/log/standin.log"));
            return log.open(QIODevice::ReadOnly)
                && log.readAll().contains("/sbin/hwclock --utc --systohc");
        };
        QTRY_VERIFY_WITH_TIMEOUT(copied(), 30000);
    }
}

void tst_ProgramArbClock::timeZoneChangesTheBoardsFiles()
{
    if (!linkZoneDatabase())
        QSKIP("the host has no zone database");
    const QString root = m_rig.board().root();
    // The program started in a zone that the platform's zone list leaves out, as a desktop in
    // "Etc/UTC" is: what SYST:TZON? answers is listed and taken back, even after a change.
    m_client.abort();
    const QByteArray hostZone = qgetenv("TZ");
    qputenv("TZ", "Etc/UTC");
    const bool started = m_rig.startProgram();
    hostZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", hostZone);
    QVERIFY2(started && m_rig.connectClient(), qPrintable(m_rig.errorString()));
    QCOMPARE(query(m_client, "SYST:TZON?"), QByteArray("\"Etc/UTC\"\n"));

    script("SYST:TZON \"asia/tokyo\"",
        QByteArray(),
        { "-224,\"Illegal parameter value;SYST:TZON \"\"asia/tokyo\"\"\"" });
    QVERIFY(!QFileInfo::exists(root + "/etc/timezone"));

    // The program's local time follows at once (hour and minute: a second may pass).
    const auto hourMinute = [this](const QByteArray &message) {
        return query(m_client, message).split(',').mid(0, 2).join(',');
    };
    script("SYST:TZON \"UTC\";:SYST:TIME 12,0,0", QByteArray(), {});
    QCOMPARE(hourMinute("SYST:TZON \"Asia/Kolkata\";:SYST:TIME?"), QByteArray("+17,+30"));
    QCOMPARE(hourMinute("SYST:TZON \"Asia/Tokyo\";:SYST:TIME?"), QByteArray("+21,+0"));
    QCOMPARE(query(m_client, "SYST:TZON?"), QByteArray("\"Asia/Tokyo\"\n"));
    QCOMPARE(QFileInfo(root + "/etc/localtime").symLinkTarget(),
        QStringLiteral("/usr/share/zoneinfo/Asia/Tokyo"));
    QFile zone(root + "/etc/timezone");
    QVERIFY(zone.open(QIODevice::ReadOnly));
    QCOMPARE(zone.readAll(), QByteArray("Asia/Tokyo"));

    m_client.write("SYST:TZON:CAT?\n");
    const QByteArray catalogue = rawclient::readLines(m_client, 1);
    QVERIFY(catalogue.startsWith("\"Africa/"));
    QVERIFY(catalogue.endsWith("\"\n"));
    QCOMPARE(catalogue.count('"'), 2);
    QVERIFY(!catalogue.contains(",\""));
    QVERIFY(catalogue.size() <= 8191 + 3);
    QVERIFY(catalogue.contains(",Etc/UTC,"));
    QCOMPARE(errors(), QStringList());
    QCOMPARE(query(m_client, "SYST:TZON \"Etc/UTC\";:SYST:TZON?"), QByteArray("\"Etc/UTC\"\n"));
    QCOMPARE(errors(), QStringList());
}

void tst_ProgramArbClock::timeAdjustReportsAnUnreachableServerLater()
{
    // The clock program answers only once the test lets it (a minute at most, so that none is
    // left behind): the command's answer is read while the program still runs.
    const QString program = m_rig.board().root() + QStringLiteral("/usr/bin/zontpdate");
    const QString release = program + QStringLiteral(".release");
    QFile standIn(program);
    QVERIFY(standIn.open(QIODevice::WriteOnly));
    standIn.write(
        "#!/bin/sh\n"
        "i=0\n"
        "while [ ! -e \"$0.release\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
        "echo 'Server did not respond'\n");
    standIn.close();
    QVERIFY(standIn.setPermissions(standIn.permissions() | QFile::ExeOwner));
    const auto letItAnswer = [&release] {
        return QFile(release).open(QIODevice::WriteOnly);
    };
    const auto answerAtTheEnd = qScopeGuard(letItAnswer);

    // A command that waited for the program would not answer here.
    QCOMPARE(query(m_client, "SYST:TIME:ADJ;:SYST:ERR?"), noError());
    QVERIFY(letItAnswer());
    QStringList queued;
    QTRY_VERIFY_WITH_TIMEOUT(!(queued += errors()).isEmpty(), 30000);
    QCOMPARE(queued, QStringList { "-221,\"Settings conflict;SYST:TIME:ADJ\"" });
}

QTEST_GUILESS_MAIN(tst_ProgramArbClock)
#include "tst_ProgramArbClock.moc"
