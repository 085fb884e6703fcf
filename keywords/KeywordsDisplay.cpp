/*
 * Lists the three display views in the order of their enum values.
 */
#include "keywords/KeywordsDisplay.h"

KeywordBridge_NumCharTabl::KeywordBridge_NumCharTabl()
    : zostd::ZOKeywordBridge<3>(3, "NUM|NUMERIC", "CHAR|CHART", "TABL|TABLE")
{ }
