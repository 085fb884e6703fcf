/*
 * Runs the FPGA configuration-flash commands with the MX25_CMD flash commands. load reads an MCS
 * file into m_image, and run turns the flash access line on, sizes the flash from its
 * identification and checks every record against that size. It then walks the records: erasing the
 * chip or block by block, programming each data record page by page, and reading each one back.
 * m_erased is shared between run and eraseBlock and is cleared at the start of each run. Every
 * path that turned the access line on turns it off again before returning.
 */
#include "tools/hwmaint/fpgaTools.h"

#include "platform/BoardPath.h"
#include "platform/RegularFile.h"
#include "tools/hwmaint/Console.h"
#include "tools/hwmaint/MX25_CMD.h"
#include "tools/hwmaint/PanelControl.h"

#include <QFile>
#include <QThread>

#include <unistd.h>

namespace hwmaint {

using namespace MX25_CMD;

namespace {
// No zero padding: 26 prints as 0x1a.
QString hex(quint32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// Each byte as two lowercase hex digits and a space, so bytes 10 and 255 give "0a ff ".
QString bytes(const QByteArray &data)
{
    QString text;
    text.reserve(data.size() * 3);
    for (char c : data)
        text += QStringLiteral("%1 ").arg(quint8(c), 2, 16, QLatin1Char('0'));
    return text;
}

// Results of readBack, kept apart from Failed (2) so run can tell a mismatch from a failure.
constexpr int ReadBackSame = 0;
constexpr int ReadBackDiffers = 1;
} // namespace

fpgaTools::fpgaTools()
    : m_image(FlashLimit)
{ }

int fpgaTools::spiFlashEnable(bool on)
{
    if (!PanelControl::isIinitialized()) {
        PanelControl::initialize();
        QThread::msleep(100);
    }
    return PanelControl::spiFlashEnable(on);
}

int fpgaTools::update()
{
    return run(Run::Update);
}

int fpgaTools::verify()
{
    return run(Run::Verify);
}

int fpgaTools::run(Run how)
{
    // A run is refused until a load has succeeded.
    if (!m_loaded) {
        Console::errorLine(QStringLiteral("No file loaded; the flash is not touched."));
        return Failed;
    }
    unsigned int size = 0;
    int rc = openFlash(&size);
    if (rc == Success)
        rc = checkRange(size);
    // size is 0 only when the access line never came on. It is 1 once the line is on, even when
    // identification failed, so any nonzero size means the line must be turned off again.
    if (rc != Success) {
        if (size != 0)
            spiFlashEnable(false);
        return rc;
    }

    // Upper-address records erase their block only while updating in block mode.
    const bool blockErase = how == Run::Update && m_blockErase;
    // Stays true until a linear-address record for block zero is seen; it only has an effect in
    // block-erase mode.
    bool blockZeroGuard = blockErase;
    m_erased.clear();
    bool differs = false;
    int records = 0;
    // Ends the progress line, reports the stop, turns the access line off and passes the code
    // through.
    auto stop = [this, how](int code) {
        Console::endProgress();
        Console::errorLine(how == Run::Update
                ? QStringLiteral("%1: update stopped; the flash holds part of the file.")
                      .arg(m_file)
                : QStringLiteral("%1: verify stopped.").arg(m_file));
        spiFlashEnable(false);
        return code;
    };

    // In chip mode the whole chip is erased before any record. Only a device error gets its errno
    // text here; the stop message covers every failure.
    if (how == Run::Update && !blockErase) {
        rc = cmdChipErase();
        if (rc == DeviceError)
            deviceFailure(QStringLiteral(" (chip erase)"));
        if (rc != Done)
            return stop(Failed);
    }
    if (how == Run::Update)
        Console::print(QStringLiteral("executing page program."));

    // forEach ends the walk as soon as the callback returns false, and completed is then false.
    const bool completed = m_image.forEach([&](const McsReader::Line &line) {
        if (line.kind == McsReader::Kind::LinearAddress) {
            // In block mode an upper-address record erases its block before any of its data
            // arrives.
            if (blockErase && eraseBlock(line.address) != Success)
                return false;
            printRecord(line);
            blockZeroGuard = blockZeroGuard && !line.blockZeroRecord;
            return true;
        }
        if (line.kind != McsReader::Kind::Data) {
            printRecord(line);
            return true;
        }
        printRecord(line);
        // A data record below the first block while no record has named block zero.
        if (blockZeroGuard && line.address < BlockSize) {
            // A file that starts in block 0 without naming it still gets block 0 erased.
            if (eraseBlock(0) != Success)
                return false;
            // A fresh reader decodes the block-zero record so the printout shows it as though the
            // file had it.
            McsReader zero;
            printRecord(zero.decode(McsReader::BlockZeroRecord));
            blockZeroGuard = false;
        }
        if (blockErase && eraseBlocksOf(line) != Success)
            return false;
        // Verify skips programming and only reads back.
        if (how == Run::Update && program(line) != Success)
            return false;
        // The dot is printed before the count goes up, so data records 0, 200, 400 and so on each
        // print one.
        if (!m_message && records % DotEvery == 0)
            Console::print(QStringLiteral("."));
        ++records;
        // A differing read-back does not stop the run; only a failed read does.
        const int same = readBack(line);
        if (same == Failed)
            return false;
        differs = differs || same == ReadBackDiffers;
        return true;
    });
    if (!completed)
        return stop(Failed);
    Console::printLine(QStringLiteral("complete!"));
    spiFlashEnable(false);
    // Mismatch is returned only after every record was handled and at least one read back
    // differently.
    return differs ? Mismatch : Success;
}

int fpgaTools::load(const QStringList &files)
{
    // Only the first name is used; an empty list gives an empty name, which is refused.
    m_file = files.value(0);
    // Cleared first, so a failed load never leaves an earlier image usable.
    m_loaded = false;
    const auto refuse = [](const QString &why) {
        Console::errorLine(QStringLiteral("Cannot open file for reading: ") + why);
        return Failed;
    };
    if (m_file.isEmpty())
        return refuse(QStringLiteral("no file given"));
    const platform::RegularFile opened =
        platform::RegularFile::open(platform::BoardPath::map(m_file));
    switch (opened.failure) {
    case platform::RegularFile::None:
        break;
    case platform::RegularFile::CannotOpen:
        return refuse(Console::errnoText(-opened.error));
    case platform::RegularFile::CannotStat:
        return refuse(QStringLiteral("%1: %2").arg(m_file, Console::errnoText(-opened.error)));
    case platform::RegularFile::NotRegular:
        return refuse(QStringLiteral("%1: not a regular file").arg(m_file));
    }
    QFile file;
    // Once QFile has opened the descriptor with AutoCloseHandle it closes it when file goes out of
    // scope, including on the size refusal below. Only a failed open needs the manual close.
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        return refuse(file.errorString());
    }
    if (opened.size > MaxFileBytes)
        return refuse(QStringLiteral("%1: larger than %2 bytes").arg(m_file).arg(MaxFileBytes));

