/*
 * Binds the load's level and protection entries to the engine, both ways: a committed entry value
 * goes straight to a vek::Basic setter, and the engine's UI reports come back through
 * NewestValues::follow into slots that write the entries. The mode slots choose which grid rows
 * are visible and rebind entry limits from the ModelInformation tables through viewCurrRange and
 * viewVoltRange. The waveform slots freeze level entries at their minimum with a special text
 * ("Short", "External") and thaw them from the engine's levels. An event filter on the entries
 * turns focus changes into function-key state. The cached trip flags and m_short let the action
 * key toggle the focused entry's state.
 */
#include "gui/source/ViewSet.h"

#include "engine/ArbitraryModel.h"
#include "engine/Basic.h"
#include "gui/source/FuncSourLevelBasic.h"
#include "gui/source/ViewFormParts.h"
#include "gui/source/ViewSetForm.h"
#include "gui/toolkit/Axis.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/Graph.h"
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/Plot.h"
#include "gui/toolkit/Plots.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "gui/toolkit/zoMeasDoubleBox.h"
#include "instrument/ModelInformation.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <functional>

#include <algorithm>
#include <limits>

namespace {

using Mode = KeywordBridge_CcCrCvCpArb;
using LimitTrip = KeywordBridge_LimitTrip;

// OPP is bound to the widest power table entry and OCP to the widest current one, whatever
// the active range, one decimal coarser than the table.
constexpr int OppKey = 5;
constexpr int OcpKey = 2;
// Passed as setBoundValueWidget's second argument for the two protection entries; every level
// entry and the UVP entry pass 0.
constexpr int ProtectOffset = -1;

// Conductances at or below this are treated as zero, so no division by a vanishing value takes
// place.
constexpr double Epsilon = std::numeric_limits<double>::epsilon();

// Inverts a conductance into ohms, for example 0.5 S gives 2 Ω. Zero, negative and tiny values
// give 0, the resistance entry's minimum, which the constructor pairs with the "Open" text.
double resistanceOf(double siemens)
{
    return siemens > Epsilon ? 1.0 / siemens : 0.0;
}

// Maps a cached trip flag to the state the function key shows: true gives TRIP, false gives LIM.
LimitTrip::values actionOf(bool trip)
{
    return trip ? LimitTrip::TRIP : LimitTrip::LIM;
}

} // namespace

ViewSet::ViewSet(const vek::LoadState &state,
    FuncSourLevelBasic *keys,
    vek::Basic *basic,
    const ModelInformation *model,
    vek::ArbitraryModel *arbitrary,
    QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ViewSet)
    , m_keys(keys)
    , m_state(state)
    , m_basic(basic)
    , m_model(model)
{
    // Must come first, because every connection and binding below reaches the widgets through ui.
    ui->setupUi(this);
    connectEntries();
    connectEngine();
    connectKeys();
    // Starts the three protection labels and cached flags in their limit state (OPPL, OCPL, UVPL)
    // until the engine reports otherwise.
    viewPowerProtectAction(false);
    viewCurrentProtectAction(false);
    viewVoltageProtectAction(false);
    // The action key starts disabled. The event filter disables it again whenever a level or
    // protection entry loses focus.
    if (m_keys)
        m_keys->ui->action->setEnabled(false);

    // Parented to this view and kept in a shared pointer. It serves as the axis paired with plot
    // column 1.
    m_plotAxis = QSharedPointer<Axis>(new Axis(this));
    // Without an arbitrary model, the plot gets no model and no curve styling.
    if (arbitrary) {
        ui->absPlot->setModel(arbitrary);
        // plot(1) may be null, and then the curve and axis keep their defaults.
        if (Plot *curve = ui->absPlot->columnPlots()->plot(1)) {
            curve->setLineColor(QColor(Qt::red));
            curve->setLineWidth(2);
            m_plotAxis->setLineColor(QColor(Qt::darkRed));
            ui->absPlot->setPlot(curve, m_plotAxis);
        }
    }
    // The x axis is fixed: it starts at 0, and without a model its maximum stays as the form set
    // it; with one, it is the maximum of entry 1 of the voltage range table.
    if (Axis *x = ui->absPlot->xAxis()) {
        x->setAutoScale(false);
        x->setMin(0.0);
        if (m_model)
            x->setMax(ModelInformation::rangeValue(m_model->voltRangeMap(), 1).m_max);
    }

    // These are the entries whose focus changes drive the function keys in eventFilter. The
    // resistance read-out is not among them.
    for (zoDoubleSpinBox *entry : { ui->setCurrent,
             ui->setConductance,
             ui->setPower,
             ui->setVolt,
             ui->setSlewRate,
             ui->setOpp,
             ui->setOcp,
             ui->setUvp })
        entry->installEventFilter(this);

    // The resistance read-out is shown in ohms and auto-ranged. Its SI prefix reaches
    // resistanceUnit through the connection made in connectUvp, and its minimum of 0 reads "Open".
    ui->setResistance->setSi(QStringLiteral("\u03a9"));
    ui->setResistance->setDecimals(3, QString());
    ui->setResistance->setAutoRange(true);
    ui->setResistance->m_minimum = 0.0;
    ui->setResistance->setSpecialMinValueText(tr("Open"));
}

