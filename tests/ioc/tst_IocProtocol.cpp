/*
 * Checks the ioc protocol helpers: merging a new setting into a 32-bit mode word, packing trace
 * records to and from raw words, converting trace sums into voltage, current, power, capacity and
 * energy through range factors, decoding identification and unit-block replies, planning trace
 * reads and splitting a status block. Most checks are data-driven: a *_data slot fills a table of
 * rows, and the matching slot fetches one row, calls a single ioc function and compares the
 * result. The tests share no state. The trace conversion rows all start from the TraceCase
 * defaults and the factor tables from testFactors().
 */
#include "ioc/IocProtocol.h"

#include <QtTest>

#include <functional>

using namespace ioc;

class tst_IocProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modeWord_data();
    void modeWord();
    void traceBufferLayout();
    void traceToData_data();
    void traceToData();
    void identification_data();
    void identification();
    void unitBlock_data();
    void unitBlock();
    void traceRead_data();
    void traceRead();
    void statusBlock();
};

// Each row names the setter to run, the mode word before, the value passed in and the word
// expected back.
void tst_IocProtocol::modeWord_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<quint32>("before");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<quint32>("after");

    // The function code sits in the low bits and is replaced whole, 1 becoming 4 here. Bit 24 of
    // the old word stays, and in the next row so do bits 4 to 7 and 22 to 23.
    QTest::newRow("CC to CV keeps bit 24") << "function" << 0x01000001u << 4u << 0x01000004u;
    QTest::newRow("function keeps other fields") << "function" << 0x01C000F1u << 2u << 0x01C000F2u;
    // Passing 0x2000001 sets bit 25, which marks ARB. On entering ARB, bit 10 follows the response
    // bit 20 of the old word, so 0x01100001 gains 0x400, while the next row, which lacks bit 20,
    // loses it.
    QTest::newRow("ARB with response bit 20 gets bit 10")
        << "function" << 0x01100001u << 0x2000001u << 0x03100401u;
    QTest::newRow("ARB without bit 20 has no bit 10")
        << "function" << 0x01000401u << 0x2000001u << 0x03000001u;
    QTest::newRow("leaving ARB drops bits 25 and 10")
        << "function" << 0x03100401u << 1u << 0x01100001u;
    // Bit 15 follows soft-start bit 19: with function code 1 outside ARB it is set, and with code
    // 4 or in ARB it is cleared, as the next two rows show.
    QTest::newRow("CC with soft-start bit 19 gets bit 15")
        << "function" << 0x01080004u << 1u << 0x01088001u;
    QTest::newRow("CV with soft-start bit 19 drops bit 15")
        << "function" << 0x01088001u << 4u << 0x01080004u;
    QTest::newRow("ARB with bits 19 and 20: bit 10 only")
        << "function" << 0x01188001u << 0x2000001u << 0x03180401u;
    // Apart from the code 4, every set bit of 0xFDFF7BF4 lies outside the function fields and
    // changes nothing. Its bits 10, 15 and 25 are clear, so the word stays out of ARB.
    QTest::newRow("mode value outside its fields ignored")
        << "function" << 0x01000001u << 0xFDFF7BF4u << 0x01000004u;

    // Soft start is bits 16 to 19: 0x010F8001 with 0x10000 keeps only the new field, and since bit
    // 19 is now clear the derived bit 15 goes too.
    QTest::newRow("soft start replaces its field")
        << "softstart" << 0x010F8001u << 0x10000u << 0x01010001u;
    QTest::newRow("soft start bit 19 adds bit 15")
        << "softstart" << 0x01000001u << 0x80000u << 0x01088001u;
    QTest::newRow("soft start bit 19 in ARB: no bit 15")
        << "softstart" << 0x03000001u << 0x80000u << 0x03080001u;
    // 0xFFF07FFF has bits 15 to 19 clear, so it sets nothing and the word comes back unchanged.
    QTest::newRow("soft start ignores other bits")
        << "softstart" << 0x01000001u << 0xFFF07FFFu << 0x01000001u;

    // The ARB response field is bits 10 to 13 plus bit 20. Inside ARB, bit 20 brings bit 10 with
    // it; outside ARB, bit 20 is stored alone.
    QTest::newRow("ARB response bit 20 in ARB gets bit 10")
        << "arb" << 0x03000001u << 0x100000u << 0x03100401u;
    QTest::newRow("ARB response bit 20 outside ARB")
        << "arb" << 0x01000001u << 0x100000u << 0x01100001u;
    // Writing 0x800 clears the old bits 10 to 13 and 20, and with bit 20 clear no bit 10 is added
    // back.
    QTest::newRow("ARB response replaces its field")
        << "arb" << 0x03103C01u << 0x800u << 0x03000801u;
    // Outside ARB the whole field 0x103C00 is taken from the value, bit 10 included, and nothing
    // else.
    QTest::newRow("ARB response ignores other bits")
        << "arb" << 0x01000001u << 0xFFFFFFFFu << 0x01103C01u;
}

