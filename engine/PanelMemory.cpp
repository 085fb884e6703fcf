#include "engine/PanelMemory.h"

#include "engine/AbcMemory.h"
#include "engine/AcquireTrigger.h"
#include "engine/ArbitraryModel.h"
#include "engine/Basic.h"
#include "engine/DataLogger.h"
#include "engine/ELoad.h"
#include "engine/Program.h"
#include "engine/Status.h"
#include "instrument/ModelInformation.h"
#include "platform/AtomicFile.h"
#include "platform/BoardPath.h"
#include "platform/FileWriter.h"
#include "platform/JsonFile.h"
#include "platform/ScpiError.h"
#include "remote/IValue.h"
#include "remote/ZO4882Opc.h"
#include "remote/ZONullValue.h"
#include "remote/ZOValueManager.h"
#include "remote/ZO_STB_REGISTER.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QThread>

#include <cmath>
#include <memory>
#include <type_traits>

namespace vek {

namespace {

using Mode = KeywordBridge_CcCrCvCpArb;

constexpr unsigned AbortAllValueId = 2001;
constexpr SCPIERR_T CannotOpen = ScpiError::SaveRecallMemoryLost;
constexpr SCPIERR_T NotJson = ScpiError::CorruptMedia;
constexpr int LastFormatCode = 5; // energy, the last record column

// What one setup operation works on. reset: the *RST pass (the reset column, not a file).
struct Engine
{
    Basic *basic;
    Status *status;
    AcquireTrigger *acquire;
    DataLogger *logger;
    ArbitraryModel *arbitrary;
    ModelInformation *info;
    AbcMemories *presets;
    const LoadState *state;
    bool reset = false;
};

Engine engineOf(AbcMemories *presets)
{
    ELoad *root = ELoad::s_pSelf;
    return Engine { root->basic(),
        root->status(),
        root->acquire(),
        root->logger(),
        root->arbitrary(),
        root->info(),
        presets,
        &root->loadState() };
}

// The JSON library's typed reads: a missing member or one of another type gives 0, false or
// 0.0; an integer read of a number with a fraction gives 0.
int intOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toInt();
}
bool boolOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toBool();
}
double realOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toDouble();
}

// An enumeration value from the low 8 bits of a member; false (the setting stays) for a value
// the enumeration does not have.
template <typename E> bool enumOf(const QJsonObject &o, const char *key, int count, E *out)
{
    const int v = intOf(o, key) & 0xff;
    if (v >= count)
        return false;
    *out = E(v);
    return true;
}

QString pointKey(int oneBased)
{
    return QString::asprintf("arb_%02d", oneBased);
}

QJsonObject pointsToJson(const QList<ARBITRARY_DATA> &points, QJsonObject o = {})
{
    for (int i = 0; i < points.size(); ++i) {
        QJsonObject p;
        p.insert(QStringLiteral("volt"), points.at(i).voltage);
        p.insert(QStringLiteral("curr"), points.at(i).current);
        o.insert(pointKey(i + 1), p);
    }
    return o;
}

// From "arb_01" on, up to the first point object that is missing or empty.
QList<ARBITRARY_DATA> pointsFromJson(const QJsonObject &o)
{
    QList<ARBITRARY_DATA> points;
    for (int n = 1;; ++n) {
        const QJsonObject p = o.value(pointKey(n)).toObject();
        if (p.isEmpty())
            break;
        points.append(ARBITRARY_DATA { realOf(p, "volt"), realOf(p, "curr") });
    }
    return points;
}

// The eleven levels of a preset, by their member names.
struct PresetLevel
{
    const char *key;
    double ABC_MEMORY::*field;
};
const PresetLevel s_presetLevels[] = {
    { "cc_high", &ABC_MEMORY::cc_high },
    { "cc_medium", &ABC_MEMORY::cc_medium },
    { "cc_low", &ABC_MEMORY::cc_low },
    { "cr_high", &ABC_MEMORY::cr_high },
    { "cr_medium", &ABC_MEMORY::cr_medium },
    { "cr_low", &ABC_MEMORY::cr_low },
    { "cp_high", &ABC_MEMORY::cp_high },
    { "cp_medium", &ABC_MEMORY::cp_medium },
    { "cp_low", &ABC_MEMORY::cp_low },
    { "cv_high", &ABC_MEMORY::cv_high },
    { "cv_low", &ABC_MEMORY::cv_low },
};

