#include "bringup/HeadlessInstrument.h"
#include "engine/AbcMemory.h"
#include "engine/Basic.h"
#include "engine/ELoad.h"
#include "engine/LoadSwitch.h"
#include "engine/PanelMemory.h"
#include "engine/Status.h"
#include "ioc/IocProtocol.h"
#include "ioc/WriterLink.h"
#include "tests/support/LoadSwitchWait.h"
#include "tests/support/PostedMarker.h"
#include "tests/support/PowerBoard.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <optional>

using vek::LoadState;
using vek::SCPIERR_T;

namespace {

// Where a switch comes from: a remote session's OUTP, the panel's load key, the external
// load-on input, the panel's cut-off clear and a setup recalled from the panel.
enum class Entry { Remote, Key, Input, CutoffClear, Recall };
// What the board does with it: carries it out and reports it at once; carries it out and
// reports it only when the test lets it; or never shows the state asked for.
enum class Board { AtOnce, Late, Refusing };

// A bound no test run reaches: a switch that ends ended on the board's report.
constexpr int NeverMs = 3600000;
constexpr int WaitMs = 30000;

// Status word bits of the board's report: load on, and the external load-on input.
constexpr quint32 LoadOnBit = 0x200000;
constexpr quint32 InputBit = 0x800000;
// The load bit of a step data record's operate word (its third word).
constexpr quint32 StepLoadBit = 0x10000;

// One line of a raw session, with this thread's events served meanwhile (the engine lives in
// it); empty when none came.
QByteArray answer(QTcpSocket &session, int timeoutMs = WaitMs)
{
    const bool line = QTest::qWaitFor(
        [&session] {
            return session.canReadLine();
        },
        timeoutMs);
    return line ? session.readLine().trimmed() : QByteArray();
}

QByteArray query(QTcpSocket &session, const QByteArray &message)
{
    session.write(message + '\n');
    return answer(session);
}

// The error numbers a session's queue holds, oldest first.
QList<int> errors(QTcpSocket &session)
{
    QList<int> numbers;
    for (int i = 0; i < 20; ++i) {
        const int number = query(session, "SYST:ERR?").split(',').value(0).toInt();
        if (number == 0)
            break;
        numbers << number;
    }
    return numbers;
}

} // namespace

Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Board)

// The load switch of the whole instrument on the simulated board: remote sessions over the raw
// socket, and the panel's entries called in the engine's thread (this one, as on the panel).
// The board's control socket holds its report of the load or refuses the switch; every
// decision waits for an event (an answer, a report, a posted event run), never for a time.
class tst_LoadSwitch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void switches_data();
    void switches();
    void refusalsAtSwitchOnEndTheWaitAtOnce_data();
    void refusalsAtSwitchOnEndTheWaitAtOnce();
    void overtakenSwitchOnNoLongerCountsAsOn();
    void requestedSwitchIsToldOnceReported_data();
    void requestedSwitchIsToldOnceReported();
    void panelSwitchBoundCountsFromTheFirstLook();
    void recallOvertakenByASwitchAppliesNothing_data();
    void recallOvertakenByASwitchAppliesNothing();
    void switchOnAnsweredAsFailedStaysOff_data();
    void switchOnAnsweredAsFailedStaysOff();
    void switchOnAfterACutoffInAStallIsAnsweredAsTheBoardEnds_data();
    void switchOnAfterACutoffInAStallIsAnsweredAsTheBoardEnds();
    void clearThenSwitchOnAnswersTheBoardsState_data();
    void clearThenSwitchOnAnswersTheBoardsState();

private:
    bool board(const QString &command) { return m_board->command(command).startsWith("OK"); }
    // The load as the board applies it.
    bool boardLoad() { return m_board->load() == QLatin1String("1"); }
    // The board's status masks: bits forced on and bits cleared in its report.
    bool mask(quint32 force, quint32 clear);
    vek::LoadSwitch &loadSwitch() const { return m_root->basic()->loadSwitch(); }
    const LoadState &state() const { return m_root->loadState(); }
    double level() const { return m_root->basic()->getRealLevel(KeywordBridge_CcCrCvCpArb::CC); }
    // Everything the writer was given so far has reached the board: a register read queued
    // behind it is answered (a failed exchange gives it back with the rest).
    bool writerCaughtUp()
    {
        qint32 word = 0;
        return m_root->writer()->readRegister(ioc::Address::StatusBlock, &word) == 0;
    }

    std::unique_ptr<PowerBoard> m_board;
    std::unique_ptr<HeadlessInstrument> m_instrument;
    vek::ELoad *m_root = nullptr;
    QTcpSocket m_switching; // the session that switches
    QTcpSocket m_other; // another session, served meanwhile
};

