/*
 * A list of ints set element by element: check refuses a list longer than the stored one or, with
 * the range check on, an element outside its own limits; commit writes each pending element except
 * Unchanged ones into the bound or own list.
 */
#include "remote/ZOValue_vect_int32_t.h"
#include "platform/ScpiError.h"

namespace zostd {

const char ZOValue_vect_int32_t::kvtype[] = "vect_int32_t";

ZOValue_vect_int32_t::ZOValue_vect_int32_t(unsigned id, int count)
    : ZOValue<std::vector<int>>(id)
{
    // A negative count gives an empty list; all four lists start as zeros.
    const std::vector<int> zeros(std::size_t(count > 0 ? count : 0), 0);
    m_value = zeros;
    m_pending = zeros;
    m_min = zeros;
    m_max = zeros;
}

int ZOValue_vect_int32_t::setValueAsync(const std::vector<int> &v)
{
    if (const int result = check(v))
        return result;
    m_pending = v;
    return 0;
}

int ZOValue_vect_int32_t::setValueAsync(std::vector<int> &&v)
{
    if (const int result = check(v))
        return result;
    m_pending = std::move(v);
    return 0;
}

int ZOValue_vect_int32_t::setValue(std::vector<int> &&v)
{
    const int result = setValueAsync(std::move(v));
    return result ? result : commit();
}

int ZOValue_vect_int32_t::commit()
{
    std::vector<int> &values = target();
    // Stops at the shorter list: pending {5, Unchanged} on stored {1, 2, 3} gives {5, 2, 3}.
    for (std::size_t i = 0; i < m_pending.size() && i < values.size(); ++i) {
        if (m_pending[i] != Unchanged)
            values[i] = m_pending[i];
    }
    notify();
    return 0;
}

std::string ZOValue_vect_int32_t::toString() const
{
    std::string text;
    // Every element is followed by a comma, the last included: {1, 2} gives "1,2,".
    for (int element : getValue())
        text += std::to_string(element) + ',';
    return text;
}

int ZOValue_vect_int32_t::check(const std::vector<int> &v) const
{
    // Longer than the list would write past its end on commit.
    if (v.size() > getValue().size())
        return ScpiError::DataOutOfRange;
    if (!m_rangeCheck)
        return 0;
    const std::vector<int> min = getMin();
    const std::vector<int> max = getMax();
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == Unchanged)
            continue;
        // Limits shorter than v refuse its extra elements unless they are Unchanged.
        if (i >= min.size() || i >= max.size() || v[i] < min[i] || v[i] > max[i])
            return ScpiError::DataOutOfRange;
    }
    return 0;
}

} // namespace zostd