void tst_IocProtocol::modeWord()
{
    QFETCH(QString, op);
    QFETCH(quint32, before);
    QFETCH(quint32, value);
    QFETCH(quint32, after);

    quint32 word = 0;
    // Any op other than function or softstart runs the ARB-response setter.
    if (op == "function")
        word = combineFunctionMode(before, value);
    else if (op == "softstart")
        word = combineSoftStartTime(before, value);
    else
        word = combineArbResponseTime(before, value);
    // Compared as hex strings so that a failing row prints both words in the base the table uses.
    QCOMPARE(QString::number(word, 16), QString::number(after, 16));
}

// The controller keeps 64-bit values low word first; a record built from raw words must read
// the high word as the upper half and the sample count as signed.
void tst_IocProtocol::traceBufferLayout()
{
    // Zero-filled so that the words the test leaves alone decode as zero and compare equal after
    // the round trip.
    QVector<quint32> w(Words::TraceRecord, 0);
    w[0] = 0;
    w[1] = 1; // voltage sum 2^32
    w[2] = 0xFFFFFFFE;
    w[3] = 0xFFFFFFFF; // current sum -2
    w[6] = 1500000; // elapsed
    // Reserved words carry a marker to show they are not kept: toWords writes them back as zero.
    w[10] = w[11] = w[12] = w[13] = 0xDEADBEEF; // reserved
    w[14] = 0x800107;
    w[15] = 0xFFFFFFFF;
    const TRACE_BUFFER r = TRACE_BUFFER::fromWords(w.constData());
    QCOMPARE(r.voltageSum, Q_INT64_C(4294967296));
    QCOMPARE(r.currentSum, Q_INT64_C(-2));
    QCOMPARE(r.elapsed, Q_INT64_C(1500000));
    QCOMPARE(r.flags, 0x800107u);
    QCOMPARE(r.sampleCount, -1);

    QVector<quint32> back = r.toWords();
    // The expected words are therefore the input with the reserved words cleared; every other word
    // must survive fromWords and toWords unchanged.
    w[10] = w[11] = w[12] = w[13] = 0;
    QCOMPARE(back, w);
}

namespace {

// Factor tables keyed by range code. A key missing from a table converts with 1.0, as the
// traceToData rows show. Capacity has only key 0, so any nonzero current range leaves the 1000
// capacity counts unscaled.
AcqFactors testFactors()
{
    AcqFactors f;
    f.current = { { 0, 2.0 }, { 1, 0.5 } };
    f.voltage = { { 0, 3.0 }, { 1, 0.25 } };
    f.capacity = { { 0, 1e-3 } };
    f.energy = { { 0, 1e-6 }, { 5, 2e-6 } };
    return f;
}

// One trace record and what it reads as, in the factors above with capacity 1000 and energy
// 2000 counts and 1.5 s elapsed. The defaults are the high ranges: 10 samples summing 100 and
// 50 counts read 30 V, 10 A and 300 W.
struct TraceCase
{
    // Bits 0 to 2 set and bit 3 clear keep energy and capacity in range. The rows with flags 0x0
    // and 0xF read them as OverRange.
    quint32 flags = 0x7;
    qint32 samples = 10;
    qint64 voltageSum = 100;
    qint64 currentSum = 50;
    double voltage = 30.0;
    double current = 10.0;
    double power = 300.0;
    double capacity = 1.0;
    double energy = 0.002;
    int voltageRange = 0;
    int currentRange = 0;
};

constexpr double OR = OverRange;

} // namespace

