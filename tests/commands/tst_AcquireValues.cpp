/*
 * Checks how ValueTriggerSources turns a one-byte trigger-source request into acquisition flags
 * and back. The value gets the test's flag map and a setter and getter that both work on one local
 * variable, so each row can set the flags before the call and read what setValue wrote afterwards.
 * Each row gives the flags before the call, the byte sent, the result expected, the flags expected
 * afterwards and the source getValue should then report.
 */
#include "commands/AcquireValues.h"

#include "ioc/MonitorLink.h"
#include "ioc/WriterLink.h"

#include <QtTest>

using Sources = KeywordBridge_ImmBusAndMore;
using ioc::IoControl;

namespace {

// Acquisition flags as the acquisition value maps them (a model with the load-off trigger).
unsigned acquisitionFlag(Sources::values s)
{
    // Sources with no case here map to 0; the rows for TRIGIN, CUTOFF and TRIGOUT expect such a
    // source to be refused with -224 and the flags to stay as they were.
    switch (s) {
    case Sources::IMM:
        return IoControl::tasImmediate;
    case Sources::BUS:
        return IoControl::tasBus;
    case Sources::DIGITAL2:
        return IoControl::tasDigital2;
    case Sources::LOADOFF:
        return IoControl::tasLoadOff;
    default:
        return 0;
    }
}

} // namespace

// The trigger-source value's forms: a source alone, a source added to the first one set, a
// source removed from it, and the sources the trigger system has no flag for.
class tst_AcquireValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sources_data();
    void sources();
};

void tst_AcquireValues::sources_data()
{
    QTest::addColumn<unsigned>("present");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("result");
    QTest::addColumn<unsigned>("after");
    QTest::addColumn<int>("answer");

    const unsigned imm = IoControl::tasImmediate;
    const unsigned bus = IoControl::tasBus;
    const unsigned dig2 = IoControl::tasDigital2;
    QTest::newRow("bus alone") << imm << int(Sources::BUS) << 0 << bus << int(Sources::BUS);
    QTest::newRow("no flag") << bus << int(Sources::TRIGIN) << -224 << bus << int(Sources::BUS);
    QTest::newRow("cut-off has no flag")
        << bus << int(Sources::CUTOFF) << -224 << bus << int(Sources::BUS);
    // Per these rows, 0x80 in the byte adds a source and 0xC0 removes one. Adding DIGITAL2 to
    // immediate replaces immediate, while adding it to bus keeps both (bus | dig2), and getValue
    // still answers BUS, the first one set.
    QTest::newRow("add to immediate")
        << imm << (0x80 | Sources::DIGITAL2) << 0 << dig2 << int(Sources::DIGITAL2);
    QTest::newRow("add to bus") << bus << (0x80 | Sources::DIGITAL2) << 0 << (bus | dig2)
                                << int(Sources::BUS);
    QTest::newRow("add immediate") << bus << 0x80 << 0 << imm << int(Sources::IMM);
    // Removing the only source set leaves immediate, while removing a source that is not set
    // leaves the flags unchanged.
    QTest::newRow("remove the first")
        << bus << (0xC0 | Sources::BUS) << 0 << imm << int(Sources::IMM);
    QTest::newRow("remove another")
        << bus << (0xC0 | Sources::DIGITAL2) << 0 << bus << int(Sources::BUS);
    QTest::newRow("add one without a flag")
        << bus << (0x80 | Sources::TRIGOUT) << -224 << bus << int(Sources::BUS);
}

void tst_AcquireValues::sources()
{
    QFETCH(unsigned, present);
    QFETCH(int, k);
    QFETCH(int, result);
    QFETCH(unsigned, after);
    QFETCH(int, answer);

    unsigned flags = present;
    // The setter stores the flags it is given and returns 0, so any nonzero result from setValue
    // comes from the value itself.
    ValueTriggerSources value(
        2109,
        acquisitionFlag,
        [&flags](unsigned f) {
            flags = f;
            return 0;
        },
        [&flags] {
            return flags;
        });
    // The row's int is narrowed to the byte that setValue takes, so the 0x80 and 0xC0 forms pass
    // through unchanged.
    QCOMPARE(value.setValue(static_cast<unsigned char>(k)), result);
    QCOMPARE(flags, after);
    QCOMPARE(int(value.getValue()), answer);
}

QTEST_GUILESS_MAIN(tst_AcquireValues)
#include "tst_AcquireValues.moc"
