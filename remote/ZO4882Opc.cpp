#include "remote/ZO4882Opc.h"

#include "remote/StatusRegisters.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZO4882ParserDelegate.h"

#include <QObject>

namespace zo4882 {

namespace {

// A wait that has seen *seen of now interrupts: see ZO4882Opc::interruptedSince().
bool stoppedSince(unsigned now, unsigned *seen)
{
    // A clear stops its message before it wakes the waits: a wait that began in between ends
    // on the stop alone.
    if (ZO4882ParserDelegate::parsedMessageStopped())
        return true;
    if (now == *seen)
        return false;
    if (ZO4882ParserDelegate::runningMessageStopped())
        return true;
    *seen = now;
    return false;
}

} // namespace

ZO4882Opc s_opc;

void ZO4882Opc::changeState(ZO_OPC_STATE_ENUM state)
{
    platform::OrderedLocker lock(&m_mutex);
    m_state = state;
    m_changed.wakeAll();
}

ZO_OPC_STATE_ENUM ZO4882Opc::getState() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_state;
}

void ZO4882Opc::initiate(unsigned bits)
{
    platform::OrderedLocker lock(&m_mutex);
    m_pendings |= bits;
    m_completes &= ~bits;
    m_changed.wakeAll();
}

void ZO4882Opc::abort(unsigned bits)
{
    platform::OrderedLocker lock(&m_mutex);
    m_pendings &= ~bits;
    m_completes &= ~bits;
    m_awaitingBusTrigger &= ~bits;
    m_state = OPC_IDLE;
    m_changed.wakeAll();
}

void ZO4882Opc::complete(unsigned bits)
{
    // The event is latched before any waiter can see nothing pending, so that the *ESR? after
    // a *WAI or *OPC? reads it; the status byte's sinks run after the mutex is released.
    ZO_STB_REGISTER::NotifyHold hold;
    platform::OrderedLocker lock(&m_mutex);
    m_pendings &= ~bits;
    m_completes |= bits;
    m_awaitingBusTrigger &= ~bits;
    if (m_pendings == 0) {
        if (m_state == OPC_ARMED && m_completes != 0)
            latchOperationComplete();
        m_state = OPC_IDLE;
    }
    m_changed.wakeAll();
}

void ZO4882Opc::setAwaitingBusTrigger(unsigned bits, bool awaiting)
{
    platform::OrderedLocker lock(&m_mutex);
    if (awaiting)
        m_awaitingBusTrigger |= bits;
    else
        m_awaitingBusTrigger &= ~bits;
    m_changed.wakeAll();
}

void ZO4882Opc::setCompleter(unsigned bits, const QObject *completer)
{
    platform::OrderedLocker lock(&m_mutex);
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (bits & (1u << bit))
            m_completers[bit] = completer;
    }
}

void ZO4882Opc::removeCompleter(const QObject *completer)
{
    platform::OrderedLocker lock(&m_mutex);
    for (const QObject *&entry : m_completers) {
        if (entry == completer)
            entry = nullptr;
    }
}

unsigned ZO4882Opc::getPendings() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_pendings;
}

unsigned ZO4882Opc::getCompletes() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_completes;
}

unsigned ZO4882Opc::getAwaitingBusTrigger() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_awaitingBusTrigger;
}

bool ZO4882Opc::armOrLatch()
{
    {
        platform::OrderedLocker lock(&m_mutex);
        if (m_pendings != 0) {
            m_state = OPC_ARMED;
            return false;
        }
    }
    latchOperationComplete();
    return true;
}

ZO4882Opc::WaitResult ZO4882Opc::waitUntilComplete(ZO_OPC_STATE_ENUM waitState)
{
    // The wait names the thread of the first pending operation's completer (the acquisition
    // and the program share one).
    const QThread *completing = nullptr;
    {
        platform::OrderedLocker lock(&m_mutex);
        for (unsigned bit = 0; bit < 32 && !completing; ++bit) {
            if ((m_pendings & (1u << bit)) && m_completers[bit])
                completing = m_completers[bit]->thread();
        }
    }
    platform::OtherThreadWait forCompletion(
        completing, "pending operations to complete", &ZO4882Parser::shutdownStop());
    platform::OrderedLocker lock(&m_mutex);
    // Taken under the same mutex as every change, so nothing between this check and the wait
    // can be missed: QWaitCondition releases the mutex only once the waiter is enqueued.
    unsigned interrupts = m_interrupts;
    bool setState = false;
    if (m_pendings != 0 && m_state == OPC_IDLE && waitState != OPC_IDLE) {
        m_state = waitState;
        setState = true;
    }
    WaitResult result = Completed;
    for (;;) {
        // A clear of another session wakes this wait too; the message it serves goes on.
        if (stoppedSince(m_interrupts, &interrupts)) {
            result = Interrupted;
            break;
        }
        if (m_pendings == 0) {
            result = Completed;
            break;
        }
        if (m_pendings & m_awaitingBusTrigger) {
            result = Deadlocked;
            break;
        }
        m_mutex.wait(m_changed);
    }
    if (setState && m_state == waitState)
        m_state = OPC_IDLE;
    return result;
}

void ZO4882Opc::interruptWaits()
{
    platform::OrderedLocker lock(&m_mutex);
    ++m_interrupts;
    m_changed.wakeAll();
}

unsigned ZO4882Opc::interruptCount() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_interrupts;
}

bool ZO4882Opc::interruptedSince(unsigned *seen) const
{
    return stoppedSince(interruptCount(), seen);
}

void ZO4882Opc::reset()
{
    platform::OrderedLocker lock(&m_mutex);
    m_state = OPC_IDLE;
    m_pendings = 0;
    m_completes = 0;
    m_awaitingBusTrigger = 0;
    m_changed.wakeAll();
}

// Setting and clearing the condition latches the event through the positive filter.
void ZO4882Opc::latchOperationComplete()
{
    s_esr.setCondition(ZO_ESR_REGISTER::OperationComplete, 1);
    s_esr.setCondition(ZO_ESR_REGISTER::OperationComplete, 0);
}

} // namespace zo4882
