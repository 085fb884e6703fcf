#pragma once

#include "platform/OrderedMutex.h"
#include "platform/ThreadStop.h"
#include "remote/IParserEventSink.h"
#include "remote/ZO4882ParserDelegate.h"
#include "remote/ZOScpiMessage.h"

#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace zo4882 {

class IDictIndex;
class ZOFlowControl;
class ZOScpiResponder;

// The one program-message parser: transports post whole program messages from any thread; it
// runs them one after the other in its own high-priority thread, answers each through the
// message's responder, discards a session's queued messages on that session's device clear and
// watches for silence (the communication watchdog). The instrument derives from it (OnParsed,
// OnSettingsConflict, OnWdogTimeout). Create and destroy it in the same thread, never in its own.
class ZO4882Parser : public QObject, public IParserEventSink
{
    Q_OBJECT

public:
    static constexpr char s_termchar = '\n';
    // The parser in use: null before it exists and from the start of its stop().
    static std::atomic<ZO4882Parser *> s_pSelf;

    // tickMs is the watchdog's check interval: a trip is noticed up to one tick late.
    ZO4882Parser(const IDictIndex *dict, DEFAULT_NODE_TYPES root, int tickMs = 1000);
    // Calls stop().
    ~ZO4882Parser() override;

    // Stops the parser thread (not from it; idempotent): messages still queued are freed
    // unparsed, and OnShutdown() is called and shutdownStop() interrupted until the running
    // message has ended. A derived parser that overrides OnShutdown() calls stop() in its own
    // destructor.
    void stop();
    // The stop of every parser's thread, interrupted by stop(): the waits a running message may
    // make for another thread (a request to the engine, *OPC? and *WAI, a measurement) name it
    // as the one that ends them.
    static platform::ThreadStop &shutdownStop();

    // Queues the message for execution; any thread; ownership passes to the parser (also for
    // a message that is then discarded). Returns 1, or 0 for a null message and once stop()
    // has begun (the message is freed). With wake false the message takes its place in the
    // order at once, but the parser thread is woken for it only by the caller's wake(), due
    // soon after: a transport replies to its client first, so that on one CPU the woken
    // parser does not preempt the reply. Each wake runs the oldest message queued, so the
    // messages posted behind an unwoken one wait for its wake as well.
    int post(SCPIMSG_T *message, bool wake = true);
    // Any thread: wakes the parser for count messages posted with wake false.
    void wake(int count);
    // Any thread: an error a transport met on receipt (an input overrun refusing a message),
    // queued for intf when the parser comes to its place, behind the messages posted before
    // it: what they do to the error queue (*CLS) comes first. A device clear or a closed
    // session that drops those messages still lets it be queued. Its place counts in the
    // session's flow control (null: none) as a message does. wake as for post(). Without a
    // parser (null) the error is queued at once.
    static void postError(ZO4882Parser *parser,
        INTF_TYPE_ENUM intf,
        int code,
        const std::shared_ptr<ZOFlowControl> &flow,
        const QString &detail = QString(),
        bool wake = true);
    // Cuts every complete program message out of buffer (ZOMessageSplitter rules, also past
    // its 16 messages per cut), at most maxMessages, and posts each with the given origin and
    // the session's flow control (counted as posted there). Returns the number of bytes used;
    // the caller keeps the rest for its next read. *posted (when given) receives the number of
    // messages cut; with wake false they are posted as post() does then. Call it in
    // responder's thread.
    int postReceived(char *buffer,
        int length,
        bool endIsMessage,
        INTF_TYPE_ENUM intf,
        unsigned tag,
        void *device,
        ZOScpiResponder *responder,
        int maxMessages = INT_MAX,
        int *posted = nullptr,
        const std::shared_ptr<ZOFlowControl> &flow = {},
        bool wake = true);
    // Run in post()'s caller thread before the message is queued: the remote/local handler
    // puts the instrument into the remote state here. Install it before any post.
    void setPostHook(std::function<void(const SCPIMSG_T &)> hook) { m_postHook = std::move(hook); }
    // Run in post()'s caller thread after the post hook, before the message is queued: the
    // instrument lets an abort from another session end a running wait here. Install it
    // before any post.
    void setArrivalHook(std::function<void(const SCPIMSG_T &)> hook)
    {
        m_arrivalHook = std::move(hook);
    }

    // Until serve(), messages are queued as they come but none runs: the instrument is not
    // whole yet (its power-on state, the panel's hooks). Call it before anything is posted.
    void hold();
    // Any thread: runs the messages held so far, in their order, and each later one as it
    // comes. Nothing posted meanwhile is dropped or refused.
    void serve();

    // The parser's share of one session's device clear (any thread): the session's messages
    // posted so far and not yet taken are discarded unparsed, and its message running now stops
    // at its next message unit without an answer (its waits for other threads end, see
    // ZO4882ParserDelegate::runningMessageStopped()). Other sessions' messages run and answer.
    // The session is named as its messages name it: intf and device, the connection handle;
    // a null device names every session of intf (an interface with one client). A VXI-11
    // connection may carry several links: there the link id, its messages' tag, names the
    // session within it. Messages posted afterwards run normally, so the caller makes it at
    // the clear's place in the session's stream (see ZODeviceClear). Returns true when it
    // stopped the running message; onStoppedEnded (when given) is then called once that
    // message has ended, in the parser thread (or in stop()'s thread at the stop).
    bool deviceClear(INTF_TYPE_ENUM intf,
        const void *device,
        unsigned link,
        std::function<void()> onStoppedEnded = {});
    // Messages posted and not yet taken out of the queue; messages still to be discarded.
    int pendingCount() const { return m_pending.load(); }
    int discardCount() const { return m_discard.load(); }

