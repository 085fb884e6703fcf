/*
 * Keeps trace records as a ring of columns: each of the six values and each of the two range codes
 * has its own run of m_capacity slots, column after column, and record i lives in slot (m_head +
 * i) masked by m_capacity - 1. pushBack fills the next free slot and doubles the storage when
 * full. popFront only advances the head. copy reads one value column for a run of records in at
 * most two pieces around the wrap. grow copies the ring into linear order in new storage, so
 * records start again at slot 0.
 */
#include "engine/RecordColumns.h"

#include <algorithm>
#include <cstring>

namespace {

// The first storage holds as many records as the smallest logger buffer.
constexpr size_t FirstCapacity = 1024;

// Value column -> the record's member.
constexpr double ioc::TRACE_DATA::*ValueMembers[] = { &ioc::TRACE_DATA::voltage,
    &ioc::TRACE_DATA::current,
    &ioc::TRACE_DATA::power,
    &ioc::TRACE_DATA::elapsedTime,
    &ioc::TRACE_DATA::capacity,
    &ioc::TRACE_DATA::energy };

} // namespace

void RecordColumns::clear()
{
    // Swapping with an empty vector releases the memory, which clear() on the vector would keep.
    std::vector<double>().swap(m_values);
    std::vector<qint32>().swap(m_ranges);
    m_capacity = 0;
    m_head = 0;
    m_size = 0;
}

void RecordColumns::pushBack(const ioc::TRACE_DATA &record)
{
    // Grow first: slot() masks with m_capacity, which is 0 before the first record.
    if (m_size == m_capacity)
        grow();
    const size_t s = slot(m_size);
    for (int v = 0; v < ValueCount; ++v)
        m_values[size_t(v) * m_capacity + s] = record.*ValueMembers[v];
    m_ranges[VoltageRange * m_capacity + s] = record.voltageRange;
    m_ranges[CurrentRange * m_capacity + s] = record.currentRange;
    ++m_size;
}

void RecordColumns::popFront(size_t n)
{
    n = std::min(n, m_size);
    m_size -= n;
    // Example: capacity 1024, head 1000, n 30: the head becomes 1030 & 1023 = 6.
    m_head = m_size == 0 ? 0 : slot(n);
}

ioc::TRACE_DATA RecordColumns::at(size_t i) const
{
    ioc::TRACE_DATA record;
    for (int v = 0; v < ValueCount; ++v)
        record.*ValueMembers[v] = value(i, Value(v));
    record.voltageRange = m_ranges[VoltageRange * m_capacity + slot(i)];
    record.currentRange = m_ranges[CurrentRange * m_capacity + slot(i)];
    return record;
}

void RecordColumns::copy(Value value, size_t first, size_t count, double *out, size_t stride) const
{
    if (count == 0)
        return;
    const double *column = m_values.data() + size_t(value) * m_capacity;
    // The records run from slot(first) to the end of the storage, then on from slot 0.
    const size_t start = slot(first);
    // Example: capacity 1024, start 1000, count 50: 24 values from slot 1000, then 26 from slot 0;
    // a run that does not wrap leaves the second piece empty.
    const size_t before = std::min(count, m_capacity - start);
    const double *pieces[] = { column + start, column };
    const size_t lengths[] = { before, count - before };
    for (int p = 0; p < 2; ++p) {
        if (stride == 1) {
            std::memcpy(out, pieces[p], lengths[p] * sizeof(double));
            out += lengths[p];
            continue;
        }
        for (size_t k = 0; k < lengths[p]; ++k, out += stride)
            *out = pieces[p][k];
    }
}

void RecordColumns::grow()
{
    // Starting at 1024 and doubling keeps the capacity a power of two, which the mask in slot()
    // needs.
    const size_t capacity = m_capacity ? 2 * m_capacity : FirstCapacity;
    std::vector<double> values(ValueCount * capacity);
    std::vector<qint32> ranges(RangeCount * capacity);
    for (int v = 0; v < ValueCount; ++v)
        copy(Value(v), 0, m_size, values.data() + size_t(v) * capacity, 1);
    for (int r = 0; r < RangeCount; ++r) {
        for (size_t i = 0; i < m_size; ++i)
            ranges[size_t(r) * capacity + i] = m_ranges[size_t(r) * m_capacity + slot(i)];
    }
    m_values.swap(values);
    m_ranges.swap(ranges);
    m_capacity = capacity;
    // The records were copied to slots 0 .. m_size - 1.
    m_head = 0;
}
