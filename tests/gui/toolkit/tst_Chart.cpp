/*
 * Checks the Chart page built over a DataLogger with the bounds from testBounds(). It covers which
 * page shows first, how the display-item choice hides table columns and readouts, how readouts
 * format in each range, and that the current and voltage traces are drawn at the height of their
 * values. Records enter the logger held, through append, or as rows, through appendWithRow or
 * appendRow. The record model may reach the new row count later, so the tests wait with QTRY. Two
 * cases place the logger in a thread of its own through ThreadedLogger.
 */
#include "engine/DataLogger.h"
#include "gui/toolkit/Axis.h"
#include "gui/toolkit/Chart.h"
#include "gui/toolkit/Graph.h"
#include "gui/toolkit/Plot.h"
#include "gui/toolkit/Plots.h"
#include "gui/toolkit/zoMeasDoubleBox.h"
#include "tests/gui/toolkit/MeasBoundsFixture.h"
#include "tests/support/PanelTestLook.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <memory>

using vek::AcquireTrigger;

// The chart page over a record logger, either in this thread or, as in the front-panel program,
// in a thread of its own.
class tst_Chart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tablePageFirst();
    void displayItemsChooseColumnsAndReadouts();
    void tableOpensOnWholeColumns_data();
    void tableOpensOnWholeColumns();
    void readoutsFollowTheRanges();
    void currentAndVoltageAreDrawn();
    void tracesShowAtTheirValues_data();
    void tracesShowAtTheirValues();
    void rowsFollowALoggerInItsOwnThread();
    void startsFromTheRecordsAlreadyLogged();
};

namespace {

// A logger living in a thread of its own; destroyed there.
struct ThreadedLogger
{
    // The thread starts at once, so the test thread's calls to the logger cross into the logger's
    // event loop.
    ThreadedLogger()
    {
        logger = new DataLogger;
        logger->moveToThread(&thread);
        // Connecting finished to deleteLater makes the logger's deletion run in its own thread as
        // that thread winds down, not in the test thread.
        QObject::connect(&thread, &QThread::finished, logger, &QObject::deleteLater);
        thread.start();
    }
    ~ThreadedLogger()
    {
        // closeCalls() runs while the thread is still live. Then quit and wait let finished fire
        // and the deletion complete before the QThread member is destroyed.
        logger->closeCalls();
        thread.quit();
        thread.wait();
    }

    // Declared before logger. The pointer is never deleted directly; its deletion depends on the
    // finished signal.
    QThread thread;
    DataLogger *logger;
};

} // namespace

void tst_Chart::initTestCase()
{
    // apply() returns an empty string on success, or else the problem, which becomes the failure
    // message.
    const QString problem = PanelTestLook::apply();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_Chart::tablePageFirst()
{
    DataLogger logger;
    Chart chart(nullptr, &logger, testBounds(), nullptr);
    const Ui_Chart *ui = chart.form();
    QCOMPARE(ui->stackedWidget->currentWidget(), ui->table);
    // The table page shows first; onChartChange and onTableChange switch the stacked widget
    // between the two pages.
    chart.onChartChange();
    QCOMPARE(ui->stackedWidget->currentWidget(), ui->chart);
    chart.onTableChange();
    QCOMPARE(ui->stackedWidget->currentWidget(), ui->table);
    // It fits beside the soft-key column of the 320-pixel screen.
    QVERIFY(ui->chart->minimumWidth() <= 320 - 62);
}

void tst_Chart::displayItemsChooseColumnsAndReadouts()
{
    DataLogger logger;
    Chart chart(nullptr, &logger, testBounds(), nullptr);
    const Ui_Chart *ui = chart.form();
    // Everything shows until the first change.
    for (int column = 0; column < DataLogger::ColumnCount; ++column)
        QVERIFY(!ui->tableView->isColumnHidden(column));
    QVERIFY(!ui->ETime->isHidden());
    QVERIFY(!ui->MeasCapacity->isHidden());

    // eTime keeps the elapsed-time and power columns but hides capacity and energy, along with
    // their readouts and unit labels.
    chart.onDisplayItemsChange(AcquireTrigger::eTime);
    QVERIFY(!ui->tableView->isColumnHidden(DataLogger::ETime));
    QVERIFY(!ui->tableView->isColumnHidden(DataLogger::Power));
    QVERIFY(ui->tableView->isColumnHidden(DataLogger::Capacity));
    QVERIFY(ui->tableView->isColumnHidden(DataLogger::Energy));
    QVERIFY(!ui->ETime->isHidden());
    for (QWidget *w : { static_cast<QWidget *>(ui->MeasCapacity),
             static_cast<QWidget *>(ui->CapacityUnit),
             static_cast<QWidget *>(ui->MeasEnergy),
             static_cast<QWidget *>(ui->EnergyUnit) })
        QVERIFY(w->isHidden());

    // energy shows the energy column and hides the capacity column and the elapsed-time readout;
    // the elapsed-time column stays.
    chart.onDisplayItemsChange(AcquireTrigger::energy);
    QVERIFY(ui->ETime->isHidden());
    QVERIFY(ui->tableView->isColumnHidden(DataLogger::Capacity));
    QVERIFY(!ui->tableView->isColumnHidden(DataLogger::Energy));
    QVERIFY(!ui->tableView->isColumnHidden(DataLogger::ETime));
}

void tst_Chart::tableOpensOnWholeColumns_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("items"); // AcquireTrigger::displayItems, 0: none chosen yet

    QTest::newRow("no records, every column") << 0 << 0;
    QTest::newRow("1000 records, every column") << 1000 << 0;
    // The items are stored as an int and turned back into AcquireTrigger::displayItems by the
    // test.
    QTest::newRow("10 records, capacity shown")
        << 10 << int(AcquireTrigger::eTime | AcquireTrigger::capacity);
}

