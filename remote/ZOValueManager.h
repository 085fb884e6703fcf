#pragma once

#include "platform/OrderedMutex.h"

#include <QObject>

#include <vector>

namespace zostd {

class IValue;

// The registry of value objects by numeric id. One instance, created by the command set before
// its first value; values register themselves on construction and are never removed, so each
// value must outlive the registry's use of it.
class ZOValueManager : public QObject
{
    Q_OBJECT

public:
    ZOValueManager();
    ~ZOValueManager();
    ZOValueManager(const ZOValueManager &) = delete;
    ZOValueManager &operator=(const ZOValueManager &) = delete;

    // The registry in use (the last one constructed), or null before it exists.
    static ZOValueManager *s_pSelf;

    // Inserts after all entries whose id is not greater; start-up only (not locked).
    void registerZoValue(unsigned id, IValue *value);
    // The value with that id (the first registered one if several share it); null for id 0 or
    // an unknown id. Safe from any thread once registration is over.
    IValue *find(unsigned id) const;
    int count() const { return int(m_values.size()); }
    // Room for n entries, so that registering them does not reallocate; start-up only.
    void reserve(int n) { m_values.reserve(size_t(n)); }

    // Guards the values: their pending and own settings and what they are bound to (the
    // instrument configuration's fields among them), read or written. Held by the parser for a
    // setting or a query bound to a value id, by the panel's settings trees for every read and
    // edit (ZONode), by the request service for LAN identify, by a device clear for its abort
    // commit, by the panel for the key lock and the sanitize. First in the lock order
    // (platform/OrderedMutex.h); a holder lets it go for every wait for another thread
    // (platform::OtherThreadWait), so any thread may block on it.
    platform::OrderedMutex *getMutex() { return &m_mutex; }

    // Any thread, with the mutex let go: a setting has run that may have changed values (the
    // parser announces every remote setting once it is over).
    void announceChange() { Q_EMIT valuesChanged(); }

Q_SIGNALS:
    // Emitted in the announcing thread; the screens follow it coalesced (gui/toolkit/NewestValues)
    // and read the values again.
    void valuesChanged();

private:
    struct Entry
    {
        unsigned id;
        IValue *value;
    };

    std::vector<Entry> m_values; // ascending by id; written during start-up only
    platform::OrderedMutex m_mutex { platform::LockRank::Registry,
        "value registry",
        platform::OrderedMutex::NonRecursive,
        platform::OrderedMutex::ReleasedForWaits };
};

} // namespace zostd
