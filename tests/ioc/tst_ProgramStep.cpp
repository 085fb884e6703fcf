/*
 * Checks ioc::ProgramStep, a program step held in one slot of a fixed pool that owns a 16-word
 * data record at 64 × slot and an 8-word node record at 0x400000 + 32 × slot. Setters mark a
 * record as changed only when a stored word changes. records() lists what would be sent, and
 * takeRecords() hands it over and clears the marks, which is why most tests call takeRecords()
 * before the change they check. Steps are made with new, which returns null once the pool is full,
 * and are held in StepPtr so that each slot goes back on scope exit. Pool occupancy is shared by
 * all the tests in the process.
 */
#include "ioc/AvlTree.h"
#include "ioc/ProgramStep.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using ioc::AvlTree;
using ioc::ProgramStep;
using ioc::StepRecord;

using StepAction = std::function<void(ProgramStep *)>;
// Registered so that a lambda acting on a step can be stored in a test-data column.
Q_DECLARE_METATYPE(StepAction)

namespace {

// Deleting a step gives its slot back to the pool, as the pool test checks through freeSlots().
struct StepDeleter
{
    void operator()(ProgramStep *step) const { delete step; }
};
using StepPtr = std::unique_ptr<ProgramStep, StepDeleter>;

// Which records a step would send, as "data", "node" or "data+node" ("" for none).
QString pendingKinds(const ProgramStep &step)
{
    QStringList kinds;
    for (const StepRecord &record : step.records())
        kinds << (record.address >= ProgramStep::NodeBase ? "node" : "data");
    return kinds.join('+');
}

} // namespace

class tst_ProgramStep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultRecords();
    void pulseWidth_data();
    void pulseWidth();
    void pulseWidthClearsTriggerOut();
    void time_data();
    void time();
    void ramp_data();
    void ramp();
    void changeMarks_data();
    void changeMarks();
    void triggerFlagsKeepOtherBits();
    void assignmentCopiesSettingsOnly();
    void subProgramSendsOnlyNodeRecord();
    void poolWrapsToLowestFreeSlotAndRefusesWhenFull();
    void programStepInfo();
    void messageWords();
};

void tst_ProgramStep::initTestCase()
{
    // The very first step of the process takes slot 0.
    StepPtr step(new ProgramStep(7));
    // new returns null when the pool is full, so the step is checked before use.
    QVERIFY(step);
    QCOMPARE(step->slot(), 0);
    QCOMPARE(step->dataAddress(), 0u);
    // Slot 0 puts the data record at 0 and the node record at the base of the node area.
    QCOMPARE(step->nodeAddress(), 0x400000u);
    QCOMPARE(step->stepNumber(), 7u);
}

void tst_ProgramStep::defaultRecords()
{
    StepPtr step(new ProgramStep(3));
    const QVector<StepRecord> records = step->records();
    // A fresh step has both records pending: a 16-word data record and an 8-word node record.
    QCOMPARE(records.size(), 2);

    const quint32 slot = quint32(step->slot());
    // Data records are 64 apart, one per slot, and node records are 32 apart above 0x400000.
    QCOMPARE(records[0].address, 64 * slot);
    QVector<quint32> data(16, 0);
    data[0] = 50; // dwell 50 us, low word
    data[2] = 0x10; // trigger-out pulse width 10
    data[4] = 0xFFFFFFFF; // slew rate
    QCOMPARE(records[0].words, data);

    QCOMPARE(records[1].address, 0x400000 + 32 * slot);
    // Word 4 holds the step's own data-record address; a sub-program puts its tree's root there
    // instead.
    const QVector<quint32> node { 1, 0, 0, 0, 64 * slot, 0xFFFFFFFF, 0xFFFFFFFF, 0 };
    QCOMPARE(records[1].words, node);

    // takeRecords hands over both pending records and clears the marks, leaving nothing to send.
    QCOMPARE(step->takeRecords().size(), 2);
    QVERIFY(step->records().isEmpty());
}

