/*
 * Tests the A/B/C presets over a Basic source on the simulated board. store copies into a preset
 * the levels of the present mode and ranges as Basic reads them back, preview formats a stored
 * level as text, and recall writes stored levels back through Basic. Each test starts on a started
 * board with links built, a Basic that has emitted its first operationModeChanged, and reset
 * presets. Recall is refused while a program waits or runs. An ARB preset holds the arbitrary
 * point table and needs an ArbitraryModel handed to the presets.
 */
#include "engine/AbcMemory.h"
#include "engine/Basic.h"
#include "tests/support/EngineFixture.h"

#include <QtTest>

#include <memory>

using vek::ABC_MEMORY;
using vek::AbcMemories;
using vek::Basic;
using vek::SCPIERR_T;
using vek::Source;
using Mode = KeywordBridge_CcCrCvCpArb;
using Range = KeywordBridge_LowMedHigh;
using VoltRange = KeywordBridge_LowHigh;

// The A/B/C presets over the basic settings on the simulated board.
class tst_AbcMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void storeTakesOnlyThePresentModeAndRanges();
    void previewsReadZeroAfterAReset();
    void recallAppliesTheStoredLevels();
    void recallRefusedWhileAProgramRuns();
    void levelOutOfRangeStillAppliesTheVoltage();
    void refusals();
    void arbPresetHoldsThePointTable();

private:
    EngineFixture m_engine;
    std::unique_ptr<Basic> m_basic;
    // Members are built in declaration order, so m_engine must stay declared above this line: its
    // state is passed here.
    AbcMemories m_presets { m_engine.state };
};

void tst_AbcMemory::init()
{
    QVERIFY2(m_engine.startBoard(), qPrintable(m_engine.errorString()));
    QVERIFY2(m_engine.buildLinks(true), qPrintable(m_engine.errorString()));
    m_basic = std::make_unique<Basic>(m_engine.state,
        m_engine.writer.get(),
        m_engine.info.get(),
        m_engine.status.get(),
        &m_engine.config);
    QSignalSpy modes(m_basic.get(), &Source::operationModeChanged);
    QTRY_COMPARE_WITH_TIMEOUT(modes.size(), 1, 30000); // initialize() has run
    // Reset once Basic is up, so every test begins with default presets (previews read "0A").
    m_presets.reset();
}

void tst_AbcMemory::cleanup()
{
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        // Tests that set WTG or RUN do not all undo it (arbPresetHoldsThePointTable ends in RUN),
        // so the run state is put back to IDLE under the engine lock before the halt.
        m_engine.state.setProgramRunState(KeywordBridge_IdleWtgRun::IDLE);
    }
    m_engine.halt();
    m_basic.reset();
    QVERIFY2(m_engine.stop(), qPrintable(m_engine.errorString()));
}

void tst_AbcMemory::storeTakesOnlyThePresentModeAndRanges()
{
    Basic &b = *m_basic;
    QCOMPARE(b.setFunctionMode(vek::SourceMode(Mode::CR)), SCPIERR_T(0));
    QCOMPARE(b.setCurrentRange(vek::SourceCurrentRange(Range::MED)), SCPIERR_T(0));
    QCOMPARE(b.setRealLevel(vek::SourceMode::CR, 0.01, vek::UpdateIfChanged), SCPIERR_T(0));
    QCOMPARE(b.setRealLevel(vek::SourceMode::CV, 1.0, vek::UpdateIfChanged), SCPIERR_T(0));
    // The board's model has a single voltage range: the low one is put in the source state.
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        m_engine.state.setVoltageRange(vek::SourceVoltageRange(VoltRange::LOW));
    }

    // Expected values come from getRealLevel rather than the literals, so the comparison holds
    // however Basic stores them. The check for > 0 keeps it from passing on two zero fields.
    // Presets 0 and 2 must stay default.
    QCOMPARE(m_presets.store(1, b), SCPIERR_T(0));
    ABC_MEMORY expected;
    expected.cr_medium = b.getRealLevel(vek::SourceMode::CR);
    expected.cv_low = b.getRealLevel(vek::SourceMode::CV);
    QVERIFY(expected.cr_medium > 0.0 && expected.cv_low > 0.0);
    QVERIFY(m_presets.at(1) == expected);
    QVERIFY(m_presets.at(0) == ABC_MEMORY());
    QVERIFY(m_presets.at(2) == ABC_MEMORY());

    {
        const vek::EngineLocker engine(&vek::engineMutex());
        m_engine.state.setVoltageRange(vek::SourceVoltageRange(VoltRange::HIGH));
    }

    // CP stores its one level and leaves the voltage levels alone.
    QCOMPARE(b.setFunctionMode(vek::SourceMode(Mode::CP)), SCPIERR_T(0));
    QCOMPARE(b.setRealLevel(vek::SourceMode::CP, 2.0, vek::UpdateIfChanged), SCPIERR_T(0));
    QCOMPARE(b.setRealLevel(vek::SourceMode::CV, 2.0, vek::UpdateIfChanged), SCPIERR_T(0));
    // The second store into preset 1 keeps cr_medium and cv_low from the first and only adds
    // cp_medium. The CV level of 2.0 set in the high voltage range is not taken.
    QCOMPARE(m_presets.store(1, b), SCPIERR_T(0));
    expected.cp_medium = b.getRealLevel(vek::SourceMode::CP);
    QVERIFY(m_presets.at(1) == expected);
}

