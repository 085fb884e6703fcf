#pragma once

#include "remote/ZOHislipDelegate.h"
#include "remote/ZORpc.h"
#include "remote/ZOVxi11CoreDelegate.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaType>
#include <QTcpSocket>
#include <QtEndian>

// Pieces of hand-built clients for the tests that talk to the TCP services on real sockets.

// Every service the instrument offers over TCP.
enum class Wire { Raw, Telnet, HislipSync, HislipAsync, Vxi11Core, Vxi11Abort, Portmapper };
Q_DECLARE_METATYPE(Wire)

// Waits (bounded) until the socket holds n bytes.
inline bool waitFor(QTcpSocket &socket, qint64 n)
{
    QElapsedTimer clock;
    clock.start();
    while (socket.bytesAvailable() < n && clock.elapsed() < 30000)
        socket.waitForReadyRead(100);
    return socket.bytesAvailable() >= n;
}

// One call record with its record mark: AUTH_NULL credential and verifier.
inline QByteArray rpcCall(
    quint32 prog, quint32 vers, quint32 proc, const QByteArray &args, quint32 xid = 1)
{
    QByteArray body;
    zostd::rpc::XdrWriter(&body)
        .u32(xid)
        .u32(0)
        .u32(2)
        .u32(prog)
        .u32(vers)
        .u32(proc)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0);
    return zostd::rpc::withRecordMark(body + args);
}

// The result words of the next RPC reply (after its accept status); empty when none came.
inline QByteArray rpcReply(QTcpSocket &socket)
{
    if (!waitFor(socket, 4))
        return {};
    const qint64 length = qFromBigEndian<quint32>(socket.peek(4).constData()) & 0x7FFFFFFF;
    if (!waitFor(socket, 4 + length))
        return {};
    return socket.read(4 + length).mid(4 + 24);
}

// Word i of an RPC reply's result words; all ones when it has none there.
inline quint32 word(const QByteArray &words, int i)
{
    return words.size() >= 4 * (i + 1) ? qFromBigEndian<quint32>(words.constData() + 4 * i)
                                       : 0xFFFFFFFFu;
}

// A VXI-11 device_write call of data to link lid, with the END flag or without.
inline QByteArray deviceWriteCall(
    quint32 lid, const QByteArray &data, bool end, quint32 ioTimeout = 1000, quint32 xid = 1)
{
    using zo4882::ZOVxi11CoreDelegate;
    QByteArray args;
    zostd::rpc::XdrWriter(&args)
        .u32(lid)
        .u32(ioTimeout)
        .u32(0)
        .u32(end ? ZOVxi11CoreDelegate::FlagEnd : 0)
        .opaque(data.constData(), data.size());
    return rpcCall(ZOVxi11CoreDelegate::Program, ZOVxi11CoreDelegate::Version, 11, args, xid);
}

// Connects client to the VXI-11 core channel and makes a link to inst0: its id, -1 for none.
inline qint64 createLink(QTcpSocket &client, quint16 port)
{
    using zo4882::ZOVxi11CoreDelegate;
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!client.waitForConnected(5000))
        return -1;
    QByteArray args;
    zostd::rpc::XdrWriter(&args).u32(1).u32(0).u32(0).opaque("inst0", 5);
    client.write(rpcCall(ZOVxi11CoreDelegate::Program, ZOVxi11CoreDelegate::Version, 10, args));
    const QByteArray words = rpcReply(client);
    return word(words, 0) == 0 ? qint64(word(words, 1)) : -1;
}

struct HislipMessage
{
    int type = -1; // -1: none came
    int control = 0;
    quint32 parameter = 0;
    QByteArray payload;
};

// The next whole HiSLIP message from the socket (bounded wait).
inline HislipMessage hislipMessage(QTcpSocket &socket)
{
    using zo4882::HISLIP_MESSAGE_HEADER;
    HislipMessage message;
    if (!waitFor(socket, HISLIP_MESSAGE_HEADER::Size))
        return message;
    const QByteArray header = socket.peek(HISLIP_MESSAGE_HEADER::Size);
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    const qint64 length = qFromBigEndian<quint64>(h + 8);
    if (!waitFor(socket, HISLIP_MESSAGE_HEADER::Size + length))
        return message;
    socket.read(HISLIP_MESSAGE_HEADER::Size);
    message.type = h[2];
    message.control = h[3];
    message.parameter = qFromBigEndian<quint32>(h + 4);
    message.payload = socket.read(length);
    return message;
}

// Connects client's synchronous HiSLIP connection and initializes it; overlapped: every answer
// is sent whole, whatever came after its query. *session: the id for an asynchronous one.
inline bool hislipInitialize(
    QTcpSocket &client, quint16 port, bool overlapped = false, quint32 *session = nullptr)
{
    using Hs = zo4882::ZOHislipDelegate;
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!client.waitForConnected(5000))
        return false;
    client.write(
        zo4882::HISLIP_MESSAGE_HEADER::encode(Hs::Initialize, 0, 0x01000000u | ('T' << 8) | 'T'));
    const HislipMessage response = hislipMessage(client);
    if (response.type != Hs::InitializeResponse)
        return false;
    if (session)
        *session = response.parameter & 0xFFFF;
    if (!overlapped)
        return true;
    client.write(zo4882::HISLIP_MESSAGE_HEADER::encode(Hs::DeviceClearComplete, 1, 0));
    return hislipMessage(client).type == Hs::DeviceClearAcknowledge;
}

// A client of one service: its connection (for the asynchronous HiSLIP channel, with the
// synchronous one it belongs to, in overlapped mode) and the link a VXI-11 core client made.
struct WireClient
{
    Wire wire;
    QTcpSocket connection;
    QTcpSocket sync; // HiSLIP's synchronous connection, for an asynchronous client
    qint32 lid = 0;

    explicit WireClient(Wire w)
        : wire(w)
    { }

    // Connects and does what the protocol needs first; false when that failed.
    bool open(quint16 port)
    {
        using Hs = zo4882::ZOHislipDelegate;
        switch (wire) {
        case Wire::HislipSync:
            return hislipInitialize(connection, port, true);
        case Wire::HislipAsync: {
            quint32 session = 0;
            if (!hislipInitialize(sync, port, true, &session))
                return false;
            connection.connectToHost(QHostAddress::LocalHost, port);
            if (!connection.waitForConnected(5000))
                return false;
            connection.write(
                zo4882::HISLIP_MESSAGE_HEADER::encode(Hs::AsyncInitialize, 0, session));
            return hislipMessage(connection).type == Hs::AsyncInitializeResponse;
        }
        case Wire::Vxi11Core: {
            const qint64 link = createLink(connection, port);
            lid = qint32(link);
            return link >= 0;
        }
        default:
            connection.connectToHost(QHostAddress::LocalHost, port);
            return connection.waitForConnected(5000);
        }
    }
};