QJsonObject presetToJson(const ABC_MEMORY &m)
{
    QJsonObject o;
    for (const PresetLevel &level : s_presetLevels)
        o.insert(QLatin1String(level.key), m.*level.field);
    return pointsToJson(m.arbitraryPoints, o);
}

ABC_MEMORY presetFromJson(const QJsonObject &o)
{
    ABC_MEMORY m;
    for (const PresetLevel &level : s_presetLevels)
        m.*level.field = realOf(o, level.key);
    m.arbitraryPoints = pointsFromJson(o);
    return m;
}

const BoundValue &bound(const QMap<int, BoundValue> &map, int key)
{
    return ModelInformation::rangeValue(map, key);
}

// The time of entry 1 of a response table (its second entry); 0.0 when the model has none.
double secondTime(const QVector<QPair<double, qint32>> &table)
{
    return table.size() > 1 ? table.at(1).first : 0.0;
}

// --- The members of a setup, in the order a recall applies them ---
//
// save writes the member(s) from the live state; apply applies them from a setup (the file, or
// for the reset the object built from the rows' reset values). Rows with several members or
// their own reset (the arbitrary table, the display items, the presets) read Engine::reset.

// A member's *RST value: a fixed one, one the model gives, or none (the reset leaves it).
struct Reset
{
    using FromModel = QJsonValue (*)(const Engine &e);

    Reset() = default;
    Reset(bool v)
        : value(v)
    { }
    Reset(int v)
        : value(v)
    { }
    Reset(double v)
        : value(v)
    { }
    explicit Reset(const QJsonValue &v)
        : value(v)
    { }
    Reset(FromModel f)
        : fromModel(f)
    { }

    bool applies() const { return fromModel || !value.isUndefined(); }
    QJsonValue of(const Engine &e) const { return fromModel ? fromModel(e) : value; }

    QJsonValue value = QJsonValue(QJsonValue::Undefined);
    FromModel fromModel = nullptr;
};

struct Member
{
    const char *key;
    void (*save)(const Engine &e, QJsonObject *setup, const char *key);
    // 0, or the error of the setting the engine refused; null for the load, which applySetup()
    // switches itself.
    SCPIERR_T (*apply)(const Engine &e, const QJsonObject &setup, const char *key);
    Reset reset;
};

template <typename T> void put(QJsonObject *setup, const char *key, T value)
{
    setup->insert(QLatin1String(key), value);
}

// The engine object that a member function of class C runs on.
template <typename C> auto *objectOf(const Engine &e)
{
    if constexpr (std::is_base_of_v<C, Basic>)
        return e.basic;
    else if constexpr (std::is_same_v<C, LoadState>)
        return e.state;
    else if constexpr (std::is_same_v<C, AcquireTrigger>)
        return e.acquire;
    else if constexpr (std::is_same_v<C, DataLogger>)
        return e.logger;
    else {
        static_assert(std::is_same_v<C, Status>);
        return e.status;
    }
}

template <typename F> struct Signature;
template <typename C, typename R> struct Signature<R (C::*)() const>
{
    using Class = C;
};
template <typename C, typename R, typename A, typename... More>
struct Signature<R (C::*)(A, More...)>
{
    using Class = C;
    using Arg = A;
};

// Calls F: a member function on its engine object, or a function of the engine.
template <auto F, typename... A> auto run(const Engine &e, A... args)
{
    if constexpr (std::is_member_function_pointer_v<decltype(F)>)
        return (objectOf<typename Signature<decltype(F)>::Class>(e)->*F)(args...);
    else
        return F(e, args...);
}

// Calls the setter F: its error number, or 0 for a setter that returns none.
template <auto F, typename... A> SCPIERR_T applied(const Engine &e, A... args)
{
    using R = decltype(run<F>(e, args...));
    static_assert(std::is_void_v<R> || std::is_same_v<R, SCPIERR_T>, "a setter's error number");
    if constexpr (std::is_void_v<R>) {
        run<F>(e, args...);
        return Error::None;
    } else {
        return run<F>(e, args...);
    }
}

// A load-state query that takes which flag, table or response it reads.
template <auto Query, auto Which> auto stateOf(const Engine &e)
{
    return (e.state->*Query)(Which);
}

