/*
 * Builds the value objects behind the source commands: function mode, ranges, main, pulse and
 * triggered levels, slew, soft start, responses, external control and pulse or sine modulation.
 * Each row of s_sourceRows pairs a value id with a maker that takes the ValueEngine and returns a
 * shared object wired to Basic's setters, with readings taken from Basic or the load state. Mode
 * levels bind a SourceMode into Basic's per-mode tables, and their limits come from an entry
 * lambda that picks a model range table's entry by the present current, power or voltage range.
 * Settings without such a table take fixed limits.
 */
#include "commands/SourceValues.h"

#include "commands/DictIndexNative.h"
#include "commands/DictValueIds.h"
#include "engine/Basic.h"
#include "instrument/ModelInformation.h"
#include "platform/ScpiError.h"

#include <memory>

namespace {

using vek::Basic;
using vek::LoadState;
using Mode = KeywordBridge_CcCrCvCpArb;

// The entry of a model range table for the present current range (power tables: the present
// power range; voltage tables: the present voltage range), or null without model information.
using TableOf = const QMap<int, BoundValue> &(ModelInformation::*)() const;

// The lambda keeps only pointers and the table's member pointer, so each call reads the range then
// present; without model information it answers null.
ValueRealSetting::Entry currentRangeEntry(const ValueEngine &e, TableOf table)
{
    return [info = e.info, state = e.state, table]() -> const BoundValue * {
        return info ? &ModelInformation::rangeValue((info->*table)(), int(state->currentRange()))
                    : nullptr;
    };
}

ValueRealSetting::Entry powerRangeEntry(const ValueEngine &e, TableOf table)
{
    return [info = e.info, state = e.state, table]() -> const BoundValue * {
        // powerRange() is already an int key, so no cast is needed.
        return info ? &ModelInformation::rangeValue((info->*table)(), state->powerRange())
                    : nullptr;
    };
}

ValueRealSetting::Entry voltageRangeEntry(const ValueEngine &e, TableOf table)
{
    return [info = e.info, state = e.state, table]() -> const BoundValue * {
        return info ? &ModelInformation::rangeValue((info->*table)(), int(state->voltageRange()))
                    : nullptr;
    };
}

using RealSetter = vek::SCPIERR_T (Basic::*)(double, vek::updateTiming);
using RealGetter = double (Basic::*)() const;
// The setters and getters of Basic's mode tables: main and pulse level of a function mode.
using ModeSetter = vek::SCPIERR_T (Basic::*)(vek::SourceMode, double, vek::updateTiming);
using ModeGetter = double (Basic::*)(vek::SourceMode) const;

// Wraps a Basic member setter with UpdateIfChanged and turns the engine error into an int.
ValueRealSetting::Setter levelSetter(Basic *basic, RealSetter set)
{
    return [basic, set](double v) {
        return int((basic->*set)(v, vek::UpdateIfChanged));
    };
}

ValueRealSetting::Getter levelGetter(Basic *basic, RealGetter get)
{
    return [basic, get]() {
        return (basic->*get)();
    };
}

// The mode overloads fix one SourceMode, so a single Basic setter serves the CC, CR, CV and CP
// levels.
ValueRealSetting::Setter levelSetter(Basic *basic, ModeSetter set, vek::SourceMode mode)
{
    return [basic, set, mode](double v) {
        return int((basic->*set)(mode, v, vek::UpdateIfChanged));
    };
}

ValueRealSetting::Getter levelGetter(Basic *basic, ModeGetter get, vek::SourceMode mode)
{
    return [basic, get, mode]() {
        return (basic->*get)(mode);
    };
}

// A level of the range tables: setter and getter of the basic settings.
std::shared_ptr<void> level(unsigned id,
    const ValueEngine &e,
    RealSetter set,
    RealGetter get,
    ValueRealSetting::Entry entry)
{
    return made(new ValueRealSetting(
        id, levelSetter(e.basic, set), levelGetter(e.basic, get), std::move(entry)));
}

// The main (Basic::setRealLevel) or pulse (Basic::setRealPulseLevel) level of a function mode.
std::shared_ptr<void> modeLevel(unsigned id,
    const ValueEngine &e,
    vek::SourceMode mode,
    ModeSetter set,
    ModeGetter get,
    ValueRealSetting::Entry entry)
{
    return made(new ValueRealSetting(
        id, levelSetter(e.basic, set, mode), levelGetter(e.basic, get, mode), std::move(entry)));
}

// The triggered level: refused with -113, reads its twin's level and limits.
class ValueTriggeredLevel : public ValueTriggered<ValueRealSetting>
{
public:
    // The getter reads the mode's main level, the same reading as the untriggered entry.
    ValueTriggeredLevel(unsigned id, const ValueEngine &e, vek::SourceMode mode)
        : ValueTriggered<ValueRealSetting>(id,
            ValueRealSetting::Setter([](double) {
                return ScpiError::UndefinedHeader;
            }),
            levelGetter(e.basic, &Basic::getRealLevel, mode),
            ValueRealSetting::Entry())
    { }
};

std::shared_ptr<void> triggered(unsigned id, const ValueEngine &e, vek::SourceMode mode)
{
    return made(new ValueTriggeredLevel(id, e, mode));
}

// A real with fixed limits (range check when they differ).
std::shared_ptr<void> fixedReal(
    unsigned id, ValueRealSetting::Setter set, ValueRealSetting::Getter get, double min, double max)
{
    // Fixed min and max replace the range entry.
    return made(new ValueRealSetting(id, std::move(set), std::move(get), min, max));
}

// First and last time of a model time table (0, 0 when it is empty).
std::pair<double, double> timeSpan(const QVector<QPair<double, qint32>> &table)
{
    // Only the first and last entries are taken, e.g. times 0.1, 1 and 10 give 0.1 to 10.
    if (table.isEmpty())
        return { 0.0, 0.0 };
    return { table.first().first, table.last().first };
}

std::shared_ptr<void> makeSwitch(
    unsigned id, ValueSwitchSetting::Setter set, ValueSwitchSetting::Getter get)
{
    return made(new ValueSwitchSetting(id, std::move(set), std::move(get)));
}

// A switch of the basic settings that reads back as a flag of the load state.
std::shared_ptr<void> flagSwitch(
    unsigned id, const ValueEngine &e, vek::SCPIERR_T (Basic::*set)(bool), LoadState::Flag flag)
{
    Basic *b = e.basic;
    return makeSwitch(
        id,
        [b, set](bool on) {
            // Set through Basic, read back from the load state's flag.
            return int((b->*set)(on));
        },
        [state = e.state, flag] {
            return state->flag(flag);
        });
}

// Starts pulse (or sine) modulation unless either already runs.
int startModulation(Basic *basic, bool pulse)
{
    using vek::LoadState;
    // When the other modulation runs, the refusal names it (starting pulse during sine answers
    // SineRunning); when this one already runs, InitIgnored; otherwise it is started.
    const LoadState &state = basic->state();
    const LoadState::Flag mine = pulse ? LoadState::Pulse : LoadState::Sine;
    const LoadState::Flag other = pulse ? LoadState::Sine : LoadState::Pulse;
    if (state.flag(other))
        return pulse ? ScpiError::SineRunning : ScpiError::PulseRunning;
    if (state.flag(mine))
        return ScpiError::InitIgnored;
    return int(pulse ? basic->setPulseState(true) : basic->setSineState(true));
}

const ValueMakerRow s_sourceRows[] = {
    { ValueCurr::Id, makeValue<ValueCurr> },
    { ValueCurrTrig::Id, makeValue<ValueCurrTrig> },
    { ValueVoltResp::Id, makeValue<ValueVoltResp> },
    { ValueId::Func,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            // The program-step level commands take the unit of the mode set last, whoever set it.
            if (b)
                b->setModeAdjuster([](vek::SourceMode mode) {
                    DictIndexNative::swapUnitSuffix(static_cast<unsigned char>(mode));
                });
            // The keyword setter receives the SourceMode directly and the getter reads the mode
            // from the load state.
            return made(new ValueKeywordSetting<KeywordBridge_CcCrCvCpArb>(
                id,
                [b](vek::SourceMode m) {
                    return int(b->setFunctionMode(m));
                },
                [state = e.state] {
                    return static_cast<unsigned char>(state->functionMode());
                }));
        } },
    { ValueId::FuncCvop,
        [](unsigned id, const ValueEngine &e) {
            return flagSwitch(id, e, &Basic::setFunctionModeCvOption, LoadState::CvOption);
        } },
    { ValueId::CurrRang,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return made(new ValueKeywordSetting<KeywordBridge_LowMedHigh>(
                id,
                [b](vek::SourceCurrentRange r) {
                    // Ranges are set through Basic and read from the load state.
                    return int(b->setCurrentRange(r));
                },
                [state = e.state] {
                    return static_cast<unsigned char>(state->currentRange());
                }));
        } },
    { ValueId::VoltRang,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return made(new ValueKeywordSetting<KeywordBridge_LowHigh>(
                id,
                [b](vek::SourceVoltageRange r) {
                    return int(b->setVoltageRange(r));
                },
                [state = e.state] {
                    return static_cast<unsigned char>(state->voltageRange());
                }));
        } },
    { ValueId::Cond,
        [](unsigned id, const ValueEngine &e) {
            // The CR level uses the conductance table at the present current range.
            return modeLevel(id,
                e,
                Mode::CR,
                &Basic::setRealLevel,
                &Basic::getRealLevel,
                currentRangeEntry(e, &ModelInformation::conductanceMap));
        } },
    { ValueId::CondTrig,
        [](unsigned id, const ValueEngine &e) {
            return triggered(id, e, Mode::CR);
        } },
    { ValueId::Pow,
        [](unsigned id, const ValueEngine &e) {
            // CP is the only level keyed by the power range.
            return modeLevel(id,
                e,
                Mode::CP,
                &Basic::setRealLevel,
                &Basic::getRealLevel,
                powerRangeEntry(e, &ModelInformation::powerMap));
        } },
    { ValueId::PowTrig,
        [](unsigned id, const ValueEngine &e) {
            return triggered(id, e, Mode::CP);
        } },
    { ValueId::Volt,
        [](unsigned id, const ValueEngine &e) {
            return modeLevel(id,
                e,
                Mode::CV,
                &Basic::setRealLevel,
                &Basic::getRealLevel,
                voltageRangeEntry(e, &ModelInformation::voltageMap));
        } },
    { ValueId::VoltTrig,
        [](unsigned id, const ValueEngine &e) {
            return triggered(id, e, Mode::CV);
        } },
    { ValueId::CurrSlew,
        [](unsigned id, const ValueEngine &e) {
            // Slew limits follow the current range; no SourceMode is bound here.
            return level(id,
                e,
                &Basic::setRealCurrentSlewRateLevel,
                &Basic::getRealCurrentSlewRateLevel,
                currentRangeEntry(e, &ModelInformation::slewRateMap));
        } },
    { ValueId::CurrSst,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            // Limits span the model's soft-start time table, 0 to 0 without model information.
            const auto span = e.info ? timeSpan(e.info->softStart()) : std::make_pair(0.0, 0.0);
            return fixedReal(
                id,
                [b](double s) {
                    return int(b->setCurrentSSTime(s));
                },
                [state = e.state] {
                    // Read back from the load state's table time, not from Basic.
                    return state->tableTime(LoadState::SoftStart);
                },
                span.first,
                span.second);
        } },
    { ValueId::ArbResp,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            const auto span = e.info ? timeSpan(e.info->arbResponse()) : std::make_pair(0.0, 0.0);
            return fixedReal(
                id,
                [b](double s) {
                    return int(b->setArbResponse(s));
                },
                [state = e.state] {
                    return state->tableTime(LoadState::ArbResponse);
                },
                span.first,
                span.second);
        } },
    { ValueId::CondResp,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return made(new ValueKeywordSetting<KeywordBridge_NormFast>(
                id,
                [b](KeywordBridge_NormFast::values v) {
                    // The response keyword is set through Basic and read from the load state.
                    return int(b->setConductanceResponse(v));
                },
                [state = e.state] {
                    return static_cast<unsigned char>(
                        state->response(LoadState::ConductanceResponse));
                }));
        } },
    { ValueId::CurrExtAcon,
        [](unsigned id, const ValueEngine &e) {
            // These external switches read back from load state flags through flagSwitch.
            return flagSwitch(id, e, &Basic::setCurrentAddExternal, LoadState::CurrentAddExternal);
        } },
    { ValueId::CurrExtFcon,
        [](unsigned id, const ValueEngine &e) {
            return flagSwitch(id, e, &Basic::setExternal, LoadState::External);
        } },
    { ValueId::VolExtFcon,
        [](unsigned id, const ValueEngine &e) {
            return flagSwitch(id, e, &Basic::setVoltageExternal, LoadState::VoltageExternal);
        } },
    { ValueId::CondPulsLev,
        [](unsigned id, const ValueEngine &e) {
            // The pulse level of CR shares the conductance table with its main level.
            return modeLevel(id,
                e,
                Mode::CR,
                &Basic::setRealPulseLevel,
                &Basic::getRealPulseLevel,
                currentRangeEntry(e, &ModelInformation::conductanceMap));
        } },
    { ValueId::CurrPulsLev,
        [](unsigned id, const ValueEngine &e) {
            return modeLevel(id,
                e,
                Mode::CC,
                &Basic::setRealPulseLevel,
                &Basic::getRealPulseLevel,
                currentRangeEntry(e, &ModelInformation::currentMap));
        } },
    { ValueId::CurrSineAmpl,
        [](unsigned id, const ValueEngine &e) {
            return level(id,
                e,
                &Basic::setRealSineAmplitude,
                &Basic::getRealSineAmplitude,
                currentRangeEntry(e, &ModelInformation::currentMap));
        } },
    { ValueId::CurrPulsDcyc,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return fixedReal(
                id,
                levelSetter(b, &Basic::setRealPulseDutyCycle),
                [b] {
                    // Basic holds the duty cycle scaled by 1000, e.g. 50000 reads as 50.0; the
                    // setter passes the value unscaled.
                    return b->getPulseDutyCycle() / 1000.0;
                },
                5.0,
                95.0);
        } },
    { ValueId::CurrPulsFreq,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return fixedReal(
                id,
                levelSetter(b, &Basic::setRealPulseFrequency),
                [b] {
                    // Scaled by 1000 as well; limits come from model information, 0 to 0 without
                    // it.
                    return b->getPulseFrequency() / 1000.0;
                },
                e.info ? e.info->pulseMin() : 0.0,
                e.info ? e.info->pulseMax() : 0.0);
        } },
    { ValueId::CurrSineFreq,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return fixedReal(
                id,
                levelSetter(b, &Basic::setRealSineFrequency),
                [b] {
                    // The sine frequency is also read scaled by 1000, with fixed limits of 1 to
                    // 10000.
                    return b->getSineFrequency() / 1000.0;
                },
                1.0,
                10000.0);
        } },
    { ValueId::InitPuls,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return made(new ValueAction(id, [b] {
                // INIT for pulse goes through startModulation's checks against a running sine.
                return startModulation(b, true);
            }));
        } },
    { ValueId::InitSine,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return made(new ValueAction(id, [b] {
                return startModulation(b, false);
            }));
        } },
    { ValueId::AborPuls,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return made(new ValueAction(id, [b] {
                // Aborting answers 0 whatever setPulseState returns, even when nothing runs.
                b->setPulseState(false);
                return 0;
            }));
        } },
    { ValueId::AborSine,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return made(new ValueAction(id, [b] {
                b->setSineState(false);
                return 0;
            }));
        } },
};

} // namespace

