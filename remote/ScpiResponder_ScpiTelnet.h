#pragma once

#include "remote/ZOChildResponder.h"
#include "remote/ZOTcpSession_ScpiTelnet.h"

namespace zo4882 {

// The telnet session's responder: writes each answer (and the prompt the parser sends after
// every message) unchanged to the session's connection. Lives in the session thread as a
// child of its session. Service requests have no path on this transport and are ignored.
class ScpiResponder_ScpiTelnet
    : public ZOForwardingResponder<ZOTcpSession_ScpiTelnet, &ZOTcpSession_ScpiTelnet::writeAnswer>
{
    Q_OBJECT

public:
    using ZOForwardingResponder::ZOForwardingResponder;
};

} // namespace zo4882
