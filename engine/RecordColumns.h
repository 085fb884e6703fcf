#pragma once

#include "ioc/IocProtocol.h"

#include <cstddef>
#include <vector>

// The record logger's records, oldest first, kept as a ring of columns: one array per value,
// so that reading a few values of many records (the remote drain) touches only the memory of
// those values, in order, and dropping the oldest records frees nothing. The storage grows by
// doubling as records arrive and is released by clear(). Not locked: its owner guards it.
class RecordColumns
{
public:
    // The record's values, one column each.
    enum Value { Voltage = 0, Current, Power, ElapsedTime, Capacity, Energy, ValueCount };

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Removes every record and releases the storage.
    void clear();
    void pushBack(const ioc::TRACE_DATA &record);
    // Removes the n oldest records (at most all of them).
    void popFront(size_t n);

    // Record i, counted from the oldest (i < size()).
    ioc::TRACE_DATA at(size_t i) const;
    double value(size_t i, Value value) const { return m_values[offset(value, i)]; }
    // The value of count records from record first on, to out[0], out[stride], ...
    // (first + count <= size()).
    void copy(Value value, size_t first, size_t count, double *out, size_t stride) const;

private:
    // Range codes beside the values, one column each.
    enum Range { VoltageRange = 0, CurrentRange, RangeCount };

    size_t slot(size_t i) const { return (m_head + i) & (m_capacity - 1); }
    size_t offset(Value value, size_t i) const { return size_t(value) * m_capacity + slot(i); }
    // Doubles the capacity; the records then start at slot 0.
    void grow();

    // ValueCount columns of m_capacity values each, column after column; m_ranges likewise.
    std::vector<double> m_values;
    std::vector<qint32> m_ranges;
    size_t m_capacity = 0; // 0 or a power of two
    size_t m_head = 0; // the oldest record's slot
    size_t m_size = 0;
};
