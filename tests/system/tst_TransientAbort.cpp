#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/ProgramOnBoard.h"

#include <QtTest>

using rawclient::query;

namespace {

// Longer than any test here: an abort whose completion waited for it would show as an answer
// that never comes.
constexpr int AbortBoundMs = 3600 * 1000;
// An answer still missing after this is a hang.
constexpr int HangMs = 60000;

// The load-on bit of the board's status word.
constexpr quint32 LoadOnBit = 0x200000;

// How a client learns that the abort is complete.
enum class Completion { OpcQuery, Wai, OpcEvent };

} // namespace

Q_DECLARE_METATYPE(Completion)

// A client aborts a run with ABORt:TRANsient and waits for the completion (*OPC?, *WAI, the
// *OPC event bit), on both programs: once it is told the abort is complete, the queries answer
// what the aborted run left, the load as the board has it among them. Where the run's end
// changes the load, the board's control socket holds its report of the load until the end has
// reached the board: the completion must not come before that report.
class tst_TransientAbort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void completionComesWithTheBoardsLoad_data();
    void completionComesWithTheBoardsLoad();
};

void tst_TransientAbort::completionComesWithTheBoardsLoad_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("headless") << HeadlessProgram::executable();
    QTest::newRow("front panel") << HeadlessProgram::panelExecutable();
}

void tst_TransientAbort::completionComesWithTheBoardsLoad()
{
    QFETCH(QString, program);
    ProgramOnBoard rig(program);
    QVERIFY2(rig.start({ QStringLiteral("--abort-bound"), QString::number(AbortBoundMs) }),
        qPrintable(rig.errorString()));
    QVERIFY2(rig.connectClient(), qPrintable(rig.errorString()));
    QTcpSocket &client = rig.client();
    PowerBoard &board = rig.board();
    // One step that lasts past the test; the last step is off, so the run's end puts the load
    // back as it was before the run.
    QCOMPARE(query(client,
                 "PROG:CRE \"T\";:PROG:SEL \"T\";:PROG:STEPS:COUN 1;:PROG:STEP1:LEV 0.5;"
                 ":PROG:STEP1:DWEL 1000;:PROG:LOOP 1;:PROG:LAST:STAT OFF;:TRIG:TRAN:SOUR IMM;"
                 ":SYST:ERR:COUN?"),
        QByteArray("+0\n"));

    const struct
    {
        const char *name;
        Completion completion;
        bool loadBefore; // and so after the run
        bool stepOutput; // the load during the run
    } cases[] = {
        { "*OPC?, the run switched the load on", Completion::OpcQuery, false, true },
        { "*WAI, the run switched the load on", Completion::Wai, false, true },
        { "*OPC, the run switched the load on", Completion::OpcEvent, false, true },
        { "*OPC?, the run switched the load off", Completion::OpcQuery, true, false },
        { "*OPC?, the load off all along", Completion::OpcQuery, false, false },
        { "*OPC?, the load on all along", Completion::OpcQuery, true, true },
    };
    for (const auto &c : cases) {
        const QString where = QString::fromLatin1(c.name);
        const QByteArray before = c.loadBefore ? "1" : "0";
        const QByteArray during = c.stepOutput ? "1" : "0";
        QCOMPARE(query(client,
                     "PROG:STEP1:OUTP " + during + ";:OUTP " + before + ";*CLS;:SYST:ERR:COUN?"),
            QByteArray("+0\n"));
        QCOMPARE(query(client, "INIT:TRAN:PROG;*OPC?"), QByteArray("1\n"));
        // The run has the load as its step says, and the instrument reads it so.
        QByteArray running;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (running = query(client, "TRIG:TRAN:EXEC?;:OUTP?")).startsWith("RUN,")
                && running.endsWith(";" + during + '\n') && board.load() == during,
            qPrintable(where + ": " + running),
            HangMs);

        // Where the run's end changes the load, the board goes on reporting the run's load.
        const bool held = c.loadBefore != c.stepOutput;
        const QString hold = c.stepOutput ? QStringLiteral("force") : QStringLiteral("clear");
        if (held) {
            QVERIFY(board.command(QStringLiteral("status %1 %2").arg(hold).arg(LoadOnBit, 0, 16))
                        .startsWith("OK"));
        }
        switch (c.completion) {
        case Completion::OpcQuery:
            client.write("ABOR:TRAN;*OPC?;:OUTP?;:TRIG:TRAN:EXEC?\n");
            break;
        case Completion::Wai:
            client.write("ABOR:TRAN;*WAI;:OUTP?;:TRIG:TRAN:EXEC?\n");
            break;
        case Completion::OpcEvent:
            client.write("ABOR:TRAN;*OPC\n");
            break;
        }
        client.flush();
        if (held) {
            // The run's end has reached the board; its report of the load has not. The event
            // is not set meanwhile.
            QTRY_VERIFY2_WITH_TIMEOUT(board.load() == before, qPrintable(where), HangMs);
            if (c.completion == Completion::OpcEvent)
                QCOMPARE(query(client, "*ESR?;:OUTP?"), "+0;" + during + '\n');
            QVERIFY(board.command(QStringLiteral("status %1 0").arg(hold)).startsWith("OK"));
        }

        const QByteArray idle = before + ";IDLE,";
        QByteArray answer;
        if (c.completion == Completion::OpcEvent) {
            // *ESR? clears the bit: the look that finds it set is the one to judge.
            const bool set = QTest::qWaitFor(
                [&] {
                    answer = query(client, "*ESR?;:OUTP?;:TRIG:TRAN:EXEC?");
                    return answer.startsWith("+1;");
                },
                HangMs);
            QVERIFY2(set && answer.startsWith("+1;" + idle), qPrintable(where + ": " + answer));
        } else {
            answer = rawclient::readLines(client, 1, HangMs);
            const QByteArray opc = c.completion == Completion::OpcQuery ? "1;" : "";
            QVERIFY2(answer.startsWith(opc + idle), qPrintable(where + ": " + answer));
        }
        QCOMPARE(query(client, "SYST:ERR:COUN?"), QByteArray("+0\n"));
    }
    QVERIFY2(rig.stop(), qPrintable(rig.errorString()));
}

QTEST_GUILESS_MAIN(tst_TransientAbort)
#include "tst_TransientAbort.moc"
