/*
 * Exercises the start-up entry point that builds a parser from an instrument description and,
 * depending on the preferences' LAN switch and the options, opens TCP listeners. Each test passes
 * the Instrument from instrument() to start(): a parser factory over the test dictionary, the
 * member control sink and the switched preferences. It then reads back the started parser, the
 * ports and the status registers through static accessors. init() resets the 488.2 state and error
 * queue and turns LAN off; cleanup() calls shutDown() and checks that the starter and the parser's
 * s_pSelf are both cleared, so each test begins with nothing started.
 */
#include "remote/Scpi4882Starter.h"

#include "remote/StatusRegisters.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZOSystErrCue.h"
#include "remote/_IFCTRL_SINK.h"
#include "tests/remote/support/FakePreferences.h"
#include "tests/remote/support/StandardTestDictionary.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using zo4882::Scpi4882Starter;

namespace {

// The preferences' switches that decide which transports exist; everything else answers 0.
class SwitchedPreferences : public FakePreferences
{
public:
    // Off by default and forced off again by init(); only the LAN tests set it before calling
    // start().
    bool lan = false;
    bool getLanEnabled() const override { return lan; }
};

} // namespace

// The remote-control start-up in one process, on free ports, with the library's test dictionary.
class tst_Scpi4882Starter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void everythingDisabledStillParses();
    void watchdogFromTheConfiguration_data();
    void watchdogFromTheConfiguration();
    void lanServicesListen();
    void takenPortIsReportedAndTheRestStarts();

private:
    Scpi4882Starter::Instrument instrument();

    // Kept as members because instrument() hands the starter their addresses, which must stay
    // valid until cleanup()'s shutDown().
    SwitchedPreferences m_preferences;
    zo4882::_IFCTRL_SINK m_sink;
};

Scpi4882Starter::Instrument tst_Scpi4882Starter::instrument()
{
    Scpi4882Starter::Instrument instrument;
    // A factory rather than a parser, so the starter constructs the parser itself and takes it as
    // a unique_ptr; every call yields a fresh parser over the test dictionary at NODE_SOURCE.
    instrument.createParser = [] {
        return std::make_unique<zo4882::ZO4882Parser>(
            standardtest::dictionary(), zo4882::NODE_SOURCE);
    };
    instrument.controlSink = &m_sink;
    instrument.preferences = &m_preferences;
    return instrument;
}

void tst_Scpi4882Starter::init()
{
    zo4882::init4882();
    zo4882::s_systErrCue.clear();
    m_preferences.lan = false;
}

void tst_Scpi4882Starter::cleanup()
{
    // Checked after every test, so one that leaves the starter running or a parser registered
    // fails here rather than in the next test.
    Scpi4882Starter::shutDown();
    QVERIFY(!Scpi4882Starter::isStarted());
    QVERIFY(!zo4882::ZO4882Parser::s_pSelf.load());
}

void tst_Scpi4882Starter::everythingDisabledStillParses()
{
    // With LAN off and default options, start() still returns 0 and builds a parser, publishes it
    // as s_pSelf, sets deny flags to 1 and the watchdog to 0, and opens no port.
    QCOMPARE(Scpi4882Starter::start(instrument()), 0);
    zo4882::ZO4882Parser *parser = Scpi4882Starter::parser();
    QVERIFY(parser);
    QCOMPARE(zo4882::ZO4882Parser::s_pSelf.load(), parser);
    QCOMPARE(parser->denyFlags(), 1u);
    QCOMPARE(parser->watchDogPeriod(), 0);
    QCOMPARE(Scpi4882Starter::rawPort(), quint16(0));
    QCOMPARE(Scpi4882Starter::telnetPort(), quint16(0));
    QCOMPARE(Scpi4882Starter::hislipPort(), quint16(0));
    QCOMPARE(Scpi4882Starter::vxi11CorePort(), quint16(0));
    QVERIFY(!Scpi4882Starter::servesRs232());
    QVERIFY(!Scpi4882Starter::servesUsbtmc());
    // Both status registers must read ptr() and validMask() as 0x7FFF (bits 0 to 14 set) and ntr()
    // and enabler() as 0 after start().
    for (zo4882::ZO_STAT_REGISTER *reg : { &zo4882::s_statOper, &zo4882::s_statQues }) {
        QCOMPARE(reg->ptr(), short(0x7FFF));
        QCOMPARE(reg->ntr(), short(0));
        QCOMPARE(reg->enabler(), short(0));
        QCOMPARE(reg->validMask(), short(0x7FFF));
    }
}

