#pragma once

// What the start-up benchmarks share: a program's first answer over the raw socket, its
// resident memory, its stop, and a query on a stream.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

namespace startupprobe {

constexpr int WaitMs = 30000;

// The resident memory of a process in MiB; -1 when it cannot be read.
inline double residentMib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Connects (retrying while nothing listens yet) and reads the answer to one query line.
inline QByteArray firstAnswer(quint16 port, QProcess &server)
{
    QElapsedTimer clock;
    clock.start();
    server.waitForStarted(WaitMs);
    while (clock.elapsed() < WaitMs && server.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(1000)) {
            QThread::msleep(2);
            continue;
        }
        socket.write("*IDN?\n");
        while (!socket.canReadLine() && socket.waitForReadyRead(WaitMs)) { }
        return socket.readLine();
    }
    return {};
}

// SIGTERM, then a kill after WaitMs.
inline void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(WaitMs)) {
        process.kill();
        process.waitForFinished(WaitMs);
    }
}

// A query line on a stream, answered when the identity has come once more.
inline bool streamQuery(
    QIODevice &device, QByteArray &seen, const QByteArray &identity, int &answered)
{
    device.write("*IDN?\n");
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int at = seen.indexOf(identity);
        if (at >= 0) {
            seen.remove(0, at + identity.size());
            ++answered;
            return true;
        }
        if (clock.elapsed() > WaitMs || !device.waitForReadyRead(WaitMs))
            return false;
        seen += device.readAll();
    }
}

} // namespace startupprobe
