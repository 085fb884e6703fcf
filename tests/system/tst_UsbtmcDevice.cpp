#include "platform/BoardPath.h"
#include "platform/UsbGadgetStandIn.h"
#include "tests/support/PowerBoard.h"
#include "tests/support/UsbtmcHostRecords.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/ProgramOnBoard.h"

#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using usbtmchost::out;
using usbtmchost::requestIn;

// The headless program with a stand-in gadget in its board root: the test is the USB host,
// and the instrument answers over USBTMC as it does over the raw socket.
class tst_UsbtmcDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void hostQueriesTheInstrument();
    void streamHoldsNoLanSession();
    void stopEndsAHangingModuleLoadAtOnce();

private:
    // The host sends lines level changes in full transfers back to back, the last one setting
    // LastLevel, then asks *OPC?: true when it is answered. Ends early once *leave is set.
    bool stream(int lines, const std::atomic<bool> *leave = nullptr);

    ProgramOnBoard m_rig;
    std::unique_ptr<platform::UsbGadgetStandIn> m_host;
};

void tst_UsbtmcDevice::init()
{
    QVERIFY2(m_rig.startBoard(), qPrintable(m_rig.errorString()));
    platform::BoardPath::setRoot(m_rig.board().root());
    m_host = std::make_unique<platform::UsbGadgetStandIn>();
    QVERIFY(m_host->isListening());
    QVERIFY2(m_rig.startProgram(), qPrintable(m_rig.errorString()));
    QVERIFY(m_host->waitConnected(10000));
}

void tst_UsbtmcDevice::cleanup()
{
    // The gadget's host end goes after the program and before the board's root.
    const bool programClean = m_rig.stopProgram();
    const QString programError = m_rig.errorString();
    m_host.reset();
    QVERIFY2(m_rig.stop(), qPrintable(m_rig.errorString()));
    platform::BoardPath::setRoot(QString());
    QVERIFY2(programClean, qPrintable(programError));
}

void tst_UsbtmcDevice::hostQueriesTheInstrument()
{
    QTcpSocket raw;
    QVERIFY(rawclient::connectTo(raw, m_rig.program().port()));
    const QByteArray identity = rawclient::query(raw, "*IDN?");
    QVERIFY(identity.endsWith('\n'));

    QVERIFY(m_host->sendBulkOut(out("*IDN?\n", 1)));
    QVERIFY(m_host->sendBulkOut(requestIn(2)));
    const QByteArray transfer = m_host->take('I', 10000).data;
    QVERIFY(transfer.size() >= 12);
    QCOMPARE(transfer.at(1), char(2));
    QCOMPARE(transfer.at(8) & 1, 1);
    QCOMPARE(transfer.mid(12, identity.size()), identity);

    // The gadget module was loaded with the instrument's own identity.
    const QList<QByteArray> fields = identity.trimmed().split(',');
    QVERIFY(fields.size() >= 3);
    const QString log = m_rig.board().root() + QStringLiteral("/var/log/standin.log");
    auto journal = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(journal().contains("g_usbtmc.ko idvendor="), 30000);
    QVERIFY2(journal().contains("serialNum=" + fields.at(2)), journal().constData());

    // A device clear from the host reaches the instrument: the next query is answered.
    QVERIFY(m_host->sendSetup(0xA1, 5));
    QCOMPARE(m_host->take('A').data, QByteArray(1, 1));
    QVERIFY(m_host->sendBulkOut(out("*IDN?\n", 3)));
    QVERIFY(m_host->sendBulkOut(requestIn(4)));
    QCOMPARE(m_host->take('I', 10000).data.mid(12, identity.size()), identity);
}

namespace {
constexpr double LastLevel = 0.25;
} // namespace

bool tst_UsbtmcDevice::stream(int lines, const std::atomic<bool> *leave)
{
    unsigned char tag = 0;
    const auto nextTag = [&tag] {
        tag = tag == 255 ? 1 : tag + 1; // bTag 0 is not used
        return tag;
    };
    QByteArray text;
    for (int i = 0; i < lines && !(leave && *leave); ++i) {
        const double level = i + 1 == lines ? LastLevel : 0.5 + (i % 500) / 1000.0;
        text += "CURR " + QByteArray::number(level, 'f', 3) + '\n';
        // A transfer as full as the device takes, or the stream's end.
        if (text.size() > 4080 || i + 1 == lines) {
            if (!m_host->streamBulkOut(out(text, nextTag())))
                return false;
            text.clear();
        }
    }
    if ((leave && *leave) || !m_host->sendBulkOut(out("*OPC?\n", nextTag()))
        || !m_host->sendBulkOut(requestIn(nextTag())))
        return false;
    const QByteArray answer = m_host->take('I', 60000).data;
    return answer.mid(12, 2) == "1\n";
}

