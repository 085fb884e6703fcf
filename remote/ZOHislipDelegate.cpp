#include "remote/ZOHislipDelegate.h"

#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"
#include "remote/QueueError.h"
#include "remote/StatusRegisters.h"
#include "remote/ZOScpiResponderLink.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QThread>
#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace zo4882 {

namespace {

// Longest lock string kept (the stored string has room for 255 characters and its end mark).
constexpr int MaxLockString = 255;

quint32 readBe32(const unsigned char *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint64 readBe64(const unsigned char *p)
{
    return (quint64(readBe32(p)) << 32) | readBe32(p + 4);
}

void writeBe(char *p, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = char(value & 0xFF);
        value >>= 8;
    }
}

bool isPrintable(char c)
{
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7F;
}

// Clients that read a service request in two consecutive status replies.
bool readsSrqTwice(const HISLIP_LINKOBJ &slot)
{
    return (slot.vendor[0] == 'A' && slot.vendor[1] == 'G')
        || (slot.vendor[0] == 'K' && slot.vendor[1] == 'S');
}

} // namespace

platform::OrderedMutex ZOHislipDelegate::s_tableMutex { platform::LockRank::HislipTable,
    "HiSLIP session table mutex" };
QWaitCondition ZOHislipDelegate::s_lockReleased;
QWaitCondition ZOHislipDelegate::s_clearMade;
HISLIP_LINKOBJ ZOHislipDelegate::s_aHsLinkObj[ZOHislipDelegate::Slots];
int ZOHislipDelegate::s_iXLockCnt = 0;
int ZOHislipDelegate::s_iSLockCnt = 0;
QByteArray ZOHislipDelegate::s_lockString;
std::atomic<int> ZOHislipDelegate::s_hsSessions { 0 };
quint64 ZOHislipDelegate::s_nextGeneration = 0;
int ZOHislipDelegate::s_interrupting = 0;

QByteArray HISLIP_MESSAGE_HEADER::encode(
    unsigned char type, unsigned char control, quint32 parameter, const QByteArray &payload)
{
    QByteArray message(Size, '\0');
    char *p = message.data();
    p[0] = 'H';
    p[1] = 'S';
    p[2] = char(type);
    p[3] = char(control);
    writeBe(p + 4, parameter, 4);
    writeBe(p + 8, quint64(payload.size()), 8);
    message += payload;
    return message;
}

ZOHislipDelegate::Frame ZOHislipDelegate::scanFrame(const unsigned char *data, int len)
{
    Frame frame;
    int at = 0;
    while (at + 1 < len && !(data[at] == 'H' && data[at + 1] == 'S'))
        ++at;
    if (at + 1 >= len) {
        // No prologue: all is dropped but a final 'H', which may begin one.
        frame.skip = (len > 0 && data[len - 1] == 'H') ? len - 1 : std::max(len, 0);
        return frame;
    }
    frame.skip = at;
    if (len - at < HISLIP_MESSAGE_HEADER::Size)
        return frame;
    const unsigned char *h = data + at;
    frame.header.type = h[2];
    frame.header.control = h[3];
    frame.header.parameter = readBe32(h + 4);
    frame.header.payloadLength = readBe64(h + 8);
    if (frame.header.payloadLength > MaxMessageSize) {
        frame.kind = Frame::TooLarge;
        return frame;
    }
    const int total = HISLIP_MESSAGE_HEADER::Size + int(frame.header.payloadLength);
    if (len - at < total)
        return frame;
    frame.kind = Frame::Complete;
    frame.total = total;
    return frame;
}

ZOHislipDelegate::ZOHislipDelegate(
    int deviceClearWaitMs, quint32 lockWaitCapMs, int closingPeerWaitMs)
    : m_deviceClearWaitMs(deviceClearWaitMs)
    , m_lockWaitCapMs(lockWaitCapMs)
    , m_closingPeerWaitMs(closingPeerWaitMs)
{ }

ZOHislipDelegate::~ZOHislipDelegate() = default;

