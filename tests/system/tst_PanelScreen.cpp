#include "tests/system/PanelHarness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>

// The panel's picture for remote readers and the screen saver, on a private X server against
// the simulated board: the screen dump over VISA and the raw socket, the local request
// service's SCREEN, and the backlight stepping down and coming back on a key.
class tst_PanelScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void screenDumps();
    void saverDimsAndWakes();
};

namespace {

const QColor crBlue(0, 127, 255);

// One answer line holding a definite-length block: its payload, empty when the answer is not
// one whole block followed by the line end (*rest gets what came instead).
QByteArray readBlock(QTcpSocket &socket, QByteArray *rest = nullptr)
{
    QByteArray data;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        if (data.size() >= 2 && data[0] == '#' && data[1] >= '1' && data[1] <= '9') {
            const int digits = data[1] - '0';
            if (data.size() >= 2 + digits) {
                const int length = data.mid(2, digits).toInt();
                if (data.size() >= 2 + digits + length + 1) {
                    if (data.size() == 2 + digits + length + 1 && data.endsWith('\n'))
                        return data.mid(2 + digits, length);
                    break;
                }
            }
        } else if (data.endsWith('\n')) {
            break;
        }
        if (!socket.waitForReadyRead(200) && socket.state() != QAbstractSocket::ConnectedState)
            break;
        data += socket.readAll();
    }
    if (rest)
        *rest = data;
    return QByteArray();
}

QByteArray dumpQuery(quint16 port, QByteArray *rest = nullptr)
{
    QTcpSocket socket;
    if (!rawclient::connectTo(socket, port))
        return QByteArray();
    socket.write("HCOP:SDUM:DATA?\n");
    return readBlock(socket, rest);
}

QImage decodePng(const QByteArray &png)
{
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

// The pixels of area (inside both) that differ between a and b.
int differingPixels(const QImage &a, const QImage &b, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The bounding box of the pixels of colour.
QRect areaOf(const QImage &image, const QColor &colour)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

// SCREEN to the local request service; the reply datagram, empty when none came.
QByteArray screenRequest(QUdpSocket &socket)
{
    const QByteArray request =
        QJsonDocument(QJsonObject { { QStringLiteral("queryName"), QStringLiteral("SCREEN") } })
            .toJson(QJsonDocument::Compact);
    socket.writeDatagram(request, QHostAddress::LocalHost, 4520);
    QElapsedTimer waited;
    waited.start();
    while (!socket.hasPendingDatagrams() && waited.elapsed() < 10000)
        socket.waitForReadyRead(200);
    if (!socket.hasPendingDatagrams())
        return QByteArray();
    QByteArray reply(int(socket.pendingDatagramSize()), '\0');
    socket.readDatagram(reply.data(), reply.size());
    return reply;
}

int backlight(PanelHarness &panel)
{
    return panel.readFile(QStringLiteral("/sys/class/backlight/backlight/brightness"))
        .trimmed()
        .toInt();
}

} // namespace

void tst_PanelScreen::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
}

