#include "remote/ZO4882Parser.h"
#include "remote/ZOHislipDelegate.h"
#include "remote/ZORpc.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOTcpService_HiSLIP.h"
#include "remote/ZOTcpService_ScpiRaw.h"
#include "remote/ZOTcpService_ScpiTelnet.h"
#include "remote/ZOTcpSession_Vxi11Core.h"
#include "tests/remote/support/FakePreferences.h"
#include "tests/remote/support/RecordingResponder.h"
#include "tests/remote/support/StandardTestDictionary.h"
#include "tests/remote/support/WireClient.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>

using zo4882::HISLIP_MESSAGE_HEADER;
using zo4882::ZO4882Parser;
using zo4882::ZOVxi11CoreDelegate;
using zostd::rpc::XdrWriter;
using Hs = zo4882::ZOHislipDelegate;

namespace {

enum class Protocol { Raw, Telnet, Hislip, Vxi11 };

std::unique_ptr<zostd::ZOTcpService> serve(Protocol protocol, ZO4882Parser *parser)
{
    const QHostAddress local = QHostAddress::LocalHost;
    switch (protocol) {
    case Protocol::Raw:
        return std::make_unique<zo4882::ZOTcpService_ScpiRaw>(0, parser, local);
    case Protocol::Telnet:
        return std::make_unique<zo4882::ZOTcpService_ScpiTelnet>(0, parser, local);
    case Protocol::Hislip:
        return std::make_unique<zo4882::ZOTcpService_HiSLIP>(0, parser, local);
    case Protocol::Vxi11:
        return std::make_unique<zo4882::ZOTcpService_Vxi11Core>(0, parser, local, 0);
    }
    return {};
}

QByteArray deviceWrite(quint32 lid, const QByteArray &data, bool end)
{
    QByteArray args;
    XdrWriter(&args)
        .u32(lid)
        .u32(1000)
        .u32(1000)
        .u32(end ? ZOVxi11CoreDelegate::FlagEnd : 0)
        .opaque(data.constData(), data.size());
    return rpcCall(ZOVxi11CoreDelegate::Program, ZOVxi11CoreDelegate::Version, 11, args);
}

// A client connected and ready to send program messages: for HiSLIP with its synchronous
// connection initialized, for VXI-11 with a link (lid).
struct Client
{
    QTcpSocket socket;
    quint32 lid = 0;

