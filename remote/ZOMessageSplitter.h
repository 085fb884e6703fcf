#pragma once

#include <functional>

namespace zo4882 {

// Program messages cut out of a receive buffer by ZOMessageSplitter::split.
struct PARSER_SPLITTED_PACK
{
    static constexpr int MAX_MESSAGES = 16;
    char *messages[MAX_MESSAGES]; // in place; all but an end-indicated last one NUL-terminated
    int lengths[MAX_MESSAGES];
    char *rest; // unterminated remainder, to be kept for the next read
    int restLength;
};

// Cuts received bytes into program messages at the terminator '\n'. Definite-length block
// data (#<d><length><bytes>) is stepped over whole, so a newline inside it does not end a
// message; a block reaching beyond the received bytes keeps its message in the remainder.
class ZOMessageSplitter
{
public:
    static constexpr char TERMINATOR = '\n';

    // Leading control characters of the buffer are skipped, each terminator is replaced by NUL,
    // empty messages are dropped and at most 16 messages are cut; what follows is the
    // remainder. With endIsMessage (the transport saw an end-of-message indication) a
    // non-empty remainder counts as one more message. maxMessages (1 to 16) lowers the number
    // cut. Returns the number of messages.
    static int split(char *buffer,
        int length,
        bool endIsMessage,
        PARSER_SPLITTED_PACK *out,
        int maxMessages = PARSER_SPLITTED_PACK::MAX_MESSAGES);

    // Cuts every complete message of buffer by split()'s rules, also past its 16 per cut, at
    // most maxMessages, and hands each to each() in order (text NUL-ended in place unless an
    // end-indicated last one). Returns the bytes used; *count (when given) the messages cut.
    static int splitAll(char *buffer,
        int length,
        bool endIsMessage,
        int maxMessages,
        const std::function<void(char *text, int length)> &each,
        int *count = nullptr);

    // True when the first message of buffer (up to its terminator) holds a block header whose
    // block would end limit or more bytes from the buffer's start: that message can never be
    // held whole, whatever follows. A header not yet complete is not judged.
    static bool blockBeyond(const char *buffer, int length, int limit);
};

} // namespace zo4882
