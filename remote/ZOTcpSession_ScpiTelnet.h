#pragma once

#include "remote/ZOOverrunDiscard.h"

#include "remote/ZOTcpSession.h"

#include <memory>

namespace zo4882 {

class ScpiResponder_ScpiTelnet;
class ZO4882Parser;
struct SCPIRESP_T;

// One telnet console connection. It greets with the welcome text and the prompt, edits what
// the user types (ZOTelnetInput: backspace, erase character and erase line; option
// negotiation consumed), and once a line end arrives posts each complete program message to
// the parser with interface type 2; the parser sends every answer and then "\r" and the prompt.
// ETX (0x03) or the client's interrupt as the first byte of a line closes the connection; ETX
// after other characters stays in the line. The server sends no telnet commands and no echo.
// Input that fills the 4096-byte buffer without a complete message is dropped with -363. A
// client that never reads its answers is held back by its own connection (ZOFlowControl).
//
// The session reads and writes the connection's descriptor itself (Io::Descriptor), so that a
// client that ends its sending side right after its lines still gets every answer: the
// connection stays open until the parser has handled what the session posted (a mark queued
// behind the messages) or drainLimitMs passed, and closes once the answers went out.
class ZOTcpSession_ScpiTelnet : public zostd::ZOTcpSession
{
    Q_OBJECT

public:
    static constexpr int BufferSize = 4096;

    // Listener thread. parser as ZOTcpSession_ScpiRaw's; it must outlive the session.
    // drainLimitMs bounds the wait for answers after the peer ended its sending side.
    explicit ZOTcpSession_ScpiTelnet(
        QTcpSocket *socket, ZO4882Parser *parser = nullptr, int drainLimitMs = 2000);
    ~ZOTcpSession_ScpiTelnet() override;

    // Session thread (the responder). Writes the answer's bytes when it names this connection
    // as its device; false when it does not or the connection is gone.
    bool writeAnswer(const SCPIRESP_T &answer);

protected:
    // Writes the greeting: the welcome text, CR LF and the prompt of the preferences.
    void OnSessionOpen() override;
    int OnDataReceive(const unsigned char *data, int len) override;
    int OnBufferFull(const unsigned char *data, int len) override;
    // Holds the input while the session has its bound of messages queued (and, as every
    // session does, while it has its bound of answers unsent).
    bool mayReceive() const override;
    // Waits for the answers to what the peer sent before it ended its side.
    bool OnInputEnded() override;
    void OnSessionClose() override;

private:
    ZO4882Parser *parser() const;

    ZO4882Parser *const m_parser;
    const int m_drainLimitMs;
    ScpiResponder_ScpiTelnet *const m_responder; // child
    int m_edited = 0; // bytes at the front of the buffer that are edited text
    ZOOverrunDiscard m_discard; // the rest of a message refused for overrun
};

} // namespace zo4882