    bool open(Protocol protocol, quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return false;
        if (protocol == Protocol::Hislip) {
            socket.write(HISLIP_MESSAGE_HEADER::encode(Hs::Initialize, 0, 0x01000000u | 0x5454));
            return waitFor(socket, HISLIP_MESSAGE_HEADER::Size)
                && socket.read(HISLIP_MESSAGE_HEADER::Size).at(2) == Hs::InitializeResponse;
        }
        if (protocol == Protocol::Vxi11) {
            QByteArray args;
            XdrWriter(&args).u32(1).u32(0).u32(0).opaque("inst0", 5);
            socket.write(
                rpcCall(ZOVxi11CoreDelegate::Program, ZOVxi11CoreDelegate::Version, 10, args));
            // Mark, transaction id, reply, accepted, verifier (two words), success; then error,
            // link id, abort port and receive size.
            if (!waitFor(socket, 4 * 11))
                return false;
            const QByteArray reply = socket.read(4 * 11);
            lid = qFromBigEndian<quint32>(reply.constData() + 32);
            return qFromBigEndian<quint32>(reply.constData() + 28) == 0;
        }
        return true;
    }
};

// "*CLS", then a message longer than the input, as the protocol's client sends them in one
// write: the VXI-11 client in device_writes of the receive size (the second one refused, as a
// VISA write ends there), the HiSLIP client in Data messages of the largest size.
QByteArray clearThenOverlong(Protocol protocol, quint32 lid)
{
    const QByteArray head = "*ESE 1;" + QByteArray(3000, ' ');
    const QByteArray tail = QByteArray(3000, ' ') + ";*ESE 2";
    switch (protocol) {
    case Protocol::Raw:
        return "*CLS\n" + head + tail + "\n";
    case Protocol::Telnet:
        return "*CLS\r\n" + head + tail + "\r\n";
    case Protocol::Hislip:
        return HISLIP_MESSAGE_HEADER::encode(Hs::Data, 0, 1, "*CLS\n" + head)
            + HISLIP_MESSAGE_HEADER::encode(Hs::DataEnd, 0, 1, tail + "\n");
    case Protocol::Vxi11:
        return deviceWrite(lid, "*CLS\n" + head, false) + deviceWrite(lid, tail, false);
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Protocol)

// The -363 of a message refused on receipt (longer than the input) keeps the message's place
// among the client's messages: what came before it runs first, whatever it does to the error
// queue, however long the parser is busy meanwhile.
class tst_OverrunKeepsItsPlace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void clearBeforeTheRefusalLeavesItsError_data();
    void clearBeforeTheRefusalLeavesItsError();

private:
    // The answer to a query posted behind everything posted so far (as from the panel).
    QByteArray query(const QByteArray &text);

    FakePreferences m_preferences;
    std::unique_ptr<ZO4882Parser> m_parser;
};

void tst_OverrunKeepsItsPlace::init()
{
    zo4882::s_systErrCue.clear();
    m_parser = std::make_unique<ZO4882Parser>(standardtest::dictionary(), zo4882::NODE_SOURCE);
}

void tst_OverrunKeepsItsPlace::cleanup()
{
    m_parser.reset();
    QCoreApplication::sendPostedEvents();
    zo4882::s_systErrCue.clear();
}

QByteArray tst_OverrunKeepsItsPlace::query(const QByteArray &text)
{
    RecordingResponder responder;
    QByteArray message = text + '\n';
    m_parser->postReceived(
        message.data(), message.size(), false, zo4882::INTF_PANEL, 0, nullptr, &responder);
    const bool answered = QTest::qWaitFor(
        [&] {
            return !responder.answers.isEmpty();
        },
        10000);
    return answered ? responder.answers.first() : QByteArray("no answer");
}

void tst_OverrunKeepsItsPlace::clearBeforeTheRefusalLeavesItsError_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("raw socket") << Protocol::Raw;
    QTest::newRow("telnet") << Protocol::Telnet;
    QTest::newRow("HiSLIP") << Protocol::Hislip;
    QTest::newRow("VXI-11") << Protocol::Vxi11;
}

// "*CLS" and an overlong message in one write while the parser is held (by another client's
// work): once it runs, SYST:ERR? answers the refusal's -363, then nothing.
void tst_OverrunKeepsItsPlace::clearBeforeTheRefusalLeavesItsError()
{
    QFETCH(Protocol, protocol);
    const std::unique_ptr<zostd::ZOTcpService> service = serve(protocol, m_parser.get());
    QCOMPARE(service->start(), 0);
    Client client;
    QVERIFY(client.open(protocol, service->port()));

    m_parser->hold();
    client.socket.write(clearThenOverlong(protocol, client.lid));
    // The session has taken the refusal: its place waits behind the "*CLS" (or, where it went
    // ahead of it, its error is queued already).
    QTRY_VERIFY_WITH_TIMEOUT(
        m_parser->pendingCount() >= 2 || !zo4882::s_systErrCue.isEmpty(), 30000);
    m_parser->serve();

    QCOMPARE(query("SYST:ERR?"), QByteArray("-363,\"Input buffer overrun\"\n"));
    QCOMPARE(query("SYST:ERR?"), QByteArray("+0,\"No error\"\n"));
}

QTEST_GUILESS_MAIN(tst_OverrunKeepsItsPlace)
#include "tst_OverrunKeepsItsPlace.moc"
