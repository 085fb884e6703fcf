// libFuzzer target: a session's byte stream as reads of varying sizes into a fixed receive
// buffer, through the input rules every byte-stream transport keeps (ZOStreamInput): messages
// cut as the parser cuts them, overruns and the discard of the refused message. The third byte
// picks the stream: below 0x80 the rest is a script of program-message tokens (headers,
// separators, terminators, quoted strings, numbers, definite blocks whose length digits are
// honest or lie, indefinite blocks); from 0x80 the rest is the stream itself.

#include "remote/ZOMessageSplitter.h"
#include "remote/ZOStreamInput.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Limit = 256; // small, so that overruns and blocks across buffers are common

// The stream a token script describes; each token is one byte and its fields.
std::string grammarStream(const uint8_t *data, size_t size)
{
    static const char *const headers[] = { "*IDN?",
        ":SOUR:CURR",
        "SYST:ERR?",
        "CURR",
        "MEAS:VOLT?",
        "*RST",
        "DATA:DATA",
        "PROG:STEP1:LEV",
        "*OPC?",
        ":",
        "DISP:TEXT" };
    std::string out;
    size_t at = 0;
    const auto byte = [&]() -> uint8_t {
        return at < size ? data[at++] : 0;
    };
    const auto bytes = [&](size_t n) {
        n = std::min(n, size - at);
        out.append(reinterpret_cast<const char *>(data + at), n);
        at += n;
    };
    while (at < size && out.size() < 16384) {
        switch (byte() % 12) {
        case 0:
            out += headers[byte() % 11];
            break;
        case 1:
            out += ' ';
            break;
        case 2:
            out += ';';
            break;
        case 3:
            out += ',';
            break;
        case 4:
            out += '\n';
            break;
        case 5:
            out += "\r\n";
            break;
        case 6: // a quoted string, its quotes doubled or not, perhaps unclosed
        case 7: {
            const char quote = (at % 2) ? '"' : '\'';
            const uint8_t n = byte();
            out += quote;
            bytes(n & 0x3F);
            if (n & 0x40)
                out += std::string(2, quote);
            if (!(n & 0x80))
                out += quote;
            break;
        }
        case 8: { // a definite block: digit count, length digits (honest or not), data
            const uint8_t digits = 1 + byte() % 9;
            const uint8_t n = byte();
            const uint8_t lie = byte();
            std::string length = std::to_string((lie & 0x80) ? lie & 0x7F : n);
            if (length.size() < digits)
                length.insert(0, digits - length.size(), '0');
            if ((lie & 0x60) == 0x60)
                length.resize(digits); // cut: fewer digits than announced
            out += '#';
            out += char('0' + digits);
            out += length;
            bytes(n);
            break;
        }
        case 9: // an indefinite block, ended by the terminator
            out += "#0";
            bytes(byte() % 64);
            out += '\n';
            break;
        case 10: {
            static const char *const numbers[] = {
                "1.5E+3", "-7", "#H1F", "#B101", "#Q17", "9.9E37", "INF", "MAX", ".5", "1e"
            };
            out += numbers[byte() % 10];
            break;
        }
        default:
            bytes(byte() % 32);
            break;
        }
    }
    return out;
}

// The stream as pieces of a message-based transport (VXI-11 writes, HiSLIP Data, USBTMC
// transfers): each piece behind the held input, taken whole (takePiece); with refuseSome every
// fifth piece is one larger than the transport takes, refusing its message to its END.
void takePieces(zo4882::ZOStreamInput &input,
    const uint8_t *data,
    size_t size,
    int piece,
    bool endEach,
    bool endAtLast,
    bool refuseSome,
    const zo4882::ZOStreamInput::Poster &post)
{
    std::vector<char> held(2 * Limit);
    int fill = 0;
    size_t at = 0;
    for (int n = 0; at < size || n == 0; ++n) {
        const int got = int(std::min<size_t>(size_t(piece), size - at));
        const bool end = endEach || (endAtLast && at + size_t(got) == size);
        if (refuseSome && n % 5 == 4) {
            input.refuseToEnd();
            fill = 0;
            if (input.skipRefused(reinterpret_cast<const char *>(data + at), got, end) != got)
                __builtin_trap();
        } else {
            std::memcpy(held.data() + fill, data + at, size_t(got));
            const zo4882::ZOStreamInput::Taken taken =
                input.takePiece(held.data(), fill + got, end, post, {});
            if (taken.used < 0 || taken.used > fill + got)
                __builtin_trap();
            const int rest = fill + got - taken.used;
            // What is held is at most the input (the limit less the END's byte): a piece fits.
            if (rest >= Limit)
                __builtin_trap();
            std::memmove(held.data(), held.data() + taken.used, size_t(rest));
            fill = rest;
        }
        at += size_t(got);
        // The END ends every message, a refused one too.
        if (end && (fill != 0 || input.discarding()))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 65536)
        return 0;
    // First byte: read sizes; second: the message budget and whether the stream ends with END,
    // and whether it comes as a transport's pieces (each with END or not, some refused).
    const int chunk = 1 + data[0] % 97;
    const int piece = 1 + data[0] % (Limit - 1);
    const int budget = 1 + (data[1] & 0x0f);
    const bool endAtLast = (data[1] & 0x10) != 0;
    const bool pieces = (data[1] & 0x20) != 0;
    const bool endEach = (data[1] & 0x40) != 0;
    const bool refuseSome = (data[1] & 0x80) != 0;
    std::string script;
    if (data[2] < 0x80) {
        script = grammarStream(data + 3, size - 3);
        data = reinterpret_cast<const uint8_t *>(script.data());
        size = script.size();
    } else {
        data += 3;
        size -= 3;
    }

    zo4882::ZOStreamInput input(Limit);
    std::vector<char> buffer(Limit);
    int fill = 0;
    size_t at = 0;
    const zo4882::ZOStreamInput::Poster post =
        [](char *text, int len, bool end, int most, int *posted) {
            zo4882::PARSER_SPLITTED_PACK pack;
            const int n = zo4882::ZOMessageSplitter::split(text, len, end, &pack, most);
            for (int i = 0; i < n; ++i) {
                if (pack.lengths[i] <= 0 || pack.lengths[i] > Limit)
                    __builtin_trap();
            }
            *posted = n;
            return int(pack.rest - text);
        };
    if (pieces) {
        takePieces(input, data, size, piece, endEach, endAtLast, refuseSome, post);
        return 0;
    }
    for (int rounds = 0; rounds < 1000000; ++rounds) {
        const int got = int(std::min<size_t>(size_t(std::min(chunk, Limit - fill)), size - at));
        std::memcpy(buffer.data() + fill, data + at, size_t(got));
        fill += got;
        at += size_t(got);
        const bool end = endAtLast && at == size;
        const zo4882::ZOStreamInput::Taken taken =
            input.take(buffer.data(), fill, end, budget, post);
        if (taken.used < 0 || taken.used > fill || taken.posted > budget)
            __builtin_trap();
        std::memmove(buffer.data(), buffer.data() + taken.used, size_t(fill - taken.used));
        fill -= taken.used;
        // A full buffer is either taken in part or holds messages held back by the budget.
        if (fill == Limit && taken.used == 0)
            __builtin_trap();
        if (got == 0 && taken.used == 0)
            break;
    }
    // With an end indication nothing of the stream is left over.
    if (endAtLast && (fill != 0 || input.discarding()) && at == size)
        __builtin_trap();
    return 0;
}
