/*
 * Passes parser answers and service requests to the owning HiSLIP session. OnRespSendNow frees an
 * answer only when writeAnswerNow took it; otherwise it returns false and leaves the answer
 * intact.
 */
#include "remote/ScpiResponder_HiSLIP.h"

#include "remote/ZOScpiMessage.h"
#include "remote/ZOTcpSession_HiSLIP.h"

namespace zo4882 {

void ScpiResponder_HiSLIP::OnRespSend(SCPIRESP_T *response)
{
    const ScpiResponsePtr owned(response);
    m_owner->writeAnswer(owned->text(), owned->length, owned->tag);
}

bool ScpiResponder_HiSLIP::OnRespSendNow(SCPIRESP_T *response)
{
    if (!m_owner->writeAnswerNow(response->text(), response->length, response->tag))
        return false;
    freeScpiResponse(response);
    return true;
}

void ScpiResponder_HiSLIP::OnSrqRaise(unsigned char stb)
{
    m_owner->writeServiceRequest(stb);
}

} // namespace zo4882
