/*
 * Connects a HiSLIP connection's TCP session to the HiSLIP decoder in ZOHislipDelegate. Received
 * bytes go to that decoder, which calls back here. Decoded commands become SCPI messages, each
 * carrying the session's flow control, and are posted to the parser. Remote, local and lockout
 * controls go to ZO4882ParserAsync instead. Answers and service requests return through the
 * responder and sendAnyThread(), which can send directly because OnSessionOpen() opened direct
 * sending.
 */
#include "remote/ZOTcpSession_HiSLIP.h"

#include "platform/ScpiError.h"
#include "remote/ScpiResponder_HiSLIP.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZO4882ParserAsync.h"
#include "remote/ZOFlowControl.h"
#include "remote/ZOScpiMessage.h"

#include <QTcpSocket>

namespace zo4882 {

// m_parser may be null. OnCmdReceive() and OnInputOverrun() then use the global parser that exists
// at that moment.
ZOTcpSession_HiSLIP::ZOTcpSession_HiSLIP(QTcpSocket *socket, ZO4882Parser *parser)
    : ZOTcpSession(socket, BufferSize)
    , m_parser(parser)
    , m_responder(new ScpiResponder_HiSLIP(this))
{ }

ZOTcpSession_HiSLIP::~ZOTcpSession_HiSLIP()
{
    m_responder->retire();
}

void ZOTcpSession_HiSLIP::OnSessionOpen()
{
    // From here on, messages the parser thread sends through sendMessage() may leave at once on
    // the duplicate descriptor, without waiting for the session thread.
    openDirect();
}

void ZOTcpSession_HiSLIP::writeAnswer(const char *text, int length, unsigned tag)
{
    SendResponseBack(socket(), text, length, tag);
}

bool ZOTcpSession_HiSLIP::writeAnswerNow(const char *text, int length, unsigned tag)
{
    // Only the synchronous connection's: an asynchronous one's would take the link mutexes of
    // two responders in the other order than a service request does.
    if (!isSynchronous())
        return false;
    SendResponseBack(socket(), text, length, tag);
    return true;
}

void ZOTcpSession_HiSLIP::writeServiceRequest(unsigned char stb)
{
    // Sets bit 6 of the status byte, the request-service bit, before encoding. For example, stb
    // 0x10 goes out as 0x50.
    sendMessage(HISLIP_MESSAGE_HEADER::encode(AsyncServiceRequest, stb | 0x40, 0));
}

int ZOTcpSession_HiSLIP::OnDataReceive(const unsigned char *data, int len)
{
    return ZOHislipDelegate::OnDataReceive(socket(), data, len);
}

void ZOTcpSession_HiSLIP::OnSessionClose()
{
    // The messages still queued run as before; only the wake-up goes with the session.
    flowControl()->setWakeUp({});
    m_responder->retire();
    ZOHislipDelegate::OnSessionClose(socket());
}

bool ZOTcpSession_HiSLIP::mayReceive() const
{
    // What is read until the clear completes is dropped: neither bound nor lock holds it.
    if (clearing())
        return true;
    // Input waits while the flow control has no room for another message. It also waits while the
    // connection is blocked and access has not been granted.
    return flowControl()->room() > 0 && (!blocked() || accessGranted());
}

bool ZOTcpSession_HiSLIP::mayPostMessages() const
{
    // The flow control judges by the bytes this session has not yet sent.
    return flowControl()->mayRead(unsentBytes());
}

void ZOTcpSession_HiSLIP::OnLciActivate()
{
    closeConnection();
}

void ZOTcpSession_HiSLIP::OnCmdReceive(const void *device, char *text, int length, unsigned tag)
{
    ZO4882Parser *parser = m_parser ? m_parser : ZO4882Parser::s_pSelf.load();
    if (!parser)
        return;
    SCPIMSG_T *message =
        createScpiMessage(text, length, tag, INTF_HISLIP, const_cast<void *>(device), m_responder);
    if (message) {
        message->flow = flowControl();
        // Counts the message against the bound that mayReceive() checks through room().
        message->flow->messagePosted();
    }
    parser->post(message);
}

ZODeviceClear ZOTcpSession_HiSLIP::OnDeviceClearReceive(const void *device)
{
    return ZODeviceClear::begin(INTF_HISLIP, 0, const_cast<void *>(device));
}

void ZOTcpSession_HiSLIP::OnControlRENReceive(const void *device, int on)
{
    ZO4882ParserAsync::postControl(
        on ? CTL488_REN_ON : CTL488_REN_OFF, 0, INTF_HISLIP, const_cast<void *>(device));
}

void ZOTcpSession_HiSLIP::OnControlLLOReceive(const void *device)
{
    ZO4882ParserAsync::postControl(
        CTL488_LOCAL_LOCKOUT, 0, INTF_HISLIP, const_cast<void *>(device));
}

void ZOTcpSession_HiSLIP::OnControlRemoteReceive(const void *device, int remote)
{
    ZO4882ParserAsync::postControl(
        remote ? CTL488_GO_REMOTE : CTL488_GO_LOCAL, 0, INTF_HISLIP, const_cast<void *>(device));
}

void ZOTcpSession_HiSLIP::OnInputOverrun(const void *)
{
    ZO4882Parser *parser = m_parser ? m_parser : ZO4882Parser::s_pSelf.load();
    ZO4882Parser::postError(parser, INTF_HISLIP, ScpiError::InputBufferOverrun, flowControl());
}

void ZOTcpSession_HiSLIP::sendMessage(const QByteArray &message)
{
    sendAnyThread(message);
}

std::shared_ptr<ZOScpiResponderLink> ZOTcpSession_HiSLIP::ownResponderLink() const
{
    return m_responder->link();
}

} // namespace zo4882
