#include "ioc/WriterLink.h"

#include <optional>
#include <utility>

namespace ioc {

namespace {

quint32 low32(quint64 v)
{
    return quint32(v & 0xFFFFFFFFu);
}

quint32 high32(quint64 v)
{
    return quint32(v >> 32);
}

// words (write units back to back) without the units of which queue holds a later copy.
QVector<quint32> withoutPending(const QVector<quint32> &words, const StepQueue &queue)
{
    QVector<quint32> kept;
    kept.reserve(words.size());
    for (int i = 0; i < words.size();) {
        const int length = StepQueue::unitLength(words, i);
        const int size = length > 0 ? length : words.size() - i;
        if (length == 0 || !queue.holds(StepQueue::keyOf(words.at(i), words.at(i + 1))))
            kept += words.mid(i, size);
        i += size;
    }
    return kept;
}

// Lets go of a mutex taken with tryLock() at the end of the scope.
class Adopted
{
public:
    explicit Adopted(platform::OrderedMutex &mutex)
        : m_mutex(mutex)
    { }
    ~Adopted() { m_mutex.unlock(); }
    Adopted(const Adopted &) = delete;
    Adopted &operator=(const Adopted &) = delete;

private:
    platform::OrderedMutex &m_mutex;
};

} // namespace

// reply, done and abandoned are guarded by the link's m_replyMutex.
struct WriterLink::RegisterRequest
{
    quint32 address = 0;
    qint32 value = 0;
    qint32 reply = 0;
    bool done = false;
    bool abandoned = false; // the reader timed out; not sent when still queued
};

WriterLink::WriterLink(LinkState &state, const LinkTiming &timing)
    : IoControl(state, timing)
{ }

WriterLink::~WriterLink()
{
    retire();
}

void WriterLink::wakeWaiters()
{
    m_wakeCond.wakeAll();
    m_transferSentCond.wakeAll();
    m_registerRoomCond.wakeAll();
}

// --- Setters ---

void WriterLink::progCommand(ProgramCommands cmd, TransferMode mode)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    const quint32 value = quint32(cmd) & Command::ProgramMask;
    if (mode == ViaProgramGroup)
        m_programCommand |= value;
    else
        m_commandRegister |= value;
    m_preProgramCommand = quint32(cmd);
}

bool WriterLink::abortRun()
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    // The transient state once everything given so far has been sent: the state in force, the
    // changes given and waiting for their exchange, then the command not yet transferred.
    int state = m_state.m_initTranState;
    for (const QVector<TranChange> *changes : { &m_tranInFlight, &m_tranChanges }) {
        for (const TranChange &c : *changes) {
            if (c.state >= 0)
                state = c.state;
        }
    }
    const TranChange pending = tranChangeOf(m_preProgramCommand, true);
    if (pending.state >= 0)
        state = pending.state;
    if (state != TranStateInit && state != TranStateProgram)
        return false;
    m_programCommand |= quint32(TranAbort) & Command::ProgramMask;
    m_preProgramCommand = quint32(TranAbort);
    return true;
}

WriterLink::TranChange WriterLink::tranChangeOf(quint32 command, bool immediate)
{
    // A combination of commands matches no case and changes no transient state.
    switch (command) {
    case Tran:
        return { TranStateSteady, NotifyNone };
    case TranInit:
        return { TranStateInit, immediate ? NotifyInit : NotifyWtg };
    case TranProgInit:
        return { TranStateProgram, immediate ? NotifyInit : NotifyWtg };
    case TranPulseInit:
        return { TranStatePulse, NotifyNone };
    case TranSineInit:
        return { TranStateSine, NotifyNone };
    case TranPause:
        return { -1, NotifyPause };
    case TranResume:
        return { -1, NotifyResume };
    case TranWakeup:
        return { -1, NotifyWakeup };
    default:
        return {};
    }
}

void WriterLink::busCommand()
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_programCommand |= Command::BusTrigger;
}

void WriterLink::integralCommand(IntegralCommnd c)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_programCommand |= quint32(c) & Command::IntegralMask;
}

void WriterLink::setTriggerBits(quint32 mask, bool on)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_triggerWord = withBits(m_triggerWord, mask, on);
}