ViewSet::~ViewSet()
{
    // Runs while ui and its entries still exist, before they are deleted.
    viewform::cutOffEntries(this);
    delete ui;
}

// Without a Basic, only the UVP and resistance connections are made, and the level entries send
// nothing.
void ViewSet::connectEntries()
{
    // A level entry showing "Short" or "External" is read-only at its minimum: never sent.
    vek::Basic *const basic = m_basic;
    if (!basic)
        return connectUvp();
    // Wraps a Basic setter that takes only the value and the update flag into a slot callable.
    const auto send = [basic](auto set) {
        return std::function<void(double)>([basic, set](double v) {
            (basic->*set)(v, vek::UpdateIfChanged);
        });
    };
    // A setter of Basic's tables, with the mode or protection the entry holds.
    const auto sendFor = [basic](auto set, auto which) {
        return std::function<void(double)>([basic, set, which](double v) {
            (basic->*set)(which, v, vek::UpdateIfChanged);
        });
    };
    using Protection = vek::Basic::Protection;
    // Local table of entry, sender and level flag. The UVP entry is left out because connectUvp
    // gives it its own off logic.
    const struct
    {
        zoDoubleSpinBox *entry;
        std::function<void(double)> set;
        bool level; // a level entry, which may show a special text
    } entries[] = {
        { ui->setCurrent, sendFor(&vek::Basic::setRealLevel, Mode::CC), true },
        { ui->setConductance, sendFor(&vek::Basic::setRealLevel, Mode::CR), true },
        { ui->setPower, sendFor(&vek::Basic::setRealLevel, Mode::CP), true },
        { ui->setVolt, sendFor(&vek::Basic::setRealLevel, Mode::CV), true },
        { ui->setSlewRate, send(&vek::Basic::setRealCurrentSlewRateLevel), false },
        { ui->setOpp, sendFor(&vek::Basic::setRealProtectionLevel, Protection::Power), false },
        { ui->setOcp, sendFor(&vek::Basic::setRealProtectionLevel, Protection::Current), false },
    };
    // Each lambda takes copies of the row's members, because the table is gone once this function
    // returns; capturing the row by reference would dangle.
    for (const auto &e : entries) {
        zoDoubleSpinBox *const entry = e.entry;
        const std::function<void(double)> set = e.set;
        const bool level = e.level;
        connect(entry, &zoDoubleSpinBox::valuePrefixChanged, this, [entry, set, level](double v) {
            // A level entry with a non-empty special text has been frozen by freeze and sends
            // nothing. Other entries always send their value.
            if (!level || entry->specialValueText().isEmpty())
                set(v);
        });
    }
    connectUvp();
}

void ViewSet::connectUvp()
{
    // The bottom position, one step below the table's minimum, is "OFF". Frozen under external
    // CV control ("External"), the entry still finishes an edit when the focus leaves it: its
    // bottom position then means nothing and must not switch the UVP off.
    connect(ui->setUvp, &zoDoubleSpinBox::valuePrefixChanged, this, [this](double v) {
        // A read-only UVP entry is frozen under external CV control, so nothing is sent for it.
        const zoDoubleSpinBox *uvp = ui->setUvp;
        if (!m_basic || uvp->isReadOnly())
            return;
        // v is in base units, so the threshold is scaled by siFactor. For example, with a minimum
        // of 0.0 after lowering, a step of 0.1 and siFactor 1, the threshold is 0.05: v = 0.0
        // switches UVP off, and v = 0.1 switches it on at 0.1 V.
        if (v < (uvp->minimum() + uvp->singleStep() / 2) * uvp->siFactor()) {
            m_basic->setVoltageProtectionState(false);
            return;
        }
        // The function is switched on before its level is sent, on every commit above the OFF
        // position.
        m_basic->setVoltageProtectionState(true);
        m_basic->setRealVoltageProtectionLevel(v, vek::UpdateIfChanged);
    });

    // Made here so the resistance unit follows its prefix even when there is no Basic.
    connect(
        ui->setResistance, &zoMeasDoubleBox::siPrefixChanged, ui->resistanceUnit, &QLabel::setText);
}

