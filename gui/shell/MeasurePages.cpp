/*
 * Builds the measurement screen's soft-key pages and settings views and puts each kind on a
 * QStackedWidget of its own, then decides which page and view those two stacks show. The
 * constructor makes the widgets, sets the remembered source view to the basic settings view, lays
 * out the stacks and only then wires the engine's signals, so every handler finds its widgets in
 * place. Bar keys, mode changes and level keys all end by switching the stacks, while m_sourceView
 * carries the chosen source view across pages. The m-sync keys depend on three file-level flags
 * shared by every instance, and the acquisition keys follow the acquire object's initiate,
 * trigger, abort and complete reports.
 */
#include "gui/shell/MeasurePages.h"

#include "engine/AcquireTrigger.h"
#include "engine/Basic.h"
#include "engine/ELoad.h"
#include "engine/Status.h"
#include "gui/program/ProgramKeyPages.h"
#include "gui/program/ViewProgram.h"
#include "gui/shell/MeasureKeyPages.h"
#include "gui/shell/ViewAcquire.h"
#include "gui/shell/ViewData.h"
#include "gui/shell/ViewMore.h"
#include "gui/shell/ViewSourceMore.h"
#include "gui/shell/ViewTrigger.h"
#include "gui/source/FuncSourLevel.h"
#include "gui/source/FuncSourLevelBasic.h"
#include "gui/source/FuncSourMemory.h"
#include "gui/source/FuncSourMode.h"
#include "gui/source/FuncSourRange.h"
#include "gui/source/ViewArbitrary.h"
#include "gui/source/ViewPulseWaveform.h"
#include "gui/source/ViewSet.h"
#include "gui/source/ViewSineWaveform.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/NewestValues.h"
#include "instrument/ModelInformation.h"

#include <QStackedWidget>

namespace {

// Mutual-sync availability, shared by every screen for the life of the program: the link is
// up, the sine view runs in sync, the pulse view runs in sync.
bool s_linkOn = true;
bool s_sineSync = false;
bool s_pulseSync = false;

// A stack of the widgets, in their order, that shows the first.
QStackedWidget *stackOf(QWidget *screen, std::initializer_list<QWidget *> widgets)
{
    // The screen parents the stack, and addWidget moves each widget into it, so the listed order
    // is the stack's index order.
    auto *stack = new QStackedWidget(screen);
    for (QWidget *widget : widgets)
        stack->addWidget(widget);
    stack->setCurrentIndex(0);
    return stack;
}

} // namespace

MeasurePages::MeasurePages(QWidget *screen, const PanelEngine &engine)
    : m_engine(engine)
{
    createWidgets(screen);
    // Needs m_viewSet from createWidgets; it stays the remembered view until a bar key or a mode
    // change picks another.
    m_sourceView = m_viewSet;
    createLayout(screen);
    createConnections();

    // Without a model the level page keeps its default key enables; the slew-rate key is enabled
    // only when the model's arbResponse is empty.
    if (m_engine.model) {
        m_funcSourLevel->setViewShortEnable(m_engine.model->iocShort());
        m_funcSourLevel->setViewArbSlewRateEnable(m_engine.model->arbResponse().isEmpty());
    }
    // The m-sync keys as the link stands now: its next change may be long in coming.
    if (m_engine.status)
        onLinkChange(m_engine.status->linkOn());
}

void MeasurePages::createWidgets(QWidget *screen)
{
    // Pages come before views because several views below take a page built here (the level page's
    // basic and arbitrary pages, the pulse and sine pages), so this order must stay.
    m_funcSourMode = new FuncSourMode(m_engine.basic, screen);
    m_funcSourRange = new FuncSourRange(m_engine.basic, m_engine.model, screen);
    m_funcSourPulse = new FuncSourPulse(screen);
    m_funcSourSine = new FuncSourSine(screen);
    m_funcSourMemory = new FuncSourMemory(screen);
    m_funcSourLevel = new FuncSourLevel(screen);
    // m_engine.state is dereferenced without a check here and in several handlers, so the engine
    // must supply it; a null root gives the view no arbitrary object.
    m_viewSet = new ViewSet(*m_engine.state,
        m_funcSourLevel->basicPage(),
        m_engine.basic,
        m_engine.model,
        m_engine.root ? m_engine.root->arbitrary() : nullptr,
        screen);
    m_viewArbitrary = new ViewArbitrary(m_funcSourLevel->arbitraryPage(), screen);
    m_viewPulse = new ViewPulseWaveform(
        *m_engine.state, m_funcSourPulse, m_engine.basic, m_engine.model, screen);
    m_viewSine = new ViewSineWaveform(
        *m_engine.state, m_funcSourSine, m_engine.basic, m_engine.model, screen);
    m_funcSourMore = new FuncSourMore(screen);
    m_funcAcquire = new FuncAcquire(screen);
    m_funcData = new FuncData(screen);
    m_funcDisplay = new FuncDisplay(screen);
    m_viewSourceMore = new ViewSourceMore(m_funcSourMore, screen);
    m_viewAcquire = new ViewAcquire(m_funcAcquire, screen);
    m_viewData = new ViewData(m_funcData, screen);
    m_viewMore = new ViewMore(m_funcDisplay, screen);
    m_funcProgExecute = new FuncProgExecute(screen);
    m_funcProgTrigger = new FuncProgTrigger(screen);
    m_viewProgram = new ViewProgram(m_funcProgExecute, screen);
    m_viewTrigger = new ViewTrigger(m_funcProgTrigger, screen);
}

