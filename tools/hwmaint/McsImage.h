#pragma once

#include "tools/hwmaint/McsReader.h"

#include <QByteArray>

#include <deque>
#include <functional>

class QIODevice;

namespace hwmaint {

// One MCS file as the flash commands replay it: its records in file order, read and checked
// line by line, and kept small: a data record is its address and length, its bytes in one
// buffer (which the checks bound by the flash), and a run of equal records without data is
// one entry. So memory stays near the size of the flash image whatever the file holds.
//
// Checked while reading, the first fault ending the read: each line (McsReader::decode), every
// data byte below the limit given (the largest flash) and written by one record only; at the
// end, an end-of-file record and at least one data record.
class McsImage
{
public:
    // limit: the largest flash in bytes, a power of two of at least MinFlash.
    explicit McsImage(quint32 limit);

    static constexpr quint32 MinFlash = 0x10000;

    // Reads the file from in to its end, at most maxBytes of it. On false, *bad tells the line
    // and why (number 0: the file as a whole) and the image is empty.
    bool read(QIODevice *in, bool lsbFirst, qint64 maxBytes, McsReader::Line *bad);
    // Reads a file held in bytes (tests, fuzzing).
    bool read(const QByteArray &file, bool lsbFirst, McsReader::Line *bad);

    // Calls visit for each record in file order, as decode() gave it (without its line number;
    // a data record's bytes are shared with the image); stops once visit returns false.
    bool forEach(const std::function<bool(const McsReader::Line &)> &visit) const;

    int dataRecords() const { return m_dataRecords; }
    // The first line holding data at or beyond size, or with upperRecords also an upper-address
    // record at or beyond it (its block is erased in block mode); 0 when none. size: a power of
    // two from MinFlash to the limit.
    int firstLineBeyond(quint32 size, bool upperRecords) const;

    static constexpr int MaxLineBytes =
        11 + 2 * 255; // a record's longest, blanks around it left out

private:
    // 8 bytes each: files of short records hold millions.
    struct Record
    {
        quint32 address; // Data: the record's; LinearAddress: the upper address it sets
        quint16 repeat; // records without data: how many equal ones in a row
        quint8 length; // Data: the bytes it holds
        quint8 kind; // McsReader::Kind, with BlockZeroFlag
    };
    static constexpr quint8 BlockZeroFlag = 0x80;
    static constexpr int Sizes = 16; // flash sizes 2^16 .. 2^31

    void clear();
    bool take(const McsReader::Line &line, McsReader::Line *bad);
    bool fail(McsReader::Line *bad, int number, const QString &error);

    const quint32 m_limit;
    std::deque<Record> m_records;
    QByteArray m_data; // the data records' bytes, in file order
    QByteArray m_written; // one bit per flash byte: written by a record already
    int m_dataRecords = 0;
    bool m_ended = false;
    // Per flash size 2^(16 + i): the first line with data, or an upper address, beyond it.
    int m_dataBeyond[Sizes] = {};
    int m_upperBeyond[Sizes] = {};
};

} // namespace hwmaint