void ViewSet::connectEngine()
{
    // Without a Basic, no reports arrive and the entries keep the values the form gave them.
    if (!m_basic)
        return;
    vek::Basic *b = m_basic;
    NewestValues::follow(b, &vek::Basic::currentUiChanged, this, &ViewSet::onCurrentChange);
    NewestValues::follow(b, &vek::Basic::conductanceUiChanged, this, &ViewSet::onCondactanceChange);
    NewestValues::follow(b, &vek::Basic::powerUiChanged, this, &ViewSet::onPowerChange);
    NewestValues::follow(b, &vek::Basic::voltageUiChanged, this, &ViewSet::onVoltageChange);
    NewestValues::follow(b, &vek::Basic::slewRateUiChanged, this, &ViewSet::onSlewRateChange);
    NewestValues::follow(
        b, &vek::Basic::powerProtectUiChanged, this, &ViewSet::onPowerProtectChange);
    NewestValues::follow(
        b, &vek::Basic::currentProtectUiChanged, this, &ViewSet::onCurrentProtectChange);
    NewestValues::follow(
        b, &vek::Basic::voltageProtectUiChanged, this, &ViewSet::onVoltageProtectChange);
    NewestValues::follow(
        b, &vek::Basic::powerProtectStateUiChanged, this, &ViewSet::onPowerProtectStateChange);
    NewestValues::follow(
        b, &vek::Basic::currentProtectStateUiChanged, this, &ViewSet::onCurrentProtectStateChange);
    NewestValues::follow(
        b, &vek::Basic::voltageProtectStateUiChanged, this, &ViewSet::onVoltageProtectStateChange);
}

