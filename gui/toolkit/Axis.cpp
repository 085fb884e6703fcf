#include "gui/toolkit/Axis.h"

#include "gui/toolkit/Plot.h"

#include <QtNumeric>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// How near the range's end an extreme may stand, as a part of the range: nearer, the chart's
// frame is drawn over it (about two pixels of the measurement screen's chart).
constexpr double Clearance = 0.02;
// How far apart the heights of two traces stand at least, as a part of the range (about four
// pixels of the measurement screen's chart), and the most steps a range grows by for it.
constexpr double Apart = 0.04;
constexpr int MaxHeadroomSteps = 8;

// The lowest and the highest Y value of the plots; empty extremes without points.
QPair<double, double> extremesY(const QList<Plot *> &plots)
{
    double smallest = DBL_MAX;
    double largest = -DBL_MAX;
    for (const Plot *plot : plots) {
        smallest = std::min(smallest, plot->minY());
        largest = std::max(largest, plot->maxY());
    }
    return { smallest, largest };
}

// The heights of extremes in min..max, 0 at min and 1 at max; NaN for empty extremes or range.
QPair<double, double> heightsIn(const QPair<double, double> &extremes, double min, double max)
{
    if (extremes.first > extremes.second || !(max > min))
        return { qQNaN(), qQNaN() };
    return { (extremes.first - min) / (max - min), (extremes.second - min) / (max - min) };
}

} // namespace

Axis::Axis(QObject *parent)
    : QObject(parent)
{ }

void Axis::setMin(double value)
{
    if (value == m_min || m_autoScale)
        return;
    if (adjustAxis(value, m_max, ForceAdjust))
        emit minMaxChanged();
}

void Axis::setMax(double value)
{
    if (value == m_max || m_autoScale)
        return;
    if (adjustAxis(m_min, value, ForceAdjust))
        emit minMaxChanged();
}

void Axis::setAutoScale(bool on)
{
    if (on == m_autoScale)
        return;
    m_autoScale = on;
    emit autoScaleChanged(on);
}

void Axis::setVisble(bool on)
{
    if (on == m_visble)
        return;
    m_visble = on;
    emit visbleChanged(on);
}

void Axis::setLineColor(const QColor &colour)
{
    if (colour == m_lineColor)
        return;
    m_lineColor = colour;
    emit minMaxChanged();
}

Axis::Aligned Axis::align(double minimum, double maximum)
{
    Aligned range;
    const double span = (maximum - minimum) * 0.25;
    const double magnitude = std::pow(10.0, std::floor(std::log10(span)));
    // A zero, negative or empty span gives NaN or 0; so does an overflowing one (inf).
    if (!std::isfinite(magnitude) || magnitude == 0.0)
        return range;
    range.step = magnitude;
    if (span > 5 * magnitude)
        range.step = 5 * magnitude;
    else if (span > 2 * magnitude)
        range.step = 2 * magnitude;
    range.high = std::ceil(maximum / range.step);
    range.low = std::floor(minimum / range.step);
    range.valid = true;
    return range;
}

bool Axis::store(const Aligned &range)
{
    const double intervals = range.high - range.low;
    m_ticks = intervals <= 3 ? 4 : static_cast<int>(intervals);
    if (m_min == range.min() && m_max == range.max())
        return false;
    m_max = range.max();
    m_min = range.min();
    return true;
}

bool Axis::adjustAxis(double minimum, double maximum, UpdateAdjust mode)
{
    if (mode == AutoAdjust && !m_autoScale)
        return false;
    const Aligned range = align(minimum, maximum);
    return range.valid && store(range);
}

QPair<double, double> Axis::dataSpan(double smallest, double largest)
{
    // A steady trace has no span of its own: its range runs from zero to a quarter past it,
    // so that it stands at its own height (two steady traces on two axes are not both centred)
    // and clear of the frame; zero itself is centred in -1..1.
    if (smallest == largest && std::isfinite(smallest)) {
        if (smallest == 0.0)
            return { -1.0, 1.0 };
        const double beyond = smallest * 1.25;
        return { std::min(0.0, beyond), std::max(0.0, beyond) };
    }
    return { smallest, largest };
}

bool Axis::autoScaleAdjustX(const QList<Plot *> &plots)
{
    double smallest = DBL_MAX;
    double largest = -DBL_MAX;
    for (const Plot *plot : plots) {
        smallest = std::min(smallest, plot->minX());
        largest = std::max(largest, plot->maxX());
    }
    const QPair<double, double> span = dataSpan(smallest, largest);
    return adjustAxis(span.first, span.second, AutoAdjust);
}

bool Axis::autoScaleAdjustY(const QList<Plot *> &plots, const QVector<QPair<double, double>> &taken)
{
    if (!m_autoScale)
        return false;
    const QPair<double, double> extremes = extremesY(plots);
    const QPair<double, double> span = dataSpan(extremes.first, extremes.second);
    Aligned range = align(span.first, span.second);
    if (!range.valid)
        return false;
    // An extreme on an end of the range would be drawn under the chart's frame.
    const auto onEnd = [&range](double end, double extreme) {
        return std::abs(end - extreme) < Clearance * (range.max() - range.min());
    };
    if (onEnd(range.max(), extremes.second))
        range.high += 1;
    if (onEnd(range.min(), extremes.first))
        range.low -= 1;
    // Two traces at the same heights draw as one line: this one moves down, a step at a time.
    const auto onTaken = [&range, &extremes, &taken] {
        const QPair<double, double> own = heightsIn(extremes, range.min(), range.max());
        return std::any_of(taken.begin(), taken.end(), [&own](const QPair<double, double> &t) {
            return std::abs(own.first - t.first) < Apart && std::abs(own.second - t.second) < Apart;
        });
    };
    for (int grown = 0; grown < MaxHeadroomSteps && onTaken(); ++grown)
        range.high += 1;
    return store(range);
}

QPair<double, double> Axis::heights(const QList<Plot *> &plots) const
{
    return heightsIn(extremesY(plots), m_min, m_max);
}
