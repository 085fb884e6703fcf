/*
 * Checks how Axis aligns a raw min..max into a range with a tick count, and how auto-scaling fits
 * that range to Plots built without a parent. The adjustAxis tables fix the aligned results and
 * the spans that are refused. The auto-scale cases check both the aligned range and, through
 * heights(), where the traces land on it. The last case scales a second axis against the heights a
 * first axis already took, as two traces share one chart.
 */
#include "gui/toolkit/Axis.h"
#include "gui/toolkit/Plot.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cfloat>
#include <cmath>

class tst_Axis : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void adjustAxis_data();
    void adjustAxis();
    void adjustAxisRejectsEmptySpans_data();
    void adjustAxisRejectsEmptySpans();
    void manualRangeOnlyWithoutAutoScale();
    void autoScaleFollowsAllPlots();
    void steadyTraceStandsAtItsValue_data();
    void steadyTraceStandsAtItsValue();
    void extremesStandInsideTheRange_data();
    void extremesStandInsideTheRange();
    void tracesStandApart_data();
    void tracesStandApart();
};

void tst_Axis::adjustAxis_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("alignedMin");
    QTest::addColumn<double>("alignedMax");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("changed");
    // Each row traces the alignment: 0..37 widens to 0..40 with 8 ticks of 5, and -3.2..7.7 widens
    // to -4..8 with 6 ticks of 2. The expected flag is false only where the result equals the
    // default of 0..10 with 5 ticks.
    QTest::newRow("0..37") << 0.0 << 37.0 << 0.0 << 40.0 << 8 << true;
    QTest::newRow("0..10 stays") << 0.0 << 10.0 << 0.0 << 10.0 << 5 << false;
    QTest::newRow("-3.2..7.7") << -3.2 << 7.7 << -4.0 << 8.0 << 6 << true;
    QTest::newRow("0..2.5") << 0.0 << 2.5 << 0.0 << 2.5 << 5 << true;
}

void tst_Axis::adjustAxis()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, alignedMin);
    QFETCH(double, alignedMax);
    QFETCH(int, ticks);
    QFETCH(bool, changed);
    Axis axis;
    QCOMPARE(axis.adjustAxis(min, max, Axis::AutoAdjust), changed);
    QCOMPARE(axis.min(), alignedMin);
    QCOMPARE(axis.max(), alignedMax);
    QCOMPARE(axis.ticks(), ticks);
}

void tst_Axis::adjustAxisRejectsEmptySpans_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::newRow("equal") << 3.0 << 3.0;
    QTest::newRow("reversed") << 5.0 << 1.0;
    // This reversed maximal pair is what a min/max search over no values leaves; in the next row,
    // max − min overflows to infinity.
    QTest::newRow("empty extremes") << DBL_MAX << -DBL_MAX;
    QTest::newRow("overflowing span") << -DBL_MAX << DBL_MAX;
    QTest::newRow("nan") << qQNaN() << 1.0;
}

void tst_Axis::adjustAxisRejectsEmptySpans()
{
    QFETCH(double, min);
    QFETCH(double, max);
    Axis axis;
    // Even ForceAdjust refuses these spans, and the axis keeps its defaults of 0..10 with 5 ticks.
    QVERIFY(!axis.adjustAxis(min, max, Axis::ForceAdjust));
    QCOMPARE(axis.min(), 0.0);
    QCOMPARE(axis.max(), 10.0);
    QCOMPARE(axis.ticks(), 5);
}

