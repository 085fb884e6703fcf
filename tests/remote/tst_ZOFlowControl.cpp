#include "remote/ZO4882Parser.h"
#include "remote/ZOFlowControl.h"
#include "remote/ZOHislipDelegate.h"
#include "remote/ZOPortmapper.h"
#include "remote/ZORpc.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOTcpService_HiSLIP.h"
#include "remote/ZOTcpService_ScpiRaw.h"
#include "remote/ZOTcpService_ScpiTelnet.h"
#include "remote/ZOTcpSession_Vxi11Async.h"
#include "remote/ZOTcpSession_Vxi11Core.h"
#include "remote/ZOVxi11CoreDelegate.h"
#include "tests/remote/support/FakePreferences.h"
#include "tests/remote/support/HeldBackClients.h"
#include "tests/remote/support/ParserTestDictionary.h"
#include "tests/remote/support/TcpQueues.h"
#include "tests/remote/support/WireClient.h"

#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using zo4882::HISLIP_MESSAGE_HEADER;
using zo4882::ZO4882Parser;
using zo4882::ZOFlowControl;
using zo4882::ZOVxi11CoreDelegate;
using zostd::rpc::XdrWriter;
using Hs = zo4882::ZOHislipDelegate;

namespace {

const QByteArray Identity = "ZO,TEST,0,1.0\n";

// Every service the instrument offers over TCP.
enum class Protocol { Raw, Telnet, HislipSync, HislipAsync, Vxi11Core, Vxi11Abort, Portmapper };

class TelnetPreferences : public FakePreferences
{
public:
    QString getTelnetWelcomeMessage() const override { return QStringLiteral("Welcome"); }
    QString getTelnetPrompt() const override { return QStringLiteral("SCPI>"); }
};

// A started service that keeps the flow control of every session it makes.
struct Served
{
    std::unique_ptr<zostd::ZOTcpService> service;
    std::function<std::vector<std::shared_ptr<ZOFlowControl>>()> flows;
};

template <typename Service, typename... Args> Served serve(Args &&...args)
{
    auto service = std::make_unique<FlowRecordingService<Service>>(std::forward<Args>(args)...);
    auto *recording = service.get();
    return { std::move(service), [recording] {
                return recording->flows();
            } };
}

Served serve(Protocol protocol, ZO4882Parser *parser)
{
    const QHostAddress local = QHostAddress::LocalHost;
    switch (protocol) {
    case Protocol::Raw:
        return serve<zo4882::ZOTcpService_ScpiRaw>(0, parser, local);
    case Protocol::Telnet:
        return serve<zo4882::ZOTcpService_ScpiTelnet>(0, parser, local);
    case Protocol::HislipSync:
    case Protocol::HislipAsync:
        return serve<zo4882::ZOTcpService_HiSLIP>(0, parser, local);
    case Protocol::Vxi11Core:
        return serve<zo4882::ZOTcpService_Vxi11Core>(0, parser, local, 0);
    case Protocol::Vxi11Abort:
        return serve<zo4882::ZOTcpService_Vxi11Async>(0, local);
    case Protocol::Portmapper:
        return serve<zostd::ZOTcpService_Pmap>(0, local);
    }
    return {};
}

// The next HiSLIP message: its type and payload; type -1 when none came.
QPair<int, QByteArray> hislipMessage(QTcpSocket &socket)
{
    if (!waitFor(socket, HISLIP_MESSAGE_HEADER::Size))
        return { -1, {} };
    const QByteArray header = socket.peek(HISLIP_MESSAGE_HEADER::Size);
    const qint64 length = qFromBigEndian<quint64>(header.constData() + 8);
    if (!waitFor(socket, HISLIP_MESSAGE_HEADER::Size + length))
        return { -1, {} };
    socket.read(HISLIP_MESSAGE_HEADER::Size);
    return { uchar(header[2]), socket.read(length) };
}

// The result words of the next RPC reply (after its accept status); empty when none came.
QByteArray rpcReply(QTcpSocket &socket)
{
    if (!waitFor(socket, 4))
        return {};
    const qint64 length = qFromBigEndian<quint32>(socket.peek(4).constData()) & 0x7FFFFFFF;
    if (!waitFor(socket, 4 + length))
        return {};
    return socket.read(4 + length).mid(4 + 24);
}

quint32 word(const QByteArray &words, int i)
{
    return words.size() >= 4 * (i + 1) ? qFromBigEndian<quint32>(words.constData() + 4 * i)
                                       : 0xFFFFFFFFu;
}

// A client of one protocol: its connection (for the asynchronous HiSLIP channel, with the
// synchronous one it belongs to) and the link a VXI-11 core client made.
struct Client
{
    Protocol protocol;
    QTcpSocket connection;
    QTcpSocket sync; // HiSLIP's synchronous connection, for an asynchronous client
    qint32 lid = 0;