// The rows by the JSON type of their member: Get reads the live value, Set applies the stored
// one with Extra after it (the update timing, where the setter takes one).
template <typename T, auto Get, auto Set, auto... Extra> Member plain(const char *key, Reset reset)
{
    return { key,
        [](const Engine &e, QJsonObject *s, const char *k) {
            put(s, k, T(run<Get>(e)));
        },
        [](const Engine &e, const QJsonObject &s, const char *k) {
            const QJsonValue v = s.value(QLatin1String(k));
            if constexpr (std::is_same_v<T, bool>)
                return applied<Set>(e, v.toBool(), Extra...);
            else
                return applied<Set>(e, v.toDouble(), Extra...);
        },
        reset };
}
template <auto Get, auto Set, auto... Extra> Member real(const char *key, Reset reset)
{
    return plain<double, Get, Set, Extra...>(key, reset);
}
template <auto Get, auto Set, auto... Extra> Member flag(const char *key, Reset reset)
{
    return plain<bool, Get, Set, Extra...>(key, reset);
}

// A count or a set of bits; a negative number is no count.
template <auto Get, auto Set> Member integer(const char *key, Reset reset)
{
    return { key,
        [](const Engine &e, QJsonObject *s, const char *k) {
            put(s, k, int(run<Get>(e)));
        },
        [](const Engine &e, const QJsonObject &s, const char *k) {
            using Arg = typename Signature<decltype(Set)>::Arg;
            const int n = intOf(s, k);
            if (std::is_unsigned_v<Arg> && n < 0)
                return SCPIERR_T(Error::None);
            return applied<Set>(e, Arg(n));
        },
        reset };
}

// An enumeration of Count values.
template <auto Get, auto Set, int Count> Member choice(const char *key, Reset reset)
{
    return { key,
        [](const Engine &e, QJsonObject *s, const char *k) {
            put(s, k, int(run<Get>(e)));
        },
        [](const Engine &e, const QJsonObject &s, const char *k) {
            typename Signature<decltype(Set)>::Arg value;
            if (!enumOf(s, k, Count, &value))
                return SCPIERR_T(Error::None);
            return applied<Set>(e, value);
        },
        reset };
}

// The rows of Basic's tables: the level or pulse level of a function mode, the level or trip
// action of OCP or OPP.
template <auto Query, auto Which> auto basicOf(const Engine &e)
{
    return (e.basic->*Query)(Which);
}
template <auto Set, auto Which>
SCPIERR_T realToBasic(const Engine &e, double value, updateTiming timing)
{
    return (e.basic->*Set)(Which, value, timing);
}
template <auto Set, auto Which> SCPIERR_T flagToBasic(const Engine &e, bool on)
{
    return (e.basic->*Set)(Which, on);
}
template <SourceMode Mode> Member level(const char *key, Reset reset)
{
    return real<basicOf<&Basic::getRealLevel, Mode>,
        realToBasic<&Basic::setRealLevel, Mode>,
        UpdateAlways>(key, reset);
}
template <SourceMode Mode> Member pulseLevel(const char *key, Reset reset)
{
    return real<basicOf<&Basic::getRealPulseLevel, Mode>,
        realToBasic<&Basic::setRealPulseLevel, Mode>,
        UpdateAlways>(key, reset);
}
template <Basic::Protection Which> Member protection(const char *key, Reset reset)
{
    return real<basicOf<&Basic::getRealProtectionLevel, Which>,
        realToBasic<&Basic::setRealProtectionLevel, Which>,
        UpdateAlways>(key, reset);
}
template <Basic::Protection Which> Member protectionTrip(const char *key, Reset reset)
{
    return flag<basicOf<&Basic::getProtectionTripState, Which>,
        flagToBasic<&Basic::setProtectionTripState, Which>>(key, reset);
}

// *RST values the model gives: the lowest or highest bound of a range, or a response table's
// entry 1.
template <auto Map, int Range> QJsonValue lowest(const Engine &e)
{
    return bound((e.info->*Map)(), Range).m_min;
}
template <auto Map, int Range> QJsonValue highest(const Engine &e)
{
    return bound((e.info->*Map)(), Range).m_max;
}
template <auto Table> QJsonValue firstStep(const Engine &e)
{
    return secondTime((e.info->*Table)());
}

// The few members stored in other units than their getters give.
double pulseDutyCycle(const Engine &e)
{
    return e.basic->getPulseDutyCycle() / 1000.0;
}
double pulseFrequency(const Engine &e)
{
    return e.basic->getPulseFrequency() / 1000.0;
}
double sineFrequency(const Engine &e)
{
    return e.basic->getSineFrequency() / 1000.0;
}
double transientDelay(const Engine &e)
{
    return e.state->triggerDelay() / 1e6;
}

