#include "gui/toolkit/Graph.h"
#include "gui/toolkit/Plot.h"
#include "gui/toolkit/Plots.h"
#include "tests/support/PanelTestLook.h"

#include <QApplication>
#include <QSet>
#include <QStandardItemModel>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

namespace {

// A graph over a two-column table with one plot bound to one Y axis, shown at a fixed size.
struct Chart
{
    explicit Chart(const QSize &size = QSize(240, 160))
        : model(0, 2)
        , axis(new Axis)
    {
        model.setHorizontalHeaderLabels({ "ETime[s]", "Current[A]" });
        graph.resize(size);
        graph.setModel(&model);
        plot = graph.columnPlots()->plot(1);
        graph.setPlot(plot, axis);
    }
    void addRow(double x, double y)
    {
        model.appendRow(
            { new QStandardItem(QString::number(x)), new QStandardItem(QString::number(y)) });
    }
    QImage image() const { return graph.pixmap().toImage(); }
    // Non-black pixels of one row of the picture between two columns.
    int litInRow(int y, int from, int to) const
    {
        const QImage picture = image();
        int lit = 0;
        for (int x = from; x <= to; ++x)
            lit += (picture.pixel(x, y) & 0xffffff) != 0 ? 1 : 0;
        return lit;
    }
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(&graph, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&graph, &move);
        QTest::mouseRelease(&graph, Qt::LeftButton, {}, to);
    }
    void wheel(QPoint angle)
    {
        QWheelEvent event(QPointF(50, 50),
            QPointF(50, 50),
            QPoint(),
            angle,
            Qt::NoButton,
            Qt::NoModifier,
            Qt::NoScrollPhase,
            false);
        QApplication::sendEvent(&graph, &event);
    }

    QStandardItemModel model;
    QSharedPointer<Axis> axis;
    Graph graph;
    Plot *plot = nullptr;
};

} // namespace

class tst_Graph : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void bindingScalesAxes();
    void tooSmallShowsOnlyBlack();
    void hiddenXAxisDrawsNoLabelsOrVerticalGrid();
    void hiddenYAxisTakesNoRoom();
    void appendedRowsDrawIncrementally();
    void rubberBandZoom();
    void zoomedLevelsKeepTheirRanges();
    void arrowKeysFreezeThenScroll();
    void wheelScrollsWholeIntervals_data();
    void wheelScrollsWholeIntervals();
    void tickLabels_data();
    void tickLabels();
    void zeroLabelReadsZero_data();
    void zeroLabelReadsZero();
    void smallSpanLabelsEveryLine_data();
    void smallSpanLabelsEveryLine();
};

