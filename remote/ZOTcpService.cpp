#include "remote/ZOTcpService.h"

#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"
#include "remote/QueueError.h"
#include "remote/ZOTcpSession.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace zostd {

namespace {

// Whether count descriptors could be opened now (by duplicating an open one). Racy by nature,
// but it keeps a thread from starting where its event loop would find none and Qt would end
// the program.
bool descriptorsFree(int open, int count)
{
    std::vector<int> taken;
    for (int i = 0; i < count; ++i) {
        const int fd = ::fcntl(open, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            break;
        taken.push_back(fd);
    }
    for (const int fd : taken)
        ::close(fd);
    return int(taken.size()) == count;
}

// Keep-alive and the bound on unacknowledged bytes on the accepted connection. A failure
// leaves the connection as it was, served as before: the options exist on every TCP socket,
// so none is expected.
void useKeepAlive(int descriptor, const TcpKeepAlive &keepAlive)
{
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, &keepAlive.idleS, sizeof keepAlive.idleS);
    ::setsockopt(
        descriptor, IPPROTO_TCP, TCP_KEEPINTVL, &keepAlive.intervalS, sizeof keepAlive.intervalS);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, &keepAlive.probes, sizeof keepAlive.probes);
    // Equal to the keep-alive's own bound, it leaves the probing's end where it was.
    const unsigned boundMs = keepAlive.boundMs();
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, &boundMs, sizeof boundMs);
}

} // namespace

ZOTcpService::ZOTcpService(
    quint16 port, const QHostAddress &address, int maxSessions, int acceptRetryMs)
    : m_address(address)
    , m_maxSessions(std::max(maxSessions, 1))
    , m_acceptRetryMs(std::max(acceptRetryMs, 1))
    , m_port(port)
{ }

ZOTcpService::~ZOTcpService()
{
    stop();
}

int ZOTcpService::start()
{
    if (m_listenerThread)
        return 0;
    m_ownerThread = QThread::currentThread();
    m_server = new QTcpServer(this);
    if (!m_server->listen(m_address, m_port.load())) {
        zo4882::queueError(ScpiError::SystemError,
            QStringLiteral("TCP port %1: %2").arg(m_port.load()).arg(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return ScpiError::SystemError;
    }
    m_port = m_server->serverPort();
    m_refusedCount = 0;
    connect(m_server, &QTcpServer::newConnection, this, &ZOTcpService::OnConnect);
    connect(m_server, &QTcpServer::acceptError, this, &ZOTcpService::onAcceptError);

    // The listening socket moves with the service; its notifier re-arms in the new thread.
    m_listenerThread = std::make_unique<QThread>();
    moveToThread(m_listenerThread.get());
    m_listening = true;
    m_listenerThread->start();
    return 0;
}

void ZOTcpService::stop()
{
    if (!m_listenerThread)
        return;
    platform::OtherThreadWait forTheListener(
        m_listenerThread.get(), "listener's thread at its end");
    QMetaObject::invokeMethod(
        this,
        [this] {
            shutdownInListener();
        },
        Qt::BlockingQueuedConnection);
    m_listenerThread->quit();
    m_listenerThread->wait();
    m_listenerThread.reset();
}

void ZOTcpService::OnConnect()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (m_sessionCount.load() >= m_maxSessions)
            freePlacesOfEndedPeers();
        if (m_sessionCount.load() >= m_maxSessions || m_runningCount.load() >= 2 * m_maxSessions
            || !descriptorsFree(int(socket->socketDescriptor()), SessionDescriptorReserve))
            refuse(socket);
        else
            startSession(socket);
    }
}

// A client that closes and connects again at once is faster than its old session's thread,
// which may not run before the new connection is accepted: the kernel has the peer's end.
void ZOTcpService::freePlacesOfEndedPeers()
{
    std::vector<pollfd> peers;
    std::vector<Place *> places;
    platform::OrderedLocker lock(&m_placeMutex);
    for (const auto &entry : m_sessionThreads) {
        Place &place = *entry.second.place;
        if (place.released || place.peer < 0)
            continue;
        peers.push_back(pollfd { place.peer, POLLRDHUP, 0 });
        places.push_back(&place);
    }
    if (peers.empty() || ::poll(peers.data(), nfds_t(peers.size()), 0) <= 0)
        return;
    for (size_t i = 0; i < peers.size(); ++i) {
        if (peers[i].revents & (POLLRDHUP | POLLHUP | POLLERR))
            releasePlaceLocked(*places[i]);
    }
}

