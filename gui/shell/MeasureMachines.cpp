#include "gui/shell/MeasureMachines.h"

#include "engine/Basic.h"
#include "gui/program/ViewProgram.h"
#include "gui/shell/MeasurePages.h"
#include "gui/shell/MeasureStatusRow.h"
#include "gui/source/FuncSourLevel.h"
#include "gui/source/FuncSourLevelBasic.h"
#include "gui/source/FuncSourMode.h"
#include "gui/source/FuncSourRange.h"
#include "gui/source/ViewPulseWaveform.h"
#include "gui/source/ViewSet.h"
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/StatusTiles.h"

#include <QCoreApplication>
#include <QSignalTransition>
#include <QState>
#include <QStateMachine>

#include <iterator>

namespace {

using Modes = KeywordBridge_CcCrCvCpArb;

// A transition on a report of its target's value only.
class ReportTransition : public QSignalTransition
{
public:
    template <typename Signal>
    ReportTransition(const MeasureMachines *machines,
        Signal report,
        const QVariant &value,
        QState *source,
        QAbstractState *target)
        : QSignalTransition(machines, report, source)
        , m_value(value)
    {
        setTargetState(target);
    }

protected:
    bool eventTest(QEvent *event) override
    {
        return QSignalTransition::eventTest(event)
            && static_cast<QStateMachine::SignalEvent *>(event)->arguments().value(0) == m_value;
    }

private:
    const QVariant m_value;
};

// The mode tile of each mode state, and the function mode whose views and pages it shows.
const struct
{
    const char *text;
    const QString *style;
    vek::SourceMode mode;
} modeTiles[] = {
    { QT_TRANSLATE_NOOP("PictMeasure", "CC"), &CC_HStatus, Modes::CC },
    { QT_TRANSLATE_NOOP("PictMeasure", "CC+CV"), &CC_HStatus, Modes::CC },
    { QT_TRANSLATE_NOOP("PictMeasure", "CR"), &CR_Status, Modes::CR },
    { QT_TRANSLATE_NOOP("PictMeasure", "CR+CV"), &CR_Status, Modes::CR },
    { QT_TRANSLATE_NOOP("PictMeasure", "CV"), &CV_HStatus, Modes::CV },
    { QT_TRANSLATE_NOOP("PictMeasure", "CP"), &CP_Status, Modes::CP },
    { QT_TRANSLATE_NOOP("PictMeasure", "ARB"), &ARB_Status, Modes::ARB },
};

// The level view and the mode and level pages name their entry of each function mode alike.
template <typename Form> void showModeOn(Form *form, vek::SourceMode mode)
{
    void (Form::*const entries[])() = {
        &Form::onCcModeUiChange,
        &Form::onCrModeUiChange,
        &Form::onCvModeUiChange,
        &Form::onCpModeUiChange,
        &Form::onArbModeUiChange,
    };
    (form->*entries[mode])();
}

// What each waveform state shows: the pulse or sine icon (external control keeps the icons,
// and the pages' load-off form, as they are), the level view's form, whether the menu bar
// offers the waveform keys (normal: in CC and CR), and the mode page's form with the load off.
enum Icons { NoIcon, PulseIcon, SineIcon, Kept };
enum Keys { KeysOff, KeysOn, KeysInCcOrCr };
const struct
{
    Icons icons;
    void (ViewSet::*levels)();
    Keys keys;
    void (FuncSourMode::*loadOffKeys)();
} waveforms[] = {
    { NoIcon, &ViewSet::onNormalUiChange, KeysInCcOrCr, &FuncSourMode::onLoadOffUiChange },
    { PulseIcon, &ViewSet::onPulseUiChange, KeysOn, &FuncSourMode::onLoadOffPulseShortUiChange },
    { SineIcon, &ViewSet::onSineUiChange, KeysOn, &FuncSourMode::onLoadOffSineUiChange },
    { NoIcon, &ViewSet::onShortUiChange, KeysOff, &FuncSourMode::onLoadOffPulseShortUiChange },
    { Kept, &ViewSet::onExternalUiChange, KeysOff, &FuncSourMode::onLoadOffUiChange },
};

} // namespace

MeasureMachines::MeasureMachines(
    const PanelEngine &engine, MeasureStatusRow &statusRow, MeasurePages &pages)
    : m_engine(engine)
    , m_state(*engine.state)
    , m_statusRow(statusRow)
    , m_pages(pages)
{
    createStates();
    createTransitions();
    createConnections();
}

MeasureMachines::~MeasureMachines()
{
    delete m_loadMachine;
    delete m_waveformMachine;
    delete m_modeMachine;
}

QList<QStateMachine *> MeasureMachines::machines() const
{
    return { m_modeMachine, m_waveformMachine, m_loadMachine };
}

