/*
 * A Qt Test suite that drives the program-step editing page against the engine on a simulated
 * board. Each test resets the instrument over SCPI and builds a new page bound to the engine's
 * load state. It then selects a program through the fixture, presses panel keys or edits table
 * cells, and checks the results with SCPI queries or through the engine's step model. Programs A,
 * R and M are dropped after every test, so nothing carries over. The engine is reached through the
 * ELoad singleton, and direct step-model access happens under the engine mutex.
 */
#include "engine/ELoad.h"
#include "engine/EngineLock.h"
#include "engine/Program.h"
#include "engine/ProgramStepsModel.h"
#include "engine/ProgramsModel.h"
#include "engine/Source.h"
#include "gui/program/FuncProgStep.h"
#include "gui/program/PictProgramEdit.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "instrument/ModelInformation.h"
#include "ioc/AvlTree.h"
#include "ioc/ProgramStep.h"
#include "platform/BoardPath.h"
#include "tests/support/BoardParserFixture.h"
#include "tests/support/SoftKeyColumn.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

// Timeout in milliseconds for every QTRY_ check here. Focus moves and panel heights settle after
// the triggering call returns, so these assertions poll until this limit instead of checking once.
constexpr int Wait = 20000;

} // namespace

// The step editor over the instrument's engine on the simulated board: programs are made and
// read back through the instrument's own parser, as a remote client would, while the page is
// driven by its keys and entries.
class tst_PictProgramEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs initTestCase once before all tests, init and cleanup around each test, and
    // cleanupTestCase once at the end.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void withoutAProgramNothingIsEditable();
    void levelEditReachesTheStep();
    void waitBeforeKeysSetTheStep();
    void loadColumnShowsTheStepsSettings();
    void subProgramStepsTakeNoKeys();
    void insertAndDeleteKeepTheModelsLimits();
    // Qt Test runs tableOpensOnWholeColumns once for each row added by this function, and modeRows
    // likewise with modeRows_data.
    void tableOpensOnWholeColumns_data();
    void tableOpensOnWholeColumns();
    void saveRewritesBothFiles();
    void loopZeroIsInfinite();
    void uvpBottomPositionSwitchesUvpOff();
    void oppActionKeySwapsLimitAndTrip();
    void othersOpensTheLastStepAndPropertyReturns();
    void modeRows_data();
    void modeRows();
    void crLastStepLimitsFollowTheCurrentRange();
    void editDuringARunIsSentAgain();

private:
    // A compound message joined with ';' gets its replies joined with ';' in the same order, as
    // the expectations in the tests show.
    QByteArray scpi(const QByteArray &message) { return m_fixture.scpi(message); }
    void makeSelected(const QByteArray &name);
    // Looks up a descendant of the page by objectName and returns nullptr when no such child
    // exists.
    template <typename W> W *child(const char *name) const
    {
        return m_page->findChild<W *>(QLatin1String(name));
    }
    // Opens the in-place editor on a cell of the first row, puts value in and commits it.
    void editCell(int column, double value);
    // The chain is walked on every call, so the model returned belongs to whichever program the
    // engine has selected at that moment.
    ProgramStepsModel *steps() const
    {
        return vek::ELoad::s_pSelf->program()->programsModel()->stepsModel();
    }

    // Shared by all tests; started in initTestCase and stopped in cleanupTestCase.
    BoardParserFixture m_fixture;
    // Created by init and reset by cleanup, so each test's page is built after the *RST that init
    // sends.
    std::unique_ptr<PictProgramEdit> m_page;
};

