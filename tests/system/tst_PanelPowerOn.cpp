#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/ProgramOnBoard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <memory>

using rawclient::connectTo;
using rawclient::query;

namespace {

const QByteArray AutoLost("-314,\"Save/recall memory lost;AUTO at power-on\"");
const QByteArray Rcl0Lost("-314,\"Save/recall memory lost;RCL0 at power-on\"");

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// What a client that connects the moment the raw port accepts got: it sends its messages at
// once and reads the answers (the load switch's line, then the screen dump's block).
struct EarlyClient
{
    QByteArray message = "OUTP ON;:OUTP?\n"; // sent first; its answer is one line
    QByteArray switched;
    QByteArray dump;
    QString failure;

    // In a thread of its own while the program starts; bounded by its own deadline.
    void run(bool withDump)
    {
        QDeadlineTimer deadline(60000);
        QTcpSocket socket;
        for (;;) {
            socket.connectToHost(QHostAddress::LocalHost, 5025);
            if (socket.waitForConnected(1000))
                break;
            socket.abort();
            if (deadline.hasExpired()) {
                failure = QStringLiteral("port 5025 never accepted");
                return;
            }
            QThread::msleep(5);
        }
        socket.write(withDump ? message + "HCOP:SDUM:DATA?\n" : message);
        QByteArray in;
        while (!deadline.hasExpired() && (!in.contains('\n') || (withDump && !wholeDump(in)))) {
            if (!socket.waitForReadyRead(1000) && socket.state() != QAbstractSocket::ConnectedState)
                break;
            in += socket.readAll();
        }
        const int end = in.indexOf('\n');
        switched = in.left(end + 1);
        dump = in.mid(end + 1);
    }

    // in holds the switch's line and then one whole definite-length block with its line end.
    static bool wholeDump(const QByteArray &in)
    {
        const QByteArray block = in.mid(in.indexOf('\n') + 1);
        if (block.size() < 2 || block[0] != '#')
            return !block.isEmpty() && block.endsWith('\n');
        const int digits = block[1] - '0';
        return block.size() > 2 + digits
            && block.size() >= 2 + digits + block.mid(2, digits).toInt() + 1;
    }

    // The block's PNG, null when the dump was no whole block.
    QImage picture() const
    {
        if (dump.size() < 2 || dump[0] != '#')
            return QImage();
        const int digits = dump[1] - '0';
        return QImage::fromData(dump.mid(2 + digits, dump.mid(2, digits).toInt()), "PNG");
    }
};

// Starts the rig's program while an early client connects and sends at once (with the screen
// dump or without); empty when both ended as they should, else what went wrong.
QString startWithEarlyClient(ProgramOnBoard &rig, EarlyClient &early, bool withDump)
{
    std::unique_ptr<QThread> client(QThread::create([&early, withDump] {
        early.run(withDump);
    }));
    client->start();
    const bool started = rig.startProgram();
    if (!client->wait(90000))
        return QStringLiteral("the early client did not end");
    if (!started)
        return rig.errorString();
    return early.failure;
}

} // namespace

// The front-panel program's power-on setting and its parallel-slave handling, as a process
// (off-screen) on the simulated board: what a remote client and the board's files show.
class tst_PanelPowerOn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void powerOnSettingChoosesTheSetup();
    void slaveAppliesTheSettingWhenItEnds();
    void detectedSlaveSavesAndExitsWithOne();
    void messagesSentAtOnceWaitForTheWholeInstrument_data();
    void messagesSentAtOnceWaitForTheWholeInstrument();
    void messagesSentAtOnceWaitForAPowerOnSettingThatWaitsForTheLoad_data();
    void messagesSentAtOnceWaitForAPowerOnSettingThatWaitsForTheLoad();
    void powerOnRecallOfASetupWithTheLoadOn_data();
    void powerOnRecallOfASetupWithTheLoadOn();

private:
    void startPanel();
    void stopPanel();
    QString path(const char *boardPath) const { return m_rig.board().root() + boardPath; }
    // The queue's entries that are -314 reports.
    QStringList lostSetups();
    // The LOAD LED's line exported as an output and lit before the panel starts, so that its
    // going out is seen.
    bool exportLoadLed() const;

    ProgramOnBoard m_rig { HeadlessProgram::panelExecutable() };
    QTcpSocket &m_client = m_rig.client();
};

