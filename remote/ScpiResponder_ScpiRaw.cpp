/*
 * Sends raw-socket answers either directly from the parser's thread on a duplicated descriptor or
 * queued through the session thread. m_queued counts answers that OnRespSendNow or OnTextSendNow
 * handed off and that OnRespSend has not yet written. Direct sending stays off while that count is
 * nonzero or the socket holds unsent bytes, so answers keep their order. A failed queued write
 * closes the duplicate.
 */
#include "remote/ScpiResponder_ScpiRaw.h"

#include "remote/ZOScpiMessage.h"
#include "remote/ZOTcpSession_ScpiRaw.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zo4882 {

ScpiResponder_ScpiRaw::ScpiResponder_ScpiRaw(ZOTcpSession_ScpiRaw *session, const void *device)
    : ZOScpiResponder(session)
    , m_session(session)
    , m_device(device)
{ }

ScpiResponder_ScpiRaw::~ScpiResponder_ScpiRaw()
{
    retire();
    closeDirect();
}

void ScpiResponder_ScpiRaw::openDirect(int descriptor)
{
    platform::OrderedLocker lock(&m_directMutex);
    if (m_descriptor >= 0 || descriptor < 0)
        return;
    // F_DUPFD_CLOEXEC keeps the duplicate out of child processes. Direct mode starts only if no
    // queued answer is still waiting.
    m_descriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    m_direct = m_descriptor >= 0 && m_queued == 0;
}

void ScpiResponder_ScpiRaw::closeDirect()
{
    platform::OrderedLocker lock(&m_directMutex);
    m_direct = false;
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

bool ScpiResponder_ScpiRaw::sendsDirect()
{
    platform::OrderedLocker lock(&m_directMutex);
    return m_direct;
}

void ScpiResponder_ScpiRaw::resumeDirect()
{
    platform::OrderedLocker lock(&m_directMutex);
    if (m_descriptor >= 0 && m_queued == 0 && m_session->unsentBytes() == 0)
        m_direct = true;
}

bool ScpiResponder_ScpiRaw::OnRespSendNow(SCPIRESP_T *response)
{
    platform::OrderedLocker lock(&m_directMutex);
    if (m_direct && response->device == m_device) {
        const ssize_t sent = ::send(
            m_descriptor, response->text(), size_t(response->length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == response->length) {
            freeScpiResponse(response);
            return true;
        }
        // The socket takes the rest in the session thread and reports a broken connection
        // there; later answers queue behind it.
        m_direct = false;
        if (sent > 0) {
            response->length -= int(sent);
            // After a partial send only the unsent tail stays, so the session thread writes
            // exactly the rest: 100 bytes with 60 sent leaves 40.
            std::memmove(response->text(), response->text() + sent, size_t(response->length));
        }
    }
    // Each false return hands the answer to the queued path; OnRespSend takes this count back once
    // the answer is written.
    ++m_queued;
    return false;
}

int ScpiResponder_ScpiRaw::OnTextSendNow(const char *text, int length, const void *device)
{
    platform::OrderedLocker lock(&m_directMutex);
    if (!m_direct || device != m_device)
        return -1;
    const ssize_t sent = ::send(m_descriptor, text, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == length)
        return length;
    // As in OnRespSendNow: the rest, queued by the caller, is counted here.
    m_direct = false;
    ++m_queued;
    // A return below length tells the caller how much it must queue; 0 also covers a send error.
    return sent > 0 ? int(sent) : 0;
}

void ScpiResponder_ScpiRaw::OnRespSend(SCPIRESP_T *response)
{
    const ScpiResponsePtr owned(response);
    {
        platform::OrderedLocker lock(&m_directMutex);
        --m_queued;
    }
    // An answer the closed connection could not take breaks the stream: nothing follows it.
    if (m_session->writeAnswer(*owned))
        resumeDirect();
    else
        closeDirect();
}

} // namespace zo4882