using Info = ModelInformation;
constexpr SCPIERR_T (Basic::*setCurrentRange)(SourceCurrentRange) = &Basic::setCurrentRange;

const Member s_members[] = {
    integer<&Basic::getOutputOnDwell, &Basic::setOutputOnDwell>("outp:dwel", 0),
    choice<&Status::outputExternalLogic, &Status::setOutputExternalLogic, 2>("outp:ext:log", 0),
    choice<&LoadState::selectedCurrentRange, setCurrentRange, 3>(
        "curr:rang", int(KeywordBridge_LowMedHigh::HIGH)),
    choice<&LoadState::voltageRange, &Basic::setVoltageRange, 2>(
        "volt:rang", int(KeywordBridge_LowHigh::HIGH)),
    choice<&LoadState::functionMode, &Basic::setFunctionMode, 5>(
        "func", int(KeywordBridge_CcCrCvCpArb::CC)),
    flag<stateOf<&LoadState::flag, LoadState::External>, &Basic::setExternal>(
        "curr:ext:fcon", false),
    flag<stateOf<&LoadState::flag, LoadState::VoltageExternal>, &Basic::setVoltageExternal>(
        "volt:ext:fcon", false),
    flag<stateOf<&LoadState::flag, LoadState::CurrentAddExternal>, &Basic::setCurrentAddExternal>(
        "curr:ext:acon", false),
    level<Mode::CR>("cond", lowest<&Info::conductanceMap, 2>),
    choice<stateOf<&LoadState::response, LoadState::ConductanceResponse>,
        &Basic::setConductanceResponse,
        2>("cond:resp", 0),
    pulseLevel<Mode::CR>("cond:puls:lev", lowest<&Info::conductanceMap, 2>),
    level<Mode::CC>("curr", lowest<&Info::currentMap, 2>),
    protection<Basic::Protection::Current>("curr:prot", highest<&Info::ocpMap, 2>),
    protectionTrip<Basic::Protection::Current>("curr:prot:stat", false),
    real<&Basic::getRealCurrentSlewRateLevel, &Basic::setRealCurrentSlewRateLevel, UpdateAlways>(
        "curr:slew", lowest<&Info::slewRateMap, 2>),
    real<stateOf<&LoadState::tableTime, LoadState::SoftStart>, &Basic::setCurrentSSTime>(
        "curr:sst", firstStep<&Info::softStart>),
    pulseLevel<Mode::CC>("curr:puls:lev", lowest<&Info::currentMap, 2>),
    real<pulseDutyCycle, &Basic::setRealPulseDutyCycle, UpdateIfChanged>("curr:puls:dcyc", 50.0),
    real<pulseFrequency, &Basic::setRealPulseFrequency, UpdateIfChanged>("curr:puls:freq", 1.0),
    flag<stateOf<&LoadState::flag, LoadState::Pulse>, &Basic::setPulseState>(
        "curr:puls:stat", false),
    real<&Basic::getRealSineAmplitude, &Basic::setRealSineAmplitude, UpdateAlways>(
        "curr:sin:lev", lowest<&Info::currentMap, 2>),
    real<sineFrequency, &Basic::setRealSineFrequency, UpdateIfChanged>("curr:sine:freq", 1.0),
    flag<stateOf<&LoadState::flag, LoadState::Sine>, &Basic::setSineState>("curr:sine:stat", false),
    level<Mode::CP>("pow", lowest<&Info::powerMap, 5>),
    protection<Basic::Protection::Power>("pow:prot", highest<&Info::oppMap, 5>),
    protectionTrip<Basic::Protection::Power>("pow:prot:stat", false),
    level<Mode::CV>("volt", lowest<&Info::voltageMap, 1>),
    real<&Basic::getRealVoltageProtectionLevel,
        &Basic::setRealVoltageProtectionLevel,
        UpdateAlways>("volt:prot:low", 0.0),
    // Stored negated: true when the under-voltage action is the added CV limit.
    { "func:cvop",
        [](const Engine &e, QJsonObject *s, const char *k) {
            put(s, k, !e.basic->getVoltageProtectionTripState());
        },
        [](const Engine &e, const QJsonObject &s, const char *k) {
            return e.basic->setVoltageProtectionTripState(!boolOf(s, k), UpdateIfChanged);
        },
        true },
    flag<&Basic::getVoltageProtectionState, &Basic::setVoltageProtectionState>(
        "volt:prot:stat", false),
    choice<stateOf<&LoadState::response, LoadState::VoltageResponse>,
        &Basic::setVoltageResponse,
        2>("volt:resp", 0),
    // The points as "arb_01", "arb_02", ...; the reset only clears the table.
    { "arb_",
        [](const Engine &e, QJsonObject *s, const char *) {
            *s = pointsToJson(e.arbitrary->getData(), *s);
        },
        [](const Engine &e, const QJsonObject &s, const char *) {
            e.arbitrary->clear();
            if (e.reset)
                return SCPIERR_T(Error::None);
            QList<ARBITRARY_DATA> points = pointsFromJson(s);
            if (points.isEmpty()) // a setup saved with no table
                return SCPIERR_T(Error::None);
            if (const SCPIERR_T error = e.arbitrary->setTable(points))
                return error;
            return e.arbitrary->transmit(UpdateIfChanged);
        },
        Reset(QJsonValue()) },
    real<stateOf<&LoadState::tableTime, LoadState::ArbResponse>, &Basic::setArbResponse>(
        "arb:resp", firstStep<&Info::arbResponse>),
    flag<&Basic::getOutputCutOffElapsedTimeState, &Basic::setOutputCutOffElapsedTimeState>(
        "outp:etim:stat", false),
    real<&Basic::getOutputCutOffElapsedTime, &Basic::setOutputCutOffElapsedTime, UpdateIfChanged>(
        "outp:etim", 0.0),
    flag<&Basic::getOutputCutOffVoltageState, &Basic::setOutputCutOffVoltageState>(
        "outp:volt:stat", false),
    real<&Basic::getOutputCutOffVoltage, &Basic::setOutputCutOffVoltage, UpdateIfChanged>(
        "outp:volt", 0.0),
    flag<&Basic::getOutputCutOffCapacityState, &Basic::setOutputCutOffCapacityState>(
        "outp:cap:stat", false),
    real<&Basic::getOutputCutOffCapacity, &Basic::setOutputCutOffCapacity, UpdateIfChanged>(
        "outp:cap", 0.0),
    flag<&Basic::getOutputCutOffEnergyState, &Basic::setOutputCutOffEnergyState>(
        "outp:ener:stat", false),
    real<&Basic::getOutputCutOffEnergy, &Basic::setOutputCutOffEnergy, UpdateIfChanged>(
        "outp:ener", 0.0),
    // A code that names no record column refuses the whole format.
    { "data:form",
        [](const Engine &e, QJsonObject *s, const char *k) {
            QJsonArray codes;
            for (int code : e.logger->getFormat())
                codes.append(code);
            put(s, k, codes);
        },
        [](const Engine &e, const QJsonObject &s, const char *k) {
            DlFormatItems format;
            for (const QJsonValue &v : s.value(QLatin1String(k)).toArray()) {
                const int code = v.toInt(-1);
                if (code < 0 || code > LastFormatCode)
                    return SCPIERR_T(Error::DataOutOfRange);
                format.append(code);
            }
            return e.logger->setFormat(format);
        },
        Reset(QJsonArray { 0, 1, 2 }) },
    integer<&DataLogger::getBufSize, &DataLogger::setBufSize>("data:bsiz", 65536),
    choice<&AcquireTrigger::getIntegralGate, &AcquireTrigger::setIntegralGate, 3>(
        "data:int:gate", int(IntegralGateLoadOn)),
    { "data:int:gate:ares",
        [](const Engine &e, QJsonObject *s, const char *k) {
            put(s, k, e.acquire->integralGateAutoResetState());
        },
        [](const Engine &e, const QJsonObject &s, const char *k) {
            const SCPIERR_T error = e.acquire->setIntegralGateAutoResetState(boolOf(s, k));
            e.acquire->integralStop();
            e.acquire->integralReset();
            return error;
        },
        true },
    real<&AcquireTrigger::senseAperture, &AcquireTrigger::setSenseAperture>("sens:aper", 0.1),
    integer<&AcquireTrigger::triggerCount, &AcquireTrigger::setTriggerCount>("trig:acq:coun", 1),
    real<&AcquireTrigger::triggerDelay, &AcquireTrigger::setTriggerDelay>("trig:acq:del", 0.0),
    flag<&AcquireTrigger::triggerIntervalState, &AcquireTrigger::setTriggerIntervalState>(
        "trig:acq:stat", false),
    real<&AcquireTrigger::triggerTimer, &AcquireTrigger::setTriggerTimer>("trig:acq:time", 0.1),
    integer<&AcquireTrigger::triggerSources, &AcquireTrigger::setTriggerSources>(
        "trig:acq:sour", int(ioc::IoControl::tasImmediate)),
    integer<&LoadState::triggerSources, &Basic::setTriggerSources>("trig:tran:sour", Reset()),
    real<transientDelay, &Basic::setTriggerDelay>("trig:tran:del", Reset()),
    flag<&Basic::getMSyncState, &Basic::setMSyncState>("trig:tran:msyn:auto", false),
    // The three display items: one call after all three are read.
    { "disp:etim",
        [](const Engine &e, QJsonObject *s, const char *) {
            const AcquireTrigger::displayItems items = e.acquire->viewDisplayItems();
            put(s, "disp:etim", items.testFlag(AcquireTrigger::eTime));
            put(s, "disp:cap", items.testFlag(AcquireTrigger::capacity));
            put(s, "disp:ener", items.testFlag(AcquireTrigger::energy));
        },
        [](const Engine &e, const QJsonObject &s, const char *) {
            AcquireTrigger::displayItems items;
            items.setFlag(AcquireTrigger::eTime, boolOf(s, "disp:etim"));
            items.setFlag(AcquireTrigger::capacity, boolOf(s, "disp:cap"));
            items.setFlag(AcquireTrigger::energy, boolOf(s, "disp:ener"));
            return e.acquire->setViewDisplayItems(items);
        },
        true },
    // "abc_0" to "abc_2"; the reset zeroes the levels and keeps the points.
    { "abc_",
        [](const Engine &e, QJsonObject *s, const char *) {
            const QVector<ABC_MEMORY> presets = e.presets->all();
            for (int n = 0; n < presets.size(); ++n)
                s->insert(QStringLiteral("abc_%1").arg(n), presetToJson(presets.at(n)));
        },
        [](const Engine &e, const QJsonObject &s, const char *) {
            if (e.reset) {
                e.presets->reset();
                return SCPIERR_T(Error::None);
            }
            QVector<ABC_MEMORY> presets;
            for (int n = 0; n < AbcMemories::Count; ++n)
                presets.append(presetFromJson(s.value(QStringLiteral("abc_%1").arg(n)).toObject()));
            e.presets->replace(presets);
            return SCPIERR_T(Error::None);
        },
        Reset(QJsonValue()) },
    flag<stateOf<&LoadState::flag, LoadState::OutputShort>,
        &Basic::setOutputShort,
        UpdateIfChanged>("outp:shor", false),
    // Last: the load, switched on by applySetup() once the others are in (the outcome waits for
    // the switch). A recall of the automatic setup leaves it off; the reset leaves it off.
    { "outp",
        [](const Engine &e, QJsonObject *s, const char *k) {
            put(s, k, e.state->flag(LoadState::LoadOn));
        },
        nullptr,
        Reset() },
};