void WriterLink::setModeBits(quint32 mask, bool on)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_modeExt = withBits(m_modeExt, mask, on);
}

void WriterLink::msyncCommand(bool on)
{
    setTriggerBits(Trigger::MSyncCommand, on);
}

void WriterLink::setDataIntegralGate(DataIntegralGate g)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_triggerWord = (m_triggerWord & ~Trigger::IntegralGateMask) | (g & Trigger::IntegralGateMask);
}

void WriterLink::setDataIntegralGateAutoResetState(bool on)
{
    setTriggerBits(Trigger::IntegralAutoReset, on);
}

void WriterLink::setOutputMSyncState(bool on)
{
    setTriggerBits(Trigger::OutputMSync | Trigger::MSyncPriority, on);
}

void WriterLink::setAcquireMSyncState(bool on)
{
    setTriggerBits(Trigger::AcquireMSync, on);
}

void WriterLink::setTransientMSyncState(bool on)
{
    setTriggerBits(Trigger::TransientMSync, on);
}

void WriterLink::setPriorityMSyncState(bool on)
{
    setTriggerBits(Trigger::MSyncPriority, on);
}

void WriterLink::setTranTriggerSource(TrigTransientSources sources)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_triggerWord = (m_triggerWord & ~Trigger::TransientSourceMask)
        | (quint32(sources) & Trigger::TransientSourceMask);
}

void WriterLink::setAcqTriggerSource(TrigAcquireSources sources)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_triggerWord = (m_triggerWord & ~Trigger::AcquireSourceMask)
        | (quint32(sources) & Trigger::AcquireSourceMask);
}

void WriterLink::setAcqTriggerIntervalState(bool on)
{
    setTriggerBits(Trigger::AcqTimerOn, on);
}

void WriterLink::setProgTriggerDelay(uint us)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_progTrigDelay = us;
}

void WriterLink::setAcqTriggerDelay(uint counts)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_acqTrigDelay = counts;
}

int WriterLink::setAcqTriggerCount(uint records)
{
    if (records < 1 || records > uint(TraceAreaRecords))
        return ErrOutOfRange;
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_state.m_trigCount = records;
    return 0;
}

void WriterLink::setAcqTriggerTimer(uint counts)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_acqTrigTimer = counts;
}

void WriterLink::setSensApertureCount(uint counts)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_senseAperture = counts;
}

void WriterLink::setSineFrequency(uint code)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_sineFrequency = code;
}

void WriterLink::setSineAmplitude(uint code)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_sineAmplitude = code;
}

void WriterLink::setCutOffVoltageState(bool on)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_cutoffState = withBits(m_cutoffState, Cutoff::VoltageOn, on);
}

void WriterLink::setCutOffElapsedTimeState(bool on)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_cutoffState = withBits(m_cutoffState, Cutoff::ElapsedTimeOn, on);
}

void WriterLink::setCutOffCapacityState(bool on)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_cutoffState = withBits(m_cutoffState, Cutoff::CapacityOn, on);
}

void WriterLink::setCutOffEnergyState(bool on)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_cutoffState = withBits(m_cutoffState, Cutoff::EnergyOn, on);
}

void WriterLink::setCutOffVoltage(uint count)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_cutoffVoltage = count;
}

void WriterLink::setCutOffElapsedTime(quint64 us)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_cutoffTime = us;
}

quint64 WriterLink::cutOffElapsedTime() const
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    return m_cutoffTime;
}

bool WriterLink::cutOffElapsedTimeState() const
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    return (m_cutoffState & Cutoff::ElapsedTimeOn) != 0;
}

quint32 WriterLink::cutOffState() const
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    return m_cutoffState;
}

uint WriterLink::cutOffVoltage() const
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    return m_cutoffVoltage;
}

qint64 WriterLink::cutOffCapacity() const
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    return m_cutoffCapacity;
}

qint64 WriterLink::cutOffEnergy() const
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    return m_cutoffEnergy;
}

uint WriterLink::sineFrequency() const
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    return m_sineFrequency;
}

void WriterLink::setCutOffCapacity(qint64 counts)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_cutoffCapacity = counts;
}

void WriterLink::setCutOffEnergy(qint64 counts)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_cutoffEnergy = counts;
}

