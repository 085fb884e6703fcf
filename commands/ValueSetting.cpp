/*
 * Value objects that hand their work to callbacks. The real and switch settings hold a setter and
 * a getter; the real one takes its limits either from a fixed min/max pair or from an entry
 * callback that is asked on every limit read. The integer setting holds its pair the same way, and
 * the action runs its callback when committed.
 */
#include "commands/ValueSetting.h"

#include "instrument/ModelInformation.h"
#include "platform/ScpiError.h"

ValueRealSetting::ValueRealSetting(unsigned id, Setter set, Getter get, Entry entry)
    : ValueOfTwins(id)
    , m_set(std::move(set))
    , m_get(std::move(get))
    , m_entry(std::move(entry))
{ }

ValueRealSetting::ValueRealSetting(unsigned id, Setter set, Getter get, double min, double max)
    : ValueOfTwins(id)
    , m_set(std::move(set))
    , m_get(std::move(get))
{
    setLimits(min, max);
    // Equal limits turn range checking off; for example 0 and 0 leave any value to the setter.
    setRangeCheck(min != max);
}

double ValueRealSetting::getMin() const
{
    // When an entry callback is given and yields an entry, its bounds override the stored limits;
    // a missing callback or a null entry falls back to them.
    const BoundValue *entry = m_entry ? m_entry() : nullptr;
    return entry ? entry->m_min : ValueOfTwins::getMin();
}

double ValueRealSetting::getMax() const
{
    const BoundValue *entry = m_entry ? m_entry() : nullptr;
    return entry ? entry->m_max : ValueOfTwins::getMax();
}

ValueSwitchSetting::ValueSwitchSetting(unsigned id, Setter set, Getter get)
    : zostd::ZOValue_bool8_t(id)
    , m_set(std::move(set))
    , m_get(std::move(get))
{ }

int ValueSwitchSetting::setValue(const unsigned char &on)
{
    // Only 0 and 1 pass; anything else is refused before the setter runs.
    if (on > 1)
        return ScpiError::DataOutOfRange;
    return m_set(on != 0);
}

ValueIntSetting::ValueIntSetting(unsigned id, Setter set, Getter get)
    : zostd::ZOValue_int32_t(id)
    , m_set(std::move(set))
    , m_get(std::move(get))
{ }

ValueAction::ValueAction(unsigned id, Action action)
    : zostd::ZONullValue(id)
    , m_action(std::move(action))
{ }

int ValueAction::commit()
{
    // The action's own result is the commit's result.
    return m_action();
}