void tst_ProgramStep::pulseWidth_data()
{
    QTest::addColumn<qlonglong>("width");
    QTest::addColumn<quint32>("code");
    QTest::addColumn<qlonglong>("decoded");

    // The code is a three-digit BCD mantissa with an exponent digit above it: 12345 keeps 123 with
    // exponent 2, giving 0x2123, which decodes back to 12300. The hundreds digit may reach 10
    // (0xA), so 1000000 fits as 0x3A00. Anything wider, and any negative width, gives code 0 and
    // width 0.
    QTest::newRow("10") << 10LL << 0x010u << 10LL;
    QTest::newRow("999") << 999LL << 0x999u << 999LL;
    QTest::newRow("1000") << 1000LL << 0x1100u << 1000LL;
    QTest::newRow("12345 truncated") << 12345LL << 0x2123u << 12300LL;
    QTest::newRow("250000") << 250000LL << 0x3250u << 250000LL;
    QTest::newRow("1000000 hundreds digit 10") << 1000000LL << 0x3A00u << 1000000LL;
    QTest::newRow("2000000 too wide") << 2000000LL << 0u << 0LL;
    QTest::newRow("negative") << -5LL << 0u << 0LL;
}

void tst_ProgramStep::pulseWidth()
{
    QFETCH(qlonglong, width);
    QFETCH(quint32, code);
    QFETCH(qlonglong, decoded);

    StepPtr step(new ProgramStep(0));
    // Load is set first to show that the width writes only the low 15 bits and leaves the load bit
    // alone.
    step->setLoad(true);
    step->setTriggerOutPulseWidth(long(width));
    QCOMPARE(step->operate() & 0x7FFF, code);
    QCOMPARE(qlonglong(step->triggerOutPulseWidth()), decoded);
    QVERIFY(step->isLoad());
}

void tst_ProgramStep::pulseWidthClearsTriggerOut()
{
    // The width shares the low 15 bits with the trigger-out bit: the width goes first.
    StepPtr step(new ProgramStep(0));
    step->setTriggerOut(true);
    // Setting the width clears bit 14, the trigger-out bit, so trigger-out has to be set after it:
    // 0x4000 | 0x010 = 0x4010.
    step->setTriggerOutPulseWidth(10);
    QVERIFY(!step->isTriggerOut());
    step->setTriggerOut(true);
    QCOMPARE(step->operate(), 0x4010u);
}

void tst_ProgramStep::time_data()
{
    QTest::addColumn<bool>("real");
    QTest::addColumn<double>("value");
    QTest::addColumn<quint64>("stored");

    const quint64 max = (quint64(1) << 48) - 1;
    // Dwell times below 5 us are raised to 5, and anything from 2^48 up is held at 2^48 - 1, the
    // widest 48-bit value.
    QTest::newRow("0 us") << false << 0.0 << quint64(5);
    QTest::newRow("4 us") << false << 4.0 << quint64(5);
    QTest::newRow("2^48 us") << false << double(quint64(1) << 48) << max;
    // setRealTime takes seconds, so 1.5 s becomes 1500000 us. Zero or negative seconds leave the
    // default 50 us untouched, so nothing is marked.
    QTest::newRow("1.5 s") << true << 1.5 << quint64(1500000);
    QTest::newRow("0 s ignored") << true << 0.0 << quint64(50);
    QTest::newRow("negative s ignored") << true << -2.0 << quint64(50);
    QTest::newRow("1e12 s clamped") << true << 1e12 << max;
}

void tst_ProgramStep::time()
{
    QFETCH(bool, real);
    QFETCH(double, value);
    QFETCH(quint64, stored);

    StepPtr step(new ProgramStep(0));
    // Marks are cleared first so that isDataChanged reflects only this call.
    step->takeRecords();
    if (real)
        step->setRealTime(value);
    else
        step->setTime(quint64(value));
    QCOMPARE(step->time(), stored);
    // The record is changed exactly when the stored time differs from the default 50.
    QCOMPARE(step->isDataChanged(), stored != 50);
    const QVector<quint32> words = step->dataRecord().words;
    // Words 0 and 1 hold the low and high halves of the time.
    QCOMPARE(quint64(words[0]) | (quint64(words[1]) << 32), stored);
}

