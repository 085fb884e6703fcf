/*
 * Stores a keyword list as indexes under its own mutex and refuses any list with an index outside
 * the constructor's bounds. toString() maps each index through the keyword bridge, which a
 * subclass may supply with setKeywordBridge() or by overriding getKeywordBridge().
 */
#include "commands/Value_keyword_multi.h"

#include "platform/ScpiError.h"
#include "remote/IKeywordBridge.h"

const char Value_keyword_multi::kvtype[] = "keyword_multi";

Value_keyword_multi::Value_keyword_multi(
    unsigned id, zostd::IKeywordBridge *bridge, unsigned char lowest, unsigned char highest)
    : zostd::ZOValueRegisterer(id, this)
    , m_id(id)
    , m_lowest(lowest)
    , m_highest(highest)
    , m_bridge(bridge)
{ }

int Value_keyword_multi::commit()
{
    return 0;
}

bool Value_keyword_multi::admits(const QVector<unsigned char> &indexes) const
{
    for (unsigned char index : indexes) {
        // With lowest 0 and highest 4, {1, 5} is refused because of the 5; an empty list passes.
        if (index < m_lowest || index > m_highest)
            return false;
    }
    return true;
}

int Value_keyword_multi::setValue(const QVector<unsigned char> &indexes)
{
    if (!admits(indexes))
        return ScpiError::IllegalParameter;
    // The check runs before locking since it reads only the constant bounds.
    platform::OrderedLocker lock(&m_mutex);
    m_indexes = indexes;
    return 0;
}

QVector<unsigned char> Value_keyword_multi::getValue() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_indexes;
}

std::string Value_keyword_multi::toString() const
{
    const zostd::IKeywordBridge *bridge = getKeywordBridge();
    // getValue() is virtual, so a subclass that keeps its own storage is what gets printed.
    const QVector<unsigned char> indexes = getValue();
    std::string text;
    for (int i = 0; i < indexes.size(); ++i) {
        if (i > 0)
            text += ',';
        // Without a bridge only the separators remain, so three indexes give ",,".
        if (bridge)
            text += bridge->getMappedKeyword(indexes[i]);
    }
    return text;
}
