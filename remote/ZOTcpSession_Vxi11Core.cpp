/*
 * Runs the VXI-11 core channel. Every record goes to the delegate's handleCall(), which sends its
 * replies itself, and the delegate calls back here for each thing the call carries. A command is
 * posted as one message. device_write input is cut into messages and posted without waking the
 * parser; overrun errors are posted the same way, and m_unwoken counts both. OnCallAnswered()
 * wakes the parser once the reply is out. Device clear, REN and remote/local go on as controls.
 * The service builds each session with its own parser and clear wait.
 */
#include "remote/ZOTcpSession_Vxi11Core.h"

#include "platform/ScpiError.h"
#include "remote/ScpiResponder_Vxi11Core.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZO4882ParserAsync.h"
#include "remote/ZODeviceClear.h"
#include "remote/ZOFlowControl.h"
#include "remote/ZOScpiMessage.h"

#include <climits>

namespace zo4882 {

ZOTcpSession_Vxi11Core::ZOTcpSession_Vxi11Core(
    QTcpSocket *socket, ZO4882Parser *parser, int clearWaitMs)
    : ZOTcpSession_Rpc(socket, BufferSize)
    , ZOVxi11CoreDelegate(this)
    , m_parser(parser)
    , m_responder(new ScpiResponder_Vxi11Core(this))
{
    // Set in the body: the member is inherited, and an initializer list can only name this class's
    // own members and bases.
    m_clearWaitMs = clearWaitMs;
}

ZOTcpSession_Vxi11Core::~ZOTcpSession_Vxi11Core()
{
    m_responder->retire();
}

QByteArray ZOTcpSession_Vxi11Core::answerCall(const unsigned char *record, int len)
{
    handleCall(record, len);
    // handleCall() has already sent any reply through sendRecord(); the empty result makes
    // ZOTcpSession_Rpc send nothing more.
    return QByteArray();
}

void ZOTcpSession_Vxi11Core::OnSessionOpen()
{
    openDirect();
}

void ZOTcpSession_Vxi11Core::OnSessionClose()
{
    // The messages still queued run as before; only the wake-up goes with the session.
    flowControl()->setWakeUp({});
    m_responder->retire();
    closeLinks();
}

bool ZOTcpSession_Vxi11Core::mayReceive() const
{
    // With no room, the next calls stay in TCP until messages leave the parser.
    return flowControl()->room() > 0;
}

ZO4882Parser *ZOTcpSession_Vxi11Core::parser() const
{
    // Looked up on each call, so a parser set after the session opened is still found.
    return m_parser ? m_parser : ZO4882Parser::s_pSelf.load();
}

int ZOTcpSession_Vxi11Core::OnCmdReceive(const char *text, int length, qint32 lid)
{
    ZO4882Parser *target = parser();
    // With no parser, the command is not posted.
    if (!target)
        return 0;
    SCPIMSG_T *message =
        createScpiMessage(text, length, unsigned(lid), INTF_VXI11, socket(), m_responder);
    if (message) {
        // Counted before post(), so the bound already includes the message by the time the parser
        // can run it.
        message->flow = flowControl();
        message->flow->messagePosted();
    }
    target->post(message);
    return 0;
}

int ZOTcpSession_Vxi11Core::OnInputReceive(char *input, int length, bool end, qint32 lid)
{
    ZO4882Parser *target = parser();
    // Without a parser, all the input counts as used and is dropped.
    if (!target)
        return length;
    // The parser is woken once device_write's reply is out (OnCallAnswered): on one CPU it
    // would otherwise run first and hold the reply back by two thread switches.
    int posted = 0;
    // INT_MAX leaves the session's bound out of this call, so one device_write can pass it; the
    // last false posts without waking.
    const int used = target->postReceived(input,
        length,
        end,
        INTF_VXI11,
        unsigned(lid),
        socket(),
        m_responder,
        INT_MAX,
        &posted,
        flowControl(),
        false);
    // Adds up across the call until OnCallAnswered() wakes the parser for all of them.
    m_unwoken += posted;
    return used;
}

void ZOTcpSession_Vxi11Core::OnInputOverrun(qint32)
{
    // Woken with the call's messages, behind which it takes its place.
    ZO4882Parser *target = parser();
    ZO4882Parser::postError(
        target, INTF_VXI11, ScpiError::InputBufferOverrun, flowControl(), QString(), false);
    // Counted only when a parser exists to be woken.
    if (target)
        ++m_unwoken;
}

void ZOTcpSession_Vxi11Core::OnCallAnswered()
{
    // Nothing was posted during this call, so there is no wake.
    if (m_unwoken == 0)
        return;
    if (ZO4882Parser *target = parser())
        target->wake(m_unwoken);
    m_unwoken = 0;
}

void ZOTcpSession_Vxi11Core::OnDeviceClearReceive(qint32 lid)
{
    // In the thread that posts the connection's messages: at the clear's place among them.
    ZODeviceClear::begin(INTF_VXI11, unsigned(lid), socket()).complete(m_clearWaitMs);
}

void ZOTcpSession_Vxi11Core::OnControlRENReceive(bool on, qint32 lid)
{
    ZO4882ParserAsync::postControl(
        on ? CTL488_REN_ON : CTL488_REN_OFF, unsigned(lid), INTF_VXI11, socket());
}

void ZOTcpSession_Vxi11Core::OnControlRemoteReceive(bool remote, qint32 lid)
{
    ZO4882ParserAsync::postControl(
        remote ? CTL488_GO_REMOTE : CTL488_GO_LOCAL, unsigned(lid), INTF_VXI11, socket());
}

ZOTcpService_Vxi11Core::ZOTcpService_Vxi11Core(
    quint16 port, ZO4882Parser *parser, const QHostAddress &address, int clearWaitMs)
    : ZOTcpService(port, address)
    , m_parser(parser)
    , m_clearWaitMs(clearWaitMs)
{ }

ZOTcpService_Vxi11Core::~ZOTcpService_Vxi11Core()
{
    stop();
}

zostd::ZOTcpSession *ZOTcpService_Vxi11Core::createProtocolSpecificSession(QTcpSocket *socket)
{
    // Each connection's session gets the service's parser and clear wait.
    return new ZOTcpSession_Vxi11Core(socket, m_parser, m_clearWaitMs);
}

} // namespace zo4882
