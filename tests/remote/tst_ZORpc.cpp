/*
 * Tests for the RPC record layer and the portmapper, built from byte strings assembled by the
 * helpers in the anonymous namespace. The helpers write big-endian XDR words, call headers and
 * record-marked fragments. Each `_data` table lists inputs and expected results, and its test
 * function feeds the bytes to `rpc::takeRecord`, `rpc::parseCall`, `XdrReader::opaque`,
 * `ReplyRecord` or `pmap::answer`. The UDP test starts a `ZOUdpService_Pmap` on an ephemeral
 * localhost port and sends it a burst of datagrams, and a `TurnSampler` counts the replies while
 * they arrive.
 */
#include "remote/ZOPortmapper.h"
#include "remote/ZORpc.h"
#include "tests/support/TurnSampler.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

using namespace zostd;

namespace {

// Each value becomes one 4-byte XDR word, so `{ 1, 2 }` yields 8 bytes.
QByteArray words(std::initializer_list<quint32> values)
{
    QByteArray out;
    rpc::XdrWriter writer(&out);
    for (quint32 v : values)
        writer.u32(v);
    return out;
}

// A call header with an optional credential body (AUTH_UNIX when not empty).
QByteArray call(quint32 prog, quint32 vers, quint32 proc, const QByteArray &cred = {})
{
    // The call header's words are xid 42, message type 0 (call), RPC version 2, program, version,
    // procedure and the credential flavor.
    QByteArray out = words({ 42, 0, 2, prog, vers, proc, cred.isEmpty() ? 0u : 1u });
    // The credential goes out as an opaque: a length word plus the bytes padded to 4. A zero
    // verifier flavor and length follow. With no credential the whole header is 10 words, 40
    // bytes.
    rpc::XdrWriter(&out).opaque(cred.constData(), cred.size()).u32(0).u32(0);
    return out;
}

QByteArray fragment(const QByteArray &body, bool last)
{
    // The mark word carries the last-fragment bit ORed with the body length, so a 12-byte body
    // makes a 16-byte fragment.
    return words({ (last ? rpc::LastFragment : 0u) | quint32(body.size()) }) + body;
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

QVector<quint32> replyWords(const QByteArray &reply)
{
    QVector<quint32> out;
    // A trailing partial word is ignored.
    for (int i = 0; i + 4 <= reply.size(); i += 4)
        out << qFromBigEndian<quint32>(reply.constData() + i);
    return out;
}

} // namespace

// The RPC record layer: records out of a stream, call headers out of a record, every length
// checked against the data it claims; and the portmapper that answers on it.
class tst_ZORpc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void takeRecord_data();
    void takeRecord();
    void replyRecord_data();
    void replyRecord();
    void parseCall_data();
    void parseCall();
    void opaqueLengths_data();
    void opaqueLengths();
    void portmapper_data();
    void portmapper();
    void portmapperOverUdpAnswersInTurns();
};

// The `used` column gives the bytes consumed: 0 means more bytes are needed and -1 means the
// record is refused.
void tst_ZORpc::takeRecord_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("used");
    QTest::addColumn<QByteArray>("record");
    const QByteArray body("0123456789ab");
    QTest::newRow("one fragment") << fragment(body, true) << 16 << body;
    QTest::newRow("two records: the first")
        << fragment(body, true) + fragment("x", true) << 16 << body;
    // Three fragments of 4 + 4 bytes each make the 24 bytes consumed.
    QTest::newRow("three fragments")
        << fragment("0123", false) + fragment("4567", false) + fragment("89ab", true) << 24 << body;
    QTest::newRow("empty last fragment")
        << fragment(body, false) + fragment("", true) << 20 << body;
    QTest::newRow("mark cut short") << QByteArray("\x80\0", 2) << 0 << QByteArray();
    QTest::newRow("fragment cut short") << fragment(body, true).left(10) << 0 << QByteArray();
    QTest::newRow("last fragment missing") << fragment(body, false) << 0 << QByteArray();
    QTest::newRow("longer than the limit")
        << words({ rpc::LastFragment | 0x7FFFFFF0u }) << -1 << QByteArray();
    // Against the limit of 100 passed below, 60 + 60 bytes are refused before any last fragment
    // arrives.
    QTest::newRow("fragments adding up past the limit") << fragment(QByteArray(60, 'a'), false)
            + fragment(QByteArray(60, 'b'), false) << -1 << QByteArray();
}

void tst_ZORpc::takeRecord()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, used);
    QFETCH(QByteArray, record);
    QByteArray out;
    // The third argument, 100, is the largest record allowed.
    QCOMPARE(rpc::takeRecord(bytes(stream), stream.size(), 100, &out), used);
    if (used > 0)
        QCOMPARE(out, record);

    // The same without a copy where the record is one fragment.
    QByteArray joined;
    const unsigned char *contents = nullptr;
    int contentsLen = -1;
    // The record is checked through `contents` and `contentsLen` in every row, so they must span
    // the whole record even when it came in several fragments.
    QCOMPARE(
        rpc::takeRecord(bytes(stream), stream.size(), 100, &joined, &contents, &contentsLen), used);
    if (used > 0)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(contents), contentsLen), record);
}

