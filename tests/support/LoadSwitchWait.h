#pragma once

#include "engine/LoadSwitch.h"

#include <QTest>

#include <limits>
#include <memory>
#include <optional>

// What switchAndWait() returns when the switch did not finish in time: no SCPI number.
constexpr vek::SCPIERR_T SwitchNotFinished = std::numeric_limits<vek::SCPIERR_T>::max();

// Switches the load in the switch's own thread (this one), as the panel's keys do there, and
// serves this thread's events (bounded) until the switch has finished: its result.
inline vek::SCPIERR_T switchAndWait(vek::LoadSwitch &loadSwitch, bool on, int timeoutMs = 30000)
{
    // Shared: a switch that finishes after a timed-out wait still has somewhere to write.
    const auto result = std::make_shared<std::optional<vek::SCPIERR_T>>();
    loadSwitch.setOutput(on, [result](vek::SCPIERR_T r) {
        *result = r;
    });
    const bool finished = QTest::qWaitFor(
        [&result] {
            return result->has_value();
        },
        timeoutMs);
    return finished ? **result : SwitchNotFinished;
}
