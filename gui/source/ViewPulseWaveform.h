#pragma once

#include "keywords/KeywordsSource.h"

#include <QWidget>

class FuncSourPulse;
class ModelInformation;
class Ui_ViewPulseWaveform;
namespace vek {
class LoadState;
class Basic;
} // namespace vek

// The pulse settings view of the measurement screen: in CC the steady current, the pulse level
// ("Depth") as a value and as a percentage of the steady level, and the slew rate; in CR the
// same with conductances; then the frequency or its period and the duty cycle or the high time.
// Every commit or step of an entry goes to the engine at once; the entries show only what the
// engine reports back. The period and the high time are read-outs whose Up and Down step the
// frequency and the duty. GUI thread only.
class ViewPulseWaveform : public QWidget
{
    Q_OBJECT

public:
    // state (the load's mode and ranges) must outlive the view; basic and model not
    // owned; either may be null (then the entries send nothing).
    ViewPulseWaveform(const vek::LoadState &state,
        FuncSourPulse *keys,
        vek::Basic *basic,
        const ModelInformation *model,
        QWidget *parent = nullptr);
    ~ViewPulseWaveform() override;

    Ui_ViewPulseWaveform *form() const { return ui; }

    // Entry limits for a current range (Low 0, Medium 1, High 2) in CC or CR; else nothing.
    void viewCurrRange(KeywordBridge_LowMedHigh::values range);

public Q_SLOTS:
    void onCcModeUiChange();
    void onCrModeUiChange();
    void onCurrentValueChange(double amps);
    void onSlewRateChange(double ampsPerUs);
    void onCurrentValuePulseChange(double amps);
    void onConductanceValueChange(double siemens);
    void onConductanceValuePulseChange(double siemens);
    // 0 none, 1 pulse, 2 sine.
    void onPulseStateChange(int mode);
    void onPulseFrequencyChange(double hertz);
    void onPulseDutyCycleChange(double percent);

Q_SIGNALS:
    // True while the pulse waveform is on; emitted on every waveform change.
    void SyncChanged(bool sync);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void activePulseFrequency(bool showPeriod);
    void activePulseDuty(bool showHighTime);
    double currentDepthPercent() const;
    double conductanceDepthPercent() const;
    void createConnections();
    void connectKeys();
    void showHighTime();
    void showCcRows(bool cc);

    Ui_ViewPulseWaveform *ui;
    FuncSourPulse *m_keys;
    const vek::LoadState &m_state;
    vek::Basic *m_basic;
    const ModelInformation *m_model;
};
