#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QtGlobal>

#include <functional>

// The kernel's queues of one TCP connection of this network namespace, as /proc/net/tcp and
// tcp6 list them: bytes sent but not yet taken by the peer, and bytes received but not yet
// read by the program; both -1 when no such connection is listed.
struct TcpQueues
{
    qint64 send = -1;
    qint64 receive = -1;
};

// The end of the connection whose own port is localPort and whose peer's is peerPort.
inline TcpQueues tcpQueues(quint16 localPort, quint16 peerPort)
{
    // "sl local_address rem_address st tx_queue:rx_queue ...", addresses as HEXIP:HEXPORT.
    const auto port = [](const QByteArray &address) {
        return address.mid(address.lastIndexOf(':') + 1).toUInt(nullptr, 16);
    };
    for (const char *table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 5 || port(f[1]) != localPort || port(f[2]) != peerPort)
                continue;
            const QList<QByteArray> queues = f[4].split(':');
            if (queues.size() == 2)
                return { queues[0].toLongLong(nullptr, 16), queues[1].toLongLong(nullptr, 16) };
        }
    }
    return {};
}

// A session that has stopped reading a client which does not read: its answers wait in the
// connection, the client's requests wait there unread, the parser is idle, and nothing ran
// between this look and the one before (an idle parser between two units of a session still
// reading is not it). Latched: once seen it stays seen, so a QTRY_* that evaluates its
// expression again after success does not take a later look for a failure.
class HeldBack
{
public:
    HeldBack(quint16 localPort,
        std::function<quint16()> peerPort,
        std::function<bool()> parserIdle,
        std::function<int()> ran)
        : m_localPort(localPort)
        , m_peerPort(std::move(peerPort))
        , m_parserIdle(std::move(parserIdle))
        , m_ran(std::move(ran))
    { }

    bool operator()()
    {
        if (m_seen)
            return true;
        const TcpQueues queues = tcpQueues(m_localPort, m_peerPort());
        const int ran = m_ran();
        const bool still = queues.send > 0 && queues.receive > 0 && m_parserIdle();
        m_seen = still && ran == m_lastRan;
        m_lastRan = still ? ran : -1;
        return m_seen;
    }

private:
    quint16 m_localPort;
    std::function<quint16()> m_peerPort;
    std::function<bool()> m_parserIdle;
    std::function<int()> m_ran;
    int m_lastRan = -1;
    bool m_seen = false;
};
