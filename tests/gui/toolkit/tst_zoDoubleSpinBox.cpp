/*
 * Drives zoDoubleSpinBox with Qt Test key clicks and checks how it selects digits, steps the
 * selected digit, filters typed keys with its pattern, commits on Escape, Return or focus loss,
 * scales by an SI prefix and takes its setup from a BoundValue. Most cases build an EntryFixture,
 * which shows and focuses a box so QTest::keyClick reaches it as panel keys would. They then read
 * the text, selection and caret of its inner QLineEdit. A QSignalSpy on valuePrefixChanged counts
 * what the box reports as the operator's entry: nothing for typing alone or a blocked step, and
 * one report per commit or step.
 */
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "instrument/BoundValue.h"
#include "tests/support/PanelTestLook.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

// A box as a level entry has it: shown, focused, keys arriving as from the panel.
class EntryFixture
{
public:
    // Decimals come first because QDoubleSpinBox rounds its range and value to the current
    // decimals. The value comes last so it is bounded by the final range: 12.345 keeps its three
    // decimals and fits the maximum of 150 only once both are in place.
    EntryFixture(double min, double max, int decimals, double step, double value)
    {
        box.setDecimals(decimals);
        box.setRange(min, max);
        box.setSingleStep(step);
        box.setValue(value);
        // Showing, activating and focusing the box lets key clicks reach it as the focused entry,
        // with its selection handling active.
        box.resize(120, 24);
        box.show();
        box.activateWindow();
        box.setFocus(Qt::OtherFocusReason);
    }

    // The spin box's inner line edit holds the shown text, selection and caret; findChild returns
    // the first QLineEdit below the box, and the two helpers below read through it.
    QLineEdit *edit() const { return box.findChild<QLineEdit *>(); }
    QString selected() const { return edit()->selectedText(); }
    int caret() const { return edit()->cursorPosition(); }

    zoDoubleSpinBox box;
};

class tst_zoDoubleSpinBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void selectionHighlightsDownToDigit();
    void leftRightStopAtEnds_data();
    void leftRightStopAtEnds();
    void stepsTheSelectedDigit_data();
    void stepsTheSelectedDigit();
    void stepAtLimitIsBoundedAndLeavesNothingArmed();
    void keyFilterPattern_data();
    void keyFilterPattern();
    void keyFilterDropsMisfits();
    void escapeRestoresStoredValue();
    void returnCommitsInBaseUnits();
    void focusLossCommitsOnlyAChangedNumber_data();
    void focusLossCommitsOnlyAChangedNumber();
    void siPrefixScalesShownNumber_data();
    void siPrefixScalesShownNumber();
    void widerThanMaximumSelectsTheRightDigit();
    void boundValueConfiguresWidget();
};

void tst_zoDoubleSpinBox::initTestCase()
{
    // PanelTestLook::apply returns an empty string when it succeeds and a description otherwise; a
    // failure in initTestCase stops the whole run with that text.
    const QString problem = PanelTestLook::apply();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_zoDoubleSpinBox::selectionHighlightsDownToDigit()
{
    // Range 0..150 pads 12.345 with one leading blank to the width of 150, giving " 12.345".
    // Resolution 1 selects from the start through the tenths digit, " 12.3", and leaves the caret
    // after it at 5.
    EntryFixture f(0, 150, 3, 0.001, 12.345);
    f.box.setCursorResolution(1);
    QCOMPARE(f.edit()->text(), QString(" 12.345"));
    QCOMPARE(f.selected(), QString(" 12.3"));
    QCOMPARE(f.caret(), 5);

    // Left moves one digit coarser, from tenths (1) to units (0), so the selection shrinks to "
    // 12".
    QTest::keyClick(&f.box, Qt::Key_Left);
    QCOMPARE(f.selected(), QString(" 12"));
    QCOMPARE(f.box.cursorResolution(), 0);

    // The caller's prefix stays in front of the filler blanks and out of the selection.
    f.box.setPrefix("I=");
    // Resolution 2 selects through the hundredths, " 12.34", counted after the prefix "I=".
    f.box.setCursorResolution(2);
    QCOMPARE(f.edit()->text(), QString("I= 12.345"));
    QCOMPARE(f.selected(), QString(" 12.34"));
}

void tst_zoDoubleSpinBox::leftRightStopAtEnds_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("selected");

    // Maximum 150: the hundreds digit leads and is not selectable, the tens digit is the
    // coarsest; the last decimal is the finest.
    QTest::newRow("left to tens") << 3 << int(Qt::Key_Left) << 4 << -1 << " 1";
    // Resolution numbering: -1 is tens, 0 units and 1 to 3 the decimals. Four Left presses from 3
    // go 3, 2, 1, 0, -1, and a further Left at -1 changes nothing; the tens selection " 1"
    // includes the filler blank.
    QTest::newRow("left stays at tens") << -1 << int(Qt::Key_Left) << 1 << -1 << " 1";
    // Four Right presses from -1 go 0, 1, 2, 3 and select the whole text; more presses stay at 3.
    QTest::newRow("right to last decimal") << -1 << int(Qt::Key_Right) << 4 << 3 << " 12.345";
    QTest::newRow("right stays at last decimal") << 3 << int(Qt::Key_Right) << 2 << 3 << " 12.345";
}

