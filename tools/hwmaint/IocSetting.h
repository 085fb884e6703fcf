#pragma once

#include "tools/hwmaint/IoControl.h"
#include "tools/hwmaint/LcIoc.h"

#include <QVector>

namespace hwmaint {

namespace ioc {

class RegWriteTransfer;

// Calibration date as the controller stores it: one word, these four bytes in memory order.
struct CAL_DATE
{
    quint16 year;
    quint8 month;
    quint8 day;
};

// The register writer of the maintenance tool: transfers are queued by the caller's thread and
// sent by the worker thread when woken (transfer()), in queue order, at most MaxBatch to one SPI
// message. The queue owns its transfers; m_mutex (IoControl) guards it and stays locked while a
// pass sends, so a producer waits until the pass ends.
//
// It also carries the register setters of other instrument types (withstanding-voltage tests
// Acw and Dcw, insulation resistance Ir, earth continuity Ec and EcDc, partial discharge Pd,
// the leakage-current blocks of the four sub-objects, test start, function mode, calibration).
// The families' registers are one table each of control bits, control fields and values
// (IocSetting.cpp): a setter names the family and the entry and returns false, queueing
// nothing, when the family has no such entry. Every setter updates its shadow value and queues
// one write under m_mutex; none wakes the worker, so the caller calls transfer() afterwards.
// Control-word setters queue the family's whole control word to its control register; value
// setters convert with the entry's scale (signed or unsigned word, see
// RegWriteTransfer::toSigned) to an offset from it. In the Ir, Ec and EcDc words the judgement
// bits 0-1 and 8-9 exclude each other: changing either pair clears the other.
class IocSetting : public IoControl
{
    Q_OBJECT

public:
    static constexpr int MaxBatch = 20;
    static constexpr quint32 BootModeRegister = 0x80006100;

    enum TrigAcquireSource {
        tasImmediate = 0x100,
        tasBus = 0x200,
        tasDigital2 = 0x2000,
        tasTALink = 0x4000,
        tasMSync = 0x8000,
    };
    Q_DECLARE_FLAGS(TrigAcquireSources, TrigAcquireSource)
    Q_FLAG(TrigAcquireSources)

    enum TrigTransientSource {
        ttsImmediate = 0x1,
        ttsBus = 0x2,
        ttsDigital2 = 0x20,
        ttsMSync = 0x80,
    };
    Q_DECLARE_FLAGS(TrigTransientSources, TrigTransientSource)
    Q_FLAG(TrigTransientSources)

    // Control registers of the families; their values lie at offsets from them.
    static constexpr quint32 AcwControl = 0x80004000;
    static constexpr quint32 DcwControl = 0x80004080;
    static constexpr quint32 IrControl = 0x80004100;
    static constexpr quint32 EcControl = 0x80004180;
    static constexpr quint32 PdControl = 0x80004400;
    static constexpr quint32 EcDcControl = 0x80004480;
    static constexpr quint32 TestRegister = 0x80004600;
    static constexpr quint32 FunctionModeRegister = 0x80004700;
    static constexpr quint32 CalDacRegister = 0x80004718;
    static constexpr quint32 CalExecuteRegister = 0x80004720;
    static constexpr quint32 CalModelRegister = 0x80004730;
    static constexpr quint32 CalDateRegister = 0x80004734;

    // Fields of the control words; each value carries its bits in the field's position.
    enum SenseMode : quint32 {
        SenseModeRms = 0x00000,
        SenseModePeak = 0x10000,
        SenseModeAverage = 0x20000
    };
    Q_DECLARE_FLAGS(SenseModes, SenseMode) // bits 16-17
    enum SenseVoltMode : quint32 {
        SenseVoltRms = 0x00000,
        SenseVoltPeak = 0x40000,
        SenseVoltAverage = 0x80000,
    };
    Q_DECLARE_FLAGS(SenseVoltModes, SenseVoltMode) // bits 18-19
    enum VoltRange : quint32 { VoltRangeLow = 0x0000, VoltRangeHigh = 0x2000 }; // bit 13
    enum sourcePattern : quint32 {
        PatternSingle = 0x00000000,
        PatternDouble = 0x10000000,
        PatternRamp = 0x20000000,
    }; // bits 28-29
    enum SenseResponse { ResponseSlow = 0, ResponseMedium = 1, ResponseFast = 2 };
    // Calibration commands, the low 16 bits of the calibration command word.
    enum CalCommand : quint32 { CalStep1 = 0x1, CalStep2 = 0x2, CalStep3 = 0x4, CalStep4 = 0x8 };
    Q_DECLARE_FLAGS(CalCommands, CalCommand)

