/*
 * Runs ProgramStepsModel through a Qt Test suite. ProgramStepsFixture holds the board state, the
 * program tree (m_tree) and the model (m_model). Each check compares what the step table reports
 * with the raw words of each ProgramStep, read back through f.step(n). Every test starts from
 * init(), which opens a CC program; tests that need another mode call f.open() again, and each
 * call gives a program with no steps. Edits pick a step with setRow() and then call setters such
 * as setStepValue(). Signal spies count which edits announce a change, and the last test reads the
 * model from a second thread under the engine mutex while the GUI thread edits rows.
 */
#include "ProgramStepsFixture.h"
#include "engine/EngineLock.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <limits>
#include <vector>

using ioc::ProgramStep;
using Mode = KeywordBridge_CcCrCvCpArb;

namespace {

// Deleter for steps made directly in a test, so a vector of StepPtr deletes each one when the test
// function returns.
struct StepDeleter
{
    void operator()(ProgramStep *step) const { delete step; }
};
using StepPtr = std::unique_ptr<ProgramStep, StepDeleter>;

// The words of a step that a copy must carry.
QVector<quint64> contents(const ProgramStep *step)
{
    // Seven words compared as a whole, so one QCOMPARE shows that an inserted row is a full copy
    // of its source step and not just a step at the same level.
    return { step->time(),
        step->operate(),
        step->dc(),
        step->slewRate(),
        step->cvLimit(),
        step->cp(),
        step->uvp() };
}

} // namespace

// The step table model over one program of the board's model, in the GUI thread, with the item
// model tester watching every change.
class tst_ProgramStepsModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before every test function and cleanup() after it, so each test begins
    // with a freshly set-up fixture and a CC program open.
    void init();
    void cleanup();

    void newModelShowsHeadersOnly();
    void insertCopiesTheStepInFront();
    // Each _data function adds named rows that QFETCH reads in the test of the same name, which
    // then runs once per row.
    void insertAndRemoveRefusals_data();
    void insertAndRemoveRefusals();
    void fullPoolRefusesWithMemoryErrorAndChangesNothing();
    void removeRenumbersTheRest();
    void levelIsRoundedAndClamped_data();
    void levelIsRoundedAndClamped();
    void slewRateOnlyInCc();
    void rampsFollowTheLevels();
    void triggerWaitCombinations_data();
    void triggerWaitCombinations();
    void flagColumnsCarryTheOperateWord();
    void editRole();
    void protectionLevelsAndSignals();
    void stepsProtectionsInCc();
    void stepsProtectionsInCrFollowStepZero();
    void laststepSettings();
    void destroyedTreeEmptiesTheTable();
    void readerInAnotherThreadSeesWholePrograms();

private:
    // Shared by every test; its m_model, m_tree and the step pool are what the assertions read.
    ProgramStepsFixture f;
};

void tst_ProgramStepsModel::init()
{
    QVERIFY(f.setUp());
    f.open(Mode::CC);
}

void tst_ProgramStepsModel::cleanup()
{
    f.tearDown();
}

void tst_ProgramStepsModel::newModelShowsHeadersOnly()
{
    // Built without opening a program, so every query below exercises the no-program paths.
    ProgramStepsModel model(f.m_state, f.m_info.get());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 8);
    QCOMPARE(model.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Load"));
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
        QString::fromUtf8("SR[A/μs]"));
    QCOMPARE(
        model.headerData(7, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("→"));
    // Section 9 lies past the 8 columns and past any row, yet both orientations still report the
    // section number plus one (10).
    QCOMPARE(model.headerData(9, Qt::Vertical, Qt::DisplayRole).toInt(), 10);
    QCOMPARE(model.headerData(9, Qt::Horizontal, Qt::DisplayRole).toInt(), 10);
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QVERIFY(!model.setHeaderData(0, Qt::Horizontal, "x", Qt::DisplayRole));
    // With no program, setRow() returns 0 and stepValue() falls back to 0.0; the other tests use a
    // return of 1 to mean the row holds a step.
    QCOMPARE(model.setRow(0), 0);
    QCOMPARE(model.stepValue(ProgramStepsModel::LevelColumn), 0.0);
    QVERIFY(!model.insertRows(-1, 1)); // no program
    QCOMPARE(model.save("/etc/instr/programs/cc/none"), false);
}

