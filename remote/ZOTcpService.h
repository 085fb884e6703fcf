#pragma once

#include <QHostAddress>
#include <QObject>

#include <atomic>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QThread;

namespace zostd {

class ZOTcpSession;

// The TCP keep-alive every accepted connection uses, in seconds: a peer that vanished without
// a word (its host lost power, its cable was pulled) is found gone after idleS + probes *
// intervalS of silence, about a minute and a half, and its session ends then. Keep-alive does
// not probe while sent bytes await their acknowledgement, so those (or a peer's window shut)
// for as long end the connection too (TCP_USER_TIMEOUT, boundMs()).
struct TcpKeepAlive
{
    static constexpr int DefaultIdleS = 60;
    static constexpr int DefaultIntervalS = 10;
    static constexpr int DefaultProbes = 3;

    int idleS = DefaultIdleS; // silence before the first probe
    int intervalS = DefaultIntervalS; // between unanswered probes
    int probes = DefaultProbes; // unanswered probes that end the connection

    // The one bound on a peer that answers nothing, in milliseconds: the keep-alive's own.
    unsigned boundMs() const { return unsigned(idleS + probes * intervalS) * 1000U; }
};

// A TCP listener in a thread of its own; every accepted connection gets a session from the
// protocol subclass and a new thread. A protocol overrides createProtocolSpecificSession() to
// construct its session around the socket, and nothing else.
//
// Each session costs a thread and a few descriptors, so the sessions are bounded: a connection
// beyond maxSessions, or one whose thread or descriptors cannot be had, is closed at once and
// the program goes on. A session's place is free again as soon as its connection has ended
// (its finished()), before its thread is reaped. When accepting fails for want of
// descriptors, accepting pauses and resumes after acceptRetryMs. Every accepted connection
// has TCP keep-alive and its bound on unacknowledged bytes (TcpKeepAlive), so that one whose
// peer vanished ends, with an answer on its way or without.
//
// Threads: start() and stop() are called by the owner (the thread that created the service);
// OnConnect() and createProtocolSpecificSession() run in the listener thread. The service
// owns the listener thread and every session thread and stops them all in stop().
class ZOTcpService : public QObject
{
    Q_OBJECT

public:
    // Bytes the socket itself buffers beyond a session's own buffer.
    static constexpr qint64 SocketReadBufferSize = 1024;
    static constexpr int DefaultMaxSessions = 32;
    static constexpr int DefaultAcceptRetryMs = 100;
    // Descriptors that must be free before a session's thread starts: its event loop takes one
    // or two, and Qt ends the whole program when it finds none.
    static constexpr int SessionDescriptorReserve = 8;

    // Port 0 asks the system for a free port (see port()).
    explicit ZOTcpService(quint16 port,
        const QHostAddress &address = QHostAddress::Any,
        int maxSessions = DefaultMaxSessions,
        int acceptRetryMs = DefaultAcceptRetryMs);
    // Stops the service. A subclass calls stop() in its own destructor, so that no connection
    // is accepted while only the base part is left.
    ~ZOTcpService() override;

    // Owner thread. Listens and starts the listener thread. Returns 0, or -310 (also queued,
    // with the port in the detail) when the port cannot be bound; then nothing runs.
    int start();
    // Owner thread. Closes the listener, closes every session (each protocol's clean-up runs)
    // and waits for all their threads. Afterwards the service is back in the owner's thread and
    // may be started again.
    void stop();

    // Owner thread, before start(): the keep-alive of the connections accepted from then on
    // (the product's, TcpKeepAlive's defaults, otherwise).
    void setKeepAlive(const TcpKeepAlive &keepAlive) { m_keepAlive = keepAlive; }

    // The port asked for; after a successful start the port actually bound.
    quint16 port() const { return m_port.load(); }
    bool isListening() const { return m_listening.load(); }
    // Sessions whose connections have not ended yet. Any thread.
    int sessionCount() const { return m_sessionCount.load(); }
    int maxSessions() const { return m_maxSessions; }
    // Connections closed at once since start(): beyond the limit or without resources. Any thread.
    int refusedCount() const { return m_refusedCount.load(); }

public slots:
    // Connected to the server's newConnection(); listener thread.
    virtual void OnConnect();

protected:
    // Listener thread. Constructs the protocol's session around the accepted socket (a null
    // result refuses the connection).
    virtual ZOTcpSession *createProtocolSpecificSession(QTcpSocket *socket) = 0;

private:
    // Listener thread: a session for the socket in a thread of its own; false when the socket
    // was refused (and freed).
    bool startSession(QTcpSocket *socket);
    void refuse(QTcpSocket *socket);
    void onAcceptError();
    void shutdownInListener();
    void reapSession(quint64 key);
    // Any thread: frees the session's place, once (released is the session's own mark).
    void releasePlace(std::atomic<bool> &released);

    const QHostAddress m_address;
    const int m_maxSessions;
    const int m_acceptRetryMs;
    TcpKeepAlive m_keepAlive;
    std::atomic<int> m_refusedCount { 0 };
    std::atomic<quint16> m_port;
    std::atomic<bool> m_listening { false };
    std::atomic<int> m_sessionCount { 0 };
    QThread *m_ownerThread = nullptr;
    std::unique_ptr<QThread> m_listenerThread; // owned and stopped by the owner thread
    QTcpServer *m_server = nullptr; // child; lives in the listener thread while it runs
    // A session's thread, and the mark that its place was freed (set by the thread itself
    // when the connection ends, or by the reap).
    struct SessionThread
    {
        QThread *thread;
        std::shared_ptr<std::atomic<bool>> released;
    };
    // Session threads by key, touched only in the listener thread. Keys, not pointers, travel
    // in queued reap calls, so a call that arrives after stop() finds nothing.
    std::map<quint64, SessionThread> m_sessionThreads;
    quint64 m_nextKey = 0;
};

} // namespace zostd
