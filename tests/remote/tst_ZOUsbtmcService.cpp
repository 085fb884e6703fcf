#include "platform/BoardPath.h"
#include "platform/ChildProcess.h"
#include "platform/UsbGadgetStandIn.h"
#include "remote/StatusRegisters.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZO4882ParserAsync.h"
#include "remote/ZOFlowControl.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOUsbtmcService.h"
#include "remote/ZO_RLST_T.h"
#include "tests/platform/HeldKills.h"
#include "tests/remote/support/ErrorEntries.h"
#include "tests/remote/support/ParserTestDictionary.h"
#include "tests/remote/support/StandardTestDictionary.h"
#include "tests/support/UsbtmcHostRecords.h"

#include <QDirIterator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include <cerrno>
#include <csignal>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::BoardPath;
using platform::UsbGadgetStandIn;
using zo4882::s_stb;
using zo4882::s_systErrCue;
using zo4882::ZO4882Parser;
using zo4882::ZO4882ParserAsync;
using zo4882::ZOFlowControl;
using zo4882::ZOUsbtmcService;

namespace {

const QByteArray Identity = "ZO,TEST,0,1.0\n";

using usbtmchost::header;
using usbtmchost::out;
using usbtmchost::requestIn;

struct BulkIn
{
    int tag = -1;
    bool eom = false;
    QByteArray data;
};

// Checks the Bulk-IN header and fill, and returns what it carried.
BulkIn decodeBulkIn(const QByteArray &transfer)
{
    BulkIn in;
    if (transfer.size() < 12 || transfer.size() % 4 != 0 || transfer[0] != 2
        || transfer[2] != char(~transfer[1]))
        return in;
    const auto *p = reinterpret_cast<const unsigned char *>(transfer.constData());
    const int size = int(p[4] | p[5] << 8 | p[6] << 16 | p[7] << 24);
    if (size > transfer.size() - 12 || transfer.size() - 12 - size >= 4)
        return in;
    in.tag = p[1];
    in.eom = (p[8] & 1) != 0;
    in.data = transfer.mid(12, size);
    return in;
}

// Copies a folder of the simulated board's root template into the test's root.
void seed(const QString &folder)
{
    const QString from = QStringLiteral(VEK_SOURCE_DIR "/sim/boardroot/") + folder;
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = BoardPath::map(
            QLatin1Char('/') + folder + QLatin1Char('/') + QDir(from).relativeFilePath(source));
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(source, target);
    }
}

} // namespace

// The USBTMC device against the stand-in gadget in a temporary board root: the test is the
// host, sending class requests and Bulk-OUT transfers and reading what the device sends back.
class tst_ZOUsbtmcService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void queriesAreAnsweredOnRequest_data();
    void queriesAreAnsweredOnRequest();
    void requestBeforeTheAnswerIsServedWhenItIsReady();
    void transferSizeSplitsTheAnswer_data();
    void transferSizeSplitsTheAnswer();
    void triggerDropsAHeldAnswer();
    void initiateClearRunsTheClearStates();
    void initiateClearDropsWhatCameBeforeIt();
    void clearDropsABoundedPartOfTheInput();
    void streamIsHeldBackWhileTheParserIsBusy_data();
    void streamIsHeldBackWhileTheParserIsBusy();
    void overlongMessageIsRefusedWhole();
    void messageOfTheInputsSizeRuns_data();
    void messageOfTheInputsSizeRuns();
    void clearBeforeTheRefusalLeavesItsError_data();
    void clearBeforeTheRefusalLeavesItsError();
    void blockBeyondTheInputIsRefusedAtItsHeader_data();
    void blockBeyondTheInputIsRefusedAtItsHeader();
    void answerBeyondTheBufferIsDroppedWhole();
    void refusedTransfers_data();
    void refusedTransfers();
    void classRequests_data();
    void classRequests();
    void statusBytesReachTheHost();
    void modulesAreLoadedWithTheIdentity();
    void moduleThatFailsToLoadIsReported_data();
    void moduleThatFailsToLoadIsReported();
    void loadedModulesAreLeftAsTheyAre();
    void withoutAHostNothingIsOpened();
    void lateDeviceIsReportedAndServedWhenItAppears();
    void closeLeavesALoadStuckPastItsKillBehind();

private:
    // loads: the modules are loaded by the root's stand-ins; otherwise the root lists them as
    // loaded already and holds the device (the tests of the transfers need no loads).
    void startService(bool withGadget = true, bool loads = false);
    // The service in its thread, started with these waits.
    void launch(
        const ZOUsbtmcService::Timing &timing, const ZOUsbtmcService::UsbtmcParams &params = {});
    // The root lists the modules as loaded already.
    void listModulesLoaded();
    BulkIn read(const QByteArray &request);
    // Each text in one DEV_DEP_MSG_OUT transfer (a last '+' sets its EOM), bTags from *tag on.
    bool sendTransfers(const QByteArrayList &texts, unsigned char *tag);
    QStringList loadedModules() const;
    QStringList standInRuns() const;
    bool drainParser();
    // Queues a stream of SYST:ARGS lines (lines a transfer) in the bulk endpoint at once, then
    // wakes the device; returns the lines as the parser logs them, empty when the host could
    // not queue them all. *bulk: the host's end of the endpoint, to be closed by the caller.
    QStringList queueStream(int transfers, int lines, int *bulk);

    QTemporaryDir *m_root = nullptr;
    std::unique_ptr<UsbGadgetStandIn> m_host;
    std::unique_ptr<ZO4882Parser> m_parser;
    std::unique_ptr<ZO4882ParserAsync> m_control;
    std::unique_ptr<ZOUsbtmcService> m_service;
    QThread m_thread;
    QList<int> m_controls; // control message types handled, in order
    unsigned char m_tag = 100; // bTags of the test's own markers
};