void tst_PanelPowerOn::initTestCase()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

void tst_PanelPowerOn::init()
{
    QVERIFY2(m_rig.startBoard(), qPrintable(m_rig.errorString()));
}

void tst_PanelPowerOn::cleanup()
{
    QVERIFY2(m_rig.stop(ProgramOnBoard::End::Any), qPrintable(m_rig.errorString()));
}

void tst_PanelPowerOn::startPanel()
{
    QVERIFY2(m_rig.startProgram(), qPrintable(m_rig.errorString()));
    QVERIFY(connectTo(m_client, m_rig.program().port()));
}

void tst_PanelPowerOn::stopPanel()
{
    m_client.abort();
    QVERIFY2(m_rig.stopProgram(), qPrintable(m_rig.errorString()));
}

QStringList tst_PanelPowerOn::lostSetups()
{
    return rawclient::errors(m_client).filter(QStringLiteral("-314"));
}

bool tst_PanelPowerOn::exportLoadLed() const
{
    return QDir().mkpath(path("/sys/class/gpio/gpio133"))
        && writeFile(path("/sys/class/gpio/gpio133/direction"), "out\n")
        && writeFile(path("/sys/class/gpio/gpio133/value"), "1\n");
}

void tst_PanelPowerOn::powerOnSettingChoosesTheSetup()
{
    // A first run writes the stored files (a fresh root's reports of missing ones would crowd
    // the queue); without the automatic setup, the default choice of recalling it fails.
    startPanel();
    stopPanel();
    // Without the factory setup as well, or the start-up would seed the automatic one from it.
    QVERIFY(QFile::remove(path("/usr/bin/default.info")));
    QVERIFY(QFile::remove(path("/etc/instr/panels/auto.info")));
    startPanel();
    QCOMPARE(lostSetups(), QStringList { AutoLost });
    QCOMPARE(query(m_client, "FUNC CC;:CURR 1.5;*SAV 0;:CURR 0.5;:OUTP:PON:STAT RCL0;STAT?"),
        QByteArray("RCL0\n"));
    stopPanel();

    // Setup 0 is recalled, not the automatic setup saved at the shut-down.
    startPanel();
    QCOMPARE(query(m_client, "CURR?"), QByteArray("+1.50000E+00\n"));
    QCOMPARE(lostSetups(), QStringList());
    QCOMPARE(query(m_client, "OUTP:PON:STAT RST;STAT?"), QByteArray("RST\n"));
    stopPanel();

    // Reset: neither file is read, so broken ones are no error.
    QVERIFY(writeFile(path("/etc/instr/panels/00.info"), "broken"));
    QVERIFY(writeFile(path("/etc/instr/panels/auto.info"), "broken"));
    startPanel();
    QVERIFY(query(m_client, "CURR?") != QByteArray("+1.50000E+00\n"));
    QCOMPARE(lostSetups(), QStringList());
    QCOMPARE(query(m_client, "OUTP:PON:STAT RCL0;STAT?"), QByteArray("RCL0\n"));
    stopPanel();

    // A setup 0 that cannot be recalled leaves the reset state.
    QVERIFY(writeFile(path("/etc/instr/panels/00.info"), "broken"));
    startPanel();
    QCOMPARE(lostSetups(), QStringList { Rcl0Lost });
}

