/*
 * Implements the load's setters over one shared LoadState, each as one EngineStep: the step opens
 * first, the checks run in a fixed order and the first refusal returns its SCPI error, then the
 * writer link's registers are set, transfer() sends them, the state is stored and the signal is
 * queued with step.announce so that it goes out after the step. Setters that differ only in a
 * field, register or signal look up a row of a static table by the enum they are given. A
 * process-wide watchdog recovery callback lives under a leaf-ranked mutex and is copied out before
 * it is called. runRequest and finishRequest pass a result between a waiting handler thread and a
 * slot through CrossThreadRequest.
 */
#include "engine/Source.h"

#include "engine/EngineLock.h"
#include "instrument/InstrumentConfigInfo.h"
#include "instrument/ModelInformation.h"
#include "platform/CrossThreadRequest.h"
#include "remote/ZO4882Parser.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vek {

using ioc::IoControl;

namespace {

// Guards s_watchdogRecovery; a leaf.
platform::OrderedMutex &recoveryMutex()
{
    // Function-local static, built on first use.
    static platform::OrderedMutex mutex(platform::LockRank::Leaf, "watchdog recovery mutex");
    return mutex;
}
// Default-constructed and empty, so recoverWatchdog() does nothing until setWatchdogRecovery() has
// run.
Source::WatchdogRecovery s_watchdogRecovery;

bool modeIsCvCpArb(SourceMode mode)
{
    return mode == KeywordBridge_CcCrCvCpArb::CV || mode == KeywordBridge_CcCrCvCpArb::CP
        || mode == KeywordBridge_CcCrCvCpArb::ARB;
}

// The (time, code) pair of a table for t: the first whose time is at or above t. Null when the
// table is empty or t lies outside its first and last time (a NaN lies outside too).
const QPair<double, qint32> *tableEntry(const QVector<QPair<double, qint32>> &table, double t)
{
    // The negated comparison also refuses a NaN, which fails every comparison. Example: times
    // {0.1, 1, 10}: t 0.5 gives the entry of 1, t 20 gives null.
    if (table.isEmpty() || !(t >= table.first().first && t <= table.last().first))
        return nullptr;
    for (const QPair<double, qint32> &entry : table) {
        if (entry.first >= t)
            return &entry;
    }
    return nullptr;
}

} // namespace

Source::Source(LoadState &state,
    ioc::WriterLink *writer,
    ModelInformation *info,
    Status *status,
    InstrumentConfigInfo *config)
    : QObject(nullptr)
    , m_state(state)
    , m_writer(writer)
    , m_info(info)
    , m_status(status)
    , m_config(config)
{
    // Under the names the signals are declared with, for queued connections and spies.
    qRegisterMetaType<KeywordBridge_CcCrCvCpArb::values>("vek::SourceMode");
    qRegisterMetaType<KeywordBridge_LowMedHigh::values>("vek::SourceCurrentRange");
    qRegisterMetaType<KeywordBridge_LowHigh::values>("vek::SourceVoltageRange");
    qRegisterMetaType<KeywordBridge_CcCrCvCpArb::values>("SourceMode");
    qRegisterMetaType<KeywordBridge_LowMedHigh::values>("SourceCurrentRange");
    qRegisterMetaType<KeywordBridge_LowHigh::values>("SourceVoltageRange");
    // Runs once the engine root, which builds this object, is complete.
    QMetaObject::invokeMethod(this, &Source::initialize, Qt::QueuedConnection);
}

Source::~Source() = default;

// --- Watchdog recovery ---

void Source::setWatchdogRecovery(WatchdogRecovery recovery)
{
    platform::OrderedLocker lock(&recoveryMutex());
    s_watchdogRecovery = std::move(recovery);
}

void Source::recoverWatchdog()
{
    // Copied under the lock and called after it is released, so the callback never runs with the
    // mutex held.
    WatchdogRecovery recover;
    {
        platform::OrderedLocker lock(&recoveryMutex());
        recover = s_watchdogRecovery;
    }
    if (recover)
        recover();
}

// --- Virtual operations ---