void ZOTcpService::refuse(QTcpSocket *socket)
{
    ++m_refusedCount;
    socket->abort();
    delete socket;
}

// Qt pauses accepting on any error but a temporary one (out of descriptors, for example);
// connections wait in the backlog until the retry.
void ZOTcpService::onAcceptError()
{
    QTimer::singleShot(m_acceptRetryMs, this, [this] {
        if (m_server)
            m_server->resumeAccepting();
    });
}

bool ZOTcpService::startSession(QTcpSocket *socket)
{
    // The service's own duplicate, to see the peer's end. It holds the connection open as
    // well, so the session's end frees the place (closing it) at once, in the session's thread.
    const auto place = std::make_shared<Place>();
    place->peer = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    ZOTcpSession *session = place->peer < 0 ? nullptr : createProtocolSpecificSession(socket);
    if (!session) {
        if (place->peer >= 0)
            ::close(place->peer);
        refuse(socket);
        return false;
    }
    socket->setReadBufferSize(SocketReadBufferSize);
    // Answers leave as soon as they are written; a query's round trip must not wait for the
    // acknowledgement of the previous segment.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    useKeepAlive(int(socket->socketDescriptor()), m_keepAlive);

    auto *thread = new QThread;
    session->moveToThread(thread);
    connect(thread, &QThread::started, session, &ZOTcpSession::OnThreadStart);
    // Direct: the session thread quits by itself even while the listener thread waits, and
    // frees its place at once: a client that opens a connection per query finds it free.
    connect(session, &ZOTcpSession::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(
        session,
        &ZOTcpSession::finished,
        this,
        [this, place] {
            sessionEnded(*place);
        },
        Qt::DirectConnection);
    connect(
        thread, &QThread::finished, session, &ZOTcpSession::OnThreadFinish, Qt::DirectConnection);
    const quint64 key = ++m_nextKey;
    connect(thread, &QThread::finished, this, [this, key] {
        reapSession(key);
    });
    ++m_sessionCount;
    ++m_runningCount;
    thread->start();
    // A thread that could not be created is neither running nor finished; one that already
    // ended is reaped as usual.
    if (!thread->isRunning() && !thread->isFinished()) {
        sessionEnded(*place);
        ++m_refusedCount;
        socket->abort();
        delete session;
        delete thread;
        return false;
    }
    m_sessionThreads.emplace(key, SessionThread { thread, place });
    return true;
}

void ZOTcpService::sessionEnded(Place &place)
{
    platform::OrderedLocker lock(&m_placeMutex);
    if (!place.ended)
        --m_runningCount;
    place.ended = true;
    releasePlaceLocked(place);
}

void ZOTcpService::releasePlaceLocked(Place &place)
{
    if (place.released)
        return;
    place.released = true;
    --m_sessionCount;
    if (place.peer >= 0)
        ::close(place.peer);
    place.peer = -1;
}

void ZOTcpService::shutdownInListener()
{
    m_listening = false;
    delete m_server;
    m_server = nullptr;
    for (const auto &entry : m_sessionThreads)
        entry.second.thread->quit();
    for (const auto &entry : m_sessionThreads) {
        {
            platform::OtherThreadWait forTheSession(
                entry.second.thread, "session thread at the shut-down");
            entry.second.thread->wait();
        }
        delete entry.second.thread;
        sessionEnded(*entry.second.place);
    }
    m_sessionThreads.clear();
    moveToThread(m_ownerThread);
}

void ZOTcpService::reapSession(quint64 key)
{
    const auto it = m_sessionThreads.find(key);
    if (it == m_sessionThreads.end())
        return;
    const SessionThread ended = it->second;
    m_sessionThreads.erase(it);
    {
        platform::OtherThreadWait forTheSession(ended.thread, "ended session's thread");
        ended.thread->wait();
    }
    delete ended.thread;
    // A session whose thread ended without its finished() (none does but at the shut-down).
    sessionEnded(*ended.place);
}

} // namespace zostd
