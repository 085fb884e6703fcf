/*
 * Turns the load's settings (function mode, ranges, levels, protections, pulse and sine
 * modulation, cut-offs and m-sync) into words of the steady program's two steps and into the
 * writer link's registers, after checking each request against the load state. A real value
 * becomes counts through the present range's BoundValue and is kept in an atomic member. The
 * counts become register words that changeSteps writes into step 1 and step 2 under the tree
 * mutex, and sendTree then hands the tree to the writer, while transfer sends the writer's own
 * registers. Most setters take an updateTiming: IfChanged skips an unchanged value and refuses one
 * out of range, Always writes again and clamps, and StepsOnly rewrites the steps from a stored
 * count, which is how mode and range changes re-apply levels. While pulsing, step 1 carries the
 * main level for the high time and step 2 the pulse level for the low time; otherwise both carry
 * the main level.
 */
#include "engine/Basic.h"

#include "engine/EngineLock.h"
#include "instrument/BoundValueAcq.h"
#include "instrument/ModelInformation.h"
#include "ioc/ProgramStep.h"
#include "platform/OrderedMutex.h"

#include <QThread>

#include <cmath>
#include <limits>

namespace vek {

using ioc::IoControl;
using ioc::ProgramStep;
using Mode = KeywordBridge_CcCrCvCpArb;
using CurrentRange = KeywordBridge_LowMedHigh;

namespace {

// Applies the limits of bound as timing says: IfChanged refuses a value outside them (false),
// the other timings clamp it to the violated limit.
bool limitCounts(const BoundValue &bound, qint32 *counts, updateTiming timing)
{
    // Example with limits 0..1000: 1200 is refused for IfChanged, while Always and StepsOnly turn
    // it into 1000; a count already within the limits passes unchanged for every timing.
    if (*counts >= bound.m_minCount && *counts <= bound.m_maxCount)
        return true;
    if (timing == UpdateIfChanged)
        return false;
    *counts = qBound(bound.m_minCount, *counts, bound.m_maxCount);
    return true;
}

// The register word of counts within the limits of bound.
quint32 registerWord(const BoundValue &bound, qint32 counts)
{
    // Clamps once more, so that a count stored while another range was in force still gives a word
    // within the present range's limits before toRegister converts it.
    return quint32(bound.toRegister(qBound(bound.m_minCount, counts, bound.m_maxCount)));
}

// A level never set reads as the range's maximum, which its first application writes.
double storedValue(const BoundValue &bound, qint32 counts, qint32 neverSet)
{
    // The sentinel is compared before the conversion, so fromCounts never sees it; a level never
    // written reads as the present range's maximum.
    return bound.fromCounts(counts == neverSet ? bound.m_maxCount : counts);
}

// The modes in which output short and pulse are refused, and which setFunctionMode refuses while a
// short or a pulse is on.
bool modeIsCvCpArb(SourceMode mode)
{
    return mode == Mode::CV || mode == Mode::CP || mode == Mode::ARB;
}

} // namespace

// Builds the load switch, whose callback sendLoadBit writes the load bit into both steps; the
// switch also gets whether the model lacks the controller's cut-off, and the wait time. Steps 1
// and 2 are looked up only when makeSteadyProgram returns 0; otherwise changeSteps, which needs
// m_step1, drops every later change.
Basic::Basic(LoadState &state,
    ioc::WriterLink *writer,
    ModelInformation *info,
    Status *status,
    InstrumentConfigInfo *config,
    int loadWaitMs)
    : Source(state, writer, info, status, config)
    , m_switch(new LoadSwitch(
          state,
          writer,
          status,
          [this](bool bit) {
              sendLoadBit(bit);
          },
          !info->iocCutoff(),
          loadWaitMs,
          this))
{
    // The switch's report is the settings' own: the panel reads the load state from it.
    connect(m_switch, &LoadSwitch::reported, this, &Source::outputUiChanged, Qt::DirectConnection);
    // The steady program is the step pool's first user, so its nodes lie at or below step 1's.
    if (m_tree.makeSteadyProgram() == 0) {
        m_step1 = m_tree.search(1);
        m_step2 = m_tree.search(2);
        writer->state().setSegmentBasicAddress(m_step1->nodeAddress());
    }
    sendTree();
}

Basic::~Basic() = default;

// Calls one ProgramStep setter with the same value on step 1 and step 2:
// changeField(&ProgramStep::setARB, true) sets the ARB bit in both. With resend, changeSteps marks
// the load bit again so that the record goes out even if it is unchanged.
template <typename T> void Basic::changeField(void (ProgramStep::*field)(T), T value, bool resend)
{
    changeSteps(
        [field, value](ProgramStep *step1, ProgramStep *step2) {
            (step1->*field)(value);
            (step2->*field)(value);
        },
        resend);
}

// --- Bound values of the present ranges ---

const BoundValue &Basic::currentBound() const
{
    // Each bound accessor picks the present range's entry: current, conductance, slew rate and OCP
    // by the current range, voltage and UVP by the voltage range, power and OPP by the power
    // range. Every count setter and getter converts through them, so a stored count means another
    // value after a range change.
    return ModelInformation::rangeValue(m_info->currentMap(), int(m_state.currentRange()));
}

const BoundValue &Basic::conductanceBound() const
{
    return ModelInformation::rangeValue(m_info->conductanceMap(), int(m_state.currentRange()));
}

const BoundValue &Basic::voltageBound() const
{
    return ModelInformation::rangeValue(m_info->voltageMap(), int(m_state.voltageRange()));
}

const BoundValue &Basic::powerBound() const
{
    return ModelInformation::rangeValue(m_info->powerMap(), m_state.powerRange());
}

const BoundValue &Basic::slewRateBound() const
{
    return ModelInformation::rangeValue(m_info->slewRateMap(), int(m_state.currentRange()));
}

const BoundValue &Basic::ocpBound() const
{
    return ModelInformation::rangeValue(m_info->ocpMap(), int(m_state.currentRange()));
}

const BoundValue &Basic::oppBound() const
{
    return ModelInformation::rangeValue(m_info->oppMap(), m_state.powerRange());
}

const BoundValue &Basic::uvpBound() const
{
    return ModelInformation::rangeValue(m_info->uvpMap(), int(m_state.voltageRange()));
}

// --- Mode and ranges ---

SCPIERR_T Basic::setFunctionMode(SourceMode mode)
{
    // Refusals come before any write, in this order: load on, short or pulse with CV, CP or ARB
    // requested, sine with anything but CC, a running program. With the pulse on, CR passes these
    // checks and CV returns PulseRunning.
    EngineStep step;
    if (m_state.flag(LoadState::LoadOn))
        return Error::LoadOn;
    if (m_state.flag(LoadState::OutputShort) && modeIsCvCpArb(mode))
        return Error::OutputShort;
    if (m_state.flag(LoadState::Pulse) && modeIsCvCpArb(mode))
        return Error::PulseRunning;
    if (m_state.flag(LoadState::Sine) && mode != Mode::CC)
        return Error::SineRunning;
    if (m_state.programRunning())
        return Error::ProgramRunning;
    // The mode change restarts steady operation: its tree's root goes ahead of the restart, or
    // a run whose start is still on its way would be restarted in its place.
    sendTree();
    // A refusal from applyFunctionMode returns after the tree was sent but before any level is
    // re-applied.
    const SCPIERR_T result = applyFunctionMode(mode, step);
    if (result != Error::None)
        return result;

    // Rewrites the steps for the new mode from the stored counts, then sets the ARB bit in both
    // steps (cleared for every other mode) before the tree carries all of it.
    reapplyMode();
    changeField(&ProgramStep::setARB, mode == Mode::ARB);
    sendTree();
    // The adjuster, when set, runs last, after the tree with the new mode has gone to the writer.
    if (m_modeAdjuster)
        m_modeAdjuster(mode);
    return Error::None;
}

SCPIERR_T Basic::setFunctionModeCvOption(bool on)
{
    EngineStep step;
    if (m_state.programRunning())
        return Error::ProgramRunning;
    // The source records the option first; the UVP bits and levels change only after it accepts.
    const SCPIERR_T result = Source::setFunctionModeCvOption(on);
    if (result != Error::None)
        return result;

    // The controller carries the option out as the UVP function with the limit action and the
    // CV level as UVP level.
    if (on) {
        // The trip action is cleared first, because with it writeUvpBits would raise UvpState
        // instead of AddCV. UVP is then switched on if needed, and the CV level is written again
        // through its real value with UpdateAlways; outside CV mode writeVoltageLevel, seeing the
        // option now set, writes the CV limit and UVP words and stores the UVP count.
        setVoltageProtectionTripState(false, UpdateIfChanged);
        if (!m_uvpState)
            setVoltageProtectionState(true);
        setRealLevel(Mode::CV, getRealLevel(Mode::CV), UpdateAlways);
    } else if (m_uvpState) {
        // Turning the option off also switches UVP off, whether or not UVP was on before the
        // option.
        setVoltageProtectionState(false);
    }
    return Error::None;
}

SCPIERR_T Basic::setCurrentRange(SourceCurrentRange range)
{
    EngineStep step;
    if (m_state.flag(LoadState::LoadOn))
        return Error::LoadOn;
    // Refused while the load is on. After the source accepts the range, the stored counts are
    // written again so that their words are scaled by the new range's bounds.
    const SCPIERR_T result = Source::setCurrentRange(range, UpdateAlways);
    if (result != Error::None)
        return result;

    reapplyCurrentRange();
    if (m_currentRangeAdjuster)
        m_currentRangeAdjuster(range);
    return Error::None;
}

SCPIERR_T Basic::setVoltageRange(SourceVoltageRange range)
{
    EngineStep step;
    if (m_state.flag(LoadState::LoadOn))
        return Error::LoadOn;
    const SCPIERR_T result = Source::setVoltageRange(range);
    if (result != Error::None)
        return result;

    // Re-applies what the new voltage range scales in the active mode: the OPP word with
    // UpdateAlways in CC, CR, CV and ARB, the CV level in CV and the CP level in CP.
    switch (m_state.functionMode()) {
    case Mode::CC:
    case Mode::CR:
    case Mode::ARB:
        setProtectionLevel(Protection::Power, m_oppLevel, UpdateAlways);
        break;
    case Mode::CV:
        setLevel(Mode::CV, m_cvLevel, UpdateStepsOnly);
        setProtectionLevel(Protection::Power, m_oppLevel, UpdateAlways);
        break;
    case Mode::CP:
        setLevel(Mode::CP, m_cpLevel, UpdateStepsOnly);
        break;
    }
    // With the CV option the CV level also makes the CV limit and UVP words (writeVoltageLevel),
    // so it is rewritten whatever the mode.
    if (m_state.flag(LoadState::CvOption))
        setLevel(Mode::CV, m_cvLevel, UpdateStepsOnly);
    // The UVP level is rewritten in every mode; StepsOnly leaves the stored UVP count as it was.
    setVoltageProtectionLevel(m_uvpLevel, UpdateStepsOnly);
    if (m_voltageRangeAdjuster)
        m_voltageRangeAdjuster(range);
    return Error::None;
}

void Basic::reapplyMode()
{
    // Called after a mode change: rewrites, from the stored counts, every step word the new mode
    // uses. The levels use StepsOnly, which writes without storing, so the counts stay as set; the
    // protection levels use UpdateAlways, so their words are rewritten even when the count is
    // unchanged.
    switch (m_state.functionMode()) {
    case Mode::CC:
        setIoVoltageProtectionState(m_uvpState);
        setLevel(Mode::CC, m_ccLevel, UpdateStepsOnly);
        setOutputShort(m_state.flag(LoadState::OutputShort), UpdateStepsOnly);
        setCurrentSlewRateLevel(m_slewRate, UpdateStepsOnly);
        setProtectionLevel(Protection::Power, m_oppLevel, UpdateAlways);
        break;
    case Mode::CR:
        setIoVoltageProtectionState(m_uvpState);
        setLevel(Mode::CR, m_crLevel, UpdateStepsOnly);
        setOutputShort(m_state.flag(LoadState::OutputShort), UpdateStepsOnly);
        setProtectionLevel(Protection::Current, m_ocpLevel, UpdateAlways);
        setProtectionLevel(Protection::Power, m_oppLevel, UpdateAlways);
        break;
    case Mode::CV:
        // CV mode clears both UVP bits; the other modes set them again from m_uvpState and the
        // stored trip action.
        writeUvpBits(false, false);
        setLevel(Mode::CV, m_cvLevel, UpdateStepsOnly);
        setProtectionLevel(Protection::Current, m_ocpLevel, UpdateAlways);
        setProtectionLevel(Protection::Power, m_oppLevel, UpdateAlways);
        break;
    case Mode::CP:
        // CP regulates at the CP word; a DC level left from another mode must not act.
        changeField(&ProgramStep::setDc, 0u);
        setIoVoltageProtectionState(m_uvpState);
        setProtectionLevel(Protection::Current, m_ocpLevel, UpdateAlways);
        setLevel(Mode::CP, m_cpLevel, UpdateStepsOnly);
        break;
    case Mode::ARB:
        setIoVoltageProtectionState(m_uvpState);
        setCurrentSlewRateLevel(m_slewRate, UpdateStepsOnly);
        setProtectionLevel(Protection::Power, m_oppLevel, UpdateAlways);
        break;
    }
}

void Basic::reapplyCurrentRange()
{
    // Rewrites the words the new current range scales in the active mode. With the pulse on in CC
    // or CR, the pulse level is written again with UpdateAlways after the main level, against
    // which setPulseLevel checks it.
    switch (m_state.functionMode()) {
    case Mode::CC:
        setLevel(Mode::CC, m_ccLevel, UpdateStepsOnly);
        setOutputShort(m_state.flag(LoadState::OutputShort), UpdateStepsOnly);
        setCurrentSlewRateLevel(m_slewRate, UpdateStepsOnly);
        setProtectionLevel(Protection::Power, m_oppLevel, UpdateAlways);
        if (m_state.flag(LoadState::Pulse))
            setPulseLevel(Mode::CC, m_pulseLevelCc, UpdateAlways);
        break;
    case Mode::CR:
        setLevel(Mode::CR, m_crLevel, UpdateStepsOnly);
        setOutputShort(m_state.flag(LoadState::OutputShort), UpdateStepsOnly);
        setProtectionLevel(Protection::Current, m_ocpLevel, UpdateAlways);
        setProtectionLevel(Protection::Power, m_oppLevel, UpdateAlways);
        if (m_state.flag(LoadState::Pulse))
            setPulseLevel(Mode::CR, m_pulseLevelCr, UpdateAlways);
        break;
    case Mode::CV:
        setProtectionLevel(Protection::Current, m_ocpLevel, UpdateAlways);
        setProtectionLevel(Protection::Power, m_oppLevel, UpdateAlways);
        break;
    case Mode::CP:
        setLevel(Mode::CP, m_cpLevel, UpdateStepsOnly);
        setProtectionLevel(Protection::Current, m_ocpLevel, UpdateAlways);
        break;
    case Mode::ARB:
        setCurrentSlewRateLevel(m_slewRate, UpdateStepsOnly);
        setProtectionLevel(Protection::Power, m_oppLevel, UpdateAlways);
        break;
    }
}

// --- Levels ---

const Basic::ModeLevels &Basic::modeLevels(SourceMode mode)
{
    // One row per mode, in the order CC, CR, CV, CP, ARB: bound accessor, stored level counts,
    // pulse level counts, last accepted real level and pulse level, and the two panel signals. A
    // null member marks what a mode lacks: only CC and CR have pulse levels and real copies.
    static const ModeLevels table[] = {
        { &Basic::currentBound,
            &Basic::m_ccLevel,
            &Basic::m_pulseLevelCc,
            &Basic::m_ccLevelReal,
            &Basic::m_pulseLevelCcReal,
            &Basic::currentUiChanged,
            &Basic::currentPulseUiChanged },
        { &Basic::conductanceBound,
            &Basic::m_crLevel,
            &Basic::m_pulseLevelCr,
            &Basic::m_crLevelReal,
            &Basic::m_pulseLevelCrReal,
            &Basic::conductanceUiChanged,
            &Basic::conductancePulseUiChanged },
        { &Basic::voltageBound,
            &Basic::m_cvLevel,
            nullptr,
            nullptr,
            nullptr,
            &Basic::voltageUiChanged,
            nullptr },
        { &Basic::powerBound,
            &Basic::m_cpLevel,
            nullptr,
            nullptr,
            nullptr,
            &Basic::powerUiChanged,
            nullptr },
        // ARB runs the arbitrary table: it has no level of its own.
        { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr },
    };
    static_assert(sizeof(table) / sizeof(table[0]) == Mode::ARB + 1, "one row per mode");
    // A mode value past ARB falls on the ARB row, so callers meet null members and return
    // InvalidFunctionMode instead of reading past the table.
    return table[unsigned(mode) <= unsigned(Mode::ARB) ? mode : Mode::ARB];
}

// Shared path of the real-value setters: the value becomes counts of bound, with toCounts' third
// argument true for every timing but IfChanged, and a failing conversion is DataOutOfRange. For
// IfChanged or StepsOnly an unchanged count still runs the count setter, so the steps can be
// rewritten, but nothing is announced. Otherwise a successful setter announces changed with the
// caller's value, not with the value the counts stand for.
template <typename CountSetter>
SCPIERR_T Basic::setRealValue(double value,
    updateTiming timing,
    const BoundValue &bound,
    qint32 stored,
    CountSetter setter,
    ValueSignal changed,
    bool *announced)
{
    EngineStep step;
    if (announced)
        *announced = false;
    qint32 counts = 0;
    if (bound.toCounts(value, &counts, timing != UpdateIfChanged) != 0)
        return Error::DataOutOfRange;
    if (counts == stored && timing != UpdateAlways)
        return setter(counts, timing);
    const SCPIERR_T result = setter(counts, timing);
    if (result == Error::None) {
        if (announced)
            *announced = true;
        step.announce([this, changed, value] {
            emit(this->*changed)(value);
        });
    }
    return result;
}

SCPIERR_T Basic::setRealLevel(SourceMode mode, double value, updateTiming timing)
{
    EngineStep step;
    const ModeLevels &levels = modeLevels(mode);
    // ARB has no level row, so its level answers InvalidFunctionMode.
    if (!levels.level)
        return Error::InvalidFunctionMode;
    // With the CV option the voltage level is the UVP level too.
    const bool cvOption = mode == Mode::CV && m_state.flag(LoadState::CvOption);
    bool announced = false;
    const SCPIERR_T result = setRealValue(
        value,
        timing,
        (this->*levels.bound)(),
        this->*levels.level,
        [this, mode](qint32 counts, updateTiming countTiming) {
            return setLevel(mode, counts, countTiming);
        },
        levels.changed,
        &announced);
    // A refused value is not shown: the panel and the pulse depth rest on this one.
    if (result == Error::None && levels.levelReal)
        this->*levels.levelReal = value;
    // With the CV option on, a changed CV level is the UVP level too, so the UVP read-out is
    // announced with the same value.
    if (announced && cvOption) {
        step.announce([this, value] {
            emit voltageProtectUiChanged(value);
        });
    }
    return result;
}

SCPIERR_T Basic::setLevel(SourceMode mode, qint32 counts, updateTiming timing)
{
    EngineStep step;
    const ModeLevels &levels = modeLevels(mode);
    if (!levels.level)
        return Error::InvalidFunctionMode;
    std::atomic<qint32> &stored = this->*levels.level;
    // An unchanged count is skipped only for IfChanged; StepsOnly and Always write. Out-of-range
    // counts are refused for IfChanged and clamped otherwise: with limits 0..1000, a stored 1200
    // re-applied with StepsOnly after a range change goes into the steps as 1000 while 1200 stays
    // stored.
    if (counts == stored && timing == UpdateIfChanged)
        return Error::None;
    const BoundValue &bound = (this->*levels.bound)();
    if (!limitCounts(bound, &counts, timing))
        return Error::DataOutOfRange;

    // Stored first, so that the pulse level is checked against the new main level.
    if (timing != UpdateStepsOnly)
        stored = counts;
    switch (mode) {
    case Mode::CV:
        writeVoltageLevel(bound, counts, timing);
        break;
    case Mode::CP:
        // The CP word is written only while CP is the active mode, because the OPP level uses the
        // same word in the other modes; the tree goes out at once only while the load is on.
        if (m_state.functionMode() == Mode::CP) {
            changeField(&ProgramStep::setCp, registerWord(bound, counts), timing == UpdateAlways);
            if (loadIsOn())
                sendTree();
        }
        break;
    default:
        // CC and CR write the DC words only while their mode is active; a running pulse's level is
        // written again against the new main level, and the tree is sent whether or not the load
        // is on.
        if (m_state.functionMode() == mode) {
            writeMainLevel(registerWord(bound, counts), timing == UpdateAlways);
            if (m_state.flag(LoadState::Pulse))
                setPulseLevel(mode, this->*levels.pulseLevel, timing);
            sendTree();
        }
        break;
    }
    return Error::None;
}

// Writes a CV level: in CV mode as the DC word of both steps; outside CV mode with the CV option
// as the CV limit word plus the same voltage as UVP word; in other cases the steps are left alone.
void Basic::writeVoltageLevel(const BoundValue &bound, qint32 counts, updateTiming timing)
{
    const bool cvMode = m_state.functionMode() == Mode::CV;
    const bool cvOption = m_state.flag(LoadState::CvOption);
    const quint32 word = registerWord(bound, counts);
    // The UVP level in counts of its own map, which need not share the voltage map's decimals.
    qint32 uvpCounts = 0;
    const BoundValue &uvp = uvpBound();
    // The conversion goes through the real voltage because the UVP map may have other decimals;
    // registerWord then keeps the word within the UVP limits.
    uvp.toCounts(bound.fromCounts(counts), &uvpCounts, true);
    const quint32 uvpWord = registerWord(uvp, uvpCounts);
    if (cvMode) {
        changeField(&ProgramStep::setDc, word, timing == UpdateAlways);
    } else if (cvOption) {
        changeSteps(
            [word, uvpWord](ProgramStep *step1, ProgramStep *step2) {
                step1->setCvLimit(word);
                step2->setCvLimit(word);
                step1->setUvp(uvpWord);
                step2->setUvp(uvpWord);
            },
            timing == UpdateAlways);
    }
    if ((cvMode || cvOption) && loadIsOn())
        sendTree();
    // Only with the option does the stored UVP level follow the CV level, and StepsOnly leaves it
    // as it was.
    if (timing != UpdateStepsOnly && cvOption)
        m_uvpLevel = uvpCounts;
}

// The stored counts through the present range's bound, under the engine mutex; 0 for ARB.
double Basic::getRealLevel(SourceMode mode) const
{
    EngineLocker lock(&engineMutex());
    const ModeLevels &levels = modeLevels(mode);
    return levels.level ? (this->*levels.bound)().fromCounts(this->*levels.level) : 0.0;
}

// The real value last accepted by setRealLevel or setRealPulseLevel, kept without rounding to
// counts and read without the engine mutex; modes without such a copy (CV, CP, ARB) give 0.
double Basic::getRealLevelForDisplay(SourceMode mode) const
{
    const ModeLevels &levels = modeLevels(mode);
    return levels.levelReal ? double(this->*levels.levelReal) : 0.0;
}

SCPIERR_T Basic::setRealCurrentSlewRateLevel(double ampsPerUs, updateTiming timing)
{
    EngineStep step;
    return setRealValue(
        ampsPerUs,
        timing,
        slewRateBound(),
        m_slewRate,
        [this](qint32 counts, updateTiming countTiming) {
            return setCurrentSlewRateLevel(counts, countTiming);
        },
        &Basic::slewRateUiChanged);
}

SCPIERR_T Basic::setCurrentSlewRateLevel(qint32 counts, updateTiming timing)
{
    EngineStep step;
    if (counts == m_slewRate && timing == UpdateIfChanged)
        return Error::None;
    const BoundValue &bound = slewRateBound();
    if (!limitCounts(bound, &counts, timing))
        return Error::DataOutOfRange;

    const SourceMode mode = m_state.functionMode();
    // The slew rate word is used only in CC and ARB; in other modes only the stored count changes,
    // and reapplyMode writes it when one of those modes comes back.
    if (mode == Mode::CC || mode == Mode::ARB) {
        changeField(&ProgramStep::setSlewRate, registerWord(bound, counts), timing == UpdateAlways);
        if (loadIsOn())
            sendTree();
    }
    if (timing != UpdateStepsOnly)
        m_slewRate = counts;
    return Error::None;
}

double Basic::getRealCurrentSlewRateLevel() const
{
    EngineLocker lock(&engineMutex());
    // A slew rate never set reads as the present range's maximum.
    return storedValue(slewRateBound(), m_slewRate, NeverSet);
}

// --- Protection levels ---

const Basic::ProtectionLevels &Basic::protectionLevels(Protection protection)
{
    // The widest ranges: current HIGH; power 5, high voltage with high current.
    static const ProtectionLevels table[] = {
        { &ModelInformation::ocpMap,
            int(CurrentRange::HIGH),
            &Basic::ocpBound,
            (1u << Mode::CR) | (1u << Mode::CV) | (1u << Mode::CP),
            &ProgramStep::setCcLimit,
            &ProgramStep::setOcTripAction,
            &Basic::m_ocpLevel,
            &Basic::m_ocpTrip,
            &Basic::currentProtectUiChanged,
            &Basic::currentProtectStateUiChanged },
        { &ModelInformation::oppMap,
            5,
            &Basic::oppBound,
            (1u << Mode::CC) | (1u << Mode::CR) | (1u << Mode::CV) | (1u << Mode::ARB),
            &ProgramStep::setCp,
            &ProgramStep::setOpTripAction,
            &Basic::m_oppLevel,
            &Basic::m_oppTrip,
            &Basic::powerProtectUiChanged,
            &Basic::powerProtectStateUiChanged },
    };
    // Each row holds the map and widest range for the limit check, the present-range bound for the
    // word, the mask of modes that write the word (bit 1 << mode), the step word and trip-action
    // setters, the stored level and trip, and two signals. OPP shares the CP word with the CP
    // level and leaves CP out of its mask; OCP writes the CC limit word and leaves CC out.
    // Anything but Power selects the OCP row.
    return table[protection == Protection::Power ? 1 : 0];
}

SCPIERR_T Basic::setProtectionLevel(Protection protection, qint32 counts, updateTiming timing)
{
    EngineStep step;
    const ProtectionLevels &levels = protectionLevels(protection);
    std::atomic<qint32> &stored = this->*levels.level;
    // Unlike setLevel, an unchanged count is skipped for StepsOnly too; this is why mode and range
    // changes re-apply protection levels with UpdateAlways.
    if (counts == stored && timing != UpdateAlways)
        return Error::None;
    // Protection levels clamp only when forced: a re-application with StepsOnly is refused.
    const BoundValue &widest =
        ModelInformation::rangeValue((m_info->*levels.map)(), levels.widestRange);
    if (!limitCounts(widest, &counts, timing == UpdateAlways ? timing : UpdateIfChanged))
        return Error::DataOutOfRange;

    // The word is scaled by the present range, and registerWord clamps it there: a count valid in
    // the widest range but above the present maximum goes out as the present maximum's word and is
    // stored unchanged.
    if (levels.modes & (1u << m_state.functionMode())) {
        changeField(levels.word, registerWord((this->*levels.bound)(), counts));
        if (loadIsOn())
            sendTree();
    }
    // Stored for every timing, StepsOnly included, and also when the active mode leaves the word
    // unused.
    stored = counts;
    return Error::None;
}

SCPIERR_T Basic::setVoltageProtectionLevel(qint32 counts, updateTiming timing)
{
    EngineStep step;
    if (counts == m_uvpLevel && timing == UpdateIfChanged)
        return Error::None;
    const BoundValue &bound = uvpBound();
    if (!limitCounts(bound, &counts, timing))
        return Error::DataOutOfRange;

    // The UVP level is mirrored as the CV limit word in both steps, in every mode, converted
    // through its real voltage into counts of the present voltage range.
    const BoundValue &voltage = voltageBound();
    qint32 cvCounts = 0;
    voltage.toCounts(bound.fromCounts(counts), &cvCounts, true);
    const quint32 uvpWord = registerWord(bound, counts);
    const quint32 cvWord = registerWord(voltage, cvCounts);
    changeSteps([uvpWord, cvWord](ProgramStep *step1, ProgramStep *step2) {
        step1->setUvp(uvpWord);
        step2->setUvp(uvpWord);
        step1->setCvLimit(cvWord);
        step2->setCvLimit(cvWord);
    });
    if (loadIsOn())
        sendTree();
    if (timing != UpdateStepsOnly) {
        m_uvpLevel = counts;
        // With the CV option the CV level is the same voltage, so its count follows.
        if (m_state.flag(LoadState::CvOption))
            m_cvLevel = cvCounts;
    }
    return Error::None;
}

// The bits go out with the new state and the stored trip action before m_uvpState changes.
// Switching off also ends the CV option in the source, and the read-out gets the largest double,
// which stands for no level.
SCPIERR_T Basic::setVoltageProtectionState(bool on)
{
    EngineStep step;
    if (on == m_uvpState)
        return Error::None;
    setIoVoltageProtectionState(on);
    sendTree();
    double shown = std::numeric_limits<double>::max();
    if (on) {
        m_uvpState = true;
        shown = getRealVoltageProtectionLevel();
    } else {
        Source::setFunctionModeCvOption(false);
        m_uvpState = false;
    }
    step.announce([this, shown] {
        emit voltageProtectUiChanged(shown);
    });
    return Error::None;
}

SCPIERR_T Basic::setVoltageProtectionTripState(bool trip, updateTiming timing)
{
    // While external CV control is on, a request returns success without storing the trip action.
    EngineStep step;
    // External CV control works only with the limit action.
    if (m_state.flag(LoadState::VoltageExternal))
        return Error::None;
    if (trip == m_uvpTrip && timing != UpdateAlways)
        return Error::None;
    // Written with the present UVP state. A trip action ends the CV option, which works with the
    // limit action only (see setFunctionModeCvOption).
    writeUvpBits(m_uvpState, trip);
    sendTree();
    if (trip)
        Source::setFunctionModeCvOption(false);
    m_uvpTrip = trip;
    step.announce([this, trip] {
        emit voltageProtectStateUiChanged(trip);
    });
    return Error::None;
}

double Basic::getRealProtectionLevel(Protection protection) const
{
    EngineLocker lock(&engineMutex());
    const ProtectionLevels &levels = protectionLevels(protection);
    return storedValue((this->*levels.bound)(), this->*levels.level, NeverSet);
}

bool Basic::getProtectionTripState(Protection protection) const
{
    // Read without the engine mutex; the member is atomic.
    return this->*protectionLevels(protection).trip;
}

double Basic::getRealVoltageProtectionLevel() const
{
    EngineLocker lock(&engineMutex());
    return storedValue(uvpBound(), m_uvpLevel, NeverSet);
}

void Basic::setIoVoltageProtectionState(bool on)
{
    writeUvpBits(on, m_uvpTrip);
}

// Truth table: off sets neither flag; on with the limit action (trip false) sets AddCV only; on
// with trip sets UvpState only. Both steps always carry the same pair.
void Basic::writeUvpBits(bool on, bool trip)
{
    // Limit action: the add-CV flag; trip action: the UVP-state flag.
    changeSteps([on, trip](ProgramStep *step1, ProgramStep *step2) {
        step1->setAddCV(on && !trip);
        step2->setAddCV(on && !trip);
        step1->setUvpState(on && trip);
        step2->setUvpState(on && trip);
    });
}

// --- Output short ---

SCPIERR_T Basic::setOutputShort(bool on, updateTiming timing)
{
    // Models without the short feature answer UndefinedHeader. An IfChanged request for the
    // present state returns next, before the refusals for CV, CP and ARB, pulse, sine, external
    // control and a running program.
    EngineStep step;
    if (!m_info->iocShort())
        return Error::UndefinedHeader;
    if (on == m_state.flag(LoadState::OutputShort) && timing == UpdateIfChanged)
        return Error::None;
    const SourceMode mode = m_state.functionMode();
    if (modeIsCvCpArb(mode))
        return Error::InvalidFunctionMode;
    if (m_state.flag(LoadState::Pulse))
        return Error::PulseRunning;
    if (m_state.flag(LoadState::Sine))
        return Error::SineRunning;
    if (m_state.flag(LoadState::External))
        return Error::ExternalControl;
    if (m_state.programRunning())
        return Error::ProgramRunning;

    // The flag changes before the steps, so that setLevel below, through writeMainLevel, finds the
    // short ended and writes the DC words again.
    m_state.setFlag(LoadState::OutputShort, on);
    changeSteps([on](ProgramStep *step1, ProgramStep *step2) {
        step1->setOutputShort(on);
        step2->setOutputShort(on);
        if (on) {
            step1->setDc(0xFFFFFFFF);
            step2->setDc(0xFFFFFFFF);
        }
    });
    // CV, CP and ARB were refused above.
    if (!on)
        setLevel(mode, this->*modeLevels(mode).level, UpdateStepsOnly);
    if (loadIsOn())
        sendTree();
    // The re-application from reapplyMode and reapplyCurrentRange uses StepsOnly and is not
    // announced.
    if (timing != UpdateStepsOnly) {
        step.announce([this, on] {
            emit outputShortUiChanged(on);
        });
    }
    return Error::None;
}

// --- Pulse levels ---

SCPIERR_T Basic::setRealPulseLevel(SourceMode mode, double value, updateTiming timing)
{
    EngineStep step;
    const ModeLevels &levels = modeLevels(mode);
    if (!levels.pulseLevel)
        return Error::InvalidFunctionMode;
    const SCPIERR_T result = setRealValue(
        value,
        timing,
        (this->*levels.bound)(),
        this->*levels.pulseLevel,
        [this, mode](qint32 counts, updateTiming countTiming) {
            return setPulseLevel(mode, counts, countTiming);
        },
        levels.pulseChanged);
    if (result == Error::None)
        this->*levels.pulseLevelReal = value;
    return result;
}

SCPIERR_T Basic::setPulseLevel(SourceMode mode, qint32 counts, updateTiming timing)
{
    EngineStep step;
    const ModeLevels &levels = modeLevels(mode);
    if (!levels.pulseLevel)
        return Error::InvalidFunctionMode;
    const BoundValue &bound = (this->*levels.bound)();
    // Never above the main level, whatever the timing.
    if (counts > this->*levels.level || counts < bound.m_minCount)
        return Error::DataOutOfRange;
    std::atomic<qint32> &stored = this->*levels.pulseLevel;
    if (counts == stored && timing == UpdateIfChanged)
        return Error::None;

    // Only step 2's DC word carries the pulse level, and only while the pulse runs in this mode;
    // otherwise only the count is stored, for applyWaveform to write when the pulse starts.
    if (m_state.flag(LoadState::Pulse) && m_state.functionMode() == mode) {
        const quint32 word = registerWord(bound, counts);
        changeSteps([word](ProgramStep *, ProgramStep *step2) {
            step2->setDc(word);
        });
        sendTree();
    }
    if (timing != UpdateStepsOnly)
        stored = counts;
    return Error::None;
}

double Basic::getRealPulseLevel(SourceMode mode) const
{
    EngineLocker lock(&engineMutex());
    const ModeLevels &levels = modeLevels(mode);
    return levels.pulseLevel ? (this->*levels.bound)().fromCounts(this->*levels.pulseLevel) : 0.0;
}

double Basic::getRealPulseLevelForDisplay(SourceMode mode) const
{
    const ModeLevels &levels = modeLevels(mode);
    return levels.pulseLevelReal ? double(this->*levels.pulseLevelReal) : 0.0;
}

// --- Pulse timing ---

namespace {

// Periods run from 10 µs to 1 s, duties from 5 % to 95 %, sine frequencies from 1 Hz to 10 kHz;
// MaxCutOffSeconds and MaxCutOffMicroseconds are the same limit, 3,600,000 s.
constexpr quint64 MinPulsePeriod = 10; // µs
constexpr quint64 MaxPulsePeriod = 1000000;
constexpr qint32 MinPulseDuty = 5000; // thousandths of a percent
constexpr qint32 MaxPulseDuty = 95000;
constexpr qint64 MinSineFrequency = 1000; // mHz
constexpr qint64 MaxSineFrequency = 10000000;
constexpr double MaxCutOffSeconds = 3600000.0;
constexpr quint64 MaxCutOffMicroseconds = 3600000000000ULL;

// A real value times scale, truncated toward zero, checked in double before the narrowing:
// false for NaN and anything beyond what the count can hold.
bool truncatedCount(double value, double scale, qint64 *count)
{
    // Example: 2.5 Hz at scale 1000 gives 2500, and 0.0004 Hz gives 0.4, cut to 0. The bound of
    // ±9e18 stays inside qint64, and NaN fails both comparisons.
    const double scaled = value * scale;
    if (!(scaled > -9.0e18 && scaled < 9.0e18))
        return false;
    *count = qint64(scaled);
    return true;
}

// The modulator's sine frequencies in mHz.
constexpr qint64 SineTable[] = { 1000,
    2000,
    3000,
    4000,
    5000,
    6000,
    7000,
    8000,
    9000,
    10000,
    20000,
    30000,
    40000,
    50000,
    60000,
    70000,
    80000,
    90000,
    100000,
    200000,
    300000,
    400000,
    500000,
    600000,
    700000,
    800000,
    900000,
    1000000,
    2000000,
    5000000,
    10000000,
    20000000 };

// The nearest table entry; a value on a midpoint goes to the upper entry.
qint64 nearestSineFrequency(qint64 milliHertz)
{
    // Example: 1499 mHz gives 1000 (3000 > 2998); 1500 gives 2000, since 3000 is not above 3000
    // but 5000 is; 7,600,000 gives 10,000,000. A value past every midpoint falls to the last
    // entry.
    const int last = int(sizeof(SineTable) / sizeof(SineTable[0])) - 1;
    for (int i = 0; i < last; ++i) {
        // Twice the midpoint, so that no half is lost to integer division.
        if (SineTable[i] + SineTable[i + 1] > 2 * milliHertz)
            return SineTable[i];
    }
    return SineTable[last];
}

} // namespace

SCPIERR_T Basic::setRealPulseFrequency(double hertz, updateTiming timing)
{
    EngineStep step;
    qint64 milliHertz = 0;
    if (!truncatedCount(hertz, 1000.0, &milliHertz))
        return Error::DataOutOfRange;
    // An unchanged IfChanged or StepsOnly request still runs the count setter but is not
    // announced. The announced value is the hertz given, while the stored frequency is the one
    // derived from the rounded period.
    if (milliHertz == m_pulseFrequency && timing != UpdateAlways)
        return setPulseFrequency(milliHertz, timing);
    const SCPIERR_T result = setPulseFrequency(milliHertz, timing);
    if (result == Error::None)
        step.announce([this, hertz] {
            emit pulseFrequencyUiChanged(hertz);
        });
    return result;
}

SCPIERR_T Basic::setPulseFrequency(qint64 milliHertz, updateTiming timing)
{
    EngineStep step;
    // The model's limits are in hertz; zero and negative values are refused as well.
    if (double(milliHertz) < m_info->pulseMin() * 1000.0
        || double(milliHertz) > m_info->pulseMax() * 1000.0 || milliHertz <= 0)
        return Error::DataOutOfRange;
    // An unchanged frequency is left alone except for Always. Period example: 7000 mHz gives 2e9 /
    // 7000 = 285714, plus 1, halved: 142857 µs, the rounding of 142857.14.
    if (milliHertz == m_pulseFrequency && timing != UpdateAlways)
        return Error::None;
    // 1e9 / f rounded half away from zero (f is positive).
    const quint64 period = (2000000000ULL / quint64(milliHertz) + 1) / 2;
    // A period the modulator cannot run is refused, not reported as set.
    return setPulseCycleTime(period, timing);
}

SCPIERR_T Basic::setPulseCycleTime(quint64 microseconds, updateTiming timing)
{
    EngineStep step;
    if (microseconds < MinPulsePeriod || microseconds > MaxPulsePeriod)
        return Error::DataOutOfRange;
    if (microseconds == m_pulsePeriod && timing != UpdateAlways)
        return Error::None;
    m_pulsePeriod = microseconds;
    // Derived back from the period and truncated: 333333 µs gives 1e9 / 333333 = 3000 mHz, so the
    // stored frequency may differ from the request.
    m_pulseFrequency = qint64(1000000000ULL / microseconds);
    // The duty is applied again with UpdateAlways because the high and low times depend on the new
    // period.
    return setPulseDutyCycle(m_pulseDuty, UpdateAlways);
}

// Percent times 1000, truncated: 12.5 % becomes 12500; below 5 % or above 95 % is refused before
// the count setter runs.
SCPIERR_T Basic::setRealPulseDutyCycle(double percent, updateTiming timing)
{
    EngineStep step;
    qint64 duty = 0;
    if (!truncatedCount(percent, 1000.0, &duty) || duty < MinPulseDuty || duty > MaxPulseDuty)
        return Error::DataOutOfRange;
    return setPulseDutyCycle(qint32(duty), timing);
}

SCPIERR_T Basic::setPulseDutyCycle(qint32 duty, updateTiming timing)
{
    EngineStep step;
    if (duty < MinPulseDuty || duty > MaxPulseDuty)
        return Error::DataOutOfRange;
    if (duty == m_pulseDuty && timing != UpdateAlways)
        return Error::None;

    // The modulator's shortest step: 5 µs on a 100 kHz model, 20 µs otherwise.
    const quint64 minimum = m_info->pulseMax() == 100000.0 ? 5 : 20;
    const quint64 period = m_pulsePeriod;
    // High time rounded to whole µs: period 1000 µs at 50000 gives (50,000,000 + 50,000) / 100,000
    // = 500, so low is 500 as well.
    quint64 high = (period * quint64(duty) + 50000) / 100000;
    bool clamped = false;
    // Both times are kept at or above the modulator's minimum. With minimum 20 µs and period 100
    // µs, 5 % gives high 5, raised to 20, and low 80; 95 % gives high 95 and low 5, so low becomes
    // 20 and high 80. A high time equal to the minimum counts as clamped too.
    if (high <= minimum) {
        high = minimum;
        clamped = true;
    }
    quint64 low = period > high ? period - high : 0;
    if (low < minimum) {
        low = minimum;
        high = period > minimum ? period - minimum : 0;
        clamped = true;
    }
    m_pulseHighTime = high;
    m_pulseLowTime = low;
    // Step 1 runs for the high time at the main level and step 2 for the low time at the pulse
    // level; outside the pulse only the times are stored.
    if (m_state.flag(LoadState::Pulse)) {
        changeSteps([high, low](ProgramStep *step1, ProgramStep *step2) {
            step1->setTime(high);
            step2->setTime(low);
        });
        sendTree();
    }
    // A clamped duty is reported as the achieved one, rounded to whole percent: high 20 of 100
    // gives (40 + 1) / 2 = 20, stored as 20000; high 80 gives 80000.
    if (clamped)
        duty = qint32((high * 100 * 2 / period + 1) / 2 * 1000);
    m_pulseDuty = duty;
    step.announce([this, duty] {
        emit pulseDutyCycleUiChanged(duty / 1000.0);
    });
    return Error::None;
}

// --- Sine modulation ---

SCPIERR_T Basic::setRealSineFrequency(double hertz, updateTiming timing)
{
    EngineStep step;
    if (!m_info->hasSine())
        return Error::UndefinedHeader;
    qint64 milliHertz = 0;
    if (!truncatedCount(hertz, 1000.0, &milliHertz))
        return Error::DataOutOfRange;
    if (milliHertz == m_sineFrequency && timing != UpdateAlways)
        return setSineFrequency(milliHertz, timing);
    const SCPIERR_T result = setSineFrequency(milliHertz, timing);
    if (result == Error::None) {
        // Announces the table frequency that was set, not the request: 1.4 Hz is announced as 1
        // Hz.
        const double set = m_sineFrequency / 1000.0;
        step.announce([this, set] {
            emit sineFrequencyUiChanged(set);
        });
    }
    return result;
}

SCPIERR_T Basic::setSineFrequency(qint64 milliHertz, updateTiming timing)
{
    EngineStep step;
    if (!m_info->hasSine())
        return Error::UndefinedHeader;
    if (milliHertz < MinSineFrequency || milliHertz > MaxSineFrequency)
        return Error::DataOutOfRange;
    // The request is snapped to the table before the comparison, so a second request that snaps to
    // the same entry writes nothing.
    const qint64 frequency = nearestSineFrequency(milliHertz);
    if (frequency != m_sineFrequency || timing == UpdateAlways) {
        // The writer's sine word comes from the table frequency in mHz, with 0.5 taken off before
        // the conversion to uint drops the fraction.
        m_writer->setSineFrequency(uint(50000000.0 / double(frequency) - 0.5));
        m_writer->transfer();
        m_sineFrequency = frequency;
    }
    return Error::None;
}

// --- Cut-offs ---

SCPIERR_T Basic::setOutputCutOffElapsedTime(double seconds, updateTiming timing)
{
    EngineStep step;
    if (!m_info->iocCutoff())
        return Error::UndefinedHeader;
    // An explicit setting ends the on-time's hold, so setOutputOnDwell no longer restores the
    // state from before it; only its own calls, made with m_applyingDwell set, keep the hold.
    if (!m_applyingDwell)
        m_dwellHoldsCutOff = false;
    quint64 microseconds = 0;
    // Within 0 to 3,600,000 s the value is truncated to µs (1.5 s gives 1,500,000). Outside, only
    // Always passes, clamped to 0 or the maximum; NaN fails the range test and then the isnan
    // test, so it is refused for every timing.
    if (seconds >= 0.0 && seconds <= MaxCutOffSeconds)
        microseconds = quint64(seconds * 1000000.0);
    else if (timing != UpdateAlways || std::isnan(seconds))
        return Error::DataOutOfRange;
    else
        microseconds = seconds < 0.0 ? 0 : MaxCutOffMicroseconds;
    if (microseconds == m_writer->cutOffElapsedTime() && timing != UpdateAlways)
        return Error::None;
    m_writer->setCutOffElapsedTime(microseconds);
    m_writer->transfer();
    // The signal carries microseconds, not seconds.
    step.announce([this, microseconds] {
        emit cutOffETimeUiChanged(microseconds);
    });
    return Error::None;
}

SCPIERR_T Basic::setOutputCutOffElapsedTimeState(bool on)
{
    EngineStep step;
    if (!m_info->iocCutoff())
        return Error::UndefinedHeader;
    if (!m_applyingDwell)
        m_dwellHoldsCutOff = false;
    // Compared with the writer's own state; the writer is the only store of the cut-off settings
    // here.
    if (on == m_writer->cutOffElapsedTimeState())
        return Error::None;
    m_writer->setCutOffElapsedTimeState(on);
    m_writer->transfer();
    step.announce([this, on] {
        emit cutOffETimeStateUiChanged(on);
    });
    return Error::None;
}

double Basic::getOutputCutOffElapsedTime() const
{
    return double(m_writer->cutOffElapsedTime()) / 1000000.0;
}

bool Basic::getOutputCutOffElapsedTimeState() const
{
    return m_writer->cutOffElapsedTimeState();
}

// --- Mutual sync ---

SCPIERR_T Basic::setMSyncState(bool on)
{
    EngineStep step;
    // The state taken is on only with the link. A request for on without the link writes off if
    // m-sync was on, and returns MSyncNotEstablished all the same.
    const bool link = m_status->linkOn();
    const bool value = on && link;
    if (value != m_msyncState) {
        m_writer->setOutputMSyncState(value);
        m_writer->transfer();
        m_msyncState = value;
        step.announce([this, value] {
            emit msyncStateUiChanged(value);
        });
    }
    // Only a request for m-sync is refused without the link; switching it off always succeeds.
    return on && !link ? Error::MSyncNotEstablished : Error::None;
}

// --- Load ---

void Basic::restartSteady(ioc::IoControl::ProgramCommand command)
{
    // The tree's root travels ahead of the command in the same cycle: restarted with the run's
    // root still in place, the controller would run the program again.
    sendTree();
    m_writer->progCommand(command, ioc::IoControl::ViaCommandRegister);
    m_writer->transfer();
}

void Basic::sendLoadBit(bool bit)
{
    // Called by the load switch. The bit goes into both steps first; with m-sync the priority
    // state is dropped and sent, and the 20 ms pause passes before the writer cycle and the tree
    // carry the bit. The priority comes back only after the tree is sent.
    changeField(&ProgramStep::setLoad, bit);
    // A partner in m-sync must not take the switch as its own until the program is there.
    const bool msync = m_msyncState;
    if (msync) {
        m_writer->setPriorityMSyncState(false);
        m_writer->transfer();
        QThread::msleep(20);
    }
    m_writer->transfer();
    sendTree();
    if (msync) {
        m_writer->setPriorityMSyncState(true);
        m_writer->transfer();
    }
}

// The switch takes the on-time in every case; only models with the controller's cut-off also
// borrow the elapsed-time cut-off for it.
SCPIERR_T Basic::setOutputOnDwell(int seconds)
{
    EngineStep step;
    m_switch->setDwell(seconds);
    if (!m_info->iocCutoff())
        return Error::None;
    // The controller's elapsed-time cut-off ends the on-time. It is borrowed: the state and time
    // it had before come back when the load is next switched on without an on-time, unless they
    // were set explicitly meanwhile; otherwise every later switch-on would end after the old time.
    //
    // The cut-off is never on at a time not meant for it, not even between two writer cycles:
    // the switch that follows can go out in the same cycle as the last of these settings, and a
    // cycle sends the load's steps first. On at the old time (0 after power-on), the cut-off
    // would end the load it has just let on.
    m_applyingDwell = true;
    if (seconds > 0) {
        // Saved only at the first on-time while the hold lasts, so after two on-times in a row the
        // state from before the first comes back, not the first on-time's.
        if (!m_dwellHoldsCutOff) {
            m_cutOffBeforeDwell = { getOutputCutOffElapsedTimeState(),
                getOutputCutOffElapsedTime() };
            m_dwellHoldsCutOff = true;
        }
        // The time is set before the state, so the cut-off is never on with the old time.
        setOutputCutOffElapsedTime(seconds, UpdateIfChanged);
        setOutputCutOffElapsedTimeState(true);
    } else if (m_dwellHoldsCutOff) {
        // Restoring an off state switches the cut-off off before the old time returns; a restored
        // on state keeps it on while the time changes back.
        m_dwellHoldsCutOff = false;
        if (!m_cutOffBeforeDwell.on)
            setOutputCutOffElapsedTimeState(false);
        setOutputCutOffElapsedTime(m_cutOffBeforeDwell.seconds, UpdateIfChanged);
        setOutputCutOffElapsedTimeState(m_cutOffBeforeDwell.on);
    }
    // Cleared again, so that later explicit settings end the hold.
    m_applyingDwell = false;
    return Error::None;
}

// --- Protections ---

namespace {

// value x 10^power rounded half away from zero, checked in double before the narrowing.
bool roundedCounts(double value, int power, qint32 *counts)
{
    // Example: 1.25 with power 1 gives 12.5, rounded to 13, and -1.25 gives -13. Values beyond
    // qint32, infinities and NaN fail the range test.
    const double scaled = std::round(value * std::pow(10.0, power));
    if (!(scaled >= double(std::numeric_limits<qint32>::min())
            && scaled <= double(std::numeric_limits<qint32>::max())))
        return false;
    *counts = qint32(scaled);
    return true;
}

} // namespace

SCPIERR_T Basic::setRealProtectionLevel(Protection protection, double value, updateTiming timing)
{
    EngineStep step;
    const ProtectionLevels &levels = protectionLevels(protection);
    // Decimals only: the count setter checks against the widest range.
    qint32 counts = 0;
    // Only the present range's decimals (m_power) are used here; setProtectionLevel checks the
    // count against the widest range.
    if (!roundedCounts(value, (this->*levels.bound)().m_power, &counts))
        return Error::DataOutOfRange;
    // An unchanged count returns before the setter, so an IfChanged or StepsOnly repeat neither
    // writes nor announces.
    if (counts == this->*levels.level && timing != UpdateAlways)
        return Error::None;
    const SCPIERR_T result = setProtectionLevel(protection, counts, timing);
    if (result == Error::None) {
        const ValueSignal changed = levels.changed;
        step.announce([this, changed, value] {
            emit(this->*changed)(value);
        });
    }
    return result;
}

SCPIERR_T Basic::setRealVoltageProtectionLevel(double volts, updateTiming timing)
{
    EngineStep step;
    // The flag tells whether setRealValue announced the level; only then is the no-level value
    // announced after it, so an unchanged request announces nothing.
    bool announced = false;
    const SCPIERR_T result = setRealValue(
        volts,
        timing,
        uvpBound(),
        m_uvpLevel,
        [this](qint32 counts, updateTiming countTiming) {
            return setVoltageProtectionLevel(counts, countTiming);
        },
        &Basic::voltageProtectUiChanged,
        &announced);
    // The UVP read-out shows no level while the function is off.
    if (announced && !m_uvpState)
        step.announce([this] {
            emit voltageProtectUiChanged(std::numeric_limits<double>::max());
        });
    return result;
}

// The trip action bit goes into both steps and the tree is sent at once, whatever the mode or load
// state.
SCPIERR_T Basic::setProtectionTripState(Protection protection, bool trip)
{
    EngineStep step;
    const ProtectionLevels &levels = protectionLevels(protection);
    std::atomic<bool> &stored = this->*levels.trip;
    if (trip == stored)
        return Error::None;
    changeField(levels.tripAction, trip);
    sendTree();
    stored = trip;
    const auto changed = levels.tripChanged;
    step.announce([this, changed, trip] {
        emit(this->*changed)(trip);
    });
    return Error::None;
}

SCPIERR_T Basic::setVoltageExternal(bool on)
{
    EngineStep step;
    // The source's checks first, so that a refusal leaves the UVP action as it was.
    const SCPIERR_T result = Source::setVoltageExternal(on);
    // Nothing more when the source refused or the flag did not end as requested. External control
    // forces the limit action; ending it brings back the stored trip action, since m_uvpTrip
    // itself is not changed here.
    if (result != Error::None || on != m_state.flag(LoadState::VoltageExternal))
        return result;
    writeUvpBits(m_uvpState, on ? false : bool(m_uvpTrip));
    sendTree();
    return Error::None;
}

SCPIERR_T Basic::clearProtection()
{
    {
        EngineStep step;
        // Nothing to clear without a status object or an active protection.
        if (!m_status || !m_status->protectionActive())
            return Error::None;
        // The load stays off after a protection. Its bit goes before the alarm is cleared, so
        // that a controller re-applying the steps never switches the load back into the fault.
        if (!m_state.programRunning()) {
            changeField(&ProgramStep::setLoad, false);
            m_state.setFlag(LoadState::LoadRequested, false);
            sendTree();
        }
    }
    // The source's clear runs between the two engine steps, outside either.
    Source::clearProtection();
    {
        // One monitor cycle: the board's report of a cleared alarm reaches the status object
        // before steady operation restarts. The pause holds neither the engine nor the registry.
        platform::OtherThreadWait pause(nullptr, "pause after the alarm clear");
        QThread::msleep(20);
    }
    {
        EngineStep step;
        if (!m_state.programRunning()) {
            // The steady program restarts (a trip's hold ends only with it).
            const IoControl::ProgramCommand start = m_state.flag(LoadState::Pulse)
                ? IoControl::TranPulseInit
                : m_state.flag(LoadState::Sine) ? IoControl::TranSineInit
                                                : IoControl::Tran;
            // The restart command follows the modulation: pulse init, sine init, or plain Tran; it
            // goes out with the tree in one transfer.
            m_writer->progCommand(start, IoControl::ViaCommandRegister);
            sendTree();
            m_writer->transfer();
        }
    }
    // Waits for the status object to see the cleared alarm, outside any engine step.
    awaitClearedReport();
    return Error::None;
}

void Basic::awaitClearedReport()
{
    // The clear is done once the status object holds the board's word of it: a switch that
    // follows (OUTP:PROT:CLE;:OUTP ON) would otherwise take the old protection for its refusal
    // while the board switches the load on. The board's word is read behind the clear and the
    // restart; when it still has the protection (the cause lasts), the status object has it.
    // The panel's thread does not wait (its event loop must not): a switch from there follows
    // the status's reports from that loop.
    const QThread *caller = QThread::currentThread();
    // No wait without a status object, or when called from this object's thread or the status
    // object's thread.
    if (!m_status || caller == thread() || caller == m_status->thread())
        return;
    qint32 word = 0;
    // A failed register read, or a protection still set in the board's word, ends the wait at
    // once.
    if (m_writer->readRegister(ioc::Address::StatusBlock, &word) != 0
        || (quint32(word) & ioc::Status::Protection))
        return;
    platform::OtherThreadWait forTheReport(
        m_status->thread(), "board's report of the cleared alarm");
    platform::OrderedLocker lock(&m_status->loadMutex());
    // Waits on the status's load condition until protectionActive turns false or the switch's wait
    // time runs out; wait returns false at the deadline, which ends the loop.
    const QDeadlineTimer deadline(m_switch->waitMs());
    while (m_status->protectionActive()
        && m_status->loadMutex().wait(m_status->loadCondition(), deadline)) { }
}

void Basic::onExtAlarmClear()
{
    clearProtection();
}

// --- Cut-offs ---

const BoundValueAcq &Basic::accumulatedEntry(Accumulated which) const
{
    // The controller's current range code (High 0, Low 1, Medium 2) keys the capacity map; the
    // energy map is keyed by voltage code x 4 + current code (voltage High 0, Low 1).
    static const int codeOfIndex[] = { 1, 2, 0 };
    // codeOfIndex maps the range index to the controller's code: index 0 gives 1, 1 gives 2, 2
    // gives 0. Energy example: voltage Low (1) with current code 2 gives key 1 x 4 + 2 = 6.
    const int currentCode = codeOfIndex[int(m_state.currentRange())];
    if (which == Accumulated::Capacity)
        return ModelInformation::rangeValue(m_info->capacityMap(), currentCode);
    const int voltageCode = m_state.voltageRange() == KeywordBridge_LowHigh::LOW ? 1 : 0;
    return ModelInformation::rangeValue(m_info->energyMap(), voltageCode * 4 + currentCode);
}

SCPIERR_T Basic::setCutOffLevel(double value,
    updateTiming timing,
    double minimum,
    double maximum,
    const std::function<bool(double, qint64 *)> &toCount,
    const std::function<qint64()> &present,
    const std::function<void(qint64)> &write,
    const std::function<void(double)> &announce)
{
    EngineStep step;
    if (!m_info->iocCutoff())
        return Error::UndefinedHeader;
    // NaN is refused for every timing; other values outside minimum..maximum pass only with
    // Always, clamped: with limits 0..100, 120 becomes 100 and 100 is announced.
    if (std::isnan(value))
        return Error::DataOutOfRange;
    if (value < minimum || value > maximum) {
        if (timing != UpdateAlways)
            return Error::DataOutOfRange;
        value = qBound(minimum, value, maximum);
    }
    qint64 count = 0;
    if (!toCount(value, &count))
        return Error::DataOutOfRange;
    // changed is taken before the write. The writer is written and transferred even when nothing
    // changed, but the panel hears only of a change or a forced setting.
    const bool changed = count != present() || timing == UpdateAlways;
    write(count);
    m_writer->transfer();
    if (changed)
        step.announce([announce, value] {
            announce(value);
        });
    return Error::None;
}

SCPIERR_T Basic::setOutputCutOffVoltage(double volts, updateTiming timing)
{
    EngineStep step;
    const BoundValue &bound = uvpBound();
    return setCutOffLevel(
        volts,
        timing,
        bound.m_min,
        bound.m_max,
        [&bound](double v, qint64 *count) {
            // The count is the UVP range's register word, so it compares directly with the
            // writer's cutOffVoltage().
            qint32 counts = 0;
            if (bound.toCounts(v, &counts, true) != 0)
                return false;
            *count = registerWord(bound, counts);
            return true;
        },
        [this] {
            return qint64(m_writer->cutOffVoltage());
        },
        [this](qint64 word) {
            m_writer->setCutOffVoltage(uint(word));
        },
        [this](double v) {
            emit cutOffVoltageUiChanged(v);
        });
}

namespace {

// A quantity in units of scale, truncated toward zero, checked in double first.
bool scaledCount(double value, double scale, qint64 *count)
{
    // A scale of zero, below zero or NaN is refused. Example with a factor of 0.25: 1.1 gives 4.4,
    // cut to 4, which the getter reads back as 1.0.
    if (!(scale > 0.0))
        return false;
    const double scaled = value / scale;
    if (!(scaled > -9.0e18 && scaled < 9.0e18))
        return false;
    *count = qint64(scaled);
    return true;
}

} // namespace

SCPIERR_T Basic::setOutputCutOffCapacity(double ampHours, updateTiming timing)
{
    return setAccumulatedCutOff(Accumulated::Capacity, ampHours, timing);
}

SCPIERR_T Basic::setOutputCutOffEnergy(double wattHours, updateTiming timing)
{
    return setAccumulatedCutOff(Accumulated::Energy, wattHours, timing);
}

SCPIERR_T Basic::setAccumulatedCutOff(Accumulated which, double value, updateTiming timing)
{
    EngineStep step;
    const bool capacity = which == Accumulated::Capacity;
    // The factor comes from the present current range (and voltage range for energy), so the same
    // stored count reads as another amount after a range change.
    const double scale = accumulatedEntry(which).m_factor;
    return setCutOffLevel(
        value,
        timing,
        capacity ? m_info->cutoffCapacityMin() : m_info->cutoffEnergyMin(),
        capacity ? m_info->cutoffCapacityMax() : m_info->cutoffEnergyMax(),
        [scale](double v, qint64 *count) {
            return scaledCount(v, scale, count);
        },
        [this, capacity] {
            return capacity ? m_writer->cutOffCapacity() : m_writer->cutOffEnergy();
        },
        [this, capacity](qint64 count) {
            if (capacity)
                m_writer->setCutOffCapacity(count);
            else
                m_writer->setCutOffEnergy(count);
        },
        [this, capacity](double v) {
            if (capacity)
                emit cutOffCapacityUiChanged(v);
            else
                emit cutOffEnergyUiChanged(v);
        });
}

SCPIERR_T Basic::setCutOffState(quint32 bit, bool on, void (Basic::*changed)(bool))
{
    EngineStep step;
    if (!m_info->iocCutoff())
        return Error::UndefinedHeader;
    // Already in the requested state: nothing is written and nothing announced.
    if (on == bool(m_writer->cutOffState() & bit))
        return Error::None;
    // Any bit other than voltage, capacity and energy sets the elapsed-time state.
    switch (bit) {
    case ioc::Cutoff::VoltageOn:
        m_writer->setCutOffVoltageState(on);
        break;
    case ioc::Cutoff::CapacityOn:
        m_writer->setCutOffCapacityState(on);
        break;
    case ioc::Cutoff::EnergyOn:
        m_writer->setCutOffEnergyState(on);
        break;
    default:
        m_writer->setCutOffElapsedTimeState(on);
        break;
    }
    m_writer->transfer();
    step.announce([this, changed, on] {
        emit(this->*changed)(on);
    });
    return Error::None;
}

SCPIERR_T Basic::setOutputCutOffVoltageState(bool on)
{
    return setCutOffState(ioc::Cutoff::VoltageOn, on, &Basic::cutOffVoltageStateUiChanged);
}

SCPIERR_T Basic::setOutputCutOffCapacityState(bool on)
{
    return setCutOffState(ioc::Cutoff::CapacityOn, on, &Basic::cutOffCapacityStateUiChanged);
}

SCPIERR_T Basic::setOutputCutOffEnergyState(bool on)
{
    return setCutOffState(ioc::Cutoff::EnergyOn, on, &Basic::cutOffEnergyStateUiChanged);
}

double Basic::getOutputCutOffVoltage() const
{
    EngineLocker lock(&engineMutex());
    return uvpBound().toRealValueEx(m_writer->cutOffVoltage());
}

double Basic::getOutputCutOffCapacity() const
{
    EngineLocker lock(&engineMutex());
    return double(m_writer->cutOffCapacity()) * accumulatedEntry(Accumulated::Capacity).m_factor;
}

double Basic::getOutputCutOffEnergy() const
{
    EngineLocker lock(&engineMutex());
    return double(m_writer->cutOffEnergy()) * accumulatedEntry(Accumulated::Energy).m_factor;
}

bool Basic::getOutputCutOffVoltageState() const
{
    return m_writer->cutOffState() & ioc::Cutoff::VoltageOn;
}

bool Basic::getOutputCutOffCapacityState() const
{
    return m_writer->cutOffState() & ioc::Cutoff::CapacityOn;
}

bool Basic::getOutputCutOffEnergyState() const
{
    return m_writer->cutOffState() & ioc::Cutoff::EnergyOn;
}

SCPIERR_T Basic::clearCutoff()
{
    // Without a running program the load switches off first and the cut-off is cleared in the
    // switch's callback, whose result is ignored; during a program it is cleared at once. The call
    // returns success either way.
    const auto clear = [this](SCPIERR_T) {
        EngineStep step;
        m_writer->clearCutoff();
        m_writer->transfer();
        step.announce([this] {
            emit cutoffUiCleared();
        });
    };
    if (m_state.programRunning())
        clear(Error::None);
    else
        m_switch->setOutput(false, clear);
    return Error::None;
}

// --- Modulation on and off ---

void Basic::setWaveformTriggerOut(bool on)
{
    // Only step 1 raises the trigger output; step 2's is always off, and the pulse width is set
    // only when turning on.
    changeSteps([on](ProgramStep *step1, ProgramStep *step2) {
        // The width replaces the trigger-out bit too, so it goes first.
        if (on) {
            step1->setTriggerOutPulseWidth(10);
            step2->setTriggerOutPulseWidth(10);
        }
        step1->setTriggerOut(on);
        step2->setTriggerOut(false);
    });
}

SCPIERR_T Basic::setPulseState(bool on)
{
    return applyWaveform(LoadState::Pulse, on);
}

SCPIERR_T Basic::setSineState(bool on)
{
    return applyWaveform(LoadState::Sine, on);
}

SCPIERR_T Basic::applyWaveform(LoadState::Flag which, bool on)
{
    EngineStep step;
    const bool sine = which == LoadState::Sine;
    if (sine && !m_info->hasSine())
        return Error::UndefinedHeader;
    if (on == m_state.flag(which))
        return Error::None;
    // The pulse modulates CC and CR, the sine CC alone.
    const SourceMode mode = m_state.functionMode();
    if (sine ? mode != Mode::CC : modeIsCvCpArb(mode))
        return Error::InvalidFunctionMode;
    if (m_state.flag(LoadState::OutputShort))
        return Error::OutputShort;
    if (m_state.programRunning())
        return Error::ProgramRunning;

    // The running steady program is aborted and the abort sent before any step changes.
    m_writer->progCommand(IoControl::TranAbort, IoControl::ViaProgramGroup);
    m_writer->transfer();
    // The other modulation goes off first, so that no reader sees both on.
    m_state.setModulation(which, on);
    setWaveformTriggerOut(on);
    const ModeLevels &levels = modeLevels(mode);
    // Starting the pulse re-applies the frequency, and through it the period and the high and low
    // times, then writes the pulse level into step 2. Starting the sine or ending either writes
    // the main level into both steps with MaxTime, since writeMainLevel now finds the pulse flag
    // off.
    if (on && !sine) {
        setPulseFrequency(m_pulseFrequency, UpdateAlways);
        setPulseLevel(mode, this->*levels.pulseLevel, UpdateAlways);
    } else {
        setLevel(mode, this->*levels.level, UpdateStepsOnly);
    }
    const IoControl::ProgramCommand start =
        sine ? IoControl::TranSineInit : IoControl::TranPulseInit;
    // restartSteady sends the tree before the start command: pulse init or sine init when turning
    // on, plain Tran when turning off.
    restartSteady(on ? start : IoControl::Tran);
    // The screens' waveform state: 0 none, 1 pulse, 2 sine.
    const int shown = on ? (sine ? 2 : 1) : 0;
    step.announce([this, shown] {
        emit waveformStateUiChanged(shown);
    });
    return Error::None;
}

SCPIERR_T Basic::setRealSineAmplitude(double amps, updateTiming timing)
{
    EngineStep step;
    if (!m_info->hasSine())
        return Error::UndefinedHeader;
    return setRealValue(
        amps,
        timing,
        currentBound(),
        m_sineAmplitude,
        [this](qint32 counts, updateTiming countTiming) {
            return setSineLevelCurrent(counts, countTiming);
        },
        &Basic::currentSineUiChanged);
}

SCPIERR_T Basic::setSineLevelCurrent(qint32 counts, updateTiming timing)
{
    EngineStep step;
    if (!m_info->hasSine())
        return Error::UndefinedHeader;
    // An unchanged amplitude is skipped except for Always. The count is in the present current
    // range, clamped unless IfChanged, and goes to the writer's register, not into the steps.
    if (counts == m_sineAmplitude && timing != UpdateAlways)
        return Error::None;
    const BoundValue &bound = currentBound();
    if (!limitCounts(bound, &counts, timing))
        return Error::DataOutOfRange;
    m_writer->setSineAmplitude(registerWord(bound, counts));
    m_writer->transfer();
    m_sineAmplitude = counts;
    return Error::None;
}

double Basic::getRealSineAmplitude() const
{
    EngineLocker lock(&engineMutex());
    return storedValue(currentBound(), m_sineAmplitude, NeverSet);
}

// --- M-sync load switch and the external load input ---

SCPIERR_T Basic::setMSyncStateImmediate(bool on)
{
    {
        EngineStep step;
        if (m_state.programRunning())
            return Error::ProgramRunning;
        // Refused unless a status object, the link and m-sync are all there. The m-sync command
        // goes out before the switch; the step ends first, and the switch's callback withdraws the
        // command whatever the result.
        if (!m_status || !m_status->linkOn() || !m_msyncState)
            return Error::MSyncNotEstablished;
        m_writer->msyncCommand(true);
        m_writer->transfer();
    }
    return m_switch->setOutput(on, [this](SCPIERR_T) {
        EngineStep step;
        m_writer->msyncCommand(false);
        m_writer->transfer();
    });
}

void Basic::onExtLoadChange(bool on, bool flagOnly)
{
    {
        EngineStep step;
        // The flag is stored under its own step, which ends before the switch is called.
        m_state.setFlag(LoadState::ExtLoad, on);
    }
    if (!flagOnly && !m_state.programRunning()) {
        // On switches the load on; off holds it off while the request stays stored. Read in
        // the panel's thread, which does not wait for the board's report.
        m_switch->setOutput(on || m_state.flag(LoadState::LoadRequested));
    }
    // Without a status object the logic counts as positive; the signal is emitted directly, not
    // through a step.
    const bool logicPositive =
        !m_status || m_status->outputExternalLogic() == KeywordBridge_PosNeg::POS;
    emit outputExternalUiChanged(on, logicPositive);
}

// --- Steps ---

void Basic::changeSteps(
    const std::function<void(ProgramStep *, ProgramStep *)> &change, bool resend)
{
    // Without the steady program's steps every change is dropped. Both steps change under one hold
    // of the tree mutex.
    if (!m_step1)
        return;
    platform::OrderedLocker lock(&ProgramStep::treeMutex());
    change(m_step1, m_step2);
    // setLoad marks the data record even when the bit stays: a forced setting travels again.
    if (resend) {
        m_step1->setLoad(m_step1->isLoad());
        m_step2->setLoad(m_step2->isLoad());
    }
}

void Basic::sendTree()
{
    m_tree.transferTo(*m_writer);
}

void Basic::writeMainLevel(quint32 word, bool resend)
{
    const bool pulse = m_state.flag(LoadState::Pulse);
    // A short holds the DC words at all ones until it ends; the level waits in the setting.
    const bool shorted = m_state.flag(LoadState::OutputShort);
    // Example: with the pulse on and no short, only step 1's DC word changes; with neither, both
    // DC words take the level and both times go to MaxTime; with a short, no DC word changes.
    changeSteps(
        [word, pulse, shorted](ProgramStep *step1, ProgramStep *step2) {
            if (!shorted)
                step1->setDc(word);
            // While pulsing step 2 keeps the pulse level and both keep the pulse timing.
            if (!pulse) {
                if (!shorted)
                    step2->setDc(word);
                step1->setTime(ProgramStep::MaxTime);
                step2->setTime(ProgramStep::MaxTime);
            }
        },
        resend);
}

// --- Slots ---

void Basic::initialize()
{
    Source::initialize();
    EngineStep step;
    // After the source's initialization the load bit is cleared in both steps, Tran goes through
    // the program group, and the tree and the command leave in one transfer.
    changeField(&ProgramStep::setLoad, false);
    m_writer->progCommand(IoControl::Tran, IoControl::ViaProgramGroup);
    sendTree();
    m_writer->transfer();
}

void Basic::onExtCurrentRangeChange(vek::Status::ExternalRange range)
{
    EngineStep step;
    const quint32 bits = quint32(range);
    // Only 0, CurrentLow and CurrentMedium are taken as the external range, and any other pattern
    // leaves the stored one. The selected range is then applied; with the load on setCurrentRange
    // refuses it and the result is dropped.
    if (bits == 0 || bits == IoControl::CurrentLow || bits == IoControl::CurrentMedium)
        m_state.setExtCurrentIoRange(bits);
    setCurrentRange(m_state.selectedCurrentRange());
}

} // namespace vek