void tst_Chart::tableOpensOnWholeColumns()
{
    QFETCH(int, records);
    QFETCH(int, items);

    // The page beside the soft-key column; the columns are wider together than the table.
    DataLogger logger;
    Chart chart(nullptr, &logger, testBounds(), nullptr);
    // 258 pixels is the 320-pixel screen less the 62-pixel soft-key column.
    chart.resize(258, 150);
    if (items)
        chart.onDisplayItemsChange(AcquireTrigger::displayItems(items));
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    for (int i = 0; i < records; ++i)
        logger.appendWithRow(record(i, 12.0, 0, 0, i), 0);
    const QTableView *view = chart.form()->tableView;
    QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(), records, 30000);
    const QHeaderView *header = view->horizontalHeader();

    // No column straddles the table's edge, where its heading would show cut; none is
    // narrower than its heading.
    const auto straddling = [view, header] {
        const int edge = view->viewport()->width();
        for (int column = 0; column < header->count(); ++column) {
            const int start = header->sectionViewportPosition(column);
            if (!header->isSectionHidden(column) && start < edge
                && start + header->sectionSize(column) > edge)
                return column;
        }
        return -1;
    };
    QTRY_COMPARE_WITH_TIMEOUT(straddling(), -1, 30000);
    // When only whole columns fit, the rest must be reached by scrolling, so a horizontal scroll
    // bar is expected.
    QVERIFY(view->horizontalScrollBar()->isVisible());
    for (int column = 0; column < header->count(); ++column) {
        if (!header->isSectionHidden(column))
            QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                qPrintable(QString::number(column)));
    }
}

void tst_Chart::readoutsFollowTheRanges()
{
    DataLogger logger;
    Chart chart(nullptr, &logger, testBounds(), nullptr);
    const Ui_Chart *ui = chart.form();
    ioc::TRACE_DATA r = record(1.5, 12.0, 0, 0, 61.5);
    // With testBounds(), 1.5 A in current range 0 shows with 4 decimals as 1.5000. An elapsed time
    // of 61.5 s shows as 0:01:01, with its half second dropped.
    chart.onMonitorUpdate(&r);
    QCOMPARE(ui->MeasCurr->text(), QString("1.5000"));
    QCOMPARE(ui->ETime->text(), QString("0:01:01"));
    r = record(0.0123, 12.0, 1, 1);
    // Current range 1 is in mA with 2 decimals, so 0.0123 A × 1000 shows as 12.30 mA. Voltage
    // range 1 has 4 decimals, giving 12.0000.
    chart.onMonitorUpdate(&r);
    QCOMPARE(ui->MeasCurr->text(), QString("12.30"));
    QCOMPARE(ui->CurrUnit->text(), QString("mA"));
    QCOMPARE(ui->MeasVolt->text(), QString("12.0000"));

    r = record(9.9e37, -9.9e37, 1, 1);
    r.capacity = -1.0; // capacity has no lower special text
    // Values of ±9.9e37 show as +Over and -Over.
    chart.onMonitorUpdate(&r);
    QCOMPARE(ui->MeasCurr->text(), QString("+Over"));
    QCOMPARE(ui->MeasVolt->text(), QString("-Over"));
    QCOMPARE(ui->MeasCapacity->text(), QString("-1.000"));
}

