/*
 * Builds the value objects behind the output, protection, cut-off, MSYNc and watchdog commands.
 * Each row of s_outputRows pairs a value id with a maker that takes the ValueEngine (Basic, load
 * state, status, configuration, model information) and returns a shared value object whose setter
 * and getter call Basic, the status or a configuration field. Protection levels look up their
 * limits through an entry lambda keyed by the present range, so the limits follow the range at the
 * time the lambda runs. The watchdog values also push their period to the parser, and
 * outputValues() hands the whole table to familyTable().
 */
#include "commands/OutputValues.h"

#include "commands/DictValueIds.h"
#include "commands/ValueSetting.h"
#include "commands/ValueSystConfSoutProt.h"
#include "engine/Basic.h"
#include "engine/Status.h"
#include "instrument/ModelInformation.h"

#include "instrument/InstrumentConfigInfo.h"
#include "keywords/KeywordsSystem.h"
#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"
#include "remote/ZO4882Parser.h"

#include <QThread>

#include <cmath>
#include <memory>

namespace {

using vek::Basic;

using TableOf = const QMap<int, BoundValue> &(ModelInformation::*)() const;
using RealSetter = vek::SCPIERR_T (Basic::*)(double, vek::updateTiming);
using RealGetter = double (Basic::*)() const;
using SwitchSetter = vek::SCPIERR_T (Basic::*)(bool);
using SwitchGetter = bool (Basic::*)() const;

using Switch = std::function<vek::SCPIERR_T(bool)>;
using SwitchReading = std::function<bool()>;

// A protection level: the entry of its table for the present range (key from keyOf).
std::shared_ptr<void> protectionLevel(unsigned id,
    const ValueEngine &e,
    ValueRealSetting::Setter set,
    ValueRealSetting::Getter get,
    TableOf table,
    int (*keyOf)(const vek::LoadState &state))
{
    // The pointers are copied into the lambda rather than the engine, so the lambda holds no
    // reference to e; without model information it returns null.
    const ModelInformation *info = e.info;
    const vek::LoadState *state = e.state;
    return made(new ValueRealSetting(
        id, std::move(set), std::move(get), [info, state, table, keyOf]() -> const BoundValue * {
            // keyOf picks the key from the present state, e.g. the current range for OCP, and
            // rangeValue returns that table's entry, whose address becomes the setting's limits.
            return info ? &ModelInformation::rangeValue((info->*table)(), keyOf(*state)) : nullptr;
        }));
}

// OCP or OPP through Basic's protection table.
std::shared_ptr<void> protectionLevel(unsigned id,
    const ValueEngine &e,
    Basic::Protection protection,
    TableOf table,
    int (*keyOf)(const vek::LoadState &state))
{
    Basic *b = e.basic;
    return protectionLevel(
        id,
        e,
        [b, protection](double v) {
            // The engine error is handed back as an int; UpdateIfChanged is passed through on
            // every set.
            return int(b->setRealProtectionLevel(protection, v, vek::UpdateIfChanged));
        },
        [b, protection] {
            return b->getRealProtectionLevel(protection);
        },
        table,
        keyOf);
}

// The range keys: current and voltage ranges are cast to int, while the power range is already an
// int.
int currentRangeKey(const vek::LoadState &state)
{
    return int(state.currentRange());
}
int voltageRangeKey(const vek::LoadState &state)
{
    return int(state.voltageRange());
}
int powerRangeKey(const vek::LoadState &state)
{
    return state.powerRange();
}

// Binds a Basic pointer and one of its bool member setters, so rows can share basicSwitch.
Switch basicSetter(Basic *b, SwitchSetter set)
{
    return [b, set](bool on) {
        return (b->*set)(on);
    };
}

SwitchReading basicGetter(Basic *b, SwitchGetter get)
{
    return [b, get] {
        return (b->*get)();
    };
}

// The trip action of OCP or OPP (true: trip, false: limit).
Switch tripSetter(Basic *b, Basic::Protection protection)
{
    // Both the state switch and the LIMit/TRIP keyword of a protection go through this same call.
    return [b, protection](bool trip) {
        return b->setProtectionTripState(protection, trip);
    };
}

SwitchReading tripGetter(Basic *b, Basic::Protection protection)
{
    return [b, protection] {
        return b->getProtectionTripState(protection);
    };
}

// Adapts a Switch returning SCPIERR_T to the int-returning setter ValueSwitchSetting takes.
std::shared_ptr<void> basicSwitch(unsigned id, Switch set, SwitchReading get)
{
    return made(new ValueSwitchSetting(
        id,
        [set = std::move(set)](bool on) {
            return int(set(on));
        },
        std::move(get)));
}

std::shared_ptr<void> basicSwitch(
    unsigned id, const ValueEngine &e, SwitchSetter set, SwitchGetter get)
{
    return basicSwitch(id, basicSetter(e.basic, set), basicGetter(e.basic, get));
}

// LIMit or TRIP: the same engine flag as the protection's state switch.
std::shared_ptr<void> protectionAction(unsigned id, Switch set, SwitchReading get)
{
    // TRIP sets true and any other keyword false; the getter answers index 1 while tripping is set
    // and 0 otherwise.
    return made(new ValueKeywordSetting<KeywordBridge_LimitTrip>(
        id,
        [set = std::move(set)](KeywordBridge_LimitTrip::values v) {
            return int(set(v == KeywordBridge_LimitTrip::TRIP));
        },
        [get = std::move(get)] {
            return static_cast<unsigned char>(get() ? 1 : 0);
        }));
}

std::shared_ptr<void> cutOffLevel(
    unsigned id, const ValueEngine &e, RealSetter set, RealGetter get, double min, double max)
{
    // Cut-off levels keep fixed limits given by the caller instead of a range entry.
    Basic *b = e.basic;
    return made(new ValueRealSetting(
        id,
        [b, set](double v) {
            return int((b->*set)(v, vek::UpdateIfChanged));
        },
        [b, get] {
            return (b->*get)();
        },
        min,
        max));
}

// The parser's communication watchdog, when the parser exists: period in ms, 0 off.
void programWatchdog(int periodMs)
{
    // Without a parser instance nothing is programmed, so the setting still succeeds.
    if (zo4882::ZO4882Parser *parser = zo4882::ZO4882Parser::s_pSelf)
        parser->setWatchDog(periodMs);
}

// OUTPut:CUTOff:VOLTage: both ways snapped to the nearest multiple (halves away from zero) of
// the step of the under-voltage entry with key 1, whatever the voltage range. The maximum is the
// whole volts of the present range's entry when the objects are made.
std::shared_ptr<void> cutOffVoltage(unsigned id, const ValueEngine &e)
{
    Basic *b = e.basic;
    // The step always comes from the entry with key 1, even in another voltage range; with no
    // model information the step is 0 and snap passes values unchanged. Example: step 0.01, value
    // 1.234 gives round(123.4) = 123, so 1.23 is set.
    const double step = e.info ? ModelInformation::rangeValue(e.info->uvpMap(), 1).m_step : 0.0;
    // Truncated once here, e.g. an m_max of 150.5 allows up to 150; without model information the
    // maximum is 0.
    const double max = e.info
        ? std::trunc(
            ModelInformation::rangeValue(e.info->uvpMap(), voltageRangeKey(*e.state)).m_max)
        : 0.0;
    const auto snap = [step](double v) {
        return step > 0.0 ? step * std::round(v / step) : v;
    };
    return made(new ValueRealSetting(
        id,
        [b, snap](double v) {
            return int(b->setOutputCutOffVoltage(snap(v), vek::UpdateIfChanged));
        },
        [b, snap] {
            return snap(b->getOutputCutOffVoltage());
        },
        0.0,
        max));
}

// OUTPut:MSYNc[:IMMediate]: switches the load together with the partner; the library's range
// check first, the value is not kept.
class ValueOutpMsyn : public zostd::ZOValue_bool8_t
{
public:
    // The engine is copied, so the object keeps its own pointers.
    ValueOutpMsyn(unsigned id, const ValueEngine &engine)
        : zostd::ZOValue_bool8_t(id)
        , m_engine(engine)
    { }