// Whether setup holds the member key: the key itself, or for the members stored under several
// numbered keys ("arb_", "abc_") any of those.
bool holds(const QJsonObject &setup, const char *key)
{
    const QLatin1String name(key);
    if (!name.endsWith(QLatin1Char('_')))
        return setup.contains(name);
    for (auto it = setup.constBegin(); it != setup.constEnd(); ++it) {
        if (it.key().startsWith(name))
            return true;
    }
    return false;
}

// Before the first member: the instrument configuration's sensing and DIGITAL2 direction again,
// and the load off; then the members of setup, every one for a recall, those with a reset value
// for a reset. From another thread the load switch waits there and the members follow at once;
// in the engine's thread (the panel's) they follow from its event loop once the board reports
// the load off, or at once when it does already. The members are applied only under the load
// off: a switch that did not end with the load off (refused, or overtaken by another switch)
// applies none of them. A setup with the load on switches it on last; applied runs once that
// switch has finished.
void applySetup(const Engine &e, const QJsonObject &setup, const PanelMemory::Applied &applied)
{
    e.basic->setRemoteSensing();
    e.basic->setDigital2Direction();
    e.basic->loadSwitch().setOutput(false, [e, setup, applied](SCPIERR_T switched) {
        const bool loadOff =
            !e.state->flag(LoadState::LoadOn) && !e.state->flag(LoadState::LoadRequested);
        SCPIERR_T result = switched;
        // Another switch overtook the recall's: a switch on leaves the load on; a switch off
        // still on its way leaves it as the board has it until then.
        if (result == Error::None && !loadOff)
            result =
                e.state->flag(LoadState::LoadRequested) ? Error::LoadOn : Error::SettingsConflict;
        if (result == Error::None) {
            for (const Member &m : s_members) {
                if (!m.apply || (e.reset && !m.reset.applies()))
                    continue;
                const SCPIERR_T error = m.apply(e, setup, m.key);
                // A member the file does not hold is offered its default; a refusal of that
                // leaves the setting as it was, as the file asks.
                if (result == Error::None && holds(setup, m.key))
                    result = error;
            }
            // From the engine's thread the switch finishes from the event loop; its failure is
            // the outcome's when every setting before it was applied.
            if (boolOf(setup, "outp")) {
                e.basic->loadSwitch().setOutput(true, [result, applied](SCPIERR_T switchedOn) {
                    if (applied)
                        applied(result != Error::None ? result : switchedOn);
                });
                return;
            }
        }
        if (applied)
            applied(result);
    });
}

