#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPair>
#include <QVector>

class Plot;

// One chart axis: the range shown, its grid divisions, visibility, automatic scaling and colour.
// Ranges are aligned to whole steps of 1, 2 or 5 times a power of ten.
class Axis : public QObject
{
    Q_OBJECT

public:
    enum UpdateAdjust {
        AutoAdjust = 0, // align only while automatic scaling is on
        ForceAdjust = 1, // align always
    };

    explicit Axis(QObject *parent = nullptr);

    double min() const { return m_min; }
    double max() const { return m_max; }
    int ticks() const { return m_ticks; }
    bool autoScale() const { return m_autoScale; }
    bool visble() const { return m_visble; }
    QColor lineColor() const { return m_lineColor; }
    // Room in pixels the labels take left of the plot area; written by the graph's grid drawing.
    int labelWidth() const { return m_labelWidth; }
    void setLabelWidth(int width) { m_labelWidth = width; }

    // Ignored while automatic scaling is on; otherwise aligns the new range.
    void setMin(double value);
    void setMax(double value);
    void setAutoScale(bool on);
    void setVisble(bool on);
    void setLineColor(const QColor &colour);

    // Aligns minimum..maximum to whole steps and stores it; true when the range changed. The
    // tick count is stored even when the range stays. Empty or reversed spans change nothing.
    bool adjustAxis(double minimum, double maximum, UpdateAdjust mode);
    // Scale to the extremes of all given plots (visible or not); true when the range changed.
    // Extremes that are one value give a range from zero to a quarter past it (-1..1 for 0).
    bool autoScaleAdjustX(const QList<Plot *> &plots);
    // As X, and the extremes stand clear of the range's ends: one falling on an end gets a step
    // beyond it. Where the plots would stand at the heights of a trace in taken (see heights()),
    // the range grows upwards by whole steps until they stand apart from all of them.
    bool autoScaleAdjustY(
        const QList<Plot *> &plots, const QVector<QPair<double, double>> &taken = {});
    // The heights in the range of the plots' lowest and highest values, 0 at the minimum and 1
    // at the maximum; plots without points give NaN.
    QPair<double, double> heights(const QList<Plot *> &plots) const;

Q_SIGNALS:
    void visbleChanged(bool visble);
    void autoScaleChanged(bool autoScale);
    void minMaxChanged();

private:
    // A range aligned to whole steps: from low to high steps; valid false for a span that has
    // none.
    struct Aligned
    {
        bool valid = false;
        double step = 0.0;
        double low = 0.0;
        double high = 0.0;
        double min() const { return step * low; }
        double max() const { return step * high; }
    };
    static Aligned align(double minimum, double maximum);
    // The range automatic scaling gives extremes (see autoScaleAdjustX()), not yet aligned.
    static QPair<double, double> dataSpan(double smallest, double largest);
    // Stores range with its tick count; true when the range changed.
    bool store(const Aligned &range);

    double m_min = 0.0;
    double m_max = 10.0;
    int m_ticks = 5;
    bool m_visble = true;
    bool m_autoScale = true;
    QColor m_lineColor = Qt::white;
    int m_labelWidth = 0;
};