int ZOHislipDelegate::OnDataReceive(const void *connection, const unsigned char *data, int len)
{
    int pos = 0;
    while (pos < len) {
        if (m_oversized.left > 0) {
            pos += skipOversized(data + pos, len - pos);
            continue;
        }
        const Frame frame = scanFrame(data + pos, len - pos);
        if (frame.kind == Frame::NeedMore)
            return pos + frame.skip;
        const int start = pos + frame.skip;
        const unsigned char type = frame.header.type;
        const bool posts = type == Data || type == DataEnd || type == Trigger;
        const bool tooLarge = frame.kind == Frame::TooLarge;
        if (posts) {
            platform::OrderedLocker lock(&s_tableMutex);
            HISLIP_LINKOBJ *slot = slotLocked();
            // Sent before a device clear that has begun: dropped, neither held nor run.
            if (m_isSync && slot && (slot->marks & HISLIP_LINKOBJ::Clearing)) {
                m_blocked = false;
                slot->syncBlocked = false;
                lock.unlock();
                if (tooLarge) {
                    generateError(false, ErrorTooLarge);
                    m_oversized = { frame.header.payloadLength, false, false };
                }
                pos = start + (tooLarge ? HISLIP_MESSAGE_HEADER::Size : frame.total);
                continue;
            }
            if (!mayPostMessages())
                return start;
            // Held where it is until the lock that keeps it out is released; checked and
            // marked in one step, so a release in between cannot be missed. Only the check
            // that lets it through takes the mark away (see wakeBlockedLocked()).
            m_blocked = !accessGrantedLocked(slot);
            if (slot && m_isSync)
                slot->syncBlocked = m_blocked;
            if (m_blocked)
                return start;
        }
        if (tooLarge) {
            // Its payload is stepped over as it comes, never read as messages.
            generateError(false, ErrorTooLarge);
            m_oversized = { frame.header.payloadLength, false, type == DataEnd };
            if (type == Data || type == DataEnd)
                refuseOversizedData(frame.header);
            pos = start + HISLIP_MESSAGE_HEADER::Size;
            continue;
        }
        dispatch(connection, frame.header, data + start + HISLIP_MESSAGE_HEADER::Size);
        pos = start + frame.total;
    }
    return len;
}

void ZOHislipDelegate::refuseOversizedData(const HISLIP_MESSAGE_HEADER &header)
{
    const void *device = nullptr;
    bool interrupted = false;
    bool overrun = false;
    {
        platform::OrderedLocker lock(&s_tableMutex);
        HISLIP_LINKOBJ *slot = slotLocked();
        // A clear may have begun since the message was looked at: it goes as those after it.
        if (!slot || (slot->marks & HISLIP_LINKOBJ::Clearing))
            return;
        device = slot->syncConnection;
        m_oversized.refused = true;
        interrupted = !checkDeliveredLocked(slot, header.control, true);
        // The piece is not read: its message, held input included, is refused to its END.
        overrun = slot->stream.refuseToEnd();
        slot->inputHeld = 0;
    }
    if (interrupted)
        queueErrorFrom(INTF_HISLIP, ScpiError::QueryInterrupted, QString());
    if (overrun)
        OnInputOverrun(device);
}

int ZOHislipDelegate::skipOversized(const unsigned char *data, int len)
{
    const int n = int(std::min<quint64>(m_oversized.left, quint64(len)));
    m_oversized.left -= quint64(n);
    if (m_oversized.refused) {
        // Its bytes tell where the refused message ends: a terminator among them, or the END.
        platform::OrderedLocker lock(&s_tableMutex);
        if (HISLIP_LINKOBJ *slot = slotLocked()) {
            slot->stream.skipRefused(
                reinterpret_cast<const char *>(data), n, m_oversized.end && m_oversized.left == 0);
        }
    }
    return n;
}

bool ZOHislipDelegate::mayPostMessages() const
{
    return true;
}

int ZOHislipDelegate::duplicateConnection()
{
    return -1;
}

bool ZOHislipDelegate::clearing() const
{
    if (!m_isSync)
        return false;
    platform::OrderedLocker lock(&s_tableMutex);
    const HISLIP_LINKOBJ *slot = slotLocked();
    return slot && (slot->marks & HISLIP_LINKOBJ::Clearing);
}

void ZOHislipDelegate::endPosting(const void *device)
{
    std::optional<ZODeviceClear> abandoned;
    {
        platform::OrderedLocker lock(&s_tableMutex);
        HISLIP_LINKOBJ *slot = slotLocked();
        if (!slot)
            return;
        slot->posting = false;
        if (!std::exchange(slot->clearDeferred, false))
            return;
        // Behind the messages cut before the clear, ahead of any the client sent after it.
        ZODeviceClear clear = OnDeviceClearReceive(device);
        if (std::exchange(slot->clearAbandoned, false))
            abandoned = std::move(clear);
        else
            slot->deferredClear = std::move(clear);
        s_clearMade.wakeAll();
    }
    // Acknowledged already: the instrument's share still follows.
    if (abandoned)
        abandoned->complete(0);
}