void tst_Scpi4882Starter::watchdogFromTheConfiguration_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("delaySeconds");
    QTest::addColumn<int>("periodMs");
    // The period is delaySeconds times 1000 when enabled, so 5 s gives 5000 ms; when disabled it
    // is 0 whatever the delay.
    QTest::newRow("on, 5 s") << true << 5 << 5000;
    QTest::newRow("off, 5 s") << false << 5 << 0;
}

void tst_Scpi4882Starter::watchdogFromTheConfiguration()
{
    QFETCH(bool, enabled);
    QFETCH(int, delaySeconds);
    QFETCH(int, periodMs);
    Scpi4882Starter::Instrument setup = instrument();
    setup.watchdogEnabled = enabled;
    setup.watchdogDelaySeconds = delaySeconds;
    QCOMPARE(Scpi4882Starter::start(setup), 0);
    QCOMPARE(Scpi4882Starter::parser()->watchDogPeriod(), periodMs);
}

void tst_Scpi4882Starter::lanServicesListen()
{
    m_preferences.lan = true;
    Scpi4882Starter::Options options;
    // Port 0 for each TCP service; the loop below then requires each accessor to report a nonzero
    // port it can connect to. VXI-11 is off, so its port is not checked.
    options.rawPort = options.telnetPort = options.hislipPort = 0;
    options.vxi11 = false;
    QCOMPARE(Scpi4882Starter::start(instrument(), options), 0);
    for (quint16 port : { Scpi4882Starter::rawPort(),
             Scpi4882Starter::telnetPort(),
             Scpi4882Starter::hislipPort() }) {
        QVERIFY(port != 0);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY2(client.waitForConnected(30000), qPrintable(client.errorString()));
    }
    // A raw-socket query runs through the started parser.
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, Scpi4882Starter::rawPort());
    QVERIFY(raw.waitForConnected(30000));
    raw.write("*ESE?\n");
    // Reads until a whole line has arrived or a 20 s wait for more data times out; readLine() then
    // returns whatever came.
    while (!raw.canReadLine() && raw.waitForReadyRead(20000)) { }
    QCOMPARE(raw.readLine(), QByteArray("+0\n"));
}

void tst_Scpi4882Starter::takenPortIsReportedAndTheRestStarts()
{
    // Holds a port the system chose, so the starter's raw listener asked for the same port cannot
    // bind.
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::Any, 0));
    m_preferences.lan = true;
    Scpi4882Starter::Options options;
    options.rawPort = squatter.serverPort();
    options.telnetPort = options.hislipPort = 0;
    options.vxi11 = false;
    // A taken port makes start() return nonzero, name it in startError() as "TCP port <n>" and
    // queue at least one error. Telnet still listens and a parser still exists, so one failure
    // does not stop the rest.
    QVERIFY(Scpi4882Starter::start(instrument(), options) != 0);
    QCOMPARE(Scpi4882Starter::startError(), QStringLiteral("TCP port %1").arg(options.rawPort));
    QVERIFY(zo4882::s_systErrCue.count() >= 1);
    QVERIFY(Scpi4882Starter::telnetPort() != 0);
    QVERIFY(Scpi4882Starter::parser());
}

QTEST_GUILESS_MAIN(tst_Scpi4882Starter)
#include "tst_Scpi4882Starter.moc"