    int commit() override
    {
        // The checks run in this order: a running program refuses first, then a missing status, an
        // absent link or an MSync that is not accepted; only then is the immediate switch set from
        // pending().
        if (m_engine.state->programRunning())
            return ScpiError::ProgramRunning;
        if (!m_engine.status || !m_engine.status->linkOn() || !m_engine.basic->getMSyncState())
            return ScpiError::MSyncNotEstablished;
        return m_engine.basic->setMSyncStateImmediate(pending() != 0);
    }
    // The switch is not stored, so a query always answers 0.
    unsigned char getValue() const override { return 0; }

private:
    const ValueEngine m_engine;
};

// False when no status object exists, so the MSYNc rows refuse instead of dereferencing it.
bool msyncLinked(const ValueEngine &e)
{
    return e.status && e.status->linkOn();
}

// A keyword stored as one byte of the configuration (its own storage without one).
template <class Bridge> std::shared_ptr<void> configKeyword(unsigned id, quint8 *field)
{
    // With a configuration field the keyword reads and writes that byte; without one it keeps its
    // own storage.
    auto *value = new ValueKeyword<Bridge>(id);
    if (field)
        value->bindValue(field);
    return made(value);
}

// One row per value id; a maker receives the id and the engine and returns the object.
const ValueMakerRow s_outputRows[] = {
    { ValueOutp::Id, makeValue<ValueOutp> },
    { ValueSystConfSoutProt::Id,
        [](unsigned, const ValueEngine &) {
            // Built with its default constructor; the row's id and engine are not used.
            return made(new ValueSystConfSoutProt);
        } },
    { ValueId::CurrProt,
        [](unsigned id, const ValueEngine &e) {
            return protectionLevel(
                id, e, Basic::Protection::Current, &ModelInformation::ocpMap, currentRangeKey);
        } },
    { ValueId::PowProt,
        [](unsigned id, const ValueEngine &e) {
            return protectionLevel(
                id, e, Basic::Protection::Power, &ModelInformation::oppMap, powerRangeKey);
        } },
    { ValueId::VoltProtLow,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return protectionLevel(
                id,
                e,
                [b](double v) {
                    return int(b->setRealVoltageProtectionLevel(v, vek::UpdateIfChanged));
                },
                [b] {
                    return b->getRealVoltageProtectionLevel();
                },
                &ModelInformation::uvpMap,
                voltageRangeKey);
        } },
    { ValueId::CurrProtStat,
        [](unsigned id, const ValueEngine &e) {
            // The state switch and the action keyword below act on the same trip flag, so setting
            // one changes how the other reads.
            return basicSwitch(id,
                tripSetter(e.basic, Basic::Protection::Current),
                tripGetter(e.basic, Basic::Protection::Current));
        } },
    { ValueId::CurrProtAct,
        [](unsigned id, const ValueEngine &e) {
            return protectionAction(id,
                tripSetter(e.basic, Basic::Protection::Current),
                tripGetter(e.basic, Basic::Protection::Current));
        } },
    { ValueId::PowProtStat,
        [](unsigned id, const ValueEngine &e) {
            return basicSwitch(id,
                tripSetter(e.basic, Basic::Protection::Power),
                tripGetter(e.basic, Basic::Protection::Power));
        } },
    { ValueId::PowProtAct,
        [](unsigned id, const ValueEngine &e) {
            return protectionAction(id,
                tripSetter(e.basic, Basic::Protection::Power),
                tripGetter(e.basic, Basic::Protection::Power));
        } },
    { ValueId::VoltProtStat,
        [](unsigned id, const ValueEngine &e) {
            // Unlike OCP and OPP, the voltage protection has a separate state switch and a
            // separate trip setter.
            return basicSwitch(
                id, e, &Basic::setVoltageProtectionState, &Basic::getVoltageProtectionState);
        } },
    { ValueId::VoltProtAct,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return made(new ValueKeywordSetting<KeywordBridge_LimitTrip>(
                id,
                [b](KeywordBridge_LimitTrip::values v) {
                    // The trip setting takes UpdateIfChanged, and the getter's bool is the keyword
                    // index as it stands.
                    return int(b->setVoltageProtectionTripState(
                        v == KeywordBridge_LimitTrip::TRIP, vek::UpdateIfChanged));
                },
                [b] {
                    return static_cast<unsigned char>(b->getVoltageProtectionTripState());
                }));
        } },
    { ValueId::OutpShor,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return made(new ValueSwitchSetting(
                id,
                [b](bool on) {
                    // The short is set through Basic but read back from the load state's flag.
                    return int(b->setOutputShort(on, vek::UpdateIfChanged));
                },
                [state = e.state] {
                    return state->flag(vek::LoadState::OutputShort);
                }));
        } },
    { ValueId::OutpCutoffVoltStat,
        [](unsigned id, const ValueEngine &e) {
            return basicSwitch(
                id, e, &Basic::setOutputCutOffVoltageState, &Basic::getOutputCutOffVoltageState);
        } },
    { ValueId::OutpCutoffETime,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            // Whole seconds, halves away from zero, both ways.
            return made(new ValueRealSetting(
                id,
                [b](double s) {
                    // Example: 2.5 s is set as 3 s; the range is 0 to 3600000.
                    return int(b->setOutputCutOffElapsedTime(std::round(s), vek::UpdateIfChanged));
                },
                [b] {
                    return std::round(b->getOutputCutOffElapsedTime());
                },
                0.0,
                3600000.0));
        } },
    { ValueId::OutpCutoffETimeStat,
        [](unsigned id, const ValueEngine &e) {
            return basicSwitch(id,
                e,
                &Basic::setOutputCutOffElapsedTimeState,
                &Basic::getOutputCutOffElapsedTimeState);
        } },
    { ValueId::OutpCutoffCapa,
        [](unsigned id, const ValueEngine &e) {
            // Limits come from model information, or 0 to 0 without it.
            return cutOffLevel(id,
                e,
                &Basic::setOutputCutOffCapacity,
                &Basic::getOutputCutOffCapacity,
                e.info ? e.info->cutoffCapacityMin() : 0.0,
                e.info ? e.info->cutoffCapacityMax() : 0.0);
        } },
    { ValueId::OutpCutoffCapaStat,
        [](unsigned id, const ValueEngine &e) {
            return basicSwitch(
                id, e, &Basic::setOutputCutOffCapacityState, &Basic::getOutputCutOffCapacityState);
        } },
    { ValueId::OutpCutoffEner,
        [](unsigned id, const ValueEngine &e) {
            return cutOffLevel(id,
                e,
                &Basic::setOutputCutOffEnergy,
                &Basic::getOutputCutOffEnergy,
                e.info ? e.info->cutoffEnergyMin() : 0.0,
                e.info ? e.info->cutoffEnergyMax() : 0.0);
        } },
    { ValueId::OutpCutoffEnerStat,
        [](unsigned id, const ValueEngine &e) {
            return basicSwitch(
                id, e, &Basic::setOutputCutOffEnergyState, &Basic::getOutputCutOffEnergyState);
        } },
    { ValueId::OutpCutoffVolt, cutOffVoltage },
    { 141,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            // A whole-number dwell passed to and read from Basic unchanged.
            return made(new ValueIntSetting(
                id,
                [b](int s) {
                    return int(b->setOutputOnDwell(s));
                },
                [b] {
                    return b->getOutputOnDwell();
                }));
        } },
    { ValueId::OutpExtLog,
        [](unsigned id, const ValueEngine &e) {
            vek::Status *status = e.status;
            return made(new ValueKeywordSetting<KeywordBridge_PosNeg>(
                id,
                [status](KeywordBridge_PosNeg::values v) {
                    // Without a status object the setter answers ExecutionError and the getter
                    // POS.
                    return status ? int(status->setOutputExternalLogic(v))
                                  : ScpiError::ExecutionError;
                },
                [status] {
                    return static_cast<unsigned char>(
                        status ? status->outputExternalLogic() : KeywordBridge_PosNeg::POS);
                }));
        } },
    { ValueId::OutpMsyn,
        [](unsigned id, const ValueEngine &e) {
            return made(new ValueOutpMsyn(id, e));
        } },
    { ValueId::OutpMsynAcc,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return made(new ValueSwitchSetting(
                id,
                [e, b](bool on) {
                    // The accept switch is refused while the link is down; the getter reads Basic
                    // whether or not the link is up.
                    return msyncLinked(e) ? int(b->setMSyncState(on))
                                          : ScpiError::MSyncNotEstablished;
                },
                [b] {
                    return b->getMSyncState();
                }));
        } },
    { ValueId::SystConfMsynInd,
        [](unsigned id, const ValueEngine &e) {
            // Query only: the entry has no setting form, and the panel shows it read-only.
            return made(new ValueSwitchSetting(
                id,
                [](bool) {
                    // Any setting attempt answers UndefinedHeader; only the link state is
                    // readable.
                    return ScpiError::UndefinedHeader;
                },
                [e] {
                    return msyncLinked(e);
                }));
        } },
    { ValueId::OutpPonStat,
        [](unsigned id, const ValueEngine &e) {
            // The power-on state is bound to the configuration's pon byte when a configuration
            // exists.
            return configKeyword<KeywordBridge_RstRcl0Auto>(
                id, e.config ? &e.config->pon : nullptr);
        } },
    { ValueId::OutpProtCle,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            return made(new ValueAction(id, [b] {
                {
                    // A trip caused by the message's earlier commands reaches the status object
                    // only with one of the board's next reports (one per monitor cycle), and
                    // the clear must see it. The pause lets the registry go: the panel and the
                    // other sessions go on meanwhile.
                    platform::OtherThreadWait pause(nullptr, "board's report of a trip");
                    QThread::msleep(100);
                }
                // After the pause the parser's watchdog is recovered when a parser exists, and
                // only then is protection cleared; the action answers 0 whatever clearProtection
                // does.
                if (zo4882::ZO4882Parser *parser = zo4882::ZO4882Parser::s_pSelf)
                    parser->recoverWatchDog();
                b->clearProtection();
                return 0;
            }));
        } },
    { ValueOutpProtWdog::Id, makeValue<ValueOutpProtWdog> },
    { ValueOutpProtWdogDel::Id, makeValue<ValueOutpProtWdogDel> },
    { ValueId::SystConfDigital2Dir,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            InstrumentConfigInfo *config = e.config;
            return made(new ValueKeywordSetting<KeywordBridge_InpOutp>(
                id,
                [b](KeywordBridge_InpOutp::values v) {
                    // The direction is set through Basic but read from the configuration, 0
                    // without one.
                    return int(b->setDigital2Direction(v, vek::UpdateIfChanged));
                },
                [config] {
                    return static_cast<unsigned char>(config ? config->digital2Direction : 0);
                }));
        } },
    { ValueId::SystConfRsen,
        [](unsigned id, const ValueEngine &e) {
            Basic *b = e.basic;
            InstrumentConfigInfo *config = e.config;
            return made(new ValueSwitchSetting(
                id,
                [b](bool on) {
                    return int(b->setRemoteSensing(on, vek::UpdateIfChanged));
                },
                [config] {
                    // Reads false when there is no configuration.
                    return config && config->remoteSensing;
                }));
        } },
};

} // namespace