void ZOHislipDelegate::dispatch(
    const void *connection, const HISLIP_MESSAGE_HEADER &header, const unsigned char *payload)
{
    using Handler = void (ZOHislipDelegate::*)(
        const void *, const HISLIP_MESSAGE_HEADER &, const unsigned char *);
    // The messages a client sends; any other type is unrecognized.
    static const struct
    {
        unsigned char type;
        Handler handler;
    } handlers[] = {
        { Initialize, &ZOHislipDelegate::OnInitialize },
        { AsyncLock, &ZOHislipDelegate::OnAsyncLock },
        { Data, &ZOHislipDelegate::OnData },
        { DataEnd, &ZOHislipDelegate::OnData },
        { DeviceClearComplete, &ZOHislipDelegate::OnDeviceClearComplete },
        { AsyncRemoteLocalControl, &ZOHislipDelegate::OnAsyncRemoteLocal },
        { Trigger, &ZOHislipDelegate::OnTrigger },
        { AsyncMaximumMessageSize, &ZOHislipDelegate::OnAsyncMaximumMessageSize },
        { AsyncInitialize, &ZOHislipDelegate::OnAsyncInitialize },
        { AsyncDeviceClear, &ZOHislipDelegate::OnAsyncDeviceClear },
        { AsyncStatusQuery, &ZOHislipDelegate::OnAsyncStatusQuery },
        { AsyncLockInfo, &ZOHislipDelegate::OnAsyncLockInfo },
    };
    for (const auto &entry : handlers) {
        if (entry.type == header.type)
            return (this->*entry.handler)(connection, header, payload);
    }
    generateError(false, ErrorUnknownType);
}

void ZOHislipDelegate::generateError(bool fatal, unsigned char code)
{
    sendMessage(HISLIP_MESSAGE_HEADER::encode(fatal ? FatalError : Error, code, 0));
}

HISLIP_LINKOBJ *ZOHislipDelegate::slotLocked() const
{
    if (m_slot < 0)
        return nullptr;
    HISLIP_LINKOBJ *slot = &s_aHsLinkObj[m_slot];
    if (!slot->syncConnection || slot->generation != m_generation)
        return nullptr;
    return slot;
}

HISLIP_LINKOBJ *ZOHislipDelegate::slotOrFatal(platform::OrderedLocker &lock)
{
    HISLIP_LINKOBJ *slot = slotLocked();
    if (!slot) {
        lock.unlock();
        generateError(true, FatalNoSlotYet);
    }
    return slot;
}

bool ZOHislipDelegate::accessGranted() const
{
    platform::OrderedLocker lock(&s_tableMutex);
    return accessGrantedLocked(slotLocked());
}

bool ZOHislipDelegate::accessGrantedLocked(const HISLIP_LINKOBJ *slot) const
{
    if (!slot || s_hsSessions.load() <= 1 || slot->xLocks > 0)
        return true;
    if (slot->sLocks > 0 && s_iXLockCnt == 0)
        return true;
    return s_iXLockCnt == 0 && s_iSLockCnt == 0;
}

void ZOHislipDelegate::wakeBlockedLocked()
{
    s_lockReleased.wakeAll();
    // The mark stays: a held connection may look again only after the lock was taken anew
    // (a waiter, a client locking per job), and then needs the next release's wake-up too.
    for (HISLIP_LINKOBJ &slot : s_aHsLinkObj) {
        if (slot.syncBlocked && slot.syncPort)
            slot.syncPort->resume();
    }
}

void ZOHislipDelegate::OnInitialize(
    const void *connection, const HISLIP_MESSAGE_HEADER &header, const unsigned char *payload)
{
    // The one device is "hislip0" (an empty sub-address names it too); a client of protocol
    // 1.x or 2.x works with the 1.0 this server answers, any other version has none in common.
    const QByteArray subAddress =
        QByteArray::fromRawData(reinterpret_cast<const char *>(payload), int(header.payloadLength));
    const quint32 clientMajor = header.parameter >> 24;
    if ((!subAddress.isEmpty() && subAddress.compare(SubAddress, Qt::CaseInsensitive) != 0)
        || clientMajor < 1 || clientMajor > 2)
        return generateError(true, FatalBadInitSequence);
    platform::OrderedLocker lock(&s_tableMutex);
    if (slotLocked()) {
        lock.unlock();
        return generateError(true, FatalBadInitSequence);
    }
    int index = freeSlotLocked();
    if (index == Slots && waitForEndingSlotLocked(lock))
        index = freeSlotLocked();
    if (index == Slots) {
        lock.unlock();
        return generateError(true, FatalNoFreeSlot);
    }
    HISLIP_LINKOBJ &slot = s_aHsLinkObj[index];
    slot = HISLIP_LINKOBJ {};
    slot.syncConnection = connection;
    slot.syncPeer = duplicateConnection();
    slot.syncPort = ownPort();
    slot.input.reset(new char[HISLIP_LINKOBJ::InputRoom]());
    slot.generation = ++s_nextGeneration;
    slot.nextServerId = FirstServerMessageId;
    // The client's vendor id: the low half of the parameter, first character in the high byte.
    const char vendor[2] = { char(header.parameter >> 8), char(header.parameter) };
    const bool printable = isPrintable(vendor[0]) && isPrintable(vendor[1]);
    slot.vendor[0] = printable ? vendor[0] : 'N';
    slot.vendor[1] = printable ? vendor[1] : 'I';
    ++s_hsSessions;
    m_slot = index;
    m_generation = slot.generation;
    m_isSync = true;
    const unsigned char mode = (slot.marks & HISLIP_LINKOBJ::Overlapped) ? 1 : 0;
    lock.unlock();
    sendMessage(HISLIP_MESSAGE_HEADER::encode(
        InitializeResponse, mode, (quint32(ProtocolVersion) << 16) | quint32(index + 1)));
}

