/*
 * Drives McsReader one record line at a time and McsImage over whole MCS files, checking the kind,
 * address, data, error text and line number that each reports. A McsReader keeps an upper address
 * between calls, so what decode returns depends on the records that the same reader decoded
 * before. A reader built with true reverses the bit order inside each data byte. McsImage::read
 * checks a complete file and reports the first bad line through its Line argument; each failing
 * file here must leave the image with no data records. forEach then replays the kept lines, and
 * firstLineBeyond names the first line that reaches past a given flash size.
 */
#include "tools/hwmaint/McsImage.h"
#include "tools/hwmaint/McsReader.h"

#include <QtTest>

using hwmaint::McsImage;
using hwmaint::McsReader;

using Kind = McsReader::Kind;

// QTest::addColumn and QFETCH need Kind to be a registered metatype, or the Kind column below
// would not compile.
Q_DECLARE_METATYPE(McsReader::Kind)

// Decoding of MCS-86 records, line by line and as whole files checked before any flash work.
class tst_McsReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data();
    void decode();
    void upperAddressCarriesOver();
    void lsbFirstReversesEveryByte();
    void badFiles_data();
    void badFiles();
    void goodFile();
};

void tst_McsReader::decode_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");

    // Worked checksum: 04+01+00+00+01+02+03+04 = 0x0F, and 0x100 - 0x0F = 0xF1, the byte the line
    // ends with, so all bytes sum to 0 modulo 256.
    QTest::newRow("data") << QByteArray(":0401000001020304F1") << Kind::Data << 0x100u
                          << QByteArray::fromHex("01020304") << QString();
    // Leading blanks, a trailing carriage return and lowercase hex digits must decode exactly like
    // the first row.
    QTest::newRow("lowercase, CR LF, blanks")
        << QByteArray("  :0401000001020304f1\r") << Kind::Data << 0x100u
        << QByteArray::fromHex("01020304") << QString();
    // The same record with its last byte one higher, so the byte sum comes to 1 instead of 0.
    QTest::newRow("bad checksum") << QByteArray(":0401000001020304F2") << Kind::Error << 0u
                                  << QByteArray() << QString("Checksum error");
    QTest::newRow("end of file") << QByteArray(":00000001FF") << Kind::EndOfFile << 0u
                                 << QByteArray() << QString();
    // Type 1 counts as an end record only with no data bytes; a count of one turns it into an
    // invalid type.
    QTest::newRow("type 1 with a count") << QByteArray(":01000001FFFF") << Kind::Error << 0u
                                         << QByteArray() << QString("Invalid Record type");
    QTest::newRow("type 3") << QByteArray(":0400000300003800C1") << Kind::Error << 0u
                            << QByteArray() << QString("Invalid Record type");
    // An upper-address record is refused when its address field is not 0 (here 0x0010) or, in the
    // next row, when it carries only one data byte.
    QTest::newRow("type 4 with an address") << QByteArray(":020010040001E9") << Kind::Error << 0u
                                            << QByteArray() << QString("Invalid Record type");
    QTest::newRow("type 4 of one byte") << QByteArray(":0100000401FA") << Kind::Error << 0u
                                        << QByteArray() << QString("Invalid Record type");
    // Only a zero segment address is accepted, as SegmentAddress; any other value, as in the next
    // row, gets its own refusal message.
    QTest::newRow("segment 0") << QByteArray(":020000020000FC") << Kind::SegmentAddress << 0u
                               << QByteArray() << QString();
    QTest::newRow("segment 1000") << QByteArray(":020000021000EC") << Kind::Error << 0u
                                  << QByteArray()
                                  << QString("Extended Segment Address not supported");
    // The count claims 5 data bytes while the line carries 4; the checksum F0 fits the claimed sum
    // 0x10, so only the length test can reject this line.
    QTest::newRow("count beyond the line") << QByteArray(":0501000001020304F0") << Kind::Error << 0u
                                           << QByteArray() << QString("Invalid Record length");
    // 17 hex digits after the colon cannot form whole bytes.
    QTest::newRow("odd length") << QByteArray(":0401000001020304F") << Kind::Error << 0u
                                << QByteArray() << QString("Invalid Record length");
    QTest::newRow("too short") << QByteArray(":00") << Kind::Error << 0u << QByteArray()
                               << QString("Invalid Record length");
    QTest::newRow("not hexadecimal") << QByteArray(":04010000010203G4F1") << Kind::Error << 0u
                                     << QByteArray() << QString("Invalid Record character");
    // Lines without a colon, and empty lines, are Skip rather than errors, so notes between
    // records pass.
    QTest::newRow("no colon") << QByteArray("0401000001020304F1") << Kind::Skip << 0u
                              << QByteArray() << QString();
    QTest::newRow("empty") << QByteArray() << Kind::Skip << 0u << QByteArray() << QString();
}

void tst_McsReader::decode()
{
    QFETCH(QByteArray, line);
    QFETCH(Kind, kind);
    QFETCH(quint32, address);
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    McsReader reader;
    // The 7 is only carried back in Line::number; in this table the address stays 0 and data stays
    // empty for every kind but Data.
    const McsReader::Line got = reader.decode(line, 7);
    QCOMPARE(got.kind, kind);
    QCOMPARE(got.address, address);
    QCOMPARE(got.data.toHex(), data.toHex());
    QCOMPARE(got.error, error);
    QCOMPARE(got.number, 7);
}

