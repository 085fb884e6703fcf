#include "tests/system/PanelHarness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>

// The front-panel program as a process on a private X server against the simulated board: what
// its starts do to the board root, the errors they queue, the keys of its window and how its
// signals end it.
class tst_PanelStartupRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void firstAndLaterStarts();
    void startupChecksQueueErrors();
    void keysAndSignals();
    void stopKeyDuringARemoteSwitch();
    void menuKeys();
    void lanIdentify();
    void slaveAtStart();

private:
    // Board path -> checksum and modification time of every file under etc/ and usr/bin/.
    static QMap<QString, QByteArray> snapshot(const PanelHarness &panel);
};

void tst_PanelStartupRun::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
}

namespace {
// The board folders a start may write to.
const char *const SnapshotFolders[] = { "/etc", "/usr/bin", "/run/media" };
} // namespace

QMap<QString, QByteArray> tst_PanelStartupRun::snapshot(const PanelHarness &panel)
{
    QMap<QString, QByteArray> files;
    for (const char *top : SnapshotFolders) {
        QDirIterator it(panel.path(QLatin1String(top)),
            QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QFileInfo info(file);
            QByteArray entry =
                info.isSymLink() ? info.symLinkTarget().toUtf8() : QByteArray::number(info.isDir());
            if (info.isFile() && !info.isSymLink()) {
                QFile f(file);
                f.open(QIODevice::ReadOnly);
                entry = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
                // The model name is written anew at every start, with the same text.
                if (!file.endsWith(QLatin1String("/etc/model")))
                    entry += ' ' + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
            }
            files.insert(file.mid(panel.root().size()), entry);
        }
    }
    return files;
}

