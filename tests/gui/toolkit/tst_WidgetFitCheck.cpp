#include "tests/support/PanelTestLook.h"
#include "tests/support/WidgetFitCheck.h"

#include "gui/toolkit/Axis.h"
#include "gui/toolkit/Graph.h"
#include "gui/toolkit/Plot.h"
#include "gui/toolkit/Plots.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

// The clipped-text check on a table wider than its view: what the view's edge cuts is a fault
// where the operator cannot scroll to it; where the operator can, the columns the view opens on
// may end in a cut one but not cut through its heading (the letters left read as a heading of
// their own), and scrolled on the edges fall where the operator put them; a column too narrow
// for its own text is a fault everywhere.
class tst_WidgetFitCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tableCutAtItsEdge_data();
    void tableCutAtItsEdge();
    void labelBesideABox_data();
    void labelBesideABox();
    void chartKeepsItsEndLabels();
    void paintedLabels_data();
    void paintedLabels();
};

namespace {

// No finding when finding is empty, else one that holds it.
void verifyFinding(const QStringList &problems, const QString &finding)
{
    if (finding.isEmpty()) {
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains(finding), qPrintable(problems.first()));
    }
}

} // namespace

void tst_WidgetFitCheck::initTestCase()
{
    const QString problem = PanelTestLook::apply();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_WidgetFitCheck::tableCutAtItsEdge_data()
{
    QTest::addColumn<Qt::ScrollBarPolicy>("bar");
    QTest::addColumn<int>("firstWidth");
    QTest::addColumn<int>("scrolledBy"); // columns
    QTest::addColumn<QString>("finding"); // a part of the one finding expected, or empty

    // The view shows about 206 px of the columns: with the first 90 px wide, the third heading
    // (centred in 90 px) is cut; with it 110 px wide, the edge cuts only the third's margin.
    QTest::newRow("scrolled, edge in a margin") << Qt::ScrollBarAsNeeded << 110 << 0 << QString();
    QTest::newRow("scrolled, edge through a heading")
        << Qt::ScrollBarAsNeeded << 90 << 0 << QStringLiteral("section 2 \"Energy[Wh]\" cut");
    QTest::newRow("scrolled on, edge through a heading")
        << Qt::ScrollBarAsNeeded << 90 << 1 << QString();
    QTest::newRow("no scroll bar")
        << Qt::ScrollBarAlwaysOff << 90 << 0 << QStringLiteral("section 2");
    QTest::newRow("scrolled, column too narrow")
        << Qt::ScrollBarAsNeeded << 20 << 0 << QStringLiteral("section 0");
}

void tst_WidgetFitCheck::tableCutAtItsEdge()
{
    QFETCH(Qt::ScrollBarPolicy, bar);
    QFETCH(int, firstWidth);
    QFETCH(int, scrolledBy);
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
    view.horizontalScrollBar()->setValue(scrolledBy);

    const QStringList problems = WidgetFitCheck::check(&view, QRect(0, 0, 220, 120));
    verifyFinding(problems, finding);
}

void tst_WidgetFitCheck::labelBesideABox_data()
{
    QTest::addColumn<int>("leftMargin"); // of the row
    QTest::addColumn<int>("gap"); // between the label's text and the box
    QTest::addColumn<QString>("finding"); // a part of the one finding expected, or empty

    QTest::newRow("clear") << 4 << 4 << QString();
    QTest::newRow("at the screen's edge") << 0 << 4 << QStringLiteral("left edge");
    QTest::newRow("against the box") << 4 << 0 << QStringLiteral("runs into value");
}

void tst_WidgetFitCheck::labelBesideABox()
{
    QFETCH(int, leftMargin);
    QFETCH(int, gap);
    QFETCH(QString, finding);

    // A caption sized to its text, then a framed field, in a row without spacing.
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    layout->setSpacing(0);
    layout->setContentsMargins(leftMargin, 0, 0, 0);
    auto *caption = new QLabel(QStringLiteral("IP Address Source"), &row);
    caption->setContentsMargins(0, 0, gap, 0);
    auto *value = new QLineEdit(&row);
    value->setObjectName(QStringLiteral("value"));
    layout->addWidget(caption);
    layout->addWidget(value, 1);
    row.setFixedSize(320, 30);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));

    const QStringList problems = WidgetFitCheck::check(&row);
    verifyFinding(problems, finding);
}

void tst_WidgetFitCheck::chartKeepsItsEndLabels()
{
    // A narrow chart of 0..120 whose labels crowd: the inner ones give way, never the ends,
    // and each shows whole inside the chart.
    QStandardItemModel model(0, 2);
    model.setHorizontalHeaderLabels({ QStringLiteral("V"), QStringLiteral("I") });
    Graph graph;
    graph.resize(110, 70);
    graph.setModel(&model);
    graph.setPlot(graph.columnPlots()->plot(1), QSharedPointer<Axis>(new Axis));
    for (int x : { 0, 120 })
        model.appendRow({ new QStandardItem(QString::number(x)), new QStandardItem("1") });
    graph.show();
    QVERIFY(QTest::qWaitForWindowExposed(&graph));

    QStringList shown;
    for (const QVariant &entry : graph.property("axisLabels").toList()) {
        const QVariantMap label = entry.toMap();
        if (!label.value(QStringLiteral("rect")).toRect().isEmpty())
            shown << label.value(QStringLiteral("text")).toString();
    }
    QVERIFY2(shown.contains(QStringLiteral("120")), qPrintable(shown.join(QLatin1Char(' '))));
    QVERIFY2(shown.size() < graph.xAxis()->ticks() + 1 + 5, "no label gave way");
    const QStringList problems = WidgetFitCheck::check(&graph, QRect(-4, -4, 320, 240));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void tst_WidgetFitCheck::paintedLabels_data()
{
    // An axis of three labels in a 120x60 widget: "0" and "10" at its ends, "5" between.
    QTest::addColumn<QString>("lastText");
    QTest::addColumn<QRect>("lastRect");
    QTest::addColumn<QRect>("innerRect");
    QTest::addColumn<QString>("finding"); // a part of the one finding expected, or empty

    const QRect inner(50, 36, 20, 20);
    const QRect last(90, 36, 24, 20);
    QTest::newRow("all shown") << "10" << last << inner << QString();
    QTest::newRow("inner left out") << "10" << last << QRect() << QString();
    QTest::newRow("end left out") << "10" << QRect() << inner << "label \"10\" left out";
    QTest::newRow("end without its text") << "" << last << inner << "has no text";
    QTest::newRow("end past the widget")
        << "10" << last.translated(10, 0) << inner << "label \"10\" cut";
}

void tst_WidgetFitCheck::paintedLabels()
{
    QFETCH(QString, lastText);
    QFETCH(QRect, lastRect);
    QFETCH(QRect, innerRect);
    QFETCH(QString, finding);

    const auto label = [](const QString &text, const QRect &rect, bool end) {
        return QVariantMap { { "text", text }, { "rect", rect }, { "end", end } };
    };
    QWidget chart;
    chart.setFixedSize(120, 60);
    chart.setProperty("axisLabels",
        QVariantList { label("0", QRect(4, 36, 20, 20), true),
            label("5", innerRect, false),
            label(lastText, lastRect, true) });
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));

    const QStringList problems = WidgetFitCheck::check(&chart, QRect(-10, -10, 320, 240));
    verifyFinding(problems, finding);
}

QTEST_MAIN(tst_WidgetFitCheck)
#include "tst_WidgetFitCheck.moc"
