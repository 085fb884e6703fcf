/*
 * Drives the pulse settings view. It has entries for level, depth (absolute and as a percentage),
 * slew rate, frequency or period, and duty or high time, in a CC set and a CR set of which only
 * one is visible. Edits go to vek::Basic through viewform::sendTo or the percentage lambdas.
 * Engine UI signals come back through NewestValues::follow into the on...Change slots, which
 * refill the entries and derived read-outs. The FuncSourPulse keys move the focus or swap the
 * frequency and duty rows, and eventFilter checks the key of whichever entry takes the focus.
 * viewCurrRange applies the model's bounds for the range and mode, and showCcRows switches the
 * visible set.
 */
#include "gui/source/ViewPulseWaveform.h"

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
#include <QKeyEvent>
#include <QLabel>

namespace {

using Mode = KeywordBridge_CcCrCvCpArb;

// The waveform state value that means the pulse is on; any other value reads as off.
constexpr int PulseMode = 1;

// Typed frequencies: 1 and up to four zeros, one or two digits and up to two zeros, or one
// digit, a point and one digit.
const char *const PulseFrequencyPattern = "\\s*((10{0,4})|(\\d{1,2}0{0,2})|(\\d\\.\\d))\\D?";

// The duty range, decimals and step of a frequency band.
struct DutyBand
{
    double bound; // Hz, inclusive
    double min;
    double max;
    int decimals;
    double step;
    bool resend; // the clamped duty goes to the engine again
};

// Searched in order by dutyBandOf: up to 1 kHz the duty runs 5 to 95 % in 0.1 steps, up to 10 kHz
// in whole percent, and above that 10 to 90 %.
const DutyBand DutyBands[] = {
    { 1000.0, 5.0, 95.0, 1, 0.1, false },
    { 10000.0, 5.0, 95.0, 0, 1.0, false },
    { std::numeric_limits<double>::max(), 10.0, 90.0, 0, 1.0, true },
};

const DutyBand &dutyBandOf(double hertz)
{
    for (const DutyBand &band : DutyBands) {
        if (hertz <= band.bound)
            return band;
    }
    // Reached only by a value that compares false with every bound, such as NaN.
    return DutyBands[2];
}

// The depth in percent of the steady level, or -1 (the entry's "- - - -") at a level of 0.
double percentOf(double pulse, double level)
{
    // For example, a pulse of 2 A on a steady 8 A gives 25.
    return level == 0.0 ? -1.0 : pulse / level * 100.0;
}

} // namespace

ViewPulseWaveform::ViewPulseWaveform(const vek::LoadState &state,
    FuncSourPulse *keys,
    vek::Basic *basic,
    const ModelInformation *model,
    QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ViewPulseWaveform)
    , m_keys(keys)
    , m_state(state)
    , m_basic(basic)
    , m_model(model)
{
    ui->setupUi(this);
    // Both rows start on frequency and duty; the event filters are installed only afterwards, so
    // these first focus changes check no key.
    activePulseFrequency(false);
    activePulseDuty(false);
    createConnections();
    // Without a model, setFreq keeps its default range.
    if (m_model)
        ui->setFreq->setRange(m_model->pulseMin(), m_model->pulseMax());
    ui->setFreq->setRegPattern(QLatin1String(PulseFrequencyPattern));
    for (QWidget *entry : std::initializer_list<QWidget *> { ui->setCurrent,
             ui->setSlewRate,
             ui->setCurrentDepth,
             ui->setCurrentDepthPercent,
             ui->setConductance,
             ui->setConductanceDepth,
             ui->setConductanceDepthPercent,
             ui->setFreq,
             ui->setDuty,
             ui->setTime,
             ui->setTh })
        entry->installEventFilter(this);
}

ViewPulseWaveform::~ViewPulseWaveform()
{
    // Runs before ui is deleted; the entries themselves are child widgets and go with the QWidget
    // base afterwards.
    viewform::cutOffEntries(this);
    delete ui;
}