void tst_Graph::initTestCase()
{
    const QString problem = PanelTestLook::apply();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_Graph::bindingScalesAxes()
{
    Chart chart;
    chart.model.setHorizontalHeaderLabels({ "ETime[s]", "Current[A]", "Voltage[V]" });
    QCOMPARE(chart.graph.shownAxes().yAxes.size(), 1);
    // A second plot on the same axis: the axis joins the level once and scales to both.
    Plot other(2, &chart.model);
    chart.graph.setPlot(&other, chart.axis);
    QCOMPARE(chart.graph.shownAxes().yAxes.size(), 1);
    QCOMPARE(chart.graph.plots()->values(chart.axis).first(), &other);
    chart.addRow(0, 1);
    other.append(QPointF(0, 37));
    chart.addRow(37, 2);
    QCOMPARE(chart.axis->max(), 40.0);
    QCOMPARE(chart.graph.xAxis()->max(), 40.0);

    chart.graph.onYAxesVisbleChange(false);
    QCOMPARE(chart.graph.visibleYAxes(), 0);
}

void tst_Graph::tooSmallShowsOnlyBlack()
{
    Chart chart(QSize(20, 20));
    chart.addRow(0, 1);
    chart.addRow(10, 5);
    const QImage picture = chart.image();
    QCOMPARE(picture.size(), QSize(20, 20));
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            QCOMPARE(picture.pixel(x, y) & 0xffffff, 0u);
}

void tst_Graph::hiddenXAxisDrawsNoLabelsOrVerticalGrid()
{
    Chart chart;
    const int fh = chart.graph.fontMetrics().height();
    QRect area = chart.graph.plotRect();
    // Between the two lowest horizontal grid lines only vertical lines are lit.
    const int between = area.bottom() - (area.bottom() - 5) / 10;
    QVERIFY(chart.litInRow(between, area.left() + 2, area.right() - 3) > 0);
    QVERIFY(chart.litInRow(area.bottom() + 8, 0, 239) > 0);

    chart.graph.xAxis()->setVisble(false);
    QCOMPARE(chart.graph.plotRect().bottom(), area.bottom() + fh);
    area = chart.graph.plotRect();
    QCOMPARE(
        chart.litInRow(area.bottom() - (area.bottom() - 5) / 10, area.left() + 2, area.right() - 3),
        0);
    // The Y axis' lowest label may reach below the area; nothing else may.
    for (int y = area.bottom() + 2; y < 160; ++y)
        QCOMPARE(chart.litInRow(y, area.left(), 239), 0);
}

void tst_Graph::hiddenYAxisTakesNoRoom()
{
    Chart chart;
    const int left = chart.graph.plotRect().left();
    QCOMPARE(left, 5 + chart.axis->labelWidth());
    QVERIFY(chart.axis->labelWidth() > 10);
    chart.axis->setVisble(false);
    QCOMPARE(chart.graph.plotRect().left(), 5);
    QCOMPARE(chart.graph.visibleYAxes(), 0);
    chart.axis->setVisble(true);
    QCOMPARE(chart.graph.plotRect().left(), left);
}

void tst_Graph::appendedRowsDrawIncrementally()
{
    Chart chart;
    chart.plot->setLineColor(Qt::green);
    chart.addRow(0, 0);
    chart.addRow(10, 10);
    // A hidden graph draws when its picture is asked for, so the picture comes first.
    const QImage before = chart.image();
    QCOMPARE(chart.plot->drawnRow(), 1);
    // Inside the extremes: painted onto the picture without a full redraw.
    chart.addRow(5, 8);
    QCOMPARE(chart.plot->drawnRow(), 2);
    const QImage after = chart.image();
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) {
                ++changed;
                QCOMPARE(after.pixel(x, y) & 0xffffff, 0x00ff00u);
            }
    QVERIFY(changed > 0);

    chart.plot->setVisble(false);
    chart.addRow(7, 2);
    chart.image();
    QCOMPARE(chart.plot->drawnRow(), 0); // reset by the redraw, not moved while hidden
}

void tst_Graph::rubberBandZoom()
{
    Chart chart;
    for (int i = 0; i <= 100; ++i)
        chart.addRow(i, i % 10);
    const QRect area = chart.graph.plotRect();
    const QPoint start = area.topLeft() + QPoint(20, 10);
    // The band spans 3 x 50 pixels.
    chart.drag(start, start + QPoint(2, 49));
    QCOMPARE(chart.graph.zoomLevels(), 1);
    chart.drag(start, start + QPoint(49, 2));
    QCOMPARE(chart.graph.zoomLevels(), 1);

    chart.drag(start, start + QPoint(60, 60));
    QCOMPARE(chart.graph.zoomLevels(), 2);
    QCOMPARE(chart.graph.zoomLevel(), 1);
    const Axis *zoomed = chart.graph.xAxis();
    QVERIFY(zoomed->max() - zoomed->min() < 100);
    QVERIFY(zoomed->max() <= 100);

    chart.graph.zoomOut();
    QCOMPARE(chart.graph.zoomLevel(), 0);
    QCOMPARE(chart.graph.xAxis()->max(), 100.0);
    QTest::keyClick(&chart.graph, Qt::Key_Plus);
    QCOMPARE(chart.graph.xAxis(), zoomed);
    QTest::keyClick(&chart.graph, Qt::Key_Minus);
    QCOMPARE(chart.graph.zoomLevel(), 0);
    // A new band from the base level replaces the deeper one.
    chart.drag(start, start + QPoint(30, 30));
    QCOMPARE(chart.graph.zoomLevels(), 2);
    QVERIFY(chart.graph.xAxis() != zoomed);
}

void tst_Graph::zoomedLevelsKeepTheirRanges()
{
    Chart chart;
    for (int i = 0; i <= 100; ++i)
        chart.addRow(i, i % 10);
    const QPoint start = chart.graph.plotRect().topLeft() + QPoint(20, 10);
    chart.drag(start, start + QPoint(60, 60));
    QCOMPARE(chart.graph.zoomLevel(), 1);
    const double zoomedMax = chart.graph.xAxis()->max();
    chart.addRow(1000, 50);
    QCOMPARE(chart.graph.xAxis()->max(), zoomedMax);
    QCOMPARE(chart.axis->max(), 10.0);
    chart.graph.zoomOut();
    QCOMPARE(chart.graph.xAxis()->max(), 100.0);
}