    // Deny flags = set | (flags & ~clear), under their mutex; any thread. A change made by a
    // command applies from the next unit of the same message, one from elsewhere from the
    // next message on.
    void resetAndSetDenyFlags(unsigned clear, unsigned set);
    unsigned denyFlags() const;

    // Communication watchdog (any thread): trips once when no program message arrived for
    // periodMs (0 = off), measured from the last message or from these calls.
    void setWatchDog(int periodMs);
    void refreshWatchDog();
    // Clears the fired flag and restarts the clock: the watchdog can trip again.
    void recoverWatchDog();
    int watchDogPeriod() const;
    bool watchDogFired() const;
    // Called in the parser thread when the watchdog trips (by the base OnWdogTimeout): the
    // start-up hands down the source's watchdog protection here.
    void setWatchdogHandler(std::function<void()> handler);

    // Abort flag of the running message, for the control sink.
    void setAbort(bool abort) { m_delegate.setAbort(abort); }

    // IParserEventSink, called in the parser thread. The base runs the unit through
    // ZOCommandRunner (value-bound settings and queries under the value registry's mutex) and refuses
    // denied settings with -221.
    void OnParsed(
        const ZO_PARSER_RESULT *result, const unsigned &denyFlags, ZOCmdArg **answer) override;
    short OnSettingsConflict(unsigned deniedBits) const override;

Q_SIGNALS:
    void wdogTimeout();
    // After each look for a watchdog trip (a trip's handler has run by then), in the parser
    // thread: the watchdog's period (0: off) and how long no program message had arrived, in
    // ms. For tests that check that a trip which must not come did not come once its time had
    // passed.
    void watchdogLooked(int periodMs, qint64 silentMs);

protected:
    // Called in stop()'s thread, again every few milliseconds until the parser thread has
    // stopped, since the running message may start a wait just after a call: ends what it
    // may be blocked in. Base: raises the abort and ends the *OPC? and *WAI waits.
    virtual void OnShutdown();
    // Runs the oldest queued message for each run event.
    bool event(QEvent *event) override;

protected Q_SLOTS:
    // Runs one message, which it frees.
    virtual void OnMsgPost(const zo4882::SCPIMSG_T *message);
    virtual void OnTimeout();
    // The base calls the watchdog handler.
    virtual void OnWdogTimeout();

private:
    // Posted once per queued message, also from the parser thread itself, so that a message
    // never runs inside another; a plain event, cheaper than a queued signal.
    static const QEvent::Type RunEventType;
    // Takes the oldest queued message to OnMsgPost; parser thread.
    void runNext();
    // Any thread: one run event to the parser thread.
    void postRunEvent();
    // Parser thread: whether the message taken out of the queue goes unparsed, cleared by its
    // session's device clear or the stop or left by a closed session; keeps the discard count.
    bool dropUnparsed(const SCPIMSG_T &message);
    void answer(const SCPIMSG_T &message, const char *text, int length);
    void stopInThread();
    std::int64_t nowMs() const;

    ZO4882ParserDelegate m_delegate;
    QThread m_thread;
    QTimer *m_timer; // child; lives in m_thread
    std::function<void(const SCPIMSG_T &)> m_postHook; // set before posting starts
    std::function<void(const SCPIMSG_T &)> m_arrivalHook; // likewise

    // Guards m_watchdogPeriod, m_watchdogFired, m_lastActivity and m_watchdogHandler; a leaf
    // (the handler runs after it is released), like the two below.
    mutable platform::OrderedMutex m_watchdogMutex { platform::LockRank::Leaf,
        "parser watchdog mutex" };
    int m_watchdogPeriod = 0; // ms, 0 = off
    bool m_watchdogFired = false;
    std::int64_t m_lastActivity = 0; // ms on the steady clock
    std::function<void()> m_watchdogHandler;

    // Guards m_denyFlags. m_denyView is the parser thread's copy handed to the delegate.
    mutable platform::OrderedMutex m_denyMutex { platform::LockRank::Leaf, "parser deny mutex" };
    unsigned m_denyFlags = 0;
    unsigned m_denyView = 0;

    // The counts are kept for the control handler and tests; m_discard counts the messages a
    // clear marked that are still queued.
    std::atomic<int> m_pending { 0 };
    std::atomic<int> m_discard { 0 };
    // Set by hold(), cleared by serve(); m_heldRuns counts the run events that came meanwhile
    // (parser thread only), posted again by serve().
    std::atomic<bool> m_held { false };
    int m_heldRuns = 0;
    // Set by stop() before it waits for the thread: what is still queued is freed unparsed.
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_posting { 0 }; // post() calls between their m_stopping check and emit

    // Guards m_queue: the messages posted and not yet taken, oldest first (and their cleared
    // marks). Each has one run event on its way to runNext(), but those posted with wake false
    // until their wake(). Guards the running message's session too, and the delegate's abort
    // flag is raised and lowered under it: a clear stops only its own session's message.
    platform::OrderedMutex m_queueMutex { platform::LockRank::Leaf, "parser queue mutex" };
    std::deque<SCPIMSG_T *> m_queue;
    struct Session
    {
        INTF_TYPE_ENUM intf = INTF_PANEL;
        const void *device = nullptr;
        unsigned tag = 0;
    };
    std::optional<Session> m_running; // the session of the message running now
    // Called once the running message, which a clear stopped, has ended.
    std::vector<std::function<void()>> m_onRunningEnded;
};

} // namespace zo4882