void WriterLink::setFunctionMode(FunctionMode mode)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_modeExt = combineFunctionMode(m_modeExt, mode);
}

void WriterLink::setSoftStartTime(quint32 code)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_modeExt = combineSoftStartTime(m_modeExt, code);
}

void WriterLink::setArbResponseTime(quint32 code)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_modeExt = combineArbResponseTime(m_modeExt, code);
}

void WriterLink::setRefExternal(bool on)
{
    setModeBits(ModeField::RefExternal, on);
}

void WriterLink::setCvExternal(bool on)
{
    setModeBits(ModeField::CvExternal, on);
}

void WriterLink::setAddExternal(bool on)
{
    setModeBits(ModeField::AddExternal, on);
}

void WriterLink::setRemoteSens(bool on)
{
    setModeBits(ModeField::RemoteSense, on);
}

void WriterLink::setExtIOOE(bool on)
{
    setModeBits(ModeField::ExtIoOutput, on);
}

void WriterLink::setCvFastResponse(bool on)
{
    setModeBits(ModeField::CvFastResponse, on);
}

void WriterLink::setCrFastResponse(bool on)
{
    setModeBits(ModeField::CrFastResponse, on);
}

void WriterLink::setVoltageRange(VoltageRange range)
{
    setModeBits(ModeField::VoltageRangeLow, range == VoltageLow);
}

void WriterLink::setCurrentRange(CurrentRange range, bool settle)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_modeExt =
        (m_modeExt & ~ModeField::CurrentRangeMask) | (quint32(range) & ModeField::CurrentRangeMask);
    if (settle)
        m_rangeSettle = true;
}

void WriterLink::setProgramCalData()
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_calCommand |= Command::CalStore;
}

void WriterLink::setCopyCalData()
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_calCommand |= Command::CalCopy;
}

void WriterLink::setCutoffFlagLatch()
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_alarm |= Command::AlarmLatchCutoff;
}

void WriterLink::clearCutoffFlagLatch()
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_alarm |= Command::AlarmReleaseLatch;
}

void WriterLink::clearCutoff()
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_alarm |= Command::AlarmClearCutoff;
}

void WriterLink::setWatchDogAlarm()
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_alarm |= Command::AlarmWatchdog;
}

void WriterLink::clearAlarm()
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_alarm |= Command::AlarmClear;
}

// --- Sending ---

void WriterLink::transfer()
{
    {
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        // Every word the writer sends, by group in the controller's order. A level word is sent
        // when it differs from its image. A one-shot word (pending != null) accumulates into
        // its image until sent, so a command given while an earlier one is still on its way
        // (or being retried) is not overwritten.
        struct GroupWord
        {
            Group group;
            quint32 *image;
            quint32 level;
            quint32 *pending;
        };
        quint32 *const program = m_programImage.data();
        quint32 *const trigger = m_triggerImage.data();
        quint32 *const sine = m_sineImage.data();
        quint32 *const cutoff = m_cutoffImage.data();
        const GroupWord words[] = {
            { GroupProgram, &program[0], m_programRoot, nullptr },
            { GroupProgram, &program[1], 0, &m_programCommand },
            { GroupCommand, &m_commandImage, 0, &m_commandRegister },
            { GroupTrigger, &trigger[0], m_triggerWord, nullptr },
            { GroupTrigger, &trigger[1], m_progTrigDelay, nullptr },
            { GroupTrigger, &trigger[2], m_acqTrigDelay, nullptr },
            { GroupTrigger, &trigger[3], m_state.m_trigCount, nullptr },
            { GroupTrigger, &trigger[4], m_acqTrigTimer, nullptr },
            { GroupTrigger, &trigger[5], m_senseAperture, nullptr },
            { GroupSine, &sine[0], m_sineFrequency, nullptr },
            { GroupSine, &sine[1], m_sineAmplitude, nullptr },
            { GroupCutoff, &cutoff[0], m_cutoffState, nullptr },
            { GroupCutoff, &cutoff[1], m_cutoffVoltage, nullptr },
            { GroupCutoff, &cutoff[2], low32(m_cutoffTime), nullptr },
            { GroupCutoff, &cutoff[3], high32(m_cutoffTime), nullptr },
            { GroupCutoff, &cutoff[4], low32(quint64(m_cutoffCapacity)), nullptr },
            { GroupCutoff, &cutoff[5], high32(quint64(m_cutoffCapacity)), nullptr },
            { GroupCutoff, &cutoff[6], low32(quint64(m_cutoffEnergy)), nullptr },
            { GroupCutoff, &cutoff[7], high32(quint64(m_cutoffEnergy)), nullptr },
            { GroupMode, &m_modeImage, m_modeExt, nullptr },
            { GroupCal, &m_calImage, 0, &m_calCommand },
            { GroupAlarm, &m_alarmImage, m_alarm, nullptr },
        };
        for (const GroupWord &w : words) {
            if (w.pending) {
                if (*w.pending == 0)
                    continue;
                *w.image |= *w.pending;
                *w.pending = 0;
            } else if (*w.image != w.level) {
                *w.image = w.level;
            } else {
                continue;
            }
            m_changed |= w.group;
        }

        // The change waits for the writer's exchange that carries the command (applyTranChanges()), so a
        // status word read before the command never carries the new state.
        const TranChange change = tranChangeOf(m_preProgramCommand, m_triggerWord & ttsImmediate);
        if (change.state >= 0 || change.notify != NotifyNone)
            m_tranChanges.append(change);
        m_preProgramCommand = 0;
        ++m_transfersGiven;
        m_work = true;
        m_wakeCond.wakeAll();
    }
}