void tst_Graph::arrowKeysFreezeThenScroll()
{
    Chart chart;
    chart.addRow(0, 0);
    chart.addRow(10, 10);
    Axis *x = chart.graph.xAxis();
    QCOMPARE(x->max(), 10.0);
    QTest::keyClick(&chart.graph, Qt::Key_Left);
    QCOMPARE(x->min(), 0.0);
    QVERIFY(!x->autoScale());
    QTest::keyClick(&chart.graph, Qt::Key_Left);
    QCOMPARE(x->min(), -2.0);
    QCOMPARE(x->max(), 8.0);
    // Frozen: new data no longer moves the axis.
    chart.addRow(20, 5);
    QCOMPARE(x->max(), 8.0);

    // The Y data 0..10 stands a step inside each end of its range.
    QTest::keyClick(&chart.graph, Qt::Key_Up);
    QVERIFY(!chart.axis->autoScale());
    QCOMPARE(chart.axis->min(), -2.0);
    QTest::keyClick(&chart.graph, Qt::Key_Up);
    QCOMPARE(chart.axis->min(), 0.0);
}

void tst_Graph::wheelScrollsWholeIntervals_data()
{
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<double>("xMin");
    QTest::addColumn<double>("yMin");
    QTest::newRow("one notch") << QPoint(0, 120) << 0.0 << 2.0;
    QTest::newRow("less than a step") << QPoint(0, 100) << 0.0 << 0.0;
    QTest::newRow("horizontal back") << QPoint(-120, 0) << -2.0 << 0.0;
}

void tst_Graph::wheelScrollsWholeIntervals()
{
    QFETCH(QPoint, angle);
    QFETCH(double, xMin);
    QFETCH(double, yMin);
    Chart chart;
    chart.graph.xAxis()->setAutoScale(false);
    chart.axis->setAutoScale(false);
    chart.wheel(angle);
    QCOMPARE(chart.graph.xAxis()->min(), xMin);
    QCOMPARE(chart.axis->min(), yMin);
}

void tst_Graph::tickLabels_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("xMax"); // the X axis is fixed at 0..xMax; the Y data from 1 to 15
    QTest::addColumn<QString>("xShown"); // the X axis' labels shown, in order
    QTest::addColumn<QString>("yShown"); // the Y axis' labels shown, bottom up

    // Y 0..16 in steps of 2; X 0..160 in steps of 20.
    QTest::newRow("roomy") << QSize(320, 200) << 150.0 << "0 20 40 60 80 100 120 140 160"
                           << "0 2 4 6 8 10 12 14 16";
    // The ARB view's I-V plot: every fourth X label, every other Y label, all evenly spaced.
    QTest::newRow("small") << QSize(130, 76) << 150.0 << "0 80 160"
                           << "0 8 16";
    // Seven intervals, so no stride between one and all: each label that would crowd the
    // one before or the last gives way.
    QTest::newRow("prime interval count") << QSize(130, 76) << 140.0 << "0 40 80 140"
                                          << "0 8 16";
}

void tst_Graph::tickLabels()
{
    QFETCH(QSize, size);
    QFETCH(double, xMax);
    QFETCH(QString, xShown);
    QFETCH(QString, yShown);

    Chart chart(size);
    chart.graph.xAxis()->setAutoScale(false);
    chart.graph.xAxis()->setMin(0);
    chart.graph.xAxis()->setMax(xMax);
    chart.addRow(0, 1);
    chart.addRow(xMax, 15);
    QCOMPARE(chart.axis->min(), 0.0);

    // X labels first, then the Y axis' from the bottom: each axis' ends always show with their
    // text (a first label 0 too), and the labels shown keep clear of each other.
    QStringList shown[2];
    QRect previous[2];
    for (const QVariant &entry : chart.graph.property("axisLabels").toList()) {
        const QVariantMap label = entry.toMap();
        const QString text = label.value("text").toString();
        const QRect rect = label.value("rect").toRect();
        const int axis = shown[0].size() == chart.graph.xAxis()->ticks() + 1 ? 1 : 0;
        if (label.value("end").toBool())
            QVERIFY2(!rect.isEmpty() && !text.isEmpty(), qPrintable(text));
        if (rect.isEmpty()) {
            shown[axis] << QString();
            continue;
        }
        QVERIFY2(chart.graph.rect().contains(rect), qPrintable(text));
        if (previous[axis].isValid())
            QVERIFY2(!rect.adjusted(-2, 0, 2, 0).intersects(previous[axis]), qPrintable(text));
        previous[axis] = rect;
        shown[axis] << text;
    }
    QCOMPARE(shown[0].size(), chart.graph.xAxis()->ticks() + 1);
    QCOMPARE(shown[1].size(), chart.axis->ticks() + 1);
    QCOMPARE(shown[0].join(' ').simplified(), xShown);
    QCOMPARE(shown[1].join(' ').simplified(), yShown);
}

