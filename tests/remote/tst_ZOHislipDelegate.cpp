#include "remote/QueueError.h"
#include "remote/StatusRegisters.h"
#include "remote/ZOHislipDelegate.h"
#include "remote/ZOSystErrCue.h"
#include "tests/remote/support/ErrorEntries.h"
#include "tests/remote/support/RecordingResponder.h"
#include "tests/support/ThreadProbe.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using zo4882::HISLIP_MESSAGE_HEADER;
using zo4882::s_systErrCue;
using zo4882::ZOHislipDelegate;
using Hs = zo4882::ZOHislipDelegate;

namespace {

struct Sent
{
    int type;
    int control;
    quint32 parameter;
    QByteArray payload;
};

// One connection without a socket: what the delegate sends and posts is recorded.
class FakeConnection : public ZOHislipDelegate
{
public:
    explicit FakeConnection(int closingPeerWaitMs = zostd::ZOClosingPeerWait::DefaultMs)
        : ZOHislipDelegate(0, 0xFFFFFFFFu, closingPeerWaitMs)
    { }
    ~FakeConnection() override { OnSessionClose(this); }

    QList<Sent> sent;
    QList<QPair<QByteArray, unsigned>> posted;
    RecordingResponder responder; // service requests of an asynchronous connection
    int connection = -1; // the instrument's end of a connection, when the test gives one

    // Feeds bytes as a session would; returns the bytes left unused.
    int feed(const QByteArray &bytes)
    {
        m_held += bytes;
        const int used = OnDataReceive(
            this, reinterpret_cast<const unsigned char *>(m_held.constData()), m_held.size());
        m_held.remove(0, used);
        return m_held.size();
    }
    int send(int type, int control, quint32 parameter, const QByteArray &payload = {})
    {
        return feed(HISLIP_MESSAGE_HEADER::encode(uchar(type), uchar(control), parameter, payload));
    }
    Sent last() const { return sent.isEmpty() ? Sent { -1, -1, 0, {} } : sent.last(); }
    void close() { OnSessionClose(this); }

protected:
    void OnCmdReceive(const void *, char *text, int length, unsigned tag) override
    {
        posted << qMakePair(QByteArray(text, length), tag);
    }
    zo4882::ZODeviceClear OnDeviceClearReceive(const void *) override { return {}; }
    void OnControlRENReceive(const void *, int) override { }
    void OnControlLLOReceive(const void *) override { }
    void OnControlRemoteReceive(const void *, int) override { }
    void sendMessage(const QByteArray &m) override
    {
        const auto *p = reinterpret_cast<const uchar *>(m.constData());
        sent << Sent { p[2],
            p[3],
            (quint32(p[4]) << 24) | (quint32(p[5]) << 16) | (quint32(p[6]) << 8) | p[7],
            m.mid(HISLIP_MESSAGE_HEADER::Size) };
    }
    int duplicateConnection() override
    {
        return connection < 0 ? -1 : ::fcntl(connection, F_DUPFD_CLOEXEC, 0);
    }
    std::shared_ptr<zostd::ZOTcpSession::AnswerPort> ownPort() const override { return {}; }
    std::shared_ptr<zo4882::ZOScpiResponderLink> ownResponderLink() const override
    {
        return responder.link();
    }

private:
    QByteArray m_held;
};

// A client: its synchronous and asynchronous connection, initialized.
struct FakeClient
{
    FakeConnection sync;
    FakeConnection async;

    explicit FakeClient(const char vendor[2] = "PY")
    {
        sync.send(Hs::Initialize, 0, (0x0100u << 16) | (uchar(vendor[0]) << 8) | uchar(vendor[1]));
        async.send(Hs::AsyncInitialize, 0, sync.last().parameter & 0xFFFF);
    }
};

} // namespace

