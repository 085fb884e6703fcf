#pragma once

#include "remote/ZOChildResponder.h"

namespace zo4882 {

class ZOTcpSession_HiSLIP;

// The HiSLIP session's responder, a child of its session in the session thread: answers go
// to the delegate, which sends them as DataEnd on the synchronous connection; service requests
// leave as AsyncServiceRequest on the asynchronous one.
class ScpiResponder_HiSLIP : public ZOChildResponder<ZOTcpSession_HiSLIP>
{
    Q_OBJECT

public:
    using ZOChildResponder::ZOChildResponder;

protected:
    void OnRespSend(SCPIRESP_T *response) override;
    void OnSrqRaise(unsigned char stb) override;
    // Parser thread: a synchronous connection's answer leaves from here.
    bool OnRespSendNow(SCPIRESP_T *response) override;
};

} // namespace zo4882
