#include "engine/Program.h"

#include "engine/AcquireTrigger.h"
#include "engine/Basic.h"
#include "engine/LoadSwitch.h"
#include "engine/ProgramStepsModel.h"
#include "engine/ProgramsModel.h"
#include "instrument/ModelInformation.h"
#include "ioc/AvlTree.h"
#include "ioc/ProgramStep.h"
#include "platform/BoardPath.h"
#include "platform/CrossThreadRequest.h"
#include "platform/OrderedMutex.h"
#include "platform/ThreadConfinement.h"
#include "platform/ThreadStop.h"
#include "remote/StatusRegisters.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZOTriggerSequence.h"
#include "remote/ZO_STB_REGISTER.h"

#include <QDir>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace vek {

namespace {

using ioc::ProgramStep;
using Mode = KeywordBridge_CcCrCvCpArb;

// Wait and generate bits of each trigger code, by code.
struct CodeBits
{
    quint32 wait;
    quint32 generate;
};
// Indexed by trigger code: a row gives the step bits a code adds when a step waits on it or
// generates it. The rows of IMMEDIATE and LOADOFF add nothing, and only DIGITAL2 has both bits.
constexpr CodeBits s_codeBits[] = {
    { 0, 0 }, // IMMEDIATE
    { ProgramStep::WaitBus, 0 },
    { ProgramStep::WaitTriggerIn, 0 },
    { 0, ProgramStep::GenerateTriggerOut },
    { 0, ProgramStep::GenerateDigital0 },
    { 0, ProgramStep::GenerateDigital1 },
    { ProgramStep::WaitDigital2, ProgramStep::GenerateDigital2 },
    { 0, ProgramStep::GenerateTALink },
    { ProgramStep::WaitMSync, 0 },
    { 0, 0 }, // LOADOFF
    { ProgramStep::WaitCutoff, 0 },
};
// Eleven rows; bitsOf() skips any code at or above this count.
constexpr int CodeCount = int(sizeof(s_codeBits) / sizeof(s_codeBits[0]));

// ORs one column of the table over the codes. For example, codes {1, 2} with wait give WaitBus |
// WaitTriggerIn, and the same codes for generate give 0. An empty list, or only IMMEDIATE, gives
// 0, and a repeated code adds nothing new.
quint32 bitsOf(const QVector<uint8_t> &codes, bool wait)
{
    quint32 bits = 0;
    for (uint8_t c : codes) {
        if (c < CodeCount)
            bits |= wait ? s_codeBits[c].wait : s_codeBits[c].generate;
    }
    return bits;
}

// Operate-word bits of a step that the end of a run writes back.
constexpr quint32 OcTripBit = 0x100000;
// Each of these bits is read from the stopping node's operate word by writeBack().
constexpr quint32 OpTripBit = 0x200000;
constexpr quint32 UvpBit = 0x400000;
// Either AddCvBit or UvpBit turns voltage protection on in writeBack(); a clear AddCvBit sets its
// trip state.
constexpr quint32 AddCvBit = 0x800000;

} // namespace

// abortBoundMs bounds how long an abort stays a pending *OPC operation without the report it waits
// for, and it is also the bound handed to the load switch at a run's end.
Program::Program(LoadState &state,
    ioc::WriterLink *writer,
    ModelInformation *info,
    Status *status,
    InstrumentConfigInfo *config,
    Basic *basic,
    AcquireTrigger *acquire,
    int abortBoundMs)
    : Source(state, writer, info, status, config)
    , m_programsModel(new ProgramsModel(state, info))
    , m_basic(basic)
    , m_acquire(acquire)
    , m_abortBoundMs(abortBoundMs)
{
    // Lets QVector<uint8_t> arguments travel through queued signal connections.
    qRegisterMetaType<QVector<uint8_t>>("QVector<uint8_t>");
    // This object completes the TransientAbort operation that abortTransient() initiates and
    // finishAbort() completes.
    zo4882::ZOTriggerSequence::s_opc.setCompleter(zo4882::ZO4882Opc::TransientAbort, this);
    // These connections are automatic, so a signal emitted in another thread reaches its setter
    // queued, in this object's thread, where assertOwnThread() holds.
    connect(this, &Program::chained, this, &Program::chain);
    connect(this, &Program::voltageLevelChanged, this, &Program::setVoltageLevel);
    connect(
        this, &Program::currentProtectionLevelChanged, this, &Program::setCurrentProtectionLevel);
    connect(
        this, &Program::currentProtectionStateChanged, this, &Program::setCurrentProtectionState);
    connect(this, &Program::powerProtectionLevelChanged, this, &Program::setPowerProtectionLevel);
    connect(this, &Program::powerProtectionStateChanged, this, &Program::setPowerProtectionState);
    connect(
        this, &Program::voltageProtectionLevelChanged, this, &Program::setVoltageProtectionLevel);
    connect(this,
        &Program::voltageProtectionTripStateChanged,
        this,
        &Program::setVoltageProtectionTripState);
    connect(
        this, &Program::voltageProtectionStateChanged, this, &Program::setVoltageProtectionState);
    connect(this, &Program::laststepStateChanged, this, &Program::setLaststepState);
}