void MeasurePages::createLayout(QWidget *screen)
{
    // m_viewSet is listed first, so the view stack opens on the same view m_sourceView holds.
    m_viewStack = stackOf(screen,
        { m_viewSet,
            m_viewArbitrary,
            m_viewPulse,
            m_viewSine,
            m_viewSourceMore,
            m_viewProgram,
            m_viewMore,
            m_viewAcquire,
            m_viewData,
            m_viewTrigger });
    m_keyStack = stackOf(screen,
        { m_funcSourMode,
            m_funcSourRange,
            m_funcSourPulse,
            m_funcSourSine,
            m_funcSourMore,
            m_funcSourLevel,
            m_funcAcquire,
            m_funcData,
            m_funcDisplay,
            m_funcSourMemory,
            m_funcProgExecute,
            m_funcProgTrigger });
    // The key stack opens on the level page, not on the mode page listed first.
    m_keyStack->setCurrentWidget(m_funcSourLevel);
}

void MeasurePages::createConnections()
{
    // An absent engine object leaves its handlers unconnected, and the keys keep the state set at
    // construction.
    if (vek::Status *status = m_engine.status)
        NewestValues::follow(status, &vek::Status::linkChanged, this, &MeasurePages::onLinkChange);
    if (vek::Basic *basic = m_engine.basic) {
        NewestValues::follow(
            basic, &vek::Source::voltageExternalChanged, m_viewSet, &ViewSet::onCvExternalUiChange);
        NewestValues::follow(
            basic, &vek::Basic::msyncStateUiChanged, this, &MeasurePages::onMSyncStateChange);
    }
    if (vek::AcquireTrigger *acquire = m_engine.acquire) {
        NewestValues::follow(
            acquire, &vek::AcquireTrigger::measInitiated, this, &MeasurePages::onMeasInitiate);
        // An immediate and a triggered measurement take the same key state.
        NewestValues::follow(
            acquire, &vek::AcquireTrigger::measImmediated, this, &MeasurePages::onMeasTrigger);
        NewestValues::follow(
            acquire, &vek::AcquireTrigger::measTriggered, this, &MeasurePages::onMeasTrigger);
        NewestValues::follow(
            acquire, &vek::AcquireTrigger::measUiAborted, this, &MeasurePages::onMeasAbort);
        // Completion is handled like an abort: the keys return to idle.
        NewestValues::follow(
            acquire, &vek::AcquireTrigger::measUiComplete, this, &MeasurePages::onMeasAbort);
    }
    // Each lambda binds the shared flag its view's sync report writes, so one onSyncChange serves
    // the link and both views.
    connect(m_viewSine, &ViewSineWaveform::SyncChanged, this, [this](bool on) {
        onSyncChange(&s_sineSync, on);
    });
    connect(m_viewPulse, &ViewPulseWaveform::SyncChanged, this, [this](bool on) {
        onSyncChange(&s_pulseSync, on);
    });

    connect(m_funcSourLevel, &FuncSourLevel::tableClicked, this, &MeasurePages::onTableClicked);
    // Each level-page signal is paired with the object name of the basic-page key it clicks; a
    // name must match a FuncButton's object name, or onLevelKeyClicked finds nothing to click.
    const std::pair<void (FuncSourLevel::*)(bool), const char *> levelKeys[] = {
        { &FuncSourLevel::slewRateClicked, "slewRate" },
        { &FuncSourLevel::oppClicked, "opp" },
        { &FuncSourLevel::uvpClicked, "uvp" },
    };
    for (const auto &levelKey : levelKeys) {
        // The name is captured by value, so each connection keeps its own row's name.
        connect(m_funcSourLevel, levelKey.first, this, [this, name = levelKey.second] {
            onLevelKeyClicked(name);
        });
    }
}

