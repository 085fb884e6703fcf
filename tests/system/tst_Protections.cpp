#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/ProgramOnBoard.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using rawclient::connectClean;
using rawclient::query;

namespace {

constexpr quint16 RawPort = 5025;
// STAT:QUES bits a protection or limit sets: 0x2 OC trip, 0x8 OP trip, 0x10 over-temperature,
// 0x20 watchdog, 0x40 OC limit, 0x80 OP limit, 0x200 under-voltage, 0x1000 AC fail and the
// other alarm codes.
constexpr int ProtectionBits = 0x12FA;

int integer(const QByteArray &line)
{
    return line.trimmed().toInt();
}

} // namespace

// Every protection with each of its actions and every battery-test cut-off, provoked on the
// simulated board and read back as a test program reads them over the raw socket: the load
// state, the status registers, the error queue, and what the board really sinks.
class tst_Protections : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void protections_data();
    void protections();
    void cutoffs_data();
    void cutoffs();
    void programStepWaitsForTheCutoff();
    void visaBatteryEndsAtItsCutoff();

private:
    QStringList errors() { return rawclient::errors(m_client); }
    // The current the board sinks now ("measure": OK <V> <A> ...).
    double boardAmps();
    // "limits": OK <protection bits> <cut-off byte> <trigger-out pulses>.
    quint32 boardLimit(int field);

    ProgramOnBoard m_rig;
    QTcpSocket &m_client = m_rig.client();
};

void tst_Protections::initTestCase()
{
    QVERIFY2(m_rig.start(), qPrintable(m_rig.errorString()));
    QCOMPARE(m_rig.program().port(), RawPort);
}

void tst_Protections::init()
{
    for (const char *line : { "source 12 0.1", "alarm acfail off", "alarm overtemp off" })
        QVERIFY(m_rig.board().command(QString::fromLatin1(line)).startsWith("OK"));
    QVERIFY(connectClean(m_client, RawPort));
    // The power-on settings, no protection held, all power the source gives.
    QCOMPARE(query(m_client,
                 "ABOR;:OUTP OFF;:OUTP:PROT:CLE;:OUTP:PROT:WDOG OFF;:*RST;:POW:PROT MAX;*CLS;"
                 "*OPC?"),
        QByteArray("1\n"));
    QTRY_COMPARE_WITH_TIMEOUT(boardLimit(1), 0u, 30000);
    // The reset has reached the board (it disables every cut-off), so that a cut-off word read
    // there later is the test's own and not one left from the row before.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_rig.board().command(QStringLiteral("peek 50000040")), QString("OK 00000000"), 30000);
}

void tst_Protections::cleanup()
{
    query(m_client, "OUTP:PROT:WDOG OFF;:OUTP OFF;*OPC?");
    m_client.abort();
}

void tst_Protections::cleanupTestCase()
{
    QVERIFY2(m_rig.stop(), qPrintable(m_rig.errorString()));
}

double tst_Protections::boardAmps()
{
    const QStringList fields = m_rig.board().command(QStringLiteral("measure")).split(' ');
    return fields.size() >= 3 && fields[0] == "OK" ? fields[2].toDouble() : qQNaN();
}

quint32 tst_Protections::boardLimit(int field)
{
    const QStringList fields = m_rig.board().command(QStringLiteral("limits")).split(' ');
    return fields.size() >= 4 && fields[0] == "OK" ? fields[field].toUInt(nullptr, 16) : 0xFFFFFFFF;
}

