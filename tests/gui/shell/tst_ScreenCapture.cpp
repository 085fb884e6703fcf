#include "engine/ELoad.h"
#include "gui/shell/PanelControl.h"
#include "gui/shell/PictMeasure.h"
#include "gui/shell/ScreenCapture.h"
#include "gui/shell/ScreenSaver.h"
#include "gui/shell/Vek3r.h"
#include "gui/toolkit/zoMessageBox.h"
#include "platform/BoardPath.h"
#include "platform/PanelDevices.h"
#include "tests/support/HeadlessParser.h"
#include "tests/support/PanelTestLook.h"

#include <QDialog>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A window that paints one colour, or noise that compresses badly.
class Canvas : public QWidget
{
public:
    explicit Canvas(QColor colour, QWidget *parent = nullptr)
        : QWidget(parent)
        , colour(colour)
    { }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (!noise) {
            painter.fillRect(rect(), colour);
            return;
        }
        QImage image(size(), QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = random.generate() | 0xFF000000u;
        }
        painter.drawImage(0, 0, image);
    }

    QColor colour;
    bool noise = false;
};

const QByteArray pngEnd("\0\0\0\0IEND\xAE\x42\x60\x82", 12);

// The payload of a definite-length block answer whose header announces exactly its bytes.
QByteArray blockPayload(const QByteArray &answer)
{
    if (answer.size() < 2 || answer[0] != '#' || answer[1] < '1' || answer[1] > '9')
        return QByteArray();
    const int width = answer[1] - '0';
    const int length = answer.mid(2, width).toInt();
    if (answer.size() != 2 + width + length)
        return QByteArray();
    return answer.mid(2 + width);
}

// Pixels that differ between two pictures of one size: the entries' blinking cursors (some
// hundred pixels on the home screen) change between a capture and a later grab.
int differingPixels(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return x.width() * x.height() + 1;
    int n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            n += x.pixel(col, row) != y.pixel(col, row);
    return n;
}
constexpr int CursorPixels = 1500; // 2 % of the panel

// Waits (bounded) until the window's first updates after it is shown are painted: two pictures
// 100 ms apart differ by no more than the cursors. The spacing is the measure of "settled": no
// event marks the end of the start-up updates of a whole panel.
bool settle(QWidget *window)
{
    QImage before = window->grab().toImage();
    for (int i = 0; i < 100; ++i) {
        QTest::qWait(100);
        QImage after = window->grab().toImage();
        if (differingPixels(before, after) <= CursorPixels)
            return true;
        before = after;
    }
    return false;
}

} // namespace

// The main window's capture: what it draws, how long a capture is shared, and the hand-over to
// readers in other threads; then the screen dump of the real panel through the instrument's
// parser, and the panel's keys waking the screen saver.
class tst_ScreenCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void oneRequestForTwoReadsWithinTheValidity();
    void smallerCaptureAfterALargerHasItsOwnLength();
    void readersCopyWhileTheGuiThreadCaptures();
    void dialogsAreDrawnOnTopAtTheirPlace();
    void panelDumpIsA320x240Png();
    void questionBoxIsInTheDump();
    void dumpThatCannotFitAnswersTooMuchData();
    void panelKeysWakeTheScreenSaver();

private:
    // The parser's answer to message, run in another thread while this one serves the panel.
    QByteArray queryFromParserThread(const QByteArray &message);

    HeadlessParser m_parser;
};

void tst_ScreenCapture::initTestCase()
{
    const QString look = PanelTestLook::apply();
    QVERIFY2(look.isEmpty(), qPrintable(look));
    const QString problem = m_parser.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_parser.query("*CLS"); // the link errors of an engine without a board
}

void tst_ScreenCapture::cleanup()
{
    IFMAIN_HcopSdumData::setSource(nullptr);
    m_parser.query("*CLS");
}

QByteArray tst_ScreenCapture::queryFromParserThread(const QByteArray &message)
{
    std::atomic<bool> done { false };
    QByteArray answer;
    std::thread parser([&] {
        answer = m_parser.query(message);
        done = true;
    });
    // The handler's own wait ends within seconds, so the thread always ends; this thread serves
    // the capture until then.
    while (!QTest::qWaitFor(
        [&done] {
            return done.load();
        },
        60000))
        qWarning("the query from the parser's thread has not ended within 60 s");
    parser.join();
    return answer;
}

