#include "engine/LoadSwitch.h"
#include "tests/system/LineClient.h"
#include "tests/system/PanelHarness.h"

#include <QNetworkDatagram>
#include <QScopeGuard>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace {

constexpr int WaitMs = 20000;
// A switch acts within its own bound of the board's report, the panel's thread being free to
// start it; the request service answers as soon.
constexpr qint64 BoundUs = qint64(vek::LoadSwitch::DefaultWaitMs) * 1000;
// The steady program's first step data record: word 2 the operate word, word 3 the level.
constexpr quint32 SteadyStepAddress = 0x100;
constexpr quint32 LevelWordAddress = SteadyStepAddress + 3 * 4;
constexpr quint32 LoadOnBit = 0x10000;
// The mode tile, and the settings below the read-outs (level, slew rate, protections).
const QRect ModeTile(0, 0, 60, 20);
const QRect Settings(0, 160, 320, 80);
// What the panel may hold beyond its idle size after a stream (its heap settling), KiB.
constexpr qint64 SettleKib = 8 * 1024;

// The steady step records the board received from sinceUs on.
QList<PowerBoard::LogEntry> steadySteps(PowerBoard &board, qint64 sinceUs)
{
    QList<PowerBoard::LogEntry> steps;
    for (const PowerBoard::LogEntry &entry : board.log()) {
        if (entry.address == SteadyStepAddress && entry.words.size() > 3 && entry.timeUs >= sinceUs)
            steps << entry;
    }
    return steps;
}

// The level the stream gives with its n-th change (all between 0.5 and 1 A).
QByteArray streamedLevel(int n)
{
    return QByteArray::number(0.5 + (n % 500) / 1000.0, 'f', 3);
}

// One write of the stream: the level changes k to k + 9, a line each.
QByteArray levelLines(int k)
{
    QByteArray lines;
    for (int i = k; i < k + 10; ++i)
        lines += "CURR " + streamedLevel(i) + '\n';
    return lines;
}

// A session's work in a thread of its own while the test goes on: run gets the session and a
// flag to leave early; done tells whether it has ended. Its result (empty, or what went wrong)
// is read once it has.
class Session
{
public:
    using Work = std::function<QByteArray(LineClient &, const std::atomic<bool> &leave)>;

    bool start(quint16 port, Work work)
    {
        if (!m_client.connectTo(port))
            return false;
        m_thread = std::thread([this, work] {
            m_result = work(m_client, m_leave);
            m_done = true;
        });
        return true;
    }
    ~Session() { finish(); }

    bool done() const { return m_done; }
    QByteArray finish()
    {
        m_leave = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_result;
    }

private:
    LineClient m_client;
    std::thread m_thread;
    std::atomic<bool> m_leave { false };
    std::atomic<bool> m_done { false };
    QByteArray m_result;
};

} // namespace

// The front-panel program under remote streams that change what its screens show: levels sent
// back to back, mode changes with *OPC?. Its own thread, where switches, the LOAD key and the
// request service run, does a bounded amount of screen work per turn whatever the stream: a
// switch from another session or the LOAD key reaches the board within the switch's bound, the
// request service answers as soon, the panel's memory stays near its idle size, and the screen
// ends on the stream's last value and mode. A stop ends the stream's work first.
class tst_PanelStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aLevelStreamHoldsUpNoSwitchNorTheService();
    void aModeLoopHoldsUpNoSwitchNorTheService();
    void aStopEndsTheStreamFirst();

private:
    // The panel started, its screens shown once, and its resident size then (KiB).
    static qint64 startAndSettle(PanelHarness &panel);
    // What is asked of the panel while a stream runs, each within the switch's bound: a request
    // to the local request service answered, the load switched by another session or off with
    // the LOAD key.
    enum Act { Service, SessionOn, SessionOff, LoadKeyOff };
    // Each act in turn, up to the first that fails.
    static void actWithinBound(
        PanelHarness &panel, LineClient &session, std::initializer_list<Act> acts);
    // The switch judged by the board's write log: the steady step with the load bit as asked is
    // written within the switch's bound of the request. session null: the LOAD key.
    static void switchWithinBound(PanelHarness &panel, LineClient *session, bool on);
    static void serviceAnswers();
    // Once the panel has shown everything: its resident size within a few MiB of idleKib.
    static void residentNearIdle(PanelHarness &panel, qint64 idleKib);
    // The settings region (and the mode tile) as shown now is how the panel shows them when
    // given anew: other, then again, must bring the same picture back.
    static void screenShowsTheNewest(
        PanelHarness &panel, const QByteArray &other, const QByteArray &again);
};

void tst_PanelStream::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
}

