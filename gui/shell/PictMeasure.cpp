/*
 * The home screen first builds its status row, pages and readouts. It then places their stacks in
 * the form's layouts, and finally builds and starts the state machines over the row and pages.
 * Status and range reports are handled here. Mode, waveform, short-circuit and load reports only
 * move the machines, and monitor records go to the readouts. The machines' key and mode signals
 * are forwarded as this screen's own signals. viewSubFuncKey keeps m_storedMenu so that closing
 * System brings back the earlier menu's display.
 */
#include "gui/shell/PictMeasure.h"

#include "engine/AcquireTrigger.h"
#include "engine/Basic.h"
#include "gui/shell/MeasureMachines.h"
#include "gui/shell/MeasureReadouts.h"
#include "gui/shell/Ui_PictMeasure.h"
#include "gui/toolkit/Meter.h"
#include "gui/toolkit/NewestValues.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The names the engine's reports carry their values by across threads.
void registerReportTypes()
{
    // Each value type is registered under the name its report signals use, so queued connections
    // can carry it between threads.
    qRegisterMetaType<KeywordBridge_LowMedHigh::values>("SourceCurrentRange");
    qRegisterMetaType<KeywordBridge_LowHigh::values>("SourceVoltageRange");
    qRegisterMetaType<KeywordBridge_CcCrCvCpArb::values>("SourceMode");
    qRegisterMetaType<vek::AcquireTrigger::displayItems>("displayItems");
    qRegisterMetaType<vek::Status::StatusOperation>("StatusOperation");
}

} // namespace

PictMeasure::PictMeasure(QWidget *parent, const PanelEngine &engine)
    : QWidget(parent)
    , ui(std::make_unique<Ui_PictMeasure>())
    , m_engine(engine)
{
    // Registration comes before any connection is made.
    registerReportTypes();
    // setupUi must run before createWidgets: the status row binds to the form's widgets, and
    // createLayout adds to the form's layouts.
    ui->setupUi(this);
    createWidgets();
    createLayout();
    createStates();
    // The machines must exist before they are connected, and they start only after every
    // connection is in place.
    createConnections();
    m_machines->start();
}

// Defined here so that the forward-declared part types are complete where their unique_ptrs are
// destroyed.
PictMeasure::~PictMeasure() = default;

void PictMeasure::createWidgets()
{
    // The readouts take the pages' display page, so the pages are built before them.
    m_statusRow = std::make_unique<MeasureStatusRow>(*ui, m_engine);
    m_pages = std::make_unique<MeasurePages>(this, m_engine);
    m_readouts = std::make_unique<MeasureReadouts>(this, m_pages->displayPage(), m_engine);
}

void PictMeasure::createLayout()
{
    // The readouts' stack and the settings view stack share SetLayout, while the key column goes
    // into the horizontal layout.
    ui->SetLayout->addWidget(m_readouts->stack());
    ui->SetLayout->addWidget(m_pages->viewStack());
    ui->horizontalLayout->addWidget(m_pages->keyStack());
}

void PictMeasure::createStates()
{
    // The machines hold the status row and pages, which are built first and, by the member order,
    // destroyed after the machines.
    m_machines = std::make_unique<MeasureMachines>(m_engine, *m_statusRow, *m_pages);
}

void PictMeasure::createConnections()
{
    // Either engine object may be absent; its reports are then simply not followed.
    if (vek::Status *status = m_engine.status) {
        NewestValues::follow(status, &vek::Status::stateProgIdle, this, &PictMeasure::onStateIdle);
        // A running, paused or waiting program all count as active, and only idle clears the
        // indicator.
        NewestValues::follow(
            status, &vek::Status::stateProgRunning, this, &PictMeasure::onStateActive);
        NewestValues::follow(
            status, &vek::Status::stateProgPause, this, &PictMeasure::onStateActive);
        NewestValues::follow(
            status, &vek::Status::stateProgWaiting, this, &PictMeasure::onStateActive);
    }
    if (vek::Basic *basic = m_engine.basic) {
        NewestValues::follow(
            basic, &vek::Source::currRangeChanged, this, &PictMeasure::onCurrRangeChange);
        NewestValues::follow(
            basic, &vek::Source::voltRangeChanged, this, &PictMeasure::onVoltRangeChange);
    }
    connect(
        m_pages.get(), &MeasurePages::measuringChanged, this, &PictMeasure::onViewMeasureChange);

    // The machines' reports are this screen's.
    const std::pair<void (MeasureMachines::*)(bool), void (PictMeasure::*)(bool)> keys[] = {
        { &MeasureMachines::waveformKeysEnabled, &PictMeasure::waveformKeysEnabled },
        { &MeasureMachines::sineKeyEnabled, &PictMeasure::sineKeyEnabled },
        { &MeasureMachines::rangeKeyEnabled, &PictMeasure::rangeKeyEnabled },
    };
    // Each pair connects a machines signal to this screen's signal of the same signature, so the
    // report passes straight through.
    for (const auto &key : keys)
        connect(m_machines.get(), key.first, this, key.second);
    const std::pair<void (MeasureMachines::*)(), void (PictMeasure::*)()> modes[] = {
        { &MeasureMachines::ccModeShown, &PictMeasure::ccModeShown },
        { &MeasureMachines::crModeShown, &PictMeasure::crModeShown },
        { &MeasureMachines::cvModeShown, &PictMeasure::cvModeShown },
        { &MeasureMachines::cpModeShown, &PictMeasure::cpModeShown },
    };
    for (const auto &mode : modes)
        connect(m_machines.get(), mode.first, this, mode.second);
}

