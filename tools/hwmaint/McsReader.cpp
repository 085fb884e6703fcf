/*
 * Decodes one Intel HEX text line at a time into a Line. The line is validated in a fixed order:
 * characters, then length, then checksum, then record type. m_upper carries the current upper
 * address from one decode() call to the next. Data bytes may be bit-reversed on the way out.
 */
#include "tools/hwmaint/McsReader.h"

namespace hwmaint {

namespace {
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a non-hex character. decode() rejects such lines before it ever calls pairAt().
    return -1;
}

int pairAt(const QByteArray &t, int i)
{
    return hexDigit(t.at(i)) << 4 | hexDigit(t.at(i + 1));
}
} // namespace

const char *const McsReader::BlockZeroRecord = ":020000040000FA";

McsReader::McsReader(bool lsbFirst)
    : m_lsbFirst(lsbFirst)
{ }

quint8 McsReader::reverseBits(quint8 b)
{
    // Swaps nibbles, then bit pairs, then single bits. For example, 0x01 becomes 0x10, then 0x40,
    // then 0x80.
    b = quint8((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = quint8((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return quint8((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

McsReader::Line McsReader::error(int number, const char *text) const
{
    Line line;
    line.kind = Kind::Error;
    line.number = number;
    line.error = QString::fromLatin1(text);
    return line;
}

McsReader::Line McsReader::decode(const QByteArray &raw, int number)
{
    const QByteArray text = raw.trimmed();
    Line line;
    line.number = number;
    if (!text.startsWith(':'))
        return line;
    for (int i = 1; i < text.size(); ++i) {
        if (hexDigit(text.at(i)) < 0)
            return error(number, "Invalid Record character");
    }
    // Colon, count, address, type, checksum: 11 characters around the data pairs.
    if (text.size() < 11 || text.size() % 2 == 0)
        return error(number, "Invalid Record length");
    const int count = pairAt(text, 1);
    if (text.size() != 11 + 2 * count)
        return error(number, "Invalid Record length");
    quint8 sum = 0;
    // Sums every pair after the colon, checksum included. The sum must be 0 modulo 256.
    for (int i = 1; i < text.size(); i += 2)
        sum = quint8(sum + pairAt(text, i));
    if (sum != 0)
        return error(number, "Checksum error");

    const quint32 address = quint32(pairAt(text, 3) << 8 | pairAt(text, 5));
    const int type = pairAt(text, 7);
    const quint32 value = count == 2 ? quint32(pairAt(text, 9) << 8 | pairAt(text, 11)) : 0;
    switch (type) {
    case 0:
        // A data record with no bytes is returned as Skip. Its address is still m_upper plus the
        // 16-bit field, with no overflow check.
        line.kind = count > 0 ? Kind::Data : Kind::Skip;
        line.address = m_upper + address;
        line.data.reserve(count);
        for (int i = 0; i < count; ++i) {
            const quint8 b = quint8(pairAt(text, 9 + 2 * i));
            line.data.append(char(m_lsbFirst ? reverseBits(b) : b));
        }
        return line;
    case 1:
        if (count != 0 || address != 0)
            break;
        // Resets the upper address so the next file read by the same reader starts again at 0.
        m_upper = 0;
        line.kind = Kind::EndOfFile;
        return line;
    case 2:
        if (count != 2 || address != 0)
            break;
        // A segment base would move every address that follows; this flash takes none.
        if (value != 0)
            return error(number, "Extended Segment Address not supported");
        line.kind = Kind::SegmentAddress;
        return line;
    case 4:
        if (count != 2 || address != 0)
            break;
        // For example, a value of 0x0001 sets the upper address to 0x10000.
        m_upper = value << 16;
        line.kind = Kind::LinearAddress;
        line.value = value;
        line.address = m_upper;
        // Compared case-sensitively with the trimmed text, so the same record written in lowercase
        // hex is not flagged.
        line.blockZeroRecord = text == BlockZeroRecord;
        return line;
    default:
        break;
    }
    // Also reached by known types whose count or address field is wrong.
    return error(number, "Invalid Record type");
}

} // namespace hwmaint
