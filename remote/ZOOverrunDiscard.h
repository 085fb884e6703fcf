#pragma once

namespace zo4882 {

// After an input overrun, the rest of the refused program message must never run: a transport
// drops its bytes through the end of that message and goes on with the next one. The end is
// the terminator '\n' or the transport's end-of-message indication, which ends it even when it
// comes with no bytes. Definite-length block data (#<d><length><bytes>) is data whatever it
// holds: its bytes are stepped over to its announced length, newlines included, however long
// that is; only the end-of-message indication (or reset(): a device clear, a serial line gone
// quiet) ends it sooner. A message refused whole (untilEnd()) ends only with that indication.
class ZOOverrunDiscard
{
public:
    // Starts discarding the message whose first len bytes (refused whole) are data: they are
    // scanned, so that a block begun among them is stepped over to its announced end.
    void begin(const char *data, int len);
    // Starts discarding the message at data, refused at once (its block header promises more
    // than the transport holds): returns the bytes of data through its terminator, the discard
    // ending there, or all len while it goes on.
    int refuse(const char *data, int len);
    // Starts (or turns a discard in progress into) one that ignores what the bytes hold: a
    // message refused whole, whose end only the end-of-message indication marks.
    void untilEnd() { m_state = ToEnd; }
    // While discarding: returns the bytes of data that belong to the refused message, through
    // its terminator (or all len when endIsMessage, the last byte, or the empty indication,
    // ending the message); the discard ends there. Returns 0 when not discarding.
    int skip(const char *data, int len, bool endIsMessage);
    bool active() const { return m_state != Idle; }
    // Within a block: its length digits or its data.
    bool inBlock() const { return m_state == Digits || m_state == Block; }
    // Forgets a discard in progress (a device clear or a new connection).
    void reset() { m_state = Idle; }

private:
    enum State { Idle, Text, Hash, Digits, Block, ToEnd };

    // Scans data from the current state; returns the bytes used up to and including the
    // terminator (the state is Idle then), else len.
    int scan(const char *data, int len);

    State m_state = Idle;
    int m_digits = 0; // length digits still to come (Digits)
    long long m_count = 0; // length so far (Digits), block bytes still to come (Block)
};

} // namespace zo4882