// Registered so that a whole TraceCase can sit in one column of the data table.
Q_DECLARE_METATYPE(TraceCase)

void tst_IocProtocol::traceToData_data()
{
    QTest::addColumn<TraceCase>("trace");
    // Each row starts from the defaults and edits only what differs, so every expected value not
    // set in a row is the high-range default.
    const auto row = [](const char *name, const std::function<void(TraceCase &)> &change) {
        TraceCase trace;
        change(trace);
        QTest::newRow(name) << trace;
    };

    row("high ranges", [](TraceCase &) {});
    // Flags 0x800107: bit 8 gives current range 1 (factor 0.5) and bit 23 gives voltage range 1
    // (factor 0.25), so 100/10 × 0.25 = 2.5 V and 50/10 × 0.5 = 2.5 A. Capacity key 1 is missing,
    // so the 1000 counts stay as they are. The energy key is 5, giving 2000 × 2e-6 = 0.004.
    row("low ranges, energy key 5", [](TraceCase &c) {
        c.flags = 0x800107;
        c.voltage = 2.5;
        c.current = 2.5;
        c.power = 6.25;
        c.capacity = 1000.0;
        c.energy = 0.004;
        c.voltageRange = 1;
        c.currentRange = 1;
    });
    // Flags 0x207 give current range 2, which no table holds. Current is 5 × 1.0, and capacity and
    // energy stay at their raw 1000 and 2000 counts, while voltage keeps range 0 and 30 V.
    row("missing factor keys convert with 1.0", [](TraceCase &c) {
        c.flags = 0x207;
        c.current = 5.0;
        c.power = 150.0;
        c.capacity = 1000.0;
        c.energy = 2000.0;
        c.currentRange = 2;
    });
    // 0x407 leaves both ranges at 0, yet energy reads its raw 2000 counts. Bit 10 therefore moves
    // the energy key off 0 to a key the table lacks.
    row("energy key takes bit 10", [](TraceCase &c) {
        c.flags = 0x407;
        c.energy = 2000.0;
    });
    // Current range code 3 is over-range by itself, and with a positive voltage the power is
    // over-range too.
    row("current code 3, voltage positive", [](TraceCase &c) {
        c.flags = 0x307;
        c.current = OR;
        c.power = OR;
        c.capacity = 1000.0;
        c.energy = 2000.0;
        c.currentRange = 3;
    });
    // Bit 14 gives the over-range current its sign, so the current reads -OverRange. The resulting
    // negative product gives zero power, not a negative over-range.
    row("current code 3 negative, voltage positive", [](TraceCase &c) {
        c.flags = 0x4307;
        c.current = -OR;
        c.power = 0.0;
        c.capacity = 1000.0;
        c.energy = 2000.0;
        c.currentRange = 3;
    });
    // Bit 6 is the other current over-range flag. A negative current with a negative voltage makes
    // a positive product, so power is OverRange.
    row("current bit 6 negative, voltage negative", [](TraceCase &c) {
        c.flags = 0x4047;
        c.voltageSum = -100;
        c.voltage = -30.0;
        c.current = -OR;
        c.power = OR;
    });
    row("current over positive, voltage negative", [](TraceCase &c) {
        c.flags = 0x47;
        c.voltageSum = -100;
        c.voltage = -30.0;
        c.current = OR;
        c.power = 0.0;
    });
    // Bit 4 flags voltage over-range and bit 12 gives its sign. -OverRange volts times a positive
    // current gives zero power.
    row("voltage over negative, current positive", [](TraceCase &c) {
        c.flags = 0x1017;
        c.voltage = -OR;
        c.power = 0.0;
    });
    // As in the rows above, power is OverRange when either reading is over-range and the product
    // is positive.
    row("both over positive", [](TraceCase &c) {
        c.flags = 0x57;
        c.voltage = OR;
        c.current = OR;
        c.power = OR;
    });
    // A negative product reads as 0 W rather than -300 W.
    row("negative product gives zero power", [](TraceCase &c) {
        c.currentSum = -50;
        c.current = -10.0;
        c.power = 0.0;
    });
    row("zero current gives zero power", [](TraceCase &c) {
        c.currentSum = 0;
        c.current = 0.0;
        c.power = 0.0;
    });
    // With bits 0 to 2 all clear the energy reads OverRange although its counts are 2000, while
    // capacity still reads 1.0.
    row("energy over-range whatever its words", [](TraceCase &c) {
        c.flags = 0x0;
        c.energy = OR;
    });
    // Bit 3 marks capacity over-range. Energy still converts because bits 0 to 2 stay set.
    row("capacity over-range", [](TraceCase &c) {
        c.flags = 0xF;
        c.capacity = OR;
    });
    // One sample summing 2^32 gives 2^32 × 3.0 = 12884901888 V, so the sum is used at full 64-bit
    // width. Power is that voltage times 2 A.
    row("64-bit sum", [](TraceCase &c) {
        c.samples = 1;
        c.voltageSum = Q_INT64_C(4294967296);
        c.currentSum = 1;
        c.voltage = 12884901888.0;
        c.current = 2.0;
        c.power = 25769803776.0;
    });
    // A zero sample count gives OverRange for voltage, current and power instead of dividing by
    // zero.
    row("no samples: over-range, not a division by zero", [](TraceCase &c) {
        c.samples = 0;
        c.voltageSum = 0;
        c.currentSum = 0;
        c.voltage = OR;
        c.current = OR;
        c.power = OR;
    });
    // Sign bit 12 still applies with no samples: voltage reads -OverRange and current OverRange,
    // so power is 0.
    row("no samples keeps the sign bits", [](TraceCase &c) {
        c.flags = 0x1007;
        c.samples = 0;
        c.voltageSum = 0;
        c.currentSum = 0;
        c.voltage = -OR;
        c.current = OR;
        c.power = 0.0;
    });
    // The sample count is signed, and -5 is taken as no samples rather than used as a divisor.
    row("negative sample count is no samples", [](TraceCase &c) {
        c.samples = -5;
        c.voltage = OR;
        c.current = OR;
        c.power = OR;
    });
}

