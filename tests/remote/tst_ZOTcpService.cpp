#include "tests/remote/LineEchoService.h"

#include "remote/ZOSystErrCue.h"
#include "tests/support/NetnsRun.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using zo4882::s_systErrCue;

// The listener and its session threads: accepting, reporting a port it cannot bind, stopping.
class tst_ZOTcpService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { s_systErrCue.clear(); }
    void cleanup() { s_systErrCue.clear(); }

    void twoClientsGetTwoSessionThreads();
    void bindFailureIsReported();
    void stopClosesEverySessionAndCanRestart();
    void connectionsBeyondTheLimitAreClosedAtOnce();
    void connectionWithoutDescriptorsIsClosed();
    void connectionPerQueryFindsAPlace();
    void reconnectingClientFindsItsPlaceAtOnce_data();
    void reconnectingClientFindsItsPlaceAtOnce();
    void sessionsOfEndedPeersAreBounded();
    void vanishedPeersPlacesAreFreed_data();
    void vanishedPeersPlacesAreFreed();
};

namespace {

// Connects the blocking socket fd (closed on failure) to address:port; fd, or -1.
int connectSocket(int fd, const QHostAddress &address, quint16 port)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address.toIPv4Address());
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// A blocking TCP connection from the network namespace file netns to address:port, made by
// this thread entering it for the socket's creation; -1 when that failed.
int connectFrom(const QString &netns, const QHostAddress &address, quint16 port)
{
    const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int other = ::open(QFile::encodeName(netns).constData(), O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (own >= 0 && other >= 0 && ::setns(other, CLONE_NEWNET) == 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::setns(own, CLONE_NEWNET) != 0)
            qFatal("cannot return to the test's network namespace");
    }
    for (const int ns : { own, other }) {
        if (ns >= 0)
            ::close(ns);
    }
    return connectSocket(fd, address, port);
}

// Sends lines on a blocking descriptor and reads the answer expected (by default their echo),
// bounded by the socket's own wait.
bool echoed(int fd, const QByteArray &lines, const QByteArray &expected = QByteArray())
{
    const QByteArray answer = expected.isNull() ? lines : expected;
    const timeval bound { 10, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (::send(fd, lines.constData(), size_t(lines.size()), MSG_NOSIGNAL) != lines.size())
        return false;
    QByteArray got;
    char buffer[256];
    while (got.size() < answer.size()) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        got.append(buffer, int(n));
    }
    return got == answer;
}

} // namespace

Q_DECLARE_METATYPE(zostd::ZOTcpSession::Io)

// Out of descriptors, a new session's thread could not have its event loop (Qt would end the
// program): the connection is closed instead, and served again once descriptors are free.
void tst_ZOTcpService::connectionWithoutDescriptorsIsClosed()
{
    EchoProbe probe;
    LineEchoService service(&probe);
    QCOMPARE(service.start(), 0);
    rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int open = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size());

    QTcpSocket starved;
    {
        // The client's and the accepted descriptor, and fewer than a session needs beside.
        rlimit tight = saved;
        tight.rlim_cur = rlim_t(open + 2 + 3);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        const bool connected = connectClient(starved, service.port());
        if (connected)
            QTRY_COMPARE_WITH_TIMEOUT(starved.state(), QAbstractSocket::UnconnectedState, 30000);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        QVERIFY(connected);
    }
    QCOMPARE(service.refusedCount(), 1);
    QCOMPARE(service.sessionCount(), 0);

    QTcpSocket client;
    QVERIFY(connectClient(client, service.port()));
    client.write("fed\n");
    QCOMPARE(readBytes(client, 4), QByteArray("fed\n"));
}

void tst_ZOTcpService::connectionsBeyondTheLimitAreClosedAtOnce()
{
    EchoProbe probe;
    LineEchoService service(&probe, 4096, Decode::AllLines, 0, 3);
    QCOMPARE(service.start(), 0);
    QCOMPARE(service.maxSessions(), 3);

    QTcpSocket held[3];
    for (QTcpSocket &client : held) {
        QVERIFY(connectClient(client, service.port()));
        client.write("held\n");
        QCOMPARE(readBytes(client, 5), QByteArray("held\n"));
    }
    QTcpSocket extra[5];
    for (QTcpSocket &client : extra)
        QVERIFY(connectClient(client, service.port()));
    for (QTcpSocket &client : extra)
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 30000);
    QCOMPARE(service.sessionCount(), 3);
    QCOMPARE(service.refusedCount(), 5);

    // A place that comes free is taken by the next connection.
    held[0].disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(service.sessionCount(), 2, 30000);
    QTcpSocket next;
    QVERIFY(connectClient(next, service.port()));
    next.write("next\n");
    QCOMPARE(readBytes(next, 5), QByteArray("next\n"));
    held[1].write("still\n");
    QCOMPARE(readBytes(held[1], 6), QByteArray("still\n"));
}

