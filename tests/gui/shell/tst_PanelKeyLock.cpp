#include "gui/shell/PanelKeyRules.h"
#include "gui/shell/zoKeylock.h"

#include <QState>
#include <QtTest>

#include <functional>
#include <memory>

using State = zoKeylock::State;
using PanelKeyRules::Shortcut;

Q_DECLARE_METATYPE(zoKeylock::State)
Q_DECLARE_METATYPE(PanelKeyRules::Shortcut)

namespace {

// One request on the key lock, by name: "lock", "unlock", "alarm", "alarm off", "remote",
// "local", "level".
void apply(zoKeylock &lock, const QString &request)
{
    static const QHash<QString, std::function<void(zoKeylock &)>> requests {
        { "lock",
            [](zoKeylock &k) {
                k.setKeyLock(true);
            } },
        { "unlock",
            [](zoKeylock &k) {
                k.clearKeyLock();
            } },
        { "alarm",
            [](zoKeylock &k) {
                k.setAlarmKeyLock(true);
            } },
        { "alarm off",
            [](zoKeylock &k) {
                k.clearAlarmKeyLock();
            } },
        { "remote",
            [](zoKeylock &k) {
                k.setRemoteKeyLock(true);
            } },
        { "local",
            [](zoKeylock &k) {
                k.clearRemoteKeyLock();
            } },
        { "level",
            [](zoKeylock &k) {
                Q_EMIT k.keyLockLevelChanged();
            } },
    };
    requests.value(request)(lock);
}

} // namespace

// The key lock's state machine and the rules of the panel keys' filter.
class tst_PanelKeyLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transitions_data();
    void transitions();
    void levelChangeReentersLockedOnly();
    void lockRequestedBeforeTheMachineRuns();
    void keyPresses_data();
    void keyPresses();
    void shortcuts_data();
    void shortcuts();
};

void tst_PanelKeyLock::transitions_data()
{
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<State>("state");

    QTest::newRow("free at start") << QStringList() << State::Unlocked;
    QTest::newRow("lock") << QStringList { "lock" } << State::Locked;
    QTest::newRow("lock and unlock") << QStringList { "lock", "unlock" } << State::Unlocked;
    QTest::newRow("alarm over the lock") << QStringList { "lock", "alarm" } << State::Alarm;
    QTest::newRow("lock while alarm stays alarm")
        << QStringList { "alarm", "lock" } << State::Alarm;
    QTest::newRow("alarm cleared returns to the lock")
        << QStringList { "lock", "alarm", "alarm off" } << State::Locked;
    QTest::newRow("alarm cleared unlocked")
        << QStringList { "alarm", "alarm off" } << State::Unlocked;
    QTest::newRow("remote over everything")
        << QStringList { "lock", "alarm", "remote" } << State::Remote;
    QTest::newRow("alarm while remote stays remote")
        << QStringList { "remote", "alarm", "lock" } << State::Remote;
    QTest::newRow("local back to the alarm")
        << QStringList { "lock", "remote", "alarm", "local" } << State::Alarm;
    QTest::newRow("local back to the lock")
        << QStringList { "lock", "remote", "local" } << State::Locked;
    QTest::newRow("local back to free") << QStringList { "remote", "local" } << State::Unlocked;
    QTest::newRow("level change leaves free keys free")
        << QStringList { "level" } << State::Unlocked;
}

