#include "engine/LoadSwitch.h"
#include "tests/support/StallReport.h"
#include "tests/system/LineClient.h"
#include "tests/system/PanelHarness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

constexpr int WaitMs = 20000;
// A switch acts within its own bound of the board's report, the panel's thread being free to
// start it: that thread is never held longer than the bound by its own work or a wait (the
// event-loop probe's settled holds, less its wait for a CPU). How long the switches took is
// printed ("SWITCH"), not judged: bench/panel_switch.sh sets them against the idle panel's.
constexpr int BoundMs = vek::LoadSwitch::DefaultWaitMs;
// The steady program's first step data record: word 2 the operate word, word 3 the level.
constexpr quint32 SteadyStepAddress = 0x100;
constexpr quint32 LevelWordAddress = SteadyStepAddress + 3 * 4;
constexpr quint32 LoadOnBit = 0x10000;
// The mode tile, and the settings below the read-outs (level, slew rate, protections).
const QRect ModeTile(0, 0, 60, 20);
const QRect Settings(0, 160, 320, 80);
// What the panel may hold beyond its idle size after a stream (its heap settling), KiB.
constexpr qint64 SettleKib = 8 * 1024;
// Stops, each with the panel started anew: VEK_STOP_ROUNDS a row (default 2). With
// VEK_STOP_LOAD=1 (bench/panel_stop.sh, which sets their times against quiet ones) on two CPUs
// kept busy by two spinning threads and this many other instruments on their boards.
constexpr int DefaultStopRounds = 2;
constexpr int LoadInstruments = 4;
// The files the stop saves, under the board's instrument folder.
const char *const SavedFiles[] = {
    "panels/auto.info", "preference_sig0903_vek3r.info", "instr_config_sig0624_vek3r.info"
};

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

// This process, and so everything it starts while this object lives, on two of its CPUs (one
// when it has only one), each kept busy by a thread of its own that spins until the end.
class BusyCpus
{
public:
    BusyCpus()
    {
        if (::sched_getaffinity(0, sizeof m_own, &m_own) != 0)
            return;
        std::vector<int> cpus;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && cpus.size() < 2; --cpu) {
            if (CPU_ISSET(cpu, &m_own))
                cpus.push_back(cpu);
        }
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu : cpus)
            CPU_SET(cpu, &two);
        if (cpus.empty() || ::sched_setaffinity(0, sizeof two, &two) != 0)
            return;
        m_pinned = true;
        for (int cpu : cpus) {
            m_spinners.emplace_back([this, cpu] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                ::sched_setaffinity(0, sizeof one, &one);
                while (!m_done.load(std::memory_order_relaxed)) { }
            });
        }
    }
    ~BusyCpus()
    {
        m_done = true;
        for (std::thread &spinner : m_spinners)
            spinner.join();
        if (m_pinned)
            ::sched_setaffinity(0, sizeof m_own, &m_own);
    }
    BusyCpus(const BusyCpus &) = delete;
    BusyCpus &operator=(const BusyCpus &) = delete;

    bool pinned() const { return m_pinned; }

private:
    cpu_set_t m_own {};
    bool m_pinned = false;
    std::atomic<bool> m_done { false };
    std::vector<std::thread> m_spinners;
};