void tst_LoadSwitch::initTestCase()
{
    m_board = std::make_unique<PowerBoard>();
    QVERIFY2(m_board->start(), qPrintable(m_board->errorString()));
    HeadlessOptions options;
    options.rawPort = options.telnetPort = options.hislipPort = 0;
    m_instrument = std::make_unique<HeadlessInstrument>(options);
    m_instrument->serve();
    m_root = m_instrument->engine();
    QVERIFY(passPostedEvents(m_root->basic()));
    for (QTcpSocket *session : { &m_switching, &m_other }) {
        session->connectToHost(QStringLiteral("127.0.0.1"), m_instrument->rawPort());
        QTRY_COMPARE_WITH_TIMEOUT(session->state(), QAbstractSocket::ConnectedState, 30000);
    }
}

void tst_LoadSwitch::cleanupTestCase()
{
    m_switching.abort();
    m_other.abort();
    m_instrument.reset();
    QVERIFY2(m_board->stop(), qPrintable(m_board->errorString()));
}

bool tst_LoadSwitch::mask(quint32 force, quint32 clear)
{
    return board(QStringLiteral("status force %1").arg(force, 0, 16))
        && board(QStringLiteral("status clear %1").arg(clear, 0, 16));
}

void tst_LoadSwitch::init()
{
    QVERIFY(mask(0, 0));
    QVERIFY(board("loadhold off"));
    QVERIFY(board("source 12 0.1"));
    loadSwitch().setWaitMs(vek::LoadSwitch::DefaultWaitMs);
    // The power-on settings, no protection held, all power the source gives, 1 A.
    QCOMPARE(query(m_switching, "OUTP OFF;:OUTP:PROT:CLE;:*RST;:POW:PROT MAX;:CURR 1;*CLS;*OPC?"),
        QByteArray("1"));
    QCOMPARE(query(m_other, "*CLS;*OPC?"), QByteArray("1"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->status()->protectionActive(), 30000);
    QVERIFY(!boardLoad());
}

void tst_LoadSwitch::cleanup()
{
    QVERIFY(mask(0, 0));
    QVERIFY(board("loadhold off"));
    loadSwitch().setWaitMs(vek::LoadSwitch::DefaultWaitMs);
    // Whatever a failed row left: the answers of its sessions are not the next row's.
    answer(m_switching, 0);
    m_switching.readAll();
    m_other.readAll();
}

void tst_LoadSwitch::switches_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<bool>("on");
    QTest::addColumn<Board>("boardDoes");
    QTest::addColumn<bool>("reported"); // the load state the switch finishes with
    QTest::addColumn<bool>("requested"); // the request it leaves
    QTest::addColumn<bool>("loadOnBoard");
    QTest::addColumn<int>("error"); // what the error queue holds then

    const struct
    {
        const char *name;
        Entry entry;
        bool on;
    } entries[] = {
        { "remote OUTP ON", Entry::Remote, true },
        { "remote OUTP OFF", Entry::Remote, false },
        { "load key on", Entry::Key, true },
        { "load key off", Entry::Key, false },
        { "input returns", Entry::Input, true },
        { "input drops", Entry::Input, false },
        { "cut-off clear", Entry::CutoffClear, false },
        { "panel recall", Entry::Recall, false },
    };
    for (const auto &e : entries) {
        // The input holds the load off while the request stays; it returns to a request off.
        const bool requested = e.entry == Entry::Input || e.on;
        QTest::addRow("%s, at once", e.name)
            << e.entry << e.on << Board::AtOnce << e.on << requested << e.on << 0;
        QTest::addRow("%s, late", e.name)
            << e.entry << e.on << Board::Late << e.on << requested << e.on << 0;
        // A switch nothing explains ends with the bound, with the state the board reports; a
        // refused switch on leaves the request off, a switch off the board reports as on
        // leaves it on. A remote session is told; the panel shows the state.
        const int error = e.entry == Entry::Remote ? -200 : 0;
        QTest::addRow("%s, refusing", e.name)
            << e.entry << e.on << Board::Refusing << !e.on << !e.on << false << error;
    }
}

