#pragma once

#include "remote/ZOTcpService.h"
#include "remote/ZOTcpSession.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSet>
#include <QTcpSocket>
#include <QThread>
#include <QVector>

#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

// A line protocol over the TCP base, for the service and session tests. Each line is echoed;
// "close" closes the connection, "big N" answers N bytes, "port" hands the session's answer
// port to the test, "race N" has another thread send N bytes and then the session thread
// "tail" (both through sendAnyThread() with direct sending open), "stall" holds the session's
// thread after its echo until the test lets it go on (as a busy machine would). A line
// without its newline stays in the buffer (decoder result 0).

struct EchoProbe
{
    QMutex mutex; // guards every member below except closes
    QVector<int> decoderLens; // fill count at each decoder call
    QSet<QThread *> sessionThreads;
    std::shared_ptr<zostd::ZOTcpSession::AnswerPort> port;
    std::atomic<int> closes { 0 };
    // When set before the sessions start: each session's thread, once its connection has
    // ended (after the service saw its finished()), waits for one of ends before it goes on
    // to its end, as a slow one would; endsHeld counts those that got there.
    std::atomic<bool> holdEnds { false };
    QSemaphore ends;
    std::atomic<int> endsHeld { 0 };
    // "stall": stalled counts the session threads that got there; each waits for one of stalls.
    QSemaphore stalls;
    std::atomic<int> stalled { 0 };

    QVector<int> lens()
    {
        QMutexLocker lock(&mutex);
        return decoderLens;
    }
    int calls() { return lens().size(); }
    int threadCount()
    {
        QMutexLocker lock(&mutex);
        return sessionThreads.size();
    }
    std::shared_ptr<zostd::ZOTcpSession::AnswerPort> lastPort()
    {
        QMutexLocker lock(&mutex);
        return port;
    }
};

enum class Decode {
    AllLines, // uses every complete line in one call
    OneLine, // uses one line per call, relying on the session to call again
};

class LineEchoSession : public zostd::ZOTcpSession
{
public:
    LineEchoSession(QTcpSocket *socket, int bufferSize, Decode mode, EchoProbe *probe, Io io)
        : ZOTcpSession(socket, bufferSize, io)
        , m_mode(mode)
        , m_probe(probe)
    { }

protected:
    // Connected here, in the session's thread, after the service's own connections.
    void OnSessionOpen() override
    {
        if (!m_probe->holdEnds)
            return;
        EchoProbe *probe = m_probe;
        connect(
            this,
            &ZOTcpSession::finished,
            this,
            [probe] {
                ++probe->endsHeld;
                probe->ends.acquire();
            },
            Qt::DirectConnection);
    }

    int OnDataReceive(const unsigned char *data, int len) override
    {
        {
            QMutexLocker lock(&m_probe->mutex);
            m_probe->decoderLens.append(len);
            m_probe->sessionThreads.insert(QThread::currentThread());
        }
        const QByteArray held(reinterpret_cast<const char *>(data), len);
        int used = 0;
        for (;;) {
            const int end = held.indexOf('\n', used);
            if (end < 0)
                return used;
            const QByteArray line = held.mid(used, end - used);
            used = end + 1;
            if (line == "close")
                return -1;
            if (line.startsWith("big "))
                sendAnswer(QByteArray(line.mid(4).toInt(), 'x') + '\n');
            else if (line == "port")
                storePort();
            else if (line.startsWith("race "))
                race(line.mid(5).toInt());
            else
                sendAnswer(line + '\n');
            if (line == "stall") {
                ++m_probe->stalled;
                m_probe->stalls.tryAcquire(1, 60000);
            }
            if (m_mode == Decode::OneLine)
                return used;
        }
    }

    void OnSessionClose() override { ++m_probe->closes; }

private:
    void race(int n)
    {
        openDirect();
        // The peer reads nothing yet, so the other thread's send is partial and its rest waits
        // in this thread's event queue, which cannot run before this decoder call returns.
        std::thread other([this, n] {
            sendAnyThread(QByteArray(n, 'x') + '\n');
        });
        other.join();
        sendAnyThread("tail\n");
    }

    void storePort()
    {
        QMutexLocker lock(&m_probe->mutex);
        m_probe->port = answerPort();
    }

    const Decode m_mode;
    EchoProbe *const m_probe;
};

class LineEchoService : public zostd::ZOTcpService
{
public:
    LineEchoService(EchoProbe *probe,
        int bufferSize = 4096,
        Decode mode = Decode::AllLines,
        quint16 port = 0,
        int maxSessions = DefaultMaxSessions,
        const QHostAddress &address = QHostAddress::LocalHost)
        : ZOTcpService(port, address, maxSessions)
        , m_probe(probe)
        , m_bufferSize(bufferSize)
        , m_mode(mode)
    { }
    ~LineEchoService() override { stop(); }

    // Before start(): how the sessions read and write their connections.
    void setIo(zostd::ZOTcpSession::Io io) { m_io = io; }

protected:
    zostd::ZOTcpSession *createProtocolSpecificSession(QTcpSocket *socket) override
    {
        return new LineEchoSession(socket, m_bufferSize, m_mode, m_probe, m_io);
    }

private:
    EchoProbe *const m_probe;
    const int m_bufferSize;
    const Decode m_mode;
    zostd::ZOTcpSession::Io m_io = zostd::ZOTcpSession::Io::Socket;
};

// Reads from a blocking client until n bytes arrived or timeoutMs passed.
inline QByteArray readBytes(QTcpSocket &client, int n, int timeoutMs = 10000)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < n && clock.elapsed() < timeoutMs) {
        if (client.bytesAvailable() == 0 && !client.waitForReadyRead(100)) {
            if (client.state() == QAbstractSocket::UnconnectedState)
                break;
            continue;
        }
        got += client.read(n - got.size());
    }
    return got;
}

inline bool connectClient(QTcpSocket &client, quint16 port)
{
    client.connectToHost(QHostAddress::LocalHost, port);
    return client.waitForConnected(30000);
}

// After a shutdown for writing: whether the peer's host has acknowledged the end, that is,
// whether the end has arrived there (the server's program need not have seen it yet).
inline bool endArrived(qintptr descriptor)
{
    tcp_info info {};
    socklen_t size = sizeof info;
    if (::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    return info.tcpi_state == TCP_FIN_WAIT2 || info.tcpi_state == TCP_TIME_WAIT
        || info.tcpi_state == TCP_CLOSE;
}