void tst_ZOTcpService::twoClientsGetTwoSessionThreads()
{
    EchoProbe probe;
    LineEchoService service(&probe);
    QCOMPARE(service.start(), 0);
    QVERIFY(service.isListening());
    QVERIFY(service.port() != 0);

    QTcpSocket first;
    QTcpSocket second;
    QVERIFY(connectClient(first, service.port()));
    QVERIFY(connectClient(second, service.port()));
    first.write("one\n");
    second.write("two\n");
    QCOMPARE(readBytes(second, 4), QByteArray("two\n"));
    QCOMPARE(readBytes(first, 4), QByteArray("one\n"));
    QCOMPARE(service.sessionCount(), 2);
    QCOMPARE(probe.threadCount(), 2);
    {
        QMutexLocker lock(&probe.mutex);
        QVERIFY(!probe.sessionThreads.contains(QThread::currentThread()));
    }

    first.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(service.sessionCount(), 1, 30000);
    QCOMPARE(probe.closes.load(), 1);
    second.write("again\n");
    QCOMPARE(readBytes(second, 6), QByteArray("again\n"));
}

void tst_ZOTcpService::bindFailureIsReported()
{
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
    const quint16 taken = occupant.serverPort();

    EchoProbe probe;
    LineEchoService service(&probe, 4096, Decode::AllLines, taken);
    QCOMPARE(service.start(), -310);
    QVERIFY(!service.isListening());

    QCOMPARE(s_systErrCue.count(), 1);
    const zo4882::SYST_ERR_INFO entry = s_systErrCue.decue();
    QCOMPARE(entry.code(), short(-310));
    QVERIFY2(entry.detail().contains(QString::number(taken)), qPrintable(entry.detail()));

    // Once the port is free the same service starts.
    occupant.close();
    QCOMPARE(service.start(), 0);
    QTcpSocket client;
    QVERIFY(connectClient(client, taken));
    client.write("hi\n");
    QCOMPARE(readBytes(client, 3), QByteArray("hi\n"));
}