    explicit Client(Protocol p)
        : protocol(p)
    { }

    // Connects and does what the protocol needs first; false when that failed.
    bool open(quint16 port)
    {
        if (protocol == Protocol::HislipAsync) {
            if (!initialize(sync, port))
                return false;
            connection.connectToHost(QHostAddress::LocalHost, port);
            if (!connection.waitForConnected(5000))
                return false;
            connection.write(HISLIP_MESSAGE_HEADER::encode(Hs::AsyncInitialize, 0, m_session));
            return hislipMessage(connection).first == Hs::AsyncInitializeResponse;
        }
        if (protocol == Protocol::HislipSync)
            return initialize(connection, port);
        connection.connectToHost(QHostAddress::LocalHost, port);
        if (!connection.waitForConnected(5000))
            return false;
        if (protocol == Protocol::Vxi11Core) {
            QByteArray args;
            XdrWriter(&args).u32(1).u32(0).u32(0).opaque("inst0", 5);
            connection.write(
                rpcCall(ZOVxi11CoreDelegate::Program, ZOVxi11CoreDelegate::Version, 10, args));
            const QByteArray words = rpcReply(connection);
            lid = qint32(word(words, 1));
            return word(words, 0) == 0;
        }
        return true;
    }

    // One request that the service answers.
    QByteArray request() const
    {
        QByteArray args;
        switch (protocol) {
        case Protocol::Raw:
            return "*IDN?\n";
        case Protocol::Telnet:
            return "*IDN?\r\n";
        case Protocol::HislipSync:
            return HISLIP_MESSAGE_HEADER::encode(Hs::DataEnd, 0, 0, "*IDN?\n");
        case Protocol::HislipAsync:
            return HISLIP_MESSAGE_HEADER::encode(Hs::AsyncStatusQuery, 0, 0);
        case Protocol::Vxi11Core: // device_readstb
            XdrWriter(&args).u32(quint32(lid)).u32(0).u32(1000).u32(1000);
            return rpcCall(ZOVxi11CoreDelegate::Program, ZOVxi11CoreDelegate::Version, 13, args);
        case Protocol::Vxi11Abort: // device_abort of a link that does not exist
            XdrWriter(&args).u32(0x7777);
            return rpcCall(zo4882::ZOTcpSession_Vxi11Async::Program, 1, 1, args);
        case Protocol::Portmapper: // GETPORT of the VXI-11 core channel over TCP
            XdrWriter(&args).u32(ZOVxi11CoreDelegate::Program).u32(1).u32(6).u32(0);
            return rpcCall(zostd::pmap::Program, 2, 3, args);
        }
        return {};
    }

    // Sends one request and reads its answer: true when it is the expected one.
    bool answered()
    {
        connection.write(request());
        switch (protocol) {
        case Protocol::Raw:
        case Protocol::Telnet: {
            QElapsedTimer clock;
            clock.start();
            QByteArray got;
            while (!got.contains(Identity) && clock.elapsed() < 30000) {
                connection.waitForReadyRead(100);
                got += connection.readAll();
            }
            return got.contains(Identity);
        }
        case Protocol::HislipSync: {
            const auto message = hislipMessage(connection);
            return message.first == Hs::DataEnd && message.second == Identity;
        }
        case Protocol::HislipAsync:
            return hislipMessage(connection).first == Hs::AsyncStatusResponse;
        case Protocol::Vxi11Core:
            return rpcReply(connection).size() == 8;
        case Protocol::Vxi11Abort:
            return word(rpcReply(connection), 0) == 4;
        case Protocol::Portmapper:
            return word(rpcReply(connection), 0) == 4510;
        }
        return false;
    }

private:
    // A synchronous HiSLIP connection in overlapped mode: every answer is sent whole.
    bool initialize(QTcpSocket &socket, quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return false;
        socket.write(HISLIP_MESSAGE_HEADER::encode(Hs::Initialize, 0, 0x01000000u | 0x5454));
        if (!waitFor(socket, HISLIP_MESSAGE_HEADER::Size))
            return false;
        const QByteArray header = socket.peek(HISLIP_MESSAGE_HEADER::Size);
        if (hislipMessage(socket).first != Hs::InitializeResponse)
            return false;
        m_session = qFromBigEndian<quint32>(header.constData() + 4) & 0xFFFF;
        socket.write(HISLIP_MESSAGE_HEADER::encode(Hs::DeviceClearComplete, 1, 0));
        return hislipMessage(socket).first == Hs::DeviceClearAcknowledge;
    }

