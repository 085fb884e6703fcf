// Programming and verifying the FPGA configuration flash from an MCS file (fpgaupdate,
// fpgaverify) against the simulated board, compared with a baseline in the same run: the same
// number of bytes exchanged raw through one open SPI port in page-sized messages.
//   bench_FpgaFlash [KiB] [record bytes]   (default 2048 KiB in 16-byte records)

#include "platform/SpiPort.h"
#include "tests/support/PowerBoard.h"
#include "tools/hwmaint/Console.h"
#include "tools/hwmaint/PanelControl.h"
#include "tools/hwmaint/fpgaTools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <linux/spi/spidev.h>

using hwmaint::Console;
using hwmaint::fpgaTools;
using hwmaint::PanelControl;

namespace {
QByteArray record(int type, quint16 address, const QByteArray &data)
{
    // The line is laid out as byte count, a big-endian 16-bit address, the type, the data, and
    // then a checksum chosen so that all bytes sum to 0 mod 256. For example, bytes summing to
    // 0x2A get 0xD6.
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (char c : bytes)
        sum = quint8(sum + quint8(c));
    bytes.append(char(quint8(-sum)));
    return ':' + bytes.toHex().toUpper() + "\r\n";
}

QByteArray mcsFile(int size, int recordBytes)
{
    // The file starts a type-4 record at each 64 KiB boundary, giving the upper address bits, so
    // offset 0x10000 yields data "0001". Type-0 records carry only the low 16 bits of the offset.
    QByteArray file;
    // The fixed seed and linear congruential step make every run write the same image; each byte
    // takes bits 16 to 23 of the state.
    quint32 x = 12345;
    for (int offset = 0; offset < size; offset += recordBytes) {
        if (offset % 0x10000 == 0)
            file += record(4,
                0,
                QByteArray::fromHex(QByteArray::number(offset >> 16, 16).rightJustified(4, '0')));
        // The last record is short when recordBytes does not divide size.
        QByteArray data(qMin(recordBytes, size - offset), '\0');
        for (char &c : data) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 16);
        }
        file += record(0, quint16(offset), data);
    }
    return file + ":00000001FF\r\n";
}

// Seconds for size bytes of READ exchanges of one page each through one open port.
double rawExchange(int size)
{
    platform::SpiPort port;
    // This returns -1 on failure, which main reports because it accepts only raw > 0.
    if (port.open(QStringLiteral("/dev/spidev1.1")) != 0 || port.configure({ 0, 8, 24000000 }) != 0)
        return -1;
    // The buffer is a 4-byte header, holding the 0x03 command byte and three zero bytes, followed
    // by one 256-byte page; every message repeats the same header, so the address never advances.
    QByteArray buffer(4 + 256, '\0');
    buffer[0] = 0x03;
    spi_ioc_transfer xfer {};
    xfer.tx_buf = quintptr(buffer.data());
    // The receive buffer is the transmit buffer, so each message overwrites the command byte with
    // what came back, and the loop writes 0x03 again before every message.
    xfer.rx_buf = quintptr(buffer.data());
    xfer.len = quint32(buffer.size());
    // This per-message speed of 12 MHz applies to each transfer, whatever the 24 MHz the port was
    // configured with.
    xfer.speed_hz = 12000000;
    xfer.bits_per_word = 8;
    QElapsedTimer timer;
    timer.start();
    // The loop sends ceil(size / 256) messages, for example 8192 for 2048 KiB.
    for (int offset = 0; offset < size; offset += 256) {
        buffer[0] = 0x03;
        if (port.message(&xfer, 1) != 0)
            return -1;
    }
    return timer.nsecsElapsed() * 1e-9;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int size = (args.size() > 1 ? args.at(1).toInt() : 2048) * 1024;
    const int recordBytes = args.size() > 2 ? args.at(2).toInt() : 16;
    // recordBytes stops at 255 because a record's count field is a single byte.
    if (size <= 0 || size > 2 * 1024 * 1024 || recordBytes < 1 || recordBytes > 255) {
        std::fprintf(stderr, "usage: bench_FpgaFlash [KiB 1..2048] [record bytes 1..255]\n");
        return 2;
    }

    PowerBoard board;
    if (!board.start()) {
        std::fprintf(stderr, "bench_FpgaFlash: %s\n", qPrintable(board.errorString()));
        return 1;
    }
    QTemporaryDir work;
    const QString path = work.path() + QStringLiteral("/image.mcs");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(mcsFile(size, recordBytes)) < 0)
        return 1;
    file.close();

    QString sink;
    QTextStream out(&sink);
    Console::redirect(&out, &out);
    fpgaTools tools;
    QElapsedTimer timer;
    timer.start();
    const int loaded = tools.load({ path });
    // The update runs only after a successful load; otherwise the load's nonzero code is reported
    // as the update result.
    const int updated = loaded == 0 ? tools.update() : loaded;
    const double update = timer.nsecsElapsed() * 1e-9;
    timer.restart();
    const int verified = tools.verify();
    const double verify = timer.nsecsElapsed() * 1e-9;
    Console::redirect(nullptr, nullptr);

    // Flash access is enabled only around the raw exchange, after the tools have finished with it.
    PanelControl::spiFlashEnable(true);
    const double raw = rawExchange(size);
    PanelControl::spiFlashEnable(false);
    board.stop();
    if (updated != 0 || verified != 0 || raw <= 0) {
        std::fprintf(
            stderr, "bench_FpgaFlash: update %d, verify %d, raw %.3f s\n", updated, verified, raw);
        return 1;
    }
    std::printf("image %d KiB in %d-byte records\n", size / 1024, recordBytes);
    std::printf("baseline: raw exchange of the same bytes   %8.3f s\n", raw);
    std::printf(
        "fpgaupdate (erase, program, read back)     %8.3f s  ratio %7.1f\n", update, update / raw);
    std::printf(
        "fpgaverify (read back)                     %8.3f s  ratio %7.1f\n", verify, verify / raw);
    return 0;
}