void tst_IocProtocol::traceToData()
{
    QFETCH(TraceCase, trace);

    // Capacity, energy and elapsed are the same for every row. Elapsed 1500000 must read as 1.5,
    // so it is divided by one million.
    TRACE_BUFFER raw;
    raw.flags = trace.flags;
    raw.sampleCount = trace.samples;
    raw.voltageSum = trace.voltageSum;
    raw.currentSum = trace.currentSum;
    raw.capacity = 1000;
    raw.energy = 2000;
    raw.elapsed = 1500000;
    const TRACE_DATA d = ioc::traceToData(raw, testFactors());

    // QCOMPARE on doubles is a fuzzy compare, so the products need not match to the last bit.
    QCOMPARE(d.voltage, trace.voltage);
    QCOMPARE(d.current, trace.current);
    QCOMPARE(d.power, trace.power);
    QCOMPARE(d.capacity, trace.capacity);
    QCOMPARE(d.energy, trace.energy);
    QCOMPARE(d.elapsedTime, 1.5);
    QCOMPARE(int(d.voltageRange), trace.voltageRange);
    QCOMPARE(int(d.currentRange), trace.currentRange);
}

void tst_IocProtocol::identification_data()
{
    QTest::addColumn<QVector<quint32>>("reply");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("versions");
    QTest::addColumn<QString>("calDate");
    QTest::addColumn<bool>("calValid");

    // Word 0 echoes the read address and word 1 the count 6. The model code is the high half of
    // word 3, with its low half 0x1234 dropped. Word 4 is the year and word 5 packs the month
    // above the day. The low three bytes of words 6 and 7 give the two versions as major, minor
    // and build.
    QTest::newRow("valid") << QVector<quint32> { 0xF0000500,
        6,
        0xFFFFFFFF,
        0x0C8A1234,
        2023,
        (3 << 16) | 14,
        0x00010203,
        0xAA040506 } << true
                           << 0x0C8A << "1.2.3 4.5.6"
                           << "2023-03-14" << true;
    // Word 2 is 0 here, and the top bytes of words 6 and 7 differ from the first row, yet the
    // versions read the same. Calibration comes back not valid, while the model, versions and date
    // still decode.
    QTest::newRow("calibration data not valid") << QVector<quint32> { 0xF0000500,
        6,
        0,
        0x0C8A0000,
        2021,
        (12 << 16) | 1,
        0x01010203,
        0x00040506 } << true << 0x0C8A << "1.2.3 4.5.6"
                                                << "2021-12-01" << false;
    // A wrong address echo in word 0 makes the decode return false, and every output holds its
    // default: model 1205, no versions, date 2007-07-11, not valid.
    QTest::newRow("address echo wrong: defaults")
        << QVector<quint32> { 0, 6, 0, 0x0C8A0000, 2023, (3 << 16) | 14, 0x00010203, 0x00040506 }
        << false << 1205 << ""
        << "2007-07-11" << false;
    // Word 1 must echo the count 6; a 5 fails the same way as a bad address.
    QTest::newRow("count echo wrong: defaults") << QVector<quint32> { 0xF0000500,
        5,
        0,
        0x0C8A0000,
        2023,
        (3 << 16) | 14,
        0x00010203,
        0x00040506 } << false << 1205 << ""
                                                << "2007-07-11" << false;
    // An empty reply also returns false with the same defaults.
    QTest::newRow("no reply: defaults") << QVector<quint32>() << false << 1205 << ""
                                        << "2007-07-11" << false;
}

