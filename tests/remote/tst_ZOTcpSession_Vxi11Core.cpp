#include "remote/ZO4882Parser.h"
#include "remote/ZOFlowControl.h"
#include "remote/ZORpc.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOTcpSession_Vxi11Core.h"
#include "remote/ZOVxi11CoreDelegate.h"
#include "tests/remote/support/HeldBackClients.h"
#include "tests/remote/support/ParserTestDictionary.h"
#include "tests/remote/support/WireClient.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using zo4882::s_systErrCue;
using zo4882::ZO4882Parser;
using zo4882::ZOFlowControl;
using zo4882::ZOVxi11CoreDelegate;
using zostd::rpc::XdrWriter;

namespace {

const QByteArray Identity = "ZO,TEST,0,1.0\n";
constexpr quint32 DeviceRead = 12;

using RecordingService = FlowRecordingService<zo4882::ZOTcpService_Vxi11Core>;

} // namespace

// The VXI-11 core channel on real connections: what clients that send more than they read
// get, and what the sessions hold meanwhile.
class tst_ZOTcpSession_Vxi11Core : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void clientsPipeliningWithoutReadingAreHeldBack();

private:
    std::unique_ptr<ZO4882Parser> m_parser;
    std::unique_ptr<RecordingService> m_service;
};

void tst_ZOTcpSession_Vxi11Core::init()
{
    s_systErrCue.clear();
    parsertest::log().clear();
    m_parser = std::make_unique<ZO4882Parser>(parsertest::dictionary(), zo4882::NODE_SOURCE);
    m_service = std::make_unique<RecordingService>(0, m_parser.get(), QHostAddress::LocalHost, 0);
    QCOMPARE(m_service->start(), 0);
}

void tst_ZOTcpSession_Vxi11Core::cleanup()
{
    m_service.reset();
    m_parser.reset();
    QCoreApplication::sendPostedEvents();
    s_systErrCue.clear();
}

// Three clients pipeline device_write calls and never read the replies: each is held back by
// its own connection, its session holding no more than its bound of messages and of unsent
// replies; meanwhile another client's query is answered.
void tst_ZOTcpSession_Vxi11Core::clientsPipeliningWithoutReadingAreHeldBack()
{
    const int count = 300000;
    const int before = parsertest::logged();
    std::vector<std::unique_ptr<QTcpSocket>> hogs;
    for (int i = 0; i < 3; ++i) {
        auto hog = std::make_unique<QTcpSocket>();
        // A small window, so that the kernel's buffers on the way hold far less than the calls.
        hog->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        const qint64 lid = createLink(*hog, m_service->port());
        QVERIFY(lid >= 0);
        hog->setReadBufferSize(4096);
        QByteArray calls;
        for (int n = 0; n < count; ++n)
            calls += deviceWriteCall(quint32(lid), "*IDN?\n", true, 2000, quint32(100 + n));
        hog->write(calls);
        hogs.push_back(std::move(hog));
    }
    QVERIFY(allHeldBack(m_service->port(), hogs, *m_parser));
    const int ran = parsertest::logged() - before;
    QVERIFY2(ran < 3 * count / 2, qPrintable(QString::number(ran)));

    QTcpSocket other;
    const qint64 lid = createLink(other, m_service->port());
    QVERIFY(lid >= 0);
    other.write(deviceWriteCall(quint32(lid), "*IDN?\n", true, 2000, 2));
    QCOMPARE(word(rpcReply(other), 0), 0u);
    QByteArray args;
    XdrWriter(&args).u32(quint32(lid)).u32(1000).u32(5000).u32(0).u32(0).u32(0);
    other.write(
        rpcCall(ZOVxi11CoreDelegate::Program, ZOVxi11CoreDelegate::Version, DeviceRead, args, 3));
    const QByteArray read = rpcReply(other);
    QCOMPARE(word(read, 0), 0u);
    QCOMPARE(read.mid(12, int(word(read, 2))), Identity);

    // What the sessions held at their fullest: their bound of messages, and of unsent bytes
    // with a reply to each of those messages on top.
    const auto flows = m_service->flows();
    QCOMPARE(int(flows.size()), 4);
    const QString over =
        overBounds(flows, ZOFlowControl::DefaultMaxUnsentBytes + ZOVxi11CoreDelegate::MaxRecvSize);
    QVERIFY2(over.isEmpty(), qPrintable(over));
}

QTEST_GUILESS_MAIN(tst_ZOTcpSession_Vxi11Core)
#include "tst_ZOTcpSession_Vxi11Core.moc"
