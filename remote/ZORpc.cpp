/*
 * Incoming TCP bytes pass through takeRecord, which finds a whole record by its marks and either
 * points into the stream or joins the fragments. parseCall then reads the header with an XdrReader
 * whose failure mark turns every short read into zero. acceptCall maps a bad header, a foreign
 * program or a wrong version to a refusal body. Replies are built either as QByteArray bodies
 * through XdrWriter, which need withRecordMark before going out on TCP, or as a ReplyRecord that
 * reserves the four mark bytes at its start and fills them in only when data() is called.
 */
#include "remote/ZORpc.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace zostd {
namespace rpc {

namespace {

constexpr quint32 MsgCall = 0;
constexpr quint32 MsgReply = 1;
constexpr quint32 MsgAccepted = 0;
constexpr quint32 MsgDenied = 1;
constexpr quint32 RpcMismatchStat = 0;
constexpr quint32 RpcVersion = 2;

// In 64 bits: an announced length near 2^31 must not wrap before it is compared.
qint64 padded(qint64 len)
{
    // Rounds up to a whole word: 5 gives 8, 8 stays 8, and 0 stays 0.
    return (len + 3) & ~qint64(3);
}

} // namespace

const unsigned char *XdrReader::opaque(int maxLen, int *len)
{
    *len = 0;
    const quint32 n = u32();
    // The padding must be there as well: a record that ends inside it was cut short.
    if (!m_ok || qint64(n) > qint64(maxLen) || padded(n) > qint64(m_len) - m_pos) {
        m_ok = false;
        return nullptr;
    }
    const unsigned char *at = m_data + m_pos;
    // The cast fits in int because padded(n) was just checked against the remaining bytes.
    m_pos += int(padded(n));
    *len = int(n);
    return at;
}

XdrWriter &XdrWriter::u32(quint32 value)
{
    unsigned char word[4];
    qToBigEndian(value, word);
    m_out->append(reinterpret_cast<const char *>(word), 4);
    return *this;
}

XdrWriter &XdrWriter::opaque(const void *data, int len)
{
    u32(quint32(len));
    m_out->append(static_cast<const char *>(data), len);
    // Pads with zero bytes to the next word boundary: len 5 appends 3 zeros, len 8 appends none.
    m_out->append(int(padded(len) - len), '\0');
    return *this;
}

void ReplyRecord::restart(quint32 xid, AcceptStat stat)
{
    m_size = 4; // the record mark, set by data()
    // The same six-word accepted header that acceptedReply builds, so a fresh record is 28 bytes
    // including its mark.
    u32(xid).u32(MsgReply).u32(MsgAccepted).u32(0).u32(0).u32(stat);
}

void ReplyRecord::grow(int extra)
{
    // Growth is at least doubled, so many small appends stay cheap; the old heap block, if there
    // is one, is freed only after its bytes are copied.
    const int capacity = std::max(m_capacity * 2, m_size + extra);
    std::unique_ptr<char[]> bigger(new char[size_t(capacity)]);
    std::memcpy(bigger.get(), m_data, size_t(m_size));
    m_heap = std::move(bigger);
    m_data = m_heap.get();
    m_capacity = capacity;
}

ReplyRecord &ReplyRecord::opaque(const void *data, int len)
{
    const int padding = int(padded(len) - len);
    u32(quint32(len));
    // The length word was already placed by u32, which grows on its own; this check covers only
    // the body and its padding.
    if (qint64(m_size) + len + padding > m_capacity)
        grow(len + padding);
    if (len > 0) // an empty opaque may come without data (a read's timeout reply)
        std::memcpy(m_data + m_size, data, size_t(len));
    std::memset(m_data + m_size + len, 0, size_t(padding));
    m_size += len + padding;
    return *this;
}

const char *ReplyRecord::data()
{
    // The mark counts every byte after itself, so a 28-byte record carries 24 with the top bit
    // set; it is rewritten on each call, so later appends stay covered.
    qToBigEndian(LastFragment | quint32(m_size - 4), m_data);
    return m_data;
}

CallStatus parseCall(const unsigned char *record, int len, Call *call)
{
    *call = Call();
    XdrReader in(record, len);
    call->xid = in.u32();
    if (!in.ok())
        return CallStatus::Unreadable;
    const quint32 type = in.u32();
    if (!in.ok())
        return CallStatus::Garbage;
    if (type != MsgCall)
        return CallStatus::NotACall;
    const quint32 version = in.u32();
    call->prog = in.u32();
    call->vers = in.u32();
    call->proc = in.u32();
    // Only a fully read header is judged on its version; a short one fails the credential reads as
    // well and ends as Garbage.
    if (in.ok() && version != RpcVersion)
        return CallStatus::RpcMismatch;
    // Credential and verifier: flavour, then a body skipped by its length.
    for (int i = 0; i < 2; ++i) {
        in.u32();
        int bodyLen = 0;
        // A body larger than MaxAuthBody or than the record fails the reader instead of skipping
        // far ahead.
        in.opaque(MaxAuthBody, &bodyLen);
    }
    if (!in.ok())
        return CallStatus::Garbage;
    // The arguments point into record, so record must outlive any use of call->args.
    call->args = in.current();
    call->argsLen = in.remaining();
    return CallStatus::Ok;
}

bool acceptCall(const unsigned char *record,
    int len,
    quint32 prog,
    quint32 vers,
    Call *call,
    QByteArray *refusal)
{
    const CallStatus status = parseCall(record, len, call);
    if (status != CallStatus::Ok)
        *refusal = replyToBadCall(status, *call);
    else if (call->prog != prog)
        *refusal = acceptedReply(call->xid, ProgUnavail);
    else if (call->vers != vers)
        *refusal = mismatchReply(call->xid, vers, vers);
    else
        return true;
    return false;
}

int takeRecord(const unsigned char *data,
    int len,
    int maxRecord,
    QByteArray *joined,
    const unsigned char **contents,
    int *contentsLen)
{
    if (len >= 4) {
        const quint32 mark = qFromBigEndian<quint32>(data);
        const qint64 fragment = mark & ~LastFragment;
        // Fast path: one last fragment within maxRecord lies contiguously after its mark and needs
        // no copy; anything else, an oversized fragment included, goes to the copying overload,
        // which reports -1.
        if ((mark & LastFragment) && fragment <= maxRecord) {
            if (qint64(len - 4) < fragment)
                return 0;
            *contents = data + 4;
            *contentsLen = int(fragment);
            return 4 + int(fragment);
        }
    }
    const int used = takeRecord(data, len, maxRecord, joined);
    if (used > 0) {
        *contents = reinterpret_cast<const unsigned char *>(joined->constData());
        *contentsLen = joined->size();
    }
    return used;
}

int takeRecord(const unsigned char *data, int len, int maxRecord, QByteArray *record)
{
    // First pass: find the last fragment without copying, so that an incomplete record costs
    // nothing and a lying length is refused before anything is taken.
    qint64 contents = 0;
    int pos = 0;
    bool last = false;
    while (!last) {
        if (len - pos < 4)
            return 0;
        const quint32 mark = qFromBigEndian<quint32>(data + pos);
        last = (mark & LastFragment) != 0;
        const qint64 fragment = mark & ~LastFragment;
        contents += fragment;
        // Checked before completeness, so an oversized record is refused as soon as its marks
        // arrive; for example, two 3000-byte fragments against a maxRecord of 4096 fail at the
        // second mark.
        if (contents > maxRecord)
            return -1;
        if (qint64(len - pos - 4) < fragment)
            return 0;
        pos += 4 + int(fragment);
    }
    // The copy starts only once the whole record is known to be present; the marks are read again
    // because the first pass kept no list of them.
    record->resize(0);
    for (int at = 0; at < pos;) {
        const int fragment = int(qFromBigEndian<quint32>(data + at) & ~LastFragment);
        record->append(reinterpret_cast<const char *>(data + at + 4), fragment);
        at += 4 + fragment;
    }
    return pos;
}

QByteArray acceptedReply(quint32 xid, AcceptStat stat)
{
    QByteArray out;
    out.reserve(64);
    XdrWriter(&out).u32(xid).u32(MsgReply).u32(MsgAccepted).u32(0).u32(0).u32(stat);
    return out;
}

QByteArray successReply(quint32 xid)
{
    return acceptedReply(xid, Success);
}

QByteArray mismatchReply(quint32 xid, quint32 low, quint32 high)
{
    // PROG_MISMATCH's body adds the lowest and highest versions after the accept status.
    QByteArray out = acceptedReply(xid, ProgMismatch);
    XdrWriter(&out).u32(low).u32(high);
    return out;
}

QByteArray rpcMismatchReply(quint32 xid)
{
    QByteArray out;
    // A denied reply has no verifier: reject status RPC_MISMATCH, then the supported range, 2 to
    // 2.
    XdrWriter(&out)
        .u32(xid)
        .u32(MsgReply)
        .u32(MsgDenied)
        .u32(RpcMismatchStat)
        .u32(RpcVersion)
        .u32(RpcVersion);
    return out;
}

QByteArray replyToBadCall(CallStatus status, const Call &call)
{
    switch (status) {
    case CallStatus::RpcMismatch:
        return rpcMismatchReply(call.xid);
    case CallStatus::Garbage:
        return acceptedReply(call.xid, GarbageArgs);
    // These statuses get no reply; the empty array tells callers to send nothing.
    case CallStatus::Ok:
    case CallStatus::NotACall:
    case CallStatus::Unreadable:
        break;
    }
    return QByteArray();
}

QByteArray withRecordMark(const QByteArray &body)
{
    QByteArray out;
    out.reserve(body.size() + 4);
    // For example, a 28-byte body gets the mark 0x8000001C.
    XdrWriter(&out).u32(LastFragment | quint32(body.size()));
    out.append(body);
    return out;
}

} // namespace rpc
} // namespace zostd
