/*
 * Tests the panel key lock in two parts: the zoKeylock state machine, driven by named requests
 * through apply(), and the rule functions PanelKeyRules::keyPressPasses and shortcutPasses.
 * transitions records every entry into the four observed states, so a row checks both the final
 * state and the exact sequence of entries, repeated entries included. The rows show the precedence
 * remote over alarm over the stored lock, with each cleared layer falling back to the one below.
 * The rule tests are tables of state, lock level and key or shortcut against whether the input
 * passes the filter.
 */
#include "gui/shell/PanelKeyRules.h"
#include "gui/shell/zoKeylock.h"

#include <QState>
#include <QtTest>

using State = zoKeylock::State;
using PanelKeyRules::Shortcut;

// Q_DECLARE_METATYPE lets both enums serve as test-data columns and as QFETCH targets.
Q_DECLARE_METATYPE(zoKeylock::State)
Q_DECLARE_METATYPE(PanelKeyRules::Shortcut)

namespace {

// One request on the key lock, by name: "lock", "unlock", "alarm", "alarm off", "remote",
// "local", or "level N" (the owner's level change: setLevel(N), then the signal). False for
// an unknown name.
bool apply(zoKeylock &lock, const QString &request)
{
    if (request == QLatin1String("lock"))
        lock.setKeyLock(true);
    else if (request == QLatin1String("unlock"))
        lock.clearKeyLock();
    else if (request == QLatin1String("alarm"))
        lock.setAlarmKeyLock(true);
    else if (request == QLatin1String("alarm off"))
        lock.clearAlarmKeyLock();
    else if (request == QLatin1String("remote"))
        lock.setRemoteKeyLock(true);
    else if (request == QLatin1String("local"))
        lock.clearRemoteKeyLock();
    else if (request.startsWith(QLatin1String("level "))) {
        // mid(6) skips "level " (six characters); a non-number after it gives toInt's result 0.
        lock.setLevel(request.mid(6).toInt());
        // setLevel stores the level before the signal is emitted, so the machine's reaction to
        // keyLockLevelChanged sees the new level; the test plays the owner that does both.
        Q_EMIT lock.keyLockLevelChanged();
    } else {
        // An unknown name returns false, and transitions then fails with that name as its message.
        return false;
    }
    return true;
}

const QList<Shortcut> &allShortcuts()
{
    // The list of shortcuts the rules are checked against; shortcuts compares each one with a
    // row's passing list, so a value left out here would go untested.
    static const QList<Shortcut> all { Shortcut::Stop,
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
    return all;
}

} // namespace

// The key lock's state machine and the rules of the panel keys' filter.
class tst_PanelKeyLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transitions_data();
    void transitions();
    void keyPresses_data();
    void keyPresses();
    void shortcuts_data();
    void shortcuts();
};

// Each entry into a state is an indication on the panel: a level change while locked re-enters
// the locked state (a second indication), in the alarm state it does nothing.
void tst_PanelKeyLock::transitions_data()
{
    QTest::addColumn<bool>("beforeStart");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("entered");

    // Entered names are joined by spaces in order; "unlocked" leads every row because the machine
    // enters it when it starts.
    QTest::newRow("free at start") << false << QStringList() << State::Unlocked << "unlocked";
    QTest::newRow("lock") << false << QStringList { "lock" } << State::Locked << "unlocked locked";
    QTest::newRow("lock and unlock") << false << QStringList { "lock", "unlock" } << State::Unlocked
                                     << "unlocked locked unlocked";
    QTest::newRow("alarm over the lock")
        << false << QStringList { "lock", "alarm" } << State::Alarm << "unlocked locked alarm";
    QTest::newRow("lock while alarm stays alarm")
        << false << QStringList { "alarm", "lock" } << State::Alarm << "unlocked alarm";
    QTest::newRow("alarm cleared returns to the lock")
        << false << QStringList { "lock", "alarm", "alarm off" } << State::Locked
        << "unlocked locked alarm locked";
    QTest::newRow("alarm cleared unlocked") << false << QStringList { "alarm", "alarm off" }
                                            << State::Unlocked << "unlocked alarm unlocked";
    QTest::newRow("remote over everything") << false << QStringList { "lock", "alarm", "remote" }
                                            << State::Remote << "unlocked locked alarm remote";
    QTest::newRow("alarm while remote stays remote")
        << false << QStringList { "remote", "alarm", "lock" } << State::Remote << "unlocked remote";
    // Going local from remote falls back to the highest remaining lock: alarm here, although the
    // alarm was asked while remote and produced no entry at the time.
    QTest::newRow("local back to the alarm")
        << false << QStringList { "lock", "remote", "alarm", "local" } << State::Alarm
        << "unlocked locked remote alarm";
    QTest::newRow("local back to the lock") << false << QStringList { "lock", "remote", "local" }
                                            << State::Locked << "unlocked locked remote locked";
    QTest::newRow("local back to free") << false << QStringList { "remote", "local" }
                                        << State::Unlocked << "unlocked remote unlocked";
    QTest::newRow("level change leaves free keys free")
        << false << QStringList { "level 2" } << State::Unlocked << "unlocked";
    // The first "level 2" while locked adds a second "locked" entry; the one during the alarm adds
    // nothing, and clearing the alarm returns to locked.
    QTest::newRow("level change re-enters locked only")
        << false << QStringList { "lock", "level 2", "alarm", "level 2", "alarm off" }
        << State::Locked << "unlocked locked locked alarm locked";
    // The stored lock asked for before the machine has entered its first state: the keys are
    // free once (the start's indication), then locked.
    QTest::newRow("lock asked before the machine runs")
        << true << QStringList { "level 1", "lock" } << State::Locked << "unlocked locked";
}

