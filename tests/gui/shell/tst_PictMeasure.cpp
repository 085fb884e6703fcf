/*
 * Drives the main window and its home screen, PictMeasure, on the simulated board, with the
 * engine's basic settings running in a thread of their own through BasicThreadFixture. init starts
 * the board, builds the basic settings and their thread, then builds the window; cleanup destroys
 * the window and logger before stopping the engine. Tests find widgets by object name and check
 * the class names of the shown page and view, tile colours from grabbed images and texts; some
 * call the screen's slots directly in place of engine reports, others change the engine and wait
 * for its queued update. Because the screen runs state machines, waitForMachines and
 * settleMachines let a test wait for them to start or to drain their events, and count state
 * entries to prove a repeated report runs nothing.
 */
#include "commands/DictIndexNative.h"
#include "commands/SystErrCustom.h"
#include "engine/AcquireTrigger.h"
#include "engine/Basic.h"
#include "engine/DataLogger.h"
#include "gui/program/PictProgramEdit.h"
#include "gui/program/ViewProgram.h"
#include "gui/shell/MeasureKeyPages.h"
#include "gui/shell/PanelControl.h"
#include "gui/shell/PictMeasure.h"
#include "gui/shell/SlaveScreen.h"
#include "gui/shell/Ui_PictMeasure.h"
#include "gui/shell/Ui_Vek3r.h"
#include "gui/shell/Vek3r.h"
#include "gui/shell/ViewAcquire.h"
#include "gui/shell/ViewSourceMore.h"
#include "gui/source/FuncSourLevel.h"
#include "gui/source/FuncSourLevelBasic.h"
#include "gui/source/FuncSourMemory.h"
#include "gui/source/FuncSourMode.h"
#include "gui/source/FuncSourRange.h"
#include "gui/source/ViewArbitrary.h"
#include "gui/source/ViewPulseWaveform.h"
#include "gui/source/ViewSet.h"
#include "gui/source/ViewSetForm.h"
#include "gui/source/ViewSineWaveform.h"
#include "gui/system/PictFile.h"
#include "gui/toolkit/Chart.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "gui/toolkit/Meter.h"
#include "gui/toolkit/StatusTiles.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "gui/toolkit/zoMeasDoubleBox.h"
#include "gui/toolkit/zoMessageBox.h"
#include "instrument/PreferenceInfo.h"
#include "network/NetworkInfo.h"
#include "platform/SysfsFile.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZOScpiResponder.h"
#include "remote/ZOSystErrCue.h"
#include "tests/support/BasicThreadFixture.h"
#include "tests/support/PanelTestLook.h"

#include <QAbstractTransition>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStateMachine>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

// Short names for mode constants, used both as enum values and as ints in test rows.
constexpr auto CC = KeywordBridge_CcCrCvCpArb::CC;
constexpr auto CR = KeywordBridge_CcCrCvCpArb::CR;
constexpr auto ARB = KeywordBridge_CcCrCvCpArb::ARB;

namespace {

// Answers are not looked at here: the queue is what the badge follows.
class Discard : public zo4882::ZOScpiResponder
{
public:
    ~Discard() override { retire(); }

protected:
    // Each response is freed at once and nothing is sent.
    void OnRespSend(zo4882::SCPIRESP_T *response) override { zo4882::freeScpiResponse(response); }
    void OnSrqRaise(unsigned char) override { }
};

// The colour a tile's flat image shows inside its border.
QColor tileColour(QWidget *tile)
{
    // Pixel (3, 3) lies inside the tile's border, so it gives the fill colour.
    return tile->grab().toImage().pixelColor(3, 3);
}

} // namespace

// The home screen in a 320 x 240 main window over the engine's basic settings on the simulated
// board, the basic settings living in a thread of their own as on the panel.
namespace {
// Taken by a machine, targetless, behind every event posted to it before: nothing is exited or
// entered for it.
class MarkerTransition : public QAbstractTransition
{
public:
    // User + 701 is an event type that only this transition tests for.
    static constexpr QEvent::Type Type = QEvent::Type(QEvent::User + 701);
    bool taken = false;

protected:
    bool eventTest(QEvent *event) override { return event->type() == Type; }
    // settleMachines polls this flag.
    void onTransition(QEvent *) override { taken = true; }
};
} // namespace

class tst_PictMeasure : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void errorBadgeFollowsTheParsersQueue();
    void errorBadgeSurvivesOtherThreads();
    void cutoffClearLeavesTheEnabledIcon();
    void externalLoadIcon_data();
    void externalLoadIcon();
    void currentRangeTile_data();
    void currentRangeTile();
    void voltageTileAndModelMaxima();
    void navigationByBarKeys_data();
    void navigationByBarKeys();
    void closingTheBarFromSystemReturns_data();
    void closingTheBarFromSystemReturns();
    void levelPageSignals();
    void lanTileColours_data();
    void lanTileColours();
    void remoteKeyLockAndProgramIndicators();
    void menuBarKeys_data();
    void menuBarKeys();
    void menuKeyStatesSetByTheScreen();
    void menuKeysOpenAndCloseTheBar();
    void softKeysSelectPages_data();
    void softKeysSelectPages();
    void measureMoreRefusesAndTheBarKeepsItsPage();
    void loadKeySwitchesTheLoad();

    void startsInCcWithLoadOnPages();
    void modeReports_data();
    void modeReports();
    void engineModeChangesReachTheTile();
    void externalControlReachesTheLevelView();
    void sineTurnsIntoPulseInCr();
    void aModeChangedAndBackDuringAnEntryIsBuiltAgain();
    void shortDuringPulseAndLoadOffPages();
    void acquisitionKeys();
    void msyncKeys();
    void monitorRecordsReachMeterAndChart();
    void alarmSentence_data();
    void alarmSentence();
    void alarmModeFromTheBoard();
    void slaveScreen();

private:
    // The screen's FuncSourMode child, found by type.
    FuncSourMode *modePage() const;
    // Bit n set: the mode page's key of mode n (CC, CR, CV, CP, ARB) is enabled.
    unsigned enabledModeKeys() const;
    // The mode page's checked key, -1 for none.
    int checkedModeKey() const;
    // How many states of the screen's machines have been entered so far.
    int stateEntries() const { return m_stateEntries; }
    void waitForMachines();
    // Waits until the screen's machines have taken every event posted to them so far.
    void settleMachines();
    void buildWindow();
    // Searches the whole main window, because the bar keys belong to the window's menu bar rather
    // than to the screen; null for an unknown name.
    FuncButton *barKey(const char *name) const;
    // The screen's two stacks: the settings view on top and the soft-key page beside it.
    QWidget *shownView() const { return m_screen->viewStack()->currentWidget(); }
    QWidget *shownPage() const { return m_screen->keyStack()->currentWidget(); }
    QLabel *label(const char *name) const { return m_screen->findChild<QLabel *>(name); }

    // Board, basic settings, engine state, status and the engine thread, rebuilt in every init and
    // stopped in cleanup.
    BasicThreadFixture m_engine;
    std::unique_ptr<DataLogger> m_logger;
    std::unique_ptr<Vek3r> m_window;
    // Owned by the window; replaced on each buildWindow.
    PictMeasure *m_screen = nullptr;
    // The error queue's hook is set to this object once in initTestCase, so it must outlive every
    // test.
    std::unique_ptr<SystErrCustom> m_hook;
    int m_stateEntries = 0;
    // Set once the entered counters are connected, so later waitForMachines calls connect no
    // second counter per state.
    bool m_countingEntries = false;
};

void tst_PictMeasure::initTestCase()
{
    const QString why = PanelTestLook::apply();
    // Without the panel look every test is skipped instead of failed.
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    // The hook forwards each queue and dequeue of the SCPI error queue to Vek3r's notifiers, on
    // which the error badge tests depend.
    m_hook = std::make_unique<SystErrCustom>(
        nullptr, &Vek3r::notifyScpiErrorQueued, &Vek3r::notifyScpiErrorDecued);
    zo4882::s_systErrCue.setHook(m_hook.get());
}

void tst_PictMeasure::init()
{
    // Reset for every test, since each builds a new window whose machines are counted afresh.
    m_stateEntries = 0;
    m_countingEntries = false;
    // An empty error queue, so the badge starts hidden.
    zo4882::s_systErrCue.clear();
    // Board first, then the basic settings, then their thread; each step prints the fixture's
    // error text when it fails.
    QVERIFY2(m_engine.startBoard(), qPrintable(m_engine.errorString()));
    QVERIFY2(m_engine.buildBasic(), qPrintable(m_engine.errorString()));
    QVERIFY2(m_engine.startThread(), qPrintable(m_engine.errorString()));

    // A new logger for each test; the window holds a raw pointer to it, so cleanup resets it only
    // after the window.
    m_logger = std::make_unique<DataLogger>();
    buildWindow();
}

