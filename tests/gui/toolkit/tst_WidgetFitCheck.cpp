#include "tests/support/PanelTestLook.h"
#include "tests/support/WidgetFitCheck.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

// The clipped-text check on a table wider than its view: what the view's edge cuts is a fault
// only where the operator cannot scroll to it, and a column too narrow for its own text is one
// everywhere.
class tst_WidgetFitCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tableCutAtItsEdge_data();
    void tableCutAtItsEdge();
};

void tst_WidgetFitCheck::initTestCase()
{
    const QString problem = PanelTestLook::apply();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_WidgetFitCheck::tableCutAtItsEdge_data()
{
    QTest::addColumn<Qt::ScrollBarPolicy>("bar");
    QTest::addColumn<int>("firstWidth");
    QTest::addColumn<QString>("finding"); // a part of the one finding expected, or empty

    QTest::newRow("scrolled") << Qt::ScrollBarAsNeeded << 90 << QString();
    QTest::newRow("no scroll bar") << Qt::ScrollBarAlwaysOff << 90 << QStringLiteral("section 2");
    QTest::newRow("scrolled, column too narrow")
        << Qt::ScrollBarAsNeeded << 20 << QStringLiteral("section 0");
}

void tst_WidgetFitCheck::tableCutAtItsEdge()
{
    QFETCH(Qt::ScrollBarPolicy, bar);
    QFETCH(int, firstWidth);
    QFETCH(QString, finding);

    QStandardItemModel model(2, 5);
    for (int column = 0; column < model.columnCount(); ++column) {
        model.setHorizontalHeaderItem(column, new QStandardItem(QStringLiteral("Energy[Wh]")));
        for (int row = 0; row < model.rowCount(); ++row)
            model.setItem(row, column, new QStandardItem(QStringLiteral("1")));
    }
    QTableView view;
    view.setModel(&model);
    view.setHorizontalScrollBarPolicy(bar);
    view.setTextElideMode(Qt::ElideNone);
    view.horizontalHeader()->setMinimumSectionSize(10);
    for (int column = 0; column < model.columnCount(); ++column)
        view.setColumnWidth(column, 90);
    view.setColumnWidth(0, firstWidth);
    view.setFixedSize(220, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QStringList problems = WidgetFitCheck::check(&view, QRect(0, 0, 220, 120));
    if (finding.isEmpty()) {
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains(finding), qPrintable(problems.first()));
    }
}

QTEST_MAIN(tst_WidgetFitCheck)
#include "tst_WidgetFitCheck.moc"
