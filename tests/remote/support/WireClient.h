#pragma once

#include "remote/ZORpc.h"

#include <QElapsedTimer>
#include <QTcpSocket>

// Pieces of hand-built clients for the tests that talk to the TCP services on real sockets.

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
inline QByteArray rpcCall(quint32 prog, quint32 vers, quint32 proc, const QByteArray &args)
{
    QByteArray body;
    zostd::rpc::XdrWriter(&body)
        .u32(1)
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
