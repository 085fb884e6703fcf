/*
 * Keeps a fixed table of four VXI-11 links shared by every session thread, holding per entry its
 * owning core, creating thread, nonzero id, device lock, abort mark and service-request handle.
 * Every method takes the recursive leaf mutex, so helpers such as findLockOwner and unregisterLink
 * can be called from methods that already hold it. The two waits, waitLock and waitForEndingLink,
 * never hold the mutex while they sleep: they look at the table in short locked steps and name the
 * thread they wait on through OtherThreadWait. waitForEndingLink enters the calling thread in
 * m_endingLinkWaits, and its scope guard takes it out on every return.
 */
#include "remote/Vxi11LinkTable.h"

#include "remote/ZOClosingPeerWait.h"
#include "remote/ZOTcpSession.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>

#include <unistd.h>

namespace zo4882 {

int Vxi11LinkTable::freeLinks() const
{
    // Only usedLinks takes the lock, so the count comes from one consistent look.
    return Size - usedLinks();
}

int Vxi11LinkTable::usedLinks() const
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    int used = 0;
    // An entry is in use exactly when its core is non-null.
    for (const VXI11_LINKOBJ &link : m_links)
        used += link.core ? 1 : 0;
    return used;
}

qint32 Vxi11LinkTable::registerLink(const void *core, bool locked, int peer)
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    for (VXI11_LINKOBJ &link : m_links) {
        if (link.core)
            continue;
        link.peer = peer;
        // Ids count up and skip 0, so a stale id from an ended link names nothing.
        m_nextLid = m_nextLid == INT32_MAX ? 1 : m_nextLid + 1;
        link.core = core;
        link.thread = QThread::currentThread();
        // With m_nextLid at 0 the first link gets id 1; after INT32_MAX the next id is 1 again.
        link.lid = m_nextLid;
        link.locked = locked;
        link.aborted = 0;
        link.srqEnabled = false;
        link.handle.clear();
        link.lastReadXid = 0;
        return link.lid;
    }
    // No entry is free: the table still owns peer, so it is closed here, and 0, never a valid id,
    // is returned.
    if (peer >= 0)
        ::close(peer);
    return 0;
}

bool Vxi11LinkTable::belongsTo(qint32 lid, const void *core) const
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    const VXI11_LINKOBJ *link = find(lid);
    // A valid id that belongs to another core gives false.
    return link && link->core == core;
}

bool Vxi11LinkTable::exists(qint32 lid) const
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    return find(lid) != nullptr;
}

bool Vxi11LinkTable::unregisterLink(qint32 lid, const void *core)
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    VXI11_LINKOBJ *link = find(lid);
    // Freeing needs both the id and its owning core, so a stale id or another session's id changes
    // nothing.
    if (!link || link->core != core)
        return false;
    freeEntry(*link);
    return true;
}

// Runs with the mutex held. aborted and lastReadXid are left as they are, because registerLink
// resets them. The duplicated peer descriptor is closed here so it does not outlive the entry.
void Vxi11LinkTable::freeEntry(VXI11_LINKOBJ &link)
{
    link.core = nullptr;
    link.thread = nullptr;
    link.lid = 0;
    link.locked = false;
    link.srqEnabled = false;
    link.handle.clear();
    if (link.peer >= 0)
        ::close(link.peer);
    link.peer = -1;
}

std::vector<qint32> Vxi11LinkTable::unregisterAll(const void *core)
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    std::vector<qint32> ids;
    // Ids are gathered first and freed in a second pass, so entries are not cleared during the
    // scan. unregisterLink re-enters the recursive mutex.
    for (VXI11_LINKOBJ &link : m_links) {
        if (link.core == core)
            ids.push_back(link.lid);
    }
    for (qint32 lid : ids)
        unregisterLink(lid, core);
    return ids;
}

qint32 Vxi11LinkTable::findLockOwner() const
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    for (const VXI11_LINKOBJ &link : m_links) {
        if (link.core && link.locked)
            return link.lid;
    }
    return 0;
}

const QThread *Vxi11LinkTable::lockOwnerThread() const
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    // With no owner, findLockOwner gives 0 and find(0) gives null, so the result is null.
    const VXI11_LINKOBJ *owner = find(findLockOwner());
    return owner ? owner->thread : nullptr;
}

