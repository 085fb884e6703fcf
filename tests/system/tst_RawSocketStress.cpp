#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/LineClient.h"
#include "tests/system/ProgramOnBoard.h"

#include <QScopeGuard>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr quint16 RawPort = 5025;
constexpr int Clients = 16;
constexpr int Queries = 10000;

// One client of the rounds: query after query, each answer compared with the expected line.
class Client : public LineClient
{
public:
    QString run(int queries, const QByteArray &identity)
    {
        for (int i = 0; i < queries; ++i) {
            const QByteArray answer = query("*IDN?");
            if (answer != identity)
                return QStringLiteral("query %1 answered %2").arg(i).arg(answer.constData());
        }
        // Any answer delivered twice or to the wrong client would come before this one.
        const QByteArray last = query("*OPC?");
        return last == "1\n" ? QString()
                             : QStringLiteral("closing query answered %1").arg(last.constData());
    }
};

} // namespace

// Many clients at once for a long while: every answer reaches its own client once, nothing is
// queued as an error and the program's memory does not grow. A stream of settings from one
// client holds no other, and a stream of mode changes breaks no other session's program list.
class tst_RawSocketStress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sixteenClientsManyQueries();
    void levelStreamHoldsNoOtherSession_data();
    void levelStreamHoldsNoOtherSession();
    void calibrationStreamHoldsNoOtherSession_data();
    void calibrationStreamHoldsNoOtherSession();
    void modeChangesBesideProgramList_data();
    void modeChangesBesideProgramList();

private:
    // Runs every client in a thread of its own; the failures, empty when all passed.
    QStringList round(int queries, const QByteArray &identity);
    // Starts the program on the board and connects the three sessions, the load switched on at
    // 1 A by the second; the caller returns when this failed.
    void startWithTheLoadOn(ProgramOnBoard &rig, Client &stream, Client &switching, Client &other);
};

QStringList tst_RawSocketStress::round(int queries, const QByteArray &identity)
{
    std::vector<QString> failures(Clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c) {
        threads.emplace_back([&, c] {
            Client client;
            failures[size_t(c)] = client.connectTo(RawPort) ? client.run(queries, identity)
                                                            : QStringLiteral("cannot connect");
        });
    }
    for (std::thread &t : threads)
        t.join();
    QStringList result;
    for (int c = 0; c < Clients; ++c) {
        if (!failures[size_t(c)].isEmpty())
            result << QStringLiteral("client %1: %2").arg(c).arg(failures[size_t(c)]);
    }
    return result;
}

void tst_RawSocketStress::sixteenClientsManyQueries()
{
    PowerBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    HeadlessProgram program;
    QVERIFY2(program.start(board.root()), qPrintable(program.errorString()));

    Client probe;
    QVERIFY(probe.connectTo(RawPort));
    const QByteArray identity = probe.query("*IDN?");
    QVERIFY(identity.endsWith('\n') && identity.count(',') == 3);
    QCOMPARE(probe.query("*CLS;SYST:ERR:COUN?"), QByteArray("+0\n"));

    // A first round settles the allocator's arenas for this many session threads.
    QCOMPARE(round(Queries / 10, identity), QStringList());
    const qint64 settledKib = program.residentKib();
    QCOMPARE(round(Queries, identity), QStringList());
    const qint64 endKib = program.residentKib();
    QCOMPARE(probe.query("SYST:ERR:COUN?"), QByteArray("+0\n"));

    // 160,000 queries: a leak of even a few bytes each would show as megabytes. Under the
    // address sanitizer freed blocks sit in its quarantine; its leak check at exit stands in.
    QVERIFY(settledKib > 0 && endKib > 0);
#ifndef __SANITIZE_ADDRESS__
    QVERIFY2(endKib - settledKib < 1024,
        qPrintable(QStringLiteral("resident %1 KiB after the first round, %2 KiB at the end")
                       .arg(settledKib)
                       .arg(endKib)));
#endif
    QVERIFY2(program.stop(), qPrintable(program.errorString()));
    QVERIFY2(board.stop(), qPrintable(board.errorString()));
}

void tst_RawSocketStress::startWithTheLoadOn(
    ProgramOnBoard &rig, Client &stream, Client &switching, Client &other)
{
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    const quint16 port = rig.program().port();
    QVERIFY(stream.connectTo(port) && switching.connectTo(port) && other.connectTo(port));
    QCOMPARE(switching.query("*CLS;:CURR 1;:OUTP ON;:OUTP?"), QByteArray("1\n"));
    QCOMPARE(rig.board().load(), QString("1"));
}

