/*
 * Checks the keyword bridges, which turn a client's text keyword into an enumeration index and an
 * index back into a keyword. Each data row holds a fresh bridge, its entries as one
 * space-separated string (aliases of one entry joined by '|') and the last value of its
 * enumeration. aliases() splits that string and walks it in index order, testing the count, the
 * keyword given back, case-insensitive lookup, the refusal of a longer word and the empty answer
 * past the end. enginesNumbers() pins single values that are checked on their own.
 */
#include "keywords/KeywordsData.h"
#include "keywords/KeywordsDisplay.h"
#include "keywords/KeywordsProgram.h"
#include "keywords/KeywordsSource.h"
#include "keywords/KeywordsSystem.h"
#include "keywords/KeywordsTrigger.h"

#include <QtTest>

#include <memory>

using Bridge = std::shared_ptr<zostd::IKeywordBridge>;
// Registers the shared pointer with the meta-type system so that it can be a QTest data column and
// be fetched with QFETCH.
Q_DECLARE_METATYPE(Bridge)

// Every alias of every enumeration maps to its index, in any case, and every index answers
// with its first alias; the enumeration values equal the indexes.
class tst_KeywordBridges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aliases_data();
    void aliases();
    void enginesNumbers();

private:
    // keywords: what a client sends, in index order, the short alias first ("MED|MEDIUM");
    // they name the row.
    template <typename T> static void addBridge(const char *keywords, int lastValue)
    {
        // The keyword string also names the row, so a failure reports which enumeration broke.
        // Each row gets its own bridge object, kept alive by the copy of the shared pointer stored
        // in the row.
        QTest::newRow(keywords) << Bridge(std::make_shared<T>()) << QByteArray(keywords)
                                << lastValue;
    }
};

void tst_KeywordBridges::aliases_data()
{
    QTest::addColumn<Bridge>("bridge");
    QTest::addColumn<QByteArray>("keywords");
    QTest::addColumn<int>("lastValue");

    addBridge<KeywordBridge_CcCrCvCpArb>("CC CR CV CP ARB", KeywordBridge_CcCrCvCpArb::ARB);
    addBridge<KeywordBridge_CurrVoltPowEtimCapEner>(
        "CURR|CURRENT VOLT|VOLTAGE POW|POWER ETIM|ETIME CAP|CAPACITY ENER|ENERGY",
        KeywordBridge_CurrVoltPowEtimCapEner::ENER);
    addBridge<KeywordBridge_DefNextEnd>("DEF|DEFAULT NEXT END", KeywordBridge_DefNextEnd::END);
    addBridge<KeywordBridge_IdleWtgRun>(
        "IDLE WTG SUSP RUN PULS SINE", KeywordBridge_IdleWtgRun::SINE);
    // The first literal ends in a space; without it the adjacent literals would join into
    // "DIGITAL1DIGITAL2", one entry too few, and the count check would fail.
    addBridge<KeywordBridge_ImmBusAndMore>("IMM|IMMEDIATE BUS TRIGIN TRIGOUT DIGITAL0 DIGITAL1 "
                                           "DIGITAL2 TAL|TALINK MSYN|MSYNC LOADOFF CUTOFF",
        KeywordBridge_ImmBusAndMore::CUTOFF);
    addBridge<KeywordBridge_ImmRamp>("IMM|IMMEDIATE RAMP", KeywordBridge_ImmRamp::RAMP);
    addBridge<KeywordBridge_InpOutp>("INP|INPUT OUTP|OUTPUT", KeywordBridge_InpOutp::OUTP);
    addBridge<KeywordBridge_LimitTrip>("LIM|LIMIT TRIP", KeywordBridge_LimitTrip::TRIP);
    addBridge<KeywordBridge_LocRemRwl>(
        "LOC|LOCAL REM|REMOTE RWL|RWLOCK", KeywordBridge_LocRemRwl::RWL);
    addBridge<KeywordBridge_LowHigh>("LOW HIGH", KeywordBridge_LowHigh::HIGH);
    // Index 1 answers "MED", the short alias, while both "MED" and "MEDIUM" map to 1.
    addBridge<KeywordBridge_LowMedHigh>("LOW MED|MEDIUM HIGH", KeywordBridge_LowMedHigh::HIGH);
    // Underscores belong to the keywords as written; "LOAD_ON" is one entry at index 1.
    addBridge<KeywordBridge_NoneLoadonProgran>(
        "NONE LOAD_ON PROG_RUN", KeywordBridge_NoneLoadonProgran::PROG_RUN);
    addBridge<KeywordBridge_NoneOcOpUvWdog>(
        "NONE OC OP UV WDOG", KeywordBridge_NoneOcOpUvWdog::WDOG);
    addBridge<KeywordBridge_NormFast>("NORM|NORMAL FAST", KeywordBridge_NormFast::FAST);
    addBridge<KeywordBridge_NormWoutBout>(
        "NORM|NORMAL WOUT BOUT", KeywordBridge_NormWoutBout::BOUT);
    addBridge<KeywordBridge_NumCharTabl>(
        "NUM|NUMERIC CHAR|CHART TABL|TABLE", KeywordBridge_NumCharTabl::TABL);
    addBridge<KeywordBridge_PosNeg>("POS|POSITIVE NEG|NEGATIVE", KeywordBridge_PosNeg::NEG);
    addBridge<KeywordBridge_RstRcl0Auto>("RST RCL0 AUTO", KeywordBridge_RstRcl0Auto::AUTO);
}