bool Vxi11LinkTable::tryLock(qint32 lid)
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    const qint32 owner = findLockOwner();
    VXI11_LINKOBJ *link = find(lid);
    // Fails for an unknown id or when another link owns the lock. If lid already holds the lock,
    // it succeeds again.
    if (!link || (owner != 0 && owner != lid))
        return false;
    link->locked = true;
    return true;
}

bool Vxi11LinkTable::unlock(qint32 lid)
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    VXI11_LINKOBJ *link = find(lid);
    // Only a link that holds the lock can release it, so unlocking an unlocked link gives false.
    if (!link || !link->locked)
        return false;
    link->locked = false;
    return true;
}

bool Vxi11LinkTable::abort(qint32 lid)
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    VXI11_LINKOBJ *link = find(lid);
    if (!link)
        return false;
    // takeAborted exchanges this mark back to 0, so one abort is consumed by one check.
    link->aborted = 1;
    return true;
}

void Vxi11LinkTable::setSrq(qint32 lid, bool enable, const QByteArray &handle)
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    VXI11_LINKOBJ *link = find(lid);
    if (!link)
        return;
    link->srqEnabled = enable;
    // A disabled link keeps an empty handle. An enabled one keeps at most MaxHandle bytes, e.g. a
    // 50-byte handle is cut to its first 40.
    link->handle = enable ? handle.left(VXI11_LINKOBJ::MaxHandle) : QByteArray();
}

std::vector<QByteArray> Vxi11LinkTable::srqHandles(const void *core) const
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    std::vector<QByteArray> handles;
    for (const VXI11_LINKOBJ &link : m_links) {
        // A null core would match free entries, so it is excluded and yields no handles.
        if (link.core == core && core && link.srqEnabled)
            handles.push_back(link.handle);
    }
    return handles;
}

bool Vxi11LinkTable::hasLinks(const void *core) const
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    for (const VXI11_LINKOBJ &link : m_links) {
        // A null core is excluded, so free entries never count as its links.
        if (link.core == core && core)
            return true;
    }
    return false;
}

void Vxi11LinkTable::setLastReadXid(qint32 lid, quint32 xid)
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    // An unknown id is ignored.
    if (VXI11_LINKOBJ *link = find(lid))
        link->lastReadXid = xid;
}

int Vxi11LinkTable::waitLock(qint32 lid, int timeoutMs, bool abortable, bool takeLock)
{
    // Another link's thread lets the lock go: no ordered lock is held across the wait, which
    // names the holder's thread as the lock changes hands.
    platform::OtherThreadWait forTheOwner(nullptr, "VXI-11 lock held by another link");
    QElapsedTimer clock;
    clock.start();
    int result = Vxi11Error::None;
    // Each pass checks the lock (with takeLock, tryLock takes it in the same step), waits on the
    // holder's thread, tests for an abort and then the timeout, and finally sleeps
    // PollMicroseconds.
    forever {
        const qint32 owner = findLockOwner();
        const bool free = takeLock ? tryLock(lid) : (owner == 0 || owner == lid);
        if (free)
            break;
        // Held by another link of this thread's own session, it ends only by the timeout or
        // an abort.
        const QThread *holder = lockOwnerThread();
        forTheOwner.waitFor(holder != QThread::currentThread() ? holder : nullptr);
        if (abortable && takeAborted(lid)) {
            // The abort test comes before the timeout test, so an abort that arrives at the
            // deadline gives Abort.
            result = Vxi11Error::Abort;
            break;
        }
        if (clock.elapsed() >= timeoutMs) {
            // With timeoutMs 0, a held lock gives up after one pass without sleeping, because
            // elapsed() >= 0 is already true.
            result = Vxi11Error::DeviceLockedByAnotherLink;
            break;
        }
        QThread::usleep(PollMicroseconds);
    }
    // Also clears a mark that arrived after the last test, so the next wait does not start out
    // aborted.
    takeAborted(lid);
    return result;
}

