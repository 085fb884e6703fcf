/*
 * Base behaviour of command objects: the constructor binds the row's registered value when a
 * registry exists. Both forms refuse with UndefinedHeader unless a subclass overrides them, and
 * notAvailable queues an execution error and returns 0.
 */
#include "remote/ZOCommand.h"

#include "platform/ScpiError.h"
#include "remote/QueueError.h"
#include "remote/ZOValueManager.h"
#include "remote/ZO_SCPI_DICT_ENTRY.h"

namespace zo4882 {

ZOCommand::ZOCommand(const ZO_PARSER_RESULT *result)
    : m_entry(result ? result->entry : nullptr)
{
    if (m_entry && m_entry->valueId != 0 && zostd::ZOValueManager::s_pSelf)
        m_value = zostd::ZOValueManager::s_pSelf->find(m_entry->valueId);
}

short ZOCommand::OnSet(const ZO_PARSER_RESULT *) const
{
    return ScpiError::UndefinedHeader;
}

short ZOCommand::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **) const
{
    return ScpiError::UndefinedHeader;
}

short notAvailable(const ZO_PARSER_RESULT *result)
{
    // Without a result, the error is queued for the panel interface.
    queueErrorFrom(result ? result->intf : INTF_PANEL,
        ScpiError::ExecutionError,
        QStringLiteral("not available"));
    return 0;
}

} // namespace zo4882
