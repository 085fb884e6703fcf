/*
 * Shows a double as text, scaled into a prefix band from zoMeasDoubleBox's default table, with the
 * prefix appended. setValue() and setResolution() both end in showValue(), which picks the band,
 * scales the value and its step alike and gets the significant digits from precision().
 * setDecimals() instead writes the unscaled value in fixed notation and clears m_valueShown, so a
 * later resolution change leaves that text alone until a new value arrives.
 */
#include "gui/toolkit/SiPrefixes.h"

#include "gui/toolkit/zoMeasDoubleBox.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int DefaultDigits = 6;
// Digits a double holds; a step that asks for more is below the value's own rounding.
constexpr int MaxDigits = 15;
constexpr double StepRounding = 1e-9;
} // namespace

SiPrefixes::SiPrefixes(QWidget *parent)
    : QLineEdit(parent)
{
    setReadOnly(true);
    // An emitted valueChanged thus updates the text, and setValue() never emits it back.
    connect(this, &SiPrefixes::valueChanged, this, &SiPrefixes::setValue);
}

void SiPrefixes::setSi(const QString &unit)
{
    m_si = unit;
    emit siPrefixChanged(m_prefix + m_si);
}

void SiPrefixes::setDecimals(int decimals, const QString &prefix)
{
    if (prefix.isEmpty())
        m_defaultDecimals = decimals;
    else
        m_decimals.insert(prefix, decimals);
    // The decimals are the current prefix's entry, else the default; the text gets no prefix and
    // no scaling.
    setText(QString::number(m_value, 'f', m_decimals.value(m_prefix, m_defaultDecimals)));
    m_valueShown = false;
}

void SiPrefixes::setResolution(double step)
{
    if (step == m_resolution)
        return;
    m_resolution = step;
    if (m_valueShown)
        showValue();
}

void SiPrefixes::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    showValue();
}

void SiPrefixes::showValue()
{
    const double value = m_value;
    double shown = value;
    double scale = 1.0;
    // The negated test lets NaN into the band search, where no bound holds, so it ends as "error";
    // tiny magnitudes keep scale 1 and the prefix already set.
    if (!(std::fabs(value) < 1e-24)) {
        // The read-out's bands: [10^(3k), 10^(3k+3)) for k from -8 to 8.
        m_prefix = QStringLiteral("error");
        for (const zoMeasDoubleBox::PrefixTable &row : zoMeasDoubleBox::defultPrefixTable()) {
            if (std::fabs(value) < row.bound) {
                m_prefix = row.prefix.trimmed();
                scale = row.scale;
                shown = value * scale;
                break;
            }
        }
    }
    // With shown 999.5 and a scaled step of 1e-5, precision() gives 8 digits.
    setText(QString::number(shown, 'g', precision(shown, m_resolution * scale)) + m_prefix);
    m_valueShown = true;
}

int SiPrefixes::precision(double shown, double step)
{
    // A step that is not positive, not finite or larger than the value gives the default 6 digits.
    if (!(step > 0) || !std::isfinite(step) || !(std::fabs(shown) >= step))
        return DefaultDigits;
    // The step's last digit, as a power of ten (a step of 0.1 may come as 0.0999...).
    const int last = int(std::floor(std::log10(step) + StepRounding));
    const int first = int(std::floor(std::log10(std::fabs(shown))));
    // For shown 1.5 and step 0.1, last is -1 and first 0, so 2 digits, raised to 6.
    return std::clamp(first - last + 1, DefaultDigits, MaxDigits);
}