void tst_Graph::zeroLabelReadsZero_data()
{
    QTest::addColumn<double>("high"); // the trace runs from 0 to high
    QTest::addColumn<double>("min"); // the axis' minimum, a step below the trace
    // The grid line at zero lies a few steps above the minimum: the label sum leaves a remainder
    // of the order of 1e-17 there.
    QTest::newRow("0 to 2 A") << 2.0 << -0.2;
    QTest::newRow("0 to 0.1 A") << 0.1 << -0.02;
}

void tst_Graph::zeroLabelReadsZero()
{
    QFETCH(double, high);
    QFETCH(double, min);
    Chart chart(QSize(320, 200));
    chart.graph.xAxis()->setAutoScale(false);
    chart.graph.xAxis()->setMin(0);
    chart.graph.xAxis()->setMax(10);
    for (int i = 0; i <= 10; ++i)
        chart.addRow(i, i % 2 ? high : 0.0);
    QCOMPARE(chart.axis->min(), min);

    // The Y labels follow the X axis' in the list, from the bottom up.
    const QVariantList labels = chart.graph.property("axisLabels").toList();
    const int ticks = chart.axis->ticks();
    QCOMPARE(labels.size(), chart.graph.xAxis()->ticks() + 1 + ticks + 1);
    const double step = (chart.axis->max() - chart.axis->min()) / ticks;
    const int zero = qRound(-min / step);
    QVERIFY(zero > 0 && zero < ticks);
    const QVariantMap label = labels.at(labels.size() - 1 - ticks + zero).toMap();
    QCOMPARE(label.value("text").toString(), QString("0"));
}

void tst_Graph::smallSpanLabelsEveryLine_data()
{
    QTest::addColumn<double>("low"); // the trace swings between low and high
    QTest::addColumn<double>("high");
    // 50 uA drawn from a 12 V source, and 10 mA from 150 V: a span of a few uV or a mV, far
    // from zero.
    QTest::newRow("12 V +- 5 uV") << 12.0 - 5e-6 << 12.0 + 5e-6;
    QTest::newRow("150 V - 1 mV") << 149.999 << 150.0;
}

// Each Y grid line's label reads apart from every other, and reads the line's value to within
// half a step: nearer its own line than any other.
void tst_Graph::smallSpanLabelsEveryLine()
{
    QFETCH(double, low);
    QFETCH(double, high);
    Chart chart(QSize(320, 200));
    chart.graph.xAxis()->setAutoScale(false);
    chart.graph.xAxis()->setMin(0);
    chart.graph.xAxis()->setMax(10);
    for (int i = 0; i <= 10; ++i) {
        // every digit of the value, as a logger's row holds it
        chart.model.appendRow({ new QStandardItem(QString::number(i)),
            new QStandardItem(QString::number(i % 2 ? high : low, 'g', 17)) });
    }
    QVERIFY(chart.axis->min() <= low && chart.axis->max() >= high);
    QVERIFY(chart.axis->max() - chart.axis->min() < 10 * (high - low));

    const QVariantList labels = chart.graph.property("axisLabels").toList();
    const int ticks = chart.axis->ticks();
    QCOMPARE(labels.size(), chart.graph.xAxis()->ticks() + 1 + ticks + 1);
    const double step = (chart.axis->max() - chart.axis->min()) / ticks;
    const QString prefixes = QStringLiteral("munpk");
    const double scales[] = { 1e-3, 1e-6, 1e-9, 1e-12, 1e3 };
    QStringList texts;
    for (int i = 0; i <= ticks; ++i) {
        QString text = labels.at(labels.size() - 1 - ticks + i).toMap().value("text").toString();
        texts << text;
        double scale = 1.0;
        const int prefix = text.isEmpty() ? -1 : prefixes.indexOf(text.back());
        if (text.endsWith(QChar(0x03bc))) {
            scale = 1e-6;
            text.chop(1);
        } else if (prefix >= 0) {
            scale = scales[prefix];
            text.chop(1);
        }
        bool number = false;
        const double read = text.toDouble(&number) * scale;
        QVERIFY2(number, qPrintable(texts.last()));
        const double line = chart.axis->min() + i * step;
        QVERIFY2(std::abs(read - line) < step / 2,
            qPrintable(QStringLiteral("%1 at %2").arg(texts.last()).arg(line, 0, 'g', 12)));
    }
    QCOMPARE(QSet<QString>(texts.begin(), texts.end()).size(), texts.size());
}

QTEST_MAIN(tst_Graph)
#include "tst_Graph.moc"
