/*
 * Keeps the responder pointer behind two mutexes so that any thread can post answers or service
 * requests while the responder may be going away. detach takes both and clears the pointer; every
 * other call holds one of them across its use of the pointer.
 */
#include "remote/ZOScpiResponderLink.h"

#include "platform/ScpiError.h"
#include "remote/ZOScpiMessage.h"
#include "remote/ZOScpiResponder.h"

#include <algorithm>

namespace zo4882 {

ZOScpiResponderLink::ZOScpiResponderLink(ZOScpiResponder *responder)
    : m_responder(responder)
{ }

bool ZOScpiResponderLink::postResponse(SCPIRESP_T *response)
{
    if (!response)
        return false;
    {
        platform::OrderedLocker lock(&m_mutex);
        if (m_responder) {
            m_responder->enqueueResponse(response);
            return true;
        }
    }
    // Freed outside the lock: with no responder the caller's ownership ends here.
    freeScpiResponse(response);
    return false;
}

short ZOScpiResponderLink::postText(const char *text, int length, unsigned tag, void *device)
{
    platform::OrderedLocker lock(&m_mutex);
    if (!m_responder)
        return 0;
    const int sent = m_responder->OnTextSendNow(text, length, device);
    // Example: length 10, OnTextSendNow sent 4, so bytes 4 to 9 are copied and queued straight for
    // OnRespSend; a result of -1 copies all 10 and offers them to OnRespSendNow first.
    if (sent >= length)
        return 0;
    const int from = std::max(sent, 0);
    SCPIRESP_T *response = createScpiResponse(text + from, length - from, tag, device);
    if (!response)
        return ScpiError::SystemError;
    if (sent < 0)
        m_responder->enqueueResponse(response);
    else
        m_responder->enqueueQueued(response);
    return 0;
}

bool ZOScpiResponderLink::raiseSrq(unsigned char stb)
{
    platform::OrderedLocker lock(&m_srqMutex);
    if (!m_responder)
        return false;
    m_responder->enqueueSrq(stb);
    return true;
}

bool ZOScpiResponderLink::isValid() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_responder != nullptr;
}

void ZOScpiResponderLink::detach()
{
    platform::OrderedLocker answers(&m_mutex);
    // Taken in rank order, answer mutex then request mutex, as the ranks require.
    platform::OrderedLocker requests(&m_srqMutex);
    m_responder = nullptr;
}

} // namespace zo4882