void tst_IocProtocol::identification()
{
    QFETCH(QVector<quint32>, reply);
    MODELS_INFO info;
    CAL_INFO cal;
    // QTEST compares against the named column of the current row.
    QTEST(decodeIdentification(reply, &info, &cal), "matched");
    QTEST(int(info.modelCode), "model");
    // Versions are joined with spaces, so the default rows, which decode no versions, compare as
    // an empty string.
    QStringList versions;
    for (const IOC_VERSION &v : info.versions)
        versions << QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.build);
    QTEST(versions.join(' '), "versions");
    // Month and day are zero-padded to two digits, so 3 and 14 print as 2023-03-14.
    QTEST(QStringLiteral("%1-%2-%3")
              .arg(cal.year)
              .arg(cal.month, 2, 10, QChar('0'))
              .arg(cal.day, 2, 10, QChar('0')),
        "calDate");
    QTEST(cal.valid, "calValid");
}

void tst_IocProtocol::unitBlock_data()
{
    QTest::addColumn<QVector<quint32>>("codeWords"); // word 2k+1 of each entry, in order
    QTest::addColumn<QVector<quint16>>("codes");

    // An entry's code is the high half of its second word. The list stops at the first zero code,
    // so the 0x0C8C after it is not read.
    QTest::newRow("third code zero ends the list")
        << QVector<quint32> { 0x0C8A0000, 0x0C8B0000, 0, 0x0C8C0000 }
        << QVector<quint16> { 0x0C8A, 0x0C8B };
    // 0x0000FFFF has a zero high half, which counts as the end of the list.
    QTest::newRow("low half does not make a code")
        << QVector<quint32> { 0x0C8A0000, 0x0000FFFF, 0x0C8C0000 } << QVector<quint16> { 0x0C8A };
    QTest::newRow("first code zero") << QVector<quint32> { 0, 0x0C8A0000 } << QVector<quint16>();
    QVector<quint32> full;
    QVector<quint16> fullCodes;
    // Codes 1 to 15, each in the high half of its word, must all come back in order.
    for (int k = 0; k < 15; ++k) {
        full << (quint32(k + 1) << 16);
        fullCodes << quint16(k + 1);
    }
    QTest::newRow("fifteen codes") << full << fullCodes;
}