void tst_PanelKeyLock::transitions()
{
    QFETCH(bool, beforeStart);
    QFETCH(QStringList, requests);
    QFETCH(State, state);
    QFETCH(QString, entered);

    zoKeylock lock;
    QStringList seen;
    // Each state's entered signal appends its name to seen; the lambdas capture seen by reference,
    // and it lives until the final QTRY checks have run.
    const QList<QPair<QState *, QString>> states { { lock.stateUnlocked(), "unlocked" },
        { lock.stateLocked(), "locked" },
        { lock.stateAlarm(), "alarm" },
        { lock.stateRemote(), "remote" } };
    for (const auto &s : states) {
        connect(s.first, &QState::entered, this, [&seen, name = s.second] {
            seen << name;
        });
    }
    // Normally the machine is first allowed to reach Unlocked; the beforeStart row applies its
    // requests before any event has run.
    if (!beforeStart)
        QTRY_COMPARE_WITH_TIMEOUT(lock.state(), State::Unlocked, 30000);
    int level = 0;
    for (const QString &request : requests) {
        QVERIFY2(apply(lock, request), qPrintable(request));
        // Tracks the last level requested, which lock.level() must equal at the end.
        if (request.startsWith(QLatin1String("level ")))
            level = request.mid(6).toInt();
        if (beforeStart)
            continue;
        // Signal transitions act when the machine's events are processed.
        QCoreApplication::processEvents();
        // A second pass also runs events posted while the first was handled.
        QCoreApplication::processEvents();
    }
    if (beforeStart)
        QCOMPARE(lock.state(), State::Init);
    // The QTRY loops process events: the machine starts, enters Unlocked, then acts on the stored
    // lock, giving "unlocked locked".
    QTRY_COMPARE_WITH_TIMEOUT(lock.state(), state, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(seen.join(' '), entered, 30000);
    QCOMPARE(lock.level(), level);
}

void tst_PanelKeyLock::keyPresses_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<bool>("passes");

    // An empty receiver name for rows where the key's target does not enter the rule.
    const QString none;
    QTest::newRow("free: any key") << State::Unlocked << 3 << int(Qt::Key_F6) << none << true;
    QTest::newRow("init: any key") << State::Init << 3 << int(Qt::Key_Up) << none << true;
    // Alarm, Init and Unlocked pass every key; Remote blocks even Return and Escape.
    QTest::newRow("alarm: any key") << State::Alarm << 1 << int(Qt::Key_Up) << none << true;
    QTest::newRow("remote: Return") << State::Remote << 1 << int(Qt::Key_Return) << none << false;
    QTest::newRow("remote: Escape") << State::Remote << 1 << int(Qt::Key_Escape) << none << false;
    QTest::newRow("level 1: Return") << State::Locked << 1 << int(Qt::Key_Return) << none << true;
    QTest::newRow("level 1: Left") << State::Locked << 1 << int(Qt::Key_Left) << none << true;
    QTest::newRow("level 1: Right") << State::Locked << 1 << int(Qt::Key_Right) << none << true;
    // At level 1 Up and Down pass only when the receiver is "file" or "data"; a digit aimed at
    // "file" is still blocked.
    QTest::newRow("level 1: Up elsewhere")
        << State::Locked << 1 << int(Qt::Key_Up) << "level" << false;
    QTest::newRow("level 1: Up in file") << State::Locked << 1 << int(Qt::Key_Up) << "file" << true;
    QTest::newRow("level 1: Down in data")
        << State::Locked << 1 << int(Qt::Key_Down) << "data" << true;
    QTest::newRow("level 1: Escape") << State::Locked << 1 << int(Qt::Key_Escape) << none << false;
    QTest::newRow("level 1: digit") << State::Locked << 1 << int(Qt::Key_1) << "file" << false;
    // Levels 2 and 3 keep only Return: the arrows are blocked even in "file".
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

    // The rule is a plain function of its four inputs, so each row calls it directly without a key
    // lock object.
    QCOMPARE(PanelKeyRules::keyPressPasses(state, level, key, receiver), passes);
}

void tst_PanelKeyLock::shortcuts_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("level");
    QTest::addColumn<QList<Shortcut>>("passing");

    // Unlocked and Init pass every shortcut whatever the level.
    QTest::newRow("free") << State::Unlocked << 1 << allShortcuts();
    QTest::newRow("init") << State::Init << 3 << allShortcuts();
    // Each higher level passes a subset of the level below: 1 adds Menu1, Menu4 and the side soft
    // key to level 2's three, and level 3 keeps only Stop and Escape.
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
    // In alarm everything passes except Load and Menu1 to Menu3.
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

    // Checks both ways for every shortcut: a passing one missing from the list fails as surely as
    // a listed one that is blocked; the message carries the enum's integer value.
    for (Shortcut shortcut : allShortcuts())
        QVERIFY2(
            PanelKeyRules::shortcutPasses(state, level, shortcut) == passing.contains(shortcut),
            qPrintable(QString("shortcut %1").arg(int(shortcut))));
}

QTEST_MAIN(tst_PanelKeyLock)
#include "tst_PanelKeyLock.moc"