void tst_ZOUsbtmcService::init()
{
    zo4882::init4882();
    s_systErrCue.clear();
    parsertest::log().clear();
    m_controls.clear();
    zo4882::s_rlst.remoteEnable = 0;
    zo4882::s_rlst.remote = 0;
    zo4882::s_rlst.localLockout = 0;
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
    BoardPath::setRoot(m_root->path());
    seed(QStringLiteral("sbin"));
    seed(QStringLiteral("lib"));
    // The error queue is read with the library's standard rows (*CLS, SYST:ERR?).
    const bool standardRows =
        QByteArray(QTest::currentTestFunction()) == "clearBeforeTheRefusalLeavesItsError";
    m_parser = std::make_unique<ZO4882Parser>(
        standardRows ? standardtest::dictionary() : parsertest::dictionary(), zo4882::NODE_SOURCE);
    m_control = std::make_unique<ZO4882ParserAsync>(m_parser.get(), nullptr);
    connect(m_control.get(), &ZO4882ParserAsync::handled, this, [this](int type) {
        m_controls << type;
    });
}

void tst_ZOUsbtmcService::cleanup()
{
    if (m_service) {
        m_service->closeDevice();
        m_thread.quit();
        m_thread.wait();
        m_service.reset();
    }
    m_host.reset();
    m_control.reset();
    m_parser.reset();
    QCoreApplication::sendPostedEvents();
    delete m_root;
    m_root = nullptr;
    BoardPath::setRoot(QString());
    s_systErrCue.clear();
    zo4882::init4882();
}

QStringList tst_ZOUsbtmcService::standInRuns() const
{
    QFile file(BoardPath::map("/var/log/standin.log"));
    return file.open(QIODevice::ReadOnly)
        ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
        : QStringList();
}

QStringList tst_ZOUsbtmcService::loadedModules() const
{
    QFile file(BoardPath::map("/proc/modules"));
    return file.open(QIODevice::ReadOnly)
        ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
        : QStringList();
}

void tst_ZOUsbtmcService::startService(bool withGadget, bool loads)
{
    if (withGadget) {
        m_host = std::make_unique<UsbGadgetStandIn>();
        QVERIFY(m_host->isListening());
    }
    if (!loads) {
        listModulesLoaded();
        QDir().mkpath(BoardPath::map("/dev"));
        if (withGadget) {
            QVERIFY(QFile::link(
                BoardPath::map(UsbGadgetStandIn::HostPath), BoardPath::map("/dev/g_usbtmc")));
        }
    }
    ZOUsbtmcService::UsbtmcParams params;
    params.vendorId = 1234;
    params.productId = 5678;
    params.manufacturer = QStringLiteral("ZO");
    params.product = QStringLiteral("VEK3R-150");
    params.serialNumber = QStringLiteral("SN0042");
    ZOUsbtmcService::Timing timing;
    timing.moduleGapMs = 1;
    timing.moduleRetryMs = 1;
    timing.bulkWakePauseMs = 2;
    timing.nodeWaitMs = withGadget ? 10000 : 300;
    launch(timing, params);
    if (withGadget) {
        QVERIFY(m_host->waitConnected(30000));
        QTRY_VERIFY_WITH_TIMEOUT(m_service->isOpen(), 30000);
    }
}

void tst_ZOUsbtmcService::launch(
    const ZOUsbtmcService::Timing &timing, const ZOUsbtmcService::UsbtmcParams &params)
{
    m_service = std::make_unique<ZOUsbtmcService>(params, timing, m_parser.get());
    m_service->moveToThread(&m_thread);
    connect(&m_thread, &QThread::started, m_service.get(), &ZOUsbtmcService::onThreadStarted);
    m_thread.start();
}

void tst_ZOUsbtmcService::listModulesLoaded()
{
    QDir().mkpath(BoardPath::map("/proc"));
    QFile modules(BoardPath::map("/proc/modules"));
    QVERIFY(modules.open(QIODevice::WriteOnly));
    modules.write(
        "configfs 0 0 - Live 0x0\nlibcomposite 0 0 - Live 0x0\ng_usbtmc 0 0 - Live 0x0\n");
}

BulkIn tst_ZOUsbtmcService::read(const QByteArray &request)
{
    if (!m_host->sendBulkOut(request))
        return {};
    return decodeBulkIn(m_host->take('I').data);
}

bool tst_ZOUsbtmcService::sendTransfers(const QByteArrayList &texts, unsigned char *tag)
{
    for (QByteArray text : texts) {
        const bool eom = text.endsWith('+');
        if (eom)
            text.chop(1);
        if (!m_host->sendBulkOut(out(text, (*tag)++, eom)))
            return false;
    }
    return true;
}

bool tst_ZOUsbtmcService::drainParser()
{
    // A marker through the same endpoint: everything sent before it has run once it is logged.
    m_host->sendBulkOut(out("SYST:ARGS 4711\n", m_tag++));
    const bool done = QTest::qWaitFor(
        [] {
            return parsertest::log().contains("SYST:ARGS +4711");
        },
        5000);
    parsertest::log().removeAll("SYST:ARGS +4711");
    return done;
}

