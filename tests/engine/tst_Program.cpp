#include "engine/Basic.h"
#include "engine/Program.h"
#include "engine/ProgramStepsModel.h"
#include "engine/ProgramsModel.h"
#include "ioc/AvlTree.h"
#include "ioc/MonitorLink.h"
#include "ioc/WriterLink.h"
#include "platform/BoardPath.h"
#include "remote/StatusRegisters.h"
#include "remote/ZOTriggerSequence.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LoadSwitchWait.h"
#include "tests/support/ThreadProbe.h"

#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using vek::Program;
using vek::SCPIERR_T;
using vek::Source;

using Codes = QVector<uint8_t>;
using Call = std::function<SCPIERR_T(Program &)>;
Q_DECLARE_METATYPE(Call)

namespace {

bool abortPending()
{
    return zo4882::ZOTriggerSequence::s_opc.getPendings() & zo4882::ZO4882Opc::TransientAbort;
}

// Runs the workers in threads of their own while this thread's event loop serves the program's
// slots; bounded by a time-out.
bool inWorkers(const QList<std::function<void()>> &fns)
{
    QEventLoop loop;
    std::vector<std::unique_ptr<QThread>> threads;
    int running = fns.size();
    for (const auto &fn : fns) {
        threads.emplace_back(QThread::create(fn));
        QObject::connect(threads.back().get(), &QThread::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
    }
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    for (auto &t : threads)
        t->start();
    loop.exec();
    for (auto &t : threads)
        t->wait();
    return running == 0;
}

void inWorker(const std::function<void()> &fn)
{
    QVERIFY(inWorkers({ fn }));
}

quint16 operCondition()
{
    return quint16(zo4882::s_statOper.condition());
}

} // namespace

// The program object over a writer and a monitor link on the simulated board, its programs in
// the board root's CC directory. Remote-style requests come from worker threads while the test
// thread, which owns the object, runs the slots.
class tst_Program : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void refusals_data();
    void refusals();
    void stepEditsReadBack();
    void listPutsSubProgramsAfterTheirProgram();
    void interleavedRequestsGetTheirOwnResults();
    void initiateSendsAbortTreeAndStartInOrder();
    void aStartNeverFindsATreeBeingDestroyed_data();
    void aStartNeverFindsATreeBeingDestroyed();
    void runStateFollowsTheReports();
    void abortStaysPendingUntilIdleOrItsBound();
    void startFindingItsProgramGoneRestartsSteadyOperation();
    void heldAbortSparesSteadyOperationRestartedSinceTheStart();
    void suspendWithoutARunLeavesSteadyOperationRunning();
    void runsBothPassesOnTheBoardAndRestartsTheSteadyProgram_data();
    void runsBothPassesOnTheBoardAndRestartsTheSteadyProgram();

private:
    // Creates and selects a program of three steps from a worker thread.
    void makeSelected(const QString &path = QStringLiteral("/P"));
    // The basic settings, as the engine root builds them first: true once their steady
    // program runs.
    bool buildBasic();
    // The program object over the basic settings, in CC.
    Program *buildProgramOverBasic();

    EngineFixture m_engine;
    std::unique_ptr<vek::Basic> m_basic;
    std::unique_ptr<Program> m_program;
};

void tst_Program::init()
{
    QVERIFY2(m_engine.startBoard(), qPrintable(m_engine.errorString()));
    QVERIFY2(m_engine.buildLinks(true), qPrintable(m_engine.errorString()));
    QVERIFY(QDir().mkpath(platform::BoardPath::map(QStringLiteral("/etc/instr/programs/cc"))));
    m_program = std::make_unique<Program>(m_engine.state,
        m_engine.writer.get(),
        m_engine.info.get(),
        m_engine.status.get(),
        &m_engine.config);
    m_program->onFunctionModeChange(vek::SourceMode(0), false);
    zo4882::s_statOper.setCondition(qint16(-1), 0);
}

void tst_Program::cleanup()
{
    m_engine.halt();
    m_program.reset();
    m_basic.reset();
    m_engine.state.reset();
    QVERIFY2(m_engine.stop(), qPrintable(m_engine.errorString()));
}

bool tst_Program::buildBasic()
{
    m_basic = std::make_unique<vek::Basic>(m_engine.state,
        m_engine.writer.get(),
        m_engine.info.get(),
        m_engine.status.get(),
        &m_engine.config);
    QSignalSpy modes(m_basic.get(), &Source::operationModeChanged);
    return modes.size() == 1 || modes.wait(30000);
}