SCPIERR_T Source::setCurrentRange(SourceCurrentRange range, updateTiming timing)
{
    // Opened before the first check, so the checks and the writes form one step.
    EngineStep step;
    // MED is refused on models whose conductance range map has two entries.
    if (range == KeywordBridge_LowMedHigh::MED && m_info->condRangeMap().size() == 2)
        return Error::DataOutOfRange;
    // UpdateAlways re-sends a range that is already selected.
    if (range == m_state.selectedCurrentRange() && timing != UpdateAlways)
        return Error::None;
    if (m_state.flag(LoadState::LoadOn))
        return Error::LoadOn;
    if (m_state.programRunning())
        return Error::ProgramRunning;

    m_writer->integralCommand(IoControl::IntegralReset);
    // HIGH, like any range other than LOW and MED, keeps the bits from extCurrentIoRange().
    quint32 bits = m_state.extCurrentIoRange();
    if (range == KeywordBridge_LowMedHigh::LOW)
        bits = IoControl::CurrentLow;
    else if (range == KeywordBridge_LowMedHigh::MED)
        bits = IoControl::CurrentMedium;
    // Units joined in parallel operation need longer to settle.
    m_writer->setCurrentRange(IoControl::CurrentRange(bits), m_info->modelNames().size() > 1);
    // The integral reset and the range go out together in this transfer.
    m_writer->transfer();
    m_state.setSelectedCurrentRange(range);
    // Read after the store: the effective range can differ from the selected one, and the signal
    // carries both.
    const SourceCurrentRange effective = m_state.currentRange();
    // Values are captured by copy because the lambda runs only after the step has ended.
    step.announce([this, effective, range] {
        emit currRangeChanged(effective, range);
    });
    return Error::None;
}

SCPIERR_T Source::setVoltageRange(SourceVoltageRange range)
{
    EngineStep step;
    // LOW is refused when the model has a single voltage range.
    if (range == KeywordBridge_LowHigh::LOW && m_info->voltRangeMap().size() == 1)
        return Error::DataOutOfRange;
    // There is no timing argument, so an unchanged range is never re-sent.
    if (range == m_state.voltageRange())
        return Error::None;
    if (m_state.flag(LoadState::LoadOn))
        return Error::LoadOn;
    if (m_state.programRunning())
        return Error::ProgramRunning;

    m_writer->integralCommand(IoControl::IntegralReset);
    m_writer->setVoltageRange(
        range == KeywordBridge_LowHigh::LOW ? IoControl::VoltageLow : IoControl::VoltageHigh);
    m_writer->transfer();
    m_state.setVoltageRange(range);
    step.announce([this, range] {
        emit voltRangeChanged(range);
    });
    return Error::None;
}

SCPIERR_T Source::setFunctionMode(SourceMode mode)
{
    EngineStep step;
    return applyFunctionMode(mode, step);
}

SCPIERR_T Source::applyFunctionMode(SourceMode mode, EngineStep &step)
{
    if (mode == m_state.functionMode())
        return Error::None;
    if (m_state.flag(LoadState::LoadOn))
        return Error::LoadOn;
    // Sine modulation allows only CC.
    if (mode != KeywordBridge_CcCrCvCpArb::CC && m_state.flag(LoadState::Sine))
        return Error::SettingsConflict;

    // Pulse modulation runs every mode but CR on the CC loop.
    const bool pulse = m_state.flag(LoadState::Pulse);
    const bool sine = m_state.flag(LoadState::Sine);
    // CR maps to CR and CC to CC. CV, CP and ARB map to their own codes unless the pulse is on,
    // then to CC: mode CV with the pulse on stores CV but sends CC.
    IoControl::FunctionMode value = IoControl::CC;
    if (mode == KeywordBridge_CcCrCvCpArb::CR)
        value = IoControl::CR;
    else if (mode != KeywordBridge_CcCrCvCpArb::CC && !pulse) {
        if (mode == KeywordBridge_CcCrCvCpArb::CV)
            value = IoControl::CV;
        else if (mode == KeywordBridge_CcCrCvCpArb::CP)
            value = IoControl::CP;
        else
            value = IoControl::ARB;
    }

    // Stored before the external bits are worked out, because external() and currentAddExternal()
    // read the function mode.
    m_state.setFunctionMode(mode);
    // The transient is aborted and sent before the controller is reconfigured.
    m_writer->progCommand(IoControl::TranAbort, IoControl::ViaProgramGroup);
    m_writer->transfer();
    external(m_state.flag(LoadState::External));
    m_writer->setCvExternal(m_state.flag(LoadState::VoltageExternal));
    currentAddExternal(m_state.flag(LoadState::CurrentAddExternal));
    m_writer->setFunctionMode(value);
    // The transient restarts as a pulse, else as a sine, else plain.
    IoControl::ProgramCommand start = IoControl::Tran;
    if (pulse)
        start = IoControl::TranPulseInit;
    else if (sine)
        start = IoControl::TranSineInit;
    m_writer->progCommand(start, IoControl::ViaCommandRegister);
    m_writer->transfer();
    const bool cvOption = m_state.flag(LoadState::CvOption);
    step.announce([this, mode, cvOption] {
        emit operationModeChanged(mode, cvOption);
    });
    return Error::None;
}

