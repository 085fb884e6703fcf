/*
 * Builds the object the generic-plugin loader asks for: a local server that answers every line a
 * client sends with the current WidgetFitCheck findings, one per line, followed by a line "END".
 */
#include "tests/system/widgetcheck/WidgetCheckPlugin.h"

#include "tests/support/WidgetFitCheck.h"

#include <QLocalServer>
#include <QLocalSocket>

QObject *WidgetCheckPlugin::create(const QString &key, const QString &socketName)
{
    if (key.compare(QLatin1String("vekwidgetcheck"), Qt::CaseInsensitive) != 0)
        return nullptr;
    auto *server = new QLocalServer;
    // Clears a socket left behind by an earlier run, which would otherwise make listen fail.
    QLocalServer::removeServer(socketName);
    if (!server->listen(socketName)) {
        qWarning("vekwidgetcheck: cannot listen on %s", qPrintable(socketName));
        delete server;
        return nullptr;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                while (socket->canReadLine()) {
                    // The line's content is not looked at; any line asks for a fresh check.
                    socket->readLine();
                    QByteArray answer;
                    for (const QString &problem : WidgetFitCheck::checkApplication())
                        answer += problem.toUtf8() + '\n';
                    socket->write(answer + "END\n");
                }
            });
        }
    });
    return server;
}
