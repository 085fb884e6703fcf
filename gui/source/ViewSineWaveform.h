#pragma once

#include "keywords/KeywordsSource.h"

#include <QWidget>

class FuncSourSine;
class ModelInformation;
class Ui_ViewSineWaveform;
namespace vek {
class LoadState;
class Basic;
} // namespace vek

// The sine settings view of the measurement screen: the steady current, the sine amplitude
// (peak to peak) and its frequency. Every commit or step of an entry goes to the engine at
// once; the entries show only what the engine reports back. Above 1 kHz the frequency moves
// only through 1, 2, 5 and 10 kHz. GUI thread only.
class ViewSineWaveform : public QWidget
{
    Q_OBJECT

public:
    // state (the load's mode and ranges) must outlive the view; basic and model not
    // owned; either may be null (then the entries send nothing).
    ViewSineWaveform(const vek::LoadState &state,
        FuncSourSine *keys,
        vek::Basic *basic,
        const ModelInformation *model,
        QWidget *parent = nullptr);
    ~ViewSineWaveform() override;

    Ui_ViewSineWaveform *form() const { return ui; }

    // Current and amplitude limits for a current range, in CC only.
    void viewCurrRange(KeywordBridge_LowMedHigh::values range);

public Q_SLOTS:
    void onCurrentValueChange(double amps);
    void onAmplitudeChange(double amps);
    void onFrequencyChange(double hertz);
    // 0 none, 1 pulse, 2 sine.
    void onSineStateChange(int mode);

Q_SIGNALS:
    // True while the sine waveform is on; emitted on every waveform change.
    void SyncChanged(bool sync);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createConnections();

    Ui_ViewSineWaveform *ui;
    FuncSourSine *m_keys;
    const vek::LoadState &m_state;
    vek::Basic *m_basic;
    const ModelInformation *m_model;
};
