#include "remote/ZOCommandRunner.h"

#include "platform/ScpiError.h"
#include "remote/SYST_ERR_INFO.h"
#include "remote/ZOCommand.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOValueManager.h"
#include "remote/ZO_SCPI_DICT_ENTRY.h"

#include <memory>

namespace zo4882 {

short ZOCommandRunner::run(const ZO_PARSER_RESULT *result, ZOCmdArg **answer)
{
    if (answer)
        *answer = nullptr;
    const ZO_SCPI_DICT_ENTRY *entry = result->entry;
    std::unique_ptr<ZOCommand> command(entry && entry->factory ? entry->factory(result) : nullptr);
    short e = 0;
    if (!command) {
        s_systErrCue.cue(
            SYST_ERR_INFO(ScpiError::UndefinedHeader, result->intf, result->header, nullptr));
        return ScpiError::UndefinedHeader;
    }
    if (entry->valueId != 0 && !command->value()) {
        // A row bound to a value that is not registered is dropped silently.
        return 0;
    }
    // The value exists, so the registry does too: its query reads what settings write.
    zostd::ZOValueManager *registry = zostd::ZOValueManager::s_pSelf;
    {
        platform::OrderedLocker hold(command->value() ? registry->getMutex() : nullptr);
        e = result->query ? command->OnQuery(result, answer) : command->OnSet(result);
    }
    // Any setting may have changed what the panel shows (a value's, or *RST's many).
    if (!result->query && registry)
        registry->announceChange();
    if (e != 0)
        s_systErrCue.cue(SYST_ERR_INFO(e, result->intf, result->header, result->params));
    return e;
}

} // namespace zo4882