void tst_Axis::manualRangeOnlyWithoutAutoScale()
{
    Axis axis;
    QSignalSpy changed(&axis, &Axis::minMaxChanged);
    // Auto-scale is on at start, so this manual maximum is dropped and no signal is emitted.
    axis.setMax(11);
    QCOMPARE(axis.max(), 10.0);

    QSignalSpy autoChanged(&axis, &Axis::autoScaleChanged);
    axis.setAutoScale(false);
    axis.setAutoScale(false);
    QCOMPARE(autoChanged.count(), 1);
    // Automatic alignment is off now, forced alignment is not.
    QVERIFY(!axis.adjustAxis(0, 37, Axis::AutoAdjust));
    // Neither the minimum nor a signal changes here; only the next setMax realigns, to 0..12 with
    // 6 ticks and one minMaxChanged.
    axis.setMin(1.3);
    QCOMPARE(axis.min(), 0.0);
    QCOMPARE(changed.count(), 0);
    axis.setMax(11);
    QCOMPARE(axis.min(), 0.0);
    QCOMPARE(axis.max(), 12.0);
    QCOMPARE(axis.ticks(), 6);
    QCOMPARE(changed.count(), 1);
}

void tst_Axis::autoScaleFollowsAllPlots()
{
    Axis axis;
    Plot a(1, nullptr), b(2, nullptr), empty(3, nullptr);
    // An empty list, or a plot with no points, leaves nothing to fit, and the call reports no
    // change.
    QVERIFY(!axis.autoScaleAdjustY({}));
    QVERIFY(!axis.autoScaleAdjustY({ &empty }));
    a.appendData(QPointF(0, -3.2));
    b.appendData(QPointF(37, 7.7));
    b.setVisble(false); // hidden plots still count
    // The Y range spans every listed plot's points, -3.2 from a and 7.7 from b, so it aligns like
    // the -3.2..7.7 row of adjustAxis.
    QVERIFY(axis.autoScaleAdjustY({ &a, &b, &empty }));
    QCOMPARE(axis.min(), -4.0);
    QCOMPARE(axis.max(), 8.0);
    // On X the points lie at 0 and 37, which aligns to 0..40 as in the first adjustAxis row.
    QVERIFY(axis.autoScaleAdjustX({ &a, &b }));
    QCOMPARE(axis.max(), 40.0);
}

void tst_Axis::steadyTraceStandsAtItsValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("alignedMin");
    QTest::addColumn<double>("alignedMax");
    // From zero to a quarter past the value, aligned: the value shows by its height.
    QTest::newRow("above the first range") << 11.9 << 0.0 << 16.0;
    QTest::newRow("inside it") << 1.0 << 0.0 << 1.4;
    QTest::newRow("zero") << 0.0 << -1.0 << 1.0;
    QTest::newRow("negative") << -3.0 << -4.0 << 0.0;
}

void tst_Axis::steadyTraceStandsAtItsValue()
{
    QFETCH(double, value);
    QFETCH(double, alignedMin);
    QFETCH(double, alignedMax);
    Axis axis;
    Plot steady(1, nullptr);
    for (int i = 0; i < 3; ++i)
        steady.appendData(QPointF(i, value));
    QVERIFY(axis.autoScaleAdjustY({ &steady }));
    QCOMPARE(axis.min(), alignedMin);
    QCOMPARE(axis.max(), alignedMax);
    QVERIFY(axis.min() < value && value < axis.max()); // clear of the frame
    // Both axes: a single point stands on the X axis the same way.
    Plot single(1, nullptr);
    // Here the value is the point's X coordinate, so the X axis must get the same range as the Y
    // axis above.
    single.appendData(QPointF(value, 0));
    Axis across;
    QVERIFY(across.autoScaleAdjustX({ &single }));
    QCOMPARE(across.min(), alignedMin);
    QCOMPARE(across.max(), alignedMax);
}

void tst_Axis::extremesStandInsideTheRange_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("alignedMin");
    QTest::addColumn<double>("alignedMax");
    // Extremes on whole steps get a step beyond them, so the chart's frame is not drawn over
    // them; extremes inside the steps keep the aligned range.
    QTest::newRow("square wave of 1 A and 2 A") << 1.0 << 2.0 << 0.8 << 2.2;
    // Extremes on steps get one step more on each side: 1..2 becomes 0.8..2.2 and 0..10 becomes
    // -2..12.
    QTest::newRow("from zero") << 0.0 << 10.0 << -2.0 << 12.0;
    QTest::newRow("top on a step") << 0.3 << 10.0 << 0.0 << 12.0;
    QTest::newRow("inside the steps") << -3.2 << 7.7 << -4.0 << 8.0;
}

