/*
 * Runs the panel key lock as a Qt state machine: Init, a Local parent holding Unlocked, Locked and
 * Alarm, and a Remote state beside Local. Each setter stores one of three request flags and calls
 * keyLockAction(), which emits one signal chosen by priority; the transitions of whichever state
 * is active decide where that signal leads, so a signal with no transition from the active state
 * changes nothing. The machine leaves Init on propertiesAssigned once the event loop runs, and
 * requests stored before then are replayed on the first entry to Unlocked. state() reads the
 * active configuration.
 */
#include "gui/shell/zoKeylock.h"

#include <QFinalState>
#include <QState>

zoKeylock::zoKeylock()
{
    createStates();
    createTransitions();
    // QStateMachine::start() is asynchronous, so until the event loop runs state() reports Init
    // and the request signals reach no active transition.
    m_machine.setInitialState(m_stateInit);
    m_machine.start();
}

zoKeylock::~zoKeylock()
{
    m_machine.stop();
}

void zoKeylock::createStates()
{
    m_stateInit = new QState(&m_machine);
    m_stateFinal = new QFinalState(&m_machine);
    m_stateRemote = new QState(&m_machine);
    m_stateLocal = new QState(&m_machine);
    // Unlocked, Locked and Alarm are children of Local, so the single Local-to-Remote transition
    // below applies from any of the three.
    m_stateLocked = new QState(m_stateLocal);
    m_stateAlarm = new QState(m_stateLocal);
    m_stateUnlocked = new QState(m_stateLocal);
}

void zoKeylock::createTransitions()
{
    m_stateInit->addTransition(m_stateInit, &QState::propertiesAssigned, m_stateUnlocked);

    // Remote has no transition on remoteOccurred, so repeating a remote request while in Remote
    // does nothing.
    m_stateLocal->addTransition(this, &zoKeylock::remoteOccurred, m_stateRemote);
    m_stateRemote->addTransition(this, &zoKeylock::keyUnlockOccurred, m_stateUnlocked);
    m_stateRemote->addTransition(this, &zoKeylock::keyLockOccurred, m_stateLocked);
    m_stateRemote->addTransition(this, &zoKeylock::alarmOccurred, m_stateAlarm);
    m_stateUnlocked->addTransition(this, &zoKeylock::keyLockOccurred, m_stateLocked);
    m_stateUnlocked->addTransition(this, &zoKeylock::alarmOccurred, m_stateAlarm);
    m_stateLocked->addTransition(this, &zoKeylock::keyUnlockOccurred, m_stateUnlocked);
    m_stateLocked->addTransition(this, &zoKeylock::alarmOccurred, m_stateAlarm);
    // A self-transition: Locked is exited and entered again, so its entered() handlers run again
    // for the new level.
    m_stateLocked->addTransition(this, &zoKeylock::keyLockLevelChanged, m_stateLocked);
    m_stateAlarm->addTransition(this, &zoKeylock::keyLockOccurred, m_stateLocked);
    m_stateAlarm->addTransition(this, &zoKeylock::keyUnlockOccurred, m_stateUnlocked);

    // Requests made before the machine ran (the stored lock at start) take effect once it does.
    connect(m_stateUnlocked, &QState::entered, this, [this] {
        // Only the first entry replays. Example: setKeyLock(true) before the loop emits
        // keyLockOccurred to no effect; the first entry to Unlocked sets m_running and re-emits
        // it, moving to Locked.
        if (m_running)
            return;
        m_running = true;
        if (m_remote || m_alarm || m_keyLock)
            keyLockAction();
    });
}

zoKeylock::State zoKeylock::state() const
{
    // The configuration also holds the parent Local, which is never tested; only the leaf states
    // are reported.
    const QSet<QAbstractState *> active = m_machine.configuration();
    if (active.contains(m_stateRemote))
        return State::Remote;
    if (active.contains(m_stateLocked))
        return State::Locked;
    if (active.contains(m_stateAlarm))
        return State::Alarm;
    if (active.contains(m_stateUnlocked))
        return State::Unlocked;
    return State::Init;
}

void zoKeylock::setKeyLock(bool on)
{
    m_keyLock = on;
    keyLockAction();
}

void zoKeylock::setAlarmKeyLock(bool on)
{
    m_alarm = on;
    keyLockAction();
}

void zoKeylock::clearAlarmKeyLock()
{
    setAlarmKeyLock(false);
}

void zoKeylock::setRemoteKeyLock(bool on)
{
    m_remote = on;
    keyLockAction();
}

void zoKeylock::clearRemoteKeyLock()
{
    setRemoteKeyLock(false);
}

void zoKeylock::clearKeyLock()
{
    setKeyLock(false);
}

void zoKeylock::keyLockAction()
{
    // Example: alarm and key lock both set gives alarmOccurred and Alarm; clearing the alarm then
    // emits keyLockOccurred and moves to Locked.
    if (m_remote)
        Q_EMIT remoteOccurred();
    else if (m_alarm)
        Q_EMIT alarmOccurred();
    else if (m_keyLock)
        Q_EMIT keyLockOccurred();
    else
        Q_EMIT keyUnlockOccurred();
}