// A switch from each entry, with the board reporting it at once, late, or never. The panel's
// entries return before the report and the panel's thread serves its events while the switch
// waits; a remote switch waits in its own thread, and the other session is served once it has
// ended. Each ends with the state the board has, the request and the answer it should.
void tst_LoadSwitch::switches()
{
    QFETCH(Entry, entry);
    QFETCH(bool, on);
    QFETCH(Board, boardDoes);
    QFETCH(bool, reported);
    QFETCH(bool, requested);
    QFETCH(bool, loadOnBoard);
    QFETCH(int, error);

    // The state before: the other one, and for a recall a setup at 1.5 A with the load off.
    const QString setup = QStringLiteral("07.info");
    if (entry == Entry::Recall) {
        QCOMPARE(query(m_switching, "CURR 1.5;*OPC?"), QByteArray("1"));
        QCOMPARE(vek::PanelMemory().sav(setup, *m_root->presets()), SCPIERR_T(0));
        QCOMPARE(query(m_switching, "CURR 1;*OPC?"), QByteArray("1"));
    }
    if (entry == Entry::Input && on) {
        // Dropped with the load requested off.
        QVERIFY(mask(0, InputBit));
        QTRY_VERIFY_WITH_TIMEOUT(!state().flag(LoadState::ExtLoad), 30000);
    } else {
        QCOMPARE(switchAndWait(loadSwitch(), !on), SCPIERR_T(0));
        QTRY_COMPARE_WITH_TIMEOUT(boardLoad(), !on, 30000);
    }

    // How the board takes the switch. Late: the report shows the state before until the test
    // lets it go. Refusing: a switch on is held off; a switch off is reported as on for good.
    const bool late = boardDoes == Board::Late;
    const bool refusing = boardDoes == Board::Refusing;
    loadSwitch().setWaitMs(refusing ? vek::LoadSwitch::DefaultWaitMs : NeverMs);
    if (refusing && on)
        QVERIFY(board("loadhold on"));
    const quint32 held = (late || refusing) ? LoadOnBit : 0;
    const quint32 force = on ? 0 : held;
    const quint32 clear = on ? held : 0;
    if (entry != Entry::Input)
        QVERIFY(mask(force, clear));

    QSignalSpy reports(&loadSwitch(), &vek::LoadSwitch::reported);
    QSignalSpy cleared(m_root->basic(), &vek::Basic::cutoffUiCleared);
    QSignalSpy inputs(m_root->basic(), &vek::Basic::outputExternalUiChanged);
    const auto recalled = std::make_shared<std::optional<SCPIERR_T>>();
    switch (entry) {
    case Entry::Remote:
        m_switching.write(on ? "OUTP ON;:OUTP?\n" : "OUTP OFF;:OUTP?\n");
        break;
    case Entry::Key:
        QCOMPARE(loadSwitch().setOutput(on), SCPIERR_T(0));
        break;
    case Entry::Input:
        // The input's edge with the report's hold, in one change of the board's report.
        QVERIFY(mask(force, (on ? 0 : InputBit) | clear));
        QTRY_VERIFY_WITH_TIMEOUT(!inputs.isEmpty(), 30000);
        break;
    case Entry::CutoffClear:
        QCOMPARE(m_root->basic()->clearCutoff(), SCPIERR_T(0));
        break;
    case Entry::Recall:
        QCOMPARE(vek::PanelMemory().rcl(setup,
                     m_root->presets(),
                     [recalled](SCPIERR_T outcome) {
                         *recalled = outcome;
                     }),
            SCPIERR_T(0));
        break;
    }

    if (late || refusing) {
        // The switch has reached the board; its report has not. It waits, and this thread (the
        // panel's) serves a posted event meanwhile, before anything of the switch has ended.
        QTRY_COMPARE_WITH_TIMEOUT(boardLoad(), loadOnBoard || late ? on : false, 30000);
        QVERIFY(passPostedEvents(m_root->basic()));
        if (late) {
            QVERIFY(reports.isEmpty());
            QVERIFY(cleared.isEmpty());
            QCOMPARE(level(), 1.0); // the recall's settings wait for the load's report
            QVERIFY(!m_switching.canReadLine());
            if (entry == Entry::Remote)
                m_other.write("*IDN?\n");
            QVERIFY(mask(0, entry == Entry::Input && !on ? InputBit : 0));
        }
    } else if (entry == Entry::Remote) {
        m_other.write("*IDN?\n");
    }

    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), WaitMs);
    QCOMPARE(reports.last().at(0).toBool(), reported);
    QCOMPARE(bool(state().flag(LoadState::LoadRequested)), requested);
    QCOMPARE(boardLoad(), loadOnBoard);
    switch (entry) {
    case Entry::Remote:
        QCOMPARE(answer(m_switching), QByteArray(reported ? "1" : "0"));
        if (refusing)
            m_other.write("*IDN?\n");
        QVERIFY(!answer(m_other).isEmpty());
        break;
    case Entry::CutoffClear:
        // The clear follows the switch, refused or not.
        QTRY_COMPARE_WITH_TIMEOUT(cleared.size(), 1, 30000);
        break;
    case Entry::Recall:
        // A switch off the board never reports applies none of the settings, and says so.
        QTRY_VERIFY_WITH_TIMEOUT(recalled->has_value(), 30000);
        QCOMPARE(**recalled, SCPIERR_T(refusing ? -200 : 0));
        QCOMPARE(level(), refusing ? 1.0 : 1.5);
        break;
    default:
        break;
    }
    QCOMPARE(errors(m_switching), error ? QList<int> { error } : QList<int>());
}

