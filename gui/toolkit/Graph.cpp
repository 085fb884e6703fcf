#include "gui/toolkit/Graph.h"

#include "gui/toolkit/Plot.h"
#include "gui/toolkit/Plots.h"
#include "gui/toolkit/SiPrefixes.h"

#include <QAbstractItemModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QWheelEvent>

#include <cmath>

namespace {

// Layout in pixels.
const int TopMargin = 5;
const int LeftMargin = 5;
const int RightInset = 11;
const int BottomInset = 11;
const int TickLength = 5;
const int LabelGap = 5;
const int LabelPadding = 10;
// The rubber band maps pixels to values with this fixed room per visible Y axis.
const int ZoomAxisRoom = 60;
const int MinBand = 3;
// The dot that stands for a trace of one record, past half the trace's line width.
const double MarkRadius = 1.5;
// A label within this share of a grid step of zero is zero: the label sum leaves a remainder
// of the range's rounding there (-0.2 + 2.4 / 12 gives 2.8e-17).
const double ZeroShareOfStep = 1e-9;

QPen gridPen(const QWidget *widget)
{
    QPen pen(
        widget->palette().color(QPalette::Light), 0.4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    return pen;
}

} // namespace

Graph::Graph(QWidget *parent)
    : QWidget(parent)
{
    setBackgroundRole(QPalette::Dark);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::NoFocus);
    setPlotSettings(Axes(0, this));
    m_columnPlots = new Plots(this);
}

void Graph::connectXAxis(Axis *axis)
{
    connect(axis, &Axis::visbleChanged, this, &Graph::onXAxesVisbleChange, Qt::UniqueConnection);
    connect(axis, &Axis::autoScaleChanged, this, &Graph::onAutoScaleUpdate, Qt::UniqueConnection);
    connect(axis, &Axis::minMaxChanged, this, &Graph::onRefresh, Qt::UniqueConnection);
}

void Graph::setModel(QAbstractItemModel *model)
{
    m_columnPlots->setModel(model);
    connect(m_columnPlots, &Plots::refreshed, this, &Graph::onRefresh, Qt::UniqueConnection);
    connect(m_columnPlots,
        &Plots::autoScaleUpdated,
        this,
        &Graph::onAutoScaleUpdate,
        Qt::UniqueConnection);
    connect(m_columnPlots, &Plots::dataUpdated, this, &Graph::onDataUpdate, Qt::UniqueConnection);
}

void Graph::setPlot(Plot *plot, QSharedPointer<Axis> axis)
{
    if (!plot || !axis)
        return;
    m_plotBindings.insert(axis, plot);
    connect(plot, &Plot::refreshed, this, &Graph::onRefresh, Qt::UniqueConnection);
    connect(plot, &Plot::autoScaleUpdated, this, &Graph::onAutoScaleUpdate, Qt::UniqueConnection);
    connect(plot, &Plot::dataUpdated, this, &Graph::onDataUpdate, Qt::UniqueConnection);
    Axes &base = m_zoomStack[0];
    if (!base.yAxes.contains(axis)) {
        base.yAxes.append(axis);
        connect(axis.data(), &Axis::visbleChanged, this, &Graph::onYAxesVisbleChange);
        connect(axis.data(), &Axis::autoScaleChanged, this, &Graph::onAutoScaleUpdate);
        connect(axis.data(), &Axis::minMaxChanged, this, &Graph::onRefresh);
    }
    m_visibleYAxes = 0;
    for (const QSharedPointer<Axis> &y : qAsConst(m_zoomStack[m_curZoom].yAxes))
        m_visibleYAxes += y->visble() ? 1 : 0;
    // A plot that already holds data scales its axis at once, not at its next change.
    if (m_curZoom == 0)
        autoScaleYAxes();
    refreshPixmap();
}

void Graph::clearAxis(QSharedPointer<Axis> axis)
{
    m_plotBindings.remove(axis);
    refreshPixmap();
}

Axis *Graph::xAxis() const
{
    return m_zoomStack.at(m_curZoom).xAxis.data();
}

void Graph::setPlotSettings(const Axes &axes)
{
    m_zoomStack.clear();
    m_zoomStack.append(axes);
    m_curZoom = 0;
    if (axes.xAxis)
        connectXAxis(axes.xAxis.data());
    refreshPixmap();
}

