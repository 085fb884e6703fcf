/*
 * Tests LoadState: its power-on values, reset, that two instances keep separate state, that the
 * Pulse and Sine modulations exclude each other, and that a setter called without the engine mutex
 * ends the process. The setters in disturb and the modulation test run under the engine mutex.
 * main first offers the process to childcase::runNamed with the table of unlocked writes. A child
 * started for one of those cases returns its result there, and only the parent process runs the Qt
 * test class.
 */
#include "engine/LoadState.h"
#include "tests/support/ChildCase.h"

#include <QtTest>

using vek::LoadState;

class tst_LoadState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resetRestoresPowerOnAndStatesAreApart();
    void modulationsExcludeEachOther_data();
    void modulationsExcludeEachOther();
    void writeWithoutTheEngineLockEndsTheProcess_data();
    void writeWithoutTheEngineLockEndsTheProcess();
};

namespace {

// Key shared by runNamed in main and endsTheProcess in the test, so the child runs the case the
// parent asked for.
constexpr const char *UnlockedWrite = "VEK_UNLOCKED_WRITE";

// Setters called without the engine mutex, each in a child process (the checker ends it).
const childcase::Cases &unlockedWrites()
{
    // Each name here must equal a "name" value in writeWithoutTheEngineLockEndsTheProcess_data,
    // which passes it to endsTheProcess to pick the case.
    static const childcase::Cases writes = {
        { "flag",
            [] {
                LoadState().setFlag(LoadState::LoadOn, true);
            } },
        { "run state",
            [] {
                LoadState().setProgramRunState(KeywordBridge_IdleWtgRun::RUN);
            } },
        { "modulation",
            [] {
                LoadState().setModulation(LoadState::Pulse, true);
            } },
    };
    return writes;
}

// Every field away from its power-on value, as setters leave it: under the engine mutex.
void disturb(LoadState &s)
{
    const vek::EngineLocker engine(&vek::engineMutex());
    for (int f = 0; f < LoadState::FlagCount; ++f)
        s.setFlag(LoadState::Flag(f), f != LoadState::ExtLoad);
    s.setFunctionMode(KeywordBridge_CcCrCvCpArb::CP);
    s.setSelectedCurrentRange(KeywordBridge_LowMedHigh::LOW);
    s.setVoltageRange(KeywordBridge_LowHigh::LOW);
    s.setExtCurrentIoRange(0x200);
    s.setTableTime(LoadState::SoftStart, 0.5);
    s.setTableTime(LoadState::ArbResponse, 0.25);
    s.setResponse(LoadState::VoltageResponse, KeywordBridge_NormFast::FAST);
    s.setResponse(LoadState::ConductanceResponse, KeywordBridge_NormFast::FAST);
    s.setTriggerDelay(7);
    s.setTriggerSources(ioc::IoControl::ttsBus);
    s.setIoTriggerSources(ioc::IoControl::ttsDigital2);
    s.setProgramRunState(KeywordBridge_IdleWtgRun::RUN);
    s.setPendingSwitchOn(2);
}

// Power-on state as verified here: only ExtLoad set, CC mode, HIGH current range, power range 5,
// zero times and delay, NORM responses, immediate triggers, no run and no pending switch-on.
void verifyPowerOn(const LoadState &s)
{
    for (int f = 0; f < LoadState::FlagCount; ++f)
        QCOMPARE(s.flag(LoadState::Flag(f)), f == LoadState::ExtLoad);
    QCOMPARE(s.functionMode(), KeywordBridge_CcCrCvCpArb::CC);
    QCOMPARE(s.currentRange(), KeywordBridge_LowMedHigh::HIGH);
    QCOMPARE(s.powerRange(), 5);
    QCOMPARE(s.extCurrentIoRange(), 0u);
    QCOMPARE(s.tableTime(LoadState::SoftStart), 0.0);
    QCOMPARE(s.tableTime(LoadState::ArbResponse), 0.0);
    QCOMPARE(s.response(LoadState::VoltageResponse), KeywordBridge_NormFast::NORM);
    QCOMPARE(s.response(LoadState::ConductanceResponse), KeywordBridge_NormFast::NORM);
    QCOMPARE(s.triggerDelay(), 0u);
    QCOMPARE(s.triggerSources(), vek::TrigTransientSources(ioc::IoControl::ttsImmediate));
    QCOMPARE(s.ioTriggerSources(), vek::TrigTransientSources(ioc::IoControl::ttsImmediate));
    QVERIFY(!s.programRunning());
    QVERIFY(!s.switchOnPending());
}

} // namespace