// Whether every member the file has carries the JSON type a save writes for it (numbers of
// either kind count as one), nested objects (presets, arbitrary points) member by member.
// Missing members are fine: they keep their defaults.
bool typesMatch(const QJsonObject &file, const QJsonObject &saved)
{
    for (auto it = saved.constBegin(); it != saved.constEnd(); ++it) {
        const auto found = file.constFind(it.key());
        if (found == file.constEnd())
            continue;
        if (found->type() != it->type())
            return false;
        if (it->isObject() && !typesMatch(found->toObject(), it->toObject()))
            return false;
    }
    return true;
}

// A recall or reset that start begins with its completion, for a caller outside the engine's
// thread (whose settings are applied before start returns): the error that changed nothing, or
// the outcome.
SCPIERR_T outcomeOf(const std::function<SCPIERR_T(const PanelMemory::Applied &)> &start)
{
    // Shared: in the engine's thread the outcome comes later, after this returned.
    const auto outcome = std::make_shared<SCPIERR_T>(Error::None);
    if (const SCPIERR_T error = start([outcome](SCPIERR_T o) {
            *outcome = o;
        }))
        return error;
    return *outcome;
}

// The setup as the engine holds it now, as a save writes it.
QByteArray setupText(const Engine &e)
{
    QJsonObject setup;
    for (const Member &m : s_members)
        m.save(e, &setup, m.key);
    return QJsonDocument(setup).toJson(QJsonDocument::Indented);
}