void tst_ProgramStep::ramp_data()
{
    QTest::addColumn<quint64>("dwell");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("target");
    QTest::addColumn<bool>("onCp");
    QTest::addColumn<quint32>("increment");
    QTest::addColumn<quint32>("remainder");

    // The increment is |target - start| / dwell with bit 31 set for a falling ramp, and the
    // remainder is what that division leaves. 1000 down to 0 over 100 gives 0x80000000 | 10, 100
    // over 7 gives 14 rest 2, and 0xFFFFFFFF over 5 is 858993459 exactly.
    QTest::newRow("falling") << quint64(100) << 1000u << 0u << false << 0x8000000Au << 0u;
    QTest::newRow("rising") << quint64(100) << 0u << 1000u << false << 10u << 0u;
    QTest::newRow("remainder") << quint64(7) << 0u << 100u << true << 14u << 2u;
    QTest::newRow("full range") << quint64(5) << 0xFFFFFFFFu << 0u << false
                                << (0x80000000u | 858993459u) << 0u;
    QTest::newRow("flat") << quint64(100) << 500u << 500u << true << 0u << 0u;
}

void tst_ProgramStep::ramp()
{
    QFETCH(quint64, dwell);
    QFETCH(quint32, start);
    QFETCH(quint32, target);
    QFETCH(bool, onCp);
    QFETCH(quint32, increment);
    QFETCH(quint32, remainder);

    StepPtr step(new ProgramStep(0));
    step->setTime(dwell);
    // The distinct dc 111 and cp 222 show which level word the ramp overwrites, and the marks are
    // cleared so that the ramp's own change is seen.
    step->setDc(111);
    step->setCp(222);
    step->takeRecords();
    step->setRamp(true, start, target, onCp);
    QCOMPARE(step->rampIncrement(), increment);
    QCOMPARE(step->rampRemainder(), remainder);

    // The start level replaces the level word that the ramp runs on.
    const QVector<quint32> words = step->dataRecord().words;
    // Bit 17 of data word 2 marks the ramp as on.
    QCOMPARE(words[2] & 0x20000, 0x20000u);
    QCOMPARE(words[3], onCp ? 111u : start);
    QCOMPARE(words[6], onCp ? start : 222u);
    // Words 8 and 9 carry the increment and the remainder.
    QCOMPARE(words[8], increment);
    QCOMPARE(words[9], remainder);
    QVERIFY(step->isDataChanged());

    // Off keeps the ramp words but the levels are their own again.
    step->setRamp(false, 0, 0, onCp);
    QCOMPARE(step->rampIncrement(), increment);
    QCOMPARE(step->dataRecord().words[3], 111u);
    QCOMPARE(step->dataRecord().words[6], 222u);
}

void tst_ProgramStep::changeMarks_data()
{
    QTest::addColumn<StepAction>("action");
    QTest::addColumn<QString>("sent");

    // The step starts as: load on, dc 100, loop 2, all marks cleared.
    QTest::newRow("same dc") << StepAction([](ProgramStep *s) {
        s->setDc(100);
    }) << "";
    QTest::newRow("new dc") << StepAction([](ProgramStep *s) {
        s->setDc(101);
    }) << "data";
    // The CC limit shares data word 4 with the slew rate, whose default is 0xFFFFFFFF, so this
    // write changes nothing.
    QTest::newRow("cc limit is the slew word") << StepAction([](ProgramStep *s) {
        s->setCcLimit(0xFFFFFFFF);
    }) << "";
    // setLoad(true) marks the data record even though load is already on.
    QTest::newRow("load again") << StepAction([](ProgramStep *s) {
        s->setLoad(true);
    }) << "data";
    QTest::newRow("same operate") << StepAction([](ProgramStep *s) {
        s->setOperate(s->operate());
    }) << "";
    QTest::newRow("short") << StepAction([](ProgramStep *s) {
        s->setOutputShort(true);
    }) << "data";
    QTest::newRow("same loop") << StepAction([](ProgramStep *s) {
        s->setLoop(2);
    }) << "";
    // Loop 0 is stored as 1, which differs from 2 and so marks the node record.
    QTest::newRow("loop 0 is 1") << StepAction([](ProgramStep *s) {
        s->setLoop(0);
        QCOMPARE(s->loop(), 1u);
    }) << "node";
    QTest::newRow("same ramp twice") << StepAction([](ProgramStep *s) {
        s->setRamp(true, 0, 500, false);
        s->takeRecords();
        s->setRamp(true, 0, 500, false);
    }) << "";
    // Turning off a ramp that was never on marks nothing, whatever start and target are passed.
    QTest::newRow("ramp off") << StepAction([](ProgramStep *s) {
        s->setRamp(false, 9, 9, false);
    }) << "";
    QTest::newRow("child") << StepAction([](ProgramStep *s) {
        // The child is a second pooled step. The parent reports its node address, relinking the
        // same child marks nothing, and unlinking gives 0xFFFFFFFF with the node record marked.
        StepPtr child(new ProgramStep(9));
        s->setLeftChild(child.get());
        QCOMPARE(s->leftChildAddress(), child->nodeAddress());
        s->takeRecords();
        s->setLeftChild(child.get());
        QVERIFY(!s->isLinkChanged());
        s->setLeftChild(nullptr);
        QCOMPARE(s->leftChildAddress(), 0xFFFFFFFFu);
    }) << "node";
    QTest::newRow("original step of an ordinary step") << StepAction([](ProgramStep *s) {
        // setOriginalStep marks the node record even on a step that was never a sub-program.
        s->setOriginalStep();
    }) << "node";
}

