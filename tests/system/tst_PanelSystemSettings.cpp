#include "tests/system/LineClient.h"
#include "tests/system/PanelHarness.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// The System menu's settings pages of the front-panel program on a private X server, driven by
// X keys: the interface page (F6) applying RS-232 and LAN settings through the local request
// service, with a pty in place of the UART and the LAN manager on its own interface, the
// information page (F10) showing the lease and the link going down, the request service
// silent to a LAN host, and the configuration page (the menu's first page) setting the
// instrument's values.
// Run by lan-harness inside its "dut" namespace: eth0 there, DHCP from the "lan" namespace.
class tst_PanelSystemSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void interfacePage();
    void configurePage();
    void configureBesideRemoteSettings();

private:
    // Edit (F2) opens the current cell's editor, which takes keys and then text; Edit again
    // commits it. shot names a PNG of the open editor. Unless refused (a box comes up then),
    // waits for the editor to close.
    static bool edit(PanelHarness &panel,
        const QStringList &keys,
        const QString &text = {},
        const QString &shot = {},
        bool refused = false);
    // The question box answered with the panel's keys: OK, which has the focus, by Return;
    // Cancel by Escape.
    static void answer(PanelHarness &panel, bool ok);
    // One member of the service's reply to a request (PREFERENCE_INFO by default); an
    // undefined value without a reply.
    static QJsonValue preference(PanelHarness &panel,
        const QString &member,
        const QString &request = QStringLiteral("PREFERENCE_INFO"));
    // The output speed of the line behind the root's /dev/ttyO1 (the pty's settings), 0 when
    // it cannot be read.
    static speed_t lineSpeed(const PanelHarness &panel);
    // The runs of ifdown and ifup in the LAN stand-ins' journal, in order.
    static QStringList ifRuns(const PanelHarness &panel);
    // A numeric answer ("+3.60000E+03") as a whole number.
    static int number(const QByteArray &answer) { return qRound(answer.trimmed().toDouble()); }
    static QByteArray visaQuery(PanelHarness &panel, const QByteArray &query);
    // Waits until the stored bitrate and the line's speed are the given ones.
    static bool rs232Settled(PanelHarness &panel, int bitrate, speed_t speed);
    // Waits until eth0 holds its lease and the LAN status reports it running.
    static bool leased(PanelHarness &panel);
    // eth0's IPv4 address in this namespace, empty without one.
    static QByteArray eth0Address();
    // Runs Debian's python3 with arguments in the "lan" namespace, as a host on the LAN would;
    // *output gets standard output. True on exit status 0.
    static bool fromLan(const QStringList &arguments, QByteArray *output = nullptr);
    // Runs ip with arguments in the "lan" namespace.
    static bool lanIp(const QStringList &arguments);
    // Grabs until the LAN status icon of the information page (scrolled to the LAN rows) shows
    // in colour (red or green), for up to WaitMs; shot names the last grab's PNG.
    static bool lanIconShows(PanelHarness &panel, bool green, const QString &shot);
};

namespace {
constexpr int WaitMs = 20000;

// Row r of the settings tree, the header above row 0.
QRect row(int r)
{
    return QRect(0, 34 + 13 * r, 240, 13);
}

QStringList repeated(int times, const QString &key)
{
    QStringList keys;
    for (int i = 0; i < times; ++i)
        keys << key;
    return keys;
}
// The configuration page's rows of the key lock level and the key beeper.
constexpr int LevelRow = 7;
constexpr int KeyBeepRow = 9;
// From the level row: every row from Key Lock to the key beeper drawn again, the level's last.
const QStringList RedrawFromLevel = { QStringLiteral("Up"),
    QStringLiteral("Down"),
    QStringLiteral("Down"),
    QStringLiteral("Down"),
    QStringLiteral("Up"),
    QStringLiteral("Up") };
// The page's title strip and, in the soft-key column, the "Edit" key (F2, second of five).
const QRect Title(0, 0, 250, 16);
const QRect EditKey(262, 48, 56, 44);
// The information page's LAN status icon once the page is scrolled to the LAN rows.
const QRect LanIcon(110, 60, 40, 160);
} // namespace

void tst_PanelSystemSettings::initTestCase()
{
    QStringList missing = PanelHarness::missingTools();
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        missing << QStringLiteral("socat");
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
    if (qEnvironmentVariableIsEmpty("LAN_INSTALL"))
        QSKIP("runs in lan-harness's \"dut\" namespace (ctest -R tst_PanelSystemSettings)");
}