void tst_RawSocketStress::levelStreamHoldsNoOtherSession_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("headless") << HeadlessProgram::executable();
    QTest::newRow("front panel") << HeadlessProgram::panelExecutable();
}

// A test script sends level changes back to back, 10 lines a write. Behind it another session
// switches the load off and on and sets a cut-off, and a third asks for the identity: each is
// done while the stream still runs, the switch answered as carried out with the board's load
// as answered at once, and the cut-off acts on the board.
void tst_RawSocketStress::levelStreamHoldsNoOtherSession()
{
    QFETCH(QString, program);
    ProgramOnBoard rig(program);
    Client stream, switching, other;
    startWithTheLoadOn(rig, stream, switching, other);
    if (QTest::currentTestFailed())
        return;

    // The stream runs until the other sessions are done, at most this many changes: they are
    // served within it, or the check fails.
    constexpr int Changes = 300000;
    std::atomic<bool> streaming { true };
    std::atomic<bool> leave { false }; // the other sessions are done (or a check failed)
    QByteArray streamEnd;
    std::thread sender([&] {
        for (int k = 0; k < Changes && streamEnd.isEmpty() && !leave; k += 10) {
            QByteArray lines;
            for (int i = k; i < k + 10; ++i)
                lines += "CURR " + QByteArray::number(0.5 + (i % 500) / 1000.0, 'f', 3) + '\n';
            if (!stream.send(lines))
                streamEnd = "send failed";
        }
        if (streamEnd.isEmpty())
            streamEnd = stream.query("*OPC?;:SYST:ERR?");
        streaming = false;
    });
    const auto joined = qScopeGuard([&] {
        leave = true;
        sender.join();
    });
    // The stream's levels reach the board (they change all the time: once seen, seen).
    bool levelSeen = false;
    const auto streamedLevel = [&] {
        return levelSeen =
                   levelSeen || rig.board().command("measure").section(' ', 2, 2).toDouble() < 0.9;
    };
    QTRY_VERIFY_WITH_TIMEOUT(streamedLevel(), 30000);

    QVERIFY(other.query("*IDN?").count(',') == 3);
    QCOMPARE(switching.query("OUTP OFF;:OUTP?"), QByteArray("0\n"));
    QCOMPARE(rig.board().load(), QString("0"));
    QCOMPARE(switching.query("SYST:ERR?"), QByteArray("+0,\"No error\"\n"));
    QCOMPARE(switching.query("OUTP ON;:OUTP?"), QByteArray("1\n"));
    QCOMPARE(rig.board().load(), QString("1"));
    // A voltage cut-off above the source's voltage ends the load as soon as the board has it.
    QCOMPARE(switching.query("OUTP:CUTO:VOLT 20;VOLT:STAT ON;*OPC?"), QByteArray("1\n"));
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.board().command("limits").section(' ', 2, 2).toUInt(nullptr, 16), 30000);
    const bool stillStreaming = streaming;
    leave = true;
    QTRY_VERIFY_WITH_TIMEOUT(!streaming, 120000);
    QVERIFY2(stillStreaming, "the stream ended before the other sessions were served");
    QCOMPARE(streamEnd, QByteArray("1;+0,\"No error\"\n"));
    QCOMPARE(switching.query("SYST:ERR?"), QByteArray("+0,\"No error\"\n"));
    QVERIFY2(rig.stop(), qPrintable(rig.errorString()));
}

void tst_RawSocketStress::calibrationStreamHoldsNoOtherSession_data()
{
    levelStreamHoldsNoOtherSession_data();
}