void tst_LoadSwitch::refusalsAtSwitchOnEndTheWaitAtOnce_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<int>("questionable"); // STAT:QUES bits of the protection
    QTest::addColumn<QString>("cutoff"); // the board's cut-off byte ("limits" field 2)

    // Source 12 V behind 0.1 ohm: 2 S in CR would sink 20 A, 10 A in CC take 110 W at 11 V,
    // 2 A leave 11.8 V.
    QTest::newRow("over-current trip")
        << QByteArray("FUNC CR;:COND 2;:CURR:PROT 5;:CURR:PROT:ACT TRIP") << 0x2
        << QString("00000000");
    QTest::newRow("over-power trip")
        << QByteArray("FUNC CC;:CURR 10;:POW:PROT 50;:POW:PROT:ACT TRIP") << 0x8
        << QString("00000000");
    QTest::newRow("under-voltage trip")
        << QByteArray("FUNC CC;:CURR 10;:VOLT:PROT:LOW 11.5;:VOLT:PROT:ACT TRIP;:VOLT:PROT:STAT ON")
        << 0x200 << QString("00000000");
    QTest::newRow("voltage cut-off already passed")
        << QByteArray("FUNC CC;:CURR 2;:OUTP:CUTO:VOLT 11.85;VOLT:STAT ON") << 0
        << QString("00000010");
    // The cut-off of the first switch is still reported when the second starts.
    QTest::newRow("voltage cut-off met again")
        << QByteArray("FUNC CC;:CURR 2;:OUTP:CUTO:VOLT 11.85;VOLT:STAT ON;:OUTP ON") << 0
        << QString("00000010");
}

// A switch on that a protection or a cut-off refuses at once is answered from the board's
// report, through a real session: the bound is out of reach here, so an answer at all shows it,
// and the other session is served after it. Neither session finds an error: the questionable
// register and the cut-off tell what happened.
void tst_LoadSwitch::refusalsAtSwitchOnEndTheWaitAtOnce()
{
    QFETCH(QByteArray, setup);
    QFETCH(int, questionable);
    QFETCH(QString, cutoff);

    QCOMPARE(query(m_switching, setup + ";*OPC?"), QByteArray("1"));
    loadSwitch().setWaitMs(NeverMs);
    m_switching.write("OUTP ON;:OUTP?\n");
    m_other.write("*IDN?\n");
    QCOMPARE(answer(m_switching), QByteArray("0"));
    QVERIFY(!answer(m_other).isEmpty());
    QVERIFY(!boardLoad());
    QCOMPARE(m_board->command(QStringLiteral("limits")).section(' ', 2, 2), cutoff);
    // The report of the load comes before the same status word reaches the register.
    QTRY_COMPARE_WITH_TIMEOUT(
        query(m_switching, "STAT:QUES:COND?").toInt() & 0x20A, questionable, 30000);
    QCOMPARE(errors(m_switching), QList<int>());
    QCOMPARE(errors(m_other), QList<int>());
    QVERIFY(!state().flag(LoadState::LoadOn));
    QVERIFY(!state().flag(LoadState::LoadRequested));
}