void tst_PanelScreen::screenDumps()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    panel.errors(); // the fresh root's -315 entries

    // The screen saver's commands reach the panel's timer.
    QCOMPARE(panel.query("SYST:SSAV:DEL 120;:SYST:SSAV ON;:SYST:SSAV?;:SYST:SSAV:DEL?"),
        QByteArray("1;+1.20000E+02\n"));
    QCOMPARE(panel.errors(), QStringList());

    // The dump through the VISA library: a whole 320x240 PNG, kept as an artefact. The mode tile
    // shows C.R in its blue where the X server shows it.
    QCOMPARE(panel.query("FUNC CR;*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.waitForScreen([](const QImage &screen) {
        return areaOf(screen, crBlue).width() > 10;
    }));
    const QImage xScreen = panel.grab(QStringLiteral("screen-dump-x"));
    const QString out = PanelHarness::artefactDir() + QStringLiteral("/screen-dump-visa.png");
    QFile::remove(out);
    QByteArray visa;
    const bool visaRan = panel.runPython(QStringLiteral("visa_screen_dump.py"),
        { QStringLiteral("127.0.0.1"), QString::number(panel.port()), out },
        &visa);
    if (!visaRan && visa.startsWith("VISA packages missing"))
        QSKIP(visa.trimmed().constData());
    QVERIFY2(visaRan, visa.constData());
    QVERIFY2(visa.startsWith("#4 ") || visa.startsWith("#6 "), visa.constData());
    QVERIFY2(visa.contains(" 320x240\n+0,\"No error\""), visa.constData());
    QImage dump(out, "PNG");
    dump = dump.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(dump.size(), QSize(320, 240));
    const QRect tile = areaOf(xScreen, crBlue);
    QCOMPARE(dump.pixelColor(tile.topLeft() + QPoint(1, 1)), crBlue);
    QCOMPARE(areaOf(dump, crBlue), tile);

    // The error list's *RST question is in the dump where the X server shows it. Each key waits
    // for the screen to follow the one before.
    const QRect all(0, 0, 320, 240);
    const auto keyChangingScreen = [&panel, &all](const QString &key) {
        const QImage was = panel.grab();
        return panel.key(key)
            && QTest::qWaitFor(
                [&] {
                    return differingPixels(was, panel.grab(), all) > 0;
                },
                20000);
    };
    QVERIFY(keyChangingScreen(QStringLiteral("XF86AudioRaiseVolume")));
    QVERIFY(keyChangingScreen(QStringLiteral("F8")));
    const QImage errorList = panel.grab(QStringLiteral("screen-dump-error-list-x"));
    QVERIFY(keyChangingScreen(QStringLiteral("F5")));
    QVERIFY(panel.waitForScreen([&](const QImage &screen) {
        return differingPixels(errorList, screen, all) > 2000;
    }));
    const QImage xQuestion = panel.grab(QStringLiteral("screen-dump-question-x"));
    const int boxPixels = differingPixels(errorList, xQuestion, all);
    QVERIFY2(boxPixels > 2000, qPrintable(QString::number(boxPixels)));
    // Once the capture of the error list has expired, the dump shows the box.
    const auto dumpOffScreen = [&] {
        const QImage question = decodePng(dumpQuery(panel.port()));
        question.save(PanelHarness::artefactDir() + QStringLiteral("/screen-dump-question.png"));
        return differingPixels(xQuestion, question, all);
    };
    PANEL_TRY_VERIFY(dumpOffScreen() < boxPixels / 20, 10000);
    QVERIFY(keyChangingScreen(QStringLiteral("Escape")));
    QVERIFY(panel.waitForScreen([&](const QImage &screen) {
        return differingPixels(errorList, screen, all) == 0;
    }));
    // Without a window manager the panel gives the focus back itself.
    QVERIFY(panel.waitForFocus());

    // Two dumps close together share one capture (or, stalled apart, show the same still
    // screen); once the capture has expired after a key, the picture is new.
    const QByteArray first = dumpQuery(panel.port());
    QVERIFY(!first.isEmpty());
    QCOMPARE(dumpQuery(panel.port()), first);
    QVERIFY(keyChangingScreen(QStringLiteral("F9"))); // the administration page
    PANEL_TRY_VERIFY(dumpQuery(panel.port()) != first, 10000);

    // The local request service's SCREEN: two requests close together, one capture (unless the
    // machine stalled past its 250 ms between them; then a picture of the same screen, the
    // error list, which has no clock).
    QVERIFY(keyChangingScreen(QStringLiteral("F8")));
    QUdpSocket udp;
    QVERIFY(udp.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const QByteArray screen1 = screenRequest(udp);
    const QByteArray screen2 = screenRequest(udp);
    QCOMPARE(decodePng(screen1).size(), QSize(320, 240));
    QCOMPARE(screen2, screen1);
    QFile udpOut(PanelHarness::artefactDir() + QStringLiteral("/screen-dump-udp.png"));
    QVERIFY(udpOut.open(QIODevice::WriteOnly) && udpOut.write(screen1) == screen1.size());
    udpOut.close();

    // A message whose earlier answers leave too little room: -223 and no block, never a cut one.
    // (The zone catalogue and the identity are long answers to short queries: a message holds
    // at most 4096 bytes.)
    const QByteArray catalogue = panel.query("SYST:TZON:CAT?");
    const QByteArray idn = panel.query("*IDN?");
    QVERIFY2(catalogue.size() > 2000, catalogue.constData());
    QVERIFY(idn.size() > 10);
    int room = 0xC000 - 2;
    QByteArray message;
    const int catalogues = (room - 300) / catalogue.size();
    for (int i = 0; i < catalogues; ++i)
        message += "SYST:TZON:CAT?;:";
    room -= catalogues * catalogue.size();
    const int repeats = (room - 300) / idn.size();
    for (int i = 0; i < repeats; ++i)
        message += "*IDN?;";
    {
        QTcpSocket socket;
        QVERIFY(rawclient::connectTo(socket, panel.port()));
        socket.write(message + "HCOP:SDUM:DATA?\n");
        const QByteArray answer = rawclient::readLines(socket, 1, 20000);
        QVERIFY2(answer.endsWith('\n'), answer.right(200).constData());
        QVERIFY(!answer.contains('#'));
        QCOMPARE(answer.count(idn.trimmed()), repeats);
        QCOMPARE(answer.count(catalogue.trimmed()), catalogues);
        QStringList queued = rawclient::errors(socket);
        QCOMPARE(queued.size(), 1);
        QVERIFY2(queued[0].startsWith(QLatin1String("-223,")), qPrintable(queued[0]));
        // The same connection still serves a whole dump.
        socket.write("HCOP:SDUM:DATA?\n");
        QCOMPARE(decodePng(readBlock(socket)).size(), QSize(320, 240));
    }

    QCOMPARE(panel.errors(), QStringList());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelScreen::saverDimsAndWakes()
{
    PanelHarness panel;
    QVERIFY2(panel.startDisplay(), qPrintable(panel.errorString()));
    QVERIFY2(panel.startBoard(), qPrintable(panel.errorString()));
    // A stored delay below a minute is refused at start: the saver takes the default minute.
    // It is off until the screen-saver command switches it on.
    const int delayMs = 60000;
    QVERIFY(panel.writeFile(QStringLiteral("/etc/instr/instr_config_sig0624_vek3r.info"),
        R"({"saver": false, "saverDelay": 3})"));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(panel.query("SYST:SSAV ON;*OPC?"), QByteArray("1\n"));

    // The first step down after the whole delay; a key gives level 8 at once.
    PANEL_TRY_COMPARE(backlight(panel), 7, delayMs + 30000);
    QVERIFY2(clock.elapsed() >= delayMs * 9 / 10, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(panel.key(QStringLiteral("Escape")));
    PANEL_TRY_COMPARE(backlight(panel), 8, 10000);

    QCOMPARE(panel.query("SYST:SSAV?;:SYST:SSAV:DEL?"), QByteArray("1;+6.00000E+01\n"));
    const QStringList refused = panel.errors().filter(QStringLiteral("saverDelay 3 "));
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused.first().startsWith(QLatin1String("-222,")), qPrintable(refused.first()));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_PanelScreen)
#include "tst_PanelScreen.moc"