void tst_PanelStartupRun::firstAndLaterStarts()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));

    // The first start on an empty root: folders, twenty setups and the automatic setup as the
    // factory setup, the board's own network scripts set aside, the interfaces brought up.
    const QByteArray factory = panel.readFile(QStringLiteral("/usr/bin/default.info"));
    QVERIFY(!factory.isEmpty());
    for (int i = 0; i < 20; ++i)
        QCOMPARE(panel.readFile(QString::asprintf("/etc/instr/panels/%02d.info", i)), factory);
    for (const char *folder : { "/etc/instr/programs/cc",
             "/etc/instr/programs/cr",
             "/etc/instr/programs/cv",
             "/etc/instr/programs/cp",
             "/etc/instr/programs/nc",
             "/etc/instr/programs/temp" })
        QVERIFY2(QFileInfo(panel.path(QLatin1String(folder))).isDir(), folder);
    QVERIFY(QFileInfo(panel.path(QStringLiteral("/run/media/setups"))).isSymLink());
    for (const char *script : { "S01networking", "S21avahi-daemon" }) {
        QVERIFY(!QFile::exists(panel.path(QStringLiteral("/etc/rc5.d/") + script)));
        QVERIFY(QFile::exists(panel.path(QStringLiteral("/etc/rc5.d/_") + script)));
    }
    PANEL_TRY_VERIFY(panel.standInRuns().contains(QStringLiteral("/sbin/ifup lo"))
            && panel.standInRuns().contains(QStringLiteral("/sbin/ifup eth0")),
        20000);
    // The automatic setup is the factory one until the shut-down saves the live state.
    QCOMPARE(panel.readFile(QStringLiteral("/etc/instr/panels/auto.info")), factory);

    // No preferences on the root: the factory defaults, saved, and -315.
    const QStringList errors = panel.errors();
    const QString errorText = errors.join(QLatin1Char('\n'));
    QVERIFY2(errors.filter(QStringLiteral("-315,\"Configuration memory lost")).size() >= 1,
        qPrintable(errorText));
    QVERIFY2(!errorText.contains(QLatin1String("-310,")), qPrintable(errorText));
    QVERIFY(QFile::exists(panel.path(QStringLiteral("/etc/instr/preference_sig0903_vek3r.info"))));
    // The preferences' own entry has no detail.
    QVERIFY2(errors.contains(QStringLiteral("-315,\"Configuration memory lost\"")),
        qPrintable(errorText));

    // SIGTERM: the saves, the clock and the flush, the gadget's modules; status 0.
    QVERIFY(panel.clearStandInRuns());
    const QString instr = QStringLiteral("/etc/instr/");
    const QStringList saved = { QStringLiteral("panels/auto.info"),
        QStringLiteral("preference_sig0903_vek3r.info"),
        QStringLiteral("instr_config_sig0624_vek3r.info") };
    for (const QString &file : saved)
        panel.removeFile(instr + file);
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
    for (const QString &file : saved)
        QVERIFY2(QFile::exists(panel.path(instr + file)), qPrintable(file));
    const auto runsOf = [&panel](const QString &program) {
        int n = 0;
        for (const QString &run : panel.standInRuns())
            n += run.startsWith(program + QLatin1Char(' ')) || run == program;
        return n;
    };
    PANEL_TRY_COMPARE(runsOf(QStringLiteral("/sbin/rmmod")), 3, 20000);
    PANEL_TRY_COMPARE(runsOf(QStringLiteral("/etc/init.d/save-rtc.sh")), 1, 20000);
    PANEL_TRY_COMPARE(runsOf(QStringLiteral("/bin/sync")), 1, 20000);

    // A later start changes nothing that exists and brings back a deleted slot.
    QVERIFY(panel.removeFile(QStringLiteral("/etc/instr/panels/07.info")));
    for (const char *top : SnapshotFolders)
        QVERIFY(panel.backdateFiles(QLatin1String(top)));
    QMap<QString, QByteArray> before = snapshot(panel);
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    PANEL_TRY_COMPARE(runsOf(QStringLiteral("/sbin/ifup")), 2, 20000);
    QMap<QString, QByteArray> after = snapshot(panel);
    QCOMPARE(panel.readFile(QStringLiteral("/etc/instr/panels/07.info")), factory);
    after.remove(QStringLiteral("/etc/instr/panels/07.info"));
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.value(it.key()) != it.value())
            changed << it.key();
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            changed << it.key();
    }
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char(' '))));
    // The preferences were saved: no -315 this time.
    QVERIFY(!panel.errors().join('\n').contains(QLatin1String("-315")));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelStartupRun::startupChecksQueueErrors()
{
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
    QVERIFY(panel.removeFile(QStringLiteral("/usr/bin/zodns6")));
    // Readable, not executable, with CRLF line ends.
    QVERIFY(panel.writeFile(QStringLiteral("/etc/udhcpc.d/50default"), "#!/bin/sh\r\nexit 0\r\n"));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    const QStringList errors = panel.errors();
    const QString text = errors.join(QLatin1Char('\n'));
    // The board's path is named, never the root's.
    QVERIFY2(errors.contains(QStringLiteral("-310,\"System error;Missing /usr/bin/zodns6\"")),
        qPrintable(text));
    const int unexecutable = errors.indexOf(
        QStringLiteral("-310,\"System error;Unexecutable /etc/udhcpc.d/50default\""));
    const int newline = errors.indexOf(
        QStringLiteral("-310,\"System error;Bad Newline in /etc/udhcpc.d/50default\""));
    QVERIFY2(unexecutable >= 0 && newline > unexecutable, qPrintable(text));
    QVERIFY(!text.contains(panel.root()));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);

    // More than sixteen errors: the queue ends in one -350.
    for (const char *program : { "zonbns", "zontpdate", "zodhcp2", "zoUpdater", "mac_update" })
        QVERIFY(panel.removeFile(QStringLiteral("/usr/bin/") + program));
    for (const char *script : { "/etc/profile.d/qt_env.sh", "/etc/rc5.d/S00mac_update.sh" })
        QVERIFY(panel.writeFile(QLatin1String(script), "#!/bin/sh\r\nexit 0\r\n"));
    for (const char *file : { "/etc/instr/preference_sig0903_vek3r.info",
             "/etc/instr/instr_config_sig0624_vek3r.info" })
        panel.removeFile(QLatin1String(file));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    // Twelve from the checks and -315 for the lost preferences; commands that do not exist
    // add to them past the queue's sixteen entries.
    QTcpSocket client;
    QVERIFY(rawclient::connectTo(client, panel.port()));
    for (int i = 0; i < 6; ++i)
        client.write("NOSUCH:COMMand\n");
    QCOMPARE(rawclient::query(client, "*OPC?"), QByteArray("1\n"));
    const QStringList full = rawclient::errors(client);
    QVERIFY2(full.size() == 16 && full.last().startsWith(QLatin1String("-350,"))
            && full.filter(QStringLiteral("-350,")).size() == 1,
        qPrintable(full.join('\n')));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelStartupRun::keysAndSignals()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    panel.grab(QStringLiteral("panel-start"));
    // The AC-fail request: the watchdog alarm bit in the controller's alarm word.
    const auto acFailRequested = [&panel] {
        for (const PowerBoard::LogEntry &entry : panel.board().log()) {
            if (entry.address == 0x6000000C && !entry.words.isEmpty()
                && (entry.words.first() & 0x10000000))
                return true;
        }
        return false;
    };

    // The stop key after a start that rebuilt the preferences: status 1, no AC-fail request.
    // Pressed while the panel is held up, it counts once the panel runs again: a busy panel
    // reads its keys late but takes them all the same.
    QVERIFY(panel.board().clearLog());
    QVERIFY(panel.signalPanel(SIGSTOP));
    QVERIFY(panel.key(QStringLiteral("XF86Stop")));
    QVERIFY(panel.signalPanel(SIGCONT));
    QCOMPARE(panel.waitPanelExit(), 1);
    QVERIFY(!acFailRequested());

    // The mute key switches the load on and off, and with it the LOAD key's light (line 133).
    const QString loadLight = QStringLiteral("/sys/class/gpio/gpio133/value");
    QVERIFY(panel.writeFile(loadLight, "0\n"));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    QCOMPARE(panel.query("OUTP?"), QByteArray("0\n"));
    QVERIFY(panel.key(QStringLiteral("XF86AudioMute")));
    PANEL_TRY_COMPARE(panel.query("OUTP?"), QByteArray("1\n"), 20000);
    PANEL_TRY_COMPARE(panel.readFile(loadLight).trimmed(), QByteArray("1"), 10000);
    QVERIFY(panel.key(QStringLiteral("XF86AudioMute")));
    PANEL_TRY_COMPARE(panel.query("OUTP?"), QByteArray("0\n"), 20000);
    PANEL_TRY_COMPARE(panel.readFile(loadLight).trimmed(), QByteArray("0"), 10000);

    // A VISA client (pyvisa-py) on the raw socket.
    QByteArray visa;
    QVERIFY2(panel.runPython(QStringLiteral("visa_raw_socket.py"),
                 { QStringLiteral("127.0.0.1"), QString::number(panel.port()) },
                 &visa),
        qPrintable(panel.errorString()));
    QVERIFY2(visa.startsWith(panel.query("*IDN?")) && visa.endsWith("+0,\"No error\"\n"),
        visa.constData());

    // SIGINT is ignored; the stop key now requests the AC-fail protection, as SIGQUIT does.
    QVERIFY(panel.signalPanel(SIGINT));
    QCOMPARE(panel.waitPanelExit(1000), -1);
    QVERIFY(panel.panelRunning());
    QVERIFY(panel.board().clearLog());
    QVERIFY(panel.key(QStringLiteral("XF86Stop")));
    QCOMPARE(panel.waitPanelExit(), 1);
    PANEL_TRY_VERIFY(acFailRequested(), 10000);
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    QVERIFY(panel.board().clearLog());
    QCOMPARE(panel.stopPanel(SIGQUIT), 1);
    PANEL_TRY_VERIFY(acFailRequested(), 10000);

    // The user signals end with their status.
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    QCOMPARE(panel.stopPanel(SIGUSR1), 2);
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    QCOMPARE(panel.stopPanel(SIGUSR2), 3);

    // A fault ends it at once with status 1, the saved files left as they were.
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    const QByteArray autoSetup = panel.readFile(QStringLiteral("/etc/instr/panels/auto.info"));
    QVERIFY(!autoSetup.isEmpty());
    QVERIFY(panel.query("CURR 1.5;:OUTP ON;*OPC?") == "1\n");
    QCOMPARE(panel.stopPanel(SIGSEGV), 1);
    // ... and says so: status 1 alone reads like an ordinary failed exit.
    const QByteArray said = panel.panel().errorOutput();
    QVERIFY(said.contains("Vek3r: ended by a segmentation fault"));
    // ... with the frames it was in, the handler's own among them.
    QVERIFY2(said.mid(said.indexOf("segmentation fault")).contains("/Vek3r("), said.constData());
    QCOMPARE(panel.readFile(QStringLiteral("/etc/instr/panels/auto.info")), autoSetup);
}