void tst_PictMeasure::buildWindow()
{
    // The old window is destroyed before the new one is built, leaving one window in the test.
    m_window.reset();
    // PanelEngine gathers raw pointers; the fixture and the test own every object it points to,
    // and both outlive the window.
    PanelEngine engine;
    engine.basic = m_engine.basic.get();
    engine.state = &m_engine.state;
    engine.status = m_engine.status.get();
    engine.model = m_engine.info.get();
    engine.logger = m_logger.get();
    engine.monitor = m_engine.monitor.get();
    m_window = std::make_unique<Vek3r>(engine);
    // 320 x 240, the panel's display size.
    m_window->resize(320, 240);
    m_window->show();
    // Waits until the window is exposed, so size and visibility checks see laid-out widgets.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_screen = m_window->pictMeasure();
}

void tst_PictMeasure::cleanup()
{
    // Window first, as it points into the logger and the engine.
    m_window.reset();
    m_logger.reset();
    QVERIFY2(m_engine.stop(), qPrintable(m_engine.errorString()));
    zo4882::s_systErrCue.clear();
}

FuncButton *tst_PictMeasure::barKey(const char *name) const
{
    return m_window->findChild<FuncButton *>(QLatin1String(name));
}

void tst_PictMeasure::errorBadgeFollowsTheParsersQueue()
{
    QLabel *badge = label("infoError");
    QVERIFY(badge->isHidden());

    DictIndexNative dictionary;
    zo4882::ZO4882Parser parser(&dictionary, zo4882::NODE_NONE);
    Discard responder;
    // Three unknown commands queue three errors, so the badge counts up to 3.
    QByteArray message("NOSUCH1\nNOSUCH2\nNOSUCH3\n");
    // The badge is updated through the hook as the parser queues errors, hence the wait below.
    parser.postReceived(
        message.data(), message.size(), false, zo4882::INTF_SOCKET, 7u, this, &responder);
    QTRY_COMPARE_WITH_TIMEOUT(badge->text(), QStringLiteral("3"), 30000);
    QVERIFY(badge->isVisible());

    // Read in another thread, as a remote client reading the queue would.
    std::unique_ptr<QThread> reader(QThread::create([] {
        while (!zo4882::s_systErrCue.isEmpty())
            zo4882::s_systErrCue.decue();
    }));
    reader->start();
    // The reader drains the queue; each decue notifies, and the badge hides once the count is 0,
    // leaving its text at "0".
    QVERIFY(reader->wait(30000));
    QTRY_VERIFY_WITH_TIMEOUT(badge->isHidden(), 30000);
    QCOMPARE(badge->text(), QStringLiteral("0"));
}

void tst_PictMeasure::errorBadgeSurvivesOtherThreads()
{
    // Writers and readers of the queue run while the badge refreshes on every notification.
    constexpr int Errors = 100000;
    std::atomic<int> queued { 0 };
    // Each error is counted only after it has been queued, so the reader's loop ends only once all
    // are queued and the queue is empty.
    std::unique_ptr<QThread> writer(QThread::create([&] {
        for (int i = 0; i < Errors; ++i) {
            zo4882::s_systErrCue.cue(zo4882::SYST_ERR_INFO(-113, zo4882::INTF_SOCKET, QString()));
            ++queued;
        }
    }));
    std::unique_ptr<QThread> reader(QThread::create([&] {
        // The reader keeps draining until the writer is done and the queue is empty, so the badge
        // must end hidden.
        while (queued.load() < Errors || !zo4882::s_systErrCue.isEmpty())
            zo4882::s_systErrCue.decue();
    }));
    writer->start();
    reader->start();
    // Up to two minutes for 100000 queue and dequeue pairs.
    QTRY_VERIFY_WITH_TIMEOUT(writer->isFinished() && reader->isFinished(), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(label("infoError")->isHidden(), 30000);
}

void tst_PictMeasure::cutoffClearLeavesTheEnabledIcon()
{
    QVERIFY(label("cutoffEnable")->isHidden());
    m_screen->onCutoffEnableChange(); // nothing enabled on the board yet
    QVERIFY(label("cutoffEnable")->isHidden());

    // Returns 0 on success; the icon appears once the engine's report has reached the screen.
    QCOMPARE(m_engine.basic->setOutputCutOffVoltageState(true), 0);
    QTRY_VERIFY_WITH_TIMEOUT(label("cutoffEnable")->isVisible(), 30000);
    // The four occurrence slots are called directly, each showing its own icon.
    m_screen->onCutoffETimeOccurred(1);
    m_screen->onCutoffVoltageOccurred(1);
    m_screen->onCutoffCapacityOccurred(1);
    m_screen->onCutoffEnergyOccurred(1);
    for (const char *name : { "cutoffTime", "cutoffVolt", "cutoffCap", "cutoffEner" })
        QVERIFY2(label(name)->isVisible(), name);

    // Clearing hides the four occurred icons but leaves the enabled icon, as cut-off is still
    // enabled.
    QCOMPARE(m_engine.basic->clearCutoff(), 0);
    for (const char *name : { "cutoffTime", "cutoffVolt", "cutoffCap", "cutoffEner" })
        QTRY_VERIFY2_WITH_TIMEOUT(label(name)->isHidden(), name, 30000);
    QVERIFY(label("cutoffEnable")->isVisible());
}

void tst_PictMeasure::externalLoadIcon_data()
{
    QTest::addColumn<bool>("status");
    QTest::addColumn<bool>("logicPositive");
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("visible");
    QTest::newRow("off, positive") << false << true << ":/status/image/extLoad.png" << true;
    QTest::newRow("off, negative") << false << false << ":/status/image/extLoadNeg.png" << true;
    QTest::newRow("on, negative") << true << false << ":/status/image/extLoadNegOn.png" << true;
    // With the status on and positive logic the icon is hidden, while its pixmap is still the
    // negative-on image.
    QTest::newRow("on, positive") << true << true << ":/status/image/extLoadNegOn.png" << false;
}

void tst_PictMeasure::externalLoadIcon()
{
    QFETCH(bool, status);
    QFETCH(bool, logicPositive);
    QFETCH(QString, image);
    QFETCH(bool, visible);
    QLabel *icon = label("infoExtLoad");
    QVERIFY(icon->isHidden());
    m_screen->onOutputExternalUiChange(status, logicPositive);
    QCOMPARE(icon->isVisible(), visible);
    // The resource must load, or comparing two null images would pass without testing anything.
    QVERIFY(!QPixmap(image).isNull());
    QCOMPARE(icon->pixmap(Qt::ReturnByValue).toImage(), QPixmap(image).toImage());
}

void tst_PictMeasure::currentRangeTile_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("range");
    QTest::addColumn<QColor>("colour");
    // In CR the colour follows the range, paler for lower ones; in CC every range is plain red.
    QTest::newRow("CR low: pale red") << int(CR) << 0 << QColor(255, 150, 150);
    QTest::newRow("CR medium: light red") << int(CR) << 1 << QColor(255, 85, 85);
    QTest::newRow("CR high: red") << int(CR) << 2 << QColor(255, 0, 0);
    QTest::newRow("CC low: red") << int(CC) << 0 << QColor(255, 0, 0);
    QTest::newRow("CC medium: red") << int(CC) << 1 << QColor(255, 0, 0);
}

void tst_PictMeasure::currentRangeTile()
{
    QFETCH(int, mode);
    QFETCH(int, range);
    QFETCH(QColor, colour);
    QLabel *tile = label("infoCRange");
    const auto currentRange = KeywordBridge_LowMedHigh::values(range);
    if (!m_engine.info->currRangeMap().contains(range))
        QSKIP("the fixture's model has no such current range");

    QCOMPARE(m_engine.basic->setFunctionMode(KeywordBridge_CcCrCvCpArb::values(mode)), 0);
    QCOMPARE(m_engine.basic->setCurrentRange(currentRange), 0);
    QTRY_COMPARE_WITH_TIMEOUT(tileColour(tile), colour, 30000);
    QVERIFY(!tile->text().endsWith(QLatin1Char('*')));

    // The range in use differs from the one chosen on the panel.
    const auto other = KeywordBridge_LowMedHigh::values(range == 2 ? 0 : 2);
    // other is 0 for range 2 and 2 otherwise, so it always differs. The first argument is the
    // range in use, the second the one chosen on the panel: the star marks the difference while
    // the colour stays that of the range in use.
    m_screen->onCurrRangeChange(currentRange, other);
    QVERIFY(tile->text().endsWith(QLatin1Char('*')));
    QCOMPARE(tileColour(tile), colour);
    // The range page checks the range chosen on the panel.
    QVERIFY(m_screen->rangePage()->m_currKeys[other]->isChecked());
    // The level view is bound to the range in use.
    const Ui_ViewSet *view = m_screen->viewSet()->form();
    zoDoubleSpinBox *level = mode == CR ? view->setConductance : view->setCurrent;
    const auto &table = mode == CR ? m_engine.info->conductanceMap() : m_engine.info->currentMap();
    // Maximum times the SI factor gives the level in base units, which must equal the model
    // table's maximum for the range in use.
    QCOMPARE(
        level->maximum() * level->siFactor(), ModelInformation::rangeValue(table, range).m_max);
}

