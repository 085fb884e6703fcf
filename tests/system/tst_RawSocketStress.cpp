#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"

#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr quint16 RawPort = 5025;
constexpr int Clients = 16;
constexpr int Queries = 10000;
constexpr int LineTimeoutMs = 30000; // ends a hang only

// One client on a plain blocking socket: query after query, each answer compared with the
// expected line. Returns "" or what went wrong.
class Client
{
public:
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool connectTo(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0
            || ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return false;
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }

    QByteArray query(const QByteArray &line)
    {
        const QByteArray out = line + '\n';
        if (::send(m_fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL) != out.size())
            return "send failed";
        for (;;) {
            const int end = m_pending.indexOf('\n');
            if (end >= 0) {
                const QByteArray answer = m_pending.left(end + 1);
                m_pending.remove(0, end + 1);
                return answer;
            }
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, LineTimeoutMs) <= 0)
                return "no answer";
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return "connection closed";
            m_pending.append(buffer, int(n));
        }
    }

    QString run(int queries, const QByteArray &identity)
    {
        for (int i = 0; i < queries; ++i) {
            const QByteArray answer = query("*IDN?");
            if (answer != identity)
                return QStringLiteral("query %1 answered %2").arg(i).arg(answer.constData());
        }
        // Any answer delivered twice or to the wrong client would come before this one.
        const QByteArray last = query("*OPC?");
        return last == "1\n" ? QString()
                             : QStringLiteral("closing query answered %1").arg(last.constData());
    }

private:
    int m_fd = -1;
    QByteArray m_pending;
};

} // namespace

// Many clients at once for a long while: every answer reaches its own client once, nothing is
// queued as an error and the program's memory does not grow.
class tst_RawSocketStress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sixteenClientsManyQueries();

private:
    // Runs every client in a thread of its own; the failures, empty when all passed.
    QStringList round(int queries, const QByteArray &identity);
};

QStringList tst_RawSocketStress::round(int queries, const QByteArray &identity)
{
    std::vector<QString> failures(Clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c) {
        threads.emplace_back([&, c] {
            Client client;
            failures[size_t(c)] = client.connectTo(RawPort) ? client.run(queries, identity)
                                                            : QStringLiteral("cannot connect");
        });
    }
    for (std::thread &t : threads)
        t.join();
    QStringList result;
    for (int c = 0; c < Clients; ++c) {
        if (!failures[size_t(c)].isEmpty())
            result << QStringLiteral("client %1: %2").arg(c).arg(failures[size_t(c)]);
    }
    return result;
}

void tst_RawSocketStress::sixteenClientsManyQueries()
{
    PowerBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    HeadlessProgram program;
    QVERIFY2(program.start(board.root()), qPrintable(program.errorString()));

    Client probe;
    QVERIFY(probe.connectTo(RawPort));
    const QByteArray identity = probe.query("*IDN?");
    QVERIFY(identity.endsWith('\n') && identity.count(',') == 3);
    QCOMPARE(probe.query("*CLS;SYST:ERR:COUN?"), QByteArray("+0\n"));

    // A first round settles the allocator's arenas for this many session threads.
    QCOMPARE(round(Queries / 10, identity), QStringList());
    const qint64 settledKib = program.residentKib();
    QCOMPARE(round(Queries, identity), QStringList());
    const qint64 endKib = program.residentKib();
    QCOMPARE(probe.query("SYST:ERR:COUN?"), QByteArray("+0\n"));

    // 160,000 queries: a leak of even a few bytes each would show as megabytes. Under the
    // address sanitizer freed blocks sit in its quarantine; its leak check at exit stands in.
    QVERIFY(settledKib > 0 && endKib > 0);
#ifndef __SANITIZE_ADDRESS__
    QVERIFY2(endKib - settledKib < 1024,
        qPrintable(QStringLiteral("resident %1 KiB after the first round, %2 KiB at the end")
                       .arg(settledKib)
                       .arg(endKib)));
#endif
    QVERIFY2(program.stop(), qPrintable(program.errorString()));
    QVERIFY2(board.stop(), qPrintable(board.errorString()));
}

QTEST_GUILESS_MAIN(tst_RawSocketStress)
#include "tst_RawSocketStress.moc"
