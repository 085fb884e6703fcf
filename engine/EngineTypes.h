#pragma once

#include "platform/ScpiError.h"

#include <QtGlobal>

// Types shared by the engine objects and their callers.
namespace vek {

// An SCPI error number; 0 is success.
using SCPIERR_T = ScpiError::Code;

// How a setter treats its value. IfChanged: an unchanged value is not sent again and a value
// outside the limits is refused with -222. Always: sent even when unchanged, clamped to the
// violated limit. StepsOnly: clamped, the controller's program steps are written, the stored
// setting stays (re-applying stored settings after a mode or range change).
enum updateTiming { UpdateIfChanged = 0, UpdateAlways = 1, UpdateStepsOnly = 2 };

// Error numbers the engine returns: the program's one table.
namespace Error = ::ScpiError;

} // namespace vek