qint64 tst_PanelStream::startAndSettle(PanelHarness &panel)
{
    if (!panel.start())
        return -1;
    // Every screen the streams reach, shown once: their first paint is no growth.
    for (const char *line : { "FUNC CR;:COND 0.1;*OPC?", "FUNC CC;:CURR 0.7;*OPC?" }) {
        if (panel.query(line) != "1\n")
            return -1;
        panel.grab();
    }
    return panel.panel().residentKib();
}

void tst_PanelStream::actWithinBound(
    PanelHarness &panel, LineClient &session, std::initializer_list<Act> acts)
{
    for (Act act : acts) {
        if (act == Service)
            serviceAnswers();
        else
            switchWithinBound(panel, act == LoadKeyOff ? nullptr : &session, act == SessionOn);
        if (QTest::currentTestFailed())
            return;
    }
}

void tst_PanelStream::switchWithinBound(PanelHarness &panel, LineClient *session, bool on)
{
    QVERIFY(panel.board().clearLog());
    const qint64 sent = PowerBoard::nowUs();
    if (session)
        QCOMPARE(session->query(on ? "OUTP ON;:OUTP?" : "OUTP OFF;:OUTP?"),
            QByteArray(on ? "1\n" : "0\n"));
    else
        QVERIFY(panel.key(QStringLiteral("XF86AudioMute")));
    qint64 written = -1;
    PANEL_TRY_VERIFY(
        [&] {
            for (const PowerBoard::LogEntry &step : steadySteps(panel.board(), sent)) {
                if (bool(step.words.at(2) & LoadOnBit) == on) {
                    written = step.timeUs;
                    return true;
                }
            }
            return false;
        }(),
        WaitMs);
    QVERIFY2(written - sent <= BoundUs,
        qPrintable(QStringLiteral("the load went %1 %2 ms after the switch was asked for")
                       .arg(on ? "on" : "off")
                       .arg((written - sent) / 1000.0)));
}

void tst_PanelStream::serviceAnswers()
{
    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const qint64 sent = PowerBoard::nowUs();
    client.writeDatagram(R"({"queryName": "MODEL_INFO"})", QHostAddress::LocalHost, 4520);
    QVERIFY(client.waitForReadyRead(WaitMs));
    const qint64 answered = PowerBoard::nowUs();
    QVERIFY(!client.receiveDatagram().data().isEmpty());
    QVERIFY2(answered - sent <= BoundUs,
        qPrintable(QStringLiteral("the request service answered after %1 ms")
                       .arg((answered - sent) / 1000.0)));
}

void tst_PanelStream::residentNearIdle(PanelHarness &panel, qint64 idleKib)
{
    QVERIFY(panel.syncPanel());
    const qint64 endKib = panel.panel().residentKib();
    qInfo("resident %lld KiB idle, %lld KiB after the stream",
        static_cast<long long>(idleKib),
        static_cast<long long>(endKib));
#ifndef __SANITIZE_ADDRESS__
    // Under the address sanitizer freed blocks sit in its quarantine; its leak check at the
    // exit stands in.
    QVERIFY2(endKib - idleKib < SettleKib,
        qPrintable(QStringLiteral("resident %1 KiB idle, %2 KiB after the stream")
                       .arg(idleKib)
                       .arg(endKib)));
#endif
}

