/*
 * A digit-by-digit numeric entry on QDoubleSpinBox. The base class holds the shown number in
 * display units, m_value keeps the base-unit value, and m_siFactor converts between the two.
 * setCursorResolution() pads the prefix and sets the line edit's selection to mark one digit,
 * stepBy() adds that digit's weight, and a regex built from decimals and step filters typed keys.
 * Commits are reported from onEditingFinished(), and steps from onSpinValueChanged() while
 * m_stepping is set. focusOutEvent() sets m_leaving so that an unchanged number is not sent back.
 */
#include "gui/toolkit/zoDoubleSpinBox.h"

#include "instrument/BoundValueAcq.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

zoDoubleSpinBox::zoDoubleSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{
    // No decimals until configured, so that the selected digit (index 0) is the last one.
    QDoubleSpinBox::setDecimals(0);
    connect(this, &QAbstractSpinBox::editingFinished, this, &zoDoubleSpinBox::onEditingFinished);
    connect(this,
        qOverload<double>(&QDoubleSpinBox::valueChanged),
        this,
        &zoDoubleSpinBox::onSpinValueChanged);
}

double zoDoubleSpinBox::factorOfPrefix(const QString &prefix)
{
    static const struct
    {
        const char16_t *name;
        double factor;
    } table[] = { { u"n", 1e-9 },
        { u"u", 1e-6 },
        { u"\u03bc", 1e-6 },
        { u"m", 1e-3 },
        { u"", 1.0 },
        { u"k", 1e3 },
        { u"M", 1e6 },
        { u"G", 1e9 } };
    for (const auto &entry : table) {
        // The match is exact and case-sensitive, so "m" (1e-3) and "M" (1e6) stay apart.
        if (prefix == QString::fromUtf16(entry.name))
            return entry.factor;
    }
    return 1.0;
}

double zoDoubleSpinBox::snapToInteger(double x)
{
    const double nearest = std::round(x);
    return std::fabs(x - nearest) <= 1e-9 * std::max(1.0, std::fabs(x)) ? nearest : x;
}

bool zoDoubleSpinBox::notAbove(double value, double bound)
{
    // Example: value 1.0000000000001 against bound 1 gives 1e-13 * 1e12 = 0.1 <= 1, so the value
    // counts as not above the bound.
    return value <= bound
        || std::fabs(value - bound) * 1e12 <= std::min(std::fabs(value), std::fabs(bound));
}

double zoDoubleSpinBox::digitWeight(int index)
{
    // Example: index 2 gives 0.01, and index -1 gives 10.
    return index >= 0 ? 1.0 / BoundValueAcq::exactPow10(index) : BoundValueAcq::exactPow10(-index);
}

int zoDoubleSpinBox::leadResolutionOf(double shownMax)
{
    if (!(shownMax > 0.0) || std::isinf(shownMax))
        return 0;
    // Example: a maximum of 1000 has log10 3 (after snapping), so the result is -3, the thousands
    // digit; 50 has log10 1.699, which truncates to 1, so the result is -1. Zero, negative,
    // infinite and NaN maxima give 0.
    return -static_cast<int>(std::trunc(snapToInteger(std::log10(shownMax))));
}

void zoDoubleSpinBox::setValue(double value)
{
    showNumber(value / m_siFactor);
    // The stored value is kept unrounded and unbounded even when the spin box clamps or rounds
    // what it shows.
    m_value = value;
}

double zoDoubleSpinBox::value() const
{
    return QDoubleSpinBox::value() * m_siFactor;
}