QStringList tst_ZOUsbtmcService::queueStream(int transfers, int lines, int *bulk)
{
    *bulk = m_host->bulkDescriptor();
    if (*bulk < 0)
        return {};
    const int room = 1 << 20; // more than the default holds, where the system allows it
    ::setsockopt(*bulk, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    QStringList logged;
    for (int t = 0; t < transfers; ++t) {
        QByteArray text;
        for (int l = 0; l < lines; ++l) {
            const int n = t * lines + l;
            text += "SYST:ARGS " + QByteArray::number(n) + '\n';
            logged << QStringLiteral("SYST:ARGS +%1").arg(n);
        }
        const QByteArray transfer = out(text, static_cast<unsigned char>(t + 1));
        if (::send(
                *bulk, transfer.constData(), size_t(transfer.size()), MSG_DONTWAIT | MSG_NOSIGNAL)
            != transfer.size())
            return {};
    }
    return m_host->sendSetupError(EPERM) ? logged : QStringList();
}

void tst_ZOUsbtmcService::queriesAreAnsweredOnRequest_data()
{
    QTest::addColumn<QByteArrayList>("transfers");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("executed");

    QTest::addColumn<int>("tag");

    QTest::newRow("query with EOM, no newline") << QByteArrayList { out("*IDN?", 1), requestIn(9) }
                                                << Identity << QStringList { "*IDN?" } << 9;
    QTest::newRow("query without EOM completed by the next message")
        << QByteArrayList { out("*ID", 1, false), out("N?", 2), requestIn(9) } << Identity
        << QStringList { "*IDN?" } << 9;
    QTest::newRow("two messages in one transfer")
        << QByteArrayList { out("*RST\nOUTP?\n", 1), requestIn(9) } << QByteArray("1\n")
        << QStringList { "*RST", "OUTP?" } << 9;
    // A request drops the unterminated input (that query never runs) and waits for the next
    // answer.
    QTest::newRow("query without EOM dropped by a request")
        << QByteArrayList { out("*IDN?", 1, false), requestIn(2), out("OUTP?\n", 3) }
        << QByteArray("1\n") << QStringList { "OUTP?" } << 2;
}

void tst_ZOUsbtmcService::queriesAreAnsweredOnRequest()
{
    QFETCH(QByteArrayList, transfers);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, executed);
    QFETCH(int, tag);
    startService();
    for (const QByteArray &transfer : transfers)
        QVERIFY(m_host->sendBulkOut(transfer));
    const BulkIn in = decodeBulkIn(m_host->take('I').data);
    QCOMPARE(in.data, answer);
    QCOMPARE(in.tag, tag);
    QVERIFY(in.eom);
    QVERIFY(drainParser());
    QCOMPARE(parsertest::log(), executed);
    QCOMPARE(m_host->take('I', 50).kind, char(0));
    QCOMPARE(takeErrorEntries(), QStringList());
}

void tst_ZOUsbtmcService::requestBeforeTheAnswerIsServedWhenItIsReady()
{
    startService();
    // The parser thread is held, so the request is in before the answer exists.
    QSemaphore held;
    QMetaObject::invokeMethod(
        m_parser.get(),
        [&held] {
            held.acquire();
        },
        Qt::QueuedConnection);
    QVERIFY(m_host->sendBulkOut(out("*IDN?\n", 1)));
    QVERIFY(m_host->sendBulkOut(requestIn(2)));
    QTRY_COMPARE_WITH_TIMEOUT(m_parser->pendingCount(), 1, 30000);
    // A message through the same endpoint after the request: once it waits in the parser too,
    // the request has been taken, and no answer may have gone out for it.
    QVERIFY(m_host->sendBulkOut(out("SYST:ARGS 4711\n", m_tag++)));
    QTRY_COMPARE_WITH_TIMEOUT(m_parser->pendingCount(), 2, 30000);
    QCOMPARE(m_host->take('I', 0).kind, char(0));
    held.release();
    const BulkIn in = decodeBulkIn(m_host->take('I').data);
    QCOMPARE(in.data, Identity);
    QCOMPARE(in.tag, 2);
    QVERIFY(in.eom);
}

void tst_ZOUsbtmcService::transferSizeSplitsTheAnswer_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("transferSize");
    QTest::addColumn<char>("termChar");
    QTest::addColumn<QByteArrayList>("parts");

    // "#40003xxx\n": 10 bytes.
    QTest::newRow("size 4 of 10 bytes")
        << QByteArray("SYST:BIG? 3\n") << 4 << char(0) << QByteArrayList { "#400", "03xx", "x\n" };
    QTest::newRow("size larger than the answer")
        << QByteArray("SYST:BIG? 3\n") << 64 << char(0) << QByteArrayList { "#40003xxx\n" };
    // The host may ask for up to 2^32 - 1 bytes (the field is unsigned).
    QTest::newRow("size 2^32 - 1")
        << QByteArray("SYST:BIG? 3\n") << -1 << char(0) << QByteArrayList { "#40003xxx\n" };
    QTest::newRow("size 2^31") << QByteArray("SYST:BIG? 3\n") << int(0x80000000u) << char(0)
                               << QByteArrayList { "#40003xxx\n" };
    QTest::newRow("TermChar ends each part")
        << QByteArray("SYST:BLK?\n") << 64 << ';'
        << QByteArrayList { "#40012ab;", QByteArray("\ncd,\0ef\"g\n", 10) };
}

