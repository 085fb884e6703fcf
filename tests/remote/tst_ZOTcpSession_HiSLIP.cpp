#include "remote/ZO4882Parser.h"
#include "remote/ZO4882ParserAsync.h"
#include "remote/ZOFlowControl.h"
#include "remote/ZOHislipDelegate.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOTcpService_HiSLIP.h"
#include "remote/ZOTcpSession_HiSLIP.h"
#include "tests/remote/support/HeldBackClients.h"
#include "tests/remote/support/ParserGate.h"
#include "tests/remote/support/ParserTestDictionary.h"
#include "tests/remote/support/TcpQueues.h"
#include "tests/remote/support/WireClient.h"

#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using zo4882::HISLIP_MESSAGE_HEADER;
using zo4882::s_systErrCue;
using zo4882::ZO4882Parser;
using zo4882::ZOFlowControl;
using Hs = zo4882::ZOHislipDelegate;

namespace {

const QByteArray Identity = "ZO,TEST,0,1.0\n";

// The answer of SYST:BIG? n for n from 10000 on: a definite-length block of n bytes.
QByteArray blockAnswer(int n)
{
    return "#6" + QByteArray::number(n).rightJustified(6, '0') + QByteArray(n, 'x') + '\n';
}

using RecordingService = FlowRecordingService<zo4882::ZOTcpService_HiSLIP>;

// The connections of this service have a small send buffer: the kernel holds little of what a
// client does not read.
class SmallSendBufferService : public RecordingService
{
public:
    using RecordingService::RecordingService;

    static constexpr int SendBuffer = 4096;

protected:
    zostd::ZOTcpSession *createProtocolSpecificSession(QTcpSocket *socket) override
    {
        ::setsockopt(
            int(socket->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &SendBuffer, sizeof SendBuffer);
        return RecordingService::createProtocolSpecificSession(socket);
    }
};

QByteArray dataEnd(quint32 id, const QByteArray &text)
{
    return HISLIP_MESSAGE_HEADER::encode(Hs::DataEnd, 0, id, text);
}

// A session that counts the times it holds its input for a Data message the access check kept
// out (another client's lock).
class CountingHeldSession : public zo4882::ZOTcpSession_HiSLIP
{
public:
    CountingHeldSession(QTcpSocket *socket, ZO4882Parser *parser, std::atomic<int> *held)
        : ZOTcpSession_HiSLIP(socket, parser)
        , m_held(held)
    { }

protected:
    bool mayReceive() const override
    {
        const bool may = ZOTcpSession_HiSLIP::mayReceive();
        if (!may && blocked())
            m_held->fetch_add(1);
        return may;
    }

private:
    std::atomic<int> *const m_held;
};

class CountingHeldService : public zo4882::ZOTcpService_HiSLIP
{
public:
    explicit CountingHeldService(ZO4882Parser *parser)
        : ZOTcpService_HiSLIP(0, parser, QHostAddress::LocalHost)
        , m_parser(parser)
    { }
    ~CountingHeldService() override
    {
        zo4882::ZOHislipDelegate::interruptLockWaits(true);
        stop();
        zo4882::ZOHislipDelegate::interruptLockWaits(false);
    }

    std::atomic<int> held { 0 }; // by every session: only one client sends Data here

protected:
    zostd::ZOTcpSession *createProtocolSpecificSession(QTcpSocket *socket) override
    {
        return new CountingHeldSession(socket, m_parser, &held);
    }

private:
    ZO4882Parser *const m_parser;
};

// A client's asynchronous connection to the session of its synchronous one.
bool hislipAsyncInitialize(QTcpSocket &async, quint16 port, quint32 session)
{
    async.connectToHost(QHostAddress::LocalHost, port);
    if (!async.waitForConnected(5000))
        return false;
    async.write(HISLIP_MESSAGE_HEADER::encode(Hs::AsyncInitialize, 0, session));
    return hislipMessage(async).type == Hs::AsyncInitializeResponse;
}

QByteArray exclusiveLock(quint32 timeoutMs)
{
    return HISLIP_MESSAGE_HEADER::encode(Hs::AsyncLock, 1, timeoutMs);
}

QByteArray lockRelease()
{
    return HISLIP_MESSAGE_HEADER::encode(Hs::AsyncLock, 0, 0);
}

} // namespace

// The HiSLIP transport on real connections: what clients that send more than they read get,
// and what the sessions hold meanwhile.
class tst_ZOTcpSession_HiSLIP : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void clientsNotReadingAreHeldBack_data();
    void clientsNotReadingAreHeldBack();
    void deviceClearDropsWhatCameBeforeIt();
    void notesToAnAsyncConnectionNotReadAreBounded();
    void heldMessageRunsAfterTheLastRelease_data();
    void heldMessageRunsAfterTheLastRelease();

private:
    std::unique_ptr<ZO4882Parser> m_parser;
    std::unique_ptr<RecordingService> m_service;
};