void zoDoubleSpinBox::setCursorResolution(int index)
{
    const int decimals = QDoubleSpinBox::decimals();
    // Example: maximum 1000 with 2 decimals and offset 0 gives lead -3, so the index is clamped
    // between -2 (hundreds) and 2 (hundredths).
    const int coarsest = m_leadResolution + m_leadOffset + 1;
    if (index > decimals)
        index = decimals;
    else if (index < coarsest)
        index = coarsest;

    // Width of the maximum: its integer digits (at least one), the point and the decimals.
    const int fullWidth =
        (decimals == 0 ? 1 : 2) + (m_leadResolution <= 0 ? decimals - m_leadResolution : decimals);
    const int fill = fullWidth - cleanText().length();
    QDoubleSpinBox::setPrefix(m_prefix + QString(qMax(0, fill), QLatin1Char(' ')));

    // Characters from the end of the caller's prefix to just behind the selected digit.
    int span = cleanText().length() - decimals + index + qMax(0, fill);
    if (decimals > 0 && index <= 0)
        --span;
    // The selection starts at the end of the caller's prefix, so the filler blanks are part of the
    // highlight.
    lineEdit()->setSelection(m_prefix.length(), qMax(0, span));
    m_cursorResolution = index;
}

void zoDoubleSpinBox::createRegPattern()
{
    const int decimals = QDoubleSpinBox::decimals();
    // Example: 2 decimals with a step of 0.05 gives 5 steps of the last decimal, which selects the
    // 0/5 class; a step of 0.02 gives 2 and selects the even-digit class.
    const double steps = snapToInteger(BoundValueAcq::exactPow10(decimals) * singleStep());
    const long long count = static_cast<long long>(std::trunc(steps));
    QString lastDigit = QStringLiteral("[0-9]?");
    if (count == 2)
        lastDigit = QStringLiteral("[0,2,4,6,8]?");
    else if (count == 5)
        lastDigit = QStringLiteral("[0,5]?");

    // The dot matches any character, the decimal point included; \D? admits the one-character
    // SI prefix shown as suffix.
    const QString pattern = QStringLiteral("\\s*\\d*.\\d{0,%1}%2\\D?");
    m_regPattern =
        decimals > 0 ? pattern.arg(decimals - 1).arg(lastDigit) : pattern.arg(0).arg(QString());
}

void zoDoubleSpinBox::setDecimals(int decimals)
{
    QDoubleSpinBox::setDecimals(decimals);
    // The value is read back because QDoubleSpinBox may clamp the requested decimals.
    m_cursorResolution = QDoubleSpinBox::decimals();
    createRegPattern();
}

void zoDoubleSpinBox::setMaximum(double max)
{
    QDoubleSpinBox::setMaximum(max / m_siFactor);
    m_leadResolution = leadResolutionOf(max / m_siFactor);
    // The stored value is shown again, so a number clamped by an earlier, narrower range comes
    // back once the new range admits it.
    showNumber(m_value / m_siFactor);
}

void zoDoubleSpinBox::setMinimum(double min)
{
    QDoubleSpinBox::setMinimum(min / m_siFactor);
    showNumber(m_value / m_siFactor);
}

void zoDoubleSpinBox::setRange(double min, double max)
{
    QDoubleSpinBox::setRange(min / m_siFactor, max / m_siFactor);
    m_leadResolution = leadResolutionOf(max / m_siFactor);
    showNumber(m_value / m_siFactor);
}

void zoDoubleSpinBox::setSingleStep(double step)
{
    // Converted with the factor in force now; a later setSiPrefix() does not rescale it.
    QDoubleSpinBox::setSingleStep(step / m_siFactor);
    createRegPattern();
}

void zoDoubleSpinBox::setSuffix(const QString &suffix)
{
    QDoubleSpinBox::setSuffix(suffix);
}

void zoDoubleSpinBox::setPrefix(const QString &prefix)
{
    QDoubleSpinBox::setPrefix(prefix);
    m_prefix = prefix;
}

void zoDoubleSpinBox::setSiPrefix(const QString &prefix)
{
    m_siPrefix = prefix;
    m_siFactor = factorOfPrefix(prefix);
    showNumber(m_value / m_siFactor);
}