// What a save of name writes where: the setup as the engine holds it now, and its file. The
// setup slots' folder is made on first use; a folder named by the caller must exist.
struct SetupFile
{
    QByteArray text;
    QString board; // the board path, as failures name it
    QString path; // mapped
};

SetupFile setupFileOf(const QString &name, const AbcMemories &presets)
{
    SetupFile file { setupText(engineOf(const_cast<AbcMemories *>(&presets))),
        PanelMemory::boardPath(name),
        QString() };
    file.path = platform::BoardPath::map(file.board);
    if (!name.startsWith(QLatin1Char('/')))
        QDir().mkpath(QFileInfo(file.path).absolutePath());
    return file;
}

// The writer of the setup slots' folder; null without the engine root's.
platform::FileWriter *storeWriter(const QString &boardPath)
{
    ELoad *root = ELoad::s_pSelf;
    return root && boardPath.startsWith(QLatin1String(PanelMemory::PanelsDir)) ? root->setupWriter()
                                                                               : nullptr;
}

// What a recall reads: the newest contents a save handed over when its write has not ended,
// else the file.
bool readSetup(const QString &boardPath, QJsonObject *setup, bool *opened)
{
    const QString path = platform::BoardPath::map(boardPath);
    QByteArray text;
    platform::FileWriter *writer = storeWriter(boardPath);
    if (!writer || !writer->contents(path, &text))
        return platform::readJsonObject(path, setup, opened);
    *opened = true;
    QJsonDocument document;
    if (!platform::parseJsonDocument(text, &document) || !document.isObject())
        return false;
    *setup = document.object();
    return true;
}

// The saves savOverlapped() handed over whose files are not written yet, against their pending
// operation for *OPC?, *OPC and *WAI: pending from the first, complete with the last.
struct SavesUnderWay
{
    platform::OrderedMutex mutex { platform::LockRank::SetupSaves, "setup saves under way" };
    int count = 0; // guarded by mutex
};

SavesUnderWay &savesUnderWay()
{
    static SavesUnderWay saves;
    return saves;
}