void tst_PictMeasure::voltageTileAndModelMaxima()
{
    // The fixture's model (sim/boardroot's model file): 0.3, 3 and 30 A, and one voltage
    // range of 150 V, which the low range falls back to.
    const struct
    {
        int range;
        const char *text;
    } currents[] = { { 0, "300mA" }, { 1, "3A" }, { 2, "30A" } },
      voltages[] = { { 0, "150V" }, { 1, "150V" } };
    for (const auto &c : currents) {
        m_screen->onCurrRangeChange(
            KeywordBridge_LowMedHigh::values(c.range), KeywordBridge_LowMedHigh::values(c.range));
        QCOMPARE(label("infoCRange")->text(), QLatin1String(c.text));
    }
    for (const auto &v : voltages) {
        m_screen->onVoltRangeChange(KeywordBridge_LowHigh::values(v.range));
        QCOMPARE(label("infoVRange")->text(), QLatin1String(v.text));
    }
    // The loop ends on range 1, plain green; the LOW range gives a paler green.
    QCOMPARE(tileColour(label("infoVRange")), QColor(0, 255, 0));
    m_screen->onVoltRangeChange(KeywordBridge_LowHigh::LOW);
    QCOMPARE(tileColour(label("infoVRange")), QColor(128, 255, 128));
}

void tst_PictMeasure::navigationByBarKeys_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("view");
    // row() adds one case: the bar keys to click in order, then the class names of the page and
    // view expected.
    const auto row = [](const char *name, QStringList keys, const char *page, const char *view) {
        QTest::newRow(name) << keys << QString::fromLatin1(page) << QString::fromLatin1(view);
    };
    // Range keeps whichever waveform view was shown before it.
    row("Pulse then Range keeps the pulse view",
        { "SourcePulse", "SourceRange" },
        "FuncSourRange",
        "ViewPulseWaveform");
    row("then Mode returns to the basic view",
        { "SourcePulse", "SourceRange", "SourceMode" },
        "FuncSourMode",
        "ViewSet");
    row("Sine then Range", { "SourceSine", "SourceRange" }, "FuncSourRange", "ViewSineWaveform");
    // More does not replace the remembered view either: Range after it still shows the sine view.
    row("More leaves the remembered view",
        { "SourceSine", "SourceMore", "SourceRange" },
        "FuncSourRange",
        "ViewSineWaveform");
    row("Level", { "SourcePulse", "SourceLevel" }, "FuncSourLevel", "ViewSet");
    row("ABC", { "SourceABC" }, "FuncSourMemory", "ViewSet");
    row("Acquire", { "subsystAcquire" }, "FuncAcquire", "ViewAcquire");
    row("Data", { "subsystData" }, "FuncData", "ViewData");
    row("Display", { "subsystDisplay" }, "FuncDisplay", "ViewMore");
    row("Transient", { "progExecute" }, "FuncProgExecute", "ViewProgram");
    row("Program More", { "ProgTriger" }, "FuncProgTrigger", "ViewTrigger");
}

void tst_PictMeasure::navigationByBarKeys()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, page);
    QFETCH(QString, view);
    // Every case starts from the defaults: the level page and the basic settings view.
    QCOMPARE(shownPage()->metaObject()->className(), "FuncSourLevel");
    QCOMPARE(shownView()->metaObject()->className(), "ViewSet");
    for (const QString &key : keys)
        barKey(qPrintable(key))->click();
    QCOMPARE(QString::fromLatin1(shownPage()->metaObject()->className()), page);
    QCOMPARE(QString::fromLatin1(shownView()->metaObject()->className()), view);
}

void tst_PictMeasure::closingTheBarFromSystemReturns_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("menu");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("view");
    // Closing the bar from System restores the menu's last page and view; after Range, Source
    // comes back to the level page and the basic view.
    QTest::newRow("Source with the sine view")
        << "SourceSine" << int(PictMeasure::Source) << "FuncSourSine"
        << "ViewSineWaveform";
    QTest::newRow("Source after Range")
        << "SourceRange" << int(PictMeasure::Source) << "FuncSourLevel"
        << "ViewSet";
    QTest::newRow("Program") << "ProgTriger" << int(PictMeasure::Program) << "FuncProgExecute"
                             << "ViewProgram";
}

void tst_PictMeasure::closingTheBarFromSystemReturns()
{
    QFETCH(QString, before);
    QFETCH(int, menu);
    QFETCH(QString, page);
    QFETCH(QString, view);
    const auto shown = PictMeasure::MenuMode(menu);
    // Opens the bar on the row's menu, with that menu also as the previous one.
    m_screen->viewSubFuncKey(true, shown, shown);
    barKey(qPrintable(before))->click();
    // To System, then the bar closes from there.
    m_screen->viewSubFuncKey(true, PictMeasure::System, shown);
    m_screen->viewSubFuncKey(false, PictMeasure::System, PictMeasure::System);
    QCOMPARE(QString::fromLatin1(shownPage()->metaObject()->className()), page);
    QCOMPARE(QString::fromLatin1(shownView()->metaObject()->className()), view);
    // Closed: a black rim of 5 pixels, no key edges in it.
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->keyStack()->width(), 0, 30000);
    QCOMPARE(m_screen->form()->horizontalLayout->contentsMargins().right(), 5);
    QCOMPARE(m_screen->viewStack()->maximumHeight(), 85);

    // Measure: the chart, taking the room of the settings view while the bar is closed.
    m_screen->viewSubFuncKey(false, PictMeasure::Measure, PictMeasure::Measure);
    QCOMPARE(m_screen->displayStack()->currentWidget(), m_screen->chart());
    QVERIFY(m_screen->viewStack()->isHidden());
    // Reopened, the settings view is back below the chart at 70 pixels, and the key stack takes up
    // to 64 pixels.
    m_screen->viewSubFuncKey(true, PictMeasure::Measure, PictMeasure::Measure);
    QCOMPARE(m_screen->chart()->minimumHeight(), 0);
    QVERIFY(m_screen->viewStack()->isVisible());
    QCOMPARE(m_screen->keyStack()->maximumWidth(), 64);
    QCOMPARE(m_screen->viewStack()->maximumHeight(), 70);
}

void tst_PictMeasure::levelPageSignals()
{
    FuncSourLevel *level = m_screen->levelPage();
    barKey("SourceMode")->click();

    // Outside ARB the table key changes nothing.
    Q_EMIT level->tableClicked(true);
    QCOMPARE(shownView()->metaObject()->className(), "ViewSet");
    QVERIFY(level->isBasicPage());

    {
        // The engine's state is written only under the engine mutex; the locker releases it at the
        // end of the block, before the page reacts.
        const vek::EngineLocker engine(&vek::engineMutex());
        m_engine.state.setFunctionMode(ARB);
    }
    // tableClicked(false) changes nothing even in ARB; only true opens the arbitrary view.
    Q_EMIT level->tableClicked(false);
    QCOMPARE(shownView()->metaObject()->className(), "ViewSet");
    Q_EMIT level->tableClicked(true);
    QCOMPARE(shownView()->metaObject()->className(), "ViewArbitrary");
    QVERIFY(!level->isBasicPage());

    // A level key goes back to the basic page and clicks its key there.
    waitForMachines(); // the CC entry's calls on the page are not looked at here
    QSignalSpy slewRate(level->basicPage()->ui->slewRate, &FuncButton::clicked);
    // The level view, shown again, clicks the checked key once more to focus its entry.
    Q_EMIT level->slewRateClicked(true);
    QCOMPARE(slewRate.size(), 2);
    QVERIFY(level->isBasicPage());
    QCOMPARE(shownView()->metaObject()->className(), "ViewSet");
    // The level view has the entry: no refusal.
    QVERIFY(!m_window->findChild<zoMessageBox *>());

    // Key-lock mode of the preset page.
    m_screen->setKeyLockMode();
    QCOMPARE(shownPage(), m_screen->memoryPage());
    // In key-lock mode the preset page is shown with its mode group disabled; clearing the mode
    // enables the group again.
    QVERIFY(!m_screen->memoryPage()->m_modeGroup->isEnabled());
    m_screen->clearKeyLockMode();
    QVERIFY(m_screen->memoryPage()->m_modeGroup->isEnabled());
}

void tst_PictMeasure::lanTileColours_data()
{
    QTest::addColumn<int>("lanStatus4");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("fault (-1): red") << -1 << QColor(255, 0, 0);
    QTest::newRow("up (1): green") << 0 << QColor(0, 255, 0);
    QTest::newRow("other (0): orange") << 1 << QColor(255, 160, 0);
}

void tst_PictMeasure::lanTileColours()
{
    QFETCH(int, lanStatus4);
    QFETCH(QColor, colour);
    PreferenceInfo preferences;
    preferences.modify([](PreferenceInfo::Values &v) {
        v.adrsAssign4 = 2;
    });
    NetworkInfo info;
    info.modify([lanStatus4](NetworkInfo::Fields &f) {
        f.lanStatus4 = lanStatus4;
    });
    m_screen->onViewLanChange(&info, 0);
    QCOMPARE(tileColour(label("infoLan")), colour);
    // The text stays LAN whatever the colour.
    QCOMPARE(label("infoLan")->text(), QStringLiteral("LAN"));
}

