#pragma once

#include "remote/ZO4882Parser.h"
#include "remote/ZOFlowControl.h"
#include "remote/ZOPortmapper.h"
#include "remote/ZOTcpService_HiSLIP.h"
#include "remote/ZOTcpService_ScpiRaw.h"
#include "remote/ZOTcpService_ScpiTelnet.h"
#include "remote/ZOTcpSession.h"
#include "remote/ZOTcpSession_Vxi11Async.h"
#include "remote/ZOTcpSession_Vxi11Core.h"
#include "tests/remote/support/ParserTestDictionary.h"
#include "tests/remote/support/TcpQueues.h"
#include "tests/remote/support/WireClient.h"

#include <QMutex>
#include <QTcpSocket>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A protocol's service that keeps the flow control of every session it makes, so that a test
// can read what the sessions held at their fullest.
template <typename Service> class FlowRecordingService : public Service
{
public:
    template <typename... Args>
    explicit FlowRecordingService(Args &&...args)
        : Service(std::forward<Args>(args)...)
    { }

    std::vector<std::shared_ptr<zo4882::ZOFlowControl>> flows()
    {
        QMutexLocker lock(&m_mutex);
        return m_flows;
    }

protected:
    zostd::ZOTcpSession *createProtocolSpecificSession(QTcpSocket *socket) override
    {
        zostd::ZOTcpSession *session = Service::createProtocolSpecificSession(socket);
        QMutexLocker lock(&m_mutex);
        m_flows.push_back(session->flowControl());
        return session;
    }

private:
    QMutex m_mutex; // guards m_flows, filled in the listener thread
    std::vector<std::shared_ptr<zo4882::ZOFlowControl>> m_flows;
};

// A service (not started yet) with the flow control of every session it made so far.
struct Served
{
    std::unique_ptr<zostd::ZOTcpService> service;
    std::function<std::vector<std::shared_ptr<zo4882::ZOFlowControl>>()> flows;
};

template <typename Service, typename... Args> Served serveRecording(Args &&...args)
{
    auto service = std::make_unique<FlowRecordingService<Service>>(std::forward<Args>(args)...);
    auto *recording = service.get();
    return { std::move(service), [recording] {
                return recording->flows();
            } };
}

// The service of wire on the loopback, on a free port; parser for those that post messages.
inline Served serve(Wire wire, zo4882::ZO4882Parser *parser)
{
    const QHostAddress local = QHostAddress::LocalHost;
    switch (wire) {
    case Wire::Raw:
        return serveRecording<zo4882::ZOTcpService_ScpiRaw>(0, parser, local);
    case Wire::Telnet:
        return serveRecording<zo4882::ZOTcpService_ScpiTelnet>(0, parser, local);
    case Wire::HislipSync:
    case Wire::HislipAsync:
        return serveRecording<zo4882::ZOTcpService_HiSLIP>(0, parser, local);
    case Wire::Vxi11Core:
        return serveRecording<zo4882::ZOTcpService_Vxi11Core>(0, parser, local, 0);
    case Wire::Vxi11Abort:
        return serveRecording<zo4882::ZOTcpService_Vxi11Async>(0, local);
    case Wire::Portmapper:
        return serveRecording<zostd::ZOTcpService_Pmap>(0, local);
    }
    return {};
}

// Waits (bounded) until the service on port holds back every one of clients: see HeldBack.
inline bool allHeldBack(quint16 port,
    const std::vector<std::unique_ptr<QTcpSocket>> &clients,
    const zo4882::ZO4882Parser &parser)
{
    for (const auto &client : clients) {
        QTcpSocket *socket = client.get();
        HeldBack heldBack(
            port,
            [socket] {
                return socket->localPort();
            },
            [&parser] {
                return parser.pendingCount() == 0;
            },
            [] {
                return parsertest::logged();
            });
        if (!QTest::qWaitFor(heldBack, 60000))
            return false;
    }
    return true;
}

// What the first session that held more than its bound of messages, or more unsent bytes than
// unsentBound, held at its fullest; empty when none did.
inline QString overBounds(
    const std::vector<std::shared_ptr<zo4882::ZOFlowControl>> &flows, qint64 unsentBound)
{
    for (const auto &flow : flows) {
        if (flow->queuedPeak() > zo4882::ZOFlowControl::DefaultMaxMessages
            || flow->unsentPeak() > unsentBound)
            return QStringLiteral("%1 messages, %2 bytes unsent")
                .arg(flow->queuedPeak())
                .arg(flow->unsentPeak());
    }
    return QString();
}