    explicit IocSetting(QObject *parent = nullptr);
    // Stops the worker when it still runs, then deletes what is still queued, last first.
    ~IocSetting() override;

    void transfer() override;

    // Queues one write of the boot-mode pair (see the table in the source); does not wake the
    // worker. The caller sends the first, waits 100 ms and sends the second.
    void iocBootMode(bool isp, bool first);
    // Queues a transfer and takes it over; does not wake the worker. Every setter ends here.
    void enqueue(RegWriteTransfer *transfer);
    // Waits until the worker has sent everything queued; false when timeoutMs passed first.
    // A boot-mode pair is timed from the moment its first write went out, not from its queueing.
    bool waitUntilSent(int timeoutMs);
    // The words of every transfer still queued, in queue order.
    QVector<QVector<quint32>> queuedFrames() const;

    // The families, in the order of their control registers.
    enum class Family { Acw, Dcw, Ir, Ec, EcDc, Pd };
    static constexpr int FamilyCount = 6;

    // Control-word bits; the bit number is the family's (see the table in the source).
    enum class Bit {
        LowerJudgment, // bit 0: current (Acw, Dcw, Ir) or voltage (Ec, EcDc)
        UpperJudgment, // bit 1: as bit 0; Pd's current
        Frequency60Hz, // bit 2: Acw, Ec, Pd
        StartLevel, // bit 3: Acw, Dcw, Ir
        ScaleOffset, // bit 4
        SweepFallTimer, // bit 5: Acw, Dcw, Ec, EcDc
        Timer, // bit 6
        GroundGuard, // bit 7: Acw, Dcw, Ir
        UpperResistanceJudgment, // bit 8: Ir, Ec, EcDc
        LowerResistanceJudgment, // bit 9: Ir, Ec, EcDc
        UpperEChargeJudgment, // bit 9: Pd
        ContactCheck, // bit 10: Ec, EcDc
        TwoWire, // bit 11: Ec, EcDc
        JudgmentDelayAuto, // bit 12: Dcw, Ir
        EChargeBandWidth, // bit 12: Pd
    };

    // Values, each at its offset from the control register with its unit and scale.
    enum class Value {
        Level, // Acw, Dcw, Ir: V, with the start level (one pair); Ec, EcDc: A; Pd: V
        StartLevel, // Acw, Dcw, Ir: percent of the level
        SecondaryLevel, // Pd: V
        Timer, // s
        SweepRiseTimer, // s
        SweepFallTimer, // s
        DischargeTimerMinimum, // Dcw, Ir: s
        SecondaryTimer, // Pd: s
        SecondaryFallTimer, // Pd: s
        UpperJudgment, // A (Acw, Dcw, Ir, Pd) or V (Ec, EcDc)
        LowerJudgment, // as UpperJudgment, not Pd
        UpperResistanceJudgment, // Ir, Ec, EcDc: ohm
        LowerResistanceJudgment, // Ir, Ec, EcDc: ohm
        UpperEChargeJudgment, // Pd: C
        JudgmentDelay, // Dcw, Ir: s
        Response, // Acw, Dcw: a SenseResponse
        Inception, // Pd: C
        Extinction, // Pd: C
        ScaleOffset, // all but Acw (see setAcwScaleOffset())
    };

    // Multi-bit fields of the control words, each set by its typed setter below.
    enum class Field { SenseMode, SenseVoltMode, VoltRange, Pattern };

    // The control register of a family.
    static quint32 control(Family family);
    // The family's control word as last queued.
    quint32 controlWord(Family family) const;

    bool setBit(Family family, Bit bit, bool on);
    bool setSenseMode(Family family, SenseModes mode); // Acw
    bool setSenseVoltMode(Family family, SenseVoltModes mode); // Acw, Dcw, Ir, Pd
    bool setVoltRange(Family family, VoltRange range); // Ir
    bool setPattern(Family family, sourcePattern pattern); // Pd
    // Queues the control word as it stands.
    void transferControl(Family family);
    bool setValue(Family family, Value value, double number);
    // Acw, Dcw, Ir; two words, the upper 32 bits first.
    bool setRouteTerminal(Family family, unsigned long long route);
    // Acw's scale and offset pair (s x 1e9 each).
    void setAcwScaleOffset(double scale, double offset);