void ViewPulseWaveform::createConnections()
{
    // Without basic no edit reaches the engine and no engine change reaches the view, but the keys
    // are still connected.
    if (vek::Basic *const basic = m_basic) {
        const auto send = [this, basic](zoDoubleSpinBox *entry, viewform::Setter set) {
            viewform::sendTo(this, entry, basic, set);
        };
        const auto sendMode =
            [this, basic](zoDoubleSpinBox *entry, viewform::ModeSetter set, Mode::values mode) {
                viewform::sendTo(this, entry, basic, set, mode);
            };
        // The same setter feeds both mode tables; the mode argument picks CC's or CR's level, so
        // the CC and CR entries never write over each other.
        sendMode(ui->setCurrent, &vek::Basic::setRealLevel, Mode::CC);
        sendMode(ui->setCurrentDepth, &vek::Basic::setRealPulseLevel, Mode::CC);
        sendMode(ui->setConductance, &vek::Basic::setRealLevel, Mode::CR);
        sendMode(ui->setConductanceDepth, &vek::Basic::setRealPulseLevel, Mode::CR);
        send(ui->setSlewRate, &vek::Basic::setRealCurrentSlewRateLevel);
        send(ui->setFreq, &vek::Basic::setRealPulseFrequency);
        send(ui->setDuty, &vek::Basic::setRealPulseDutyCycle);
        // A percentage of the steady level: 0 while that level is 0.
        connect(ui->setCurrentDepthPercent,
            &zoDoubleSpinBox::valuePrefixChanged,
            this,
            [this, basic](double v) {
                // Converts the percentage into a level using the steady level shown in the entry:
                // 50 % of 4 A sends 2 A, and a steady level of 0 sends 0.
                basic->setRealPulseLevel(
                    Mode::CC, v * ui->setCurrent->value() / 100.0, vek::UpdateIfChanged);
            });
        connect(ui->setConductanceDepthPercent,
            &zoDoubleSpinBox::valuePrefixChanged,
            this,
            [this, basic](double v) {
                basic->setRealPulseLevel(
                    Mode::CR, v * ui->setConductance->value() / 100.0, vek::UpdateIfChanged);
            });

        // Each engine signal refreshes its entry; the steady-level slots also recompute the depth
        // limit and the percentage.
        NewestValues::follow(
            basic, &vek::Basic::currentUiChanged, this, &ViewPulseWaveform::onCurrentValueChange);
        NewestValues::follow(
            basic, &vek::Basic::slewRateUiChanged, this, &ViewPulseWaveform::onSlewRateChange);
        NewestValues::follow(basic,
            &vek::Basic::currentPulseUiChanged,
            this,
            &ViewPulseWaveform::onCurrentValuePulseChange);
        NewestValues::follow(basic,
            &vek::Basic::conductanceUiChanged,
            this,
            &ViewPulseWaveform::onConductanceValueChange);
        NewestValues::follow(basic,
            &vek::Basic::conductancePulseUiChanged,
            this,
            &ViewPulseWaveform::onConductanceValuePulseChange);
        NewestValues::follow(basic,
            &vek::Basic::waveformStateUiChanged,
            this,
            &ViewPulseWaveform::onPulseStateChange);
        NewestValues::follow(basic,
            &vek::Basic::pulseFrequencyUiChanged,
            this,
            &ViewPulseWaveform::onPulseFrequencyChange);
        NewestValues::follow(basic,
            &vek::Basic::pulseDutyCycleUiChanged,
            this,
            &ViewPulseWaveform::onPulseDutyCycleChange);
    }
    connectKeys();
}

