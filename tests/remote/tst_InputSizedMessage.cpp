#include "remote/StatusRegisters.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZOHislipDelegate.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOVxi11CoreDelegate.h"
#include "tests/remote/support/ErrorEntries.h"
#include "tests/remote/support/FakePreferences.h"
#include "tests/remote/support/HeldBackClients.h"
#include "tests/remote/support/StandardTestDictionary.h"
#include "tests/remote/support/WireClient.h"
#include "tests/support/ReadUntil.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>

using zo4882::HISLIP_MESSAGE_HEADER;
using zo4882::ZO4882Parser;
using zo4882::ZOVxi11CoreDelegate;
using Hs = zo4882::ZOHislipDelegate;

namespace {

// "*ESE", blanks and "4", of size bytes with the line end given.
QByteArray eseMessage(int size, const QByteArray &lineEnd = {})
{
    return "*ESE" + QByteArray(size - 5 - lineEnd.size(), ' ') + '4' + lineEnd;
}

// What the client learnt from the transport while it sent: VXI-11's write replies that were
// not 0, HiSLIP's Error messages ("error N").
using Notes = QStringList;

// Sends the message as the wire's clients do: the byte streams as they are; VXI-11 in
// device_writes of the pieces, the last with END; HiSLIP in Data messages, the last DataEnd.
void send(WireClient &client, const QByteArrayList &pieces, Notes *notes)
{
    for (int i = 0; i < pieces.size(); ++i) {
        const bool last = i == pieces.size() - 1;
        switch (client.wire) {
        case Wire::HislipSync:
            client.connection.write(
                HISLIP_MESSAGE_HEADER::encode(last ? Hs::DataEnd : Hs::Data, 0, 1, pieces[i]));
            break;
        case Wire::Vxi11Core: {
            client.connection.write(deviceWriteCall(quint32(client.lid), pieces[i], last));
            const quint32 error = word(rpcReply(client.connection), 0);
            if (error != 0)
                *notes << QStringLiteral("write %1").arg(error);
            break;
        }
        default:
            client.connection.write(pieces[i]);
            break;
        }
    }
}

// The answer to a query sent behind the message on the same connection: what ran of it has run
// then. HiSLIP's Error messages before it go to *notes.
QByteArray query(WireClient &client, const QByteArray &text, Notes *notes)
{
    switch (client.wire) {
    case Wire::HislipSync: {
        client.connection.write(HISLIP_MESSAGE_HEADER::encode(Hs::DataEnd, 0, 3, text));
        for (;;) {
            const HislipMessage message = hislipMessage(client.connection);
            if (message.type == Hs::DataEnd || message.type < 0)
                return message.payload;
            if (message.type == Hs::Error)
                *notes << QStringLiteral("error %1").arg(message.control);
        }
    }
    case Wire::Vxi11Core: {
        client.connection.write(deviceWriteCall(quint32(client.lid), text, true));
        if (word(rpcReply(client.connection), 0) != 0)
            return "write refused";
        QByteArray args;
        zostd::rpc::XdrWriter(&args)
            .u32(quint32(client.lid))
            .u32(100)
            .u32(5000)
            .u32(0)
            .u32(0)
            .u32(0);
        client.connection.write(
            rpcCall(ZOVxi11CoreDelegate::Program, ZOVxi11CoreDelegate::Version, 12, args));
        const QByteArray read = rpcReply(client.connection);
        return word(read, 0) == 0 ? read.mid(12, int(word(read, 2))) : "read refused";
    }
    default:
        client.connection.write(text + '\n');
        return readUntil(client.connection, "\n");
    }
}

} // namespace

// The longest message each transport's input takes runs whole, whatever unit it holds; one
// byte more runs nothing and is refused as the input refuses any longer message. The messages
// go as the clients send them, each on a connection of its own to the transport's service.
class tst_InputSizedMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void longestMessageRunsAndOneMoreByteIsRefused_data();
    void longestMessageRunsAndOneMoreByteIsRefused();

private:
    FakePreferences m_preferences;
    std::unique_ptr<ZO4882Parser> m_parser;
};