// A calibration script writes 20,000 calibration registers back to back (10 lines a write) with
// the load on. Behind it another session switches the load off and a third asks for the
// identity: the switch is answered as carried out within its bound, the board's load off at
// once. Then the script's read of a register it wrote is answered with the last value written,
// and its queue holds no error: every write reached the board.
void tst_RawSocketStress::calibrationStreamHoldsNoOtherSession()
{
    QFETCH(QString, program);
    ProgramOnBoard rig(program);
    Client stream, switching, other;
    startWithTheLoadOn(rig, stream, switching, other);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(stream.query("SYST:PASS \"\";*CLS;*OPC?"), QByteArray("1\n"));

    constexpr int Writes = 20000;
    constexpr int Registers = 4; // written in turn, from index 16
    std::atomic<int> written { 0 }; // lines handed to the socket
    std::atomic<bool> ended { false };
    QByteArray streamEnd; // the stream's *OPC? answer, once ended
    std::thread sender([&] {
        bool failed = false;
        for (int k = 0; k < Writes && !failed; k += 10) {
            QByteArray lines;
            for (int i = k; i < k + 10; ++i) {
                lines += "CAL:DATA " + QByteArray::number(16 + 4 * (i % Registers)) + ','
                    + QByteArray::number(i) + '\n';
            }
            failed = !stream.send(lines);
            written = k + 10;
        }
        streamEnd = failed ? QByteArray("send failed") : stream.query("*OPC?");
        ended = true;
    });
    const auto joined = qScopeGuard([&] {
        sender.join();
    });
    // Under way: the program reads on.
    QTRY_VERIFY_WITH_TIMEOUT(written >= Writes / 10, 60000);

    QVERIFY(other.query("*IDN?").count(',') == 3);
    QCOMPARE(switching.query("OUTP OFF;:OUTP?"), QByteArray("0\n"));
    QCOMPARE(rig.board().load(), QString("0"));
    QCOMPARE(switching.query("SYST:ERR?"), QByteArray("+0,\"No error\"\n"));
    const bool stillStreaming = !ended;
    QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
    QCOMPARE(streamEnd, QByteArray("1\n"));
    // The last write to register 16, read back through the same queue.
    const int last = (Writes - 1) / Registers * Registers;
    QCOMPARE(stream.query("CAL:DATA? 16;:SYST:ERR?"),
        QByteArray("+" + QByteArray::number(last) + ";+0,\"No error\"\n"));
    QVERIFY2(stillStreaming, "the stream ended before the other sessions were served");
    QVERIFY2(rig.stop(), qPrintable(rig.errorString()));
}

void tst_RawSocketStress::modeChangesBesideProgramList_data()
{
    levelStreamHoldsNoOtherSession_data();
}

// The program list is the present mode's, read where the mode's folder changes. One session
// changes the mode back and forth while another lists the programs (each mode holds one of its
// own): every list is answered with one mode's program. Then one session changes the mode and
// lists in one message: the list is the new mode's. Nothing is queued as an error, and the
// program ends cleanly.
void tst_RawSocketStress::modeChangesBesideProgramList()
{
    QFETCH(QString, program);
    ProgramOnBoard rig(program);
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    const quint16 port = rig.program().port();
    Client changing, listing;
    QVERIFY(changing.connectTo(port) && listing.connectTo(port));
    const QByteArray inCc = "\"InCc\"\n";
    const QByteArray inCv = "\"InCv\"\n";
    QCOMPARE(listing.query("*CLS;*OPC?"), QByteArray("1\n"));
    QCOMPARE(changing.query("*CLS;:FUNC CC;:PROG:CRE \"InCc\";:PROG:LIST?"), inCc);
    QCOMPARE(changing.query("FUNC CV;:PROG:CRE \"InCv\";:PROG:LIST?"), inCv);

    // Each goes on until both have done their share.
    constexpr int Changes = 5000;
    constexpr int Lists = 300;
    std::atomic<int> lists { 0 };
    std::atomic<bool> changed { false }; // the changes ended (or failed)
    std::atomic<bool> leave { false }; // the lists ended (or failed)
    QByteArray changeFailure;
    std::thread changer([&] {
        for (int i = 0; (i < Changes || lists < Lists) && !leave && changeFailure.isEmpty(); ++i) {
            const QByteArray mode = i % 2 ? "CV" : "CC";
            const QByteArray answer = changing.query("FUNC " + mode + ";:FUNC?");
            if (answer != mode + '\n')
                changeFailure = "FUNC " + mode + " answered " + answer;
        }
        changed = true;
    });
    const auto joined = qScopeGuard([&] {
        leave = true;
        if (changer.joinable())
            changer.join();
    });
    QByteArray listFailure;
    while ((lists < Lists || !changed) && listFailure.isEmpty()) {
        const QByteArray answer = listing.query("PROG:LIST?");
        if (answer != inCc && answer != inCv)
            listFailure = "PROG:LIST? answered " + answer;
        ++lists;
    }
    leave = true;
    changer.join();
    QVERIFY2(changeFailure.isEmpty(), changeFailure.constData());
    QVERIFY2(listFailure.isEmpty(), listFailure.constData());

    for (int i = 0; i < Lists; ++i) {
        QCOMPARE(changing.query("FUNC CC;:PROG:LIST?"), inCc);
        QCOMPARE(changing.query("FUNC CV;:PROG:LIST?"), inCv);
    }
    for (Client *client : { &changing, &listing })
        QCOMPARE(client->query("SYST:ERR?"), QByteArray("+0,\"No error\"\n"));
    QVERIFY2(rig.stop(), qPrintable(rig.errorString()));
}

QTEST_GUILESS_MAIN(tst_RawSocketStress)
#include "tst_RawSocketStress.moc"
