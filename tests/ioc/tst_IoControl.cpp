#include "ioc/LinkState.h"
#include "ioc/MonitorLink.h"
#include "ioc/WriterLink.h"
#include "tests/support/HeldLink.h"
#include "tests/support/PowerBoard.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QWaitCondition>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using ioc::IoControl;
using ioc::TRACE_DATA;

namespace {

// Errors the links report, from their threads.
struct ErrorLog
{
    QMutex mutex; // guards entries
    QList<QPair<int, QString>> entries;

    void add(int code, const QString &detail)
    {
        QMutexLocker lock(&mutex);
        entries.append({ code, detail });
    }
    QList<QPair<int, QString>> take()
    {
        QMutexLocker lock(&mutex);
        return entries;
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        entries.clear();
    }
};

ErrorLog &errors()
{
    static ErrorLog log;
    return log;
}

using Message = QList<PowerBoard::LogEntry>;

// The write log grouped into messages, in order.
QList<Message> messages(const QList<PowerBoard::LogEntry> &log)
{
    QList<Message> out;
    for (const PowerBoard::LogEntry &e : log) {
        if (out.isEmpty() || out.last().first().message != e.message)
            out.append(Message());
        out.last().append(e);
    }
    return out;
}

QList<quint32> addresses(const Message &m)
{
    QList<quint32> a;
    for (const PowerBoard::LogEntry &e : m)
        a << e.address;
    return a;
}

} // namespace

// Lives in the test thread, so the links' signals reach it queued as they reach the engine.
class Recorder : public QObject
{
    Q_OBJECT

public:
    QVector<uint> writerStatus;
    QVector<int> writerStates;
    QVector<uint> monitorStatus;
    QVector<int> monitorStates;
    QStringList events;
    int monitorRecords = 0;
    QVector<QVector<TRACE_DATA>> batches;
    QVector<int> remaining;

    int traceRecords() const
    {
        int n = 0;
        for (const auto &b : batches)
            n += b.size();
        return n;
    }
    void onMonitorRecord(const TRACE_DATA &) { ++monitorRecords; }
    void onData(const QVector<TRACE_DATA> &data, int remainingPoint)
    {
        batches.append(data);
        remaining.append(remainingPoint);
    }
};

// A writer and a monitor on the simulated board, with their signals recorded. Stops both and
// delivers what is still queued before the recorder goes, so that no heap record is lost.
struct Links
{
    explicit Links(const ioc::LinkTiming &timing = ioc::LinkTiming(),
        const QString &device = QStringLiteral("/dev/spidev1.0"))
        : state(device)
        , writer(new ioc::WriterLink(state, timing))
        , monitor(new ioc::MonitorLink(state, timing))
    {
        state.setErrorSink([](int code, const QString &detail) {
            errors().add(code, detail);
        });
        Recorder *r = &recorder;
        QObject::connect(writer.get(),
            &IoControl::statusChanged,
            r,
            [r](uint s, IoControl::InitiateTranState st) {
                r->writerStatus << s;
                r->writerStates << int(st);
            });
        QObject::connect(monitor.get(),
            &IoControl::statusChanged,
            r,
            [r](uint s, IoControl::InitiateTranState st) {
                r->monitorStatus << s;
                r->monitorStates << int(st);
            });
        QObject::connect(
            monitor.get(), &ioc::MonitorLink::monitorUpdated, r, &Recorder::onMonitorRecord);
        QObject::connect(monitor.get(), &ioc::MonitorLink::dataUpdated, r, &Recorder::onData);
        QObject::connect(writer.get(), &ioc::WriterLink::initOccurred, r, [r] {
            r->events << "init";
        });
        QObject::connect(writer.get(), &ioc::WriterLink::wtgOccurred, r, [r] {
            r->events << "wtg";
        });
        QObject::connect(writer.get(), &ioc::WriterLink::pauseOccurred, r, [r] {
            r->events << "pause";
        });
    }
    ~Links()
    {
        writer.reset();
        monitor.reset();
        QCoreApplication::sendPostedEvents();
    }

    ioc::LinkState state; // outlives both links
    Recorder recorder;
    std::unique_ptr<ioc::WriterLink> writer;
    std::unique_ptr<ioc::MonitorLink> monitor;
};

class tst_IoControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void changedGroupsShareOneMessage();
    void unchangedTransferWritesNothing();
    void acqTriggerCountFitsTheTraceArea_data();
    void acqTriggerCountFitsTheTraceArea();
    void modeWordWaits_data();
    void modeWordWaits();
    void settleLeavesTheLinksFree();
    void programCommands_data();
    void programCommands();
    void abortRunOnlyWhileAStartIsTheLastWord_data();
    void abortRunOnlyWhileAStartIsTheLastWord();
    void statusReadBeforeTheCommandKeepsTheOldState();
    void programTransferGoesBeforeTheGroups();
    void cutoffClearFollowsTheStepsGivenBeforeIt();
    void settersGoOnWhileAnExchangeIsHeld_data();
    void settersGoOnWhileAnExchangeIsHeld();
    void aRecordGivenAgainGoesOnlyAsItStandsLast_data();
    void aRecordGivenAgainGoesOnlyAsItStandsLast();
    void aStreamOfChangesQueuesOneCopyEach();
    void aTakeBackDuringTheCatchUpGoesBeforeItsClear_data();
    void aTakeBackDuringTheCatchUpGoesBeforeItsClear();
    void arbitraryTableBlocksTwice();
    void registerAccessesKeepTheirOrderAndReplies();
    void aStreamOfRegisterWritesWaitsForRoom();
    void aFailingLinkHoldsAStreamOfRegisterWritesBack();
    void registerReadTimesOut();
    void identification_data();
    void identification();
    void traceRecordsReadInSteps();
    void abortStopsTraceReadsUntilInitiate();
    void acquisitionCommandsGoOneWriteEach_data();
    void acquisitionCommandsGoOneWriteEach();
    void acquisitionCommandWaitEndsOnceSent();
    void monitorRecordEveryFourthCycle();
    void failedExchangesLoseNothing();
    void boardRestartRecovers();
    void directReceiversMayCallTheLinks();

private:
    // Starts the writer and brings the board up to the writer's present settings.
    void startWriter(Links &links);
    void waitWriterCycle(Links &links, int before);
    // Whether the board's write log holds a write to address (whose first word is firstWord,
    // when given).
    bool written(quint32 address, std::optional<quint32> firstWord = std::nullopt);

    PowerBoard m_board;
};

void tst_IoControl::initTestCase()
{
    QVERIFY2(m_board.start(), qPrintable(m_board.errorString()));
}

void tst_IoControl::init()
{
    QCOMPARE(m_board.command("reset"), QString("OK"));
    QVERIFY(m_board.clearLog());
    errors().clear();
}

void tst_IoControl::waitWriterCycle(Links &links, int before)
{
    QTRY_VERIFY_WITH_TIMEOUT(links.recorder.writerStatus.size() > before, 30000);
}

void tst_IoControl::startWriter(Links &links)
{
    links.writer->start();
    // The writer's first act is the calibration command 0.
    QTRY_VERIFY_WITH_TIMEOUT(!m_board.log().isEmpty(), 30000);
    QCOMPARE(m_board.log().first().address, ioc::Address::CalCommand);
    const int before = links.recorder.writerStatus.size();
    links.writer->transfer();
    waitWriterCycle(links, before);
    QVERIFY(m_board.clearLog());
}