void tst_PanelStream::screenShowsTheNewest(
    PanelHarness &panel, const QByteArray &other, const QByteArray &again)
{
    // The mode tile as it is, and the settings' texts (labels, values, units) as the light
    // pixels on their grounds: whether an entry's text shows selected is no setting.
    const auto light = [](const QColor &c) {
        return c.value() > 200 && c.saturation() < 60;
    };
    const auto shown = [&light](const QImage &screen) {
        QImage texts = screen.copy(Settings).convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < texts.height(); ++y) {
            for (int x = 0; x < texts.width(); ++x)
                texts.setPixel(x, y, light(QColor(texts.pixel(x, y))) ? 0xffffffu : 0u);
        }
        return std::make_pair(screen.copy(ModeTile), texts);
    };
    const auto streamed = shown(panel.grab(QStringLiteral("stream-end")));
    QCOMPARE(panel.query(other + ";*OPC?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(shown(panel.grab()) != streamed, WaitMs);
    QCOMPARE(panel.query(again + ";*OPC?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(shown(panel.grab()) == streamed, WaitMs);
}

// Level changes back to back, 10 lines a write, with the load on: meanwhile the request service
// answers, another session switches the load off and on again and the LOAD key switches it off,
// each within the switch's bound.
void tst_PanelStream::aLevelStreamHoldsUpNoSwitchNorTheService()
{
    PanelHarness panel;
    const qint64 idleKib = startAndSettle(panel);
    QVERIFY2(idleKib > 0, qPrintable(panel.errorString()));
    LineClient switching;
    QVERIFY(switching.connectTo(panel.port()));
    QCOMPARE(switching.query("*CLS;:CURR 1;:OUTP ON;:OUTP?"), QByteArray("1\n"));

    // At least this many changes, and on until the switches are done.
    constexpr int Changes = 500000;
    std::atomic<int> changes { 0 };
    Session stream;
    QVERIFY(
        stream.start(panel.port(), [&changes](LineClient &client, const std::atomic<bool> &leave) {
            for (int k = 0; k < Changes || (!leave && k < 100 * Changes); k += 10, changes = k) {
                if (!client.send(levelLines(k)))
                    return QByteArray("send failed");
            }
            return client.query("*OPC?;:SYST:ERR?");
        }));
    // Far enough into the stream that the panel has had much to show.
    PANEL_TRY_VERIFY(changes >= 400000, 60000);

    actWithinBound(panel, switching, { Service, SessionOff, SessionOn, Service, LoadKeyOff });
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!stream.done(), "the stream ended before the switches were done");

    QCOMPARE(stream.finish(), QByteArray("1;+0,\"No error\"\n"));
    QCOMPARE(switching.query("SYST:ERR?"), QByteArray("+0,\"No error\"\n"));
    residentNearIdle(panel, idleKib);
    screenShowsTheNewest(panel, "CURR 0.2", "CURR " + streamedLevel(changes - 1));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

// A script's loop of mode changes, each with *OPC?: meanwhile the request service answers and
// another session switches the load on and off, each within the switch's bound. The screen ends
// on the loop's last mode.
void tst_PanelStream::aModeLoopHoldsUpNoSwitchNorTheService()
{
    PanelHarness panel;
    const qint64 idleKib = startAndSettle(panel);
    QVERIFY2(idleKib > 0, qPrintable(panel.errorString()));
    LineClient switching;
    QVERIFY(switching.connectTo(panel.port()));

    // At least this many rounds, and on until the switches are done; the result is the last
    // mode given.
    constexpr int Rounds = 3000;
    std::atomic<int> rounds { 0 };
    Session loop;
    QVERIFY(loop.start(panel.port(), [&rounds](LineClient &client, const std::atomic<bool> &leave) {
        QByteArray mode;
        for (int k = 0; k < Rounds || (!leave && k < 100 * Rounds); ++k) {
            // Refused (102) while the load is on: the loop goes on.
            mode = k % 2 ? "CR" : "CC";
            const QByteArray answer = client.query("FUNC " + mode + ";*OPC?");
            if (answer != "1\n")
                return "round " + QByteArray::number(k) + " answered " + answer;
            ++rounds;
        }
        return mode;
    }));
    PANEL_TRY_VERIFY(rounds > Rounds / 10, WaitMs);

    actWithinBound(panel, switching, { Service, SessionOn, Service, SessionOff });
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!loop.done(), "the loop ended before the switches were done");

    const QByteArray mode = loop.finish();
    QVERIFY2(mode == "CC" || mode == "CR", mode.constData());
    QCOMPARE(switching.query("*CLS;:FUNC?"), mode + '\n');
    residentNearIdle(panel, idleKib);
    screenShowsTheNewest(panel, mode == "CC" ? "FUNC CR" : "FUNC CC", "FUNC " + mode);
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

// SIGTERM while a stream of level changes runs: the panel ends cleanly, and the stream's work
// ended before its shut-down saved the state: the panel started again recalls the level the
// board was left with (its power-on setting recalls what the shut-down saved).
void tst_PanelStream::aStopEndsTheStreamFirst()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    std::atomic<int> changes { 0 };
    Session stream;
    QVERIFY(
        stream.start(panel.port(), [&changes](LineClient &client, const std::atomic<bool> &leave) {
            for (int k = 0; !leave; k += 10, changes = k) {
                if (!client.send(levelLines(k)))
                    break;
            }
            return QByteArray();
        }));
    // Far enough into the stream that the panel has had much to show.
    PANEL_TRY_VERIFY(changes >= 100000, 60000);
    QVERIFY(panel.signalPanel(SIGTERM));
    QCOMPARE(panel.waitPanelExit(), 0);
    stream.finish();
    const QString peeked =
        panel.board().command(QStringLiteral("peek %1").arg(LevelWordAddress, 0, 16));
    bool read = false;
    const quint32 left = peeked.section(QLatin1Char(' '), 1, 1).toUInt(&read, 16);
    QVERIFY2(peeked.startsWith(QLatin1String("OK ")) && read, qPrintable(peeked));

    QVERIFY(panel.board().clearLog());
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    // Answered once the power-on setting is applied; its level then reaches the board.
    QVERIFY(!panel.query("CURR?").isEmpty());
    const auto lastLevel = [&panel] {
        const QList<PowerBoard::LogEntry> steps = steadySteps(panel.board(), 0);
        return steps.isEmpty() ? quint32(0) : steps.last().words.at(3);
    };
    PANEL_TRY_COMPARE(lastLevel(), left, WaitMs);
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_PanelStream)
#include "tst_PanelStream.moc"
