#include "tests/remote/LineEchoService.h"

#include <QtTest>

#include <sys/socket.h>

#include <thread>

using Io = zostd::ZOTcpSession::Io;

Q_DECLARE_METATYPE(Decode)
Q_DECLARE_METATYPE(Io)

// One echo service started with the row's I/O and one client connected to it.
struct EchoLink
{
    explicit EchoLink(int bufferSize = 4096, Decode mode = Decode::AllLines)
        : service(&probe, bufferSize, mode)
    { }

    // Starts the service with the row's I/O and connects the client; false when either fails.
    bool open()
    {
        QFETCH_GLOBAL(Io, io);
        service.setIo(io);
        return service.start() == 0 && connectClient(client, service.port());
    }

    EchoProbe probe;
    LineEchoService service;
    QTcpSocket client; // declared last: closed before the service stops
};

// Frame decoding as a peer sees it: what it writes, what comes back, when the connection ends;
// every case once with the socket object doing the I/O and once with the session reading and
// writing the descriptor itself.
class tst_ZOTcpSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void manyFramesInOneWrite_data();
    void manyFramesInOneWrite();
    void partialFrameWaitsForItsEnd();
    void frameLargerThanBufferIsDropped();
    void negativeResultClosesAfterEarlierAnswers();
    void closeWaitsForUnsentAnswer();
    void halfClosedPeerGetsItsAnswer();
    void answerPostedFromAnotherThread();
    void directSendKeepsMessagesWhole();
    void clientDisconnectsMidAnswer();
};

void tst_ZOTcpSession::initTestCase_data()
{
    QTest::addColumn<Io>("io");
    QTest::newRow("socket object") << Io::Socket;
    QTest::newRow("own descriptor") << Io::Descriptor;
}

void tst_ZOTcpSession::manyFramesInOneWrite_data()
{
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<Decode>("mode");
    QTest::addColumn<int>("lines");

    // Each line is 8 bytes; 300 lines exceed the socket's own 1024-byte read buffer.
    QTest::newRow("roomy buffer") << 4096 << Decode::AllLines << 300;
    QTest::newRow("16-byte buffer") << 16 << Decode::AllLines << 300;
    QTest::newRow("buffer of exactly one line") << 8 << Decode::AllLines << 300;
    QTest::newRow("one line per call, roomy buffer") << 4096 << Decode::OneLine << 300;
    QTest::newRow("one line per call, 16-byte buffer") << 16 << Decode::OneLine << 300;
    QTest::newRow("one line per call, a few lines") << 4096 << Decode::OneLine << 3;
}

void tst_ZOTcpSession::manyFramesInOneWrite()
{
    QFETCH(int, bufferSize);
    QFETCH(Decode, mode);
    QFETCH(int, lines);

    EchoLink link(bufferSize, mode);
    QVERIFY(link.open());

    QByteArray sent;
    for (int i = 0; i < lines; ++i)
        sent += QByteArray("line") + QByteArray::number(i).rightJustified(3, '0') + '\n';
    link.client.write(sent);
    QVERIFY(link.client.waitForBytesWritten(30000));

    // Every line is answered although no further bytes arrive to wake the session.
    QCOMPARE(readBytes(link.client, sent.size()), sent);
    for (int len : link.probe.lens())
        QVERIFY(len <= bufferSize);
}

void tst_ZOTcpSession::partialFrameWaitsForItsEnd()
{
    EchoLink link;
    QVERIFY(link.open());

    link.client.write("hel");
    QVERIFY(link.client.waitForBytesWritten(30000));
    QTRY_COMPARE_WITH_TIMEOUT(link.probe.lens(), QVector<int> { 3 }, 30000);

    link.client.write("lo\nwor");
    QCOMPARE(readBytes(link.client, 6), QByteArray("hello\n"));
    link.client.write("ld\n");
    QCOMPARE(readBytes(link.client, 6), QByteArray("world\n"));
    QCOMPARE(link.client.bytesAvailable(), qint64(0));
}

void tst_ZOTcpSession::frameLargerThanBufferIsDropped()
{
    EchoLink link(16);
    QVERIFY(link.open());

    // Each full buffer the decoder keeps whole is dropped, so reading goes on: only the last
    // 8 of 40 bytes are left to complete a line. Without the drop no further byte is read.
    link.client.write(QByteArray(40, 'a'));
    QVERIFY(link.client.waitForBytesWritten(30000));
    link.client.write("\nping\n");
    QCOMPARE(readBytes(link.client, 14), QByteArray("aaaaaaaa\nping\n"));
    QCOMPARE(link.service.sessionCount(), 1);
    QCOMPARE(link.probe.closes.load(), 0);
}