void tst_ZOTcpSession_HiSLIP::init()
{
    s_systErrCue.clear();
    parsertest::log().clear();
    m_parser = std::make_unique<ZO4882Parser>(parsertest::dictionary(), zo4882::NODE_SOURCE);
    m_service = std::make_unique<RecordingService>(0, m_parser.get(), QHostAddress::LocalHost);
    QCOMPARE(m_service->start(), 0);
}

void tst_ZOTcpSession_HiSLIP::cleanup()
{
    m_service.reset();
    m_parser.reset();
    QCoreApplication::sendPostedEvents();
    s_systErrCue.clear();
}

void tst_ZOTcpSession_HiSLIP::clientsNotReadingAreHeldBack_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<bool>("overlapped");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("answerSize");

    // Each answer is overtaken by the next query, so it leaves as a short Interrupted message.
    QTest::newRow("identity queries, answers overtaken") << QByteArray(
        "*IDN?\n") << false << 1000000 << HISLIP_MESSAGE_HEADER::Size + int(Identity.size());
    // Every answer leaves whole: 24 MB of them, far beyond the socket buffers.
    QTest::newRow("large answers, overlapped")
        << QByteArray("SYST:BIG? 40000\n") << true << 600
        << HISLIP_MESSAGE_HEADER::Size + int(blockAnswer(40000).size());
}

// Three clients send queries and never read: each is held back by its own connection, its
// session holding no more than its bound of messages and of unsent answers; meanwhile another
// client is answered, and a held-back client that reads at last gets every answer.
void tst_ZOTcpSession_HiSLIP::clientsNotReadingAreHeldBack()
{
    QFETCH(QByteArray, query);
    QFETCH(bool, overlapped);
    QFETCH(int, count);
    QFETCH(int, answerSize);

    QByteArray flood;
    quint32 id = 0xFFFFFF00u;
    for (int i = 0; i < count; ++i)
        flood += dataEnd(id += 2, query);
    const int before = parsertest::logged();
    std::vector<std::unique_ptr<QTcpSocket>> hogs;
    for (int i = 0; i < 3; ++i) {
        auto hog = std::make_unique<QTcpSocket>();
        // A small window, so that the kernel's buffers on the way hold far less than the flood.
        hog->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        QVERIFY(hislipInitialize(*hog, m_service->port(), overlapped));
        hog->setReadBufferSize(4096);
        hog->write(flood);
        hogs.push_back(std::move(hog));
    }
    QVERIFY(allHeldBack(m_service->port(), hogs, *m_parser));
    const int ran = parsertest::logged() - before;
    QVERIFY2(ran < 3 * count / 2, qPrintable(QString::number(ran)));

    QTcpSocket other;
    QVERIFY(hislipInitialize(other, m_service->port()));
    other.write(dataEnd(7, "*IDN?\n"));
    const HislipMessage answer = hislipMessage(other);
    QCOMPARE(answer.type, int(Hs::DataEnd));
    QCOMPARE(answer.parameter, 7u);
    QCOMPARE(answer.payload, Identity);

    // What the sessions held at their fullest: their bound of messages, and of unsent bytes
    // with the answers of those messages on top.
    const auto flows = m_service->flows();
    QCOMPARE(int(flows.size()), 4);
    const QString over = overBounds(flows,
        ZOFlowControl::DefaultMaxUnsentBytes
            + qint64(ZOFlowControl::DefaultMaxMessages) * answerSize);
    QVERIFY2(over.isEmpty(), qPrintable(over));

    if (!overlapped)
        return;
    QTcpSocket &reader = *hogs.front();
    reader.setReadBufferSize(0);
    const QByteArray expected = blockAnswer(40000);
    for (int i = 0; i < count; ++i) {
        const HislipMessage message = hislipMessage(reader);
        QCOMPARE(message.type, int(Hs::DataEnd));
        QVERIFY2(message.payload == expected, qPrintable(QString::number(i)));
    }
}