// A switch on waiting for its report counts as on, until another switch overtakes it (the end
// of a run putting the load back off, say): then it ends at once, changing nothing of the
// later one's.
void tst_LoadSwitch::overtakenSwitchOnNoLongerCountsAsOn()
{
    loadSwitch().setWaitMs(NeverMs);
    QVERIFY(board("loadhold on"));
    QSignalSpy reports(&loadSwitch(), &vek::LoadSwitch::reported);
    QCOMPARE(loadSwitch().setOutput(true), SCPIERR_T(0));
    QVERIFY(state().flag(LoadState::LoadOn));
    m_root->basic()->onLoadChange(false); // a report while it waits: still counted as on
    QVERIFY(state().flag(LoadState::LoadOn));
    QCOMPARE(loadSwitch().requestOutput(false), SCPIERR_T(0));
    QVERIFY(!state().flag(LoadState::LoadOn));
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 2, 30000);
    QVERIFY(!reports.last().at(0).toBool());
    QVERIFY(!state().flag(LoadState::LoadOn));
    QVERIFY(!state().flag(LoadState::LoadRequested));
}

void tst_LoadSwitch::requestedSwitchIsToldOnceReported_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<Board>("boardDoes");
    QTest::addColumn<int>("told"); // the result the switch is told with
    for (const bool on : { true, false }) {
        const char *name = on ? "on" : "off";
        QTest::addRow("%s, at once", name) << on << Board::AtOnce << 0;
        QTest::addRow("%s, late", name) << on << Board::Late << 0;
        QTest::addRow("%s, never", name) << on << Board::Refusing << -200;
    }
}

// The end of a program run switches without waiting, and is told so from the event loop once
// the board's report shows the load as sent (an abort of the run is complete only then); never
// within the call, never while the report still shows the state before, and with -200 when it
// never shows it within the bound. The load's state is stored at the start either way.
void tst_LoadSwitch::requestedSwitchIsToldOnceReported()
{
    QFETCH(bool, on);
    QFETCH(Board, boardDoes);
    QFETCH(int, told);
    constexpr int BoundMs = 300;
    if (!on) {
        QCOMPARE(switchAndWait(loadSwitch(), true), SCPIERR_T(0));
        QTRY_VERIFY_WITH_TIMEOUT(boardLoad(), 30000);
    }
    const bool late = boardDoes == Board::Late;
    const bool never = boardDoes == Board::Refusing;
    const quint32 held = late || never ? LoadOnBit : 0;
    QVERIFY(mask(on ? 0 : held, on ? held : 0));

    const auto result = std::make_shared<std::optional<SCPIERR_T>>();
    QCOMPARE(loadSwitch().requestOutput(
                 on,
                 [result](SCPIERR_T r) {
                     *result = r;
                 },
                 never ? BoundMs : NeverMs),
        SCPIERR_T(0));
    QVERIFY(!result->has_value());
    QCOMPARE(bool(state().flag(LoadState::LoadOn)), on);
    if (late) {
        QTRY_COMPARE_WITH_TIMEOUT(boardLoad(), on, 30000);
        QVERIFY(passPostedEvents(m_root->basic()));
        QVERIFY(!result->has_value());
        QVERIFY(mask(0, 0));
    }
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 30000);
    QCOMPARE(int(**result), told);
    QCOMPARE(m_root->status()->loadOn(), never ? !on : on);
    QCOMPARE(boardLoad(), on);
    QCOMPARE(bool(state().flag(LoadState::LoadRequested)), on);
}