SCPIERR_T Source::setFunctionModeCvOption(bool on)
{
    EngineStep step;
    // The CV option applies only in CC and CR.
    if (modeIsCvCpArb(m_state.functionMode()))
        return Error::InvalidFunctionMode;
    if (on == m_state.flag(LoadState::CvOption))
        return Error::None;
    // Refused only while the voltage is external and the load is on.
    if (m_state.flag(LoadState::VoltageExternal) && m_state.flag(LoadState::LoadOn))
        return Error::LoadOn;

    m_writer->setCvExternal(m_state.flag(LoadState::VoltageExternal));
    m_writer->transfer();
    m_state.setFlag(LoadState::CvOption, on);
    const SourceMode mode = m_state.functionMode();
    step.announce([this, mode, on] {
        emit operationModeChanged(mode, on);
    });
    return Error::None;
}

SCPIERR_T Source::setPulseState(bool on)
{
    return applyModulation(LoadState::Pulse, on);
}

SCPIERR_T Source::setSineState(bool on)
{
    return applyModulation(LoadState::Sine, on);
}

SCPIERR_T Source::applyModulation(LoadState::Flag which, bool on)
{
    EngineStep step;
    if (on == m_state.flag(which))
        return Error::None;
    // The pulse modulates CC and CR, the sine CC alone.
    const SourceMode mode = m_state.functionMode();
    // Sine needs CC; the pulse refuses CV, CP and ARB.
    if (which == LoadState::Sine ? mode != KeywordBridge_CcCrCvCpArb::CC : modeIsCvCpArb(mode))
        return Error::InvalidFunctionMode;
    if (m_state.flag(LoadState::OutputShort))
        return Error::OutputShort;
    if (m_state.flag(LoadState::External))
        return Error::ExternalControl;

    // The other modulation goes off first, so that no reader sees both on.
    m_state.setModulation(which, on);
    return Error::None;
}

SCPIERR_T Source::setCurrentSSTime(double seconds)
{
    return applyTableTime(LoadState::SoftStart, seconds);
}

SCPIERR_T Source::setVoltageResponse(KeywordBridge_NormFast::values response)
{
    return applyResponse(LoadState::VoltageResponse, response);
}

SCPIERR_T Source::setConductanceResponse(KeywordBridge_NormFast::values response)
{
    return applyResponse(LoadState::ConductanceResponse, response);
}

SCPIERR_T Source::setArbResponse(double seconds)
{
    EngineStep step;
    // Models without the table have no ARB response setting at all.
    if (m_info->arbResponse().isEmpty())
        return Error::UndefinedHeader;
    return applyTableTime(LoadState::ArbResponse, seconds);
}

