#pragma once

#include "engine/LoadState.h"
#include "engine/Status.h"
#include "gui/shell/PanelEngine.h"

#include <QObject>

#include <array>

class QLabel;
class Ui_PictMeasure;

namespace zostd {
class INetworkInfo;
}

// The measurement screen's status and message rows, bound to the screen's form: the mode and
// range tiles, the remote, key-lock and LAN tiles, the indicator icons with the error badge, and
// the message box that names a protection alarm. While the alarm is shown the icons stay hidden;
// each remembers whether it is to come back. It follows the engine's cut-off, sensing, external
// load and LAN reports itself. GUI thread only.
class MeasureStatusRow : public QObject
{
    Q_OBJECT

public:
    // The icons an alarm hides, each with the flag that says whether it comes back after it.
    enum Indicator {
        CutoffEnabled,
        CutoffTime,
        CutoffVolt,
        CutoffCap,
        CutoffEner,
        Measuring,
        ProgramActive,
        Sensing,
        ExtLoad,
        Sine,
        Pulse,
        ErrorCount,
        IndicatorCount
    };

    // form: the screen's, whose widgets the screen owns; engine: the screen's engine objects.
    // The error badge shows the queue's count; the other icons start hidden.
    MeasureStatusRow(const Ui_PictMeasure &form, const PanelEngine &engine);

    // The mode tile's text and colour.
    void showMode(const QString &text, const QString &style);
    // The current-range tile's colour: by range in CR, red in every other mode.
    void styleCurrentRange(bool cr, vek::SourceCurrentRange range);
    // A range tile's text is the full scale of the range in use; "*" marks a current range that
    // differs from the one chosen on the panel.
    void showCurrentRange(vek::SourceCurrentRange range, vek::SourceCurrentRange panelRange);
    void showVoltageRange(vek::SourceVoltageRange range);
    void showWaveform(bool pulse, bool sine);
    // Writes the icon's flag; shows the icon when on and no alarm is shown, hides it when off.
    void showIndicator(Indicator indicator, bool on);

    // Whether the alarm text is shown.
    bool isAlarmShown() const { return m_alarmShown; }
    void showAlarm(vek::Status::StatusProtections protections);
    // The hidden icons come back; the error badge with the count of now.
    void clearAlarm();

    void onViewLanChange(const zostd::INetworkInfo *ni);
    // count() reads the queue under its own lock: errors are queued and read in other threads.
    void onViewScpiErrorChange();
    void onViewRemoteChange(bool show);
    // A level outside 1 to 3 shows no key-lock icon.
    void onViewKeyLockChange(bool show, int level);
    // Shown while any of the four cut-offs is enabled.
    void onCutoffEnableChange();
    void onOutputExternalUiChange(bool status, bool logicPositive);

private:
    void createConnections();
    void showInitialIcons();
    QLabel *icon(Indicator indicator) const;

    const Ui_PictMeasure &ui;
    const PanelEngine m_engine;
    bool m_alarmShown = false;
    std::array<bool, IndicatorCount> m_restore {};
};