// The project's HiSLIP client asking `CURR?` again and again until the panel closes its
// connection (or killed at the end).
class HislipStream
{
public:
    bool start(quint16 port)
    {
        QStringList arguments { QStringLiteral("-I"),
            QStringLiteral("-u"),
            QStringLiteral(VEK_SOURCE_DIR "/tests/system/hislip_client.py"),
            QStringLiteral("127.0.0.1"),
            QString::number(port) };
        for (int i = 0; i < 20000; ++i)
            arguments << QStringLiteral("CURR?");
        m_client.start(QStringLiteral("/usr/bin/python3"), arguments);
        // Under way once its first answers are in.
        return m_client.waitForStarted(WaitMs) && m_client.waitForReadyRead(WaitMs);
    }
    ~HislipStream()
    {
        if (m_client.state() == QProcess::NotRunning)
            return;
        m_client.kill();
        m_client.waitForFinished(WaitMs);
    }

private:
    QProcess m_client;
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
    void aStopUnderTrafficSavesWhole_data();
    void aStopUnderTrafficSavesWhole();
    void theAbortKeyBesideRemoteMeasurements();

private:
    // The three files the stop saves are there whole, and no temporary file of theirs is left.
    static void savedWhole(PanelHarness &panel);
    // The panel started with its event-loop probe (Vek3r --stall-report), its screens shown
    // once, and its resident size then (KiB); *reportFrom: where the probe's report of what
    // follows begins in its standard error.
    static qint64 startAndSettle(PanelHarness &panel, int *reportFrom);
    // What is asked of the panel while a stream runs: a request to the local request service
    // answered, the load switched by another session or off with the LOAD key. phase names the
    // times printed ("idle" for the panel without a stream, "stream").
    enum Act { Service, SessionOn, SessionOff, LoadKeyOff };
    // Each act in turn, up to the first that fails.
    static void act(PanelHarness &panel,
        LineClient &session,
        const char *phase,
        std::initializer_list<Act> acts);
    // The switch as the board's write log has it: the steady step with the load bit as asked is
    // written after the request. session null: the LOAD key.
    static void switchMade(PanelHarness &panel, LineClient *session, bool on, const char *phase);
    static void serviceAnswers(const char *phase);
    // No hold of the panel's event loop reported from reportFrom on, once settled, is longer
    // than the switch's bound, less the time its thread waited for a CPU.
    static void noHoldPastTheBound(PanelHarness &panel, int reportFrom);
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

qint64 tst_PanelStream::startAndSettle(PanelHarness &panel, int *reportFrom)
{
    // On the board the panel paints into its framebuffer and waits for no other program; under
    // X the shared-memory backing store waits for the server's round trip before each paint,
    // and the X server's wait for a CPU is no hold of the panel.
    if (!panel.startDisplay() || !panel.startBoard()
        || !panel.startPanel({ QStringLiteral("--stall-report"), QString::number(BoundMs) },
            { QStringLiteral("QT_XCB_NO_MITSHM=1") }))
        return -1;
    // Every screen the streams reach, shown once: their first paint is no growth.
    for (const char *line : { "FUNC CR;:COND 0.1;*OPC?", "FUNC CC;:CURR 0.7;*OPC?" }) {
        if (panel.query(line) != "1\n")
            return -1;
        panel.grab();
    }
    // The report starts after the start's own work and a second's figures of the probe.
    if (!panel.syncPanel())
        return -1;
    const int from = panel.panel().errorOutput().size();
    if (!QTest::qWaitFor(
            [&panel, from] {
                return panel.panel().errorOutput().mid(from).contains("event loop second");
            },
            WaitMs))
        return -1;
    *reportFrom = panel.panel().errorOutput().size();
    return panel.panel().residentKib();
}

void tst_PanelStream::act(
    PanelHarness &panel, LineClient &session, const char *phase, std::initializer_list<Act> acts)
{
    for (Act act : acts) {
        if (act == Service)
            serviceAnswers(phase);
        else
            switchMade(panel, act == LoadKeyOff ? nullptr : &session, act == SessionOn, phase);
        if (QTest::currentTestFailed())
            return;
    }
}

void tst_PanelStream::switchMade(
    PanelHarness &panel, LineClient *session, bool on, const char *phase)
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
    qInfo("SWITCH %s %s %s: %.1f ms",
        phase,
        session ? "session" : "key",
        on ? "on" : "off",
        (written - sent) / 1000.0);
}

void tst_PanelStream::serviceAnswers(const char *phase)
{
    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const qint64 sent = PowerBoard::nowUs();
    client.writeDatagram(R"({"queryName": "MODEL_INFO"})", QHostAddress::LocalHost, 4520);
    QVERIFY(client.waitForReadyRead(WaitMs));
    const qint64 answered = PowerBoard::nowUs();
    QVERIFY(!client.receiveDatagram().data().isEmpty());
    qInfo("SWITCH %s service: %.1f ms", phase, (answered - sent) / 1000.0);
}

