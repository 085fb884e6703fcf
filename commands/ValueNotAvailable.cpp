/*
 * A placeholder that registers itself under its id when built and whose commit always answers
 * -200, changing nothing.
 */
#include "commands/ValueNotAvailable.h"

#include "platform/ScpiError.h"

const char ValueNotAvailable::kvtype[] = "NotAvailable";

ValueNotAvailable::ValueNotAvailable(unsigned id, const char *className)
    : zostd::ZOValueRegisterer(id, this)
    , m_id(id)
    , m_className(className)
{ }

int ValueNotAvailable::commit()
{
    return ScpiError::ExecutionError;
}