bool tst_IoControl::written(quint32 address, std::optional<quint32> firstWord)
{
    for (const PowerBoard::LogEntry &e : m_board.log()) {
        if (e.address == address && (!firstWord || e.words.value(0) == *firstWord))
            return true;
    }
    return false;
}

void tst_IoControl::changedGroupsShareOneMessage()
{
    Links links;
    startWriter(links);

    links.writer->setProgTriggerDelay(100);
    links.writer->progCommand(IoControl::Tran, IoControl::ViaCommandRegister);
    const int before = links.recorder.writerStatus.size();
    links.writer->transfer();
    waitWriterCycle(links, before);

    const QList<Message> sent = messages(m_board.log());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(addresses(sent[0]),
        (QList<quint32> { ioc::Address::TriggerGroup, ioc::Address::CommandRegister }));
    QCOMPARE(sent[0][0].words,
        (QVector<quint32> { ioc::Initial::TriggerWord, 100, 0, 1, 12500, 12500 }));
    QCOMPARE(sent[0][1].words, QVector<quint32> { 1 });
}

void tst_IoControl::unchangedTransferWritesNothing()
{
    Links links;
    startWriter(links);

    const int before = links.recorder.writerStatus.size();
    links.writer->transfer();
    waitWriterCycle(links, before);
    // The writer still reports the last status word it knows.
    QCOMPARE(links.recorder.writerStatus.last(), ioc::Initial::Status);
    QVERIFY(m_board.log().isEmpty());
}

void tst_IoControl::acqTriggerCountFitsTheTraceArea_data()
{
    QTest::addColumn<uint>("count");
    QTest::addColumn<int>("rc");
    QTest::newRow("one record") << 1u << 0;
    QTest::newRow("the whole trace area") << 65536u << 0;
    QTest::newRow("one past the area") << 65537u << int(IoControl::ErrOutOfRange);
    QTest::newRow("largest written count") << 0xFFFFFFu << int(IoControl::ErrOutOfRange);
    QTest::newRow("none") << 0u << int(IoControl::ErrOutOfRange);
}

void tst_IoControl::acqTriggerCountFitsTheTraceArea()
{
    QFETCH(uint, count);
    QFETCH(int, rc);
    Links links;
    QCOMPARE(links.writer->setAcqTriggerCount(100), 0);
    startWriter(links);

    QCOMPARE(links.writer->setAcqTriggerCount(count), rc);
    const int before = links.recorder.writerStatus.size();
    links.writer->transfer();
    waitWriterCycle(links, before);
    // A refused count changes nothing, so nothing is sent.
    const QList<Message> sent = messages(m_board.log());
    if (rc != 0) {
        QVERIFY(sent.isEmpty());
        return;
    }
    QCOMPARE(sent.size(), 1);
    QCOMPARE(addresses(sent[0]), QList<quint32> { ioc::Address::TriggerGroup });
    QCOMPARE(sent[0][0].words.at(3), quint32(count));
}

void tst_IoControl::modeWordWaits_data()
{
    QTest::addColumn<bool>("settle");
    QTest::addColumn<qint64>("minGapUs");
    QTest::newRow("range change settles") << true << qint64(104000);
    QTest::newRow("mode change") << false << qint64(4000);
}

void tst_IoControl::modeWordWaits()
{
    QFETCH(bool, settle);
    QFETCH(qint64, minGapUs);
    Links links;
    startWriter(links);

    links.writer->setCurrentRange(IoControl::CurrentLow, settle);
    links.writer->setSineFrequency(7);
    const int before = links.recorder.writerStatus.size();
    links.writer->transfer();
    waitWriterCycle(links, before);

    const QList<Message> sent = messages(m_board.log());
    QCOMPARE(sent.size(), 2);
    QCOMPARE(addresses(sent[0]), QList<quint32> { ioc::Address::ModeWord });
    QCOMPARE(sent[0][0].words, QVector<quint32> { 0x01000101 });
    QCOMPARE(addresses(sent[1]), QList<quint32> { ioc::Address::SineGroup });
    QVERIFY2(sent[1][0].timeUs - sent[0][0].timeUs >= minGapUs,
        qPrintable(QString::number(sent[1][0].timeUs - sent[0][0].timeUs)));
}

void tst_IoControl::settleLeavesTheLinksFree()
{
    // A settle long enough for the monitor and the setters to act during it: the order of the
    // messages shows whether it held the links.
    ioc::LinkTiming timing;
    timing.rangeSettleMs = 4000;
    timing.replyTimeoutMs = 2000;
    Links links(timing);
    startWriter(links);
    links.monitor->start();

    links.writer->setCurrentRange(IoControl::CurrentLow, true);
    links.writer->setSineFrequency(7);
    links.writer->transfer();
    QTRY_VERIFY_WITH_TIMEOUT(!m_board.log().isEmpty(), 30000);

    // While the writer settles: the monitor sends its command, and a new mode word and trigger
    // delay are given.
    links.monitor->acqCommand(IoControl::AcqInitiate);
    QVERIFY(links.monitor->waitAcqCommandsSent());
    links.writer->setFunctionMode(IoControl::CR);
    links.writer->setProgTriggerDelay(100);
    links.writer->transfer();

    // Every mode word goes ahead of the groups, and they wait for the settles.
    QTRY_COMPARE_WITH_TIMEOUT(messages(m_board.log()).size(), 4, 30000);
    const QList<Message> sent = messages(m_board.log());
    QCOMPARE(addresses(sent[0]), QList<quint32> { ioc::Address::ModeWord });
    QCOMPARE(sent[0][0].words, QVector<quint32> { 0x01000101 });
    QCOMPARE(addresses(sent[1]), QList<quint32> { ioc::Address::CommandRegister });
    QCOMPARE(sent[1][0].words, QVector<quint32> { ioc::Command::AcqInitiate });
    QCOMPARE(addresses(sent[2]), QList<quint32> { ioc::Address::ModeWord });
    QCOMPARE(sent[2][0].words, QVector<quint32> { 0x01000102 });
    QCOMPARE(addresses(sent[3]),
        (QList<quint32> { ioc::Address::TriggerGroup, ioc::Address::SineGroup }));
    QCOMPARE(sent[3][0].words.at(1), 100u);
    QCOMPARE(sent[3][1].words.at(0), 7u);
}

void tst_IoControl::programCommands_data()
{
    QTest::addColumn<quint32>("command");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("immediate");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<quint32>("sent");
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("state");

    const quint32 group = ioc::Address::ProgramGroup;
    const quint32 reg = ioc::Address::CommandRegister;
    QTest::newRow("abort in the program group")
        << quint32(IoControl::TranAbort) << 0 << true << group << 0x2u << "" << 0;
    QTest::newRow("steady in the command register")
        << quint32(IoControl::Tran) << 1 << true << reg << 0x1u << "" << 0;
    QTest::newRow("initiate, immediate trigger")
        << quint32(IoControl::TranInit) << 0 << true << group << 0x1u << "init" << 1;
    QTest::newRow("initiate, waiting for a trigger")
        << quint32(IoControl::TranInit) << 0 << false << group << 0x1u << "wtg" << 1;
    QTest::newRow("program start")
        << quint32(IoControl::TranProgInit) << 0 << true << group << 0x1u << "init" << 2;
    QTest::newRow("pulse start") << quint32(IoControl::TranPulseInit) << 1 << true << reg << 0x20u
                                 << "" << 3;
    QTest::newRow("pause") << quint32(IoControl::TranPause) << 0 << true << group << 0x4u << "pause"
                           << 0;
    QTest::newRow("a combination changes no state")
        << 0x3u << 0 << true << group << 0x3u << "" << 0;
}