void tst_PanelKeyLock::transitions()
{
    QFETCH(QStringList, requests);
    QFETCH(State, state);

    zoKeylock lock;
    QTRY_COMPARE_WITH_TIMEOUT(lock.state(), State::Unlocked, 10000);
    for (const QString &request : requests) {
        apply(lock, request);
        // Signal transitions act when the machine's events are processed.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(lock.state(), state, 10000);
}

// The level refresh re-enters locked (a second indication); in the alarm state it does nothing.
void tst_PanelKeyLock::levelChangeReentersLockedOnly()
{
    zoKeylock lock;
    int lockedEntries = 0;
    int alarmEntries = 0;
    connect(lock.stateLocked(), &QState::entered, this, [&] {
        ++lockedEntries;
    });
    connect(lock.stateAlarm(), &QState::entered, this, [&] {
        ++alarmEntries;
    });
    QTRY_COMPARE_WITH_TIMEOUT(lock.state(), State::Unlocked, 10000);
    lock.setKeyLock(true);
    QTRY_COMPARE_WITH_TIMEOUT(lockedEntries, 1, 10000);
    lock.setLevel(2);
    Q_EMIT lock.keyLockLevelChanged();
    QTRY_COMPARE_WITH_TIMEOUT(lockedEntries, 2, 10000);
    lock.setAlarmKeyLock(true);
    QTRY_COMPARE_WITH_TIMEOUT(alarmEntries, 1, 10000);
    Q_EMIT lock.keyLockLevelChanged();
    lock.clearAlarmKeyLock();
    QTRY_COMPARE_WITH_TIMEOUT(lockedEntries, 3, 10000);
    QCOMPARE(alarmEntries, 1);
    QCOMPARE(lock.state(), State::Locked);
}

// The stored lock is asked for while the machine has not entered its first state: the keys
// are free once (the start's indication), then locked.
void tst_PanelKeyLock::lockRequestedBeforeTheMachineRuns()
{
    zoKeylock lock;
    int unlockedEntries = 0;
    connect(lock.stateUnlocked(), &QState::entered, this, [&] {
        ++unlockedEntries;
    });
    lock.setLevel(1);
    Q_EMIT lock.keyLockLevelChanged();
    lock.setKeyLock(true);
    QCOMPARE(lock.state(), State::Init);
    QTRY_COMPARE_WITH_TIMEOUT(lock.state(), State::Locked, 10000);
    QCOMPARE(unlockedEntries, 1);
    QCOMPARE(lock.level(), 1);
}

void tst_PanelKeyLock::keyPresses_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<bool>("passes");

    const QString none;
    QTest::newRow("free: any key") << State::Unlocked << 3 << int(Qt::Key_F6) << none << true;
    QTest::newRow("init: any key") << State::Init << 3 << int(Qt::Key_Up) << none << true;
    QTest::newRow("alarm: any key") << State::Alarm << 1 << int(Qt::Key_Up) << none << true;
    QTest::newRow("remote: Return") << State::Remote << 1 << int(Qt::Key_Return) << none << false;
    QTest::newRow("remote: Escape") << State::Remote << 1 << int(Qt::Key_Escape) << none << false;
    QTest::newRow("level 1: Return") << State::Locked << 1 << int(Qt::Key_Return) << none << true;
    QTest::newRow("level 1: Left") << State::Locked << 1 << int(Qt::Key_Left) << none << true;
    QTest::newRow("level 1: Right") << State::Locked << 1 << int(Qt::Key_Right) << none << true;
    QTest::newRow("level 1: Up elsewhere")
        << State::Locked << 1 << int(Qt::Key_Up) << "level" << false;
    QTest::newRow("level 1: Up in file") << State::Locked << 1 << int(Qt::Key_Up) << "file" << true;
    QTest::newRow("level 1: Down in data")
        << State::Locked << 1 << int(Qt::Key_Down) << "data" << true;
    QTest::newRow("level 1: Escape") << State::Locked << 1 << int(Qt::Key_Escape) << none << false;
    QTest::newRow("level 1: digit") << State::Locked << 1 << int(Qt::Key_1) << "file" << false;
    for (int level : { 2, 3 }) {
        QTest::addRow("level %d: Return", level)
            << State::Locked << level << int(Qt::Key_Return) << none << true;
        QTest::addRow("level %d: Left", level)
            << State::Locked << level << int(Qt::Key_Left) << none << false;
        QTest::addRow("level %d: Down in file", level)
            << State::Locked << level << int(Qt::Key_Down) << "file" << false;
    }
}

void tst_PanelKeyLock::keyPresses()
{
    QFETCH(State, state);
    QFETCH(int, level);
    QFETCH(int, key);
    QFETCH(QString, receiver);
    QFETCH(bool, passes);

    QCOMPARE(PanelKeyRules::keyPressPasses(state, level, key, receiver), passes);
}

void tst_PanelKeyLock::shortcuts_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("level");
    QTest::addColumn<QList<Shortcut>>("passing");

    const QList<Shortcut> all { Shortcut::Stop,
        Shortcut::Escape,
        Shortcut::Local,
        Shortcut::AlarmClear,
        Shortcut::Load,
        Shortcut::Menu1,
        Shortcut::Menu2,
        Shortcut::Menu3,
        Shortcut::Menu4,
        Shortcut::SideSoftKey,
        Shortcut::Other };
    QTest::newRow("free") << State::Unlocked << 1 << all;
    QTest::newRow("init") << State::Init << 3 << all;
    QTest::newRow("level 1") << State::Locked << 1
                             << QList<Shortcut> { Shortcut::Stop,
                                    Shortcut::Escape,
                                    Shortcut::Load,
                                    Shortcut::Menu1,
                                    Shortcut::Menu4,
                                    Shortcut::SideSoftKey };
    QTest::newRow("level 2") << State::Locked << 2
                             << QList<Shortcut> {
                                    Shortcut::Stop, Shortcut::Escape, Shortcut::Load
                                };
    QTest::newRow("level 3") << State::Locked << 3
                             << QList<Shortcut> { Shortcut::Stop, Shortcut::Escape };
    QTest::newRow("remote") << State::Remote << 1
                            << QList<Shortcut> {
                                   Shortcut::Stop, Shortcut::Escape, Shortcut::Local
                               };
    QTest::newRow("alarm") << State::Alarm << 1
                           << QList<Shortcut> { Shortcut::Stop,
                                  Shortcut::Escape,
                                  Shortcut::Local,
                                  Shortcut::AlarmClear,
                                  Shortcut::Menu4,
                                  Shortcut::SideSoftKey,
                                  Shortcut::Other };
}

void tst_PanelKeyLock::shortcuts()
{
    QFETCH(State, state);
    QFETCH(int, level);
    QFETCH(QList<Shortcut>, passing);

    const QList<Shortcut> all { Shortcut::Stop,
        Shortcut::Escape,
        Shortcut::Local,
        Shortcut::AlarmClear,
        Shortcut::Load,
        Shortcut::Menu1,
        Shortcut::Menu2,
        Shortcut::Menu3,
        Shortcut::Menu4,
        Shortcut::SideSoftKey,
        Shortcut::Other };
    for (Shortcut shortcut : all)
        QVERIFY2(
            PanelKeyRules::shortcutPasses(state, level, shortcut) == passing.contains(shortcut),
            qPrintable(QString("shortcut %1").arg(int(shortcut))));
}

QTEST_MAIN(tst_PanelKeyLock)
#include "tst_PanelKeyLock.moc"
