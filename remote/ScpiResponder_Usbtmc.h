#pragma once

#include "remote/ZOChildResponder.h"
#include "remote/ZOUsbtmcService.h"

namespace zo4882 {

// The USBTMC service's responder: answers go into the service's answer buffer, from which the
// host's REQUEST_DEV_DEP_MSG_IN takes them. Lives in the service's thread as its child.
// Service requests reach the host through the status byte (ZOUsbtmcService::broadcastSRQ).
class ScpiResponder_Usbtmc
    : public ZOForwardingResponder<ZOUsbtmcService, &ZOUsbtmcService::respond>
{
    Q_OBJECT

public:
    using ZOForwardingResponder::ZOForwardingResponder;
};

} // namespace zo4882
