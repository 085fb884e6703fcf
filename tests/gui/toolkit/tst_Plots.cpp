/*
 * Checks that Plots gives each header after the time column its own Plot, stopping at the first
 * empty header. It also checks which signals Plots sends for each kind of model change. Appending
 * a row inside every extreme sends dataUpdated. A row that moves an extreme sends
 * autoScaleUpdated. An insertion that is not at the end, a removal, an edit or a reset sends
 * refreshed, after autoScaleUpdated when an extreme moved. Table builds the model and Recorder
 * logs the signal names in the order they arrive.
 */
#include "gui/toolkit/Plot.h"
#include "gui/toolkit/Plots.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

namespace {

// A logger-shaped table: time in column 0, then the given headers.
struct Table
{
    // The model starts with no rows and one column per header, so the default headers leave column
    // 1 as the only plotted one.
    explicit Table(const QStringList &headers = { "ETime[s]", "Current[A]" })
        : model(0, headers.size())
    {
        model.setHorizontalHeaderLabels(headers);
    }
    // Inserting at rowCount() is an append, while insertRow with a smaller row is an insertion in
    // the middle; the tests rely on these two paths sending different signals.
    void addRow(double x, double y) { insertRow(model.rowCount(), x, y); }
    void insertRow(int row, double x, double y)
    {
        // Each row fills only columns 0 and 1, as text, so the plots must parse the numbers back
        // out of the item text.
        model.insertRow(
            row, { new QStandardItem(QString::number(x)), new QStandardItem(QString::number(y)) });
    }
    QStandardItemModel model;
};

// Records the container's signals in order.
struct Recorder
{
    explicit Recorder(Plots &plots)
    {
        QObject::connect(&plots, &Plots::refreshed, [this] {
            seen << "refreshed";
        });
        QObject::connect(&plots, &Plots::autoScaleUpdated, [this] {
            seen << "autoScaleUpdated";
        });
        QObject::connect(&plots, &Plots::dataUpdated, [this] {
            seen << "dataUpdated";
        });
    }
    // Returns the names seen since the last call and empties the list, so each check sees only the
    // signals from the step just before it.
    QStringList take() { return std::exchange(seen, {}); }
    QStringList seen;
};

} // namespace

class tst_Plots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plotsPerHeader_data();
    void plotsPerHeader();
    void followsRows();
    void removalRecomputesExtremes();
    void resetAndDataChange();
    void rowsAlreadyThereCount();
    void plotExtremesAndAppend();
};

void tst_Plots::plotsPerHeader_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QList<int>>("columns");
    QTest::newRow("logger table") << QStringList {
        "ETime[s]", "Current[A]", "Voltage[V]", "Power[W]", "Capacity[Ah]", "Energy[Wh]"
    } << QList<int> { 1, 2, 3, 4, 5 };
    // The empty third header ends the plotted columns, so Power[W] after it gets no plot; a
    // time-only table gets none at all.
    QTest::newRow("empty header stops")
        << QStringList { "ETime[s]", "Current[A]", "", "Power[W]" } << QList<int> { 1 };
    QTest::newRow("time only") << QStringList { "ETime[s]" } << QList<int> {};
}

void tst_Plots::plotsPerHeader()
{
    QFETCH(QStringList, headers);
    QFETCH(QList<int>, columns);
    Table table(headers);
    Plots plots;
    plots.setModel(&table.model);
    // The column map's keys are the plotted columns in ascending order; column 0 is time and has
    // no Plot.
    QCOMPARE(plots.columnMap().keys(), columns);
    for (int column : columns)
        QCOMPARE(plots.plot(column)->column(), column);
    QVERIFY(!plots.plot(0));
}

void tst_Plots::followsRows()
{
    Table table;
    Plots plots;
    plots.setModel(&table.model);
    Recorder recorder(plots);
    const Plot *plot = plots.plot(1);

    // The first point replaces the empty extremes, and the second moves maxX to 10 and minY to 1,
    // so each sends autoScaleUpdated alone.
    table.addRow(0, 5);
    QCOMPARE(recorder.take(), QStringList { "autoScaleUpdated" });
    table.addRow(10, 1);
    QCOMPARE(recorder.take(), QStringList { "autoScaleUpdated" });
    // With x in 0..10 and y in 1..5, the point (5, 3) leaves every extreme as it was.
    table.addRow(5, 3); // inside every extreme
    QCOMPARE(recorder.take(), QStringList { "dataUpdated" });
    QCOMPARE(plot->maxX(), 10.0);
    QCOMPARE(plot->minY(), 1.0);

    // (2, 2) lies inside the extremes but lands at row 0, so only refreshed; (2, 9) at row 1
    // raises maxY from 5 to 9 as well.
    table.insertRow(0, 2, 2); // not at the end
    QCOMPARE(recorder.take(), QStringList { "refreshed" });
    table.insertRow(1, 2, 9);
    QCOMPARE(recorder.take(), (QStringList { "autoScaleUpdated", "refreshed" }));
    QCOMPARE(plot->maxY(), 9.0);
}