void Graph::setXAxis(QSharedPointer<Axis>) { }
void Graph::clearPlot(const Plot *) { }
void Graph::clearPlots() { }
void Graph::setStyle(ChartStyte) { }

QSize Graph::sizeHint() const
{
    return QSize(90, 40);
}

QSize Graph::minimumSizeHint() const
{
    return QSize(45, 20);
}

void Graph::zoomIn()
{
    if (m_curZoom >= m_zoomStack.size() - 1)
        return;
    ++m_curZoom;
    refreshPixmap();
}

void Graph::zoomOut()
{
    if (m_curZoom <= 0)
        return;
    --m_curZoom;
    refreshPixmap();
}

void Graph::onRefresh()
{
    refreshPixmap();
}

void Graph::onAutoScaleUpdate()
{
    // Deeper zoom levels keep the ranges the zoom gave them.
    if (m_curZoom != 0)
        return;
    const Axes &base = m_zoomStack.at(0);
    bool changed = false;
    if (base.xAxis && base.xAxis->autoScale())
        changed = base.xAxis->autoScaleAdjustX(m_plotBindings.values());
    changed |= autoScaleYAxes();
    if (changed)
        refreshPixmap();
    else
        onDataUpdate();
}

bool Graph::autoScaleYAxes()
{
    // The drawn traces of each axis stand apart from those of the axes before it.
    QVector<QPair<double, double>> taken;
    bool changed = false;
    for (const QSharedPointer<Axis> &axis : m_zoomStack.at(0).yAxes) {
        const QList<Plot *> bound = m_plotBindings.values(axis);
        QList<Plot *> drawn;
        for (Plot *plot : bound) {
            if (plot->visble() && plot->model())
                drawn.append(plot);
        }
        if (axis->autoScale())
            changed |= axis->autoScaleAdjustY(bound, drawn.isEmpty() ? decltype(taken)() : taken);
        if (!drawn.isEmpty())
            taken.append(axis->heights(drawn));
    }
    return changed;
}

void Graph::onDataUpdate()
{
    // A stale picture gets the new rows when it is drawn whole.
    if (m_pixmapStale || m_pixmap.isNull())
        return;
    QPainter painter(&m_pixmap);
    drawCurves(&painter);
    update();
}

void Graph::onYAxesVisbleChange(bool visble)
{
    m_visibleYAxes += visble ? 1 : -1;
    refreshPixmap();
}

void Graph::onXAxesVisbleChange(bool)
{
    refreshPixmap();
}

const QPixmap &Graph::pixmap() const
{
    // The widget is never a const object, so the cast only lets a reader draw a stale picture.
    const_cast<Graph *>(this)->drawPixmap();
    return m_pixmap;
}

QRect Graph::plotRect() const
{
    const_cast<Graph *>(this)->drawPixmap();
    return m_plotRect;
}

void Graph::refreshPixmap()
{
    m_pixmapStale = true;
    update();
}

void Graph::drawPixmap()
{
    if (!m_pixmapStale)
        return;
    m_pixmapStale = false;
    m_pixmap = QPixmap(size());
    m_pixmap.fill(Qt::black);
    QPainter painter(&m_pixmap);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawGrid(&painter);
    drawCurves(&painter);
}