// Each row starts at a set resolution and presses one key a number of times, then checks where the
// resolution stopped and what is selected.
void tst_zoDoubleSpinBox::leftRightStopAtEnds()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, presses);
    QFETCH(int, expected);
    QFETCH(QString, selected);

    EntryFixture f(0, 150, 3, 0.001, 12.345);
    f.box.setCursorResolution(start);
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(&f.box, Qt::Key(key));
    QCOMPARE(f.box.cursorResolution(), expected);
    QCOMPARE(f.selected(), selected);
}

void tst_zoDoubleSpinBox::stepsTheSelectedDigit_data()
{
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("digit");
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("selected");

    // At resolution 1 a step moves by 0.1, so 12.345 becomes 12.445; at 0 it moves by 1, to
    // 11.345.
    QTest::newRow("tenths up") << 0.001 << 12.345 << 1 << int(Qt::Key_Up) << 12.445 << " 12.4";
    QTest::newRow("units down") << 0.001 << 12.345 << 0 << int(Qt::Key_Down) << 11.345 << " 11";
    // At the tens digit 145 + 10 = 155 is clamped to 150. That shows as "150.000" with no filler,
    // so the selection "15" has no blank.
    QTest::newRow("tens from 145 bounded")
        << 0.001 << 145.0 << -1 << int(Qt::Key_Up) << 150.0 << "15";
    // 5 − 10 is clamped to 0, and zero shows blanks in both the hundreds and tens places, so the
    // tens selection is two blanks.
    QTest::newRow("tens down bounded at 0")
        << 0.001 << 5.0 << -1 << int(Qt::Key_Down) << 0.0 << "  ";
    // At the last decimal the step is the single step rather than 0.001: 12.345 + 0.005 = 12.35,
    // shown as " 12.350".
    QTest::newRow("last decimal by the step")
        << 0.005 << 12.345 << 3 << int(Qt::Key_Up) << 12.35 << " 12.350";
}

void tst_zoDoubleSpinBox::stepsTheSelectedDigit()
{
    QFETCH(double, step);
    QFETCH(double, start);
    QFETCH(int, digit);
    QFETCH(int, key);
    QFETCH(double, expected);
    QFETCH(QString, selected);

    EntryFixture f(0, 150, 3, step, start);
    f.box.setCursorResolution(digit);
    // The spy starts after setup, so only the key's own step counts: one valuePrefixChanged
    // carrying the new base value, with the resolution kept and the selection reapplied to the new
    // text.
    QSignalSpy reported(&f.box, &zoDoubleSpinBox::valuePrefixChanged);
    QTest::keyClick(&f.box, Qt::Key(key));
    QCOMPARE(f.box.value(), expected);
    QCOMPARE(reported.count(), 1);
    QCOMPARE(reported.at(0).at(0).toDouble(), expected);
    QCOMPARE(f.box.cursorResolution(), digit);
    QCOMPARE(f.selected(), selected);
}

void tst_zoDoubleSpinBox::stepAtLimitIsBoundedAndLeavesNothingArmed()
{
    // Zero decimals, step 1, value at the maximum. At the tens digit, Up is not taken and does not
    // wrap to the minimum, so nothing is reported.
    EntryFixture f(0, 150, 0, 1, 150);
    f.box.setCursorResolution(-1);
    QSignalSpy reported(&f.box, &zoDoubleSpinBox::valuePrefixChanged);
    QTest::keyClick(&f.box, Qt::Key_Up); // no wrap-around
    QCOMPARE(f.box.value(), 150.0);
    QCOMPARE(reported.count(), 0);

    // An update from the engine after the idle step is not reported as the operator's entry.
    f.box.setValue(100);
    QCOMPARE(reported.count(), 0);
    // Down at tens from 100 gives 90, the single report.
    QTest::keyClick(&f.box, Qt::Key_Down);
    QCOMPARE(reported.count(), 1);
    QCOMPARE(reported.at(0).at(0).toDouble(), 90.0);
}

