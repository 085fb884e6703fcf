#pragma once

#include "remote/ZO4882Parser.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QSemaphore>

#include <memory>

// Holds the parser's thread until release(), so a session's end overtakes its answers.
class ParserGate
{
public:
    explicit ParserGate(zo4882::ZO4882Parser *parser)
    {
        // Shared: the parser thread may still be leaving the wait when the gate is gone.
        const std::shared_ptr<QSemaphore> open = m_open;
        QMetaObject::invokeMethod(
            parser,
            [open] {
                open->tryAcquire(1, 10000);
            },
            Qt::QueuedConnection);
    }
    ~ParserGate() { release(); }
    void release()
    {
        if (!m_released)
            m_open->release();
        m_released = true;
    }

private:
    const std::shared_ptr<QSemaphore> m_open = std::make_shared<QSemaphore>();
    bool m_released = false;
};

// Everything the peer sends until it ends the connection (bounded); ended tells whether it did.
inline QByteArray readToEnd(QAbstractSocket &client, bool *ended)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (client.state() != QAbstractSocket::UnconnectedState && clock.elapsed() < 10000) {
        got += client.readAll();
        client.waitForReadyRead(100);
    }
    got += client.readAll();
    *ended = client.state() == QAbstractSocket::UnconnectedState;
    return got;
}