void Graph::drawGrid(QPainter *painter)
{
    const Axes &axes = m_zoomStack.at(m_curZoom);
    const QFontMetrics metrics = painter->fontMetrics();
    const int fh = metrics.height();
    // One formatter for the whole drawing: Y labels in axis and tick order, then X labels. Zero
    // reads "0" without it: it would keep the prefix of the label before ("0m"), or no text for
    // a first label of 0 (its initial value, which setValue() leaves alone).
    // Each label carries the digits of its axis' step, so that no two read alike however small
    // the span is beside the values.
    SiPrefixes formatter;
    auto label = [&formatter](const Axis *axis, int i) {
        const double span = axis->max() - axis->min();
        const double step = span / axis->ticks();
        const double value = i * span / axis->ticks() + axis->min();
        if (std::abs(value) < std::abs(step) * ZeroShareOfStep)
            return QStringLiteral("0");
        formatter.setResolution(std::abs(step));
        formatter.setValue(value);
        return formatter.text();
    };

    QStringList yLabels;
    int labelRoom = 0;
    bool anyAxisVisible = false;
    for (const QSharedPointer<Axis> &axis : axes.yAxes) {
        axis->setLabelWidth(0);
        if (!axis->visble())
            continue;
        anyAxisVisible = true;
        for (int i = 0; i <= axis->ticks(); ++i) {
            const QString text = label(axis.data(), i);
            yLabels.append(text);
            axis->setLabelWidth(
                qMax(axis->labelWidth(), metrics.horizontalAdvance(text) + LabelPadding));
        }
        labelRoom += axis->labelWidth();
    }

    const Axis *x = axes.xAxis.data();
    const bool xVisible = x && x->visble();
    const int left = LeftMargin + labelRoom;
    const int right = width() - RightInset;
    const int bottom = height() - BottomInset - (xVisible ? fh : 0);
    m_plotRect = QRect(QPoint(left, TopMargin), QPoint(right, bottom));
    if (right < left || bottom < TopMargin)
        return;

    const QPen initialPen = painter->pen();
    const QPen grid = gridPen(this);
    m_axisLabels.clear();
    if (xVisible) {
        anyAxisVisible = true;
        QVector<AxisLabel> labels;
        for (int i = 0; i <= x->ticks(); ++i) {
            const int xi = left + (i * (right - left)) / x->ticks();
            const QString text = label(x, i);
            const int w = metrics.horizontalAdvance(text);
            // Centred under its tick, moved in where the widget's edge would cut it.
            const int textLeft = qBound(0, xi - w / 2, qMax(0, width() - w));
            labels.append({ text,
                QRect(textLeft, bottom + TickLength, w, fh),
                xi,
                i == 0 || i == x->ticks() });
        }
        placeLabels(&labels, Qt::Horizontal);
        for (const AxisLabel &placed : qAsConst(labels)) {
            painter->setPen(grid);
            painter->drawLine(placed.tick, TopMargin, placed.tick, bottom);
            if (placed.rect.isEmpty())
                continue;
            painter->drawLine(placed.tick, bottom, placed.tick, bottom + TickLength);
            painter->drawText(placed.rect, Qt::AlignTop | Qt::AlignHCenter, placed.text);
        }
        m_axisLabels += labels;
    }

    int offset = 0;
    int next = 0;
    bool first = true;
    for (const QSharedPointer<Axis> &axis : axes.yAxes) {
        if (!axis->visble())
            continue;
        const int xa = left - offset;
        const QPen axisPen(axis->lineColor(), 1.0, Qt::SolidLine);
        const int textLeft = left - (offset + axis->labelWidth());
        QVector<AxisLabel> labels;
        for (int i = 0; i <= axis->ticks(); ++i) {
            const int yi = bottom - (i * (bottom - TopMargin)) / axis->ticks();
            if (first) {
                painter->setPen(grid);
                painter->drawLine(left, yi, right, yi);
            }
            painter->setPen(axisPen);
            painter->drawLine(xa - TickLength, yi, xa, yi);
            painter->drawLine(xa, TopMargin, xa, bottom);
            // Centred on its tick, moved in where the widget's edge would cut it.
            const int top = qBound(0, yi - fh / 2, qMax(0, height() - fh));
            labels.append({ yLabels.value(next++),
                QRect(QPoint(textLeft, top), QPoint(xa - 6, top + fh - 1)),
                yi,
                i == 0 || i == axis->ticks() });
        }
        placeLabels(&labels, Qt::Vertical);
        painter->setPen(grid);
        for (const AxisLabel &placed : qAsConst(labels)) {
            if (!placed.rect.isEmpty())
                painter->drawText(placed.rect, Qt::AlignRight | Qt::AlignVCenter, placed.text);
        }
        m_axisLabels += labels;
        first = false;
        offset += axis->labelWidth();
    }

    painter->setPen(anyAxisVisible ? grid : initialPen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRect(QPoint(left, TopMargin), QPoint(right - 1, bottom - 1)));

    for (Plot *plot : qAsConst(m_plotBindings))
        plot->setDrawnRow(0);
}

