#include "remote/ZO4882Opc.h"

#include "remote/StatusRegisters.h"

namespace zo4882 {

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
    // Pending operations complete in the engine's and the acquisition's threads.
    platform::OtherThreadWait forCompletion(
        nullptr, "pending operations to complete", platform::OtherThreadWait::EndedByStop);
    platform::OrderedLocker lock(&m_mutex);
    // Taken under the same mutex as every change, so nothing between this check and the wait
    // can be missed: QWaitCondition releases the mutex only once the waiter is enqueued.
    const unsigned interrupts = m_interrupts;
    bool setState = false;
    if (m_pendings != 0 && m_state == OPC_IDLE && waitState != OPC_IDLE) {
        m_state = waitState;
        setState = true;
    }
    WaitResult result = Completed;
    for (;;) {
        if (m_interrupts != interrupts) {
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
