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

    struct Taken
    {
        int used = 0; // bytes used at the front of the held input
        int posted = 0; // messages posted
        int overruns = 0; // messages refused: report -363 for each
    };

    // limit: the most bytes of one message the transport holds, its terminator included (its
    // receive buffer). An end-of-message indication takes no byte: a transport that ends
    // messages so and holds n bytes passes n + 1.
    explicit ZOStreamInput(int limit);

    // Takes what it can of the len held bytes at data (edited in place by the cutting).
    // endIsMessage: the transport saw an end-of-message indication after the last byte (len
    // may be 0 then); everything is used, the message it ends refused or posted.
    Taken take(char *data, int len, bool endIsMessage, int maxMessages, const Poster &post);

    // While the rest of a refused message is dropped: how many of the len bytes at data belong
    // to it, for a transport that would otherwise have to hold them first (0 when none is).
    int skipRefused(const char *data, int len, bool endIsMessage)
    {
        return m_discard.skip(data, len, endIsMessage);
    }

    // For a transport that takes a message in pieces and refuses one that would pass its
    // input: the held bytes and the piece after them are one message over the limit, refused
    // (the caller reports one -363) with the whole piece. Unless it ends within the piece (its
    // terminator, or endIsMessage after it), the rest of it is dropped as the next pieces
    // come (take(), skipRefused()), through its terminator or the end-of-message indication.
    void refuseOverflow(
        const char *held, int heldLength, const char *piece, int length, bool endIsMessage);

    int limit() const { return m_limit; }
    bool discarding() const { return m_discard.active(); }
    // Forgets a discard in progress (a device clear).
    void reset() { m_discard.reset(); }

private:
    // One pass of take(): the discard's rest, the complete messages, then at most one refusal.
    void takeOnce(
        char *data, int len, bool endIsMessage, int maxMessages, const Poster &post, Taken &taken);

    int m_limit; // fixed at construction; not const, so that holders stay assignable
    ZOOverrunDiscard m_discard;
};

} // namespace zo4882