void tst_ScreenCapture::oneRequestForTwoReadsWithinTheValidity()
{
    Canvas window(Qt::darkCyan);
    window.resize(320, 240);
    window.show();
    ScreenCapture capture(&window, 60000);
    connect(&capture, &ScreenCapture::captureRequested, &capture, &ScreenCapture::capture);
    IFMAIN_HcopSdumData::setSource(&capture);
    QSignalSpy requests(&capture, &ScreenCapture::captureRequested);

    // The first read asks again each half second while the capture is not there yet (a busy
    // machine); the second, within the validity, asks for none.
    const QByteArray first = queryFromParserThread("HCOP:SDUM:DATA?");
    QVERIFY(requests.count() >= 1);
    const int requestsForFirst = requests.count();
    const QByteArray second = queryFromParserThread("HCOP:SDUM:DATA?");
    QCOMPARE(requests.count(), requestsForFirst);
    QCOMPARE(second, first);
    QCOMPARE(QImage::fromData(blockPayload(first), "PNG").size(), QSize(320, 240));
    QCOMPARE(m_parser.query("SYST:ERR?"), QByteArray("+0,\"No error\""));
}

void tst_ScreenCapture::smallerCaptureAfterALargerHasItsOwnLength()
{
    Canvas window(Qt::white);
    window.resize(320, 240);
    window.noise = true;
    window.show();
    ScreenCapture capture(&window, 30);
    capture.capture();
    QByteArray large;
    QVERIFY(capture.copyCapture(&large));
    // A held capture is not taken again.
    window.noise = false;
    capture.capture();
    QByteArray again;
    QVERIFY(capture.copyCapture(&again));
    QCOMPARE(again, large);

    QTRY_VERIFY_WITH_TIMEOUT(!capture.copyCapture(&again), 30000);
    capture.capture();
    QByteArray small;
    QVERIFY(capture.copyCapture(&small));
    QVERIFY(small.size() < large.size() / 10);
    QVERIFY(small.endsWith(pngEnd));
    QCOMPARE(small.indexOf(pngEnd), small.size() - pngEnd.size());
    const QImage image = QImage::fromData(small, "PNG");
    QCOMPARE(image.size(), QSize(320, 240));
    QCOMPARE(image.pixel(160, 120), QColor(Qt::white).rgb());
}

// Many readers copy the buffer while the GUI thread keeps replacing it with captures of other
// lengths: every copy is a whole PNG.
void tst_ScreenCapture::readersCopyWhileTheGuiThreadCaptures()
{
    Canvas window(Qt::darkRed);
    window.resize(320, 240);
    window.show();
    ScreenCapture capture(&window, 250);
    int captures = 0;
    connect(&capture, &ScreenCapture::captureRequested, &capture, [&] {
        window.noise = !window.noise;
        capture.capture();
        ++captures;
    });
    // The GUI thread captures every 250 ms whether or not a reader asks.
    QTimer pace;
    connect(&pace, &QTimer::timeout, &capture, &ScreenCapture::requestCapture);
    pace.start(250);

    constexpr int Readers = 50;
    constexpr int Copies = 40;
    std::atomic<int> finished { 0 };
    std::atomic<int> broken { 0 };
    std::atomic<int> copies { 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < Readers; ++r) {
        readers.emplace_back([&, r] {
            QByteArray png;
            for (int i = 0; i < Copies;) {
                if (!capture.copyCapture(&png)) {
                    capture.requestCapture();
                    QThread::msleep(1); // a reader's pace, not a wait for the capture
                    continue;
                }
                const QImage image = QImage::fromData(png, "PNG");
                if (image.size() != QSize(320, 240))
                    ++broken;
                ++copies;
                ++i;
                QThread::msleep(1 + r % 7); // readers at different paces
            }
            ++finished;
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.load(), Readers, 120000);
    for (std::thread &reader : readers)
        reader.join();
    QCOMPARE(broken.load(), 0);
    QCOMPARE(copies.load(), Readers * Copies);
    QVERIFY2(captures >= 2, qPrintable(QString::number(captures)));
}

// Each visible dialog of the window, and the dialogs of those, over the window at the place
// the screen shows it; hidden dialogs are left out.
void tst_ScreenCapture::dialogsAreDrawnOnTopAtTheirPlace()
{
    Canvas window(Qt::red);
    window.setGeometry(0, 0, 320, 240);
    window.show();
    auto *box = new QDialog(&window);
    auto *boxFace = new Canvas(Qt::blue, box);
    box->setGeometry(40, 50, 120, 90);
    boxFace->setGeometry(0, 0, 120, 90);
    box->show();
    auto *inner = new QDialog(box);
    auto *innerFace = new Canvas(Qt::yellow, inner);
    inner->setGeometry(100, 120, 30, 20);
    innerFace->setGeometry(0, 0, 30, 20);
    inner->show();
    auto *hidden = new QDialog(&window);
    auto *hiddenFace = new Canvas(Qt::green, hidden);
    hidden->setGeometry(200, 150, 50, 50);
    hiddenFace->setGeometry(0, 0, 50, 50);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QVERIFY(QTest::qWaitForWindowExposed(inner));

    ScreenCapture capture(&window, 60000);
    capture.capture();
    QByteArray png;
    QVERIFY(capture.copyCapture(&png));
    const QImage image = QImage::fromData(png, "PNG");
    QCOMPARE(image.size(), QSize(320, 240));
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    const auto at = [&](QWidget *w, QPoint p) {
        return QColor(image.pixel(w->mapToGlobal(p) - origin));
    };
    QCOMPARE(at(&window, QPoint(5, 5)), QColor(Qt::red));
    QCOMPARE(at(box, QPoint(2, 2)), QColor(Qt::blue));
    QCOMPARE(at(box, QPoint(117, 87)), QColor(Qt::blue));
    QCOMPARE(at(inner, QPoint(15, 10)), QColor(Qt::yellow));
    QCOMPARE(at(&window, QPoint(225, 175)), QColor(Qt::red));
}

void tst_ScreenCapture::panelDumpIsA320x240Png()
{
    Vek3r window(HeadlessParser::panelEngine());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(320, 240));
    QVERIFY(settle(&window));

    const QByteArray answer = queryFromParserThread("HCOP:SDUM:DATA?");
    const QByteArray png = blockPayload(answer);
    QVERIFY2(!png.isEmpty(), answer.left(16).constData());
    QVERIFY(answer.startsWith(png.size() < 10000 ? "#4" : "#6"));
    const QImage image = QImage::fromData(png, "PNG");
    QCOMPARE(image.size(), QSize(320, 240));
    // What the window shows, pixel for pixel but for the cursors.
    QVERIFY(differingPixels(image, window.grab().toImage()) <= CursorPixels);
    QFile artefact(QStringLiteral("tst_ScreenCapture-panel.png"));
    QVERIFY(artefact.open(QIODevice::WriteOnly));
    artefact.write(png);
}

// The error list's reset question in front of the page, where the screen shows it.
void tst_ScreenCapture::questionBoxIsInTheDump()
{
    Vek3r window(HeadlessParser::panelEngine());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *box = new zoMessageBox(&window, true);
    box->setText(QStringLiteral("Reset the settings?"));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QVERIFY(settle(&window));

    const QByteArray png = blockPayload(queryFromParserThread("HCOP:SDUM:DATA?"));
    QFile artefact(QStringLiteral("tst_ScreenCapture-question.png"));
    QVERIFY(artefact.open(QIODevice::WriteOnly));
    artefact.write(png);
    const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), QSize(320, 240));
    const QPoint place = box->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0));
    QVERIFY(QRect(0, 0, 320, 240).contains(QRect(place, box->size())));
    // The translucent box over the page, as the screen composes it.
    QImage expected = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&expected);
    painter.drawImage(place, box->grab().toImage());
    painter.end();
    QVERIFY(differingPixels(image, expected) <= CursorPixels);
    QVERIFY(differingPixels(image, window.grab().toImage()) > 5000);
    delete box;
}

