#pragma once

#include "platform/OrderedMutex.h"
#include "remote/Vxi11LinkTable.h"
#include "remote/ZODeviceClear.h"
#include "remote/ZORpc.h"
#include "remote/ZOStreamInput.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <atomic>
#include <map>

class QObject;
class QTimer;

namespace zo4882 {

// The VXI-11 core channel's protocol (program 395183 version 1), one delegate per connection:
// decodes each call, runs the procedure against the link table and the link's own state, and
// hands the reply record to the session. Program messages written to a link go to the parser
// (interface type 3, the link id as their tag); its answers are held per link until
// device_read takes them. Session thread, but for the class-wide link table (its mutex), the
// service-request bits (atomic) and SendResponseBack(): the parser's thread hands an answer
// over under m_stateMutex and, when a device_read already waits for it, sends the read's reply
// itself, so an answer costs no hop through the session thread.
//
// Procedures and their results (all numbers big-endian words):
//   0 NULL                 -                                  10 create_link   error, lid, 4511, 4096
//   11 device_write        error, size (0 when refused)       12 device_read   error, reason, data
//   13 device_readstb      error, status byte                 14..17 trigger, clear, remote, local
//   18/19 lock, unlock     error                              20 device_enable_srq  error
//   22 device_docmd        error 8 (not supported), no data  23 destroy_link  error
//   25/26 create_intr_chan, destroy_intr_chan  error          other: PROC_UNAVAIL
// The error word's numbers are VXI-11's own (remote/Vxi11Error.h).
class ZOVxi11CoreDelegate
{
public:
    static constexpr quint32 Program = 395183;
    static constexpr quint32 Version = 1;
    static constexpr quint16 AbortPort = 4511;
    static constexpr int MaxRecvSize = 4096; // also the most unterminated input a link holds
    static constexpr int MaxAnswer = 49152; // the parser's largest answer
    static constexpr quint32 MaxTimeout = 65535; // the longest lock or I/O wait, in ms
    // The longest a create_link that finds every link used waits for one whose connection has
    // ended at its peer, and whose session is about to free it. Within it, while it sees no
    // such end, it waits for one (zostd::ZOClosingPeerWait).
    static constexpr int EndingLinkWaitMs = 2000;

    // Device_Flags
    static constexpr quint32 FlagWaitLock = 0x01;
    static constexpr quint32 FlagEnd = 0x08;
    static constexpr quint32 FlagTermChrSet = 0x80;
    // device_read reasons
    static constexpr quint32 ReasonReqCnt = 1;
    static constexpr quint32 ReasonChr = 2;
    static constexpr quint32 ReasonEnd = 4;

    static Vxi11LinkTable s_linkTable;
    // A service request is outstanding: set when one is raised, cleared by device_readstb.
    static std::atomic<bool> s_rqs;

    // The status byte raised a service request (any thread; only posts): sent on the interrupt
    // channel unless one is still outstanding.
    static void broadcastSRQ(unsigned char stb);

    // closingPeerWaitMs: the longest a create_link waits for a closing client's end;
    // endingLinkWaitMs: the longest it waits in all (see EndingLinkWaitMs).
    explicit ZOVxi11CoreDelegate(const void *core,
        int closingPeerWaitMs = zostd::ZOClosingPeerWait::DefaultMs,
        int endingLinkWaitMs = EndingLinkWaitMs);
    virtual ~ZOVxi11CoreDelegate();

    // One call record; its reply (if any) goes out through sendRecord().
    void handleCall(const unsigned char *record, int len);
    // Any thread (the parser's): an answer of the parser for link lid (the message's tag);
    // empty answers are ignored. A device_read waiting for it is answered from here.
    void SendResponseBack(qint32 lid, const char *text, int length);
    // The connection ends: its links and its interrupt channel are freed.
    void closeLinks();

protected:
    // Hooks of the session, session thread.
    virtual int OnCmdReceive(const char *text, int length, qint32 lid) = 0;
    // Cuts and posts the complete messages of an input buffer; returns the bytes used. They
    // may wait for OnCallAnswered() to run.
    virtual int OnInputReceive(char *input, int length, bool end, qint32 lid) = 0;
    // A message written to link lid was refused on receipt, longer than the input: -363 in
    // its place among the messages posted (the session posts it through the parser). Base:
    // queued at once, for a delegate without a parser.
    virtual void OnInputOverrun(qint32 lid);
    // After each call, its reply (if one is due now) sent: what the call posted may run.
    virtual void OnCallAnswered() = 0;
    // The link's device clear, made at once and waited for (at most m_clearWaitMs).
    virtual void OnDeviceClearReceive(qint32 lid) = 0;
    virtual void OnControlRENReceive(bool on, qint32 lid) = 0;
    virtual void OnControlRemoteReceive(bool remote, qint32 lid) = 0;
    // Any thread: one whole reply record (mark included), in the order of the calls (the
    // session's sendAnyThread()).
    virtual void sendRecord(const char *record, int len) = 0;
    // The session, for the read timers (they run in its thread).
    virtual QObject *timerContext() = 0;
    // Session thread: a duplicate of the connection's descriptor (the link table closes it), -1
    // when there is none. Base: -1.
    virtual int duplicateConnection();
    // The longest device_clear waits for its clear to take effect before it replies, in
    // milliseconds.
    int m_clearWaitMs = ZODeviceClear::AcknowledgeWaitMs;
    // The longest lock or I/O wait a call makes, in milliseconds (MaxTimeout on the
    // instrument): a longer timeout is clipped to it, never refused.
    quint32 m_longestWaitMs = MaxTimeout;

private:
    // input and stream belong to the session thread; the rest is guarded by m_stateMutex.
    struct LinkState
    {
        // Both keep their capacity (reserved) when emptied: a query costs them no allocation.
        QByteArray input; // unterminated program-message input, then a write's bytes behind it
        // The input rules on input; the END takes no byte, so a message may fill all of it.
        ZOStreamInput stream { MaxRecvSize + 1 };
        QByteArray answer; // the answer waiting for device_read
        bool readPending = false;
        quint32 readXid = 0;
        quint32 requestSize = 0;
        quint32 readFlags = 0;
        quint8 termChar = 0;
        QDeadlineTimer readDeadline; // the pending read's end
    };

