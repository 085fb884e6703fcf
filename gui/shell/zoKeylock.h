#pragma once

#include <QObject>
#include <QStateMachine>

class QFinalState;
class QState;

// The panel's key lock: one state machine over three requests (key lock, protection alarm,
// remote operation), of which remote wins over the alarm and the alarm over the key lock. The
// level (1 to 3) decides what stays usable while locked; the main window's event filter reads
// the state through the accessors below. GUI thread only: callers in other threads go through
// the main window, which hands their requests over in one queued call.
class zoKeylock : public QObject
{
    Q_OBJECT

public:
    // The state the machine is in (Init until the event loop has run once).
    enum class State { Init, Unlocked, Locked, Alarm, Remote };

    // Builds the machine and starts it; it enters Unlocked as soon as the event loop runs.
    zoKeylock();
    ~zoKeylock() override;

    // Store the request, then keyLockAction().
    void setKeyLock(bool on);
    void setAlarmKeyLock(bool on);
    void clearAlarmKeyLock();
    void setRemoteKeyLock(bool on);
    void clearRemoteKeyLock();
    void clearKeyLock();
    // Emits one signal by priority: remote, alarm, key lock, else unlock.
    void keyLockAction();

    // The level is written by its owner, who then emits keyLockLevelChanged() (which re-enters
    // the locked state while locked, refreshing its indication).
    void setLevel(int level) { m_level = level; }
    int level() const { return m_level; }
    bool keyLock() const { return m_keyLock; }
    bool alarm() const { return m_alarm; }
    bool remote() const { return m_remote; }

    State state() const;
    QState *stateLocked() const { return m_stateLocked; }
    QState *stateUnlocked() const { return m_stateUnlocked; }
    QState *stateAlarm() const { return m_stateAlarm; }
    QState *stateRemote() const { return m_stateRemote; }

Q_SIGNALS:
    void remoteOccurred();
    void alarmOccurred();
    void keyLockOccurred();
    void keyLockLevelChanged();
    void keyUnlockOccurred();

private:
    void createStates();
    void createTransitions();

    QStateMachine m_machine;
    QState *m_stateInit = nullptr;
    QFinalState *m_stateFinal = nullptr;
    QState *m_stateRemote = nullptr;
    QState *m_stateLocal = nullptr;
    QState *m_stateLocked = nullptr;
    QState *m_stateAlarm = nullptr;
    QState *m_stateUnlocked = nullptr;
    bool m_keyLock = false;
    int m_level = 0;
    bool m_alarm = false;
    bool m_remote = false;
    bool m_running = false; // the unlocked state has been entered once
};
