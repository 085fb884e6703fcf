/*
 * Computes the current the load draws from a modelled DC source and the voltage that results. The
 * source is either fixed or a battery, whose open-circuit voltage falls with the charge that drain
 * adds up. Both setters reset that charge. operatingPoint takes the open-circuit voltage and asks
 * demandedAmps what the mode word's regulation would sink, then lets the step's limits cap it. The
 * internal resistance gives the terminal voltage, and the full-scale tables feed the ARB curve and
 * the short-circuit bound of an ideal source.
 */
#include "sim/LoadModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

// Replacing the battery with a default one (capacity 0) makes isBattery false, so the fixed
// voltage applies.
bool LoadModel::setSource(double voc, double rint)
{
    if (!std::isfinite(voc) || !std::isfinite(rint) || rint < 0.0)
        return false;
    m_voc = voc;
    m_rint = rint;
    m_battery = Battery();
    m_drawnAh = 0.0;
    return true;
}

bool LoadModel::setBattery(const Battery &battery, double rint)
{
    const Battery &b = battery;
    if (!std::isfinite(b.capacityAh) || !std::isfinite(b.fullVolts) || !std::isfinite(b.emptyVolts)
        || !std::isfinite(b.timeScale) || !std::isfinite(rint) || !(b.capacityAh > 0.0)
        || !(b.fullVolts >= b.emptyVolts) || b.emptyVolts < 0.0 || !(b.timeScale > 0.0)
        || rint < 0.0)
        return false;
    m_battery = b;
    m_rint = rint;
    m_drawnAh = 0.0;
    return true;
}

double LoadModel::openCircuitVolts() const
{
    if (!isBattery())
        return m_voc;
    const Battery &b = m_battery;
    // Fraction of the capacity used. For example, with 2 Ah capacity, 1 Ah drawn, 12.6 V full and
    // 10 V empty, the result is 12.6 - 2.6 * 0.5 = 11.3 V.
    const double used = m_drawnAh / b.capacityAh;
    if (used <= 1.0)
        return b.fullVolts - (b.fullVolts - b.emptyVolts) * used;
    // Past empty the voltage drops linearly to 0 V at 105 % used; at 102.5 % it is half the empty
    // voltage.
    return b.emptyVolts * std::max(0.0, 1.0 - (used - 1.0) / 0.05);
}

void LoadModel::drain(double amps, double micros)
{
    // amps * µs / 3.6e9 is ampere-hours (3600 s of 1e6 µs each); 2 A for 1 s gives about 0.000556
    // Ah before the time scale multiplies it.
    if (isBattery() && amps > 0.0 && micros > 0.0)
        m_drawnAh += amps * micros / 3.6e9 * m_battery.timeScale;
}

bool LoadModel::setVoltageFullScale(int code, double volts)
{
    // The setter rejects codes outside the range, while the getter masks or wraps the code
    // instead.
    if (code < 0 || code > 1 || !(volts > 0.0) || !std::isfinite(volts))
        return false;
    m_voltFs[code] = volts;
    return true;
}

bool LoadModel::setCurrentFullScale(int code, double amps)
{
    if (code < 0 || code > 2 || !(amps > 0.0) || !std::isfinite(amps))
        return false;
    m_currFs[code] = amps;
    return true;
}

int LoadModel::currentRangeCode(quint32 modeWord)
{
    // Mode word bits 8-9: 0x100 low, 0x200 medium, anything else high.
    const int bits = int((modeWord >> 8) & 3);
    // Field value 1 is low and 2 is medium; 0 and 3 both map to high.
    return bits == 3 ? 0 : bits;
}

double LoadModel::shortCircuitAmps(double voc) const
{
    // An ideal source (no resistance) is limited by what the load can sink at most.
    return m_rint > 0.0 ? voc / m_rint : 2.0 * m_currFs[0];
}

double LoadModel::arbAmps(quint32 modeWord, const QVector<quint32> &table, double voc) const
{
    const int n = table.size();
    if (n < 2)
        return 0.0;
    // Volts between neighbouring table points; a 150 V full scale with 151 entries gives 1 V per
    // point.
    const double step = voltageFullScale(voltageRangeCode(modeWord)) / (n - 1);
    const double limit = currentFullScale(currentRangeCode(modeWord));
    auto point = [&](int k) {
        // The upper 16 bits times 65536 rebuild the µA code without its low bits; 0x000F0000 gives
        // 15 * 65536 µA, about 0.98 A.
        return table[k] == 0xFFFFFFFFu ? limit : double(table[k] >> 16) * 65536.0 * 1e-6;
    };
    // The curve between its points is a straight line, flat past the last one.
    auto curve = [&](double v) {
        // The clamp holds voltages below 0 at the first point and voltages above full scale at the
        // last point.
        const double x = std::clamp(v / step, 0.0, double(n - 1));
        // Capping k at n - 2 keeps k + 1 inside the table; at x = n - 1 the fraction is 1, which
        // gives the last point.
        const int k = std::min(int(x), n - 2);
        return point(k) + (point(k + 1) - point(k)) * (x - k);
    };
    // An ideal source keeps its voltage at voc whatever current flows.
    if (m_rint <= 0.0)
        return curve(voc);
    // The source line I = (Voc - V) / R falls as V rises; the load settles where the curve
    // meets it. The curve's current at the source's full voltage is not below the line there,
    // so bisection over [0, Voc] finds the meeting point whatever the resistance.
    auto gap = [&](double v) {
        return curve(v) - (voc - v) / m_rint;
    };
    // If the curve already sinks the short-circuit current at 0 V, the load pulls the source down
    // to 0 V.
    if (gap(0.0) >= 0.0)
        return voc / m_rint;
    double low = 0.0;
    double high = voc;
    // Each of the 64 halvings keeps high on the side where the curve is at or above the source
    // line.
    for (int i = 0; i < 64; ++i) {
        const double mid = 0.5 * (low + high);
        (gap(mid) < 0.0 ? low : high) = mid;
    }
    // The reply is the curve's current at the meeting voltage, not the line's.
    return curve(high);
}

