#pragma once

namespace vek {

// The load's state as those below the engine read it. The engine root owns the state
// (engine/LoadState) and hands it down at start-up; getters may be called from any thread.
class ILoadState
{
public:
    virtual ~ILoadState() = default;

    // The load is on as the status object reports, or a switch on awaits its report.
    virtual bool loadOn() const = 0;
};

} // namespace vek