void MeasurePages::showBarKeyPage(BarKey key)
{
    // Range shows its page with the remembered source view.
    if (key == BarKey::SourceRange) {
        // Range does not change the remembered view; it only shows it beside the range page.
        showPageAndView(m_funcSourRange, m_sourceView);
        return;
    }
    // The other keys' pages and views, and whether the view becomes the remembered source view;
    // null: the level view, which is the basic settings view as far as memory goes.
    const struct
    {
        BarKey key;
        QWidget *page;
        QWidget *view;
        bool remembered;
    } navigation[] = {
        { BarKey::SourceMode, m_funcSourMode, m_viewSet, true },
        { BarKey::SourceMore, m_funcSourMore, m_viewSourceMore, false },
        { BarKey::SourcePulse, m_funcSourPulse, m_viewPulse, true },
        { BarKey::SourceSine, m_funcSourSine, m_viewSine, true },
        { BarKey::SourceLevel, m_funcSourLevel, nullptr, true },
        { BarKey::SourceMemory, m_funcSourMemory, nullptr, true },
        { BarKey::Acquire, m_funcAcquire, m_viewAcquire, false },
        { BarKey::Data, m_funcData, m_viewData, false },
        { BarKey::Display, m_funcDisplay, m_viewMore, false },
        { BarKey::ProgExecute, m_funcProgExecute, m_viewProgram, false },
        { BarKey::ProgTrigger, m_funcProgTrigger, m_viewTrigger, false },
    };
    // The table covers every BarKey except SourceRange, which is handled above, so each key finds
    // exactly one row.
    for (const auto &row : navigation) {
        if (row.key != key)
            continue;
        // For example, SourcePulse remembers m_viewPulse, and SourceLevel remembers m_viewSet even
        // while levelView shows the arbitrary table, so a later Range shows the basic settings.
        if (row.remembered)
            m_sourceView = row.view ? row.view : m_viewSet;
        showPageAndView(row.page, row.view ? row.view : levelView());
        return;
    }
}

void MeasurePages::showKeyColumn(bool open)
{
    // Undoes hideKeyColumn, which may have hidden the column.
    m_keyStack->setVisible(true);
    // Closed, the key column keeps no width: its keys would show as thin coloured strips.
    m_keyStack->setMaximumWidth(open ? 64 : 0);
    // Closing the column gives the view stack 15 more pixels (70 to 85).
    m_viewStack->setMaximumHeight(open ? 70 : 85);
}

void MeasurePages::hideKeyColumn()
{
    m_keyStack->hide();
    m_viewStack->setMaximumHeight(66);
}

void MeasurePages::showRememberedSource()
{
    // The page comes from m_sourceView: the pulse and sine views bring their own pages, and any
    // other view brings the level page.
    showPageAndView(rememberedSourcePage(), m_sourceView);
}

void MeasurePages::showProgramRun()
{
    showPageAndView(m_funcProgExecute, m_viewProgram);
}

void MeasurePages::showSourceView(vek::SourceMode mode)
{
    // CC keeps whatever view was remembered; for example, with the sine view remembered, switching
    // to CR remembers and shows the pulse view.
    switch (mode) {
    case KeywordBridge_CcCrCvCpArb::CC:
        break;
    case KeywordBridge_CcCrCvCpArb::CR:
        if (m_sourceView == m_viewSine)
            m_sourceView = m_viewPulse;
        break;
    default:
        m_sourceView = m_viewSet;
        break;
    }
    // Only the view stack switches; the key page shown stays as it was.
    m_viewStack->setCurrentWidget(m_sourceView);
}

bool MeasurePages::rangeKeysAvailable() const
{
    // Reads the range page's two enable flags directly: true when either a current or a voltage
    // range can be chosen.
    return m_funcSourRange->m_currRangeEnable || m_funcSourRange->m_voltRangeEnable;
}

void MeasurePages::showCurrentRange(
    vek::SourceCurrentRange range, vek::SourceCurrentRange panelRange)
{
    // The three source views show the range in use, while the range page shows panelRange.
    m_viewSet->viewCurrRange(range);
    m_viewPulse->viewCurrRange(range);
    m_viewSine->viewCurrRange(range);
    m_funcSourRange->viewCurrRange(panelRange);
}

void MeasurePages::showVoltageRange(vek::SourceVoltageRange range)
{
    // Only the settings view and the range page take the voltage range; the pulse and sine views
    // get none.
    m_viewSet->viewVoltRange(range);
    m_funcSourRange->viewVoltRange(range);
}

void MeasurePages::setKeyLockMode()
{
    // The key stack is brought to the preset page before it switches form, so the locked form is
    // the page on show; the view stack is left as it is.
    m_keyStack->setCurrentWidget(m_funcSourMemory);
    m_funcSourMemory->setKeyLockMode();
}

void MeasurePages::clearKeyLockMode()
{
    // The preset page stays on show after leaving its key-lock form.
    m_funcSourMemory->clearKeyLockMode();
}

void MeasurePages::showPageAndView(QWidget *page, QWidget *view)
{
    // The key stack and the view stack switch together; every call site passes widgets built in
    // createWidgets.
    m_keyStack->setCurrentWidget(page);
    m_viewStack->setCurrentWidget(view);
}