int ZOHislipDelegate::freeSlotLocked()
{
    int index = 0;
    while (index < Slots && s_aHsLinkObj[index].syncConnection)
        ++index;
    return index;
}

// A client that closes its session and opens the next at once is faster than the closed
// session's thread, which frees the slot once it has seen the close: that slot is waited for.
// The close itself may reach the instrument after the new connection: it is waited for first.
bool ZOHislipDelegate::waitForEndingSlotLocked(platform::OrderedLocker &lock) const
{
    const QDeadlineTimer deadline(EndingSlotWaitMs, Qt::PreciseTimer);
    zostd::ZOClosingPeerWait closing(m_closingPeerWaitMs);
    for (;;) {
        if (freeSlotLocked() < Slots)
            return true;
        if (s_interrupting > 0 || deadline.hasExpired())
            return false;
        const bool ending = std::any_of(
            std::begin(s_aHsLinkObj), std::end(s_aHsLinkObj), [](const HISLIP_LINKOBJ &slot) {
                return zostd::ZOTcpSession::peerEnded(slot.syncPeer);
            });
        if (ending) {
            // Woken by every slot freed (and every lock released).
            s_tableMutex.wait(s_lockReleased, deadline);
            continue;
        }
        if (closing.hasExpired())
            return false;
        for (const HISLIP_LINKOBJ &slot : s_aHsLinkObj)
            closing.watch(slot.syncPeer);
        if (!closing.watching())
            return false;
        lock.unlock();
        closing.wait();
        lock.relock();
    }
}

void ZOHislipDelegate::OnAsyncInitialize(
    const void *connection, const HISLIP_MESSAGE_HEADER &header, const unsigned char *)
{
    platform::OrderedLocker lock(&s_tableMutex);
    // The session id must name an initialized slot without an asynchronous connection, and
    // this connection must not belong to a slot already.
    const quint32 id = header.parameter;
    HISLIP_LINKOBJ *slot = (id >= 1 && id <= quint32(Slots)) ? &s_aHsLinkObj[id - 1] : nullptr;
    if (slotLocked() || !slot || !slot->syncConnection || slot->asyncConnection) {
        lock.unlock();
        return generateError(true, FatalBadInitSequence);
    }
    slot->asyncConnection = connection;
    slot->asyncPort = ownPort();
    slot->asyncResponder = ownResponderLink();
    m_slot = int(id - 1);
    m_generation = slot->generation;
    m_isSync = false;
    lock.unlock();
    sendMessage(HISLIP_MESSAGE_HEADER::encode(AsyncInitializeResponse, 0, ServerVendor));
}

bool ZOHislipDelegate::checkDeliveredLocked(HISLIP_LINKOBJ *slot, unsigned char control, bool clear)
{
    if (slot->marks & HISLIP_LINKOBJ::Overlapped)
        return true;
    const bool delivered = control & 1;
    if (delivered)
        slot->marks &= ~HISLIP_LINKOBJ::MessageAvailable;
    const bool sent = slot->marks & HISLIP_LINKOBJ::AnswerSent;
    if (sent == delivered) {
        slot->marks &= ~HISLIP_LINKOBJ::AnswerSent;
        return true;
    }
    // A delivery reported with no answer out overtook nothing (a client may keep its flag
    // across a device clear, which forgets the answers sent before it): no -410 for a query
    // that was read. An answer still to come is reported when it comes (SendResponseBack()).
    if (!sent)
        return true;
    if (clear)
        slot->marks &= ~(HISLIP_LINKOBJ::MessageAvailable | HISLIP_LINKOBJ::AnswerSent);
    return false;
}