Program *tst_Program::buildProgramOverBasic()
{
    m_program = std::make_unique<Program>(m_engine.state,
        m_engine.writer.get(),
        m_engine.info.get(),
        m_engine.status.get(),
        &m_engine.config,
        m_basic.get());
    m_program->onFunctionModeChange(vek::SourceMode(0), false);
    return m_program.get();
}

void tst_Program::makeSelected(const QString &path)
{
    Program *p = m_program.get();
    SCPIERR_T created = 1, selected = 1, sized = 1;
    inWorker([&] {
        created = p->request([&] {
            return p->doCreate(path);
        });
        selected = p->request([&] {
            return p->setSelected(path);
        });
        sized = p->request([&] {
            return p->setStepsCount(3);
        });
    });
    QCOMPARE(created, SCPIERR_T(0));
    QCOMPARE(selected, SCPIERR_T(0));
    QCOMPARE(sized, SCPIERR_T(0));
}

void tst_Program::refusals_data()
{
    QTest::addColumn<bool>("select");
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("error");

    QTest::newRow("steps 0") << true << Call([](Program &p) {
        return p.setStepsCount(0);
    }) << -222;
    QTest::newRow("steps 10001") << true << Call([](Program &p) {
        return p.setStepsCount(10001);
    }) << -222;
    QTest::newRow("steps as they are") << true << Call([](Program &p) {
        return p.setStepsCount(3);
    }) << 0;
    QTest::newRow("loop 100001") << true << Call([](Program &p) {
        return p.setLoop(100001);
    }) << -222;
    QTest::newRow("step 0") << true << Call([](Program &p) {
        return p.setStepLevel(0, 1.0);
    }) << 307;
    QTest::newRow("step past the end") << true << Call([](Program &p) {
        return p.setStepOutput(4, true);
    }) << 307;
    QTest::newRow("dwell too short") << true << Call([](Program &p) {
        return p.setStepDwell(1, 2.4e-5);
    }) << -222;
    QTest::newRow("dwell NaN") << true << Call([](Program &p) {
        return p.setStepDwell(1, qQNaN());
    }) << -222;
    QTest::newRow("dwell shortest") << true << Call([](Program &p) {
        return p.setStepDwell(1, 2.5e-5);
    }) << 0;
    QTest::newRow("dwell longest") << true << Call([](Program &p) {
        return p.setStepDwell(3, 3600000.0);
    }) << 0;
    QTest::newRow("create in ARB") << false << Call([this](Program &p) {
        {
            const vek::EngineLocker engine(&vek::engineMutex());
            m_engine.state.setFunctionMode(vek::SourceMode(4));
        }
        return p.doCreate(QStringLiteral("/X"));
    }) << 106;
    QTest::newRow("second INIT") << true << Call([](Program &p) {
        if (p.initiateTransient(QString()) != 0)
            return SCPIERR_T(1);
        return p.initiateTransient(QString());
    }) << -213;
    QTest::newRow("INIT without selection") << false << Call([](Program &p) {
        return p.initiateTransient(QString());
    }) << 304;
    QTest::newRow("trigger before INIT") << true << Call([](Program &p) {
        return p.triggerTransient();
    }) << -213;
    QTest::newRow("trigger while running") << true << Call([](Program &p) {
        p.initiateTransient(QString());
        return p.triggerTransient();
    }) << -211;
    QTest::newRow("trigger at run start without BUS") << true << Call([](Program &p) {
        p.initiateTransient(QString());
        p.onStateWait(false);
        return p.triggerTransient();
    }) << -211;
    QTest::newRow("m-sync without link, idle") << false << Call([](Program &p) {
        return p.msyncTransient();
    }) << 110;
    QTest::newRow("chain") << false << Call([](Program &p) {
        return p.chain("x");
    }) << -102;
    QTest::newRow("save without selection") << false << Call([](Program &p) {
        return p.save();
    }) << 304;
}

void tst_Program::refusals()
{
    QFETCH(bool, select);
    QFETCH(Call, call);
    QFETCH(int, error);
    if (select)
        makeSelected();
    int count = 0;
    QCOMPARE(int(call(*m_program)), error);
    if (select) {
        QCOMPARE(m_program->getStepsCount(&count), SCPIERR_T(0));
        QCOMPARE(count, 3);
    }
}

