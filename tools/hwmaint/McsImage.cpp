/*
 * Reads an MCS file chunk by chunk and splits it into lines. Each line is bounded in length,
 * passed to McsReader::decode() and then to take(). take() checks the decoded record against the
 * flash limit, a one-bit-per-byte map of bytes already written, and earlier records. It then
 * stores the record compactly: data bytes are appended to one buffer, and runs of equal non-data
 * records are merged. Any failure goes through fail() or take()'s error path, both of which call
 * clear(), so a failed read leaves an empty image. forEach() later rebuilds Line values from the
 * stored records. firstLineBeyond() answers size questions from per-size first-line tables filled
 * during take().
 */
#include "tools/hwmaint/McsImage.h"

#include <QBuffer>
#include <QIODevice>

namespace hwmaint {

namespace {
using Kind = McsReader::Kind;

// The blanks QByteArray::trimmed() takes off a line.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
} // namespace

McsImage::McsImage(quint32 limit)
    : m_limit(limit)
{ }

void McsImage::clear()
{
    m_records = {};
    m_data = QByteArray();
    m_written = QByteArray();
    m_dataRecords = 0;
    m_ended = false;
    std::fill(std::begin(m_dataBeyond), std::end(m_dataBeyond), 0);
    std::fill(std::begin(m_upperBeyond), std::end(m_upperBeyond), 0);
}

bool McsImage::fail(McsReader::Line *bad, int number, const QString &error)
{
    clear();
    *bad = McsReader::Line();
    bad->kind = Kind::Error;
    bad->number = number;
    bad->error = error;
    return false;
}

bool McsImage::read(const QByteArray &file, bool lsbFirst, McsReader::Line *bad)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    return read(&buffer, lsbFirst, file.size(), bad);
}

bool McsImage::read(QIODevice *in, bool lsbFirst, qint64 maxBytes, McsReader::Line *bad)
{
    clear();
    // One bit per byte up to the limit. The map exists only during a read and is released at the
    // end.
    m_written = QByteArray(int(m_limit / 8), '\0');
    McsReader reader(lsbFirst);
    // A line is kept without its blanks around it and cut one byte past a record's longest:
    // a longer one is in error whatever follows (or skipped, without a colon), and what is
    // cut off only decides which error, a character that is no hexadecimal digit or the length.
    constexpr int Keep = MaxLineBytes + 1;
    QByteArray line;
    line.reserve(Keep + 1);
    int blanks = 0; // blanks after the line's last other character, so far
    bool cutHex = true; // what was cut off is hexadecimal digits only
    bool open = false; // characters since the last line end
    int number = 0;
    const auto endLine = [&] {
        // If the cut-off text held a non-hex character, an 'x' is appended so decode() reports a
        // bad character. Otherwise the over-long line gets a length error, since Keep (522) is
        // even and no valid record length is.
        if (!cutHex)
            line.append('x');
        const McsReader::Line decoded = reader.decode(line, ++number);
        line.clear();
        blanks = 0;
        cutHex = true;
        open = false;
        // decode() runs on every line, including skipped ones, so line numbers and the reader's
        // upper address stay in step with the file.
        return take(decoded, bad);
    };
    const auto keep = [&](char c) {
        if (line.size() < Keep)
            line.append(c);
        else
            cutHex = cutHex && isHex(c);
    };

    char chunk[64 * 1024];
    qint64 total = 0;
    for (;;) {
        const qint64 got = in->read(chunk, sizeof chunk);
        if (got < 0)
            return fail(bad, 0, QStringLiteral("Read error: %1").arg(in->errorString()));
        if (got == 0)
            break;
        total += got;
        // Counted per chunk, so the read fails as soon as the total passes maxBytes, before the
        // rest is scanned.
        if (total > maxBytes)
            return fail(bad, 0, QStringLiteral("File larger than %1 bytes").arg(maxBytes));
        for (qint64 i = 0; i < got; ++i) {
            const char c = chunk[i];
            if (c == '\n') {
                if (!endLine())
                    return false;
                continue;
            }
            open = true;
            if (isBlank(c)) {
                // Blanks before the first kept character are dropped. Later ones are only counted
                // and written out when another character follows, so trailing blanks never reach
                // the line.
                blanks += line.isEmpty() ? 0 : 1;
                continue;
            }
            for (; blanks > 0; --blanks)
                keep(' ');
            keep(c);
        }
    }
    // A last line without a line end is still decoded. A file ending in '\n' does not produce an
    // extra empty line.
    if (open && !endLine())
        return false;
    if (!m_ended)
        return fail(bad, 0, QStringLiteral("Missing End of File Record"));
    if (m_dataRecords == 0)
        return fail(bad, 0, QStringLiteral("Missing Data Record"));
    // The written map is dropped once the read has passed every check.
    m_written = QByteArray();
    return true;
}