// A switch from the panel's thread started while that thread is held up past the switch's bound
// (a caller before the event loop runs, long work), with the board's report late: the bound
// counts from the event loop's first look, so the switch ends with the report, not refused
// unfollowed (then taken back).
void tst_LoadSwitch::panelSwitchBoundCountsFromTheFirstLook()
{
    constexpr int BoundMs = 3000; // the switch ends well within it on a busy machine
    loadSwitch().setWaitMs(BoundMs);
    QVERIFY(mask(0, LoadOnBit)); // the report shows the load off
    const auto result = std::make_shared<std::optional<SCPIERR_T>>();
    QCOMPARE(loadSwitch().setOutput(true,
                 [result](SCPIERR_T r) {
                     *result = r;
                 }),
        SCPIERR_T(0));
    // The thread held up without serving its events until the bound has passed; the first
    // look then runs with the report still held.
    QThread::msleep(BoundMs + 100);
    QCoreApplication::processEvents();
    QVERIFY(!result->has_value());
    QVERIFY(mask(0, 0));
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 30000);
    QCOMPARE(**result, SCPIERR_T(0));
    QVERIFY(state().flag(LoadState::LoadOn));
    QVERIFY(writerCaughtUp());
    QVERIFY(boardLoad());
}

void tst_LoadSwitch::recallOvertakenByASwitchAppliesNothing_data()
{
    QTest::addColumn<bool>("on"); // the overtaking switch
    QTest::addColumn<int>("outcome"); // the recall's
    QTest::newRow("switch on") << true << 102;
    // The load ends off, but not by the recall's switch: no "Setting conflicts while INPut is
    // ON".
    QTest::newRow("switch off") << false << -221;
}