void tst_ZOUsbtmcService::transferSizeSplitsTheAnswer()
{
    QFETCH(QByteArray, query);
    QFETCH(int, transferSize);
    QFETCH(char, termChar);
    QFETCH(QByteArrayList, parts);
    startService();
    QVERIFY(m_host->sendBulkOut(out(query, 1)));
    for (int i = 0; i < parts.size(); ++i) {
        const unsigned char tag = static_cast<unsigned char>(10 + i);
        const BulkIn in = read(requestIn(tag, transferSize, termChar));
        QCOMPARE(in.tag, int(tag));
        QCOMPARE(in.data, parts.at(i));
        QCOMPARE(in.eom, i == parts.size() - 1);
    }
    // Everything is sent: a further request waits for the next answer.
    QVERIFY(m_host->sendBulkOut(requestIn(20, transferSize)));
    QCOMPARE(m_host->take('I', 100).kind, char(0));
    QVERIFY(m_host->sendBulkOut(out("OUTP?\n", 21)));
    QCOMPARE(decodeBulkIn(m_host->take('I').data).data, QByteArray("1\n"));
}

void tst_ZOUsbtmcService::triggerDropsAHeldAnswer()
{
    startService();
    QVERIFY(m_host->sendBulkOut(out("*IDN?\n", 1)));
    // The answer is held once the host is told: message available.
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_host->records('T').isEmpty() && (m_host->records('T').last().data.at(0) & 0x10), 30000);
    QVERIFY(m_host->sendBulkOut(header(128, 2, 0, 0, 0)));
    QTRY_VERIFY_WITH_TIMEOUT(!(m_host->records('T').last().data.at(0) & 0x10), 30000);
    QVERIFY(drainParser());
    // "*TRG" went to the parser (which this dictionary does not know).
    QCOMPARE(takeErrorEntries(), (QStringList { "-410 7", "-113 7" }));
    QVERIFY(m_host->sendBulkOut(requestIn(3)));
    QCOMPARE(m_host->take('I', 100).kind, char(0));
}

void tst_ZOUsbtmcService::initiateClearRunsTheClearStates()
{
    startService();
    QVERIFY(m_host->sendBulkOut(out("*IDN?\n", 1)));
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_host->records('T').isEmpty() && (m_host->records('T').last().data.at(0) & 0x10), 30000);
    QVERIFY(m_host->sendSetup(0xA1, 5, 0, 0, 1));
    QCOMPARE(m_host->take('A').data, QByteArray(1, 1));
    QTRY_COMPARE_WITH_TIMEOUT(m_host->records('D').size(), 4, 30000);
    const QList<UsbGadgetStandIn::Record> states = m_host->records('D');
    QByteArray trace;
    for (const UsbGadgetStandIn::Record &state : states)
        trace += char('0' + state.data.at(0));
    // At open, then the clear: busy, done, busy again, in this order. The stand-in stamps
    // records when it reads them, late under load, so the gaps between them are not judged.
    QCOMPARE(trace, QByteArray("2212"));
    QTRY_COMPARE_WITH_TIMEOUT(m_controls, QList<int> { 0 }, 30000);
    QCOMPARE(takeErrorEntries(), QStringList { "-410 7" });
    // The held answer is gone; the next query is answered as usual.
    QVERIFY(m_host->sendBulkOut(out("OUTP?\n", 2)));
    QCOMPARE(read(requestIn(3)).data, QByteArray("1\n"));
}

// Transfers the host sent before the clear, which the device had not read yet, never run.
void tst_ZOUsbtmcService::initiateClearDropsWhatCameBeforeIt()
{
    startService();
    unsigned char tag = 1;
    for (int i = 0; i < 50; ++i)
        QVERIFY(m_host->sendBulkOut(out("SYST:ARGS 1\n", tag++), false));
    QVERIFY(m_host->sendBulkOut(out("SYST:ARGS 77", tag++, false), false));
    QVERIFY(m_host->sendSetup(0xA1, 5, 0, 0, 1));
    QCOMPARE(m_host->take('A').data, QByteArray(1, 1));
    QVERIFY(m_host->sendBulkOut(out("\n*IDN?\n", tag++)));
    QCOMPARE(read(requestIn(tag)).data, Identity);
    QVERIFY(drainParser());
    QCOMPARE(parsertest::log(), QStringList { "*IDN?" });
    QCOMPARE(takeErrorEntries(), QStringList());
}