void tst_Plots::removalRecomputesExtremes()
{
    Table table;
    Plots plots;
    plots.setModel(&table.model);
    table.addRow(0, 1);
    table.addRow(1, 7);
    table.addRow(2, 3);
    table.addRow(3, 0);
    Recorder recorder(plots);
    const Plot *plot = plots.plot(1);

    // Row 2 holds (2, 3), which is no extreme, so maxY stays 7. Removing row 1, which holds (1,
    // 7), leaves (0, 1) and (3, 0), so maxY drops to 1 and maxX stays 3.
    table.model.removeRow(2); // inner point
    QCOMPARE(recorder.take(), QStringList { "refreshed" });
    QCOMPARE(plot->maxY(), 7.0);
    table.model.removeRow(1); // holds the maximum
    QCOMPARE(recorder.take(), (QStringList { "autoScaleUpdated", "refreshed" }));
    QCOMPARE(plot->maxY(), 1.0);
    QCOMPARE(plot->maxX(), 3.0);
    QVERIFY(!plot->recalcNeeded());
}

void tst_Plots::resetAndDataChange()
{
    Table table;
    Plots plots;
    plots.setModel(&table.model);
    table.addRow(0, 1);
    table.addRow(4, 2);
    Recorder recorder(plots);
    Plot *plot = plots.plot(1);

    // Editing a cell counts like a removal: raising y from 2 to 8 moves maxY, and the plot
    // redraws.
    table.model.item(1, 1)->setText("8");
    QCOMPARE(recorder.take(), (QStringList { "autoScaleUpdated", "refreshed" }));
    QCOMPARE(plot->maxY(), 8.0);
    // With the text read as 0, the points are (0, 1) and (4, 0), which gives minY 0 and maxY 1.
    table.model.item(1, 1)->setText("not a number"); // counts as 0
    recorder.take();
    QCOMPARE(plot->minY(), 0.0);
    QCOMPARE(plot->maxY(), 1.0);

    // A reset puts the drawn row back to 0 and the extremes back to the empty sentinels, with maxX
    // at -DBL_MAX and minY at DBL_MAX.
    plot->setDrawnRow(1);
    table.model.clear();
    QCOMPARE(recorder.take(), (QStringList { "autoScaleUpdated", "refreshed" }));
    QCOMPARE(plot->drawnRow(), 0);
    QCOMPARE(plot->maxX(), -DBL_MAX);
    QCOMPARE(plot->minY(), DBL_MAX);
}

void tst_Plots::rowsAlreadyThereCount()
{
    // A table with rows before it is plotted (the arbitrary I-V table), then replaced whole.
    struct Replaceable : QStandardItemModel
    {
        // The reset signals go out unblocked, but every row signal between them is blocked, so
        // Plots learns of the new rows only through the reset.
        void replace(const QList<QPointF> &rows)
        {
            beginResetModel();
            blockSignals(true);
            removeRows(0, rowCount());
            for (const QPointF &p : rows)
                appendRow({ new QStandardItem(QString::number(p.x())),
                    new QStandardItem(QString::number(p.y())) });
            blockSignals(false);
            endResetModel();
        }
    } table;
    table.setHorizontalHeaderLabels({ "Voltage", "Current" });
    // These rows exist before setModel, so setModel itself must read them: maxX 4 and maxY 6.
    table.replace({ { 0, 1 }, { 4, 6 } });
    Plots plots;
    plots.setModel(&table);
    Plot *plot = plots.plot(1);
    QCOMPARE(plot->maxX(), 4.0);
    QCOMPARE(plot->maxY(), 6.0);

    Recorder recorder(plots);
    // After the reset the points are (0,0), (2,3) and (9,2), which gives maxX 9, maxY 3 and minY
    // 0.
    table.replace({ { 0, 0 }, { 2, 3 }, { 9, 2 } });
    QCOMPARE(recorder.take(), (QStringList { "autoScaleUpdated", "refreshed" }));
    QCOMPARE(plot->maxX(), 9.0);
    QCOMPARE(plot->maxY(), 3.0);
    QCOMPARE(plot->minY(), 0.0);
}

void tst_Plots::plotExtremesAndAppend()
{
    // A standalone Plot for column 1, with no parent and no model.
    Plot plot(1, nullptr);
    QSignalSpy rescale(&plot, &Plot::autoScaleUpdated);
    QSignalSpy data(&plot, &Plot::dataUpdated);
    QSignalSpy refresh(&plot, &Plot::refreshed);
    // The first point and the batch that widens both axes to 0..2 each send one autoScaleUpdated;
    // (1.5, 1.5) falls inside, so it sends dataUpdated.
    plot.append(QPointF(1, 1));
    plot.append(QVector<QPointF> { { 0, 0 }, { 2, 2 } });
    plot.append(QPointF(1.5, 1.5));
    QCOMPARE(rescale.count(), 2);
    QCOMPARE(data.count(), 1);
    // These three setters send no refreshed here, while changing the width to 2.0 sends one.
    plot.setLineWidth(1.0);
    plot.setLineColor(Qt::red);
    plot.setVisble(true);
    QCOMPARE(refresh.count(), 0);
    plot.setLineWidth(2.0);
    QCOMPARE(refresh.count(), 1);
    // clear() puts the extremes back to the empty sentinel, DBL_MAX for minX.
    plot.clear();
    QCOMPARE(plot.minX(), DBL_MAX);
}

QTEST_GUILESS_MAIN(tst_Plots)
#include "tst_Plots.moc"
