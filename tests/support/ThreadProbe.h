#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/syscall.h>
#include <unistd.h>

// The calling thread's kernel id.
inline long currentThreadId()
{
    return long(::syscall(SYS_gettid));
}

// The system call thread tid of this process is blocked in, as the kernel shows it: its number
// and six arguments (hexadecimal), then two addresses. Fewer fields while the thread runs or
// sleeps outside a call; empty when it is gone.
inline QList<QByteArray> blockedCall(long tid)
{
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    return fields.size() >= 7 ? fields : QList<QByteArray>();
}

// Whether thread tid of this process is blocked in poll() (a wait for a peer's end, say).
inline bool blockedInPoll(long tid)
{
    const QList<QByteArray> call = blockedCall(tid);
    return !call.isEmpty() && (call[0].toLong() == SYS_poll || call[0].toLong() == SYS_ppoll);
}
