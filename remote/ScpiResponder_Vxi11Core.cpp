/*
 * Hands each answer to its session's SendResponseBack, with the answer's tag as the link id, then
 * frees it.
 */
#include "remote/ScpiResponder_Vxi11Core.h"

#include "remote/ZOScpiMessage.h"
#include "remote/ZOTcpSession_Vxi11Core.h"

namespace zo4882 {

void ScpiResponder_Vxi11Core::OnRespSend(SCPIRESP_T *response)
{
    // Takes ownership first, so the answer is freed once this returns.
    ScpiResponsePtr owned(response);
    m_owner->SendResponseBack(qint32(response->tag), response->text(), response->length);
}

bool ScpiResponder_Vxi11Core::OnRespSendNow(SCPIRESP_T *response)
{
    OnRespSend(response);
    return true;
}

} // namespace zo4882