void zoDoubleSpinBox::selectCursor(int key)
{
    const int decimals = QDoubleSpinBox::decimals();
    // Example: for "15.00" with 2 decimals, beforePoint is 2. A caret after "5" gives 0 (units),
    // after "1" gives -1 (tens), and after the first decimal gives 4 - 2 - 1 = 1 (tenths).
    const int beforePoint = cleanText().length() - decimals - (decimals > 0 ? 1 : 0);
    const int caret = lineEdit()->cursorPosition() - prefix().length();
    int current = caret - beforePoint;
    if (caret > beforePoint)
        --current;
    if (key == Qt::Key_Left)
        setCursorResolution(current - 1);
    else if (key == Qt::Key_Right)
        setCursorResolution(current + 1);
}

void zoDoubleSpinBox::stepBy(int steps)
{
    m_stepping = true;
    if (m_cursorResolution == QDoubleSpinBox::decimals())
        QDoubleSpinBox::stepBy(steps);
    else
        showNumber(QDoubleSpinBox::value() + steps * digitWeight(m_cursorResolution));
    // A step that changed nothing (at a limit) must not leave the report armed for whatever
    // changes the value next, such as an update from the engine.
    m_stepping = false;
    // Reapplied because the new number's length can change the padding and the selection.
    setCursorResolution(m_cursorResolution);
}

void zoDoubleSpinBox::onEditingFinished()
{
    // The stored value may be finer than the entry shows (set remotely): passing through the
    // entry without changing its number must not send it back rounded.
    if (m_leaving) {
        // Example: a stored 1.2345 shown with 2 decimals gives 1.23. If the box still shows 1.23,
        // nothing is reported and 1.2345 stays. Return and Escape always report.
        const double stored = QString::number(m_value / m_siFactor, 'f', decimals()).toDouble();
        if (QDoubleSpinBox::value() == qBound(minimum(), stored, maximum()))
            return;
    }
    m_value = value();
    Q_EMIT valuePrefixChanged(m_value);
}

void zoDoubleSpinBox::onSpinValueChanged()
{
    if (m_stepping) {
        m_value = value();
        Q_EMIT valuePrefixChanged(m_value);
    }
    // Cleared here as well, so that later changes that are not steps are not reported.
    m_stepping = false;
}

bool zoDoubleSpinBox::admits(const QString &text) const
{
    QString candidate = lineEdit()->text();
    // Return, Backspace and Escape carry control characters that never reach the text.
    if (!text.isEmpty() && text.at(0).isPrint())
        candidate.insert(lineEdit()->cursorPosition(), text);
    // The anchored pattern must match the whole text.
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(m_regPattern));
    return pattern.match(candidate).hasMatch();
}

void zoDoubleSpinBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        selectCursor(event->key());
        event->accept();
        return;
    case Qt::Key_Escape: {
        // The stored value is shown again, and a synthetic Return commits it through the base
        // class, which reports it.
        setValue(m_value);
        QKeyEvent commit(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QAbstractSpinBox::keyPressEvent(&commit);
        event->setAccepted(commit.isAccepted());
        return;
    }
    default:
        break;
    }
    // A key that arrives while text is selected goes to the base class unfiltered.
    if (lineEdit()->hasSelectedText() || admits(event->text())) {
        QAbstractSpinBox::keyPressEvent(event);
        return;
    }
    event->accept(); // dropped: it does not fit the shape of a number
}

void zoDoubleSpinBox::focusInEvent(QFocusEvent *event)
{
    // The digit selection is restored each time the box gains focus.
    setCursorResolution(m_cursorResolution);
    QAbstractSpinBox::focusInEvent(event);
}

void zoDoubleSpinBox::focusOutEvent(QFocusEvent *event)
{
    m_leaving = true;
    // The base handler emits editingFinished during this call, so onEditingFinished() sees
    // m_leaving set.
    QAbstractSpinBox::focusOutEvent(event);
    m_leaving = false;
}
