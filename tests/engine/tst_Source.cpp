/*
 * Checks the source's setters against a simulated power board: each test builds the links, the
 * model information and the source through the engine fixture, calls a setter, then reads the
 * board's write log, the shared load state and the source's signals. Refused calls must leave the
 * log empty and the state and signals as they were. Accepted calls are judged by bits of the mode
 * word or by the words written to given addresses. Two tests run a call in a second thread and
 * check that it blocks before the test goes on. build must run before any setter, since it flushes
 * the writer and clears the log that each check reads.
 */
#include "engine/Source.h"
#include "ioc/IocProtocol.h"
#include "platform/BoardPath.h"
#include "remote/ZO4882Parser.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ThreadProbe.h"

#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

using ioc::IoControl;
using vek::SCPIERR_T;
using vek::Source;

using Setup = std::function<void(vek::LoadState &state)>;
using Call = std::function<SCPIERR_T(Source &)>;
// Registering the two std::function aliases lets QTest data columns hold them; addColumn<Setup>
// and QFETCH need a metatype.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Call)

namespace {

constexpr quint32 ProgramGroupAddress = EngineFixture::ProgramGroupAddress; // word 1: commands
constexpr quint32 CommandAddress = EngineFixture::CommandAddress;
constexpr quint32 AlarmAddress = EngineFixture::AlarmAddress;

// Forwards to the fixture so calls can leave out the word index; the calls here pass 1 for
// ProgramGroupAddress, whose second word carries commands.
QList<quint32> writesTo(const QList<PowerBoard::LogEntry> &log, quint32 address, int index = 0)
{
    return EngineFixture::writesTo(log, address, index);
}

// Builds the failure message for a refusal that wrote something: each logged address in hex,
// joined by spaces. For example, writes to 0x1f0 and 0x200 give "1f0 200".
QString describe(const QList<PowerBoard::LogEntry> &log)
{
    QStringList lines;
    for (const PowerBoard::LogEntry &e : log)
        lines << QString::number(e.address, 16);
    return lines.join(' ');
}

} // namespace

// The source over a writer and a monitor link on the simulated board, with the model
// information built from the board's model file (a single unit: the unit list is emptied).
// The class-wide state starts at its power-on values in every test.
class tst_Source : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Run by QtTest before each test.
    void init();
    void cleanup();

    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void interlockedSetterSeesAStoreMadeWhileItWaits_data();
    void interlockedSetterSeesAStoreMadeWhileItWaits();
    void highRangeTakesTheExternalRangeBits();
    void sameRangeWithAlwaysIsAppliedAgain();
    void softStartTakesTheNextTableTime();
    void triggerDelayInMicroseconds_data();
    void triggerDelayInMicroseconds();
    void functionModeWithPulseRunsOnTheCcLoop();
    void initializeAnnouncesAndConnectsTheInputs();
    void clearProtectionRearmsTheWatchdogOnce();
    void requestHandShakeAcrossThreads_data();
    void requestHandShakeAcrossThreads();

private:
    // Builds links, model information and source; reduced: a model without the medium
    // conductance range and without the ARB response table.
    void build(bool reduced = false);
    // Flushes queued writes before reading the log. If the flush fails it returns an empty list.
    QList<PowerBoard::LogEntry> writesSinceClear();

    // Holds the board, the links, the shared state, the model information and the config that
    // every source here is built over.
    EngineFixture m_engine;
    // Built anew by build in each test and released in cleanup.
    std::unique_ptr<Source> m_source;
};

void tst_Source::init()
{
    // The watchdog recovery callback is class-wide, so it is emptied before each test. Otherwise
    // the counter set up in clearProtectionRearmsTheWatchdogOnce would stay installed into later
    // tests.
    Source::setWatchdogRecovery({});
    QVERIFY2(m_engine.startBoard(), qPrintable(m_engine.errorString()));
}

void tst_Source::cleanup()
{
    // The source is destroyed before the fixture stops, the reverse of the order in which build
    // makes them.
    m_source.reset();
    QVERIFY2(m_engine.stop(), qPrintable(m_engine.errorString()));
}