void tst_ProgramStepsModel::insertCopiesTheStepInFront()
{
    // An empty program takes a default step at row -1: load on, the slowest slew rate of the
    // range (0.01 A/us).
    QVERIFY(f.m_model->insertRows(-1, 1));
    QCOMPARE(f.m_model->rowCount(), 1);
    // Per the code's comment, an empty program accepts only row -1 here; the refusal table below
    // shows row 0 is rejected for an empty program.
    QCOMPARE(f.m_model->setRow(0), 1);
    QVERIFY(f.m_model->output());
    // The slew rate reads back as 0.01 A/us while the raw word is 10000, so 1 A/us corresponds to
    // 1,000,000 counts.
    QCOMPARE(f.m_model->stepValue(ProgramStepsModel::SlewRateColumn), 0.01);
    QCOMPARE(f.step(0)->slewRate(), 10000u);

    // Reopening starts a new program with no steps, so the three steps added next are the only
    // rows.
    f.open(Mode::CC);
    QVERIFY(f.addSteps(3, { 1.0, 2.0, 3.0 }));
    f.m_model->setRow(0);
    // Dwell is changed before the copy is taken so that the copy must carry more than the level to
    // match.
    f.m_model->setStepValue(ProgramStepsModel::DwellColumn, 0.25);
    const QVector<quint64> first = contents(f.step(0));

    QVERIFY(f.m_model->insertRows(0, 1));
    QCOMPARE(f.m_model->rowCount(), 4);
    QCOMPARE(f.m_tree->count(), 4);
    QCOMPARE(contents(f.step(0)), first);
    QCOMPARE(contents(f.step(1)), first);
    // Levels scale by 1,000,000 counts per ampere: 2.0 A reads back as 2000000 in the dc word.
    QCOMPARE(f.step(2)->dc(), 2000000u);
    QCOMPARE(f.step(3)->dc(), 3000000u);

    // The program object's resize: copies of the last step in front of it.
    QCOMPARE(f.m_model->insertSteps(3, 2), 0);
    QCOMPARE(f.m_model->rowCount(), 6);
    for (unsigned n = 3; n < 6; ++n)
        QCOMPARE(f.step(n)->dc(), 3000000u);
}

void tst_ProgramStepsModel::insertAndRemoveRefusals_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("insert");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");

    // Rows where the model must refuse. Inserting at the row count is refused, and so is row 0 on
    // an empty program. Three steps plus 9998 would be 10001 steps. Removing cannot leave a
    // program empty. Row 2 with count 2 reaches row 3 of a 3-row table.
    QTest::newRow("insert at the row count") << 3 << true << 3 << 1;
    QTest::newRow("insert into an empty program at row 0") << 0 << true << 0 << 1;
    QTest::newRow("insert no row") << 3 << true << 0 << 0;
    QTest::newRow("insert past 10000 steps") << 3 << true << 0 << 9998;
    QTest::newRow("remove the only step") << 1 << false << 0 << 1;
    QTest::newRow("remove every step") << 3 << false << 0 << 3;
    QTest::newRow("remove past the end") << 3 << false << 2 << 2;
    QTest::newRow("remove a negative row") << 3 << false << -1 << 1;
    QTest::newRow("remove at the row count") << 3 << false << 3 << 1;
}