// Two engines (or an engine and a test's own objects) never see each other's state.
void tst_LoadState::resetRestoresPowerOnAndStatesAreApart()
{
    LoadState one;
    LoadState other;
    verifyPowerOn(one);
    disturb(one);
    verifyPowerOn(other);
    // Shows that disturb did reach one, so the passing check of other above means the two states
    // are apart rather than that the setters had no effect.
    QCOMPARE(one.currentRange(), KeywordBridge_LowMedHigh::LOW);
    QCOMPARE(one.ioTriggerSources(), vek::TrigTransientSources(ioc::IoControl::ttsDigital2));
    one.reset();
    verifyPowerOn(one);
}

void tst_LoadState::modulationsExcludeEachOther_data()
{
    QTest::addColumn<bool>("pulseFirst");
    QTest::newRow("pulse, then sine") << true;
    QTest::newRow("sine, then pulse") << false;
}

void tst_LoadState::modulationsExcludeEachOther()
{
    QFETCH(bool, pulseFirst);
    // Both orders run, so the exclusion is checked in each direction.
    const LoadState::Flag first = pulseFirst ? LoadState::Pulse : LoadState::Sine;
    const LoadState::Flag second = pulseFirst ? LoadState::Sine : LoadState::Pulse;
    LoadState s;
    // Held for the whole test, since every setModulation call writes state the lock checker
    // guards.
    const vek::EngineLocker engine(&vek::engineMutex());
    s.setModulation(first, true);
    QVERIFY(s.flag(first) && !s.flag(second));
    // Switching the second on must clear the first.
    s.setModulation(second, true);
    QVERIFY(!s.flag(first) && s.flag(second));
    // Switching one off leaves the other as it is.
    s.setModulation(first, false);
    QVERIFY(s.flag(second));
    s.setModulation(second, false);
    QVERIFY(!s.flag(first) && !s.flag(second));
}

void tst_LoadState::writeWithoutTheEngineLockEndsTheProcess_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("setter");
    QTest::newRow("flag") << "flag"
                          << "LoadState::setFlag";
    QTest::newRow("run state") << "run state"
                               << "LoadState::setProgramRunState";
    QTest::newRow("modulation") << "modulation"
                                << "LoadState::setModulation";
}

// Every field is written under the engine mutex: a setter called without it ends the process
// (the test builds' checker), naming the setter and the mutex.
void tst_LoadState::writeWithoutTheEngineLockEndsTheProcess()
{
    QFETCH(QString, name);
    QFETCH(QString, setter);
    // Without the checker an unlocked write would not end the child, so the case cannot be
    // observed.
    if (!platform::OtherThreadWait::checking())
        QSKIP("built without the lock checker");
    QString message;
    // The child's output is gathered into message and is shown on failure.
    QVERIFY2(childcase::endsTheProcess(UnlockedWrite, name, &message), qPrintable(message));
    // The checker's message must name the setter from the data row.
    QVERIFY2(message.contains(setter + QStringLiteral(" without holding engine mutex")),
        qPrintable(message));
}

int main(int argc, char **argv)
{
    // A child started for a case gets zero or more back and exits with that value; a negative
    // value means an ordinary test run.
    const int child = childcase::runNamed(UnlockedWrite, unlockedWrites());
    if (child >= 0)
        return child;
    // Created only in the parent, after the check for a child case.
    QCoreApplication app(argc, argv);
    tst_LoadState test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LoadState.moc"
