#pragma once

#include "remote/IParserEventSink.h"
#include "remote/ZOCommandRunner.h"

// The parser's part as the instrument's parser plays it: every unit through the command runner,
// a settings conflict refused with -203. For tests that drive a ZO4882ParserDelegate directly.
class RunningSink : public zo4882::IParserEventSink
{
public:
    void OnParsed(const zo4882::ZO_PARSER_RESULT *result,
        const unsigned &,
        zo4882::ZOCmdArg **answer) override
    {
        zo4882::ZOCommandRunner::run(result, answer);
    }
    short OnSettingsConflict(unsigned) const override { return -203; }
};
