/*
 * Implements the status byte on top of the shared register step. A condition change that latches
 * enabled bits raises a service request; any other change announces the status byte. Notifications
 * go straight to the installed sinks, or, while the thread holds a NotifyHold, collect in
 * per-thread state and go out once when the outermost hold ends. Sinks are copied under their leaf
 * mutex and called after it is released.
 */
#include "remote/ZO_STB_REGISTER.h"

namespace zo4882 {

namespace {

// Per-thread state of NotifyHold: nesting depth and what waits to go out.
struct HeldNotifications
{
    int depth = 0;
    unsigned char srq = 0;
    bool announce = false;
    ZO_STB_REGISTER *stb = nullptr;
};

// Per thread, so one thread's holds never delay another thread's notifications.
thread_local HeldNotifications t_held;

} // namespace

ZO_STB_REGISTER::NotifyHold::NotifyHold()
{
    ++t_held.depth;
}

ZO_STB_REGISTER::NotifyHold::~NotifyHold()
{
    if (--t_held.depth > 0)
        return;
    ZO_STB_REGISTER *stb = t_held.stb;
    const unsigned char srq = t_held.srq;
    const bool announceStb = t_held.announce;
    // Cleared before flushing: depth is back to 0, so a sink that changes a register in this
    // thread notifies at once.
    t_held = HeldNotifications();
    if (stb)
        stb->flushHeld(srq, announceStb);
}

ZO_STB_REGISTER::ZO_STB_REGISTER()
    : ZO_REGISTER_TMPL<unsigned char>(0, 0xFF)
{ }

unsigned char ZO_STB_REGISTER::setCondition(unsigned char bits, int set)
{
    const unsigned char raised = applyCondition(bits, set);
    if (raised)
        serviceRequest(raised | RequestService);
    else
        announce();
    return raised;
}

void ZO_STB_REGISTER::resetCondition()
{
    ZO_REGISTER_TMPL<unsigned char>::resetCondition();
    announce();
}

unsigned char ZO_STB_REGISTER::readStatusByte() const
{
    // 0x10 is always set. Example: condition 0x08 with *SRE 0x18 gives 0x18; 0x18 & 0x18 is
    // non-zero, so the result is 0x58.
    unsigned char value = condition() | MessageAvailable;
    if (enabler() & value & ~RequestService)
        value |= RequestService;
    return value;
}

void ZO_STB_REGISTER::setServiceRequestSink(Sink sink)
{
    platform::OrderedLocker lock(&m_sinkMutex);
    m_srqSink = std::move(sink);
}

void ZO_STB_REGISTER::setStatusByteSink(Sink sink)
{
    platform::OrderedLocker lock(&m_sinkMutex);
    m_stbSink = std::move(sink);
}

void ZO_STB_REGISTER::serviceRequest(unsigned char value)
{
    if (t_held.depth > 0) {
        t_held.stb = this;
        // Requests held together merge: 0x44 then 0x48 go out once as 0x4C.
        t_held.srq |= value;
        return;
    }
    flushHeld(value, false);
}

void ZO_STB_REGISTER::announce()
{
    if (t_held.depth > 0) {
        t_held.stb = this;
        t_held.announce = true;
        return;
    }
    flushHeld(0, true);
}

void ZO_STB_REGISTER::flushHeld(unsigned char srq, bool announceStb)
{
    Sink srqSink;
    Sink stbSink;
    {
        platform::OrderedLocker lock(&m_sinkMutex);
        srqSink = m_srqSink;
        stbSink = m_stbSink;
    }
    if (srq && srqSink)
        srqSink(srq);
    if (announceStb && stbSink)
        stbSink(condition());
}

} // namespace zo4882