// A host that keeps writing during a clear does not hold it: the clear drops at most
// ClearDrainReads transfers, however many wait, and is answered; what lies beyond them (here a
// query queued after that many) is read as new input once the device is woken.
void tst_ZOUsbtmcService::clearDropsABoundedPartOfTheInput()
{
    startService();
    const int bulk = m_host->bulkDescriptor();
    QVERIFY(bulk >= 0);
    const int room = 1 << 20; // more than the default holds, where the system allows it
    ::setsockopt(bulk, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    const auto queue = [bulk](const QByteArray &transfer) {
        return ::send(
                   bulk, transfer.constData(), size_t(transfer.size()), MSG_DONTWAIT | MSG_NOSIGNAL)
            == transfer.size();
    };
    const QByteArray ignored = header(126, 1, 0, 0); // a MsgID the device passes over
    for (int i = 0; i < ZOUsbtmcService::ClearDrainReads; ++i)
        QVERIFY2(queue(ignored), qPrintable(QString::number(i)));
    QVERIFY(queue(out("*IDN?\n", 1)));
    ::close(bulk);

    QVERIFY(m_host->sendSetup(0xA1, 5, 0, 0, 1));
    QCOMPARE(m_host->take('A').data, QByteArray(1, 1));
    QCOMPARE(read(requestIn(2)).data, Identity);
    QCOMPARE(takeErrorEntries(), QStringList());
}

void tst_ZOUsbtmcService::streamIsHeldBackWhileTheParserIsBusy_data()
{
    QTest::addColumn<bool>("clear");
    QTest::newRow("the parser runs again") << false;
    QTest::newRow("aborts and a clear meanwhile") << true;
}

// A host that streams while the parser is busy is held back at the endpoint: the device reads
// no further transfer once its messages in the parser reach the flow control's bound, and when
// the parser runs again every line runs, in order. Class requests are answered meanwhile: an
// abort of the Bulk-OUT transfer, and a clear, which drops the stream (what the parser holds
// and what the endpoint held); the next query is answered.
void tst_ZOUsbtmcService::streamIsHeldBackWhileTheParserIsBusy()
{
    QFETCH(bool, clear);
    startService();
    m_parser->hold();
    constexpr int Lines = 20;
    int bulk = -1;
    const QStringList stream = queueStream(100, Lines, &bulk);
    const auto closed = qScopeGuard([bulk] {
        ::close(bulk);
    });
    QVERIFY(!stream.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_parser->pendingCount() >= ZOFlowControl::DefaultMaxMessages, 30000);
    // The device stopped at the bound (the last transfer it read may pass it), and the rest of
    // the stream waits unread in the endpoint.
    QVERIFY2(m_parser->pendingCount() < ZOFlowControl::DefaultMaxMessages + Lines,
        qPrintable(QStringLiteral("%1 messages in the parser").arg(m_parser->pendingCount())));
    int unread = 0;
    QVERIFY(::ioctl(bulk, SIOCOUTQ, &unread) == 0);
    QVERIFY2(unread > 0, "the endpoint holds none of the stream");

    QStringList ran = stream;
    if (clear) {
        QVERIFY(m_host->sendSetup(0xA2, 1, 1, 2, 2));
        QCOMPARE(m_host->take('A').data.left(1), QByteArray(1, 1));
        QVERIFY(m_host->sendSetup(0xA1, 5, 0, 0, 1));
        QCOMPARE(m_host->take('A').data, QByteArray(1, 1));
        ran = QStringList { "*IDN?" };
    }
    m_parser->serve();
    if (clear) {
        QVERIFY(m_host->sendBulkOut(out("*IDN?\n", 201)));
        QCOMPARE(read(requestIn(202)).data, Identity);
    }
    QVERIFY(drainParser());
    QCOMPARE(parsertest::log(), ran);
    QCOMPARE(takeErrorEntries(), QStringList());
}

void tst_ZOUsbtmcService::overlongMessageIsRefusedWhole()
{
    startService();
    QVERIFY(m_host->sendBulkOut(out("SYST:ARGS " + QByteArray(4990, '1') + "\n", 1)));
    QVERIFY(drainParser());
    QCOMPARE(parsertest::log(), QStringList());
    QCOMPARE(takeErrorEntries(), QStringList { "-363 7" });
    QVERIFY(m_host->sendBulkOut(out("*IDN?\n", 2)));
    QCOMPARE(read(requestIn(3)).data, Identity);
}

void tst_ZOUsbtmcService::messageOfTheInputsSizeRuns_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("ran");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("4096 bytes") << 4096 << QStringList { "SYST:ARGS +4" } << QStringList();
    QTest::newRow("4097 bytes") << 4097 << QStringList() << QStringList { "-363 7" };
}

// A message that fills the input, its EOM after the last byte, runs whole; one byte more
// runs nothing.
void tst_ZOUsbtmcService::messageOfTheInputsSizeRuns()
{
    QFETCH(int, size);
    QFETCH(QStringList, ran);
    QFETCH(QStringList, errors);
    startService();
    QVERIFY(m_host->sendBulkOut(out("SYST:ARGS" + QByteArray(size - 10, ' ') + '4', 1)));
    QVERIFY(drainParser());
    QCOMPARE(parsertest::log(), ran);
    QCOMPARE(takeErrorEntries(), errors);
}

// "*CLS" and a refused message, in transfers ('+' sets the EOM), while the parser is held (by
// another client's work): the refusal's -363 keeps its place behind the "*CLS", so SYST:ERR?
// answers it, and for a message that passed the input with the detail it has always had.
void tst_ZOUsbtmcService::clearBeforeTheRefusalLeavesItsError_data()
{
    QTest::addColumn<QByteArrayList>("transfers");
    QTest::addColumn<QByteArray>("error");

    const QByteArray tooLong =
        "-363,\"Input buffer overrun;USBTMC message longer than 4096 bytes\"\n";
    const QByteArray blanks(3000, ' ');
    QTest::newRow("a message overflowing the input across transfers")
        << QByteArrayList { "*CLS\n*ESE 1;" + blanks, blanks + ";*ESE 2\n+" } << tooLong;
    QTest::newRow("a transfer longer than the input")
        << QByteArrayList { "*CLS\n", "*ESE 1;" + blanks + blanks + "\n+" } << tooLong;
    QTest::newRow("a block header promising more than the input")
        << QByteArrayList { "*CLS\n*ESE #9100000000+" }
        << QByteArray("-363,\"Input buffer overrun\"\n");
}

