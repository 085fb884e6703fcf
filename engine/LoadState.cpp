/*
 * Holds the load state's power-on values, its coupled writes and its derived ranges. Writers hold
 * engineMutex(); setModulation() and the trigger-source setters also take the state's own mutex
 * after it, so fields that change together change as one.
 */
#include "engine/LoadState.h"

#include "engine/EngineLock.h"

namespace vek {

using ioc::IoControl;

LoadState::LoadState()
    : m_mutex(platform::LockRank::SourceState, "load state mutex")
{
    reset();
}

void LoadState::reset()
{
    // Engine first, then the state's mutex, as the lock order requires; the engine mutex is
    // recursive, so a caller's open step does not block.
    EngineLocker engine(&engineMutex());
    platform::OrderedLocker lock(&m_mutex);
    for (std::atomic<bool> &f : m_flags)
        f = false;
    m_flags[ExtLoad] = true;
    m_functionMode = KeywordBridge_CcCrCvCpArb::CC;
    m_currRange = KeywordBridge_LowMedHigh::HIGH;
    m_voltRange = KeywordBridge_LowHigh::HIGH;
    m_extCurrIoRange = 0;
    for (std::atomic<double> &t : m_tableTimes)
        t = 0.0;
    for (std::atomic<ResponseValue> &r : m_responses)
        r = KeywordBridge_NormFast::NORM;
    m_triggerDelay = 0;
    m_trigSources = IoControl::ttsImmediate;
    m_ioTrigSources = IoControl::ttsImmediate;
    m_programRunState = KeywordBridge_IdleWtgRun::IDLE;
    m_pendingSwitchOn = 0;
}

void LoadState::setModulation(Flag which, bool on)
{
    written("LoadState::setModulation");
    platform::OrderedLocker lock(&m_mutex);
    // The other modulation is cleared before this one is stored, so no reader sees both on.
    if (on)
        m_flags[which == Pulse ? Sine : Pulse] = false;
    m_flags[which] = on;
}

SourceCurrentRange LoadState::currentRange() const
{
    // Locked: the selected range and the external input's bits are one reading.
    EngineLocker lock(&engineMutex());
    const SourceCurrentRange selected = m_currRange;
    // A selected LOW or MED stands; only HIGH yields to the external range input: bits 0x200 give
    // MED, while 0 or 0x300 give HIGH.
    if (selected != KeywordBridge_LowMedHigh::HIGH)
        return selected;
    switch (m_extCurrIoRange.load()) {
    case IoControl::CurrentLow:
        return KeywordBridge_LowMedHigh::LOW;
    case IoControl::CurrentMedium:
        return KeywordBridge_LowMedHigh::MED;
    default:
        return KeywordBridge_LowMedHigh::HIGH;
    }
}

int LoadState::powerRange() const
{
    // One lock over both range readings; currentRange() takes it again, which the recursive mutex
    // allows.
    EngineLocker lock(&engineMutex());
    return int(currentRange()) + (m_voltRange == KeywordBridge_LowHigh::HIGH ? 3 : 0);
}

TrigTransientSources LoadState::triggerSources() const
{
    return TrigTransientSources(int(m_trigSources.load()));
}

TrigTransientSources LoadState::ioTriggerSources() const
{
    return TrigTransientSources(int(m_ioTrigSources.load()));
}

void LoadState::setTriggerSources(TrigTransientSources sources)
{
    written("LoadState::setTriggerSources");
    platform::OrderedLocker lock(&m_mutex);
    // Setting the sources resets the I/O set too; setIoTriggerSources() then changes only that
    // one.
    m_trigSources = quint32(sources);
    m_ioTrigSources = quint32(sources);
}

void LoadState::setIoTriggerSources(TrigTransientSources sources)
{
    written("LoadState::setIoTriggerSources");
    platform::OrderedLocker lock(&m_mutex);
    m_ioTrigSources = quint32(sources);
}

} // namespace vek