void Graph::placeLabels(QVector<AxisLabel> *labels, Qt::Orientation along)
{
    // The first and the last label always show, so that the axis' range reads whole. Between
    // them, every label at the smallest stride that divides the axis and keeps them clear of
    // each other; with none short of the whole axis, each inner label that would crowd the one
    // before it or the last one gives way. A label left out keeps an empty rectangle.
    const int intervals = labels->size() - 1;
    if (intervals < 2)
        return;
    const auto clear = [along](const QRect &a, const QRect &b) {
        return along == Qt::Horizontal ? a.right() + LabelGap < b.left()
                                       : b.bottom() < a.top(); // b above a
    };
    for (int stride = 1; stride < intervals; ++stride) {
        if (intervals % stride != 0)
            continue;
        bool fits = true;
        for (int i = stride; i <= intervals && fits; i += stride)
            fits = clear(labels->at(i - stride).rect, labels->at(i).rect);
        if (!fits)
            continue;
        for (int i = 1; i < intervals; ++i) {
            if (i % stride != 0)
                (*labels)[i].rect = QRect();
        }
        return;
    }
    const QRect last = labels->last().rect;
    QRect previous = labels->first().rect;
    for (int i = 1; i < intervals; ++i) {
        AxisLabel &inner = (*labels)[i];
        if (clear(previous, inner.rect) && clear(inner.rect, last))
            previous = inner.rect;
        else
            inner.rect = QRect();
    }
}

QVariantList Graph::axisLabels() const
{
    const_cast<Graph *>(this)->drawPixmap();
    QVariantList list;
    for (const AxisLabel &label : m_axisLabels) {
        list.append(QVariantMap { { QStringLiteral("text"), label.text },
            { QStringLiteral("rect"), label.rect },
            { QStringLiteral("end"), label.end } });
    }
    return list;
}

void Graph::drawCurves(QPainter *painter)
{
    const QRect r = m_plotRect;
    if (r.right() < r.left() || r.bottom() < r.top())
        return;
    const Axes &base = m_zoomStack.at(0);
    const Axes &shown = m_zoomStack.at(m_curZoom);
    const Axis *x = shown.xAxis.data();
    if (!x || x->max() <= x->min())
        return;
    painter->save();
    painter->setClipRect(
        QRect(QPoint(r.left() + 1, r.top() + 1), QPoint(r.right() - 1, r.bottom() - 1)));
    const double width = r.right() - r.left();
    const double height = r.bottom() - r.top();
    for (auto it = m_plotBindings.cbegin(); it != m_plotBindings.cend(); ++it) {
        Plot *plot = it.value();
        QAbstractItemModel *model = plot->model();
        if (!plot->visble() || !model)
            continue;
        // A zoom level's Y axes stand at the same positions as the base level's.
        const int index = base.yAxes.indexOf(it.key());
        const Axis *y = index >= 0 ? shown.yAxes.value(index, it.key()).data() : it.key().data();
        const int rows = model->rowCount();
        if (y->max() > y->min()) {
            QPolygonF line;
            line.reserve(rows - plot->drawnRow());
            for (int row = plot->drawnRow(); row < rows; ++row) {
                const double xv = Plot::cellValue(model->index(row, 0));
                const double yv = Plot::cellValue(model->index(row, plot->column()));
                line.append(QPointF(r.left() + width * (xv - x->min()) / (x->max() - x->min()),
                    r.bottom() - height * (yv - y->min()) / (y->max() - y->min())));
            }
            if (rows == 1 && !line.isEmpty()) {
                // One record has no segment to draw: a dot stands for it.
                const double radius = MarkRadius + plot->lineWidth() / 2;
                painter->setPen(Qt::NoPen);
                painter->setBrush(plot->lineColor());
                painter->drawEllipse(line.first(), radius, radius);
            } else {
                painter->setPen(QPen(plot->lineColor(),
                    plot->lineWidth(),
                    Qt::SolidLine,
                    Qt::SquareCap,
                    Qt::BevelJoin));
                painter->drawPolyline(line);
            }
        }
        plot->setDrawnRow(rows > 0 ? rows - 1 : 0);
    }
    painter->restore();
}