void tst_IoControl::programCommands()
{
    QFETCH(quint32, command);
    QFETCH(int, mode);
    QFETCH(bool, immediate);
    Links links;
    if (!immediate)
        links.writer->setTranTriggerSource(IoControl::ttsBus);
    startWriter(links);

    links.writer->progCommand(
        IoControl::ProgramCommands(QFlag(int(command))), IoControl::TransferMode(mode));
    const int before = links.recorder.writerStatus.size();
    links.writer->transfer();
    waitWriterCycle(links, before);

    const QList<Message> sent = messages(m_board.log());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].size(), 1);
    QTEST(sent[0][0].address, "address");
    QTEST(sent[0][0].words.last(), "sent");
    QTEST(links.recorder.events.join(','), "event");
    QTEST(links.recorder.writerStates.last(), "state");

    // The one-shot word is cleared once sent: another transfer does not repeat it.
    QVERIFY(m_board.clearLog());
    links.writer->transfer();
    waitWriterCycle(links, before + 1);
    QVERIFY(m_board.log().isEmpty());
}

// A program abort is given only while the last transient command given started a run: sent
// (applied), waiting for its exchange (the writer held back, here not started), or not yet
// transferred. A restart of steady operation, or a pulse or sine start, after it ended the run.
void tst_IoControl::abortRunOnlyWhileAStartIsTheLastWord_data()
{
    QTest::addColumn<bool>("started"); // the writer runs: the commands are sent and applied
    QTest::addColumn<QList<quint32>>("commands"); // each transferred but the last when pending
    QTest::addColumn<bool>("lastPending");
    QTest::addColumn<bool>("aborts");

    const quint32 prog = IoControl::TranProgInit;
    const quint32 steady = IoControl::Tran;
    for (bool started : { false, true }) {
        const char *w = started ? "sent" : "held";
        auto row = [w](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", w, name);
        };
        row("nothing started") << started << QList<quint32>() << false << false;
        row("program start") << started << QList<quint32> { prog } << false << true;
        row("initiate") << started << QList<quint32> { quint32(IoControl::TranInit) } << false
                        << true;
        row("start, then pause") << started
                                 << QList<quint32> { prog, quint32(IoControl::TranPause) } << false
                                 << true;
        row("start, then steady restart")
            << started << QList<quint32> { prog, steady } << false << false;
        row("start, then pulse restart")
            << started << QList<quint32> { prog, quint32(IoControl::TranPulseInit) } << false
            << false;
        row("restart, then start") << started << QList<quint32> { steady, prog } << false << true;
    }
    QTest::newRow("start not transferred") << false << QList<quint32> { prog } << true << true;
    QTest::newRow("start sent, steady restart not transferred")
        << true << QList<quint32> { prog, steady } << true << false;
}

void tst_IoControl::abortRunOnlyWhileAStartIsTheLastWord()
{
    QFETCH(bool, started);
    QFETCH(QList<quint32>, commands);
    QFETCH(bool, lastPending);
    Links links;
    if (started)
        startWriter(links);
    for (int i = 0; i < commands.size(); ++i) {
        links.writer->progCommand(
            IoControl::ProgramCommands(QFlag(int(commands[i]))), IoControl::ViaCommandRegister);
        if (lastPending && i == commands.size() - 1)
            break;
        links.writer->transfer();
        if (started)
            QVERIFY(links.writer->waitTransferred());
    }
    QTEST(links.writer->abortRun(), "aborts");
}