void tst_PictMeasure::remoteKeyLockAndProgramIndicators()
{
    // Remote and key lock: the remote tile hides the key-lock icon; a level outside 1 to 3
    // shows nothing.
    m_screen->onViewKeyLockChange(true, 2);
    QVERIFY(label("infoKeyLock")->isVisible());
    m_screen->onViewRemoteChange(true);
    QVERIFY(label("infoRemote")->isVisible());
    QVERIFY(label("infoKeyLock")->isHidden());
    m_screen->onViewKeyLockChange(true, 4);
    QVERIFY(label("infoKeyLock")->isHidden());

    // A program start and end: the icon and the main window's menu key 1.
    m_screen->onStateActive();
    QVERIFY(label("infoProg")->isVisible());
    // While a program runs, the window's menu key 1 is disabled; it is enabled again once idle.
    QVERIFY(!m_window->menuAction1()->isEnabled());
    m_screen->onStateIdle();
    QVERIFY(label("infoProg")->isHidden());
    QVERIFY(m_window->menuAction1()->isEnabled());
}

void tst_PictMeasure::menuBarKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("menu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("panelKey"); // 0: the key's column group answers the panel key
    QTest::addColumn<bool>("checked");
    // One case per bar key, named by its object name: menu index, text, panel key and whether the
    // key starts checked.
    const auto row = [](const char *key, int menu, const char *text, int panelKey, bool on) {
        QTest::newRow(key) << key << menu << QString::fromUtf8(text) << panelKey << on;
    };
    row("SourceMode", 0, "Mode", Qt::Key_F6, false);
    row("SourceRange", 0, "Range", Qt::Key_F7, false);
    row("SourceMore", 0, "More", Qt::Key_F8, false);
    // The middle-dotted keys are exactly those with 0: none of them has a shortcut of its own.
    row("SourceSine", 0, "\u00b7Sine", 0, false);
    row("SourcePulse", 0, "\u00b7Pulse", 0, false);
    // One key per menu starts checked: Level, Acquire, 3.Transient and Configure.
    row("SourceLevel", 0, "\u00b7Level", 0, true);
    row("SourceABC", 0, "\u00b7ABC", 0, false);
    row("subsystAcquire", 1, "Acquire", Qt::Key_F6, true);
    row("subsystData", 1, "Data", Qt::Key_F7, false);
    row("subsystDisplay", 1, "Display", Qt::Key_F8, false);
    row("subsystSource", 1, "More", Qt::Key_F9, false);
    row("subsystMemory", 1, "Data\nExport", Qt::Key_F10, false);
    row("progSelect", 2, "1.Program", Qt::Key_F6, false);
    row("progEdit", 2, "2.Steps", Qt::Key_F7, false);
    row("progExecute", 2, "3.Transient", Qt::Key_F8, true);
    row("ProgTriger", 2, "More", Qt::Key_F9, false);
    row("progMemory", 2, "Import\nExport", Qt::Key_F10, false);
    row("systConfig", 3, "\u00b7Configure", 0, true);
    row("systInterface", 3, "\u00b7Interface", 0, false);
    row("systFile", 3, "Recall\nSave", Qt::Key_F7, false);
    row("systError", 3, "SCPI", Qt::Key_F8, false);
    row("systAdmin", 3, "Admin", Qt::Key_F9, false);
    row("systInfomation", 3, "Infomation", Qt::Key_F10, false);
}

void tst_PictMeasure::menuBarKeys()
{
    QFETCH(QString, key);
    QFETCH(int, menu);
    QFETCH(QString, text);
    QFETCH(int, panelKey);
    QFETCH(bool, checked);
    FuncButton *button = barKey(qPrintable(key));
    QVERIFY(button);
    QCOMPARE(button->text(), text);
    QCOMPARE(button->shortcut(), panelKey ? QKeySequence(panelKey) : QKeySequence());
    QCOMPARE(button->isChecked(), checked);
    QVERIFY(button->width() <= 62);
    QWidget *group = button;
    // Walks up the parents to the child of FuncMode, whose index is the key's menu; null if the
    // key is not under FuncMode, which fails the check.
    while (group && group->parentWidget() != m_window->form()->FuncMode)
        group = group->parentWidget();
    QCOMPARE(m_window->form()->FuncMode->indexOf(group), menu);
    // The bar starts on menu 0.
    QCOMPARE(m_window->form()->FuncMode->currentIndex(), 0);
}

void tst_PictMeasure::menuKeyStatesSetByTheScreen()
{
    const Ui_Vek3r *form = m_window->form();
    m_window->setWaveformUiEnable(false);
    QVERIFY(!form->SourcePulse->isEnabled());
    m_window->setWaveformUiEnable(true);
    QVERIFY(form->SourcePulse->isEnabled());
    m_window->setRangeUiEnable(false);
    QVERIFY(!form->SourceRange->isEnabled());
    m_window->setRangeUiEnable(true);
    QVERIFY(form->SourceRange->isEnabled());
    // Sine only where the model has a sine function range.
    m_window->setSineWaveformUiEnable(true);
    // hasSine() decides: the key is enabled only on models with a sine range.
    QCOMPARE(form->SourceSine->isEnabled(), m_engine.info->hasSine());
    m_window->setSineWaveformUiEnable(false);
    QVERIFY(!form->SourceSine->isEnabled());

    // A program start while the bar shows Source: the Program menu and its run panel.
    barKey("SourcePulse")->click();
    m_window->setUiInitateProgram(true);
    QCOMPARE(form->FuncMode->currentWidget(), form->FuncModeProgram);
    QCOMPARE(shownPage()->metaObject()->className(), "FuncProgExecute");
    QCOMPARE(shownView()->metaObject()->className(), "ViewProgram");
    // Not again from another menu.
    form->FuncMode->setCurrentWidget(form->FuncModeMeasure);
    m_window->setUiInitateProgram(true);
    QCOMPARE(form->FuncMode->currentWidget(), form->FuncModeMeasure);
}

FuncSourMode *tst_PictMeasure::modePage() const
{
    return m_screen->findChild<FuncSourMode *>();
}

unsigned tst_PictMeasure::enabledModeKeys() const
{
    unsigned keys = 0;
    // Five keys in mode order, so bit 0 is CC; CC and CR enabled give 3.
    for (int mode = 0; mode < 5; ++mode) {
        if (modePage()->page()->m_keys[mode]->isEnabled())
            keys |= 1u << mode;
    }
    return keys;
}

int tst_PictMeasure::checkedModeKey() const
{
    for (int mode = 0; mode < 5; ++mode) {
        if (modePage()->page()->m_keys[mode]->isChecked())
            return mode;
    }
    return -1;
}

void tst_PictMeasure::settleMachines()
{
    std::vector<std::pair<QStateMachine *, MarkerTransition *>> markers;
    for (QStateMachine *machine : m_screen->stateMachines()) {
        // Events are handled in order, so once its marker is taken a machine has processed
        // everything posted before this call.
        auto *marker = new MarkerTransition;
        machine->addTransition(marker);
        machine->postEvent(new QEvent(MarkerTransition::Type));
        markers.emplace_back(machine, marker);
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(markers.begin(),
                                 markers.end(),
                                 [](const std::pair<QStateMachine *, MarkerTransition *> &m) {
                                     return m.second->taken;
                                 }),
        30000);
    // Removed and deleted afterwards, so the machines keep no extra transitions and later calls
    // post fresh markers.
    for (const auto &[machine, marker] : markers) {
        machine->removeTransition(marker);
        delete marker;
    }
}

void tst_PictMeasure::waitForMachines()
{
    // The machines enter their initial states once events run after construction.
    const QList<QStateMachine *> machines = m_screen->stateMachines();
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(machines.begin(),
                                 machines.end(),
                                 [](QStateMachine *machine) {
                                     return machine->isRunning();
                                 }),
        30000);
    // The counters are connected only once; init clears the flag for each new test.
    if (m_countingEntries)
        return;
    m_countingEntries = true;
    for (QStateMachine *machine : machines) {
        // findChildren searches recursively, so every state of every machine, nested ones
        // included, counts its entries.
        for (QAbstractState *state : machine->findChildren<QAbstractState *>()) {
            connect(state, &QAbstractState::entered, this, [this] {
                ++m_stateEntries;
            });
        }
    }
}

void tst_PictMeasure::startsInCcWithLoadOnPages()
{
    waitForMachines();
    // CC checked, and with the load on only its key may be chosen.
    QTRY_COMPARE_WITH_TIMEOUT(checkedModeKey(), 0, 30000);
    // 1u is bit 0 alone: with the load on only CC may be chosen.
    QCOMPARE(enabledModeKeys(), 1u);
    QCOMPARE(label("InfoMode")->text(), QStringLiteral("CC"));
    QCOMPARE(label("InfoMode")->styleSheet(), CC_HStatus);
    QCOMPARE(shownView(), m_screen->viewSet());
    QVERIFY(label("infoPulse")->isHidden());
    QVERIFY(label("infoSine")->isHidden());
    QVERIFY(m_window->form()->SourcePulse->isEnabled());
}

using ModeReport = QPair<int, bool>; // mode, CV option