    quint32 m_session = 0;
};

} // namespace

Q_DECLARE_METATYPE(Protocol)

// The flow control every TCP session keeps, through each service: what a client that sends
// without reading gets, what its session holds meanwhile, and what other clients get.
class tst_ZOFlowControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void clientNotReadingIsHeldBack_data();
    void clientNotReadingIsHeldBack();

private:
    TelnetPreferences m_preferences;
    std::unique_ptr<ZO4882Parser> m_parser;
};

void tst_ZOFlowControl::init()
{
    zo4882::s_systErrCue.clear();
    parsertest::log().clear();
    m_parser = std::make_unique<ZO4882Parser>(parsertest::dictionary(), zo4882::NODE_SOURCE);
}

void tst_ZOFlowControl::cleanup()
{
    m_parser.reset();
    QCoreApplication::sendPostedEvents();
    zo4882::s_systErrCue.clear();
}

void tst_ZOFlowControl::clientNotReadingIsHeldBack_data()
{
    QTest::addColumn<Protocol>("protocol");
    // Requests sent: their replies far exceed the kernel's buffers on the way (on the loopback
    // the sending side's grows past a megabyte), whose size is in replies below.
    QTest::addColumn<int>("requests");
    // What the session may hold beyond the bound: the replies to what it took after it last
    // found its unsent bytes within the bound. An RPC session takes one call at a time; the
    // HiSLIP asynchronous one answers every status query of a read (16 bytes for each 16);
    // the sessions that post messages get the answers to what one pass posted (a pass reads
    // at most the socket's and the session's buffers) in the parser's time, after it.
    QTest::addColumn<int>("slack");

    const int answers = 16384;
    QTest::newRow("raw socket") << Protocol::Raw << 400000 << answers; // 14-byte answers
    QTest::newRow("telnet") << Protocol::Telnet << 400000 << answers; // 20 with the prompt
    QTest::newRow("HiSLIP synchronous") << Protocol::HislipSync << 200000 << answers; // 30
    QTest::newRow("HiSLIP asynchronous") << Protocol::HislipAsync << 400000 << 8192;
    QTest::newRow("VXI-11 core") << Protocol::Vxi11Core << 200000 << 64; // 36
    QTest::newRow("VXI-11 abort") << Protocol::Vxi11Abort << 200000 << 64; // 32
    QTest::newRow("portmapper") << Protocol::Portmapper << 200000 << 64; // 32
}

// A client sends requests and never reads the replies: its session stops reading once its
// unsent replies pass the bound (the client's requests stay unread in the connection), holds
// no more than the bound meanwhile, and another client of the service is answered.
void tst_ZOFlowControl::clientNotReadingIsHeldBack()
{
    QFETCH(Protocol, protocol);
    QFETCH(int, requests);
    QFETCH(int, slack);

    const Served served = serve(protocol, m_parser.get());
    QCOMPARE(served.service->start(), 0);
    const quint16 port = served.service->port();

    Client hog(protocol);
    QVERIFY(hog.open(port));
    hog.connection.setReadBufferSize(4096);
    hog.connection.write(hog.request().repeated(requests));

    // An event, not a time: the session found its unsent replies past the bound and stopped
    // reading, with requests of the client waiting unread.
    const auto held = [&] {
        const auto flows = served.flows();
        const bool stopped = std::any_of(flows.begin(), flows.end(), [](const auto &flow) {
            return flow->unsentHolds() > 0;
        });
        return stopped && tcpQueues(port, hog.connection.localPort()).receive > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(held(), 60000);

    Client other(protocol);
    QVERIFY(other.open(port));
    QVERIFY(other.answered());

    for (const auto &flow : served.flows()) {
        QVERIFY2(flow->unsentPeak() <= ZOFlowControl::DefaultMaxUnsentBytes + slack,
            qPrintable(QString::number(flow->unsentPeak())));
        QVERIFY2(flow->queuedPeak() <= ZOFlowControl::DefaultMaxMessages,
            qPrintable(QString::number(flow->queuedPeak())));
    }
}

QTEST_GUILESS_MAIN(tst_ZOFlowControl)
#include "tst_ZOFlowControl.moc"