void tst_Source::build(bool reduced)
{
    if (reduced) {
        // In the reduced case the model file at the board's path is rewritten before buildLinks
        // reads it. That gives a model with two conductance ranges and no ARB table.
        QFile file(platform::BoardPath::map(ModelInformation::fileName));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        const int before = text.size();
        // Without DotMatchesEverythingOption the dot does not match a newline, so this removes the
        // element only where it sits on one line, from the first opening tag to the last closing
        // tag on it.
        text.remove(QRegularExpression("<med-cond-range>.*</med-cond-range>"));
        // With both options the match may span lines and stops at the first closing tag after each
        // opening one.
        text.remove(QRegularExpression("<arb-response-function>.*</arb-response-function>",
            QRegularExpression::DotMatchesEverythingOption
                | QRegularExpression::InvertedGreedinessOption));
        // Only shows that some text went. The two checks after buildLinks confirm each removal by
        // its effect.
        QVERIFY(text.size() < before);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    QVERIFY2(m_engine.buildLinks(), qPrintable(m_engine.errorString()));
    // Three conductance ranges in the full model and two in the reduced one. The "medium range of
    // a model with two conductance ranges" row depends on this.
    QCOMPARE(m_engine.info->condRangeMap().size(), reduced ? 2 : 3);
    QCOMPARE(m_engine.info->arbResponse().isEmpty(), reduced);
    // The source reads the same m_engine.state that the setup and store lambdas change, so their
    // changes are what its checks see.
    m_source = std::make_unique<Source>(m_engine.state,
        m_engine.writer.get(),
        m_engine.info.get(),
        m_engine.status.get(),
        &m_engine.config);
    // Anything queued while the source is constructed is flushed and then cleared, so the log
    // starts empty for the call under test.
    QVERIFY(m_engine.flushWriter());
    QVERIFY(m_engine.board->clearLog());
}

QList<PowerBoard::LogEntry> tst_Source::writesSinceClear()
{
    if (!m_engine.flushWriter())
        return {};
    return m_engine.board->log();
}

// Each row gives the model kind, a change to the state made first, the setter call and its
// expected code as an int. Rows that set two refusing conditions at once fix the order of the
// checks. For example, load on with a waiting program gives 102, as load on alone does, and not
// the program's 104.
void tst_Source::refusalsSendNothing_data()
{
    using K = KeywordBridge_CcCrCvCpArb;
    using R = KeywordBridge_LowMedHigh;
    QTest::addColumn<bool>("reduced");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("error");

    // Leaves the power-on state unchanged.
    const Setup none = [](vek::LoadState &) {};
    const Setup loadOn = [](vek::LoadState &state) {
        state.setFlag(vek::LoadState::LoadOn, true);
    };
    const Setup running = [](vek::LoadState &state) {
        state.setProgramRunState(KeywordBridge_IdleWtgRun::RUN);
    };
    const Setup shortOn = [](vek::LoadState &state) {
        state.setFlag(vek::LoadState::OutputShort, true);
    };
    const Call mediumRange = [](Source &s) {
        return s.setCurrentRange(R::MED, vek::UpdateIfChanged);
    };
    const Call lowRange = [](Source &s) {
        return s.setCurrentRange(R::LOW, vek::UpdateIfChanged);
    };
    const Call pulseOn = [](Source &s) {
        return s.setPulseState(true);
    };
    const Call sineOn = [](Source &s) {
        return s.setSineState(true);
    };
    const Call externalOn = [](Source &s) {
        return s.setExternal(true);
    };
    // These build a Call around their argument, captured by value, so each row keeps its own copy.
    const auto softStart = [](double t) {
        return Call([t](Source &s) {
            return s.setCurrentSSTime(t);
        });
    };
    const auto sources = [](IoControl::TrigTransientSources t) {
        return Call([t](Source &s) {
            return s.setTriggerSources(t);
        });
    };

    QTest::newRow("medium range of a model with two conductance ranges")
        << true << none << mediumRange << -222;
    QTest::newRow("low voltage range of a model with one voltage range")
        << false << none << Call([](Source &s) {
               return s.setVoltageRange(KeywordBridge_LowHigh::LOW);
           })
        << -222;
    // The same setter refused with two codes: 102 with the load on and 104 while a program runs.
    QTest::newRow("current range with the load on") << false << loadOn << lowRange << 102;
    QTest::newRow("current range while a program runs") << false << running << lowRange << 104;
    QTest::newRow("load on is checked before the program")
        << false << Setup([](vek::LoadState &state) {
               state.setFlag(vek::LoadState::LoadOn, true);
               state.setProgramRunState(KeywordBridge_IdleWtgRun::WTG);
           })
        << lowRange << 102;
    QTest::newRow("function mode with the load on") << false << loadOn << Call([](Source &s) {
        return s.setFunctionMode(K::CR);
    }) << 102;
    QTest::newRow("function mode other than CC with sine on")
        << false << Setup([](vek::LoadState &state) {
               state.setFlag(vek::LoadState::Sine, true);
           })
        << Call([](Source &s) {
               return s.setFunctionMode(K::CR);
           })
        << -221;
    QTest::newRow("CV option in CV mode") << false << Setup([](vek::LoadState &state) {
        state.setFunctionMode(K::CV);
    }) << Call([](Source &s) {
        return s.setFunctionModeCvOption(true);
    }) << 106;
    QTest::newRow("CV option with external CV and the load on")
        << false << Setup([](vek::LoadState &state) {
               state.setFlag(vek::LoadState::VoltageExternal, true);
               state.setFlag(vek::LoadState::LoadOn, true);
           })
        << Call([](Source &s) {
               return s.setFunctionModeCvOption(true);
           })
        << 102;
    QTest::newRow("pulse in CP mode") << false << Setup([](vek::LoadState &state) {
        state.setFunctionMode(K::CP);
    }) << pulseOn << 106;
    // setPulseState(false) in CP mode returns 0 and sends nothing, because pulse is already off.
    // The unchanged state is therefore tested before the function mode.
    QTest::newRow("unchanged pulse state comes before the mode check")
        << false << Setup([](vek::LoadState &state) {
               state.setFunctionMode(K::CP);
           })
        << Call([](Source &s) {
               return s.setPulseState(false);
           })
        << 0;
    QTest::newRow("pulse with the output short") << false << shortOn << pulseOn << 103;
    QTest::newRow("pulse with external control") << false << Setup([](vek::LoadState &state) {
        state.setFlag(vek::LoadState::External, true);
    }) << pulseOn << 111;
    QTest::newRow("sine in CR mode") << false << Setup([](vek::LoadState &state) {
        state.setFunctionMode(K::CR);
    }) << sineOn << 106;
    QTest::newRow("sine with the output short") << false << shortOn << sineOn << 103;
    QTest::newRow("external control with the load on and the output short")
        << false << Setup([](vek::LoadState &state) {
               state.setFlag(vek::LoadState::LoadOn, true);
               state.setFlag(vek::LoadState::OutputShort, true);
           })
        << externalOn << 102;
    QTest::newRow("external control with the output short")
        << false << shortOn << externalOn << 103;
    QTest::newRow("external control with pulse on") << false << Setup([](vek::LoadState &state) {
        state.setFlag(vek::LoadState::Pulse, true);
    }) << externalOn << 105;
    QTest::newRow("external control with sine on") << false << Setup([](vek::LoadState &state) {
        state.setFlag(vek::LoadState::Sine, true);
    }) << externalOn << 113;
    QTest::newRow("external control while a program runs") << false << running << externalOn << 104;
    // Below, above and NaN all give -222. softStartTakesTheNextTableTime shows that 0.02 is still
    // accepted.
    QTest::newRow("soft start below the table") << false << none << softStart(-0.001) << -222;
    QTest::newRow("soft start above the table") << false << none << softStart(0.03) << -222;
    QTest::newRow("soft start not a number") << false << none << softStart(qQNaN()) << -222;
    QTest::newRow("soft start while a program runs") << false << running << softStart(0.001) << 104;
    QTest::newRow("ARB response of a model without the table")
        << true << none << Call([](Source &s) {
               return s.setArbResponse(0.001);
           })
        << -113;
    QTest::newRow("ARB response above the table") << false << none << Call([](Source &s) {
        return s.setArbResponse(0.1);
    }) << -222;
    QTest::newRow("voltage response with the load on") << false << loadOn << Call([](Source &s) {
        return s.setVoltageResponse(KeywordBridge_NormFast::FAST);
    }) << 102;
    QTest::newRow("remote sensing with the load on") << false << loadOn << Call([](Source &s) {
        return s.setRemoteSensing(true, vek::UpdateIfChanged);
    }) << 102;
    QTest::newRow("DIGITAL2 direction while a program runs")
        << false << running << Call([](Source &s) {
               return s.setDigital2Direction(KeywordBridge_InpOutp::OUTP, vek::UpdateIfChanged);
           })
        << 104;
    // An empty source set gives -224 even while a program runs, where any other source set gives
    // 104.
    QTest::newRow("no trigger source") << false << none << sources({}) << -224;
    QTest::newRow("no trigger source is checked before the program")
        << false << running << sources({}) << -224;
    // Immediate together with bus is refused with its own code, 204.
    QTest::newRow("immediate with bus")
        << false << none << sources(IoControl::ttsImmediate | IoControl::ttsBus) << 204;
    QTest::newRow("trigger sources while a program runs")
        << false << running << sources(IoControl::ttsBus) << 104;
    // Delays outside 0 to 100 s give -222; triggerDelayInMicroseconds accepts exactly 100.0.
    QTest::newRow("trigger delay above 100 s") << false << none << Call([](Source &s) {
        return s.setTriggerDelay(100.5);
    }) << -222;
    QTest::newRow("negative trigger delay") << false << none << Call([](Source &s) {
        return s.setTriggerDelay(-0.1);
    }) << -222;
}

// Every row must refuse without writing, signalling, or storing the delay, the trigger sources or
// the soft start time.
void tst_Source::refusalsSendNothing()
{
    QFETCH(bool, reduced);
    QFETCH(Setup, setup);
    QFETCH(Call, call);
    QFETCH(int, error);

    build(reduced);
    {
        // The setup runs while this EngineStep object exists; it is destroyed at the end of the
        // block, before the spies are attached.
        vek::EngineStep arrange;
        setup(m_engine.state);
    }
    QSignalSpy changes(m_source.get(), &Source::operationModeChanged);
    QSignalSpy ranges(m_source.get(), &Source::currRangeChanged);
    QSignalSpy externals(m_source.get(), &Source::externalChanged);
    // Snapshots taken before the call, so a refusal that stored a value without sending it still
    // fails the checks below.
    const quint32 delay = m_engine.state.triggerDelay();
    const auto sources = m_engine.state.triggerSources();
    const double softStart = m_engine.state.tableTime(vek::LoadState::SoftStart);

    // The column holds an int, so the returned SCPIERR_T is converted for the comparison.
    QCOMPARE(int(call(*m_source)), error);

    const QList<PowerBoard::LogEntry> log = writesSinceClear();
    QVERIFY2(log.isEmpty(), qPrintable(describe(log)));
    QVERIFY(changes.isEmpty());
    QVERIFY(ranges.isEmpty());
    QVERIFY(externals.isEmpty());
    QCOMPARE(m_engine.state.triggerDelay(), delay);
    QCOMPARE(m_engine.state.triggerSources(), sources);
    QCOMPARE(m_engine.state.tableTime(vek::LoadState::SoftStart), softStart);
}

// Each row gives the setter under test, a store made by another step while the setter waits, the
// code that store must cause, and a check that the setter's own value was not stored. For example,
// CV mode while sine goes on gives -221, the same code as the refusal row with sine already on,
// and the mode stays CC.
void tst_Source::interlockedSetterSeesAStoreMadeWhileItWaits_data()
{
    using K = KeywordBridge_CcCrCvCpArb;
    QTest::addColumn<Call>("call");
    QTest::addColumn<Setup>("store");
    QTest::addColumn<int>("error");
    QTest::addColumn<Setup>("check");

    QTest::newRow("sine on while the mode becomes CV") << Call([](Source &s) {
        return s.setSineState(true);
    }) << Setup([](vek::LoadState &state) {
        state.setFunctionMode(K::CV);
    }) << 106 << Setup([](vek::LoadState &state) {
        QVERIFY(!state.flag(vek::LoadState::Sine));
    });
    QTest::newRow("CV mode while sine goes on") << Call([](Source &s) {
        return s.setFunctionMode(K::CV);
    }) << Setup([](vek::LoadState &state) {
        state.setFlag(vek::LoadState::Sine, true);
    }) << -221 << Setup([](vek::LoadState &state) {
        QCOMPARE(state.functionMode(), K::CC);
    });
    QTest::newRow("CV option while the mode becomes CP") << Call([](Source &s) {
        return s.setFunctionModeCvOption(true);
    }) << Setup([](vek::LoadState &state) {
        state.setFunctionMode(K::CP);
    }) << 106 << Setup([](vek::LoadState &state) {
        QVERIFY(!state.flag(vek::LoadState::CvOption));
    });
    QTest::newRow("pulse on while external control goes on") << Call([](Source &s) {
        return s.setPulseState(true);
    }) << Setup([](vek::LoadState &state) {
        state.setFlag(vek::LoadState::External, true);
    }) << 111 << Setup([](vek::LoadState &state) {
        QVERIFY(!state.flag(vek::LoadState::Pulse));
    });
    QTest::newRow("external control while pulse goes on") << Call([](Source &s) {
        return s.setExternal(true);
    }) << Setup([](vek::LoadState &state) {
        state.setFlag(vek::LoadState::Pulse, true);
    }) << 105 << Setup([](vek::LoadState &state) {
        QVERIFY(!state.flag(vek::LoadState::External));
    });
    QTest::newRow("current range while the load goes on") << Call([](Source &s) {
        return s.setCurrentRange(KeywordBridge_LowMedHigh::LOW, vek::UpdateIfChanged);
    }) << Setup([](vek::LoadState &state) {
        state.setFlag(vek::LoadState::LoadOn, true);
    }) << 102 << Setup([](vek::LoadState &state) {
        // HIGH is the power-on range, as sameRangeWithAlwaysIsAppliedAgain shows by sending
        // nothing for it.
        QCOMPARE(state.selectedCurrentRange(), KeywordBridge_LowMedHigh::HIGH);
    });
    QTest::newRow("CV response while a program starts") << Call([](Source &s) {
        return s.setVoltageResponse(KeywordBridge_NormFast::FAST);
    }) << Setup([](vek::LoadState &state) {
        state.setProgramRunState(KeywordBridge_IdleWtgRun::RUN);
    }) << 104 << Setup([](vek::LoadState &state) {
        QCOMPARE(state.response(vek::LoadState::VoltageResponse), KeywordBridge_NormFast::NORM);
    });
    QTest::newRow("external CV control while the load goes on") << Call([](Source &s) {
        return s.setVoltageExternal(true);
    }) << Setup([](vek::LoadState &state) {
        state.setFlag(vek::LoadState::LoadOn, true);
    }) << 102 << Setup([](vek::LoadState &state) {
        QVERIFY(!state.flag(vek::LoadState::VoltageExternal));
    });
    QTest::newRow("added external control while a program starts") << Call([](Source &s) {
        return s.setCurrentAddExternal(true);
    }) << Setup([](vek::LoadState &state) {
        state.setProgramRunState(KeywordBridge_IdleWtgRun::RUN);
    }) << 104 << Setup([](vek::LoadState &state) {
        QVERIFY(!state.flag(vek::LoadState::CurrentAddExternal));
    });
    QTest::newRow("soft start while the load goes on") << Call([](Source &s) {
        return s.setCurrentSSTime(0.5);
    }) << Setup([](vek::LoadState &state) {
        state.setFlag(vek::LoadState::LoadOn, true);
    }) << 102 << Setup([](vek::LoadState &state) {
        // 0.0 is the power-on soft start time, so the 0.5 s request left no trace.
        QCOMPARE(state.tableTime(vek::LoadState::SoftStart), 0.0);
    });
}

// The panel and the parser call setters at once. Here the other setter's store is made under
// the engine lock while the setter under test, in its own thread, is on its way: it must see
// the store and refuse, rather than pass its checks first and store after.
void tst_Source::interlockedSetterSeesAStoreMadeWhileItWaits()
{
    QFETCH(Call, call);
    QFETCH(Setup, store);
    QFETCH(int, error);
    QFETCH(Setup, check);
    build();

    // tid stays 0 until the thread runs. result starts at 1, which no row expects, so a call that
    // never returned cannot pass.
    std::atomic<long> tid { 0 };
    std::atomic<int> result { 1 };
    std::unique_ptr<QThread> thread(QThread::create([&] {
        tid = currentThreadId();
        result = call(*m_source);
    }));
    {
        // The lock is taken before the thread starts, so the setter cannot pass it until the block
        // ends, and the store is made while the setter is held.
        vek::EngineLocker lock(&vek::engineMutex());
        thread->start();
        // Held off until the other step ends: blocked in its wait for the engine lock (a
        // futex: nothing else holds it up here).
        QTRY_VERIFY_WITH_TIMEOUT(tid != 0 && blockedCall(tid).value(0) == "202", 30000);
        // Confirms the call had not finished before the store; otherwise the row would not test
        // the interlock.
        QVERIFY(!thread->isFinished());
        store(m_engine.state);
    }
    // Leaving the block released the lock; the setter then goes on and must refuse.
    QVERIFY(thread->wait(5000));
    QCOMPARE(result.load(), error);
    check(m_engine.state);
}

void tst_Source::highRangeTakesTheExternalRangeBits()
{
    build();
    // The first call moves from HIGH to LOW and puts 0x100 into the 0x300 bits of the mode word.
    QCOMPARE(m_source->setCurrentRange(KeywordBridge_LowMedHigh::LOW, vek::UpdateIfChanged),
        SCPIERR_T(0));
    QCOMPARE(m_engine.modeWord() & 0x300, 0x100u);

    // The range input reports medium: high follows it.
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        // The range input is changed under the engine lock, as the other direct state changes here
        // are.
        m_engine.state.setExtCurrentIoRange(0x200);
    }
    QSignalSpy ranges(m_source.get(), &Source::currRangeChanged);
    // Cleared after the LOW call, so the log holds only the HIGH call's writes.
    QVERIFY(m_engine.board->clearLog());
    QCOMPARE(m_source->setCurrentRange(KeywordBridge_LowMedHigh::HIGH, vek::UpdateIfChanged),
        SCPIERR_T(0));
    // With HIGH selected, the 0x300 bits take the 0x200 given to the range input rather than a
    // fixed value for HIGH.
    QCOMPARE(m_engine.modeWord() & 0x300, 0x200u);
    const QList<PowerBoard::LogEntry> log = m_engine.board->log();
    QCOMPARE(
        writesTo(log, ProgramGroupAddress, 1), QList<quint32>({ 0x4000000 })); // integral reset
    QCOMPARE(ranges.size(), 1);
    // The signal carries the range in effect first, MED here, and the selected range second, HIGH.
    QCOMPARE(ranges.at(0).at(0).value<vek::SourceCurrentRange>(), KeywordBridge_LowMedHigh::MED);
    QCOMPARE(ranges.at(0).at(1).value<vek::SourceCurrentRange>(), KeywordBridge_LowMedHigh::HIGH);
    QCOMPARE(m_engine.state.selectedCurrentRange(), KeywordBridge_LowMedHigh::HIGH);
    QCOMPARE(m_engine.state.currentRange(), KeywordBridge_LowMedHigh::MED);
    QCOMPARE(m_engine.state.powerRange(), 4);
}

