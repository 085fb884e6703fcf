/*
 * Drives the measurement screen's settings views through Screen helpers, each built on one view
 * and its function page, while an instrument started on the simulated board answers parser queries
 * through ask. Each case starts from the settings that init resets with one compound message. It
 * then builds its screen and acts on it by mouse, keys or the page's buttons. It checks the result
 * in the tree's cells and in the parser's answers or the board's write log. initTestCase must run
 * first, since it starts the instrument every case queries, and cleanupTestCase stops it.
 */
#include "bringup/HeadlessInstrument.h"
#include "commands/DictIndexNative.h"
#include "gui/shell/MeasureKeyPages.h"
#include "gui/shell/ViewAcquire.h"
#include "gui/shell/ViewData.h"
#include "gui/shell/ViewMore.h"
#include "gui/shell/ViewTrigger.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/ZOValueModel.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "instrument/ModelInformation.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZO4882ParserDelegate.h"
#include "remote/ZOSystErrCue.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/PowerBoard.h"
#include "tests/support/SettingsScreen.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <memory>

using settingsscreen::boxDuring;
using settingsscreen::entries;
using settingsscreen::Screen;

// The measurement screen's settings tree views on the instrument's own value objects and
// engine against the simulated board; settings are read back through the instrument's parser
// as a remote program would.
class tst_SettingsViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void textCellHandsOnToItsValueCell();
    void headingDisablesEdit();
    void editKeyOpensAndCommits_data();
    void editKeyOpensAndCommits();
    void escapeClosesTheEditorAndUnchecksEdit();
    void sourceEntriesAndPrecisionFollowTheModel_data();
    void sourceEntriesAndPrecisionFollowTheModel();
    void countEditsAsAWholeNumber();
    void refusedEditShowsItsErrorAndKeepsTheSetting();
    void transientTrigger();
    void actionKeyRefusals_data();
    void actionKeyRefusals();
    void valueLock();
    void displayItems();
    void integralKeysSendOnEveryPress_data();
    void integralKeysSendOnEveryPress();

private:
    // Returns the parser's raw answer with its trailing newline, which is why comparisons spell
    // out the \n.
    QByteArray ask(const QByteArray &message) { return m_instrument.ask(message); }

    // One instrument serves every case, so settings one case leaves behind carry over unless init
    // resets them.
    settingsscreen::InstrumentOnBoard m_instrument;
};

void tst_SettingsViews::initTestCase()
{
    // An empty string means the look was applied; any other text is the reason, and the whole case
    // is skipped with it rather than failed.
    const QString look = PanelTestLook::apply();
    if (!look.isEmpty())
        QSKIP(qPrintable(look));
    const QString failed = m_instrument.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // A null model or acquisition settings after start would make every later case fail, so it is
    // caught here once.
    QVERIFY(ModelInformation::s_pSelf);
    QVERIFY(SettingsView::acquisition());
}

void tst_SettingsViews::init()
{
    // ABOR ends an acquisition a case left waiting, *CLS empties the error queue so each SYST:ERR?
    // sees only its own case's errors, and *OPC? answers 1 only once the commands before it are
    // done, so the reset is complete before any screen is built.
    QCOMPARE(ask("ABOR;:TRIG:ACQ:SOUR IMM;COUN 1;DEL 0;INT:STAT OFF;TIME 0.1;:SENS:APER 0.1;"
                 ":TRIG:TRAN:SOUR IMM;DEL 0;:DISP:CAP OFF;:DATA:INT:GATE NONE;ARES OFF;*CLS;*OPC?"),
        QByteArray("1\n"));
}