bool WriterLink::waitTransferred()
{
    return waitSent(m_transfersGiven, m_transfersSent, m_transferSentCond);
}

void WriterLink::transferProgram(quint32 rootAddress, const QVector<StepMessage> &messages)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_programRoot = rootAddress;
    m_stepQueue.append(messages);
    ++m_stepsGiven;
    m_work = true;
    m_wakeCond.wakeAll();
}

void WriterLink::transferArbitary(const QVector<unsigned int> &table)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_arbTable = table;
    m_work = true;
    m_wakeCond.wakeAll();
}

int WriterLink::setRegisterData(quint32 address, qint32 value)
{
    auto request = std::make_shared<RegisterRequest>();
    request->address = address;
    request->value = value;
    const QDeadlineTimer deadline(m_timing.replyTimeoutMs);
    std::optional<platform::OtherThreadWait> forRoom;
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    // Only a running writer makes room (never its own thread by waiting).
    while (m_registerQueue.size() >= MaxQueuedRegisters && QThread::currentThread() != this
        && isRunning() && !m_stop) {
        if (!forRoom) {
            lock.unlock();
            forRoom.emplace(this, "room in the register queue");
            lock.relock();
            continue;
        }
        m_work = true;
        m_wakeCond.wakeAll();
        if (!m_state.m_shadowMutex.wait(m_registerRoomCond, deadline))
            return ErrTimeout;
    }
    m_registerQueue.append(request);
    return 0;
}

int WriterLink::readRegister(quint32 address, qint32 *value)
{
    return readRegister(address, value, QDeadlineTimer(m_timing.replyTimeoutMs));
}

int WriterLink::readRegister(quint32 address, qint32 *value, QDeadlineTimer deadline)
{
    if (!(address & Address::ReadBit))
        return ErrIllegalValue;
    if (QThread::currentThread() == this)
        return ErrTimeout;
    platform::OtherThreadWait wait(this, "register reply");
    auto request = std::make_shared<RegisterRequest>();
    request->address = address;
    {
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        m_registerQueue.append(request);
        m_work = true;
        m_wakeCond.wakeAll();
    }

    platform::OrderedLocker lock(&m_replyMutex);
    while (!request->done && m_replyMutex.wait(m_replyCond, deadline)) { }
    if (!request->done) {
        request->abandoned = true;
        return ErrTimeout;
    }
    *value = request->reply;
    return 0;
}

void WriterLink::beginTakeBack()
{
    ++m_takeBacksBegun;
}

void WriterLink::endTakeBack()
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    ++m_takeBacksEnded;
    // A clear the catch-up held back goes in the next cycle.
    m_work = true;
    m_wakeCond.wakeAll();
}