void tst_ZOUsbtmcService::clearBeforeTheRefusalLeavesItsError()
{
    QFETCH(QByteArrayList, transfers);
    QFETCH(QByteArray, error);
    startService();
    m_parser->hold();
    unsigned char tag = 1;
    QVERIFY(sendTransfers(transfers, &tag));
    QTRY_VERIFY_WITH_TIMEOUT(m_parser->pendingCount() >= 2 || !s_systErrCue.isEmpty(), 30000);
    m_parser->serve();
    for (const QByteArray &answer : { error, QByteArray("+0,\"No error\"\n") }) {
        QVERIFY(m_host->sendBulkOut(out("SYST:ERR?\n", tag++)));
        QCOMPARE(read(requestIn(tag++)).data, answer);
    }
}

// Messages of the host, each in one Bulk-OUT transfer ('+' sets its EOM). A block header
// promising more than the input holds refuses its message at once (-363, whether its EOM comes
// with it or later); the rest of it goes to the block's announced length, its terminator after
// that, or the EOM (of a transfer with bytes or without), whichever comes first.
void tst_ZOUsbtmcService::blockBeyondTheInputIsRefusedAtItsHeader_data()
{
    QTest::addColumn<QByteArrayList>("transfers");
    QTest::addColumn<QStringList>("executed");

    const QByteArray lie = "SYST:ARGS #9100000000";
    QTest::newRow("in one message with its EOM") << QByteArrayList { lie + "+" } << QStringList();
    QTest::newRow("messages before it run")
        << QByteArrayList { "SYST:ARGS 1\n" + lie + "+" } << QStringList { "SYST:ARGS +1" };
    QTest::newRow("its EOM in a transfer without bytes")
        << QByteArrayList { lie, "+" } << QStringList();
    QTest::newRow("its EOM with bytes")
        << QByteArrayList { lie, ";SYST:ARGS 2\nSYST:ARGS 3+" } << QStringList();
    const QByteArray data = (QByteArray(1000, 'b') + "\nSYST:ARGS 4\n").leftJustified(5000, 'b');
    QTest::newRow("a block beyond the input, sent whole, then the next message") << QByteArrayList {
        "SYST:ARGS #45000" + data.left(4000), data.mid(4000) + "\nSYST:ARGS 5\n+"
    } << QStringList { "SYST:ARGS +5" };
}

void tst_ZOUsbtmcService::blockBeyondTheInputIsRefusedAtItsHeader()
{
    QFETCH(QByteArrayList, transfers);
    QFETCH(QStringList, executed);
    startService();
    unsigned char tag = 1;
    QVERIFY(sendTransfers(transfers, &tag));
    QVERIFY(m_host->sendBulkOut(out("*IDN?\n", tag++)));
    QCOMPARE(read(requestIn(tag)).data, Identity);
    QVERIFY(drainParser());
    QCOMPARE(parsertest::log(), executed + QStringList { "*IDN?" });
    QCOMPARE(takeErrorEntries(), QStringList { "-363 7" });
}

void tst_ZOUsbtmcService::answerBeyondTheBufferIsDroppedWhole()
{
    startService();
    // Two answers fit alone; the second does not fit behind the first.
    QVERIFY(m_host->sendBulkOut(out("SYST:BIG? 30000\nSYST:BIG? 30000\n", 1)));
    QTRY_VERIFY_WITH_TIMEOUT(!s_systErrCue.isEmpty(), 30000);
    QCOMPARE(takeErrorEntries(), QStringList { "-310 7" });
    const BulkIn in = read(requestIn(2, 100000));
    QVERIFY(in.eom);
    QCOMPARE(in.data.size(), 30009);
    QVERIFY(in.data.startsWith("#"));
    QVERIFY(in.data.endsWith("xxx\n"));
}

void tst_ZOUsbtmcService::refusedTransfers_data()
{
    QTest::addColumn<QByteArray>("transfer");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("shorter than the header")
        << QByteArray("\x01\x05\xfa\x00\x06", 5) << QStringList { "-230 7" };
    QTest::newRow("announces more than it holds")
        << header(1, 5, 100, 1, 0) + QByteArray("*IDN?\n") << QStringList { "-230 7" };
    QByteArray badInverse = out("*IDN?\n", 5);
    badInverse[2] = '\0';
    QTest::newRow("wrong bTagInverse") << badInverse << QStringList();
    QByteArray unknown = out("*IDN?\n", 5);
    unknown[0] = '\x7e';
    QTest::newRow("unknown MsgID") << unknown << QStringList();
    // 2^32 - 6, not a negative number: refused like any size the transfer does not hold.
    QTest::newRow("TransferSize of 2^32 - 6")
        << header(1, 5, -6, 1, 0) + QByteArray("*IDN?\n") << QStringList { "-230 7" };
}

void tst_ZOUsbtmcService::refusedTransfers()
{
    QFETCH(QByteArray, transfer);
    QFETCH(QStringList, errors);
    startService();
    // Unterminated input before the refused transfer is kept and not mixed with its bytes.
    QVERIFY(m_host->sendBulkOut(out("OUT", 1, false)));
    QVERIFY(m_host->sendBulkOut(transfer));
    QVERIFY(m_host->sendBulkOut(out("P?\n", 2)));
    QCOMPARE(read(requestIn(3)).data, QByteArray("1\n"));
    QVERIFY(drainParser());
    QCOMPARE(parsertest::log(), QStringList { "OUTP?" });
    QCOMPARE(takeErrorEntries(), errors);
}