void ViewPulseWaveform::connectKeys()
{
    if (!m_keys)
        return;
    FuncSourPulse *keys = m_keys;
    // Toggles against the load state's pulse flag, not the key's check mark; the key follows later
    // through onPulseStateChange.
    connect(keys->m_pulseOffButton, &QAbstractButton::clicked, this, [this] {
        if (m_basic)
            m_basic->setPulseState(!m_state.flag(vek::LoadState::Pulse));
    });
    // Builds a slot that focuses the CC entry while setCurrent is visible and the CR entry
    // otherwise; slew rate exists only in CC, so that call passes the same entry twice.
    const auto focusTo = [this](zoDoubleSpinBox *cc, zoDoubleSpinBox *cr) {
        return [this, cc, cr] {
            (ui->setCurrent->isVisible() ? cc : cr)->setFocus(Qt::OtherFocusReason);
        };
    };
    connect(keys->m_currentButton,
        &QAbstractButton::clicked,
        this,
        focusTo(ui->setCurrent, ui->setConductance));
    connect(keys->m_slewRateButton,
        &QAbstractButton::clicked,
        this,
        focusTo(ui->setSlewRate, ui->setSlewRate));
    connect(keys->m_depthAmpereButton,
        &QAbstractButton::clicked,
        this,
        focusTo(ui->setCurrentDepth, ui->setConductanceDepth));
    connect(keys->m_depthPercentButton,
        &QAbstractButton::clicked,
        this,
        focusTo(ui->setCurrentDepthPercent, ui->setConductanceDepthPercent));
    // These four keys swap which row of a pair is shown, and activePulse... then focuses the newly
    // shown entry.
    connect(keys->m_frequencyButton, &QAbstractButton::clicked, this, [this] {
        activePulseFrequency(false);
    });
    connect(keys->m_periodButton, &QAbstractButton::clicked, this, [this] {
        activePulseFrequency(true);
    });
    connect(keys->m_dutyButton, &QAbstractButton::clicked, this, [this] {
        activePulseDuty(false);
    });
    connect(keys->m_timeHighButton, &QAbstractButton::clicked, this, [this] {
        activePulseDuty(true);
    });
}

// --- Frequency or period, duty or high time ---

void ViewPulseWaveform::activePulseFrequency(bool showPeriod)
{
    // Label, entry and unit are shown or hidden as one set; the visible entry then takes the
    // focus, which checks its key through eventFilter.
    ui->freqLabel->setVisible(!showPeriod);
    ui->setFreq->setVisible(!showPeriod);
    ui->freqUnit->setVisible(!showPeriod);
    ui->timeLabel->setVisible(showPeriod);
    ui->setTime->setVisible(showPeriod);
    ui->timeUnit->setVisible(showPeriod);
    if (showPeriod)
        ui->setTime->setFocus(Qt::OtherFocusReason);
    else
        ui->setFreq->setFocus(Qt::OtherFocusReason);
}

void ViewPulseWaveform::activePulseDuty(bool showHighTime)
{
    ui->dutyLabel->setVisible(!showHighTime);
    ui->setDuty->setVisible(!showHighTime);
    ui->dutyUnit->setVisible(!showHighTime);
    ui->thLabel->setVisible(showHighTime);
    ui->setTh->setVisible(showHighTime);
    ui->thUnit->setVisible(showHighTime);
    if (showHighTime)
        ui->setTh->setFocus(Qt::OtherFocusReason);
    else
        ui->setDuty->setFocus(Qt::OtherFocusReason);
}

void ViewPulseWaveform::showHighTime()
{
    // For example, 250000 from the engine shows as 0.25 in the seconds entry.
    if (m_basic)
        ui->setTh->setValue(double(m_basic->getPulseHighTime()) / 1000000.0);
}

void ViewPulseWaveform::onPulseFrequencyChange(double hertz)
{
    ui->setFreq->setValue(hertz);
    // For example, 200 Hz shows a period of 0.005 s; at 0 Hz or below the period keeps its last
    // value.
    if (hertz > 0.0)
        ui->setTime->setValue(1.0 / hertz);
    // Frequency and duty both change the high time, so it is read back from the engine after
    // either one.
    showHighTime();

    // For example, 500 Hz gives 5 to 95 % with one decimal and 0.1 steps, and 20 kHz gives 10 to
    // 90 % in whole steps.
    const DutyBand &band = dutyBandOf(hertz);
    zoDoubleSpinBox *duty = ui->setDuty;
    duty->setDecimals(band.decimals);
    duty->setRange(band.min, band.max);
    duty->setSingleStep(band.step);
    // Only the top band resends: setRange has just clamped the entry (95 % becomes 90), and the
    // engine gets that clamped duty.
    if (band.resend && m_basic)
        m_basic->setRealPulseDutyCycle(duty->value(), vek::UpdateIfChanged);
}

void ViewPulseWaveform::onPulseDutyCycleChange(double percent)
{
    ui->setDuty->setValue(percent);
    showHighTime();
}