void tst_SettingsViews::cleanupTestCase()
{
    // A failure to stop is reported as text, as start does.
    const QString failed = m_instrument.stop();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void tst_SettingsViews::textCellHandsOnToItsValueCell()
{
    Screen<ViewAcquire, FuncAcquire> s;
    QVERIFY(s.active());
    // The tree opens on the value cell of its first row, Source, not on the row's text cell.
    QCOMPARE(s.tree()->currentIndex(), s.value("Source"));

    // A click on a row's text.
    const QModelIndex count = s.row("Count");
    QTest::mouseClick(
        s.tree()->viewport(), Qt::LeftButton, Qt::NoModifier, s.tree()->visualRect(count).center());
    // The click hit the text column of Count, yet the current index ends on that row's value cell
    // and Edit is enabled there.
    QCOMPARE(s.tree()->currentIndex(), s.value("Count"));
    QVERIFY(s.page->m_editButton->isEnabled());
    // Left from a value cell lands on the text column and comes back.
    QTest::keyClick(s.tree(), Qt::Key_Down);
    QCOMPARE(s.tree()->currentIndex(), s.value("Delay[s]"));
    // The move to the text column is turned straight back, so the current index stays on the value
    // cell of Delay[s].
    QTest::keyClick(s.tree(), Qt::Key_Left);
    QCOMPARE(s.tree()->currentIndex(), s.value("Delay[s]"));
    // One row is highlighted, whatever the moves.
    QCOMPARE(s.tree()->selectionModel()->selectedRows().size(), 1);
    // Down from Count gave Delay[s], the next row, so the one selected row is count.row() + 1.
    QCOMPARE(s.tree()->selectionModel()->selectedRows().first().row(), count.row() + 1);

    Screen<ViewData, FuncData> data;
    QVERIFY(data.active());
    QCOMPARE(data.tree()->currentIndex(), data.value("Integral Gate"));
    // Setting a text cell from code is redirected too; Reset is the row below Integral Gate.
    data.tree()->setCurrentIndex(data.row("Reset"));
    QCOMPARE(data.tree()->currentIndex(), data.value("Reset"));
}

void tst_SettingsViews::headingDisablesEdit()
{
    Screen<ViewAcquire, FuncAcquire> s;
    QVERIFY(s.active());
    // Trigger is a heading row: the click still lands on its value column, but Edit stays disabled
    // and pressing it opens nothing.
    QTest::mouseClick(s.tree()->viewport(),
        Qt::LeftButton,
        Qt::NoModifier,
        s.tree()->visualRect(s.row("Trigger")).center());
    QCOMPARE(s.tree()->currentIndex(), s.value("Trigger"));
    QVERIFY(!s.page->m_editButton->isEnabled());
    QVERIFY(!s.pressEdit());
    QVERIFY(!s.editor());
    QVERIFY(!s.page->m_editButton->isChecked());
    // A show refreshes "Edit" from the current cell, here as on any move.
    s.page->m_editButton->setEnabled(true);
    s.view->hide();
    s.view->show();
    QVERIFY(!s.page->m_editButton->isEnabled());

    Screen<ViewMore, FuncDisplay> more;
    QVERIFY(more.active());
    // Display is a heading in the display page's tree as well.
    more.tree()->setCurrentIndex(more.row("Display"));
    QVERIFY(!more.page->m_editButton->isEnabled());
}

void tst_SettingsViews::editKeyOpensAndCommits_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QByteArray>("answer");

    // Each row picks a combo entry by its shown text and gives the short form the parser answers
    // to TRIG:ACQ:SOUR?.
    QTest::newRow("digital2") << "2: DIGITAL2" << QByteArray("DIGITAL2\n");
    QTest::newRow("m-sync") << "3: MSync" << QByteArray("MSYN\n");
    QTest::newRow("talink") << "4: TALink" << QByteArray("TAL\n");
    QTest::newRow("load off") << "5: Load Off" << QByteArray("LOADOFF\n");
    QTest::newRow("bus") << "1: BUS" << QByteArray("BUS\n");
}

void tst_SettingsViews::editKeyOpensAndCommits()
{
    QFETCH(QString, choice);
    QFETCH(QByteArray, answer);

    Screen<ViewAcquire, FuncAcquire> s;
    QVERIFY(s.active());
    QCOMPARE(s.tree()->currentIndex(), s.value("Source"));
    auto *combo = s.openEditor<QComboBox>();
    QVERIFY(combo);
    QVERIFY(s.page->m_editButton->isChecked());
    // The combo starts on entry 0 because init set the source to IMM.
    QCOMPARE(combo->currentText(), QStringLiteral("0: Immediate"));
    combo->setCurrentIndex(combo->findText(choice));
    QCOMPARE(combo->currentText(), choice);

    // The second press commits as Return; the focus is back in the tree, the key unchecked.
    QVERIFY(s.commit());
    QTRY_VERIFY_WITH_TIMEOUT(!s.page->m_editButton->isChecked(), 30000);
    QVERIFY(s.tree()->hasFocus());
    // Parser and cell both show the choice, and the edit raised no error.
    QCOMPARE(ask("TRIG:ACQ:SOUR?"), answer);
    QCOMPARE(s.value("Source").data().toString(), choice);
    QCOMPARE(ask("SYST:ERR?"), QByteArray("+0,\"No error\"\n"));
}