void tst_ProgramStepsModel::insertAndRemoveRefusals()
{
    QFETCH(int, steps);
    QFETCH(bool, insert);
    QFETCH(int, row);
    QFETCH(int, count);

    if (steps > 0)
        QVERIFY(f.addSteps(steps));
    // Taken after the setup steps exist, so any slot used or freed by the refused call would show
    // as a difference.
    const int freeSlots = ProgramStep::freeSlots();
    QSignalSpy inserted(f.m_model.get(), &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy removed(f.m_model.get(), &QAbstractItemModel::rowsAboutToBeRemoved);
    if (insert)
        QVERIFY(!f.m_model->insertRows(row, count));
    else
        QVERIFY(!f.m_model->removeRows(row, count));
    QCOMPARE(f.m_model->rowCount(), steps);
    QCOMPARE(f.m_tree->count(), steps);
    QCOMPARE(ProgramStep::freeSlots(), freeSlots);
    // A refused call must not even start a row change, so neither about-to signal may fire.
    QCOMPARE(inserted.count() + removed.count(), 0);
}

void tst_ProgramStepsModel::fullPoolRefusesWithMemoryErrorAndChangesNothing()
{
    QVERIFY(f.addSteps(2, { 1.0, 2.0 }));
    std::vector<StepPtr> fillers;
    // Steps are created straight from the pool until exactly one slot is left; the fillers are
    // deleted when the vector leaves scope.
    while (ProgramStep::freeSlots() > 1)
        fillers.emplace_back(new ProgramStep(0));

    QSignalSpy inserted(f.m_model.get(), &QAbstractItemModel::rowsAboutToBeInserted);
    // Two steps need two slots, so both the program-object call (MemoryError) and insertRows
    // (false) are refused before any signal or change.
    QCOMPARE(f.m_model->insertSteps(0, 2), ProgramStepsModel::MemoryError);
    QVERIFY(!f.m_model->insertRows(1, 2));
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(f.m_model->rowCount(), 2);
    // The tree still numbers its two steps 0 and 1 and step 1 keeps its 2 A, so nothing was partly
    // inserted.
    QCOMPARE(f.m_tree->getSetpsList(), (QList<unsigned> { 0, 1 }));
    QCOMPARE(f.step(1)->dc(), 2000000u);
    QCOMPARE(ProgramStep::freeSlots(), 1);

    // The one slot left is enough for one step.
    QCOMPARE(f.m_model->insertSteps(1, 1), 0);
    QCOMPARE(f.m_model->rowCount(), 3);
}

void tst_ProgramStepsModel::removeRenumbersTheRest()
{
    QVERIFY(f.addSteps(5, { 1.0, 2.0, 3.0, 4.0, 5.0 }));
    const int freeSlots = ProgramStep::freeSlots();
    // Rows 1 and 2 hold the 2 A and 3 A steps; their two slots go back to the pool, which the
    // freeSlots check confirms.
    QVERIFY(f.m_model->removeRows(1, 2));
    QCOMPARE(f.m_model->rowCount(), 3);
    QCOMPARE(f.m_tree->getSetpsList(), (QList<unsigned> { 0, 1, 2 }));
    QCOMPARE(ProgramStep::freeSlots(), freeSlots + 2);
    QVector<double> levels;
    for (unsigned row = 0; row < 3; ++row) {
        // setRow() returning 1 for each of rows 0 to 2 shows the remaining steps were renumbered
        // without gaps.
        QCOMPARE(f.m_model->setRow(row), 1);
        levels << f.m_model->stepValue(ProgramStepsModel::LevelColumn);
    }
    QCOMPARE(levels, (QVector<double> { 1.0, 4.0, 5.0 }));
    // The removed rows take the cursor with them.
    QCOMPARE(f.m_model->setRow(3), 0);
    QCOMPARE(f.m_model->stepValue(ProgramStepsModel::DwellColumn), 0.0);
}

void tst_ProgramStepsModel::levelIsRoundedAndClamped_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("level");
    QTest::addColumn<quint32>("dc");
    QTest::addColumn<quint32>("cp");
    QTest::addColumn<QString>("text");

    // Each row lists the mode, the value written, the level read back, the dc and cp words, and
    // the display text. The 1.2345676 row rounds 1234567.6 counts to 1234568, which reads back as
    // 1.234568 but displays as 1.2346. CC clamps to 0 to 30 A and CV to 150 V. CP writes the cp
    // word and leaves dc at 0. ARB keeps no level.
    QTest::newRow("CC") << int(Mode::CC) << 1.5 << 1.5 << 1500000u << 0u << "1.5000";
    QTest::newRow("CC rounds to the count")
        << int(Mode::CC) << 1.2345676 << 1.234568 << 1234568u << 0u << "1.2346";
    QTest::newRow("CC above the range")
        << int(Mode::CC) << 99.0 << 30.0 << 30000000u << 0u << "30.0000";
    QTest::newRow("CC below the range") << int(Mode::CC) << -1.0 << 0.0 << 0u << 0u << "0.0000";
    QTest::newRow("CR") << int(Mode::CR) << 2.5 << 2.5 << 2500000u << 0u << "2.5000";
    QTest::newRow("CV above the range")
        << int(Mode::CV) << 151.0 << 150.0 << 150000000u << 0u << "150.000";
    QTest::newRow("CP in the CP word")
        << int(Mode::CP) << 75.0 << 75.0 << 0u << 75000000u << "75.000";
    QTest::newRow("ARB has no level") << int(Mode::ARB) << 5.0 << 0.0 << 0u << 0u << "0.0";
}

void tst_ProgramStepsModel::levelIsRoundedAndClamped()
{
    QFETCH(int, mode);
    QFETCH(double, value);
    QFETCH(double, level);
    QFETCH(quint32, dc);
    QFETCH(quint32, cp);
    QFETCH(QString, text);

    // Every test row opens its own program in its mode, replacing the CC program from init().
    f.open(vek::SourceMode(mode));
    QVERIFY(f.addSteps(1));
    QCOMPARE(f.m_model->setRow(0), 1);
    QSignalSpy changed(f.m_model.get(), &QAbstractItemModel::dataChanged);
    f.m_model->setStepValue(ProgramStepsModel::LevelColumn, value);
    QCOMPARE(f.m_model->stepValue(ProgramStepsModel::LevelColumn), level);
    QCOMPARE(f.step(0)->dc(), dc);
    QCOMPARE(f.step(0)->cp(), cp);
    QCOMPARE(f.m_model->stepText(ProgramStepsModel::LevelColumn), text);
    // Column 0 shows the formatted text for DisplayRole, the default role, while EditRole gives
    // the number itself.
    QCOMPARE(f.m_model->data(f.m_model->index(0, 0)).toString(), text);
    QCOMPARE(f.m_model->data(f.m_model->index(0, 0), Qt::EditRole).toDouble(), level);
    // The ARB row checks no signal count; for other modes the single dataChanged covers exactly
    // the one edited cell.
    if (mode != Mode::ARB) {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex(), f.m_model->index(0, 0));
        QCOMPARE(changed[0][1].toModelIndex(), f.m_model->index(0, 0));
    }

    // Not a number changes nothing.
    f.m_model->setStepValue(
        ProgramStepsModel::LevelColumn, std::numeric_limits<double>::quiet_NaN());
    // The NaN write must leave the level read back from the earlier write.
    QCOMPARE(f.m_model->stepValue(ProgramStepsModel::LevelColumn), level);
}

