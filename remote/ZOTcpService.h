#pragma once

#include "platform/OrderedMutex.h"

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
// (its finished()), before its thread is reaped, and, for a connection that finds no place,
// as soon as the peer's end of the connection has arrived: its session may not have seen it
// yet, or still sends the answers due. Such sessions run beside the places: at most twice
// maxSessions sessions run in all, with a place or without; a connection beyond them is closed
// too. When accepting fails for want of descriptors, accepting pauses and resumes after
// acceptRetryMs. Every accepted connection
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
    // Places taken: sessions whose connections have not ended yet, but for those whose peer's
    // end was seen while a connection found no place. Any thread.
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
    // A session's place, freed once: by the session's end, or by the peer's end seen first.
    // Guarded by m_placeMutex.
    struct Place
    {
        bool released = false;
        bool ended = false; // the session has ended (or its thread, at the shut-down)
        int peer = -1; // the service's own duplicate of the connection, closed once freed
    };

    // Listener thread: a session for the socket in a thread of its own; false when the socket
    // was refused (and freed).
    bool startSession(QTcpSocket *socket);
    void refuse(QTcpSocket *socket);
    void onAcceptError();
    void shutdownInListener();
    void reapSession(quint64 key);
    // Listener thread: frees the places whose peers have ended their connections.
    void freePlacesOfEndedPeers();
    // Any thread: the session has ended; its place is freed if it was not yet. Once.
    void sessionEnded(Place &place);
    void releasePlaceLocked(Place &place);

    const QHostAddress m_address;
    const int m_maxSessions;
    const int m_acceptRetryMs;
    TcpKeepAlive m_keepAlive;
    std::atomic<int> m_refusedCount { 0 };
    std::atomic<quint16> m_port;
    std::atomic<bool> m_listening { false };
    std::atomic<int> m_sessionCount { 0 };
    // Sessions that have not ended, with a place or without; at most twice the places.
    std::atomic<int> m_runningCount { 0 };
    QThread *m_ownerThread = nullptr;
    std::unique_ptr<QThread> m_listenerThread; // owned and stopped by the owner thread
    QTcpServer *m_server = nullptr; // child; lives in the listener thread while it runs
    // Guards every Place; a leaf: held over a poll that does not wait and a close.
    platform::OrderedMutex m_placeMutex { platform::LockRank::Leaf, "TCP service places" };
    // A session's thread and its place (freed by the thread itself when the connection ends,
    // by the listener when the peer's end comes first, or by the reap).
    struct SessionThread
    {
        QThread *thread;
        std::shared_ptr<Place> place;
    };
    // Session threads by key, touched only in the listener thread. Keys, not pointers, travel
    // in queued reap calls, so a call that arrives after stop() finds nothing.
    std::map<quint64, SessionThread> m_sessionThreads;
    quint64 m_nextKey = 0;
};

} // namespace zostd