void tst_Chart::currentAndVoltageAreDrawn()
{
    DataLogger logger;
    Chart chart(nullptr, &logger, testBounds(), nullptr);
    Graph *graph = chart.form()->plot;
    QCOMPARE(graph->font().pointSize(), 6);
    const struct
    {
        int column;
        QColor colour;
        bool visible;
    } expected[] = {
        { DataLogger::Current, Qt::red, true },
        { DataLogger::Voltage, Qt::green, true },
        { DataLogger::Power, Qt::yellow, false },
        { DataLogger::Capacity, Qt::cyan, false },
        { DataLogger::Energy, Qt::blue, false },
    };
    // There are five plots, one per logged column, each bound to an axis of the same colour and
    // visibility; only current and voltage show at first.
    QCOMPARE(graph->plots()->size(), 5);
    for (const auto &e : expected) {
        Plot *plot = graph->columnPlots()->plot(e.column);
        QVERIFY(plot);
        QCOMPARE(plot->lineColor(), e.colour);
        QCOMPARE(plot->visble(), e.visible);
        const QSharedPointer<Axis> axis = graph->plots()->key(plot);
        QVERIFY(axis);
        QCOMPARE(axis->visble(), e.visible);
        QCOMPARE(axis->lineColor(), e.colour);
    }
    // The base level's Y axes in binding order: current next to the plot, voltage beside it.
    const Axes &axes = graph->shownAxes();
    QCOMPARE(axes.yAxes.size(), 5);
    // Of the five Y axes, only the two for current and voltage are visible.
    QCOMPARE(graph->visibleYAxes(), 2);
    QCOMPARE(axes.yAxes.at(0)->lineColor(), QColor(Qt::red));
    QCOMPARE(axes.yAxes.at(1)->lineColor(), QColor(Qt::green));

    // Hiding the chart axes hides both visible Y axes and the X axis.
    chart.setChartAxisVisible(false);
    QVERIFY(!axes.yAxes.at(0)->visble());
    QVERIFY(!axes.yAxes.at(1)->visble());
    QVERIFY(!graph->xAxis()->visble());
}

void tst_Chart::tracesShowAtTheirValues_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("voltage");
    // A current inside the first range, a voltage above it.
    QTest::newRow("1 A drawn from a 12 V source") << 20 << 1.0 << 11.9;
    // Values that each stand in the middle of a range centred on them.
    QTest::newRow("2 A drawn from a 12 V source") << 20 << 2.0 << 12.0;
    QTest::newRow("one record") << 1 << 2.0 << 12.0;
    // Values a power of ten apart, which stand at the same height of ranges scaled to them.
    QTest::newRow("1.2 A at 12 V (10 ohm)") << 20 << 1.2 << 12.0;
    QTest::newRow("1 A at 99.99 V") << 20 << 1.0 << 99.99;
}

void tst_Chart::tracesShowAtTheirValues()
{
    QFETCH(int, records);
    QFETCH(double, current);
    QFETCH(double, voltage);
    DataLogger logger;
    Chart chart(nullptr, &logger, testBounds(), nullptr);
    // The chart page is shown and sized so that the graph has a pixmap to paint into.
    chart.onChartChange();
    chart.resize(264, 180);
    chart.show();
    for (int i = 0; i < records; ++i)
        logger.appendWithRow(record(current, voltage, 0, 0, i * 0.1), 0);
    QTRY_COMPARE_WITH_TIMEOUT(chart.recordModel()->rowCount(), records, 30000);

    Graph *graph = chart.form()->plot;
    const QImage picture = graph->pixmap().toImage();
    // The area shrinks by a pixel on each side so the plot frame's own lines are not counted.
    const QRect inside = graph->plotRect().adjusted(1, 1, -1, -1);
    for (const auto &trace : { std::make_pair(DataLogger::Current, QColor(Qt::red)),
             std::make_pair(DataLogger::Voltage, QColor(Qt::green)) }) {
        Plot *plot = graph->columnPlots()->plot(trace.first);
        const QSharedPointer<Axis> axis = graph->plots()->key(plot);
        const double value = trace.first == DataLogger::Current ? current : voltage;
        // The axis must hold the value strictly inside its range, or the trace would lie on the
        // frame.
        QVERIFY2(axis->min() < value && value < axis->max(),
            qPrintable(
                QStringLiteral("%1 outside %2..%3").arg(value).arg(axis->min()).arg(axis->max())));
        // Pixels of the trace's own hue (anti-aliased: any strength) inside the plot area, at
        // the height of its value: not under the other trace.
        const auto ofTrace = [&trace](const QColor &pixel) {
            const int own = trace.second == Qt::red ? pixel.red() : pixel.green();
            const int others = pixel.red() + pixel.green() + pixel.blue() - own;
            return own > 60 && others < own / 2;
        };
        const QRect area = graph->plotRect();
        // Maps the value to a pixel row linearly, with the axis minimum at the bottom. For
        // example, a value three quarters up, in an area from y 10 to y 110, lands at 110 − 100 ×
        // 0.75 = 35.
        const int height = int(std::lround(area.bottom()
            - (area.bottom() - area.top()) * (value - axis->min()) / (axis->max() - axis->min())));
        int lit = 0;
        // Seven rows, three on either side of the value's row, allow for rounding and line width.
        for (int y = height - 3; y <= height + 3; ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x)
                lit += inside.contains(x, y) && ofTrace(picture.pixelColor(x, y)) ? 1 : 0;
        }
        // A line across the plot, or the dot of the one record.
        const int least = records > 1 ? inside.width() / 2 : 4;
        QVERIFY2(lit >= least,
            qPrintable(QStringLiteral("%1: %2 pixels").arg(trace.second.name()).arg(lit)));
    }
}