void MeasureMachines::start()
{
    // A started machine enters its initial state once events are next processed: the first
    // entries (CC, normal, load on) run after the screen is built, and reports before that move
    // nothing.
    for (QStateMachine *machine : machines())
        machine->start();
}

void MeasureMachines::createStates()
{
    m_modeMachine = new QStateMachine;
    for (QState *&mode : m_modes)
        mode = new QState(m_modeMachine);
    m_waveformMachine = new QStateMachine;
    for (QState *&waveform : m_waveforms)
        waveform = new QState(m_waveformMachine);
    m_loadMachine = new QStateMachine;
    m_loadOn = new QState(m_loadMachine);
    m_loadOff = new QState(m_loadMachine);

    m_modeMachine->setInitialState(m_modes[Cc]);
    m_waveformMachine->setInitialState(m_waveforms[Normal]);
    m_loadMachine->setInitialState(m_loadOn);
}

void MeasureMachines::createTransitions()
{
    // Every mode reaches every other in one report, so the tile always shows the engine's mode.
    for (int from = 0; from < ModeCount; ++from) {
        for (int to = 0; to < ModeCount; ++to) {
            if (from != to)
                new ReportTransition(
                    this, &MeasureMachines::modeReported, to, m_modes[from], m_modes[to]);
        }
    }

    // Pulse and sine change into each other; short and external come and go by normal.
    const std::pair<Waveform, Waveform> waveformWays[] = {
        { Normal, Pulse },
        { Normal, Sine },
        { Normal, Short },
        { Normal, External },
        { Pulse, Normal },
        { Pulse, Sine },
        { Sine, Normal },
        { Sine, Pulse },
        { Short, Normal },
        { External, Normal },
    };
    for (const auto &way : waveformWays)
        new ReportTransition(this,
            &MeasureMachines::waveformReported,
            int(way.second),
            m_waveforms[way.first],
            m_waveforms[way.second]);

    new ReportTransition(this, &MeasureMachines::loadReported, false, m_loadOn, m_loadOff);
    new ReportTransition(this, &MeasureMachines::loadReported, true, m_loadOff, m_loadOn);
}

void MeasureMachines::createConnections()
{
    for (int mode = 0; mode < ModeCount; ++mode) {
        connect(m_modes[mode], &QAbstractState::entered, this, [this, mode] {
            enterMode(Mode(mode));
        });
    }
    for (int waveform = 0; waveform < WaveformCount; ++waveform) {
        connect(m_waveforms[waveform], &QAbstractState::entered, this, [this, waveform] {
            enterWaveform(Waveform(waveform));
        });
    }
    connect(m_loadOn, &QAbstractState::entered, this, &MeasureMachines::enterLoadOn);
    connect(m_loadOff, &QAbstractState::entered, this, &MeasureMachines::enterLoadOff);

    vek::Basic *basic = m_engine.basic;
    if (!basic)
        return;
    NewestValues::follow(
        basic, &vek::Source::operationModeChanged, this, &MeasureMachines::onModeReport);
    NewestValues::follow(
        basic, &vek::Basic::waveformStateUiChanged, this, &MeasureMachines::onWaveformReport);
    NewestValues::follow(
        basic, &vek::Basic::outputShortUiChanged, this, &MeasureMachines::onShortReport);
    NewestValues::follow(
        basic, &vek::Source::externalChanged, this, &MeasureMachines::onExternalReport);
    NewestValues::follow(
        basic, &vek::Source::outputUiChanged, this, &MeasureMachines::onLoadReport);
}

MeasureMachines::Mode MeasureMachines::modeState(vek::SourceMode mode, bool cvOption)
{
    // The mode state of each function mode, without and with the CV option.
    const Mode states[][2] = { { Cc, CcCv }, { Cr, CrCv }, { Cv, Cv }, { Cp, Cp }, { Arb, Arb } };
    return size_t(mode) < std::size(states) ? states[mode][cvOption] : ModeCount;
}

void MeasureMachines::onModeReport(vek::SourceMode mode, bool cvOption)
{
    const Mode state = modeState(mode, cvOption);
    if (state == ModeCount)
        return;
    if (m_mixed && m_modes[state]->active())
        enterMode(state);
    else
        Q_EMIT modeReported(state);
}

void MeasureMachines::showLive(const std::function<void()> &show)
{
    const quint64 since = liveReadsBegin();
    show();
    noteLiveMode(since);
}

void MeasureMachines::noteLiveMode(quint64 since)
{
    if (m_shown == ModeCount)
        return; // no mode entered yet: its entry reads the engine afresh
    const Mode live = modeState(m_state.functionMode(), m_state.flag(vek::LoadState::CvOption));
    // Odd: a change was being made as the reads began.
    const bool changed = since % 2 != 0 || m_state.modeChanges() != since;
    m_mixed = m_mixed || changed || m_shown != live;
}