void tst_Source::sameRangeWithAlwaysIsAppliedAgain()
{
    build();
    QSignalSpy ranges(m_source.get(), &Source::currRangeChanged);
    // HIGH is already selected at power-on, so UpdateIfChanged sends nothing and emits nothing.
    QCOMPARE(m_source->setCurrentRange(KeywordBridge_LowMedHigh::HIGH, vek::UpdateIfChanged),
        SCPIERR_T(0));
    QVERIFY(writesSinceClear().isEmpty());
    QCOMPARE(ranges.size(), 0);

    // UpdateAlways applies the same range again: one integral reset write and one signal.
    QCOMPARE(
        m_source->setCurrentRange(KeywordBridge_LowMedHigh::HIGH, vek::UpdateAlways), SCPIERR_T(0));
    QCOMPARE(writesTo(writesSinceClear(), ProgramGroupAddress, 1), QList<quint32>({ 0x4000000 }));
    QCOMPARE(ranges.size(), 1);
}

void tst_Source::softStartTakesTheNextTableTime()
{
    build();
    // 0.0003 s is not a table time, and the next one up, 0.0005 s, is stored rather than the
    // nearest.
    QCOMPARE(m_source->setCurrentSSTime(0.0003), SCPIERR_T(0));
    QCOMPARE(m_engine.state.tableTime(vek::LoadState::SoftStart), 0.0005);
    // Bits 16-19 carry the code; bit 15 is the link's own companion of bit 19.
    QCOMPARE(m_engine.modeWord() & 0xF0000, 0xA0000u);

    // The time taken counts as unchanged.
    QVERIFY(m_engine.board->clearLog());
    // Repeating the stored table time writes nothing.
    QCOMPARE(m_source->setCurrentSSTime(0.0005), SCPIERR_T(0));
    QVERIFY(writesSinceClear().isEmpty());
    // The last table time is still inside.
    QCOMPARE(m_source->setCurrentSSTime(0.02), SCPIERR_T(0));
    QCOMPARE(m_engine.modeWord() & 0xF0000, 0xF0000u);
}

