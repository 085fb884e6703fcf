#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QObject>

class QUdpSocket;

namespace zostd {

// A UDP datagram service in the thread that creates it (it gets no thread of its own), on one
// port of one or more local addresses (one socket each). A protocol overrides
// OnReceive(datagram, ...) and answers through socket().
class ZOUdpService : public QObject
{
    Q_OBJECT

public:
    // How the sockets hold the port: Shared binds beside other sockets that ask for sharing;
    // Exclusive binds only a port no other socket holds, and while it is held no other socket,
    // of any user, can bind it beside.
    enum class Binding { Shared, Exclusive };

    explicit ZOUdpService(quint16 port,
        const QList<QHostAddress> &addresses = { QHostAddress(QHostAddress::Any) },
        Binding binding = Binding::Shared);
    ~ZOUdpService() override;

    // Binds the port on every address not bound yet and starts receiving there; may be called
    // again to bind what failed. An address the machine does not have (::1 with IPv6 off) is
    // passed over while another one is bound. Returns 0, or -310 (queued too when queueError,
    // with the port in the detail) when an address cannot be bound for another reason (the
    // port held by another socket: error() is then AddressInUseError) or none can.
    int start(bool queueError = true);
    // The last bind failure's kind, or UnknownSocketError.
    QAbstractSocket::SocketError error() const { return m_error; }
    // The port asked for; after a successful start the port actually bound.
    quint16 port() const { return m_port; }

public slots:
    // Reads every pending datagram of the socket that signalled and hands each to the protocol.
    void OnReceive();

protected:
    // One datagram of len bytes (len > 0) from senderHost:senderPort. Base: nothing, 0.
    virtual qint32 OnReceive(
        quint8 *pDatagram, qint32 len, const QHostAddress &senderHost, quint16 senderPort);
    // The socket the datagram being handled came in on (replies must leave by it: a socket
    // bound to 127.0.0.1 cannot reach ::1); outside OnReceive the first address's socket.
    QUdpSocket *socket() const { return m_current; }

private:
    quint16 m_port;
    const QList<QHostAddress> m_addresses;
    const Binding m_binding;
    QAbstractSocket::SocketError m_error = QAbstractSocket::UnknownSocketError;
    QList<QUdpSocket *> m_sockets; // children, one per address, in the order of m_addresses
    QUdpSocket *m_current;
};

} // namespace zostd
