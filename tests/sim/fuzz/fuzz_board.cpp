// libFuzzer target: arbitrary bytes reach the simulated controller's register side as SPI
// messages and as lines of its control socket, in turn. Each chunk: byte 0 chooses (even: a
// message, odd: a control line), byte 1 is the time step in ms, byte 2 the length (words of a
// message, bytes of a line).

#include "sim/Board.h"
#include "sim/ControlProtocol.h"

#include <QString>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sim::Board board(0);
    static sim::ControlProtocol control(board);
    static qint64 now = 0;

    while (size >= 3) {
        const bool line = data[0] & 1;
        now += qint64(data[1]) * 1000;
        const size_t unit = line ? 1 : 4;
        const size_t n = std::min<size_t>(data[2], (size - 3) / unit);
        if (line) {
            control.handle(
                QString::fromLatin1(reinterpret_cast<const char *>(data + 3), int(n)), now);
        } else {
            QVector<quint32> message(static_cast<int>(n));
            std::memcpy(message.data(), data + 3, n * 4);
            board.exchange(message, now);
        }
        data += 3 + n * unit;
        size -= 3 + n * unit;
    }
    if (board.writeLog().size() > 10000)
        board.clearLog();
    return 0;
}
