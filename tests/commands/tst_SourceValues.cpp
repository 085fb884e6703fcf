/*
 * Checks the source commands for mode, range, level and modulation by sending message scripts
 * through a parser fixture that runs on the simulated board, then comparing the answers and queued
 * errors. initTestCase starts the fixture once and cleanupTestCase stops it. Before every row,
 * init aborts pulse and sine, returns to CC on the high ranges and empties the error queue, so the
 * rows do not depend on their order. limitsFollowTheCurrentRange skips the script columns: it
 * reads the engine's load state and the model tables directly and checks them against the MIN and
 * MAX answers for each current range.
 */
#include "engine/ELoad.h"
#include "engine/Source.h"
#include "instrument/ModelInformation.h"
#include "remote/ZOSystErrCue.h"
#include "tests/commands/MessageScript.h"

#include <QtTest>

// The source mode, range, level and modulation settings as message scripts over the
// instrument's own dictionary and engine (on the simulated board): a setup message,
// then the message under test; its answer and the error-queue entries ("code detail").
class tst_SourceValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void script_data();
    void script();
    void limitsFollowTheCurrentRange_data();
    void limitsFollowTheCurrentRange();

private:
    // Every call goes through the one fixture that initTestCase started, so the engine state set
    // by one message is what the next message sees.
    QByteArray send(const QByteArray &message, QStringList *errors)
    {
        return messagescript::send(m_fixture, message, errors);
    }

    BoardParserFixture m_fixture;
};

