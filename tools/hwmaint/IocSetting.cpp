/*
 * Turns settings for the I/O controller into register writes. Each write is a heap-allocated
 * RegWordWriteTransfer appended to m_queue under m_mutex. The worker's transferThread() sends the
 * queue in batches of up to MaxBatch and deletes each entry. Setters look up per-family rows in
 * constant tables whose addresses are offsets from each family's control register. They keep
 * shadow copies of the control words, levels, start percents and calibration command, so each
 * write carries the merged value. Callers queue writes, call transfer() to wake the worker, and
 * may block in waitUntilSent() until the queue has drained.
 */
#include "tools/hwmaint/IocSetting.h"

#include "tools/hwmaint/RegWordWriteTransfer.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <cstring>

namespace hwmaint {

namespace ioc {

IocSetting::IocSetting(QObject *parent)
    : IoControl(parent)
{
    // The four children get this object's queue and mutex, so their writes join the same queue and
    // go out in the same passes as this class's own.
    m_tc1 = new TcIoc(0x80004200, &m_queue, &m_mutex, this);
    m_pcc = new PccIoc(0x80004280, &m_queue, &m_mutex, this);
    m_tc2 = new TcIoc(0x80004300, &m_queue, &m_mutex, this);
    m_lc = new LcIoc(0x80004380, &m_queue, &m_mutex, this);
    connect(m_tc1, &LcIoc::networkUpdated, this, &IocSetting::onNetworkUpdate);
}

IocSetting::~IocSetting()
{
    // The worker must be gone before its queue: its pass runs this class's code.
    if (isRunning())
        stop();
    // Entries the worker never sent, because no worker ran or writes came after its last pass, are
    // still owned here and freed in reverse order.
    for (int i = m_queue.size() - 1; i >= 0; --i)
        delete m_queue.at(i);
}

void IocSetting::transfer()
{
    // A single wake is enough because only the worker waits on m_wake. It needs no lock, since
    // transferThread() checks the queue before it sleeps.
    m_wake.wakeOne();
}

// Nothing to prepare; run() has already returned early if the device failed to open.
void IocSetting::initThread() { }

// Boot-mode values: bit 1 lets the controller run, bit 2 boots it from its flash memory
// (clear: the ISP boot code). The first write of a pair holds it in reset, the second starts it.
//
//               first   second
//   ISP boot      0       2
//   flash boot    4       6
void IocSetting::iocBootMode(bool isp, bool first)
{
    auto *t = new RegWordWriteTransfer<unsigned int, 1>(BootModeRegister);
    t->append((isp ? 0u : 4u) + (first ? 0u : 2u));
    // Only queued; nothing reaches the controller until transfer() wakes the worker.
    enqueue(t);
}

void IocSetting::enqueue(RegWriteTransfer *transfer)
{
    QMutexLocker lock(&m_mutex);
    // Callers that already hold m_mutex call queueLocked() directly instead; QMutex is not
    // recursive, so locking it a second time would deadlock.
    queueLocked(transfer);
}

void IocSetting::queueLocked(RegWriteTransfer *transfer)
{
    // The queue owns each entry from here on; transferThread() or the destructor deletes it.
    m_queue.append(transfer);
}

QVector<QVector<quint32>> IocSetting::queuedFrames() const
{
    // The words are copied under the lock so the worker cannot delete an entry while it is being
    // read; the frames come out in queue order.
    QMutexLocker lock(&m_mutex);
    QVector<QVector<quint32>> frames;
    for (const RegWriteTransfer *t : m_queue)
        frames.append(t->words());
    return frames;
}

namespace {

using Family = IocSetting::Family;
using Bit = IocSetting::Bit;
using Field = IocSetting::Field;
using Value = IocSetting::Value;

// Indexed by int(Family), so the entries must follow the Family enum's order.
constexpr quint32 FamilyControl[IocSetting::FamilyCount] = {
    IocSetting::AcwControl,
    IocSetting::DcwControl,
    IocSetting::IrControl,
    IocSetting::EcControl,
    IocSetting::EcDcControl,
    IocSetting::PdControl,
};

// A judgement bit (bits 0-1 and 8-9 of Ir, Ec and EcDc) clears the other pair when it changes.
struct BitRow
{
    Family family;
    Bit bit;
    // Bit position within the family's control word.
    int number;
    // Set for the judgement bits, for which setBit() also clears the opposite pair.
    bool judgement;
};

// findRow() returns the first match, so each (family, bit) pair appears once; a pair missing from
// the table makes setBit() return false.
constexpr BitRow Bits[] = {
    { Family::Acw, Bit::LowerJudgment, 0, false },
    { Family::Acw, Bit::UpperJudgment, 1, false },
    { Family::Acw, Bit::Frequency60Hz, 2, false },
    { Family::Acw, Bit::StartLevel, 3, false },
    { Family::Acw, Bit::ScaleOffset, 4, false },
    { Family::Acw, Bit::SweepFallTimer, 5, false },
    { Family::Acw, Bit::Timer, 6, false },
    { Family::Acw, Bit::GroundGuard, 7, false },
    { Family::Dcw, Bit::LowerJudgment, 0, false },
    { Family::Dcw, Bit::UpperJudgment, 1, false },
    { Family::Dcw, Bit::StartLevel, 3, false },
    { Family::Dcw, Bit::ScaleOffset, 4, false },
    { Family::Dcw, Bit::SweepFallTimer, 5, false },
    { Family::Dcw, Bit::Timer, 6, false },
    { Family::Dcw, Bit::GroundGuard, 7, false },
    { Family::Dcw, Bit::JudgmentDelayAuto, 12, false },
    { Family::Ir, Bit::LowerJudgment, 0, true },
    { Family::Ir, Bit::UpperJudgment, 1, true },
    { Family::Ir, Bit::StartLevel, 3, false },
    { Family::Ir, Bit::ScaleOffset, 4, false },
    { Family::Ir, Bit::Timer, 6, false },
    { Family::Ir, Bit::GroundGuard, 7, false },
    { Family::Ir, Bit::UpperResistanceJudgment, 8, true },
    { Family::Ir, Bit::LowerResistanceJudgment, 9, true },
    { Family::Ir, Bit::JudgmentDelayAuto, 12, false },
    { Family::Ec, Bit::LowerJudgment, 0, true },
    { Family::Ec, Bit::UpperJudgment, 1, true },
    { Family::Ec, Bit::Frequency60Hz, 2, false },
    { Family::Ec, Bit::ScaleOffset, 4, false },
    { Family::Ec, Bit::SweepFallTimer, 5, false },
    { Family::Ec, Bit::Timer, 6, false },
    { Family::Ec, Bit::UpperResistanceJudgment, 8, true },
    { Family::Ec, Bit::LowerResistanceJudgment, 9, true },
    { Family::Ec, Bit::ContactCheck, 10, false },
    { Family::Ec, Bit::TwoWire, 11, false },
    { Family::EcDc, Bit::LowerJudgment, 0, true },
    { Family::EcDc, Bit::UpperJudgment, 1, true },
    { Family::EcDc, Bit::ScaleOffset, 4, false },
    { Family::EcDc, Bit::SweepFallTimer, 5, false },
    { Family::EcDc, Bit::Timer, 6, false },
    { Family::EcDc, Bit::UpperResistanceJudgment, 8, true },
    { Family::EcDc, Bit::LowerResistanceJudgment, 9, true },
    { Family::EcDc, Bit::ContactCheck, 10, false },
    { Family::EcDc, Bit::TwoWire, 11, false },
    { Family::Pd, Bit::UpperJudgment, 1, false },
    { Family::Pd, Bit::Frequency60Hz, 2, false },
    { Family::Pd, Bit::ScaleOffset, 4, false },
    { Family::Pd, Bit::Timer, 6, false },
    { Family::Pd, Bit::UpperEChargeJudgment, 9, false },
    { Family::Pd, Bit::EChargeBandWidth, 12, false },
};

struct FieldRow
{
    Family family;
    Field field;
    // The field's bits in the control word. setField() masks the value without shifting it, so it
    // must already sit in place: a value of 1 for SenseVoltMode (mask 0xC0000) is masked to 0.
    quint32 mask;
};

// Ec and EcDc have no rows here, so every named-field setter returns false for them.
constexpr FieldRow Fields[] = {
    { Family::Acw, Field::SenseMode, 0x30000 },
    { Family::Acw, Field::SenseVoltMode, 0xC0000 },
    { Family::Dcw, Field::SenseVoltMode, 0xC0000 },
    { Family::Ir, Field::SenseVoltMode, 0xC0000 },
    { Family::Ir, Field::VoltRange, 0x2000 },
    { Family::Pd, Field::SenseVoltMode, 0xC0000 },
    { Family::Pd, Field::Pattern, 0x30000000 },
};

// Signed and Unsigned: one word of number x scale. LevelPair: the level and the start level it
// implies (V x 1000 each, two words); StartPercent: the start level from a percent (one word).
enum class Kind { Signed, Unsigned, LevelPair, StartPercent };

struct ValueRow
{
    Family family;
    Value value;
    // Byte offset added to the family's control register.
    quint32 offset;
    Kind kind;
    // Multiplier from the caller's number to the word. LevelPair and StartPercent rows ignore it
    // and scale in setLevel() and setStartLevel().
    double scale;
};

constexpr double Milli = 1000; // s and V to the word's ms and mV
// Example: an Acw Timer of 2.5 queues toUnsigned(2500) at AcwControl + 0x10.
constexpr ValueRow Values[] = {
    { Family::Acw, Value::Level, 0x08, Kind::LevelPair, 1 },
    { Family::Acw, Value::StartLevel, 0x0c, Kind::StartPercent, 1 },
    { Family::Acw, Value::Timer, 0x10, Kind::Unsigned, Milli },
    { Family::Acw, Value::SweepRiseTimer, 0x14, Kind::Unsigned, Milli },
    { Family::Acw, Value::SweepFallTimer, 0x18, Kind::Unsigned, Milli },
    { Family::Acw, Value::UpperJudgment, 0x30, Kind::Signed, 1e9 },
    { Family::Acw, Value::LowerJudgment, 0x34, Kind::Signed, 1e9 },
    { Family::Acw, Value::Response, 0x44, Kind::Signed, 1 },
    { Family::Dcw, Value::Level, 0x08, Kind::LevelPair, 1 },
    { Family::Dcw, Value::StartLevel, 0x0c, Kind::StartPercent, 1 },
    { Family::Dcw, Value::Timer, 0x10, Kind::Unsigned, Milli },
    { Family::Dcw, Value::SweepRiseTimer, 0x14, Kind::Unsigned, Milli },
    { Family::Dcw, Value::SweepFallTimer, 0x18, Kind::Unsigned, Milli },
    { Family::Dcw, Value::DischargeTimerMinimum, 0x1c, Kind::Unsigned, Milli },
    { Family::Dcw, Value::UpperJudgment, 0x30, Kind::Signed, 1e9 },
    { Family::Dcw, Value::LowerJudgment, 0x34, Kind::Signed, 1e9 },
    { Family::Dcw, Value::JudgmentDelay, 0x40, Kind::Unsigned, Milli },
    { Family::Dcw, Value::Response, 0x44, Kind::Signed, 1 },
    { Family::Dcw, Value::ScaleOffset, 0x50, Kind::Signed, 1e9 },
    { Family::Ir, Value::Level, 0x08, Kind::LevelPair, 1 },
    { Family::Ir, Value::StartLevel, 0x0c, Kind::StartPercent, 1 },
    { Family::Ir, Value::Timer, 0x10, Kind::Unsigned, Milli },
    { Family::Ir, Value::SweepRiseTimer, 0x14, Kind::Unsigned, Milli },
    { Family::Ir, Value::DischargeTimerMinimum, 0x1c, Kind::Unsigned, Milli },
    { Family::Ir, Value::UpperJudgment, 0x30, Kind::Signed, 1e9 },
    { Family::Ir, Value::LowerJudgment, 0x34, Kind::Signed, 1e9 },
    { Family::Ir, Value::UpperResistanceJudgment, 0x38, Kind::Signed, 0.01 },
    { Family::Ir, Value::LowerResistanceJudgment, 0x3c, Kind::Signed, 0.01 },
    { Family::Ir, Value::JudgmentDelay, 0x40, Kind::Unsigned, Milli },
    { Family::Ir, Value::ScaleOffset, 0x50, Kind::Signed, 0.01 },
    { Family::Ec, Value::Level, 0x08, Kind::Signed, 1e6 },
    { Family::Ec, Value::Timer, 0x10, Kind::Unsigned, Milli },
    { Family::Ec, Value::SweepRiseTimer, 0x14, Kind::Unsigned, Milli },
    { Family::Ec, Value::SweepFallTimer, 0x18, Kind::Unsigned, Milli },
    { Family::Ec, Value::UpperJudgment, 0x30, Kind::Signed, 1e6 },
    { Family::Ec, Value::LowerJudgment, 0x34, Kind::Signed, 1e6 },
    { Family::Ec, Value::UpperResistanceJudgment, 0x38, Kind::Signed, 1e6 },
    { Family::Ec, Value::LowerResistanceJudgment, 0x3c, Kind::Signed, 1e6 },
    { Family::Ec, Value::ScaleOffset, 0x50, Kind::Signed, 1e6 },
    { Family::EcDc, Value::Level, 0x08, Kind::Signed, 1e6 },
    { Family::EcDc, Value::Timer, 0x10, Kind::Unsigned, Milli },
    { Family::EcDc, Value::SweepRiseTimer, 0x14, Kind::Unsigned, Milli },
    { Family::EcDc, Value::SweepFallTimer, 0x18, Kind::Unsigned, Milli },
    { Family::EcDc, Value::UpperJudgment, 0x30, Kind::Signed, 1e6 },
    { Family::EcDc, Value::LowerJudgment, 0x34, Kind::Signed, 1e6 },
    { Family::EcDc, Value::UpperResistanceJudgment, 0x38, Kind::Signed, 1e6 },
    { Family::EcDc, Value::LowerResistanceJudgment, 0x3c, Kind::Signed, 1e6 },
    { Family::EcDc, Value::ScaleOffset, 0x50, Kind::Signed, 1e6 },
    { Family::Pd, Value::Level, 0x08, Kind::Signed, Milli },
    { Family::Pd, Value::SecondaryLevel, 0x0c, Kind::Signed, Milli },
    { Family::Pd, Value::Timer, 0x10, Kind::Unsigned, Milli },
    { Family::Pd, Value::SweepRiseTimer, 0x14, Kind::Unsigned, Milli },
    { Family::Pd, Value::SweepFallTimer, 0x18, Kind::Unsigned, Milli },
    { Family::Pd, Value::SecondaryTimer, 0x1c, Kind::Unsigned, Milli },
    { Family::Pd, Value::SecondaryFallTimer, 0x20, Kind::Unsigned, Milli },
    { Family::Pd, Value::UpperJudgment, 0x30, Kind::Signed, 1e9 },
    { Family::Pd, Value::UpperEChargeJudgment, 0x38, Kind::Signed, 1e15 },
    { Family::Pd, Value::Inception, 0x40, Kind::Signed, 1e15 },
    { Family::Pd, Value::Extinction, 0x44, Kind::Signed, 1e15 },
    { Family::Pd, Value::ScaleOffset, 0x50, Kind::Signed, 1e15 },
};

// The route terminal pair of Acw, Dcw and Ir.
constexpr quint32 RouteOffset = 0x70;

// Linear search over a constant table; returns nullptr when no row matches.
template <typename Row, std::size_t N, typename Match>
const Row *findRow(const Row (&rows)[N], Match match)
{
    for (const Row &row : rows) {
        if (match(row))
            return &row;
    }
    return nullptr;
}

int index(Family family)
{
    return int(family);
}

} // namespace

quint32 IocSetting::control(Family family)
{
    // No range check: family must index within FamilyCount.
    return FamilyControl[index(family)];
}

quint32 IocSetting::controlWord(Family family) const
{
    QMutexLocker lock(&m_mutex);
    // This is the shadow word last merged by setField(), which may still be waiting in the queue,
    // not a value read back from the controller.
    return m_control[index(family)];
}

bool IocSetting::setBit(Family family, Bit bit, bool on)
{
    const BitRow *row = findRow(Bits, [&](const BitRow &r) {
        return r.family == family && r.bit == bit;
    });
    if (!row)
        return false;
    const quint32 mask = 1u << row->number;
    // Example: Ir LowerJudgment (bit 0, judgement) gives mask 0x1 and other 0x300, so turning it
    // on sets bit 0, clears bits 8-9 and keeps bit 1. UpperResistanceJudgment (bit 8) gives other
    // 0x3 instead.
    const quint32 other = !row->judgement ? 0u : row->number < 8 ? 0x300u : 0x3u;
    // The mask covers the bit and the pair to clear, while the value sets only the bit itself.
    setField(family, mask | other, on ? mask : 0u);
    return true;
}

bool IocSetting::setSenseMode(Family family, SenseModes mode)
{
    return setNamedField(family, Field::SenseMode, quint32(mode));
}

bool IocSetting::setSenseVoltMode(Family family, SenseVoltModes mode)
{
    return setNamedField(family, Field::SenseVoltMode, quint32(mode));
}

bool IocSetting::setVoltRange(Family family, VoltRange range)
{
    return setNamedField(family, Field::VoltRange, range);
}

bool IocSetting::setPattern(Family family, sourcePattern pattern)
{
    return setNamedField(family, Field::Pattern, pattern);
}

bool IocSetting::setNamedField(Family family, Field field, quint32 value)
{
    const FieldRow *row = findRow(Fields, [&](const FieldRow &r) {
        return r.family == family && r.field == field;
    });
    if (!row)
        return false;
    setField(family, row->mask, value);
    return true;
}

void IocSetting::transferControl(Family family)
{
    // A zero mask changes nothing and re-queues the current shadow word unchanged.
    setField(family, 0, 0);
}

void IocSetting::setField(Family family, quint32 mask, quint32 value)
{
    QMutexLocker lock(&m_mutex);
    quint32 &word = m_control[index(family)];
    // Example: word 0xF0000, mask 0xC0000 and value 0x40000 give 0x30000 | 0x40000 = 0x70000.
    word = (word & ~mask) | (value & mask);
    // Every change queues its own full-word write, so several changes in a row send each
    // intermediate word, in order.
    auto *t = new RegWordWriteTransfer<unsigned int, 1>(control(family));
    t->append(word);
    queueLocked(t);
}

bool IocSetting::setValue(Family family, Value value, double number)
{
    const ValueRow *row = findRow(Values, [&](const ValueRow &r) {
        return r.family == family && r.value == value;
    });
    if (!row)
        return false;
    // Example: a Dcw JudgmentDelay of 0.2 queues toUnsigned(200) at DcwControl + 0x40.
    const quint32 reg = control(family) + row->offset;
    switch (row->kind) {
    case Kind::Signed:
        queueSigned(reg, number * row->scale);
        break;
    case Kind::Unsigned:
        queueUnsigned(reg, number * row->scale);
        break;
    case Kind::LevelPair:
        // Level and start level depend on each other's stored value, so both go through the shadow
        // state instead of a plain scaled write.
        setLevel(family, number);
        break;
    case Kind::StartPercent:
        setStartLevel(family, number);
        break;
    }
    // True once a row matched; only a (family, value) pair missing from the table gives false.
    return true;
}

bool IocSetting::setRouteTerminal(Family family, unsigned long long route)
{
    // Only these three families have a route register at RouteOffset.
    if (family != Family::Acw && family != Family::Dcw && family != Family::Ir)
        return false;
    queueRoute(control(family) + RouteOffset, route);
    return true;
}

void IocSetting::setAcwScaleOffset(double scale, double offset)
{
    // Acw's scale and offset go out together as one two-word transfer at 0x50. The ScaleOffset
    // rows of other families write a single word there.
    queueSignedPair(AcwControl + 0x50, scale * 1e9, offset * 1e9);
}

void IocSetting::queueSigned(quint32 reg, double value)
{
    QMutexLocker lock(&m_mutex);
    auto *t = new RegWordWriteTransfer<int, 1>(reg);
    t->append(RegWriteTransfer::toSigned(value));
    queueLocked(t);
}

void IocSetting::queueUnsigned(quint32 reg, double value)
{
    QMutexLocker lock(&m_mutex);
    auto *t = new RegWordWriteTransfer<unsigned int, 1>(reg);
    t->append(RegWriteTransfer::toUnsigned(value));
    queueLocked(t);
}

void IocSetting::queueSignedPair(quint32 reg, double first, double second)
{
    QMutexLocker lock(&m_mutex);
    auto *t = new RegWordWriteTransfer<int, 2>(reg);
    t->append(RegWriteTransfer::toSigned(first));
    t->append(RegWriteTransfer::toSigned(second));
    queueLocked(t);
}

// The upper 32 bits first.
void IocSetting::queueRoute(quint32 reg, unsigned long long route)
{
    QMutexLocker lock(&m_mutex);
    auto *t = new RegWordWriteTransfer<unsigned int, 2>(reg);
    // Example: a route of 0x0000000100000002 queues the word 0x1, then 0x2.
    t->append(quint32(route >> 32));
    t->append(quint32(route));
    queueLocked(t);
}

// The level register pair: the level and the start level it implies, both V x 1000.
void IocSetting::setLevel(Family family, double volts)
{
    QMutexLocker lock(&m_mutex);
    int &level = m_level[index(family)];
    level = RegWriteTransfer::toSigned(volts * 1000);
    auto *t = new RegWordWriteTransfer<int, 2>(control(family) + 0x08);
    t->append(level);
    // The start word is recomputed from the new level. With 50 percent stored, 2.0 V gives level
    // 2000 and start 2000 * 50 / 100 = 1000.
    t->append(RegWriteTransfer::toSigned(level * m_startPercent[index(family)] / 100));
    queueLocked(t);
}

void IocSetting::setStartLevel(Family family, double percent)
{
    QMutexLocker lock(&m_mutex);
    m_startPercent[index(family)] = percent;
    auto *t = new RegWordWriteTransfer<int, 1>(control(family) + 0x0c);
    // Uses the level last given to setLevel(); a later level change rewrites this word through
    // setLevel().
    t->append(RegWriteTransfer::toSigned(percent * m_level[index(family)] / 100));
    queueLocked(t);
}

void IocSetting::setFunctionMode(IoControl::FunctionMode mode)
{
    QMutexLocker lock(&m_mutex);
    // m_functionMode is class-wide and starts at 0, so a mode already set by any worker of the
    // process, fmNone included, queues nothing.
    if (m_functionMode == int(mode))
        return;
    m_functionMode = int(mode);
    auto *t = new RegWordWriteTransfer<unsigned int, 1>(FunctionModeRegister);
    t->append(quint32(mode));
    queueLocked(t);
}

void IocSetting::transferCalExecute()
{
    QMutexLocker lock(&m_mutex);
    auto *t = new RegWordWriteTransfer<unsigned int, 1>(CalExecuteRegister);
    t->append(m_calCommand);
    queueLocked(t);
    // Calculate, store and their neighbour are one-shot requests.
    m_calCommand &= ~0xE0000u;
}

void IocSetting::executeCal(CalCommands commands)
{
    {
        QMutexLocker lock(&m_mutex);
        // Keeps the upper flag bits and replaces the low 16 command bits. Example: 0x10003 with
        // commands 0x4 gives 0x10004.
        m_calCommand = (m_calCommand & 0xFFFF0000u) | (quint32(commands) & 0xFFFFu);
    }
    transferCalExecute();
}

void IocSetting::calculationCal()
{
    {
        QMutexLocker lock(&m_mutex);
        // Clears the low command bits and adds 0x20000, keeping the upper flags. Example: 0x10005
        // becomes 0x30000 when sent and 0x10000 afterwards.
        m_calCommand = (m_calCommand & 0xFFFF0000u) | 0x20000u;
    }
    transferCalExecute();
}

void IocSetting::storeCalPoint()
{
    {
        QMutexLocker lock(&m_mutex);
        // Keeps the current commands and adds the store request, which is cleared again once it
        // has been queued.
        m_calCommand |= 0x40000u;
    }
    transferCalExecute();
}

void IocSetting::selectCalFrequency(bool on)
{
    {
        QMutexLocker lock(&m_mutex);
        // 0x10000 lies outside the one-shot mask 0xE0000, so the frequency selection stays set in
        // later writes.
        m_calCommand = on ? (m_calCommand | 0x10000u) : (m_calCommand & ~0x10000u);
    }
    transferCalExecute();
}

quint32 IocSetting::calCommandWord() const
{
    QMutexLocker lock(&m_mutex);
    return m_calCommand;
}

void IocSetting::setCalDate(CAL_DATE date)
{
    static_assert(sizeof(CAL_DATE) == 4, "the date record is one word");
    quint32 word = 0;
    // The record's bytes are copied unchanged into the word, so the record's layout is exactly
    // what the register receives. The static_assert keeps the copy from reading past the record.
    std::memcpy(&word, &date, sizeof(word));
    QMutexLocker lock(&m_mutex);
    auto *t = new RegWordWriteTransfer<unsigned int, 1>(CalDateRegister);
    t->append(word);
    queueLocked(t);
}

void IocSetting::setProgTriggerDelay(unsigned int value)
{
    QMutexLocker lock(&m_mutex);
    m_progTriggerDelay = value;
}

void IocSetting::setAcqTriggerDelay(unsigned int value)
{
    QMutexLocker lock(&m_mutex);
    m_acqTriggerDelay = value;
}

void IocSetting::setAcqTriggerTimer(unsigned int value)
{
    QMutexLocker lock(&m_mutex);
    m_acqTriggerTimer = value;
}

void IocSetting::setSensApertureCount(unsigned int value)
{
    QMutexLocker lock(&m_mutex);
    m_sensApertureCount = value;
}

void IocSetting::setAcqTriggerCount(unsigned int value)
{
    QMutexLocker lock(&m_mutex);
    m_acqTriggerCount = value;
}

void IocSetting::onNetworkUpdate(LcIoc::Network network)
{
    m_network = int(network);
}

bool IocSetting::waitUntilSent(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    while (!m_queue.isEmpty()) {
        // The deadline is shared by every wait, so spurious wakes do not extend it. On timeout the
        // result is whether the queue is empty right now. An empty queue means each entry was sent
        // or dropped after a failed message, not that the controller confirmed it.
        if (!m_sent.wait(&m_mutex, deadline))
            return m_queue.isEmpty();
    }
    return true;
}

int IocSetting::transferThread()
{
    QMutexLocker lock(&m_mutex);
    // A wake that comes while a pass is sending is not lost: the queue tells.
    while (m_queue.isEmpty() && !m_stop)
        m_wake.wait(&m_mutex);
    int rc = 0;
    while (!m_queue.isEmpty()) {
        // Example: with MaxBatch + 3 entries queued, this pass sends MaxBatch entries, then the
        // remaining 3, before returning.
        const int count = qMin(m_queue.size(), MaxBatch);
        spi_ioc_transfer batch[MaxBatch];
        for (int i = 0; i < count; ++i)
            batch[i] = m_queue.at(i)->descriptor();
        // m_mutex stays held while the message is on the bus, so setters on other threads block
        // until it ends. Only the last batch's result is returned; sendMessage() keeps the first
        // failure for stop().
        rc = sendMessage(batch, count);
        // A batch that failed is dropped like a sent one: the controller confirms nothing.
        for (int i = 0; i < count; ++i)
            delete m_queue.at(i);
        m_queue.remove(0, count);
    }
    // Wakes waitUntilSent() after every pass, including one woken only to stop with nothing
    // queued.
    m_sent.wakeAll();
    // 0 when the pass sent nothing.
    return rc;
}

} // namespace ioc

} // namespace hwmaint