void tst_Protections::protections_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QString>("provoke"); // a board command, "silence", or none
    QTest::addColumn<QString>("release"); // the board command that ends the cause, or none
    QTest::addColumn<bool>("loadOn");
    QTest::addColumn<int>("questionable");
    QTest::addColumn<double>("amps");

    // Source 12 V behind 0.1 ohm: 2 S in CR would sink 20 A, 10 A in CC leaves 11 V (110 W).
    QTest::newRow("over-current, limit")
        << QByteArray("FUNC CR;:COND 2;:CURR:PROT 5;:CURR:PROT:ACT LIM") << QString() << QString()
        << true << 0x40 << 5.0;
    QTest::newRow("over-current, trip at the switch")
        << QByteArray("FUNC CR;:COND 2;:CURR:PROT 5;:CURR:PROT:ACT TRIP") << QString() << QString()
        << false << 0x2 << 0.0;
    QTest::newRow("over-power, limit")
        << QByteArray("FUNC CC;:CURR 10;:POW:PROT 50;:POW:PROT:ACT LIM") << QString() << QString()
        << true << 0x80 << (12.0 - std::sqrt(124.0)) / 0.2;
    QTest::newRow("over-power, trip at the switch")
        << QByteArray("FUNC CC;:CURR 10;:POW:PROT 50;:POW:PROT:ACT TRIP") << QString() << QString()
        << false << 0x8 << 0.0;
    QTest::newRow("under-voltage, limit")
        << QByteArray("FUNC CC;:CURR 10;:VOLT:PROT:LOW 11.5;:VOLT:PROT:ACT LIM;:VOLT:PROT:STAT ON")
        << QString() << QString() << true << 0x200 << 5.0;
    QTest::newRow("under-voltage, trip at the switch")
        << QByteArray("FUNC CC;:CURR 10;:VOLT:PROT:LOW 11.5;:VOLT:PROT:ACT TRIP;:VOLT:PROT:STAT ON")
        << QString() << QString() << false << 0x200 << 0.0;
    QTest::newRow("under-voltage, trip while on")
        << QByteArray("FUNC CC;:CURR 2;:VOLT:PROT:LOW 11.5;:VOLT:PROT:ACT TRIP;:VOLT:PROT:STAT ON")
        << QString("source 11.6 0.1") << QString() << false << 0x200 << 0.0;
    QTest::newRow("CV option holds the voltage")
        << QByteArray("FUNC CC;:CURR 15;:FUNC:CVOP ON;:VOLT 11") << QString() << QString() << true
        << 0x200 << 10.0;
    QTest::newRow("over-temperature")
        << QByteArray("FUNC CC;:CURR 2") << QString("alarm overtemp on")
        << QString("alarm overtemp off") << false << 0x10 << 0.0;
    QTest::newRow("AC fail") << QByteArray("FUNC CC;:CURR 2") << QString("alarm acfail on")
                             << QString("alarm acfail off") << false << 0x1000 << 0.0;
    QTest::newRow("watchdog") << QByteArray(
        "FUNC CC;:CURR 2;:OUTP:PROT:WDOG:DEL 1;:OUTP:PROT:WDOG ON")
                              << QString("silence") << QString() << false << 0x20 << 0.0;
}