void tst_PictMeasure::modeReports_data()
{
    // A report is a mode index (0 CC to 4 ARB, as in the mode page's keys) and whether the CV
    // option is on; a row sends one or two reports in order.
    QTest::addColumn<QList<ModeReport>>("reports");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("view");
    QTest::addColumn<bool>("waveformKeys");
    // The program editor's level unit: it follows the mode shown, CC+CV as CC and CR+CV as
    // CR; ARB leaves it as it was.
    QTest::addColumn<QString>("editorUnit");

    QTest::newRow("CC to CR+CV") << QList<ModeReport> { { 1, true } } << "CR+CV" << CR_Status
                                 << "ViewSet" << true << "S";
    QTest::newRow("CR+CV to CC") << QList<ModeReport> { { 1, true }, { 0, false } } << "CC"
                                 << CC_HStatus << "ViewSet" << true << "A";
    QTest::newRow("CC+CV to CR") << QList<ModeReport> { { 0, true }, { 1, false } } << "CR"
                                 << CR_Status << "ViewSet" << true << "S";
    QTest::newRow("CR to CC+CV") << QList<ModeReport> { { 1, false }, { 0, true } } << "CC+CV"
                                 << CC_HStatus << "ViewSet" << true << "A";
    QTest::newRow("CV") << QList<ModeReport> { { 2, false } } << "CV" << CV_HStatus << "ViewSet"
                        << false << "V";
    QTest::newRow("CP") << QList<ModeReport> { { 3, false } } << "CP" << CP_Status << "ViewSet"
                        << false << "W";
    // ARB after CP leaves the editor unit at CP's W.
    QTest::newRow("CP to ARB") << QList<ModeReport> { { 3, false }, { 4, false } } << "ARB"
                               << ARB_Status << "ViewSet" << false << "W";
    // Mode 5 lies past ARB: the engine is left alone, and the screen falls back to CC with its
    // style, unit and waveform keys.
    QTest::newRow("unknown mode") << QList<ModeReport> { { 5, false } } << "CC" << CC_HStatus
                                  << "ViewSet" << true << "A";
}

void tst_PictMeasure::modeReports()
{
    QFETCH(QList<ModeReport>, reports);
    QFETCH(QString, text);
    QFETCH(QString, style);
    QFETCH(QString, view);
    QFETCH(bool, waveformKeys);
    QFETCH(QString, editorUnit);
    waitForMachines();
    // From a view other than the basic settings: the remembered one is shown again.
    barKey("SourcePulse")->click();
    barKey("SourceLevel")->click();
    for (const ModeReport &report : reports) {
        // Only valid modes are written to the engine; an invalid one reaches the screen alone.
        if (report.first <= ARB) {
            const vek::EngineLocker engine(&vek::engineMutex());
            m_engine.state.setFunctionMode(vek::SourceMode(report.first));
        }
        m_screen->onOperationModeChange(vek::SourceMode(report.first), report.second);
    }
    QTRY_COMPARE_WITH_TIMEOUT(label("InfoMode")->text(), text, 30000);
    QCOMPARE(label("InfoMode")->styleSheet(), style);
    QCOMPARE(shownView()->metaObject()->className(), qPrintable(view));
    QCOMPARE(m_window->form()->SourcePulse->isEnabled(), waveformKeys);
    QCOMPARE(m_window->pictProgramEdit()->findChild<QLabel *>("levelUnit")->text(), editorUnit);

    // A repeated report runs no entry again.
    const int entries = stateEntries();
    const ModeReport last = reports.last();
    m_screen->onOperationModeChange(vek::SourceMode(last.first), last.second);
    // Lets the machines handle the report before counting, so an entry it caused would be seen.
    settleMachines();
    QCOMPARE(stateEntries(), entries);
}

void tst_PictMeasure::engineModeChangesReachTheTile()
{
    waitForMachines();
    QCOMPARE(m_engine.basic->setFunctionModeCvOption(true), 0);
    QTRY_COMPARE_WITH_TIMEOUT(label("InfoMode")->text(), QStringLiteral("CC+CV"), 30000);
    QCOMPARE(m_engine.basic->setFunctionMode(CR), 0);
    QTRY_COMPARE_WITH_TIMEOUT(label("InfoMode")->text(), QStringLiteral("CR+CV"), 30000);
    // The current-range tile takes the colour of the present range in CR.
    const QString rangeStyle[] = { CC_LStatus, CC_MStatus, CC_HStatus };
    // currentRange() indexes the three range styles, low to high.
    QCOMPARE(label("infoCRange")->styleSheet(), rangeStyle[m_engine.state.currentRange()]);
    QCOMPARE(m_engine.basic->setFunctionMode(KeywordBridge_CcCrCvCpArb::CV), 0);
    QTRY_COMPARE_WITH_TIMEOUT(label("InfoMode")->text(), QStringLiteral("CV"), 30000);
    // In CV the tile goes back to the high style whatever the range, and the pulse key is
    // disabled.
    QCOMPARE(label("infoCRange")->styleSheet(), CC_HStatus);
    QVERIFY(!m_window->form()->SourcePulse->isEnabled());
}

void tst_PictMeasure::externalControlReachesTheLevelView()
{
    // The engine's external CV control through the screen's slots: "External" on the UVP in
    // CC, "Extrenal" on the voltage in CV, both read-only; ended, both follow the engine again.
    waitForMachines();
    const Ui_ViewSet *form = m_screen->viewSet()->form();
    QCOMPARE(m_engine.basic->setVoltageExternal(true), 0);
    QTRY_COMPARE_WITH_TIMEOUT(form->setUvp->text(), QStringLiteral("External"), 30000);
    QVERIFY(form->setUvp->isReadOnly());
    QCOMPARE(m_engine.basic->setFunctionMode(KeywordBridge_CcCrCvCpArb::CV), 0);
    QTRY_COMPARE_WITH_TIMEOUT(form->setVolt->text(), QStringLiteral("Extrenal"), 30000);
    QVERIFY(form->setVolt->isReadOnly());
    QCOMPARE(m_engine.basic->setVoltageExternal(false), 0);
    // Ending external control makes the field editable again and shows a value in place of the
    // marker text.
    QTRY_VERIFY_WITH_TIMEOUT(!form->setVolt->isReadOnly(), 30000);
    QVERIFY(!form->setVolt->text().contains(QLatin1String("Extrenal")));
    QCOMPARE(m_engine.basic->setFunctionMode(CC), 0);
    QTRY_VERIFY_WITH_TIMEOUT(form->setUvp->isVisible(), 30000);
    QVERIFY(!form->setUvp->isReadOnly());
    // Back in CC the UVP field is visible and editable and reads OFF.
    QCOMPARE(form->setUvp->text(), QStringLiteral("OFF"));
}

void tst_PictMeasure::sineTurnsIntoPulseInCr()
{
    waitForMachines();
    m_screen->onWaveformStateChange(2);
    // Emitting clicked works even while the key is disabled, where click() would do nothing.
    Q_EMIT barKey("SourceSine")->clicked(false); // the key is there on models with sine only
    QTRY_VERIFY_WITH_TIMEOUT(label("infoSine")->isVisible(), 30000);
    QCOMPARE(shownView(), m_screen->sineView());

    {
        const vek::EngineLocker engine(&vek::engineMutex());
        // The engine's mode is set under the mutex before the report, because the screen reads it
        // while building the mode.
        m_engine.state.setFunctionMode(CR);
    }
    m_screen->onOperationModeChange(CR, false);
    QTRY_COMPARE_WITH_TIMEOUT(label("InfoMode")->text(), QStringLiteral("CR"), 30000);
    // CR has no sine: the sine view gives way to the pulse view, and the sine key is disabled.
    QCOMPARE(shownView(), m_screen->pulseView());
    // The waveform entry ran as normal: no sine icon in CR.
    QVERIFY(label("infoSine")->isHidden());
    QVERIFY(label("infoPulse")->isHidden());
    QVERIFY(!m_window->form()->SourceSine->isEnabled());

    // In pulse, CR keeps the pulse view and its icon.
    m_screen->onWaveformStateChange(1);
    QTRY_VERIFY_WITH_TIMEOUT(label("infoPulse")->isVisible(), 30000);
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        m_engine.state.setFunctionMode(CC);
    }
    // CC then CR again, this time from pulse: in CR the pulse view and its icon stay.
    m_screen->onOperationModeChange(CC, false);
    QTRY_COMPARE_WITH_TIMEOUT(label("InfoMode")->text(), QStringLiteral("CC"), 30000);
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        m_engine.state.setFunctionMode(CR);
    }
    m_screen->onOperationModeChange(CR, false);
    QTRY_COMPARE_WITH_TIMEOUT(label("InfoMode")->text(), QStringLiteral("CR"), 30000);
    QCOMPARE(shownView(), m_screen->pulseView());
    QVERIFY(label("infoPulse")->isVisible());
}