void tst_ProgramStepsModel::slewRateOnlyInCc()
{
    QVERIFY(f.addSteps(1));
    f.m_model->setRow(0);
    f.m_model->setStepValue(ProgramStepsModel::SlewRateColumn, 0.5);
    QCOMPARE(f.m_model->stepValue(ProgramStepsModel::SlewRateColumn), 0.5);
    // Same scale as the levels: 0.5 A/us becomes 500000 counts and displays with five decimals.
    QCOMPARE(f.step(0)->slewRate(), 500000u);
    QCOMPARE(f.m_model->stepText(ProgramStepsModel::SlewRateColumn), QString("0.50000"));
    f.m_model->setStepValue(ProgramStepsModel::SlewRateColumn, 7.0); // above the range: its maximum
    QCOMPARE(f.m_model->stepValue(ProgramStepsModel::SlewRateColumn), 1.0);

    // CR ignores slew-rate writes: the raw word keeps its old value, no dataChanged fires, and the
    // column reads as 0.0 with text "0.0".
    f.open(Mode::CR);
    QVERIFY(f.addSteps(1));
    f.m_model->setRow(0);
    const quint32 before = f.step(0)->slewRate();
    QSignalSpy changed(f.m_model.get(), &QAbstractItemModel::dataChanged);
    f.m_model->setStepValue(ProgramStepsModel::SlewRateColumn, 0.5);
    QCOMPARE(f.step(0)->slewRate(), before);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(f.m_model->stepValue(ProgramStepsModel::SlewRateColumn), 0.0);
    QCOMPARE(f.m_model->stepText(ProgramStepsModel::SlewRateColumn), QString("0.0"));
}

void tst_ProgramStepsModel::rampsFollowTheLevels()
{
    QVERIFY(f.addSteps(3, { 1.0, 3.0, 2.0 }));
    f.m_model->setRow(1);
    // Dwell is given in seconds; 0.001 s is 1000 us and sets the ramp's duration.
    f.m_model->setStepValue(ProgramStepsModel::DwellColumn, 0.001); // 1000 us
    f.m_model->setRamp(true);
    QVERIFY(f.m_model->ramp());
    // 1 A to 3 A in 1000 us: 2000 words per microsecond, rising.
    QCOMPARE(f.step(1)->rampStart(), 1000000u);
    // The increment is the level change in counts over the dwell in microseconds: (3000000 -
    // 1000000) / 1000 = 2000.
    QCOMPARE(f.step(1)->rampIncrement(), 2000u);

    // A new level before it moves the ramp's start; its own level moves the target.
    f.m_model->setRow(0);
    f.m_model->setStepValue(ProgramStepsModel::LevelColumn, 3.5);
    // Step 1 ramps from the level of step 0, so raising step 0 to 3.5 A moves the start to
    // 3500000.
    QCOMPARE(f.step(1)->rampStart(), 3500000u);
    // The target, 3 A, is now below the start, and the top bit appears with the size (3500000 -
    // 3000000) / 1000 = 500.
    QCOMPARE(f.step(1)->rampIncrement(), 0x80000000u | 500u);
    f.m_model->setRow(1);
    f.m_model->setStepValue(ProgramStepsModel::DwellColumn, 0.0005);
    // Halving the dwell to 500 us doubles the per-microsecond size: 500000 / 500 = 1000.
    QCOMPARE(f.step(1)->rampIncrement(), 0x80000000u | 1000u);

    // The load column carries the ramp to the views' icons.
    QVERIFY(f.m_model->data(f.m_model->index(1, 3), ProgramStepsModel::OperateRole).toUInt()
        & ProgramStep::RampBit);
    f.m_model->setRamp(false);
    QVERIFY(!f.step(1)->isRamp());
}

void tst_ProgramStepsModel::triggerWaitCombinations_data()
{
    QTest::addColumn<quint32>("before");
    QTest::addColumn<QString>("call");
    QTest::addColumn<quint32>("after");

    // Rows give the wait bits set first, one bit switched on or (with a leading '-') off, and the
    // bits expected afterwards. Bus and msync exclude each other, as do bus and digital2, while
    // msync and digital2 combine. Trigger-in and cutoff combine with bus.
    const quint32 msync = ProgramStep::WaitMSync;
    const quint32 digital2 = ProgramStep::WaitDigital2;
    const quint32 bus = ProgramStep::WaitBus;
    const quint32 trigIn = ProgramStep::WaitTriggerIn;
    const quint32 cutoff = ProgramStep::WaitCutoff;
    QTest::newRow("bus clears msync and digital2") << (msync | digital2) << "bus" << bus;
    QTest::newRow("msync clears bus") << bus << "msync" << msync;
    QTest::newRow("digital2 clears bus") << bus << "digital2" << digital2;
    QTest::newRow("msync with digital2") << digital2 << "msync" << (msync | digital2);
    QTest::newRow("after-step waits combine")
        << (bus | trigIn) << "cutoff" << (bus | trigIn | cutoff);
    QTest::newRow("msync off") << (msync | digital2) << "-msync" << digital2;
    QTest::newRow("bus off") << (bus | cutoff) << "-bus" << cutoff;
}