void Graph::paintEvent(QPaintEvent *)
{
    drawPixmap();
    QStylePainter painter(this);
    painter.drawPixmap(0, 0, m_pixmap);
    if (m_rubberBandShown) {
        painter.setPen(palette().color(QPalette::Light));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_rubberBandRect.normalized().adjusted(0, 0, -1, -1));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = palette().color(QPalette::Dark);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
}

void Graph::resizeEvent(QResizeEvent *)
{
    refreshPixmap();
}

void Graph::updateRubberBandRegion()
{
    const QRect r = m_rubberBandRect.normalized();
    update(r.left(), r.top(), r.width(), 1);
    update(r.left(), r.top(), 1, r.height());
    update(r.left(), r.bottom(), r.width(), 1);
    update(r.right(), r.top(), 1, r.height());
}

void Graph::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !plotRect().contains(event->pos()))
        return;
    m_rubberBandShown = true;
    m_rubberBandRect.setTopLeft(event->pos());
    m_rubberBandRect.setBottomRight(event->pos());
    updateRubberBandRegion();
    setCursor(Qt::CrossCursor);
}

void Graph::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_rubberBandShown)
        return;
    updateRubberBandRegion();
    m_rubberBandRect.setBottomRight(event->pos());
    updateRubberBandRegion();
}

void Graph::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_rubberBandShown)
        return;
    m_rubberBandShown = false;
    updateRubberBandRegion();
    unsetCursor();
    const QRect r = m_rubberBandRect.normalized();
    if (r.width() <= MinBand || r.height() <= MinBand)
        return;

    const Axes &shown = m_zoomStack.at(m_curZoom);
    const int xRoom = width() - LeftMargin - ZoomAxisRoom * m_visibleYAxes;
    const int yRoom = height() - fontMetrics().height() - 10;
    // A widget without room for the plot cannot map the band to values.
    if (xRoom <= 0 || yRoom <= 0)
        return;
    Axes level(shown.yAxes.size(), this);
    // Hidden axes stay hidden and keep their colours when zoomed into.
    level.xAxis->setVisble(shown.xAxis->visble());
    for (int i = 0; i < level.yAxes.size(); ++i) {
        level.yAxes[i]->setVisble(shown.yAxes.at(i)->visble());
        level.yAxes[i]->setLineColor(shown.yAxes.at(i)->lineColor());
    }

    const Axis *x = shown.xAxis.data();
    const int axisRoom = LeftMargin + ZoomAxisRoom * m_visibleYAxes;
    const double xStep = (x->max() - x->min()) / xRoom;
    level.xAxis->adjustAxis(x->min() + (r.left() - axisRoom) * xStep,
        x->min() + (r.right() - axisRoom) * xStep,
        Axis::ForceAdjust);
    for (int i = 0; i < m_visibleYAxes && i < shown.yAxes.size(); ++i) {
        const Axis *y = shown.yAxes.at(i).data();
        const double yStep = (y->max() - y->min()) / yRoom;
        level.yAxes[i]->adjustAxis(y->max() - (r.bottom() - TopMargin) * yStep,
            y->max() - (r.top() - TopMargin) * yStep,
            Axis::ForceAdjust);
    }
    m_zoomStack.resize(m_curZoom + 1);
    m_zoomStack.append(level);
    zoomIn();
}

void Graph::keyPressEvent(QKeyEvent *event)
{
    Axes &shown = m_zoomStack[m_curZoom];
    // Scrolling first: the first press on an automatically scaled axis only freezes it.
    auto freeze = [](Axis *axis) {
        if (axis && axis->autoScale())
            axis->setAutoScale(false);
    };
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        shown.scroll(event->key() == Qt::Key_Left ? -1 : 1, 0);
        freeze(shown.xAxis.data());
        refreshPixmap();
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        shown.scroll(0, event->key() == Qt::Key_Up ? 1 : -1);
        for (const QSharedPointer<Axis> &axis : qAsConst(shown.yAxes))
            freeze(axis.data());
        refreshPixmap();
        break;
    case Qt::Key_Plus:
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void Graph::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // One step per 15 degrees; angle deltas are in eighths of a degree.
    if (delta.x() != 0)
        m_zoomStack[m_curZoom].scroll((delta.x() / 8) / 15, 0);
    else
        m_zoomStack[m_curZoom].scroll(0, (delta.y() / 8) / 15);
    refreshPixmap();
}