void tst_PictProgramEdit::initTestCase()
{
    // start returns an empty string on success and otherwise a description of the problem, which
    // QVERIFY2 prints.
    const QString problem = m_fixture.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_PictProgramEdit::init()
{
    // Reset and clear the error queue, then put the load in CC so the page built next starts in a
    // known function.
    scpi("*RST;*CLS;:FUNC CC");
    m_page = std::make_unique<PictProgramEdit>(vek::ELoad::s_pSelf->loadState());
    // The CC layout slot is called by hand so the mode-dependent rows match the FUNC CC just sent;
    // modeRows and the CR test call the other slots the same way.
    m_page->onCcModeUiChange();
    // A fixed size makes the column-width checks in withoutAProgramNothingIsEditable and
    // tableOpensOnWholeColumns measure against a known viewport.
    m_page->resize(251, 244);
    m_page->show();
    // Focus assertions only hold in the active window, so the test waits until the window manager
    // has activated the page.
    QApplication::setActiveWindow(m_page.get());
    QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
}

void tst_PictProgramEdit::cleanup()
{
    // Stops a running program, such as the one editDuringARunIsSentAgain starts, before its
    // program is dropped.
    scpi("ABOR:TRAN");
    // Drops every program name the tests create, so the next test finds none of them.
    m_fixture.dropPrograms({ "A", "R", "M" });
    m_page.reset();
    // Empties the error queue, so each test's SYST:ERR? checks see only errors raised by that
    // test.
    scpi("*CLS");
}

void tst_PictProgramEdit::cleanupTestCase()
{
    // stop returns false on failure, and errorString then says why.
    QVERIFY2(m_fixture.stop(), qPrintable(m_fixture.errorString()));
}

void tst_PictProgramEdit::makeSelected(const QByteArray &name)
{
    // The fixture's reply is the error-queue text after selecting, so any error from creating or
    // selecting the program fails here.
    QCOMPARE(m_fixture.makeSelected(name), QByteArray("+0,\"No error\""));
    QCOMPARE(m_page->keys()->mode(), int(FuncProgStep::ModeBrowse));
    // Selecting a program switches the keys to browse at once, but the table gets the focus later,
    // so the focus is polled.
    QTRY_VERIFY_WITH_TIMEOUT(m_page->table()->hasFocus(), Wait);
}

void tst_PictProgramEdit::editCell(int column, double value)
{
    QTableView *table = m_page->table();
    // Row 0 is always used; callers read the result back as step 1.
    table->setCurrentIndex(table->model()->index(0, column));
    // The edit key opens the in-place editor on the current cell when that column edits in place.
    m_page->keys()->edit->click();
    QCOMPARE(m_page->keys()->mode(), int(FuncProgStep::ModeInPlace));
    zoDoubleSpinBox *editor = nullptr;
    // The editor is created inside the viewport after the click returns, so both its existence and
    // its focus are polled; the assignment in the condition keeps the pointer for the lines below.
    QTRY_VERIFY_WITH_TIMEOUT(
        (editor = table->viewport()->findChild<zoDoubleSpinBox *>()) && editor->hasFocus(), Wait);
    // The table has lost the focus to its editor: the edit key is shown pressed.
    QVERIFY(m_page->keys()->edit->isChecked());
    editor->setValue(value);
    // Return commits the value through the delegate, and the editor then gives the focus back to
    // the table.
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(table->hasFocus(), Wait);
}

void tst_PictProgramEdit::withoutAProgramNothingIsEditable()
{
    // After *RST no program is selected, and the keys sit in the in-place mode with the edit key
    // disabled.
    QCOMPARE(m_page->keys()->mode(), int(FuncProgStep::ModeInPlace));
    QVERIFY(!m_page->keys()->edit->isEnabled());
    QVERIFY(child<QPlainTextEdit>("selectName")->toPlainText().isEmpty());
    // Both side panels are folded by a zero maximum height rather than hidden.
    QCOMPARE(child<QWidget>("property")->maximumHeight(), 0);
    QCOMPARE(child<QWidget>("laststep")->maximumHeight(), 0);
    // Keys of the panels drop their commits while nothing is selected.
    child<zoDoubleSpinBox>("setLoop")->setFocus();
    QTest::keyClick(child<zoDoubleSpinBox>("setLoop"), Qt::Key_Down);
    // The Down key on the loop box must neither select a program nor queue an error: the selection
    // stays empty and the queue stays clear.
    QCOMPARE(scpi("PROG:SEL?;:SYST:ERR?"), QByteArray("\"\";+0,\"No error\""));

    // Selecting and deselecting again.
    makeSelected("A");
    QCOMPARE(child<QPlainTextEdit>("selectName")->toPlainText(), QStringLiteral("/A"));
    // The table's look: the number columns alike and at most 75 wide (the table's width
    // decides, see below), a fixed width for the trigger-in column, rows of 20.
    QTableView *table = m_page->table();
    QVERIFY(table->columnWidth(0) <= 75);
    for (int column : { 1, 2 })
        QCOMPARE(table->columnWidth(column), table->columnWidth(0));
    QCOMPARE(table->columnWidth(ProgramStepsModel::WaitAfterColumn), 60);
    QCOMPARE(table->rowHeight(0), 20);
    // The header font is 7 points, part of the table's fixed look.
    QCOMPARE(table->horizontalHeader()->font().pointSize(), 7);
    QVERIFY(m_page->keys()->edit->isEnabled());
    // Deselecting with an empty name returns the page to the no-program state checked at the
    // start.
    scpi("PROG:SEL \"\"");
    QCOMPARE(m_page->keys()->mode(), int(FuncProgStep::ModeInPlace));
    QVERIFY(!m_page->keys()->edit->isEnabled());
    QVERIFY(child<QPlainTextEdit>("selectName")->toPlainText().isEmpty());
}

void tst_PictProgramEdit::levelEditReachesTheStep()
{
    makeSelected("A");
    // Level and then dwell go through the same in-place path; each commit must reach step 1 before
    // the SCPI query.
    editCell(ProgramStepsModel::LevelColumn, 2.5);
    QCOMPARE(scpi("PROG:STEP1:LEV?").toDouble(), 2.5);
    // After a commit the keys are back in browse, with the edit key no longer checked.
    QCOMPARE(m_page->keys()->mode(), int(FuncProgStep::ModeBrowse));
    QVERIFY(!m_page->keys()->edit->isChecked());
    editCell(ProgramStepsModel::DwellColumn, 0.25);
    QCOMPARE(scpi("PROG:STEP1:DWEL?").toDouble(), 0.25);
}

void tst_PictProgramEdit::waitBeforeKeysSetTheStep()
{
    makeSelected("A");
    FuncProgStep *keys = m_page->keys();
    QTableView *table = m_page->table();
    table->setCurrentIndex(table->model()->index(0, ProgramStepsModel::WaitBeforeColumn));
    // On the wait-before column, F2 opens the trigger keys instead of an in-place editor, and the
    // edit key is shown checked.
    QVERIFY(softkeytest::pressPanelKey(m_page.get(), Qt::Key_F2));
    QCOMPARE(keys->mode(), int(FuncProgStep::ModeWaitBefore));
    QVERIFY(keys->edit->isChecked());
    QVERIFY(softkeytest::pressPanelKey(m_page.get(), Qt::Key_F5)); // BUS
    QCOMPARE(scpi("PROG:STEP1:TRIG:WAIT?"), QByteArray("BUS"));
    QVERIFY(softkeytest::pressPanelKey(m_page.get(), Qt::Key_F3)); // MSync
    QCOMPARE(scpi("PROG:STEP1:TRIG:WAIT?"), QByteArray("MSYN"));
    // BUS and MSync are exclusive: choosing MSync unchecks BUS.
    QVERIFY(keys->msync->isChecked());
    QVERIFY(!keys->bus->isChecked());
    // Edit again leaves the step settings for the table.
    QVERIFY(softkeytest::pressPanelKey(m_page.get(), Qt::Key_F2));
    QCOMPARE(keys->mode(), int(FuncProgStep::ModeBrowse));
    QTRY_VERIFY_WITH_TIMEOUT(table->hasFocus(), Wait);

    // The same keys with no current row change nothing.
    keys->setEditMode(FuncProgStep::ModeWaitBefore);
    table->setCurrentIndex(QModelIndex());
    keys->bus->click();
    QCOMPARE(scpi("PROG:STEP1:TRIG:WAIT?"), QByteArray("MSYN"));
}

void tst_PictProgramEdit::loadColumnShowsTheStepsSettings()
{
    makeSelected("A");
    // The step's output and transition are set first, so opening the load column shows values that
    // differ from their defaults.
    scpi("PROG:STEP1:OUTP ON;:PROG:STEP1:TRAN RAMP");
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
    FuncProgStep *keys = m_page->keys();
    QTableView *table = m_page->table();
    table->setCurrentIndex(table->model()->index(0, ProgramStepsModel::LoadColumn));
    keys->edit->click();
    QCOMPARE(keys->mode(), int(FuncProgStep::ModeLoad));
    QVERIFY(keys->load->isChecked());
    QVERIFY(keys->ramp->isChecked());
    QVERIFY(!keys->immediate->isChecked());
    // With the load switched off, the transition keys are disabled.
    QVERIFY(softkeytest::pressPanelKey(m_page.get(), Qt::Key_F3)); // Load off
    QCOMPARE(scpi("PROG:STEP1:OUTP?"), QByteArray("0"));
    QVERIFY(!keys->immediate->isEnabled());
    QVERIFY(!keys->ramp->isEnabled());

    // The digital-output column shows the step's three outputs.
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, ProgramStepsModel::DigitalColumn));
    // digital1 is checked beforehand, so the all-clear check below shows that opening the column
    // reloads the keys from the step.
    keys->digital1->setChecked(true);
    keys->edit->click();
    QCOMPARE(keys->mode(), int(FuncProgStep::ModeDigital));
    QVERIFY(!keys->digital0->isChecked() && !keys->digital1->isChecked()
        && !keys->digital2->isChecked());
    QVERIFY(keys->stepGen2->isEnabled());
}