bool tst_PanelSystemSettings::edit(PanelHarness &panel,
    const QStringList &keys,
    const QString &text,
    const QString &shot,
    bool refused)
{
    // The soft key clicks by a timer, 100 ms after its key: keys sent before that would move
    // the tree's row instead of the editor's value. The editor is open once the "Edit" key
    // shows pressed (light all over, where a released key has only its light text), and
    // closed once it shows released again.
    const auto editKeyIs = [&panel](bool pressed) {
        return QTest::qWaitFor(
            [&] {
                const int light = countPixels(panel.grab(), EditKey, [](QColor c) {
                    return c.value() > 178;
                });
                return (light > 1000) == pressed;
            },
            WaitMs);
    };
    if (!panel.key(QStringLiteral("F2")) || !editKeyIs(true))
        return false;
    if (!panel.keys(keys))
        return false;
    if (!text.isEmpty()
        && !panel.display().xdotool(
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text }))
        return false;
    panel.grab(shot);
    return panel.key(QStringLiteral("F2")) && (refused || editKeyIs(false));
}

void tst_PanelSystemSettings::answer(PanelHarness &panel, bool ok)
{
    PANEL_TRY_COMPARE(panel.visibleWindows(), 2, WaitMs);
    QVERIFY(panel.key(ok ? QStringLiteral("Return") : QStringLiteral("Escape")));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 1, WaitMs);
    QVERIFY(panel.waitForFocus());
}

QJsonValue tst_PanelSystemSettings::preference(
    PanelHarness &panel, const QString &member, const QString &request)
{
    QByteArray reply;
    if (!panel.runPython(QStringLiteral("udp_request.py"),
            { QStringLiteral("127.0.0.1"),
                QStringLiteral("4520"),
                QStringLiteral("{\"queryName\": \"%1\"}").arg(request) },
            &reply))
        return QJsonValue(QJsonValue::Undefined);
    return QJsonDocument::fromJson(reply).object().value(member);
}

