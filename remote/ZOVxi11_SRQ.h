#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QThread>

#include <atomic>

class QTcpSocket;

namespace zo4882 {

class Vxi11LinkTable;

// A VXI-11 interrupt channel: a TCP connection the instrument opens to the client after
// create_intr_chan, over which it calls device_intr_srq (program 395185 version 1, procedure
// 30, one call per link of that core connection with service requests enabled, carrying the
// link's handle; the transaction ids count up from 1). Each core connection may have one; it
// ends with destroy_intr_chan, with the connection's last link or with the connection. Each
// runs in a thread of its own; the owner is the class itself (create/destroy from any thread
// but a channel's own).
//
// Service requests are gated: one is sent, and the next only after device_readstb read the
// request bit (s_rqs in ZOVxi11CoreDelegate).
//
// A client that never reads the channel does not grow the program: a call for a link whose
// last call the connection has not taken yet is not written again (that one, still to be read,
// already tells of a request), so at most one call per link waits in the socket.
class ZOVxi11_SRQ : public QObject
{
    Q_OBJECT

public:
    static constexpr quint32 Program = 395185;
    static constexpr quint32 Version = 1;
    static constexpr quint32 ProcIntrSrq = 30;
    // More channels than this at once: error 9 (out of resources).
    static constexpr int MaxChannels = 16;

    // VXI-11 error: 0, 29 when core has a channel, 9 when there are MaxChannels.
    static int create(
        const void *core, const QHostAddress &host, quint16 port, Vxi11LinkTable *links);
    // VXI-11 error: 0, or 6 when core has none.
    static int destroy(const void *core);
    // Every channel (shut-down).
    static void destroyAll();
    static bool exists(const void *core);
    // Any thread (it only posts): sends one service request on every channel.
    static void srq();
    // Transaction id of the last call sent.
    static quint32 lastXid() { return s_xid.load(); }
    // Any thread, for those who check the bound: the most bytes core's channel held written
    // and not yet taken by its connection, and the calls it left unwritten because its link's
    // last one was still there; -1 when core has no channel.
    static qint64 unsentPeak(const void *core);
    static qint64 callsHeldBack(const void *core);

signals:
    void srqed();

private slots:
    void OnSRQ();

private:
    ZOVxi11_SRQ(const void *core, const QHostAddress &host, quint16 port, Vxi11LinkTable *links);
    void connectToClient();
    // Channel thread: the socket may have handed bytes to the connection.
    void unsentDrained();

    const void *const m_core; // the core connection whose links this channel serves
    const QHostAddress m_host;
    const quint16 m_port;
    Vxi11LinkTable *const m_links;
    QTcpSocket *m_socket = nullptr; // child, made in the channel's thread
    // Channel thread: handles whose calls were written since the socket last held nothing
    // unsent; such a link gets no further call until it has gone out.
    QSet<QByteArray> m_unsentHandles;
    std::atomic<qint64> m_unsentPeak { 0 };
    std::atomic<qint64> m_callsHeldBack { 0 };
    static std::atomic<quint32> s_xid;
};

} // namespace zo4882