void tst_Program::stepEditsReadBack()
{
    makeSelected();
    Program &p = *m_program;
    Codes codes;
    QCOMPARE(p.setStepTrigWait(2, { 1, 8 }), SCPIERR_T(0));
    QCOMPARE(p.getStepTrigWait(2, &codes), SCPIERR_T(0));
    QCOMPARE(codes, Codes({ 1, 8 }));
    codes.clear();
    QCOMPARE(p.setStepTrigWait(2, { 0 }), SCPIERR_T(0));
    QCOMPARE(p.getStepTrigWait(2, &codes), SCPIERR_T(0));
    QCOMPARE(codes, Codes({ 0 }));
    codes.clear();
    QCOMPARE(p.getStepTrigGen(2, &codes), SCPIERR_T(0));
    QVERIFY(codes.isEmpty());
    QCOMPARE(p.setStepTrigGen(2, { 7, 3, 6 }), SCPIERR_T(0));
    QCOMPARE(p.getStepTrigGen(2, &codes), SCPIERR_T(0));
    QCOMPARE(codes, Codes({ 3, 6, 7 }));

    double level = 0;
    QCOMPARE(p.setStepLevel(3, 2.5), SCPIERR_T(0));
    QCOMPARE(p.getStepLevel(3, &level), SCPIERR_T(0));
    QVERIFY(qAbs(level - 2.5) < 0.01);
    QCOMPARE(p.getStepLevel(0, &level), SCPIERR_T(307));
    QCOMPARE(level, 9.9e37);
    bool on = true;
    QCOMPARE(p.getStepOutput(4, &on), SCPIERR_T(307));
    QVERIFY(!on);

    unsigned loop = 1;
    QCOMPARE(p.setLoop(0), SCPIERR_T(0));
    QCOMPARE(p.getLoop(&loop), SCPIERR_T(0));
    QCOMPARE(loop, 0u);
    QCOMPARE(p.setLoop(100000), SCPIERR_T(0));
    QCOMPARE(p.getLoop(&loop), SCPIERR_T(0));
    QCOMPARE(loop, 100000u);

    // A range change closes the program: it must be selected again before a run.
    p.onVoltRangeChange(vek::SourceVoltageRange(0));
    QCOMPARE(p.initiateTransient(QString()), SCPIERR_T(304));
    QCOMPARE(p.setSelected("/P"), SCPIERR_T(0));
    p.onCurrRangeChange(vek::SourceCurrentRange(1), vek::SourceCurrentRange(1));
    QCOMPARE(p.getStepLevel(1, &level), SCPIERR_T(307));
}

void tst_Program::listPutsSubProgramsAfterTheirProgram()
{
    Program &p = *m_program;
    QCOMPARE(p.doCreate("/C"), SCPIERR_T(0));
    QCOMPARE(p.doCreate("/A"), SCPIERR_T(0));
    QCOMPARE(p.doCreate("/A/B"), SCPIERR_T(0));
    QCOMPARE(p.list(), QStringList({ "/A", "/A/B", "/C" }));
    QCOMPARE(Program::physicalProrgamPath(vek::SourceMode(4)), QString("/etc/instr/programs/nc"));
    // The mode change rescans the new mode's (empty) directory.
    QVERIFY(QDir().mkpath(platform::BoardPath::map(QStringLiteral("/etc/instr/programs/cv"))));
    p.onFunctionModeChange(vek::SourceMode(2), false);
    QCOMPARE(p.programsModel()->rowCount(), 0);
    p.onFunctionModeChange(vek::SourceMode(0), false);
    QCOMPARE(p.programsModel()->rowCount(), 2);
}

// Two handlers and a stream of plain requests at once: every handshake request must get the
// result of its own work, never one stored by another request.
void tst_Program::interleavedRequestsGetTheirOwnResults()
{
    makeSelected();
    Program *p = m_program.get();
    std::atomic<int> wrong { 0 };
    auto worker = [&](bool first) {
        for (int i = 0; i < 1000; ++i) {
            const SCPIERR_T got = first ? p->request([&] {
                return p->setLaststepState(i % 2);
            })
                                        : p->request([&] {
                                              return p->setStepDwell(1 + i % 5, 1.0);
                                          });
            const SCPIERR_T expected = first ? 0 : (1 + i % 5 <= 3 ? 0 : 307);
            if (got != expected)
                ++wrong;
            Q_EMIT p->voltageProtectionStateChanged(i % 2); // plain: its result reaches nobody
            Q_EMIT p->chained(QStringLiteral("x"));
        }
    };
    QVERIFY(inWorkers({ [&] {
                           worker(true);
                       },
        [&] {
            worker(false);
        } }));
    QCOMPARE(wrong.load(), 0);
}

