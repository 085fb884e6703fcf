#include "remote/StatusRegisters.h"
#include "remote/ZO4882Opc.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZO4882ParserAsync.h"
#include "remote/ZODeviceClear.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZO_RLST_T.h"
#include "remote/_IFCTRL_SINK.h"
#include "tests/remote/support/RecordingResponder.h"
#include "tests/remote/support/StandardTestDictionary.h"
#include "tests/support/ThreadProbe.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace zo4882;

namespace {

// Records every call in the handler's thread; with holdClear set a device clear waits there
// until the test releases it.
class RecordingSink : public _IFCTRL_SINK
{
public:
    void OnDeviceClear() const override
    {
        add("DCL");
        if (holdClear) {
            clearEntered.release();
            clearRelease.tryAcquire(1, 10000);
        }
        _IFCTRL_SINK::OnDeviceClear();
    }

    std::atomic<bool> holdClear { false };
    mutable QSemaphore clearEntered;
    mutable QSemaphore clearRelease;

    void OnControlREN(int on) const override { add("REN" + QString::number(on)); }
    void OnControlLLO() const override { add("LLO"); }
    void OnControlRemote(int remote) const override { add("REMOTE" + QString::number(remote)); }

    QStringList take()
    {
        QMutexLocker lock(&m_mutex);
        QStringList calls = m_calls;
        m_calls.clear();
        return calls;
    }

private:
    void add(const QString &call) const
    {
        QMutexLocker lock(&m_mutex);
        m_calls << call;
    }

    mutable QMutex m_mutex; // guards m_calls
    mutable QStringList m_calls;
};

QString rlst()
{
    return QStringLiteral("%1%2%3")
        .arg(int(s_rlst.remoteEnable.load()))
        .arg(int(s_rlst.remote.load()))
        .arg(int(s_rlst.localLockout.load()));
}

} // namespace

// The control-message handler with a recording sink, alone and in front of a parser.
class tst_ZO4882ParserAsync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void remoteLocalState_data();
    void remoteLocalState();
    void postingWithoutHandlerPostsNothing();
    void teardownFreesQueuedMessagesUnhandled();
    void deviceClearDropsQueuedMessages();
    void deviceClearEndsAnOpcWait();
    void clearsTakeEffectAtTheirPlace();
    void clearIsDoneOnceItsStoppedMessageEnded();
    void clearWithoutBlockingReportsOnceDone();
    void postAndWaitReturnsOnceHandled();
    void programMessageGoesRemote();

private:
    void makeHandler(bool withParser);
    // Posts a control message of a VXI-11 client (or of intf's one client) and waits until the
    // handler has taken it.
    void control(int type, INTF_TYPE_ENUM intf = INTF_VXI11);
    // A program message of the raw socket's one client.
    void postText(const QByteArray &text);
    // A program message of the HiSLIP client whose connection is device.
    void postFrom(const void *device, const QByteArray &text);
    // Whether thread tid sits in a timed wait (a bounded futex wait).
    static bool inTimedWait(long tid);

    RecordingSink m_sink;
    std::unique_ptr<ZO4882Parser> m_parser;
    std::unique_ptr<ZO4882ParserAsync> m_handler;
    std::unique_ptr<RecordingResponder> m_responder;
    std::atomic<int> m_handled { 0 };
};

void tst_ZO4882ParserAsync::init()
{
    init4882();
    s_systErrCue.clear();
    s_opc.reset();
    s_rlst.remoteEnable = 0;
    s_rlst.remote = 0;
    s_rlst.localLockout = 0;
    m_handled = 0;
    standardtest::takeLog();
}

void tst_ZO4882ParserAsync::cleanup()
{
    s_opc.reset();
    standardtest::hold().release.release(10);
    m_handler.reset();
    m_parser.reset();
    m_responder.reset();
    standardtest::hold().entered.tryAcquire(standardtest::hold().entered.available());
    standardtest::hold().release.tryAcquire(standardtest::hold().release.available());
    m_sink.take();
    m_sink.holdClear = false;
    m_sink.clearEntered.tryAcquire(m_sink.clearEntered.available());
    m_sink.clearRelease.tryAcquire(m_sink.clearRelease.available());
}