void tst_zoDoubleSpinBox::keyFilterPattern_data()
{
    QTest::addColumn<QString>("siPrefix");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("pattern");

    // Pattern parts: leading blanks, integer digits, the separator, up to decimals − 1 digits, a
    // class for the last decimal taken from the step, then one optional non-digit. Step 0.005
    // admits 0 or 5 as the last digit, 0.002 the even digits and 0.001 any digit.
    QTest::newRow("step 0.005") << "" << 3 << 0.005 << "\\s*\\d*.\\d{0,2}[0,5]?\\D?";
    QTest::newRow("step 0.002") << "" << 3 << 0.002 << "\\s*\\d*.\\d{0,2}[0,2,4,6,8]?\\D?";
    QTest::newRow("step 0.001") << "" << 3 << 0.001 << "\\s*\\d*.\\d{0,2}[0-9]?\\D?";
    // A step coarser than the last decimal, 0.01 at 3 decimals, still admits any digit there.
    QTest::newRow("step 0.01 at 3 decimals") << "" << 3 << 0.01 << "\\s*\\d*.\\d{0,2}[0-9]?\\D?";
    // No decimals gives no fractional digits and no last-digit class; 6 decimals gives up to 5
    // digits before the class.
    QTest::newRow("no decimals") << "" << 0 << 1.0 << "\\s*\\d*.\\d{0,0}\\D?";
    QTest::newRow("6 decimals") << "" << 6 << 0.000001 << "\\s*\\d*.\\d{0,5}[0-9]?\\D?";
    // 5 uA in mA is 0.005 up to rounding noise.
    QTest::newRow("milli, 5e-6 A") << "m" << 3 << 5e-6 << "\\s*\\d*.\\d{0,2}[0,5]?\\D?";
}

void tst_zoDoubleSpinBox::keyFilterPattern()
{
    QFETCH(QString, siPrefix);
    QFETCH(int, decimals);
    QFETCH(double, step);
    QFETCH(QString, pattern);

    zoDoubleSpinBox box;
    box.setDecimals(decimals);
    // The prefix is set before the step, which is given in base units: in the milli row 5e-6 A
    // must read as 0.005 mA to give the 0-or-5 class.
    box.setSiPrefix(siPrefix);
    box.setSingleStep(step);
    QCOMPARE(box.regPattern(), pattern);
}

void tst_zoDoubleSpinBox::keyFilterDropsMisfits()
{
    // With step 0.005, typed keys are checked against the 0-or-5 pattern; 12.35 shows as "
    // 12.350".
    EntryFixture f(0, 150, 3, 0.005, 12.35);
    f.box.setCursorResolution(3);
    QTest::keyClick(&f.box, Qt::Key_End); // no selection: every key is filtered
    QCOMPARE(f.edit()->text(), QString(" 12.350"));

    // " 12.3501" would need a fourth decimal, which the pattern cannot match, so the text stays.
    QTest::keyClick(&f.box, Qt::Key_1); // a fourth decimal
    QCOMPARE(f.edit()->text(), QString(" 12.350"));

    // Backspace removes the trailing 0, leaving two decimals so that a last decimal can be typed.
    QTest::keyClick(&f.box, Qt::Key_Backspace);
    QCOMPARE(f.edit()->text(), QString(" 12.35"));
    QTest::keyClick(&f.box, Qt::Key_3); // the last decimal steps by 5
    QCOMPARE(f.edit()->text(), QString(" 12.35"));
    // " 12.355" ends in 5, which the class admits.
    QTest::keyClick(&f.box, Qt::Key_5);
    QCOMPARE(f.edit()->text(), QString(" 12.355"));
}

