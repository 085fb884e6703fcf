/*
 * Checks the soft-key columns of two program pages. The selection page must show five labelled
 * keys on F1 to F5, all enabled, with only the first checkable. The export page must show its
 * labels and shortcuts, a blank disabled fourth key, and a column that stays fixed at the top at
 * two page heights. Each test shows a page with softkeytest::show and reads its keys in column
 * order with softkeytest::column. initTestCase applies the panel look first and fails if that
 * reports a problem.
 */
#include "gui/program/ProgramKeyPages.h"
#include "gui/toolkit/FuncButton.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/SoftKeyColumn.h"
#include "tests/support/WidgetFitCheck.h"

#include <QLayout>
#include <QtTest>

class tst_ProgramKeyPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void selectionKeys();
    void exportKeysSitLowerAtTheirHeight();
};

void tst_ProgramKeyPages::initTestCase()
{
    const QString problem = PanelTestLook::apply();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_ProgramKeyPages::selectionKeys()
{
    FuncProg page;
    softkeytest::show(&page);
    const QList<FuncButton *> keys = softkeytest::column(&page);
    const QStringList texts { "Select", "Rename", "Create", "Sub", "Delete..." };
    QCOMPARE(keys.size(), texts.size());
    for (int i = 0; i < keys.size(); ++i) {
        QCOMPARE(keys[i]->text(), texts[i]);
        // Qt::Key_F1 to Key_F5 are consecutive codes, so key i expects F(1+i); for example i = 2
        // gives Key_F3 for "Create".
        QCOMPARE(keys[i]->shortcut(), QKeySequence(Qt::Key_F1 + i));
        // Only the first key, Select, toggles; the other four are plain push keys.
        QCOMPARE(keys[i]->isCheckable(), i == 0);
        QVERIFY(keys[i]->isEnabled());
    }
}

void tst_ProgramKeyPages::exportKeysSitLowerAtTheirHeight()
{
    FuncProgExport page;
    softkeytest::show(&page);
    const QList<FuncButton *> keys = softkeytest::column(&page);
    QCOMPARE(keys.size(), 5);
    QCOMPARE(keys[4]->text(), QString::fromUtf8("USB\u21d4\nInternal "));
    QCOMPARE(keys[4]->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(keys[2]->text(), QStringLiteral("Over\nwrite..."));
    QCOMPARE(keys[2]->shortcut(), QKeySequence(Qt::Key_F3));
    QVERIFY(!keys[3]->isEnabled());
    QVERIFY(keys[3]->text().isEmpty());
    // Taller than the keys need: they start 5 pixels down and the rest stays empty below.
    page.resize(62, 300);
    // Lets the layout apply the resize before any geometry is read.
    QCoreApplication::processEvents();
    QCOMPARE(keys[0]->y(), 5);
    QCOMPARE(keys[4]->height(), 38);
    // Keys keep their 38-pixel height instead of stretching, so the extra height stays empty below
    // the last key.
    QVERIFY(keys[4]->geometry().bottom() < 260);
    // At the page's height on the panel the last key still lies inside it.
    page.resize(62, 215);
    QCoreApplication::processEvents();
    QCOMPARE(keys[4]->height(), 38);
    // Reports each child that falls outside the 62 by 215 rectangle; an empty list means
    // everything fits.
    const QStringList problems = WidgetFitCheck::check(&page, QRect(0, 0, 62, 215));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_ProgramKeyPages)
#include "tst_ProgramKeyPages.moc"
