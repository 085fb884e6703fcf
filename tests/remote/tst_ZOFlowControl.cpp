#include "remote/ZO4882Parser.h"
#include "remote/ZOFlowControl.h"
#include "remote/ZOHislipDelegate.h"
#include "remote/ZOPortmapper.h"
#include "remote/ZORpc.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOTcpSession_Vxi11Async.h"
#include "remote/ZOVxi11CoreDelegate.h"
#include "tests/remote/support/FakePreferences.h"
#include "tests/remote/support/HeldBackClients.h"
#include "tests/remote/support/ParserTestDictionary.h"
#include "tests/remote/support/TcpQueues.h"
#include "tests/remote/support/WireClient.h"

#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>

using zo4882::HISLIP_MESSAGE_HEADER;
using zo4882::ZO4882Parser;
using zo4882::ZOFlowControl;
using zo4882::ZOVxi11CoreDelegate;
using zostd::rpc::XdrWriter;
using Hs = zo4882::ZOHislipDelegate;

namespace {

const QByteArray Identity = "ZO,TEST,0,1.0\n";

class TelnetPreferences : public FakePreferences
{
public:
    QString getTelnetWelcomeMessage() const override { return QStringLiteral("Welcome"); }
    QString getTelnetPrompt() const override { return QStringLiteral("SCPI>"); }
};

// One request of the client that the service answers.
QByteArray request(const WireClient &client)
{
    QByteArray args;
    switch (client.wire) {
    case Wire::Raw:
        return "*IDN?\n";
    case Wire::Telnet:
        return "*IDN?\r\n";
    case Wire::HislipSync:
        return HISLIP_MESSAGE_HEADER::encode(Hs::DataEnd, 0, 0, "*IDN?\n");
    case Wire::HislipAsync:
        return HISLIP_MESSAGE_HEADER::encode(Hs::AsyncStatusQuery, 0, 0);
    case Wire::Vxi11Core: // device_readstb
        XdrWriter(&args).u32(quint32(client.lid)).u32(0).u32(1000).u32(1000);
        return rpcCall(ZOVxi11CoreDelegate::Program, ZOVxi11CoreDelegate::Version, 13, args);
    case Wire::Vxi11Abort: // device_abort of a link that does not exist
        XdrWriter(&args).u32(0x7777);
        return rpcCall(zo4882::ZOTcpSession_Vxi11Async::Program, 1, 1, args);
    case Wire::Portmapper: // GETPORT of the VXI-11 core channel over TCP
        XdrWriter(&args).u32(ZOVxi11CoreDelegate::Program).u32(1).u32(6).u32(0);
        return rpcCall(zostd::pmap::Program, 2, 3, args);
    }
    return {};
}

// Sends one request and reads its answer: true when it is the expected one.
bool answered(WireClient &client)
{
    QTcpSocket &connection = client.connection;
    connection.write(request(client));
    switch (client.wire) {
    case Wire::Raw:
    case Wire::Telnet: {
        QElapsedTimer clock;
        clock.start();
        QByteArray got;
        while (!got.contains(Identity) && clock.elapsed() < 30000) {
            connection.waitForReadyRead(100);
            got += connection.readAll();
        }
        return got.contains(Identity);
    }
    case Wire::HislipSync: {
        const HislipMessage message = hislipMessage(connection);
        return message.type == Hs::DataEnd && message.payload == Identity;
    }
    case Wire::HislipAsync:
        return hislipMessage(connection).type == Hs::AsyncStatusResponse;
    case Wire::Vxi11Core:
        return rpcReply(connection).size() == 8;
    case Wire::Vxi11Abort:
        return word(rpcReply(connection), 0) == 4;
    case Wire::Portmapper:
        return word(rpcReply(connection), 0) == 4510;
    }
    return false;
}

} // namespace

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
    QTest::addColumn<Wire>("wire");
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
    QTest::newRow("raw socket") << Wire::Raw << 400000 << answers; // 14-byte answers
    QTest::newRow("telnet") << Wire::Telnet << 400000 << answers; // 20 with the prompt
    QTest::newRow("HiSLIP synchronous") << Wire::HislipSync << 200000 << answers; // 30
    QTest::newRow("HiSLIP asynchronous") << Wire::HislipAsync << 400000 << 8192;
    QTest::newRow("VXI-11 core") << Wire::Vxi11Core << 200000 << 64; // 36
    QTest::newRow("VXI-11 abort") << Wire::Vxi11Abort << 200000 << 64; // 32
    QTest::newRow("portmapper") << Wire::Portmapper << 200000 << 64; // 32
}

// A client sends requests and never reads the replies: its session stops reading once its
// unsent replies pass the bound (the client's requests stay unread in the connection), holds
// no more than the bound meanwhile, and another client of the service is answered.
void tst_ZOFlowControl::clientNotReadingIsHeldBack()
{
    QFETCH(Wire, wire);
    QFETCH(int, requests);
    QFETCH(int, slack);

    const Served served = serve(wire, m_parser.get());
    QCOMPARE(served.service->start(), 0);
    const quint16 port = served.service->port();

    WireClient hog(wire);
    QVERIFY(hog.open(port));
    hog.connection.setReadBufferSize(4096);
    hog.connection.write(request(hog).repeated(requests));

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

    WireClient other(wire);
    QVERIFY(other.open(port));
    QVERIFY(answered(other));

    for (const auto &flow : served.flows()) {
        QVERIFY2(flow->unsentPeak() <= ZOFlowControl::DefaultMaxUnsentBytes + slack,
            qPrintable(QString::number(flow->unsentPeak())));
        QVERIFY2(flow->queuedPeak() <= ZOFlowControl::DefaultMaxMessages,
            qPrintable(QString::number(flow->queuedPeak())));
    }
}

QTEST_GUILESS_MAIN(tst_ZOFlowControl)
#include "tst_ZOFlowControl.moc"