void tst_ProgramStepsModel::triggerWaitCombinations()
{
    QFETCH(quint32, before);
    QFETCH(QString, call);
    QFETCH(quint32, after);

    QVERIFY(f.addSteps(1));
    f.m_model->setRow(0);
    // setTriggerWait() sets the starting combination as a whole; the one setTriggerBit() call
    // after it must apply the exclusions.
    f.m_model->setTriggerWait(ProgramStep::TrigWait(before));
    const bool on = !call.startsWith('-');
    const QString name = on ? call : call.mid(1);
    if (name == "bus")
        f.m_model->setTriggerBit(ProgramStep::WaitBus, on);
    else if (name == "msync")
        f.m_model->setTriggerBit(ProgramStep::WaitMSync, on);
    else if (name == "digital2")
        f.m_model->setTriggerBit(ProgramStep::WaitDigital2, on);
    else if (name == "cutoff")
        f.m_model->setTriggerBit(ProgramStep::WaitCutoff, on);
    QCOMPARE(quint32(f.m_model->triggerWait()), after);
    // Each wait bit is also read singly, so triggerBit() must agree with the whole word from
    // triggerWait().
    for (const ProgramStep::TrigWaitFlag bit : { ProgramStep::WaitBus,
             ProgramStep::WaitMSync,
             ProgramStep::WaitDigital2,
             ProgramStep::WaitTriggerIn,
             ProgramStep::WaitCutoff })
        QCOMPARE(f.m_model->triggerBit(bit), bool(after & bit));
    // Only the wait bits moved: load on and the pulse width stay.
    QCOMPARE(f.step(0)->operate() & ~ProgramStep::TrigWaitMask, 0x10010u);
}

void tst_ProgramStepsModel::flagColumnsCarryTheOperateWord()
{
    QVERIFY(f.addSteps(1));
    const QModelIndex load = f.m_model->index(0, 3);
    // Reads the whole operate word as column `column` of row 0 reports it under OperateRole.
    const auto operate = [this](int column) {
        return f.m_model->data(f.m_model->index(0, column), ProgramStepsModel::OperateRole);
    };
    f.m_model->setRow(0);
    // Every wait and generate bit set here must survive into the operate word compared below.
    f.m_model->setTriggerWait(ProgramStep::WaitMSync | ProgramStep::WaitDigital2
        | ProgramStep::WaitTriggerIn | ProgramStep::WaitCutoff);
    f.m_model->setTriggerBit(ProgramStep::GenerateTALink, true);
    f.m_model->setTriggerBit(ProgramStep::GenerateTriggerOut, true);
    f.m_model->setTriggerBit(ProgramStep::GenerateDigital0, true);
    f.m_model->setTriggerBit(ProgramStep::GenerateDigital2, true);
    QVERIFY(f.m_model->triggerBit(ProgramStep::GenerateDigital0)
        && !f.m_model->triggerBit(ProgramStep::GenerateDigital1));
    // Columns from the load column onward all report the same full operate word, while earlier
    // columns report nothing under that role.
    for (int column = ProgramStepsModel::LoadColumn; column < ProgramStepsModel::ColumnCount;
         ++column)
        QCOMPARE(operate(column).toUInt(), f.step(0)->operate());
    for (int column = 0; column < ProgramStepsModel::LoadColumn; ++column)
        QVERIFY(!operate(column).isValid());
    QVERIFY(!f.m_model->data(load, Qt::DecorationRole).isValid());

    // With the load bit cleared, the load column has no display value; row 1 does not exist, so
    // its cells are invalid too.
    f.m_model->setOutput(false);
    QVERIFY(!(operate(3).toUInt() & ProgramStep::LoadBit));
    QVERIFY(!f.m_model->data(f.m_model->index(0, 3), Qt::DisplayRole).isValid());
    QVERIFY(!f.m_model->data(f.m_model->index(1, 0), Qt::DisplayRole).isValid());

    // Dwell (column 2) is editable in place, the load column (3) is not.
    QCOMPARE(f.m_model->flags(f.m_model->index(0, 2)) & Qt::ItemIsEditable, Qt::ItemIsEditable);
    QCOMPARE(f.m_model->flags(f.m_model->index(0, 3)) & Qt::ItemIsEditable, Qt::NoItemFlags);
}