    // Builds the reply in out; false when none is due now.
    bool dispatch(const zostd::rpc::Call &call, zostd::rpc::ReplyRecord &out);
    // Each procedure appends its result words to out, or sets *reply false when none is due
    // now; one that finds its arguments cut short appends nothing (in.ok() tells).
    using Out = zostd::rpc::ReplyRecord;
    void createLink(zostd::rpc::XdrReader &in, Out &out);
    void deviceWrite(zostd::rpc::XdrReader &in, Out &out);
    void deviceRead(const zostd::rpc::Call &call, zostd::rpc::XdrReader &in, bool *reply, Out &out);
    void deviceReadStb(zostd::rpc::XdrReader &in, Out &out);
    void deviceGeneric(quint32 proc, zostd::rpc::XdrReader &in, Out &out);
    void deviceLock(zostd::rpc::XdrReader &in, Out &out);
    void deviceUnlock(zostd::rpc::XdrReader &in, Out &out);
    void enableSrq(zostd::rpc::XdrReader &in, Out &out);
    void destroyLink(zostd::rpc::XdrReader &in, Out &out);
    void createIntrChan(zostd::rpc::XdrReader &in, Out &out);
    // A call's lock or I/O timeout as it is waited: at most m_longestWaitMs.
    quint32 clipped(quint32 timeoutMs) const;

    // What a link procedure answers before its work, with *link set to the link's state: 4 for
    // an unknown link, 5 when tooLong, else lockCheck's. Timeouts come clipped (clipped()).
    quint32 checkLink(
        qint32 lid, quint32 flags, quint32 lockTimeout, bool tooLong, LinkState **link);
    // None, or DeviceLockedByAnotherLink / Abort (lock held elsewhere; waited when the flags ask
    // for it).
    int lockCheck(qint32 lid, quint32 flags, quint32 lockTimeout);
    LinkState *state(qint32 lid);
    // Drops the link's unterminated input and forgets a refused message's discard: what comes
    // next begins a new message (a device_clear, a refused device_write).
    void dropInput(LinkState &link);
    // Drops a buffered answer and cancels a pending read; -410 when an answer was dropped.
    void discardAnswer(LinkState &link);
    // Under m_stateMutex: answers the pending read of link lid when its answer is there.
    void completeRead(qint32 lid, LinkState &link);
    // Session thread: the read timer is due by deadline at the latest.
    void armReadTimer(QDeadlineTimer deadline);
    // Session thread: the reads whose time is up get error 15; the timer is set for the next.
    void readTimerFired();
    void sendReadReply(quint32 xid, quint32 error, quint32 reason, const char *data, int n);

    const void *const m_core;
    const int m_closingPeerWaitMs;
    const int m_endingLinkWaitMs;
    // Guards the shape of m_links (the session thread inserts and erases under it, and reads
    // it without) and every LinkState field but input and timer. Taken under the responder
    // link (an answer sent at once), before the session's send mutex and the link table's;
    // nothing waits while holding it.
    platform::OrderedMutex m_stateMutex { platform::LockRank::Vxi11State,
        "VXI-11 link state mutex" };
    std::map<qint32, LinkState> m_links; // this connection's links
    // One timer for the I/O timeouts of all the connection's reads, made at the first read; a
    // child of the session, used in its thread only. It runs for the earliest deadline it was
    // set for and is not stopped when a read is answered (from either thread): on firing it
    // answers the reads that have run out and is set again for the earliest still pending.
    QTimer *m_readTimer = nullptr;
    QDeadlineTimer m_readTimerDue; // while it runs
};

} // namespace zo4882