// A client that closes its connection and connects again at once is faster than the closed
// connection's session, which frees its links once it has seen the close: those are waited for.
// The close itself may reach the instrument after the new connection: it is waited for first.
bool Vxi11LinkTable::waitForEndingLink(int timeoutMs, int closingPeerWaitMs)
{
    QElapsedTimer clock;
    // Gives the closing wait the smaller of the two limits, and never less than 0. E.g. timeoutMs
    // 300 with closingPeerWaitMs 1000 allows 300; a negative timeoutMs allows 0.
    clock.start();
    // Within the time left in all.
    zostd::ZOClosingPeerWait closing(std::min(std::max(timeoutMs, 0), closingPeerWaitMs));
    platform::OtherThreadWait forTheSession(nullptr, "VXI-11 link of an ended connection");
    // Takes this thread out of m_endingLinkWaits on every return path, including the early true.
    const auto ended = qScopeGuard([this] {
        endEndingLinkWait();
    });
    // Once the closing wait has expired, endingLinkThread is given null and stops adding
    // connections to it.
    forever {
        bool free = false;
        const QThread *ending = endingLinkThread(&free, closing.hasExpired() ? nullptr : &closing);
        if (free)
            return true;
        if (clock.elapsed() >= timeoutMs)
            return false;
        if (ending) {
            // A session whose peer has gone: wait on its thread until it sees the close and frees
            // its link, then look again.
            forTheSession.waitFor(ending);
            QThread::usleep(PollMicroseconds);
            continue;
        }
        if (!closing.watching())
            return false;
        forTheSession.waitFor(nullptr);
        closing.wait();
    }
}

// Holds the mutex for the whole look: usedLinks re-enters it, so the free test, the lock-holder
// test and this thread's entry in m_endingLinkWaits happen together.
const QThread *Vxi11LinkTable::endingLinkThread(bool *free, zostd::ZOClosingPeerWait *closing)
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    *free = usedLinks() < Size;
    const QThread *self = QThread::currentThread();
    const auto waitsHere = [this](const QThread *thread) {
        return std::find(m_endingLinkWaits.begin(), m_endingLinkWaits.end(), thread)
            != m_endingLinkWaits.end();
    };
    for (const VXI11_LINKOBJ &link : m_links) {
        if (link.core && link.locked && link.thread == self)
            return nullptr;
    }
    // The links whose sessions may be waited for: another thread's, not waiting here itself.
    const auto awaitable = [&](const VXI11_LINKOBJ &link) {
        return link.core && link.thread != self && !waitsHere(link.thread);
    };
    for (const VXI11_LINKOBJ &link : m_links) {
        // peerEnded tests the duplicated descriptor kept in the entry, not the session's own
        // connection.
        if (awaitable(link) && zostd::ZOTcpSession::peerEnded(link.peer)) {
            if (!waitsHere(self))
                m_endingLinkWaits.push_back(self);
            return link.thread;
        }
    }
    // Connections are watched only when every link is in use; with a free link the caller returns
    // true anyway.
    if (closing && !*free) {
        for (const VXI11_LINKOBJ &link : m_links) {
            if (awaitable(link))
                closing->watch(link.peer);
        }
    }
    return nullptr;
}

void Vxi11LinkTable::endEndingLinkWait()
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    // Removes every occurrence of the calling thread.
    m_endingLinkWaits.erase(
        std::remove(m_endingLinkWaits.begin(), m_endingLinkWaits.end(), QThread::currentThread()),
        m_endingLinkWaits.end());
}

// unregisterLink re-takes the recursive mutex; passing each entry's own core satisfies its
// ownership check.
void Vxi11LinkTable::clear()
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    for (VXI11_LINKOBJ &link : m_links) {
        if (link.core)
            unregisterLink(link.lid, link.core);
    }
}

// Free entries and id 0 never match, so 0 and the old id of a freed entry both give null. Callers
// hold the mutex.
VXI11_LINKOBJ *Vxi11LinkTable::find(qint32 lid)
{
    for (VXI11_LINKOBJ &link : m_links) {
        if (link.core && link.lid == lid && lid != 0)
            return &link;
    }
    return nullptr;
}

const VXI11_LINKOBJ *Vxi11LinkTable::find(qint32 lid) const
{
    // Reuses the non-const search; nothing is changed through it.
    return const_cast<Vxi11LinkTable *>(this)->find(lid);
}

// The exchange clears the mark as it reads it, so each device_abort is reported once.
bool Vxi11LinkTable::takeAborted(qint32 lid)
{
    platform::OrderedLocker lock(&s_mtxForLinkObj);
    VXI11_LINKOBJ *link = find(lid);
    return link && link->aborted.exchange(0) != 0;
}

} // namespace zo4882