void tst_InputSizedMessage::init()
{
    zo4882::init4882();
    zo4882::s_systErrCue.clear();
    m_parser = std::make_unique<ZO4882Parser>(standardtest::dictionary(), zo4882::NODE_SOURCE);
}

void tst_InputSizedMessage::cleanup()
{
    m_parser.reset();
    QCoreApplication::sendPostedEvents();
    zo4882::s_systErrCue.clear();
    zo4882::init4882();
}

void tst_InputSizedMessage::longestMessageRunsAndOneMoreByteIsRefused_data()
{
    QTest::addColumn<Wire>("wire");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArray>("answer"); // to *ESE?
    QTest::addColumn<QStringList>("errors"); // "code interface"
    QTest::addColumn<Notes>("notes");

    const QByteArray ran = "+4\n";
    const QByteArray refused = "+0\n";
    const Notes none;

    // The byte streams hold 4096 bytes: the message and its newline.
    QTest::newRow("raw socket: 4096 bytes, the newline last")
        << Wire::Raw << QByteArrayList { eseMessage(4096, "\n") } << ran << QStringList() << none;
    QTest::newRow("raw socket: 4097 bytes, the newline last")
        << Wire::Raw << QByteArrayList { eseMessage(4097, "\n") } << refused
        << QStringList { "-363 1" } << none;

    // The END takes no byte: 4096 bytes of text.
    const QByteArray full = eseMessage(4096);
    const QByteArray over = eseMessage(4097);
    QTest::newRow("VXI-11: 4096 bytes and END")
        << Wire::Vxi11Core << QByteArrayList { full } << ran << QStringList() << none;
    QTest::newRow("VXI-11: 4096 bytes, the newline last, and END")
        << Wire::Vxi11Core << QByteArrayList { eseMessage(4096, "\n") } << ran << QStringList()
        << none;
    // A client writes at most the link's receive size a call: the call that passes it is
    // refused (a VISA write fails there).
    QTest::newRow("VXI-11: 4097 bytes in writes of the receive size")
        << Wire::Vxi11Core << QByteArrayList { over.left(4096), over.mid(4096) } << refused
        << QStringList { "-363 3" } << Notes { "write 5" };
    QTest::newRow("VXI-11: 4097 bytes in one write")
        << Wire::Vxi11Core << QByteArrayList { over } << refused << QStringList()
        << Notes { "write 5" };

    QTest::newRow("HiSLIP: 4096 bytes in DataEnd")
        << Wire::HislipSync << QByteArrayList { full } << ran << QStringList() << none;
    QTest::newRow("HiSLIP: 4096 bytes in Data and DataEnd")
        << Wire::HislipSync << QByteArrayList { full.left(2048), full.mid(2048) } << ran
        << QStringList() << none;
    QTest::newRow("HiSLIP: 4096 bytes, the newline last, in DataEnd")
        << Wire::HislipSync << QByteArrayList { eseMessage(4096, "\n") } << ran << QStringList()
        << none;
    QTest::newRow("HiSLIP: 4097 bytes in messages of the maximum size")
        << Wire::HislipSync << QByteArrayList { over.left(4096), over.mid(4096) } << refused
        << QStringList { "-363 4" } << none;
    // Past the maximum message size the server announced: its payload is not read.
    QTest::newRow("HiSLIP: 4097 bytes in one DataEnd")
        << Wire::HislipSync << QByteArrayList { over } << refused << QStringList { "-363 4" }
        << Notes { QStringLiteral("error %1").arg(Hs::ErrorTooLarge) };
}

void tst_InputSizedMessage::longestMessageRunsAndOneMoreByteIsRefused()
{
    QFETCH(Wire, wire);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, errors);
    QFETCH(Notes, notes);

    const Served served = serve(wire, m_parser.get());
    QCOMPARE(served.service->start(), 0);
    WireClient client(wire);
    QVERIFY(client.open(served.service->port()));

    Notes noted;
    send(client, pieces, &noted);
    QCOMPARE(query(client, "*ESE?", &noted), answer);
    QCOMPARE(takeErrorEntries(), errors);
    QCOMPARE(noted, notes);
}

QTEST_GUILESS_MAIN(tst_InputSizedMessage)
#include "tst_InputSizedMessage.moc"