QWidget *MeasurePages::levelView() const
{
    // Follows whichever page the level key column is showing.
    if (m_funcSourLevel->isBasicPage())
        return m_viewSet;
    return m_viewArbitrary;
}

QWidget *MeasurePages::rememberedSourcePage() const
{
    if (m_sourceView == m_viewPulse)
        return m_funcSourPulse;
    if (m_sourceView == m_viewSine)
        return m_funcSourSine;
    // The basic settings, the arbitrary table and every non-source view all map to the level page.
    return m_funcSourLevel;
}

void MeasurePages::onTableClicked(bool checked)
{
    // An unchecked table key, or any mode but ARB, leaves the pages as they are.
    if (!checked || m_engine.state->functionMode() != KeywordBridge_CcCrCvCpArb::ARB)
        return;
    // The page and the view switch together, so levelView returns the arbitrary view from then on.
    m_funcSourLevel->selectArbitraryPage();
    m_viewStack->setCurrentWidget(m_viewArbitrary);
}

void MeasurePages::onLevelKeyClicked(const char *basicKey)
{
    // The basic page is selected first, so the clicked key belongs to the page on show.
    m_funcSourLevel->selectBasicPage();
    // findChild searches the page's descendants by object name; if no key is found, the click is
    // skipped, but the view still switches.
    if (auto *key = m_funcSourLevel->basicPage()->findChild<FuncButton *>(QLatin1String(basicKey)))
        key->click();
    m_viewStack->setCurrentWidget(m_viewSet);
}

void MeasurePages::onLinkChange(bool on)
{
    onSyncChange(&s_linkOn, on);
}

void MeasurePages::onSyncChange(bool *condition, bool on)
{
    *condition = on;
    const bool allowed = s_linkOn && !s_sineSync && !s_pulseSync;
    if (allowed) {
        // Only the sync key comes back; the load keys come back through onMSyncStateChange.
        m_funcSourMore->m_syncEnableButton->setEnabled(true);
    } else {
        m_funcSourMore->m_syncEnableButton->setEnabled(false);
        m_funcSourMore->m_loadOnButton->setEnabled(false);
        m_funcSourMore->m_loadOffButton->setEnabled(false);
        if (m_engine.basic)
            m_engine.basic->setMSyncState(false);
    }

    const vek::AcquireTrigger *acquire = m_engine.acquire;
    // The acquisition m-sync key also needs the MSync trigger source and an initiated acquisition.
    m_funcAcquire->m_msyncButton->setEnabled(acquire
        && acquire->triggerSources().testFlag(ioc::IoControl::tasMSync) && acquire->isInitiated()
        && allowed);
}

void MeasurePages::onMSyncStateChange(bool on)
{
    // The load on and off keys are usable only while m-sync is on.
    m_funcSourMore->m_syncEnableButton->setChecked(on);
    m_funcSourMore->m_loadOnButton->setEnabled(on);
    m_funcSourMore->m_loadOffButton->setEnabled(on);
}

void MeasurePages::setAcquireKeys(bool edit, bool initiate, bool abort, bool msync, bool trigger)
{
    m_funcAcquire->m_editButton->setEnabled(edit);
    m_funcAcquire->m_initiateButton->setEnabled(initiate);
    m_funcAcquire->m_abortButton->setEnabled(abort);
    m_funcAcquire->m_msyncButton->setEnabled(msync);
    m_funcAcquire->m_triggerButton->setEnabled(trigger);
}

void MeasurePages::onMeasInitiate()
{
    // Without an acquire object the source flags are empty, so the m-sync and trigger keys stay
    // off. For example, with tasBus alone only the abort and trigger keys are enabled.
    const auto sources = m_engine.acquire ? m_engine.acquire->triggerSources()
                                          : vek::AcquireTrigger::TrigAcquireSources();
    const bool link = m_engine.status && m_engine.status->linkOn();
    setAcquireKeys(false,
        false,
        true,
        sources.testFlag(ioc::IoControl::tasMSync) && link,
        sources.testFlag(ioc::IoControl::tasBus));
    // Values stay locked from initiation until an abort or completion.
    m_viewAcquire->setValueLock(true);
    // Initiation is not yet measuring; only a trigger reports true.
    Q_EMIT measuringChanged(false);
}

void MeasurePages::onMeasTrigger()
{
    // Once triggered, abort is the only key left.
    setAcquireKeys(false, false, true, false, false);
    m_viewAcquire->setValueLock(true);
    Q_EMIT measuringChanged(true);
}

void MeasurePages::onMeasAbort()
{
    // Editing and initiating return; abort, m-sync and trigger go off.
    setAcquireKeys(true, true, false, false, false);
    m_viewAcquire->setValueLock(false);
    Q_EMIT measuringChanged(false);
}
