#pragma once

#include <QDeadlineTimer>

#include <vector>

namespace zostd {

// The wait of a service whose places are all taken (HiSLIP's slots, VXI-11's links) for the end
// of a client's connection still on its way: the system may take a client's new connection
// before the end of the one it closed just before (their packets handled on two processors, or
// the old socket busy in another thread). Under the places' lock the caller watches duplicates of
// their connections, then lets that lock go and waits. Used in one thread.
class ZOClosingPeerWait
{
public:
    // The longest wait for such an end, in milliseconds, counted from the construction: a
    // further client is refused after it; a service's stop waits for it.
    static constexpr int DefaultMs = 500;

    explicit ZOClosingPeerWait(int timeoutMs = DefaultMs);
    ~ZOClosingPeerWait(); // closes the duplicates still watched
    ZOClosingPeerWait(const ZOClosingPeerWait &) = delete;
    ZOClosingPeerWait &operator=(const ZOClosingPeerWait &) = delete;

    bool hasExpired() const { return m_deadline.hasExpired(); }
    // Under the places' lock: watches a duplicate of peer, a place's duplicate of its
    // connection (-1: none, nothing is watched).
    void watch(int peer);
    bool watching() const { return !m_watched.empty(); }
    // With no ordered lock held: waits until the peer of a watched connection has ended it (as
    // ZOTcpSession::peerEnded() sees it) or the time is up; the watched duplicates are closed.
    void wait();

private:
    void forget();

    const QDeadlineTimer m_deadline;
    std::vector<int> m_watched; // the duplicates, owned
};

} // namespace zostd
