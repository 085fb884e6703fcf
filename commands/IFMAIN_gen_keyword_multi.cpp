/*
 * These handlers set and query a value that holds a list of keywords stored as byte indexes.
 * keywordList accepts only values whose kvtype matches Value_keyword_multi; for any other value,
 * both handlers do nothing and return 0. OnSet maps each argument word through the keyword bridge
 * to an index and then stores them all at once. OnQuery maps the stored indexes back to words in a
 * chain of arguments.
 */
#include "commands/IFMAIN_gen_keyword_multi.h"

#include "commands/Value_keyword_multi.h"
#include "platform/ScpiError.h"
#include "remote/IKeywordBridge.h"
#include "remote/ZOCmdArg.h"

#include <cstring>

namespace {

Value_keyword_multi *keywordList(zostd::IValue *value)
{
    // The type string is compared before the static_cast, so a null value or another kind of value
    // yields nullptr.
    if (!value || std::strcmp(value->getKvType(), Value_keyword_multi::kvtype) != 0)
        return nullptr;
    return static_cast<Value_keyword_multi *>(value);
}

} // namespace

short IFMAIN_gen_keyword_multi::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    Value_keyword_multi *list = keywordList(m_value);
    if (!list)
        return 0;
    const zostd::IKeywordBridge *bridge = list->getKeywordBridge();
    QVector<unsigned char> indexes;
    for (const zo4882::ZOCmdArg *arg = result->args; arg; arg = arg->next()) {
        // Without a bridge every word maps to -1, which gives IllegalParameter.
        const int index = bridge ? bridge->getMappedValue(arg->toString().toStdString()) : -1;
        if (index < 0 || index > 255)
            return ScpiError::IllegalParameter;
        // Given "A,B,A", the third argument gives RepeatedItem. Since setValue comes only after
        // the loop, a refused list changes nothing.
        if (indexes.contains(static_cast<unsigned char>(index)))
            return ScpiError::RepeatedItem;
        indexes << static_cast<unsigned char>(index);
    }
    // With no arguments, an empty list is stored.
    return short(list->setValue(indexes));
}

short IFMAIN_gen_keyword_multi::OnQuery(
    const zo4882::ZO_PARSER_RESULT *, zo4882::ZOCmdArg **answer) const
{
    const Value_keyword_multi *list = keywordList(m_value);
    if (!list)
        return 0;
    const zostd::IKeywordBridge *bridge = list->getKeywordBridge();
    // An empty stored list leaves *answer null.
    zo4882::ZOCmdArg *chain = nullptr;
    for (unsigned char index : list->getValue()) {
        const std::string word = bridge ? bridge->getMappedKeyword(index) : std::string();
        auto *item = new zo4882::ZOCmdArg(word.c_str(), zo4882::ZOCmdArg::KIND_CHAR);
        if (chain)
            *chain << item;
        else
            chain = item;
    }
    *answer = chain;
    return 0;
}