SCPIERR_T Source::applyTableTime(LoadState::TableTime which, double seconds)
{
    struct Row
    {
        const QVector<QPair<double, qint32>> &(ModelInformation::*table)() const;
        void (ioc::WriterLink::*send)(quint32 code);
    };
    // Indexed by the TableTime value, so the rows must stay in the order of those values.
    static const Row rows[LoadState::TableTimeCount] = {
        { &ModelInformation::softStart, &ioc::WriterLink::setSoftStartTime }, // SoftStart
        { &ModelInformation::arbResponse, &ioc::WriterLink::setArbResponseTime }, // ArbResponse
    };
    const Row &row = rows[which];
    EngineStep step;
    // Exact comparison with the stored time, which is itself a table time, so repeating a time
    // already taken returns early.
    if (seconds == m_state.tableTime(which))
        return Error::None;
    if (m_state.flag(LoadState::LoadOn))
        return Error::LoadOn;
    if (m_state.programRunning())
        return Error::ProgramRunning;
    const QPair<double, qint32> *entry = tableEntry((m_info->*row.table)(), seconds);
    if (!entry)
        return Error::DataOutOfRange;

    // Stores the table's time, not the seconds asked: with times {0.1, 1, 10}, 0.5 stores 1 and
    // sends the code paired with 1.
    m_state.setTableTime(which, entry->first);
    (m_writer->*row.send)(quint32(entry->second));
    m_writer->transfer();
    return Error::None;
}

SCPIERR_T Source::applyResponse(LoadState::Response which, LoadState::ResponseValue response)
{
    // Indexed by the Response value; any response other than NORM is sent as fast.
    static void (ioc::WriterLink::*const send[LoadState::ResponseCount])(bool) = {
        &ioc::WriterLink::setCvFastResponse, // VoltageResponse
        &ioc::WriterLink::setCrFastResponse, // ConductanceResponse
    };
    EngineStep step;
    if (response == m_state.response(which))
        return Error::None;
    if (m_state.flag(LoadState::LoadOn))
        return Error::LoadOn;
    if (m_state.programRunning())
        return Error::ProgramRunning;

    (m_writer->*send[which])(response != KeywordBridge_NormFast::NORM);
    m_writer->transfer();
    m_state.setResponse(which, response);
    return Error::None;
}

// --- Slots ---

void Source::initialize()
{
    // Emitted directly, not through a step, so that listeners start out with the present mode and
    // ranges.
    const SourceCurrentRange range = m_state.currentRange();
    emit operationModeChanged(m_state.functionMode(), m_state.flag(LoadState::CvOption));
    emit currRangeChanged(range, range);
    emit voltRangeChanged(m_state.voltageRange());
    qRegisterMetaType<vek::Status::ExternalRange>("ExternalRange");
    if (!m_status)
        return;
    // Unique: a second initialize() must not double the inputs.
    const auto type = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    connect(m_status, &Status::loadChanged, this, &Source::onLoadChange, type);
    connect(m_status, &Status::extLoadChanged, this, &Source::onExtLoadChange, type);
    connect(
        m_status, &Status::extCurrentRangeChanged, this, &Source::onExtCurrentRangeChange, type);
    connect(m_status, &Status::extAlarmCleared, this, &Source::onExtAlarmClear, type);
}

void Source::onExtLoadChange(bool on, bool flagOnly)
{
    Q_UNUSED(flagOnly)
    EngineStep step;
    // Only the flag is stored; nothing is sent.
    m_state.setFlag(LoadState::ExtLoad, on);
}

void Source::onExtAlarmClear() { }

void Source::onExtCurrentRangeChange(vek::Status::ExternalRange range)
{
    Q_UNUSED(range)
}

void Source::onLoadChange(bool on)
{
    // Emitted before the step opens.
    emit outputUiChanged(on);
    EngineStep step;
    // Example: on false while a switch on awaits its report keeps LoadOn set.
    m_state.setFlag(LoadState::LoadOn, on || m_state.switchOnPending());
}

// --- Other operations ---

SCPIERR_T Source::setRemoteSensing(bool on, updateTiming timing)
{
    EngineStep step;
    // UpdateAlways re-sends an unchanged setting.
    if (on == m_config->remoteSensing && timing != UpdateAlways)
        return Error::None;
    if (m_state.flag(LoadState::LoadOn))
        return Error::LoadOn;

    m_writer->setRemoteSens(on);
    m_writer->transfer();
    // Stored only when it changes: the re-application (*RST, a recall) holds no registry lock,
    // which guards the configuration's fields (InstrumentConfigInfo.h).
    if (m_config->remoteSensing != on)
        m_config->remoteSensing = on;
    step.announce([this, on] {
        emit remoteSensingChanged(on);
    });
    return Error::None;
}