// The HiSLIP decoder and the per-client state, without sockets: messages in, messages sent,
// program messages posted and errors queued out.
class tst_ZOHislipDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { s_systErrCue.clear(); }

    void framing_data();
    void framing();
    void initializeNamesTheDevice_data();
    void initializeNamesTheDevice();
    void dataAcrossMessagesAndManyInOne();
    void inputOverrunQueues363AndEmptiesTheBuffer();
    void blockBeyondTheInputIsRefusedAtItsHeader_data();
    void blockBeyondTheInputIsRefusedAtItsHeader();
    void deviceClearEndsARefusal();
    void deviceClearDropsWhatCameBeforeIt();
    void staleAnswerIsDroppedWithInterrupted();
    void unreadAnswerQueues410();
    void overlappedAnswersCountFromTheirOwnIds();
    void statusReportsTheServiceRequest_data();
    void statusReportsTheServiceRequest();
    void closingTheSyncConnectionReleasesItsLocks();
    void initializeWaitsForAClosingClientsEnd();
};

void tst_ZOHislipDelegate::framing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("left"); // bytes kept for more
    QTest::addColumn<int>("reply"); // message type sent, -1 for none

    const QByteArray init = HISLIP_MESSAGE_HEADER::encode(Hs::Initialize, 0, 0x01005059);
    QTest::newRow("whole message") << init << 0 << int(Hs::InitializeResponse);
    QTest::newRow("garbage first")
        << QByteArray("xx\0\xff", 4) + init << 0 << int(Hs::InitializeResponse);
    QTest::newRow("half a header") << init.left(9) << 9 << -1;
    QTest::newRow("no prologue") << QByteArray("abcdef") << 0 << -1;
    QTest::newRow("final H kept") << QByteArray("abcH") << 1 << -1;
    QByteArray huge = HISLIP_MESSAGE_HEADER::encode(Hs::Data, 0, 0);
    huge[8] = 1; // 2^56 bytes
    QTest::newRow("payload of 2^56") << huge + "more" << 0 << int(Hs::Error);
    QTest::newRow("payload of 4097")
        << HISLIP_MESSAGE_HEADER::encode(Hs::DataEnd, 0, 0, QByteArray(4097, 'a')) << 0
        << int(Hs::Error);
    QTest::newRow("payload still coming")
        << HISLIP_MESSAGE_HEADER::encode(Hs::DataEnd, 0, 0, QByteArray(100, 'a')).left(50) << 50
        << -1;
    QTest::newRow("unknown type") << HISLIP_MESSAGE_HEADER::encode(26, 0, 0) << 0 << int(Hs::Error);
    QTest::newRow("data before initialize")
        << HISLIP_MESSAGE_HEADER::encode(Hs::DataEnd, 0, 0, "*IDN?\n") << 0 << int(Hs::FatalError);
}

void tst_ZOHislipDelegate::framing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, left);
    QFETCH(int, reply);
    FakeConnection connection;
    QCOMPARE(connection.feed(bytes), left);
    QCOMPARE(connection.last().type, reply);
}

void tst_ZOHislipDelegate::initializeNamesTheDevice_data()
{
    QTest::addColumn<QByteArray>("subAddress");
    QTest::addColumn<quint32>("version"); // the client's, major in the high byte
    QTest::addColumn<bool>("accepted");
    QTest::newRow("hislip0, 1.0") << QByteArray("hislip0") << 0x0100u << true;
    QTest::newRow("HISLIP0, 1.1") << QByteArray("HISLIP0") << 0x0101u << true;
    QTest::newRow("no sub-address, 2.0") << QByteArray() << 0x0200u << true;
    QTest::newRow("hislip9") << QByteArray("hislip9") << 0x0100u << false;
    QTest::newRow("hislip01") << QByteArray("hislip01") << 0x0100u << false;
    QTest::newRow("hislip0 and a NUL") << QByteArray("hislip0", 8) << 0x0100u << false;
    QTest::newRow("inst0") << QByteArray("inst0") << 0x0100u << false;
    QTest::newRow("version 0.9") << QByteArray("hislip0") << 0x0009u << false;
    QTest::newRow("version 9.0") << QByteArray("hislip0") << 0x0900u << false;
}

