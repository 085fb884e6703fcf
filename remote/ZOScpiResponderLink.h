#pragma once

#include "platform/OrderedMutex.h"

namespace zo4882 {

class ZOScpiResponder;
struct SCPIRESP_T;

// The thread-safe handle to a responder that program messages carry. It outlives the
// responder: once the responder is destroyed (or retired) the handle is detached, answers
// posted through it are freed on the spot and isValid() is false. Any thread may use it.
class ZOScpiResponderLink
{
public:
    explicit ZOScpiResponderLink(ZOScpiResponder *responder);
    ZOScpiResponderLink(const ZOScpiResponderLink &) = delete;
    ZOScpiResponderLink &operator=(const ZOScpiResponderLink &) = delete;

    // Hands the answer to the responder's thread, where OnRespSend takes and frees it, unless
    // the responder's OnRespSendNow takes it here; answers arrive in the order they were
    // posted. Returns false when the responder is gone (the answer has then been freed here).
    // A null answer is ignored.
    bool postResponse(SCPIRESP_T *response);
    // The same for an answer's text, which stays the caller's: the responder sends it at once
    // where it can, else a copy is queued. Returns 0, also when the responder is gone, or -310
    // when no copy could be made (the answer is lost).
    short postText(const char *text, int length, unsigned tag, void *device);
    // Queues OnSrqRaise(stb) into the responder's thread; false when the responder is gone.
    bool raiseSrq(unsigned char stb);
    bool isValid() const;

private:
    friend class ZOScpiResponder;
    void detach();

    // Both guard m_responder (written under both, read under either) and are held while an
    // answer or a service request is handed to it, so the responder cannot be destroyed in
    // between. Two ranks: a HiSLIP answer sent at once, under its link's answer mutex, raises
    // the service request on its client's other connection (platform/OrderedMutex.h).
    mutable platform::OrderedMutex m_mutex { platform::LockRank::ResponderLink,
        "responder link answer mutex" };
    mutable platform::OrderedMutex m_srqMutex { platform::LockRank::ResponderSrq,
        "responder link service-request mutex" };
    ZOScpiResponder *m_responder;
};

} // namespace zo4882