// Noise that no encoding brings below the answer's room: -223 and no block at all, never a
// cut one; the earlier answers of the message stay.
void tst_ScreenCapture::dumpThatCannotFitAnswersTooMuchData()
{
    Canvas window(Qt::white);
    window.resize(320, 240);
    window.noise = true;
    window.show();
    ScreenCapture capture(&window, 60000);
    connect(&capture, &ScreenCapture::captureRequested, &capture, &ScreenCapture::capture);
    IFMAIN_HcopSdumData::setSource(&capture);

    const QByteArray idn = m_parser.query("*IDN?");
    QCOMPARE(queryFromParserThread("*IDN?;HCOP:SDUM:DATA?"), idn);
    QVERIFY(m_parser.query("SYST:ERR?").startsWith("-223,\"Too much data"));
    QCOMPARE(m_parser.query("SYST:ERR?"), QByteArray("+0,\"No error\""));
}

void tst_ScreenCapture::panelKeysWakeTheScreenSaver()
{
    Vek3r window(HeadlessParser::panelEngine());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The configuration keeps it off; the screen-saver commands switch it on from the parser.
    QVERIFY(!window.screenSaver()->isActive());
    std::thread parser([&window] {
        window.screenSaver()->setDelay(120);
        window.screenSaver()->enable(true);
    });
    parser.join();
    QTRY_VERIFY_WITH_TIMEOUT(window.screenSaver()->isActive(), 30000);
    QCOMPARE(window.screenSaver()->interval(), 120000);

    const auto backlight = [] {
        QFile f(platform::BoardPath::map(platform::panel::deviceBacklight));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    };
    PanelControl::setBacklightBrightness(3);
    window.screenSaver()->start(1000); // as while dimming
    QTest::keyClick(&window, Qt::Key_Down);
    QCOMPARE(backlight(), QByteArray("8"));
    QCOMPARE(window.screenSaver()->interval(), 120000);

    PanelControl::setBacklightBrightness(2);
    QTest::keyClick(&window, Qt::Key_F12); // a shortcut: menu key 2
    QCOMPARE(backlight(), QByteArray("8"));
}

QTEST_MAIN(tst_ScreenCapture)
#include "tst_ScreenCapture.moc"
