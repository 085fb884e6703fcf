#pragma once

#include "remote/INTF_TYPE_ENUM.h"

#include <functional>
#include <memory>

class QObject;

namespace zo4882 {

// One session's device clear, carried out at its place in the session's stream and reported
// done once it has taken effect. begin() makes the parser's share at once, in the caller's
// thread: the session's queued messages are dropped and its running message stopped. Call it
// where no message the client sent after the clear can have been posted yet (in the thread
// that posts the session's messages, or under the transport's lock that holds that thread
// back), so that what the client sends after it runs. complete() or completeThen() then has
// the control handler make the instrument's share (the sink's OnDeviceClear(): the abort, the
// waits woken) and tell when that is done and the message the clear stopped has ended: the
// transport acknowledges the clear then, or when the bound runs out.
class ZODeviceClear
{
public:
    // The longest a transport holds a clear's acknowledgement back, in milliseconds: a reply
    // the client waits for (a control thread held up by a stalled board link keeps it so long).
    static constexpr int AcknowledgeWaitMs = 2000;

    // No clear: completes at once.
    ZODeviceClear() = default;

    // The session is named as ZO4882Parser::deviceClear() names it (tag: a VXI-11 link id).
    // Without a control handler nothing is cleared and the clear completes at once.
    static ZODeviceClear begin(INTF_TYPE_ENUM intf, unsigned tag, void *device);

    // Posts the instrument's share and waits until the clear has taken effect (true), at most
    // timeoutMs (false). With no lock held; not in the handler's thread. Once per clear.
    bool complete(int timeoutMs = AcknowledgeWaitMs);
    // The same without blocking: done(true) in context's thread once the clear has taken
    // effect, or done(false) after timeoutMs, whichever comes first; once. From context's
    // thread, which runs an event loop.
    void completeThen(
        QObject *context, std::function<void(bool done)> done, int timeoutMs = AcknowledgeWaitMs);

private:
    struct Progress;

    INTF_TYPE_ENUM m_intf = INTF_PANEL;
    unsigned m_tag = 0;
    void *m_device = nullptr;
    std::shared_ptr<Progress> m_progress; // null: nothing to complete
};

} // namespace zo4882