void tst_ZOUsbtmcService::classRequests_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QList<int>>("controls");

    const QByteArray capabilities =
        QByteArray::fromHex("0100000100010000000000000001070f0000000000000000");
    QCOMPARE(capabilities.size(), 24);
    QTest::newRow("GET_CAPABILITIES") << 7 << 0 << capabilities << QList<int>();
    QTest::newRow("INITIATE_ABORT_BULK_OUT: last Bulk-OUT bTag")
        << 1 << 0 << QByteArray::fromHex("0107") << QList<int>();
    QTest::newRow("CHECK_ABORT_BULK_OUT_STATUS")
        << 2 << 0 << QByteArray::fromHex("0100000000000000") << QList<int>();
    QTest::newRow("INITIATE_ABORT_BULK_IN: last Bulk-IN bTag")
        << 3 << 0 << QByteArray::fromHex("0108") << QList<int>();
    QTest::newRow("CHECK_ABORT_BULK_IN_STATUS")
        << 4 << 0 << QByteArray::fromHex("0100000000000000") << QList<int>();
    QTest::newRow("CHECK_CLEAR_STATUS") << 6 << 0 << QByteArray::fromHex("0100") << QList<int>();
    QTest::newRow("READ_STATUS_BYTE echoes the bTag")
        << 128 << 0x45 << QByteArray::fromHex("014500") << QList<int>();
    QTest::newRow("REN_CONTROL on") << 160 << 1 << QByteArray::fromHex("01") << QList<int> { 1 };
    QTest::newRow("REN_CONTROL off") << 160 << 0 << QByteArray::fromHex("01") << QList<int> { 2 };
    QTest::newRow("GO_TO_LOCAL") << 161 << 0 << QByteArray::fromHex("01") << QList<int> { 5 };
    QTest::newRow("LOCAL_LOCKOUT") << 162 << 0 << QByteArray::fromHex("01") << QList<int> { 3 };
    QTest::newRow("INDICATOR_PULSE: no answer") << 64 << 0 << QByteArray() << QList<int>();
    QTest::newRow("unknown request: no answer") << 99 << 0 << QByteArray() << QList<int>();
}

void tst_ZOUsbtmcService::classRequests()
{
    QFETCH(int, request);
    QFETCH(int, value);
    QFETCH(QByteArray, answer);
    QFETCH(QList<int>, controls);
    startService();
    // Set the last bTags both ways: 7 out, 8 in.
    QVERIFY(m_host->sendBulkOut(out("*IDN?\n", 7)));
    QCOMPARE(read(requestIn(8)).data, Identity);

    QVERIFY(m_host->sendSetup(
        0xA1, static_cast<unsigned char>(request), static_cast<unsigned short>(value)));
    // A marker request after it: its answer comes first when this one has none.
    QVERIFY(m_host->sendSetup(0xA1, 6));
    QCOMPARE(m_host->take('A').data, answer.isEmpty() ? QByteArray::fromHex("0100") : answer);
    QTRY_COMPARE_WITH_TIMEOUT(m_controls, controls, 30000);
}

void tst_ZOUsbtmcService::statusBytesReachTheHost()
{
    startService();
    ZOUsbtmcService::updateSTB(0x04);
    ZOUsbtmcService::broadcastSRQ(0x44);
    QCOMPARE(m_host->take('T').data, QByteArray("\x04"));
    QCOMPARE(m_host->take('T').data, QByteArray("\x44"));
    // An answer sets message available, and request service where *SRE enables it.
    s_stb.setEnabler(0x10);
    QVERIFY(m_host->sendBulkOut(out("*IDN?\n", 1)));
    QCOMPARE(m_host->take('T').data.at(0) & 0x50, 0x50);
    QCOMPARE(read(requestIn(2)).data, Identity);
    QCOMPARE(m_host->take('T').data.at(0) & 0x10, 0);
}

// Each load is waited for, in order, the gadget's with the identity; its device, which the
// stand-in makes appear only with the gadget's module, is opened after them.
void tst_ZOUsbtmcService::modulesAreLoadedWithTheIdentity()
{
    startService(true, true);
    const QString modules = QStringLiteral("/sbin/insmod /lib/modules/4.14.98/kernel/");
    QCOMPARE(standInRuns(),
        (QStringList { modules + "fs/configfs/configfs.ko",
            modules + "drivers/usb/gadget/libcomposite.ko",
            modules
                + "drivers/usb/gadget/legacy/g_usbtmc.ko idvendor=1234 "
                  "idproduct=5678 manufacturer=ZO product=VEK3R-150 "
                  "serialNum=SN0042" }));
    QCOMPARE(loadedModules().size(), 3);
    QCOMPARE(takeErrorEntries(), QStringList());
}

void tst_ZOUsbtmcService::moduleThatFailsToLoadIsReported_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<int>("runs");
    QTest::newRow("configfs") << QStringLiteral("fs/configfs/configfs.ko") << 1;
    QTest::newRow("libcomposite") << QStringLiteral("drivers/usb/gadget/libcomposite.ko") << 2;
    // The gadget's load is tried again, five times here.
    QTest::newRow("the gadget") << QStringLiteral("drivers/usb/gadget/legacy/g_usbtmc.ko") << 7;
}

// The failed load is -310 naming its module; no later one runs and nothing is opened.
void tst_ZOUsbtmcService::moduleThatFailsToLoadIsReported()
{
    QFETCH(QString, missing);
    QFETCH(int, runs);
    QVERIFY(QFile::remove(BoardPath::map("/lib/modules/4.14.98/kernel/" + missing)));
    m_host = std::make_unique<UsbGadgetStandIn>();
    ZOUsbtmcService::Timing timing;
    timing.moduleGapMs = 1;
    timing.moduleRetryMs = 1;
    timing.moduleTries = 5;
    timing.nodeWaitMs = 10000;
    launch(timing);
    QTRY_VERIFY_WITH_TIMEOUT(!s_systErrCue.isEmpty(), 30000);
    const zo4882::SYST_ERR_INFO error = s_systErrCue.decue();
    QCOMPARE(int(error.code()), -310);
    const QString module = QFileInfo(missing).fileName();
    QVERIFY2(error.detail().startsWith("Cannot load " + module), qPrintable(error.detail()));
    QCOMPARE(standInRuns().size(), runs);
    QVERIFY(!m_service->isOpen());
    QVERIFY(!QFileInfo::exists(BoardPath::map("/dev/g_usbtmc")));
}