void tst_SourceValues::initTestCase()
{
    // start() returns an empty string on success and a description otherwise; that text becomes
    // the failure message, so a board that cannot start fails here before any row runs.
    const QString problem = m_fixture.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_SourceValues::cleanupTestCase()
{
    // On failure the fixture's errorString() becomes the message.
    QVERIFY2(m_fixture.stop(), qPrintable(m_fixture.errorString()));
}

// Every row starts in CC mode on the high ranges, without modulation.
void tst_SourceValues::init()
{
    QStringList ignored;
    // Pulse and sine are aborted first because rows such as "pulse started twice" leave modulation
    // running, and a later INIT:PULS would then queue -213. The setup's own errors land in ignored
    // and are dropped.
    send("ABOR:PULS;:ABOR:SINE;:FUNC CC;:FUNC:CVOP OFF;:CURR:RANG HIGH;:VOLT:RANG HIGH", &ignored);
    // Aborting modulation that is not running may queue entries, so the queue is emptied here and
    // each row compares only what its own messages queued.
    zo4882::s_systErrCue.clear();
}

void tst_SourceValues::script_data()
{
    messagescript::addColumns();

    // An empty array fills both the setup column and the answer column when a row has no setup
    // message or expects no answer; ok is the empty error list.
    const QByteArray none;
    const QStringList ok;

    // Mode and ranges.
    QTest::newRow("function mode")
        << none << QByteArray("FUNC CR;FUNC?;:FUNC:MODE CP;MODE?") << QByteArray("CR;CP") << ok;
    // LOW is a valid range keyword but not a function, so the result is -224 and FUNC? still reads
    // the CC that init set.
    QTest::newRow("function keyword of another list")
        << none << QByteArray("FUNC LOW;:FUNC?") << QByteArray("CC")
        << QStringList { "-224 FUNC LOW" };
    QTest::newRow("CV option") << none << QByteArray("FUNC:CVOP ON;CVOP?;CVOP OFF;CVOP?")
                               << QByteArray("1;0") << ok;
    // The setup selects LOW. COND:RANG HIGH moves the current range back to HIGH and POW:RANG LOW
    // moves it to LOW again, so the three range names read and write one setting.
    QTest::newRow("conductance and power ranges are the current range")
        << QByteArray("CURR:RANG LOW")
        << QByteArray("COND:RANG HIGH;:CURR:RANG?;:POW:RANG LOW;:COND:RANG?;:POW:RANG?")
        << QByteArray("HIGH;LOW;LOW") << ok;
    // The simulated board's model has one voltage range.
    QTest::newRow("voltage range the model lacks")
        << none << QByteArray("VOLT:RANG LOW;RANG?") << QByteArray("HIGH")
        << QStringList { "-222 VOLT:RANG LOW" };
    // LOW is a voltage range this model lacks (-222), while MED is not a voltage-range keyword at
    // all (-224). In both cases the range stays HIGH.
    QTest::newRow("voltage range has no MED")
        << none << QByteArray("VOLT:RANG MED;RANG?") << QByteArray("HIGH")
        << QStringList { "-224 VOLT:RANG MED" };

    // Levels and their triggered twins.
    QTest::newRow("current level")
        << none << QByteArray("CURR 1.5;CURR?") << QByteArray("+1.50000E+00") << ok;
    // The setup level of 1 gives the refused value a known level to leave in place. Answers use
    // six significant digits, as in +1.00000E+00.
    QTest::newRow("current level beyond its maximum")
        << QByteArray("CURR 1") << QByteArray("CURR 1E6;CURR?") << QByteArray("+1.00000E+00")
        << QStringList { "-222 CURR 1E6" };
    // The triggered form is refused with -113, and its query TRIG? answers the untriggered level
    // of 1.5 set in setup.
    QTest::newRow("triggered current refused, reads the level")
        << QByteArray("CURR 1.5") << QByteArray("CURR:TRIG 2;TRIG?;:CURR?")
        << QByteArray("+1.50000E+00;+1.50000E+00") << QStringList { "-113 CURR:TRIG 2" };
    // Each of the three triggered sets queues its own -113, and each triggered query returns its
    // own level: VOLT 10 gives +1.00000E+01 and COND 1 gives +1.00000E+00.
    QTest::newRow("triggered twins of every level")
        << QByteArray("VOLT 10;:POW 10;:COND 1")
        << QByteArray("VOLT:TRIG 5;:POW:TRIG 5;:COND:TRIG 5;:VOLT:TRIG?;:POW:TRIG?;:COND:TRIG?")
        << QByteArray("+1.00000E+01;+1.00000E+01;+1.00000E+00")
        << QStringList { "-113 VOLT:TRIG 5", "-113 POW:TRIG 5", "-113 COND:TRIG 5" };
    // The milli prefix scales the number: 500MA reads back as 0.5 and 2500MV as 2.5.
    QTest::newRow("level with its unit")
        << none << QByteArray("CURR 500MA;CURR?;:VOLT 2500MV;VOLT?")
        << QByteArray("+5.00000E-01;+2.50000E+00") << ok;
    // A voltage suffix on a current is refused with -131, and the level of 1 from setup stays.
    QTest::newRow("level with another unit")
        << QByteArray("CURR 1") << QByteArray("CURR 2V;CURR?") << QByteArray("+1.00000E+00")
        << QStringList { "-131 CURR 2V" };

    // Modulation limits and starts.
    QTest::newRow("duty-cycle limits") << none << QByteArray("CURR:PULS:DCYC? MAX;DCYC? MIN")
                                       << QByteArray("+9.50000E+01;+5.00000E+00") << ok;
    // 25 lies inside the 5 to 95 range that the limits row above reports.
    QTest::newRow("duty cycle") << none << QByteArray("CURR:PULS:DCYC 25;DCYC?")
                                << QByteArray("+2.50000E+01") << ok;
    // The minimum is 5, so 4 is refused with -222 and the 50 set in setup remains.
    QTest::newRow("duty cycle below its minimum")
        << QByteArray("CURR:PULS:DCYC 50") << QByteArray("CURR:PULS:DCYC 4;DCYC?")
        << QByteArray("+5.00000E+01") << QStringList { "-222 CURR:PULS:DCYC 4" };
    // The sine frequency runs from 1 to 1E4.
    QTest::newRow("sine frequency limits") << none << QByteArray("CURR:SINE:FREQ? MAX;FREQ? MIN")
                                           << QByteArray("+1.00000E+04;+1.00000E+00") << ok;
    // A second INIT:PULS while the pulse runs queues -213; the next init aborts the pulse before
    // another row starts.
    QTest::newRow("pulse started twice") << QByteArray("INIT:PULS") << QByteArray("INIT:PULS")
                                         << none << QStringList { "-213 INIT:PULS" };
    // Starting either modulation while the other runs is refused, with its own positive code in
    // each direction (105 here, 113 in the next row).
    QTest::newRow("sine while pulse runs") << QByteArray("INIT:PULS") << QByteArray("INIT:SINE")
                                           << none << QStringList { "105 INIT:SINE" };
    QTest::newRow("pulse while sine runs") << QByteArray("INIT:SINE") << QByteArray("INIT:PULS")
                                           << none << QStringList { "113 INIT:PULS" };
    // After ABOR:PULS the pulse starts again without error, and the row finishes with it aborted.
    QTest::newRow("stopped, pulse starts again")
        << QByteArray("INIT:PULS;:ABOR:PULS") << QByteArray("INIT:PULS;:ABOR:PULS") << none << ok;
    // Each action is refused separately with -113, so parsing goes on past the first failure.
    QTest::newRow("actions have no query") << none << QByteArray("INIT:PULS?;:ABOR:SINE?") << none
                                           << QStringList { "-113 INIT:PULS?", "-113 ABOR:SINE?" };

    // Switches and responses.
    QTest::newRow("external control") << none
                                      << QByteArray("CURR:EXT:FCON ON;:COND:EXT:FCON?;"
                                                    ":POW:EXT:FCON OFF;:CURR:EXT:FCON?")
                                      << QByteArray("1;0") << ok;
    // Keyword queries answer in the short form, e.g. FAST and NORM.
    QTest::newRow("responses") << none << QByteArray("COND:RESP FAST;RESP?;:VOLT:RESP NORM;RESP?")
                               << QByteArray("FAST;NORM") << ok;
}

void tst_SourceValues::script()
{
    messagescript::run(m_fixture);
}

using Table = const QMap<int, BoundValue> &(ModelInformation::*)() const;
// Needed so a pointer to a ModelInformation getter can be stored in a QTest column and fetched
// with QFETCH.
Q_DECLARE_METATYPE(Table)

// After a current-range change the MIN and MAX of the levels follow the model's entries for
// the new range (the power levels: the power range); the voltage levels keep theirs.
void tst_SourceValues::limitsFollowTheCurrentRange_data()
{
    // The command path whose "? MAX" and "? MIN" queries are compared with the table.
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<Table>("table");
    QTest::addColumn<bool>("byPowerRange");

    QTest::newRow("current") << QByteArray("CURR") << Table(&ModelInformation::currentMap) << false;
    QTest::newRow("conductance") << QByteArray("COND") << Table(&ModelInformation::conductanceMap)
                                 << false;
    QTest::newRow("pulse level") << QByteArray("CURR:PULS:LEV")
                                 << Table(&ModelInformation::currentMap) << false;
    QTest::newRow("sine amplitude")
        << QByteArray("CURR:SINE:AMPL") << Table(&ModelInformation::currentMap) << false;
    QTest::newRow("over-current") << QByteArray("CURR:PROT") << Table(&ModelInformation::ocpMap)
                                  << false;
    QTest::newRow("slew rate") << QByteArray("CURR:SLEW") << Table(&ModelInformation::slewRateMap)
                               << false;
    // Power and over-power take their entry from powerRange() instead of currentRange().
    QTest::newRow("power") << QByteArray("POW") << Table(&ModelInformation::powerMap) << true;
    QTest::newRow("over-power") << QByteArray("POW:PROT") << Table(&ModelInformation::oppMap)
                                << true;
}

void tst_SourceValues::limitsFollowTheCurrentRange()
{
    QFETCH(QByteArray, header);
    QFETCH(Table, table);
    QFETCH(bool, byPowerRange);

    // s_pSelf is the engine of the started fixture; its model information supplies the expected
    // entries.
    const ModelInformation *info = vek::ELoad::s_pSelf->info();
    QStringList errors;
    const QByteArray voltMax = send("VOLT? MAX;:VOLT:PROT:LOW? MAX", &errors);
    // LOW is run first and HIGH last, so the test ends on the HIGH range that init also sets.
    for (const QByteArray range : { "LOW", "HIGH" }) {
        send("CURR:RANG " + range, &errors);
        // The key must be read after the range change so that it names the range just selected.
        // currentRange() is cast to int to match the map's key type.
        const int key = byPowerRange ? vek::ELoad::s_pSelf->loadState().powerRange()
                                     : int(vek::ELoad::s_pSelf->loadState().currentRange());
        // rangeValue picks the table's entry for the key; its m_min and m_max are the expected
        // limits.
        const BoundValue &entry = ModelInformation::rangeValue((info->*table)(), key);
        const double max = send(header + "? MAX", &errors).toDouble();
        const double min = send(header + "? MIN", &errors).toDouble();
        // Answers carry six digits.
        QVERIFY2(qAbs(max - entry.m_max) <= 1e-5 * entry.m_max, qPrintable(header + " " + range));
        // The minimum uses the same m_max-based tolerance, since a minimum of 0 would otherwise
        // permit no difference at all.
        QVERIFY2(qAbs(min - entry.m_min) <= 1e-5 * entry.m_max, qPrintable(header + " " + range));
        // The voltage limits do not move when the current range changes.
        QCOMPARE(send("VOLT? MAX;:VOLT:PROT:LOW? MAX", &errors), voltMax);
    }
    // errors collects entries from every send in the loop, so any queued error from either range
    // fails the test.
    QCOMPARE(errors, QStringList());
}

QTEST_MAIN(tst_SourceValues)
#include "tst_SourceValues.moc"
