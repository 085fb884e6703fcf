// libFuzzer target: arbitrary bytes as program messages through the instrument's own parser
// (its dictionary, deny rules and command handlers) and its engine, with the board link
// absent: a board root seeded from the template, but no simulated board behind the SPI paths.

#include "commands/DictIndexNative.h"
#include "commands/MyParser.h"
#include "remote/ZOSystErrCue.h"
#include "tests/commands/fuzz/FuzzInstrument.h"
#include "tests/remote/support/FuzzParse.h"

#include <cstdint>

namespace {

zo4882::ZO4882ParserDelegate *s_parser = nullptr;

} // namespace

// The instrument and the dictionary's compiled patterns are built before the first input, so
// that their seconds (many under the sanitizers) do not count against that input's time limit.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzinstrument::start("fuzz_instrument");
    static const DictIndexNative index;
    // The units run here, through the instrument parser's handlers and deny rules.
    static zo4882::ZO4882ParserDelegate delegate(zo4882::ZO4882Parser::s_pSelf.load());
    delegate.registerDictionary(&index, zo4882::NODE_SOURCE);
    s_parser = &delegate;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zo4882::ZO4882ParserDelegate *parser = s_parser;
    if (size == 0 || size > 8192)
        return 0;
    const unsigned deny = (data[0] & 1u) ? MyParser::DenyAdministrator : 0u;

    parseEveryMessage(*parser, reinterpret_cast<const char *>(data) + 1, int(size - 1), deny);
    // Every queued error reads back as one bounded line.
    while (!zo4882::s_systErrCue.isEmpty()) {
        const QString text = zo4882::s_systErrCue.decue().getFullErrorMessage();
        if (text.size() > zo4882::SYST_ERR_INFO::MaxFullLength || text.contains(QLatin1Char('\n')))
            __builtin_trap();
    }
    return 0;
}