// A remote switch that overtakes a panel recall's switch off, while the board's report of the
// load is held on: the recall applies none of its settings (the mode stays CC, not the
// recalled CR) and its outcome names why, and the remote switch stands.
void tst_LoadSwitch::recallOvertakenByASwitchAppliesNothing()
{
    QFETCH(bool, on);
    QFETCH(int, outcome);
    const QString setup = QStringLiteral("08.info");
    QCOMPARE(query(m_switching, "FUNC CR;:COND 0.1;*OPC?"), QByteArray("1"));
    QCOMPARE(vek::PanelMemory().sav(setup, *m_root->presets()), SCPIERR_T(0));
    QCOMPARE(query(m_switching, "FUNC CC;:CURR 1;:OUTP ON;*OPC?"), QByteArray("1"));
    QTRY_VERIFY_WITH_TIMEOUT(boardLoad(), 30000);

    loadSwitch().setWaitMs(NeverMs);
    QVERIFY(mask(LoadOnBit, 0)); // the load reads on, whatever the board does
    const auto recalled = std::make_shared<std::optional<SCPIERR_T>>();
    QCOMPARE(vek::PanelMemory().rcl(setup,
                 m_root->presets(),
                 [recalled](SCPIERR_T outcome) {
                     *recalled = outcome;
                 }),
        SCPIERR_T(0));
    QTRY_VERIFY_WITH_TIMEOUT(!boardLoad(), 30000); // the recall's switch off waits for its report
    QVERIFY(!recalled->has_value());

    m_switching.write(on ? "OUTP ON;:OUTP?\n" : "OUTP OFF;:OUTP?\n");
    // A switch on is answered at once, the report reading the load on; a switch off waits for
    // the report of the load off.
    if (on)
        QCOMPARE(answer(m_switching), QByteArray("1"));
    QTRY_VERIFY_WITH_TIMEOUT(recalled->has_value(), 30000);
    QCOMPARE(**recalled, SCPIERR_T(outcome));
    QVERIFY(mask(0, 0));
    if (!on)
        QCOMPARE(answer(m_switching), QByteArray("0"));
    QCOMPARE(state().functionMode(), KeywordBridge_CcCrCvCpArb::CC);
    QCOMPARE(level(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(boardLoad(), on, 30000);
    QCOMPARE(bool(state().flag(LoadState::LoadRequested)), on);
    QCOMPARE(errors(m_switching), QList<int>());
}

void tst_LoadSwitch::switchOnAnsweredAsFailedStaysOff_data()
{
    QTest::addColumn<int>("silent"); // exchanges the board leaves unanswered, a second each
    // One: the monitor's exchange may take it, while the writer's cycle with the switch waits
    // for the port. Three: the writer's cycle fails and is sent again.
    QTest::newRow("one exchange") << 1;
    QTest::newRow("three exchanges") << 3;
}

// A switch on answered as not carried out (the board's link silent past the bound) never
// reaches the board, not even for a moment: once the writer has caught up, the board's write
// log holds no step record with the load bit on, whatever the writer's cycle on its way or its
// retry carried.
void tst_LoadSwitch::switchOnAnsweredAsFailedStaysOff()
{
    QFETCH(int, silent);
    QVERIFY(m_board->clearLog());
    QVERIFY(board(QStringLiteral("fail %1 silent").arg(silent)));
    QCOMPARE(query(m_switching, "OUTP ON;:OUTP?"), QByteArray("0"));
    QTRY_VERIFY_WITH_TIMEOUT(writerCaughtUp(), 60000);
    for (const PowerBoard::LogEntry &entry : m_board->log()) {
        const bool stepRecord =
            entry.address < ioc::Address::StepNode && entry.words.size() == ioc::Words::StepData;
        QVERIFY2(!stepRecord || !(entry.words.at(2) & StepLoadBit),
            qPrintable(QStringLiteral("the load bit written at %1 µs to step data %2")
                           .arg(entry.timeUs)
                           .arg(entry.address, 0, 16)));
    }
    QVERIFY(!boardLoad());
    QVERIFY(!state().flag(LoadState::LoadOn));
    QCOMPARE(query(m_switching, "OUTP?"), QByteArray("0"));
    // The answer's -200 once, and the link's reports of its silent exchanges.
    const QList<int> queued = errors(m_switching);
    QCOMPARE(queued.count(-200), 1);
    QCOMPARE(queued.count(-310), queued.size() - 1);
}

void tst_LoadSwitch::switchOnAfterACutoffInAStallIsAnsweredAsTheBoardEnds_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::newRow("remote OUTP ON") << Entry::Remote;
    QTest::newRow("load key") << Entry::Key;
}

// A battery test's elapsed-time cut-off has ended the load; the client turns that cut-off off
// and switches on at 2 A (or the panel's load key does) while the board's link leaves one
// exchange unanswered (a second). The look at the board for a cut-off met again waits no
// longer than the switch, and the switch ends as the board does: answered 1 (shown on) with the
// load on, or 0 (shown off) with no step record with the load bit written after that, the
// remote session told -200 (the take-back goes ahead of the writer's retry, which carries the
// switch's cut-off clear).
void tst_LoadSwitch::switchOnAfterACutoffInAStallIsAnsweredAsTheBoardEnds()
{
    QFETCH(Entry, entry);
    QCOMPARE(query(m_switching, "CURR 1;:OUTP:CUTO:ETIM 1;ETIM:STAT ON;:OUTP ON;:OUTP?"),
        QByteArray("1"));
    QTRY_VERIFY_WITH_TIMEOUT(
        (m_root->status()->cutoffs() & ioc::Cutoff::AnyOccurred) && !boardLoad(), 30000);
    QCOMPARE(query(m_switching, "OUTP:CUTO:ETIM:STAT OFF;*OPC?"), QByteArray("1"));
    if (entry == Entry::Key)
        QCOMPARE(query(m_switching, "CURR 2;*OPC?"), QByteArray("1"));
    QVERIFY(m_board->clearLog());
    QVERIFY(board("fail 1 silent"));
    bool on = false; // as answered or shown
    if (entry == Entry::Remote) {
        const QByteArray said = query(m_switching, "CURR 2;:OUTP ON;:OUTP?");
        QVERIFY2(said == "1" || said == "0", said.constData());
        on = said == "1";
    } else {
        const auto result = std::make_shared<std::optional<SCPIERR_T>>();
        QCOMPARE(loadSwitch().setOutput(true,
                     [result](SCPIERR_T r) {
                         *result = r;
                     }),
            SCPIERR_T(0));
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 30000);
        on = state().flag(LoadState::LoadOn);
    }
    const qint64 answeredUs = PowerBoard::nowUs();
    QTRY_VERIFY_WITH_TIMEOUT(writerCaughtUp(), 60000);
    const QList<int> queued = errors(m_switching);
    if (on) {
        QVERIFY(boardLoad());
        QCOMPARE(queued.count(-200), 0);
        return;
    }
    for (const PowerBoard::LogEntry &write : m_board->log()) {
        const bool stepRecord =
            write.address < ioc::Address::StepNode && write.words.size() == ioc::Words::StepData;
        QVERIFY2(!stepRecord || write.timeUs < answeredUs || !(write.words.at(2) & StepLoadBit),
            qPrintable(QStringLiteral("the load bit written %1 µs after the answer to step data %2")
                           .arg(write.timeUs - answeredUs)
                           .arg(write.address, 0, 16)));
    }
    QVERIFY(!boardLoad());
    QCOMPARE(query(m_switching, "OUTP?"), QByteArray("0"));
    QCOMPARE(queued.count(-200), entry == Entry::Remote ? 1 : 0);
    QCOMPARE(queued.count(-310), queued.size() - queued.count(-200));
}