void tst_Source::triggerDelayInMicroseconds_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("error");
    QTest::addColumn<quint32>("us");

    // 1.2345678 s is 1234567.8 µs, rounded to 1234568; 0.0000004 s is 0.4 µs, rounded to 0.
    QTest::newRow("rounded half up") << 1.2345678 << 0 << 1234568u;
    QTest::newRow("below half a microsecond") << 0.0000004 << 0 << 0u;
    QTest::newRow("upper limit") << 100.0 << 0 << 100000000u;
    QTest::newRow("zero") << 0.0 << 0 << 0u;
    // The refused value leaves the 7 µs stored by the test before the call.
    QTest::newRow("above the limit keeps the delay") << 100.5 << -222 << 7u;
}

void tst_Source::triggerDelayInMicroseconds()
{
    QFETCH(double, seconds);
    QFETCH(int, error);
    QFETCH(quint32, us);

    build();
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        // A nonzero starting delay lets the refused row show that the old value is kept.
        m_engine.state.setTriggerDelay(7);
    }
    QCOMPARE(int(m_source->setTriggerDelay(seconds)), error);
    QCOMPARE(m_engine.state.triggerDelay(), us);
    QVERIFY(writesSinceClear().isEmpty()); // sent at the next program start
}

void tst_Source::functionModeWithPulseRunsOnTheCcLoop()
{
    build();
    // Pulse is switched on in CC mode before the mode changes.
    QCOMPARE(m_source->setPulseState(true), SCPIERR_T(0));
    QSignalSpy modes(m_source.get(), &Source::operationModeChanged);
    // With pulse on, CV is accepted: the state records CV, while the low four bits of the mode
    // word hold 0x1. One operationModeChanged is emitted.
    QCOMPARE(m_source->setFunctionMode(KeywordBridge_CcCrCvCpArb::CV), SCPIERR_T(0));
    QCOMPARE(m_engine.modeWord() & 0xF, 0x1u);
    QCOMPARE(m_engine.state.functionMode(), KeywordBridge_CcCrCvCpArb::CV);
    QCOMPARE(modes.size(), 1);
    // The transient restarts as pulse through the command register.
    QCOMPARE(writesTo(m_engine.board->log(), CommandAddress).value(0) & 0xFF, 0x20u);

    // Sine switches pulse off, and only CC may then be chosen.
    QCOMPARE(m_source->setFunctionMode(KeywordBridge_CcCrCvCpArb::CC), SCPIERR_T(0));
    QCOMPARE(m_source->setSineState(true), SCPIERR_T(0));
    QVERIFY(!m_engine.state.flag(vek::LoadState::Pulse));
    // After sine turned pulse off, CV is refused with -221.
    QCOMPARE(m_source->setFunctionMode(KeywordBridge_CcCrCvCpArb::CV), SCPIERR_T(-221));
}

