#pragma once

// Register units. One controller register unit is 1e-6 of the base unit for every setting and
// measurement: levels arrive as µA (CC), µS (CR), µV (CV) and µW (CP); a measurement record's
// voltage and current sums add one µV or µA value per sample (value = sum / samples * 1e-6);
// capacity is in µAh, energy in µWh and elapsed time in µs.

#include "sim/StepRecord.h"

#include <QVector>
#include <QtGlobal>

namespace sim {

// A DC source (open-circuit voltage, internal resistance) that the load sinks from, and the
// operating point the load's regulation mode makes of it.
// The source is fixed, or a battery whose open-circuit voltage falls linearly from full to empty
// with the charge drawn (then steeply to 0 V over a further 5 % of the capacity); a time scale
// makes the cell discharge that many times faster than the charge drawn, so that a test sees a
// long discharge in seconds. The board's own clock and integrals are not scaled.
// Limit actions of the applied step, where the step sets no trip action: the current is held at
// the CC-limit word (over-current limit, not in CC or ARB), the power at the CP word (over-power
// limit, not in CP; a CP word of 0 sets no limit), and with add-CV the voltage at the CV-limit
// word (not in CV). The limit that holds reports its status bit (12, 13, 14) and its regulation.
class LoadModel
{
public:
    enum Mode : quint32 { CC = 0x1, CR = 0x2, CV = 0x4, CP = 0x8 };
    static constexpr quint32 OverCurrentLimit = 0x1000;
    static constexpr quint32 OverPowerLimit = 0x2000;
    static constexpr quint32 UnderVoltageLimit = 0x4000;

    struct Point
    {
        double volts = 0.0;
        double amps = 0.0;
        quint32 regulation = 0; // status bits 0-3 while the load is on, else 0
        quint32 limits = 0; // status bit 12, 13 or 14 of a limit that holds
    };

    struct Battery
    {
        double capacityAh = 0.0;
        double fullVolts = 0.0;
        double emptyVolts = 0.0;
        double timeScale = 1.0;
    };

    double openCircuitVolts() const;
    double internalOhms() const { return m_rint; }
    // A fixed source. Returns false (nothing changed) for a negative resistance or non-finite
    // values.
    bool setSource(double voc, double rint);
    // A full battery in place of the fixed source. Returns false (nothing changed) unless
    // capacity > 0, full >= empty >= 0, rint >= 0 and timeScale > 0, all finite.
    bool setBattery(const Battery &battery, double rint);
    bool isBattery() const { return m_battery.capacityAh > 0.0; }
    const Battery &battery() const { return m_battery; }
    // Charge drawn from the battery in Ah (time scale applied); 0 for a fixed source.
    double drawnAh() const { return m_drawnAh; }
    // The source delivered amps for micros µs.
    void drain(double amps, double micros);

    // Full scale of the voltage range (code 0 high, 1 low) and of the current range
    // (code 0 high, 1 low, 2 medium); beyond it a measurement is flagged over-range.
    double voltageFullScale(int code) const { return m_voltFs[code & 1]; }
    double currentFullScale(int code) const { return m_currFs[code % 3]; }
    bool setVoltageFullScale(int code, double volts);
    bool setCurrentFullScale(int code, double amps);

    // Operating point for the mode word and the active step; in ARB mode the load follows
    // arbTable, one µA code (upper 16 bits) per voltage step over the voltage range's full
    // scale. An entry of 0xFFFFFFFF holds the current range's full scale.
    Point operatingPoint(
        quint32 modeWord, const StepRecord &step, const QVector<quint32> &arbTable = {}) const;

    // Current range code of the flag word (0 high, 1 low, 2 medium) for a mode word.
    static int currentRangeCode(quint32 modeWord);
    static int voltageRangeCode(quint32 modeWord) { return (modeWord >> 23) & 1; }

private:
    double shortCircuitAmps(double voc) const;
    double arbAmps(quint32 modeWord, const QVector<quint32> &table, double voc) const;
    double demandedAmps(quint32 modeWord,
        const StepRecord &step,
        const QVector<quint32> &arbTable,
        double voc) const;
    // The largest current at which the source still gives watts, or volts; +inf when none
    // limits it.
    double ampsAtPower(double watts, double voc) const;
    double ampsAtVoltage(double volts, double voc) const;

    double m_voc = 12.0;
    double m_rint = 0.1;
    Battery m_battery; // capacity 0: the fixed source
    double m_drawnAh = 0.0;
    double m_voltFs[2] = { 150.0, 150.0 };
    double m_currFs[3] = { 30.0, 30.0, 30.0 };
};

} // namespace sim
