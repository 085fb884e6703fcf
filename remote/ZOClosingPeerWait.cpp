/*
 * Waits with no lock held for clients to finish closing connections that a service still counts.
 * watch() keeps a close-on-exec duplicate of each connection, and wait() polls all of them for the
 * peer's hang-up until one reports it or the deadline set at construction passes. The duplicates
 * are closed afterwards or on destruction.
 */
#include "remote/ZOClosingPeerWait.h"

#include "platform/OrderedMutex.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace zostd {

ZOClosingPeerWait::ZOClosingPeerWait(int timeoutMs)
    : m_deadline(qint64(std::max(timeoutMs, 0)), Qt::PreciseTimer)
{ }

ZOClosingPeerWait::~ZOClosingPeerWait()
{
    forget();
}

void ZOClosingPeerWait::watch(int peer)
{
    // A duplicate keeps the socket open after the lock is released, even if its place closes its
    // own descriptor.
    const int duplicate = peer < 0 ? -1 : ::fcntl(peer, F_DUPFD_CLOEXEC, 0);
    if (duplicate >= 0)
        m_watched.push_back(duplicate);
}

void ZOClosingPeerWait::wait()
{
    // The peer is outside the program: no thread of it ends the wait.
    platform::OtherThreadWait forThePeer(nullptr, "a client's end of its connection");
    std::vector<pollfd> peers;
    for (const int duplicate : m_watched)
        peers.push_back(pollfd { duplicate, POLLRDHUP, 0 });
    while (!peers.empty()) {
        const int ready =
            ::poll(peers.data(), nfds_t(peers.size()), int(m_deadline.remainingTime()));
        // Only an interrupted poll is retried, with the time that remains; a ready descriptor, a
        // timeout or any other error ends the wait.
        if (ready >= 0 || errno != EINTR || m_deadline.hasExpired())
            break;
    }
    forget();
}

void ZOClosingPeerWait::forget()
{
    for (const int duplicate : m_watched)
        ::close(duplicate);
    m_watched.clear();
}

} // namespace zostd