void tst_Source::initializeAnnouncesAndConnectsTheInputs()
{
    build();
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        // State set before the second source exists, so its initialize() reports these values.
        m_engine.state.setExtCurrentIoRange(0x100);
        m_engine.state.setVoltageRange(KeywordBridge_LowHigh::LOW);
    }
    // A second source, as the engine root builds two: initialize() runs once events do.
    Source other(m_engine.state,
        m_engine.writer.get(),
        m_engine.info.get(),
        m_engine.status.get(),
        &m_engine.config);
    QSignalSpy modes(&other, &Source::operationModeChanged);
    QSignalSpy ranges(&other, &Source::currRangeChanged);
    QSignalSpy voltRanges(&other, &Source::voltRangeChanged);
    QSignalSpy outputs(&other, &Source::outputUiChanged);
    // QTRY_ processes events, which lets the queued initialize() of the second source run.
    QTRY_COMPARE_WITH_TIMEOUT(modes.size(), 1, 30000);
    QCOMPARE(modes.at(0).at(0).value<vek::SourceMode>(), KeywordBridge_CcCrCvCpArb::CC);
    QCOMPARE(ranges.size(), 1);
    QCOMPARE(ranges.at(0).at(0).value<vek::SourceCurrentRange>(), KeywordBridge_LowMedHigh::LOW);
    // Both the range in effect and the selected range are LOW, as the 0x100 range input and the
    // LOW voltage range set above give powerRange 0.
    QCOMPARE(ranges.at(0).at(1).value<vek::SourceCurrentRange>(), KeywordBridge_LowMedHigh::LOW);
    QCOMPARE(voltRanges.size(), 1);
    QCOMPARE(m_engine.state.powerRange(), 0);

    // The status change reaches the second source through the connections its initialize() made,
    // updates the flags and emits outputUiChanged once.
    m_engine.status->onStatusChange(0x00200001, IoControl::TranStateSteady); // load on, CC
    QCOMPARE(outputs.size(), 1);
    QVERIFY(m_engine.state.flag(vek::LoadState::LoadOn));
    QVERIFY(!m_engine.state.flag(vek::LoadState::ExtLoad)); // bit 23 clear
    // The load just went on through the status path, so this range change is refused with 102.
    QCOMPARE(
        other.setCurrentRange(KeywordBridge_LowMedHigh::MED, vek::UpdateIfChanged), SCPIERR_T(102));

    // A second initialize() does not double the connections.
    other.initialize();
    // A count of 2 rather than 3 shows one connection after the second initialize().
    m_engine.status->onStatusChange(0x00800010, IoControl::TranStateSteady);
    QCOMPARE(outputs.size(), 2);
    QVERIFY(!m_engine.state.flag(vek::LoadState::LoadOn));
    QVERIFY(m_engine.state.flag(vek::LoadState::ExtLoad));
}

