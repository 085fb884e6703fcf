#include "remote/ZOVxi11CoreDelegate.h"

#include "platform/ScpiError.h"
#include "remote/QueueError.h"
#include "remote/StatusRegisters.h"
#include "remote/ZOVxi11_SRQ.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <utility>

namespace zo4882 {

using namespace zostd;

Vxi11LinkTable ZOVxi11CoreDelegate::s_linkTable;
std::atomic<bool> ZOVxi11CoreDelegate::s_rqs { false };

namespace {

enum Proc : quint32 {
    ProcNull = 0,
    CreateLink = 10,
    DeviceWrite = 11,
    DeviceRead = 12,
    DeviceReadStb = 13,
    DeviceTrigger = 14,
    DeviceClear = 15,
    DeviceRemote = 16,
    DeviceLocal = 17,
    DeviceLock = 18,
    DeviceUnlock = 19,
    DeviceEnableSrq = 20,
    DeviceDocmd = 22,
    DestroyLink = 23,
    CreateIntrChan = 25,
    DestroyIntrChan = 26,
};

constexpr int MaxDeviceName = 256;
constexpr quint32 FamilyTcp = 0;

} // namespace

void ZOVxi11CoreDelegate::broadcastSRQ(unsigned char)
{
    if (s_rqs.exchange(true))
        return;
    ZOVxi11_SRQ::srq();
}

ZOVxi11CoreDelegate::ZOVxi11CoreDelegate(
    const void *core, int closingPeerWaitMs, int endingLinkWaitMs)
    : m_core(core)
    , m_closingPeerWaitMs(closingPeerWaitMs)
    , m_endingLinkWaitMs(endingLinkWaitMs)
{ }

ZOVxi11CoreDelegate::~ZOVxi11CoreDelegate() = default;

void ZOVxi11CoreDelegate::handleCall(const unsigned char *record, int len)
{
    rpc::Call call;
    QByteArray refusal;
    if (rpc::acceptCall(record, len, Program, Version, &call, &refusal)) {
        rpc::ReplyRecord reply(call.xid);
        if (dispatch(call, reply))
            sendRecord(reply.data(), reply.size());
    } else if (!refusal.isEmpty()) {
        const QByteArray whole = rpc::withRecordMark(refusal);
        sendRecord(whole.constData(), whole.size());
    }
    OnCallAnswered();
}

bool ZOVxi11CoreDelegate::dispatch(const rpc::Call &call, rpc::ReplyRecord &out)
{
    using Procedure = void (ZOVxi11CoreDelegate::*)(rpc::XdrReader &, Out &);
    static const std::pair<quint32, Procedure> procedures[] = {
        { CreateLink, &ZOVxi11CoreDelegate::createLink },
        { DeviceWrite, &ZOVxi11CoreDelegate::deviceWrite },
        { DeviceReadStb, &ZOVxi11CoreDelegate::deviceReadStb },
        { DeviceLock, &ZOVxi11CoreDelegate::deviceLock },
        { DeviceUnlock, &ZOVxi11CoreDelegate::deviceUnlock },
        { DeviceEnableSrq, &ZOVxi11CoreDelegate::enableSrq },
        { DestroyLink, &ZOVxi11CoreDelegate::destroyLink },
        { CreateIntrChan, &ZOVxi11CoreDelegate::createIntrChan },
    };
    rpc::XdrReader in(call.args, call.argsLen);
    bool reply = true;
    const auto found = std::find_if(std::begin(procedures),
        std::end(procedures),
        [&call](const std::pair<quint32, Procedure> &entry) {
            return entry.first == call.proc;
        });
    if (found != std::end(procedures)) {
        (this->*found->second)(in, out);
    } else if (call.proc == DeviceRead) {
        deviceRead(call, in, &reply, out);
    } else if (call.proc >= DeviceTrigger && call.proc <= DeviceLocal) {
        deviceGeneric(call.proc, in, out);
    } else if (call.proc == DeviceDocmd) {
        // No vendor commands: operation not supported, and no data out.
        out.u32(Vxi11Error::OperationNotSupported).u32(0);
    } else if (call.proc == DestroyIntrChan) {
        out.u32(quint32(ZOVxi11_SRQ::destroy(m_core)));
    } else if (call.proc != ProcNull) {
        out.restart(call.xid, rpc::ProcUnavail);
        return true;
    }
    // A procedure that found its arguments cut short answered nothing yet.
    if (!in.ok()) {
        out.restart(call.xid, rpc::GarbageArgs);
        return true;
    }
    return reply;
}

// A longer timeout is taken as the longest wait rather than refused: VISA clients send their own
// timeout here (2^32-1 when it is infinite), and a refusal would fail every call of such a
// client, and say nowhere why.
quint32 ZOVxi11CoreDelegate::clipped(quint32 timeoutMs) const
{
    return std::min(timeoutMs, m_longestWaitMs);
}

void ZOVxi11CoreDelegate::createLink(rpc::XdrReader &in, Out &out)
{
    in.u32(); // client id, not used
    const bool lockDevice = in.u32() != 0;
    const quint32 lockTimeout = clipped(in.u32());
    int nameLen = 0;
    const unsigned char *name = in.opaque(MaxDeviceName, &nameLen);
    if (!in.ok())
        return;
    quint32 error = Vxi11Error::None;
    qint32 lid = 0;
    if (nameLen < 5 || std::memcmp(name, "inst0", 5) != 0) {
        error = Vxi11Error::DeviceNotAccessible;
    } else {
        // Every link used: one that a client's end frees is waited for. Another create_link may
        // take it first (one that came while it was free): the wait goes on, for the next end.
        const QDeadlineTimer deadline(m_endingLinkWaitMs, Qt::PreciseTimer);
        forever {
            lid = s_linkTable.registerLink(m_core, false, duplicateConnection());
            const int left = int(deadline.remainingTime());
            if (lid != 0 || !s_linkTable.waitForEndingLink(left, m_closingPeerWaitMs))
                break;
        }
        if (lid == 0)
            error = Vxi11Error::OutOfResources;
    }
    if (error == Vxi11Error::None) {
        if (lockDevice && s_linkTable.waitLock(lid, int(lockTimeout), false, true) != 0) {
            s_linkTable.unregisterLink(lid, m_core);
            lid = 0;
            error = Vxi11Error::DeviceLockedByAnotherLink;
        } else {
            platform::OrderedLocker lock(&m_stateMutex);
            LinkState &link = m_links[lid];
            // The held message and one write behind it.
            link.input.reserve(2 * MaxRecvSize);
            link.answer.reserve(MaxRecvSize);
        }
    }
    out.u32(error).u32(quint32(lid)).u32(AbortPort).u32(MaxRecvSize);
}

void ZOVxi11CoreDelegate::deviceWrite(rpc::XdrReader &in, Out &out)
{
    const qint32 lid = qint32(in.u32());
    in.u32(); // I/O timeout: a write is taken at once
    const quint32 lockTimeout = clipped(in.u32());
    const quint32 flags = in.u32();
    int dataLen = 0;
    // Longer data is decoded too (the record holds it), and refused below as a parameter error.
    const unsigned char *data = in.opaque(INT_MAX, &dataLen);
    if (!in.ok())
        return;
    LinkState *link = nullptr;
    // Device_WriteResp is error and size, a refusal's too: it took none of the bytes.
    if (const quint32 error = checkLink(lid, flags, lockTimeout, dataLen > MaxRecvSize, &link)) {
        // A refused write ends its message: the client learns of it from this reply and sends
        // nothing more of it (a VISA write fails here), so the next write begins a new one.
        if (link)
            dropInput(*link);
        out.u32(error).u32(0);
        return;
    }
    discardAnswer(*link);
    // The held message and the write behind it, cut as the input would take them.
    link->input.append(reinterpret_cast<const char *>(data), dataLen);
    const ZOStreamInput::Taken taken = link->stream.takePiece(
        link->input.data(),
        link->input.size(),
        (flags & FlagEnd) != 0,
        [this, lid](char *text, int n, bool end, int, int *posted) {
            *posted = 0;
            return OnInputReceive(text, n, end, lid);
        },
        [this, lid](bool) {
            OnInputOverrun(lid);
        },
        true);
    if (taken.overflowed) {
        // Refused whole: nothing of it ran (the cut stopped at the held message it lengthened),
        // and its client ends the message here (a VISA write fails), as after any refusal. A
        // client's write longer than MaxRecvSize comes in several calls: the messages its
        // earlier calls ended have run already, and stay run.
        dropInput(*link);
        out.u32(Vxi11Error::ParameterError).u32(0);
        return;
    }
    link->input.remove(0, taken.used);
    out.u32(Vxi11Error::None).u32(quint32(dataLen));
}

int ZOVxi11CoreDelegate::duplicateConnection()
{
    return -1;
}

void ZOVxi11CoreDelegate::OnInputOverrun(qint32)
{
    queueErrorFrom(INTF_VXI11, ScpiError::InputBufferOverrun, QString());
}

void ZOVxi11CoreDelegate::dropInput(LinkState &link)
{
    link.input.resize(0);
    link.stream.reset();
}

void ZOVxi11CoreDelegate::deviceRead(
    const rpc::Call &call, rpc::XdrReader &in, bool *reply, Out &out)
{
    const qint32 lid = qint32(in.u32());
    const quint32 requestSize = in.u32();
    const quint32 ioTimeout = clipped(in.u32());
    const quint32 lockTimeout = clipped(in.u32());
    const quint32 flags = in.u32();
    const quint32 termChar = in.u32();
    if (!in.ok())
        return;
    LinkState *link = nullptr;
    if (const quint32 error = checkLink(lid, flags, lockTimeout, false, &link)) {
        out.u32(error).u32(0).u32(0);
        return;
    }
    if ((requestSize & 0x7FFFFFFFu) == 0) {
        // Zero bytes asked for are zero bytes transferred: done at once (REQCNT), and an answer
        // that waits stays for the next read.
        out.u32(Vxi11Error::None).u32(ReasonReqCnt).u32(0);
        s_linkTable.setLastReadXid(lid, call.xid);
        return;
    }
    *reply = false;
    platform::OrderedLocker lock(&m_stateMutex);
    link->readPending = true; // a read still pending is replaced
    link->readXid = call.xid;
    link->requestSize = requestSize & 0x7FFFFFFFu;
    link->readFlags = flags;
    link->termChar = quint8(termChar);
    if (link->answer.isEmpty()) {
        // Replies a little before the client's own timeout, so the client sees error 15.
        const QDeadlineTimer deadline(
            ioTimeout > 100 ? qint64(ioTimeout) - 10 : qint64(ioTimeout), Qt::PreciseTimer);
        link->readDeadline = deadline;
        lock.unlock();
        armReadTimer(deadline);
        return;
    }
    completeRead(lid, *link);
}

void ZOVxi11CoreDelegate::deviceReadStb(rpc::XdrReader &in, Out &out)
{
    const qint32 lid = qint32(in.u32());
    const quint32 flags = in.u32();
    const quint32 lockTimeout = clipped(in.u32());
    in.u32(); // I/O timeout: the status byte is answered at once
    if (!in.ok())
        return;
    LinkState *link = nullptr;
    const quint32 error = checkLink(lid, flags, lockTimeout, false, &link);
    quint32 stb = 0;
    if (error == Vxi11Error::None) {
        stb = s_stb.condition()
            & ~quint32(ZO_STB_REGISTER::MessageAvailable | ZO_STB_REGISTER::RequestService);
        platform::OrderedLocker lock(&m_stateMutex);
        if (!link->answer.isEmpty())
            stb |= ZO_STB_REGISTER::MessageAvailable;
        if (s_rqs.exchange(false))
            stb |= ZO_STB_REGISTER::RequestService;
    }
    out.u32(error).u32(stb);
}

void ZOVxi11CoreDelegate::deviceGeneric(quint32 proc, rpc::XdrReader &in, Out &out)
{
    const qint32 lid = qint32(in.u32());
    const quint32 flags = in.u32();
    const quint32 lockTimeout = clipped(in.u32());
    in.u32(); // I/O timeout: each is done at once
    if (!in.ok())
        return;
    LinkState *link = nullptr;
    if (const quint32 error = checkLink(lid, flags, lockTimeout, false, &link)) {
        out.u32(error);
        return;
    }
    switch (proc) {
    case DeviceTrigger:
        discardAnswer(*link);
        OnCmdReceive("*TRG", 4, lid);
        break;
    case DeviceClear:
        // Input held from writes without their end was sent before the clear: it goes too.
        dropInput(*link);
        // Replies once the clear has taken effect: the client's next call comes after it.
        OnDeviceClearReceive(lid);
        // Answers of messages sent before the clear, also those that came while it acted.
        discardAnswer(*link);
        break;
    case DeviceRemote:
        OnControlRENReceive(true, lid);
        OnControlRemoteReceive(true, lid);
        break;
    case DeviceLocal:
        OnControlRENReceive(false, lid);
        break;
    }
    out.u32(Vxi11Error::None);
}

void ZOVxi11CoreDelegate::deviceLock(rpc::XdrReader &in, Out &out)
{
    const qint32 lid = qint32(in.u32());
    const quint32 flags = in.u32();
    const quint32 lockTimeout = clipped(in.u32());
    if (!in.ok())
        return;
    quint32 error = Vxi11Error::None;
    if (!state(lid))
        error = Vxi11Error::InvalidLinkId;
    // Already holding it is refused as well: the lock does not nest.
    else if (s_linkTable.findLockOwner() == lid)
        error = Vxi11Error::DeviceLockedByAnotherLink;
    else if (s_linkTable.tryLock(lid))
        error = Vxi11Error::None;
    else if (!(flags & FlagWaitLock))
        error = Vxi11Error::DeviceLockedByAnotherLink;
    else
        error = quint32(s_linkTable.waitLock(lid, int(lockTimeout), true, true));
    out.u32(error);
}

void ZOVxi11CoreDelegate::deviceUnlock(rpc::XdrReader &in, Out &out)
{
    const qint32 lid = qint32(in.u32());
    if (!in.ok())
        return;
    if (!state(lid))
        out.u32(Vxi11Error::InvalidLinkId);
    else
        out.u32(s_linkTable.unlock(lid) ? Vxi11Error::None : Vxi11Error::NoLockHeld);
}

void ZOVxi11CoreDelegate::enableSrq(rpc::XdrReader &in, Out &out)
{
    const qint32 lid = qint32(in.u32());
    const bool enable = in.u32() != 0;
    int handleLen = 0;
    const unsigned char *handle = in.opaque(VXI11_LINKOBJ::MaxHandle, &handleLen);
    if (!in.ok())
        return;
    if (!state(lid)) {
        out.u32(Vxi11Error::InvalidLinkId);
        return;
    }
    s_linkTable.setSrq(lid, enable, QByteArray(reinterpret_cast<const char *>(handle), handleLen));
    out.u32(Vxi11Error::None);
}

void ZOVxi11CoreDelegate::destroyLink(rpc::XdrReader &in, Out &out)
{
    const qint32 lid = qint32(in.u32());
    if (!in.ok())
        return;
    LinkState *link = state(lid);
    if (!link) {
        out.u32(Vxi11Error::InvalidLinkId);
        return;
    }
    {
        platform::OrderedLocker lock(&m_stateMutex);
        m_links.erase(lid);
    }
    s_linkTable.unregisterLink(lid, m_core);
    if (!s_linkTable.hasLinks(m_core))
        ZOVxi11_SRQ::destroy(m_core);
    out.u32(Vxi11Error::None);
}

void ZOVxi11CoreDelegate::createIntrChan(rpc::XdrReader &in, Out &out)
{
    const quint32 hostAddr = in.u32();
    const quint32 hostPort = in.u32();
    const quint32 progNum = in.u32();
    const quint32 progVers = in.u32();
    const quint32 family = in.u32();
    if (!in.ok())
        return;
    if (progNum != ZOVxi11_SRQ::Program || progVers != ZOVxi11_SRQ::Version || family != FamilyTcp
        || hostPort > 0xFFFF) {
        out.u32(Vxi11Error::OperationNotSupported);
        return;
    }
    out.u32(quint32(
        ZOVxi11_SRQ::create(m_core, QHostAddress(hostAddr), quint16(hostPort), &s_linkTable)));
}

quint32 ZOVxi11CoreDelegate::checkLink(
    qint32 lid, quint32 flags, quint32 lockTimeout, bool tooLong, LinkState **link)
{
    *link = state(lid);
    if (!*link)
        return Vxi11Error::InvalidLinkId;
    if (tooLong)
        return Vxi11Error::ParameterError;
    return quint32(lockCheck(lid, flags, lockTimeout));
}

int ZOVxi11CoreDelegate::lockCheck(qint32 lid, quint32 flags, quint32 lockTimeout)
{
    const qint32 owner = s_linkTable.findLockOwner();
    if (owner == 0 || owner == lid)
        return Vxi11Error::None;
    if (!(flags & FlagWaitLock))
        return Vxi11Error::DeviceLockedByAnotherLink;
    return s_linkTable.waitLock(lid, int(lockTimeout), true, false);
}

ZOVxi11CoreDelegate::LinkState *ZOVxi11CoreDelegate::state(qint32 lid)
{
    const auto it = m_links.find(lid);
    if (it == m_links.end() || !s_linkTable.belongsTo(lid, m_core))
        return nullptr;
    return &it->second;
}

void ZOVxi11CoreDelegate::discardAnswer(LinkState &link)
{
    bool dropped = false;
    {
        platform::OrderedLocker lock(&m_stateMutex);
        dropped = !link.answer.isEmpty();
        link.answer.resize(0);
        link.readPending = false;
    }
    if (dropped)
        queueErrorFrom(INTF_VXI11, ScpiError::QueryInterrupted, QString());
}

void ZOVxi11CoreDelegate::SendResponseBack(qint32 lid, const char *text, int length)
{
    if (length <= 0)
        return;
    {
        platform::OrderedLocker lock(&m_stateMutex);
        const auto it = m_links.find(lid);
        if (it == m_links.end())
            return;
        it->second.answer.resize(0);
        it->second.answer.append(text, std::min(length, MaxAnswer));
        completeRead(lid, it->second);
    }
    if ((s_stb.enabler() & ZO_STB_REGISTER::MessageAvailable) && !s_rqs.exchange(true))
        ZOVxi11_SRQ::srq();
}

void ZOVxi11CoreDelegate::completeRead(qint32 lid, LinkState &link)
{
    if (!link.readPending || link.answer.isEmpty())
        return;
    int n = int(std::min<quint32>(link.requestSize, quint32(link.answer.size())));
    if (n == 0)
        return;
    quint32 reason = 0;
    if (link.readFlags & FlagTermChrSet) {
        const void *at = std::memchr(link.answer.constData(), link.termChar, size_t(n));
        if (at) {
            n = int(static_cast<const char *>(at) - link.answer.constData()) + 1;
            reason |= ReasonChr;
        }
    }
    if (quint32(n) == link.requestSize)
        reason |= ReasonReqCnt;
    if (n == link.answer.size())
        reason |= ReasonEnd;
    const quint32 xid = link.readXid;
    link.readPending = false;
    sendReadReply(xid, Vxi11Error::None, reason, link.answer.constData(), n);
    s_linkTable.setLastReadXid(lid, xid);
    link.answer.remove(0, n);
}

void ZOVxi11CoreDelegate::armReadTimer(QDeadlineTimer deadline)
{
    if (!m_readTimer) {
        m_readTimer = new QTimer(timerContext());
        m_readTimer->setSingleShot(true);
        m_readTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_readTimer, &QTimer::timeout, timerContext(), [this] {
            readTimerFired();
        });
    }
    if (m_readTimer->isActive() && m_readTimerDue <= deadline)
        return;
    m_readTimerDue = deadline;
    m_readTimer->start(int(deadline.remainingTime()));
}

