#pragma once

#include "remote/ZOCommand.h"

namespace zo4882 {

// The SCPI SYSTem commands of the library.

// SYSTem:ERRor[:NEXT]?: takes the oldest entry off the error queue and answers its code and
// its full message (text, then ";" and the detail) as Latin-1 string data; +0,"No error" when
// the queue is empty.
ZO_QUERY_COMMAND(_IFMAIN_SystErr);

// SYSTem:ERRor:COUNt?: the number of queued errors.
ZO_QUERY_COMMAND(_IFMAIN_SystErrCoun);

// SYSTem:VERSion?: the SCPI version, 1999.0.
ZO_QUERY_COMMAND(_IFMAIN_SystVers);

} // namespace zo4882