void tst_AbcMemory::previewsReadZeroAfterAReset()
{
    QCOMPARE(m_basic->setRealLevel(vek::SourceMode::CC, 1.5, vek::UpdateIfChanged), SCPIERR_T(0));
    QCOMPARE(m_presets.store(2, *m_basic), SCPIERR_T(0));
    QCOMPARE(m_presets.preview(2), QString("1.5A"));
    m_presets.reset();
    // Every preset previews the zero level after reset, not only preset 2 that held 1.5 A.
    for (int i = 0; i < AbcMemories::Count; ++i)
        QCOMPARE(m_presets.preview(i), QString("0A"));
}

void tst_AbcMemory::recallAppliesTheStoredLevels()
{
    Basic &b = *m_basic;
    QCOMPARE(b.setRealLevel(vek::SourceMode::CC, 1.5, vek::UpdateIfChanged), SCPIERR_T(0));
    QCOMPARE(b.setRealLevel(vek::SourceMode::CV, 20.0, vek::UpdateIfChanged), SCPIERR_T(0));
    QCOMPARE(m_presets.store(0, b), SCPIERR_T(0));
    QCOMPARE(b.setRealLevel(vek::SourceMode::CC, 2.0, vek::UpdateIfChanged), SCPIERR_T(0));
    QCOMPARE(b.setRealLevel(vek::SourceMode::CV, 30.0, vek::UpdateIfChanged), SCPIERR_T(0));
    // Recall puts both levels back: CC from 2.0 to 1.5 and CV from 30.0 to 20.0.
    QCOMPARE(m_presets.recall(0, b), SCPIERR_T(0));
    QCOMPARE(b.getRealLevel(vek::SourceMode::CC), 1.5);
    QCOMPARE(b.getRealLevel(vek::SourceMode::CV), 20.0);
}

void tst_AbcMemory::recallRefusedWhileAProgramRuns()
{
    Basic &b = *m_basic;
    QCOMPARE(b.setRealLevel(vek::SourceMode::CC, 1.5, vek::UpdateIfChanged), SCPIERR_T(0));
    QCOMPARE(m_presets.store(0, b), SCPIERR_T(0));
    QCOMPARE(b.setRealLevel(vek::SourceMode::CC, 2.0, vek::UpdateIfChanged), SCPIERR_T(0));
    // The same refusal is checked for both WTG and RUN. The state goes back to IDLE before the CC
    // level is read, which must still be 2.0.
    for (auto state : { KeywordBridge_IdleWtgRun::WTG, KeywordBridge_IdleWtgRun::RUN }) {
        {
            const vek::EngineLocker engine(&vek::engineMutex());
            m_engine.state.setProgramRunState(state);
        }
        QCOMPARE(m_presets.recall(0, b), SCPIERR_T(104));
        {
            const vek::EngineLocker engine(&vek::engineMutex());
            m_engine.state.setProgramRunState(KeywordBridge_IdleWtgRun::IDLE);
        }
        QCOMPARE(b.getRealLevel(vek::SourceMode::CC), 2.0);
    }
}