void ZOVxi11CoreDelegate::readTimerFired()
{
    QDeadlineTimer next = QDeadlineTimer::Forever;
    {
        platform::OrderedLocker lock(&m_stateMutex);
        for (auto &entry : m_links) {
            LinkState &link = entry.second;
            if (!link.readPending)
                continue;
            if (link.readDeadline.hasExpired()) {
                link.readPending = false;
                sendReadReply(link.readXid, Vxi11Error::IoTimeout, 0, nullptr, 0);
            } else {
                next = std::min(next, link.readDeadline);
            }
        }
    }
    if (!next.isForever())
        armReadTimer(next);
}

void ZOVxi11CoreDelegate::sendReadReply(
    quint32 xid, quint32 error, quint32 reason, const char *data, int n)
{
    rpc::ReplyRecord reply(xid);
    reply.u32(error).u32(reason).opaque(data, n);
    sendRecord(reply.data(), reply.size());
}

void ZOVxi11CoreDelegate::closeLinks()
{
    {
        platform::OrderedLocker lock(&m_stateMutex);
        m_links.clear();
    }
    if (m_readTimer)
        m_readTimer->stop();
    s_linkTable.unregisterAll(m_core);
    ZOVxi11_SRQ::destroy(m_core);
}

} // namespace zo4882