void tst_IocProtocol::unitBlock()
{
    QFETCH(QVector<quint32>, codeWords);
    // The vector from readUnit serves as the reply. Entries start at word 2, and each is two words
    // long.
    QVector<quint32> reply = readUnit(Address::UnitBlock, Words::UnitBlock);
    for (int k = 0; k < codeWords.size(); ++k) {
        reply[2 + 2 * k] = 0x5A5A5A5A; // the first word of an entry plays no part
        reply[2 + 2 * k + 1] = codeWords[k];
    }
    MODELS_INFO info;
    // Emptied first so that the comparison sees only the codes the decoder puts there.
    info.unitModelCodes = {};
    decodeUnitBlock(reply, &info);
    QTEST(info.unitModelCodes, "codes");
}

void tst_IocProtocol::traceRead_data()
{
    QTest::addColumn<quint32>("written");
    QTest::addColumn<quint32>("read");
    QTest::addColumn<int>("count");
    QTest::addColumn<quint32>("address");

    // Records are 64 bytes apart from 0x80800000, and one read takes at most 62 of them. With 100
    // waiting, that gives 62 and then 38, the second read starting at 62 × 64 = 0xF80.
    QTest::newRow("twenty waiting") << 20u << 0u << 20 << 0x80800000u;
    QTest::newRow("100 waiting: 62 first") << 100u << 0u << 62 << 0x80800000u;
    QTest::newRow("100 waiting: 38 next") << 100u << 62u << 38 << 0x80800F80u;
    // 150 × 64 = 9600 = 0x2580.
    QTest::newRow("200 written, 150 read") << 200u << 150u << 50 << 0x80802580u;
    // The address comes from the read count alone, even with nothing to read: 5 × 64 = 0x140.
    QTest::newRow("nothing new") << 5u << 5u << 0 << 0x80800140u;
    // A written count behind the read count gives 0 records, not a wrapped-around huge count.
    QTest::newRow("written behind read") << 3u << 10u << 0 << 0x80800280u;
    // The area holds 65536 records, the last one at 65535 × 64 = 0x3FFFC0 past the base.
    QTest::newRow("last record of the area") << 65536u << 65535u << 1 << 0x80BFFFC0u;
    // Counts beyond the area are cut at its end: 65536 - 65530 = 6.
    QTest::newRow("written past the area: up to its end") << 70000u << 65530u << 6 << 0x80BFFE80u;
    // With all 65536 records read nothing is left, and the address is the area's end, 0x80C00000.
    QTest::newRow("written past the area, all read") << 0xFFFFFFu << 65536u << 0 << 0x80C00000u;
}

void tst_IocProtocol::traceRead()
{
    QFETCH(quint32, written);
    QFETCH(quint32, read);
    QTEST(traceReadCount(written, read), "count");
    QTEST(traceReadAddress(read), "address");
}

void tst_IocProtocol::statusBlock()
{
    // Word 1 packs two fields: the written count 0x14 = 20 in its low bits and the cutoff 0xA0 in
    // its top byte.
    const quint32 data[4] = { 0x40200011, 0xA0000014, 0x00400060, 7 };
    const StatusBlock s = StatusBlock::fromData(data);
    QCOMPARE(s.status, 0x40200011u);
    QCOMPARE(s.writtenCount, 20u);
    QCOMPARE(s.cutoff, 0xA0u);
    QCOMPARE(s.nodeAddress, 0x00400060u);
    QCOMPARE(s.loopCount, 7u);
}

// Runs with a core application object and no GUI.
QTEST_GUILESS_MAIN(tst_IocProtocol)
#include "tst_IocProtocol.moc"
