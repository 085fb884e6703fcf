#include "remote/ZOUdpService.h"

#include "platform/ScpiError.h"
#include "remote/QueueError.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <utility>

namespace zostd {

namespace {
// The largest payload of a UDP datagram: over IPv6 65535 bytes less the UDP header (IPv4 allows
// 20 bytes less; jumbograms are not taken).
constexpr qint64 MaxDatagramSize = 65527;
} // namespace

ZOUdpService::ZOUdpService(quint16 port, const QList<QHostAddress> &addresses, Binding binding)
    : m_port(port)
    , m_addresses(addresses)
    , m_binding(binding)
{
    for (int i = 0; i < m_addresses.size(); ++i)
        m_sockets.append(new QUdpSocket(this));
    m_current = m_sockets.value(0);
}

ZOUdpService::~ZOUdpService() = default;

int ZOUdpService::start(bool queueError)
{
    // Without sharing no SO_REUSEADDR is set, and the kernel refuses a second socket on the port.
    const QAbstractSocket::BindMode mode = m_binding == Binding::Shared
        ? QAbstractSocket::ShareAddress
        : QAbstractSocket::DontShareAddress;
    int bound = 0;
    int result = 0;
    m_error = QAbstractSocket::UnknownSocketError;
    for (int i = 0; i < m_sockets.size(); ++i) {
        QUdpSocket *const socket = m_sockets.at(i);
        if (socket->state() == QAbstractSocket::BoundState) {
            ++bound;
            continue;
        }
        if (!socket->bind(m_addresses.at(i), m_port, mode)) {
            if (socket->error() == QAbstractSocket::SocketAddressNotAvailableError
                && m_sockets.size() > 1)
                continue;
            m_error = socket->error();
            if (queueError)
                zo4882::queueError(ScpiError::SystemError,
                    QStringLiteral("UDP port %1: %2").arg(m_port).arg(socket->errorString()));
            result = ScpiError::SystemError;
            continue;
        }
        ++bound;
        // Port 0 asks for any: the other addresses take the one the first got.
        m_port = socket->localPort();
        connect(socket,
            &QUdpSocket::readyRead,
            this,
            static_cast<void (ZOUdpService::*)()>(&ZOUdpService::OnReceive));
    }
    if (bound == 0 && result == 0) {
        if (queueError)
            zo4882::queueError(ScpiError::SystemError,
                QStringLiteral("UDP port %1: no address to bind").arg(m_port));
        result = ScpiError::SystemError;
    }
    return result;
}

void ZOUdpService::OnReceive()
{
    auto *const socket = qobject_cast<QUdpSocket *>(sender());
    if (!socket)
        return;
    readWaiting(socket);
    // While a turn's end is queued, that end goes on.
    if (!m_turnQueued)
        takeTurn();
}

void ZOUdpService::receive(
    QUdpSocket *socket, QByteArray data, const QHostAddress &senderHost, quint16 senderPort)
{
    if (data.isEmpty())
        return;
    m_current = socket;
    OnReceive(reinterpret_cast<quint8 *>(data.data()), data.size(), senderHost, senderPort);
    m_current = m_sockets.value(0);
}

void ZOUdpService::readWaiting(QUdpSocket *socket)
{
    if (m_readBuffer.isEmpty())
        m_readBuffer.resize(MaxDatagramSize);
    for (int read = 0; read < MaxReadsPerWakeUp; ++read) {
        QHostAddress sender;
        quint16 senderPort = 0;
        // Read also when none may be pending: a read arms the socket's next notification,
        // which one left unread (its datagram taken at a turn's end) would not.
        const qint64 size =
            socket->readDatagram(m_readBuffer.data(), m_readBuffer.size(), &sender, &senderPort);
        if (size < 0)
            return;
        if (size > 0 && admit(sender, senderPort))
            append({ socket, QByteArray(m_readBuffer.constData(), int(size)), sender, senderPort });
    }
}

bool ZOUdpService::admit(const QHostAddress &sender, quint16 senderPort)
{
    const bool shareFull = m_waitingPerSender.value(sender) >= MaxWaitingPerSender;
    if (!shareFull && m_waiting.size() < MaxWaiting)
        return true;
    if (m_waitingPerSenderPort.contains({ sender, senderPort }))
        return false;
    // A port with nothing waiting: another program on the sender's host, or a new sender.
    QHostAddress busiest = sender;
    if (!shareFull) {
        int most = 0;
        for (auto it = m_waitingPerSender.cbegin(); it != m_waitingPerSender.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                busiest = it.key();
            }
        }
    }
    dropNewestFrom(busiest);
    return true;
}

void ZOUdpService::dropNewestFrom(const QHostAddress &sender)
{
    quint16 busiestPort = 0;
    int most = 0;
    for (auto it = m_waitingPerSenderPort.cbegin(); it != m_waitingPerSenderPort.cend(); ++it) {
        if (it.value() > most && it.key().first == sender) {
            most = it.value();
            busiestPort = it.key().second;
        }
    }
    for (int i = m_waiting.size() - 1; i >= 0; --i) {
        const Waiting &waiting = m_waiting.at(i);
        if (waiting.senderPort == busiestPort && waiting.sender == sender) {
            take(i);
            return;
        }
    }
}

void ZOUdpService::append(Waiting waiting)
{
    ++m_waitingPerSender[waiting.sender];
    ++m_waitingPerSenderPort[{ waiting.sender, waiting.senderPort }];
    m_waiting.append(std::move(waiting));
}

ZOUdpService::Waiting ZOUdpService::take(int index)
{
    Waiting waiting = m_waiting.takeAt(index);
    // Counts that reach 0 go, so that a port with none waiting has no entry.
    const auto forget = [](auto &counts, const auto &key) {
        const auto it = counts.find(key);
        if (--it.value() == 0)
            counts.erase(it);
    };
    forget(m_waitingPerSender, waiting.sender);
    forget(m_waitingPerSenderPort, std::make_pair(waiting.sender, waiting.senderPort));
    return waiting;
}

void ZOUdpService::takeTurn()
{
    if (m_waiting.isEmpty())
        return;
    const Waiting next = take(0);
    m_turnQueued = true;
    receive(next.socket, next.data, next.sender, next.senderPort);
    // Posted events run in the order they were posted: this comes after the handling's own.
    QMetaObject::invokeMethod(
        this,
        [this] {
            endTurn();
        },
        Qt::QueuedConnection);
}

void ZOUdpService::endTurn()
{
    m_turnQueued = false;
    for (QUdpSocket *socket : qAsConst(m_sockets)) {
        if (socket->state() == QAbstractSocket::BoundState)
            readWaiting(socket);
    }
    takeTurn();
}

qint32 ZOUdpService::OnReceive(quint8 *, qint32, const QHostAddress &, quint16)
{
    return 0;
}

} // namespace zostd