void tst_SettingsViews::escapeClosesTheEditorAndUnchecksEdit()
{
    Screen<ViewData, FuncData> s;
    QVERIFY(s.active());
    auto *combo = s.openEditor<QComboBox>();
    QVERIFY(combo);
    QVERIFY(s.page->m_editButton->isChecked());
    // The combo opens on None, which init set with GATE NONE.
    QCOMPARE(entries(combo), QStringList({ "0: None", "1: Load On", "2: Program Run" }));
    combo->setCurrentIndex(2);
    QTest::keyClick(combo, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!s.editor(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!s.page->m_editButton->isChecked(), 30000);
    // Escape dropped the pick of Program Run, so the remote gate is still NONE.
    QCOMPARE(ask("DATA:INT:GATE?"), QByteArray("NONE\n"));

    // The child row edits too.
    QTest::keyClick(s.tree(), Qt::Key_Down);
    QCOMPARE(s.tree()->currentIndex(), s.value("Reset"));
    combo = s.openEditor<QComboBox>();
    QVERIFY(combo);
    QCOMPARE(entries(combo), QStringList({ "0: Manual", "1: Auto" }));
    combo->setCurrentIndex(1);
    QVERIFY(s.commit());
    // init set ARES OFF, so the answer 1 shows the child row's commit reached the instrument.
    QCOMPARE(ask("DATA:INT:GATE:ARES?"), QByteArray("1\n"));
}

void tst_SettingsViews::sourceEntriesAndPrecisionFollowTheModel_data()
{
    // from is replaced by to in the model text before the screen is built; sources is how many of
    // the six source entries the combo lists; decimals and step are what each time spin box must
    // take.
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<int>("sources");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("step");

    // Replacing this element with nothing removes the extended trigger function, which in the
    // expected list drops the last source, Load Off.
    const QByteArray exTrigger = "<ioc-trig-acquire-ex-function enable=\"1\"/>";
    const QByteArray meas =
        "<meas-function min=\"0.0002\" max=\"1\" decimals=\"4\" singlestep=\"0.0002\"/>";
    // An empty from leaves the board's model untouched, and edited starts true for this row alone.
    QTest::newRow("the board's model") << QByteArray() << QByteArray() << 6 << 4 << 0.0002;
    QTest::newRow("no extended trigger") << exTrigger << QByteArray() << 5 << 4 << 0.0002;
    // With decimals and singlestep removed, the spin boxes still take 4 decimals and a step of
    // 0.0002.
    QTest::newRow("no precision given")
        << meas << QByteArray("<meas-function min=\"0.0002\" max=\"1\"/>") << 6 << 4 << 0.0002;
    QTest::newRow("finer precision")
        << meas
        << QByteArray(
               "<meas-function min=\"0.0002\" max=\"1\" decimals=\"5\" singlestep=\"0.00005\"/>")
        << 6 << 5 << 0.00005;
}

void tst_SettingsViews::sourceEntriesAndPrecisionFollowTheModel()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(int, sources);
    QFETCH(int, decimals);
    QFETCH(double, step);

    std::unique_ptr<Screen<ViewAcquire, FuncAcquire>> s;
    // edited turns true only when a replacement changed the text, so a from that no longer occurs
    // in the model fails the case instead of passing unchanged.
    bool edited = from.isEmpty();
    // The first callback edits the model text and the second builds the screen while that edited
    // model is in force; the unique_ptr keeps the screen alive after the call.
    QVERIFY(m_instrument.onEditedModel(
        [&](QByteArray &text) {
            const QByteArray original = text;
            text.replace(from, to);
            edited = edited || text != original;
        },
        [&] {
            s = std::make_unique<Screen<ViewAcquire, FuncAcquire>>();
        }));
    QVERIFY(edited);
    QVERIFY(s->active());

    auto *combo = s->openEditor<QComboBox>();
    QVERIFY(combo);
    QStringList expected {
        "0: Immediate", "1: BUS", "2: DIGITAL2", "3: MSync", "4: TALink", "5: Load Off"
    };
    // The entries are cut from the full list: 5 sources lists Immediate up to TALink.
    QCOMPARE(entries(combo), expected.mid(0, sources));
    // The commit closes the combo before the loop opens the spin boxes.
    QVERIFY(s->commit());

    for (const char *row : { "Delay[s]", "Interval Time[s]", "Sense Aperture[s]" }) {
        s->tree()->setCurrentIndex(s->value(row));
        auto *spin = s->openEditor<zoDoubleSpinBox>();
        QVERIFY2(spin, row);
        QCOMPARE(spin->decimals(), decimals);
        QCOMPARE(spin->singleStep(), step);
        // Escape closes each spin box unchanged before the next row's editor opens.
        QTest::keyClick(spin, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!s->editor(), 30000);
    }
}