void tst_Source::clearProtectionRearmsTheWatchdogOnce()
{
    build();
    int rearmed = 0;
    // The lambda keeps a reference to this local. init empties the callback before the next test
    // runs.
    Source::setWatchdogRecovery([&rearmed] {
        ++rearmed;
    });

    QCOMPARE(m_source->setWatchdogProtection(), SCPIERR_T(0));
    QVERIFY(m_engine.state.flag(vek::LoadState::WatchdogTripped));
    // One alarm write, 0x10000000, marks the watchdog trip.
    QCOMPARE(writesTo(writesSinceClear(), AlarmAddress), QList<quint32>({ 0x10000000 }));

    QVERIFY(m_engine.board->clearLog());
    // The second clearProtection finds no trip left, so the callback runs only once in total.
    QCOMPARE(m_source->clearProtection(), SCPIERR_T(0));
    QCOMPARE(m_source->clearProtection(), SCPIERR_T(0));
    QCOMPARE(rearmed, 1);
    QVERIFY(!m_engine.state.flag(vek::LoadState::WatchdogTripped));
    // Clearing writes 0x20000000 to the alarm address as its first alarm write.
    QCOMPARE(writesTo(writesSinceClear(), AlarmAddress).value(0), 0x20000000u);

    // The AC-fail alarm is the same alarm without a watchdog trip to recover from.
    QCOMPARE(m_source->setAcFailProtection(), SCPIERR_T(0));
    // Clearing after the AC-fail alarm leaves the count at 1: no watchdog recovery is run for it.
    QCOMPARE(m_source->clearProtection(), SCPIERR_T(0));
    QCOMPARE(rearmed, 1);
}