// finishAbort(0) ends a pending abort whatever its serial. It never sends a held abort, because
// stillHeld needs a non-zero serial.
Program::~Program()
{
    // An abort still pending would hold every later *OPC? and *WAI.
    finishAbort(0);
    // Removed only after the pending abort has been completed above.
    zo4882::ZOTriggerSequence::s_opc.removeCompleter(this);
    delete m_programsModel;
}

ProgramStepsModel *Program::steps() const
{
    return m_programsModel->stepsModel();
}

// Runs work in this object's thread under m_requestMutex and returns its result. The result stays
// ExecutionError when the parsers' shut-down ends the wait before work has run. AtShutDown::Done
// uses runThroughStop(), so work still runs through the shut-down.
SCPIERR_T Program::request(const std::function<SCPIERR_T()> &work, AtShutDown atShutDown)
{
    // The parsers' shut-down ends the wait of a request from a parser's thread; one that had
    // not begun then never runs, unless it goes on through the shut-down.
    SCPIERR_T result = Error::ExecutionError;
    const auto locked = [this, &work, &result] {
        platform::OrderedLocker lock(&m_requestMutex);
        result = work();
    };
    const char *what = "program request in the program's thread";
    platform::ThreadStop &stop = zo4882::ZO4882Parser::shutdownStop();
    if (atShutDown == AtShutDown::Done)
        platform::CrossThreadRequest::runThroughStop(this, locked, what, stop);
    else
        platform::CrossThreadRequest::run(this, locked, what, &stop);
    return result;
}

// --- Handshake work ---

SCPIERR_T Program::doCreate(const QString &path)
{
    // Refused while the reported run state is not 0 (idle), and in mode 4, which has no program
    // directory of its own (physicalProrgamPath() maps it to "nc").
    platform::assertOwnThread(this);
    if (m_state.programRunState() != 0)
        return Error::ProgramRunning;
    if (m_state.functionMode() == SourceMode(4))
        return Error::InvalidFunctionMode;
    return m_programsModel->doCreate(path);
}

SCPIERR_T Program::doDelete(const QString &path)
{
    platform::assertOwnThread(this);
    if (m_state.programRunState() != 0)
        return Error::ProgramRunning;
    return m_programsModel->doDelete(path);
}

SCPIERR_T Program::setSelected(const QString &path)
{
    platform::assertOwnThread(this);
    if (m_state.programRunState() != 0)
        return Error::ProgramRunning;
    return m_programsModel->selected(path);
}

SCPIERR_T Program::rename(const QString &newName)
{
    platform::assertOwnThread(this);
    return m_programsModel->rename(newName);
}

// The range is checked before the selection, so an out-of-range loop on an unselected program
// answers DataOutOfRange.
SCPIERR_T Program::setLoop(unsigned loop)
{
    platform::assertOwnThread(this);
    if (loop > unsigned(ProgramStepsModel::MaxLoop))
        return Error::DataOutOfRange;
    if (!steps()->programObject())
        return Error::ProgramNotSelected;
    steps()->setLoop(loop);
    return 0;
}

// For example, with 3 rows and count 5, insertSteps(2, 2) adds two steps after the last row and
// its error is returned. With 5 rows and count 2, removeRows(2, 3) keeps rows 0 and 1 and its
// result is not checked.
SCPIERR_T Program::setStepsCount(int count)
{
    platform::assertOwnThread(this);
    if (count < 1 || count > ProgramStepsModel::MaxSteps)
        return Error::DataOutOfRange;
    if (!steps()->programObject())
        return Error::ProgramNotSelected;
    const int n = steps()->rowCount();
    if (count < n)
        steps()->removeRows(count, n - count);
    else if (count > n)
        return steps()->insertSteps(n - 1, count - n);
    return 0;
}

// Steps are 1-based. Step 0 is refused before step - 1, which would wrap. setRow() makes the row
// current for the following steps() calls and returns 0 when it is out of range or 2 for a
// subprogram step; both are refused. Callers hold the engine lock from this check to their edit,
// so the current row cannot change between them.
SCPIERR_T Program::stepCheck(unsigned step)
{
    if (step == 0)
        return Error::StepOutOfRange;
    const int kind = steps()->setRow(step - 1);
    if (kind == 0)
        return Error::StepOutOfRange;
    return kind == 2 ? Error::SubProgramStep : 0;
}

// While a run is reported, the edited tree of the selected program (empty path) goes to the
// controller again; the error of the transfer is dropped.
void Program::resend()
{
    if (m_state.programRunState() != 0)
        transferProgramObject(QString());
}