// A refused Initialize is FatalError 3 and takes no slot: the next one gets session 1.
void tst_ZOHislipDelegate::initializeNamesTheDevice()
{
    QFETCH(QByteArray, subAddress);
    QFETCH(quint32, version);
    QFETCH(bool, accepted);
    FakeConnection connection;
    connection.send(Hs::Initialize, 0, (version << 16) | 0x5059, subAddress);
    if (accepted) {
        QCOMPARE(connection.last().type, int(Hs::InitializeResponse));
        QCOMPARE(connection.last().parameter, 0x01000001u);
        return;
    }
    QCOMPARE(connection.last().type, int(Hs::FatalError));
    QCOMPARE(connection.last().control, 3);
    connection.send(Hs::Initialize, 0, 0x01005059, "hislip0");
    QCOMPARE(connection.last().type, int(Hs::InitializeResponse));
    QCOMPARE(connection.last().parameter, 0x01000001u);
}

void tst_ZOHislipDelegate::dataAcrossMessagesAndManyInOne()
{
    FakeClient client;
    client.sync.send(Hs::Data, 0, 5, "*ID");
    QVERIFY(client.sync.posted.isEmpty());
    client.sync.send(Hs::DataEnd, 0, 7, "N?\n");
    QCOMPARE(client.sync.posted.size(), 1);
    QCOMPARE(client.sync.posted[0].first, QByteArray("*IDN?"));
    QCOMPARE(client.sync.posted[0].second, 7u);

    // More than one split's worth, the last without its newline (DataEnd ends it).
    QByteArray many;
    for (int i = 0; i < 20; ++i)
        many += "*CLS\n";
    client.sync.send(Hs::DataEnd, 0, 9, many + "*ESE 1");
    QCOMPARE(client.sync.posted.size(), 22);
    QCOMPARE(client.sync.posted.last().first, QByteArray("*ESE 1"));
    QCOMPARE(client.sync.posted.last().second, 9u);
    QCOMPARE(takeErrorEntries(), QStringList());
}

// The rest of the refused message, to its END, goes too; the next message is taken.
void tst_ZOHislipDelegate::inputOverrunQueues363AndEmptiesTheBuffer()
{
    FakeClient client;
    client.sync.send(Hs::Data, 0, 1, QByteArray(3000, 'A'));
    client.sync.send(Hs::Data, 0, 3, QByteArray(2000, 'B'));
    QCOMPARE(takeErrorEntries(), QStringList { "-363 4" });
    client.sync.send(Hs::DataEnd, 0, 5, "*CLS");
    client.sync.send(Hs::DataEnd, 0, 7, "*IDN?\n");
    QCOMPARE(client.sync.posted.size(), 1);
    QCOMPARE(client.sync.posted[0].first, QByteArray("*IDN?"));
    QCOMPARE(takeErrorEntries(), QStringList());
}

