/*
 * Turns a model level's limits into integer counts at a decimal power and into controller register
 * words. calculation() must run before the conversions: it derives the counts and the register
 * factor from the limits, which are kept times 100000. It returns a system error when a result
 * would leave 32-bit words.
 */
#include "instrument/BoundValue.h"

#include "instrument/IBoundValueWidget.h"
#include "platform/ScpiError.h"

#include <cmath>
#include <limits>

void BoundValue::setBoundValueWidget(IBoundValueWidget *box, int decimalsOffset) const
{
    box->setDecimals(decimalsOffset + m_decimals);
    box->setSiPrefix(m_siPrefix);
    box->setRange(m_min, m_max);
    box->setSingleStep(m_step);
    box->setSuffix(m_siPrefix);
    if (decimalsOffset < 0) {
        const int shown = decimalsOffset + m_stepDecimals;
        // For example, step decimals 3 with offset -1 give step 0.01, and with offset -5 give 100.
        box->setSingleStep(shown >= 0 ? 1.0 / exactPow10(shown) : exactPow10(-shown));
    }
}

int BoundValue::calculation(int *power)
{
    m_step = round(m_max / 60000.0);
    m_decimals = m_stepDecimals = computation(m_step);
    if (*power == PowerUnset)
        *power = m_decimals;
    m_power = *power;

    // A count must fit the controller's signed 32-bit level words; 10^10 already does not.
    constexpr quint64 int32Max = std::numeric_limits<qint32>::max();
    if (m_power < 0 || m_power > 9)
        return ScpiError::SystemError;
    const quint64 c = static_cast<quint64>(exactPow10(m_power));
    if (m_maxE5 > std::numeric_limits<quint64>::max() / c || m_minE5 > m_maxE5)
        return ScpiError::SystemError;
    // For example, a maximum of 150 is kept as 15000000; at power 3 it gives 15000000 x 1000 /
    // 100000 = 150000 counts.
    const quint64 minCount = m_minE5 * c / 100000u;
    const quint64 maxCount = m_maxE5 * c / 100000u;
    if (maxCount > int32Max || maxCount == 0)
        return ScpiError::SystemError;
    // Levels travel in 32-bit register words, so their full-scale register value must fit one.
    if (m_scale <= 0 || m_scale > qint64(0xFFFFFFFF))
        return ScpiError::SystemError;
    m_minCount = static_cast<qint32>(minCount);
    m_maxCount = static_cast<qint32>(maxCount);
    // Register words per count: full scale 65535 over 150000 counts gives about 0.437, so
    // toRegister(150000) gives 65535.
    m_factor = static_cast<double>(m_scale) / static_cast<double>(m_maxCount);
    return BoundValueBase::calculation(power);
}

BoundValue &BoundValue::operator+=(const BoundValue &other)
{
    m_minE5 += other.m_minE5;
    m_maxE5 += other.m_maxE5;
    m_min = static_cast<double>(m_minE5) / 100000.0;
    m_max = static_cast<double>(m_maxE5) / 100000.0;
    return *this;
}

BoundValue BoundValue::safeEntry()
{
    BoundValue safe;
    // A fine count, so that no small non-zero value rounds to an accepted 0.
    safe.m_power = 9;
    // A zero factor makes toRegister give 0 for every count and toRealValueEx give 0 for every
    // word.
    safe.m_factor = 0.0;
    safe.m_scale = 1;
    return safe;
}

int BoundValue::toCounts(double value, qint32 *counts, bool clamp) const
{
    if (!std::isfinite(value))
        return ScpiError::DataOutOfRange;
    // std::round rounds half away from zero; the check stays in double so 1e12 cannot wrap.
    const double scaled = std::round(value * exactPow10(m_power));
    // At power 3, 1.2345 scales to 1234.5 and rounds to 1235. Outside the limits with clamp set,
    // the nearer limit is stored and success is returned.
    if (scaled < m_minCount || scaled > m_maxCount) {
        if (!clamp)
            return ScpiError::DataOutOfRange;
        *counts = scaled < m_minCount ? m_minCount : m_maxCount;
        return 0;
    }
    *counts = static_cast<qint32>(scaled);
    return 0;
}

double BoundValue::fromCounts(qint32 counts) const
{
    return counts / exactPow10(m_power);
}

qint64 BoundValue::toRegister(qint32 counts) const
{
    return std::llround(counts * m_factor);
}

double BoundValue::toRealValueEx(quint32 word) const
{
    if (m_factor == 0.0)
        return 0.0;
    // The word is divided back to counts, then to the value: 65535 / 0.437 gives 150000 counts,
    // which is 150.0 at power 3.
    return std::round(word / m_factor) / exactPow10(m_power);
}