void tst_Program::initiateSendsAbortTreeAndStartInOrder()
{
    makeSelected();
    QVERIFY(m_engine.flushWriter());
    QVERIFY(m_engine.board->clearLog());
    SCPIERR_T started = 1;
    inWorker([&] {
        started = m_program->initiateTransient(QString());
    });
    QCOMPARE(started, SCPIERR_T(0));
    QVERIFY(operCondition() & Program::OperProgramRunning);
    QVERIFY(m_engine.flushWriter());

    // The tree's writes are those to its own records: other writes (steady settings, the
    // writer's start-up) may come at any time and tell nothing about the order.
    QSet<quint32> treeRecords;
    const ioc::AvlTree *tree = m_program->programsModel()->stepsModel()->programObject();
    QVERIFY(tree);
    QList<const ioc::ProgramStep *> nodes { tree->head(), tree->tail(), tree->lastStep() };
    for (unsigned n : tree->getSetpsList())
        nodes << tree->search(n);
    for (const ioc::ProgramStep *step : nodes)
        treeRecords << step->nodeAddress() << step->dataAddress();

    const QList<PowerBoard::LogEntry> log = m_engine.board->log();
    int abortAt = -1, firstTreeAt = -1, lastTreeAt = -1, startAt = -1;
    for (int i = 0; i < log.size(); ++i) {
        const PowerBoard::LogEntry &e = log[i];
        if (abortAt < 0 && e.address == EngineFixture::ProgramGroupAddress && e.words.size() > 1
            && (e.words[1] & 0xFF) == ioc::IoControl::TranAbort)
            abortAt = i;
        if (treeRecords.contains(e.address)) {
            if (firstTreeAt < 0)
                firstTreeAt = i;
            lastTreeAt = i;
        }
        if (startAt < 0 && e.address == EngineFixture::CommandAddress && !e.words.isEmpty()
            && (e.words[0] & 0xFF) == ioc::IoControl::TranProgInit)
            startAt = i;
    }
    const QString at = QString("abort %1, tree %2..%3, start %4")
                           .arg(abortAt)
                           .arg(firstTreeAt)
                           .arg(lastTreeAt)
                           .arg(startAt);
    QVERIFY2(abortAt >= 0 && firstTreeAt >= 0 && startAt >= 0, qPrintable(at));
    QVERIFY2(abortAt < firstTreeAt, qPrintable(at));
    QVERIFY2(lastTreeAt < startAt, qPrintable(at));
}

void tst_Program::aStartNeverFindsATreeBeingDestroyed_data()
{
    QTest::addColumn<Call>("unload");
    QTest::newRow("mode change") << Call([](Program &p) {
        p.onFunctionModeChange(vek::SourceMode(1), false);
        return SCPIERR_T(0);
    });
    QTest::newRow("current range change") << Call([](Program &p) {
        p.onCurrRangeChange(vek::SourceCurrentRange(0), vek::SourceCurrentRange(0));
        return SCPIERR_T(0);
    });
    QTest::newRow("voltage range change") << Call([](Program &p) {
        p.onVoltRangeChange(vek::SourceVoltageRange(0));
        return SCPIERR_T(0);
    });
    QTest::newRow("deselection") << Call([](Program &p) {
        return p.setSelected(QString());
    });
}

// The selected program's trees are unloaded in this thread while a start in the parser's looks
// the selected tree up under the engine mutex (a mode change from one session racing a start
// from another ended the program). The lookup runs here at the worst moment, as the tree is
// destroyed: it must no longer find it, by its path or as the selected one.
void tst_Program::aStartNeverFindsATreeBeingDestroyed()
{
    QFETCH(Call, unload);
    makeSelected();
    Program *p = m_program.get();
    ioc::AvlTree *tree = p->programsModel()->stepsModel()->programObject();
    QVERIFY(tree);
    bool destroyed = false;
    SCPIERR_T byPath = 0;
    SCPIERR_T selected = 0;
    connect(
        tree,
        &QObject::destroyed,
        this,
        [&] {
            destroyed = true;
            byPath = p->transferProgramObject(QStringLiteral("/P"));
            selected = p->transferProgramObject(QString());
        },
        Qt::DirectConnection);
    QCOMPARE(unload(*p), SCPIERR_T(0));
    QVERIFY(destroyed);
    QCOMPARE(byPath, SCPIERR_T(vek::Error::ProgramNotSelected));
    QCOMPARE(selected, SCPIERR_T(vek::Error::ProgramNotSelected));
}

