// libFuzzer target: the instrument's ONC-RPC services. The first byte picks the form of the rest:
// - below 0x80, a script of calls with valid headers and mutated arguments: every VXI-11 core
//   procedure (run by a core delegate whose session hooks cut the messages written as the
//   parser does and answer queries at once), the abort channel's and the portmapper's (UDP and
//   TCP answers), each record perhaps cut short;
// - from 0x80, a TCP stream cut by record marks in a fixed receive buffer (without a copy where
//   a record is one fragment, checked against the copying cut), each record answered by the
//   portmapper and the abort channel, the whole also taken as one UDP datagram.
// create_intr_chan always names a family the instrument refuses: the fuzzer opens no connection.

#include "remote/ZOMessageSplitter.h"
#include "remote/ZOPortmapper.h"
#include "remote/ZORpc.h"
#include "remote/ZOTcpSession_Vxi11Async.h"
#include "remote/ZOVxi11CoreDelegate.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int BufferSize = 4096;
using zo4882::ZOVxi11CoreDelegate;

// Reads the script; zeros once it runs out.
class Script
{
public:
    Script(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    { }
    bool more() const { return m_at < m_size; }
    quint8 byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    quint32 word()
    {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return v;
    }
    QByteArray bytes(int n)
    {
        n = int(std::min<size_t>(size_t(std::max(n, 0)), m_size - m_at));
        QByteArray out(reinterpret_cast<const char *>(m_data + m_at), n);
        m_at += size_t(n);
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

void checkReply(const char *record, int len)
{
    if (len < 28 || len % 4 != 0)
        __builtin_trap();
    const quint32 mark = qFromBigEndian<quint32>(record);
    if (mark != (zostd::rpc::LastFragment | quint32(len - 4)))
        __builtin_trap();
}

void checkBody(const QByteArray &body)
{
    if (!body.isEmpty() && (body.size() < 12 || body.size() % 4 != 0))
        __builtin_trap();
}

// A core-channel connection without a socket: replies are checked, each query written is
// answered (after the call, as the parser would) with a text the script sizes.
class FuzzCore : public ZOVxi11CoreDelegate
{
public:
    FuzzCore()
        : ZOVxi11CoreDelegate(this)
    {
        m_clearWaitMs = 0;
        // Every timeout is clipped to it: no lock wait outlasts a run.
        m_longestWaitMs = 3;
    }
    ~FuzzCore() override { closeLinks(); }

    QList<qint32> lids; // from create_link replies
    int answerSize = 8;

protected:
    int OnCmdReceive(const char *, int length, qint32) override
    {
        if (length < 0)
            __builtin_trap();
        return 0;
    }
    int OnInputReceive(char *input, int length, bool end, qint32 lid) override
    {
        if (length < 0 || length > MaxRecvSize)
            __builtin_trap();
        // Cut as the session's parser cuts them; a query among them is answered.
        bool query = false;
        const int used = zo4882::ZOMessageSplitter::splitAll(
            input, length, end, INT_MAX, [&query](char *text, int n) {
                query = query || std::memchr(text, '?', size_t(n));
            });
        if (used < 0 || used > length)
            __builtin_trap();
        if (query)
            m_pending.append(lid);
        return used;
    }
    void OnCallAnswered() override
    {
        for (qint32 lid : qAsConst(m_pending)) {
            const QByteArray answer(answerSize, 'a');
            SendResponseBack(lid, answer.constData(), answer.size());
        }
        m_pending.clear();
    }
    void OnDeviceClearReceive(qint32) override { }
    void OnControlRENReceive(bool, qint32) override { }
    void OnControlRemoteReceive(bool, qint32) override { }
    void sendRecord(const char *record, int len) override
    {
        checkReply(record, len);
        // create_link: mark, xid, REPLY, accepted, verifier (2 words), SUCCESS, error 0, lid.
        if (m_lastProc == 10 && len >= 36 && qFromBigEndian<quint32>(record + 24) == 0
            && qFromBigEndian<quint32>(record + 28) == 0)
            lids.append(qint32(qFromBigEndian<quint32>(record + 32)));
    }
    QObject *timerContext() override { return &m_timers; }

public:
    quint32 m_lastProc = 0;

private:
    QList<qint32> m_pending;
    QObject m_timers; // the read timers' parent; none of them fires here
};

QByteArray header(quint32 xid, quint32 prog, quint32 vers, quint32 proc, Script &in)
{
    QByteArray out;
    zostd::rpc::XdrWriter w(&out);
    w.u32(xid).u32(0).u32(2).u32(prog).u32(vers).u32(proc);
    // Mostly AUTH_NULL; sometimes an AUTH_UNIX body to skip.
    const quint8 cred = in.byte();
    const QByteArray body = (cred & 0xE0) == 0xE0 ? in.bytes(cred & 0x1F) : QByteArray();
    w.u32(body.isEmpty() ? 0 : 1).opaque(body.constData(), body.size()).u32(0).u32(0);
    return out;
}

// An opaque argument: usually honest, sometimes with a length word that lies: one near the
// limits of 32-bit arithmetic, just past the data, or any from the script.
void opaque(QByteArray &out, Script &in, const QByteArray &data)
{
    const quint8 how = in.byte();
    zostd::rpc::XdrWriter w(&out);
    if (how < 0xF0) {
        w.opaque(data.constData(), data.size());
        return;
    }
    const quint32 n = quint32(data.size());
    const quint32 lies[] = {
        0x7FFFFFFFu, 0x7FFFFFFDu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFDu, n + 1, n + 4, 0
    };
    w.u32(how < 0xF7 ? lies[how - 0xF0] : in.word());
    out += data;
}

quint32 timeout(Script &in)
{
    // Small, and beyond the longest wait (clipped to the core's, shortened here).
    static const quint32 choices[] = { 0, 1, 2, 3, 65536, 0xFFFFFFFF };
    return choices[in.byte() % 6];
}

qint32 linkId(Script &in, const FuzzCore &core)
{
    const quint8 pick = in.byte();
    if (pick < 0xF0 && !core.lids.isEmpty())
        return core.lids.at(pick % core.lids.size());
    return qint32(pick & 7);
}

QByteArray coreArguments(quint32 proc, Script &in, const FuzzCore &core)
{
    QByteArray out;
    zostd::rpc::XdrWriter w(&out);
    switch (proc) {
    case 10: { // create_link
        static const char *const names[] = { "inst0", "inst1", "inst", "INST0", "inst0,1" };
        w.u32(in.word()).u32(in.byte() & 1).u32(timeout(in));
        const quint8 name = in.byte();
        opaque(out, in, name < 200 ? QByteArray(names[name % 5]) : in.bytes(name - 200 + 250));
        break;
    }
    case 11: // device_write
        w.u32(quint32(linkId(in, core))).u32(timeout(in)).u32(timeout(in)).u32(in.byte());
        opaque(out, in, in.bytes(in.byte() == 0xFF ? 4200 : in.byte()));
        break;
    case 12: // device_read
        w.u32(quint32(linkId(in, core))).u32(in.word()).u32(timeout(in)).u32(timeout(in));
        w.u32(in.byte()).u32(in.byte());
        break;
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: // readstb, trigger, clear, remote, local
        w.u32(quint32(linkId(in, core))).u32(in.byte()).u32(timeout(in)).u32(timeout(in));
        break;
    case 18: // device_lock
        w.u32(quint32(linkId(in, core))).u32(in.byte()).u32(timeout(in));
        break;
    case 19:
    case 23: // device_unlock, destroy_link
        w.u32(quint32(linkId(in, core)));
        break;
    case 20: // device_enable_srq
        w.u32(quint32(linkId(in, core))).u32(in.byte() & 1);
        opaque(out, in, in.bytes(in.byte() % 64));
        break;
    case 22: // device_docmd
        w.u32(quint32(linkId(in, core))).u32(in.byte()).u32(timeout(in)).u32(timeout(in));
        w.u32(in.word()).u32(in.byte() & 1).u32(in.byte());
        opaque(out, in, in.bytes(in.byte() % 32));
        break;
    case 25: // create_intr_chan, always with a family other than TCP
        w.u32(in.word()).u32(in.word()).u32(in.word()).u32(in.word()).u32(1 + (in.byte() & 7));
        break;
    default:
        out += in.bytes(in.byte() % 32);
        break;
    }
    return out;
}

// Cuts a record short now and then, to reach the decoders' ends.
QByteArray maybeCut(QByteArray record, Script &in)
{
    const quint8 cut = in.byte();
    if ((cut & 0xC0) == 0xC0)
        record.chop(std::min(int(cut & 0x3F), record.size()));
    return record;
}

void runScript(Script &in)
{
    static const quint32 coreProcs[] = {
        0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23, 25, 26, 10, 11, 12, 11, 12
    };
    FuzzCore core;
    quint32 xid = 1;
    for (int calls = 0; calls < 256 && in.more(); ++calls, ++xid) {
        const quint8 op = in.byte();
        switch (op % 4) {
        case 0:
        case 1: {
            const quint8 pick = in.byte();
            const quint32 proc = pick < 0xF0 ? coreProcs[pick % 21] : quint32(pick);
            core.answerSize = in.byte() == 0xFF ? 50000 : 1 + in.byte();
            // Now and then another program or version, for the refusals.
            const quint32 vers = (op & 0xF0) == 0xF0 ? op & 3 : ZOVxi11CoreDelegate::Version;
            QByteArray record = header(xid, ZOVxi11CoreDelegate::Program, vers, proc, in);
            record += coreArguments(proc, in, core);
            record = maybeCut(record, in);
            core.m_lastProc = proc;
            core.handleCall(
                reinterpret_cast<const unsigned char *>(record.constData()), record.size());
            break;
        }
        case 2: { // abort channel: NULL, device_abort or another procedure
            const quint32 proc = in.byte() % 3;
            QByteArray record = header(xid, zo4882::ZOTcpSession_Vxi11Async::Program, 1, proc, in);
            zostd::rpc::XdrWriter(&record).u32(quint32(linkId(in, core)));
            record = maybeCut(record, in);
            checkBody(zo4882::ZOTcpSession_Vxi11Async::answer(
                reinterpret_cast<const unsigned char *>(record.constData()), record.size()));
            break;
        }
        default: { // portmapper, versions 2 to 4, procedures 0 to 5
            const quint8 pick = in.byte();
            QByteArray record = header(xid, zostd::pmap::Program, 2 + pick % 3, pick / 3 % 6, in);
            zostd::rpc::XdrWriter(&record)
                .u32(in.word())
                .u32(in.byte() & 3)
                .u32(in.byte() & 1 ? 6 : 17)
                .u32(in.word());
            record = maybeCut(record, in);
            checkBody(zostd::pmap::answer(
                reinterpret_cast<const unsigned char *>(record.constData()), record.size()));
            break;
        }
        }
    }
}

void answerRecord(const QByteArray &record)
{
    const auto *at = reinterpret_cast<const unsigned char *>(record.constData());
    zostd::rpc::Call call;
    const zostd::rpc::CallStatus status = zostd::rpc::parseCall(at, record.size(), &call);
    if (status == zostd::rpc::CallStatus::Ok && call.argsLen < 0)
        __builtin_trap();
    zostd::rpc::replyToBadCall(status, call);
    checkBody(zostd::pmap::answer(at, record.size()));
    checkBody(zo4882::ZOTcpSession_Vxi11Async::answer(at, record.size()));
}

void runStream(const uint8_t *data, size_t size)
{
    // The first byte: the size of each read.
    const int chunk = 1 + data[0] % 61;
    data += 1;
    size -= 1;
    zostd::pmap::answer(data, int(size));

    std::vector<unsigned char> buffer(BufferSize);
    QByteArray joined;
    QByteArray record;
    int fill = 0;
    size_t pos = 0;
    while (pos < size) {
        const int n = int(std::min<size_t>(size_t(std::min(chunk, BufferSize - fill)), size - pos));
        std::memcpy(buffer.data() + fill, data + pos, size_t(n));
        fill += n;
        pos += size_t(n);
        forever {
            const unsigned char *contents = nullptr;
            int contentsLen = 0;
            const int used = zostd::rpc::takeRecord(
                buffer.data(), fill, BufferSize - 4, &joined, &contents, &contentsLen);
            if (zostd::rpc::takeRecord(buffer.data(), fill, BufferSize - 4, &record) != used)
                __builtin_trap();
            if (used > 0
                && (contentsLen != record.size()
                    || std::memcmp(contents, record.constData(), size_t(contentsLen)) != 0))
                __builtin_trap();
            if (used < 0)
                return; // the session closes the connection
            if (used == 0)
                break;
            if (used > fill)
                __builtin_trap();
            answerRecord(record);
            std::memmove(buffer.data(), buffer.data() + used, size_t(fill - used));
            fill -= used;
        }
        if (fill == BufferSize)
            return; // buffer full without a record: closed as well
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The read timers need an event dispatcher in this thread (they never fire here).
    static int argc = 1;
    static char name[] = "fuzz_rpc";
    static char *argv[] = { name, nullptr };
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    Q_UNUSED(app);
    if (size < 1 || size > 65536)
        return 0;
    if (data[0] & 0x80) {
        runStream(data, size);
    } else {
        Script in(data + 1, size - 1);
        runScript(in);
    }
    return 0;
}
