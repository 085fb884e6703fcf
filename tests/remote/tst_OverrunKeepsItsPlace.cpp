#include "remote/ZO4882Parser.h"
#include "remote/ZOFlowControl.h"
#include "remote/ZOHislipDelegate.h"
#include "remote/ZOSystErrCue.h"
#include "tests/remote/support/FakePreferences.h"
#include "tests/remote/support/HeldBackClients.h"
#include "tests/remote/support/RecordingResponder.h"
#include "tests/remote/support/StandardTestDictionary.h"
#include "tests/remote/support/TcpQueues.h"
#include "tests/remote/support/WireClient.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>

using zo4882::HISLIP_MESSAGE_HEADER;
using zo4882::ZO4882Parser;
using zo4882::ZOFlowControl;
using Hs = zo4882::ZOHislipDelegate;

namespace {

// A message longer than the input after the messages in before ("*ESE 1;", 6000 blanks,
// ";*ESE 2"), as the client sends them in one write: the VXI-11 client in two device_writes
// (the second refused, as a VISA write ends there), the HiSLIP client in two Data messages.
QByteArray overlongAfter(const WireClient &client, const QByteArray &before)
{
    const QByteArray head = before + "*ESE 1;" + QByteArray(3000, ' ');
    const QByteArray tail = QByteArray(3000, ' ') + ";*ESE 2\n";
    switch (client.wire) {
    case Wire::Raw:
        return head + tail;
    case Wire::Telnet:
        return QByteArray(head + tail).replace("\n", "\r\n");
    case Wire::HislipSync:
        return HISLIP_MESSAGE_HEADER::encode(Hs::Data, 0, 1, head)
            + HISLIP_MESSAGE_HEADER::encode(Hs::DataEnd, 0, 1, tail);
    case Wire::Vxi11Core:
        return deviceWriteCall(quint32(client.lid), head, false)
            + deviceWriteCall(quint32(client.lid), tail, false);
    default:
        return {};
    }
}

} // namespace

// The -363 of a message refused on receipt (longer than the input) keeps the message's place
// among the client's messages: what came before it runs first, whatever it does to the error
// queue, however long the parser is busy meanwhile. That place counts in the session's flow
// control as a message does.
class tst_OverrunKeepsItsPlace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void clearBeforeTheRefusalLeavesItsError_data();
    void clearBeforeTheRefusalLeavesItsError();
    void floodOfRefusalsIsHeldBack_data();
    void floodOfRefusalsIsHeldBack();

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
    QTest::addColumn<Wire>("wire");
    QTest::newRow("raw socket") << Wire::Raw;
    QTest::newRow("telnet") << Wire::Telnet;
    QTest::newRow("HiSLIP") << Wire::HislipSync;
    QTest::newRow("VXI-11") << Wire::Vxi11Core;
}

// "*CLS" and an overlong message in one write while the parser is held (by another client's
// work): once it runs, SYST:ERR? answers the refusal's -363, then nothing.
void tst_OverrunKeepsItsPlace::clearBeforeTheRefusalLeavesItsError()
{
    QFETCH(Wire, wire);
    const Served served = serve(wire, m_parser.get());
    QCOMPARE(served.service->start(), 0);
    WireClient client(wire);
    QVERIFY(client.open(served.service->port()));

    m_parser->hold();
    client.connection.write(overlongAfter(client, wire == Wire::Telnet ? "*CLS\r\n" : "*CLS\n"));
    // The session has taken the refusal: its place waits behind the "*CLS" (or, where it went
    // ahead of it, its error is queued already).
    QTRY_VERIFY_WITH_TIMEOUT(
        m_parser->pendingCount() >= 2 || !zo4882::s_systErrCue.isEmpty(), 30000);
    m_parser->serve();

    QCOMPARE(query("SYST:ERR?"), QByteArray("-363,\"Input buffer overrun\"\n"));
    QCOMPARE(query("SYST:ERR?"), QByteArray("+0,\"No error\"\n"));
}

void tst_OverrunKeepsItsPlace::floodOfRefusalsIsHeldBack_data()
{
    clearBeforeTheRefusalLeavesItsError_data();
}

// A client sends overlong messages (2.4 MB of them) while the parser is held: the session
// stops reading once the places of its refusals reach its bound of messages, as it does for
// messages, and the parser holds no more than that bound meanwhile.
void tst_OverrunKeepsItsPlace::floodOfRefusalsIsHeldBack()
{
    QFETCH(Wire, wire);
    const Served served = serve(wire, m_parser.get());
    QCOMPARE(served.service->start(), 0);
    const quint16 port = served.service->port();
    WireClient client(wire);
    QVERIFY(client.open(port));

    m_parser->hold();
    client.connection.write(overlongAfter(client, {}).repeated(400));
    // Events: the session's bound is reached (it stops reading there), or the parser holds more.
    const auto bound = [&] {
        for (const auto &flow : served.flows()) {
            if (flow->room() == 0)
                return true;
        }
        return false;
    };
    const int most = ZOFlowControl::DefaultMaxMessages;
    QTRY_VERIFY_WITH_TIMEOUT(bound() || m_parser->pendingCount() > most, 60000);
    QVERIFY2(
        m_parser->pendingCount() <= most, qPrintable(QString::number(m_parser->pendingCount())));
    // The client's messages wait unread in its connection, and the parser's queue stays put.
    QTRY_VERIFY_WITH_TIMEOUT(tcpQueues(port, client.connection.localPort()).receive > 0, 60000);
    QCOMPARE(m_parser->pendingCount(), most);
    for (const auto &flow : served.flows())
        QVERIFY2(flow->queuedPeak() <= most, qPrintable(QString::number(flow->queuedPeak())));
}

QTEST_GUILESS_MAIN(tst_OverrunKeepsItsPlace)
#include "tst_OverrunKeepsItsPlace.moc"