int WriterLink::pendingSteps() const
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    return m_stepQueue.size();
}

int WriterLink::pendingRegisters() const
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    return m_registerQueue.size();
}

// --- Thread ---

void WriterLink::run()
{
    bool calCleared = false;
    {
        // The controller takes no other exchange during the pause after it: the port stays
        // held through it, the shadow registers are free for the setters.
        platform::OrderedLocker spi(&m_state.m_spiMutex);
        calCleared = exchangeLocked(writeUnit(Address::CalCommand, { 0 }), nullptr) == 0;
        if (calCleared)
            QThread::msleep(ulong(m_timing.calStartPauseMs));
    }
    if (calCleared) {
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        // A calibration command given before the start is still to be sent.
        if (m_calImage == 0)
            m_changed &= ~GroupCal;
    }
    reportLinkError();

    bool retry = false;
    while (!m_stop) {
        bool woken = false;
        {
            platform::OrderedLocker lock(&m_state.m_shadowMutex);
            while (!m_stop && !m_work) {
                if (!retry)
                    m_state.m_shadowMutex.wait(m_wakeCond);
                else if (!m_state.m_shadowMutex.wait(
                             m_wakeCond, QDeadlineTimer(m_timing.writerRetryMs)))
                    break;
            }
            if (m_stop)
                break;
            woken = m_work;
            m_work = false;
        }
        retry = !writerCycle();
        drainNotices();
        reportLinkError();
        if (woken)
            emitStatusNow();
    }
    m_stop = false;
}

// Sends what is marked, in the controller's order. Stops at the first failed exchange and
// marks it and everything after it again, so that the retry sends them in the same order.
// Every exchange runs with the shadow registers free: the setters of every thread (the
// panel's among them) and transfer() go on meanwhile, and what they mark waits for the next
// cycle.
bool WriterLink::writerCycle()
{
    Cycle cycle;
    // The mode word goes alone, ahead of the rest of the cycle. The analogue stage settles
    // after a mode change, longer after a range change, before anything else is sent; a mode
    // word marked meanwhile goes out ahead again. The rest is taken with the last look.
    for (;;) {
        quint32 mode = 0;
        bool rangeSettle = false;
        {
            platform::OrderedLocker lock(&m_state.m_shadowMutex);
            if (!takeModeWord(&mode, &rangeSettle)) {
                takeCycle(&cycle);
                break;
            }
        }
        if (!sendModeWord(mode, rangeSettle))
            return false;
    }

    // The queue as taken costs its length to read: done with the shadow registers free.
    cycle.steps = std::exchange(cycle.taken, StepQueue()).messages();

    // A partial block is not sent.
    const int blocks = cycle.arbTable.size() / Words::ArbBlock;
    for (int k = 0; k < blocks; ++k) {
        platform::OrderedLocker spi(&m_state.m_spiMutex);
        if (!sendArbBlockLocked(cycle.arbTable, k)) {
            spi.unlock();
            return giveBack(&cycle);
        }
    }
    cycle.arbTable.clear();

    if (!sendSteps(&cycle))
        return giveBack(&cycle);
    if ((cycle.leftOut || (cycle.changed & GroupAlarm)) && !catchUp(&cycle))
        return giveBack(&cycle);

    if (!sendGroups(&cycle))
        return giveBack(&cycle);
    applyTranChanges(&cycle);
    {
        // Every transfer() counted when the cycle was taken is sent.
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        m_transfersSent = qMax(m_transfersSent, cycle.given);
        m_transferSentCond.wakeAll();
    }

    while (!cycle.registers.isEmpty()) {
        const std::shared_ptr<RegisterRequest> r = cycle.registers.first();
        const bool read = r->address & Address::ReadBit;
        bool abandoned = false;
        if (read) {
            platform::OrderedLocker reply(&m_replyMutex);
            abandoned = r->abandoned;
        }
        if (!abandoned) {
            QVector<quint32> rx;
            if (exchange(writeUnit(r->address, { quint32(r->value) }), read ? &rx : nullptr) != 0)
                return giveBack(&cycle);
            if (read) {
                platform::OrderedLocker reply(&m_replyMutex);
                r->reply = qint32(rx.value(2));
                r->done = true;
                m_replyCond.wakeAll();
            }
        }
        cycle.registers.removeFirst();
    }
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    if (!m_registerQueue.isEmpty())
        m_work = true; // what the cycle left for the next
    return true;
}

