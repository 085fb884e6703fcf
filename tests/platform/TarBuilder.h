/*
 * Builds tar archives in memory for tests, one 512-byte header block plus zero-padded data per
 * member. Calls chain because member() returns the builder. pax() adds an 'x' member whose record
 * applies to the next member(). tar() appends two zero blocks to end the archive, and gzip()
 * compresses that with zlib.
 */
#pragma once

#include <QByteArray>

#include <zlib.h>

#include <cstring>

// Writes small tar archives member by member, and gzip-compresses bytes, for tests that feed the
// archive reader archives no tar program would write.
class TarBuilder
{
public:
    // A ustar member header and its data; checksum false writes a wrong checksum. Devices get
    // the numbers 1,1.
    TarBuilder &member(const QByteArray &name,
        char type = '0',
        const QByteArray &data = QByteArray(),
        const QByteArray &link = QByteArray(),
        bool checksum = true,
        const char *mode = "0000644")
    {
        char h[512];
        std::memset(h, 0, sizeof h);
        std::memcpy(h, name.constData(), size_t(qMin(name.size(), 100)));
        std::memcpy(h + 100, mode, 7);
        std::memcpy(h + 108, "0000000", 7);
        std::memcpy(h + 116, "0000000", 7);
        // The size goes in as 11 octal digits, so 5 bytes of data give "00000000005".
        std::snprintf(h + 124, 12, "%011o", unsigned(data.size()));
        std::memcpy(h + 136, "00000000000", 11);
        h[156] = type;
        std::memcpy(h + 157, link.constData(), size_t(qMin(link.size(), 100)));
        std::memcpy(h + 257,
            "ustar\0"
            "00",
            8);
        if (type == '3' || type == '4') {
            std::memcpy(h + 329, "0000001", 7);
            std::memcpy(h + 337, "0000001", 7);
        }
        // The checksum is summed with its own field counted as eight spaces, then written as six
        // octal digits and a NUL; sum + 1 makes it off by one.
        std::memset(h + 148, ' ', 8);
        unsigned sum = 0;
        for (char c : h)
            sum += static_cast<unsigned char>(c);
        std::snprintf(h + 148, 8, "%06o", checksum ? sum : sum + 1);
        m_bytes.append(h, sizeof h);
        m_bytes.append(data);
        // Pads the data to a multiple of 512, so 700 bytes get 324 zeros and 0 or 512 bytes get
        // none.
        m_bytes.append(QByteArray((512 - data.size() % 512) % 512, '\0'));
        return *this;
    }

    // A pax extended header carrying one record for the next member.
    TarBuilder &pax(const QByteArray &key, const QByteArray &value)
    {
        QByteArray body = ' ' + key + '=' + value + '\n';
        // The record's length counts its own digits: for key "a" and value "b" the body is 5
        // bytes, so 6 plus one digit gives 6 and the loop stops.
        int length = body.size() + 1;
        while (QByteArray::number(length).size() + body.size() != length)
            ++length;
        return member("PaxHeader", 'x', QByteArray::number(length) + body);
    }

    QByteArray tar() const { return m_bytes + QByteArray(1024, '\0'); }
    QByteArray gzip() const { return compress(tar()); }

    static QByteArray compress(const QByteArray &raw)
    {
        z_stream zs;
        std::memset(&zs, 0, sizeof zs);
        // Adding 16 to MAX_WBITS selects a gzip wrapper instead of a zlib one.
        deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // deflateBound sizes the buffer so one Z_FINISH call can finish the stream.
        QByteArray out(int(deflateBound(&zs, uLong(raw.size()))) + 64, '\0');
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
        zs.avail_in = uInt(raw.size());
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        deflate(&zs, Z_FINISH);
        out.truncate(int(zs.total_out));
        deflateEnd(&zs);
        return out;
    }

private:
    QByteArray m_bytes;
};
