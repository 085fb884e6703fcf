#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <utility>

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
    // How the datagrams reach the protocol: at each wake-up a socket's pending ones are read
    // (MaxReadsPerWakeUp at most) into one queue, and one is handed on in each turn of the event
    // loop, the next once what the handling of the one before posted to the thread (queued
    // calls, events) has run. A flood then holds up none of the thread's other work. The queue
    // takes MaxWaiting datagrams, MaxWaitingPerSender of them from one sender (an address,
    // whatever ports it sends from); further ones are dropped, as a full socket buffer would
    // drop them; yet a sender's port with nothing waiting always finds room, in the place of the
    // newest datagram of the busiest port of its own sender when that sender's share is full,
    // else of the busiest sender. So no host shuts out another, and a program that floods from
    // a few sockets does not shut out another program on its host.
    static constexpr int MaxReadsPerWakeUp = 256;
    static constexpr int MaxWaitingPerSender = 64;
    static constexpr int MaxWaiting = 256; // from all senders together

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
    // Reads what the socket that signalled has pending into the queue and, unless a turn is
    // under way, hands the oldest waiting datagram to the protocol.
    void OnReceive();

protected:
    // One datagram of len bytes (len > 0) from senderHost:senderPort. Base: nothing, 0.
    virtual qint32 OnReceive(
        quint8 *pDatagram, qint32 len, const QHostAddress &senderHost, quint16 senderPort);
    // The socket the datagram being handled came in on (replies must leave by it: a socket
    // bound to 127.0.0.1 cannot reach ::1); outside OnReceive the first address's socket.
    QUdpSocket *socket() const { return m_current; }

private:
    // A datagram read and not yet handed on.
    struct Waiting
    {
        QUdpSocket *socket;
        QByteArray data;
        QHostAddress sender;
        quint16 senderPort;
    };

    // Hands a datagram that came in on socket to the protocol.
    void receive(
        QUdpSocket *socket, QByteArray data, const QHostAddress &senderHost, quint16 senderPort);
    // What socket has pending (MaxReadsPerWakeUp at most), into the queue.
    void readWaiting(QUdpSocket *socket);
    // Whether a datagram from sender:senderPort joins the queue; room made for it if that is due.
    bool admit(const QHostAddress &sender, quint16 senderPort);
    // Drops the newest waiting datagram of the busiest port of sender.
    void dropNewestFrom(const QHostAddress &sender);
    void append(Waiting waiting);
    Waiting take(int index);
    // The oldest waiting datagram handed on, and the turn's end queued behind what its handling
    // posted; none waiting: the turns rest.
    void takeTurn();
    void endTurn();

    quint16 m_port;
    const QList<QHostAddress> m_addresses;
    const Binding m_binding;
    bool m_turnQueued = false; // a turn's end is queued and will go on
    QList<Waiting> m_waiting; // oldest first
    // How many of m_waiting came from each sender and from each of its ports (none: no entry).
    QHash<QHostAddress, int> m_waitingPerSender;
    QHash<std::pair<QHostAddress, quint16>, int> m_waitingPerSenderPort;
    QByteArray m_readBuffer; // room for the largest datagram
    QAbstractSocket::SocketError m_error = QAbstractSocket::UnknownSocketError;
    QList<QUdpSocket *> m_sockets; // children, one per address, in the order of m_addresses
    QUdpSocket *m_current;
};

} // namespace zostd