bool McsImage::take(const McsReader::Line &line, McsReader::Line *bad)
{
    switch (line.kind) {
    case Kind::Skip:
        return true;
    case Kind::Error:
        *bad = line;
        clear();
        return false;
    case Kind::Data: {
        const quint64 begin = line.address;
        const quint64 end = begin + quint64(line.data.size());
        // end is 64-bit, so address + size cannot wrap. A record ending exactly at the limit is
        // accepted.
        if (end > m_limit)
            return fail(bad,
                line.number,
                QStringLiteral("Record beyond the flash size (%1 bytes).").arg(m_limit));
        // Two records for one byte would leave the flash holding neither.
        uchar *written = reinterpret_cast<uchar *>(m_written.data());
        for (quint64 a = begin; a < end; ++a) {
            // The whole range is checked before any bit is set, so a rejected record marks
            // nothing.
            if (written[a / 8] & (1u << (a % 8)))
                return fail(bad, line.number, QStringLiteral("Overlapping records"));
        }
        for (quint64 a = begin; a < end; ++a)
            written[a / 8] |= uchar(1u << (a % 8));
        for (int i = 0; i < Sizes; ++i) {
            // For each size 2^(16+i), this keeps the first data line that runs past it. For
            // example, 32 bytes at 0xFFF0 end at 0x10010, which is past 2^16, so i = 0 is set.
            if (end > (quint64(1) << (16 + i)) && m_dataBeyond[i] == 0)
                m_dataBeyond[i] = line.number;
        }
        m_data.append(line.data);
        // length fits in a quint8 because a record holds at most 255 bytes.
        m_records.push_back({ line.address, 1, quint8(line.data.size()), quint8(int(Kind::Data)) });
        ++m_dataRecords;
        return true;
    }
    default:
        break;
    }
    if (line.kind == Kind::LinearAddress) {
        for (int i = 0; i < Sizes; ++i) {
            // Marks sizes that an upper address reaches. For example, an upper address of 0x20000
            // marks i = 0 and i = 1.
            if (line.address >= (quint64(1) << (16 + i)) && m_upperBeyond[i] == 0)
                m_upperBeyond[i] = line.number;
        }
    }
    m_ended = m_ended || line.kind == Kind::EndOfFile;
    const quint8 kind = quint8(int(line.kind) | (line.blockZeroRecord ? BlockZeroFlag : 0));
    if (!m_records.empty()) {
        Record &last = m_records.back();
        // Equal records merge only when they are consecutive and share kind, block-zero flag and
        // address. A run of 0xFFFF starts a new entry. Skip lines never reach this point, so they
        // are not stored.
        if (last.kind == kind && last.address == line.address && last.repeat < 0xFFFF) {
            ++last.repeat;
            return true;
        }
    }
    m_records.push_back({ line.address, 1, 0, kind });
    return true;
}

bool McsImage::forEach(const std::function<bool(const McsReader::Line &)> &visit) const
{
    int offset = 0;
    McsReader::Line line;
    for (const Record &record : m_records) {
        // Every non-data Line is rebuilt from kind and address alone. That is enough because
        // decode() accepts only a segment value of 0 and a linear value equal to address >> 16.
        line.kind = Kind(record.kind & ~BlockZeroFlag);
        line.blockZeroRecord = (record.kind & BlockZeroFlag) != 0;
        line.address = record.address;
        line.value = line.kind == Kind::LinearAddress ? record.address >> 16 : 0;
        line.data = QByteArray();
        if (line.kind == Kind::Data) {
            line.data = QByteArray::fromRawData(m_data.constData() + offset, record.length);
            // offset follows the order in which take() appended the data records' bytes.
            offset += record.length;
        }
        for (int i = 0; i < record.repeat; ++i) {
            if (!visit(line))
                return false;
        }
    }
    return true;
}

int McsImage::firstLineBeyond(quint32 size, bool upperRecords) const
{
    int i = 0;
    // Picks the smallest table size 2^(16+i) that is at least size, capped at the last entry. For
    // example, size 0x40000 gives i = 2.
    while (i + 1 < Sizes && (quint64(1) << (16 + i)) < size)
        ++i;
    const int data = m_dataBeyond[i];
    const int upper = upperRecords ? m_upperBeyond[i] : 0;
    // 0 means none, so when one side is 0 the other is returned. Otherwise the earlier of the two
    // lines is returned.
    if (data == 0 || upper == 0)
        return qMax(data, upper);
    return qMin(data, upper);
}

} // namespace hwmaint