void tst_Protections::protections()
{
    QFETCH(QByteArray, setup);
    QFETCH(QString, provoke);
    QFETCH(QString, release);
    QFETCH(bool, loadOn);
    QFETCH(int, questionable);
    QFETCH(double, amps);
    const QByteArray state = loadOn ? "1\n" : "0\n";

    // A trip at the switch itself answers the switch without an error: the load state and
    // the questionable register tell what happened.
    const QByteArray on = query(m_client, setup + ";:OUTP ON;:OUTP?");
    QCOMPARE(on, provoke.isEmpty() ? state : QByteArray("1\n"));
    QCOMPARE(errors(), QStringList());
    if (provoke == "silence") {
        // Nothing is sent for the watchdog's delay; the board hears of the trip.
        QTRY_VERIFY_WITH_TIMEOUT(boardLimit(1) & 0x8000, 30000);
    } else if (!provoke.isEmpty()) {
        QVERIFY(m_rig.board().command(provoke).startsWith("OK"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(query(m_client, "OUTP?"), state, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(boardAmps() - amps) < 0.01, 30000);
    // The load state is announced before the same status word reaches the condition
    // registers; a client polls them, as it would a real controller that takes a while.
    QTRY_COMPARE_WITH_TIMEOUT(
        integer(query(m_client, "STAT:QUES:COND?")) & ProtectionBits, questionable, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(
        integer(query(m_client, "STAT:OPER:COND?")) & 0x100, loadOn ? 0x100 : 0, 30000);
    QCOMPARE(integer(query(m_client, "STAT:QUES?")) & ProtectionBits, questionable);
    QCOMPARE(errors(), QStringList());
    if (loadOn)
        return;

    // The cause gone and the protection cleared, the condition ends and the load stays off.
    if (!release.isEmpty())
        QVERIFY(m_rig.board().command(release).startsWith("OK"));
    QCOMPARE(query(m_client, "OUTP:PROT:CLE;:OUTP:PROT:WDOG OFF;*OPC?"), QByteArray("1\n"));
    QTRY_COMPARE_WITH_TIMEOUT(
        integer(query(m_client, "STAT:QUES:COND?")) & ProtectionBits, 0, 30000);
    QCOMPARE(boardLimit(1), 0u);
    QCOMPARE(query(m_client, "OUTP?"), QByteArray("0\n"));
    QCOMPARE(boardAmps(), 0.0);
    QCOMPARE(errors(), QStringList());
}

void tst_Protections::cutoffs_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QByteArray>("provoke"); // a message once the load is on, or none
    QTest::addColumn<bool>("instant");
    QTest::addColumn<quint32>("cutoff"); // the board's cut-off byte

    // 1 A leaves 11.9 V, 2 A 11.8 V; 10 A sink 1 mAh in 0.36 s and 10 mWh (at 110 W) in 0.33 s.
    QTest::newRow("voltage") << QString("source 12 0.1")
                             << QByteArray("FUNC CC;:CURR 1;:OUTP:CUTO:VOLT 11.85;VOLT:STAT ON")
                             << QByteArray("CURR 2") << false << 0x10u;
    QTest::newRow("voltage already passed")
        << QString("source 12 0.1")
        << QByteArray("FUNC CC;:CURR 2;:OUTP:CUTO:VOLT 11.85;VOLT:STAT ON") << QByteArray() << true
        << 0x10u;
    QTest::newRow("elapsed time") << QString("source 12 0.1")
                                  << QByteArray("FUNC CC;:CURR 1;:OUTP:CUTO:ETIM 1;ETIM:STAT ON")
                                  << QByteArray() << false << 0x20u;
    QTest::newRow("capacity") << QString("source 12 0.1")
                              << QByteArray("FUNC CC;:CURR 10;:OUTP:CUTO:CAP 0.001;CAP:STAT ON")
                              << QByteArray() << false << 0x40u;
    QTest::newRow("energy") << QString("source 12 0.1")
                            << QByteArray("FUNC CC;:CURR 10;:OUTP:CUTO:ENER 0.01;ENER:STAT ON")
                            << QByteArray() << false << 0x80u;
    // 0.5 Ah from 12.6 V to 10 V, 300 times faster: at 2 A the cell reaches 11 V in about 1.7 s.
    QTest::newRow("voltage of a discharging cell")
        << QString("battery 0.5 12.6 10 0.05 300")
        << QByteArray("FUNC CC;:CURR 2;:OUTP:CUTO:VOLT 11;VOLT:STAT ON") << QByteArray() << false
        << 0x10u;
}

void tst_Protections::cutoffs()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, setup);
    QFETCH(QByteArray, provoke);
    QFETCH(bool, instant);
    QFETCH(quint32, cutoff);

    QVERIFY(m_rig.board().command(source).startsWith("OK"));
    // The cut-off reaches the board before the load switch that meets it.
    QCOMPARE(query(m_client, setup + ";*OPC?"), QByteArray("1\n"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_rig.board().command(QStringLiteral("peek 50000040")) != QLatin1String("OK 00000000"),
        30000);
    QCOMPARE(query(m_client, "OUTP ON;:OUTP?"), QByteArray(instant ? "0\n" : "1\n"));
    QCOMPARE(errors(), QStringList());
    if (!provoke.isEmpty())
        query(m_client, provoke + ";*OPC?");
    QTRY_COMPARE_WITH_TIMEOUT(query(m_client, "OUTP?"), QByteArray("0\n"), 30000);
    QCOMPARE(boardLimit(2), cutoff);
    QCOMPARE(boardAmps(), 0.0);
    // A cut-off is no protection: the questionable register stays clear, the load-on
    // condition ends, and the cut-off stays enabled.
    QCOMPARE(integer(query(m_client, "STAT:QUES?")) & ProtectionBits, 0);
    QTRY_COMPARE_WITH_TIMEOUT(integer(query(m_client, "STAT:OPER:COND?")) & 0x100, 0, 30000);
    QCOMPARE(integer(query(m_client, "STAT:OPER?")) & 0x100, instant ? 0 : 0x100);
    const QByteArray states = query(m_client,
        "OUTP:CUTO:VOLT:STAT?;:OUTP:CUTO:ETIM:STAT?;:OUTP:CUTO:CAP:STAT?;:OUTP:CUTO:ENER:STAT?");
    QCOMPARE(states.trimmed().split(';').indexOf("1"),
        QList<quint32>({ 0x10, 0x20, 0x40, 0x80 }).indexOf(cutoff));
    QCOMPARE(errors(), QStringList());
    QVERIFY(m_rig.board().command(QStringLiteral("source 12 0.1")).startsWith("OK"));
}

void tst_Protections::programStepWaitsForTheCutoff()
{
    // Step 1 sinks 2 A and then waits for the cut-off; the elapsed-time cut-off after 1.5 s
    // lets the run go on to step 2 and its end.
    QCOMPARE(query(m_client,
                 "FUNC CC;:PROG:CRE \"CUT\";:PROG:SEL \"CUT\";:PROG:STEPS:COUN 2;"
                 ":PROG:STEP1:LEV 2;:PROG:STEP1:DWEL 0.1;:PROG:STEP1:OUTP ON;"
                 ":PROG:STEP1:TRIG:WAIT CUTOFF;:PROG:STEP2:LEV 1;:PROG:STEP2:DWEL 0.2;"
                 ":PROG:LOOP 1;:OUTP:CUTO:ETIM 1.5;ETIM:STAT ON;*OPC?"),
        QByteArray("1\n"));
    QCOMPARE(errors(), QStringList());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(query(m_client, "INIT:TRAN:PROG;*OPC?"), QByteArray("1\n"));
    QSet<QByteArray> seen;
    QByteArray last;
    double sunk = 0.0;
    while (clock.elapsed() < 30000) {
        last = query(m_client, "TRIG:TRAN:EXEC?").trimmed();
        seen.insert(last);
        sunk = std::max(sunk, boardAmps());
        if (last.startsWith("IDLE") && seen.size() > 1)
            break;
        QTest::qWait(50);
    }
    QVERIFY2(last.startsWith("IDLE"), last.constData());
    QVERIFY2(
        seen.contains("WTG,+1,+1"), qPrintable(QStringList(seen.begin(), seen.end()).join(' ')));
    QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(sunk, 2.0);
    // The end of the run keeps the flag of the cut-off that ended the wait.
    QCOMPARE(boardLimit(2), 0x20u);
    QCOMPARE(query(m_client, "OUTP?"), QByteArray("0\n"));
    QCOMPARE(boardAmps(), 0.0);
    QCOMPARE(errors(), QStringList());
    QCOMPARE(query(m_client, "PROG:SEL \"\";:PROG:DEL \"CUT\";*OPC?"), QByteArray("1\n"));
}

void tst_Protections::visaBatteryEndsAtItsCutoff()
{
    m_client.abort();
    // 0.5 Ah from 12.6 V to 10 V behind 50 milliohm, discharged 300 times faster.
    QVERIFY(m_rig.board().command(QStringLiteral("battery 0.5 12.6 10 0.05 300")).startsWith("OK"));
    QByteArray output;
    const int status = runSystemScript(QStringLiteral("visa_battery_cutoff.py"),
        { QStringLiteral("127.0.0.1"), QString::number(RawPort) },
        &output);
    if (status == NoPython)
        QSKIP("Debian's /usr/bin/python3 is not installed");
    if (status == 3)
        QSKIP(output.trimmed().constData());
    QVERIFY2(status == 0, output.constData());
    QVERIFY2(output.startsWith("cut off at "), output.constData());
    QCOMPARE(boardLimit(2), 0x10u);
    QVERIFY(m_rig.board().command(QStringLiteral("source 12 0.1")).startsWith("OK"));
}

QTEST_GUILESS_MAIN(tst_Protections)
#include "tst_Protections.moc"
