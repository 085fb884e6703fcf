#include "remote/ZOTcpSession.h"

#include "remote/ZOFlowControl.h"

#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zostd {

bool ZOTcpSession::AnswerPort::post(const QByteArray &answer)
{
    return queue(answer, false);
}

bool ZOTcpSession::AnswerPort::postNote(const QByteArray &note)
{
    return queue(note, true);
}

bool ZOTcpSession::AnswerPort::queue(const QByteArray &bytes, bool note)
{
    platform::OrderedLocker lock(&m_mutex);
    if (!m_session)
        return false;
    // Only posts an event; the session cannot be freed meanwhile because it detaches under
    // this mutex first. An event still queued when it is freed is discarded with it.
    ZOTcpSession *session = m_session;
    QMetaObject::invokeMethod(
        session,
        [session, bytes, note] {
            if (note)
                session->sendNote(bytes);
            else
                session->sendAnswer(bytes);
        },
        Qt::QueuedConnection);
    return true;
}

bool ZOTcpSession::AnswerPort::resume()
{
    platform::OrderedLocker lock(&m_mutex);
    if (!m_session)
        return false;
    QMetaObject::invokeMethod(m_session, &ZOTcpSession::resumeReceive, Qt::QueuedConnection);
    return true;
}

bool ZOTcpSession::AnswerPort::activateLci()
{
    platform::OrderedLocker lock(&m_mutex);
    if (!m_session)
        return false;
    // The connection is queued: the emission only posts, under the lock that keeps the
    // session alive.
    Q_EMIT m_session->lciActivated();
    return true;
}

bool ZOTcpSession::AnswerPort::endAfterAnswers()
{
    platform::OrderedLocker lock(&m_mutex);
    if (!m_session)
        return false;
    QMetaObject::invokeMethod(m_session, &ZOTcpSession::endAfterAnswers, Qt::QueuedConnection);
    return true;
}

ZOTcpSession::ZOTcpSession(QTcpSocket *socket, int bufferSize, Io io)
    : m_socket(socket)
    , m_bufferSize(std::max(bufferSize, 1))
    , m_io(io)
    , m_answerPort(std::make_shared<AnswerPort>())
    , m_flow(std::make_shared<zo4882::ZOFlowControl>())
{
    m_socket->setParent(this);
    m_answerPort->m_session = this;
    // Input held back by the bound of queued messages resumes as the parser works through
    // them; input held back by unsent bytes as they leave (below, and onWritable()).
    m_flow->setWakeUp([this] {
        QMetaObject::invokeMethod(this, &ZOTcpSession::resumeReceive, Qt::QueuedConnection);
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, &ZOTcpSession::unsentDrained);
    connect(m_socket, &QTcpSocket::readyRead, this, &ZOTcpSession::OnReceive);
    connect(m_socket, &QTcpSocket::disconnected, this, &ZOTcpSession::OnClose);
    // A reset connection may end without disconnected(); an unconnected socket ends the session.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            OnClose();
    });
    connect(this,
        &ZOTcpSession::lciActivated,
        this,
        &ZOTcpSession::OnLciActivate,
        Qt::QueuedConnection);
}

ZOTcpSession::~ZOTcpSession()
{
    m_flow->setWakeUp({});
    detachAnswerPort();
    closeDirect();
    releaseDescriptor();
}

void ZOTcpSession::OnThreadStart()
{
    m_buffer.reset(new unsigned char[m_bufferSize]);
    m_fill = 0;
    if (m_io == Io::Descriptor && !takeDescriptor())
        m_io = Io::Socket;
    OnSessionOpen();
    // Bytes that arrived before the thread ran raise no further readyRead; those the socket
    // object held are in the buffer already.
    if (m_io == Io::Descriptor)
        receive(m_fill > 0);
    else if (m_socket->bytesAvailable() > 0)
        OnReceive();
}