void tst_Program::runStateFollowsTheReports()
{
    makeSelected();
    Program &p = *m_program;
    QCOMPARE(p.initiateTransient(QString()), SCPIERR_T(0));
    p.onStateWait(true);
    QCOMPARE(p.transientState(), int(Program::WaitingForTrigger));
    QVERIFY(operCondition() & Program::OperWaitingForTrigger);
    QCOMPARE(p.triggerTransient(), SCPIERR_T(0)); // a step's wait takes the trigger
    p.onStateRun();
    QCOMPARE(p.transientState(), int(Program::Running));
    QVERIFY(!(operCondition() & Program::OperWaitingForTrigger));
    // Creating, deleting and selecting are refused during the run.
    QCOMPARE(p.doCreate("/Q"), SCPIERR_T(104));
    QCOMPARE(p.setSelected(QString()), SCPIERR_T(104));
    p.onStatePause();
    QVERIFY(operCondition() & Program::OperSuspended);
    p.onStateRun();
    QVERIFY(!(operCondition() & Program::OperSuspended));
    QSignalSpy loops(&p, &Program::transientLoopChanged);
    p.onTransientLoopChange(2);
    QCOMPARE(loops.size(), 1);
    QCOMPARE(p.transientLoop(), 2u);
    QCOMPARE(p.abortTransient(), SCPIERR_T(0));
    QVERIFY(!p.initiated());
    // *OPC? and *WAI wait for the abort until the run has ended (written back, restarted).
    QVERIFY(abortPending());
    p.onStateIdle(0);
    QVERIFY(!abortPending());
    QCOMPARE(p.transientState(), int(Program::Idle));
    QVERIFY(!(operCondition() & Program::OperProgramRunning));
    // A new run may start once the last one has ended.
    QCOMPARE(p.initiateTransient(QString()), SCPIERR_T(0));
}

void tst_Program::abortStaysPendingUntilIdleOrItsBound()
{
    m_program = std::make_unique<Program>(m_engine.state,
        m_engine.writer.get(),
        m_engine.info.get(),
        m_engine.status.get(),
        &m_engine.config,
        nullptr,
        nullptr,
        100);
    Program &p = *m_program;
    p.onFunctionModeChange(vek::SourceMode(0), false);

    // Idle: nothing to wait for.
    QCOMPARE(p.abortTransient(), SCPIERR_T(0));
    QVERIFY(!abortPending());

    // No idle report ever comes: the bound ends the wait.
    p.onStateRun();
    QCOMPARE(p.abortTransient(), SCPIERR_T(0));
    QVERIFY(abortPending());
    QTRY_VERIFY_WITH_TIMEOUT(!abortPending(), 30000);

    // An abort that outlives its program does not hold later waits.
    QCOMPARE(p.abortTransient(), SCPIERR_T(0));
    QVERIFY(abortPending());
    m_program.reset();
    QVERIFY(!abortPending());
}

// INIT:TRAN:PROG;:ABOR:TRAN from one session holds the abort until the start is reported; a mode
// change from another session before that report restarts steady operation, which ends the run.
// The held abort must not then stop steady operation (the board idle, nothing to restart it).
void tst_Program::heldAbortSparesSteadyOperationRestartedSinceTheStart()
{
    QVERIFY(buildBasic());
    Program *p = buildProgramOverBasic();
    vek::Status *status = m_engine.status.get();
    connect(status, &vek::Status::stateProgIdle, p, &Program::onStateIdle);
    connect(status, &vek::Status::stateProgRunning, p, &Program::onStateRun);
    connect(status, &vek::Status::stateProgPause, p, &Program::onStatePause);
    connect(status, &vek::Status::stateProgWaiting, p, &Program::onStateWait);
    makeSelected();
    QVERIFY(m_engine.flushWriter());
    const quint32 steadyHead = m_engine.peek(EngineFixture::ProgramGroupAddress).value(0);

    // No event runs here between the three: the reports reach the program object after them.
    QCOMPARE(p->initiateTransient(QString()), SCPIERR_T(0));
    QCOMPARE(p->abortTransient(), SCPIERR_T(0));
    QVERIFY(abortPending());
    QCOMPARE(m_basic->setFunctionMode(vek::SourceMode(1)), SCPIERR_T(0));
    QTRY_VERIFY_WITH_TIMEOUT(!abortPending(), 30000);
    QCOMPARE(p->transientState(), int(Program::Idle));
    QCOMPARE(m_engine.peek(EngineFixture::ProgramGroupAddress).value(0), steadyHead);
    QCOMPARE(m_engine.board->command("program").split(' ').value(1), QString("run"));
}