void tst_ZO4882ParserAsync::makeHandler(bool withParser)
{
    if (withParser) {
        m_parser = std::make_unique<ZO4882Parser>(standardtest::dictionary(), NODE_SOURCE);
        m_responder = std::make_unique<RecordingResponder>();
    }
    m_handler = std::make_unique<ZO4882ParserAsync>(m_parser.get(), &m_sink);
    connect(m_handler.get(), &ZO4882ParserAsync::handled, this, [this] {
        ++m_handled;
    });
}

void tst_ZO4882ParserAsync::control(int type, INTF_TYPE_ENUM intf)
{
    const int before = m_handled;
    QVERIFY(ZO4882ParserAsync::postControl(CTL488_MSG_TYPES(type), 0, intf, nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(m_handled.load(), before + 1, 30000);
}

void tst_ZO4882ParserAsync::postText(const QByteArray &text)
{
    m_parser->post(createScpiMessage(
        text.constData(), text.size(), 0, INTF_SOCKET, nullptr, m_responder.get()));
}

void tst_ZO4882ParserAsync::postFrom(const void *device, const QByteArray &text)
{
    m_parser->post(createScpiMessage(text.constData(),
        text.size(),
        0,
        INTF_HISLIP,
        const_cast<void *>(device),
        m_responder.get()));
}

bool tst_ZO4882ParserAsync::inTimedWait(long tid)
{
    const QList<QByteArray> call = blockedCall(tid);
    return !call.isEmpty() && call[0].toLong() == SYS_futex && call[4] != "0x0";
}

// The state bytes "remote enable, remote, lockout" and the sink's calls after each sequence.
void tst_ZO4882ParserAsync::remoteLocalState_data()
{
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("remote enable") << QList<int> { 1, 1 } << "100" << QStringList { "REN1" };
    QTest::newRow("go remote") << QList<int> { 1, 4, 4 } << "110"
                               << QStringList { "REN1", "REMOTE1" };
    QTest::newRow("go remote without remote enable") << QList<int> { 4 } << "000" << QStringList();
    QTest::newRow("remote enable off while remote")
        << QList<int> { 1, 4, 3, 2 } << "000" << QStringList { "REN1", "REMOTE1", "LLO", "REN0" };
    QTest::newRow("remote enable off while local")
        << QList<int> { 1, 2 } << "000" << QStringList { "REN1" };
    QTest::newRow("lockout without remote enable")
        << QList<int> { 3 } << "000" << QStringList { "LLO" };
    QTest::newRow("go local keeps enable and lockout")
        << QList<int> { 1, 3, 4, 5, 5 } << "101"
        << QStringList { "REN1", "LLO", "REMOTE1", "REMOTE0" };
    QTest::newRow("unknown type ignored") << QList<int> { 9, -1 } << "000" << QStringList();
    QTest::newRow("device clear keeps the state")
        << QList<int> { 1, 4, 0 } << "110" << QStringList { "REN1", "REMOTE1", "DCL" };
}

void tst_ZO4882ParserAsync::remoteLocalState()
{
    QFETCH(QList<int>, types);
    QFETCH(QString, state);
    QFETCH(QStringList, calls);

    makeHandler(false);
    for (int type : types)
        control(type);
    QCOMPARE(rlst(), state);
    QCOMPARE(m_sink.take(), calls);
}

void tst_ZO4882ParserAsync::postingWithoutHandlerPostsNothing()
{
    QVERIFY(!ZO4882ParserAsync::postControl(CTL488_GO_REMOTE, 0, INTF_PANEL, nullptr));
    makeHandler(false);
    m_handler.reset();
    QVERIFY(!ZO4882ParserAsync::s_pSelf);
    QVERIFY(!ZO4882ParserAsync::postControl(CTL488_GO_REMOTE, 0, INTF_PANEL, nullptr));
}

// Control messages still queued when the handler goes, and one posted while it goes, are freed
// unhandled (the sanitizer run checks for leaks); postControl() finds no handler from the start.
void tst_ZO4882ParserAsync::teardownFreesQueuedMessagesUnhandled()
{
    makeHandler(false);
    m_sink.holdClear = true;
    QVERIFY(ZO4882ParserAsync::postControl(CTL488_DEVICE_CLEAR, 0, INTF_VXI11, nullptr));
    QVERIFY(m_sink.clearEntered.tryAcquire(1, 5000));
    for (int i = 0; i < 5; ++i)
        QVERIFY(ZO4882ParserAsync::postControl(CTL488_REN_ON, 0, INTF_VXI11, nullptr));

    // The destructor waits for the held device clear, so the handler stays valid meanwhile.
    ZO4882ParserAsync *handler = m_handler.get();
    std::thread destroyer([this] {
        m_handler.reset();
    });
    QTRY_VERIFY_WITH_TIMEOUT(!ZO4882ParserAsync::s_pSelf.load(), 30000);
    QVERIFY(!ZO4882ParserAsync::postControl(CTL488_REN_ON, 0, INTF_VXI11, nullptr));
    handler->post(ZO4882ParserAsync::createControlMessage(CTL488_REN_ON, 0, INTF_VXI11, nullptr));
    m_sink.clearRelease.release();
    destroyer.join();
    QTRY_COMPARE_WITH_TIMEOUT(m_handled.load(), 1, 30000);
    QCOMPARE(m_sink.take(), QStringList { "DCL" });
    QCOMPARE(rlst(), QStringLiteral("000"));
}

// Ten messages queued behind a running one: the client's device clear stops the running one at
// its next unit, none of the ten runs or answers, and a message sent afterwards is answered. A
// clear of another interface's client before it leaves them all alone.
void tst_ZO4882ParserAsync::deviceClearDropsQueuedMessages()
{
    makeHandler(true);
    postText("LOG 1;HOLD;LOG 2;*TST?");
    QVERIFY(standardtest::hold().entered.tryAcquire(1, 5000));
    for (int i = 10; i < 20; ++i)
        postText("LOG " + QByteArray::number(i) + ";*TST?");
    QCOMPARE(m_parser->pendingCount(), 10);

    QVERIFY(ZODeviceClear::begin(INTF_VXI11, 0, nullptr).complete());
    QCOMPARE(m_parser->discardCount(), 0);
    ZODeviceClear clear = ZODeviceClear::begin(INTF_SOCKET, 0, nullptr);
    QCOMPARE(m_parser->discardCount(), 10);
    standardtest::hold().release.release();
    QVERIFY(clear.complete());
    postText("LOG 3;*OPT?");
    QTRY_COMPARE_WITH_TIMEOUT(m_responder->answers, QByteArrayList { "0\n" }, 30000);
    QCOMPARE(standardtest::takeLog(), (QStringList { "1", "3" }));
    QCOMPARE(m_parser->pendingCount(), 0);
    QCOMPARE(m_sink.take(), (QStringList { "DCL", "DCL" }));
    QVERIFY(s_systErrCue.isEmpty());
}

void tst_ZO4882ParserAsync::deviceClearEndsAnOpcWait()
{
    makeHandler(true);
    s_opc.initiate(ZO4882Opc::Acquisition);
    postText("*OPC?;LOG 1");
    QTRY_COMPARE_WITH_TIMEOUT(int(s_opc.getState()), int(OPC_WAITING), 30000);
    QVERIFY(ZODeviceClear::begin(INTF_SOCKET, 0, nullptr).complete());
    postText("*TST?");
    QTRY_COMPARE_WITH_TIMEOUT(m_responder->answers, QByteArrayList { "0\n" }, 30000);
    QVERIFY(standardtest::takeLog().isEmpty());
}

// Two clients clear while the handler is still held in the first clear's abort: each clear takes
// its own client's queued message at once, whatever the handler does; what each client sends
// after its clear runs; neither clear is done before the handler has made its share.
void tst_ZO4882ParserAsync::clearsTakeEffectAtTheirPlace()
{
    makeHandler(true);
    // Three HiSLIP connections; LOG n records client (n / 10), message (n % 10).
    const char a = 'a', b = 'b', c = 'c';
    postFrom(&c, "HOLD;LOG 30");
    QVERIFY(standardtest::hold().entered.tryAcquire(1, 5000));
    postFrom(&a, "LOG 11");
    postFrom(&b, "LOG 21");

    m_sink.holdClear = true;
    std::atomic<int> doneA { -1 }, doneB { -1 };
    QSemaphore begun;
    const auto clearer = [&begun](const void *device, std::atomic<int> *done) {
        return std::thread([&begun, device, done] {
            ZODeviceClear clear = ZODeviceClear::begin(INTF_HISLIP, 0, const_cast<void *>(device));
            begun.release();
            *done = clear.complete(30000) ? 1 : 0;
        });
    };
    std::thread clearA = clearer(&a, &doneA);
    QVERIFY(begun.tryAcquire(1, 5000));
    QVERIFY(m_sink.clearEntered.tryAcquire(1, 5000)); // a's abort, held
    std::thread clearB = clearer(&b, &doneB);
    QVERIFY(begun.tryAcquire(1, 5000));
    postFrom(&a, "LOG 12");
    postFrom(&b, "LOG 22");
    standardtest::hold().release.release();
    QStringList log;
    QTRY_VERIFY_WITH_TIMEOUT((log += standardtest::takeLog()).size() >= 3, 30000);
    QCOMPARE(log, (QStringList { "30", "12", "22" }));
    QCOMPARE(doneA.load(), -1);
    QCOMPARE(doneB.load(), -1);

    m_sink.clearRelease.release();
    QVERIFY(m_sink.clearEntered.tryAcquire(1, 5000)); // b's abort
    m_sink.clearRelease.release();
    clearA.join();
    clearB.join();
    QCOMPARE(doneA.load(), 1);
    QCOMPARE(doneB.load(), 1);
    QCOMPARE(m_sink.take(), (QStringList { "DCL", "DCL" }));
    QCOMPARE(m_parser->pendingCount(), 0);
    QCOMPARE(m_parser->discardCount(), 0);
}

// A clear that stops its client's running message is done once that message has ended: not
// before, and when it does not end within the bound the clear reports so.
void tst_ZO4882ParserAsync::clearIsDoneOnceItsStoppedMessageEnded()
{
    makeHandler(true);
    const char a = 'a';
    postFrom(&a, "HOLD;LOG 1");
    QVERIFY(standardtest::hold().entered.tryAcquire(1, 5000));
    std::atomic<int> done { -1 };
    std::atomic<long> tid { 0 };
    std::thread transport([&] {
        tid = currentThreadId();
        done = ZODeviceClear::begin(INTF_HISLIP, 0, const_cast<char *>(&a)).complete(30000) ? 1 : 0;
    });
    QStringList calls;
    QTRY_VERIFY_WITH_TIMEOUT(!(calls += m_sink.take()).isEmpty(), 30000);
    QCOMPARE(calls, QStringList { "DCL" });
    // Handled, and now in its bounded wait for the stopped message.
    QTRY_VERIFY_WITH_TIMEOUT(done.load() != -1 || inTimedWait(tid), 30000);
    QCOMPARE(done.load(), -1);
    standardtest::hold().release.release();
    transport.join();
    QCOMPARE(done.load(), 1);
    QVERIFY(standardtest::takeLog().isEmpty()); // stopped at its next unit

    postFrom(&a, "HOLD;LOG 2");
    QVERIFY(standardtest::hold().entered.tryAcquire(1, 5000));
    QVERIFY(!ZODeviceClear::begin(INTF_HISLIP, 0, const_cast<char *>(&a)).complete(200));
    standardtest::hold().release.release();
    postFrom(&a, "LOG 3");
    QStringList log;
    QTRY_VERIFY_WITH_TIMEOUT(!(log += standardtest::takeLog()).isEmpty(), 30000);
    QCOMPARE(log, QStringList { "3" });
}

// The clear of a transport that must not block (RS-232, in the GUI thread): reported in its own
// thread once the handler has made its share, or after its bound, once either way.
void tst_ZO4882ParserAsync::clearWithoutBlockingReportsOnceDone()
{
    makeHandler(true);
    m_sink.holdClear = true;
    QList<bool> reports;
    const auto report = [&reports](bool done) {
        reports << done;
    };
    ZODeviceClear::begin(INTF_RS232, 0, nullptr).completeThen(this, report, 30000);
    QVERIFY(m_sink.clearEntered.tryAcquire(1, 5000));
    QCoreApplication::processEvents();
    QVERIFY(reports.isEmpty());
    m_sink.clearRelease.release();
    QTRY_COMPARE_WITH_TIMEOUT(reports, QList<bool> { true }, 30000);

    ZODeviceClear::begin(INTF_RS232, 0, nullptr).completeThen(this, report, 100);
    QVERIFY(m_sink.clearEntered.tryAcquire(1, 5000));
    QTRY_COMPARE_WITH_TIMEOUT(reports, (QList<bool> { true, false }), 30000);
    m_sink.clearRelease.release();
    QTRY_COMPARE_WITH_TIMEOUT(m_handled.load(), 2, 30000);
    QCoreApplication::processEvents();
    QCOMPARE(reports, (QList<bool> { true, false }));
}

// A transport that acknowledges a clear only once it was handled: the wait ends with the sink's
// call, runs out while the sink holds it, and posts nothing without a handler.
void tst_ZO4882ParserAsync::postAndWaitReturnsOnceHandled()
{
    const auto clear = [](int timeoutMs) {
        return ZO4882ParserAsync::postControlAndWait(
            CTL488_DEVICE_CLEAR, 0, INTF_USBTMC, nullptr, timeoutMs);
    };
    QVERIFY(!clear(100));

    makeHandler(false);
    m_sink.holdClear = true;
    std::atomic<int> result { -1 };
    std::atomic<long> tid { 0 };
    std::thread transport([&] {
        tid = currentThreadId();
        result = clear(10000) ? 1 : 0;
    });
    QVERIFY(m_sink.clearEntered.tryAcquire(1, 5000));
    // The transport thread is in its bounded wait for the handler (a timed futex wait).
    QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1 || inTimedWait(tid), 30000);
    QCOMPARE(result.load(), -1);
    m_sink.clearRelease.release();
    transport.join();
    QCOMPARE(result.load(), 1);
    QCOMPARE(m_sink.take(), QStringList { "DCL" });

    QVERIFY(!clear(100)); // held in the sink past the bound
    QVERIFY(m_sink.clearEntered.tryAcquire(1, 5000));
    m_sink.clearRelease.release();
}

void tst_ZO4882ParserAsync::programMessageGoesRemote()
{
    makeHandler(true);
    postText("*TST?");
    QTRY_COMPARE_WITH_TIMEOUT(m_responder->answers.size(), 1, 30000);
    QCOMPARE(rlst(), QStringLiteral("000"));

    control(CTL488_REN_ON);
    const int before = m_handled;
    postText("*TST?");
    QTRY_COMPARE_WITH_TIMEOUT(m_handled.load(), before + 1, 30000);
    QCOMPARE(rlst(), QStringLiteral("110"));
    QCOMPARE(m_sink.take(), (QStringList { "REN1", "REMOTE1" }));
}

QTEST_GUILESS_MAIN(tst_ZO4882ParserAsync)
#include "tst_ZO4882ParserAsync.moc"