// A switch on in the message that clears a protection whose cause is gone (an alarm, a trip):
// the clear is done once the status holds the board's word of it, so the switch's answer is
// the board's load, round after round. The status object's thread is held until the board
// has taken the clear and the restart, as a busy one would be: its word of the cleared
// protection comes late, while this thread (the panel's) serves the switch meanwhile.
void tst_LoadSwitch::clearThenSwitchOnAnswersTheBoardsState_data()
{
    QTest::addColumn<QByteArray>("raise"); // to the board's control socket, or a message
    QTest::addColumn<QByteArray>("lift");
    QTest::newRow("over-temperature alarm")
        << QByteArray("alarm overtemp on") << QByteArray("alarm overtemp off");
    // 2 S from 12 V behind 0.1 ohm sinks 20 A; 0.2 S sinks 2.3 A.
    QTest::newRow("over-current trip")
        << QByteArray("FUNC CR;:COND 2;:CURR:PROT 5;:CURR:PROT:ACT TRIP;:OUTP ON")
        << QByteArray("COND 0.2");
}

void tst_LoadSwitch::clearThenSwitchOnAnswersTheBoardsState()
{
    QFETCH(QByteArray, raise);
    QFETCH(QByteArray, lift);
    const auto act = [this](const QByteArray &what) {
        if (what.startsWith("alarm"))
            return board(QString::fromLatin1(what));
        return query(m_switching, what + ";*OPC?") == "1";
    };
    const auto boardProtected = [this] {
        bool ok = false;
        const quint32 word =
            m_board->command(QStringLiteral("status")).section(' ', 1, 1).toUInt(&ok, 16);
        return !ok || (word & ioc::Status::Protection);
    };
    loadSwitch().setWaitMs(NeverMs);
    for (int round = 0; round < 10; ++round) {
        QVERIFY(act(raise));
        QTRY_VERIFY_WITH_TIMEOUT(m_root->status()->protectionActive(), 30000);
        QVERIFY(act(lift));

        // Shared: a failed round lets the status object's thread go all the same.
        const auto held = std::make_shared<QSemaphore>();
        const auto release = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(m_root->status(), [held, release] {
            held->release();
            release->acquire();
        });
        const auto letGo = qScopeGuard([release] {
            release->release();
        });
        held->acquire();
        m_switching.write("OUTP:PROT:CLE;:OUTP ON;:OUTP?\n");
        QTRY_VERIFY_WITH_TIMEOUT(!boardProtected(), 30000);
        release->release();

        const QByteArray said = answer(m_switching);
        QTRY_VERIFY_WITH_TIMEOUT(writerCaughtUp(), 30000);
        QVERIFY2(boardLoad() == (said == "1"),
            qPrintable(QStringLiteral("round %1: answered %2").arg(round).arg(said.constData())));
        QCOMPARE(query(m_switching, "OUTP OFF;*OPC?"), QByteArray("1"));
    }
    QCOMPARE(errors(m_switching), QList<int>());
}

QTEST_MAIN(tst_LoadSwitch)
#include "tst_LoadSwitch.moc"