bool ZOTcpSession::takeDescriptor()
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const int descriptor = ::fcntl(int(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    while (m_fill < m_bufferSize && m_socket->bytesAvailable() > 0) {
        const qint64 got = m_socket->read(
            reinterpret_cast<char *>(m_buffer.get()) + m_fill, m_bufferSize - m_fill);
        if (got <= 0)
            break;
        m_fill += int(got);
    }
    // Closing the socket object's descriptor leaves the connection open on the duplicate; its
    // signals are cut first, so that the close is not taken for the peer's.
    m_socket->disconnect(this);
    m_socket->abort();
    {
        platform::OrderedLocker lock(&m_directMutex);
        m_descriptor = descriptor;
        m_direct = true;
    }
    m_readNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ZOTcpSession::OnReceive);
    m_writeNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ZOTcpSession::onWritable);
    return true;
}

void ZOTcpSession::releaseDescriptor()
{
    if (m_io != Io::Descriptor)
        return;
    // Switched off rather than deleted: this may run inside one of their own signals. They go
    // with the session.
    for (QSocketNotifier *notifier : { m_readNotifier, m_writeNotifier }) {
        if (notifier)
            notifier->setEnabled(false);
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    m_output.clear();
    platform::OrderedLocker lock(&m_directMutex);
    m_direct = false;
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

void ZOTcpSession::OnReceive()
{
    receive(false);
}

void ZOTcpSession::resumeReceive()
{
    if (m_readNotifier && !m_closed && !m_closing)
        m_readNotifier->setEnabled(true);
    if (m_receiving)
        return;
    receive(m_fill > 0);
}

void ZOTcpSession::unsentDrained()
{
    if (!m_heldForUnsent || m_receiving)
        return;
    m_heldForUnsent = false;
    resumeReceive();
}

bool ZOTcpSession::holdsInput()
{
    if (m_inputEnded)
        return false;
    m_heldForUnsent = !m_flow->unsentWithinBound(unsentBytes());
    return m_heldForUnsent || !mayReceive();
}

bool ZOTcpSession::mayReceive() const
{
    return true;
}

bool ZOTcpSession::OnInputEnded()
{
    return false;
}

qint64 ZOTcpSession::unsentBytes() const
{
    return m_queuedBytes.load()
        + (m_io == Io::Descriptor ? m_output.size() : m_socket->bytesToWrite());
}

qint64 ZOTcpSession::readInput(char *to, qint64 room, bool *more)
{
    if (m_io == Io::Socket)
        return m_socket->bytesAvailable() > 0 ? m_socket->read(to, room) : 0;
    if (!*more || m_inputEnded || m_descriptor < 0)
        return 0;
    for (;;) {
        // Asked again after a pass that answered (see receive()): a peer on the same CPU
        // often runs while the answer is sent and has its next request there by then, which
        // this takes without another wait for readiness.
        const ssize_t got = ::recv(m_descriptor, to, size_t(room), MSG_DONTWAIT);
        *more = got > 0;
        if (got > 0)
            return got;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return -1;
    }
}

void ZOTcpSession::receive(bool fresh)
{
    if (m_closed || m_closing || !m_buffer)
        return;
    const QScopedValueRollback<bool> inPass(m_receiving, true);
    // The socket emits readyRead only for bytes it fetches anew, never for bytes it already
    // holds, so one pass keeps reading and decoding until the socket is drained or stuck.
    bool more = true;
    for (;;) {
        if (holdsInput()) {
            // The descriptor's readiness would report the held-back bytes again and again.
            if (m_readNotifier)
                m_readNotifier->setEnabled(false);
            return;
        }
        qint64 got = 0;
        bool filled = false; // the read took all the room: more is likely waiting
        if (m_fill < m_bufferSize) {
            const int room = m_bufferSize - m_fill;
            got = readInput(reinterpret_cast<char *>(m_buffer.get()) + m_fill, room, &more);
            filled = got == room;
            if (got < 0 && m_inputEnded) {
                got = 0;
            } else if (got < 0 && m_io == Io::Descriptor) {
                // The peer has ended or reset the connection: the held input is decoded last.
                m_readNotifier->setEnabled(false);
                OnClose();
                return;
            } else if (got < 0) {
                closeConnection();
                return;
            }
            m_fill += int(got);
        }
        if (got == 0 && !fresh)
            return;
        const unsigned sendsBefore = m_sends.load(std::memory_order_relaxed);
        const int used = OnDataReceive(m_buffer.get(), m_fill);
        // A peer that got no answer from this pass has sent nothing new in reply to one: the
        // wait for readiness takes whatever it sends next, without a read that finds nothing.
        if (!filled && m_sends.load(std::memory_order_relaxed) == sendsBefore)
            more = false;
        if (m_closed || m_closing)
            return;
        if (used < 0) {
            closeConnection();
            return;
        }
        int consumed = std::min(used, m_fill);
        // A decoder that holds a message back while the session holds its input keeps it.
        if (consumed == 0 && m_fill >= m_bufferSize && holdsInput()) {
            if (m_readNotifier)
                m_readNotifier->setEnabled(false);
            return;
        }
        if (consumed == 0 && m_fill >= m_bufferSize) {
            const int dropped = OnBufferFull(m_buffer.get(), m_fill);
            if (m_closed || m_closing)
                return;
            if (dropped < 0) {
                closeConnection();
                return;
            }
            consumed = std::clamp(dropped, 1, m_fill);
        }
        if (consumed > 0) {
            std::memmove(m_buffer.get(), m_buffer.get() + consumed, size_t(m_fill - consumed));
            m_fill -= consumed;
        }
        fresh = consumed > 0 && m_fill > 0;
    }
}

void ZOTcpSession::OnSessionOpen() { }

int ZOTcpSession::OnBufferFull(const unsigned char *, int len)
{
    return len;
}

void ZOTcpSession::OnClose()
{
    if (m_closed)
        return;
    // The input held back by mayReceive() is complete now; the decoder gets it all first.
    if (!m_inputEnded) {
        m_inputEnded = true;
        receive(m_fill > 0);
        if (m_closed)
            return;
        // Only the peer's end: a close of the session's own has set m_closing first.
        if (m_io == Io::Descriptor && !m_closing && OnInputEnded()) {
            m_awaitingAnswers = true;
            m_closing = true;
            return;
        }
    }
    if (m_awaitingAnswers)
        return;
    // A peer that only ended its own side still reads: what is unsent goes out first, and
    // onWritable() comes back here.
    if (m_io == Io::Descriptor && !m_output.isEmpty()) {
        m_closing = true;
        return;
    }
    endSession();
    if (!m_lingering)
        emit finished();
}

void ZOTcpSession::endAfterAnswers()
{
    if (!m_awaitingAnswers)
        return;
    m_awaitingAnswers = false;
    // Otherwise onWritable() comes back to OnClose() once the rest went out.
    if (m_output.isEmpty())
        OnClose();
}

void ZOTcpSession::finishLinger()
{
    if (!m_lingering)
        return;
    m_lingering = false;
    emit finished();
}

void ZOTcpSession::OnLciActivate() { }

void ZOTcpSession::OnThreadFinish()
{
    if (!m_closed) {
        endSession();
        m_socket->abort();
    }
    deleteLater();
}

qint64 ZOTcpSession::sendAnswer(const QByteArray &answer)
{
    qint64 queued = -1;
    if (m_io == Io::Descriptor) {
        queued = sendOwn(answer.constData(), answer.size());
    } else if (!m_closed && m_socket->state() == QAbstractSocket::ConnectedState) {
        queued = m_socket->write(answer);
        m_socket->flush();
    }
    m_flow->noteUnsent(unsentBytes());
    return queued;
}

void ZOTcpSession::sendNote(const QByteArray &note)
{
    if (unsentBytes() > m_flow->maxUnsentBytes())
        return;
    sendAnswer(note);
}

qint64 ZOTcpSession::sendOwn(const char *data, int length)
{
    if (m_closed || m_descriptor < 0)
        return -1;
    ssize_t sent = 0;
    if (m_output.isEmpty()) {
        // Under the lock of the direct sends, so that messages stay whole; a rest left here
        // makes later messages of other threads queue behind it.
        platform::OrderedLocker lock(&m_directMutex);
        do {
            sent = ::send(m_descriptor, data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        // A broken connection is the reading side's to report; what is left is dropped there.
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        sent = std::max<ssize_t>(sent, 0);
        if (sent < length)
            m_direct = false;
    }
    if (sent < length) {
        m_output.append(data + sent, length - int(sent));
        m_writeNotifier->setEnabled(true);
    } else {
        resumeDirect();
    }
    return length;
}

void ZOTcpSession::onWritable()
{
    while (!m_output.isEmpty()) {
        const ssize_t sent = ::send(m_descriptor,
            m_output.constData(),
            size_t(m_output.size()),
            MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (sent < 0)
            m_output.clear();
        else
            m_output.remove(0, int(sent));
    }
    m_writeNotifier->setEnabled(false);
    if (m_closing) {
        OnClose();
        return;
    }
    resumeDirect();
    unsentDrained();
}

void ZOTcpSession::sendAnyThread(const QByteArray &message)
{
    sendAnyThread(message.constData(), message.size());
}

void ZOTcpSession::sendAnyThread(const char *message, int length)
{
    m_sends.fetch_add(1, std::memory_order_relaxed);
    platform::OrderedLocker lock(&m_directMutex);
    int from = 0;
    if (m_direct) {
        const ssize_t sent =
            ::send(m_descriptor, message, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == length)
            return;
        // The socket takes the rest and reports a broken connection; later messages follow it.
        m_direct = false;
        if (sent > 0)
            from = int(sent);
    }
    const QByteArray rest(message + from, length - from);
    // The session thread writes at once unless another thread's message still waits to be
    // written: the rest of a partial send must not be overtaken in mid-message.
    if (QThread::currentThread() == thread() && m_queued == 0) {
        lock.unlock();
        sendAnswer(rest);
        return;
    }
    ++m_queued;
    m_queuedBytes += rest.size();
    QMetaObject::invokeMethod(
        this,
        [this, rest] {
            {
                platform::OrderedLocker lock(&m_directMutex);
                --m_queued;
                m_queuedBytes -= rest.size();
            }
            sendAnswer(rest);
            unsentDrained();
        },
        Qt::QueuedConnection);
}

void ZOTcpSession::openDirect()
{
    platform::OrderedLocker lock(&m_directMutex);
    if (m_descriptor >= 0 || m_closed || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_descriptor = ::fcntl(int(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    m_direct = m_descriptor >= 0 && m_queued == 0;
    connect(m_socket,
        &QTcpSocket::bytesWritten,
        this,
        &ZOTcpSession::resumeDirect,
        Qt::UniqueConnection);
}

void ZOTcpSession::resumeDirect()
{
    const bool unsent = m_io == Io::Descriptor ? !m_output.isEmpty() : m_socket->bytesToWrite() > 0;
    platform::OrderedLocker lock(&m_directMutex);
    if (m_descriptor >= 0 && m_queued == 0 && !unsent && !m_closed)
        m_direct = true;
}

void ZOTcpSession::closeDirect()
{
    platform::OrderedLocker lock(&m_directMutex);
    m_direct = false;
    if (m_io == Io::Descriptor)
        return;
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

void ZOTcpSession::closeConnection()
{
    if (m_closed || m_closing)
        return;
    m_closing = true;
    if (m_io == Io::Descriptor) {
        // Answers still unsent go out first (onWritable() closes then).
        m_readNotifier->setEnabled(false);
        if (m_output.isEmpty())
            OnClose();
        return;
    }
    // Answers written before the close still go out; disconnected() follows once they did.
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        OnClose();
}

int ZOTcpSession::duplicateDescriptor()
{
    if (m_io == Io::Descriptor) {
        platform::OrderedLocker lock(&m_directMutex);
        return m_descriptor < 0 ? -1 : ::fcntl(m_descriptor, F_DUPFD_CLOEXEC, 0);
    }
    const int connection = m_closed ? -1 : int(m_socket->socketDescriptor());
    return connection < 0 ? -1 : ::fcntl(connection, F_DUPFD_CLOEXEC, 0);
}

bool ZOTcpSession::peerEnded(int duplicate)
{
    pollfd peer { duplicate, POLLRDHUP, 0 };
    return duplicate >= 0 && ::poll(&peer, 1, 0) == 1
        && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void ZOTcpSession::setFillCount(int fill)
{
    if (fill >= 0 && fill < m_fill)
        m_fill = fill;
}

void ZOTcpSession::endSession()
{
    m_closed = true;
    detachAnswerPort();
    closeDirect();
    OnSessionClose();
    releaseDescriptor();
}

void ZOTcpSession::detachAnswerPort()
{
    platform::OrderedLocker lock(&m_answerPort->m_mutex);
    m_answerPort->m_session = nullptr;
}

} // namespace zostd