// A restart finds the modules loaded (and the device there): no load runs, none fails.
void tst_ZOUsbtmcService::loadedModulesAreLeftAsTheyAre()
{
    startService(true, true);
    m_service->closeDevice();
    m_thread.quit();
    m_thread.wait();
    m_service.reset();
    m_host.reset();
    QFile::remove(BoardPath::map("/var/log/standin.log"));
    startService(true, true);
    QCOMPARE(standInRuns(), QStringList());
    QCOMPARE(takeErrorEntries(), QStringList());
}

// Without a host to drive it the device opens as no device: nothing runs, nothing is queued.
void tst_ZOUsbtmcService::withoutAHostNothingIsOpened()
{
    startService(false, true);
    QTRY_VERIFY_WITH_TIMEOUT(m_service->isStarted(), 30000);
    QCOMPARE(loadedModules().size(), 3);
    QVERIFY(QFileInfo::exists(BoardPath::map("/dev/g_usbtmc")));
    QVERIFY(!m_service->isOpen());
    ZOUsbtmcService::updateSTB(0x10);
    QCOMPARE(takeErrorEntries(), QStringList());
}

// A device that is not there in time once its module loaded (a slow device manager) is
// reported, -310 naming it; nothing is opened meanwhile, and it is served once it appears, in
// a folder that did not exist either.
void tst_ZOUsbtmcService::lateDeviceIsReportedAndServedWhenItAppears()
{
    listModulesLoaded();
    ZOUsbtmcService::Timing timing;
    timing.nodeWaitMs = 100;
    launch(timing);
    QTRY_VERIFY_WITH_TIMEOUT(!s_systErrCue.isEmpty(), 30000);
    const zo4882::SYST_ERR_INFO error = s_systErrCue.decue();
    QCOMPARE(int(error.code()), -310);
    QVERIFY2(error.detail().startsWith("/dev/g_usbtmc "), qPrintable(error.detail()));
    QVERIFY(!m_service->isOpen());

    m_host = std::make_unique<UsbGadgetStandIn>();
    QVERIFY(m_host->isListening());
    QVERIFY(QDir().mkpath(BoardPath::map("/dev")));
    QVERIFY(
        QFile::link(BoardPath::map(UsbGadgetStandIn::HostPath), BoardPath::map("/dev/g_usbtmc")));
    QVERIFY(m_host->waitConnected(30000));
    QTRY_VERIFY_WITH_TIMEOUT(m_service->isOpen(), 30000);
    QVERIFY(m_host->sendBulkOut(out("*IDN?\n", 1)));
    QCOMPARE(read(requestIn(2)).data, Identity);
    QCOMPARE(takeErrorEntries(), QStringList());
}

// The stop while a module's load is stuck past its kill (held here: a load stuck in the
// kernel): the close kills it at once and leaves it behind the bound after that kill, waiting
// neither for the load's timeout nor for its end, which comes three bounds later. Nothing is
// reported and nothing loads after it.
void tst_ZOUsbtmcService::closeLeavesALoadStuckPastItsKillBehind()
{
    constexpr int Bound = platform::ChildProcess::KillWaitMs;
    QFile insmod(BoardPath::map("/sbin/insmod"));
    QVERIFY(insmod.open(QIODevice::WriteOnly | QIODevice::Truncate));
    insmod.write("#!/bin/sh\necho \"$*\" >> \"$BOARD_ROOT/run/loads\"\necho $$ > "
                 "\"$BOARD_ROOT/run/pid\"\nexec sleep "
        + QByteArray::number(3 * Bound / 1000) + "\n");
    insmod.close();
    QVERIFY(QDir().mkpath(BoardPath::map("/run")));
    const QString pidFile = BoardPath::map("/run/pid");
    HeldKills kills;
    m_host = std::make_unique<UsbGadgetStandIn>();
    ZOUsbtmcService::Timing timing;
    timing.moduleTimeoutMs = platform::ChildProcess::DefaultTimeoutMs;
    launch(timing);
    qint64 pid = 0;
    const auto loading = [&pid, &pidFile] {
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) && (pid = file.readAll().trimmed().toLongLong());
    };
    QTRY_VERIFY_WITH_TIMEOUT(loading(), 30000);

    m_service->closeDevice();
    QCOMPARE(::kill(pid_t(pid), 0), 0);
    QCOMPARE(kills.processes().size(), 1);
    QVERIFY(!m_service->isStarted());
    QFile loads(BoardPath::map("/run/loads"));
    QVERIFY(loads.open(QIODevice::ReadOnly));
    QCOMPARE(loads.readAll().count('\n'), 1);
    QCOMPARE(takeErrorEntries(), QStringList());
    // Once it ends, what ran it goes, in the service's thread.
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(kills.processes().first().isNull(), 30000);
}

QTEST_GUILESS_MAIN(tst_ZOUsbtmcService)
#include "tst_ZOUsbtmcService.moc"
