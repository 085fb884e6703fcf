#include "remote/ZOUdpService.h"

#include "platform/ScpiError.h"
#include "remote/QueueError.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace zostd {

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
    // All of them: a notification may stand for several datagrams.
    while (socket->hasPendingDatagrams()) {
        QNetworkDatagram datagram = socket->receiveDatagram();
        QByteArray data = datagram.data();
        if (!data.isEmpty()) {
            m_current = socket;
            OnReceive(reinterpret_cast<quint8 *>(data.data()),
                data.size(),
                datagram.senderAddress(),
                quint16(datagram.senderPort()));
            m_current = m_sockets.value(0);
        }
    }
}

qint32 ZOUdpService::OnReceive(quint8 *, qint32, const QHostAddress &, quint16)
{
    return 0;
}

} // namespace zostd