// A start from the parser's thread stops steady operation, waits with the engine free until the
// controller has the abort, then sends its tree. Another session's reset or selection meanwhile
// leaves it no program: it answers so, and steady operation comes back rather than the board
// standing idle for good.
void tst_Program::startFindingItsProgramGoneRestartsSteadyOperation()
{
    QVERIFY(buildBasic());
    Program *p = buildProgramOverBasic();
    QVERIFY(m_engine.flushWriter());
    const quint32 steadyHead = m_engine.peek(EngineFixture::ProgramGroupAddress).value(0);

    // The deselection has to fall into the start's wait: the writer's settle after a range
    // word (100 ms, the links free) holds the abort back meanwhile. On a busy machine it may
    // come too late, and the round is run again.
    SCPIERR_T result = 0;
    for (int round = 0; round < 20 && result != vek::Error::ProgramNotSelected; ++round) {
        // A program of each round's own: the one of a round before still exists.
        makeSelected(QStringLiteral("/P%1").arg(round));
        QVERIFY(m_engine.flushWriter());
        QVERIFY(m_engine.board->clearLog());
        m_engine.writer->setCurrentRange(
            round % 2 ? ioc::IoControl::CurrentLow : ioc::IoControl::CurrentMedium, true);
        m_engine.writer->transfer();
        QTRY_VERIFY_WITH_TIMEOUT(!m_engine.board->log().isEmpty(), 30000); // the settle has begun
        std::atomic<long> tid { 0 };
        std::atomic<int> answer { -1 };
        std::unique_ptr<QThread> parser(QThread::create([&] {
            tid = currentThreadId();
            answer = p->initiateTransient(QString());
        }));
        parser->start();
        // Blocked in its wait for the writer (a futex: nothing else holds it up here), or past
        // it already when the settle was over before the start got there: then the start came
        // first, as when the deselection comes too late.
        QTRY_VERIFY_WITH_TIMEOUT(
            parser->isFinished() || (tid != 0 && blockedCall(tid).value(0) == "202"), 30000);
        const bool caughtWaiting = !parser->isFinished();
        if (caughtWaiting)
            QCOMPARE(p->setSelected(QString()), SCPIERR_T(0));
        QTRY_VERIFY_WITH_TIMEOUT(parser->isFinished(), 30000);
        result = SCPIERR_T(answer.load());
        if (result == 0) { // the start came first: let its run end
            QCOMPARE(p->abortTransient(), SCPIERR_T(0));
            QTRY_VERIFY_WITH_TIMEOUT(!abortPending(), 30000);
        }
        if (!caughtWaiting) // the next round selects again
            QTRY_COMPARE_WITH_TIMEOUT(p->setSelected(QString()), SCPIERR_T(0), 30000);
    }
    QCOMPARE(result, SCPIERR_T(vek::Error::ProgramNotSelected));
    QVERIFY(m_engine.flushWriter());
    QCOMPARE(m_engine.peek(EngineFixture::ProgramGroupAddress).value(0), steadyHead);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_engine.board->command("program").split(' ').value(1), QString("run"), 30000);
}

// The whole path as the engine root wires it: edits and the start from a worker thread, the run
// on the board followed through the status object and the monitor link, a step's bus wait and a
// suspension in the first pass, the write-back and the steady program at the end.
// A suspend with no run (a remote one, the panel's key still shown after the run's end) does
// not hold the steady program: the load goes on following the settings.
void tst_Program::suspendWithoutARunLeavesSteadyOperationRunning()
{
    QVERIFY(buildBasic());
    Program *p = buildProgramOverBasic();
    QVERIFY(m_engine.flushWriter());
    QTRY_COMPARE_WITH_TIMEOUT(
        m_engine.board->command("program").split(' ').value(1), QString("run"), 30000);
    QCOMPARE(p->triggerTransientSupend(), SCPIERR_T(0));
    QVERIFY(m_engine.flushWriter());
    QCOMPARE(m_engine.board->command("program").split(' ').value(1), QString("run"));
    QCOMPARE(switchAndWait(m_basic->loadSwitch(), true), SCPIERR_T(0));
    QVERIFY(m_engine.status->loadOn());
    QCOMPARE(switchAndWait(m_basic->loadSwitch(), false), SCPIERR_T(0));
}