SCPIERR_T Source::setRemoteSensing()
{
    EngineStep step;
    // Passes the stored value, so the store inside is skipped.
    return setRemoteSensing(m_config->remoteSensing, UpdateAlways);
}

void Source::external(bool on)
{
    const SourceMode mode = m_state.functionMode();
    // The reference goes external only in CC, CR and CP; in other modes the bit is cleared even
    // when on is true.
    m_writer->setRefExternal(on
        && (mode == KeywordBridge_CcCrCvCpArb::CC || mode == KeywordBridge_CcCrCvCpArb::CR
            || mode == KeywordBridge_CcCrCvCpArb::CP));
}

void Source::voltageExternal(bool on)
{
    m_writer->setCvExternal(on);
}

void Source::currentAddExternal(bool on)
{
    // Adding the external current applies only in CC.
    m_writer->setAddExternal(on && m_state.functionMode() == KeywordBridge_CcCrCvCpArb::CC);
}

SCPIERR_T Source::setExternal(bool on)
{
    return applyExternal(LoadState::External, on);
}

SCPIERR_T Source::setVoltageExternal(bool on)
{
    return applyExternal(LoadState::VoltageExternal, on);
}

SCPIERR_T Source::setCurrentAddExternal(bool on)
{
    return applyExternal(LoadState::CurrentAddExternal, on);
}

SCPIERR_T Source::applyExternal(LoadState::Flag which, bool on)
{
    struct Row
    {
        LoadState::Flag flag;
        // External control of the level excludes a short and the modulations.
        bool exclusive;
        void (Source::*send)(bool on);
        void (Source::*changed)(bool enable);
    };
    static const Row rows[] = {
        { LoadState::External, true, &Source::external, &Source::externalChanged },
        { LoadState::VoltageExternal,
            false,
            &Source::voltageExternal,
            &Source::voltageExternalChanged },
        { LoadState::CurrentAddExternal,
            false,
            &Source::currentAddExternal,
            &Source::currentAddExternalChanged },
    };
    // The row is found by its flag.
    const Row *row = std::find_if(std::begin(rows), std::end(rows), [which](const Row &r) {
        return r.flag == which;
    });
    Q_ASSERT(row != std::end(rows));
    EngineStep step;
    if (on == m_state.flag(which))
        return Error::None;
    if (m_state.flag(LoadState::LoadOn))
        return Error::LoadOn;
    // Only External excludes a short, the pulse and the sine.
    if (row->exclusive) {
        if (m_state.flag(LoadState::OutputShort))
            return Error::OutputShort;
        if (m_state.flag(LoadState::Pulse))
            return Error::PulseRunning;
        if (m_state.flag(LoadState::Sine))
            return Error::SineRunning;
    }
    if (m_state.programRunning())
        return Error::ProgramRunning;

    (this->*row->send)(on);
    m_writer->transfer();
    m_state.setFlag(which, on);
    // The signal is reached through a pointer-to-member and emitted after the step.
    const auto changed = row->changed;
    step.announce([this, changed, on] {
        emit(this->*changed)(on);
    });
    return Error::None;
}

SCPIERR_T Source::setTriggerSources(TrigTransientSources sources)
{
    EngineStep step;
    // An empty source set is refused.
    if (!sources)
        return Error::IllegalParameter;
    if (m_state.programRunning())
        return Error::ProgramRunning;
    // Immediate must stand alone: Immediate with Bus returns ImmediateInList.
    if (sources.testFlag(IoControl::ttsImmediate) && sources != IoControl::ttsImmediate)
        return Error::ImmediateInList;

    m_state.setTriggerSources(sources);
    return Error::None;
}