// Data messages of one client ('+' ends a message with END), the program messages posted and
// the -363 entries queued. A block header promising more than the input holds refuses its
// message at once; the rest of it goes to the block's announced length, its terminator after
// that, or the END (with bytes or without), whichever comes first.
void tst_ZOHislipDelegate::blockBeyondTheInputIsRefusedAtItsHeader_data()
{
    QTest::addColumn<QByteArrayList>("data");
    QTest::addColumn<QByteArrayList>("posted");
    QTest::addColumn<int>("refusals");
    const QByteArray lie = "*ESE #9999999999";
    // A block ending at the input's last byte: it fits, its END ends the message.
    const QByteArray full = "*ESE #44085" + QByteArray(4085, 'A');
    QTest::newRow("END ends the refused message")
        << QByteArrayList { lie, ";*ESE 1+", "*IDN?\n+" } << QByteArrayList { "*IDN?" } << 1;
    QTest::newRow("an END without bytes ends it")
        << QByteArrayList { lie, "+", "*IDN?\n+" } << QByteArrayList { "*IDN?" } << 1;
    QTest::newRow("refused, not posted, when its END is in the same message")
        << QByteArrayList { lie + "+", "*IDN?\n+" } << QByteArrayList { "*IDN?" } << 1;
    // The block's bytes are data to its announced length, newlines and all.
    QTest::newRow("a newline after it is the block's")
        << QByteArrayList { lie + "\n*IDN?+" } << QByteArrayList {} << 1;
    QTest::newRow("more than the input holds is skipped, not held")
        << QByteArrayList { lie, QByteArray(3000, 'A'), QByteArray(3000, 'A'), "A\n*CLS\n*IDN?+" }
        << QByteArrayList {} << 1;
    QTest::newRow("messages before it are kept")
        << QByteArrayList { "*CLS\n" + lie + "\n*IDN?\n+" } << QByteArrayList { "*CLS" } << 1;
    QTest::newRow("two in a row") << QByteArrayList { lie + "+", "*SRE #45000\n*IDN?\n+" }
                                  << QByteArrayList {} << 2;
    QTest::newRow("header split across messages")
        << QByteArrayList { "*ESE #99999", "99999;*ESE 1", "\n*IDN?\n+" } << QByteArrayList {} << 1;
    QTest::newRow("a block beyond the limit, sent whole, then the next message") << QByteArrayList {
        "*ESE #45000" + QByteArray(4000, '\n'), QByteArray(1000, 'b') + "\n*IDN?\n+"
    } << QByteArrayList { "*IDN?" } << 1;
    QTest::newRow("a block that fits is stepped over whole")
        << QByteArrayList { "*ESE #15ab", "c\nd\n*IDN?\n+" }
        << QByteArrayList { "*ESE #15abc\nd", "*IDN?" } << 0;
    QTest::newRow("a block ending at the limit")
        << QByteArrayList { full + "+" } << QByteArrayList { full } << 0;
}

void tst_ZOHislipDelegate::blockBeyondTheInputIsRefusedAtItsHeader()
{
    QFETCH(QByteArrayList, data);
    QFETCH(QByteArrayList, posted);
    QFETCH(int, refusals);
    FakeClient client;
    quint32 id = 1;
    for (QByteArray payload : data) {
        const bool end = payload.endsWith('+');
        if (end)
            payload.chop(1);
        QCOMPARE(client.sync.send(end ? Hs::DataEnd : Hs::Data, 0, id += 2, payload), 0);
    }
    QByteArrayList texts;
    for (const auto &message : qAsConst(client.sync.posted))
        texts << message.first;
    QCOMPARE(texts, posted);
    QCOMPARE(takeErrorEntries(), QVector<QString>(refusals, QStringLiteral("-363 4")).toList());
}

// A device clear forgets the rest of a refused message: the next one is taken whole.
void tst_ZOHislipDelegate::deviceClearEndsARefusal()
{
    FakeClient client;
    client.sync.send(Hs::Data, 0, 1, "*ESE #9999999999");
    client.async.send(Hs::AsyncDeviceClear, 0, 0);
    QCOMPARE(client.async.last().type, int(Hs::AsyncDeviceClearAcknowledge));
    client.sync.send(Hs::DeviceClearComplete, 0, 0);
    client.sync.send(Hs::DataEnd, 0, 0xFFFFFF00u, "*IDN?\n");
    QCOMPARE(client.sync.posted.size(), 1);
    QCOMPARE(client.sync.posted[0].first, QByteArray("*IDN?"));
    QCOMPARE(takeErrorEntries(), QStringList { "-363 4" });
}

