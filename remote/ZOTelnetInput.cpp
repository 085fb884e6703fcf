/*
 * Edits telnet input in place with two indexes: a read index walks the unedited bytes while a
 * write index, never ahead of it, lays down the result, so the text never grows. commandLength
 * sizes each IAC sequence so edit can skip it whole. A sequence that has not fully arrived stops
 * the walk and is slid down behind the edited text, to be edited again once more bytes come.
 */
#include "remote/ZOTelnetInput.h"

#include <cstring>

namespace zo4882 {

namespace {

constexpr unsigned char BS = 0x08;
// Telnet command bytes (the byte after IAC).
constexpr unsigned char SE = 0xF0;
constexpr unsigned char IP = 0xF4;
constexpr unsigned char EC = 0xF7;
constexpr unsigned char EL = 0xF8;
constexpr unsigned char SB = 0xFA;
constexpr unsigned char WILL = 0xFB;
constexpr unsigned char DONT = 0xFE;

} // namespace

int ZOTelnetInput::commandLength(const unsigned char *p, int available)
{
    if (available < 2)
        return 0;
    const unsigned char command = p[1];
    // The four option verbs each carry one option byte, so they need three bytes in all.
    if (command >= WILL && command <= DONT)
        return available >= 3 ? 3 : 0;
    if (command != SB)
        return 2;
    // Subnegotiation data runs to IAC SE; IAC IAC inside it is a data byte.
    for (int i = 2; i + 1 < available; ++i) {
        if (p[i] != IAC)
            continue;
        if (p[i + 1] == SE)
            return i + 2;
        // Skips the second byte of IAC IAC so it is not read as the start of IAC SE: FF FA 18 FF
        // FF F0 FF F0 gives 8.
        ++i;
    }
    return 0;
}

int ZOTelnetInput::edit(unsigned char *buffer, int *edited, int len)
{
    // Both indexes start at *edited because everything before it has been edited already.
    int write = *edited;
    int read = *edited;
    while (read < len) {
        const unsigned char byte = buffer[read];
        if (byte == BS) {
            // BS and EC may erase into text edited by an earlier call, since only position 0 stops
            // them.
            if (write > 0)
                --write;
            ++read;
            continue;
        }
        if (byte != IAC) {
            buffer[write++] = byte;
            ++read;
            continue;
        }
        const int length = commandLength(buffer + read, len - read);
        // The command is incomplete, so the walk stops and the rest stays raw.
        if (length == 0)
            break;
        switch (buffer[read + 1]) {
        // IAC IAC has length 2, as any command that is neither an option verb nor SB has, and
        // yields one 0xFF.
        case IAC:
            buffer[write++] = IAC;
            break;
        case IP:
            buffer[write++] = ETX;
            break;
        case EC:
            if (write > 0)
                --write;
            break;
        case EL:
            write = 0;
            break;
        default:
            break;
        }
        read += length;
    }
    // Example: "ab", BS, FF FB with *edited 0 leaves write 1 and read 3. Two raw bytes move to
    // index 1, *edited becomes 1 and 3 is returned.
    const int raw = len - read;
    if (raw > 0 && write < read)
        std::memmove(buffer + write, buffer + read, size_t(raw));
    *edited = write;
    return write + raw;
}

} // namespace zo4882