void tst_zoDoubleSpinBox::escapeRestoresStoredValue()
{
    // Resolution 0 selects " 12", so typed digits replace the integer part.
    EntryFixture f(0, 150, 3, 0.001, 12.345);
    f.box.setCursorResolution(0);
    QSignalSpy reported(&f.box, &zoDoubleSpinBox::valuePrefixChanged);
    QTest::keyClicks(&f.box, "99"); // replaces " 12" while typing
    // Typing changes the value but reports nothing.
    QCOMPARE(f.box.value(), 99.345);
    QCOMPARE(reported.count(), 0);

    // Escape restores the stored value and reports it once.
    QTest::keyClick(&f.box, Qt::Key_Escape);
    QCOMPARE(f.box.value(), 12.345);
    QCOMPARE(reported.count(), 1);
    QCOMPARE(reported.at(0).at(0).toDouble(), 12.345);
}

void tst_zoDoubleSpinBox::returnCommitsInBaseUnits()
{
    // One decimal with prefix m shows the range 0..1 A as 0..1000 mA, the step 0.0001 A as 0.1 mA
    // and 0.5 A as 500.0.
    zoDoubleSpinBox box;
    box.setDecimals(1);
    box.setSiPrefix("m");
    box.setRange(0, 1);
    box.setSingleStep(0.0001);
    box.setSuffix("m"); // Return's own "\r" must not count as typed after it
    box.setValue(0.5);
    box.show();
    box.setFocus(Qt::OtherFocusReason);
    // Resolution -2 selects through the hundreds digit, so typing 7 turns 500.0 into 700.0 mA.
    box.setCursorResolution(-2);
    QSignalSpy reported(&box, &zoDoubleSpinBox::valuePrefixChanged);
    QTest::keyClicks(&box, "7");
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(reported.count(), 1);
    // Return reports the entry in base units: 700.0 mA is 0.7 A.
    QCOMPARE(reported.at(0).at(0).toDouble(), 0.7);

    // The committed value is what Escape restores from now on.
    QTest::keyClick(&box, Qt::Key_End);
    // Dropping the last character and pressing Escape goes back to 0.7, not the initial 0.5.
    QTest::keyClick(&box, Qt::Key_Backspace);
    QTest::keyClick(&box, Qt::Key_Escape);
    QCOMPARE(box.value(), 0.7);
}

void tst_zoDoubleSpinBox::focusLossCommitsOnlyAChangedNumber_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<double>>("reported");

    // A remote setting finer than the entry's two decimals, or outside what it shows, must
    // survive the focus passing through.
    QTest::newRow("finer than shown") << 82.505 << QString() << QList<double>();
    QTest::newRow("below the minimum") << -1.0 << QString() << QList<double>();
    // Typing 7 over the selected integer part keeps the shown decimals, so focus loss commits 7.5
    // once.
    QTest::newRow("typed over") << 82.505 << QString("7") << QList<double> { 7.5 };
}

void tst_zoDoubleSpinBox::focusLossCommitsOnlyAChangedNumber()
{
    QFETCH(double, stored);
    QFETCH(QString, typed);
    QFETCH(QList<double>, reported);

    // A real window with a second widget lets the focus leave the box; both children are owned by
    // the window and deleted with it.
    QWidget window;
    auto *box = new zoDoubleSpinBox(&window);
    auto *next = new QLineEdit(&window);
    box->setDecimals(2);
    box->setRange(0, 150);
    box->setSingleStep(0.01);
    box->setValue(stored);
    window.show();
    QApplication::setActiveWindow(&window);
    // Waiting for activation lets setFocus take effect, which hasFocus confirms before keys are
    // sent.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus(Qt::OtherFocusReason);
    QVERIFY(box->hasFocus());
    box->setCursorResolution(0);
    QSignalSpy spy(box, &zoDoubleSpinBox::valuePrefixChanged);
    QTest::keyClicks(box, typed);
    // Moving the focus to the line edit is the focus loss under test.
    next->setFocus(Qt::TabFocusReason);
    QVERIFY(!box->hasFocus());

    // Reports are collected in order and compared as a list, so both a missing and an extra report
    // fail.
    QList<double> values;
    for (const QList<QVariant> &args : spy)
        values << args.at(0).toDouble();
    QCOMPARE(values, reported);
}

void tst_zoDoubleSpinBox::siPrefixScalesShownNumber_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<double>("factor");

    // Each factor is what the prefix multiplies a shown number by: "u" and the Greek micro sign
    // both mean 1e-6, and an unknown letter scales by 1.
    QTest::newRow("n") << "n" << 1e-9;
    QTest::newRow("u") << "u" << 1e-6;
    QTest::newRow("micro sign") << "\u03bc" << 1e-6;
    QTest::newRow("m") << "m" << 1e-3;
    QTest::newRow("none") << "" << 1.0;
    QTest::newRow("k") << "k" << 1e3;
    QTest::newRow("M") << "M" << 1e6;
    QTest::newRow("G") << "G" << 1e9;
    QTest::newRow("unknown x") << "x" << 1.0;
}