// A client sends many messages the session cannot take yet (the parser is held), then clears
// the device: nothing it sent before the clear runs, neither what waited in the parser nor
// what still waited in the connection; what it sends after DeviceClearComplete runs.
void tst_ZOTcpSession_HiSLIP::deviceClearDropsWhatCameBeforeIt()
{
    zo4882::ZO4882ParserAsync control(m_parser.get(), nullptr);
    QSignalSpy handled(&control, &zo4882::ZO4882ParserAsync::handled);
    ParserGate gate(m_parser.get());
    QTcpSocket sync;
    quint32 session = 0;
    QVERIFY(hislipInitialize(sync, m_service->port(), false, &session));
    QTcpSocket async;
    async.connectToHost(QHostAddress::LocalHost, m_service->port());
    QVERIFY(async.waitForConnected(5000));
    async.write(HISLIP_MESSAGE_HEADER::encode(Hs::AsyncInitialize, 0, session));
    QCOMPARE(hislipMessage(async).type, int(Hs::AsyncInitializeResponse));

    QByteArray flood;
    quint32 id = 0xFFFFFF00u;
    for (int i = 0; i < 20000; ++i)
        flood += dataEnd(id += 2, "CURR 1\n");
    flood += dataEnd(id += 2, "CURR 77\n");
    sync.write(flood);
    // Held back: the session has its bound of messages in the parser, the rest waits unread.
    const auto flows = m_service->flows();
    QCOMPARE(int(flows.size()), 2);
    QTRY_VERIFY_WITH_TIMEOUT(flows.front()->queued() == ZOFlowControl::DefaultMaxMessages
            && tcpQueues(m_service->port(), sync.localPort()).receive > 0,
        30000);

    async.write(HISLIP_MESSAGE_HEADER::encode(Hs::AsyncDeviceClear, 0, 0));
    QCOMPARE(hislipMessage(async).type, int(Hs::AsyncDeviceClearAcknowledge));
    sync.write(HISLIP_MESSAGE_HEADER::encode(Hs::DeviceClearComplete, 0, 0));
    QCOMPARE(hislipMessage(sync).type, int(Hs::DeviceClearAcknowledge));
    // The parser's share of the clear is done before it runs again.
    QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 30000);
    gate.release();

    sync.write(dataEnd(0xFFFFFF00u, "*IDN?\n"));
    const HislipMessage answer = hislipMessage(sync);
    QCOMPARE(answer.type, int(Hs::DataEnd));
    QCOMPARE(answer.payload, Identity);
    QCOMPARE(parsertest::log(), QStringList { "*IDN?" });
}

// A client reads its synchronous connection, never its asynchronous one, and its answers are
// overtaken: every stale answer is an Interrupted message to the one and an AsyncInterrupted
// note to the other. Once the asynchronous connection holds what it can, its session drops
// further notes rather than holding them: its unsent bytes stay within the bound.
void tst_ZOTcpSession_HiSLIP::notesToAnAsyncConnectionNotReadAreBounded()
{
    SmallSendBufferService server(0, m_parser.get(), QHostAddress::LocalHost);
    QCOMPARE(server.start(), 0);
    QTcpSocket sync;
    quint32 session = 0;
    QVERIFY(hislipInitialize(sync, server.port(), false, &session));
    // A small window from the start, so that the connection holds few notes.
    const int window = 4096;
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(descriptor >= 0);
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in service {};
    service.sin_family = AF_INET;
    service.sin_port = htons(server.port());
    service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(
        ::connect(descriptor, reinterpret_cast<const sockaddr *>(&service), sizeof service), 0);
    QTcpSocket async;
    QVERIFY(async.setSocketDescriptor(descriptor));
    async.write(HISLIP_MESSAGE_HEADER::encode(Hs::AsyncInitialize, 0, session));
    QCOMPARE(hislipMessage(async).type, int(Hs::AsyncInitializeResponse));
    // The test's event loop runs in the wait below: the socket takes no more than this.
    async.setReadBufferSize(window);

    const auto heldInTheConnection = [&] {
        return tcpQueues(server.port(), async.localPort()).send
            + tcpQueues(async.localPort(), server.port()).receive;
    };
    quint32 id = 0xFFFFFF00u;
    qint64 interrupted = 0;
    QByteArray received;
    const auto notesPastTheConnection = [&] {
        // More whenever the session has taken most of the last ones.
        if (sync.bytesToWrite() < 64 * 1024) {
            QByteArray queries;
            for (int i = 0; i < 10000; ++i)
                queries += dataEnd(id += 2, "*IDN?\n");
            sync.write(queries);
        }
        received += sync.readAll();
        while (received.size() >= HISLIP_MESSAGE_HEADER::Size) {
            const qint64 length =
                HISLIP_MESSAGE_HEADER::Size + qFromBigEndian<qint64>(received.constData() + 8);
            if (received.size() < length)
                break;
            interrupted += uchar(received.at(2)) == Hs::Interrupted;
            received.remove(0, int(length));
        }
        // Many more notes than the connection and the bound together hold.
        const qint64 held = heldInTheConnection();
        return held > 0
            && interrupted * HISLIP_MESSAGE_HEADER::Size
            > 2 * (held + ZOFlowControl::DefaultMaxUnsentBytes);
    };
    QTRY_VERIFY_WITH_TIMEOUT(notesPastTheConnection(), 120000);

    const auto flows = server.flows();
    QCOMPARE(int(flows.size()), 2);
    const QString over = overBounds(
        { flows.back() }, ZOFlowControl::DefaultMaxUnsentBytes + HISLIP_MESSAGE_HEADER::Size);
    QVERIFY2(over.isEmpty(), qPrintable(over));
}