void tst_AbcMemory::levelOutOfRangeStillAppliesTheVoltage()
{
    Basic &b = *m_basic;
    ABC_MEMORY preset;
    preset.cc_high = 1e9;
    preset.cv_high = 25.0;
    // All three presets get the same values, so recall(0) reads them. The CC level 1e9 is refused
    // and CC keeps its old level, while the 25.0 CV level is still applied.
    m_presets.replace({ preset, preset, preset });
    const double before = b.getRealLevel(vek::SourceMode::CC);
    QCOMPARE(m_presets.recall(0, b), SCPIERR_T(-222));
    QCOMPARE(b.getRealLevel(vek::SourceMode::CC), before);
    QCOMPARE(b.getRealLevel(vek::SourceMode::CV), 25.0);
}

void tst_AbcMemory::refusals()
{
    // Preset numbers -1 and 3 are refused, and a preview of 3 is empty.
    QCOMPARE(m_presets.store(-1, *m_basic), SCPIERR_T(-222));
    QCOMPARE(m_presets.recall(3, *m_basic), SCPIERR_T(-222));
    QVERIFY(m_presets.preview(3).isEmpty());
    // Without an arbitrary table handed down, ARB presets are an error, never a silent success.
    QCOMPARE(m_basic->setFunctionMode(vek::SourceMode(Mode::ARB)), SCPIERR_T(0));
    QCOMPARE(m_presets.store(0, *m_basic), SCPIERR_T(-200));
    QCOMPARE(m_presets.recall(0, *m_basic), SCPIERR_T(-200));
    QVERIFY(m_presets.preview(0).isEmpty());
}

void tst_AbcMemory::arbPresetHoldsThePointTable()
{
    // Built on the same state, writer and info as Basic, then handed to the presets so that ARB
    // presets work.
    vek::ArbitraryModel arb(m_engine.state, m_engine.writer.get(), m_engine.info.get());
    m_presets.setArbitraryModel(&arb);
    QCOMPARE(m_basic->setFunctionMode(vek::SourceMode(Mode::ARB)), SCPIERR_T(0));
    const double vfs = ModelInformation::rangeValue(m_engine.info->voltageMap(), 1).m_max;
    QList<vek::ARBITRARY_DATA> curve { { 0, 0 }, { 5, 1 }, { vfs, 2 } };
    QCOMPARE(arb.setTable(curve), SCPIERR_T(0));
    QCOMPARE(m_presets.store(1, *m_basic), SCPIERR_T(0));
    // Storing in ARB copies the table and leaves cc_high at 0.0, and the preview stays empty.
    QCOMPARE(m_presets.at(1).cc_high, 0.0); // no level is touched
    QVERIFY(m_presets.preview(1).isEmpty());

    // The table is cleared and sent, then the writer is flushed and the log emptied, so the log
    // shows only what the recall sends.
    QCOMPARE(arb.clear(), SCPIERR_T(0));
    QCOMPARE(arb.transmit(vek::UpdateIfChanged), SCPIERR_T(0));
    QVERIFY(m_engine.flushWriter());
    QVERIFY(m_engine.board->clearLog());
    // Recall restores the three points and sends them to the board at that address.
    QCOMPARE(m_presets.recall(1, *m_basic), SCPIERR_T(0));
    QCOMPARE(arb.getCount(), 3);
    QCOMPARE(arb.getData().at(1).voltage, 5.0);
    QVERIFY(m_engine.flushWriter());
    QVERIFY(!EngineFixture::writesTo(m_engine.board->log(), 0x30000000).isEmpty());

    // A preset the table refuses changes nothing and sends nothing.
    vek::ABC_MEMORY bad;
    // The voltages go 0, 9, 3. Recall returns 124, the second point keeps 5.0 and nothing is
    // written to that address.
    bad.arbitraryPoints = { { 0, 0 }, { 9, 0 }, { 3, 0 } };
    m_presets.replace({ bad, bad, bad });
    QVERIFY(m_engine.board->clearLog());
    QCOMPARE(m_presets.recall(0, *m_basic), SCPIERR_T(124));
    QCOMPARE(arb.getData().at(1).voltage, 5.0);
    QVERIFY(m_engine.flushWriter());
    QVERIFY(EngineFixture::writesTo(m_engine.board->log(), 0x30000000).isEmpty());
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        // Left in RUN, the recall returns 104; cleanup() sets the state back to IDLE.
        m_engine.state.setProgramRunState(KeywordBridge_IdleWtgRun::RUN);
    }
    QCOMPARE(m_presets.recall(0, *m_basic), SCPIERR_T(104));
}

QTEST_MAIN(tst_AbcMemory)
#include "tst_AbcMemory.moc"