void tst_zoDoubleSpinBox::siPrefixScalesShownNumber()
{
    QFETCH(QString, prefix);
    QFETCH(double, factor);

    zoDoubleSpinBox box;
    box.setDecimals(3);
    box.setSiPrefix(prefix);
    box.setRange(0, 1000 * factor);
    box.setValue(500 * factor);
    // The qualified QDoubleSpinBox calls read the shown, scaled numbers, while box.value() returns
    // base units: 500 * factor in base units shows as 500.
    QCOMPARE(box.QDoubleSpinBox::value(), 500.0);
    QCOMPARE(box.QDoubleSpinBox::maximum(), 1000.0);
    QCOMPARE(box.value(), 500 * factor);

    // A prefix changed later re-shows the stored value; the range stays as converted.
    box.setValue(250 * factor);
    box.setSiPrefix("");
    // Without a prefix, the stored base value shows rounded to 3 decimals and clamped to the kept
    // maximum of 1000: for k, 250000 becomes 1000; for n, 2.5e-7 rounds to 0.
    QCOMPARE(box.QDoubleSpinBox::value(), qMin(1000.0, std::round(250 * factor * 1000) / 1000));
    QCOMPARE(box.QDoubleSpinBox::maximum(), 1000.0);
}

void tst_zoDoubleSpinBox::widerThanMaximumSelectsTheRightDigit()
{
    // "-150.000" is one character wider than the maximum's "150.000": no filler, and the
    // selection still ends at the selected digit.
    EntryFixture f(-150, 150, 3, 0.001, -150);
    // Resolution 1 selects through the tenths, "-150.0", with the minus sign inside the selection.
    f.box.setCursorResolution(1);
    QCOMPARE(f.edit()->text(), QString("-150.000"));
    QCOMPARE(f.selected(), QString("-150.0"));
    QTest::keyClick(&f.box, Qt::Key_Left);
    QCOMPARE(f.selected(), QString("-150"));
}

void tst_zoDoubleSpinBox::boundValueConfiguresWidget()
{
    // 0 .. 0.15 A: step 5e-6, prefix "m", 3 shown decimals.
    BoundValue current;
    current.setLimits(0, 0.15);
    current.m_scale = 150000;
    int power = BoundValueBase::PowerUnset;
    // The test requires calculation to return 0 before the widget is configured.
    QCOMPARE(current.calculation(&power), 0);

    zoDoubleSpinBox box;
    // Configuring with 0 sets prefix m, 3 decimals, resolution 3 and suffix m. It also sets a
    // shown maximum of 150 (0.15 A in mA) and a shown step of 0.005, giving the same key pattern
    // as the milli row of keyFilterPattern.
    current.setBoundValueWidget(&box, 0);
    QCOMPARE(box.siPrefix(), QString("m"));
    QCOMPARE(box.decimals(), 3);
    QCOMPARE(box.cursorResolution(), 3);
    QCOMPARE(box.suffix(), QString("m"));
    QCOMPARE(box.QDoubleSpinBox::maximum(), 150.0);
    QCOMPARE(box.QDoubleSpinBox::singleStep(), 0.005);
    QCOMPARE(box.regPattern(), QString("\\s*\\d*.\\d{0,2}[0,5]?\\D?"));
    box.setValue(0.0123);
    // Right after setValue the text has no filler blank; setting a resolution adds it, giving "
    // 12.300m".
    QCOMPARE(box.text(), QString("12.300m"));
    box.setCursorResolution(1);
    QCOMPARE(box.text(), QString(" 12.300m"));

    zoDoubleSpinBox coarse;
    // Passing -1 instead of 0 gives one decimal fewer and a shown step of 0.01.
    current.setBoundValueWidget(&coarse, -1);
    QCOMPARE(coarse.decimals(), 2);
    QCOMPARE(coarse.QDoubleSpinBox::singleStep(), 0.01);
}

// QTEST_MAIN creates the QApplication and runs the private slots in declared order, each test once
// per row of its _data function.
QTEST_MAIN(tst_zoDoubleSpinBox)
#include "tst_zoDoubleSpinBox.moc"