void tst_PictProgramEdit::subProgramStepsTakeNoKeys()
{
    // Creates A and a sub-program A/B, then selects A.
    scpi("PROG:CRE \"A\";:PROG:CRE \"A/B\";:PROG:SEL \"A\"");
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
    QCOMPARE(m_page->keys()->mode(), int(FuncProgStep::ModeBrowse));
    ProgramsModel *programs = vek::ELoad::s_pSelf->program()->programsModel();
    const ioc::AvlTree *sub = programs->searchProgramObject(QStringLiteral("/A/B"));
    QVERIFY(sub);
    {
        // The step model is changed under the engine lock, and the block's scope releases the lock
        // before the page is driven.
        vek::EngineLocker lock(&vek::engineMutex());
        QCOMPARE(steps()->setRow(0), 1);
        // Makes step 1 refer to the sub-program A/B.
        QVERIFY(steps()->setSubProgram(sub));
    }
    FuncProgStep *keys = m_page->keys();
    QTableView *table = m_page->table();
    table->setCurrentIndex(table->model()->index(0, ProgramStepsModel::WaitBeforeColumn));
    keys->edit->click();
    // Edit on a sub-program step leaves the keys in browse.
    QCOMPARE(keys->mode(), int(FuncProgStep::ModeBrowse));
    // The keys reach no step even when shown.
    keys->setEditMode(FuncProgStep::ModeWaitBefore);
    keys->bus->click();
    // This lock is held to the end of the test while the model's row is read back.
    vek::EngineLocker lock(&vek::engineMutex());
    QCOMPARE(steps()->setRow(0), 2);
    // Even a click on BUS in the forced mode leaves the step's WaitBus bit clear.
    QCOMPARE(steps()->triggerBit(ioc::ProgramStep::WaitBus), false);
}

