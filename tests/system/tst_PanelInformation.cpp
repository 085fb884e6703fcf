#include "tests/support/StallReport.h"
#include "tests/system/PanelHarness.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

// The information page (System menu, F10) of the front-panel program on a private X server, and
// keys and the load switch's state through a local client of the JSON-over-UDP request service.
class tst_PanelInformation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void informationPage();
    void keysAndLoadStateThroughTheService();
    void aFloodHoldsUpNeitherThePanelNorOtherSenders_data();
    void aFloodHoldsUpNeitherThePanelNorOtherSenders();

private:
    // Visible top-level windows of the program: 1 for the main window, more while a box shows.
    static int visibleWindows(PanelHarness &panel);
    // One request to the service on 127.0.0.1:4520; the reply, or "no reply: ..." when none came.
    static QByteArray request(PanelHarness &panel, const QString &json);
    // The file list's highlighted row (0 = the first, 18 px apart), -1 when none is.
    static int selectedRow(const QImage &screen);
};

namespace {
constexpr int WaitMs = 20000;
const QString VersionFile = QStringLiteral("/etc/version.info");
} // namespace

void tst_PanelInformation::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
}

int tst_PanelInformation::visibleWindows(PanelHarness &panel)
{
    QByteArray out;
    panel.display().xdotool({ QStringLiteral("search"),
                                QStringLiteral("--onlyvisible"),
                                QStringLiteral("--pid"),
                                QString::number(panel.panel().pid()) },
        &out);
    return out.split('\n').size() - 1;
}

QByteArray tst_PanelInformation::request(PanelHarness &panel, const QString &json)
{
    QByteArray reply;
    const bool answered = panel.runPython(QStringLiteral("udp_request.py"),
        { QStringLiteral("127.0.0.1"), QStringLiteral("4520"), json },
        &reply);
    return answered ? reply : QByteArray("no reply: ") + reply;
}

int tst_PanelInformation::selectedRow(const QImage &screen)
{
    const auto highlight = [](QColor c) {
        return c.blue() > 200 && c.red() < 80;
    };
    for (int row = 0; row < 6; ++row) {
        if (countPixels(screen, QRect(100, 38 + row * 18, 100, 12), highlight) > 600)
            return row;
    }
    return -1;
}