void tst_SettingsViews::countEditsAsAWholeNumber()
{
    Screen<ViewAcquire, FuncAcquire> s;
    QVERIFY(s.active());
    s.tree()->setCurrentIndex(s.value("Count"));
    auto *spin = s.openEditor<zoDoubleSpinBox>();
    QVERIFY(spin);
    // Count takes whole numbers only: no decimals and steps of 1.
    QCOMPARE(spin->decimals(), 0);
    QCOMPARE(spin->singleStep(), 1.0);
    // The range the acquisition takes.
    QCOMPARE(spin->minimum(), 1.0);
    QCOMPARE(spin->maximum(), 65536.0);
    // The maximum itself is accepted and read back as 65536.
    spin->setValue(65536);
    QVERIFY(s.commit());
    QCOMPARE(ask("TRIG:ACQ:COUN?").trimmed().toInt(), 65536);

    // After a commit, Edit opens the editor again on the same row.
    spin = s.openEditor<zoDoubleSpinBox>();
    QVERIFY(spin);
    spin->setValue(25);
    QVERIFY(s.commit());
    QCOMPARE(ask("TRIG:ACQ:COUN?").trimmed().toInt(), 25);
}

void tst_SettingsViews::refusedEditShowsItsErrorAndKeepsTheSetting()
{
    // An acquisition waiting for a bus trigger refuses a new count.
    ask("TRIG:ACQ:SOUR BUS;:INIT:ACQ");
    // The INIT raised no error, so the only refusal left to see comes from the edit.
    QCOMPARE(ask("SYST:ERR?"), QByteArray("+0,\"No error\"\n"));
    Screen<ViewAcquire, FuncAcquire> s;
    QVERIFY(s.active());
    s.tree()->setCurrentIndex(s.value("Count"));
    auto *spin = s.openEditor<zoDoubleSpinBox>();
    QVERIFY(spin);
    spin->setValue(7);
    // boxDuring runs the action and returns the text of the message box shown meanwhile; the
    // second Edit press commits 7, which the waiting acquisition refuses.
    QCOMPARE(boxDuring([&s] {
        QVERIFY(s.pressEdit());
        QTRY_VERIFY_WITH_TIMEOUT(!s.editor(), 30000);
    }),
        QStringLiteral("Setting conflicts while MEASure is in progress"));
    QVERIFY(!s.page->m_editButton->isChecked());
    QCOMPARE(s.value("Count").data().toInt(), 1);
    // ABOR ends the acquisition this case started before the count is read back.
    QCOMPARE(ask("ABOR;:TRIG:ACQ:COUN?").trimmed().toInt(), 1);

    // With its window active again the tree has the focus and "Edit" opens an editor.
    QApplication::setActiveWindow(&s.host);
    QVERIFY(s.active());
    QTRY_VERIFY_WITH_TIMEOUT(s.tree()->hasFocus(), 30000);
    QVERIFY(s.openEditor<zoDoubleSpinBox>());
    QVERIFY(s.page->m_editButton->isChecked());
}

