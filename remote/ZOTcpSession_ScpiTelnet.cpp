#include "remote/ZOTcpSession_ScpiTelnet.h"

#include "remote/IPreferenceInfo.h"
#include "remote/ScpiResponder_ScpiTelnet.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZOFlowControl.h"
#include "remote/ZOInputLimit.h"
#include "remote/ZOScpiMessage.h"
#include "remote/ZOTcpService_ScpiTelnet.h"
#include "remote/ZOTelnetInput.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace zo4882 {

ZOTcpSession_ScpiTelnet::ZOTcpSession_ScpiTelnet(
    QTcpSocket *socket, ZO4882Parser *parser, int drainLimitMs)
    : ZOTcpSession(socket, BufferSize, Io::Descriptor)
    , m_parser(parser)
    , m_drainLimitMs(drainLimitMs)
    , m_responder(new ScpiResponder_ScpiTelnet(this))
{ }

ZOTcpSession_ScpiTelnet::~ZOTcpSession_ScpiTelnet()
{
    flowControl()->close();
    m_responder->retire();
}

bool ZOTcpSession_ScpiTelnet::writeAnswer(const SCPIRESP_T &answer)
{
    if (answer.device != socket())
        return false;
    return sendAnswer(QByteArray::fromRawData(answer.text(), answer.length)) >= 0;
}

void ZOTcpSession_ScpiTelnet::OnSessionOpen()
{
    // Written here rather than in the listener thread: the socket belongs to this thread now.
    const zostd::IPreferenceInfo *preferences = ZOTcpService_ScpiTelnet::s_pPI.load();
    if (!preferences)
        preferences = zostd::getInterface_IPreferenceInfo();
    if (!preferences)
        return;
    const QString greeting =
        QStringLiteral("%1\r\n%2")
            .arg(preferences->getTelnetWelcomeMessage(), preferences->getTelnetPrompt());
    sendAnswer(greeting.toLatin1());
}

int ZOTcpSession_ScpiTelnet::OnDataReceive(const unsigned char *data, int len)
{
    unsigned char *buffer = const_cast<unsigned char *>(data);
    m_edited = std::min(m_edited, len);
    const int held = ZOTelnetInput::edit(buffer, &m_edited, len);
    setFillCount(held);
    if (m_edited > 0 && buffer[0] == ZOTelnetInput::ETX)
        return -1;

    // The rest of a message refused for overrun never runs: its bytes go through its end.
    int skipped = 0;
    if (m_discard.active()) {
        skipped = m_discard.skip(reinterpret_cast<const char *>(buffer), m_edited, false);
        m_edited -= skipped;
        if (m_discard.active())
            return skipped;
        buffer += skipped;
    }
    const int rest = held - skipped;

    int used = 0;
    const bool lineEnd = std::any_of(buffer, buffer + m_edited, [](unsigned char c) {
        return c == '\r' || c == '\n';
    });
    ZO4882Parser *target = parser();
    const int most = inputEnded() ? INT_MAX : flowControl()->room();
    int posted = 0;
    if (lineEnd && target && most > 0) {
        used = target->postReceived(reinterpret_cast<char *>(buffer),
            m_edited,
            false,
            INTF_TELNET,
            0,
            socket(),
            m_responder,
            most,
            &posted,
            flowControl());
    }
    // A full buffer is an overrun only when no complete line waits in it: lines held back by
    // the session's bound of queued messages go out as the parser works through them.
    const bool heldByBound = lineEnd && posted >= most;
    const int dropped = heldByBound
        ? -1
        : ZOInputLimit::refuse(
            INTF_TELNET, target, flowControl(), m_discard, buffer, rest, used, bufferSize());
    if (dropped >= 0) {
        m_edited = std::max(0, m_edited - used - dropped);
        return skipped + used + dropped;
    }
    // Line ends between messages are used up too, but not an ETX that starts the next line.
    if (lineEnd)
        used = ZOInputLimit::skipControls(buffer, used, m_edited, ZOTelnetInput::ETX);
    m_edited -= used;
    return skipped + used;
}

ZO4882Parser *ZOTcpSession_ScpiTelnet::parser() const
{
    return m_parser ? m_parser : ZO4882Parser::s_pSelf.load();
}

bool ZOTcpSession_ScpiTelnet::mayReceive() const
{
    return flowControl()->room() > 0;
}

bool ZOTcpSession_ScpiTelnet::OnInputEnded()
{
    ZO4882Parser *target = parser();
    if (!target)
        return false;
    // Queued like the messages, so it runs after the last one this session posted; their
    // answers reach this thread before the end does. A mark the parser never runs is freed
    // with its event, and the port notices a session that closed meanwhile.
    const std::shared_ptr<AnswerPort> port = answerPort();
    QMetaObject::invokeMethod(
        target,
        [port] {
            port->endAfterAnswers();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(m_drainLimitMs, this, &ZOTcpSession_ScpiTelnet::endAfterAnswers);
    return true;
}

int ZOTcpSession_ScpiTelnet::OnBufferFull(const unsigned char *data, int len)
{
    m_edited = 0;
    return ZOTcpSession::OnBufferFull(data, len);
}

void ZOTcpSession_ScpiTelnet::OnSessionClose()
{
    flowControl()->close();
    m_responder->retire();
}

} // namespace zo4882