void tst_ProgramStep::changeMarks()
{
    QFETCH(StepAction, action);
    QFETCH(QString, sent);

    StepPtr step(new ProgramStep(0));
    step->setLoad(true);
    step->setDc(100);
    step->setLoop(2);
    // Marks are cleared after the starting settings so that only the action's changes remain
    // pending.
    step->takeRecords();
    action(step.get());
    QCOMPARE(pendingKinds(*step), sent);
}

void tst_ProgramStep::triggerFlagsKeepOtherBits()
{
    StepPtr step(new ProgramStep(0));
    step->setLoad(true);
    step->setTriggerOutPulseWidth(250);
    step->setTriggerWait(ProgramStep::WaitBus | ProgramStep::WaitTriggerIn);
    step->setTriggerGenerate(ProgramStep::GenerateDigital1 | ProgramStep::GenerateTriggerOut);
    // The bits are load 0x10000, width code 0x250, trigger-out 0x4000, Digital1 0x2000000, and the
    // two wait flags 0x20000000 and 0x8000.
    QCOMPARE(step->operate(), 0x20000000u | 0x8000u | 0x2000000u | 0x4000u | 0x10000u | 0x250u);
    QCOMPARE(step->triggerWait(), ProgramStep::WaitBus | ProgramStep::WaitTriggerIn);

    // Empty flag sets clear only the trigger bits; load and width stay.
    step->setTriggerWait({});
    step->setTriggerGenerate({});
    QCOMPARE(step->operate(), 0x10000u | 0x250u);
}

void tst_ProgramStep::assignmentCopiesSettingsOnly()
{
    StepPtr from(new ProgramStep(1));
    StepPtr to(new ProgramStep(2));
    from->setTime(1234);
    from->setDc(5);
    from->setSlewRate(6);
    from->setCvLimit(7);
    from->setCp(8);
    from->setUvp(9);
    from->setRamp(true, 0, 12340, true);
    from->setLoop(4);
    to->takeRecords();

    *to = *from;
    // Assignment copies settings only: the target keeps its step number, slot and record
    // addresses.
    QCOMPARE(to->stepNumber(), 2u);
    QCOMPARE(to->nodeAddress(), 0x400000u + 32u * quint32(to->slot()));
    QCOMPARE(to->loop(), 4u);
    // Both records are marked so that the copied settings are sent to the target's own slot.
    QCOMPARE(pendingKinds(*to), QString("data+node"));
    QVector<quint32> expected = from->dataRecord().words;
    // The data words match exactly because the data record holds no address of its slot.
    QCOMPARE(to->dataRecord().words, expected);
    QCOMPARE(to->dataRecord().address, 64u * quint32(to->slot()));
}

