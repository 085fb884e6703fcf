#include "engine/RecordColumns.h"

#include <QtTest>

#include <deque>

using ioc::TRACE_DATA;

namespace {

// Record number k: every field derived from k, so that a value from the wrong record or the
// wrong column shows.
TRACE_DATA record(int k)
{
    TRACE_DATA r;
    r.voltage = k;
    r.current = k + 0.25;
    r.power = k + 0.5;
    r.elapsedTime = -k;
    r.capacity = k / 8.0;
    r.energy = k / 16.0;
    r.voltageRange = k % 3;
    r.currentRange = k % 5 + 10;
    return r;
}

} // namespace

class tst_RecordColumns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsAQueue_data();
    void followsAQueue();
    void clearReleasesAndRestarts();
};

// Each row: rounds of pushes then pops; the rounds move the oldest record round the storage,
// so that it grows while the records wrap past its end and copies cross that end.
void tst_RecordColumns::followsAQueue_data()
{
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("pushes");
    QTest::addColumn<int>("pops");

    QTest::newRow("fills the first storage exactly") << 1 << 1024 << 0;
    QTest::newRow("wraps in the first storage") << 6 << 700 << 600;
    QTest::newRow("grows while wrapped, twice") << 4 << 1500 << 300;
    QTest::newRow("pops more than it holds") << 3 << 10 << 25;
}

void tst_RecordColumns::followsAQueue()
{
    QFETCH(int, rounds);
    QFETCH(int, pushes);
    QFETCH(int, pops);

    RecordColumns columns;
    std::deque<TRACE_DATA> expected;
    int next = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < pushes; ++i) {
            columns.pushBack(record(next));
            expected.push_back(record(next++));
        }
        columns.popFront(size_t(pops));
        expected.erase(
            expected.begin(), expected.begin() + std::min<size_t>(pops, expected.size()));

        QCOMPARE(columns.size(), expected.size());
        QCOMPARE(columns.empty(), expected.empty());
        for (size_t i = 0; i < expected.size(); ++i) {
            const TRACE_DATA got = columns.at(i);
            const TRACE_DATA &want = expected[i];
            QCOMPARE(got.voltage, want.voltage);
            QCOMPARE(got.current, want.current);
            QCOMPARE(got.power, want.power);
            QCOMPARE(got.elapsedTime, want.elapsedTime);
            QCOMPARE(got.capacity, want.capacity);
            QCOMPARE(got.energy, want.energy);
            QCOMPARE(got.voltageRange, want.voltageRange);
            QCOMPARE(got.currentRange, want.currentRange);
            QCOMPARE(columns.value(i, RecordColumns::Energy), want.energy);
        }
        // Two columns interleaved record by record, from the second record on, as the drain
        // reads them; the slot past the end stays untouched.
        if (expected.size() < 2)
            continue;
        const size_t count = expected.size() - 1;
        std::vector<double> out(2 * count + 1, 99.0);
        columns.copy(RecordColumns::ElapsedTime, 1, count, out.data(), 2);
        columns.copy(RecordColumns::Current, 1, count, out.data() + 1, 2);
        for (size_t i = 0; i < count; ++i) {
            QCOMPARE(out[2 * i], expected[i + 1].elapsedTime);
            QCOMPARE(out[2 * i + 1], expected[i + 1].current);
        }
        QCOMPARE(out.back(), 99.0);
        std::vector<double> single(count);
        columns.copy(RecordColumns::Power, 1, count, single.data(), 1);
        for (size_t i = 0; i < count; ++i)
            QCOMPARE(single[i], expected[i + 1].power);
    }
}

void tst_RecordColumns::clearReleasesAndRestarts()
{
    RecordColumns columns;
    for (int k = 0; k < 3000; ++k)
        columns.pushBack(record(k));
    columns.popFront(100);
    columns.clear();
    QVERIFY(columns.empty());
    columns.copy(RecordColumns::Voltage, 0, 0, nullptr, 1);
    columns.pushBack(record(7));
    QCOMPARE(columns.size(), size_t(1));
    QCOMPARE(columns.at(0).voltage, 7.0);
    QCOMPARE(columns.at(0).currentRange, 12);
}

QTEST_APPLESS_MAIN(tst_RecordColumns)
#include "tst_RecordColumns.moc"