void tst_Chart::rowsFollowALoggerInItsOwnThread()
{
    ThreadedLogger owner;
    DataLogger *logger = owner.logger;
    // 0 is the expected result of setBufSize; the model then holds up to 1024 rows.
    QVERIFY(logger->setBufSize(1024) == 0);
    Chart chart(nullptr, logger, testBounds(), nullptr);
    QAbstractItemModel *model = chart.recordModel();
    // The tester checks the model's rows and signals for consistency as rows are inserted and
    // removed from the other thread.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    chart.onChartChange();
    chart.resize(264, 180);
    chart.show();

    // Appends from this thread run in the logger's thread; the rows arrive here queued. A
    // full buffer of held records is announced at once, then each append drops the oldest.
    constexpr int Total = 1024 + 50;
    for (int i = 0; i < Total; ++i) {
        const ioc::TRACE_DATA r = record(i * 0.001, 10.0 + i * 0.01, 0, 0, i * 0.1);
        // The first 1023 records are held by append. At i = 1023, appendWithRow with 1023 turns
        // those held records plus this one into 1024 rows. Each of the 50 after that adds a row
        // and drops the oldest.
        if (i < 1023)
            logger->append(r);
        else
            logger->appendWithRow(r, i < 1024 ? 1023 : 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 1024, 30000);
    // 1074 records less the 1024 kept leaves record 50 first, at 5.0 s; the last row is record
    // 1073, at 1.073 A.
    QCOMPARE(model->index(0, DataLogger::ETime).data().toDouble(), (Total - 1024) * 0.1);
    QCOMPARE(model->index(1023, DataLogger::Current).data().toDouble(), (Total - 1) * 0.001);

    // DATA:R? takes the oldest; the views lose them in order.
    QCOMPARE(logger->dequeFirstWithFormat(100).size(), 100);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 924, 30000);
    // Taking 100 leaves record 150 first, so the first row's elapsed time is 15.0 s.
    QCOMPARE(model->index(0, DataLogger::ETime).data().toDouble(), (Total - 924) * 0.1);

    // INIT:ACQ and DATA:BSIZ clear the logger.
    logger->clear();
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 0, 30000);
    logger->appendWithRow(record(1.0, 2.0), 0);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 1, 30000);
    QCOMPARE(
        model->headerData(DataLogger::Current, Qt::Horizontal).toString(), QString("Current[A]"));
    // The vertical header numbers rows from 1.
    QCOMPARE(model->headerData(0, Qt::Vertical).toInt(), 1);
}

void tst_Chart::startsFromTheRecordsAlreadyLogged()
{
    ThreadedLogger owner;
    DataLogger *logger = owner.logger;
    for (int i = 0; i < 10; ++i)
        logger->appendWithRow(record(i, i), 0);
    logger->append(record(99, 99)); // held, not yet a row
    Chart chart(nullptr, logger, testBounds(), nullptr);
    QAbstractItemModel *model = chart.recordModel();
    // A chart built over a logger that already has rows shows them at once, with no wait; the held
    // record is not counted.
    QCOMPARE(model->rowCount(), 10);
    // appendRow(1) turns the one held record into the eleventh row, with current 99.
    logger->appendRow(1);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 11, 30000);
    QCOMPARE(model->index(9, DataLogger::Current).data().toDouble(), 9.0);
    QCOMPARE(model->index(10, DataLogger::Current).data().toDouble(), 99.0);
}

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(tst_Chart)
#include "tst_Chart.moc"