void tst_ProgramStep::subProgramSendsOnlyNodeRecord()
{
    AvlTree sub;
    QVERIFY(sub.isValid());
    StepPtr step(new ProgramStep(0));
    step->takeRecords();
    step->setDc(42); // data mark set as well

    // A sub-program step sends only its node record, and word 4 points at the tree's root instead
    // of the step's data record, even though a data change was pending.
    step->setSubProgram(&sub);
    QVERIFY(step->isSubProgram());
    const QVector<StepRecord> records = step->takeRecords();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].address, step->nodeAddress());
    QCOMPARE(records[0].words[4], sub.getRootAddress());

    // Back to an ordinary step: its slot's data record was never sent for these settings.
    step->setLoop(3);
    step->takeRecords();
    // Leaving the sub-program resets the loop to 1 and marks both records, and word 4 points back
    // at the slot's data record.
    step->setOriginalStep();
    QCOMPARE(step->loop(), 1u);
    QCOMPARE(pendingKinds(*step), QString("data+node"));
    QCOMPARE(step->dataRecord().words[3], 42u);
    QCOMPARE(step->nodeRecord().words[4], 64u * quint32(step->slot()));
}

void tst_ProgramStep::poolWrapsToLowestFreeSlotAndRefusesWhenFull()
{
    const int freeBefore = ProgramStep::freeSlots();
    std::vector<StepPtr> steps;
    // new returns null once every slot is taken, which ends the loop.
    while (ProgramStep *step = new ProgramStep(1))
        steps.emplace_back(step);
    QCOMPARE(int(steps.size()), freeBefore);
    QCOMPARE(ProgramStep::freeSlots(), 0);
    QVERIFY(!(new ProgramStep(2)));

    // After the end of the pool the allocator wraps to the lowest free slot.
    auto bySlot = [&steps](int slot) -> StepPtr & {
        // Returns the owner holding a slot, or a static empty pointer when none does, so reset()
        // on a free slot does nothing.
        for (StepPtr &s : steps) {
            if (s && s->slot() == slot)
                return s;
        }
        static StepPtr none;
        return none;
    };
    // Make the last slot the one taken last, then free two below it.
    bySlot(ProgramStep::PoolSize - 1).reset();
    // With only the last slot free the new step lands there, so the allocator's next search starts
    // past the pool's end.
    StepPtr last(new ProgramStep(2));
    QCOMPARE(last->slot(), ProgramStep::PoolSize - 1);
    bySlot(15000).reset();
    bySlot(5).reset();
    QCOMPARE(ProgramStep::freeSlots(), 2);
    // The search wraps and takes the lowest free slot first: 5, then 15000.
    StepPtr a(new ProgramStep(3));
    StepPtr b(new ProgramStep(4));
    QVERIFY(a && b);
    QCOMPARE(a->slot(), 5);
    QCOMPARE(b->slot(), 15000);
    QCOMPARE(a->dataAddress(), 5u * 64);
    // The pool is full again, so new returns null.
    QVERIFY(!(new ProgramStep(5)));

    // Freeing every step restores the starting count, because the pool is shared with the other
    // tests.
    steps.clear();
    last.reset();
    a.reset();
    b.reset();
    QCOMPARE(ProgramStep::freeSlots(), freeBefore);
}

void tst_ProgramStep::programStepInfo()
{
    StepPtr step(new ProgramStep(0));
    const quint32 node = step->nodeAddress();
    // programStepInfo maps a node address to the live step in that slot.
    QCOMPARE(ProgramStep::programStepInfo(node), step.get());
    // 0x3FFFE0 lies just below the node area, so it finds no step.
    QCOMPARE(ProgramStep::programStepInfo(0x3FFFE0), nullptr);
    QCOMPARE(ProgramStep::programStepInfo(0x400000 + 32 * 20000), nullptr);
    // A data-record address is not a node address and finds nothing.
    QCOMPARE(ProgramStep::programStepInfo(step->dataAddress()), nullptr);
    step.reset();
    // After deletion the slot is free and the lookup returns null.
    QCOMPARE(ProgramStep::programStepInfo(node), nullptr);
}

void tst_ProgramStep::messageWords()
{
    const QVector<StepRecord> records { { 0x40, { 1, 2 } }, { 0x400020, { 3 } } };
    // Each record is flattened as its address, its word count and then its words: 0x40, 2, 1, 2,
    // followed by 0x400020, 1, 3.
    const QVector<quint32> expected { 0x40, 2, 1, 2, 0x400020, 1, 3 };
    QCOMPARE(ProgramStep::messageWords(records), expected);
}

// Runs without any application object.
QTEST_APPLESS_MAIN(tst_ProgramStep)
#include "tst_ProgramStep.moc"