void ViewSet::connectKeys()
{
    if (!m_keys)
        return;
    // Builds a slot that moves focus to one entry. The resulting focus-in event then checks the
    // key in eventFilter.
    const auto focusTo = [](zoDoubleSpinBox *entry) {
        return [entry] {
            entry->setFocus(Qt::OtherFocusReason);
        };
    };
    // Focuses the first visible entry among current, conductance, power and voltage, in that
    // order. If none is visible, nothing happens.
    connect(m_keys, &FuncSourLevelBasic::valueClicked, this, [this] {
        for (zoDoubleSpinBox *entry :
            { ui->setCurrent, ui->setConductance, ui->setPower, ui->setVolt }) {
            if (entry->isVisible()) {
                entry->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    });
    connect(m_keys, &FuncSourLevelBasic::voltageClicked, this, focusTo(ui->setVolt));
    connect(m_keys, &FuncSourLevelBasic::slewRateClicked, this, focusTo(ui->setSlewRate));
    connect(m_keys, &FuncSourLevelBasic::oppClicked, this, focusTo(ui->setOpp));
    connect(m_keys, &FuncSourLevelBasic::ocpClicked, this, focusTo(ui->setOcp));
    connect(m_keys, &FuncSourLevelBasic::uvpClicked, this, focusTo(ui->setUvp));
    // What the action key does depends on which entry has focus; onActionClicked decides.
    connect(m_keys, &FuncSourLevelBasic::actionClicked, this, [this] {
        onActionClicked();
    });
}

// --- Engine reports ---

void ViewSet::onCurrentChange(double amps)
{
    // Frozen entries ignore reports, so their minimum and special text stay in place.
    if (!ui->setCurrent->isReadOnly())
        ui->setCurrent->setValue(amps);
}

// The conductance report also refreshes the resistance read-out. A frozen entry skips both.
void ViewSet::onCondactanceChange(double siemens)
{
    if (ui->setConductance->isReadOnly())
        return;
    ui->setConductance->setValue(siemens);
    showResistance(siemens);
}

void ViewSet::onPowerChange(double watts)
{
    if (!ui->setPower->isReadOnly())
        ui->setPower->setValue(watts);
}

void ViewSet::onVoltageChange(double volts)
{
    if (!ui->setVolt->isReadOnly())
        ui->setVolt->setValue(volts);
}

void ViewSet::onSlewRateChange(double ampsPerUs)
{
    ui->setSlewRate->setValue(ampsPerUs);
}

void ViewSet::onPowerProtectChange(double watts)
{
    ui->setOpp->setValue(watts);
}

void ViewSet::onCurrentProtectChange(double amps)
{
    ui->setOcp->setValue(amps);
}

void ViewSet::onVoltageProtectChange(double volts)
{
    // The engine reports the UVP function off with an extreme double: the level setter and the
    // switch with the largest, other reports with the lowest. Either is the entry's bottom,
    // "OFF" position; bounded to the top, the entry would show a level that is not in force.
    if (volts >= std::numeric_limits<double>::max())
        volts = std::numeric_limits<double>::lowest();
    // The lowest double lies below the lowered minimum, so the entry settles at its OFF position.
    ui->setUvp->setValue(volts);
}

void ViewSet::onPowerProtectStateChange(bool trip)
{
    viewPowerProtectAction(trip);
}

void ViewSet::onCurrentProtectStateChange(bool trip)
{
    viewCurrentProtectAction(trip);
}

void ViewSet::onVoltageProtectStateChange(bool trip)
{
    viewVoltageProtectAction(trip);
}

void ViewSet::viewPowerProtectAction(bool trip)
{
    // Caches the flag for onActionClicked and eventFilter. The key's action display changes only
    // while setOpp has focus; otherwise eventFilter shows it on the next focus-in.
    m_oppTrip = trip;
    ui->oppLabel->setText(trip ? tr("OPPT") : tr("OPPL"));
    if (m_keys && ui->setOpp->hasFocus())
        m_keys->viewProtectAction(actionOf(trip));
}

void ViewSet::viewCurrentProtectAction(bool trip)
{
    // Same pattern as the power protection: cache the flag, relabel, and update the key only while
    // setOcp has focus.
    m_ocpTrip = trip;
    ui->ocpLabel->setText(trip ? tr("OCPT") : tr("OCPL"));
    if (m_keys && ui->setOcp->hasFocus())
        m_keys->viewProtectAction(actionOf(trip));
}

void ViewSet::viewVoltageProtectAction(bool trip)
{
    // Same pattern, for setUvp.
    m_uvpTrip = trip;
    ui->uvpLabel->setText(trip ? tr("UVPT") : tr("UVPL"));
    if (m_keys && ui->setUvp->hasFocus())
        m_keys->viewProtectAction(actionOf(trip));
}

void ViewSet::onActionClicked()
{
    if (!m_basic)
        return;
    // A focused level entry toggles short from the load's state flag, and the protections toggle
    // from their cached trip flags. Focus on power, voltage or slew rate, or no focus, does
    // nothing.
    if (ui->setCurrent->hasFocus() || ui->setConductance->hasFocus())
        m_basic->setOutputShort(!m_state.flag(vek::LoadState::OutputShort), vek::UpdateIfChanged);
    else if (ui->setOpp->hasFocus())
        m_basic->setProtectionTripState(vek::Basic::Protection::Power, !m_oppTrip);
    else if (ui->setOcp->hasFocus())
        m_basic->setProtectionTripState(vek::Basic::Protection::Current, !m_ocpTrip);
    else if (ui->setUvp->hasFocus())
        m_basic->setVoltageProtectionTripState(!m_uvpTrip, vek::UpdateIfChanged);
}

// --- Ranges ---

void ViewSet::viewCurrRange(KeywordBridge_LowMedHigh::values range)
{
    if (!m_model)
        return;
    // The range enum's value is the key into the current, slew rate and conductance tables, for
    // example High gives 2.
    const int key = int(range);
    const auto bindOpp = [this] {
        ModelInformation::rangeValue(m_model->oppMap(), OppKey)
            .setBoundValueWidget(ui->setOpp, ProtectOffset);
    };
    const auto bindOcp = [this] {
        ModelInformation::rangeValue(m_model->ocpMap(), OcpKey)
            .setBoundValueWidget(ui->setOcp, ProtectOffset);
    };
    // Each mode binds only the protection entries its mode slot shows: CC and ARB only OPP, CP
    // only OCP, CR and CV both.
    switch (m_state.functionMode()) {
    case Mode::CC:
        ModelInformation::rangeValue(m_model->currentMap(), key)
            .setBoundValueWidget(ui->setCurrent, 0);
        ModelInformation::rangeValue(m_model->slewRateMap(), key)
            .setBoundValueWidget(ui->setSlewRate, 0);
        bindOpp();
        break;
    case Mode::CR:
        ModelInformation::rangeValue(m_model->conductanceMap(), key)
            .setBoundValueWidget(ui->setConductance, 0);
        // Recomputes the read-out from the conductance entry's value as it stands after rebinding.
        showResistance(ui->setConductance->value());
        bindOpp();
        bindOcp();
        break;
    case Mode::CV:
        bindOpp();
        bindOcp();
        break;
    case Mode::CP:
        // CP binds the power entry by the load's power range, not by the current range passed in.
        ModelInformation::rangeValue(m_model->powerMap(), m_state.powerRange())
            .setBoundValueWidget(ui->setPower, 0);
        bindOcp();
        break;
    case Mode::ARB:
        ModelInformation::rangeValue(m_model->slewRateMap(), key)
            .setBoundValueWidget(ui->setSlewRate, 0);
        bindOpp();
        break;
    }
}

void ViewSet::viewVoltRange(KeywordBridge_LowHigh::values range)
{
    if (!m_model)
        return;
    // Outside CP, a voltage range change rebinds OPP.
    if (m_state.functionMode() == Mode::CP) {
        ModelInformation::rangeValue(m_model->powerMap(), m_state.powerRange())
            .setBoundValueWidget(ui->setPower, 0);
    } else {
        ModelInformation::rangeValue(m_model->oppMap(), OppKey)
            .setBoundValueWidget(ui->setOpp, ProtectOffset);
    }
    // The voltage entry is bound only in CV or with the CV option.
    if (m_state.flag(vek::LoadState::CvOption) || m_state.functionMode() == Mode::CV) {
        ModelInformation::rangeValue(m_model->voltageMap(), int(range))
            .setBoundValueWidget(ui->setVolt, 0);
    }
    ModelInformation::rangeValue(m_model->uvpMap(), int(range)).setBoundValueWidget(ui->setUvp, 0);
    // One step below the table's minimum: "OFF", the UVP function switched off.
    const double step = ui->setUvp->singleStep() * ui->setUvp->siFactor();
    ui->setUvp->setMinimum(ui->setUvp->minimum() * ui->setUvp->siFactor() - step);
}

// --- Modes ---

void ViewSet::setRowVisible(Row row, bool visible)
{
    // A Row's value is its grid row index. Every widget in that row is shown or hidden, and layout
    // items without a widget are left alone.
    const int columns = ui->viewSourceLayout->columnCount();
    for (int column = 0; column < columns; ++column) {
        if (QLayoutItem *item = ui->viewSourceLayout->itemAtPosition(int(row), column)) {
            if (QWidget *widget = item->widget())
                widget->setVisible(visible);
        }
    }
}

void ViewSet::showRows(std::initializer_list<Row> rows, zoDoubleSpinBox *focus)
{
    // Rebinds every entry's limits for the current mode before changing visibility.
    viewCurrRange(m_state.currentRange());
    viewVoltRange(m_state.voltageRange());
    // Shows exactly the listed rows among these seven and hides the rest. The protection widgets
    // are not rows and are toggled by each mode slot.
    for (Row row :
        { CurrentRow, ConductanceRow, PowerRow, PlotRow, ResistanceRow, VoltRow, SlewRow })
        setRowVisible(row, std::find(rows.begin(), rows.end(), row) != rows.end());
    // Focus is moved only while the view itself is visible.
    if (isVisible() && focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void ViewSet::onCcModeUiChange()
{
    showRows({ CurrentRow, SlewRow }, ui->setCurrent);
    // CC shows OPP and UVP but not OCP, matching the bindings in viewCurrRange.
    ui->oppLabel->show(), ui->setOpp->show(), ui->oppUnit->show();
    ui->ocpLabel->hide(), ui->setOcp->hide(), ui->ocpUnit->hide();
    ui->uvpLabel->show(), ui->setUvp->show(), ui->uvpUnit->show();
}

void ViewSet::onCcCvModeUiChange()
{
    // Same layout as CC, but focus then goes to the voltage entry.
    onCcModeUiChange();
    ui->setVolt->setFocus(Qt::OtherFocusReason);
}

void ViewSet::onCrModeUiChange()
{
    showRows({ ConductanceRow, ResistanceRow }, ui->setConductance);
    ui->oppLabel->show(), ui->setOpp->show(), ui->oppUnit->show();
    ui->ocpLabel->show(), ui->setOcp->show(), ui->ocpUnit->show();
    ui->uvpLabel->show(), ui->setUvp->show(), ui->uvpUnit->show();
}

void ViewSet::onCrCvModeUiChange()
{
    onCrModeUiChange();
    ui->setVolt->setFocus(Qt::OtherFocusReason);
}

void ViewSet::onCvModeUiChange()
{
    showRows({ VoltRow }, ui->setVolt);
    ui->oppLabel->show(), ui->setOpp->show(), ui->oppUnit->show();
    ui->ocpLabel->show(), ui->setOcp->show(), ui->ocpUnit->show();
    ui->uvpLabel->hide(), ui->setUvp->hide(), ui->uvpUnit->hide();
}

void ViewSet::onCpModeUiChange()
{
    showRows({ PowerRow }, ui->setPower);
    ui->oppLabel->hide(), ui->setOpp->hide(), ui->oppUnit->hide();
    ui->ocpLabel->show(), ui->setOcp->show(), ui->ocpUnit->show();
    ui->uvpLabel->show(), ui->setUvp->show(), ui->uvpUnit->show();
}

void ViewSet::onArbModeUiChange()
{
    // The slew row is shown only when there is no model or its arbitrary response is empty.
    const bool slew = !m_model || m_model->arbResponse().isEmpty();
    if (slew)
        showRows({ PlotRow, SlewRow }, ui->setSlewRate);
    else
        showRows({ PlotRow }, ui->setSlewRate);
    ui->oppLabel->show(), ui->setOpp->show(), ui->oppUnit->show();
    ui->ocpLabel->hide(), ui->setOcp->hide(), ui->ocpUnit->hide();
    ui->uvpLabel->show(), ui->setUvp->show(), ui->uvpUnit->show();
}

// --- Waveforms ---

void ViewSet::freeze(zoDoubleSpinBox *entry, const QString &text)
{
    // The text is set first and the value put at the minimum, converted to base units, so the spin
    // box shows the special text. Read-only makes the report slots skip the entry, and
    // connectEntries skips sending it.
    entry->setSpecialValueText(text);
    entry->setValue(entry->minimum() * entry->siFactor());
    entry->setReadOnly(true);
}

void ViewSet::thaw(zoDoubleSpinBox *entry, double value, const QString &text)
{
    // Restores the special text (for example "OFF" on UVP), the value and editing, undoing freeze.
    entry->setSpecialValueText(text);
    entry->setValue(value);
    entry->setReadOnly(false);
}

void ViewSet::showResistance(double siemens)
{
    ui->setResistance->setValue(resistanceOf(siemens));
}

bool ViewSet::levelHasFocus() const
{
    return ui->setCurrent->hasFocus() || ui->setConductance->hasFocus();
}

void ViewSet::onNormalUiChange()
{
    // In CR, the conductance is restored from the engine's CR level; without a Basic it is 0,
    // which reads "Open".
    if (m_state.functionMode() == Mode::CR) {
        const double g = m_basic ? m_basic->getRealLevel(Mode::CR) : 0.0;
        showResistance(g);
        thaw(ui->setConductance, g);
        setRowVisible(ResistanceRow, true);
    } else {
        // Outside CR, current and power are thawed from the engine's levels, and the conductance
        // entry is left as it was.
        thaw(ui->setCurrent, m_basic ? m_basic->getRealLevel(Mode::CC) : 0.0);
        thaw(ui->setPower, m_basic ? m_basic->getRealLevel(Mode::CP) : 0.0);
    }
    if (m_state.functionMode() == Mode::CC) {
        setRowVisible(SlewRow, true);
        if (m_keys)
            m_keys->viewSlewRate(true);
    }
    // The key's short display is reset only if a level entry has focus. Later focus-ins read
    // m_short.
    if (m_keys && levelHasFocus())
        m_keys->viewShortMode(false);
    m_short = false;
}

void ViewSet::onShortUiChange()
{
    // Both level entries are frozen, so neither sends while short is on.
    freeze(ui->setCurrent, tr("Short"));
    freeze(ui->setConductance, tr("Short"));
    if (m_keys && levelHasFocus())
        m_keys->viewShortMode(true);
    // Remembered so that a later focus-in on a level entry shows the short state.
    m_short = true;
}

void ViewSet::onPulseUiChange()
{
    // No short while pulsing.
    if (m_keys && levelHasFocus())
        m_keys->ui->action->setEnabled(false);
    // In CC, pulsing keeps the slew row and slew key shown.
    if (m_state.functionMode() == Mode::CC) {
        setRowVisible(SlewRow, true);
        if (m_keys)
            m_keys->viewSlewRate(true);
    }
}

void ViewSet::onSineUiChange()
{
    if (m_keys && levelHasFocus())
        m_keys->ui->action->setEnabled(false);
    // A sine hides slew rate from the keys and the grid in every mode.
    if (m_keys)
        m_keys->viewSlewRate(false);
    setRowVisible(SlewRow, false);
}

void ViewSet::onExternalUiChange()
{
    // Current, conductance and power are frozen; voltage is handled by onCvExternalUiChange.
    freeze(ui->setCurrent, tr("External"));
    freeze(ui->setConductance, tr("External"));
    freeze(ui->setPower, tr("External"));
    ui->setResistance->hide();
    ui->resistanceUnit->hide();
}

void ViewSet::onCvExternalUiChange(bool enable)
{
    if (enable) {
        freeze(ui->setUvp, tr("External"));
        // The panel has always spelled it so.
        freeze(ui->setVolt, tr("Extrenal"));
        return;
    }
    // Evaluated first, so m_basic is non-null whenever the engine's level is read below.
    const bool uvpOn = m_basic && m_basic->getVoltageProtectionState();
    // Returns to the engine's UVP level when protection is on; otherwise to the minimum in base
    // units, shown as "OFF".
    thaw(ui->setUvp,
        uvpOn ? m_basic->getRealVoltageProtectionLevel()
              : ui->setUvp->minimum() * ui->setUvp->siFactor(),
        tr("OFF"));
    thaw(ui->setVolt, m_basic ? m_basic->getRealLevel(Mode::CV) : 0.0);
}

// --- Focus ---

void ViewSet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // On every show, the keys' selectItemClick runs.
    if (m_keys)
        m_keys->selectItemClick();
}

bool ViewSet::eventFilter(QObject *watched, QEvent *event)
{
    const bool in = event->type() == QEvent::FocusIn;
    const bool out = event->type() == QEvent::FocusOut;
    // Only focus events are handled, and only with keys present. Every path ends in the base
    // filter, so the entries still receive their focus events.
    if (!m_keys || (!in && !out))
        return QWidget::eventFilter(watched, event);
    Ui_FuncSourLevelBasic2 *keys = m_keys->ui;
    const auto disableAction = [keys] {
        keys->action->setEnabled(false);
    };

    if (watched == ui->setCurrent || watched == ui->setConductance) {
        if (out)
            disableAction();
        else {
            keys->value->setChecked(true);
            // While pulsing, focus-in keeps the action disabled; otherwise the key shows the
            // cached short state.
            if (m_state.flag(vek::LoadState::Pulse))
                disableAction();
            else
                m_keys->viewShortMode(m_short);
        }
    } else if (watched == ui->setPower) {
        // Power focus-in checks the value key but leaves the action key unchanged.
        if (out)
            disableAction();
        else
            keys->value->setChecked(true);
    } else if (watched == ui->setVolt) {
        // Voltage and slew rate only check their key on focus-in; losing focus leaves the action
        // key as it is.
        if (in)
            keys->value->setChecked(true);
    } else if (watched == ui->setSlewRate) {
        if (in)
            keys->slewRate->setChecked(true);
    } else if (watched == ui->setOpp) {
        if (out)
            disableAction();
        else {
            keys->opp->setChecked(true);
            m_keys->viewProtectAction(actionOf(m_oppTrip));
        }
    } else if (watched == ui->setOcp) {
        if (out)
            disableAction();
        else {
            keys->ocp->setChecked(true);
            m_keys->viewProtectAction(actionOf(m_ocpTrip));
        }
    } else if (watched == ui->setUvp) {
        // Under external voltage control, UVP focus-in also disables the action instead of showing
        // the trip state.
        if (out || m_state.flag(vek::LoadState::VoltageExternal))
            disableAction();
        else {
            keys->uvp->setChecked(true);
            m_keys->viewProtectAction(actionOf(m_uvpTrip));
        }
    }
    return QWidget::eventFilter(watched, event);
}