void tst_PictMeasure::aModeChangedAndBackDuringAnEntryIsBuiltAgain()
{
    // The engine goes to CC and back to CR while the screen builds CR, between two of the
    // entry's reads of the engine's mode; the two reports reach the screen as one, of the mode
    // it already shows. The screen ends showing CR's rows, not CC's slew rate.
    waitForMachines();
    const Ui_ViewSet *form = m_screen->viewSet()->form();
    const auto setLiveMode = [this](vek::SourceMode mode) {
        const vek::EngineLocker engine(&vek::engineMutex());
        m_engine.state.setFunctionMode(mode);
    };
    {
        // The entry sets the conductance to the engine's level: a value it does not show yet.
        const QSignalBlocker quiet(form->setConductance);
        // Setting the maximum makes the entry's later setValue a real change, so valueChanged
        // fires inside the entry.
        form->setConductance->setValue(
            form->setConductance->maximum() * form->setConductance->siFactor());
    }
    bool changed = false;
    const QMetaObject::Connection midEntry =
        connect(form->setConductance, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [&] {
            // std::exchange limits the switch to CC to the first emission, inside the entry.
            if (!std::exchange(changed, true))
                setLiveMode(CC);
        });
    setLiveMode(CR);
    m_screen->onOperationModeChange(CR, false);
    settleMachines();
    disconnect(midEntry);
    // changed shows that the engine switched mode in the middle of the entry.
    QVERIFY(changed);
    QCOMPARE(label("InfoMode")->text(), QStringLiteral("CR"));

    // The engine is back in CR and reported again, then settled, before the rows are checked.
    setLiveMode(CR);
    m_screen->onOperationModeChange(CR, false);
    settleMachines();
    // CR shows conductance and resistance and hides CC's slew rate and current.
    QVERIFY(form->setSlewRate->isHidden());
    QVERIFY(form->setCurrent->isHidden());
    QVERIFY(!form->setConductance->isHidden());
    QVERIFY(!form->setResistance->isHidden());
}

void tst_PictMeasure::shortDuringPulseAndLoadOffPages()
{
    waitForMachines();
    // The m-sync link is up: only the pulse holds the m-sync keys below.
    auto *more = m_screen->findChild<FuncSourMore *>();
    // The board's command answers with text starting OK on success.
    QVERIFY(m_engine.board->command(QStringLiteral("status force 4000000")).startsWith("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(more->m_syncEnableButton->isEnabled(), 30000);
    QCOMPARE(m_engine.basic->setPulseState(true), 0);
    QTRY_VERIFY_WITH_TIMEOUT(label("infoPulse")->isVisible(), 30000);
    // The pulse view reports the running pulse: no m-sync while it runs.
    QTRY_VERIFY_WITH_TIMEOUT(!more->m_syncEnableButton->isEnabled(), 30000);

    // Counted once the pulse runs, so the short report's effect is measured alone.
    const int entries = stateEntries();
    m_screen->onOutputShortChange(true); // no way from pulse to short
    settleMachines();
    QCOMPARE(stateEntries(), entries);
    QVERIFY(label("infoPulse")->isVisible());
    m_screen->onOutputShortChange(false);
    QTRY_VERIFY_WITH_TIMEOUT(label("infoPulse")->isHidden(), 30000);
    // Ending the short does run entries, and the current field is editable afterwards.
    QVERIFY(stateEntries() > entries);
    QVERIFY(!m_screen->viewSet()->form()->setCurrent->isReadOnly());

    // The load goes off: the pages take the form of the active waveform.
    m_screen->onWaveformStateChange(1);
    m_screen->onAlarmUiChange();
    // Pulsing with the load off: CC and CR may be chosen.
    QTRY_COMPARE_WITH_TIMEOUT(enabledModeKeys(), 3u, 30000);
    const int offEntries = stateEntries();
    m_screen->onOutputChange(false); // already off: nothing again
    settleMachines();
    QCOMPARE(stateEntries(), offEntries);
    m_screen->onOutputChange(true);
    // With the load on only the checked mode's bit stays, for example 1 when CC is checked.
    QTRY_COMPARE_WITH_TIMEOUT(enabledModeKeys(), 1u << checkedModeKey(), 30000);

    // Pulse off again: the pulse view no longer holds the m-sync keys.
    QSignalSpy sync(m_screen->pulseView(), &ViewPulseWaveform::SyncChanged);
    QCOMPARE(m_engine.basic->setPulseState(false), 0);
    // Exactly one SyncChanged(false), after which the m-sync key is enabled again.
    QTRY_COMPARE_WITH_TIMEOUT(sync.count(), 1, 30000);
    QCOMPARE(sync.at(0).at(0).toBool(), false);
    QVERIFY(more->m_syncEnableButton->isEnabled());
}

void tst_PictMeasure::acquisitionKeys()
{
    // An acquisition trigger of the test's own, fed by the monitor link's signals; the window
    // built below is given this one.
    vek::AcquireTrigger acquire(
        m_engine.writer.get(), m_engine.monitor.get(), m_engine.info.get(), m_logger.get());
    connect(m_engine.monitor.get(),
        &ioc::MonitorLink::dataUpdated,
        &acquire,
        &vek::AcquireTrigger::onDataUpdate);
    connect(m_engine.monitor.get(),
        &ioc::MonitorLink::acqTriggered,
        &acquire,
        &vek::AcquireTrigger::onAcqTriggered);
    // Waits for the first measAborted before building the window.
    QSignalSpy started(&acquire, &vek::AcquireTrigger::measAborted);
    QVERIFY(started.wait(30000));

    PanelEngine engine;
    engine.basic = m_engine.basic.get();
    engine.state = &m_engine.state;
    engine.status = m_engine.status.get();
    engine.model = m_engine.info.get();
    engine.logger = m_logger.get();
    engine.acquire = &acquire;
    // A second, local window with engine.acquire set; m_window stays as built by init.
    Vek3r window(engine);
    PictMeasure *screen = window.pictMeasure();
    auto *keys = screen->findChild<FuncAcquire *>();
    QLabel *icon = screen->findChild<QLabel *>(QStringLiteral("infoMeas"));

    // Whether the acquisition view's first value can be edited.
    const QAbstractItemModel *rows =
        screen->findChild<ViewAcquire *>()->findChild<QTreeView *>()->model();
    // Flags of row 0, column 1 under the first top-level item: editable means the first value may
    // be changed.
    const auto editable = [rows] {
        return bool(rows->flags(rows->index(0, 1, rows->index(0, 0))) & Qt::ItemIsEditable);
    };
    QVERIFY(editable());

    // What the screen made of the trigger, looked at when it happened.
    bool triggerKey = true;
    bool iconShown = false;
    bool triggeredEditable = true;
    // Captures the screen at the moment of measTriggered; the defaults above are the opposite of
    // the expected values, so a signal that never fires fails the checks.
    connect(&acquire, &vek::AcquireTrigger::measTriggered, this, [&] {
        triggerKey = keys->m_triggerButton->isEnabled();
        iconShown = !icon->isHidden();
        triggeredEditable = editable();
    });

    QCOMPARE(acquire.setTriggerSources(ioc::IoControl::tasBus), 0);
    QCOMPARE(acquire.initiate(), 0);
    // After initiate only Trigger and Abort are enabled; Initiate, Edit and the m-sync key are
    // not.
    QTRY_VERIFY_WITH_TIMEOUT(keys->m_triggerButton->isEnabled(), 30000);
    QVERIFY(!keys->m_initiateButton->isEnabled());
    QVERIFY(!keys->m_editButton->isEnabled());
    QVERIFY(keys->m_abortButton->isEnabled());
    QVERIFY(!keys->m_msyncButton->isEnabled()); // no MSYNC source, no link

    QSignalSpy complete(&acquire, &vek::AcquireTrigger::measUiComplete);
    QCOMPARE(acquire.trigger(), 0);
    // measUiComplete marks the end: during the trigger the key was off, the icon shown and the row
    // locked, and afterwards the idle keys return and the icon hides.
    QVERIFY(complete.wait(30000));
    QVERIFY(!triggerKey);
    QVERIFY(iconShown);
    QVERIFY(!triggeredEditable);
    QVERIFY(editable());
    QVERIFY(keys->m_initiateButton->isEnabled());
    QVERIFY(keys->m_editButton->isEnabled());
    QVERIFY(!keys->m_abortButton->isEnabled());
    QVERIFY(!keys->m_triggerButton->isEnabled());
    QVERIFY(icon->isHidden());
}

void tst_PictMeasure::msyncKeys()
{
    auto *more = m_screen->findChild<FuncSourMore *>();
    // Built while the board reports no m-sync link: the keys start off.
    QVERIFY(!m_engine.status->linkOn());
    QVERIFY(!more->m_syncEnableButton->isEnabled());
    // Built while the link is up: they start on.
    QVERIFY(m_engine.board->command(QStringLiteral("status force 4000000")).startsWith("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(m_engine.status->linkOn(), 30000);
    buildWindow();
    more = m_screen->findChild<FuncSourMore *>();
    QVERIFY(more->m_syncEnableButton->isEnabled());

    // EnSyncChange reports the link; onMSyncStateChange(true) checks the key and enables both load
    // keys.
    m_screen->EnSyncChange(true);
    QVERIFY(more->m_syncEnableButton->isEnabled());
    m_screen->onMSyncStateChange(true);
    QVERIFY(more->m_syncEnableButton->isChecked());
    QVERIFY(more->m_loadOnButton->isEnabled());
    QVERIFY(more->m_loadOffButton->isEnabled());

    // The sine view in sync: a link-up report leaves the key off and m-sync off.
    Q_EMIT m_screen->sineView()->SyncChanged(true);
    m_screen->EnSyncChange(true);
    QVERIFY(!more->m_syncEnableButton->isEnabled());
    QVERIFY(!more->m_loadOnButton->isEnabled());
    QVERIFY(!more->m_loadOffButton->isEnabled());
    QVERIFY(!m_engine.basic->getMSyncState());
    Q_EMIT m_screen->sineView()->SyncChanged(false);
    QVERIFY(more->m_syncEnableButton->isEnabled());

    Q_EMIT m_screen->pulseView()->SyncChanged(true);
    QVERIFY(!more->m_syncEnableButton->isEnabled());
    Q_EMIT m_screen->pulseView()->SyncChanged(false);
    m_screen->EnSyncChange(false); // link down
    QVERIFY(!more->m_syncEnableButton->isEnabled());
    m_screen->EnSyncChange(true); // the flags live on: leave them as at start
    QVERIFY(more->m_syncEnableButton->isEnabled());
}

void tst_PictMeasure::monitorRecordsReachMeterAndChart()
{
    // Records made here: each is read by the meter and the chart.
    for (int i = 0; i < 10000; ++i) {
        ioc::TRACE_DATA record;
        // The last record, i = 9999, has current 1.9999, which both displays show.
        record.current = 1.0 + i / 10000.0;
        record.voltage = 5.0;
        m_screen->onMonitorUpdate(record);
    }
    QCOMPARE(m_screen->meter()->form()->MeasCurr->value(), 1.9999);
    QCOMPARE(m_screen->chart()->form()->MeasCurr->value(), 1.9999);

    // From the board through the monitor link: 12 V behind 0.1 ohm drawn at 2 A in CC.
    QVERIFY(m_engine.board->command(QStringLiteral("source 12 0.1")).startsWith("OK"));
    QCOMPARE(m_engine.basic->setRealLevel(vek::SourceMode::CC, 2.0, vek::UpdateIfChanged), 0);
    QCOMPARE(m_engine.basic->loadSwitch().setOutput(true), 0);
    const zoMeasDoubleBox *amps = m_screen->meter()->form()->MeasCurr;
    const zoMeasDoubleBox *volts = m_screen->meter()->form()->MeasVolt;
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(amps->value() - 2.0) < 0.05, 30000);
    // 12 V less 2 A times 0.1 ohm gives 11.8 V at the terminals.
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(volts->value() - 11.8) < 0.05, 30000);
    QCOMPARE(m_screen->chart()->form()->MeasCurr->value(), amps->value());
    QCOMPARE(m_engine.basic->loadSwitch().setOutput(false), 0);
}

namespace {

// The names line of a sentence, without the alarm image.
QString firstLine(const QString &plain)
{
    // In plain text the embedded image is an object replacement character; removing it and
    // trimming leaves the names and the sentence.
    QString line = plain.section(QLatin1Char('\n'), 0, 0);
    line.remove(QChar(QChar::ObjectReplacementCharacter));
    return line.trimmed();
}

// Part of the main screen's sentence; the slave screen never shows it.
const QString enterHint = QStringLiteral("To clear the alarm, please press the Enter key.");

} // namespace

void tst_PictMeasure::alarmSentence_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<bool>("watchdog");
    QTest::addColumn<QString>("names");
    QTest::addColumn<bool>("hint");
    QTest::addColumn<QString>("slaveNames");

    // Each row gives a flags word, the engine's watchdog flag, the names expected on the main and
    // slave screens, and whether the hint follows.
    QTest::newRow("OVP and UVP") << 0x14000u << false << "OVP/UVP" << true << "OVP/UVP";
    QTest::newRow("watchdog tripped") << 0x8000u << true << "Watchdog" << true << "Watchdog";
    // The same flags read "AC Fail" on the main screen while the engine's watchdog flag is clear,
    // yet "Watchdog" on the slave screen.
    QTest::newRow("watchdog bit, no trip") << 0x8000u << false << "AC Fail" << true << "Watchdog";
    QTest::newRow("parallel communication")
        << 0x60u << false << "Parallel Communication" << false << "Parallel Communication";
    QTest::newRow("AC fail code") << 0x20u << false << "AC Fail" << false << "AC Fail";
    QTest::newRow("master lost") << 0xA0u << false << "Parallel Master Lost" << true
                                 << "Parallel Master Lost";
    QTest::newRow("code 0xE0") << 0xE0u << false << "Parallel Communication" << false
                               << "Parallel Communication";
    QTest::newRow("slave front") << 0x80u << false << "Parallel Slave Front" << true << "";
    QTest::newRow("slave over temperature") << 0x40u << false << "Parallel Slave Over Temperature"
                                            << true << "Parallel Slave Over Temperature";
    QTest::newRow("code 0xC0 after External")
        << 0x800C0u << false << "External/" << true << "External/";
    QTest::newRow("OCP") << 0x401000u << false << "OCP" << true << "OCP";
    QTest::newRow("OPP and front") << 0x502000u << false << "Front/OPP" << true << "Front/OPP";
    // No names: after trimming the line is just "Alarm has occurred.", with no hint.
    QTest::newRow("bit 0x1000 alone") << 0x1000u << false << "" << false << "";
}

void tst_PictMeasure::alarmSentence()
{
    QFETCH(quint32, flags);
    QFETCH(bool, watchdog);
    QFETCH(QString, names);
    QFETCH(bool, hint);
    QFETCH(QString, slaveNames);
    const vek::Status::StatusProtections protections(flags);

    {
        const vek::EngineLocker engine(&vek::engineMutex());
        // The watchdog flag is set only around viewAlarmMode and cleared right after, so later
        // checks see it off.
        m_engine.state.setFlag(vek::LoadState::WatchdogTripped, watchdog);
    }
    m_screen->viewAlarmMode(protections);
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        m_engine.state.setFlag(vek::LoadState::WatchdogTripped, false);
    }
    const QString plain = m_screen->form()->Message->toPlainText();
    // Names plus the sentence, trimmed, so an empty name leaves no leading space.
    QCOMPARE(firstLine(plain), (names + QStringLiteral(" Alarm has occurred.")).trimmed());
    QCOMPARE(plain.contains(enterHint), hint);
    QVERIFY(m_screen->form()->Message->toHtml().contains(QStringLiteral("alarm.png")));

    // A slave screen without a status object, given the same flags directly.
    SlaveScreen slave(nullptr);
    slave.onStateProtecte(protections);
    const QString slavePlain = slave.form()->alarmMessage->toPlainText();
    QCOMPARE(
        firstLine(slavePlain), (slaveNames + QStringLiteral(" Alarm has occurred.")).trimmed());
    QVERIFY(!slavePlain.contains(enterHint));
}

