#include "engine/AcquireTrigger.h"

#include "engine/DataLogger.h"
#include "engine/EngineLock.h"
#include "instrument/ModelInformation.h"
#include "platform/ThreadConfinement.h"
#include "remote/StatusRegisters.h"
#include "remote/ZOTriggerSequence.h"

#include <QFinalState>
#include <QState>

#include <cmath>
#include <limits>
#include <memory>

namespace vek {

using ioc::IoControl;

namespace {

// STATus:OPERation conditions of the acquisition.
constexpr short OperMeasuring = 16;
constexpr short OperWaitingForTrigger = 32;
constexpr short OperDataAvailable = 2048;

constexpr quint32 AllSources = IoControl::tasImmediate | IoControl::tasBus | IoControl::tasLoadOff
    | IoControl::tasDigital2 | IoControl::tasTALink | IoControl::tasMSync;

// Limits of the settings, in seconds and records.
constexpr double MaxTriggerDelay = 100.0;
constexpr double MaxTriggerTimer = 3600.0;
constexpr unsigned MaxTriggerCount = 65536;
// An aperture of this many base periods or more (0.1 s at 8 µs) is slow enough for the views
// to follow every batch.
constexpr quint32 SlowApertureCount = 12499;

void setOperation(short bits, bool on)
{
    zo4882::s_statOper.setCondition(bits, on ? 1 : 0);
}

} // namespace

AcquireTrigger::AcquireTrigger(ioc::WriterLink *writer,
    ioc::MonitorLink *monitor,
    const ModelInformation *model,
    DataLogger *logger)
    : QObject(nullptr)
    , m_writer(writer)
    , m_monitor(monitor)
    , m_model(model)
    , m_logger(logger)
    , m_opc(&zo4882::ZOTriggerSequence::s_opc)
{
    m_opc->setCompleter(zo4882::ZO4882Opc::Acquisition, this);
    qRegisterMetaType<vek::AcquireTrigger::displayItems>();
    setTriggerCount(1);
    setIntegralGate(IntegralGateLoadOn);
    setIntegralGateAutoResetState(true);
    setTriggerTimer(0.1);
    setSenseAperture(0.1);

    createStates();
    createTransitions();
    createEntryActions();
    m_machine.setInitialState(m_init);
    m_machine.start();
}

AcquireTrigger::~AcquireTrigger()
{
    m_machine.stop();
    m_opc->removeCompleter(this);
}

// --- Operations ---

SCPIERR_T AcquireTrigger::initiateRun(quint64 *started)
{
    bool immediate = false;
    quint64 run = 0;
    {
        EngineLocker lock(&engineMutex());
        if (m_intervalState && m_apertureCount > m_timerCount)
            return Error::SettingsConflict;
        if (m_initiated)
            return InitIgnored;
        // Measuring from here on, so that a second initiate in the same message is refused.
        immediate = m_sources & IoControl::tasImmediate;
        m_initiated = true;
        m_triggered = immediate;
        run = ++m_runs;
        m_opc->initiate(zo4882::ZO4882Opc::Acquisition);
        m_opc->setAwaitingBusTrigger(zo4882::ZO4882Opc::Acquisition, waitsForBusOnly());
    }
    // The logger may live in another thread; its clear waits for that thread.
    m_logger->clear();
    setOperation(OperDataAvailable, false);
    // The start goes by the monitor link, the settings by the writer: a source or aperture set
    // just before must reach the controller first, or it starts with the old ones. No setting
    // changes from here on, measuring refuses them.
    if (!m_writer->waitTransferred()) {
        bool ended = false;
        {
            EngineLocker lock(&engineMutex());
            if (m_runs == run) {
                m_opc->abort(zo4882::ZO4882Opc::Acquisition);
                m_initiated = false;
                ++m_runs;
                ended = true;
            }
        }
        if (ended)
            emit runEnded(run, false);
        return ioc::IoControl::ErrSystem;
    }
    if (started)
        *started = run;
    {
        EngineLocker lock(&engineMutex());
        if (m_runs != run)
            return Error::None; // aborted meanwhile: the abort stands
        // The link watches the run at the pace its settings give the board.
        ioc::AcqPace pace;
        pace.run = run;
        pace.delayUs = std::llround(toSeconds(m_delayCount) * 1e6);
        pace.sampleUs =
            std::llround(toSeconds(m_intervalState ? m_timerCount : m_apertureCount) * 1e6);
        m_monitor->acqCommand(IoControl::AcqInitiate, pace);
    }
    // A bus trigger sent by the writer from now on reaches the controller after the start.
    m_monitor->waitAcqCommandsSent();
    // Queued behind every trigger report the monitor made before the start was sent.
    QMetaObject::invokeMethod(
        this,
        [this, run, immediate] {
            armMachine(run, immediate);
        },
        Qt::AutoConnection);
    return Error::None;
}

void AcquireTrigger::armMachine(quint64 run, bool immediate)
{
    bool endEarlier = false;
    {
        EngineLocker lock(&engineMutex());
        // Armed already by the run's first batch (the batch came before this queued call), or
        // the run has ended meanwhile: its abort tells the listeners itself (see abortRun()).
        if (m_machineRun == run || m_runs != run)
            return;
        // Still on a run an abort ended, whose word to the machine has not come yet (it waited
        // for the board while this run started): that run ends first, the word then does
        // nothing.
        endEarlier = !m_machineEnded;
        m_machineRun = run;
        m_machineEnded = false;
    }
    m_dataPoint = 0; // the logger was cleared
    if (endEarlier)
        emit aborted();
    if (immediate)
        emit initiated();
    else
        emit waited();
}

SCPIERR_T AcquireTrigger::abort()
{
    abortRun(0);
    return Error::None;
}

void AcquireTrigger::abortRun(quint64 only)
{
    quint64 ended = 0; // the run this abort ends, 0 for none
    {
        EngineLocker lock(&engineMutex());
        if (only != 0 && (!m_initiated || m_runs != only))
            return;
        if (m_initiated) {
            m_opc->abort(zo4882::ZO4882Opc::Acquisition);
            ended = m_runs;
        }
        m_initiated = false;
        ++m_runs;
        m_monitor->acqCommand(IoControl::AcqAbort);
    }
    // Another thread may start the next run meanwhile: the link sends both, in order, and the
    // machine is told of each by its number.
    m_monitor->waitAcqCommandsSent();
    if (ended == 0)
        return;
    emit runEnded(ended, false);
    QMetaObject::invokeMethod(
        this,
        [this, ended] {
            tellMachineAborted(ended);
        },
        Qt::AutoConnection);
}

void AcquireTrigger::tellMachineAborted(quint64 ended)
{
    bool leave = false;
    bool announce = false;
    {
        EngineLocker lock(&engineMutex());
        // On this run, or on an earlier one that an abort ended (its own word still to come).
        if (m_machineRun <= ended && !m_machineEnded) {
            m_machineEnded = true;
            leave = true;
        } else {
            // Initiated but the machine never told: it stays idle and would let the signal
            // pass.
            announce = m_machineRun < ended;
        }
    }
    if (leave)
        emit aborted();
    // The abort state's announcements, which the screens go by, as the machine would make
    // them.
    else if (announce)
        onAbort();
}

SCPIERR_T AcquireTrigger::trigger()
{
    EngineLocker lock(&engineMutex());
    if (!m_initiated)
        return InitIgnored;
    if (m_triggered || !(m_sources & IoControl::tasBus))
        return TriggerIgnored;
    m_triggered = true;
    m_opc->setAwaitingBusTrigger(zo4882::ZO4882Opc::Acquisition, false);
    m_writer->busCommand();
    m_writer->transfer();
    return Error::None;
}

SCPIERR_T AcquireTrigger::msync()
{
    {
        EngineLocker lock(&engineMutex());
        if (!(m_monitor->state().lastStatus() & ioc::Status::MSyncLinked))
            return MSyncNotEstablished;
        if (!m_initiated)
            return InitIgnored;
        if (m_triggered || !(m_sources & IoControl::tasMSync))
            return TriggerIgnored;
        m_triggered = true;
        m_monitor->acqCommand(IoControl::AcqMSyncTrigger);
    }
    m_monitor->waitAcqCommandsSent();
    return Error::None;
}

// --- Settings ---

SCPIERR_T AcquireTrigger::setTriggerSources(TrigAcquireSources sources)
{
    EngineLocker lock(&engineMutex());
    if (m_initiated)
        return MeasureInProgress;
    const quint32 bits = quint32(sources);
    if (bits == 0 || (bits & ~AllSources))
        return Error::IllegalParameter;
    m_writer->setAcqTriggerSource(sources);
    m_writer->transfer();
    m_sources = bits;
    return Error::None;
}

SCPIERR_T AcquireTrigger::setTriggerIntervalState(bool on)
{
    EngineLocker lock(&engineMutex());
    if (m_initiated)
        return MeasureInProgress;
    if (on != m_intervalState) {
        m_writer->setAcqTriggerIntervalState(on);
        m_writer->transfer();
        m_intervalState = on;
    }
    return Error::None;
}

SCPIERR_T AcquireTrigger::setTriggerDelay(double seconds)
{
    return setTime(
        seconds, 0.0, MaxTriggerDelay, &ioc::WriterLink::setAcqTriggerDelay, &m_delayCount);
}

SCPIERR_T AcquireTrigger::setTriggerCount(unsigned n)
{
    EngineLocker lock(&engineMutex());
    if (m_initiated)
        return MeasureInProgress;
    if (n < 1 || n > MaxTriggerCount)
        return Error::DataOutOfRange;
    if (n != m_triggerCount) {
        if (m_writer->setAcqTriggerCount(n) != 0)
            return Error::DataOutOfRange;
        m_writer->transfer();
        m_triggerCount = n;
    }
    return Error::None;
}

SCPIERR_T AcquireTrigger::setTriggerTimer(double seconds)
{
    return setTime(seconds,
        m_model->measMin(),
        MaxTriggerTimer,
        &ioc::WriterLink::setAcqTriggerTimer,
        &m_timerCount);
}

SCPIERR_T AcquireTrigger::setSenseAperture(double seconds)
{
    return setTime(seconds,
        m_model->measMin(),
        m_model->measMax(),
        &ioc::WriterLink::setSensApertureCount,
        &m_apertureCount);
}

// The three time settings: checked, sent as counts of the base period and stored.
SCPIERR_T AcquireTrigger::setTime(double seconds,
    double min,
    double max,
    void (ioc::WriterLink::*send)(uint),
    std::atomic<quint32> *stored)
{
    EngineLocker lock(&engineMutex());
    if (m_initiated)
        return MeasureInProgress;
    quint32 counts = 0;
    if (const SCPIERR_T e = toCounts(seconds, min, max, &counts))
        return e;
    (m_writer->*send)(counts);
    m_writer->transfer();
    *stored = counts;
    return Error::None;
}

SCPIERR_T AcquireTrigger::integralReset()
{
    sendIntegralCommand(IoControl::IntegralReset);
    return Error::None;
}

SCPIERR_T AcquireTrigger::integralStart()
{
    sendIntegralCommand(IoControl::IntegralStart);
    return Error::None;
}

SCPIERR_T AcquireTrigger::integralStop()
{
    sendIntegralCommand(IoControl::IntegralStop);
    return Error::None;
}

SCPIERR_T AcquireTrigger::setIntegralGate(integralGate gate)
{
    if (gate < IntegralGateNone || gate > IntegralGateProgramRun)
        return Error::IllegalParameter;
    EngineLocker lock(&engineMutex());
    // Gate 1 is the controller's load-on gate; with gate 2 the integrals follow the program
    // run, and a load switch inside the run must not reset them.
    m_writer->setDataIntegralGate(
        gate == IntegralGateLoadOn ? IoControl::IntegralGate30 : IoControl::IntegralGateNone);
    m_writer->setDataIntegralGateAutoResetState(
        gate == IntegralGateProgramRun ? false : bool(m_integralAutoReset));
    m_writer->transfer();
    m_integralGate = gate;
    return Error::None;
}

SCPIERR_T AcquireTrigger::setIntegralGateAutoResetState(bool on)
{
    EngineLocker lock(&engineMutex());
    if (m_integralGate != IntegralGateProgramRun) {
        m_writer->setDataIntegralGateAutoResetState(on);
        m_writer->transfer();
    }
    m_integralAutoReset = on;
    return Error::None;
}

SCPIERR_T AcquireTrigger::setViewDisplayItems(displayItems items)
{
    {
        EngineLocker lock(&engineMutex());
        m_displayItems = int(items);
    }
    emit displayItemsChanged(items);
    return Error::None;
}

quint64 AcquireTrigger::initiatedRun() const
{
    EngineLocker lock(&engineMutex());
    return m_initiated ? m_runs : 0;
}

std::optional<ioc::TRACE_DATA> AcquireTrigger::lastRecordOf(quint64 run) const
{
    EngineLocker lock(&engineMutex());
    if (run == 0 || run != m_completedRun)
        return std::nullopt;
    return m_completedRecord;
}

double AcquireTrigger::triggerDelay() const
{
    return toSeconds(m_delayCount);
}

double AcquireTrigger::triggerTimer() const
{
    return toSeconds(m_timerCount);
}

double AcquireTrigger::senseAperture() const
{
    return toSeconds(m_apertureCount);
}

// --- Records ---

void AcquireTrigger::onAcqTriggered()
{
    platform::assertOwnThread(this);
    {
        EngineLocker lock(&engineMutex());
        if (!m_initiated || m_machineRun != m_runs)
            return;
        m_triggered = true;
    }
    emit triggered();
}

void AcquireTrigger::onAcquisitionLost(quint64 run)
{
    platform::assertOwnThread(this);
    abortRun(run);
}

void AcquireTrigger::onDataUpdate(const QVector<ioc::TRACE_DATA> &batch, int remaining)
{
    platform::assertOwnThread(this);
    bool goesOnByItself = false;
    bool slowOrBus = false;
    quint64 unarmedRun = 0;
    {
        EngineLocker lock(&engineMutex());
        // A batch read before an abort took effect belongs to no acquisition.
        if (!m_initiated)
            return;
        goesOnByItself = m_intervalState || (m_sources & IoControl::tasImmediate);
        slowOrBus = m_apertureCount > SlowApertureCount || (m_sources & IoControl::tasBus);
        if (m_machineRun != m_runs)
            unarmedRun = m_runs;
    }
    // The run's first batch may come before the initiating thread's queued call that tells
    // the machine (a short sample, that thread held up): the machine is told first, or it
    // would let the run's end pass and wait for ever, and a measurement query with it.
    if (unarmedRun != 0)
        armMachine(unarmedRun, m_sources & IoControl::tasImmediate);

    // One announcement per batch: the first record announces those held before it.
    for (int i = 0; i < batch.size(); ++i) {
        if (i == 0) {
            m_logger->appendWithRow(batch.at(i), m_dataPoint);
            m_dataPoint = 0;
        } else {
            m_logger->append(batch.at(i));
        }
    }
    m_dataPoint += batch.size() - 1;
    if (m_dataPoint < 0)
        m_dataPoint = 0;

    if (slowOrBus)
        emit measDataUpdated(remaining);
    setOperation(OperDataAvailable, true);

    if (remaining > 0) {
        if (goesOnByItself)
            return;
        // One sample per trigger: wait for the next one.
        {
            EngineLocker lock(&engineMutex());
            if (!m_initiated)
                return;
            m_triggered = false;
            m_opc->setAwaitingBusTrigger(zo4882::ZO4882Opc::Acquisition, waitsForBusOnly());
        }
        emit triggered();
        emit waited();
        return;
    }

    if (m_dataPoint > 0)
        m_logger->appendRow(m_dataPoint);
    m_dataPoint = 0;
    // The run's own answer, kept whatever starts next.
    const std::optional<ioc::TRACE_DATA> newest =
        batch.isEmpty() ? m_logger->last() : std::optional<ioc::TRACE_DATA>(batch.last());
    quint64 ended = 0;
    {
        EngineLocker lock(&engineMutex());
        if (!m_initiated)
            return;
        m_initiated = false;
        ended = m_runs;
        m_machineEnded = true;
        m_completedRun = ended;
        m_completedRecord = newest;
        m_opc->complete(zo4882::ZO4882Opc::Acquisition);
    }
    // The machine may still wait for a trigger the monitor never saw (a sample shorter than
    // its cycle): it passes the triggered state on its way to complete.
    emit triggered();
    emit completed();
    // After the machine's way to idle, which lowers the measuring bits: a query answered on
    // this end finds them lowered.
    emit runEnded(ended, true);
}

// --- State machine ---

void AcquireTrigger::createStates()
{
    m_init = new QState(&m_machine);
    m_idle = new QState(&m_machine);
    m_complete = new QState(m_idle);
    m_aborted = new QState(m_idle);
    m_idle->setInitialState(m_aborted);
    m_initiatedState = new QState(&m_machine);
    m_immediate = new QState(m_initiatedState);
    m_triggeredState = new QState(m_initiatedState);
    m_initiatedState->setInitialState(m_immediate);
    m_waitTrigger = new QState(&m_machine);
    m_final = new QFinalState(&m_machine);
}

void AcquireTrigger::createTransitions()
{
    m_init->addTransition(m_init, &QState::propertiesAssigned, m_aborted);
    m_idle->addTransition(this, &AcquireTrigger::initiated, m_immediate);
    m_idle->addTransition(this, &AcquireTrigger::waited, m_waitTrigger);
    m_initiatedState->addTransition(this, &AcquireTrigger::completed, m_complete);
    m_initiatedState->addTransition(this, &AcquireTrigger::aborted, m_aborted);
    m_initiatedState->addTransition(this, &AcquireTrigger::waited, m_waitTrigger);
    m_waitTrigger->addTransition(this, &AcquireTrigger::triggered, m_triggeredState);
    m_waitTrigger->addTransition(this, &AcquireTrigger::aborted, m_aborted);
}

void AcquireTrigger::createEntryActions()
{
    connect(m_idle, &QState::entered, this, &AcquireTrigger::onIdle);
    connect(m_complete, &QState::entered, this, &AcquireTrigger::onComplete);
    connect(m_aborted, &QState::entered, this, &AcquireTrigger::onAbort);
    connect(m_initiatedState, &QState::entered, this, &AcquireTrigger::onInitiate);
    connect(m_immediate, &QState::entered, this, &AcquireTrigger::onImmediate);
    connect(m_triggeredState, &QState::entered, this, &AcquireTrigger::onTrigger);
    connect(m_waitTrigger, &QState::entered, this, &AcquireTrigger::onWaitTrigger);
}

// Measuring and triggered are not touched here: the operations and the batches change them at
// once, and a transition still queued must not undo a later initiate or trigger.
void AcquireTrigger::onIdle()
{
    setOperation(OperWaitingForTrigger | OperMeasuring, false);
    emit initchanged(false);
}

void AcquireTrigger::onComplete()
{
    emit measUiComplete();
    emit readyFetch();
}

void AcquireTrigger::onAbort()
{
    // The views get the rows of the last batch the abort left unannounced.
    if (m_dataPoint > 0)
        m_logger->appendRow(m_dataPoint);
    m_dataPoint = 0;
    emit measAborted();
    emit measUiAborted();
}

void AcquireTrigger::onInitiate()
{
    setOperation(OperWaitingForTrigger, false);
    setOperation(OperMeasuring, true);
    emit measInitiated();
    emit initchanged(true);
}

void AcquireTrigger::onImmediate()
{
    emit measImmediated();
}

void AcquireTrigger::onTrigger()
{
    emit measTriggered();
}

void AcquireTrigger::onWaitTrigger()
{
    setOperation(OperWaitingForTrigger | OperMeasuring, true);
    emit measInitiated();
    emit initchanged(true);
}

// --- Helpers ---

SCPIERR_T AcquireTrigger::toCounts(double seconds, double min, double max, quint32 *counts) const
{
    if (!(seconds >= min && seconds <= max))
        return Error::DataOutOfRange;
    const double base = m_model->adSampleBaseTime();
    const double n = std::round(seconds / base); // half away from zero
    if (!(base > 0.0) || !(n >= 0.0 && n <= double(std::numeric_limits<quint32>::max())))
        return Error::DataOutOfRange;
    *counts = quint32(n);
    return Error::None;
}

double AcquireTrigger::toSeconds(quint32 counts) const
{
    return double(counts) * m_model->adSampleBaseTime();
}

bool AcquireTrigger::waitsForBusOnly() const
{
    return m_sources == IoControl::tasBus;
}

void AcquireTrigger::sendIntegralCommand(ioc::IoControl::IntegralCommnd command)
{
    EngineLocker lock(&engineMutex());
    m_writer->integralCommand(command);
    m_writer->transfer();
}

} // namespace vek