void tst_Axis::extremesStandInsideTheRange()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, alignedMin);
    QFETCH(double, alignedMax);
    Plot wave(1, nullptr);
    for (int i = 0; i < 6; ++i)
        wave.appendData(QPointF(i, i % 2 ? high : low));
    Axis axis;
    axis.autoScaleAdjustY({ &wave });
    QCOMPARE(axis.min(), alignedMin);
    QCOMPARE(axis.max(), alignedMax);
    // heights() gives where the plots' lowest and highest values stand on the axis, as fractions
    // of its range. The check keeps both more than 2 % from the bottom and top edges.
    const QPair<double, double> heights = axis.heights({ &wave });
    QVERIFY2(heights.first > 0.02 && heights.second < 0.98,
        qPrintable(QStringLiteral("%1..%2").arg(heights.first).arg(heights.second)));
}

void tst_Axis::tracesStandApart_data()
{
    QTest::addColumn<double>("firstLow");
    QTest::addColumn<double>("firstHigh");
    QTest::addColumn<double>("secondLow");
    QTest::addColumn<double>("secondHigh");
    QTest::addColumn<bool>("moved"); // the second range grows for it
    // Steady values a power of ten apart scale alike: 1 ohm, 10 ohm and 100 ohm loads.
    QTest::newRow("1.188 A at 11.88 V") << 1.188 << 1.188 << 11.88 << 11.88 << true;
    QTest::newRow("1 A at 99.99 V") << 1.0 << 1.0 << 99.99 << 99.99 << true;
    QTest::newRow("11.88 A at 11.88 V") << 11.88 << 11.88 << 11.88 << 11.88 << true;
    // A varying source at 10 ohm: the two traces have the same shape.
    QTest::newRow("discharge at 10 ohm") << 1.1 << 1.26 << 11.0 << 12.6 << true;
    // With moved false, the traces already stand apart when each axis is scaled alone, so the
    // taken heights leave the second range unchanged.
    QTest::newRow("2 A at 12 V") << 2.0 << 2.0 << 12.0 << 12.0 << false;
    QTest::newRow("steady across a wave") << 1.0 << 2.0 << 12.0 << 12.0 << false;
}

void tst_Axis::tracesStandApart()
{
    QFETCH(double, firstLow);
    QFETCH(double, firstHigh);
    QFETCH(double, secondLow);
    QFETCH(double, secondHigh);
    QFETCH(bool, moved);
    Plot first(1, nullptr), second(2, nullptr);
    for (int i = 0; i < 3; ++i) {
        first.appendData(QPointF(i, i == 1 ? firstHigh : firstLow));
        second.appendData(QPointF(i, i == 1 ? secondHigh : secondLow));
    }
    Axis firstAxis, secondAxis, alone;
    firstAxis.autoScaleAdjustY({ &first });
    // alone gives the second trace's own range, without regard to the first, for the moved
    // comparison.
    alone.autoScaleAdjustY({ &second });
    const QPair<double, double> taken = firstAxis.heights({ &first });
    // The first trace's heights are passed as taken, so the second axis may widen its range until
    // its trace's ends differ from them.
    QVERIFY(secondAxis.autoScaleAdjustY({ &second }, { taken }));
    QCOMPARE(secondAxis.min() != alone.min() || secondAxis.max() != alone.max(), moved);
    // A step at a time, until one end of the trace stands clear of the other's.
    const QPair<double, double> own = secondAxis.heights({ &second });
    // apart is the larger of the two end differences; more than 0.04 means at least one end stands
    // visibly off the other trace's.
    const double apart =
        std::max(std::abs(own.first - taken.first), std::abs(own.second - taken.second));
    QVERIFY2(apart > 0.04, qPrintable(QString::number(apart)));
    QVERIFY(own.first > 0.0 && own.second < 1.0);
}

// The guiless main creates only a QCoreApplication, which is enough because Axis and Plot run here
// without widgets.
QTEST_GUILESS_MAIN(tst_Axis)
#include "tst_Axis.moc"