void tst_PictMeasure::alarmModeFromTheBoard()
{
    waitForMachines();
    QCOMPARE(QImage(QStringLiteral(":/resources/image/alarm.png")).size(), QSize(65, 20));
    // What the main window does with the status object's alarm states.
    vek::Status *status = m_engine.status.get();
    connect(
        status, &vek::Status::stateProtected, m_screen, [this](vek::Status::StatusProtections p) {
            m_screen->viewAlarmMode(p);
            m_screen->onAlarmUiChange();
        });
    connect(status, &vek::Status::stateIdle, m_screen, &PictMeasure::clearAlarmMode);

    // The sensing icon, one queued error and the load on: the alarm must hide the first two and
    // turn the load off.
    m_screen->onViewSensingChange(true);
    zo4882::s_systErrCue.cue(zo4882::SYST_ERR_INFO(-113, zo4882::INTF_SOCKET, QString()));
    m_screen->onViewScpiErrorChange();
    QVERIFY(label("infoError")->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(enabledModeKeys(), 1u << checkedModeKey(), 30000); // load on

    // The forced status leads to the OVP sentence checked below.
    QVERIFY(m_engine.board->command(QStringLiteral("status force 0x410000")).startsWith("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->isAlarmMode(), 30000);
    QCOMPARE(firstLine(m_screen->form()->Message->toPlainText()),
        QStringLiteral("OVP Alarm has occurred."));
    QVERIFY(m_screen->form()->Message->toPlainText().contains(enterHint));
    QCOMPARE(m_screen->form()->Message->minimumHeight(), 50);
    QVERIFY(m_screen->keyStack()->isHidden());
    QCOMPARE(m_screen->viewStack()->maximumHeight(), 66);
    QVERIFY(label("infoSensing")->isHidden());
    QVERIFY(label("infoError")->isHidden());
    // 0x1F is all five mode keys, since the load is off.
    QTRY_COMPARE_WITH_TIMEOUT(enabledModeKeys(), 0x1Fu, 30000); // load off, every mode

    // During the alarm: a cut-off occurs and a second error is queued.
    m_screen->onCutoffVoltageOccurred(1);
    zo4882::s_systErrCue.cue(zo4882::SYST_ERR_INFO(-113, zo4882::INTF_SOCKET, QString()));
    m_screen->onViewScpiErrorChange();
    // While the alarm holds, new icons stay hidden; they appear once it clears.
    QVERIFY(label("cutoffVolt")->isHidden());
    QVERIFY(label("infoError")->isHidden());

    QVERIFY(m_engine.board->command(QStringLiteral("status clear 0x410000")).startsWith("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->isAlarmMode(), 30000);
    QCOMPARE(m_screen->form()->Message->toPlainText(), QString());
    QCOMPARE(m_screen->form()->Message->minimumHeight(), 20);
    QVERIFY(label("infoSensing")->isVisible());
    QVERIFY(label("cutoffVolt")->isVisible());
    QVERIFY(label("infoError")->isVisible());
    // Two errors: one queued before the alarm and one during it.
    QCOMPARE(label("infoError")->text(), QStringLiteral("2"));
}

void tst_PictMeasure::slaveScreen()
{
    SlaveScreen slave(m_engine.status.get());
    // 342 x 241 on its own, unlike the main window's 320 x 240.
    QCOMPARE(slave.size(), QSize(342, 241));
    QCOMPARE(slave.objectName(), QStringLiteral("SlaveScreen"));
    const Ui_SlaveScreen *form = slave.form();
    QVERIFY(form->mode->text().contains(QStringLiteral("Parallel operation")));
    QVERIFY(form->mode->text().contains(QStringLiteral("font-size:28pt")));
    QVERIFY(form->mode->text().contains(QStringLiteral("color:#174f9e;\">Slave<")));
    QVERIFY(form->parallelMessage->text().contains(QStringLiteral(
        "In parallel operation, one unit becomes a master unit in charge of all controls in "
        "parallel operation. The master unit displays the total current and total wattage of "
        "the units connected in parallel.")));
    QVERIFY(form->alarmMessage->isReadOnly());
    QCOMPARE(form->alarmMessage->toPlainText(), QString());

    // It follows the status object itself, queued from its thread.
    QVERIFY(m_engine.board->command(QStringLiteral("status force 0x408000")).startsWith("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(firstLine(form->alarmMessage->toPlainText()),
        QStringLiteral("Watchdog Alarm has occurred."),
        30000);
    QVERIFY(m_engine.board->command(QStringLiteral("status clear 0x408000")).startsWith("OK"));
    // Clearing the status empties the message again.
    QTRY_COMPARE_WITH_TIMEOUT(form->alarmMessage->toPlainText(), QString(), 30000);
}

void tst_PictMeasure::menuKeysOpenAndCloseTheBar()
{
    // Window shortcuts need the active window.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    const Ui_Vek3r *form = m_window->form();
    const QStackedWidget *pages = m_window->pages();

    QTest::keyClick(m_window.get(), Qt::Key_F12);
    QVERIFY(form->FuncMode->isVisible());
    QCOMPARE(form->FuncMode->currentWidget(), form->FuncModeMeasure);
    QCOMPARE(pages->currentWidget(), m_screen);
    QVERIFY(form->subsystAcquire->isChecked());
    QTest::keyClick(m_window.get(), Qt::Key_F12); // the same menu again closes the bar
    QVERIFY(form->FuncMode->isHidden());
    QCOMPARE(pages->currentWidget(), m_screen);

    // System opens on its checked key, "Configure"; F6 hands over between it and "Interface".
    QTest::keyClick(m_window.get(), Qt::Key_VolumeUp);
    QCOMPARE(form->FuncMode->currentWidget(), form->FuncModeSystem);
    QCOMPARE(pages->currentWidget()->metaObject()->className(), "PictConfig");
    QTest::keyClick(m_window.get(), Qt::Key_F6);
    QCOMPARE(pages->currentWidget()->metaObject()->className(), "PictInterface");
    QTest::keyClick(m_window.get(), Qt::Key_F6);
    QCOMPARE(pages->currentWidget()->metaObject()->className(), "PictConfig");
    // Another menu key while the bar is open moves the bar to its menu.
    QTest::keyClick(m_window.get(), Qt::Key_VolumeDown);
    QVERIFY(form->FuncMode->isVisible());
    QCOMPARE(form->FuncMode->currentWidget(), form->FuncModeProgram);
    QCOMPARE(pages->currentWidget(), m_screen); // "3.Transient" is on the home screen
    // F11 moves the open bar to Source; pressed again on the open Source menu it closes the bar.
    QTest::keyClick(m_window.get(), Qt::Key_F11);
    QCOMPARE(form->FuncMode->currentWidget(), form->FuncModeSource);
    QTest::keyClick(m_window.get(), Qt::Key_F11);
    QVERIFY(form->FuncMode->isHidden());
}

void tst_PictMeasure::softKeysSelectPages_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("page");

    // Data keeps the home screen; every other key replaces it with its own page.
    QTest::newRow("Data") << "FuncModeMeasure"
                          << "subsystData"
                          << "PictMeasure";
    QTest::newRow("Data Export") << "FuncModeMeasure"
                                 << "subsystMemory"
                                 << "PictUSBFile";
    QTest::newRow("1.Program") << "FuncModeProgram"
                               << "progSelect"
                               << "PictProgramSelect";
    QTest::newRow("2.Steps") << "FuncModeProgram"
                             << "progEdit"
                             << "PictProgramEdit";
    QTest::newRow("Import Export") << "FuncModeProgram"
                                   << "progMemory"
                                   << "PictProgramExport";
    QTest::newRow("Recall Save") << "FuncModeSystem"
                                 << "systFile"
                                 << "PictFile";
    QTest::newRow("SCPI") << "FuncModeSystem"
                          << "systError"
                          << "PictSystError";
    QTest::newRow("Admin") << "FuncModeSystem"
                           << "systAdmin"
                           << "PictAdmin";
    QTest::newRow("Infomation") << "FuncModeSystem"
                                << "systInfomation"
                                << "PictInformation";
}

void tst_PictMeasure::softKeysSelectPages()
{
    QFETCH(QString, menu);
    QFETCH(QString, key);
    QFETCH(QString, page);
    // Switches the bar to the row's menu before clicking its key.
    m_window->form()->FuncMode->setCurrentWidget(
        m_window->findChild<QWidget *>(menu, Qt::FindChildrenRecursively));
    barKey(qPrintable(key))->click();
    QCOMPARE(QString(m_window->pages()->currentWidget()->metaObject()->className()), page);
    // The pages' cursor targets, which the key lock lets through.
    if (page == QLatin1String("PictFile")) {
        QVERIFY(m_window->pictFile()->findChild<QWidget *>("file"));
        QVERIFY(m_window->pictFile()->findChild<QWidget *>("data"));
    }
}

void tst_PictMeasure::measureMoreRefusesAndTheBarKeepsItsPage()
{
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    const Ui_Vek3r *form = m_window->form();
    const QStackedWidget *pages = m_window->pages();
    const auto className = [](const QWidget *w) {
        return QString::fromLatin1(w->metaObject()->className());
    };

    // "More" has no page: it refuses, and "Display" keeps the check and its page.
    QTest::keyClick(m_window.get(), Qt::Key_F12);
    barKey("subsystDisplay")->click();
    barKey("subsystSource")->click();
    auto *box = m_window->findChild<zoMessageBox *>();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    // The refusal text is the queue's message for error -200.
    QCOMPARE(box->findChild<QLabel *>()->text(), zo4882::s_systErrCue.getMessage(-200));
    box->close();
    QVERIFY(form->subsystDisplay->isChecked());
    QVERIFY(!form->subsystSource->isChecked());
    QCOMPARE(pages->currentWidget(), m_screen);
    QCOMPARE(className(shownPage()), QStringLiteral("FuncDisplay"));

    // From the information page, the Measure bar opens on the page of its checked key.
    QApplication::setActiveWindow(m_window.get());
    // Made active again before the next key clicks, which need the active window.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_VolumeUp);
    barKey("systInfomation")->click();
    QCOMPARE(className(pages->currentWidget()), QStringLiteral("PictInformation"));
    // F12 brings back the home screen on the Display page, whose key kept its check.
    QTest::keyClick(m_window.get(), Qt::Key_F12);
    QCOMPARE(form->FuncMode->currentWidget(), form->FuncModeMeasure);
    QCOMPARE(pages->currentWidget(), m_screen);
    QCOMPARE(className(shownPage()), QStringLiteral("FuncDisplay"));
}

void tst_PictMeasure::loadKeySwitchesTheLoad()
{
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QVERIFY(!m_engine.state.flag(vek::LoadState::LoadOn));
    // The LOAD LED follows the state the controller reports.
    PanelControl::initialize(); // the program does this once its window exists
    const auto led = [] {
        QString text;
        // Read through SysfsFile; the trimmed text is "1" with the load on and "0" with it off.
        platform::SysfsFile::read(QStringLiteral("/sys/class/gpio/gpio133/value"), &text);
        return text.trimmed();
    };
    // Key_VolumeMute toggles the load: on, then off.
    QTest::keyClick(m_window.get(), Qt::Key_VolumeMute);
    QTRY_VERIFY_WITH_TIMEOUT(m_engine.state.flag(vek::LoadState::LoadOn), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(led(), QStringLiteral("1"), 30000);
    QTest::keyClick(m_window.get(), Qt::Key_VolumeMute);
    QTRY_VERIFY_WITH_TIMEOUT(!m_engine.state.flag(vek::LoadState::LoadOn), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(led(), QStringLiteral("0"), 30000);
    // From off, Alt+O switches the load on and Alt+F switches it off.
    QTest::keyClick(m_window.get(), Qt::Key_O, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(m_engine.state.flag(vek::LoadState::LoadOn), 30000);
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!m_engine.state.flag(vek::LoadState::LoadOn), 30000);
}

QTEST_MAIN(tst_PictMeasure)
#include "tst_PictMeasure.moc"