void tst_ZORpc::replyRecord_data()
{
    QTest::addColumn<int>("dataLen");
    QTest::addColumn<bool>("garbage");
    // The lengths 0, 1, 3, 4 and 5 cover each amount of padding. The larger lengths make the
    // in-place record grow.
    for (int len : { 0, 1, 3, 4, 5, 300, 49152 })
        QTest::addRow("%d data bytes", len) << len << false;
    QTest::newRow("started over as GARBAGE_ARGS") << 5 << true;
    QTest::newRow("started over after outgrowing its room") << 3000 << true;
}

// The in-place reply, mark included, is the record the byte-array encoders make.
void tst_ZORpc::replyRecord()
{
    QFETCH(int, dataLen);
    QFETCH(bool, garbage);
    const QByteArray data(dataLen, 'd');
    rpc::ReplyRecord reply(7);
    // No data at all, as a timed-out read replies, is an empty opaque.
    reply.u32(0).u32(4).opaque(dataLen > 0 ? data.constData() : nullptr, data.size());
    QByteArray body = rpc::successReply(7);
    rpc::XdrWriter(&body).u32(0).u32(4).opaque(data.constData(), data.size());
    if (garbage) {
        // `restart` must drop everything written so far, leaving only an accepted reply with the
        // given xid and status.
        reply.restart(9, rpc::GarbageArgs);
        body = rpc::acceptedReply(9, rpc::GarbageArgs);
    }
    const char *record = reply.data();
    QCOMPARE(QByteArray(record, reply.size()), rpc::withRecordMark(body));
}

void tst_ZORpc::parseCall_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("argsLen");
    const QByteArray args = words({ 1, 2 });
    // The argument length is the 8 bytes of the two words after the header.
    QTest::newRow("AUTH_NULL") << call(7, 1, 3) + args << int(rpc::CallStatus::Ok) << 8;
    QTest::newRow("AUTH_UNIX skipped by its length")
        << call(7, 1, 3, QByteArray(21, 'c')) + args << int(rpc::CallStatus::Ok) << 8;
    QTest::newRow("no arguments") << call(7, 1, 3) << int(rpc::CallStatus::Ok) << 0;
    // Two bytes cannot even hold the xid. This is `Unreadable` rather than `Garbage`, which the
    // header-level failures below return.
    QTest::newRow("not even an xid") << QByteArray("ab") << int(rpc::CallStatus::Unreadable) << 0;
    // 30 bytes of the 40-byte header end inside the credential's length word.
    QTest::newRow("header cut short")
        << call(7, 1, 3).left(30) << int(rpc::CallStatus::Garbage) << 0;
    // The credential claims 200 bytes, but only 8 follow it.
    QTest::newRow("credential longer than the record")
        << words({ 42, 0, 2, 7, 1, 3, 1, 200 }) + QByteArray(8, 'c')
        << int(rpc::CallStatus::Garbage) << 0;
    // 404 bytes is refused by size alone, even though the record holds all of it.
    QTest::newRow("credential over 400 bytes")
        << call(7, 1, 3, QByteArray(404, 'c')) << int(rpc::CallStatus::Garbage) << 0;
    // Message type 1 marks a reply, not a call.
    QTest::newRow("a reply") << words({ 42, 1, 0, 0, 0, 0 }) << int(rpc::CallStatus::NotACall) << 0;
    QTest::newRow("RPC version 3")
        << words({ 42, 0, 3, 7, 1, 3, 0, 0, 0, 0 }) << int(rpc::CallStatus::RpcMismatch) << 0;
}

void tst_ZORpc::parseCall()
{
    QFETCH(QByteArray, record);
    QFETCH(int, status);
    QFETCH(int, argsLen);
    rpc::Call out;
    QCOMPARE(int(rpc::parseCall(bytes(record), record.size(), &out)), status);
    if (status == int(rpc::CallStatus::Ok)) {
        QCOMPARE(out.xid, 42u);
        QCOMPARE(out.prog, 7u);
        QCOMPARE(out.proc, 3u);
        QCOMPARE(out.argsLen, argsLen);
    }
}

// An announced opaque length is refused unless the record holds it and its padding, however
// close to 2^31 or 2^32 it is; the reader stays where it was.
void tst_ZORpc::opaqueLengths_data()
{
    QTest::addColumn<quint32>("announced");
    QTest::addColumn<int>("held"); // bytes after the length word
    QTest::addColumn<bool>("ok");
    QTest::newRow("empty") << 0u << 0 << true;
    QTest::newRow("5 bytes and 3 of padding") << 5u << 8 << true;
    QTest::newRow("padding cut short") << 5u << 7 << false;
    // These lengths sit where adding the padding crosses the signed or unsigned 32-bit limit, and
    // only 64 bytes follow each of them.
    QTest::newRow("2^31 - 1") << 0x7FFFFFFFu << 64 << false;
    QTest::newRow("2^31 - 3") << 0x7FFFFFFDu << 64 << false;
    QTest::newRow("2^31") << 0x80000000u << 64 << false;
    QTest::newRow("2^32 - 1") << 0xFFFFFFFFu << 64 << false;
}

