#pragma once

#include "platform/OrderedMutex.h"
#include "remote/Vxi11Error.h"
#include "remote/ZOClosingPeerWait.h"

#include <QByteArray>

#include <atomic>
#include <vector>

class QThread;

namespace zo4882 {

// One VXI-11 link, as the table keeps it. Everything but aborted is guarded by the table's
// mutex; the link's input, answer and read state belong to its core session.
struct VXI11_LINKOBJ
{
    static constexpr int MaxHandle = 40;

    const void *core = nullptr; // the core session that created the link; null: free entry
    const QThread *thread = nullptr; // the thread that created it, its core session's
    // A duplicate of the core session's connection (-1: none), to see its peer's end by;
    // closed when the entry is freed.
    int peer = -1;
    qint32 lid = 0; // never 0 for a used entry
    bool locked = false; // holds the device lock
    std::atomic<int> aborted { 0 }; // set by device_abort, cleared when a lock wait ends
    bool srqEnabled = false;
    QByteArray handle; // device_enable_srq's handle, at most MaxHandle bytes
    quint32 lastReadXid = 0; // transaction id of the last device_read reply
};

// The device's four links, the device lock and the abort marks, shared by every core and abort
// session. Every operation takes s_mtxForLinkObj, which guards all entries (but aborted).
// Lock order: this mutex is taken last; nothing is called out of the table while it is held.
class Vxi11LinkTable
{
public:
    static constexpr int Size = 4;
    // Lock waits look at the owner this often, outside the mutex.
    static constexpr int PollMicroseconds = 100;

    int freeLinks() const;
    int usedLinks() const;
    // The first free entry for core; its new link id, 0 when all are used. The entry takes peer
    // (see VXI11_LINKOBJ), also when none is free (it is closed then).
    qint32 registerLink(const void *core, bool locked, int peer = -1);
    // True when lid is a link of core.
    bool belongsTo(qint32 lid, const void *core) const;
    bool exists(qint32 lid) const;
    // Frees the link (and its lock); true when it was core's.
    bool unregisterLink(qint32 lid, const void *core);
    // Frees every link of core; returns their ids.
    std::vector<qint32> unregisterAll(const void *core);
    // The link holding the lock, 0 when none.
    qint32 findLockOwner() const;
    // The thread of the link holding the lock (the one that lets it go), null when none.
    const QThread *lockOwnerThread() const;
    // Takes the lock for lid when nobody holds it; true when lid holds it now.
    bool tryLock(qint32 lid);
    // Releases lid's lock; false when lid does not hold it.
    bool unlock(qint32 lid);
    // device_abort: marks lid; false when no such link.
    bool abort(qint32 lid);
    void setSrq(qint32 lid, bool enable, const QByteArray &handle);
    // Handles of core's links with service requests enabled, in table order.
    std::vector<QByteArray> srqHandles(const void *core) const;
    // True when core has a link.
    bool hasLinks(const void *core) const;
    void setLastReadXid(qint32 lid, quint32 xid);

    // Waits until no other link holds the lock (takeLock: and lid took it), polling outside
    // the mutex. Returns Vxi11Error::None, DeviceLockedByAnotherLink when timeoutMs passed, or
    // Abort when abortable and lid was aborted meanwhile. The link's abort mark is cleared when
    // the wait ends, however it ends.
    int waitLock(qint32 lid, int timeoutMs, bool abortable, bool takeLock);

    // Every link used: waits (timeoutMs at most) while a link's connection has ended at its
    // peer and its core session has not yet seen it, and while none has, for one's end
    // (closingPeerWaitMs at most, from the start; see zostd::ZOClosingPeerWait). True when a
    // link is free. A session that may be waiting for this thread is not waited for (see
    // endingLinkThread()).
    bool waitForEndingLink(
        int timeoutMs, int closingPeerWaitMs = zostd::ZOClosingPeerWait::DefaultMs);

    // Every entry freed; tests only.
    void clear();

private:
    VXI11_LINKOBJ *find(qint32 lid);
    const VXI11_LINKOBJ *find(qint32 lid) const;
    bool takeAborted(qint32 lid);
    // The thread of another thread's link whose connection has ended at its peer, null when
    // none has; *free: a link is free. One look, so a link freed meanwhile is not missed. None
    // that may wait for this thread: none at all while a link of this thread holds the lock
    // (one in a lock wait frees its link only once the lock goes), and none waiting here
    // itself. This thread is counted as waiting here when one is found, in the same look, so
    // the waits here never close a cycle. When none is found and no link is free, closing
    // (if given) watches the connections of the links it could have found.
    const QThread *endingLinkThread(bool *free, zostd::ZOClosingPeerWait *closing);
    // This thread no longer waits in waitForEndingLink().
    void endEndingLinkWait();
    void freeEntry(VXI11_LINKOBJ &link);

    // Guards m_links (but aborted), m_nextLid and m_endingLinkWaits; a leaf.
    mutable platform::OrderedMutex s_mtxForLinkObj {
        platform::LockRank::Leaf, "VXI-11 link table mutex", platform::OrderedMutex::Recursive
    };
    VXI11_LINKOBJ m_links[Size];
    qint32 m_nextLid = 0;
    std::vector<const QThread *> m_endingLinkWaits; // threads in waitForEndingLink()
};

} // namespace zo4882