void tst_PictProgramEdit::insertAndDeleteKeepTheModelsLimits()
{
    makeSelected("A");
    FuncProgStep *keys = m_page->keys();
    QTableView *table = m_page->table();
    table->setCurrentIndex(table->model()->index(0, 0));
    QVERIFY(softkeytest::pressPanelKey(m_page.get(), Qt::Key_F4)); // Delete: never the last step
    QCOMPARE(scpi("PROG:STEPS:COUN?"), QByteArray("+1"));
    // F3 and the insert key each add one step, so the count goes from 1 to 3.
    QVERIFY(softkeytest::pressPanelKey(m_page.get(), Qt::Key_F3)); // Insert
    keys->stepInsert->click();
    QCOMPARE(scpi("PROG:STEPS:COUN?"), QByteArray("+3"));
    QCOMPARE(table->model()->rowCount(), 3);
    // Without a current row a copy of the first step goes to the top.
    table->setCurrentIndex(QModelIndex());
    keys->stepInsert->click();
    QCOMPARE(scpi("PROG:STEPS:COUN?"), QByteArray("+4"));
    // Row 3 is the last of four steps, so deleting it leaves three.
    table->setCurrentIndex(table->model()->index(3, 0));
    keys->stepDelete->click();
    QCOMPARE(scpi("PROG:STEPS:COUN?"), QByteArray("+3"));

    // The count is raised through SCPI to 10000 steps, which the parser accepts without an error.
    scpi("PROG:STEPS:COUN 10000");
    QCOMPARE(scpi("PROG:STEPS:COUN?;:SYST:ERR?"), QByteArray("+10000;+0,\"No error\""));
    table->setCurrentIndex(table->model()->index(0, 0));
    // At 10000 steps, insert changes nothing and, as checked next, queues no error.
    keys->stepInsert->click();
    QCOMPARE(scpi("PROG:STEPS:COUN?"), QByteArray("+10000"));
    // The page reports nothing.
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
}

void tst_PictProgramEdit::tableOpensOnWholeColumns_data()
{
    QTest::addColumn<int>("count"); // steps, the widest number the step column shows

    QTest::newRow("one step") << 1;
    QTest::newRow("10000 steps") << 10000;
}

