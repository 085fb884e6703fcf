#include "remote/Vxi11LinkTable.h"
#include "remote/ZOVxi11_SRQ.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <algorithm>

#include <sys/socket.h>

using zo4882::Vxi11LinkTable;
using zo4882::ZOVxi11_SRQ;

namespace {

QStringList s_messages; // warnings of the channel's thread too: guarded by s_messagesMutex
QMutex s_messagesMutex;

void recordMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg)
        return;
    QMutexLocker lock(&s_messagesMutex);
    s_messages << text;
}

QStringList messages()
{
    QMutexLocker lock(&s_messagesMutex);
    return s_messages;
}

} // namespace

// The interrupt channel as the client sees it: a connection from the instrument carrying one
// device_intr_srq call per link with service requests enabled.
class tst_ZOVxi11_SRQ : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void requestRaisedWhileConnectingReachesTheClient();
    void clientNotReadingHoldsOneCallPerLink();

private:
    QTcpServer m_client; // the client's interrupt listener
    Vxi11LinkTable m_links;
    QtMessageHandler m_previous = nullptr;
};

void tst_ZOVxi11_SRQ::init()
{
    QVERIFY(m_client.listen(QHostAddress::LocalHost));
    m_links.clear();
    const qint32 lid = m_links.registerLink(this, false);
    QVERIFY(lid != 0);
    m_links.setSrq(lid, true, "hdl1");
    {
        QMutexLocker lock(&s_messagesMutex);
        s_messages.clear();
    }
    m_previous = qInstallMessageHandler(recordMessage);
}

void tst_ZOVxi11_SRQ::cleanup()
{
    ZOVxi11_SRQ::destroyAll();
    qInstallMessageHandler(m_previous);
    m_client.close();
}

void tst_ZOVxi11_SRQ::requestRaisedWhileConnectingReachesTheClient()
{
    // The request is posted right behind the connect, so it is handled before the connection
    // is made.
    QCOMPARE(
        ZOVxi11_SRQ::create(this, QHostAddress::LocalHost, m_client.serverPort(), &m_links), 0);
    ZOVxi11_SRQ::srq();
    QVERIFY(m_client.waitForNewConnection(10000));
    QTcpSocket *channel = m_client.nextPendingConnection();
    QVERIFY(channel);

    // Record mark, xid, CALL, RPC 2, program, version, procedure, two AUTH_NULLs, the handle.
    constexpr int callSize = 4 + 4 * 10 + 4 + 4;
    QByteArray call;
    QElapsedTimer clock;
    clock.start();
    while (call.size() < callSize && clock.elapsed() < 10000) {
        channel->waitForReadyRead(200);
        call += channel->readAll();
    }
    QCOMPARE(call.size(), callSize);
    const auto word = [&call](int i) {
        return qFromBigEndian<quint32>(call.constData() + 4 * i);
    };
    QCOMPARE(word(0), 0x80000000u | quint32(callSize - 4));
    QCOMPARE(word(2), 0u);
    QCOMPARE(word(4), ZOVxi11_SRQ::Program);
    QCOMPARE(word(6), ZOVxi11_SRQ::ProcIntrSrq);
    QCOMPARE(word(11), 4u);
    QCOMPARE(call.mid(48, 4), QByteArray("hdl1"));
    QCOMPARE(messages(), QStringList());
}

// A client whose listener accepts and never reads while service requests keep coming: once
// its connection holds what it can, the channel keeps at most one call per link unsent (the
// program does not grow), and a client that reads at last is called again.
void tst_ZOVxi11_SRQ::clientNotReadingHoldsOneCallPerLink()
{
    const qint32 second = m_links.registerLink(this, false);
    QVERIFY(second != 0);
    m_links.setSrq(second, true, "hdl2");
    // A small window, taken over by the accepted connection: the kernel holds few calls.
    const int window = 4096;
    ::setsockopt(int(m_client.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    QCOMPARE(
        ZOVxi11_SRQ::create(this, QHostAddress::LocalHost, m_client.serverPort(), &m_links), 0);
    QVERIFY(m_client.waitForNewConnection(10000));
    QTcpSocket *channel = m_client.nextPendingConnection();
    QVERIFY(channel);
    // The test's event loop runs in the waits below: the socket takes no more than this.
    channel->setReadBufferSize(window);

    // Each handle is 4 bytes long: every call is as long as the one checked above. Requests
    // are raised as fast as the channel handles them (each gives a call or holds one back
    // per link).
    constexpr qint64 callSize = 4 + 4 * 10 + 4 + 4;
    const quint32 firstXid = ZOVxi11_SRQ::lastXid();
    qint64 raised = 0;
    const auto raise = [&] {
        const qint64 handled =
            (qint64(ZOVxi11_SRQ::lastXid() - firstXid) + ZOVxi11_SRQ::callsHeldBack(this)) / 2;
        for (; raised < handled + 1000; ++raised)
            ZOVxi11_SRQ::srq();
        return ZOVxi11_SRQ::callsHeldBack(this) >= 20000
            || ZOVxi11_SRQ::unsentPeak(this) > 2 * callSize;
    };
    QTRY_VERIFY_WITH_TIMEOUT(raise(), 120000);
    QVERIFY2(ZOVxi11_SRQ::unsentPeak(this) <= 2 * callSize,
        qPrintable(QString::number(ZOVxi11_SRQ::unsentPeak(this))));

    // The client reads at last: the calls still held go out, and new requests are called.
    const quint32 held = ZOVxi11_SRQ::lastXid();
    channel->setReadBufferSize(0);
    QByteArray received;
    quint32 newest = 0;
    bool whole = true; // every call as long as its record mark says
    const auto calledAgain = [&] {
        received += channel->readAll();
        for (; whole && received.size() >= callSize; received.remove(0, int(callSize))) {
            whole = qFromBigEndian<quint32>(received.constData()) == 0x80000000u + callSize - 4;
            newest = std::max(newest, qFromBigEndian<quint32>(received.constData() + 4));
        }
        ZOVxi11_SRQ::srq();
        return !whole || newest > held;
    };
    QTRY_VERIFY_WITH_TIMEOUT(calledAgain(), 60000);
    QVERIFY(whole);
    QCOMPARE(messages(), QStringList());
}

QTEST_GUILESS_MAIN(tst_ZOVxi11_SRQ)
#include "tst_ZOVxi11_SRQ.moc"