void saveBegins()
{
    SavesUnderWay &saves = savesUnderWay();
    platform::OrderedLocker lock(&saves.mutex);
    if (saves.count++ == 0)
        zo4882::s_opc.initiate(zo4882::ZO4882Opc::SetupSave);
}

void saveEnds()
{
    // The completion may latch *OPC's event: its announcements wait for the mutex's release.
    zo4882::ZO_STB_REGISTER::NotifyHold hold;
    SavesUnderWay &saves = savesUnderWay();
    platform::OrderedLocker lock(&saves.mutex);
    if (--saves.count == 0)
        zo4882::s_opc.complete(zo4882::ZO4882Opc::SetupSave);
}

} // namespace

PanelMemory::PanelMemory(int resetPauseMs)
    : m_resetPauseMs(resetPauseMs)
{
    if (zostd::ZOValueManager *registry = zostd::ZOValueManager::s_pSelf)
        m_abort = dynamic_cast<zostd::ZONullValue *>(registry->find(AbortAllValueId));
}

QString PanelMemory::boardPath(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    return QLatin1String(PanelsDir) + name;
}

SCPIERR_T PanelMemory::sav(const QString &name, const AbcMemories &presets, QString *failure) const
{
    const SetupFile file = setupFileOf(name, presets);
    // A slot in its turn behind the saves handed over before; other files at once.
    QString reason;
    platform::FileWriter *writer = storeWriter(file.board);
    const int rc = writer ? writer->writeAndWait(file.path, file.text, &reason)
                          : platform::AtomicFile::write(file.path, file.text, &reason);
    if (rc != 0) {
        if (failure)
            *failure = file.board + QStringLiteral(": ") + reason;
        return Error::SystemError;
    }
    return Error::None;
}

void PanelMemory::savOverlapped(const QString &name, const AbcMemories &presets, Saved saved) const
{
    const SetupFile file = setupFileOf(name, presets);
    saveBegins();
    ELoad::s_pSelf->setupWriter()->write(
        file.path, file.text, [board = file.board, saved](int error, const QString &reason) {
            if (saved)
                saved(error == 0 ? Error::None : Error::SystemError,
                    error == 0 ? QString() : board + QStringLiteral(": ") + reason);
            saveEnds();
        });
}

SCPIERR_T PanelMemory::rcl(const QString &name, AbcMemories *presets, Applied applied) const
{
    const Engine e = engineOf(presets);
    if (ELoad::s_pSelf->program()->transientState() != Program::Idle)
        return Error::ProgramRunning;
    const bool automatic = name == QLatin1String(AutomaticSetup);

    QJsonObject setup;
    bool opened = false;
    if (!readSetup(boardPath(name), &setup, &opened))
        return opened ? NotJson : CannotOpen;
    if (automatic)
        setup.remove(QStringLiteral("outp"));
    // A member of another type is damage, as a file that does not parse is: the typed reads
    // would quietly make it 0 or false. Nothing is applied then.
    QJsonObject saved;
    for (const Member &m : s_members)
        m.save(e, &saved, m.key);
    if (!typesMatch(setup, saved))
        return NotJson;

    // Only a recall that goes ahead drops the records.
    e.logger->clear();
    applySetup(e, setup, applied);
    return Error::None;
}

SCPIERR_T PanelMemory::rst(AbcMemories *presets, Applied applied) const
{
    Engine e = engineOf(presets);
    e.reset = true;
    if (m_abort) {
        // As a device clear commits it: under the registry's lock, which no caller holds here.
        zostd::ZOValueManager *registry = zostd::ZOValueManager::s_pSelf;
        platform::OrderedLocker hold(registry ? registry->getMutex() : nullptr);
        m_abort->commit();
    }
    e.logger->clear();
    if (m_resetPauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(m_resetPauseMs));
    Source::recoverWatchdog();
    e.basic->clearProtection();

    QJsonObject setup;
    for (const Member &m : s_members) {
        if (m.reset.applies())
            setup.insert(QLatin1String(m.key), m.reset.of(e));
    }
    applySetup(e, setup, applied);
    return Error::None;
}

SCPIERR_T PanelMemory::rclOutcome(const QString &name, AbcMemories *presets) const
{
    return outcomeOf([&](const Applied &applied) {
        return rcl(name, presets, applied);
    });
}

SCPIERR_T PanelMemory::rstOutcome(AbcMemories *presets) const
{
    return outcomeOf([&](const Applied &applied) {
        return rst(presets, applied);
    });
}

} // namespace vek