// --- Levels ---

double ViewPulseWaveform::currentDepthPercent() const
{
    // Reads both levels from the engine's display values, not from the entries; the result is -1
    // without basic.
    return m_basic ? percentOf(m_basic->getRealPulseLevelForDisplay(Mode::CC),
               m_basic->getRealLevelForDisplay(Mode::CC))
                   : -1.0;
}

double ViewPulseWaveform::conductanceDepthPercent() const
{
    return m_basic ? percentOf(m_basic->getRealPulseLevelForDisplay(Mode::CR),
               m_basic->getRealLevelForDisplay(Mode::CR))
                   : -1.0;
}

void ViewPulseWaveform::onCurrentValueChange(double amps)
{
    ui->setCurrent->setValue(amps);
    // The pulse level cannot exceed the steady level.
    ui->setCurrentDepth->setMaximum(amps);
    // The zero check uses the value just received, before the engine's display level is read.
    ui->setCurrentDepthPercent->setValue(amps == 0.0 ? -1.0 : currentDepthPercent());
}

void ViewPulseWaveform::onCurrentValuePulseChange(double amps)
{
    ui->setCurrentDepth->setValue(amps);
    // Here the steady entry decides the -1 case, since only the pulse level changed.
    ui->setCurrentDepthPercent->setValue(
        ui->setCurrent->value() == 0.0 ? -1.0 : currentDepthPercent());
}

void ViewPulseWaveform::onConductanceValueChange(double siemens)
{
    ui->setConductance->setValue(siemens);
    ui->setConductanceDepth->setMaximum(siemens);
    ui->setConductanceDepthPercent->setValue(siemens == 0.0 ? -1.0 : conductanceDepthPercent());
}

void ViewPulseWaveform::onConductanceValuePulseChange(double siemens)
{
    ui->setConductanceDepth->setValue(siemens);
    ui->setConductanceDepthPercent->setValue(
        ui->setConductance->value() == 0.0 ? -1.0 : conductanceDepthPercent());
}

void ViewPulseWaveform::onSlewRateChange(double ampsPerUs)
{
    ui->setSlewRate->setValue(ampsPerUs);
}

// --- Ranges and modes ---

void ViewPulseWaveform::viewCurrRange(KeywordBridge_LowMedHigh::values range)
{
    // Without a model the entries keep their present bounds.
    if (!m_model)
        return;
    const int key = int(range);
    switch (m_state.functionMode()) {
    case Mode::CC: {
        // Level and depth share the range's bounds. Setting them may clamp the entries, so the
        // depth limit and the percentage are recomputed from the entry afterwards.
        const BoundValue &level = ModelInformation::rangeValue(m_model->currentMap(), key);
        level.setBoundValueWidget(ui->setCurrent, 0);
        level.setBoundValueWidget(ui->setCurrentDepth, 0);
        // Slew-rate bounds also follow the current range, and only in CC.
        ModelInformation::rangeValue(m_model->slewRateMap(), key)
            .setBoundValueWidget(ui->setSlewRate, 0);
        const double amps = ui->setCurrent->value();
        ui->setCurrentDepth->setMaximum(amps);
        ui->setCurrentDepthPercent->setValue(amps == 0.0 ? -1.0 : currentDepthPercent());
        break;
    }
    case Mode::CR: {
        const BoundValue &level = ModelInformation::rangeValue(m_model->conductanceMap(), key);
        level.setBoundValueWidget(ui->setConductance, 0);
        level.setBoundValueWidget(ui->setConductanceDepth, 0);
        const double siemens = ui->setConductance->value();
        ui->setConductanceDepth->setMaximum(siemens);
        ui->setConductanceDepthPercent->setValue(siemens == 0.0 ? -1.0 : conductanceDepthPercent());
        break;
    }
    // Modes other than CC and CR leave every entry as it is.
    default:
        break;
    }
}

