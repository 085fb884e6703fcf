/*
 * Keeps one protection list for the whole process behind a leaf mutex, so every instance reads and
 * writes the same s_list.
 */
#include "commands/ValueSystConfSoutProt.h"

#include "platform/OrderedMutex.h"

namespace {

// Guards s_list; a leaf.
platform::OrderedMutex &listMutex()
{
    static platform::OrderedMutex mutex(platform::LockRank::Leaf, "output protection list mutex");
    return mutex;
}
QVector<unsigned char> s_list { 0, 1, 2, 3, 4 };

} // namespace

ValueSystConfSoutProt::ValueSystConfSoutProt()
    : Value_keyword_multi(Id, nullptr, 0, 4)
{
    // Being its own bridge, toString() maps the stored indexes with these keywords.
    setKeywordBridge(this);
}

int ValueSystConfSoutProt::setValue(const QVector<unsigned char> &indexes)
{
    platform::OrderedLocker lock(&listMutex());
    // The base class's admits() check is bypassed here, so any indexes are stored as given.
    s_list = indexes;
    return 0;
}

QVector<unsigned char> ValueSystConfSoutProt::getValue() const
{
    platform::OrderedLocker lock(&listMutex());
    return s_list;
}