speed_t tst_PanelSystemSettings::lineSpeed(const PanelHarness &panel)
{
    const int fd = ::open(QFile::encodeName(panel.path(QStringLiteral("/dev/ttyO1"))).constData(),
        O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    termios settings {};
    const bool read = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    return read ? ::cfgetospeed(&settings) : 0;
}

QStringList tst_PanelSystemSettings::ifRuns(const PanelHarness &panel)
{
    QStringList runs;
    const QList<QByteArray> lines =
        panel.readFile(QStringLiteral("/var/log/tools.log")).split('\n');
    for (const QByteArray &line : lines) {
        // "<seconds> <tool> <arguments>"
        const QByteArray entry = line.mid(line.indexOf(' ') + 1);
        if (entry.startsWith("ifdown ") || entry.startsWith("ifup "))
            runs << QString::fromLatin1(entry);
    }
    return runs;
}

QByteArray tst_PanelSystemSettings::visaQuery(PanelHarness &panel, const QByteArray &query)
{
    QByteArray out;
    if (!panel.runPython(QStringLiteral("visa_query.py"),
            { QStringLiteral("127.0.0.1"),
                QString::number(panel.port()),
                QString::fromLatin1(query) },
            &out))
        return QByteArray("failed: ") + out + panel.errorString().toUtf8();
    return out;
}

QByteArray tst_PanelSystemSettings::eth0Address()
{
    QProcess ip;
    ip.start(QStringLiteral("ip"),
        { QStringLiteral("-4"),
            QStringLiteral("-o"),
            QStringLiteral("addr"),
            QStringLiteral("show"),
            QStringLiteral("dev"),
            QStringLiteral("eth0") });
    if (!ip.waitForFinished(10000))
        return QByteArray();
    // "2: eth0    inet 10.77.0.61/24 brd ..."
    const QList<QByteArray> words = ip.readAllStandardOutput().simplified().split(' ');
    const int inet = words.indexOf("inet");
    return inet >= 0 && inet + 1 < words.size() ? words[inet + 1] : QByteArray();
}

bool tst_PanelSystemSettings::fromLan(const QStringList &arguments, QByteArray *output)
{
    QProcess p;
    p.start(QStringLiteral("nsenter"),
        QStringList { QStringLiteral("--net=") + qEnvironmentVariable("LAN_NETNS"),
            QStringLiteral("/usr/bin/python3"),
            QStringLiteral("-I") }
            + arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool tst_PanelSystemSettings::lanIp(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("nsenter"),
               QStringList { QStringLiteral("--net=") + qEnvironmentVariable("LAN_NETNS"),
                   QStringLiteral("ip") }
                   + arguments)
        == 0;
}

bool tst_PanelSystemSettings::lanIconShows(PanelHarness &panel, bool green, const QString &shot)
{
    const auto colour = [green](QColor c) {
        return green ? c.green() > 200 && c.red() < 80 && c.blue() < 80
                     : c.red() > 200 && c.green() < 80 && c.blue() < 80;
    };
    return QTest::qWaitFor(
        [&] {
            return countPixels(panel.grab(shot), LanIcon, colour) > 100;
        },
        WaitMs);
}

bool tst_PanelSystemSettings::rs232Settled(PanelHarness &panel, int bitrate, speed_t speed)
{
    return QTest::qWaitFor(
        [&] {
            return preference(panel, QStringLiteral("rs232Bitrate")).toInt() == bitrate
                && lineSpeed(panel) == speed;
        },
        WaitMs);
}

bool tst_PanelSystemSettings::leased(PanelHarness &panel)
{
    return QTest::qWaitFor(
               [] {
                   return eth0Address().startsWith("10.77.0.");
               },
               WaitMs)
        && QTest::qWaitFor(
            [&panel] {
                return preference(
                           panel, QStringLiteral("LanStatus4"), QStringLiteral("NETWORK_INFO"))
                    == QStringLiteral("Running");
            },
            WaitMs);
}

void tst_PanelSystemSettings::interfacePage()
{
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
    QCOMPARE(QProcess::execute(qEnvironmentVariable("LAN_INSTALL"), { panel.root() }), 0);
    // A pty pair in the UART's place: the program sets the line of /dev/ttyO1.
    QProcess socat;
    socat.start(QStandardPaths::findExecutable(QStringLiteral("socat")),
        { QStringLiteral("pty,raw,echo=0,link=") + panel.path(QStringLiteral("/dev/ttyO1")),
            QStringLiteral("pty,raw,echo=0,link=") + panel.path(QStringLiteral("/host-serial")) });
    QVERIFY(socat.waitForStarted(30000));
    const auto stopSocat = qScopeGuard([&socat] {
        ::kill(pid_t(socat.processId()), SIGTERM);
        if (!socat.waitForFinished(5000)) {
            socat.kill();
            socat.waitForFinished(5000);
        }
    });
    QVERIFY(QTest::qWaitFor(
        [&] {
            return QFileInfo::exists(panel.path(QStringLiteral("/host-serial")));
        },
        WaitMs));
    QVERIFY2(panel.startPanel({ QStringLiteral("--network") }), qPrintable(panel.errorString()));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return lineSpeed(panel) == speed_t(B19200);
        },
        WaitMs));
    // The lease first: a LAN update while an address is obtained reloads the page, edits and all.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return preference(panel, QStringLiteral("hostname")).isString()
                && ifRuns(panel).size() >= 1;
        },
        WaitMs));
    QVERIFY(leased(panel));

    // A host on the LAN reaches the instrument (its raw socket takes the connection) but gets
    // no answer from the request service, which changes nothing for it; the service listens on
    // loopback only, so a local client is served there and not on the instrument's own address.
    const QString address = QString::fromLatin1(eth0Address().split('/').first());
    QVERIFY2(fromLan({ QStringLiteral("-c"),
                 QStringLiteral("import socket, sys; "
                                "socket.create_connection((sys.argv[1], int(sys.argv[2])), 10)"),
                 address,
                 QString::number(panel.port()) }),
        qPrintable(address));
    QByteArray lanReply;
    QVERIFY(!fromLan({ QStringLiteral(VEK_SOURCE_DIR "/tests/system/udp_request.py"),
                         address,
                         QStringLiteral("4520"),
                         QStringLiteral("{\"queryName\": \"APPLY_RS232_CONFIG\", "
                                        "\"rs232Bitrate\": 9600}") },
        &lanReply));
    QCOMPARE(lanReply.trimmed(), QByteArray("no reply"));
    QByteArray ownReply;
    QVERIFY(!panel.runPython(QStringLiteral("udp_request.py"),
        { address, QStringLiteral("4520"), QStringLiteral("{\"queryName\": \"PREFERENCE_INFO\"}") },
        &ownReply));
    QVERIFY(panel.runPython(QStringLiteral("udp_request.py"),
        { QStringLiteral("127.0.0.1"),
            QStringLiteral("4520"),
            QStringLiteral("{\"queryName\": \"PREFERENCE_INFO\"}") },
        &ownReply));
    QCOMPARE(QJsonDocument::fromJson(ownReply).object().value("rs232Bitrate").toInt(), 19200);
    QCOMPARE(lineSpeed(panel), speed_t(B19200));

    // System menu: Configure; F6: the interface page in view mode; F1: modify mode. Each page
    // is waited for by its title: keys sent before a soft key's delayed click has shown its
    // page would go elsewhere.
    const auto nextPage = [&panel](const QImage &was, const QString &shot, QImage *shown) {
        return QTest::qWaitFor(
            [&] {
                *shown = panel.grab(shot);
                return shown->copy(Title) != was.copy(Title);
            },
            WaitMs);
    };
    QImage configure;
    QImage view;
    QImage modify;
    const QImage home = panel.grab();
    QVERIFY(panel.key(QStringLiteral("XF86AudioRaiseVolume")));
    QVERIFY(nextPage(home, QStringLiteral("system-menu-configure"), &configure));
    QVERIFY(panel.key(QStringLiteral("F6")));
    QVERIFY(nextPage(configure, QStringLiteral("interface-view"), &view));
    QVERIFY(panel.key(QStringLiteral("F1")));
    QVERIFY(nextPage(view, QStringLiteral("interface-modify"), &modify));
    QVERIFY(view.copy(EditKey) != modify.copy(EditKey));

    // Bitrate (20 rows below Method) to 9600, Cancel first, then OK.
    QVERIFY(panel.keys(repeated(20, QStringLiteral("Down"))));
    panel.grab(QStringLiteral("interface-bitrate"));
    QVERIFY(edit(panel, { QStringLiteral("Down") }, {}, QStringLiteral("interface-bitrate-9600")));
    QVERIFY(panel.key(QStringLiteral("F3")));
    panel.grab(QStringLiteral("interface-apply-question"));
    answer(panel, false);
    QCOMPARE(preference(panel, QStringLiteral("rs232Bitrate")).toInt(), 19200);
    QVERIFY(panel.removeFile(QStringLiteral("/var/log/tools.log")));
    QVERIFY(panel.key(QStringLiteral("F3")));
    answer(panel, true);
    QVERIFY(rs232Settled(panel, 9600, B9600));
    panel.grab(QStringLiteral("interface-applied"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return panel.grab().copy(Title) == view.copy(Title);
        },
        WaitMs));

    // The LAN restarted with the settings unchanged: DHCP again. Until the lease, each LAN
    // update reloads the page, edits and all.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return ifRuns(panel).contains(QStringLiteral("ifup -v eth0"));
        },
        WaitMs));
    QCOMPARE(ifRuns(panel).first(), QStringLiteral("ifdown -v eth0"));
    QVERIFY(leased(panel));

    // Method Static (the choice below Automatic), the address typed over the old one.
    QVERIFY(panel.removeFile(QStringLiteral("/var/log/tools.log")));
    QVERIFY(panel.key(QStringLiteral("F1")));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return panel.grab().copy(Title) == modify.copy(Title);
        },
        WaitMs));
    QVERIFY(edit(panel, { QStringLiteral("Down") }));
    QVERIFY(panel.keys({ QStringLiteral("Down") }));
    QVERIFY(edit(panel,
        { QStringLiteral("ctrl+a") },
        QStringLiteral("192.168.77.20"),
        QStringLiteral("interface-static-editing")));
    panel.grab(QStringLiteral("interface-static"));
    QVERIFY(panel.key(QStringLiteral("F3")));
    answer(panel, true);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return preference(panel, QStringLiteral("adrsAssign4")).toInt() == 1;
        },
        WaitMs));
    QCOMPARE(
        preference(panel, QStringLiteral("IpAdr4")).toString(), QStringLiteral("192.168.77.20"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return panel.readFile(QStringLiteral("/etc/network/interfaces"))
                .contains("iface eth0 inet static\n    address 192.168.77.20\n");
        },
        WaitMs));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return ifRuns(panel).size() >= 2;
        },
        WaitMs));
    const QStringList runs = ifRuns(panel);
    QCOMPARE(runs.mid(0, 2), QStringList({ "ifdown -v eth0", "ifup -v eth0" }));
    panel.grab(QStringLiteral("interface-static-applied"));

    // Default: the factory's RS-232 settings on the line again.
    QVERIFY(panel.key(QStringLiteral("F1")));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return panel.grab().copy(Title) == modify.copy(Title);
        },
        WaitMs));
    QVERIFY(panel.key(QStringLiteral("F4")));
    panel.grab(QStringLiteral("interface-default-question"));
    answer(panel, true);
    QVERIFY(rs232Settled(panel, 19200, B19200));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return preference(panel, QStringLiteral("adrsAssign4")).toInt() == 2;
        },
        WaitMs));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return panel.grab().copy(Title) == view.copy(Title);
        },
        WaitMs));

    // The information page (F10) with the lease: its address, "DHCP", the VISA strings and
    // the green LAN icon; the link down: "Disconnected" and the red icon (the service says
    // "Diconnected").
    QVERIFY(leased(panel));
    QVERIFY(panel.key(QStringLiteral("F10")));
    // The page is up once its white logo bar shows; one page down are the LAN rows.
    QVERIFY(QTest::qWaitFor(
        [&panel] {
            return countPixels(panel.grab(), QRect(20, 10, 280, 20), [](QColor c) {
                return c.value() > 240 && c.saturation() < 20;
            }) > 4000;
        },
        WaitMs));
    QVERIFY(panel.key(QStringLiteral("Next")));
    QVERIFY(lanIconShows(panel, true, QStringLiteral("information-leased")));
    QVERIFY(panel.keys(repeated(3, QStringLiteral("Next"))));
    panel.grab(QStringLiteral("information-leased-visa"));
    QVERIFY(panel.keys(repeated(3, QStringLiteral("Prior"))));
    QVERIFY(lanIp({ QStringLiteral("link"),
        QStringLiteral("set"),
        QStringLiteral("peer0"),
        QStringLiteral("down") }));
    const auto linkUp = qScopeGuard([] {
        lanIp({ QStringLiteral("link"),
            QStringLiteral("set"),
            QStringLiteral("peer0"),
            QStringLiteral("up") });
    });
    QVERIFY(QTest::qWaitFor(
        [&panel] {
            return preference(panel, QStringLiteral("LanStatus4"), QStringLiteral("NETWORK_INFO"))
                == QStringLiteral("Diconnected");
        },
        WaitMs));
    QVERIFY(lanIconShows(panel, false, QStringLiteral("information-disconnected")));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelSystemSettings::configurePage()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    const QImage home = panel.grab();
    QVERIFY(panel.key(QStringLiteral("XF86AudioRaiseVolume")));
    QImage page;
    QVERIFY(QTest::qWaitFor(
        [&] {
            page = panel.grab(QStringLiteral("configure-page"));
            return page.copy(Title) != home.copy(Title);
        },
        WaitMs));
    const QImage editOn = page.copy(EditKey);

    // Power On (row 1) from "0: RST" to "2: Resume": AUTO for a VISA client.
    QCOMPARE(panel.query("OUTP:PON:STAT RST;*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.keys({ QStringLiteral("Down") }));
    QVERIFY(edit(panel, repeated(2, QStringLiteral("Down"))));
    panel.grab(QStringLiteral("configure-power-on-resume"));
    PANEL_TRY_COMPARE(visaQuery(panel, "OUTP:PON:STAT?"), QByteArray("AUTO\n"), WaitMs);

    // Watchdog delay (row 3): the editor stops at 3600 and at 1.
    const struct
    {
        const char *remote;
        const char *key;
        int expected;
    } watchdog[] = { { "OUTP:PROT:WDOG:DEL 3598", "Up", 3600 },
        { "OUTP:PROT:WDOG:DEL 3", "Down", 1 } };
    QVERIFY(panel.keys({ QStringLiteral("Down"), QStringLiteral("Down") }));
    for (const auto &w : watchdog) {
        QCOMPARE(panel.query(QByteArray(w.remote) + ";*OPC?"), QByteArray("1\n"));
        QVERIFY(edit(panel,
            repeated(5, QLatin1String(w.key)),
            {},
            QStringLiteral("configure-watchdog-%1").arg(w.expected)));
        PANEL_TRY_COMPARE(number(panel.query("OUTP:PROT:WDOG:DEL?")), w.expected, WaitMs);
    }

    // Screen-saver delay (row 5): a remote 120 shows at the next repaint (the cursor moved
    // off the row and back) and is where the editor starts; it steps by 60 and stops at 60.
    QVERIFY(panel.keys({ QStringLiteral("Down"), QStringLiteral("Down") }));
    const QRect saverCell = row(5);
    const QStringList repaint = { QStringLiteral("Up"), QStringLiteral("Down") };
    QCOMPARE(panel.query("SYST:SSAV:DEL 180;*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.keys(repaint));
    const QImage at180 = panel.grab(QStringLiteral("configure-saver-180"));
    QCOMPARE(panel.query("SYST:SSAV:DEL 120;*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.keys(repaint));
    const QImage at120 = panel.grab(QStringLiteral("configure-saver-120"));
    QVERIFY(at120.copy(saverCell) != at180.copy(saverCell));
    QVERIFY(edit(panel, { QStringLiteral("Up") }));
    PANEL_TRY_COMPARE(number(panel.query("SYST:SSAV:DEL?")), 180, WaitMs);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return panel.grab().copy(saverCell) == at180.copy(saverCell);
        },
        WaitMs));
    QVERIFY(edit(panel, repeated(4, QStringLiteral("Down"))));
    PANEL_TRY_COMPARE(number(panel.query("SYST:SSAV:DEL?")), 60, WaitMs);

    // Edit is off on the headings "Beeper" (row 8) and "Digital2" (row 12) only.
    // (Each look is waited for: a key may still be on its way.)
    QVERIFY(panel.keys({ QStringLiteral("Down"), QStringLiteral("Down") }));
    PANEL_TRY_VERIFY(panel.grab().copy(EditKey) == editOn, WaitMs);
    QVERIFY(panel.key(QStringLiteral("Down")));
    PANEL_TRY_VERIFY(panel.grab().copy(EditKey) != editOn, WaitMs);
    const QImage editOff = panel.grab(QStringLiteral("configure-beeper")).copy(EditKey);
    for (int row = 9; row < 12; ++row) {
        QVERIFY(panel.key(QStringLiteral("Down")));
        PANEL_TRY_VERIFY(panel.grab().copy(EditKey) == editOn, WaitMs);
    }
    QVERIFY(panel.key(QStringLiteral("Down")));
    PANEL_TRY_VERIFY(panel.grab().copy(EditKey) == editOff, WaitMs);
    panel.grab(QStringLiteral("configure-digital2"));
    QVERIFY(panel.key(QStringLiteral("Down")));
    PANEL_TRY_VERIFY(panel.grab().copy(EditKey) == editOn, WaitMs);

    // Remote sensing cannot change while the load is on: the box, and the cell as it was.
    QCOMPARE(panel.query("CURR 1;:OUTP ON;*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.keys(repeated(13, QStringLiteral("Up"))));
    const QImage before = panel.grab();
    QVERIFY(panel.watchWindows());
    QVERIFY(edit(panel, { QStringLiteral("Down") }, {}, {}, true));
    PANEL_TRY_COMPARE(panel.windowsShown(), 1, WaitMs);
    panel.grab(QStringLiteral("configure-refused"));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 1, WaitMs); // it closes itself
    QVERIFY(panel.waitForFocus());
    QCOMPARE(panel.query("SYST:CONF:RSEN?"), QByteArray("0\n"));
    const QRect firstRow = row(0);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return panel.grab().copy(firstRow) == before.copy(firstRow);
        },
        WaitMs));
    QCOMPARE(panel.query("OUTP OFF;*OPC?"), QByteArray("1\n"));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

// Two sessions loop SYST:KLOC:LEV and SYST:BEEP while the operator edits the same values on the
// configuration page with the keys: every setting and edit is taken, the last one given is in
// force, and the page and the queries show it, a remote one without a key.
void tst_PanelSystemSettings::configureBesideRemoteSettings()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    panel.errors(); // those of a first start
    const QImage home = panel.grab();
    QVERIFY(panel.key(QStringLiteral("XF86AudioRaiseVolume")));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return panel.grab().copy(Title) != home.copy(Title);
        },
        WaitMs));
    QVERIFY(panel.keys(repeated(LevelRow, QStringLiteral("Down"))));

    // The two cells' looks, the cursor on the level's row: each setting made remotely, then
    // shown by moving the cursor over the rows.
    const QRect levelCell = row(LevelRow);
    const QRect keyBeepCell = row(KeyBeepRow);
    QImage levelLooks[4];
    QImage keyBeepLooks[2];
    for (int level = 1; level <= 3; ++level) {
        const bool beep = level != 2;
        QCOMPARE(panel.query(QStringLiteral("SYST:KLOC:LEV %1;:SYST:BEEP %2;*OPC?")
                                 .arg(level)
                                 .arg(int(beep))
                                 .toLatin1()),
            QByteArray("1\n"));
        QVERIFY(panel.keys(RedrawFromLevel));
        const QImage screen = panel.grab(QStringLiteral("configure-level-%1").arg(level));
        levelLooks[level] = screen.copy(levelCell);
        keyBeepLooks[int(beep)] = screen.copy(keyBeepCell);
    }
    QVERIFY(levelLooks[1] != levelLooks[2] && levelLooks[2] != levelLooks[3]);
    QVERIFY(keyBeepLooks[0] != keyBeepLooks[1]);

    std::atomic<bool> stop { false };
    std::atomic<int> settings { 0 };
    std::atomic<int> failures { 0 };
    const auto loop = [&](const char *first, const char *second) {
        LineClient client;
        if (!client.connectTo(panel.port())) {
            ++failures;
            return;
        }
        for (int n = 0; !stop; ++n) {
            if (client.query(QByteArray(n % 2 ? first : second) + ";*OPC?") != "1\n")
                ++failures;
            ++settings;
        }
    };
    std::thread levels(loop, "SYST:KLOC:LEV 1", "SYST:KLOC:LEV 2");
    std::thread beepers(loop, "SYST:BEEP ON", "SYST:BEEP OFF");
    const auto stopClients = [&] {
        stop = true;
        for (std::thread *client : { &levels, &beepers }) {
            if (client->joinable())
                client->join();
        }
    };
    const auto stopped = qScopeGuard(stopClients);
    // From either remote level Down twice is High; from either switch Up is Disable.
    bool edited = true;
    for (int round = 0; round < 4 && edited; ++round) {
        edited = edit(panel, repeated(2, QStringLiteral("Down")))
            && panel.keys(repeated(KeyBeepRow - LevelRow, QStringLiteral("Down")))
            && edit(panel, { QStringLiteral("Up") })
            && panel.keys(repeated(KeyBeepRow - LevelRow, QStringLiteral("Up")));
    }
    QVERIFY(edited);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return settings.load() >= 200;
        },
        WaitMs));
    stopClients();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(panel.errors(), QStringList());
    QCOMPARE(panel.visibleWindows(), 1);

    // The operator last: the queries answer the page's settings.
    QVERIFY(edit(panel, repeated(2, QStringLiteral("Down"))));
    QVERIFY(panel.keys(repeated(KeyBeepRow - LevelRow, QStringLiteral("Down"))));
    QVERIFY(edit(panel, { QStringLiteral("Up") }));
    QVERIFY(panel.keys(repeated(KeyBeepRow - LevelRow, QStringLiteral("Up"))));
    QCOMPARE(panel.query("SYST:KLOC:LEV?;:SYST:BEEP:KEY?"), QByteArray("+3;0\n"));
    PANEL_TRY_VERIFY(panel.grab().copy(levelCell) == levelLooks[3], WaitMs);
    PANEL_TRY_VERIFY(panel.grab().copy(keyBeepCell) == keyBeepLooks[0], WaitMs);

    // A session last: the page shows it with no key pressed.
    QCOMPARE(panel.query("SYST:KLOC:LEV 2;:SYST:BEEP ON;*OPC?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(panel.grab().copy(levelCell) == levelLooks[2], WaitMs);
    PANEL_TRY_VERIFY(panel.grab().copy(keyBeepCell) == keyBeepLooks[1], WaitMs);
    panel.grab(QStringLiteral("configure-remote-last"));
    QCOMPARE(panel.query("SYST:KLOC:LEV?;:SYST:BEEP:KEY?"), QByteArray("+2;1\n"));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_PanelSystemSettings)
#include "tst_PanelSystemSettings.moc"