void tst_PanelStream::noHoldPastTheBound(PanelHarness &panel, int reportFrom)
{
    // A hold that ended is reported with the probe's next look, before its next second.
    QVERIFY(panel.syncPanel());
    const int end = panel.panel().errorOutput().size();
    PANEL_TRY_VERIFY(panel.panel().errorOutput().mid(end).contains("event loop second"), WaitMs);
    const QString report = QString::fromLocal8Bit(panel.panel().errorOutput().mid(reportFrom));
    QVERIFY2(StallReport::holdsOver(report, BoundMs).isEmpty(),
        qPrintable(StallReport::holdsOver(report, BoundMs).join(QLatin1Char('\n'))));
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
// each as asked and in turn, and the panel's thread is held by nothing longer than a switch's
// bound. Before the stream, the same acts on the idle panel give the switch times a baseline.
void tst_PanelStream::aLevelStreamHoldsUpNoSwitchNorTheService()
{
    PanelHarness panel;
    int reportFrom = 0;
    const qint64 idleKib = startAndSettle(panel, &reportFrom);
    QVERIFY2(idleKib > 0, qPrintable(panel.errorString()));
    LineClient switching;
    QVERIFY(switching.connectTo(panel.port()));
    QCOMPARE(switching.query("*CLS;:CURR 1;*OPC?"), QByteArray("1\n"));
    act(panel,
        switching,
        "idle",
        { Service, SessionOn, SessionOff, SessionOn, LoadKeyOff, SessionOn });
    if (QTest::currentTestFailed())
        return;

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

    act(panel, switching, "stream", { Service, SessionOff, SessionOn, Service, LoadKeyOff });
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!stream.done(), "the stream ended before the switches were done");

    QCOMPARE(stream.finish(), QByteArray("1;+0,\"No error\"\n"));
    QCOMPARE(switching.query("SYST:ERR?"), QByteArray("+0,\"No error\"\n"));
    noHoldPastTheBound(panel, reportFrom);
    residentNearIdle(panel, idleKib);
    screenShowsTheNewest(panel, "CURR 0.2", "CURR " + streamedLevel(changes - 1));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

// A script's loop of mode changes, each with *OPC?: meanwhile the request service answers and
// another session switches the load on and off, each as asked and in turn, and the panel's
// thread is held by nothing longer than a switch's bound. The screen ends on the loop's last
// mode. Before the loop, the same acts on the idle panel give the switch times a baseline.
void tst_PanelStream::aModeLoopHoldsUpNoSwitchNorTheService()
{
    PanelHarness panel;
    int reportFrom = 0;
    const qint64 idleKib = startAndSettle(panel, &reportFrom);
    QVERIFY2(idleKib > 0, qPrintable(panel.errorString()));
    LineClient switching;
    QVERIFY(switching.connectTo(panel.port()));
    act(panel, switching, "idle", { Service, SessionOn, SessionOff });
    if (QTest::currentTestFailed())
        return;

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

    act(panel, switching, "stream", { Service, SessionOn, Service, SessionOff });
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!loop.done(), "the loop ended before the switches were done");

    const QByteArray mode = loop.finish();
    QVERIFY2(mode == "CC" || mode == "CR", mode.constData());
    QCOMPARE(switching.query("*CLS;:FUNC?"), mode + '\n');
    noHoldPastTheBound(panel, reportFrom);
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

void tst_PanelStream::aStopUnderTrafficSavesWhole_data()
{
    QTest::addColumn<bool>("streaming");
    QTest::newRow("during two raw streams and a HiSLIP stream") << true;
    QTest::newRow("after calibration writes have landed") << false;
}

// SIGTERM round after round during streams (levels and queries over two raw sessions, queries
// over HiSLIP) or once thousands of calibration writes have reached the board: each stop ends
// with status 0, having saved the automatic setup, the preferences and the instrument
// configuration whole (each a JSON object, no temporary file left, the next start loads them
// without -315). Each stop's time is reported ("STOP"); bench/panel_stop.sh runs the rows on
// busy CPUs beside other instruments and sets those times against quiet ones.
void tst_PanelStream::aStopUnderTrafficSavesWhole()
{
    QFETCH(bool, streaming);
    bool given = false;
    const int rounds = qEnvironmentVariableIntValue("VEK_STOP_ROUNDS", &given);
    const int stopRounds = given && rounds > 0 ? rounds : DefaultStopRounds;
    std::unique_ptr<BusyCpus> busy;
    // The other instruments on the same CPUs, headless, each on its own board, idle: their links
    // poll their boards all the time.
    std::vector<std::unique_ptr<PowerBoard>> boards;
    std::vector<std::unique_ptr<HeadlessProgram>> others;
    if (qEnvironmentVariableIntValue("VEK_STOP_LOAD") == 1) {
        busy = std::make_unique<BusyCpus>();
        QVERIFY(busy->pinned());
        for (int i = 0; i < LoadInstruments; ++i) {
            boards.push_back(std::make_unique<PowerBoard>());
            QVERIFY2(boards.back()->start(), qPrintable(boards.back()->errorString()));
            others.push_back(std::make_unique<HeadlessProgram>());
            QVERIFY2(others.back()->start(boards.back()->root(),
                         { QStringLiteral("--port"),
                             QStringLiteral("0"),
                             QStringLiteral("--telnet-port"),
                             QStringLiteral("0"),
                             QStringLiteral("--hislip-port"),
                             QStringLiteral("0") }),
                qPrintable(others.back()->errorString()));
        }
    }
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    const QString instr = QStringLiteral("/etc/instr/");
    for (int round = 0; round < stopRounds; ++round) {
        if (round > 0) {
            QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
            const QStringList errors = panel.errors();
            QVERIFY2(errors.filter(QStringLiteral("-315,")).isEmpty(),
                qPrintable(errors.join(QLatin1Char('\n'))));
        }
        Session levels;
        Session queries;
        HislipStream hislip;
        std::atomic<int> answered { 0 };
        if (streaming) {
            QVERIFY(
                levels.start(panel.port(), [](LineClient &client, const std::atomic<bool> &leave) {
                    for (int k = 0; !leave && client.send(levelLines(k)); k += 10) { }
                    return QByteArray();
                }));
            QVERIFY(queries.start(
                panel.port(), [&answered](LineClient &client, const std::atomic<bool> &leave) {
                    while (!leave && client.query("CURR?").endsWith('\n'))
                        ++answered;
                    return QByteArray();
                }));
            QVERIFY(hislip.start(panel.panel().hislipPort()));
            PANEL_TRY_VERIFY(answered >= 10, WaitMs);
        } else {
            // Every write has reached the board once the last one reads back through it, and
            // none was refused.
            LineClient writer;
            QVERIFY(writer.connectTo(panel.port()));
            QCOMPARE(writer.query("SYST:PASS \"\";*CLS;*OPC?"), QByteArray("1\n"));
            constexpr int Writes = 5000;
            constexpr int Registers = 4; // written in turn, from index 16
            for (int k = 0; k < Writes; k += 10) {
                QByteArray lines;
                for (int i = k; i < k + 10; ++i) {
                    lines += "CAL:DATA " + QByteArray::number(16 + 4 * (i % Registers)) + ','
                        + QByteArray::number(i) + '\n';
                }
                QVERIFY(writer.send(lines));
            }
            QCOMPARE(writer.query("*OPC?;:CAL:DATA? 16;:SYST:ERR?"),
                "1;+" + QByteArray::number((Writes - 1) / Registers * Registers)
                    + ";+0,\"No error\"\n");
        }
        for (const char *file : SavedFiles)
            QVERIFY(panel.removeFile(instr + QLatin1String(file)));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(panel.signalPanel(SIGTERM));
        const int status = panel.waitPanelExit();
        const qint64 tookMs = clock.elapsed();
        QCOMPARE(status, 0);
        // Removed before the stop: what is there now, the stop wrote.
        savedWhole(panel);
        if (QTest::currentTestFailed())
            return;
        qInfo("STOP %s round %d: %lld ms",
            streaming ? "streams" : "writes",
            round + 1,
            static_cast<long long>(tookMs));
    }
    // The last stop's files too.
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    const QStringList errors = panel.errors();
    QVERIFY2(errors.filter(QStringLiteral("-315,")).isEmpty(),
        qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

// The acquisition's Abort key pressed at moments of its own while a client measures in a loop
// (INIT:ACQ;*OPC?;:MEAS:CURR?): each abort reaches the board in a write of its own, whenever
// the client's next start meets it; every message answers, a measurement the key aborted with
// -410, and the loop measures on after the keys.
void tst_PanelStream::theAbortKeyBesideRemoteMeasurements()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    panel.errors(); // those of a first start
    QVERIFY(panel.keys({ "F12", "F6" })); // the measure menu's acquisition keys
    QVERIFY(panel.board().clearLog());

    constexpr int Presses = 40;
    std::atomic<int> rounds { 0 };
    Session loop;
    QVERIFY(loop.start(panel.port(), [&rounds](LineClient &client, const std::atomic<bool> &leave) {
        static const QRegularExpression answered(
            QStringLiteral("^1(;[+-]\\d\\.\\d{5}E[+-]\\d{2})?\n$"));
        for (int k = 0; !leave || k < 10; ++k) {
            const QByteArray answer = client.query("INIT:ACQ;*OPC?;:MEAS:CURR?");
            if (!answered.match(QString::fromLatin1(answer)).hasMatch())
                return "round " + QByteArray::number(k) + " answered " + answer;
            // Aborted while it measured: interrupted, nothing else.
            const QByteArray error = client.query("SYST:ERR?");
            const bool aborted = answer == "1\n";
            if (error.startsWith("-410,") != aborted
                || client.query("SYST:ERR?") != "+0,\"No error\"\n")
                return "round " + QByteArray::number(k) + " queued " + error;
            ++rounds;
        }
        return QByteArray();
    }));
    quint32 seed = 133;
    for (int press = 0; press < Presses; ++press) {
        seed = seed * 1103515245u + 12345u;
        QTest::qWait(int((seed >> 16) % 200));
        // Each press acted on (a soft key clicks a moment after it is pressed) before the next.
        QVERIFY(panel.keys({ QStringLiteral("F3") }));
    }
    const QByteArray result = loop.finish();
    QVERIFY2(result.isEmpty(), result.constData());
    QVERIFY(rounds >= 10);

    const QList<quint32> commands = panel.board().acquisitionCommands();
    QVERIFY2(!commands.isEmpty(), qPrintable(panel.board().errorString()));
    QVERIFY(commands.contains(0x200)); // the key aborted at least once
    // Nothing measuring or waiting for a trigger once the loop has ended.
    const QList<QByteArray> idle = panel.query("*OPC?;:STAT:OPER:COND?").trimmed().split(';');
    QCOMPARE(idle.value(0), QByteArray("1"));
    QCOMPARE(idle.value(1).toInt() & 48, 0);
    QCOMPARE(panel.query("MEAS:CURR?").count(','), 0);
    QCOMPARE(panel.errors().join(' '), QString());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelStream::savedWhole(PanelHarness &panel)
{
    for (const char *file : SavedFiles) {
        QJsonParseError error {};
        const QJsonDocument saved = QJsonDocument::fromJson(
            panel.readFile(QStringLiteral("/etc/instr/") + QLatin1String(file)), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && saved.isObject()
                && !saved.object().isEmpty(),
            file);
    }
    for (const char *folder : { "/etc/instr", "/etc/instr/panels" }) {
        const QStringList left =
            QDir(panel.path(QLatin1String(folder)))
                .entryList({ QStringLiteral(".*.tmp") }, QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    }
}

QTEST_GUILESS_MAIN(tst_PanelStream)
#include "tst_PanelStream.moc"