void tst_PictProgramEdit::tableOpensOnWholeColumns()
{
    QFETCH(int, count);

    makeSelected("A");
    QCOMPARE(scpi(QByteArray("PROG:STEPS:COUN ") + QByteArray::number(count) + ";:SYST:ERR?"),
        QByteArray("+0,\"No error\""));
    const QTableView *table = m_page->table();
    // The table's model follows the SCPI count later, so the row count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), count, Wait);
    // Level, slew rate, dwell and Load show whole where the table opens, however wide the
    // step numbers; the value columns keep room for their headings.
    const QHeaderView *header = table->horizontalHeader();
    // Gives the right edge of the Load column in viewport coordinates; it must lie within the
    // viewport while the horizontal scroll is still at zero.
    const auto loadEnd = [header] {
        return header->sectionViewportPosition(ProgramStepsModel::LoadColumn)
            + header->sectionSize(ProgramStepsModel::LoadColumn);
    };
    QTRY_VERIFY_WITH_TIMEOUT(loadEnd() <= table->viewport()->width(), Wait);
    QCOMPARE(table->horizontalScrollBar()->value(), 0);
    // Each column from 0 through the dwell column is at least as wide as its size hint, so no
    // heading is cut.
    for (int column = 0; column <= ProgramStepsModel::DwellColumn; ++column)
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
            qPrintable(QString::number(column)));
}