ValueOutp::ValueOutp(const ValueEngine &engine)
    : zostd::ZOValue_bool8_t(Id)
    , m_engine(engine)
{ }

int ValueOutp::setValue(const unsigned char &on)
{
    // Values above 1 are refused before the load switch is touched.
    if (on > 1)
        return ScpiError::DataOutOfRange;
    return m_engine.basic->loadSwitch().setOutput(on != 0);
}

unsigned char ValueOutp::getValue() const
{
    // The status object's view wins when it exists; otherwise the load state's flag is read.
    const bool on =
        m_engine.status ? m_engine.status->loadOn() : m_engine.state->flag(vek::LoadState::LoadOn);
    return on ? 1 : 0;
}

ValueOutpProtWdog::ValueOutpProtWdog(const ValueEngine &engine)
    : zostd::ZOValue_bool8_t(Id)
    , m_config(engine.config)
{ }

int ValueOutpProtWdog::commit()
{
    // The delay is in seconds and the parser takes ms: delay 30 enabled programs 30000; disabling
    // programs 0, which turns the watchdog off.
    const int delay = m_config ? m_config->wdogDelay : 0;
    programWatchdog(pending() ? delay * 1000 : 0);
    // The enable is kept in the configuration when there is one, else in m_value; commit answers 0
    // in both cases.
    if (m_config)
        m_config->wdogEnabled = pending() != 0;
    else
        m_value = pending();
    return 0;
}

unsigned char ValueOutpProtWdog::getValue() const
{
    return m_config ? (m_config->wdogEnabled ? 1 : 0) : m_value;
}

ValueOutpProtWdogDel::ValueOutpProtWdogDel(const ValueEngine &engine)
    : zostd::ZOValue_int32_t_engX(Id)
    , m_config(engine.config)
{
    // The delay is range-checked to 1 to 3600 s and bound to the configuration's wdogDelay when a
    // configuration exists.
    setLimits(1, 3600);
    setRangeCheck(true);
    if (m_config)
        bindValue(&m_config->wdogDelay);
}

int ValueOutpProtWdogDel::commit()
{
    // A new delay reprograms a running watchdog at once, e.g. 60 gives 60000 ms; while it is
    // disabled 0 is programmed. The base commit then stores the value.
    programWatchdog(m_config && m_config->wdogEnabled ? pending() * 1000 : 0);
    return zostd::ZOValue_int32_t_engX::commit();
}

ValueFamilyTable outputValues()
{
    // The table's rows become the family's makers.
    return familyTable(s_outputRows);
}
