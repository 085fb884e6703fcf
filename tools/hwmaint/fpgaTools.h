#pragma once

#include "tools/hwmaint/McsImage.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace hwmaint {

// The tool's FPGA commands: fpgaupdate (update), fpgaverify (verify) and flash (spiFlashCommand)
// on the configuration flash. The whole MCS file is read and checked (every record, the end
// record, a data record, no overlap, every address inside the flash as its identification gives
// it) before the flash is touched; its name is a board path. Progress and results go to standard output, problems to standard error
// (Console). Each returns the tool's exit code: Success, Mismatch (read-back differed from the
// file) or Failed (a file, device, erase or program failure; an update stops at the first).
class fpgaTools
{
public:
    enum Exit { Success = 0, Mismatch = 1, Failed = 2 };

    fpgaTools();

    // Switches the flash access line, setting up the panel's lines first when that has not
    // happened since boot (and then waiting 100 ms). Returns 0 or a negative errno.
    int spiFlashEnable(bool on);
    // Reads and checks the first file, before the board is taken: it must be a regular file
    // (never a device or a FIFO, which could block or never end) of at most MaxFileBytes.
    int load(const QStringList &files);
    // Erases (the chip, or with m_blockErase each 64 KB block as its upper-address record or the
    // first data record that touches it comes), programs every data record of the loaded file
    // and reads it back.
    int update();
    // Reads every data record of the loaded file back and compares.
    int verify();
    // "rdid", "res" or "ce".
    int spiFlashCommand(const QString &operation);

    bool m_message = false; // print every record; no progress dots
    bool m_lsbFirst = false; // reverse the bit order of every data byte
    bool m_blockErase = false; // erase 64 KB blocks as they come instead of the whole chip first

    static constexpr int DotEvery = 200; // data records per progress dot
    // The largest flash written one byte per record (15 characters each) stays below it.
    static constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

private:
    enum class Run { Update, Verify };
    int run(Run how);
    int openFlash(unsigned int *size);
    int checkRange(unsigned int size);
    int eraseBlock(unsigned int address);
    // Erases each block the data record touches that this run has not erased yet.
    int eraseBlocksOf(const McsReader::Line &line);
    int program(const McsReader::Line &line);
    int readBack(const McsReader::Line &line); // 0 the same, 1 different, Failed
    int deviceFailure(const QString &what);
    void printRecord(const McsReader::Line &line);

    QString m_file;
    McsImage m_image; // the loaded file's records
    bool m_loaded = false;
    QSet<unsigned int> m_erased; // blocks erased in this run
};

} // namespace hwmaint