// From AsyncDeviceClear to DeviceClearComplete the synchronous connection drops Data,
// DataEnd and Trigger (the client sent them before the clear); input held goes as well.
void tst_ZOHislipDelegate::deviceClearDropsWhatCameBeforeIt()
{
    FakeClient client;
    client.sync.send(Hs::Data, 0, 1, "*ESE 1;");
    client.async.send(Hs::AsyncDeviceClear, 0, 0);
    QCOMPARE(client.async.last().type, int(Hs::AsyncDeviceClearAcknowledge));
    client.sync.send(Hs::Data, 0, 3, "*ESE 2\n*ESE 3;");
    client.sync.send(Hs::DataEnd, 0, 5, "*ESE 4\n");
    client.sync.send(Hs::Trigger, 0, 7);
    QVERIFY(client.sync.posted.isEmpty());
    client.sync.send(Hs::DeviceClearComplete, 0, 0);
    QCOMPARE(client.sync.last().type, int(Hs::DeviceClearAcknowledge));
    client.sync.send(Hs::DataEnd, 0, 0xFFFFFF00u, "*IDN?\n");
    QCOMPARE(client.sync.posted.size(), 1);
    QCOMPARE(client.sync.posted[0].first, QByteArray("*IDN?"));
}

void tst_ZOHislipDelegate::staleAnswerIsDroppedWithInterrupted()
{
    FakeClient client;
    client.sync.send(Hs::DataEnd, 0, 7, "*IDN?\n");
    client.sync.SendResponseBack(&client.sync, "A,B,C,D\n", 8, 7);
    QCOMPARE(client.sync.last().type, int(Hs::DataEnd));
    QCOMPARE(client.sync.last().parameter, 7u);
    QCOMPARE(client.sync.last().payload, QByteArray("A,B,C,D\n"));

    // The client confirmed delivery and sent a new query; an answer to the old one is stale.
    client.sync.send(Hs::DataEnd, 1, 9, "*IDN?\n");
    client.sync.SendResponseBack(&client.sync, "A,B,C,D\n", 8, 7);
    QCOMPARE(client.sync.last().type, int(Hs::Interrupted));
    QCOMPARE(client.sync.last().parameter, 9u);
    QCOMPARE(takeErrorEntries(), QStringList { "-410 4" });
}

void tst_ZOHislipDelegate::unreadAnswerQueues410()
{
    FakeClient client;
    client.sync.send(Hs::DataEnd, 0, 7, "*IDN?\n");
    client.sync.SendResponseBack(&client.sync, "A,B,C,D\n", 8, 7);
    // A second query that says it has not read the answer (RMT-delivered 0).
    client.sync.send(Hs::DataEnd, 0, 9, "*IDN?\n");
    QCOMPARE(takeErrorEntries(), QStringList { "-410 4" });
    QCOMPARE(client.sync.posted.size(), 2);
}

void tst_ZOHislipDelegate::overlappedAnswersCountFromTheirOwnIds()
{
    FakeClient client;
    client.sync.send(Hs::DeviceClearComplete, 1, 0);
    QCOMPARE(client.sync.last().type, int(Hs::DeviceClearAcknowledge));
    QCOMPARE(client.sync.last().control, 1);
    client.sync.send(Hs::DataEnd, 0, 7, "*IDN?\n*IDN?\n");
    for (quint32 id : { 0xFFFFFF00u, 0xFFFFFF02u }) {
        client.sync.SendResponseBack(&client.sync, "x\n", 2, 7);
        QCOMPARE(client.sync.last().type, int(Hs::DataEnd));
        QCOMPARE(client.sync.last().parameter, id);
    }
    // A device clear starts the count again.
    client.async.send(Hs::AsyncDeviceClear, 0, 0);
    QCOMPARE(client.async.last().type, int(Hs::AsyncDeviceClearAcknowledge));
    client.sync.SendResponseBack(&client.sync, "x\n", 2, 7);
    QCOMPARE(client.sync.last().parameter, 0xFFFFFF00u);
}