void tst_KeywordBridges::aliases()
{
    QFETCH(Bridge, bridge);
    QFETCH(QByteArray, keywords);
    QFETCH(int, lastValue);

    // A single space separates entries; a doubled space would give an empty entry and break the
    // count.
    const QList<QByteArray> entries = keywords.split(' ');
    QCOMPARE(bridge->getCount(), entries.size());
    // Enumerations count from 0 with no gap, so the last value closes the indexes.
    QCOMPARE(lastValue, entries.size() - 1);
    for (int index = 0; index < entries.size(); ++index) {
        const QList<QByteArray> aliases = entries.at(index).split('|');
        QCOMPARE(QByteArray::fromStdString(bridge->getMappedKeyword(index)), aliases.first());
        for (const QByteArray &alias : aliases) {
            QCOMPARE(bridge->getMappedValue(alias.toStdString()), index);
            QCOMPARE(bridge->getMappedValue(alias.toLower().toStdString()), index);
            // No prefix match.
            QCOMPARE(bridge->getMappedValue((alias + 'Z').toStdString()), -1);
        }
    }
    // An index equal to the count is one past the last entry and must give an empty keyword.
    QVERIFY(bridge->getMappedKeyword(bridge->getCount()).empty());
}

// The numbers the engine and the stored files rely on.
void tst_KeywordBridges::enginesNumbers()
{
    QCOMPARE(int(KeywordBridge_CcCrCvCpArb::ARB), 4);
    QCOMPARE(int(KeywordBridge_LowMedHigh::HIGH), 2);
    QCOMPARE(int(KeywordBridge_LowHigh::HIGH), 1);
    QCOMPARE(int(KeywordBridge_NormFast::FAST), 1);
    QCOMPARE(int(KeywordBridge_ImmBusAndMore::CUTOFF), 10);
    QCOMPARE(int(KeywordBridge_IdleWtgRun::RUN), 3);
    // Eleven keywords, which agrees with CUTOFF at 10 counting from 0.
    QCOMPARE(KeywordBridge_ImmBusAndMore().getCount(), 11);
    QCOMPARE(KeywordBridge_CurrVoltPowEtimCapEner().getCount(), 6);
}

QTEST_APPLESS_MAIN(tst_KeywordBridges)

#include "tst_KeywordBridges.moc"