void ZOHislipDelegate::OnData(
    const void *, const HISLIP_MESSAGE_HEADER &header, const unsigned char *payload)
{
    // Cut under the table mutex, queued (errors) and posted after it: the parser's answer
    // takes the mutex too, and an error may raise a service request, which takes it as well.
    // In order: each complete message, and a null array where one was refused.
    QVarLengthArray<QByteArray, 4> cuts;
    const void *device = nullptr;
    bool interrupted = false;
    {
        platform::OrderedLocker lock(&s_tableMutex);
        HISLIP_LINKOBJ *slot = slotOrFatal(lock);
        // A clear may have begun since the message was looked at: it goes as those after it.
        if (!slot || (slot->marks & HISLIP_LINKOBJ::Clearing))
            return;
        device = slot->syncConnection;
        interrupted = !checkDeliveredLocked(slot, header.control, true);
        // The held message and the piece behind it, cut as the input would take them.
        char *input = slot->input.get();
        Q_ASSERT(slot->inputHeld <= quint32(HISLIP_LINKOBJ::InputSize)
            && header.payloadLength <= MaxMessageSize);
        std::memcpy(input + slot->inputHeld, payload, size_t(header.payloadLength));
        const int held = int(slot->inputHeld + header.payloadLength);
        const ZOStreamInput::Taken taken = slot->stream.takePiece(
            input,
            held,
            header.type == DataEnd,
            [&cuts](char *text, int n, bool endIsMessage, int most, int *cut) {
                return ZOMessageSplitter::splitAll(
                    text,
                    n,
                    endIsMessage,
                    most,
                    [&cuts](char *message, int size) {
                        cuts.append(QByteArray(message, size));
                    },
                    cut);
            },
            [&cuts](bool) {
                cuts.append(QByteArray());
            });
        slot->inputHeld = quint32(held - taken.used);
        std::memmove(input, input + taken.used, slot->inputHeld);
        if (taken.posted > 0)
            slot->lastClientId = header.parameter;
        slot->posting = !cuts.isEmpty();
    }
    if (interrupted)
        queueErrorFrom(INTF_HISLIP, ScpiError::QueryInterrupted, QString());
    if (cuts.isEmpty())
        return;
    for (QByteArray &cut : cuts) {
        if (cut.isNull())
            OnInputOverrun(device);
        else
            OnCmdReceive(device, cut.data(), cut.size(), header.parameter);
    }
    endPosting(device);
}

void ZOHislipDelegate::OnInputOverrun(const void *)
{
    queueErrorFrom(INTF_HISLIP, ScpiError::InputBufferOverrun, QString());
}

void ZOHislipDelegate::OnTrigger(
    const void *, const HISLIP_MESSAGE_HEADER &header, const unsigned char *)
{
    const void *device = nullptr;
    bool interrupted = false;
    {
        platform::OrderedLocker lock(&s_tableMutex);
        HISLIP_LINKOBJ *slot = slotOrFatal(lock);
        if (!slot || (slot->marks & HISLIP_LINKOBJ::Clearing))
            return;
        // A mismatch is reported, but the marks stay as they are.
        interrupted = !checkDeliveredLocked(slot, header.control, false);
        slot->lastClientId = header.parameter;
        slot->posting = true;
        device = slot->syncConnection;
    }
    if (interrupted)
        queueErrorFrom(INTF_HISLIP, ScpiError::QueryInterrupted, QString());
    char trigger[] = "*TRG";
    OnCmdReceive(device, trigger, 4, header.parameter);
    endPosting(device);
}

void ZOHislipDelegate::SendResponseBack(
    const void *connection, const char *text, int length, unsigned tag)
{
    if (length < 2)
        return;
    QByteArray reply;
    QByteArray asyncNote; // AsyncInterrupted, for a stale answer
    std::shared_ptr<zostd::ZOTcpSession::AnswerPort> asyncPort;
    std::shared_ptr<ZOScpiResponderLink> srqLink;
    {
        // Decided and marked under the mutex, sent after it: the client's next message may
        // arrive as soon as the answer is out, and its session thread takes the mutex too.
        platform::OrderedLocker lock(&s_tableMutex);
        HISLIP_LINKOBJ *slot = slotLocked();
        if (!slot || slot->syncConnection != connection)
            return;
        if (slot->marks & HISLIP_LINKOBJ::Overlapped) {
            reply = HISLIP_MESSAGE_HEADER::encode(
                DataEnd, 0, slot->nextServerId, QByteArray::fromRawData(text, length));
            slot->nextServerId += 2;
        } else if (tag == slot->lastClientId) {
            reply = HISLIP_MESSAGE_HEADER::encode(
                DataEnd, 0, tag, QByteArray::fromRawData(text, length));
            slot->marks |= HISLIP_LINKOBJ::MessageAvailable | HISLIP_LINKOBJ::AnswerSent;
        } else {
            // The client has sent a newer message since: this answer is stale.
            asyncNote = HISLIP_MESSAGE_HEADER::encode(AsyncInterrupted, 0, slot->lastClientId);
            asyncPort = slot->asyncPort;
            reply = HISLIP_MESSAGE_HEADER::encode(Interrupted, 0, slot->lastClientId);
        }
        if (asyncNote.isEmpty() && (s_stb.enabler() & ZO_STB_REGISTER::MessageAvailable)
            && slot->asyncResponder) {
            slot->marks |= HISLIP_LINKOBJ::ServiceRequest;
            if (readsSrqTwice(*slot))
                slot->marks |= HISLIP_LINKOBJ::SecondReport;
            srqLink = slot->asyncResponder;
        }
    }
    if (!asyncNote.isEmpty()) {
        queueErrorFrom(INTF_HISLIP, ScpiError::QueryInterrupted, QString());
        // A client that never reads its asynchronous connection has the Interrupted above.
        if (asyncPort)
            asyncPort->postNote(asyncNote);
    }
    sendMessage(reply);
    if (srqLink)
        srqLink->raiseSrq((s_stb.condition() | ZO_STB_REGISTER::MessageAvailable)
            & ~ZO_STB_REGISTER::RequestService);
}