void ViewPulseWaveform::showCcRows(bool cc)
{
    for (QWidget *w : std::initializer_list<QWidget *> { ui->currentLabel,
             ui->setCurrent,
             ui->currentUnit,
             ui->currentDepthLabel,
             ui->setCurrentDepth,
             ui->currentDepthUnit,
             ui->setCurrentDepthPercent,
             ui->currentDepthPercentUnit,
             ui->slewRateLabel,
             ui->setSlewRate,
             ui->slewRateUnit })
        w->setVisible(cc);
    for (QWidget *w : std::initializer_list<QWidget *> { ui->conductanceLabel,
             ui->setConductance,
             ui->conductanceUnit,
             ui->conductanceDepthLabel,
             ui->setConductanceDepth,
             ui->conductanceDepthUnit,
             ui->setConductanceDepthPercent,
             ui->conductanceDepthPercentUnit })
        w->setVisible(!cc);
    if (!m_keys)
        return;
    // Outside CC the slew-rate key is hidden and the current and depth keys are relabelled for
    // conductance; the pairs' shortcuts sit on their groups, so relabelling keeps them.
    m_keys->m_slewRateButton->setVisible(cc);
    m_keys->m_currentButton->setText(cc ? tr("Current") : tr("Conduc\n-tance"));
    m_keys->m_depthAmpereButton->setText(cc ? tr("\u00b7Depth[A]") : tr("\u00b7Depth[S]"));
}

void ViewPulseWaveform::onCcModeUiChange()
{
    // Bounds come first, then the rows, so the range's limits are on the entries before they are
    // shown.
    viewCurrRange(m_state.currentRange());
    showCcRows(true);
}

void ViewPulseWaveform::onCrModeUiChange()
{
    viewCurrRange(m_state.currentRange());
    showCcRows(false);
}

void ViewPulseWaveform::onPulseStateChange(int mode)
{
    const bool on = mode == PulseMode;
    if (m_keys) {
        FuncButton *key = m_keys->m_pulseOffButton;
        key->setChecked(on);
        key->setText(on ? tr("Pulse\nOn") : tr("Pulse\nOff"));
        // setText replaces a button's shortcut with its text's mnemonic (none here), so F1 is set
        // again after each relabel.
        key->setShortcut(QKeySequence(Qt::Key_F1));
    }
    // Emitted even without keys, with true only for PulseMode.
    Q_EMIT SyncChanged(on);
}

// --- Keys and focus ---

bool ViewPulseWaveform::eventFilter(QObject *watched, QEvent *event)
{
    // Focus into an entry checks its key, and the pulse keys form one radio set, so the others
    // uncheck. The CC and CR entries of one kind share a key.
    if (event->type() == QEvent::FocusIn && m_keys) {
        const struct
        {
            QWidget *entry;
            FuncButton *key;
        } pairs[] = {
            { ui->setCurrent, m_keys->m_currentButton },
            { ui->setConductance, m_keys->m_currentButton },
            { ui->setSlewRate, m_keys->m_slewRateButton },
            { ui->setCurrentDepth, m_keys->m_depthAmpereButton },
            { ui->setConductanceDepth, m_keys->m_depthAmpereButton },
            { ui->setCurrentDepthPercent, m_keys->m_depthPercentButton },
            { ui->setConductanceDepthPercent, m_keys->m_depthPercentButton },
            { ui->setFreq, m_keys->m_frequencyButton },
            { ui->setTime, m_keys->m_periodButton },
            { ui->setDuty, m_keys->m_dutyButton },
            { ui->setTh, m_keys->m_timeHighButton },
        };
        for (const auto &pair : pairs) {
            if (watched == pair.entry)
                pair.key->setChecked(true);
        }
    } else if (event->type() == QEvent::KeyPress) {
        // The read-outs pass Up and Down on to the value they are derived from.
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Up steps +1 and Down -1; any other key gives 0 and is ignored.
        const int steps = key == Qt::Key_Up ? 1 : key == Qt::Key_Down ? -1 : 0;
        // The period and high-time read-outs step the frequency or the duty instead of themselves.
        if (steps != 0 && watched == ui->setTime)
            ui->setFreq->stepBy(steps);
        else if (steps != 0 && watched == ui->setTh)
            ui->setDuty->stepBy(steps);
    }
    // The base filter consumes nothing, so every event, Up and Down included, still reaches its
    // entry.
    return QWidget::eventFilter(watched, event);
}