void tst_PictProgramEdit::saveRewritesBothFiles()
{
    makeSelected("A");
    // Maps the instrument's path for program A's files onto where the simulated board keeps them.
    const QString dir = platform::BoardPath::map(QStringLiteral("/etc/instr/programs/cc/A"));
    // The files are back-dated by two days, so a rewrite is told apart by its modification time
    // without sleeping in the test.
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    for (const char *name : { "program.data", "laststep.data" }) {
        QFile file(dir + QLatin1Char('/') + QLatin1String(name));
        // A file not yet written is skipped here but must exist after the save.
        if (!file.exists())
            continue;
        // setFileTime needs the file open.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    editCell(ProgramStepsModel::LevelColumn, 1.25);
    m_page->keys()->save->click();
    for (const char *name : { "program.data", "laststep.data" }) {
        const QFileInfo info(dir + QLatin1Char('/') + QLatin1String(name));
        QVERIFY2(info.exists(), name);
        // A time later than one day ago can only come from the save.
        QVERIFY2(info.lastModified() > old.addDays(1), name);
    }
    // What was saved is what the program reads back after a reload.
    scpi("PROG:SEL \"\";:PROG:SEL \"A\"");
    QCOMPARE(scpi("PROG:STEP1:LEV?").toDouble(), 1.25);
}

void tst_PictProgramEdit::loopZeroIsInfinite()
{
    makeSelected("A");
    scpi("PROG:LOOP 1");
    FuncProgStep *keys = m_page->keys();
    auto *loop = child<zoDoubleSpinBox>("setLoop");
    // The loop box shows the count set over SCPI.
    QCOMPARE(loop->value(), 1.0);
    // Property opens the property panel with the focus on the loop box and the loop key checked,
    // and the action key reads "Others".
    keys->property->click();
    QCOMPARE(keys->mode(), int(FuncProgStep::ModeProperty));
    QTRY_VERIFY_WITH_TIMEOUT(loop->hasFocus(), Wait);
    QVERIFY(keys->loop->isChecked());
    QCOMPARE(keys->action->text(), QStringLiteral("Others"));
    // The panel's height reaches 72 later, so it is polled.
    QTRY_COMPARE_WITH_TIMEOUT(child<QWidget>("property")->maximumHeight(), 72, Wait);
    // From 1, one step down reaches the bottom, shown as "Infinite" and sent as INF; one step up
    // sends 1 again.
    QTest::keyClick(loop, Qt::Key_Down);
    QCOMPARE(loop->text(), QStringLiteral("Infinite"));
    QCOMPARE(scpi("PROG:LOOP?"), QByteArray("INF"));
    QTest::keyClick(loop, Qt::Key_Up);
    QCOMPARE(scpi("PROG:LOOP?"), QByteArray("+1"));
}

void tst_PictProgramEdit::uvpBottomPositionSwitchesUvpOff()
{
    makeSelected("A");
    FuncProgStep *keys = m_page->keys();
    auto *uvp = child<zoDoubleSpinBox>("setUvp");
    keys->property->click();
    keys->uvp->click();
    QTRY_VERIFY_WITH_TIMEOUT(uvp->hasFocus(), Wait);
    // After *RST a new program has UVP off, and the box shows "OFF" at its bottom position.
    QCOMPARE(scpi("PROG:VOLT:PROT:STAT?"), QByteArray("0"));
    QCOMPARE(uvp->text(), QStringLiteral("OFF"));
    // One step up turns UVP on and sends the box's value as the level; one step down returns to
    // "OFF" and turns it off.
    QTest::keyClick(uvp, Qt::Key_Up);
    QCOMPARE(scpi("PROG:VOLT:PROT:STAT?"), QByteArray("1"));
    QVERIFY(uvp->text() != QStringLiteral("OFF"));
    QCOMPARE(scpi("PROG:VOLT:PROT?").toDouble(), uvp->value());
    QTest::keyClick(uvp, Qt::Key_Down);
    QCOMPARE(uvp->text(), QStringLiteral("OFF"));
    QCOMPARE(scpi("PROG:VOLT:PROT:STAT?"), QByteArray("0"));
}

void tst_PictProgramEdit::oppActionKeySwapsLimitAndTrip()
{
    makeSelected("A");
    FuncProgStep *keys = m_page->keys();
    auto *label = child<QLabel>("oppLabel");
    keys->property->click();
    QVERIFY(
        softkeytest::pressPanelKey(m_page.get(), Qt::Key_F3)); // OPP, the only protection key in CC
    QTRY_VERIFY_WITH_TIMEOUT(child<zoDoubleSpinBox>("setOpp")->hasFocus(), Wait);
    QVERIFY(keys->opp->isChecked());
    QCOMPARE(label->text(), QStringLiteral("OPPL"));
    QCOMPARE(keys->action->text(), QStringLiteral("Action\nLimit"));
    // F5 is the action key: it toggles the OPP action between LIM and TRIP, and the label and the
    // key text follow.
    QVERIFY(softkeytest::pressPanelKey(m_page.get(), Qt::Key_F5));
    QCOMPARE(scpi("PROG:POW:PROT:ACT?"), QByteArray("TRIP"));
    QCOMPARE(label->text(), QStringLiteral("OPPT"));
    QCOMPARE(keys->action->text(), QStringLiteral("Action\nTrip"));
    QVERIFY(softkeytest::pressPanelKey(m_page.get(), Qt::Key_F5));
    QCOMPARE(scpi("PROG:POW:PROT:ACT?"), QByteArray("LIM"));
    QCOMPARE(label->text(), QStringLiteral("OPPL"));
}

void tst_PictProgramEdit::othersOpensTheLastStepAndPropertyReturns()
{
    makeSelected("A");
    FuncProgStep *keys = m_page->keys();
    auto *property = child<QWidget>("property");
    auto *laststep = child<QWidget>("laststep");
    keys->property->click();
    // The property panel must be open, so the action key reads "Others".
    QTRY_COMPARE_WITH_TIMEOUT(property->maximumHeight(), 72, Wait);
    keys->action->click(); // "Others"
    QCOMPARE(keys->mode(), int(FuncProgStep::ModeLastStep));
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("funcLabel")->hasFocus(), Wait);
    // The last-step panel opens to 108 high while the property panel folds.
    QTRY_COMPARE_WITH_TIMEOUT(laststep->maximumHeight(), 108, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(property->maximumHeight(), 0, Wait);

    // Enable sends PROG:LAST:STAT 1, and Load switches the label to Load ON.
    keys->lastEnable->click();
    QCOMPARE(child<QLabel>("funcLabel")->text(), QStringLiteral("    Enabled"));
    QCOMPARE(scpi("PROG:LAST:STAT?"), QByteArray("1"));
    keys->lastLoad->click();
    QCOMPARE(child<QLabel>("loadLabel")->text(), QStringLiteral("    Load ON"));

    // Property in the last step goes back to the properties, not out of the panels.
    QVERIFY(keys->property->isChecked());
    keys->property->click();
    QCOMPARE(keys->mode(), int(FuncProgStep::ModeProperty));
    QVERIFY(keys->property->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(child<zoDoubleSpinBox>("setLoop")->hasFocus(), Wait);
    QTRY_COMPARE_WITH_TIMEOUT(property->maximumHeight(), 72, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(laststep->maximumHeight(), 0, Wait);

    // Property again closes the panels: the table has the focus and both fold.
    keys->property->click();
    QCOMPARE(keys->mode(), int(FuncProgStep::ModeBrowse));
    QTRY_VERIFY_WITH_TIMEOUT(m_page->table()->hasFocus(), Wait);
    QTRY_COMPARE_WITH_TIMEOUT(property->maximumHeight(), 0, Wait);
    QVERIFY(!keys->property->isChecked());
}

void tst_PictProgramEdit::modeRows_data()
{
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QByteArray>("slot");
    // Each row gives the layout expected after calling the named slot in that function. For
    // example, CR hides the slew-rate column, shows OPP and OCP, enables UVP and labels the level
    // in S.
    QTest::addColumn<bool>("ccShown"); // step table column 1, last-step SR row and its key
    QTest::addColumn<bool>("oppShown");
    QTest::addColumn<bool>("ocpShown");
    QTest::addColumn<bool>("uvpShown");
    QTest::addColumn<QString>("unit");

    QTest::newRow("CC") << QByteArray("CC") << QByteArray("onCcModeUiChange") << true << true
                        << false << true << "A";
    QTest::newRow("CR") << QByteArray("CR") << QByteArray("onCrModeUiChange") << false << true
                        << true << true << "S";
    QTest::newRow("CV") << QByteArray("CV") << QByteArray("onCvModeUiChange") << false << true
                        << true << false << "V";
    QTest::newRow("CP") << QByteArray("CP") << QByteArray("onCpModeUiChange") << false << false
                        << true << true << "W";
}

void tst_PictProgramEdit::modeRows()
{
    QFETCH(QByteArray, function);
    QFETCH(QByteArray, slot);
    QFETCH(bool, ccShown);
    QFETCH(bool, oppShown);
    QFETCH(bool, ocpShown);
    QFETCH(bool, uvpShown);
    QFETCH(QString, unit);

    scpi("FUNC " + function);
    // invokeMethod looks the slot up by name and returns false if the page has no such invokable,
    // which fails the test.
    QVERIFY(QMetaObject::invokeMethod(m_page.get(), slot.constData()));
    makeSelected("M");
    FuncProgStep *keys = m_page->keys();
    keys->property->click();
    // The slew-rate column is hidden in every function but CC.
    QCOMPARE(m_page->table()->isColumnHidden(ProgramStepsModel::SlewRateColumn), !ccShown);
    for (const char *name : { "oppLabel", "setOpp", "oppUnit" })
        QCOMPARE(child<QWidget>(name)->isVisible(), oppShown);
    for (const char *name : { "ocpLabel", "setOcp", "ocpUnit" })
        QCOMPARE(child<QWidget>(name)->isVisible(), ocpShown);
    for (const char *name : { "uvpLabel", "setUvp", "uvpUnit" })
        QCOMPARE(child<QWidget>(name)->isVisible(), uvpShown);
    // OPP and OCP keys are hidden when unused, while the UVP key is only disabled.
    QCOMPARE(keys->opp->isVisible(), oppShown);
    QCOMPARE(keys->ocp->isVisible(), ocpShown);
    QCOMPARE(keys->uvp->isEnabled(), uvpShown);
    QCOMPARE(keys->lastSlewrate->isEnabled(), ccShown);
    QCOMPARE(child<QLabel>("levelUnit")->text(), unit);

    // Entry limits from the ratings: the last step's level by mode, the program protections
    // with one decimal fewer than theirs.
    const ModelInformation *info = vek::ELoad::s_pSelf->info();
    // Expected last-step level maxima per function, taken from the ratings maps with the keys
    // given. CR uses the load state's current range, as crLastStepLimitsFollowTheCurrentRange
    // checks.
    const QMap<QByteArray, BoundValue> lastLevel {
        { "CC", ModelInformation::rangeValue(info->currentMap(), 2) },
        { "CR",
            ModelInformation::rangeValue(
                info->conductanceMap(), int(vek::ELoad::s_pSelf->loadState().currentRange())) },
        { "CV", ModelInformation::rangeValue(info->voltageMap(), 1) },
        { "CP", ModelInformation::rangeValue(info->powerMap(), 5) },
    };
    // Multiplying by the box's siFactor gives the maximum in the same units as the ratings.
    const auto top = [this](const char *name) {
        auto *box = child<zoDoubleSpinBox>(name);
        return box->maximum() * box->siFactor();
    };
    // qFuzzyCompare allows for rounding in the unit scaling.
    QVERIFY(qFuzzyCompare(top("setLastLev"), lastLevel.value(function).m_max));
    const BoundValue &opp = ModelInformation::rangeValue(info->oppMap(), 5);
    const BoundValue &ocp = ModelInformation::rangeValue(info->ocpMap(), 2);
    if (oppShown) {
        QVERIFY(qFuzzyCompare(top("setOpp"), opp.m_max));
        // The protection entries show one decimal fewer than the rating gives.
        QCOMPARE(child<zoDoubleSpinBox>("setOpp")->decimals(), opp.m_decimals - 1);
    }
    if (ocpShown) {
        QVERIFY(qFuzzyCompare(top("setOcp"), ocp.m_max));
        QCOMPARE(child<zoDoubleSpinBox>("setOcp")->decimals(), ocp.m_decimals - 1);
    }

    // F3 reaches the protection keys shown, and the action key acts on that entry.
    QVERIFY(softkeytest::pressPanelKey(m_page.get(), Qt::Key_F3));
    // F3 checks OPP when it is shown and otherwise OCP, as in the CP row.
    QVERIFY((oppShown ? keys->opp : keys->ocp)->isChecked());
    // Queries the action of whichever protection F3 chose, so the toggle can be checked in either
    // starting state.
    const QByteArray action = oppShown ? "PROG:POW:PROT:ACT?" : "PROG:CURR:PROT:ACT?";
    const QByteArray before = scpi(action);
    QCOMPARE(keys->action->text(),
        before == "LIM" ? QStringLiteral("Action\nLimit") : QStringLiteral("Action\nTrip"));
    QVERIFY(softkeytest::pressPanelKey(m_page.get(), Qt::Key_F5));
    // F5 flips the action: LIM becomes TRIP and TRIP becomes LIM.
    QCOMPARE(scpi(action), QByteArray(before == "LIM" ? "TRIP" : "LIM"));
}

void tst_PictProgramEdit::crLastStepLimitsFollowTheCurrentRange()
{
    scpi("FUNC CR");
    m_page->onCrModeUiChange();
    auto *level = child<zoDoubleSpinBox>("setLastLev");
    const ModelInformation *info = vek::ELoad::s_pSelf->info();
    // The ratings must hold keys 0 and 2 with different maxima; otherwise the limit could match
    // without following the range.
    QVERIFY(info->conductanceMap().contains(0) && info->conductanceMap().contains(2));
    QVERIFY(info->conductanceMap()[0].m_max != info->conductanceMap()[2].m_max);
    for (const char *range : { "LOW", "HIGH" }) {
        QCOMPARE(
            scpi(QByteArray("CURR:RANG ") + range + ";:SYST:ERR?"), QByteArray("+0,\"No error\""));
        // As the measurement screen calls it on a current-range change.
        m_page->viewLaststepRange();
        // LOW is checked against key 0 of the conductance map and HIGH against key 2.
        const int key = qstrcmp(range, "LOW") == 0 ? 0 : 2;
        QCOMPARE(level->maximum() * level->siFactor(), info->conductanceMap()[key].m_max);
    }
}

void tst_PictProgramEdit::editDuringARunIsSentAgain()
{
    makeSelected("R");
    // Two steps of 5 dwell each, looped without end, keep the program running through the whole
    // edit.
    scpi("PROG:STEPS:COUN 2;:PROG:STEP1:DWEL 5;:PROG:STEP2:DWEL 5;:PROG:LOOP INF");
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
    scpi("INIT:TRAN:PROG");
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
    // A running program puts the keys into the active mode, which the page reaches later.
    QTRY_COMPARE_WITH_TIMEOUT(m_page->keys()->mode(), int(FuncProgStep::ModeActive), Wait);

    const ioc::AvlTree *tree = steps()->programObject();
    QVERIFY(tree);
    // Finds the first step's record through the program's step list, to learn the board address it
    // is written to.
    const ioc::ProgramStep *first = tree->search(tree->getSetpsList().value(0));
    QVERIFY(first);
    const quint32 stepRecord = first->dataAddress();
    // Clears the board's write log, so only writes made after the edit are found.
    QVERIFY(m_fixture.board.clearLog());
    editCell(ProgramStepsModel::LevelColumn, 1.5);
    // Editing while running keeps the keys in the active mode.
    QCOMPARE(m_page->keys()->mode(), int(FuncProgStep::ModeActive));
    QCOMPARE(scpi("PROG:STEP1:LEV?").toDouble(), 1.5);
    // Scans the board's write log for any write to the first step's record address.
    const auto written = [this, stepRecord] {
        for (const PowerBoard::LogEntry &entry : m_fixture.board.log()) {
            if (entry.address == stepRecord)
                return true;
        }
        return false;
    };
    // The write need not have happened when editCell returns, so the log is polled.
    QTRY_VERIFY_WITH_TIMEOUT(written(), Wait);
}

// Creates the application object and runs every private slot of the test class.
QTEST_MAIN(tst_PictProgramEdit)
#include "tst_PictProgramEdit.moc"
