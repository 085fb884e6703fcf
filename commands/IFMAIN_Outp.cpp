/*
 * Sets the output state, taking an optional on-time in seconds that is accepted only when the
 * output is turned on; the dwell goes to the engine before the generic boolean setting runs.
 */
#include "commands/IFMAIN_Outp.h"

#include "commands/ValueObjects.h"
#include "engine/Basic.h"
#include "platform/ScpiError.h"
#include "remote/ZOCmdArg.h"

#include <cmath>

namespace {

constexpr double MaxOnTime = 3600000.0; // s

// The on-time of the second argument in seconds, or the error number (negative).
long long onTime(const zo4882::ZOCmdArg &arg)
{
    // A positive MIN/MAX value gives MaxOnTime, any other gives 1 s.
    if (arg.kind() == zo4882::ZOCmdArg::KIND_MINMAX)
        return int(arg) > 0 ? (long long)MaxOnTime : 1;
    // Rounded first: 0.6 becomes 1 and passes, 0.4 becomes 0 and is out of range; NaN also fails
    // the check.
    const double seconds = std::round(double(arg));
    if (!(seconds >= 1.0 && seconds <= MaxOnTime))
        return ScpiError::DataOutOfRange;
    return (long long)seconds;
}

} // namespace

short IFMAIN_Outp::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    const zo4882::ZOCmdArg *state = result ? result->args : nullptr;
    vek::Basic *basic = valueEngine().basic;
    if (!state || !basic)
        return zo4882::_IFMAIN_gen_bool8::OnSet(result);
    const zo4882::ZOCmdArg *time = state->next();
    if (!state->isTrue())
        return time ? ScpiError::ParameterNotAllowed : zo4882::_IFMAIN_gen_bool8::OnSet(result);
    long long seconds = 0;
    if (time) {
        seconds = onTime(*time);
        if (seconds < 0)
            return short(seconds);
    }
    // With no time given the dwell is set to 0; an error from the engine returns before the state
    // changes.
    if (const short e = short(basic->setOutputOnDwell(int(seconds))))
        return e;
    return zo4882::_IFMAIN_gen_bool8::OnSet(result);
}