void tst_ZOTcpSession::negativeResultClosesAfterEarlierAnswers()
{
    EchoLink link;
    QVERIFY(link.open());

    link.client.write("a\nclose\nb\n");
    QCOMPARE(readBytes(link.client, 100), QByteArray("a\n"));
    QTRY_COMPARE_WITH_TIMEOUT(link.client.state(), QAbstractSocket::UnconnectedState, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(link.probe.closes.load(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(link.service.sessionCount(), 0, 30000);
}

void tst_ZOTcpSession::closeWaitsForUnsentAnswer()
{
    EchoLink link;
    QVERIFY(link.open());

    // The answer is far larger than the socket takes at once: the close waits for its rest.
    constexpr int Size = 16000000;
    link.client.write("big " + QByteArray::number(Size) + "\nclose\nlate\n");
    const QByteArray got = readBytes(link.client, Size + 100, 30000);
    QCOMPARE(got.size(), Size + 1);
    QVERIFY(got.endsWith("x\n"));
    QTRY_COMPARE_WITH_TIMEOUT(link.client.state(), QAbstractSocket::UnconnectedState, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(link.probe.closes.load(), 1, 30000);
}

void tst_ZOTcpSession::halfClosedPeerGetsItsAnswer()
{
    QFETCH_GLOBAL(Io, io);
    if (io == Io::Socket)
        QSKIP("The socket object closes at the peer's end of input and drops what is unsent");
    EchoLink link;
    QVERIFY(link.open());

    // The peer ends its sending side at once and reads on: the answer still arrives whole.
    constexpr int Size = 16000000;
    link.client.write("big " + QByteArray::number(Size) + "\n");
    QVERIFY(link.client.waitForBytesWritten(30000));
    QCOMPARE(::shutdown(int(link.client.socketDescriptor()), SHUT_WR), 0);
    QCOMPARE(readBytes(link.client, Size + 1, 30000).size(), Size + 1);
    QTRY_COMPARE_WITH_TIMEOUT(link.client.state(), QAbstractSocket::UnconnectedState, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(link.probe.closes.load(), 1, 30000);
}

void tst_ZOTcpSession::answerPostedFromAnotherThread()
{
    EchoLink link;
    QVERIFY(link.open());

    link.client.write("port\n");
    QTRY_VERIFY_WITH_TIMEOUT(link.probe.lastPort() != nullptr, 30000);
    const auto port = link.probe.lastPort();
    bool posted = false;
    std::thread poster([&] {
        posted = port->post("first\n");
        posted = port->post("second\n") && posted;
    });
    poster.join();
    QVERIFY(posted);
    QCOMPARE(readBytes(link.client, 13), QByteArray("first\nsecond\n"));

    // A port outliving its session drops answers instead of touching the freed session.
    link.client.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(link.service.sessionCount(), 0, 30000);
    QVERIFY(!port->post("late\n"));
}

void tst_ZOTcpSession::directSendKeepsMessagesWhole()
{
    EchoLink link;
    QVERIFY(link.open());

    // The session thread's own message must not land inside the rest of a partial send.
    constexpr int Size = 16000000;
    link.client.write("race " + QByteArray::number(Size) + '\n');
    const QByteArray got = readBytes(link.client, Size + 6, 30000);
    QCOMPARE(got.size(), Size + 6);
    QCOMPARE(got.indexOf("tail\n"), Size + 1);
    QCOMPARE(got.count('x'), Size);
}

void tst_ZOTcpSession::clientDisconnectsMidAnswer()
{
    EchoLink link;
    QVERIFY(link.open());
    link.client.write("big 16000000\n");
    QVERIFY(!readBytes(link.client, 1000).isEmpty());
    link.client.abort();
    QTRY_COMPARE_WITH_TIMEOUT(link.probe.closes.load(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(link.service.sessionCount(), 0, 30000);

    QTcpSocket next;
    QVERIFY(connectClient(next, link.service.port()));
    next.write("still here\n");
    QCOMPARE(readBytes(next, 11), QByteArray("still here\n"));
}

QTEST_GUILESS_MAIN(tst_ZOTcpSession)
#include "tst_ZOTcpSession.moc"