void tst_Program::runsBothPassesOnTheBoardAndRestartsTheSteadyProgram_data()
{
    // The run ends in step 3 (set to 2 A during the run); the last step's level is 2.5 A.
    // Enabled, the run leaves the last-step level and output; disabled, the level (1 A) and the
    // load (on) that were in force before the run.
    QTest::addColumn<bool>("lastStep");
    QTest::addColumn<bool>("lastOutput");
    QTest::addColumn<double>("level");
    QTest::addColumn<bool>("load");
    QTest::newRow("last step on, load off") << true << false << 2.5 << false;
    QTest::newRow("last step on, load on") << true << true << 2.5 << true;
    QTest::newRow("last step off") << false << false << 1.0 << true;
}

void tst_Program::runsBothPassesOnTheBoardAndRestartsTheSteadyProgram()
{
    QFETCH(bool, lastStep);
    QFETCH(bool, lastOutput);
    QFETCH(double, level);
    QFETCH(bool, load);
    // Step 3 dwells until the test has suspended and resumed the run in it (a dwell edited
    // during the run counts from the step's start), so that no check has to catch a state
    // that lasts only a short dwell.
    constexpr double StepThreeHeldS = 600.0;
    constexpr double StepThreeS = 0.4;
    QVERIFY(buildBasic());
    // Out of reach: only the board's report ends a switch, however long a starved machine
    // takes to bring it.
    m_basic->loadSwitch().setWaitMs(3600000);
    QCOMPARE(m_basic->setRealLevel(vek::SourceMode::CC, 1.0, vek::UpdateIfChanged), SCPIERR_T(0));
    QCOMPARE(switchAndWait(m_basic->loadSwitch(), true), SCPIERR_T(0));
    QVERIFY(m_engine.flushWriter());
    const quint32 steadyHead = m_engine.peek(EngineFixture::ProgramGroupAddress).value(0);

    Program *p = buildProgramOverBasic();
    vek::Status *status = m_engine.status.get();
    ioc::MonitorLink *monitor = m_engine.monitor.get();
    connect(monitor,
        &ioc::MonitorLink::transientAddressChanged,
        status,
        &vek::Status::onTransientAddressChange);
    connect(status, &vek::Status::stateProgIdle, p, &Program::onStateIdle);
    connect(status, &vek::Status::stateProgRunning, p, &Program::onStateRun);
    connect(status, &vek::Status::stateProgPause, p, &Program::onStatePause);
    connect(status, &vek::Status::stateProgWaiting, p, &Program::onStateWait);
    connect(
        monitor, &ioc::MonitorLink::transientAddressChanged, p, &Program::onTransientAddressChange);
    connect(monitor, &ioc::MonitorLink::transientLoopChanged, p, &Program::onTransientLoopChange);

    // (loop, step) of every executing step as the program object reports it, with STAT:OPER 64.
    QSet<QPair<unsigned, unsigned>> seen;
    bool operWhileRunning = true;
    auto note = [&] {
        if (p->transientStep() == 0 || p->transientLoop() == 0 || !p->initiated())
            return;
        seen.insert({ p->transientLoop(), p->transientStep() });
        operWhileRunning = operWhileRunning && (operCondition() & Program::OperProgramRunning);
    };
    QObject scope; // the connections end with this function, before the cleanup's events
    connect(p, &Program::transientStepChanged, &scope, note);
    connect(p, &Program::transientLoopChanged, &scope, note);

    QVERIFY(m_engine.board->clearStepsRun());
    QVector<SCPIERR_T> results;
    inWorker([&] {
        auto req = [&](const std::function<SCPIERR_T()> &work) {
            results << p->request(work);
        };
        req([&] {
            return p->doCreate("/RUN");
        });
        req([&] {
            return p->setSelected("/RUN");
        });
        req([&] {
            return p->setStepsCount(3);
        });
        req([&] {
            return p->setLoop(2);
        });
        for (unsigned step = 1; step <= 3; ++step) {
            req([&] {
                return p->setStepLevel(step, double(step));
            });
            req([&] {
                return p->setStepDwell(step, step == 3 ? StepThreeHeldS : 0.15);
            });
        }
        req([&] {
            return p->setStepTrigWait(2, { Program::CodeBus });
        });
        req([&] {
            return p->setLaststepState(lastStep);
        });
        req([&] {
            return p->setLaststepOutput(lastOutput);
        });
        req([&] {
            return p->setLaststepLevel(2.5);
        });
        results << p->initiateTransient(QString());
    });
    QCOMPARE(results, QVector<SCPIERR_T>(results.size(), 0));
    QHash<quint32, unsigned> stepOfNode; // the program's step numbers, by node address
    {
        const ioc::AvlTree *tree = p->programsModel()->stepsModel()->programObject();
        QVERIFY(tree);
        for (unsigned step = 1; step <= 3; ++step) {
            const ioc::ProgramStep *s = tree->search(step - 1);
            QVERIFY(s);
            stepOfNode.insert(s->nodeAddress(), step);
        }
    }

    auto fromWorker = [&](const std::function<SCPIERR_T()> &call) {
        SCPIERR_T result = 1;
        inWorker([&] {
            result = call();
        });
        return result;
    };
    for (unsigned pass = 1; pass <= 2; ++pass) {
        // Step 2 waits for the bus trigger in each pass.
        QTRY_COMPARE_WITH_TIMEOUT(p->transientState(), int(Program::WaitingForTrigger), 30000);
        QVERIFY(p->waitInStep());
        QVERIFY(operCondition() & Program::OperWaitingForTrigger);
        // The state comes through the status object, from a status word either link read; the
        // loop and step only with the monitor link's read of the status block. The wait lasts
        // until the trigger below, so the monitor's next read names it.
        QTRY_COMPARE_WITH_TIMEOUT(p->transientLoop(), pass, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(p->transientStep(), 2u, 30000);
        if (pass == 1) {
            // An edit during the run reaches the controller at once.
            QVERIFY(m_engine.flushWriter());
            QVERIFY(m_engine.board->clearLog());
            QCOMPARE(fromWorker([&] {
                return p->request([&] {
                    return p->setStepLevel(3, 2.0);
                });
            }),
                SCPIERR_T(0));
            const ioc::AvlTree *tree = p->programsModel()->stepsModel()->programObject();
            QVERIFY(tree && tree->search(2));
            QVERIFY(m_engine.flushWriter());
            QVERIFY(!EngineFixture::writesTo(m_engine.board->log(), tree->search(2)->dataAddress())
                         .isEmpty());
        }
        QCOMPARE(fromWorker([&] {
            return p->triggerTransient();
        }),
            SCPIERR_T(0));
        if (pass == 2)
            break; // steps 2 and 3 run out, and with them the run
        // In step 3's dwell: running, then suspended and resumed there.
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains({ 1u, 3u }), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(p->transientState(), int(Program::Running), 30000);
        QVERIFY(!(operCondition() & Program::OperWaitingForTrigger));
        QCOMPARE(fromWorker([&] {
            return p->triggerTransientSupend();
        }),
            SCPIERR_T(0));
        QTRY_COMPARE_WITH_TIMEOUT(p->transientState(), int(Program::Suspended), 30000);
        QVERIFY(operCondition() & Program::OperSuspended);
        QCOMPARE(fromWorker([&] {
            return p->triggerTransientResume();
        }),
            SCPIERR_T(0));
        QTRY_COMPARE_WITH_TIMEOUT(p->transientState(), int(Program::Running), 30000);
        QVERIFY(!(operCondition() & Program::OperSuspended));
        // Step 3's own dwell from here on: long since run out in this pass, run in the next.
        QCOMPARE(fromWorker([&] {
            return p->request([&] {
                return p->setStepDwell(3, StepThreeS);
            });
        }),
            SCPIERR_T(0));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!p->initiated() && p->transientState() == Program::Idle, 30000);
    QVERIFY(!(operCondition() & Program::OperProgramRunning));
    // Every step of both passes ran, in order, by the board's record of the steps it entered.
    // The program object follows reads of the status block and need not name a short step
    // (the board may even go through one between two reads, when step 3's dwell arrives late).
    QStringList ran;
    for (const PowerBoard::StepRun &r : m_engine.board->stepsRun()) {
        if (stepOfNode.contains(r.node))
            ran << QString("%1/%2").arg(r.loop).arg(stepOfNode.value(r.node));
    }
    QCOMPARE(ran, QStringList({ "1/1", "1/2", "1/3", "2/1", "2/2", "2/3" }));
    QVERIFY(operWhileRunning);

    // The steady program runs again, with the level and load state the run left.
    QCOMPARE(m_basic->getRealLevel(vek::SourceMode::CC), level);
    QVERIFY(m_engine.flushWriter());
    QCOMPARE(m_engine.peek(EngineFixture::ProgramGroupAddress).value(0), steadyHead);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_engine.board->command("program").split(' ').value(1), QString("run"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine.status->loadOn(), load, 30000);
    QCOMPARE(bool(m_engine.state.flag(vek::LoadState::LoadRequested)), load);
    QCOMPARE(bool(m_engine.state.flag(vek::LoadState::LoadOn)), load);
}

QTEST_MAIN(tst_Program)
#include "tst_Program.moc"
