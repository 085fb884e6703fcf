/*
 * Shows the sine waveform settings and keeps them in step with the engine. The constructor builds
 * the form, wires each entry to its engine setter and to the engine's matching report signal, and
 * then sets the frequency table, range and typing pattern. It also installs itself as event filter
 * on the three entries. The soft keys move the focus to an entry, and the event filter checks the
 * key that belongs to the focused entry. The sine on/off key's look comes only from the engine's
 * waveform state.
 */
#include "gui/source/ViewSineWaveform.h"

#include "engine/Basic.h"
#include "gui/source/FuncSourWaveform.h"
#include "gui/source/ViewFormParts.h"
#include "gui/source/ViewWaveformForms.h"
#include "gui/toolkit/FreqDoubleSpinBox.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "instrument/ModelInformation.h"

#include <QEvent>

namespace {

// Of the waveform states 0 none, 1 pulse and 2 sine, only 2 turns the sine display on.
constexpr int SineMode = 2;

// Typed frequencies: 1 and up to four zeros, 2 or 5 and up to three zeros, any other digit and
// up to two zeros; the same values the encoder reaches.
const char *const SineFrequencyPattern = "\\s*((10{0,4})|([25]0{0,3})|([346-9]0{0,2}))\\D?";

// 1 Hz steps up to 10 Hz, 10 Hz up to 100 Hz, 100 Hz up to 1 kHz; above only 1, 2, 5 and
// 10 kHz (a step landing on 3 kHz becomes 5 kHz, on 4 kHz 2 kHz, on 6 kHz 10 kHz, and on
// 9 kHz 5 kHz).
const QVector<rangeResolutionData> &frequencySteps()
{
    // The static table is built on the first call and shared by every view after that.
    static const QVector<rangeResolutionData> table = {
        { 10, 0, 0 },
        { 100, -1, 0 },
        { 1000, -2, 0 },
        { 2000, -3, 2000 },
        { 3000, -3, 5000 },
        { 4000, -3, 2000 },
        { 6000, -3, 10000 },
        { 10000, -3, 5000 },
    };
    return table;
}

} // namespace

ViewSineWaveform::ViewSineWaveform(const vek::LoadState &state,
    FuncSourSine *keys,
    vek::Basic *basic,
    const ModelInformation *model,
    QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ViewSineWaveform)
    , m_keys(keys)
    , m_state(state)
    , m_basic(basic)
    , m_model(model)
{
    ui->setupUi(this);
    createConnections();
    // The step table is set before the range, and the model's sine limits replace the form's 1 to
    // 10000 Hz only when the model reports sine support.
    ui->setFreq->setTable(frequencySteps(), 0);
    if (m_model && m_model->hasSine())
        ui->setFreq->setRange(m_model->sineMin(), m_model->sineMax());
    ui->setFreq->setRegPattern(QLatin1String(SineFrequencyPattern));
    // The view filters focus-in events on these three entries so that the soft keys follow the
    // focus.
    for (QWidget *entry :
        std::initializer_list<QWidget *> { ui->setCurrent, ui->setAmpl, ui->setFreq })
        entry->installEventFilter(this);
}

ViewSineWaveform::~ViewSineWaveform()
{
    // Runs while ui still exists, so the entries it receives are still valid.
    viewform::cutOffEntries(this);
    delete ui;
}

void ViewSineWaveform::createConnections()
{
    // With no engine, no entry sends anything and none follows the engine's reports.
    if (vek::Basic *const basic = m_basic) {
        const auto send = [this, basic](zoDoubleSpinBox *entry, viewform::Setter set) {
            viewform::sendTo(this, entry, basic, set);
        };
        // The steady current goes through the general level setter, with CC given as the function
        // mode.
        viewform::sendTo(
            this, ui->setCurrent, basic, &vek::Basic::setRealLevel, KeywordBridge_CcCrCvCpArb::CC);
        send(ui->setAmpl, &vek::Basic::setRealSineAmplitude);
        send(ui->setFreq, &vek::Basic::setRealSineFrequency);

        NewestValues::follow(
            basic, &vek::Basic::currentUiChanged, this, &ViewSineWaveform::onCurrentValueChange);
        NewestValues::follow(
            basic, &vek::Basic::currentSineUiChanged, this, &ViewSineWaveform::onAmplitudeChange);
        NewestValues::follow(
            basic, &vek::Basic::sineFrequencyUiChanged, this, &ViewSineWaveform::onFrequencyChange);
        NewestValues::follow(
            basic, &vek::Basic::waveformStateUiChanged, this, &ViewSineWaveform::onSineStateChange);
    }
    // Without soft keys the view only sends values and shows the engine's reports.
    if (!m_keys)
        return;
    connect(m_keys->m_sineOffButton, &QAbstractButton::clicked, this, [this] {
        if (m_basic)
            m_basic->setSineState(!m_state.flag(vek::LoadState::Sine));
    });
    // Each key gets its own lambda, which captures the entry it focuses.
    const auto focusTo = [](zoDoubleSpinBox *entry) {
        return [entry] {
            entry->setFocus(Qt::OtherFocusReason);
        };
    };
    // Moving the focus raises a FocusIn event, and eventFilter then checks the same key.
    connect(m_keys->m_currentButton, &QAbstractButton::clicked, this, focusTo(ui->setCurrent));
    connect(m_keys->m_amplitudeButton, &QAbstractButton::clicked, this, focusTo(ui->setAmpl));
    connect(m_keys->m_frequencyButton, &QAbstractButton::clicked, this, focusTo(ui->setFreq));
}

void ViewSineWaveform::onCurrentValueChange(double amps)
{
    ui->setCurrent->setValue(amps);
}

void ViewSineWaveform::onAmplitudeChange(double amps)
{
    ui->setAmpl->setValue(amps);
}

void ViewSineWaveform::onFrequencyChange(double hertz)
{
    ui->setFreq->setValue(hertz);
}

void ViewSineWaveform::viewCurrRange(KeywordBridge_LowMedHigh::values range)
{
    // Outside CC, or without a model, the current and amplitude limits are left unchanged.
    if (!m_model || m_state.functionMode() != KeywordBridge_CcCrCvCpArb::CC)
        return;
    const BoundValue &level = ModelInformation::rangeValue(m_model->currentMap(), int(range));
    // Current and amplitude get the same bound, taken from the range's entry in the model's
    // current map.
    level.setBoundValueWidget(ui->setCurrent, 0);
    level.setBoundValueWidget(ui->setAmpl, 0);
}

void ViewSineWaveform::onSineStateChange(int mode)
{
    // A pulse waveform (1) counts as off, the same as none.
    const bool on = mode == SineMode;
    if (m_keys) {
        FuncButton *key = m_keys->m_sineOffButton;
        key->setChecked(on);
        key->setText(on ? tr("Sine\nOn") : tr("Sine\nOff"));
        // The F1 shortcut is set again after every text change.
        key->setShortcut(QKeySequence(Qt::Key_F1));
    }
    // Emitted on every report, even when the on/off state has not changed.
    Q_EMIT SyncChanged(on);
}

bool ViewSineWaveform::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && m_keys) {
        if (watched == ui->setCurrent)
            m_keys->m_currentButton->setChecked(true);
        else if (watched == ui->setAmpl)
            m_keys->m_amplitudeButton->setChecked(true);
        else if (watched == ui->setFreq)
            m_keys->m_frequencyButton->setChecked(true);
    }
    // The event always goes on to the base class, so the filter never consumes it.
    return QWidget::eventFilter(watched, event);
}
