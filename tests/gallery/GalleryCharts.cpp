// Charts: a graph of two curves on two Y axes, at the base level and zoomed in by a rubber band;
// and the check of the traces a graph draws, which the chart page's pictures use too.

#include "gui/toolkit/Axis.h"
#include "gui/toolkit/Graph.h"
#include "gui/toolkit/Plot.h"
#include "gui/toolkit/Plots.h"
#include "tests/gallery/Gallery.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A discharge-like record: current steps down while the voltage sags. The model and the axes are
// children of the graph so that the gallery's backdrop owns everything.
Graph *twoCurves()
{
    auto *graph = new Graph;
    auto *model = new QStandardItemModel(0, 3, graph);
    model->setHorizontalHeaderLabels({ "ETime[s]", "Current[A]", "Voltage[V]" });
    graph->setModel(model);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(6);
    graph->setFont(font);

    const struct
    {
        int column;
        QColor colour;
    } curves[] = { { 1, QColor(255, 255, 0) }, { 2, QColor(0, 255, 255) } };
    for (const auto &curve : curves) {
        Plot *plot = graph->columnPlots()->plot(curve.column);
        plot->setLineColor(curve.colour);
        plot->setLineWidth(1.5);
        QSharedPointer<Axis> axis(new Axis(graph));
        axis->setLineColor(curve.colour);
        graph->setPlot(plot, axis);
    }
    for (int i = 0; i <= 120; ++i) {
        const double t = i * 0.5;
        const double current = t < 20 ? 2.0 : (t < 40 ? 1.2 : 0.6);
        const double voltage = 12.6 - 0.04 * t - 0.3 * std::sin(t / 3.0);
        model->appendRow({ new QStandardItem(QString::number(t)),
            new QStandardItem(QString::number(current)),
            new QStandardItem(QString::number(voltage)) });
    }
    return graph;
}

} // namespace

void checkTraces(Gallery &gallery, const QString &name, Graph *graph)
{
    const QImage picture = graph->pixmap().toImage();
    const QRect area = graph->plotRect();
    // The frame runs on the area's first and last but one rows and columns.
    const QRect inside(area.topLeft() + QPoint(1, 1), area.bottomRight() - QPoint(2, 2));
    const auto fail = [&gallery, &name](const QColor &colour, const QString &what) {
        std::fprintf(stderr,
            "gallery: %s: the %s trace %s\n",
            qPrintable(name),
            qPrintable(colour.name()),
            qPrintable(what));
        gallery.fail();
    };
    for (auto it = graph->plots()->cbegin(); it != graph->plots()->cend(); ++it) {
        const Plot *plot = it.value();
        const Axis *axis = it.key().data();
        if (!plot->visble() || !plot->model() || plot->model()->rowCount() == 0)
            continue;
        // The trace's own hue at any strength (a line between two pixel rows is drawn dimmed);
        // the blend of two traces drawn over each other has a hue of neither.
        const QColor colour = plot->lineColor();
        const auto seen = [&](const QRect &where) {
            int own = 0;
            const QRect rows = where & inside;
            for (int y = rows.top(); y <= rows.bottom(); ++y) {
                for (int x = rows.left(); x <= rows.right(); ++x) {
                    const QColor pixel = picture.pixelColor(x, y);
                    const int apart = std::abs(pixel.hsvHue() - colour.hsvHue());
                    own += pixel.hsvSaturation() > 128 && pixel.value() > 60
                            && std::min(apart, 360 - apart) < 20
                        ? 1
                        : 0;
                }
            }
            return own;
        };
        if (seen(inside) < 4) {
            fail(colour, QStringLiteral("shows nowhere"));
            continue;
        }
        for (const double extreme : { plot->minY(), plot->maxY() }) {
            const int y = int(std::lround(area.bottom()
                - (area.bottom() - area.top()) * (extreme - axis->min())
                    / (axis->max() - axis->min())));
            if (y < inside.top() || y > inside.bottom())
                fail(colour, QStringLiteral("stands under the frame at %1").arg(extreme));
            else if (seen(QRect(inside.left(), y - 2, inside.width(), 5)) == 0)
                fail(colour, QStringLiteral("does not show at %1").arg(extreme));
        }
    }
}

void galleryCharts(Gallery &gallery)
{
    const QSize screen(320, 180);
    Graph *curves = twoCurves();
    gallery.shoot(QStringLiteral("charts-two-curves"), curves, screen, [&gallery, curves] {
        checkTraces(gallery, QStringLiteral("charts-two-curves"), curves);
    });
    Graph *zoomed = twoCurves();
    gallery.shoot(QStringLiteral("charts-zoomed"), zoomed, screen, [zoomed] {
        const QRect area = zoomed->plotRect();
        const QPoint from = area.topLeft() + QPoint(area.width() / 4, area.height() / 5);
        const QPoint to = area.topLeft() + QPoint(area.width() * 3 / 5, area.height() * 4 / 5);
        QTest::mousePress(zoomed, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zoomed, &move);
        QTest::mouseRelease(zoomed, Qt::LeftButton, {}, to);
    });
}
