#pragma once

#include "remote/ZOChildResponder.h"
#include "remote/ZORs232Service.h"

namespace zo4882 {

// The RS-232 service's responder: writes each answer to the serial port, in meta-command mode
// after the status record (0x01, status byte with message available set, and request service
// when *SRE enables message available). Lives in the service's thread as its child. Service
// requests have no path of their own on this line and are ignored.
class ScpiResponder_Rs232
    : public ZOForwardingResponder<ZORs232Service, &ZORs232Service::writeAnswer>
{
    Q_OBJECT

public:
    using ZOForwardingResponder::ZOForwardingResponder;
};

} // namespace zo4882