void ZOHislipDelegate::broadcastSRQ(unsigned char stb)
{
    platform::OrderedLocker lock(&s_tableMutex);
    for (HISLIP_LINKOBJ &slot : s_aHsLinkObj) {
        if (!slot.syncConnection || !slot.asyncResponder
            || (slot.marks & HISLIP_LINKOBJ::ServiceRequest))
            continue;
        slot.marks |= HISLIP_LINKOBJ::ServiceRequest;
        if (readsSrqTwice(slot))
            slot.marks |= HISLIP_LINKOBJ::SecondReport;
        slot.asyncResponder->raiseSrq(stb);
    }
}

void ZOHislipDelegate::OnAsyncStatusQuery(
    const void *, const HISLIP_MESSAGE_HEADER &header, const unsigned char *)
{
    platform::OrderedLocker lock(&s_tableMutex);
    HISLIP_LINKOBJ *slot = slotOrFatal(lock);
    if (!slot)
        return;
    bool available = slot->marks & HISLIP_LINKOBJ::MessageAvailable;
    if (!(slot->marks & HISLIP_LINKOBJ::Overlapped) && (header.control & 1)) {
        available = false;
        slot->marks &= ~HISLIP_LINKOBJ::MessageAvailable;
        if (!readsSrqTwice(*slot))
            slot->marks &= ~HISLIP_LINKOBJ::AnswerSent;
    }
    unsigned char status =
        s_stb.condition() & ~(ZO_STB_REGISTER::MessageAvailable | ZO_STB_REGISTER::RequestService);
    if (slot->marks & HISLIP_LINKOBJ::ServiceRequest) {
        status |= ZO_STB_REGISTER::RequestService;
        if (slot->marks & HISLIP_LINKOBJ::SecondReport)
            slot->marks &= ~HISLIP_LINKOBJ::SecondReport;
        else
            slot->marks &= ~HISLIP_LINKOBJ::ServiceRequest;
    }
    if (available)
        status |= ZO_STB_REGISTER::MessageAvailable;
    lock.unlock();
    sendMessage(HISLIP_MESSAGE_HEADER::encode(AsyncStatusResponse, status, 0));
}

void ZOHislipDelegate::OnAsyncLock(
    const void *, const HISLIP_MESSAGE_HEADER &header, const unsigned char *payload)
{
    platform::OrderedLocker lock(&s_tableMutex);
    HISLIP_LINKOBJ *slot = slotOrFatal(lock);
    if (!slot)
        return;
    unsigned char result = 0;
    if (header.control == 0) {
        result = releaseLocked(slot);
    } else {
        const QByteArray name(reinterpret_cast<const char *>(payload), int(header.payloadLength));
        result = lockLocked(slot, header.parameter, name);
    }
    lock.unlock();
    sendMessage(HISLIP_MESSAGE_HEADER::encode(AsyncLockResponse, result, 0));
}

bool ZOHislipDelegate::waitForZeroLocked(
    const int &count, quint32 timeoutMs, const HISLIP_LINKOBJ *slot)
{
    const QDeadlineTimer deadline(qint64(std::min(timeoutMs, m_lockWaitCapMs)), Qt::PreciseTimer);
    const quint64 generation = slot->generation;
    // The lock is released by another connection's session thread; the wait lets the table
    // mutex go, and the checker sees that it is the only lock held.
    for (;;) {
        // The slot may be freed while the table mutex is given up in the wait.
        if (!slot->syncConnection || slot->generation != generation || s_interrupting > 0)
            return false;
        if (count == 0)
            return true;
        if (deadline.hasExpired())
            return false;
        s_tableMutex.wait(s_lockReleased, deadline);
    }
}

void ZOHislipDelegate::activateLciAll()
{
    QVarLengthArray<std::shared_ptr<zostd::ZOTcpSession::AnswerPort>, 2 * Slots> ports;
    {
        platform::OrderedLocker lock(&s_tableMutex);
        for (const HISLIP_LINKOBJ &slot : s_aHsLinkObj) {
            for (const auto &port : { slot.syncPort, slot.asyncPort }) {
                if (port)
                    ports.append(port);
            }
        }
    }
    for (const auto &port : ports)
        port->activateLci();
}

void ZOHislipDelegate::interruptLockWaits(bool on)
{
    platform::OrderedLocker lock(&s_tableMutex);
    s_interrupting += on ? 1 : -1;
    s_lockReleased.wakeAll();
}