void tst_ProgramStepsModel::editRole()
{
    QVERIFY(f.addSteps(2));
    // setData takes columns in order: level 2.5 A, slew rate parsed from the text "0.25", dwell
    // 1.5 s stored as 1500000 us, and the load flag as a bool.
    QVERIFY(f.m_model->setData(f.m_model->index(1, 0), 2.5, Qt::EditRole));
    QVERIFY(f.m_model->setData(f.m_model->index(1, 1), "0.25", Qt::EditRole));
    QVERIFY(f.m_model->setData(f.m_model->index(1, 2), 1.5, Qt::EditRole));
    QVERIFY(f.m_model->setData(f.m_model->index(1, 3), false, Qt::EditRole));
    QCOMPARE(f.step(1)->dc(), 2500000u);
    QCOMPARE(f.step(1)->slewRate(), 250000u);
    QCOMPARE(f.step(1)->time(), quint64(1500000));
    QVERIFY(!f.step(1)->isLoad());
    QCOMPARE(f.m_model->data(f.m_model->index(1, 2), Qt::DisplayRole).toDouble(), 1.5);

    // Not a number, another role or no such row: false, nothing changes.
    QVERIFY(!f.m_model->setData(f.m_model->index(1, 0), "abc", Qt::EditRole));
    QVERIFY(!f.m_model->setData(f.m_model->index(1, 0), 1.0, Qt::DisplayRole));
    QVERIFY(!f.m_model->setData(f.m_model->index(2, 0), 1.0, Qt::EditRole));
    QCOMPARE(f.step(1)->dc(), 2500000u);
    // A numeric EditRole write to column 5 of a real row is accepted.
    QVERIFY(f.m_model->setData(f.m_model->index(1, 5), 1.0, Qt::EditRole));

    // A view reading another row between setRow() and a setter does not redirect the setter.
    QCOMPARE(f.m_model->setRow(0), 1);
    // data() on row 1 is read after setRow(0); the next setter must still write step 0.
    QVERIFY(f.m_model->data(f.m_model->index(1, 0), Qt::DisplayRole).isValid());
    f.m_model->setStepValue(ProgramStepsModel::LevelColumn, 4.0);
    QCOMPARE(f.step(0)->dc(), 4000000u);
    QCOMPARE(f.step(1)->dc(), 2500000u);
}

void tst_ProgramStepsModel::protectionLevelsAndSignals()
{
    QSignalSpy ocp(f.m_model.get(), &ProgramStepsModel::progCurrentProtectChanged);
    QSignalSpy uvp(f.m_model.get(), &ProgramStepsModel::progVoltageProtectChanged);
    QSignalSpy cv(f.m_model.get(), &ProgramStepsModel::progVoltageChanged);
    QSignalSpy trip(f.m_model.get(), &ProgramStepsModel::progCurrentProtectTripStateChanged);

    // A new program's OCP: the largest count, limited to the widest entry (33 A).
    f.m_model->setLevelCounts(ProgramStepsModel::OcpLevel, 2147483647);
    QCOMPARE(f.m_model->realLevel(ProgramStepsModel::OcpLevel), 33.0);
    f.m_model->setRealLevel(ProgramStepsModel::OcpLevel, 20.0);
    // Writing the same 20 A twice announces one change, and an infinite value is ignored.
    f.m_model->setRealLevel(ProgramStepsModel::OcpLevel, 20.0);
    QCOMPARE(ocp.count(), 1);
    QCOMPARE(ocp[0][0].toDouble(), 20.0);
    QCOMPARE(f.m_model->realLevel(ProgramStepsModel::OcpLevel), 20.0);
    f.m_model->setRealLevel(ProgramStepsModel::OcpLevel, std::numeric_limits<double>::infinity());
    QCOMPARE(f.m_model->realLevel(ProgramStepsModel::OcpLevel), 20.0);

    f.m_model->setTrip(ProgramStepsModel::OcpLevel, true);
    // A repeated trip state is announced once.
    f.m_model->setTrip(ProgramStepsModel::OcpLevel, true);
    QCOMPARE(trip.count(), 1);
    QVERIFY(f.m_model->trip(ProgramStepsModel::OcpLevel));

    // The UVP level is also the CV-option level; UVP off announces the lowest double.
    f.m_model->setRealLevel(ProgramStepsModel::UvpLevel, 12.0);
    QCOMPARE(uvp.count(), 1);
    // While voltage protection is off, the UVP signal carries the lowest double in place of the
    // level.
    QCOMPARE(uvp[0][0].toDouble(), std::numeric_limits<double>::lowest());
    QCOMPARE(f.m_model->realLevel(ProgramStepsModel::CvLevel), 12.0);
    f.m_model->setVoltageProtectionState(true);
    QCOMPARE(uvp.count(), 2);
    QCOMPARE(uvp[1][0].toDouble(), 12.0);
    f.m_model->setVoltageProtectionState(false);
    QCOMPARE(uvp.count(), 3);
    // The literal is the value of std::numeric_limits<double>::lowest(), announced again when
    // protection is switched off.
    QCOMPARE(uvp[2][0].toDouble(), -1.7976931348623157e308);
    QVERIFY(!f.m_model->voltageProtectionState());
    // Writing the CV level afterwards emits its own signal and leaves the UVP level at 12 V.
    f.m_model->setRealLevel(ProgramStepsModel::CvLevel, 7.0);
    QCOMPARE(cv.count(), 1);
    QCOMPARE(f.m_model->realLevel(ProgramStepsModel::CvLevel), 7.0);
    QCOMPARE(f.m_model->realLevel(ProgramStepsModel::UvpLevel), 12.0);

    // Loop count: announced first, 0 endless.
    QSignalSpy loop(f.m_model.get(), &ProgramStepsModel::loopCountChanged);
    f.m_model->setLoop(0);
    // A loop count of 0 is stored in the program head as EndlessLoop but read back through the
    // model as 0; both setLoop() calls announce.
    QCOMPARE(f.m_tree->head()->loop(), ProgramStepsModel::EndlessLoop);
    QCOMPARE(f.m_model->loop(), 0u);
    f.m_model->setLoop(5);
    QCOMPARE(f.m_model->loop(), 5u);
    QCOMPARE(loop.count(), 2);
}

