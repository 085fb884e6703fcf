/*
 * Expands the table once into a static Entry array and answers text lookups by scanning it from
 * the front.
 */
#include "platform/ScpiError.h"

#include <iterator>

namespace ScpiError {

namespace {

// The braces follow Entry's member order: code, name, text.
#define VEK_SCPI_ERROR_ENTRY(name, number, text) { number, #name, text },
const Entry s_entries[] = { VEK_SCPI_ERROR_TABLE(VEK_SCPI_ERROR_ENTRY) };
#undef VEK_SCPI_ERROR_ENTRY

// Returns the first row with the code, with an empty text read as null.
const char *findText(Code code)
{
    for (const Entry &entry : s_entries) {
        if (entry.code == code)
            return *entry.text ? entry.text : nullptr;
    }
    return nullptr;
}

} // namespace

const Entry *begin()
{
    return std::begin(s_entries);
}

const Entry *end()
{
    return std::end(s_entries);
}

const char *standardText(Code code)
{
    // Zero counts as standard, so standardText(0) is "No error".
    return code <= 0 ? findText(code) : nullptr;
}

const char *instrumentText(Code code)
{
    return code > 0 ? findText(code) : nullptr;
}

} // namespace ScpiError