unsigned char ZOHislipDelegate::lockLocked(
    HISLIP_LINKOBJ *slot, quint32 timeoutMs, const QByteArray &name)
{
    enum Result : unsigned char { Failure = 0, Success = 1, LockError = 3 };
    const int x = slot->xLocks;
    const int s = slot->sLocks;
    if (name.isEmpty()) {
        const bool grantNow = (s_iXLockCnt == 0 && s_iSLockCnt == 0)
            || (s_iXLockCnt == 0 && s_iSLockCnt > 0 && s >= 1);
        if (!grantNow) {
            if (x >= 1)
                return LockError;
            if (!waitForZeroLocked(s_iXLockCnt, timeoutMs, slot))
                return Failure;
        }
        ++slot->xLocks;
        ++s_iXLockCnt;
        return Success;
    }
    if (name.size() > MaxLockString)
        return LockError;
    const bool sameOrNone = s_lockString.isEmpty() || s_lockString == name;
    bool store = true;
    if (s_iXLockCnt == 0 && s_iSLockCnt == 0) {
        // Free: granted at once.
    } else if (s_iXLockCnt == 0) {
        if (s >= 1)
            return LockError;
        if (!sameOrNone && !waitForZeroLocked(s_iSLockCnt, timeoutMs, slot))
            return Failure;
    } else if (s_iSLockCnt == 0) {
        if (x >= 1)
            return Failure;
        if (!waitForZeroLocked(s_iSLockCnt, timeoutMs, slot))
            return Failure;
        store = false;
    } else {
        if (s >= 1)
            return Failure;
        if (!sameOrNone && !waitForZeroLocked(s_iSLockCnt, timeoutMs, slot))
            return Failure;
    }
    ++slot->sLocks;
    ++s_iSLockCnt;
    if (store)
        s_lockString = name;
    return Success;
}

unsigned char ZOHislipDelegate::releaseLocked(HISLIP_LINKOBJ *slot)
{
    unsigned char result = 3;
    if (slot->sLocks >= 1 && slot->xLocks == 0) {
        --slot->sLocks;
        --s_iSLockCnt;
        result = 2;
    } else if (slot->xLocks >= 1) {
        --slot->xLocks;
        --s_iXLockCnt;
        result = 1;
    }
    if (s_iSLockCnt == 0)
        s_lockString.clear();
    wakeBlockedLocked();
    return result;
}

void ZOHislipDelegate::OnAsyncLockInfo(
    const void *, const HISLIP_MESSAGE_HEADER &, const unsigned char *)
{
    platform::OrderedLocker lock(&s_tableMutex);
    if (!slotOrFatal(lock))
        return;
    unsigned char exclusive = 0;
    quint32 holders = 0;
    for (const HISLIP_LINKOBJ &slot : s_aHsLinkObj) {
        if (!slot.syncConnection || !slot.asyncConnection)
            continue;
        if (slot.xLocks > 0)
            exclusive = 1;
        if (slot.xLocks > 0 || slot.sLocks > 0)
            ++holders;
    }
    lock.unlock();
    sendMessage(HISLIP_MESSAGE_HEADER::encode(AsyncLockInfoResponse, exclusive, holders));
}

void ZOHislipDelegate::OnAsyncRemoteLocal(
    const void *connection, const HISLIP_MESSAGE_HEADER &header, const unsigned char *)
{
    {
        platform::OrderedLocker lock(&s_tableMutex);
        if (!slotOrFatal(lock))
            return;
    }
    switch (header.control) {
    case 0:
        OnControlRENReceive(connection, 0);
        break;
    case 1:
        OnControlRENReceive(connection, 1);
        break;
    case 2:
        OnControlRemoteReceive(connection, 0);
        OnControlRENReceive(connection, 0);
        break;
    case 3:
        OnControlRENReceive(connection, 1);
        OnControlRemoteReceive(connection, 1);
        break;
    case 4:
        OnControlRENReceive(connection, 1);
        OnControlLLOReceive(connection);
        break;
    case 5:
        OnControlRENReceive(connection, 1);
        OnControlRemoteReceive(connection, 1);
        OnControlLLOReceive(connection);
        break;
    case 6:
        OnControlRemoteReceive(connection, 0);
        break;
    default:
        return generateError(false, ErrorUnknownControl);
    }
    sendMessage(HISLIP_MESSAGE_HEADER::encode(AsyncRemoteLocalResponse, 0, 0));
}

void ZOHislipDelegate::OnAsyncMaximumMessageSize(
    const void *, const HISLIP_MESSAGE_HEADER &header, const unsigned char *payload)
{
    {
        platform::OrderedLocker lock(&s_tableMutex);
        HISLIP_LINKOBJ *slot = slotOrFatal(lock);
        if (!slot)
            return;
        slot->maxMessageSize = header.payloadLength == 8 ? quint32(readBe64(payload)) : 0;
    }
    QByteArray size(8, '\0');
    writeBe(size.data(), MaxMessageSize, 8);
    sendMessage(HISLIP_MESSAGE_HEADER::encode(AsyncMaximumMessageSizeResponse, 0, 0, size));
}