bool WriterLink::sendSteps(Cycle *cycle)
{
    int sent = 0;
    bool ok = true;
    for (StepMessage &m : cycle->steps) {
        if (m.statusRead) {
            platform::OrderedLocker tran(&m_state.m_tranInitMutex);
            ok = reportStatusRead();
        } else {
            ok = sendStepMessage(&m.words, cycle->stepsGiven, &cycle->leftOut);
        }
        if (!ok)
            break;
        ++sent;
    }
    cycle->steps.remove(0, sent);
    return ok;
}

bool WriterLink::takePortWithShadow(platform::OrderedLocker *shadow)
{
    if (m_state.m_spiMutex.tryLock())
        return true;
    shadow->unlock();
    platform::OrderedLocker port(&m_state.m_spiMutex); // until its holder is done with it
    return false;
}

// A record given again since the cycle was taken (the load bit a switch took back while the
// port was busy or the link silent) is left out here; its later copy goes in the catch-up.
// The look and the port are taken in one hold of the shadow registers: nothing given after it.
bool WriterLink::sendStepMessage(QVector<quint32> *words, quint64 taken, bool *leftOut)
{
    for (;;) {
        if (m_stepsGiven.load() == taken) {
            platform::OrderedLocker spi(&m_state.m_spiMutex);
            if (m_stepsGiven.load() == taken)
                return exchangeLocked(*words, nullptr) == 0;
            continue; // given meanwhile: look
        }
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        if (!takePortWithShadow(&lock))
            continue;
        Adopted port(m_state.m_spiMutex);
        const int before = words->size();
        *words = withoutPending(*words, m_stepQueue);
        *leftOut = *leftOut || words->size() != before;
        lock.unlock();
        return words->isEmpty() || exchangeLocked(*words, nullptr) == 0;
    }
}

// Later copies of left-out records (a program root must find them) and the records of a switch
// (its cut-off clear lifts the hold onto them) go before the rest of the cycle. Taken with the
// port held, so nothing given before this look falls behind; status reads go after the clear.
// A mode word and an arbitrary table given since the cycle was taken go first, as the next
// cycle would send them: the records given after them are meant for them. A take-back begun
// since the take takes back what the cut-off clear would let on: the clear waits for the next
// cycle, which sends the take-back's records first (the other alarm commands go now).
bool WriterLink::catchUp(Cycle *cycle)
{
    quint32 held = 0; // the alarm command held back for the next cycle
    for (;;) {
        quint32 mode = 0;
        bool rangeSettle = false;
        {
            platform::OrderedLocker lock(&m_state.m_shadowMutex);
            while (!takePortWithShadow(&lock))
                lock.relock();
            Adopted port(m_state.m_spiMutex);
            if (!takeModeWord(&mode, &rangeSettle)) {
                StepQueue taken = std::exchange(m_stepQueue, StepQueue());
                const QVector<quint32> table = std::exchange(m_arbTable, {});
                cycle->stepsGiven = m_stepsGiven.load();
                const quint64 takeBacks = m_takeBacksEnded;
                lock.unlock();
                if (!sendCaughtUpLocked(cycle, table, taken.messages()))
                    return false;
                // The look and the clear in one hold of the port: a take-back begun after the
                // look finds the clear on its way.
                if (m_takeBacksBegun.load() != takeBacks && (cycle->changed & GroupAlarm))
                    held = cycle->alarm & Command::AlarmClearCutoff;
                if (!sendAlarmLocked(cycle, held))
                    return false;
                break;
            }
        }
        if (!sendModeWord(mode, rangeSettle))
            return false;
    }
    if (held != 0) {
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        m_alarmImage |= held;
        m_alarm |= held;
        m_changed |= GroupAlarm;
    }
    cycle->leftOut = false;
    return sendSteps(cycle);
}