void tst_SettingsViews::transientTrigger()
{
    Screen<ViewTrigger, FuncProgTrigger> s;
    QVERIFY(s.active());
    // The transient trigger page lists four sources, without TALink and Load Off.
    QCOMPARE(s.tree()->currentIndex(), s.value("Source"));
    auto *combo = s.openEditor<QComboBox>();
    QVERIFY(combo);
    QCOMPARE(entries(combo), QStringList({ "0: Immediate", "1: BUS", "2: DIGITAL2", "3: MSync" }));
    combo->setCurrentIndex(3);
    QVERIFY(s.commit());
    QCOMPARE(ask("TRIG:TRAN:SOUR?"), QByteArray("MSYN\n"));

    QTest::keyClick(s.tree(), Qt::Key_Down);
    QCOMPARE(s.tree()->currentIndex(), s.value("Delay[s]"));
    auto *spin = s.openEditor<zoDoubleSpinBox>();
    QVERIFY(spin);
    // Its delay takes microseconds: six decimals and a step of 0.000001.
    QCOMPARE(spin->decimals(), 6);
    QCOMPARE(spin->singleStep(), 0.000001);
    spin->setValue(0.000123);
    QVERIFY(s.commit());
    // QCOMPARE compares doubles with Qt's fuzzy comparison, so the parsed answer need not match
    // 0.000123 bit for bit.
    QCOMPARE(ask("TRIG:TRAN:DEL?").trimmed().toDouble(), 0.000123);
}

void tst_SettingsViews::actionKeyRefusals_data()
{
    // setup is sent first when non-empty, key is the button's shown text, and text is the refusal
    // box's message; an empty text means no box is expected.
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("*TRG while idle") << QByteArray() << "*TRG"
                                     << "Init ignored";
    QTest::newRow("m-sync without a link") << QByteArray() << "MSync"
                                           << "Mutual-sync is not established";
    QTest::newRow("m-sync without a link, initiated")
        << QByteArray("TRIG:ACQ:SOUR BUS;:INIT:ACQ") << "MSync"
        << "Mutual-sync is not established";
    QTest::newRow("initiate twice") << QByteArray("TRIG:ACQ:SOUR BUS;:INIT:ACQ") << "Initiate"
                                    << "Init ignored";
    // With the interval timer on at 0.01 s and an aperture of 0.1 s, Initiate is refused.
    QTest::newRow("settings conflict")
        << QByteArray("TRIG:ACQ:INT:STAT ON;TIME 0.01;:SENS:APER 0.1") << "Initiate"
        << "Settings conflict";
    // Abort shows no box whether or not an acquisition waits.
    QTest::newRow("abort") << QByteArray("TRIG:ACQ:SOUR BUS;:INIT:ACQ") << "Abort"
                           << "";
    QTest::newRow("abort while idle") << QByteArray() << "Abort"
                                      << "";
}