SCPIERR_T Source::setTriggerDelay(double seconds)
{
    EngineStep step;
    // The negated range test also refuses a NaN.
    if (!(seconds >= 0.0 && seconds <= 100.0))
        return Error::DataOutOfRange;
    if (m_state.programRunning())
        return Error::ProgramRunning;

    // Rounded half up to whole µs: 0.0000015 s gives floor(1.5 + 0.5) = 2; 100 s gives 100000000,
    // within quint32.
    m_state.setTriggerDelay(quint32(std::floor(seconds * 1e6 + 0.5)));
    return Error::None;
}

SCPIERR_T Source::setDigital2Direction(
    const KeywordBridge_InpOutp::values &value, updateTiming timing)
{
    EngineStep step;
    const bool output = value == KeywordBridge_InpOutp::OUTP;
    // The configuration holds 1 for output; any other value counts as input.
    if (output == (m_config->digital2Direction == 1) && timing != UpdateAlways)
        return Error::None;
    if (m_state.flag(LoadState::LoadOn))
        return Error::LoadOn;
    if (m_state.programRunning())
        return Error::ProgramRunning;

    m_writer->setExtIOOE(output);
    m_writer->transfer();
    // Stored only when it changes, as the remote sensing is.
    if ((m_config->digital2Direction == 1) != output)
        m_config->digital2Direction = output ? 1 : 0;
    return Error::None;
}

SCPIERR_T Source::setDigital2Direction()
{
    EngineStep step;
    return setDigital2Direction(
        m_config->digital2Direction == 1 ? KeywordBridge_InpOutp::OUTP : KeywordBridge_InpOutp::INP,
        UpdateAlways);
}

SCPIERR_T Source::setEmergencyOff()
{
    EngineStep step;
    m_writer->progCommand(IoControl::ProgForceLoadOff, IoControl::ViaProgramGroup);
    m_writer->transfer();
    return Error::None;
}

SCPIERR_T Source::clearProtection()
{
    EngineStep step;
    m_writer->progCommand(IoControl::TranAbort, IoControl::ViaProgramGroup);
    m_writer->clearAlarm();
    m_writer->transfer();
    // exchange: two callers at once re-arm the watchdog once.
    if (m_state.takeFlag(LoadState::WatchdogTripped)) {
        WatchdogRecovery recover;
        {
            platform::OrderedLocker lock(&recoveryMutex());
            recover = s_watchdogRecovery;
        }
        if (recover)
            step.announce(recover);
    }
    return Error::None;
}

SCPIERR_T Source::setWatchdogProtection()
{
    EngineStep step;
    m_writer->setWatchDogAlarm();
    m_writer->transfer();
    // Marks the trip so that the next clearProtection() re-arms the watchdog.
    m_state.setFlag(LoadState::WatchdogTripped, true);
    return Error::None;
}

SCPIERR_T Source::setAcFailProtection()
{
    EngineStep step;
    m_writer->setWatchDogAlarm();
    m_writer->transfer();
    return Error::None;
}

// --- Request hand-shake ---

SCPIERR_T Source::runRequest(const std::function<void()> &emitRequest)
{
    // The answer comes from the slot's thread.
    SCPIERR_T result = Error::ExecutionError;
    // Runs the first lambda, then waits on the predicate until it returns true or the shut-down
    // stop ends the wait; then result keeps ExecutionError.
    platform::CrossThreadRequest::ask(
        thread(),
        "engine request in the source's thread",
        &zo4882::ZO4882Parser::shutdownStop(),
        [this, &emitRequest] {
            platform::CrossThreadRequest::update([this] {
                // Cleared before the signal goes out, so a flag left set by an earlier request
                // cannot end this wait.
                m_requestDone = false;
            });
            // Emitted with no lock held: an answer that comes before the wait begins is kept by
            // the done flag.
            emitRequest();
        },
        [this, &result] {
            // The result is taken only once the flag is set, so a wait ended by shut-down keeps
            // ExecutionError.
            if (m_requestDone)
                result = m_requestResult;
            return m_requestDone;
        });
    return result;
}

void Source::finishRequest(SCPIERR_T result)
{
    // Result and flag change under the same lock, so the predicate never sees the flag without its
    // result.
    platform::CrossThreadRequest::update([this, result] {
        m_requestResult = result;
        m_requestDone = true;
    });
}

} // namespace vek