void ZOHislipDelegate::OnAsyncDeviceClear(
    const void *, const HISLIP_MESSAGE_HEADER &, const unsigned char *)
{
    const QDeadlineTimer deadline(m_deviceClearWaitMs);
    ZODeviceClear clear;
    std::shared_ptr<zostd::ZOTcpSession::AnswerPort> syncPort;
    {
        platform::OrderedLocker lock(&s_tableMutex);
        HISLIP_LINKOBJ *slot = slotOrFatal(lock);
        if (!slot)
            return;
        // From now on the synchronous connection drops what the client sent before the clear,
        // also what its flow control or a lock still held back, until DeviceClearComplete.
        slot->marks |= HISLIP_LINKOBJ::Clearing;
        if (slot->posting) {
            slot->clearDeferred = true;
        } else {
            // Under the table's lock the synchronous connection the clear names cannot end,
            // and no later session can take its place.
            clear = OnDeviceClearReceive(slot->syncConnection);
        }
        syncPort = slot->syncPort;
    }
    if (syncPort)
        syncPort->resume();
    takeDeferredClear(&clear, deadline);
    // The instrument's share, then the acknowledgement: the client's next message comes after
    // the clear has taken effect (or its bound ran out).
    clear.complete(int(deadline.remainingTime()));
    // Reset before the acknowledgement, so the client's next message finds the slot clean.
    {
        platform::OrderedLocker lock(&s_tableMutex);
        if (HISLIP_LINKOBJ *slot = slotLocked()) {
            slot->nextServerId = FirstServerMessageId;
            slot->marks &= ~(HISLIP_LINKOBJ::MessageAvailable | HISLIP_LINKOBJ::AnswerSent);
            std::memset(slot->input.get(), 0, HISLIP_LINKOBJ::InputRoom);
            slot->inputHeld = 0;
            slot->stream.reset();
        }
    }
    sendMessage(HISLIP_MESSAGE_HEADER::encode(AsyncDeviceClearAcknowledge, 0, 0));
}

void ZOHislipDelegate::takeDeferredClear(ZODeviceClear *clear, const QDeadlineTimer &deadline)
{
    platform::OrderedLocker lock(&s_tableMutex);
    HISLIP_LINKOBJ *slot = slotLocked();
    if (!slot || !slot->clearDeferred)
        return;
    // The synchronous connection makes the clear once it has posted what it cut before (a
    // bounded wait, as the slot waits are: woken by the making and by every slot freed).
    while (slot && slot->clearDeferred) {
        if (!s_tableMutex.wait(s_clearMade, deadline))
            break;
        slot = slotLocked();
    }
    if (!slot)
        return;
    if (slot->clearDeferred) {
        slot->clearAbandoned = true; // it completes the clear itself
        return;
    }
    if (slot->deferredClear) {
        *clear = std::move(*slot->deferredClear);
        slot->deferredClear.reset();
    }
}

void ZOHislipDelegate::OnDeviceClearComplete(
    const void *, const HISLIP_MESSAGE_HEADER &header, const unsigned char *)
{
    platform::OrderedLocker lock(&s_tableMutex);
    HISLIP_LINKOBJ *slot = slotOrFatal(lock);
    if (!slot)
        return;
    const unsigned char overlapped = header.control & 1;
    if (overlapped)
        slot->marks |= HISLIP_LINKOBJ::Overlapped;
    else
        slot->marks &= ~HISLIP_LINKOBJ::Overlapped;
    slot->marks &= ~HISLIP_LINKOBJ::Clearing;
    lock.unlock();
    sendMessage(HISLIP_MESSAGE_HEADER::encode(DeviceClearAcknowledge, overlapped, 0));
}

void ZOHislipDelegate::OnSessionClose(const void *connection)
{
    // A clear made for the connection and not yet taken to be acknowledged: the instrument's
    // share still follows, with the table free.
    std::optional<ZODeviceClear> untaken;
    const auto completeUntaken = qScopeGuard([&untaken] {
        if (untaken)
            untaken->complete(0);
    });
    platform::OrderedLocker lock(&s_tableMutex);
    HISLIP_LINKOBJ *slot = slotLocked();
    m_slot = -1;
    if (!slot)
        return;
    if (m_isSync && slot->syncConnection == connection) {
        untaken = std::move(slot->deferredClear);
        s_clearMade.wakeAll();
        s_iXLockCnt -= slot->xLocks;
        s_iSLockCnt -= slot->sLocks;
        if (slot->syncPeer >= 0)
            ::close(slot->syncPeer);
        *slot = HISLIP_LINKOBJ {};
        slot->generation = ++s_nextGeneration;
        if (--s_hsSessions <= 0) {
            s_hsSessions = 0;
            s_iXLockCnt = 0;
            s_iSLockCnt = 0;
        }
        if (s_iSLockCnt == 0)
            s_lockString.clear();
        // An Initialize waiting for a slot takes this one.
        wakeBlockedLocked();
    } else if (!m_isSync && slot->asyncConnection == connection) {
        // Nothing may reach the closed connection afterwards.
        slot->asyncConnection = nullptr;
        slot->asyncPort.reset();
        slot->asyncResponder.reset();
    }
}

} // namespace zo4882