void tst_ZOTcpService::stopClosesEverySessionAndCanRestart()
{
    EchoProbe probe;
    LineEchoService service(&probe, 16);
    QCOMPARE(service.start(), 0);
    const quint16 port = service.port();

    QTcpSocket idle;
    QTcpSocket stalled; // holds a frame without its end
    QVERIFY(connectClient(idle, port));
    QVERIFY(connectClient(stalled, port));
    stalled.write(QByteArray(10, 's'));
    QTRY_COMPARE_WITH_TIMEOUT(probe.lens(), QVector<int> { 10 }, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(service.sessionCount(), 2, 30000);

    service.stop();
    QVERIFY(!service.isListening());
    QCOMPARE(service.sessionCount(), 0);
    QCOMPARE(probe.closes.load(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(stalled.state(), QAbstractSocket::UnconnectedState, 30000);

    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!refused.waitForConnected(5000));

    QCOMPARE(service.start(), 0);
    QTcpSocket client;
    QVERIFY(connectClient(client, service.port()));
    client.write("back\n");
    QCOMPARE(readBytes(client, 5), QByteArray("back\n"));
}

// A client opens a connection per query beside one that is held, and each ended session's
// thread is slow to end (held by the test): the place of a connection that ended is free at
// once, not only once its thread has been reaped, so none of the client's connections is
// closed for want of a place.
void tst_ZOTcpService::connectionPerQueryFindsAPlace()
{
    EchoProbe probe;
    probe.holdEnds = true;
    LineEchoService service(&probe, 4096, Decode::AllLines, 0, 3);
    // Before the service stops, which waits for the held threads.
    const auto release = qScopeGuard([&probe] {
        probe.ends.release(1000);
    });
    QCOMPARE(service.start(), 0);
    QTcpSocket held;
    QVERIFY(connectClient(held, service.port()));
    held.write("held\n");
    QCOMPARE(readBytes(held, 5), QByteArray("held\n"));

    for (int i = 0; i < 10; ++i) {
        QTcpSocket client;
        QVERIFY(connectClient(client, service.port()));
        client.write("query\n");
        QVERIFY2(readBytes(client, 6) == "query\n", qPrintable(QString::number(i)));
        client.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(probe.endsHeld.load(), i + 1, 30000);
    }
    QCOMPARE(service.refusedCount(), 0);
    QCOMPARE(service.sessionCount(), 1);
    held.write("still\n");
    QCOMPARE(readBytes(held, 6), QByteArray("still\n"));
}

void tst_ZOTcpService::reconnectingClientFindsItsPlaceAtOnce_data()
{
    QTest::addColumn<zostd::ZOTcpSession::Io>("io");
    QTest::newRow("socket") << zostd::ZOTcpSession::Io::Socket;
    QTest::newRow("descriptor") << zostd::ZOTcpSession::Io::Descriptor;
}

// Beside places held, a client ends each connection and connects again as soon as its end has
// arrived, while the ended session's thread has not run since (held by the test, as a busy
// machine holds it): the place is free for the new connection all the same.
void tst_ZOTcpService::reconnectingClientFindsItsPlaceAtOnce()
{
    QFETCH(zostd::ZOTcpSession::Io, io);
    EchoProbe probe;
    LineEchoService service(&probe, 4096, Decode::AllLines, 0, 3);
    service.setIo(io);
    // Before the service stops, which waits for the held threads.
    const auto release = qScopeGuard([&probe] {
        probe.stalls.release(1000);
    });
    QCOMPARE(service.start(), 0);
    QTcpSocket held[2];
    for (QTcpSocket &client : held) {
        QVERIFY(connectClient(client, service.port()));
        client.write("held\n");
        QCOMPARE(readBytes(client, 5), QByteArray("held\n"));
    }

    for (int i = 0; i < 20; ++i) {
        // A bare descriptor: the test's event loop must not close it when the server ends.
        const int fd = connectSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0),
            QHostAddress::LocalHost,
            service.port());
        const auto closeClient = qScopeGuard([fd] {
            if (fd >= 0)
                ::close(fd);
        });
        QVERIFY2(fd >= 0 && echoed(fd, "stall\n"), qPrintable(QString::number(i)));
        QTRY_COMPARE_WITH_TIMEOUT(probe.stalled.load(), i + 1, 30000);
        // One of the two held goes on (this one or the one before); the other stays held past
        // its client's end.
        if (i > 0)
            probe.stalls.release(1);
        QCOMPARE(::shutdown(fd, SHUT_WR), 0);
        QTRY_VERIFY_WITH_TIMEOUT(endArrived(fd), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(probe.closes.load(), i, 30000);
    }
    QCOMPARE(service.refusedCount(), 0);
    for (QTcpSocket &client : held) {
        client.write("still\n");
        QCOMPARE(readBytes(client, 6), QByteArray("still\n"));
    }
}

// The sessions whose peers have ended but that have not finished take no place, but they are
// bounded too: twice as many sessions as places run at most, beyond them a connection is closed
// at once.
void tst_ZOTcpService::sessionsOfEndedPeersAreBounded()
{
    EchoProbe probe;
    // Only to count the ends the service has seen; none is held.
    probe.holdEnds = true;
    probe.ends.release(1000);
    LineEchoService service(&probe, 4096, Decode::AllLines, 0, 2);
    const auto release = qScopeGuard([&probe] {
        probe.stalls.release(1000);
    });
    QCOMPARE(service.start(), 0);
    QTcpSocket ended[4];
    for (int i = 0; i < 4; ++i) {
        QVERIFY(connectClient(ended[i], service.port()));
        ended[i].write("stall\n");
        QCOMPARE(readBytes(ended[i], 6), QByteArray("stall\n"));
        QTRY_COMPARE_WITH_TIMEOUT(probe.stalled.load(), i + 1, 30000);
        QCOMPARE(::shutdown(int(ended[i].socketDescriptor()), SHUT_WR), 0);
        QTRY_VERIFY_WITH_TIMEOUT(endArrived(ended[i].socketDescriptor()), 30000);
    }
    QCOMPARE(service.refusedCount(), 0);
    QTcpSocket beyond;
    QVERIFY(connectClient(beyond, service.port()));
    QTRY_COMPARE_WITH_TIMEOUT(beyond.state(), QAbstractSocket::UnconnectedState, 30000);
    QCOMPARE(service.refusedCount(), 1);

    // Once they have ended, the next connection is served.
    probe.stalls.release(4);
    QTRY_COMPARE_WITH_TIMEOUT(probe.endsHeld.load(), 4, 30000);
    QTcpSocket next;
    QVERIFY(connectClient(next, service.port()));
    next.write("next\n");
    QCOMPARE(readBytes(next, 5), QByteArray("next\n"));
}

void tst_ZOTcpService::vanishedPeersPlacesAreFreed_data()
{
    QTest::addColumn<zostd::ZOTcpSession::Io>("io");
    QTest::addColumn<bool>("answerInFlight");
    QTest::newRow("socket, idle") << zostd::ZOTcpSession::Io::Socket << false;
    QTest::newRow("descriptor, idle") << zostd::ZOTcpSession::Io::Descriptor << false;
    QTest::newRow("socket, answer in flight") << zostd::ZOTcpSession::Io::Socket << true;
    QTest::newRow("descriptor, answer in flight") << zostd::ZOTcpSession::Io::Descriptor << true;
}

// Clients on a LAN host whose link goes down without a word (lan-harness's "lan" namespace,
// peer0 taken down) hold every place: the keep-alive (shortened here) finds them gone, their
// sessions end, and the places serve others again. An answer sent after the link went down is
// never acknowledged, which stops the keep-alive's probing: the same bound ends those too.
void tst_ZOTcpService::vanishedPeersPlacesAreFreed()
{
    QFETCH(zostd::ZOTcpSession::Io, io);
    QFETCH(bool, answerInFlight);
    const QString lan = qEnvironmentVariable("LAN_NETNS");
    if (lan.isEmpty())
        QSKIP("runs in lan-harness's \"dut\" namespace (ctest -R tst_ZOTcpService)");
    const QHostAddress own(QStringLiteral("10.77.0.2"));
    QVERIFY(runInNetns(QStringLiteral("ip"), { "link", "set", "peer0", "up" }, lan));
    QVERIFY(runInNetns(QStringLiteral("ip"), { "link", "set", "eth0", "up" }));
    QVERIFY(runInNetns(QStringLiteral("ip"), { "addr", "replace", "10.77.0.2/24", "dev", "eth0" }));

    EchoProbe probe;
    LineEchoService service(&probe, 4096, Decode::AllLines, 0, 3, QHostAddress::Any);
    service.setIo(io);
    service.setKeepAlive({ 1, 1, 2 });
    QCOMPARE(service.start(), 0);
    int vanishing[3] = { -1, -1, -1 };
    const auto restore = qScopeGuard([&] {
        runInNetns(QStringLiteral("ip"), { "link", "set", "peer0", "up" }, lan);
        for (const int fd : vanishing) {
            if (fd >= 0)
                ::close(fd);
        }
    });
    std::shared_ptr<zostd::ZOTcpSession::AnswerPort> ports[3];
    for (int i = 0; i < 3; ++i) {
        vanishing[i] = connectFrom(lan, own, service.port());
        QVERIFY(vanishing[i] >= 0);
        QVERIFY(echoed(vanishing[i], "port\nheld\n", "held\n"));
        ports[i] = probe.lastPort();
    }
    QCOMPARE(service.sessionCount(), 3);

    QVERIFY(runInNetns(QStringLiteral("ip"), { "link", "set", "peer0", "down" }, lan));
    if (answerInFlight) {
        for (const auto &port : ports)
            QVERIFY(port->post("answer\n"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(service.sessionCount(), 0, 30000);
    QCOMPARE(probe.closes.load(), 3);
    QTcpSocket others[3];
    for (QTcpSocket &client : others) {
        QVERIFY(connectClient(client, service.port()));
        client.write("other\n");
        QCOMPARE(readBytes(client, 6), QByteArray("other\n"));
    }
    QCOMPARE(service.refusedCount(), 0);
}

QTEST_GUILESS_MAIN(tst_ZOTcpService)
#include "tst_ZOTcpService.moc"