// The stop key while a remote switch on waits for the board's report (held here): the panel
// ends with its status, the switch cut short rather than waited for, and taken back: once the
// panel has gone (a first run raises no AC-fail alarm at the stop) and the board is released,
// its load is off.
void tst_PanelStartupRun::stopKeyDuringARemoteSwitch()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    QTcpSocket client;
    QVERIFY(rawclient::connectTo(client, panel.port()));
    QVERIFY(panel.board().command(QStringLiteral("status clear 200000")).startsWith("OK"));
    client.write("OUTP ON;:OUTP?\n");
    client.flush();
    PANEL_TRY_COMPARE(panel.board().load(), QString("1"), 20000);
    QVERIFY(panel.key(QStringLiteral("XF86Stop")));
    QCOMPARE(panel.waitPanelExit(), 1);
    QVERIFY(!client.readAll().startsWith('1'));
    QVERIFY(panel.board().command(QStringLiteral("status clear 0")).startsWith("OK"));
    QCOMPARE(panel.board().load(), QString("0"));
}

void tst_PanelStartupRun::menuKeys()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    const QRect keyRow(0, 212, 320, 28);
    const QRect firstKey(4, 214, 52, 22);
    const auto light = [](QColor c) {
        return c.red() > 200 && c.green() > 200 && c.blue() > 200;
    };

    // F12: the Measure bar opens with its first key checked; F12 again closes it.
    QVERIFY(panel.key(QStringLiteral("F12")));
    const QImage measure = panel.grab(QStringLiteral("menu-measure"));
    QVERIFY(hasRedPixel(measure, keyRow));
    QVERIFY(countPixels(measure, firstKey, light) > 100);
    QVERIFY(panel.key(QStringLiteral("F12")));
    const QImage closed = panel.grab(QStringLiteral("menu-measure-closed"));
    QVERIFY(!hasRedPixel(closed, keyRow));

    // Menu 4 shows the configuration page; F6 hands over to the interface page and back.
    const QRect page(0, 60, 320, 100);
    const QRect sharedKey(0, 212, 62, 28);
    QVERIFY(panel.key(QStringLiteral("XF86AudioRaiseVolume")));
    const QImage configure = panel.grab(QStringLiteral("menu-configure"));
    QVERIFY(panel.key(QStringLiteral("F6")));
    const QImage interface = panel.grab(QStringLiteral("menu-interface"));
    QVERIFY(panel.key(QStringLiteral("F6")));
    const QImage again = panel.grab(QStringLiteral("menu-configure-again"));
    QVERIFY(interface.copy(page) != configure.copy(page));
    QVERIFY(interface.copy(sharedKey) != configure.copy(sharedKey));
    QCOMPARE(again.copy(page), configure.copy(page));
    QCOMPARE(again.copy(sharedKey), configure.copy(sharedKey));

    // While a program runs, menu key 1 (F11) is dead: the Source bar never opens. Escape
    // leaves the interface page for the home screen first.
    QVERIFY(panel.key(QStringLiteral("Escape")));
    QVERIFY(panel.key(QStringLiteral("F12")));
    QVERIFY(panel.key(QStringLiteral("F12")));
    const QImage home = panel.grab(QStringLiteral("menu-home"));
    QVERIFY(panel.key(QStringLiteral("F11")));
    const QImage sourceIdle = panel.grab(QStringLiteral("menu-source-idle"));
    QVERIFY(sourceIdle.copy(keyRow) != home.copy(keyRow));
    QVERIFY(panel.key(QStringLiteral("F11")));
    QVERIFY(panel.grab().copy(keyRow) != sourceIdle.copy(keyRow));
    panel.errors(); // the start's own (no preferences yet)
    QCOMPARE(panel.query("FUNC CC;:PROG:CRE \"HOLD\";:PROG:SEL \"HOLD\";:PROG:STEPS:COUN 1;"
                         ":PROG:STEP1:LEV 0.1;:PROG:STEP1:DWEL 60;:PROG:LOOP 1;:INIT:TRAN:PROG;"
                         ":*OPC?"),
        QByteArray("1\n"));
    PANEL_TRY_VERIFY(panel.query("TRIG:TRAN:EXEC?").startsWith("RUN,"), 20000);
    const QImage running = panel.grab(QStringLiteral("program-running"));
    QVERIFY(panel.key(QStringLiteral("F11")));
    const QImage afterF11 = panel.grab(QStringLiteral("program-running-f11"));
    QCOMPARE(afterF11.copy(keyRow), running.copy(keyRow));
    QVERIFY(afterF11.copy(keyRow) != sourceIdle.copy(keyRow));
    QVERIFY(panel.query("TRIG:TRAN:EXEC?").startsWith("RUN,"));
    QCOMPARE(panel.query("ABOR:TRAN;:*OPC?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(panel.query("TRIG:TRAN:EXEC?").startsWith("IDLE"), 20000);
    QCOMPARE(panel.errors(), QStringList());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelStartupRun::lanIdentify()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    const auto request = [&panel](int enable) {
        QByteArray reply;
        const bool answered = panel.runPython(QStringLiteral("udp_request.py"),
            { QStringLiteral("127.0.0.1"),
                QStringLiteral("4520"),
                QStringLiteral("{\"queryName\": \"LAN_IDENTIFY\", \"enable\": %1}").arg(enable) },
            &reply);
        return answered ? reply : QByteArray("no reply: ") + reply;
    };
    // The blue box "LXI Web Identify" in the middle of the screen.
    const QRect box(40, 100, 240, 60);
    const auto blue = [](QColor c) {
        return c.blue() > 200 && c.red() < 60 && c.green() < 60;
    };
    QVERIFY(countPixels(panel.grab(), box, blue) < 100);
    panel.errors(); // the start's own (no preferences yet)

    QVERIFY2(request(1).contains("\"currentState\": 1"), request(1).constData());
    QVERIFY(panel.waitForScreen([&](const QImage &screen) {
        return countPixels(screen, box, blue) > 5000;
    }));
    panel.grab(QStringLiteral("lan-identify"));
    // 2 is refused and leaves the box; 0 closes it with an Enter.
    QVERIFY2(request(2).contains("\"currentState\": 1"), "2 changed the state");
    QVERIFY(countPixels(panel.grab(), box, blue) > 5000);
    // 0 closes it with an Enter, before the reply: a capture asked for right after the reply
    // no longer shows the box, also when one taken just before (which showed it) is still held
    // for requests close together.
    QUdpSocket udp;
    QVERIFY(udp.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const auto ask = [&udp](const QByteArray &request) {
        udp.writeDatagram(request, QHostAddress(QHostAddress::LocalHost), 4520);
        if (!udp.hasPendingDatagrams())
            udp.waitForReadyRead(10000);
        return udp.hasPendingDatagrams() ? udp.receiveDatagram().data() : QByteArray();
    };
    const QImage shown = QImage::fromData(ask(R"({"queryName": "SCREEN"})"), "PNG");
    QVERIFY(countPixels(shown, box, blue) > 5000);
    const QByteArray off = ask(R"({"queryName": "LAN_IDENTIFY", "enable": 0})");
    QVERIFY2(off.contains("\"currentState\": 0"), off.constData());
    const QImage capture = QImage::fromData(ask(R"({"queryName": "SCREEN"})"), "PNG");
    QCOMPARE(capture.size(), QSize(320, 240));
    QVERIFY(countPixels(capture, box, blue) < 100);
    QVERIFY(panel.waitForScreen([&](const QImage &screen) {
        return countPixels(screen, box, blue) < 100;
    }));
    // The same for a SCREEN sent right behind the "0", before its reply came (both wait for
    // the panel, stopped meanwhile): it is served once the key that closes the box has been
    // delivered.
    QVERIFY2(request(1).contains("\"currentState\": 1"), "1 did not show the box");
    QVERIFY(panel.waitForScreen([&](const QImage &screen) {
        return countPixels(screen, box, blue) > 5000;
    }));
    QVERIFY(panel.syncPanel() && panel.signalPanel(SIGSTOP));
    udp.writeDatagram(R"({"queryName": "LAN_IDENTIFY", "enable": 0})",
        QHostAddress(QHostAddress::LocalHost),
        4520);
    udp.writeDatagram(R"({"queryName": "SCREEN"})", QHostAddress(QHostAddress::LocalHost), 4520);
    QVERIFY(panel.signalPanel(SIGCONT));
    QByteArrayList replies;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (udp.hasPendingDatagrams())
                replies << udp.receiveDatagram().data();
            return replies.size() >= 2;
        }(),
        20000);
    QVERIFY2(replies.at(0).contains("\"currentState\": 0"), replies.at(0).constData());
    const QImage behind = QImage::fromData(replies.at(1), "PNG");
    QCOMPARE(behind.size(), QSize(320, 240));
    QVERIFY(countPixels(behind, box, blue) < 100);
    // Only the low 8 bits count: 257 shows it again, and any panel key closes it.
    QVERIFY2(request(257).contains("\"currentState\": 1"), "257 did not act as 1");
    QVERIFY(panel.waitForScreen([&](const QImage &screen) {
        return countPixels(screen, box, blue) > 5000;
    }));
    QVERIFY(panel.key(QStringLiteral("F1")));
    QVERIFY(panel.waitForScreen([&](const QImage &screen) {
        return countPixels(screen, box, blue) < 100;
    }));
    // The panel takes keys again once it has the focus back.
    QVERIFY(panel.waitForFocus());
    QVERIFY(panel.key(QStringLiteral("F12")));
    QVERIFY(hasRedPixel(panel.grab(QStringLiteral("lan-identify-closed")), QRect(0, 212, 320, 28)));
    QCOMPARE(panel.errors(), QStringList());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

// A unit that is a parallel slave when the panel starts shows the slave screen alone, with the
// LOAD key's light out; once it is master again the main window is back.
void tst_PanelStartupRun::slaveAtStart()
{
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
    // Bit 4 of the status word clear: this unit is a slave of a parallel group.
    QVERIFY(panel.board().command(QStringLiteral("status clear 10")).startsWith("OK"));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    // "Slave" in large letters of the screen's blue.
    const auto slaveBlue = [](QColor c) {
        return qAbs(c.red() - 23) < 12 && qAbs(c.green() - 79) < 12 && qAbs(c.blue() - 158) < 12;
    };
    const QRect word(90, 30, 140, 50);
    QVERIFY(panel.waitForScreen([&](const QImage &screen) {
        return countPixels(screen, word, slaveBlue) > 200;
    }));
    QCOMPARE(panel.visibleWindows(), 1);
    panel.grab(QStringLiteral("slave-at-start"));
    QCOMPARE(
        panel.readFile(QStringLiteral("/sys/class/gpio/gpio133/value")).trimmed(), QByteArray("0"));

    QVERIFY(panel.board().command(QStringLiteral("status clear 0")).startsWith("OK"));
    QVERIFY(panel.waitForScreen([&](const QImage &screen) {
        return countPixels(screen, word, slaveBlue) == 0;
    }));
    QCOMPARE(panel.visibleWindows(), 1);
    panel.grab(QStringLiteral("slave-at-start-master"));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_PanelStartupRun)
#include "tst_PanelStartupRun.moc"