bool WriterLink::sendCaughtUpLocked(
    Cycle *cycle, const QVector<quint32> &table, const QVector<StepMessage> &messages)
{
    bool ok = true;
    for (int k = 0; ok && k < table.size() / Words::ArbBlock; ++k)
        ok = sendArbBlockLocked(table, k);
    if (!ok)
        cycle->arbTable = table;
    int sent = 0;
    bool read = false;
    for (; ok && sent < messages.size(); ++sent) {
        const StepMessage &m = messages.at(sent);
        if (!m.statusRead && exchangeLocked(m.words, nullptr) != 0) {
            ok = false;
            break;
        }
        read = read || m.statusRead;
    }
    cycle->steps = messages.mid(sent);
    if (read) // after the clear
        cycle->steps.append(StepMessage { true, {} });
    return ok;
}

bool WriterLink::sendAlarmLocked(Cycle *cycle, quint32 held)
{
    if (!(cycle->changed & GroupAlarm))
        return true;
    const quint32 command = cycle->alarm & ~held;
    if (command != 0 && exchangeLocked(writeUnit(Address::AlarmCommand, { command }), nullptr) != 0)
        return false;
    cycle->changed &= ~GroupAlarm;
    return true;
}

bool WriterLink::sendArbBlockLocked(const QVector<quint32> &table, int k)
{
    // The controller takes a block only when it arrives twice.
    const QVector<quint32> unit = writeUnit(
        Address::ArbBlock + 128u * quint32(k), table.mid(k * Words::ArbBlock, Words::ArbBlock));
    return exchangeLocked(unit, nullptr) == 0 && exchangeLocked(unit, nullptr) == 0;
}

bool WriterLink::takeModeWord(quint32 *mode, bool *rangeSettle)
{
    if (!(m_changed & GroupMode))
        return false;
    m_changed &= ~GroupMode;
    *mode = m_modeImage;
    *rangeSettle = std::exchange(m_rangeSettle, false);
    return true;
}

bool WriterLink::sendModeWord(quint32 mode, bool rangeSettle)
{
    if (exchange(writeUnit(Address::ModeWord, { mode }), nullptr) != 0) {
        platform::OrderedLocker lock(&m_state.m_shadowMutex);
        m_changed |= GroupMode;
        m_rangeSettle = m_rangeSettle || rangeSettle;
        return false;
    }
    QThread::msleep(ulong(m_timing.modeWordWaitMs + (rangeSettle ? m_timing.rangeSettleMs : 0)));
    return true;
}

// Caller holds the shadow-register mutex. The one-shot words and the queues go into the cycle
// (what is given from now on starts afresh); the level words are copied, their images stay.
void WriterLink::takeCycle(Cycle *cycle)
{
    cycle->changed = std::exchange(m_changed, 0);
    cycle->arbTable = std::exchange(m_arbTable, {});
    cycle->taken = std::exchange(m_stepQueue, StepQueue());
    cycle->stepsGiven = m_stepsGiven.load();
    if (cycle->changed & GroupAlarm) {
        cycle->alarm = std::exchange(m_alarmImage, 0);
        m_alarm &= ~cycle->alarm;
    }
    cycle->program = m_programImage;
    m_programImage[1] = 0;
    cycle->command = std::exchange(m_commandImage, 0);
    cycle->trigger = m_triggerImage;
    cycle->sine = m_sineImage;
    cycle->cutoff = m_cutoffImage;
    cycle->cal = std::exchange(m_calImage, 0);
    cycle->tranChanges = std::exchange(m_tranChanges, {});
    m_tranInFlight = cycle->tranChanges;
    // At most a full queue: what a failed cycle gives back and what came meanwhile stay
    // within twice the bound, and its writers keep waiting (the rest goes in the next cycle).
    const int registers = qMin(m_registerQueue.size(), int(MaxQueuedRegisters));
    cycle->registers = m_registerQueue.mid(0, registers);
    m_registerQueue.remove(0, registers);
    m_registerRoomCond.wakeAll();
    cycle->given = m_transfersGiven;
}