Meter *PictMeasure::meter() const
{
    return m_readouts->meter();
}

Chart *PictMeasure::chart() const
{
    return m_readouts->chart();
}

QStackedWidget *PictMeasure::displayStack() const
{
    return m_readouts->stack();
}

QList<QStateMachine *> PictMeasure::stateMachines() const
{
    return m_machines->machines();
}

void PictMeasure::viewSubFuncKey(bool show, MenuMode menu, MenuMode current)
{
    m_pages->showKeyColumn(show);
    // Closed, the key column keeps its 5 pixels as a black rim: the keys themselves would show
    // there as thin coloured strips.
    ui->horizontalLayout->setContentsMargins(0, 0, show ? 0 : 5, 0);

    // Closing System returns to the menu shown before it, with that menu's display.
    switch (!show && menu == System ? m_storedMenu : menu) {
    // Source and Program show the meter and keep the settings view visible whether the bar opens
    // or closes.
    case Source:
    case Program:
        m_readouts->showMeter();
        m_pages->viewStack()->setVisible(true);
        break;
    case Measure:
        // Closed, the settings view goes and the chart takes its room.
        m_readouts->showChart();
        m_pages->viewStack()->setVisible(show);
        break;
    // Opening System leaves the display as it is.
    case System:
        break;
    }

    // The page restore likewise follows the stored menu: closing System while Source is stored
    // shows the remembered source page.
    if (!show && current == System)
        current = m_storedMenu;
    if (!show && current == Source)
        m_pages->showRememberedSource();
    else if (!show && current == Program)
        m_pages->showProgramRun();
    // System is never stored, so m_storedMenu always holds Source, Measure or Program.
    if (current != System)
        m_storedMenu = current;
}

void PictMeasure::viewAlarmMode(vek::Status::StatusProtections protections)
{
    // The key column and the large meter font are dropped before the status row swaps the icons
    // for the alarm sentence.
    m_pages->hideKeyColumn();
    m_readouts->meter()->viewMeasLargeFont(false);
    m_statusRow->showAlarm(protections);
}

void PictMeasure::onStateIdle()
{
    m_statusRow->showIndicator(MeasureStatusRow::ProgramActive, false);
    Q_EMIT programActiveChanged(false);
}

void PictMeasure::onStateActive()
{
    Q_EMIT programActiveChanged(true);
    m_statusRow->showIndicator(MeasureStatusRow::ProgramActive, true);
}

void PictMeasure::onCurrRangeChange(
    vek::SourceCurrentRange range, vek::SourceCurrentRange panelRange)
{
    // The pages bound the range to the engine's present mode.
    m_machines->showLive([&] {
        m_pages->showCurrentRange(range, panelRange);
        Q_EMIT currRangeShown();
        m_statusRow->showCurrentRange(range, panelRange);
    });
}

void PictMeasure::onVoltRangeChange(vek::SourceVoltageRange range)
{
    m_machines->showLive([&] {
        m_pages->showVoltageRange(range);
        Q_EMIT voltRangeShown(range);
        m_statusRow->showVoltageRange(range);
    });
}

void PictMeasure::onOperationModeChange(vek::SourceMode mode, bool cvOption)
{
    // The machines were built over the status row and pages, so these reports reach the display
    // only through them.
    m_machines->onModeReport(mode, cvOption);
}

void PictMeasure::onWaveformStateChange(int state)
{
    m_machines->onWaveformReport(state);
}

void PictMeasure::onOutputShortChange(bool on)
{
    m_machines->onShortReport(on);
}

void PictMeasure::onOutputChange(bool on)
{
    m_machines->onLoadReport(on);
}

void PictMeasure::onMonitorUpdate(const ioc::TRACE_DATA &meas)
{
    m_readouts->onMonitorUpdate(meas);
}