void tst_SettingsViews::actionKeyRefusals()
{
    QFETCH(QByteArray, setup);
    QFETCH(QString, key);
    QFETCH(QString, text);

    if (!setup.isEmpty()) {
        ask(setup);
        QCOMPARE(ask("SYST:ERR?"), QByteArray("+0,\"No error\"\n"));
    }
    Screen<ViewAcquire, FuncAcquire> s;
    QVERIFY(s.active());
    // Any key but the first three picks Abort; the text comparison after it catches a row whose
    // key names no button.
    FuncButton *button = key == "*TRG" ? s.page->m_triggerButton
        : key == "MSync"               ? s.page->m_msyncButton
        : key == "Initiate"            ? s.page->m_initiateButton
                                       : s.page->m_abortButton;
    QCOMPARE(button->text(), key);
    QElapsedTimer clock;
    // Timed from before the click, so a refusal box that closed early shows as less than 1500 ms.
    clock.start();
    QCOMPARE(boxDuring([button] {
        button->click();
    }),
        text);
    // The box closes itself after 2 s; the key's handler returns when it has.
    if (!text.isEmpty())
        QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
    // No modal box is left open for the next case.
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_SettingsViews::valueLock()
{
    Screen<ViewAcquire, FuncAcquire> s;
    QVERIFY(s.active());
    const QModelIndexList cells = s.valueCells();
    // Six value cells on the acquisition page, the set both loops below walk.
    QCOMPARE(cells.size(), 6);

    s.view->setValueLock(true);
    s.view->setValueLock(true);
    for (const QModelIndex &cell : cells)
        QVERIFY2(!s.editable(cell), qPrintable(cell.siblingAtColumn(0).data().toString()));
    // Neither a key on a value cell nor "Edit" opens an editor.
    s.tree()->setCurrentIndex(s.value("Count"));
    QTest::keyClick(s.tree(), Qt::Key_5);
    QVERIFY(!s.editor());
    s.page->m_editButton->click();
    QVERIFY(!s.editor());
    QVERIFY(!s.page->m_editButton->isChecked());
    // Count is still the 1 that init set.
    QCOMPARE(ask("TRIG:ACQ:COUN?").trimmed().toInt(), 1);

    // One unlock undoes a lock set twice.
    s.view->setValueLock(false);
    for (const QModelIndex &cell : cells)
        QVERIFY2(s.editable(cell), qPrintable(cell.siblingAtColumn(0).data().toString()));
    // A second unlock on an unlocked view leaves the cells editable.
    s.view->setValueLock(false);
    QVERIFY(s.editable(s.value("Source")));
}

void tst_SettingsViews::displayItems()
{
    Screen<ViewMore, FuncDisplay> s;
    QVERIFY(s.active());
    // The display page opens on Elapsed Time, its first value cell.
    QCOMPARE(s.tree()->currentIndex(), s.value("Elapsed Time"));
    QCOMPARE(s.value("Capacity").data().toString(), QStringLiteral("0: Disable"));
    // A remote change is read at the next repaint.
    QCOMPARE(ask("DISP:CAP ON;*OPC?"), QByteArray("1\n"));
    QCOMPARE(s.value("Capacity").data().toString(), QStringLiteral("1: Enable"));

    // And the view's edit reaches the remote side.
    s.tree()->setCurrentIndex(s.value("Energy"));
    auto *combo = s.openEditor<QComboBox>();
    QVERIFY(combo);
    QCOMPARE(entries(combo), QStringList({ "0: Disable", "1: Enable" }));
    combo->setCurrentIndex(1);
    QVERIFY(s.commit());
    QCOMPARE(ask("DISP:ENER?"), QByteArray("1\n"));
    // init does not reset energy, so it is set back off here for the cases after this one.
    QCOMPARE(ask("DISP:ENER OFF;*OPC?"), QByteArray("1\n"));
}

void tst_SettingsViews::integralKeysSendOnEveryPress_data()
{
    QTest::addColumn<QByteArray>("gate");
    // Each gate the parser takes; the cell shows its entry number first.
    QTest::newRow("none") << QByteArray("NONE");
    QTest::newRow("load on") << QByteArray("LOAD_ON");
    QTest::newRow("program run") << QByteArray("PROG_RUN");
}

void tst_SettingsViews::integralKeysSendOnEveryPress()
{
    QFETCH(QByteArray, gate);

    QCOMPARE(ask("DATA:INT:GATE " + gate + ";*OPC?"), QByteArray("1\n"));
    Screen<ViewData, FuncData> s;
    QVERIFY(s.active());
    // The cell text begins with the entry number: NONE 0, LOAD_ON 1, PROG_RUN 2.
    QCOMPARE(s.value("Integral Gate").data().toString().left(1),
        QString::number(gate == "NONE" ? 0
                : gate == "LOAD_ON"    ? 1
                                       : 2));

    // Each integral key with the bit its press sets in the program group's command word.
    const struct
    {
        FuncButton *key;
        quint32 bit;
    } keys[] = {
        { s.page->m_startButton, 0x1000000 },
        { s.page->m_stopButton, 0x2000000 },
        { s.page->m_resetButton, 0x4000000 },
    };
    // Each press reaches the board: the program group's command word carries the key's bit.
    auto sent = [this](quint32 bit) {
        // Counts the logged program group writes whose word carries the key's bit; after two
        // presses of Start, two words carry 0x1000000.
        int n = 0;
        for (quint32 word : EngineFixture::writesTo(
                 m_instrument.board().log(), EngineFixture::ProgramGroupAddress, 1))
            n += (word & bit) ? 1 : 0;
        return n;
    };
    for (const auto &k : keys) {
        // The log is cleared per key, so one key's count never includes another key's writes.
        QVERIFY(m_instrument.board().clearLog());
        for (int press = 1; press <= 2; ++press) {
            k.key->click();
            // Waiting for a count equal to the press number shows that every press is sent, not
            // only the first.
            QTRY_COMPARE_WITH_TIMEOUT(sent(k.bit), press, 30000);
        }
    }
}

// QTEST_MAIN creates the QApplication the widgets need, then runs the cases in declaration order.
QTEST_MAIN(tst_SettingsViews)
#include "tst_SettingsViews.moc"