// After a failed exchange: what the cycle did not send is pending again, ahead of what was
// given meanwhile. A level word is marked again and goes out as it stands by then; a table
// given meanwhile replaces the one not sent. Returns false, for the caller to return.
bool WriterLink::giveBack(Cycle *cycle)
{
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    m_changed |= cycle->changed;
    if (cycle->changed & GroupAlarm) {
        m_alarmImage |= cycle->alarm;
        m_alarm |= cycle->alarm;
    }
    if (cycle->changed & GroupProgram)
        m_programImage[1] |= cycle->program[1];
    if (cycle->changed & GroupCommand)
        m_commandImage |= cycle->command;
    if (cycle->changed & GroupCal)
        m_calImage |= cycle->cal;
    if (m_arbTable.isEmpty())
        m_arbTable = cycle->arbTable;
    m_stepQueue.prepend(cycle->steps);
    m_tranChanges = cycle->tranChanges + m_tranChanges;
    m_tranInFlight.clear();
    m_registerQueue = cycle->registers + m_registerQueue;
    return false;
}

bool WriterLink::sendGroups(Cycle *cycle)
{
    constexpr quint32 groups =
        GroupProgram | GroupTrigger | GroupCommand | GroupSine | GroupCutoff | GroupCal;
    if (!(cycle->changed & groups))
        return true;
    // In the controller's order within one message.
    const struct
    {
        Group group;
        quint32 address;
        QVector<quint32> image;
    } units[] = {
        { GroupProgram, Address::ProgramGroup, cycle->program },
        { GroupTrigger, Address::TriggerGroup, cycle->trigger },
        { GroupCommand, Address::CommandRegister, { cycle->command } },
        { GroupSine, Address::SineGroup, cycle->sine },
        { GroupCutoff, Address::CutoffGroup, cycle->cutoff },
        { GroupCal, Address::CalCommand, { cycle->cal } },
    };
    QVector<quint32> message;
    for (const auto &unit : units) {
        if (cycle->changed & unit.group)
            message += writeUnit(unit.address, unit.image);
    }
    if (exchange(message, nullptr) != 0)
        return false;
    cycle->changed &= ~groups;
    return true;
}

// The commands of the cycle's changes have just been sent. The new state is set under both
// mutexes (abortRun() reads it under the shadow-register one), and the notifications are
// queued under the transient-state lock, so that they go out before any status word read
// under the new state.
void WriterLink::applyTranChanges(Cycle *cycle)
{
    if (cycle->tranChanges.isEmpty())
        return;
    platform::OrderedLocker lock(&m_state.m_shadowMutex);
    platform::OrderedLocker tran(&m_state.m_tranInitMutex);
    for (const TranChange &c : qAsConst(cycle->tranChanges)) {
        if (c.state >= 0)
            m_state.m_initTranState = InitiateTranState(c.state);
        static const Notice::Kind kinds[] = {
            Notice::Init, Notice::Init, Notice::Wtg, Notice::Pause, Notice::Resume, Notice::Wakeup
        };
        if (c.notify != NotifyNone)
            notify({ this, kinds[c.notify] });
    }
    m_tranInFlight.clear();
    lock.unlock();
    // The word the command produced; when this read fails the last word keeps its own state.
    reportStatusRead();
}

// Caller holds tranInitMutex.
bool WriterLink::reportStatusRead()
{
    StatusBlock block;
    if (!statusRead(&block))
        return false;
    m_state.m_status = block.status;
    m_state.m_statusTranState = m_state.m_initTranState;
    notify({ this, Notice::Status, m_state.m_status, m_state.m_initTranState });
    if (block.cutoff != m_state.m_cutoff) {
        m_state.m_cutoff = block.cutoff;
        notify({ this, Notice::Cutoff, block.cutoff });
    }
    return true;
}

void WriterLink::emitStatusNow()
{
    {
        platform::OrderedLocker tran(&m_state.m_tranInitMutex);
        notify({ this, Notice::Status, m_state.m_status, m_state.m_statusTranState });
    }
    drainNotices();
}

void WriterLink::emitNotice(const Notice &n)
{
    switch (n.kind) {
    case Notice::Init:
        emit initOccurred();
        break;
    case Notice::Wtg:
        emit wtgOccurred();
        break;
    case Notice::Pause:
        emit pauseOccurred();
        break;
    case Notice::Resume:
        emit resumeOccurred();
        break;
    case Notice::Wakeup:
        emit wakeupOccurred();
        break;
    default:
        IoControl::emitNotice(n);
        break;
    }
}

} // namespace ioc