ValueCurr::ValueCurr(const ValueEngine &engine)
    : ValueCurr(Id, engine)
{ }

// The CC main level with the current table at the present current range; the Id constructor
// delegates here.
ValueCurr::ValueCurr(unsigned id, const ValueEngine &engine)
    : ValueRealSetting(id,
        levelSetter(engine.basic, &Basic::setRealLevel, Mode::CC),
        levelGetter(engine.basic, &Basic::getRealLevel, Mode::CC),
        currentRangeEntry(engine, &ModelInformation::currentMap))
{ }

// The triggered twin of ValueCurr, built from the same engine.
ValueCurrTrig::ValueCurrTrig(const ValueEngine &engine)
    : ValueTriggered<ValueCurr>(Id, engine)
{ }

ValueVoltResp::ValueVoltResp(const ValueEngine &engine)
    : ValueKeyword<KeywordBridge_NormFast>(Id)
    , m_engine(engine)
{ }

int ValueVoltResp::setValue(const unsigned char &index)
{
    // An index checkIndex refuses is answered before Basic is called.
    if (const int e = checkIndex(index))
        return e;
    return m_engine.basic->setVoltageResponse(KeywordBridge_NormFast::values(index));
}

unsigned char ValueVoltResp::getValue() const
{
    // Read from the load state rather than Basic.
    return static_cast<unsigned char>(m_engine.state->response(vek::LoadState::VoltageResponse));
}

ValueFamilyTable sourceValues()
{
    // The table's rows become the source family's makers.
    return familyTable(s_sourceRows);
}