void tst_ProgramStepsModel::stepsProtectionsInCc()
{
    QVERIFY(f.addSteps(2));
    f.m_model->setRow(0);
    f.m_model->setStepValue(ProgramStepsModel::SlewRateColumn, 0.5);
    f.m_model->setRealLevel(ProgramStepsModel::OcpLevel, 20.0);
    f.m_model->setRealLevel(ProgramStepsModel::OppLevel, 100.0);
    f.m_model->setRealLevel(ProgramStepsModel::UvpLevel, 10.0);
    f.m_model->setVoltageProtectionState(true);
    f.m_model->setTrip(ProgramStepsModel::OppLevel, true);

    // Writes the program-wide levels into every step and the last-step node in one pass; the
    // setters above only recorded them in the model.
    f.m_model->setStepsProtections();
    // CC: the slew-rate words keep the slew rates; OPP and UVP (with the limit action) go in.
    QCOMPARE(f.step(0)->slewRate(), 500000u);
    // Step 1 keeps the default 0.01 A/us because only step 0 had its slew rate changed.
    QCOMPARE(f.step(1)->slewRate(), 10000u);
    for (unsigned n = 0; n < 2; ++n) {
        QCOMPARE(f.step(n)->cp(), 100000000u);
        // OPP was set to trip above, so each step gets the OPP trip action along with its 100 W
        // word.
        QVERIFY(f.step(n)->opTripAction());
        QCOMPARE(f.step(n)->uvp(), 10000000u);
        QCOMPARE(f.step(n)->cvLimit(), 10000000u);
        QVERIFY(f.step(n)->addCV());
        // Even with voltage protection on, the steps' UVP state reads false after the pass.
        QVERIFY(!f.step(n)->uvpState());
    }
    // The last-step node takes all three groups.
    const ProgramStep *last = f.m_tree->lastStep();
    // Only the last-step node takes the 20 A OCP as its CC limit here; in CC the steps themselves
    // get no OCP.
    QCOMPARE(last->ccLimit(), 20000000u);
    QCOMPARE(last->cp(), 100000000u);
    QCOMPARE(last->uvp(), 10000000u);
    QVERIFY(last->addCV());
}

void tst_ProgramStepsModel::stepsProtectionsInCrFollowStepZero()
{
    f.open(Mode::CR);
    QVERIFY(f.addSteps(2));
    f.m_model->setRealLevel(ProgramStepsModel::OcpLevel, 5.0);
    f.m_model->setTrip(ProgramStepsModel::OcpLevel, true);
    f.m_model->setStepsProtections();
    // In CR the OCP level and trip action reach step 1 as well.
    QCOMPARE(f.step(1)->ccLimit(), 5000000u);
    QVERIFY(f.step(1)->ocTripAction());

    // Step 0 holds the program's OCP already: a step edited since keeps its own words.
    f.step(1)->setCcLimit(1);
    f.m_model->setStepsProtections();
    QCOMPARE(f.step(1)->ccLimit(), 1u);

    // ARB writes nothing at all.
    f.open(Mode::ARB);
    QVERIFY(f.addSteps(1));
    f.m_model->setRealLevel(ProgramStepsModel::OppLevel, 100.0);
    // In ARB the pass writes neither the steps nor the last-step node, so both cp words stay 0.
    f.m_model->setStepsProtections();
    QCOMPARE(f.step(0)->cp(), 0u);
    QCOMPARE(f.m_tree->lastStep()->cp(), 0u);
}

void tst_ProgramStepsModel::laststepSettings()
{
    QSignalSpy level(f.m_model.get(), &ProgramStepsModel::laststepLevelChanged);
    QSignalSpy slew(f.m_model.get(), &ProgramStepsModel::laststepSlewrateChanged);
    QSignalSpy state(f.m_model.get(), &ProgramStepsModel::laststepStateChanged);

    // The signal carries the requested 45 A, while the stored level and the last-step dc word
    // clamp to 30 A.
    f.m_model->setLaststepLevel(45.0); // above the 30 A range
    QCOMPARE(level.count(), 1);
    QCOMPARE(level[0][0].toDouble(), 45.0);
    QCOMPARE(f.m_model->laststepLevel(), 30.0);
    QCOMPARE(f.m_tree->lastStep()->dc(), 30000000u);
    f.m_model->setLaststepSlewrate(0.2);
    QCOMPARE(f.m_tree->lastStep()->slewRate(), 200000u);
    QCOMPARE(f.m_model->laststepSlewrate(), 0.2);
    f.m_model->setLaststepState(true);
    // Unlike the level signals, the state signal fires on every call, even with the same value.
    f.m_model->setLaststepState(true);
    QCOMPARE(state.count(), 2);

    // In CP the last-step level goes into the cp word and dc stays 0; a slew-rate write is neither
    // stored nor announced, so the model still reports the 0.2 set before reopening.
    f.open(Mode::CP);
    f.m_model->setLaststepLevel(50.0);
    QCOMPARE(f.m_tree->lastStep()->cp(), 50000000u);
    QCOMPARE(f.m_tree->lastStep()->dc(), 0u);
    f.m_model->setLaststepSlewrate(0.5);
    QCOMPARE(slew.count(), 1);
    QCOMPARE(f.m_model->laststepSlewrate(), 0.2);

    f.open(Mode::ARB);
    // In ARB the level write is ignored without a signal, and the model still reports the 50 W
    // last set in CP.
    f.m_model->setLaststepLevel(1.0);
    QCOMPARE(level.count(), 2);
    QCOMPARE(f.m_model->laststepLevel(), 50.0);
}

