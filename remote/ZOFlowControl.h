#pragma once

#include "platform/OrderedMutex.h"

#include <QtGlobal>

#include <atomic>
#include <functional>

namespace zo4882 {

// Bounds the work one session of a transport may have in flight, so that a client that sends
// faster than the parser runs, or never reads its answers, is held back by its own connection
// (the session stops reading; TCP or the line pushes back) instead of filling the memory and
// delaying every other client. Shared by the session and the messages it posted (each holds
// it); when a session closes, its messages still queued are dropped unparsed. Every TCP session
// has one (zostd::ZOTcpSession keeps the bound of unsent bytes with it); sessions that post
// program messages keep the bound of messages as well.
//
// Threads: messagePosted() in the session's thread, messageDone() wherever a message is freed
// (the parser's thread), the rest from any thread.
class ZOFlowControl
{
public:
    static constexpr int DefaultMaxMessages = 8;
    static constexpr qint64 DefaultMaxUnsentBytes = 64 * 1024;

    explicit ZOFlowControl(
        int maxMessages = DefaultMaxMessages, qint64 maxUnsentBytes = DefaultMaxUnsentBytes);

    // Messages the session may post now: 0 while its bound is reached.
    int room() const;
    // Whether the session may read more input, with unsentBytes of its answers not yet sent:
    // room() and unsentWithinBound().
    bool mayRead(qint64 unsentBytes) const;
    // Whether unsentBytes of the session's answers not yet sent leave it room to read on; a
    // refusal is counted (unsentHolds()).
    bool unsentWithinBound(qint64 unsentBytes) const;
    // The session's unsent bytes after it handed over an answer, for unsentPeak().
    void noteUnsent(qint64 unsentBytes) const;
    int queued() const { return m_queued.load(); }
    qint64 maxUnsentBytes() const { return m_maxUnsent; }
    // The most messages queued at once, and the most unsent bytes the session held (as it
    // looked before reading and after sending): its fullest, for those who check the bounds.
    int queuedPeak() const { return m_queuedPeak.load(); }
    qint64 unsentPeak() const { return m_unsentPeak.load(); }
    // How often the session found its unsent bytes past the bound: it stopped reading then.
    int unsentHolds() const { return m_unsentHolds.load(); }

    void messagePosted();
    // A message of the session ran or was dropped. Calls the wake-up when the queue has
    // drained to half the bound, where a session that stopped reading resumes.
    void messageDone();

    // The session's wake-up, called in the thread that finished a message (it posts to the
    // session's own thread); cleared by close().
    void setWakeUp(std::function<void()> wakeUp);
    // The session has closed: no further wake-up, and messages still queued are dropped.
    void close();
    bool isClosed() const { return m_closed.load(); }

private:
    const int m_maxMessages;
    const qint64 m_maxUnsent;
    std::atomic<int> m_queued { 0 };
    std::atomic<int> m_queuedPeak { 0 };
    mutable std::atomic<qint64> m_unsentPeak { 0 };
    mutable std::atomic<int> m_unsentHolds { 0 };
    std::atomic<bool> m_closed { false };
    // Guards m_wakeUp, held while it runs so close() waits for a running call; a leaf (the
    // wake-up only posts).
    platform::OrderedMutex m_mutex { platform::LockRank::Leaf, "flow control wake-up mutex" };
    std::function<void()> m_wakeUp;
};

} // namespace zo4882