void tst_PanelPowerOn::slaveAppliesTheSettingWhenItEnds()
{
    startPanel();
    stopPanel();
    // Without the factory setup as well, or the start-up would seed the automatic one from it.
    QVERIFY(QFile::remove(path("/usr/bin/default.info")));
    QVERIFY(QFile::remove(path("/etc/instr/panels/auto.info")));
    QVERIFY(exportLoadLed());
    startPanel();
    QCOMPARE(lostSetups(), QStringList { AutoLost });
    // The LOAD LED follows the load; becoming a slave puts it out while the load stays on.
    QCOMPARE(query(m_client, "OUTP ON;:OUTP?"), QByteArray("1\n"));
    const QString led = path("/sys/class/gpio/gpio133/value");
    QTRY_COMPARE_WITH_TIMEOUT(fileContent(led).trimmed(), QByteArray("1"), 30000);
    // Bit 4 of the status word clear: this unit is a slave of a parallel group.
    QVERIFY(m_rig.board().command(QStringLiteral("status clear 10")).startsWith("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(fileContent(led).trimmed(), QByteArray("0"), 30000);
    QCOMPARE(lostSetups(), QStringList());
    // Back to master: the power-on setting is applied once more, and only once.
    QVERIFY(m_rig.board().command(QStringLiteral("status clear 0")).startsWith("OK"));
    // Reading the queue empties it, so the entries are gathered as they come.
    QStringList lost;
    QTRY_VERIFY_WITH_TIMEOUT((lost += lostSetups(), !lost.isEmpty()), 30000);
    // The load's edges after it reach the window the way the return to master did: once the
    // LED shows the last one, a second application would have been queued too.
    QCOMPARE(query(m_client, "OUTP OFF;:OUTP?"), QByteArray("0\n"));
    QTRY_COMPARE_WITH_TIMEOUT(fileContent(led).trimmed(), QByteArray("0"), 30000);
    QCOMPARE(query(m_client, "OUTP ON;:OUTP?"), QByteArray("1\n"));
    QTRY_COMPARE_WITH_TIMEOUT(fileContent(led).trimmed(), QByteArray("1"), 30000);
    lost += lostSetups();
    QCOMPARE(lost, QStringList { AutoLost });
    stopPanel();
}

void tst_PanelPowerOn::detectedSlaveSavesAndExitsWithOne()
{
    QVERIFY(exportLoadLed());
    startPanel();
    QCOMPARE(query(m_client, "OUTP:PON:STAT RCL0;STAT?"), QByteArray("RCL0\n"));
    const QString config = path("/etc/instr/instr_config_sig0624_vek3r.info");
    const QString preferences = path("/etc/instr/preference_sig0903_vek3r.info");
    const QString automatic = path("/etc/instr/panels/auto.info");
    for (const QString &file : { config, preferences, automatic })
        QFile::remove(file);
    QVERIFY(m_rig.board().command(QStringLiteral("status force 2000000")).startsWith("OK"));
    QCOMPARE(m_rig.program().waitExit(20000), 1);
    for (const QString &file : { config, preferences, automatic })
        QVERIFY2(QFile::exists(file), qPrintable(file));
    QVERIFY(fileContent(config).contains("\"pon\": 1"));
    QCOMPARE(fileContent(path("/sys/class/gpio/gpio133/value")).trimmed(), QByteArray("0"));
}

void tst_PanelPowerOn::messagesSentAtOnceWaitForTheWholeInstrument_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("panel");
    QTest::newRow("front panel") << HeadlessProgram::panelExecutable() << true;
    QTest::newRow("headless") << HeadlessProgram::executable() << false;
}

// A client connects the moment the raw port accepts, before the instrument is whole (the
// power-on setting applied, the panel's window shown), and sends at once: its messages wait
// and then run, the switch lands on the board and the screen dump brings the picture.
void tst_PanelPowerOn::messagesSentAtOnceWaitForTheWholeInstrument()
{
    QFETCH(QString, program);
    QFETCH(bool, panel);
    ProgramOnBoard rig(program);
    QVERIFY2(rig.startBoard(), qPrintable(rig.errorString()));
    EarlyClient early;
    const QString failure = startWithEarlyClient(rig, early, panel);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    QCOMPARE(early.switched, QByteArray("1\n"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.board().load(), QString("1"), 30000);
    if (panel) {
        const QImage picture = early.picture();
        QVERIFY2(!picture.isNull(), early.dump.left(64).constData());
        QCOMPARE(picture.size(), QSize(320, 240));
    }
    QTcpSocket later;
    QVERIFY(rawclient::connectTo(later, rig.program().port()));
    QCOMPARE(query(later, "OUTP?"), QByteArray("1\n"));
    QCOMPARE(rawclient::errors(later).filter(QStringLiteral("-200")), QStringList());
    later.abort();
    QVERIFY2(rig.stop(ProgramOnBoard::End::Any), qPrintable(rig.errorString()));
}

void tst_PanelPowerOn::messagesSentAtOnceWaitForAPowerOnSettingThatWaitsForTheLoad_data()
{
    messagesSentAtOnceWaitForTheWholeInstrument_data();
}

// A program killed with the load on leaves the board sinking. At the next start the power-on
// setting switches the load off first and applies its settings once the board reports it off,
// from the event loop: messages sent at once run only after that, so that what they set is
// not undone by the setting still on its way.
void tst_PanelPowerOn::messagesSentAtOnceWaitForAPowerOnSettingThatWaitsForTheLoad()
{
    QFETCH(QString, program);
    ProgramOnBoard rig(program);
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QVERIFY2(rig.connectClient(), qPrintable(rig.errorString()));
    QCOMPARE(query(rig.client(), "OUTP ON;*OPC?"), QByteArray("1\n"));
    rig.client().abort();
    QVERIFY(rig.program().signal(SIGKILL));
    QCOMPARE(rig.program().waitExit(30000), -1);
    QCOMPARE(rig.program().exitSignal(), SIGKILL);
    QCOMPARE(rig.board().load(), QString("1"));

    EarlyClient early;
    early.message = "CURR 2;:OUTP ON;*OPC?\n";
    const QString failure = startWithEarlyClient(rig, early, false);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(early.switched, QByteArray("1\n"));

    QTcpSocket later;
    QVERIFY(rawclient::connectTo(later, rig.program().port()));
    QCOMPARE(query(later, "CURR?;:OUTP?"), QByteArray("+2.00000E+00;1\n"));
    later.abort();
    QVERIFY2(rig.stop(ProgramOnBoard::End::Any), qPrintable(rig.errorString()));
}

void tst_PanelPowerOn::powerOnRecallOfASetupWithTheLoadOn_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("refused"); // the board holds the load off
    QTest::newRow("front panel") << HeadlessProgram::panelExecutable() << false;
    QTest::newRow("headless") << HeadlessProgram::executable() << false;
    QTest::newRow("headless, the board refuses") << HeadlessProgram::executable() << true;
}

// Setup 0 saved with the load on, recalled at power-on: after a restart the load is on, with the
// setup's level, in the headless program as in the front panel's, and nothing of it is in the
// error queue (the first message runs once the power-on setting, its switch included, is done).
// A switch the board refuses is in the queue.
void tst_PanelPowerOn::powerOnRecallOfASetupWithTheLoadOn()
{
    QFETCH(QString, program);
    QFETCH(bool, refused);
    ProgramOnBoard rig(program);
    QVERIFY2(rig.start(), qPrintable(rig.errorString()));
    QVERIFY2(rig.connectClient(), qPrintable(rig.errorString()));
    QCOMPARE(query(rig.client(), "FUNC CC;:CURR 1.5;:OUTP ON;*SAV 0;:OUTP:PON:STAT RCL0;*OPC?"),
        QByteArray("1\n"));
    rig.client().abort();
    QVERIFY2(rig.stopProgram(), qPrintable(rig.errorString()));
    if (refused)
        QVERIFY(rig.board().command(QStringLiteral("loadhold on")).startsWith("OK"));

    QVERIFY2(rig.startProgram(), qPrintable(rig.errorString()));
    QTcpSocket client;
    QVERIFY(connectTo(client, rig.program().port()));
    QCOMPARE(query(client, "CURR?;:OUTP?"),
        QByteArray(refused ? "+1.50000E+00;0\n" : "+1.50000E+00;1\n"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.board().load(), QString(refused ? "0" : "1"), 30000);
    QCOMPARE(rawclient::errors(client),
        refused ? QStringList { QStringLiteral("-200,\"Execution error;power-on settings\"") }
                : QStringList());
    client.abort();
    QVERIFY2(rig.stop(ProgramOnBoard::End::Any), qPrintable(rig.errorString()));
}

QTEST_GUILESS_MAIN(tst_PanelPowerOn)
#include "tst_PanelPowerOn.moc"