    McsReader::Line bad;
    // m_lsbFirst makes the reader reverse the bit order of data bytes. On failure, bad carries the
    // message and its line number, or 0 when the failure belongs to no line.
    if (!m_image.read(&file, m_lsbFirst, MaxFileBytes, &bad)) {
        Console::errorLine(bad.error);
        Console::errorLine(bad.number > 0
                ? QStringLiteral("%1: line %2 rejected; the flash is not touched.")
                      .arg(m_file)
                      .arg(bad.number)
                : QStringLiteral("%1: rejected; the flash is not touched.").arg(m_file));
        return Failed;
    }
    m_loaded = true;
    return Success;
}

// Switches the access line on and reads the flash's size from its identification; *size stays
// 0 when the line could not be switched.
int fpgaTools::openFlash(unsigned int *size)
{
    const int line = spiFlashEnable(true);
    if (line != 0) {
        Console::errorLine(
            QStringLiteral("Flash access line cannot be switched on: ") + Console::errnoText(line));
        return Failed;
    }
    *size = 1;
    // The 1 already in *size marks the line as on, so run turns it off on any failure below.
    unsigned int id = 0;
    if (cmdReadIdentification(&id) != Done)
        return deviceFailure(QStringLiteral(" (identification)"));
    // The low byte is taken as a power of two: 0x18 gives 1 << 24 = 16777216 bytes, capped at
    // FlashLimit. All-zero, all-ones and out-of-range values are reported as no flash.
    const unsigned int density = id & 0xFF;
    if (id == 0 || id == 0xFFFFFF || density < 0x10 || density > 0x1F) {
        Console::errorLine(QStringLiteral("Flash not found. (Identification: %1)").arg(hex(id)));
        return Failed;
    }
    *size = qMin(1u << density, FlashLimit);
    return Success;
}

int fpgaTools::checkRange(unsigned int size)
{
    // The file was read against the largest flash; this one may be smaller.
    const int line = m_image.firstLineBeyond(size, m_blockErase);
    // 0 means no record lies beyond size; otherwise it is the file line to report.
    if (line == 0)
        return Success;
    Console::errorLine(QStringLiteral("Record beyond the flash size (%1 bytes).").arg(size));
    Console::errorLine(
        QStringLiteral("%1: line %2 rejected; the flash is not touched.").arg(m_file).arg(line));
    return Failed;
}

// Each block is erased once a run: a repeated upper-address record must not wipe what was
// programmed into its block already.
int fpgaTools::eraseBlock(unsigned int address)
{
    // With BlockSize a power of two, masking gives the block base: 0x12345 with 64 KB blocks gives
    // 0x10000.
    const unsigned int block = address & ~(BlockSize - 1);
    if (m_erased.contains(block))
        return Success;
    // Only a Done result records the block, so a failed erase is tried again if the block comes up
    // again.
    const int rc = cmdBE(block);
    switch (rc) {
    case Done:
        m_erased.insert(block);
        return Success;
    case Busy:
        Console::endProgress();
        Console::errorLine(QStringLiteral("Flash Is Busy. (block erase)"));
        break;
    case TimeOut:
        Console::endProgress();
        Console::errorLine(QStringLiteral("Flash Time Out. (block erase)"));
        break;
    case DeviceError:
        return deviceFailure(QStringLiteral(" (block erase)"));
    // Every other result code is reported as an invalid address.
    default:
        Console::errorLine(QStringLiteral("Flash Address Invalid. (block erase)"));
        break;
    }
    return Failed;
}

// A record that crosses into the next block needs that block erased too before it is programmed.
int fpgaTools::eraseBlocksOf(const McsReader::Line &line)
{
    // Address of the record's last byte. For example, 0xFFF0 with 32 bytes ends at 0x1000F, so
    // blocks 0 and 0x10000 are both erased.
    const unsigned int last = line.address + unsigned(line.data.size()) - 1;
    for (unsigned int block = line.address & ~(BlockSize - 1); block <= last; block += BlockSize) {
        if (eraseBlock(block) != Success)
            return Failed;
    }
    return Success;
}

// A record that crosses a page boundary goes out as one program per page.
int fpgaTools::program(const McsReader::Line &line)
{
    int offset = 0;
    while (offset < line.data.size()) {
        const unsigned int address = line.address + unsigned(offset);
        // address % PageSize is the offset into the page, so chunk is the shorter of the rest of
        // the page and the rest of the record. Every later chunk starts on a page boundary.
        const int chunk = qMin(line.data.size() - offset, int(PageSize - address % PageSize));
        const int rc = cmdPP(address, line.data.mid(offset, chunk));
        if (rc == DeviceError)
            return deviceFailure(QStringLiteral(" (page program)"));
        if (rc != Done)
            return Failed;
        offset += chunk;
    }
    return Success;
}

int fpgaTools::readBack(const McsReader::Line &line)
{
    QByteArray data;
    // Reads back exactly the record's length; a read failure counts as Failed and stops the run.
    if (cmdRead(line.address, &data, unsigned(line.data.size())) != Done)
        return deviceFailure(QStringLiteral(" (read)"));
    if (data == line.data)
        return ReadBackSame;
    // Shows the bytes read from the flash, not the file's bytes.
    Console::errorLine(
        QStringLiteral("read: ") + hex(line.address) + QStringLiteral(" | ") + bytes(data));
    Console::errorLine(QStringLiteral("verify data failed."));
    return ReadBackDiffers;
}

int fpgaTools::deviceFailure(const QString &what)
{
    Console::endProgress();
    // Returns Failed so callers can return its result directly.
    Console::errorLine(
        QStringLiteral("Flash device error%1: %2").arg(what, Console::errnoText(lastError())));
    return Failed;
}

void fpgaTools::printRecord(const McsReader::Line &line)
{
    // Records are printed only when m_message is set.
    if (!m_message)
        return;
    switch (line.kind) {
    case McsReader::Kind::Data:
        Console::printLine(QStringLiteral("msc:  ") + hex(line.address) + QStringLiteral(" | ")
            + bytes(line.data));
        break;
    case McsReader::Kind::EndOfFile:
        Console::printLine(QStringLiteral("End of File Recoard"));
        break;
    case McsReader::Kind::SegmentAddress:
        // The segment value is shown shifted left by 16 bits.
        Console::printLine(QStringLiteral("Extended Segment Address: ") + hex(line.value << 16));
        break;
    case McsReader::Kind::LinearAddress:
        Console::printLine(QStringLiteral("Extended Linear Address: ") + hex(line.address));
        break;
    default:
        break;
    }
}

int fpgaTools::spiFlashCommand(const QString &operation)
{
    // The operation is checked before the access line is turned on, so an unknown one never
    // reaches the flash.
    static const QStringList operations = {
        QStringLiteral("rdid"), QStringLiteral("res"), QStringLiteral("ce")
    };
    if (!operations.contains(operation)) {
        Console::errorLine(
            QStringLiteral("Unknown flash operation \"%1\"; use -o rdid|res|ce.").arg(operation));
        return Failed;
    }
    const int line = spiFlashEnable(true);
    if (line != 0) {
        Console::errorLine(
            QStringLiteral("Flash access line cannot be switched on: ") + Console::errnoText(line));
        return Failed;
    }
    int result = Success;
    if (operation == QLatin1String("rdid")) {
        unsigned int id = 0;
        if (cmdReadIdentification(&id) != Done)
            result = deviceFailure(QStringLiteral(" (identification)"));
        else
            Console::printLine(QStringLiteral("Identification: ") + hex(id));
    } else if (operation == QLatin1String("res")) {
        unsigned char signature = 0;
        if (cmdReadElectricIdentification(&signature) != Done)
            result = deviceFailure(QStringLiteral(" (electronic signature)"));
        else
            Console::printLine(QStringLiteral("Electric Identification: ") + hex(signature));
    } else {
        const int rc = cmdChipErase();
        if (rc == Busy)
            Console::errorLine(QStringLiteral("Flash Is Busy. (CE)"));
        else if (rc == TimeOut)
            Console::errorLine(QStringLiteral("Flash Time Out. (CE)"));
        else if (rc == DeviceError)
            deviceFailure(QStringLiteral(" (chip erase)"));
        // Only Done counts as success. Busy, time-out and device errors print a reason; any other
        // code fails without one.
        result = rc == Done ? Success : Failed;
    }
    // Turned off whatever the outcome, once it was turned on.
    spiFlashEnable(false);
    return result;
}

} // namespace hwmaint
