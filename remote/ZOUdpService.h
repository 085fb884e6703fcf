#pragma once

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
    explicit ZOUdpService(
        quint16 port, const QList<QHostAddress> &addresses = { QHostAddress(QHostAddress::Any) });
    ~ZOUdpService() override;

    // Binds the port on every address (shared with other sockets that ask for sharing) and
    // starts receiving. An address the machine does not have (::1 with IPv6 off) is passed
    // over while another one is bound. Returns 0, or -310 (also queued, with the port in the
    // detail) when an address cannot be bound for another reason or none can.
    int start();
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
    QList<QUdpSocket *> m_sockets; // children, one per address, in the order of m_addresses
    QUdpSocket *m_current;
};

} // namespace zostd