// A run is started while the writer is held back (here: not yet started), and the monitor reads
// a word in between. That word predates the command: reporting it with the new state would read
// as "started but not running", an abort of the run just started.
void tst_IoControl::statusReadBeforeTheCommandKeepsTheOldState()
{
    Links links;
    QStringList order;
    QObject::connect(links.writer.get(), &ioc::WriterLink::initOccurred, &links.recorder, [&order] {
        order << "init";
    });
    QObject::connect(links.writer.get(),
        &IoControl::statusChanged,
        &links.recorder,
        [&order](uint, IoControl::InitiateTranState st) {
            order << QString("status %1").arg(int(st));
        });
    links.monitor->start();
    QTRY_VERIFY_WITH_TIMEOUT(!links.recorder.monitorStatus.isEmpty(), 30000);

    links.writer->progCommand(IoControl::TranInit, IoControl::ViaProgramGroup);
    links.writer->transfer();
    const quint32 marker = 0x8000000;
    QVERIFY(m_board.command("status force 8000000").startsWith("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(links.recorder.monitorStatus.last() & marker, 30000);
    QCOMPARE(links.recorder.monitorStates.last(), int(IoControl::TranStateSteady));
    QCoreApplication::processEvents();
    QVERIFY(links.recorder.events.isEmpty());

    // Once the command is sent the state changes, the start is announced first, and then the
    // word the command produced follows with the new state.
    links.writer->start();
    QTRY_VERIFY_WITH_TIMEOUT(order.contains("status 1"), 30000);
    QCOMPARE(links.recorder.events, QStringList { "init" });
    QCOMPARE(order.first(), QString("init"));
}

void tst_IoControl::programTransferGoesBeforeTheGroups()
{
    Links links;
    startWriter(links);

    const quint32 node = ioc::Address::StepNode + 32 * 5;
    const quint32 data = ioc::Address::StepData + 64 * 5;
    QVector<ioc::WriterLink::StepMessage> steps(3);
    steps[0].words = ioc::writeUnit(data, QVector<quint32>(16, 0xA))
        + ioc::writeUnit(node, QVector<quint32>(8, 0xB));
    steps[1].statusRead = true;
    steps[2].words = ioc::writeUnit(ioc::Address::StepNode, QVector<quint32>(8, 0xC));
    const int before = links.recorder.writerStatus.size();
    links.writer->transferProgram(node, steps);
    links.writer->transfer();
    QTRY_VERIFY_WITH_TIMEOUT(links.recorder.writerStatus.size() >= before + 2, 30000);
    // The group write follows the last step; on a busy machine it may be logged a little later.
    QTRY_VERIFY_WITH_TIMEOUT(messages(m_board.log()).size() >= 3, 30000);

    const QList<Message> sent = messages(m_board.log());
    QCOMPARE(sent.size(), 3);
    QCOMPARE(addresses(sent[0]), (QList<quint32> { data, node }));
    QCOMPARE(addresses(sent[1]), QList<quint32> { ioc::Address::StepNode });
    QCOMPARE(addresses(sent[2]), QList<quint32> { ioc::Address::ProgramGroup });
    QCOMPARE(sent[2][0].words, (QVector<quint32> { node, 0 }));
    // The status read between the steps is reported with the word the board gave.
    QVERIFY(links.recorder.writerStatus.at(before) & ioc::Status::NotSlave);
}

// A load switch after a cut-off: the step records (the load bit, a level changed with it) and
// the cut-off clear given after them meet in one cycle. The clear lifts the controller's hold
// on the load, so it goes after the records: before them, the load came back for a moment at
// the level the cut-off had ended, and tripped again.
void tst_IoControl::cutoffClearFollowsTheStepsGivenBeforeIt()
{
    Links links;
    const quint32 data = ioc::Address::StepData + 64 * 5;
    QVector<ioc::WriterLink::StepMessage> steps(1);
    steps[0].words = ioc::writeUnit(data, QVector<quint32>(16, 0xA));
    // Given before the writer runs, so that all of it is in its first cycle.
    links.writer->transferProgram(ioc::Address::StepNode, steps);
    links.writer->clearCutoff();
    links.writer->transfer();
    links.writer->start();
    QTRY_VERIFY_WITH_TIMEOUT(messages(m_board.log()).size() >= 4, 30000);

    const QList<Message> sent = messages(m_board.log());
    QList<quint32> order;
    for (const Message &m : sent)
        order << addresses(m).first();
    // The records, then the clear, then the groups (the program group for the new root).
    const int records = order.indexOf(data);
    const int clear = order.indexOf(ioc::Address::AlarmCommand);
    const int groups = order.indexOf(ioc::Address::ProgramGroup);
    QVERIFY2(records >= 0 && records < clear && clear < groups,
        qPrintable(QStringLiteral("%1 %2 %3").arg(records).arg(clear).arg(groups)));
    QCOMPARE(sent[clear][0].words, QVector<quint32> { ioc::Command::AlarmClearCutoff });
}

void tst_IoControl::settersGoOnWhileAnExchangeIsHeld_data()
{
    QTest::addColumn<bool>("answered"); // the held message reaches the board, or is dropped
    QTest::newRow("the board answers") << true;
    QTest::newRow("the exchange fails") << false;
}

// The setters of other threads (the panel's among them) and transfer() complete while the
// writer's exchange is on its way: the board holds the message meanwhile. What they give goes
// out in the next cycle. When the held exchange fails, what it carried goes again with it,
// each command once (a command given meanwhile joins the word on its way again).
void tst_IoControl::settersGoOnWhileAnExchangeIsHeld()
{
    QFETCH(bool, answered);
    HeldLink link;
    QVERIFY(link.start(m_board.root()));
    Links links(ioc::LinkTiming(), QLatin1String(HeldLink::DevicePath));
    startWriter(links);

    link.holdNext();
    links.writer->setProgTriggerDelay(100);
    links.writer->progCommand(IoControl::Tran, IoControl::ViaCommandRegister);
    links.writer->transfer();
    QVERIFY(!link.waitHeld(5000).isEmpty());

    links.writer->setProgTriggerDelay(200);
    links.writer->setSineFrequency(7);
    links.writer->progCommand(IoControl::TranPulseInit, IoControl::ViaCommandRegister);
    links.writer->transfer();
    // Decided by order: had the setters waited for the exchange, it could only have ended by
    // the port giving up, which drops the connection.
    QVERIFY(link.holding());
    link.let(answered ? HeldLink::Pass : HeldLink::Drop);

    QTRY_VERIFY_WITH_TIMEOUT(written(ioc::Address::SineGroup), 30000);
    const quint32 steady = quint32(IoControl::Tran) & ioc::Command::ProgramMask;
    const quint32 pulse = quint32(IoControl::TranPulseInit) & ioc::Command::ProgramMask;
    const QList<quint32> groups { ioc::Address::TriggerGroup, ioc::Address::CommandRegister };
    const QList<quint32> more = groups + QList<quint32> { ioc::Address::SineGroup };
    const QList<Message> sent = messages(m_board.log());
    QList<QList<quint32>> order;
    QList<quint32> delays;
    QList<quint32> commands;
    for (const Message &m : sent) {
        order << addresses(m);
        delays << m[0].words.at(1);
        commands << m[1].words.at(0);
    }
    if (answered) {
        QCOMPARE(order, (QList<QList<quint32>> { groups, more }));
        QCOMPARE(delays, (QList<quint32> { 100, 200 }));
        QCOMPARE(commands, (QList<quint32> { steady, pulse }));
        QCOMPARE(errors().take().size(), 0);
    } else {
        QCOMPARE(order, QList<QList<quint32>> { more });
        QCOMPARE(delays, QList<quint32> { 200 });
        QCOMPARE(commands, QList<quint32> { steady | pulse });
        QCOMPARE(errors().take().size(), 1);
    }
    // The commands' transient states took effect in the order given.
    QTRY_COMPARE_WITH_TIMEOUT(
        links.recorder.writerStates.last(), int(IoControl::TranStatePulse), 30000);
}

void tst_IoControl::aRecordGivenAgainGoesOnlyAsItStandsLast_data()
{
    QTest::addColumn<bool>("answered"); // the held message reaches the board, or is dropped
    QTest::addColumn<bool>("recordsAhead"); // the first transfer's records, or its status read only
    // Given before the record again: nothing, a function change ("mode") or an arbitrary table.
    QTest::addColumn<QString>("givenBefore");
    QTest::newRow("records ahead, the board answers") << true << true << QString();
    QTest::newRow("records ahead, the exchange fails") << false << true << QString();
    // A switch whose steps reach the writer after its clear: the cycle carries the clear and no
    // record, and waits while the records are given.
    QTest::newRow("only the clear, the board answers") << true << false << QString();
    QTest::newRow("only the clear, the exchange fails") << false << false << QString();
    // "FUNC CR;...;OUTP ON" behind a cycle on its way: the switch's records are for the new
    // function and follow its mode word; so with a table for them.
    QTest::newRow("records ahead, a mode change before") << true << true << "mode";
    QTest::newRow("only the clear, a mode change before") << true << false << "mode";
    QTest::newRow("records ahead, a table before") << true << true << "table";
    QTest::newRow("only the clear, a table before") << true << false << "table";
}

// A program's records ahead of a status read (as a tree's transfer has them), the first message
// held on its way to the board; meanwhile the second record is given again with another value,
// behind that status read (a switch's load bit taken back). Its first value never reaches the
// board: not from the cycle on its way, nor from the retry of a cycle that failed. A cut-off
// clear given with the first records still follows the record's last copy, and so does one
// whose cycle carried no record: the records given while it waited go first. A mode word or a
// table given before the record again goes ahead of it.
void tst_IoControl::aRecordGivenAgainGoesOnlyAsItStandsLast()
{
    QFETCH(bool, answered);
    QFETCH(bool, recordsAhead);
    QFETCH(QString, givenBefore);
    HeldLink link;
    QVERIFY(link.start(m_board.root()));
    Links links(ioc::LinkTiming(), QLatin1String(HeldLink::DevicePath));
    startWriter(links);

    const quint32 held = ioc::Address::StepData + 64 * 4;
    const quint32 record = ioc::Address::StepData + 64 * 5;
    QVector<ioc::WriterLink::StepMessage> steps(1);
    steps[0].statusRead = true;
    if (recordsAhead) {
        steps.prepend({ false, ioc::writeUnit(record, QVector<quint32>(16, 0xA)) });
        steps.prepend({ false, ioc::writeUnit(held, QVector<quint32>(16, 0xA)) });
    }
    link.holdNext();
    links.writer->transferProgram(ioc::Address::StepNode, steps);
    links.writer->clearCutoff();
    links.writer->transfer();
    const quint32 statusRead = ioc::readUnit(ioc::Address::StatusBlock, 1).value(0);
    QCOMPARE(link.waitHeld(5000).value(0), recordsAhead ? held : statusRead);

    if (givenBefore == "mode")
        links.writer->setFunctionMode(IoControl::CR);
    else if (givenBefore == "table")
        links.writer->transferArbitary(QVector<unsigned int>(ioc::Words::ArbBlock, 7));
    if (!givenBefore.isEmpty())
        links.writer->transfer();
    QVector<ioc::WriterLink::StepMessage> again(2);
    again[0].words = ioc::writeUnit(record, QVector<quint32>(16, 0xB));
    again[1].statusRead = true;
    links.writer->transferProgram(ioc::Address::StepNode, again);
    links.writer->transfer();
    QVERIFY(link.holding());
    link.let(answered ? HeldLink::Pass : HeldLink::Drop);

    QTRY_VERIFY_WITH_TIMEOUT(
        written(record, 0xB) && written(ioc::Address::AlarmCommand, ioc::Command::AlarmClearCutoff),
        30000);
    QList<quint32> values; // the first word of each write of the record given again
    int heldWrites = 0;
    QList<quint32> order;
    for (const PowerBoard::LogEntry &e : m_board.log()) {
        if (e.address == record)
            values << e.words.value(0);
        heldWrites += e.address == held;
        order << e.address;
    }
    QCOMPARE(values, QList<quint32> { 0xB });
    QCOMPARE(heldWrites, recordsAhead ? 1 : 0);
    QVERIFY(order.indexOf(record) < order.indexOf(ioc::Address::AlarmCommand));
    if (!givenBefore.isEmpty()) {
        const quint32 before =
            givenBefore == "mode" ? ioc::Address::ModeWord : ioc::Address::ArbBlock;
        QVERIFY(order.contains(before));
        QVERIFY(order.indexOf(before) < order.indexOf(record));
    }
}

// A stream of changes to one record, a status read behind each (as the level keys or a client's
// level commands give them), while the board holds the writer's first message: the writer keeps
// one copy of the record and one status read, however many were given, and once the board
// answers it sends the record as last given, not the backlog. (What other threads wait meanwhile
// is judged by tst_RawSocketStress and bench_WriterStream.)
void tst_IoControl::aStreamOfChangesQueuesOneCopyEach()
{
    HeldLink link;
    QVERIFY(link.start(m_board.root()));
    Links links(ioc::LinkTiming(), QLatin1String(HeldLink::DevicePath));
    startWriter(links);

    const quint32 record = ioc::Address::StepData + 64 * 5;
    const auto change = [record](quint32 value) {
        QVector<ioc::WriterLink::StepMessage> steps(2);
        steps[0].words = ioc::writeUnit(record, QVector<quint32>(16, value));
        steps[1].statusRead = true;
        return steps;
    };
    link.holdNext();
    links.writer->transferProgram(ioc::Address::StepNode, change(0));
    links.writer->transfer();
    QCOMPARE(link.waitHeld(5000).value(0), record);

    constexpr quint32 Changes = 30000;
    int most = 0;
    for (quint32 k = 1; k <= Changes; ++k) {
        links.writer->transferProgram(ioc::Address::StepNode, change(k));
        links.writer->transfer();
        most = qMax(most, links.writer->pendingSteps());
    }
    QCOMPARE(most, 2);
    QVERIFY(link.holding());
    link.let(HeldLink::Pass);

    QTRY_VERIFY_WITH_TIMEOUT(written(record, Changes), 30000);
    const int before = links.recorder.writerStatus.size();
    links.writer->transfer();
    waitWriterCycle(links, before);
    QList<quint32> values;
    for (const PowerBoard::LogEntry &e : m_board.log()) {
        if (e.address == record)
            values << e.words.value(0);
    }
    QCOMPARE(values, (QList<quint32> { 0, Changes }));
    QCOMPARE(links.writer->pendingSteps(), 0);
}

void tst_IoControl::aTakeBackDuringTheCatchUpGoesBeforeItsClear_data()
{
    // When the take-back gives its records: while the catch-up's message is on its way, or
    // (begun then) only once that message is answered.
    QTest::addColumn<bool>("givenDuringTheMessage");
    // A protection clear given with the cut-off clear: it is not held back.
    QTest::addColumn<bool>("protectionClear");
    QTest::newRow("records given while the message is on its way") << true << false;
    QTest::newRow("records given once it is answered") << false << false;
    QTest::newRow("with a protection clear") << true << true;
}

// A switch after a cut-off: its records and its cut-off clear in one cycle, a copy of the record
// given again while the cycle's first message is on its way, so that the catch-up sends it
// ahead of the clear. While the catch-up's own message is on its way the switch is taken back
// (its bound has passed): the take-back's record goes before the clear, so the clear lifts the
// controller's hold onto the load bit as taken back, never onto the switch's own. A protection
// clear given with the cut-off clear is not held back with it.
void tst_IoControl::aTakeBackDuringTheCatchUpGoesBeforeItsClear()
{
    QFETCH(bool, givenDuringTheMessage);
    QFETCH(bool, protectionClear);
    HeldLink link;
    QVERIFY(link.start(m_board.root()));
    Links links(ioc::LinkTiming(), QLatin1String(HeldLink::DevicePath));

    const quint32 record = ioc::Address::StepData + 64 * 5;
    const auto give = [&links, record](quint32 value) {
        QVector<ioc::WriterLink::StepMessage> steps(1);
        steps[0].words = ioc::writeUnit(record, QVector<quint32>(16, value));
        links.writer->transferProgram(ioc::Address::StepNode, steps);
        links.writer->transfer();
    };
    const auto carrying = [record](quint32 value) {
        return [record, value](const QVector<quint32> &words) {
            return words.value(0) == record && words.value(2) == value;
        };
    };
    link.holdNext(carrying(0xA));
    link.holdNext(carrying(0xB));
    // Given before the writer runs, so that the records and the clears are in its first cycle.
    give(0xA);
    links.writer->clearCutoff();
    if (protectionClear)
        links.writer->clearAlarm();
    links.writer->transfer();
    links.writer->start();
    QCOMPARE(link.waitHeld(30000).value(2), 0xAu);
    give(0xB);
    QVERIFY(link.holding());
    link.let(HeldLink::Pass);
    QCOMPARE(link.waitHeld(5000).value(2), 0xBu); // the catch-up's message, ahead of the clear

    links.writer->beginTakeBack();
    if (givenDuringTheMessage) {
        give(0xC);
        links.writer->endTakeBack();
    }
    QVERIFY(link.holding());
    link.let(HeldLink::Pass);
    if (!givenDuringTheMessage) {
        give(0xC);
        links.writer->endTakeBack();
    }

    QTRY_VERIFY_WITH_TIMEOUT(written(record, 0xC), 30000);
    qint32 word = 0; // answered once everything given before it has gone
    QCOMPARE(links.writer->readRegister(ioc::Address::StatusBlock, &word), 0);
    QList<quint32> order; // the record's values and the alarm commands, as the board took them
    for (const PowerBoard::LogEntry &e : m_board.log()) {
        if (e.address == record || e.address == ioc::Address::AlarmCommand)
            order << e.words.value(0);
    }
    const quint32 clear = ioc::Command::AlarmClearCutoff;
    if (protectionClear)
        QCOMPARE(order, (QList<quint32> { 0xA, 0xB, ioc::Command::AlarmClear, 0xC, clear }));
    else
        QCOMPARE(order, (QList<quint32> { 0xA, 0xB, 0xC, clear }));
}

void tst_IoControl::arbitraryTableBlocksTwice()
{
    Links links;
    startWriter(links);

    QVector<unsigned int> table(1000);
    for (int i = 0; i < table.size(); ++i)
        table[i] = unsigned(i * 7 + 1);
    const int before = links.recorder.writerStatus.size();
    links.writer->transferArbitary(table);
    waitWriterCycle(links, before);

    const QList<Message> sent = messages(m_board.log());
    QCOMPARE(sent.size(), 62);
    for (int k = 0; k < 31; ++k) {
        for (int copy = 0; copy < 2; ++copy) {
            const Message &m = sent[2 * k + copy];
            QCOMPARE(m.size(), 1);
            QCOMPARE(m[0].address, ioc::Address::ArbBlock + 128u * quint32(k));
            QCOMPARE(m[0].words, QVector<quint32>(table.mid(32 * k, 32)));
        }
    }
}

void tst_IoControl::registerAccessesKeepTheirOrderAndReplies()
{
    Links links;
    startWriter(links);

    links.writer->setRegisterData(ioc::Address::CalWrite + 0x10, 11);
    links.writer->setRegisterData(ioc::Address::CalWrite + 0x14, 22);
    links.writer->setRegisterData(ioc::Address::CalWrite + 0x10, 33);
    const int before = links.recorder.writerStatus.size();
    links.writer->transfer();
    waitWriterCycle(links, before);
    const QList<PowerBoard::LogEntry> log = m_board.log();
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[0].words, QVector<quint32> { 11 });
    QCOMPARE(log[1].words, QVector<quint32> { 22 });
    QCOMPARE(log[2].words, QVector<quint32> { 33 });

    // Readers in two threads at once each get their own register's value.
    std::atomic<int> wrong { 0 };
    auto reader = [&](quint32 offset, qint32 expected) {
        for (int i = 0; i < 40; ++i) {
            qint32 value = -1;
            if (links.writer->readRegister(ioc::Address::CalRead + offset, &value) != 0
                || value != expected)
                ++wrong;
        }
    };
    std::unique_ptr<QThread> a(QThread::create(reader, 0x10, 33));
    std::unique_ptr<QThread> b(QThread::create(reader, 0x14, 22));
    a->start();
    b->start();
    QVERIFY(a->wait(20000));
    QVERIFY(b->wait(20000));
    QCOMPARE(wrong.load(), 0);

    qint32 value = 0;
    QCOMPARE(links.writer->readRegister(ioc::Address::CalWrite + 0x10, &value),
        IoControl::ErrIllegalValue);
}

// A thread writing registers back to back (calibration data) while the writer's exchange is
// held: it gives the bounded queue's worth and then waits for the writer to take it, so that
// what is given after the stream waits for a bounded part of it. Once the board answers, every
// write reaches it, in the order given.
void tst_IoControl::aStreamOfRegisterWritesWaitsForRoom()
{
    HeldLink link;
    QVERIFY(link.start(m_board.root()));
    ioc::LinkTiming timing;
    timing.replyTimeoutMs = 60000; // the hold lasts as long as the test needs it
    Links links(timing, QLatin1String(HeldLink::DevicePath));
    startWriter(links);

    constexpr int Max = ioc::WriterLink::MaxQueuedRegisters;
    constexpr int Writes = 10 * Max;
    link.holdNext();
    links.writer->setSineFrequency(3);
    links.writer->transfer();
    QVERIFY(!link.waitHeld(5000).isEmpty());
    std::atomic<int> given { 0 };
    std::atomic<int> failed { 0 };
    std::thread writer([&] {
        for (int k = 0; k < Writes; ++k) {
            if (links.writer->setRegisterData(ioc::Address::CalWrite + 4 * quint32(k % 7), k) != 0)
                ++failed;
            links.writer->transfer();
            ++given;
        }
    });
    const auto joined = qScopeGuard([&] {
        link.let(HeldLink::Pass);
        writer.join();
    });
    // The queue is full and the writer's thread cannot take it: the stream waits.
    QTRY_COMPARE_WITH_TIMEOUT(given.load(), Max, 30000);
    QVERIFY(link.holding());
    QCOMPARE(given.load(), Max);
    QCOMPARE(links.writer->pendingRegisters(), Max);
    link.let(HeldLink::Pass);
    QTRY_COMPARE_WITH_TIMEOUT(given.load(), Writes, 30000);
    QCOMPARE(failed.load(), 0);

    // A read is answered once everything queued before it has gone.
    qint32 word = 0;
    QCOMPARE(links.writer->readRegister(ioc::Address::CalRead, &word), 0);
    QList<int> values;
    for (const PowerBoard::LogEntry &e : m_board.log()) {
        if ((e.address & ~0xFFu) == ioc::Address::CalWrite)
            values << int(e.words.value(0));
    }
    QCOMPARE(values.size(), Writes);
    for (int k = 0; k < Writes; ++k)
        QCOMPARE(values.at(k), k);
}

// Exchanges of register writes fail while a stream of them goes on: the stream is held back
// (what each failed cycle gives back and what was given meanwhile stay within twice the queue's
// bound), and once the link is whole again every write reaches the board once, in order.
void tst_IoControl::aFailingLinkHoldsAStreamOfRegisterWritesBack()
{
    HeldLink link;
    QVERIFY(link.start(m_board.root()));
    ioc::LinkTiming timing;
    timing.replyTimeoutMs = 60000; // the holds last as long as the test needs them
    Links links(timing, QLatin1String(HeldLink::DevicePath));
    startWriter(links);

    constexpr int Max = ioc::WriterLink::MaxQueuedRegisters;
    constexpr int Writes = 8 * Max;
    const auto registerWrite = [](const QVector<quint32> &words) {
        return (words.value(0) & ~0xFFu) == ioc::Address::CalWrite;
    };
    link.holdNext(registerWrite);
    std::atomic<int> given { 0 };
    std::atomic<int> failed { 0 };
    std::thread writer([&] {
        for (int k = 0; k < Writes; ++k) {
            if (links.writer->setRegisterData(ioc::Address::CalWrite + 4 * quint32(k % 7), k) != 0)
                ++failed;
            links.writer->transfer();
            ++given;
        }
    });
    const auto joined = qScopeGuard([&] {
        link.let(HeldLink::Pass);
        if (writer.joinable())
            writer.join();
    });
    for (int round = 1; round <= 3; ++round) {
        // A cycle's first write is held; the stream fills the queue behind it and waits.
        QVERIFY(!link.waitHeld(30000).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(links.writer->pendingRegisters() >= Max, 30000);
        QVERIFY(link.holding());
        QVERIFY2(given.load() <= 2 * Max,
            qPrintable(QStringLiteral("%1 register writes given with none through in %2 cycles")
                           .arg(given.load())
                           .arg(round)));
        link.holdNext(registerWrite);
        link.let(HeldLink::Drop);
    }
    QVERIFY(!link.waitHeld(30000).isEmpty());
    link.let(HeldLink::Pass);
    writer.join();
    QCOMPARE(failed.load(), 0);

    qint32 word = 0;
    QCOMPARE(links.writer->readRegister(ioc::Address::CalRead, &word), 0);
    QList<int> values;
    for (const PowerBoard::LogEntry &e : m_board.log()) {
        if ((e.address & ~0xFFu) == ioc::Address::CalWrite)
            values << int(e.words.value(0));
    }
    QCOMPARE(values.size(), Writes);
    for (int k = 0; k < Writes; ++k)
        QCOMPARE(values.at(k), k);
}

void tst_IoControl::registerReadTimesOut()
{
    ioc::LinkTiming timing;
    timing.replyTimeoutMs = 200;
    Links links(timing);
    startWriter(links);

    qint32 value = 0;
    QCOMPARE(links.writer->readRegister(ioc::Address::CalRead + 0x14, &value), 0);
    // The board drops the next exchanges unanswered: the read must not return the last value.
    QVERIFY(m_board.command("fail 1 silent").startsWith("OK"));
    value = 12345;
    QCOMPARE(
        links.writer->readRegister(ioc::Address::CalRead + 0x10, &value), IoControl::ErrTimeout);
    QCOMPARE(value, 12345);
}

void tst_IoControl::identification_data()
{
    QTest::addColumn<bool>("corrupt");
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("versions");
    QTest::addColumn<QDate>("calDate");
    QTest::addColumn<bool>("calValid");
    QTest::newRow("valid") << false << 3210 << 2 << QDate(2024, 5, 6) << true;
    QTest::newRow("echo wrong") << true << 1205 << 0 << QDate(2007, 7, 11) << false;
}

void tst_IoControl::identification()
{
    QFETCH(bool, corrupt);
    for (const char *c : { "model 3210",
             "units 3211 3212",
             "firmware 1.2.3",
             "fpga 4.5.6",
             "caldate 2024-05-06",
             "calvalid 1" })
        QVERIFY(m_board.command(c).startsWith("OK"));
    if (corrupt)
        QVERIFY(m_board.command("corruptid on").startsWith("OK"));

    Links links;
    links.monitor->start();
    const ioc::MODELS_INFO info = links.monitor->getModelsInfo();
    QTEST(int(info.modelCode), "model");
    QTEST(info.versions.size(), "versions");
    if (!info.versions.isEmpty()) {
        QCOMPARE(info.versions[0].minor, quint8(2));
        QCOMPARE(info.versions[1].build, quint8(6));
    }
    // The unit block is read whatever the identification echo.
    QCOMPARE(info.unitModelCodes, (QVector<quint16> { 3211, 3212 }));
    const ioc::CAL_INFO cal = links.state.calInfo();
    QTEST(QDate(cal.year, cal.month, cal.day), "calDate");
    QTEST(cal.valid, "calValid");
}

void tst_IoControl::traceRecordsReadInSteps()
{
    Links links;
    links.writer->setAcqTriggerCount(100);
    links.monitor->start();
    QTRY_VERIFY_WITH_TIMEOUT(links.recorder.monitorRecords > 0, 30000);

    QCOMPARE(m_board.command("trace inject 100"), QString("OK 100"));
    QTRY_COMPARE_WITH_TIMEOUT(links.recorder.traceRecords(), 100, 30000);
    QCOMPARE(links.recorder.batches.size(), 2);
    QCOMPARE(links.recorder.batches[0].size(), 62);
    QCOMPARE(links.recorder.batches[1].size(), 38);
    QCOMPARE(links.recorder.remaining, (QVector<int> { 38, 0 }));
}

void tst_IoControl::abortStopsTraceReadsUntilInitiate()
{
    Links links;
    links.monitor->start();
    QVERIFY(m_board.command("trace inject 30").startsWith("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(links.recorder.traceRecords(), 30, 30000);

    links.monitor->acqCommand(IoControl::AcqAbort);
    // A cycle already under way may still read; records come only after the abort went out.
    QVERIFY(links.monitor->waitAcqCommandsSent());
    QVERIFY(m_board.command("trace inject 10").startsWith("OK"));
    // Twelve cycles or more: nothing is read while aborted.
    const int records = links.recorder.monitorRecords;
    QTRY_VERIFY_WITH_TIMEOUT(links.recorder.monitorRecords >= records + 3, 30000);
    QCOMPARE(links.recorder.traceRecords(), 30);

    // The initiate empties the trace area and restarts the count: 5 new records are read
    // although 30 were read before.
    links.monitor->acqCommand(IoControl::AcqInitiate);
    QTRY_VERIFY_WITH_TIMEOUT(m_board.log().size() == 2, 30000);
    const QList<PowerBoard::LogEntry> log = m_board.log();
    QCOMPARE(log[0].address, ioc::Address::CommandRegister);
    QCOMPARE(log[0].words, QVector<quint32> { 0x200 });
    QCOMPARE(log[1].words, QVector<quint32> { 0x100 });
    QCOMPARE(m_board.command("trace inject 5"), QString("OK 5"));
    QTRY_COMPARE_WITH_TIMEOUT(links.recorder.traceRecords(), 35, 30000);
    QCOMPARE(links.recorder.batches.last().size(), 5);
}

void tst_IoControl::acquisitionCommandsGoOneWriteEach_data()
{
    QTest::addColumn<QList<quint32>>("given");
    QTest::addColumn<bool>("dropStart"); // the first write of the initiate fails
    QTest::addColumn<QList<quint32>>("written");

    constexpr quint32 Start = IoControl::AcqInitiate;
    constexpr quint32 Abort = IoControl::AcqAbort;
    QTest::newRow("abort, then initiate")
        << QList<quint32> { Abort, Start } << false << QList<quint32> { Abort, Start };
    QTest::newRow("initiate, then abort")
        << QList<quint32> { Start, Abort } << false << QList<quint32> { Start, Abort };
    QTest::newRow("abort twice, then initiate")
        << QList<quint32> { Abort, Abort, Start } << false << QList<quint32> { Abort, Start };
    QTest::newRow("abort, initiate, abort") << QList<quint32> { Abort, Start, Abort } << false
                                            << QList<quint32> { Abort, Start, Abort };
    QTest::newRow("the initiate's write fails once")
        << QList<quint32> { Abort, Start } << true << QList<quint32> { Abort, Start };
}

// Commands given before the monitor's cycle sends them (an abort waiting to go while another
// thread initiates): each goes in a write of its own, in the order given, so that the board
// ends as the last one asked; a failed write goes again before those after it.
void tst_IoControl::acquisitionCommandsGoOneWriteEach()
{
    QFETCH(QList<quint32>, given);
    QFETCH(bool, dropStart);
    QFETCH(QList<quint32>, written);
    HeldLink link;
    QVERIFY(link.start(m_board.root()));
    ioc::LinkTiming timing;
    timing.replyTimeoutMs = 30000;
    Links links(timing, QLatin1String(HeldLink::DevicePath));
    if (dropStart) {
        link.holdNext([](const QVector<quint32> &words) {
            return words == QVector<quint32> { ioc::Address::CommandRegister, 1, 0x100 };
        });
    }
    for (quint32 c : given)
        links.monitor->acqCommand(IoControl::AcquireCommand(c));
    links.monitor->start();
    if (dropStart) {
        QVERIFY(!link.waitHeld(30000).isEmpty());
        link.let(HeldLink::Drop);
    }
    QVERIFY(links.monitor->waitAcqCommandsSent());

    QList<quint32> words;
    for (const Message &m : messages(m_board.log())) {
        for (const PowerBoard::LogEntry &e : m) {
            if (e.address != ioc::Address::CommandRegister)
                continue;
            QCOMPARE(m.size(), 1);
            words << e.words.value(0);
        }
    }
    QCOMPARE(words, written);
    QCOMPARE(errors().take().size(), dropStart ? 1 : 0);
    // Ended with a start: the board runs its one sample of 0.1 s, and the link reads it as
    // the first record of the run.
    if (written.last() == IoControl::AcqInitiate)
        QTRY_COMPARE_WITH_TIMEOUT(links.recorder.traceRecords(), 1, 30000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(m_board.command("acquisition").section(' ', 1, 1), "idle", 30000);
}

void tst_IoControl::acquisitionCommandWaitEndsOnceSent()
{
    Links links;
    // Nothing to wait for yet; a monitor that does not run sends nothing.
    QVERIFY(links.monitor->waitAcqCommandsSent());
    links.monitor->acqCommand(IoControl::AcqAbort);
    QVERIFY(!links.monitor->waitAcqCommandsSent());

    links.monitor->start();
    QVERIFY(links.monitor->waitAcqCommandsSent());
    QCOMPARE(m_board.log().size(), 1);
    links.monitor->acqCommand(IoControl::AcqInitiate);
    QVERIFY(links.monitor->waitAcqCommandsSent());
    const QList<PowerBoard::LogEntry> log = m_board.log();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[0].words, QVector<quint32> { 0x200 });
    QCOMPARE(log[1].words, QVector<quint32> { 0x100 });

    links.monitor->stop();
    QVERIFY(links.monitor->wait(5000));
    links.monitor->acqCommand(IoControl::AcqAbort);
    QVERIFY(!links.monitor->waitAcqCommandsSent());
}

void tst_IoControl::monitorRecordEveryFourthCycle()
{
    Links links;
    links.monitor->start();
    QTRY_VERIFY_WITH_TIMEOUT(links.recorder.monitorRecords > 0, 30000);

    // Idle, the monitor makes one status read per cycle and one record read every 4th.
    const int records0 = links.recorder.monitorRecords;
    const quint64 exchanges0 = links.state.exchangeCount();
    QTRY_VERIFY_WITH_TIMEOUT(links.recorder.monitorRecords >= records0 + 20, 30000);
    const int records = links.recorder.monitorRecords - records0;
    const qint64 cycles = qint64(links.state.exchangeCount() - exchanges0) - records;
    QVERIFY2(qAbs(cycles - 4 * records) <= 4,
        qPrintable(QString("%1 cycles, %2 records").arg(cycles).arg(records)));
}

void tst_IoControl::failedExchangesLoseNothing()
{
    Links links;
    startWriter(links);
    links.monitor->start();
    QTRY_VERIFY_WITH_TIMEOUT(links.recorder.monitorRecords > 0, 30000);

    // 100 records, each with its own source voltage, so that a lost or repeated one shows.
    for (int k = 1; k <= 100; ++k) {
        QVERIFY(m_board.command(QString("source %1 1").arg(k)).startsWith("OK"));
        QVERIFY(m_board.command("trace inject 1").startsWith("OK"));
        if (k == 30) {
            QVERIFY(m_board.command("fail 5 close").startsWith("OK"));
            links.writer->setSineFrequency(9);
            links.writer->transfer();
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(links.recorder.traceRecords(), 100, 30000);
    QVector<double> volts;
    for (const auto &batch : qAsConst(links.recorder.batches))
        for (const TRACE_DATA &d : batch)
            volts << d.voltage;
    for (int k = 0; k < volts.size(); ++k)
        QCOMPARE(volts[k], (k + 1) * 1e6); // µV with the factor 1.0

    // The writer's change went out once the board answered again.
    QTRY_VERIFY_WITH_TIMEOUT(written(ioc::Address::SineGroup, 9), 30000);
    for (uint s : links.recorder.monitorStatus + links.recorder.writerStatus)
        QVERIFY2(s & ioc::Status::NotSlave, qPrintable(QString::number(s, 16)));
    const auto reported = errors().take();
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported[0].first, -310);
    QVERIFY2(reported[0].second.contains("/dev/spidev1.0"), qPrintable(reported[0].second));
}

void tst_IoControl::boardRestartRecovers()
{
    Links links;
    links.monitor->start();
    QTRY_VERIFY_WITH_TIMEOUT(links.recorder.monitorRecords > 0, 30000);

    QVERIFY(m_board.stop());
    QTRY_COMPARE_WITH_TIMEOUT(errors().take().size(), 1, 30000);
    const int records = links.recorder.monitorRecords;
    // Many failing cycles, still one report.
    const quint64 exchanges = links.state.exchangeCount();
    QTRY_VERIFY_WITH_TIMEOUT(links.state.exchangeCount() >= exchanges + 10, 30000);
    QCOMPARE(links.recorder.monitorRecords, records);
    QCOMPARE(errors().take().size(), 1);
    for (uint s : qAsConst(links.recorder.monitorStatus))
        QVERIFY(s & ioc::Status::NotSlave);

    QVERIFY2(m_board.start(), qPrintable(m_board.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(links.recorder.monitorRecords > records, 30000);
    QCOMPARE(m_board.command("trace inject 3"), QString("OK 3"));
    QTRY_COMPARE_WITH_TIMEOUT(links.recorder.traceRecords(), 3, 30000);

    // Both threads end on request.
    links.monitor->stop();
    QVERIFY(links.monitor->wait(2000));
}

// Every signal goes out with no lock of the links held: a receiver called directly in the link
// thread may use the links (here it reads a pending value and gives a setting), and the records
// arrive as values.
void tst_IoControl::directReceiversMayCallTheLinks()
{
    Links links;
    ioc::WriterLink *writer = links.writer.get();
    std::atomic<int> statusCalls { 0 };
    std::atomic<int> initCalls { 0 };
    std::atomic<int> records { 0 };
    QObject scope;
    QObject::connect(
        writer,
        &IoControl::statusChanged,
        &scope,
        [&, writer] {
            writer->setProgTriggerDelay(7);
            statusCalls += int(writer->cutOffVoltage() == 0);
        },
        Qt::DirectConnection);
    QObject::connect(
        writer,
        &ioc::WriterLink::initOccurred,
        &scope,
        [&, writer] {
            writer->setCutOffVoltageState(false);
            ++initCalls;
        },
        Qt::DirectConnection);
    QObject::connect(
        links.monitor.get(),
        &ioc::MonitorLink::monitorUpdated,
        &scope,
        [&, writer](const TRACE_DATA &record) {
            writer->cutOffState();
            records += int(record.voltageRange >= 0);
        },
        Qt::DirectConnection);
    startWriter(links);
    links.monitor->start();
    writer->progCommand(IoControl::TranProgInit, IoControl::ViaCommandRegister);
    writer->transfer();
    QTRY_VERIFY_WITH_TIMEOUT(initCalls > 0 && statusCalls > 1 && records > 0, 30000);
    QVERIFY(writer->waitTransferred());
    links.monitor->stop();
}

QTEST_GUILESS_MAIN(tst_IoControl)
#include "tst_IoControl.moc"
