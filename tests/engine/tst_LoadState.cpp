#include "engine/LoadState.h"

#include <QProcess>
#include <QtTest>

#include <functional>
#include <map>
#include <string>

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

// Setters called without the engine mutex, each in a child process (the checker ends it).
const std::map<std::string, std::function<void(LoadState &)>> &unlockedWrites()
{
    static const std::map<std::string, std::function<void(LoadState &)>> writes = {
        { "flag",
            [](LoadState &s) {
                s.setFlag(LoadState::LoadOn, true);
            } },
        { "run state",
            [](LoadState &s) {
                s.setProgramRunState(KeywordBridge_IdleWtgRun::RUN);
            } },
        { "modulation",
            [](LoadState &s) {
                s.setModulation(LoadState::Pulse, true);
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
    const LoadState::Flag first = pulseFirst ? LoadState::Pulse : LoadState::Sine;
    const LoadState::Flag second = pulseFirst ? LoadState::Sine : LoadState::Pulse;
    LoadState s;
    const vek::EngineLocker engine(&vek::engineMutex());
    s.setModulation(first, true);
    QVERIFY(s.flag(first) && !s.flag(second));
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
    if (!platform::OtherThreadWait::checking())
        QSKIP("built without the lock checker");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VEK_UNLOCKED_WRITE"), name);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(30000));
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    const QString message = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(message.contains(setter + QStringLiteral(" without holding engine mutex")),
        qPrintable(message));
}

int main(int argc, char **argv)
{
    const QByteArray write = qgetenv("VEK_UNLOCKED_WRITE");
    if (!write.isEmpty()) {
        const auto it = unlockedWrites().find(write.toStdString());
        if (it == unlockedWrites().end())
            return 3;
        LoadState state;
        it->second(state);
        return 0; // not caught: the parent sees a clean exit and fails
    }
    QCoreApplication app(argc, argv);
    tst_LoadState test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LoadState.moc"
