#pragma once

#include "remote/ZOOverrunDiscard.h"

#include <functional>

namespace zo4882 {

// The input rules every program-message transport keeps (raw socket, telnet, RS-232, and the
// message streams of VXI-11, HiSLIP and USBTMC): complete program messages are posted as they
// arrive, at most as many as the session's flow control allows; input that fills the limit
// without a complete message is an overrun (-363, reported by the caller), and so is a message
// whose block header promises more than the limit holds, refused at the header. Everything
// through the end of a refused message is then dropped (ZOOverrunDiscard): no fragment of it
// ever runs, and a block's bytes are data to its announced length. One object per session (or
// link), used in its thread.
class ZOStreamInput
{
public:
    // Cuts and posts the complete messages at the front of data (the parser's postReceived()
    // with the transport's origin), at most maxMessages; returns the bytes used and sets
    // *posted to the number of messages posted.
    using Poster =
        std::function<int(char *data, int len, bool endIsMessage, int maxMessages, int *posted)>;

    // Called where a message is refused, in the order of the messages posted around it: the
    // transport reports the overrun there (-363). overflowed: the message passed the input;
    // otherwise its block header promised more than the input holds.
    using Refused = std::function<void(bool overflowed)>;

    struct Taken
    {
        int used = 0; // bytes used at the front of the held input
        int posted = 0; // messages posted
        int overruns = 0; // messages refused, each reported through the Refused callback
        // One of them passed the limit (not refused at its block header): takePiece() with
        // stopAtOverflow stopped there.
        bool overflowed = false;
    };

    // limit: the most bytes of one message the transport holds, its terminator included (its
    // receive buffer). An end-of-message indication takes no byte: a transport that ends
    // messages so and holds n bytes passes n + 1.
    explicit ZOStreamInput(int limit);

    // Takes what it can of the len held bytes at data (edited in place by the cutting).
    // endIsMessage: the transport saw an end-of-message indication after the last byte (len
    // may be 0 then); everything is used, the message it ends refused or posted.
    Taken take(char *data,
        int len,
        bool endIsMessage,
        int maxMessages,
        const Poster &post,
        const Refused &refused = {});

    // For a transport that takes a message in pieces (VXI-11 writes, HiSLIP Data, USBTMC
    // transfers), whose END takes no byte: the held input and one piece behind it, len bytes
    // at data (each part at most the input's limit() - 1 bytes), taken as if the bytes came
    // one by one into the input. Every complete message is cut first; only one longer than the
    // input is refused, and nothing of it runs, through its terminator, its block's announced
    // length or the END, whichever the bytes reach first. A message that fills the input is
    // taken if the END follows it, refused if a byte does. Posts without a bound; the rest
    // (at most the input) stays held. stopAtOverflow: nothing after a message that passes the
    // input is taken (a transport that refuses the whole piece, ending the message there).
    Taken takePiece(char *data,
        int len,
        bool endIsMessage,
        const Poster &post,
        const Refused &refused,
        bool stopAtOverflow = false);

    // While the rest of a refused message is dropped: how many of the len bytes at data belong
    // to it, for a transport that would otherwise have to hold them first (0 when none is).
    int skipRefused(const char *data, int len, bool endIsMessage)
    {
        return m_discard.skip(data, len, endIsMessage);
    }

    // For a transport that refuses a piece larger than it takes: its message, held input
    // included, is refused to the end-of-message indication whatever its bytes hold (they go
    // through take() and skipRefused()). Returns whether a -363 is due: not for one refused
    // already.
    bool refuseToEnd()
    {
        const bool due = !m_discard.active();
        m_discard.untilEnd();
        return due;
    }

    int limit() const { return m_limit; }
    bool discarding() const { return m_discard.active(); }
    // Forgets a discard in progress (a device clear).
    void reset() { m_discard.reset(); }

private:
    // One pass of take(): the discard's rest, the complete messages, then at most one refusal.
    void takeOnce(char *data,
        int len,
        bool endIsMessage,
        int maxMessages,
        const Poster &post,
        const Refused &refused,
        Taken &taken);

    int m_limit; // fixed at construction; not const, so that holders stay assignable
    ZOOverrunDiscard m_discard;
};

} // namespace zo4882
