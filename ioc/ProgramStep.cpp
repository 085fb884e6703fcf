/*
 * Allocates program steps from a fixed static pool and turns each step's settings and tree links
 * into the controller's data and node write units. The slot index comes from the object's address
 * and fixes both controller addresses, so a step must be created through the class's operator new.
 * programStepInfo() maps a node address back to the step in that slot. Setters store a word and
 * raise one of two marks, data or link, when the value the controller holds changes. records() and
 * takeRecords() turn those marks into StepRecords, which messageWords() lays out back to back. The
 * pool bookkeeping is shared by every thread under the leaf pool mutex, while step contents rely
 * on treeMutex().
 */
#include "ioc/ProgramStep.h"

#include "ioc/AvlTree.h"

#include <cstdint>

namespace ioc {

namespace {

// The pool: the only place steps live. Slot s starts at s * sizeof(ProgramStep).
alignas(ProgramStep) unsigned char s_pool[ProgramStep::PoolSize * sizeof(ProgramStep)];

// Guards s_inUse, s_lastTaken and s_freeCount, a leaf. Steps are created in the GUI and parser
// threads.
platform::OrderedMutex &poolMutex()
{
    // A function-local static is built on its first call, and C++ makes that thread-safe, so the
    // first step ever created still finds a constructed mutex.
    static platform::OrderedMutex mutex(platform::LockRank::Leaf, "program step pool mutex");
    return mutex;
}
// Static storage, so every slot starts free; a slot stays true from operator new until operator
// delete.
bool s_inUse[ProgramStep::PoolSize];
// Starts on the last slot so that the first step after start-up takes slot 0.
int s_lastTaken = ProgramStep::PoolSize - 1;
int s_freeCount = ProgramStep::PoolSize;

// -1 for an address outside the pool.
int slotOf(const void *p)
{
    // Unsigned arithmetic: an address below the pool wraps to a huge offset and fails the range
    // test, the same as one above it.
    const auto offset = std::uintptr_t(p) - std::uintptr_t(s_pool);
    if (offset >= sizeof(s_pool))
        return -1;
    // Any address inside a slot maps to that slot; s_pool + 2 * sizeof(ProgramStep) + 8 gives 2.
    return int(offset / sizeof(ProgramStep));
}

} // namespace

void *ProgramStep::operator new(std::size_t size) noexcept
{
    // A request of any other size cannot fit a slot.
    if (size != sizeof(ProgramStep))
        return nullptr;
    platform::OrderedLocker locker(&poolMutex());
    // Tries each slot once, starting after the one taken last and ending with it; with s_lastTaken
    // at PoolSize - 1 the search starts at slot 0, so a just-freed slot is not the first one
    // reused.
    for (int i = 1; i <= PoolSize; ++i) {
        const int slot = (s_lastTaken + i) % PoolSize;
        if (!s_inUse[slot]) {
            s_inUse[slot] = true;
            s_lastTaken = slot;
            --s_freeCount;
            return s_pool + slot * sizeof(ProgramStep);
        }
    }
    return nullptr;
}

void ProgramStep::operator delete(void *p) noexcept
{
    if (!p)
        return;
    // Computed before locking, since it depends on the address alone.
    const int slot = slotOf(p);
    platform::OrderedLocker locker(&poolMutex());
    Q_ASSERT(slot >= 0 && slot < PoolSize && s_inUse[slot]);
    // With the assert compiled out, a pointer outside the pool or a slot already free changes no
    // count.
    if (slot >= 0 && slot < PoolSize && s_inUse[slot]) {
        s_inUse[slot] = false;
        ++s_freeCount;
    }
}

ProgramStep *ProgramStep::programStepInfo(quint32 nodeAddress)
{
    // Unsigned: an address below NodeBase wraps to a huge slot and is rejected, and an address
    // inside a record maps to its slot, so NodeBase + 70 gives 2.
    const quint32 slot = (nodeAddress - NodeBase) / NodeRecordBytes;
    if (slot >= quint32(PoolSize))
        return nullptr;
    platform::OrderedLocker locker(&poolMutex());
    // The node area covers every slot, so only the in-use flag tells a live step from a free one.
    if (!s_inUse[slot])
        return nullptr;
    return reinterpret_cast<ProgramStep *>(s_pool + slot * sizeof(ProgramStep));
}

int ProgramStep::freeSlots()
{
    platform::OrderedLocker locker(&poolMutex());
    return s_freeCount;
}

quint32 ProgramStep::setCommTriggerOutPulseWidth(long width)
{
    if (width < 0 || width > 1000000)
        return 0;
    long decade = 0;
    long scale = 1;
    // Raises the decade until the width fits in three digits, at most three times; 12345 passes
    // 1000 and 10000, giving decade 2 and scale 100.
    while (width >= 1000 * scale && decade < 3) {
        ++decade;
        scale *= 10;
    }
    const long mantissa = width / scale; // up to 1000 for 1,000,000: hundreds digit 10
    // For 12345 the mantissa is 123, packed as 0x123 with decade 2 in bits 12-13, which gives
    // 0x2123; 1,000,000 gives h 10 and 0x3A00.
    const long h = mantissa / 100;
    const long t = (mantissa % 100) / 10;
    const long u = mantissa % 10;
    return quint32(((h * 256) & 0xFFF) | ((t * 16) & 0xFF) | (u & 0xF) | (decade << 12));
}

long ProgramStep::getCommTriggerOutPulseWidth(quint32 operate)
{
    // Undoes the encoding: 0x2123 gives 123, multiplied by 10 twice, which is 12300, the truncated
    // 12345.
    const long h = (operate >> 8) & 0xF;
    const long t = (operate >> 4) & 0xF;
    const long u = operate & 0xF;
    long width = h * 100 + t * 10 + u;
    for (quint32 d = (operate >> 12) & 0x3; d > 0; --d)
        width *= 10;
    return width;
}

QVector<quint32> ProgramStep::messageWords(const QVector<StepRecord> &records)
{
    QVector<quint32> words;
    for (const StepRecord &record : records)
        words += writeUnit(record.address, record.words);
    return words;
}

// Both addresses follow from where operator new placed the object; slot 3 gives node NodeBase + 96
// and data 192.
ProgramStep::ProgramStep(unsigned stepNumber)
    : m_stepNumber(stepNumber)
    , m_nodeAddress(NodeBase + quint32(slotOf(this)) * NodeRecordBytes)
    , m_dataAddress(quint32(slotOf(this)) * DataRecordBytes)
{
    Q_ASSERT_X(slotOf(this) >= 0 && slotOf(this) < PoolSize,
        "ProgramStep",
        "steps are created with new, in the pool");
}

ProgramStep &ProgramStep::operator=(const ProgramStep &other)
{
    if (this == &other)
        return *this;
    m_time = other.m_time;
    m_operate = other.m_operate;
    m_dc = other.m_dc;
    m_slewOrCcLimit = other.m_slewOrCcLimit;
    m_cvLimit = other.m_cvLimit;
    m_cp = other.m_cp;
    m_uvp = other.m_uvp;
    m_rampIncrement = other.m_rampIncrement;
    m_rampRemainder = other.m_rampRemainder;
    m_rampStart = other.m_rampStart;
    m_rampOnCp = other.m_rampOnCp;
    m_loop = other.m_loop;
    // Set whether or not any value differed, unlike the setters.
    m_dataChanged = true;
    m_linkChanged = true;
    return *this;
}

void ProgramStep::setTime(quint64 microseconds)
{
    // Clamped to [MinTime, MaxTime], so 2 becomes 5; the lower bound keeps the division in
    // setRamp() away from zero.
    const quint64 t = qBound(MinTime, microseconds, MaxTime);
    if (t != m_time) {
        m_time = t;
        m_dataChanged = true;
    }
}

void ProgramStep::setRealTime(double seconds)
{
    // The negated test also turns away NaN, which compares false.
    if (!(seconds > 0))
        return;
    // 0.5 s gives 500000 µs; the conversion drops any fraction of a microsecond.
    const double us = seconds * 1e6;
    // Compare as double first: a huge value must not overflow the conversion.
    setTime(us >= double(MaxTime) ? MaxTime : quint64(us));
}

void ProgramStep::setOperate(quint32 word)
{
    setWord(m_operate, word);
}

void ProgramStep::setLoad(bool on)
{
    setOperateBit(LoadBit, on);
    m_dataChanged = true;
}

void ProgramStep::setARB(bool on)
{
    setOperateBit(ArbBit, on);
}

void ProgramStep::setOutputShort(bool on)
{
    setOperateBit(ShortBit, on);
}

void ProgramStep::setOcTripAction(bool trip)
{
    setOperateBit(OcTripBit, trip);
}

void ProgramStep::setOpTripAction(bool trip)
{
    setOperateBit(OpTripBit, trip);
}

void ProgramStep::setUvpState(bool on)
{
    setOperateBit(UvpBit, on);
}

void ProgramStep::setAddCV(bool on)
{
    setOperateBit(AddCvBit, on);
}

void ProgramStep::setTriggerWait(TrigWait flags)
{
    // Only bits under TrigWaitMask change; flags outside it are dropped and the rest of the
    // operate word stays.
    setWord(m_operate, (quint32(flags) & TrigWaitMask) | (m_operate & ~TrigWaitMask));
}

void ProgramStep::setTriggerGenerate(TrigGenerate flags)
{
    setWord(m_operate, (quint32(flags) & TrigGenerateMask) | (m_operate & ~TrigGenerateMask));
}

void ProgramStep::setTriggerOut(bool on)
{
    setOperateBit(GenerateTriggerOut, on);
}

void ProgramStep::setTriggerOutPulseWidth(long width)
{
    setWord(m_operate, setCommTriggerOutPulseWidth(width) | (m_operate & ~PulseWidthMask));
}

void ProgramStep::setDc(quint32 value)
{
    setWord(m_dc, value);
}

void ProgramStep::setSlewRate(quint32 value)
{
    setWord(m_slewOrCcLimit, value);
}

void ProgramStep::setCcLimit(quint32 value)
{
    setWord(m_slewOrCcLimit, value);
}

void ProgramStep::setCvLimit(quint32 value)
{
    setWord(m_cvLimit, value);
}

void ProgramStep::setCp(quint32 value)
{
    setWord(m_cp, value);
}

void ProgramStep::setUvp(quint32 value)
{
    setWord(m_uvp, value);
}

void ProgramStep::setRamp(bool on, quint32 start, quint32 target, bool onCp)
{
    setOperateBit(RampBit, on);
    if (onCp != m_rampOnCp) {
        m_rampOnCp = onCp;
        m_dataChanged = true; // decides which level word carries the start level
    }
    if (!on)
        return;
    // Computed in 64 bits so the subtraction cannot overflow. Start 1000, target 400 and dwell 50
    // give magnitude 600, increment 12 with bit 31 set and remainder 0; start 0 and target 1003
    // give increment 20 and remainder 3.
    const qint64 diff = qint64(target) - qint64(start);
    const quint64 magnitude = quint64(diff < 0 ? -diff : diff);
    quint32 increment = quint32(magnitude / m_time);
    if (diff < 0)
        increment |= 0x80000000;
    const quint32 remainder = quint32(magnitude % m_time);
    // Marks the record only when a stored ramp word changes; a new target with the same result
    // leaves it unmarked.
    if (increment != m_rampIncrement || remainder != m_rampRemainder || start != m_rampStart) {
        m_rampIncrement = increment;
        m_rampRemainder = remainder;
        m_rampStart = start;
        m_dataChanged = true;
    }
}

void ProgramStep::setLoop(quint32 count)
{
    const quint32 n = count == 0 ? 1 : count;
    if (n != m_loop) {
        m_loop = n;
        m_linkChanged = true;
    }
}

void ProgramStep::setLeftChild(ProgramStep *step)
{
    if (step == m_left)
        return;
    m_left = step;
    // The child's node address is cached so nodeRecord() can emit the link without reading the
    // child; NoChild stands for none.
    m_leftAddress = step ? step->m_nodeAddress : NoChild;
    m_linkChanged = true;
}

void ProgramStep::setRightChild(ProgramStep *step)
{
    if (step == m_right)
        return;
    m_right = step;
    m_rightAddress = step ? step->m_nodeAddress : NoChild;
    m_linkChanged = true;
}

void ProgramStep::setSubProgram(const AvlTree *tree)
{
    if (!tree || !tree->head())
        return;
    // The data address becomes the head's node address, at or above NodeBase, which is what
    // isSubProgram() tests.
    setDataAddress(tree->head()->nodeAddress());
}

void ProgramStep::setOriginalStep()
{
    setLoop(1);
    setDataAddress(ownDataAddress());
}

StepRecord ProgramStep::dataRecord() const
{
    const bool ramp = isRamp();
    // Words past index 9 stay 0.
    QVector<quint32> words(DataRecordWords, 0);
    // The 48-bit dwell is split, low word first.
    words[0] = quint32(m_time);
    words[1] = quint32(m_time >> 32);
    words[2] = m_operate;
    // With the ramp bit set, the start level replaces DC or CP, whichever rampOnCp picks; the
    // other word keeps its own value.
    words[3] = ramp && !m_rampOnCp ? m_rampStart : m_dc;
    words[4] = m_slewOrCcLimit;
    words[5] = m_cvLimit;
    words[6] = ramp && m_rampOnCp ? m_rampStart : m_cp;
    words[7] = m_uvp;
    words[8] = m_rampIncrement;
    words[9] = m_rampRemainder;
    return { m_dataAddress, words };
}

StepRecord ProgramStep::nodeRecord() const
{
    // Words 1-3 and any past 6 stay 0.
    QVector<quint32> words(NodeRecordWords, 0);
    words[0] = m_loop;
    words[4] = m_dataAddress;
    words[5] = m_leftAddress;
    words[6] = m_rightAddress;
    return { m_nodeAddress, words };
}

QVector<StepRecord> ProgramStep::records() const
{
    QVector<StepRecord> out;
    // A call's data address lies in the node area, so its data record would be written at the
    // called tree's head.
    if (m_dataChanged && !isSubProgram())
        out.append(dataRecord());
    if (m_linkChanged)
        out.append(nodeRecord());
    return out;
}

QVector<StepRecord> ProgramStep::takeRecords()
{
    QVector<StepRecord> out = records();
    // The marks are cleared only after the records are built from the current values.
    m_dataChanged = false;
    m_linkChanged = false;
    return out;
}

void ProgramStep::setOperateBit(quint32 bit, bool on)
{
    setWord(m_operate, on ? (m_operate | bit) : (m_operate & ~bit));
}

void ProgramStep::setWord(quint32 &word, quint32 value)
{
    // The one place where a changed word raises the data mark; an equal value leaves the mark as
    // it was.
    if (word != value) {
        word = value;
        m_dataChanged = true;
    }
}

void ProgramStep::setDataAddress(quint32 address)
{
    if (address == m_dataAddress)
        return;
    m_dataAddress = address;
    m_linkChanged = true;
    // A call has no data record of its own to send; an address back in the data area means that
    // slot's record must go out again.
    if (!isSubProgram())
        m_dataChanged = true;
}

void ProgramStep::takePayload(const ProgramStep &other)
{
    *this = other;
    // operator= copies no address: a call keeps calling the same tree, while an ordinary step
    // points at this slot's own data record, not the other step's.
    setDataAddress(other.isSubProgram() ? other.m_dataAddress : ownDataAddress());
}

platform::OrderedMutex &ProgramStep::treeMutex()
{
    static platform::OrderedMutex mutex(platform::LockRank::Shadow, "program step mutex");
    return mutex;
}

} // namespace ioc