void tst_PanelInformation::informationPage()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    QVERIFY(!panel.readFile(VersionFile).isEmpty());

    // System menu, F10: the page, no box. It is up once the firmware field (light text on
    // grey) shows the version.
    const auto light = [](QColor c) {
        return c.value() > 200;
    };
    const QRect firmwareField(112, 134, 170, 20);
    QVERIFY(panel.keys({ "XF86AudioRaiseVolume", "F10" }));
    QImage page;
    QVERIFY(QTest::qWaitFor(
        [&] {
            page = panel.grab(QStringLiteral("information-page"));
            return countPixels(page, firmwareField, light) > 20;
        },
        WaitMs));
    QCOMPARE(visibleWindows(panel), 1);
    QCOMPARE(panel.stopPanel(SIGTERM), 0);

    // Without the version file the page shows the "DOM Parser" box, and once it is closed the
    // firmware field is empty where it held the version before.
    QVERIFY(panel.removeFile(VersionFile));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    QVERIFY(panel.keys({ "XF86AudioRaiseVolume", "F10" }));
    PANEL_TRY_COMPARE(visibleWindows(panel), 2, WaitMs);
    panel.grab(QStringLiteral("information-dom-parser"));
    QVERIFY(panel.key("Return"));
    PANEL_TRY_COMPARE(visibleWindows(panel), 1, WaitMs);
    QVERIFY(panel.waitForFocus());
    // The firmware field is empty now; the rows around it are as before (once the page has
    // painted again where the box was).
    const auto rowsAsBefore = [&page](const QImage &screen) {
        for (const QRect &row : { QRect(0, 80, 290, 50), QRect(0, 160, 290, 45) }) {
            if (screen.copy(row) != page.copy(row))
                return false;
        }
        return true;
    };
    QImage noVersion;
    QVERIFY(QTest::qWaitFor(
        [&] {
            noVersion = panel.grab(QStringLiteral("information-no-version"));
            return rowsAsBefore(noVersion);
        },
        WaitMs));
    QCOMPARE(countPixels(noVersion, firmwareField, light), 0);
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelInformation::keysAndLoadStateThroughTheService()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    // The setup-file page (System menu, F7) has its list focused, on the first slot.
    QVERIFY(panel.keys({ "XF86AudioRaiseVolume", "F7" }));
    const QRect list(0, 0, 290, 240);
    QImage first;
    QVERIFY(QTest::qWaitFor(
        [&] {
            first = panel.grab(QStringLiteral("information-operate-first")).copy(list);
            return selectedRow(first) == 0;
        },
        WaitMs));

    // OPERATE_KEY with Qt's Down: the next row, as the real Down key would.
    const QByteArray reply = request(panel,
        QStringLiteral("{\"queryName\": \"OPERATE_KEY\", \"keycode\": %1}").arg(int(Qt::Key_Down)));
    QVERIFY2(reply.contains("\"accepted\": 1"), reply.constData());
    PANEL_TRY_VERIFY(panel.grab().copy(list) != first, WaitMs);
    const QImage second = panel.grab(QStringLiteral("information-operate-down")).copy(list);
    QCOMPARE(selectedRow(second), 1);
    QVERIFY(panel.key("Up"));
    PANEL_TRY_VERIFY(panel.grab().copy(list) == first, WaitMs);
    QVERIFY(panel.key("Down"));
    PANEL_TRY_VERIFY(panel.grab().copy(list) == second, WaitMs);

    // Names are compared exactly: "operate_key" is no request.
    QVERIFY(request(panel,
        QStringLiteral("{\"queryName\": \"operate_key\", \"keycode\": %1}").arg(int(Qt::Key_Up)))
                .contains("unsupported function"));
    QCOMPARE(panel.grab().copy(list), second);

    // LOADKEY_INFO answers the load switch as plain "1" or "0", following the remote OUTP.
    const QString loadKey = QStringLiteral("{\"queryName\": \"LOADKEY_INFO\"}");
    QCOMPARE(request(panel, loadKey), QByteArray("0"));
    QCOMPARE(panel.query("CURR 1;:OUTP ON;*OPC?"), QByteArray("1\n"));
    PANEL_TRY_COMPARE(request(panel, loadKey), QByteArray("1"), WaitMs);
    QCOMPARE(panel.query("OUTP OFF;*OPC?"), QByteArray("1\n"));
    PANEL_TRY_COMPARE(request(panel, loadKey), QByteArray("0"), WaitMs);
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

// The datagram services in the panel's thread: the request service and the portmapper.
void tst_PanelInformation::aFloodHoldsUpNeitherThePanelNorOtherSenders_data()
{
    QTest::addColumn<quint16>("port");
    QTest::addColumn<QByteArray>("floodDatagram");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("request service")
        << quint16(4520) << QByteArray(R"({"queryName": "MODEL_INFO"})")
        << QByteArray(R"({"queryName": "LOADKEY_INFO"})") << QByteArray("0");
    // GETPORT of the VXI-11 core channel behind a transaction id: a call of RPC version 2 to
    // program 100000 version 2 procedure 3 with empty credentials, for program 395183 version 1
    // over UDP; the reply: accepted, success, port 4510.
    const QByteArray getPort =
        QByteArray::fromHex("00000000 00000002 000186a0 00000002 00000003 00000000 00000000 "
                            "00000000 00000000 000607af 00000001 00000011 00000000");
    QTest::newRow("portmapper")
        << quint16(111) << QByteArray::fromHex("00000001") + getPort
        << QByteArray::fromHex("00000002") + getPort
        << QByteArray::fromHex("00000002 00000001 00000000 00000000 00000000 00000000 0000119e");
}