    // Test start, function mode and calibration.
    void testExecute(bool on) { queueUnsigned(TestRegister, on ? 1 : 0); }
    void testAbort() { queueUnsigned(TestRegister, 0); }
    // Sent only when the mode differs from the last one set.
    void setFunctionMode(IoControl::FunctionMode mode);
    void setCalDacValueLevel(int first, int second)
    {
        queueSignedPair(CalDacRegister, first, second);
    }
    // Queues the calibration command word, then clears its bits 17-19.
    void transferCalExecute();
    // Low 16 bits: the commands; the high 16 bits are kept.
    void executeCal(CalCommands commands);
    // Low 16 bits cleared, bit 17 set.
    void calculationCal();
    void storeCalPoint(); // bit 18 set
    void selectCalFrequency(bool on); // bit 16
    void setCalModelID(int id) { queueSigned(CalModelRegister, id); }
    void setCalDate(ioc::CAL_DATE date);

    // Kept for the instrument type; nothing is sent.
    void setProgTriggerDelay(unsigned int value);
    void setAcqTriggerDelay(unsigned int value);
    void setAcqTriggerTimer(unsigned int value);
    void setSensApertureCount(unsigned int value);
    void setAcqTriggerCount(unsigned int value);
    void clearAlarm() { }
    void setWatchDogAlarm() { }

    // The four leakage-current blocks, in register order (0x80004200, 0x80004280, 0x80004300,
    // 0x80004380).
    TcIoc *tc1() const { return m_tc1; }
    PccIoc *pcc() const { return m_pcc; }
    TcIoc *tc2() const { return m_tc2; }
    LcIoc *lc() const { return m_lc; }

    quint32 calCommandWord() const;
    static int network() { return m_network; }

public Q_SLOTS:
    void onNetworkUpdate(ioc::LcIoc::Network network);

protected:
    void initThread() override;
    int transferThread() override;

private:
    void queueLocked(RegWriteTransfer *transfer); // call with m_mutex held
    // Clears mask in the family's control word, ORs value in and queues the word.
    void setField(Family family, quint32 mask, quint32 value);
    bool setNamedField(Family family, Field field, quint32 value);
    void queueSigned(quint32 reg, double value);
    void queueUnsigned(quint32 reg, double value);
    void queueSignedPair(quint32 reg, double first, double second);
    void queueRoute(quint32 reg, unsigned long long route);
    void setLevel(Family family, double volts);
    void setStartLevel(Family family, double percent);

    // Settings of other instrument types; guarded by m_mutex.
    quint32 m_progTriggerDelay = 0;
    quint32 m_acqTriggerDelay = 0;
    quint32 m_acqTriggerTimer = 12500;
    quint32 m_sensApertureCount = 12500;
    quint32 m_calCommand = 0;
    // Per family: the control word, the voltage level (V x 1000) and the start level in percent.
    quint32 m_control[FamilyCount] = { 2, 2, 0, 0, 0, 0 };
    int m_level[FamilyCount] = {};
    double m_startPercent[FamilyCount] = { 50.0, 50.0, 50.0, 50.0, 50.0, 50.0 };
    TcIoc *m_tc1; // owned (children)
    PccIoc *m_pcc;
    TcIoc *m_tc2;
    LcIoc *m_lc;
    quint32 m_acqTriggerCount = 1;

    QVector<RegWriteTransfer *> m_queue; // guarded by m_mutex; owned
    QWaitCondition m_sent; // on m_mutex: a pass has emptied the queue
};

} // namespace ioc

} // namespace hwmaint

Q_DECLARE_OPERATORS_FOR_FLAGS(hwmaint::ioc::IocSetting::SenseModes)
Q_DECLARE_OPERATORS_FOR_FLAGS(hwmaint::ioc::IocSetting::SenseVoltModes)
Q_DECLARE_OPERATORS_FOR_FLAGS(hwmaint::ioc::IocSetting::CalCommands)