void tst_McsReader::upperAddressCarriesOver()
{
    McsReader reader;
    // 0001 as the upper address gives 0x10000, which is added to each following data record's
    // 16-bit address, here 0x0010 giving 0x10010.
    const McsReader::Line upper = reader.decode(":020000040001F9");
    QCOMPARE(upper.kind, Kind::LinearAddress);
    QCOMPARE(upper.address, 0x10000u);
    QVERIFY(!upper.blockZeroRecord);
    QCOMPARE(reader.decode(":01001000559A").address, 0x10010u);
    QCOMPARE(reader.decode(":00000001FF").kind, Kind::EndOfFile);
    // The end record cleared the upper address to 0, so the same data record now lands at 0x10.
    QCOMPARE(reader.decode(":01001000559A").address, 0x10u);
    // blockZeroRecord is set for the McsReader::BlockZeroRecord text but not for a zero
    // upper-address record written in lowercase hex.
    QVERIFY(reader.decode(McsReader::BlockZeroRecord).blockZeroRecord);
    QVERIFY(!reader.decode(":020000040000fa").blockZeroRecord);
}

void tst_McsReader::lsbFirstReversesEveryByte()
{
    McsReader reader(true);
    // With true, each data byte is bit-reversed: 01 F0 80 3C become 80 0F 01 3C, and 0x3C,
    // symmetric in its bits, stays as it is.
    QCOMPARE(reader.decode(":0400000001F0803C4F").data.toHex(), QByteArray("800f013c"));
    QCOMPARE(McsReader::reverseBits(0x01), quint8(0x80));
    QCOMPARE(McsReader::reverseBits(0xF0), quint8(0x0F));
}

void tst_McsReader::badFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("error");
    const QByteArray head = ":020000040000FA\n:0401000001020304F1\n";
    // An error about the whole file rather than one line is reported with line number 0.
    QTest::newRow("no end record") << head << 0 << QString("Missing End of File Record");
    QTest::newRow("checksum in line 2")
        << QByteArray(":020000040000FA\n:0401000001020304F2\n:00000001FF\n") << 2
        << QString("Checksum error");
    QTest::newRow("overlap") << head + ":0201020055AAFC\n:00000001FF\n"
                             << 3 << QString("Overlapping records");
    QTest::newRow("overlap across an upper address")
        << head + ":020000040001F9\n:00000001FF\n:0101030011EA\n"
        << 5 << QString("Overlapping records");
    QTest::newRow("type 5 before the end") << head + ":04000005000000C037\n:00000001FF\n"
                                           << 3 << QString("Invalid Record type");
    // Once "verified" as a file with nothing to write.
    QTest::newRow("end records only")
        << QByteArray(":00000001FF\n:00000001FF\n:020000040000FA\n:00000001FF\n") << 0
        << QString("Missing Data Record");
    QTest::newRow("beyond the limit") << QByteArray(":020000040020DA\n:0100000000FF\n") << 2
                                      << QString("Record beyond the flash size (2097152 bytes).");
    // A line longer than any record is judged as a whole, though only its start is kept.
    QTest::newRow("long line") << ":" + QByteArray(4000, '0') + "\n:00000001FF\n"
                               << 1 << QString("Invalid Record length");
    // The bad character follows 4000 digits, beyond the kept start, yet it still decides the
    // error, so the character test must cover the whole line.
    QTest::newRow("long line, bad character at its end") << ":" + QByteArray(4000, '0')
            + "g\n" << 1 << QString("Invalid Record character");
}

void tst_McsReader::badFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, error);
    // 0x200000 bytes is the flash size that the beyond-the-limit message quotes as 2097152.
    McsImage image(0x200000);
    McsReader::Line bad;
    QVERIFY(!image.read(file, false, &bad));
    QCOMPARE(bad.error, error);
    QCOMPARE(bad.number, line);
    // A failed read must leave the image without data records.
    QCOMPARE(image.dataRecords(), 0);
}

void tst_McsReader::goodFile()
{
    McsImage image(0x200000);
    McsReader::Line bad;
    // Blanks around a record and lines without a colon are passed over; the last line needs
    // no line end.
    const QByteArray file = ":020000040001F9\r\n :0400100001020304E2 \r\n\r\nnote\n:00000001FF\r\n"
                            ":00000001FF\r\n:0401000001020304F1";
    // QVERIFY2 prints the reader's error text if the read fails.
    QVERIFY2(image.read(file, false, &bad), qPrintable(bad.error));
    // Two data records; the upper-address record and both end records are kept as lines but are
    // not counted.
    QCOMPARE(image.dataRecords(), 2);
    QVector<McsReader::Line> lines;
    image.forEach([&lines](const McsReader::Line &line) {
        lines << line;
        return true;
    });
    // Five lines: the blank line and the note line are not kept.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0).kind, Kind::LinearAddress);
    // value holds the raw upper-address field, 1, while the reader's address for this record is
    // already shifted to 0x10000.
    QCOMPARE(lines.at(0).value, 1u);
    QCOMPARE(lines.at(1).address, 0x10010u);
    QCOMPARE(lines.at(1).data.toHex(), QByteArray("01020304"));
    QCOMPARE(lines.at(2).kind, Kind::EndOfFile);
    QCOMPARE(lines.at(3).kind, Kind::EndOfFile);
    // After the end record the upper address is 0 again.
    QCOMPARE(lines.at(4).address, 0x100u);

    // Data beyond a smaller flash, and an upper address there (erased in block mode).
    QCOMPARE(image.firstLineBeyond(0x10000, false), 2);
    QCOMPARE(image.firstLineBeyond(0x10000, true), 1);
    // 0 means that no line reaches past a 0x20000-byte flash.
    QCOMPARE(image.firstLineBeyond(0x20000, true), 0);
}

QTEST_GUILESS_MAIN(tst_McsReader)
#include "tst_McsReader.moc"