// Two local senders flood the service, each as fast as it can and reading no reply. Meanwhile a
// third one's requests are answered, one after the other, and the flood never holds the panel's
// event loop over 100 ms: every hold the event-loop probe (Vek3r --stall-report) settles, less
// the time the panel's thread waited for a CPU.
void tst_PanelInformation::aFloodHoldsUpNeitherThePanelNorOtherSenders()
{
    QFETCH(quint16, port);
    QFETCH(QByteArray, floodDatagram);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    constexpr int HoldLimitMs = 100;
    constexpr int Exchanges = 20;
    PanelHarness panel;
    // On the board the panel paints into its framebuffer and waits for no other program. Under
    // X the shared-memory backing store waits for the server's round trip before each paint,
    // which a loaded machine makes long: the X server's wait for a CPU is no hold of the panel.
    QVERIFY2(panel.startDisplay() && panel.startBoard()
            && panel.startPanel({ QStringLiteral("--stall-report"), QString::number(HoldLimitMs) },
                { QStringLiteral("QT_XCB_NO_MITSHM=1") }),
        qPrintable(panel.errorString()));
    // The report starts after the start's own work and a second's figures of the probe.
    QVERIFY(panel.syncPanel());
    const auto reportFrom = [&panel](int from) {
        return QString::fromLocal8Bit(panel.panel().errorOutput().mid(from));
    };
    int from = panel.panel().errorOutput().size();
    PANEL_TRY_VERIFY(reportFrom(from).contains(QLatin1String("event loop second")), WaitMs);
    from = panel.panel().errorOutput().size();

    std::vector<std::unique_ptr<QProcess>> floods;
    for (int i = 0; i < 2; ++i) {
        auto flood = std::make_unique<QProcess>();
        flood->start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-I"),
                QStringLiteral(VEK_SOURCE_DIR "/tests/system/udp_flood.py"),
                QStringLiteral("127.0.0.1"),
                QString::number(port),
                QStringLiteral("120"),
                QString::fromLatin1(floodDatagram.toHex()) });
        PANEL_TRY_VERIFY(flood->readAllStandardOutput().contains("flooding"), WaitMs);
        floods.push_back(std::move(flood));
    }
    const auto flooding = [&floods] {
        return std::all_of(floods.cbegin(), floods.cend(), [](const auto &flood) {
            return flood->state() == QProcess::Running;
        });
    };

    // A client asks again while no reply comes (the socket's queue may be full).
    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress(QHostAddress::LocalHost), 0));
    int answered = 0;
    const QDeadlineTimer bound(60000);
    while (answered < Exchanges && flooding() && !bound.hasExpired()) {
        client.writeDatagram(request, QHostAddress(QHostAddress::LocalHost), port);
        if (!client.hasPendingDatagrams())
            client.waitForReadyRead(200);
        if (!client.hasPendingDatagrams())
            continue;
        while (client.hasPendingDatagrams())
            QCOMPARE(client.receiveDatagram().data(), reply);
        ++answered;
    }
    const bool stillFlooding = flooding();
    for (const auto &flood : floods) {
        flood->terminate();
        QVERIFY(flood->waitForFinished(WaitMs));
    }
    QVERIFY(stillFlooding);
    QCOMPARE(answered, Exchanges);

    // A hold that ended is reported with the next look of the probe, before its next second.
    QVERIFY(panel.syncPanel());
    const int end = panel.panel().errorOutput().size();
    PANEL_TRY_VERIFY(reportFrom(end).contains(QLatin1String("event loop second")), WaitMs);
    // Judged by each hold as the probe settles it once the loop turns again ("stalled"), less
    // the time the thread waited for a CPU: the machine's load is no hold of the panel, but a
    // thread that works or is blocked (a lock, a socket) through the hold is. The "held up"
    // line, written while the hold lasts, cannot take out a wait the kernel has not booked yet.
    const QString report = reportFrom(from);
    QVERIFY2(StallReport::holdsOver(report, HoldLimitMs).isEmpty(), qPrintable(report));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_PanelInformation)
#include "tst_PanelInformation.moc"
