#pragma once

#include "engine/Source.h"
#include "engine/Status.h"
#include "gui/shell/MeasurePages.h"
#include "gui/shell/MeasureStatusRow.h"
#include "gui/shell/PanelEngine.h"

#include <QWidget>

#include <memory>

class Chart;
class MeasureMachines;
class MeasureReadouts;
class Meter;
class QStateMachine;
class Ui_PictMeasure;

namespace ioc {
struct TRACE_DATA;
}

// The home screen: the status row and indicator icons, the meter or chart page above one settings
// view, and one soft-key page at the right; it builds them as its parts (MeasureStatusRow,
// MeasureReadouts, MeasurePages) with the state machines that follow the engine's mode, waveform
// and load (MeasureMachines). It holds no instrument state, and tells the main window by its
// signals which menu keys to offer and what the program editor is to follow. GUI thread only.
class PictMeasure : public QWidget
{
    Q_OBJECT

public:
    enum MenuMode { Source = 0, Measure = 1, Program = 2, System = 3 };
    using BarKey = MeasurePages::BarKey;

    // parent: the main window, which owns the menu bar and connects its keys and this screen's
    // signals.
    PictMeasure(QWidget *parent, const PanelEngine &engine);
    ~PictMeasure() override;

    // A bar key was clicked: its soft-key page and view are shown.
    void showBarKeyPage(BarKey key) { m_pages->showBarKeyPage(key); }

    // The main window opens, closes or changes the soft-key bar: menu is the menu asked for,
    // current the one the bar showed.
    void viewSubFuncKey(bool show, MenuMode menu, MenuMode current);
    // The preset page in and out of its key-lock form (panel locked at level 1).
    void setKeyLockMode() { m_pages->setKeyLockMode(); }
    void clearKeyLockMode() { m_pages->clearKeyLockMode(); }

    Meter *meter() const;
    Chart *chart() const;
    const Ui_PictMeasure *form() const { return ui.get(); }
    QStackedWidget *viewStack() const { return m_pages->viewStack(); }
    QStackedWidget *keyStack() const { return m_pages->keyStack(); }
    QStackedWidget *displayStack() const;
    FuncSourLevel *levelPage() const { return m_pages->levelPage(); }
    FuncSourRange *rangePage() const { return m_pages->rangePage(); }
    FuncSourMemory *memoryPage() const { return m_pages->memoryPage(); }
    FuncDisplay *displayPage() const { return m_pages->displayPage(); }
    ViewSet *viewSet() const { return m_pages->viewSet(); }
    ViewPulseWaveform *pulseView() const { return m_pages->pulseView(); }
    ViewSineWaveform *sineView() const { return m_pages->sineView(); }

    // Whether the alarm text is shown: the indicators stay hidden meanwhile.
    bool isAlarmMode() const { return m_statusRow->isAlarmShown(); }
    // The function-mode, waveform and load machines (they have no parent widget).
    QList<QStateMachine *> stateMachines() const;
    // The main window shows a protection alarm: the sentence naming the protections goes into the
    // message box, and the soft keys and indicators are hidden until clearAlarmMode().
    void viewAlarmMode(vek::Status::StatusProtections protections);
    void clearAlarmMode() { m_statusRow->clearAlarm(); }

Q_SIGNALS:
    // The menu bar's keys the present mode and waveform offer: the waveform column (Sine, Pulse),
    // Sine alone, and Range.
    void waveformKeysEnabled(bool enable);
    void sineKeyEnabled(bool on);
    void rangeKeyEnabled(bool enable);
    // A program started (true) or ended.
    void programActiveChanged(bool running);
    // What the program editor follows: the mode shown (CC+CV as CC, CR+CV as CR) and the ranges.
    void ccModeShown();
    void crModeShown();
    void cvModeShown();
    void cpModeShown();
    void currRangeShown();
    void voltRangeShown(vek::SourceVoltageRange range);

public Q_SLOTS:
    // The status row's reports, from the main window or the engine.
    void onViewLanChange(const zostd::INetworkInfo *ni, unsigned)
    {
        m_statusRow->onViewLanChange(ni);
    }
    void onViewScpiErrorChange() { m_statusRow->onViewScpiErrorChange(); }
    void onViewRemoteChange(bool show) { m_statusRow->onViewRemoteChange(show); }
    void onViewKeyLockChange(bool show, int level)
    {
        m_statusRow->onViewKeyLockChange(show, level);
    }
    void onViewSensingChange(bool on) { showIndicator(MeasureStatusRow::Sensing, on); }
    void onViewMeasureChange(bool on) { showIndicator(MeasureStatusRow::Measuring, on); }
    void onCutoffEnableChange() { m_statusRow->onCutoffEnableChange(); }
    void onCutoffETimeOccurred(unsigned cutoff)
    {
        showIndicator(MeasureStatusRow::CutoffTime, cutoff != 0);
    }
    void onCutoffVoltageOccurred(unsigned cutoff)
    {
        showIndicator(MeasureStatusRow::CutoffVolt, cutoff != 0);
    }
    void onCutoffCapacityOccurred(unsigned cutoff)
    {
        showIndicator(MeasureStatusRow::CutoffCap, cutoff != 0);
    }
    void onCutoffEnergyOccurred(unsigned cutoff)
    {
        showIndicator(MeasureStatusRow::CutoffEner, cutoff != 0);
    }
    void onOutputExternalUiChange(bool status, bool logicPositive)
    {
        m_statusRow->onOutputExternalUiChange(status, logicPositive);
    }
    void onStateIdle();
    void onStateActive();
    void onCurrRangeChange(vek::SourceCurrentRange range, vek::SourceCurrentRange panelRange);
    void onVoltRangeChange(vek::SourceVoltageRange range);

    // Engine reports that move the state machines.
    void onOperationModeChange(vek::SourceMode mode, bool cvOption);
    void onWaveformStateChange(int state); // 1 pulse, 2 sine, else normal
    void onOutputShortChange(bool on);
    void onOutputChange(bool on);
    // The main window shows a protection alarm: the load counts as off.
    void onAlarmUiChange() { onOutputChange(false); }
    // The meter, then the chart read the record.
    void onMonitorUpdate(const ioc::TRACE_DATA &meas);
    // The mutual-sync link came up or went down (the status object's report, or a direct call).
    void EnSyncChange(bool Val) { m_pages->onLinkChange(Val); }
    void onMSyncStateChange(bool on) { m_pages->onMSyncStateChange(on); }

private:
    void createWidgets();
    void createLayout();
    void createStates();
    void createConnections();
    void showIndicator(MeasureStatusRow::Indicator indicator, bool on)
    {
        m_statusRow->showIndicator(indicator, on);
    }

    // Declared in the order they are built; destroyed the other way round, the machines first, all
    // before the widgets.
    const std::unique_ptr<Ui_PictMeasure> ui;
    const PanelEngine m_engine;
    std::unique_ptr<MeasureStatusRow> m_statusRow;
    std::unique_ptr<MeasurePages> m_pages;
    std::unique_ptr<MeasureReadouts> m_readouts;
    std::unique_ptr<MeasureMachines> m_machines;
    MenuMode m_storedMenu = Source; // the last menu other than System
};
