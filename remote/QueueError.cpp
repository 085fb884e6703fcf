/*
 * Queues nonzero error codes in the system error queue, tagged with their source interface (the
 * panel for queueError()).
 */
#include "remote/QueueError.h"

#include "platform/ScpiError.h"
#include "remote/ZOSystErrCue.h"

#include <limits>

namespace zo4882 {

void queueError(int code, const QString &detail)
{
    queueErrorFrom(INTF_PANEL, code, detail);
}

void queueErrorFrom(INTF_TYPE_ENUM intf, int code, const QString &detail)
{
    if (code == 0)
        return;
    // A code such as 40000 would not fit a short, so it becomes SystemError.
    if (code < std::numeric_limits<short>::min() || code > std::numeric_limits<short>::max())
        code = ScpiError::SystemError;
    s_systErrCue.cue(SYST_ERR_INFO(short(code), intf, detail));
}

} // namespace zo4882
