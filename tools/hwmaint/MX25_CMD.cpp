/*
 * Drives the board's configuration flash over SPI. Each command fills one transfer buffer: the
 * opcode at byte 0 and, where needed, a three-byte address at bytes 1-3. After the full-duplex
 * exchange, the reply bytes are read from the same positions. send() turns the exchange result
 * into Done or DeviceError. Commands that change the flash first call busyTest(), then go through
 * writeAndWait(): WREN, the command's own exchange, then status polling in WaitFlashReady(). Reads
 * are bounded by FlashLimit and MaxRead and all go through readWithHeader(). s_lastError is the
 * only state kept from call to call.
 */
#include "tools/hwmaint/MX25_CMD.h"

#include "tools/hwmaint/Console.h"
#include "tools/hwmaint/RegByteWRTransfer.h"

#include <functional>

namespace hwmaint {

namespace ioc {
const char *const spiFlashDevice = "/dev/spidev1.1";
}

namespace MX25_CMD {

namespace {
using ioc::RegByteWRTransfer;

enum Opcode : unsigned char {
    WRSR = 0x01,
    PP = 0x02,
    READ = 0x03,
    WRDI = 0x04,
    RDSR = 0x05,
    WREN = 0x06,
    FAST_READ = 0x0B,
    DREAD = 0x3B,
    REMS = 0x90,
    RDID = 0x9F,
    RES = 0xAB,
    ENSO = 0xB1,
    DP = 0xB9,
    EXSO = 0xC1,
    CE = 0xC7,
    BE = 0xD8,
};

// Bit 0 of the status register; the code treats the flash as busy while it is set.
constexpr unsigned char WriteInProgress = 0x01;
// Number of status readings between two progress dots in WaitFlashReady().
constexpr unsigned int DotEvery = 2000;

// Set only when an exchange fails, never cleared by a later success, so it can describe an older
// failure.
int s_lastError = 0;

// Exchanges the first length bytes of t. The reply overwrites the same positions, so callers read
// results from t afterwards.
template <int N> int send(RegByteWRTransfer<unsigned char, N> &t, int length)
{
    const int rc = t.exchange(length);
    if (rc != 0)
        s_lastError = rc;
    return rc == 0 ? Done : DeviceError;
}

// Most significant byte first. For example, 0x123456 gives t[1] = 0x12, t[2] = 0x34, t[3] = 0x56.
// Bits above 23 are dropped.
template <int N> void putAddress(RegByteWRTransfer<unsigned char, N> &t, unsigned int address)
{
    t[1] = (unsigned char)(address >> 16);
    t[2] = (unsigned char)(address >> 8);
    t[3] = (unsigned char)address;
}

int opcodeOnly(unsigned char opcode)
{
    RegByteWRTransfer<unsigned char, 1> t;
    t[0] = opcode;
    return send(t, 1);
}

// The busy test: Done when the flash is ready, Busy or DeviceError otherwise.
int busyTest()
{
    unsigned char status = 0;
    // A status read that fails counts as DeviceError, not as Busy.
    if (cmdRDSR(&status) != Done)
        return DeviceError;
    return (status & WriteInProgress) ? Busy : Done;
}

// WREN, the command's own exchange, then the poll up to its limit.
int writeAndWait(const std::function<int()> &exchange, unsigned int polls)
{
    // The flash accepts program, erase and status writes only after WREN. If WREN fails, the
    // command's own exchange is never sent.
    if (cmdWREN() != Done || exchange() != Done)
        return DeviceError;
    const int ready = WaitFlashReady(polls);
    // Maps WaitFlashReady's 1, 0 and -1 onto Done, TimeOut and DeviceError.
    return ready < 0 ? DeviceError : ready == 1 ? Done : TimeOut;
}

bool beyondFlash(unsigned int address, unsigned int length)
{
    // Widened to 64 bits so address + length cannot wrap. For example, 0x1FFF00 + 0x200 =
    // 0x200100, which is above 0x200000, so the request is refused.
    return quint64(address) + length > FlashLimit;
}

template <int N>
int readWithHeader(
    unsigned char opcode, int header, unsigned int address, unsigned int length, QByteArray *out)
{
    // The address is checked before the length, so a request that is both too long and past the
    // end reports AddressInvalid.
    if (beyondFlash(address, length))
        return AddressInvalid;
    if (length > MaxRead)
        return LengthInvalid;
    RegByteWRTransfer<unsigned char, N> t;
    t[0] = opcode;
    putAddress(t, address);
    // header counts the opcode and the address, plus one extra byte for FAST_READ and DREAD. For
    // example, cmdRead(0x100, …, 16) exchanges 20 bytes and takes the data from t[4] to t[19].
    if (send(t, header + int(length)) != Done)
        return DeviceError;
    *out = QByteArray(reinterpret_cast<const char *>(t.data()) + header, int(length));
    return Done;
}

QVector<unsigned char> toVector(const QByteArray &bytes)
{
    return QVector<unsigned char>(bytes.cbegin(), bytes.cend());
}
} // namespace

int cmdWREN()
{
    return opcodeOnly(WREN);
}

int cmdWRDI()
{
    return opcodeOnly(WRDI);
}

int cmdRDSR(unsigned char *status)
{
    // The status byte comes back in the slot after the opcode.
    RegByteWRTransfer<unsigned char, 2> t;
    t[0] = RDSR;
    if (send(t, 2) != Done)
        return DeviceError;
    *status = t[1];
    return Done;
}

int cmdWRSR(unsigned char value)
{
    // A busy flash returns Busy before WREN is sent.
    const int busy = busyTest();
    if (busy != Done)
        return busy;
    return writeAndWait(
        [value] {
            RegByteWRTransfer<unsigned char, 2> t;
            t[0] = WRSR;
            t[1] = value;
            return send(t, 2);
        },
        StatusWritePolls);
}

int cmdReadIdentification(unsigned int *id)
{
    RegByteWRTransfer<unsigned char, 4> t;
    t[0] = RDID;
    if (send(t, 4) != Done)
        return DeviceError;
    *id = (unsigned int)(t[1]) << 16 | (unsigned int)(t[2]) << 8 | t[3];
    return Done;
}

int cmdReadElectricIdentification(unsigned char *id)
{
    RegByteWRTransfer<unsigned char, 5> t;
    t[0] = RES;
    if (send(t, 5) != Done)
        return DeviceError;
    *id = t[4];
    return Done;
}

int cmdREMS(unsigned short *id, sFlashStatus *status)
{
    RegByteWRTransfer<unsigned char, 6> t;
    t[0] = REMS;
    // Only second is sent; first is not used.
    t[3] = status->second;
    if (send(t, 6) != Done)
        return DeviceError;
    *id = (unsigned short)(t[4] << 8 | t[5]);
    return Done;
}

int cmdRead(unsigned int address, QByteArray *data, unsigned int length)
{
    QByteArray bytes;
    const int rc = readWithHeader<4 + MaxRead>(READ, 4, address, length, &bytes);
    if (rc == Done)
        data->append(bytes);
    return rc;
}

int cmdFASTREAD(unsigned int address, QVector<unsigned char> *data, unsigned int length)
{
    QByteArray bytes;
    const int rc = readWithHeader<5 + MaxRead>(FAST_READ, 5, address, length, &bytes);
    if (rc == Done)
        *data = toVector(bytes);
    return rc;
}

int cmdDREAD(unsigned int address, QVector<unsigned char> *data, unsigned int length)
{
    QByteArray bytes;
    const int rc = readWithHeader<5 + MaxRead>(DREAD, 5, address, length, &bytes);
    if (rc == Done)
        *data = toVector(bytes);
    return rc;
}

int cmdPP(unsigned int address, QByteArray data)
{
    // Returns before any check, so empty data with an out-of-range address still gives Done.
    if (data.isEmpty())
        return Done;
    const unsigned int length = unsigned(data.size());
    if (length > PageSize) {
        Console::errorLine(QStringLiteral("Flash Length Invalid.(page program)"));
        return LengthInvalid;
    }
    if (beyondFlash(address, length)) {
        Console::errorLine(QStringLiteral("Flash Address Invalid.(page program)"));
        return AddressInvalid;
    }
    // Rejects writes that would cross a page. For example, address 0x1F0 is 240 into its page; 240
    // + 32 bytes = 272, which exceeds 256, so the result is LengthInvalid.
    if (address % PageSize + length > PageSize) {
        Console::errorLine(QStringLiteral("Flash Length Invalid.(page program)"));
        return LengthInvalid;
    }
    const int busy = busyTest();
    // Only Busy prints a message; DeviceError from the status read is returned silently.
    if (busy == Busy)
        Console::errorLine(QStringLiteral("Flash Is Busy. (page program)"));
    if (busy != Done)
        return busy;
    const int rc = writeAndWait(
        [address, &data, length] {
            RegByteWRTransfer<unsigned char, 4 + PageSize> t;
            t[0] = PP;
            putAddress(t, address);
            std::copy(data.cbegin(), data.cend(), t.data() + 4);
            return send(t, 4 + int(length));
        },
        PagePolls);
    if (rc == TimeOut) {
        // Polling may have printed dots; endProgress() is called before the error line is printed.
        Console::endProgress();
        Console::errorLine(QStringLiteral("Flash Time Out. (page program)"));
    }
    return rc;
}

int cmdBE(unsigned int address)
{
    // Any address inside the flash is accepted, not just a block start; 0x1FFFFF passes.
    if (address >= FlashLimit)
        return AddressInvalid;
    const int busy = busyTest();
    if (busy != Done)
        return busy;
    return writeAndWait(
        [address] {
            RegByteWRTransfer<unsigned char, 5> t;
            t[0] = BE;
            putAddress(t, address);
            // Only the opcode and the address go out, 4 of the 5 buffer bytes.
            return send(t, 4);
        },
        BlockErasePolls);
}

int cmdChipErase()
{
    const int busy = busyTest();
    if (busy == Busy)
        Console::errorLine(QStringLiteral("Flash Is Busy.(Chip Erase)"));
    if (busy != Done)
        return busy;
    // Printed only after the busy test, so a busy flash shows just the busy message.
    Console::print(QStringLiteral("executing erase"));
    const int rc = writeAndWait(
        [] {
            return opcodeOnly(CE);
        },
        ChipErasePolls);
    if (rc == Done) {
        Console::printLine(QStringLiteral("complete!"));
    } else if (rc == TimeOut) {
        Console::endProgress();
        Console::errorLine(QStringLiteral("Flash Time Out.(Chip Erase)"));
    }
    return rc;
}

int cmdRDP()
{
    // Same opcode as cmdReadElectricIdentification(), but only the opcode byte is exchanged and no
    // ID is read.
    return opcodeOnly(RES);
}

int cmdDP()
{
    return opcodeOnly(DP);
}

int cmdENSO()
{
    return opcodeOnly(ENSO);
}

int cmdEXSO()
{
    return opcodeOnly(EXSO);
}

int WaitFlashReady(unsigned int maxPolls)
{
    // The status is read before the limit is tested, so an already ready flash returns 1 after a
    // single reading with no dot. Dots are printed at i = 0, 2000, 4000 and so on, after a busy
    // reading.
    for (unsigned int i = 0;; ++i) {
        unsigned char status = 0;
        if (cmdRDSR(&status) != Done)
            return -1;
        if (!(status & WriteInProgress))
            return 1;
        if (i > maxPolls)
            return 0;
        if (i % DotEvery == 0)
            Console::print(QStringLiteral("."));
    }
}

int IsFlashBusy()
{
    // Starts with the busy bit set and ignores cmdRDSR's result, so a failed read leaves it
    // reporting busy.
    unsigned char status = WriteInProgress;
    cmdRDSR(&status);
    return status & WriteInProgress;
}

int getAddresByte()
{
    // Three address bytes, matching putAddress().
    return 3;
}

void Wait_Flash_WarmUp() { }

void Initial_Spi() { }

int lastError()
{
    return s_lastError;
}

} // namespace MX25_CMD

} // namespace hwmaint