void MeasureMachines::onWaveformReport(int state)
{
    Q_EMIT waveformReported(state == 2 ? Sine : state == 1 ? Pulse : Normal);
}

void MeasureMachines::onShortReport(bool on)
{
    Q_EMIT waveformReported(on ? Short : Normal);
}

void MeasureMachines::onExternalReport(bool enable)
{
    Q_EMIT waveformReported(enable ? External : Normal);
}

void MeasureMachines::onLoadReport(bool on)
{
    Q_EMIT loadReported(on);
}

void MeasureMachines::enterMode(Mode state)
{
    m_mixed = false;
    m_shown = state;
    const quint64 since = liveReadsBegin();
    const auto &tile = modeTiles[state];
    const vek::SourceMode mode = tile.mode;
    const bool waveformModes = mode == Modes::CC || mode == Modes::CR;
    m_statusRow.showMode(QCoreApplication::translate("PictMeasure", tile.text), *tile.style);
    m_statusRow.styleCurrentRange(mode == Modes::CR, m_state.currentRange());
    if (!waveformModes)
        m_statusRow.showWaveform(false, false);

    m_pages.showSourceView(mode);
    showModeOn(m_pages.viewSet(), mode);
    if (mode == Modes::CC)
        m_pages.programView()->onCcModeUiChange();
    else if (mode != Modes::ARB)
        m_pages.programView()->onNotCcModeUiChange();
    if (mode == Modes::CC)
        m_pages.pulseView()->onCcModeUiChange();
    else if (mode == Modes::CR)
        m_pages.pulseView()->onCrModeUiChange();
    // The program editor follows the function mode shown; it has no ARB.
    void (MeasureMachines::*const shown[])() = {
        &MeasureMachines::ccModeShown,
        &MeasureMachines::crModeShown,
        &MeasureMachines::cvModeShown,
        &MeasureMachines::cpModeShown,
        nullptr,
    };
    if (shown[mode])
        Q_EMIT(this->*shown[mode])();
    showModeOn(m_pages.modePage(), mode);
    showModeOn(m_pages.levelPage()->basicPage(), mode);
    if (mode != Modes::ARB)
        m_pages.levelPage()->selectBasicPage();
    m_pages.rangePage()->viewFuncMode(mode == Modes::CR ? Modes::CR : Modes::CC);

    // The waveform's entry again, as this mode shows it: CR has no sine, CP only external
    // control, CV shows its own external control, ARB none.
    const int waveform = activeWaveform();
    switch (mode) {
    case Modes::CC:
        enterWaveform(waveform < 0 ? Normal : Waveform(waveform));
        break;
    case Modes::CR:
        enterWaveform(waveform < 0 || waveform == Sine ? Normal : Waveform(waveform));
        break;
    case Modes::CV:
        m_pages.viewSet()->onCvExternalUiChange(m_state.flag(vek::LoadState::VoltageExternal));
        break;
    case Modes::CP:
        enterWaveform(waveform == External ? External : Normal);
        break;
    default:
        break;
    }
    if (!waveformModes)
        Q_EMIT waveformKeysEnabled(false);
    Q_EMIT rangeKeyEnabled(m_pages.rangeKeysAvailable());
    if (waveformModes)
        Q_EMIT sineKeyEnabled(mode == Modes::CC);
    noteLiveMode(since);
}

void MeasureMachines::enterWaveform(Waveform waveform)
{
    const quint64 since = liveReadsBegin();
    const auto &row = waveforms[waveform];
    if (row.icons != Kept)
        m_statusRow.showWaveform(row.icons == PulseIcon, row.icons == SineIcon);
    (m_pages.viewSet()->*row.levels)();
    const vek::SourceMode mode = m_state.functionMode();
    Q_EMIT waveformKeysEnabled(row.keys == KeysOn
        || (row.keys == KeysInCcOrCr && (mode == Modes::CC || mode == Modes::CR)));
    if (row.icons != Kept && m_loadOff->active())
        showLoadOffPages(waveform);
    noteLiveMode(since);
}

void MeasureMachines::enterLoadOn()
{
    m_pages.modePage()->onLoadOnUiChange();
    m_pages.rangePage()->onLoadOnUiChange();
}

void MeasureMachines::enterLoadOff()
{
    const int waveform = activeWaveform();
    if (waveform >= 0) // else the waveform machine is not running yet
        showLoadOffPages(Waveform(waveform));
}

int MeasureMachines::activeWaveform() const
{
    for (int waveform = 0; waveform < WaveformCount; ++waveform) {
        if (m_waveforms[waveform]->active())
            return waveform;
    }
    return -1;
}

void MeasureMachines::showLoadOffPages(Waveform waveform)
{
    (m_pages.modePage()->*waveforms[waveform].loadOffKeys)();
    m_pages.rangePage()->onLoadOffUiChange();
}