void tst_ZOTcpSession_HiSLIP::heldMessageRunsAfterTheLastRelease_data()
{
    QTest::addColumn<bool>("waiter");

    // A's release and its next lock in one write: C's session looks again only after both.
    QTest::newRow("the holder locks again at once") << false;
    QTest::newRow("a waiting client takes the lock") << true;
}

// A holds the exclusive lock and C's query waits for it. The lock is let go and taken again
// before C's session looks (by A, locking per job, or by B, waiting for it), then let go for
// good: C's query runs then, every round.
void tst_ZOTcpSession_HiSLIP::heldMessageRunsAfterTheLastRelease()
{
    QFETCH(bool, waiter);

    CountingHeldService server(m_parser.get());
    QCOMPARE(server.start(), 0);
    QTcpSocket aSync, aAsync, bSync, bAsync, cSync;
    quint32 a = 0, b = 0;
    QVERIFY(hislipInitialize(aSync, server.port(), false, &a));
    QVERIFY(hislipAsyncInitialize(aAsync, server.port(), a));
    QVERIFY(hislipInitialize(bSync, server.port(), false, &b));
    QVERIFY(hislipAsyncInitialize(bAsync, server.port(), b));
    QVERIFY(hislipInitialize(cSync, server.port()));
    const auto lockResult = [](QTcpSocket &async) {
        const HislipMessage response = hislipMessage(async);
        return response.type == Hs::AsyncLockResponse ? response.control : -1;
    };

    quint32 id = 0xFFFFFF00u;
    for (int round = 0; round < 30; ++round) {
        const QByteArray row = "round " + QByteArray::number(round);
        aAsync.write(exclusiveLock(0));
        QCOMPARE(lockResult(aAsync), 1);
        if (waiter)
            bAsync.write(exclusiveLock(60000));
        const int held = server.held.load();
        // RMT-delivered: C has read the answer of the round before.
        cSync.write(HISLIP_MESSAGE_HEADER::encode(Hs::DataEnd, round > 0, id += 2, "*IDN?\n"));
        QTRY_VERIFY_WITH_TIMEOUT(server.held.load() > held, 30000);
        if (waiter) {
            aAsync.write(lockRelease());
            QCOMPARE(lockResult(aAsync), 1);
            QCOMPARE(lockResult(bAsync), 1);
            bAsync.write(lockRelease());
            QCOMPARE(lockResult(bAsync), 1);
        } else {
            aAsync.write(lockRelease() + exclusiveLock(0));
            QCOMPARE(lockResult(aAsync), 1);
            QCOMPARE(lockResult(aAsync), 1);
            aAsync.write(lockRelease());
            QCOMPARE(lockResult(aAsync), 1);
        }
        const HislipMessage answer = hislipMessage(cSync);
        QVERIFY2(answer.type == Hs::DataEnd && answer.parameter == id, row.constData());
        QCOMPARE(answer.payload, Identity);
    }
}

QTEST_GUILESS_MAIN(tst_ZOTcpSession_HiSLIP)
#include "tst_ZOTcpSession_HiSLIP.moc"