void tst_ZOHislipDelegate::statusReportsTheServiceRequest_data()
{
    QTest::addColumn<QByteArray>("vendor");
    QTest::addColumn<int>("reports"); // consecutive status replies with bit 6

    QTest::newRow("ordinary client") << QByteArray("PY") << 1;
    QTest::newRow("AG reads it twice") << QByteArray("AG") << 2;
    QTest::newRow("KS reads it twice") << QByteArray("KS") << 2;
    QTest::newRow("control characters count as NI") << QByteArray("\x01\x02") << 1;
}

void tst_ZOHislipDelegate::statusReportsTheServiceRequest()
{
    QFETCH(QByteArray, vendor);
    QFETCH(int, reports);
    FakeClient client(vendor.constData());
    ZOHislipDelegate::broadcastSRQ(0x44);
    for (int i = 0; i < 3; ++i) {
        client.async.send(Hs::AsyncStatusQuery, 0, 0);
        QCOMPARE(client.async.last().type, int(Hs::AsyncStatusResponse));
        QCOMPARE(bool(client.async.last().control & 0x40), i < reports);
    }
}

void tst_ZOHislipDelegate::closingTheSyncConnectionReleasesItsLocks()
{
    auto a = std::make_unique<FakeClient>();
    FakeClient b;
    a->async.send(Hs::AsyncLock, 1, 0);
    QCOMPARE(a->async.last().control, 1);
    // B's data waits while A holds the lock.
    QCOMPARE(b.sync.send(Hs::DataEnd, 0, 3, "*IDN?\n"), 16 + 6);
    QVERIFY(b.sync.posted.isEmpty());
    a.reset();
    QCOMPARE(b.sync.feed({}), 0);
    QCOMPARE(b.sync.posted.size(), 1);
    b.async.send(Hs::AsyncLock, 1, 0);
    QCOMPARE(b.async.last().control, 1);
    b.async.send(Hs::AsyncLockInfo, 0, 0);
    QCOMPARE(b.async.last().control, 1);
    QCOMPARE(b.async.last().parameter, 1u);
}

// Every slot is taken when a client closes its session and opens the next at once, and the
// instrument takes the new Initialize before the old connection's end (the system may take
// them in either order): the Initialize waits for that end and takes the freed slot.
void tst_ZOHislipDelegate::initializeWaitsForAClosingClientsEnd()
{
    std::vector<std::unique_ptr<FakeConnection>> held;
    int clientEnd[Hs::Slots] = {};
    int instrumentEnd[Hs::Slots] = {};
    for (int i = 0; i < Hs::Slots; ++i) {
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        instrumentEnd[i] = pair[0];
        clientEnd[i] = pair[1];
        held.push_back(std::make_unique<FakeConnection>());
        held.back()->connection = instrumentEnd[i];
        held.back()->send(Hs::Initialize, 0, 0x01005059);
        QCOMPARE(held.back()->last().type, int(Hs::InitializeResponse));
    }
    // A long wait for the end: only the events below decide.
    FakeConnection next(600000);
    std::atomic<long> opener { 0 };
    std::atomic<bool> answered { false };
    std::thread opening([&] {
        opener = currentThreadId();
        next.send(Hs::Initialize, 0, 0x01005059);
        answered = true;
    });
    // Once the Initialize waits for a client's end (or was answered at once), the last slot's
    // session is closed, and then its client's end arrives.
    QTRY_VERIFY_WITH_TIMEOUT(answered || (opener != 0 && blockedInPoll(opener)), 30000);
    held.back()->close();
    ::close(clientEnd[Hs::Slots - 1]);
    opening.join();
    QCOMPARE(next.last().type, int(Hs::InitializeResponse));
    QCOMPARE(next.last().parameter & 0xFFFF, quint32(Hs::Slots));
    held.clear();
    for (int i = 0; i < Hs::Slots; ++i) {
        ::close(instrumentEnd[i]);
        if (i < Hs::Slots - 1)
            ::close(clientEnd[i]);
    }
}

QTEST_GUILESS_MAIN(tst_ZOHislipDelegate)
#include "tst_ZOHislipDelegate.moc"