// Call is the step model's call on the checked step; it names the setter's argument value.
#define VEK_STEP_SETTER(Name, Type, Call)                                                          \
    SCPIERR_T Program::Name(unsigned step, Type value)                                             \
    {                                                                                              \
        platform::assertOwnThread(this, #Name);                                                    \
        {                                                                                          \
            EngineLocker lock(&engineMutex());                                                     \
            if (SCPIERR_T e = stepCheck(step))                                                     \
                return e;                                                                          \
            steps()->Call;                                                                         \
        }                                                                                          \
        resend();                                                                                  \
        return 0;                                                                                  \
    }

// Each setter checks and edits the step inside the engine lock. resend() runs after the block
// because transferProgramObject() takes the engine lock itself.
VEK_STEP_SETTER(setStepLevel, double, setStepValue(ProgramStepsModel::LevelColumn, value))
VEK_STEP_SETTER(setStepSlewRate, double, setStepValue(ProgramStepsModel::SlewRateColumn, value))
VEK_STEP_SETTER(setStepOutput, bool, setOutput(value))
VEK_STEP_SETTER(setStepTransient, bool, setRamp(value))
#undef VEK_STEP_SETTER

SCPIERR_T Program::setStepDwell(unsigned step, double time)
{
    platform::assertOwnThread(this);
    {
        EngineLocker lock(&engineMutex());
        if (SCPIERR_T e = stepCheck(step))
            return e;
        // Written as a negated range test so that NaN, for which every comparison is false, is
        // refused too.
        if (!(time >= m_info->stepTimeMin() && time <= m_info->stepTimeMax()))
            return Error::DataOutOfRange;
        steps()->setStepValue(ProgramStepsModel::DwellColumn, time);
    }
    resend();
    return 0;
}

// Unlike the level setters, the trigger setters do not call resend(). The codes are folded by
// bitsOf(), so {IMMEDIATE} clears every wait bit.
SCPIERR_T Program::setStepTrigWait(unsigned step, const QVector<uint8_t> &codes)
{
    platform::assertOwnThread(this);
    EngineLocker lock(&engineMutex());
    if (SCPIERR_T e = stepCheck(step))
        return e;
    steps()->setTriggerWait(ProgramStep::TrigWait(bitsOf(codes, true)));
    return 0;
}

SCPIERR_T Program::setStepTrigGen(unsigned step, const QVector<uint8_t> &codes)
{
    platform::assertOwnThread(this);
    EngineLocker lock(&engineMutex());
    if (SCPIERR_T e = stepCheck(step))
        return e;
    steps()->setTriggerGenerate(ProgramStep::TrigGenerate(bitsOf(codes, false)));
    return 0;
}

// The last-step setters check no step and take no engine lock here; each except the trigger
// setters resends while a run is reported.
SCPIERR_T Program::setLaststepState(bool on)
{
    platform::assertOwnThread(this);
    steps()->setLaststepState(on);
    resend();
    return 0;
}

SCPIERR_T Program::setLaststepOutput(bool on)
{
    platform::assertOwnThread(this);
    steps()->setLaststepOutput(on);
    resend();
    return 0;
}

SCPIERR_T Program::setLaststepLevel(double level)
{
    platform::assertOwnThread(this);
    steps()->setLaststepLevel(level);
    resend();
    return 0;
}

SCPIERR_T Program::setLaststepSlewrate(double level)
{
    platform::assertOwnThread(this);
    steps()->setLaststepSlewrate(level);
    resend();
    return 0;
}

SCPIERR_T Program::save()
{
    platform::assertOwnThread(this);
    return m_programsModel->save();
}

// --- Plain work: the result reaches no handler, and no waiting request is touched ---

SCPIERR_T Program::chain(const QString &)
{
    return Error::SyntaxError;
}

// These setters are the targets of the *Changed signals connected in the constructor. They write
// the real level or trip state into the steps model, with no resend and no error.
SCPIERR_T Program::setVoltageLevel(double level)
{
    platform::assertOwnThread(this);
    steps()->setRealLevel(ProgramStepsModel::CvLevel, level);
    return 0;
}

SCPIERR_T Program::setCurrentProtectionLevel(double level)
{
    platform::assertOwnThread(this);
    steps()->setRealLevel(ProgramStepsModel::OcpLevel, level);
    return 0;
}

SCPIERR_T Program::setCurrentProtectionState(bool trip)
{
    platform::assertOwnThread(this);
    steps()->setTrip(ProgramStepsModel::OcpLevel, trip);
    return 0;
}

SCPIERR_T Program::setPowerProtectionLevel(double level)
{
    platform::assertOwnThread(this);
    steps()->setRealLevel(ProgramStepsModel::OppLevel, level);
    return 0;
}

SCPIERR_T Program::setPowerProtectionState(bool trip)
{
    platform::assertOwnThread(this);
    steps()->setTrip(ProgramStepsModel::OppLevel, trip);
    return 0;
}

SCPIERR_T Program::setVoltageProtectionLevel(double level)
{
    platform::assertOwnThread(this);
    steps()->setRealLevel(ProgramStepsModel::UvpLevel, level);
    return 0;
}

SCPIERR_T Program::setVoltageProtectionTripState(bool trip)
{
    platform::assertOwnThread(this);
    steps()->setTrip(ProgramStepsModel::UvpLevel, trip);
    return 0;
}

SCPIERR_T Program::setVoltageProtectionState(bool enable)
{
    platform::assertOwnThread(this);
    steps()->setVoltageProtectionState(enable);
    return 0;
}

// --- Queries ---

#define VEK_QUERY(Name, Type, Call)                                                                \
    SCPIERR_T Program::Name(Type *v)                                                               \
    {                                                                                              \
        EngineLocker lock(&engineMutex());                                                         \
        *v = steps()->Call;                                                                        \
        return 0;                                                                                  \
    }

// Read under the engine lock without a thread check, so these queries may come from any thread.
VEK_QUERY(getLoop, unsigned, loop())
VEK_QUERY(getStepsCount, int, rowCount())
VEK_QUERY(getVoltageLevel, double, realLevel(ProgramStepsModel::CvLevel))
VEK_QUERY(getCurrentProtectionLevel, double, realLevel(ProgramStepsModel::OcpLevel))
VEK_QUERY(getCurrentProtectionTripState, bool, trip(ProgramStepsModel::OcpLevel))
VEK_QUERY(getPowerProtectionLevel, double, realLevel(ProgramStepsModel::OppLevel))
VEK_QUERY(getPowerProtectionTripState, bool, trip(ProgramStepsModel::OppLevel))
VEK_QUERY(getVoltageProtectionLevel, double, realLevel(ProgramStepsModel::UvpLevel))
VEK_QUERY(getVoltageProtectionTripState, bool, trip(ProgramStepsModel::UvpLevel))
VEK_QUERY(getVoltageProtectionState, bool, voltageProtectionState())
VEK_QUERY(getLaststepState, bool, laststepState())
VEK_QUERY(getLaststepOutput, bool, laststepOutput())
VEK_QUERY(getLaststepLevel, double, laststepLevel())
VEK_QUERY(getLaststepSlewrate, double, laststepSlewrate())
#undef VEK_QUERY

#define VEK_STEP_QUERY(Name, Type, Fail, Call)                                                     \
    SCPIERR_T Program::Name(unsigned step, Type *v)                                                \
    {                                                                                              \
        EngineLocker lock(&engineMutex());                                                         \
        if (SCPIERR_T e = stepCheck(step)) {                                                       \
            *v = Fail;                                                                             \
            return e;                                                                              \
        }                                                                                          \
        *v = steps()->Call;                                                                        \
        return 0;                                                                                  \
    }

VEK_STEP_QUERY(getStepLevel, double, NotANumber, stepValue(ProgramStepsModel::LevelColumn))
VEK_STEP_QUERY(getStepSlewRate, double, NotANumber, stepValue(ProgramStepsModel::SlewRateColumn))
VEK_STEP_QUERY(getStepDwell, double, NotANumber, stepValue(ProgramStepsModel::DwellColumn))
VEK_STEP_QUERY(getStepOutput, bool, false, output())
VEK_STEP_QUERY(getStepTransient, bool, false, ramp())
#undef VEK_STEP_QUERY

SCPIERR_T Program::getStepTrigWait(unsigned step, QVector<uint8_t> *codes)
{
    // On a bad step *codes is left as it was. Codes are appended, not replaced, in the fixed order
    // below. Each code is an index into s_codeBits. For example, WaitBus | WaitCutoff gives
    // {CodeBus, CodeCutoff}, and no bit of TrigWaitMask gives {CodeImmediate}.
    EngineLocker lock(&engineMutex());
    if (SCPIERR_T e = stepCheck(step))
        return e;
    const quint32 bits = steps()->triggerWait();
    for (uint8_t c : { CodeBus, CodeTrigIn, CodeDigital2, CodeMSync, CodeCutoff }) {
        if (bits & s_codeBits[c].wait)
            codes->append(c);
    }
    if (!(bits & ProgramStep::TrigWaitMask))
        codes->append(CodeImmediate);
    return 0;
}

SCPIERR_T Program::getStepTrigGen(unsigned step, QVector<uint8_t> *codes)
{
    EngineLocker lock(&engineMutex());
    if (SCPIERR_T e = stepCheck(step))
        return e;
    const quint32 bits = steps()->triggerGenerate();
    // CodeDigital2 can appear both here and among the wait codes, since its row carries both bits.
    for (uint8_t c : { CodeTrigOut, CodeDigital0, CodeDigital1, CodeDigital2, CodeTaLink }) {
        if (bits & s_codeBits[c].generate)
            codes->append(c);
    }
    return 0;
}

// --- Run control ---

int Program::transientState() const
{
    // Between initiate and the first report the reported state is still Idle. An initiated run is
    // then shown as Running when the immediate source is among the I/O trigger sources, and as
    // WaitingForTrigger otherwise.
    const int state = m_state.programRunState();
    if (state != Idle || !m_initiated)
        return state;
    return (m_state.ioTriggerSources() & ioc::IoControl::ttsImmediate) ? Running
                                                                       : WaitingForTrigger;
}

// Takes the engine lock itself. path selects the tree through selectedProgramObject(); an empty
// path is the form resend() uses. With no tree the answer is ProgramNotSelected and nothing is
// sent.
SCPIERR_T Program::transferProgramObject(const QString &path)
{
    EngineLocker lock(&engineMutex());
    ioc::AvlTree *tree = m_programsModel->selectedProgramObject(path);
    if (!tree)
        return Error::ProgramNotSelected;
    tree->transferTo(*m_writer);
    return 0;
}

// For example, mode 2 gives "/etc/instr/programs/cv"; any mode outside 0 to 3 gives
// "/etc/instr/programs/nc".
QString Program::physicalProrgamPath(SourceMode mode)
{
    static const char *const dirs[] = { "cc", "cr", "cv", "cp" };
    const int m = int(mode);
    return QStringLiteral("/etc/instr/programs/") + QLatin1String(m >= 0 && m < 4 ? dirs[m] : "nc");
}

// Works in two locked phases around an unlocked wait for the writer. The first sends the abort
// that clears the controller, and the second hands over the tree and starts it. waitTransferred()
// failing answers ErrSystem, with the controller left aborted.
SCPIERR_T Program::initiateTransient(const QString &path)
{
    {
        EngineLocker lock(&engineMutex());
        if (m_initiated)
            return Error::InitIgnored;
        {
            platform::OrderedLocker held(&m_abortMutex);
            // A hold left by an earlier abort must not stop this new run at its first report.
            m_abortOnStart = false;
        }
        steps()->setStepsProtections();
        if (!m_programsModel->selectedProgramObject(path))
            return Error::ProgramNotSelected;
        // The controller must leave whatever it runs before the new tree overwrites the step
        // pool, but the writer sends queued trees ahead of the command groups of the same cycle:
        // the abort goes out on its own first.
        m_writer->progCommand(ioc::IoControl::TranAbort, ioc::IoControl::ViaProgramGroup);
        m_writer->transfer();
    }
    // Waited for with the engine unlocked: the end of the previous run, reported meanwhile in
    // this object's thread, takes it.
    if (!m_writer->waitTransferred())
        return ioc::IoControl::ErrSystem;
    EngineLocker lock(&engineMutex());
    // Checked again because the lock was released during the wait, and another initiate may have
    // started a run meanwhile.
    if (m_initiated)
        return Error::InitIgnored;
    if (SCPIERR_T e = transferProgramObject(path)) {
        // Deselected meanwhile (another session's reset or selection): no run follows the
        // abort that has stopped steady operation, so steady operation comes back.
        restartSteadyOperation();
        return e;
    }
    // Kept so that a run ending without an enabled last step switches the load back to this state.
    m_loadBeforeRun = bool(m_state.flag(LoadState::LoadOn));
    onInitiate();
    m_writer->clearCutoff();
    m_writer->clearCutoffFlagLatch();
    // The integral gate written here for a run that gates integration is written back to 0 by
    // onStateIdle().
    if (m_acquire && m_acquire->getIntegralGate() == IntegralGateProgramRun)
        m_writer->setDataIntegralGate(ioc::IoControl::DataIntegralGate(0x10000000));
    if (m_acquire && m_acquire->integralGateAutoResetState())
        m_writer->integralCommand(ioc::IoControl::IntegralCommnd(0x4000000));
    m_writer->setProgTriggerDelay(m_state.triggerDelay());
    m_writer->setTranTriggerSource(m_state.ioTriggerSources());
    m_writer->progCommand(ioc::IoControl::TranProgInit, ioc::IoControl::ViaCommandRegister);
    m_writer->transfer();
    return 0;
}

// The checks run in this order: a trigger without initiate answers InitIgnored, and a trigger
// while running answers TriggerIgnored. When a step is waiting (m_waitInStep), any source is
// taken. Otherwise the source must be among the trigger sources.
SCPIERR_T Program::checkTrigger(ioc::IoControl::TrigTransientSource source)
{
    if (!m_initiated)
        return Error::InitIgnored;
    if (m_running)
        return Error::TriggerIgnored;
    if (!m_waitInStep && !(m_state.triggerSources() & source))
        return Error::TriggerIgnored;
    return 0;
}

SCPIERR_T Program::triggerTransient()
{
    if (SCPIERR_T e = checkTrigger(ioc::IoControl::ttsBus))
        return e;
    m_writer->busCommand();
    m_writer->transfer();
    return 0;
}

// The MSync link is checked before the run state, so without a link the answer is
// MSyncNotEstablished even with no run.
SCPIERR_T Program::msyncTransient()
{
    if (!m_status || !m_status->linkOn())
        return Error::MSyncNotEstablished;
    if (SCPIERR_T e = checkTrigger(ioc::IoControl::ttsMSync))
        return e;
    m_writer->progCommand(ioc::IoControl::TranMSync, ioc::IoControl::ViaProgramGroup);
    m_writer->transfer();
    return 0;
}

SCPIERR_T Program::triggerTransientSupend()
{
    // With no run the controller runs the steady program, which a pause would hold: the load
    // would no longer follow the settings. A suspend then (the panel's key shown a moment after
    // the run's end, a remote one) has nothing to suspend.
    if (transientState() == Idle)
        return 0;
    m_writer->progCommand(ioc::IoControl::TranPause, ioc::IoControl::ViaProgramGroup);
    m_writer->transfer();
    return 0;
}

// Sent with no state check, unlike the suspend.
SCPIERR_T Program::triggerTransientResume()
{
    m_writer->progCommand(ioc::IoControl::TranResume, ioc::IoControl::ViaProgramGroup);
    m_writer->transfer();
    return 0;
}

// With no run and nothing initiated, only onAbort() runs. Otherwise the abort becomes a pending
// *OPC operation with its own serial, is bounded by a timer and is either sent now or held for the
// run's first report.
SCPIERR_T Program::abortTransient()
{
    // Initiated but not yet reported running (INIT:TRAN:PROG;:ABOR:TRAN in one message): an
    // abort sent now could reach the controller before the run has begun and be lost, so it is
    // held until the first report of the run.
    const bool startOnItsWay = m_initiated && m_state.programRunState() == 0;
    if (m_state.programRunState() != 0 || startOnItsWay) {
        // Pending before the abort goes out, so that the idle report cannot come first.
        unsigned serial = 0;
        {
            platform::OrderedLocker lock(&m_abortMutex);
            m_abortPending = true;
            serial = ++m_abortSerial;
            // Serial 0 is kept for finishAbort()'s unconditional end, so the counter skips it when
            // it wraps: after UINT_MAX the next serial is 1.
            if (serial == 0)
                serial = ++m_abortSerial;
            m_abortOnStart = true;
            // Made pending under the lock that ends it: the end of a run, reported between the
            // two, would otherwise find nothing to end and leave the abort pending for good.
            zo4882::ZOTriggerSequence::s_opc.initiate(zo4882::ZO4882Opc::TransientAbort);
        }
        // The timer runs in this object's thread, also when the caller is the parser thread
        // that a following *OPC? blocks.
        QTimer::singleShot(m_abortBoundMs, this, [this, serial] {
            finishAbort(serial);
        });
        // Running already, or reported so since the check: whoever takes the held abort first
        // sends it.
        if (!startOnItsWay || m_state.programRunState() != 0)
            sendHeldAbort();
    }
    // Always clears the initiated and running flags and their status bits, even when nothing was
    // sent.
    onAbort();
    return 0;
}

// Called by every run report. The hold is taken at most once, under the abort mutex, so an
// abortTransient() and a report that race send one abort between them.
void Program::sendHeldAbort()
{
    {
        platform::OrderedLocker lock(&m_abortMutex);
        if (!m_abortOnStart)
            return;
        m_abortOnStart = false;
    }
    // A restart of steady operation since the start (a mode change or reset from another
    // session) has ended the run already: the abort is not sent to stop steady operation.
    if (m_writer->abortRun())
        m_writer->transfer();
}

// A zero serial ends any pending abort. A non-zero serial ends it only when it is still the
// newest. Only a non-zero serial can still send a held abort; the load switch's callback passes
// one too, but abortEndingWithRun() has cleared the hold by then.
void Program::finishAbort(unsigned serial)
{
    // Status-byte announcements wait until the abort mutex is released.
    zo4882::ZO_STB_REGISTER::NotifyHold hold;
    bool stillHeld = false;
    {
        platform::OrderedLocker lock(&m_abortMutex);
        if (!m_abortPending || (serial != 0 && serial != m_abortSerial))
            return;
        m_abortPending = false;
        stillHeld = m_abortOnStart && serial != 0;
        m_abortOnStart = false;
        zo4882::ZOTriggerSequence::s_opc.complete(zo4882::ZO4882Opc::TransientAbort);
    }
    // The bound ran out with no report of the run: it may have begun unseen, so the abort goes
    // out rather than being dropped.
    if (stillHeld && m_writer->abortRun())
        m_writer->transfer();
}

// --- Run state as reported ---

void Program::onInitiate()
{
    // m_running is set at once, so checkTrigger() refuses triggers until the controller reports a
    // wait.
    m_initiated = true;
    m_running = true;
    zo4882::s_statOper.setCondition(OperProgramRunning, 1);
}

void Program::onWaitTrigger()
{
    m_running = false;
    zo4882::s_statOper.setCondition(OperWaitingForTrigger, 1);
}

void Program::onTrigger()
{
    m_running = true;
    zo4882::s_statOper.setCondition(OperWaitingForTrigger | OperSuspended, 0);
    zo4882::s_statOper.setCondition(OperProgramRunning, 1);
}

void Program::onAbort()
{
    m_initiated = false;
    m_running = false;
    zo4882::s_statOper.setCondition(OperWaitingForTrigger | OperProgramRunning, 0);
}

void Program::onComplete()
{
    onAbort();
}

// The run state changes inside one engine step.
void Program::setRunState(TransientState state)
{
    EngineStep step;
    m_state.setProgramRunState(KeywordBridge_IdleWtgRun::values(state));
}

// isProgStep marks a wait inside a program step, for which checkTrigger() accepts any trigger
// source.
void Program::onStateWait(bool isProgStep)
{
    platform::assertOwnThread(this);
    setRunState(WaitingForTrigger);
    sendHeldAbort();
    m_waitInStep = isProgStep;
    onWaitTrigger();
}

void Program::onStateRun()
{
    platform::assertOwnThread(this);
    setRunState(Running);
    sendHeldAbort();
    onTrigger();
}

void Program::onStatePause()
{
    platform::assertOwnThread(this);
    setRunState(Suspended);
    sendHeldAbort();
    zo4882::s_statOper.setCondition(OperSuspended, 1);
}

// restarted means the controller has restarted steady operation itself, so only the writes below
// are transferred and the load is left as it is. Otherwise the last step's words of the stopping
// node (address) are written back when that step is enabled. Steady operation then restarts and
// the load is switched to the last step's output or to its state before the run.
void Program::onStateIdle(unsigned address, bool restarted)
{
    platform::assertOwnThread(this);
    // A disabled last step leaves the settings in force before the run: nothing is written
    // back, and the load returns to its state at the start. One engine step to the restart: a
    // start from another session (its second half hands the writer the program's root and
    // command) comes wholly before or wholly after it.
    EngineStep step;
    const bool last = !restarted && steps()->laststepState();
    bool found = false;
    StopWords words;
    if (last) {
        // The stopping node's words are copied under the program step mutex, taken after the
        // engine mutex as the lock order has it.
        const bool selected = steps()->programObject() != nullptr;
        platform::OrderedLocker steps(&ioc::ProgramStep::treeMutex());
        const ioc::ProgramStep *s = selected ? ioc::ProgramStep::programStepInfo(address) : nullptr;
        if (s) {
            found = true;
            // The first word lands in slewOrCcLimit, which writeBack() reads as the
            // current-protection word.
            words = { s->slewRate(), s->cvLimit(), s->cp(), s->uvp(), s->operate() };
        }
    }
    m_state.setProgramRunState(KeywordBridge_IdleWtgRun::values(Idle));
    if (found && m_basic)
        writeBack(words);
    m_writer->setCutoffFlagLatch();
    if (m_acquire && m_acquire->getIntegralGate() == IntegralGateProgramRun)
        m_writer->setDataIntegralGate(ioc::IoControl::DataIntegralGate(0));
    m_writer->setProgTriggerDelay(0);
    m_writer->setTranTriggerSource(ioc::IoControl::ttsImmediate);
    // Steady operation restarts before the load is switched: an idle controller reports no load
    // state, and this thread (the panel's) does not wait for the report. An abort of the run is
    // complete once the status object has the load as the end leaves it: OUTP? reads it there.
    bool abortFollowsLoad = false;
    if (restarted) {
        m_writer->transfer();
    } else {
        restartSteadyOperation();
        if (m_basic) {
            // A pending abort's serial, or 0. A non-zero serial makes the abort complete only when
            // the load switch reports back, so a following OUTP? reads the load as the run's end
            // leaves it.
            const unsigned abort = abortEndingWithRun();
            LoadSwitch::Done loadTaken;
            if (abort != 0) {
                // The QPointer drops the callback's work when this object is gone before the load
                // switch reports.
                loadTaken = [self = QPointer<Program>(this), abort](SCPIERR_T) {
                    if (self)
                        self->finishAbort(abort);
                };
            }
            abortFollowsLoad = abort != 0;
            m_basic->loadSwitch().requestOutput(
                last ? steps()->laststepOutput() : m_loadBeforeRun.load(),
                loadTaken,
                m_abortBoundMs);
        }
    }
    onComplete();
    step.unlock();
    // With no load switch to wait for (restarted, no Basic, or no pending abort), any pending
    // abort completes here.
    if (!abortFollowsLoad)
        finishAbort(0);
}

// Returns the newest serial while an abort is pending, and 0 otherwise; either way the hold is
// dropped.
unsigned Program::abortEndingWithRun()
{
    platform::OrderedLocker lock(&m_abortMutex);
    // The run is over: an abort held for its first report no longer goes out.
    m_abortOnStart = false;
    return m_abortPending ? m_abortSerial : 0;
}

// Chooses TranPulseInit when the Pulse flag is set, else TranSineInit when Sine is set, else Tran.
// The command goes through Basic when there is one, and straight to the command register
// otherwise.
void Program::restartSteadyOperation()
{
    const ioc::IoControl::ProgramCommand restart = m_state.flag(LoadState::Pulse)
        ? ioc::IoControl::TranPulseInit
        : m_state.flag(LoadState::Sine) ? ioc::IoControl::TranSineInit
                                        : ioc::IoControl::Tran;
    if (m_basic) {
        m_basic->restartSteady(restart);
    } else {
        m_writer->progCommand(restart, ioc::IoControl::ViaCommandRegister);
        m_writer->transfer();
    }
}

// Level and slew rate come from the last step settings; the limits come from the node's words.
// Each word is turned into a real value through the map of the current range: the current range
// for OCP, the voltage range for the CV limit and UVP, the power range for OPP. Each mode writes
// its own level and only the limits listed for it.
void Program::writeBack(const StopWords &w)
{
    Basic &b = *m_basic;
    const int i = int(m_state.currentRange());
    const int v = int(m_state.voltageRange());
    const int p = m_state.powerRange();
    auto real = [](const QMap<int, BoundValue> &map, int range, quint32 word) {
        return ModelInformation::rangeValue(map, range).toRealValueEx(word);
    };
    const double level = steps()->laststepLevel();
    const double slew = steps()->laststepSlewrate();
    const updateTiming t = UpdateIfChanged;
    using Protection = Basic::Protection;
    auto voltage = [&] {
        b.setRealLevel(Mode::CV, real(m_info->voltageMap(), v, w.cvLimit), t);
    };
    auto opp = [&] {
        b.setRealProtectionLevel(Protection::Power, real(m_info->oppMap(), p, w.cp), t);
        b.setProtectionTripState(Protection::Power, w.operate & OpTripBit);
    };
    auto ocp = [&] {
        b.setRealProtectionLevel(
            Protection::Current, real(m_info->ocpMap(), i, w.slewOrCcLimit), t);
        b.setProtectionTripState(Protection::Current, w.operate & OcTripBit);
    };
    switch (int(m_state.functionMode())) {
    case 0: // CC
        b.setRealLevel(Mode::CC, level, t);
        b.setRealCurrentSlewRateLevel(slew, t);
        voltage();
        opp();
        break;
    case 1: // CR
        b.setRealLevel(Mode::CR, level, t);
        voltage();
        opp();
        ocp();
        break;
    case 2: // CV
        b.setRealLevel(Mode::CV, level, t);
        opp();
        ocp();
        break;
    case 3: // CP
        b.setRealLevel(Mode::CP, level, t);
        ocp();
        break;
    default: // ARB keeps its settings
        break;
    }
    b.setRealVoltageProtectionLevel(real(m_info->uvpMap(), v, w.uvp), t);
    // For example, operate with AddCvBit set and UvpBit clear turns voltage protection on and sets
    // its trip state to false. With both clear it is off and its trip state true.
    b.setVoltageProtectionState(w.operate & (AddCvBit | UvpBit));
    b.setVoltageProtectionTripState(!(w.operate & AddCvBit), t);
}

// The controller's address is turned into a step number through the steps model, kept and
// announced.
void Program::onTransientAddressChange(unsigned address)
{
    platform::assertOwnThread(this);
    const unsigned step = steps()->convertAddress2Step(address);
    m_transientStep = step;
    Q_EMIT transientStepChanged(step);
}

void Program::onTransientLoopChange(unsigned loop)
{
    platform::assertOwnThread(this);
    m_transientLoop = loop;
    Q_EMIT transientLoopChanged(loop);
}

void Program::onFunctionModeChange(SourceMode mode, bool)
{
    platform::assertOwnThread(this);
    m_programsModel->loadDirectory(physicalProrgamPath(mode));
}

// In this object's thread the change is applied at once, and the reports kept from other threads
// are dropped as older. From another thread only the newest mode is kept; cvOption is not kept,
// since onFunctionModeChange() does not use it.
void Program::reportFunctionMode(SourceMode mode, bool cvOption)
{
    if (QThread::currentThread() == thread()) {
        {
            // Reports of another thread still kept are older than this one.
            platform::OrderedLocker lock(&m_reportMutex);
            m_reportedMode.reset();
            m_rangeReported = false;
        }
        onFunctionModeChange(mode, cvOption);
        return;
    }
    keepReport([this, mode] {
        m_reportedMode = mode;
    });
}

// In this object's thread the programs object is deleted at once. From another thread only a flag
// is kept, so several range changes before the queued call lead to one deletion.
void Program::reportRangeChange()
{
    if (QThread::currentThread() == thread()) {
        m_programsModel->deleteProgramsObject();
        return;
    }
    keepReport([this] {
        m_rangeReported = true;
    });
}

// Queues at most one applyReports() until it runs. For example, three reports before it runs lead
// to a single call, which applies the newest mode.
void Program::keepReport(const std::function<void()> &keep)
{
    {
        platform::OrderedLocker lock(&m_reportMutex);
        keep();
        if (std::exchange(m_reportsPosted, true))
            return;
    }
    QMetaObject::invokeMethod(this, &Program::applyReports, Qt::QueuedConnection);
}

// Takes and clears the kept reports under the mutex, then applies them outside it. A kept mode
// change is applied instead of a kept range change, not as well as it.
void Program::applyReports()
{
    platform::assertOwnThread(this);
    std::optional<SourceMode> mode;
    bool range = false;
    {
        platform::OrderedLocker lock(&m_reportMutex);
        mode = std::exchange(m_reportedMode, std::nullopt);
        range = std::exchange(m_rangeReported, false);
        m_reportsPosted = false;
    }
    if (mode)
        onFunctionModeChange(*mode, false);
    else if (range)
        m_programsModel->deleteProgramsObject();
}

void Program::onCurrRangeChange(SourceCurrentRange, SourceCurrentRange)
{
    platform::assertOwnThread(this);
    m_programsModel->deleteProgramsObject();
}

void Program::onVoltRangeChange(SourceVoltageRange)
{
    platform::assertOwnThread(this);
    m_programsModel->deleteProgramsObject();
}

// Lists every subdirectory below dir, depth first. Names are sorted case-insensitively and
// symbolic links are skipped. Each path is relative and starts with '/', so A holding B gives "/A"
// and then "/A/B". Starting at depth 1, directories down to MaxDepth levels are listed.
void Program::listDirectory(
    const QString &dir, const QString &relative, QStringList *paths, int depth)
{
    if (depth > ProgramsModel::MaxDepth)
        return;
    // dir + relative is a board path, mapped through BoardPath before QDir reads it.
    const QStringList names = QDir(platform::BoardPath::map(dir + relative))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                      QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        const QString path = relative + QLatin1Char('/') + name;
        paths->append(path);
        listDirectory(dir, path, paths, depth + 1);
    }
}

QStringList Program::list() const
{
    platform::assertOwnThread(this);
    QStringList paths;
    // Lists below the programs model's directory for the current mode, from depth 1.
    listDirectory(m_programsModel->programPath(), QString(), &paths, 1);
    return paths;
}

} // namespace vek