// A host streams level changes back to back over USB. The device reads them only as fast as the
// parser runs them, so the host is held back, not queued behind: a LAN session's *IDN? is
// answered while the stream still runs, the program's memory stays within a few MB of what it
// held before, and every line has run when the stream ends, with no error queued.
void tst_UsbtmcDevice::streamHoldsNoLanSession()
{
    QTcpSocket raw;
    QVERIFY(rawclient::connectClean(raw, m_rig.program().port()));
    const QByteArray identity = rawclient::query(raw, "*IDN?");
    QVERIFY(identity.count(',') == 3);
    // A first stream settles the allocator's arenas of the threads it runs through.
    QVERIFY(stream(20000));
    const qint64 idleKib = m_rig.program().residentKib();
    QCOMPARE(rawclient::query(raw, "CURR 1;:OUTP ON;*OPC?"), QByteArray("1\n"));

    // A host queues what its program writes, however much: the endpoint holds as much as the
    // system lets it here, so the device could take the stream far faster than it runs.
    const int bulk = m_host->bulkDescriptor();
    QVERIFY(bulk >= 0);
    const int room = 4 << 20;
    ::setsockopt(bulk, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::close(bulk);
    // At most this many lines: the LAN session is served within them, or the check fails.
    constexpr int Lines = 300000;
    std::atomic<bool> streaming { true };
    std::atomic<bool> leave { false };
    bool streamed = false;
    std::thread host([&] {
        streamed = stream(Lines, &leave);
        streaming = false;
    });
    const auto joined = qScopeGuard([&] {
        leave = true;
        host.join();
    });
    // The stream's levels reach the board (they change all the time: once seen, seen).
    bool levelSeen = false;
    const auto streamedLevel = [&] {
        return levelSeen = levelSeen
            || m_rig.board().command("measure").section(' ', 2, 2).toDouble() < 0.9;
    };
    QTRY_VERIFY_WITH_TIMEOUT(streamedLevel(), 30000);
    QCOMPARE(rawclient::query(raw, "*IDN?"), identity);
    const bool stillStreaming = streaming;
    QTRY_VERIFY_WITH_TIMEOUT(!streaming, 120000);
    QVERIFY2(stillStreaming, "the LAN session was answered only after the whole stream");
    QVERIFY(streamed);
    const qint64 endKib = m_rig.program().residentKib();
    QCOMPARE(rawclient::query(raw, "CURR?").toDouble(), LastLevel);
    QCOMPARE(rawclient::query(raw, "OUTP OFF;*OPC?"), QByteArray("1\n"));
    QCOMPARE(rawclient::errors(raw), QStringList());
    QVERIFY(idleKib > 0 && endKib > 0);
#ifndef __SANITIZE_ADDRESS__
    QVERIFY2(endKib - idleKib < 4096,
        qPrintable(QStringLiteral("resident %1 KiB before the stream, %2 KiB after it")
                       .arg(idleKib)
                       .arg(endKib)));
#endif
}

// The stop while a module load hangs (a stand-in that ignores SIGTERM and sleeps past its
// timeout): the stop kills it at once and ends within the bound of its waits for child programs
// (the file pages', about 6 s), not after the load's timeout. A witness the stand-in leaves
// running marks the bound.
void tst_UsbtmcDevice::stopEndsAHangingModuleLoadAtOnce()
{
    QVERIFY2(m_rig.stopProgram(), qPrintable(m_rig.errorString()));
    const QString root = m_rig.board().root();
    QVERIFY(QFile::remove(root + QStringLiteral("/proc/modules")));
    QFile insmod(root + QStringLiteral("/sbin/insmod"));
    QVERIFY(insmod.open(QIODevice::WriteOnly | QIODevice::Truncate));
    insmod.write("#!/bin/bash\n"
                 "trap '' TERM\n"
                 "( sleep 6; : > \"$BOARD_ROOT/run/bound\" ) >/dev/null 2>&1 &\n"
                 "echo $$ > \"$BOARD_ROOT/run/insmod.pid\"\n"
                 "exec sleep 60\n");
    insmod.close();
    QVERIFY2(m_rig.startProgram(), qPrintable(m_rig.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root + QStringLiteral("/run/insmod.pid")), 30000);

    QVERIFY(m_rig.program().signal(SIGTERM));
    QCOMPARE(m_rig.program().waitExit(60000), 0);
    QVERIFY2(!QFile::exists(root + QStringLiteral("/run/bound")),
        "the stop ended after the bound of its waits for child programs");
    QVERIFY2(m_rig.stopProgram(ProgramOnBoard::End::Any), qPrintable(m_rig.errorString()));
    // The witness is done before the root goes.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root + QStringLiteral("/run/bound")), 30000);
}

QTEST_GUILESS_MAIN(tst_UsbtmcDevice)
#include "tst_UsbtmcDevice.moc"