void tst_ZORpc::opaqueLengths()
{
    QFETCH(quint32, announced);
    QFETCH(int, held);
    QFETCH(bool, ok);
    const QByteArray record = words({ announced }) + QByteArray(held, 'd');
    rpc::XdrReader in(bytes(record), record.size());
    int len = -1;
    // `INT_MAX` as the cap leaves the bytes held as the only ground for refusal.
    const unsigned char *data = in.opaque(INT_MAX, &len);
    QCOMPARE(in.ok(), ok);
    QCOMPARE(data != nullptr, ok);
    QCOMPARE(len, ok ? int(announced) : 0);
    QVERIFY(in.remaining() >= 0);
    QCOMPARE(in.u32(), 0u); // nothing more once refused, the record's end otherwise
}

void tst_ZORpc::portmapper_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QVector<quint32>>("reply");
    // The reply head is xid 42, reply, accepted, and an empty verifier. The word after it is the
    // accept status: 0 success, 1 program unavailable, 2 version mismatch (followed by lowest and
    // highest version), 3 procedure unavailable, 4 garbage arguments.
    const QVector<quint32> head { 42, 1, 0, 0, 0 };
    // The GETPORT arguments are program, version, protocol (6 TCP, 17 UDP) and port. A successful
    // reply ends with the mapped port, or 0 for an unknown version.
    QTest::newRow("core, TCP") << call(100000, 2, 3) + words({ 395183, 1, 6, 0 })
                               << head + QVector<quint32> { 0, 4510 };
    QTest::newRow("abort, UDP") << call(100000, 2, 3) + words({ 395184, 1, 17, 0 })
                                << head + QVector<quint32> { 0, 4511 };
    QTest::newRow("core version 2")
        << call(100000, 2, 3) + words({ 395183, 2, 6, 0 }) << head + QVector<quint32> { 0, 0 };
    QTest::newRow("NULL") << call(100000, 2, 0) << head + QVector<quint32> { 0 };
    QTest::newRow("DUMP") << call(100000, 2, 4) << head + QVector<quint32> { 3 };
    QTest::newRow("rpcbind 4") << call(100000, 4, 3) << head + QVector<quint32> { 2, 2, 2 };
    QTest::newRow("rpcbind 3") << call(100000, 3, 3) << head + QVector<quint32> { 2, 2, 2 };
    QTest::newRow("another program") << call(100003, 2, 3) << head + QVector<quint32> { 1 };
    // Only two of the four mapping words are present, so the reply is garbage arguments.
    QTest::newRow("mapping cut short")
        << call(100000, 2, 3) + words({ 395183, 1 }) << head + QVector<quint32> { 4 };
    // A reply record gets no answer at all, so the returned bytes are empty.
    QTest::newRow("a reply gets none") << words({ 42, 1, 0, 0, 0, 0 }) << QVector<quint32>();
}

void tst_ZORpc::portmapper()
{
    QFETCH(QByteArray, record);
    QFETCH(QVector<quint32>, reply);
    QCOMPARE(replyWords(pmap::answer(bytes(record), record.size())), reply);
}

// Over UDP the portmapper answers a burst of calls one in each turn of the event loop, the
// thread's other work (here a timer that looks at the replies so far) running between them: a
// flood on port 111 holds up nothing else in the thread it shares with the panel.
void tst_ZORpc::portmapperOverUdpAnswersInTurns()
{
    const QHostAddress local(QHostAddress::LocalHost);
    // Port 0 lets the system pick one, and `service.port()` reports it. The test expects `start`
    // to return 0.
    ZOUdpService_Pmap service(0, local);
    QCOMPARE(service.start(false), 0);
    QUdpSocket client;
    QVERIFY(client.bind(local, 0));
    constexpr int Burst = 50;
    // All datagrams are written before the event loop runs, so they wait at the service's socket
    // together.
    for (int i = 0; i < Burst; ++i)
        client.writeDatagram(
            call(100000, 2, 3) + words({ 395183, 1, 17, 0 }), local, service.port());
    QByteArrayList replies;
    // The sampler's callback drains whatever has arrived and returns the running count, which
    // `sawPartway` judges against `Burst`.
    const TurnSampler look([&] {
        while (client.hasPendingDatagrams())
            replies << client.receiveDatagram().data();
        return replies.size();
    });
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), Burst, 30000);
    QVERIFY2(look.sawPartway(Burst), "the timer ran only before or after the whole burst");
    for (const QByteArray &reply : qAsConst(replies))
        QCOMPARE(replyWords(reply), QVector<quint32>({ 42, 1, 0, 0, 0, 0, 4510 }));
}

// The test needs a core application and event loop, but no GUI.
QTEST_GUILESS_MAIN(tst_ZORpc)
#include "tst_ZORpc.moc"