double LoadModel::demandedAmps(
    quint32 modeWord, const StepRecord &step, const QVector<quint32> &arbTable, double voc) const
{
    // ARB (bit 25) overrides the mode nibble and counts as CC for the shorted and limit handling.
    const bool arb = modeWord & 0x2000000;
    const quint32 mode = arb ? quint32(CC) : (modeWord & 0xF);
    const double isc = shortCircuitAmps(voc);
    // A shorted step sinks the short-circuit current in every mode.
    if (step.shorted())
        return isc;
    if (arb)
        return std::min(arbAmps(modeWord, arbTable, voc), isc);
    if (mode & CC)
        return std::min(step.dcLevel * 1e-6, isc);
    if (mode & CR) {
        const double g = step.dcLevel * 1e-6;
        // The CR level is in µS. I = G·V with V = Voc − I·R gives G·Voc / (1 + G·R); 1 S at 12 V
        // and 0.1 Ω gives about 10.9 A.
        return g * voc / (1.0 + g * m_rint);
    }
    // The bits are tested in CC, CR, CV, CP order, so when several are set the first one in that
    // order decides.
    if (mode & CV) {
        const double vset = step.dcLevel * 1e-6;
        if (vset >= voc)
            return 0.0;
        // With an ideal source a set voltage below voc cannot be reached, so the load sinks the
        // short-circuit bound.
        return m_rint > 0.0 ? std::min((voc - vset) / m_rint, isc) : isc;
    }
    if (mode & CP) {
        const double watts = step.cpLevel * 1e-6;
        if (m_rint <= 0.0)
            return watts / voc;
        // P = I (Voc - I R): the smaller root is the stable point; beyond the source's
        // maximum power the load settles at the maximum-power point.
        const double disc = voc * voc - 4.0 * m_rint * watts;
        // For 12 V, 0.1 Ω and 100 W: disc = 144 − 40 = 104, and (12 − 10.2) / 0.2 gives about 9.0
        // A, which yields 9.0 × 11.1 ≈ 100 W.
        return disc >= 0.0 ? (voc - std::sqrt(disc)) / (2.0 * m_rint) : voc / (2.0 * m_rint);
    }
    return 0.0;
}

double LoadModel::ampsAtPower(double watts, double voc) const
{
    if (m_rint <= 0.0)
        return watts / voc;
    const double disc = voc * voc - 4.0 * m_rint * watts;
    // A negative discriminant means the source cannot give that power at any current, so the power
    // cap never binds.
    return disc >= 0.0 ? (voc - std::sqrt(disc)) / (2.0 * m_rint)
                       : std::numeric_limits<double>::infinity();
}

double LoadModel::ampsAtVoltage(double volts, double voc) const
{
    // A limit at or above the open-circuit voltage allows no current, so the hold caps the current
    // at 0.
    if (voc <= volts)
        return 0.0;
    return m_rint > 0.0 ? (voc - volts) / m_rint : std::numeric_limits<double>::infinity();
}

LoadModel::Point LoadModel::operatingPoint(
    quint32 modeWord, const StepRecord &step, const QVector<quint32> &arbTable) const
{
    Point p;
    const double voc = openCircuitVolts();
    p.volts = voc;
    // An invalid or load-off step, or a source at or below 0 V, gives zero current at the
    // open-circuit voltage, with regulation and limits both 0.
    if (!step.valid || !step.loadOn() || voc <= 0.0)
        return p;

    const bool arb = modeWord & 0x2000000;
    const quint32 mode = arb ? quint32(CC) : (modeWord & 0xF);
    // A negative demand, such as one from a negative CR level, is clamped to zero.
    double amps = std::max(demandedAmps(modeWord, step, arbTable, voc), 0.0);
    p.regulation = mode & 0xF;
    // A hold applies only if it lowers the current further. Of the CC, CP and CV checks, the
    // tightest limit therefore reports its bit and regulation, and on a tie the earlier check
    // keeps its report.
    const auto hold = [&](double most, quint32 regulation, quint32 bit) {
        if (amps > most) {
            amps = std::max(most, 0.0);
            p.regulation = regulation;
            p.limits = bit;
        }
    };
    if (!(step.operate & StepRecord::OcTrip) && mode != CC && !arb)
        hold(step.ccLimit * 1e-6, CC, OverCurrentLimit);
    if (!(step.operate & StepRecord::OpTrip) && mode != CP && step.cpLevel != 0)
        hold(ampsAtPower(step.cpLevel * 1e-6, voc), CP, OverPowerLimit);
    if (step.addCv() && mode != CV)
        hold(ampsAtVoltage(step.cvLimit * 1e-6, voc), CV, UnderVoltageLimit);
    p.amps = amps;
    // Terminal voltage after the drop across the internal resistance.
    p.volts = voc - amps * m_rint;
    return p;
}

} // namespace sim