void tst_ProgramStepsModel::destroyedTreeEmptiesTheTable()
{
    QVERIFY(f.addSteps(3));
    QCOMPARE(f.m_model->setRow(1), 1);
    QSignalSpy reset(f.m_model.get(), &QAbstractItemModel::modelReset);
    // Destroying the tree under the model must reset it once and leave no program: no rows, no
    // program object, value reads of 0.0 and address lookups of 0.
    f.m_tree.reset();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(f.m_model->rowCount(), 0);
    QCOMPARE(f.m_model->programObject(), nullptr);
    QCOMPARE(f.m_model->stepValue(ProgramStepsModel::LevelColumn), 0.0);
    QCOMPARE(f.m_model->convertAddress2Step(0x400000), 0u);

    // A sub-program call and the controller's node address of a step.
    f.open(Mode::CC);
    QVERIFY(f.addSteps(2));
    ioc::AvlTree sub;
    QCOMPARE(f.m_model->setRow(1), 1);
    // With a sub-program set on step 1, setRow(1) returns 2 and the address lookup for that step
    // also gives 2; clearing it returns setRow(1) to 1.
    QVERIFY(f.m_model->setSubProgram(&sub));
    QCOMPARE(f.m_model->setRow(1), 2);
    QCOMPARE(f.m_model->convertAddress2Step(f.step(1)->nodeAddress()), 2u);
    // A step's node address maps back to the same ProgramStep object.
    QCOMPARE(f.m_model->convertProgramStep2Step(f.step(0)->nodeAddress()), f.step(0));
    QVERIFY(f.m_model->setSubProgram(nullptr));
    QCOMPARE(f.m_model->setRow(1), 1);
}

void tst_ProgramStepsModel::readerInAnotherThreadSeesWholePrograms()
{
    // The program object's queries run in the parser thread under the engine mutex while the
    // panel inserts and removes rows: every row below the row count has its step.
    QVERIFY(f.addSteps(20));
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::atomic<int> missing { 0 };
    ProgramStepsModel *model = f.m_model.get();
    std::unique_ptr<QThread> reader(QThread::create([&] {
        while (!stop) {
            // The lock is held for the whole pass, so the row count and every row read belong to
            // one program state.
            vek::EngineLocker lock(&vek::engineMutex());
            const int rows = model->rowCount();
            for (int row = 0; row < rows; ++row) {
                // A row below the count counts as missing if setRow() does not report a step or
                // its dwell reads zero.
                if (model->setRow(unsigned(row)) != 1
                    || model->stepValue(ProgramStepsModel::DwellColumn) <= 0.0)
                    ++missing;
            }
            ++reads;
        }
    }));
    reader->start();
    // Each pass inserts three rows and removes three, so the program holds 20 or 23 rows and ends
    // at 20. Removal starts at most at row 19, which leaves 22 as the last row touched in 23.
    for (int i = 0; i < 200; ++i) {
        QVERIFY(f.m_model->insertRows(i % 20, 3));
        QVERIFY(f.m_model->removeRows((i * 7) % 20, 3));
    }
    // Waits up to 30 s, handling events, until the reader has finished more than ten passes, so
    // its reads overlap the edits.
    QTRY_VERIFY_WITH_TIMEOUT(reads > 10, 30000);
    stop = true;
    // The reader is joined before its counters and the captured locals leave scope.
    reader->wait();
    QCOMPARE(missing.load(), 0);
    QCOMPARE(f.m_model->rowCount(), 20);
    QCOMPARE(f.m_tree->getSetpsList().size(), 20);
    // The tree's numbering ends at 19 with 20 entries, so the steps are numbered without gaps
    // after the churn.
    QCOMPARE(f.m_tree->getSetpsList().last(), 19u);
}

// QTEST_MAIN supplies main() with the application object the tests need; the moc include gives the
// meta-object code for the Q_OBJECT class declared in this source file.
QTEST_MAIN(tst_ProgramStepsModel)
#include "tst_ProgramStepsModel.moc"
