/*
 * Cuts a receive buffer into newline-ended program messages in place, stepping over
 * definite-length blocks whole. blockLength measures a block for split, and blockBeyond judges
 * whether a first message's block can ever fit. splitAll calls split again on each remainder, so
 * the cut is not limited to 16 messages.
 */
#include "remote/ZOMessageSplitter.h"

#include <algorithm>

namespace zo4882 {

namespace {

// Length of the block starting at buffer[i] ('#' and a digit 1..9), 0 when the text there is
// no block header, -1 when the block is not complete within length.
long long blockLength(const char *buffer, int length, int i)
{
    // A '#' not followed by a digit 1..9, or a '#' that is the last byte, returns 0, and split
    // takes it as plain text.
    if (i + 1 >= length || buffer[i + 1] < '1' || buffer[i + 1] > '9')
        return 0;
    const int digits = buffer[i + 1] - '0';
    if (i + 2 + digits > length)
        return -1;
    long long n = 0;
    for (int k = 0; k < digits; ++k) {
        const char c = buffer[i + 2 + k];
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    // For "#15hello" at i: 1 digit, n 5, total 2+1+5 = 8 bytes. When fewer bytes are received the
    // result is -1, so split keeps the message in the remainder.
    const long long total = 2 + digits + n;
    return i + total <= length ? total : -1;
}

} // namespace

bool ZOMessageSplitter::blockBeyond(const char *buffer, int length, int limit)
{
    int i = 0;
    while (i < length && buffer[i] != TERMINATOR) {
        if (buffer[i] != '#' || i + 1 >= length || buffer[i + 1] < '1' || buffer[i + 1] > '9') {
            ++i;
            continue;
        }
        const int digits = buffer[i + 1] - '0';
        if (i + 2 + digits > length)
            return false;
        long long n = 0;
        int k = 0;
        for (; k < digits && buffer[i + 2 + k] >= '0' && buffer[i + 2 + k] <= '9'; ++k)
            n = n * 10 + (buffer[i + 2 + k] - '0');
        // A non-digit among the length digits makes this '#' plain text, as blockLength does for
        // split.
        if (k < digits) {
            ++i;
            continue;
        }
        const long long end = i + 2 + digits + n;
        // An end equal to limit counts too, since the block then fills every byte with no room
        // left for a terminator. With limit 4096, "#44000" at 0 ends at 4006 and is stepped over.
        if (end >= limit)
            return true;
        i = int(end);
    }
    return false;
}

int ZOMessageSplitter::split(
    char *buffer, int length, bool endIsMessage, PARSER_SPLITTED_PACK *out, int maxMessages)
{
    const int most = std::clamp(maxMessages, 1, int(PARSER_SPLITTED_PACK::MAX_MESSAGES));
    int count = 0;
    int i = 0;
    if (!buffer || length < 0)
        length = 0;
    while (i < length && static_cast<unsigned char>(buffer[i]) < 0x20)
        ++i;
    int start = i;
    while (i < length && count < most) {
        const char c = buffer[i];
        if (c == '#') {
            const long long block = blockLength(buffer, length, i);
            // An incomplete block stops the cut: its message and everything after it stay in the
            // remainder for the next read.
            if (block < 0)
                break;
            if (block > 0) {
                i += int(block);
                continue;
            }
        } else if (c == TERMINATOR) {
            buffer[i] = '\0';
            if (i > start) {
                out->messages[count] = buffer + start;
                out->lengths[count] = i - start;
                ++count;
            }
            start = i + 1;
        }
        ++i;
    }
    out->rest = buffer + start;
    out->restLength = length - start;
    // With an end indication the message is complete even when a block in it is not.
    if (endIsMessage && out->restLength > 0 && count < most) {
        out->messages[count] = out->rest;
        out->lengths[count] = out->restLength;
        ++count;
        out->rest = buffer + length;
        out->restLength = 0;
    }
    return count;
}

int ZOMessageSplitter::splitAll(char *buffer,
    int length,
    bool endIsMessage,
    int maxMessages,
    const std::function<void(char *text, int length)> &each,
    int *count)
{
    int cut = 0;
    int used = 0;
    while (buffer && used < length && cut < maxMessages) {
        const int ask = std::min(maxMessages - cut, int(PARSER_SPLITTED_PACK::MAX_MESSAGES));
        PARSER_SPLITTED_PACK pack;
        const int found = split(buffer + used, length - used, endIsMessage, &pack, ask);
        for (int i = 0; i < found; ++i)
            each(pack.messages[i], pack.lengths[i]);
        cut += found;
        // used is the remainder's offset in buffer. A pass that cut fewer than it asked found no
        // further complete message: 20 messages are cut as 16, then 4, and the loop stops.
        used = int(pack.rest - buffer);
        // A full cut may have stopped before further complete messages.
        if (found < ask || pack.restLength == 0)
            break;
    }
    if (count)
        *count = cut;
    return used;
}

} // namespace zo4882