void tst_Source::requestHandShakeAcrossThreads_data()
{
    // queued answers from a slot run in the GUI thread, at once answers inside the callback before
    // runRequest waits, and never leaves the wait to the parser's shut-down, which gives -200.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    QTest::newRow("answered by a slot in the GUI thread") << "queued" << 304;
    QTest::newRow("answered before the wait begins") << "at once" << 305;
    QTest::newRow("never answered, ended by the shut-down") << "never" << -200;
}

void tst_Source::requestHandShakeAcrossThreads()
{
    QFETCH(QString, answer);
    QFETCH(int, result);
    build();
    Source *source = m_source.get();
    // got starts at 1, which no row expects. asked is set once the callback has run.
    std::atomic<int> got { 1 };
    std::atomic<bool> asked { false };
    std::atomic<long> tid { 0 };
    std::unique_ptr<QThread> handler(QThread::create([&] {
        tid = currentThreadId();
        // As a remote handler does.
        got = source->runRequest([&] {
            if (answer == "queued") {
                // Queued to the source's thread, so the answer arrives only while the main thread
                // processes events in the QTRY below.
                QMetaObject::invokeMethod(
                    source,
                    [source] {
                        source->finishRequest(304);
                    },
                    Qt::QueuedConnection);
            } else if (answer == "at once") {
                // An answer given before the wait begins must still be returned, 305 here.
                source->finishRequest(305);
            }
            asked = true;
        });
    }));
    handler->start();
    if (answer == "never") {
        // As the parser's shut-down does: a wait begun after one call is ended by the next.
        QTRY_VERIFY_WITH_TIMEOUT(asked.load(), 30000);
        // Waiting for the answer (a futex: nothing else holds the handler up here).
        QTRY_VERIFY_WITH_TIMEOUT(tid != 0 && blockedCall(tid).value(0) == "202", 30000);
        QVERIFY(!handler->isFinished());
        // Interrupted repeatedly every 10 ms until the handler ends, since one interrupt may come
        // before the wait begins.
        while (!handler->wait(10))
            zo4882::ZO4882Parser::shutdownStop().interrupt();
    }
    // Also spins the event loop that runs the queued answer.
    QTRY_COMPARE_WITH_TIMEOUT(got.load(), result, 30000);
    QVERIFY(handler->wait(5000));
}

// QTEST_MAIN creates the application object whose event loop the queued calls and the second
// source's initialize() need.
QTEST_MAIN(tst_Source)
#include "tst_Source.moc"
