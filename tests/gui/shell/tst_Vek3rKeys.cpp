#include "bringup/HeadlessInstrument.h"
#include "bringup/ShutdownSignals.h"
#include "commands/CTRL_SINK.h"
#include "engine/ELoad.h"
#include "engine/Status.h"
#include "gui/shell/PanelControl.h"
#include "gui/shell/PictMeasure.h"
#include "gui/shell/ScreenSaver.h"
#include "gui/shell/Ui_Vek3r.h"
#include "gui/shell/Vek3r.h"
#include "gui/shell/zoKeylock.h"
#include "gui/system/PictFile.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/toolkit/zoMessageBox.h"
#include "instrument/InstrumentConfigInfo.h"
#include "platform/BoardPath.h"
#include "remote/ZO4882ParserAsync.h"
#include "remote/ZOValueManager.h"
#include "remote/ZO_RLST_T.h"
#include "tests/support/HeadlessParser.h"
#include "tests/support/PanelTestLook.h"

#include <QAction>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

using State = zoKeylock::State;

namespace {

// The Return hold shortened for the test; the grace stays the product's.
const Vek3r::ReturnKeyTiming Timing { 250, 150 };
// The gap between the X server's auto-repeated release and press pairs.
constexpr int RepeatMs = 50;

const QString beepLine = QStringLiteral("/sys/class/gpio/gpio128/value");

// The focus widget of the tests: records the key presses that reach it. Return goes on to the
// window (where holding it toggles the lock).
class Probe : public QWidget
{
public:
    explicit Probe(QWidget *parent)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
    }
    QList<int> keys;
    // Called with each press, before it is recorded.
    std::function<void()> pressed;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (pressed)
            pressed();
        keys << event->key();
        if (event->key() == Qt::Key_Return)
            event->ignore();
    }
};

QString readBeep()
{
    QFile file(platform::BoardPath::map(beepLine));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed()
                                          : "<none>";
}

// The modal box that shows "Alarm has been cleared.", if one does.
zoMessageBox *clearedBox()
{
    auto *box = qobject_cast<zoMessageBox *>(QApplication::activeModalWidget());
    QString shown;
    for (QLabel *label : box ? box->findChildren<QLabel *>() : QList<QLabel *>())
        shown += label->text();
    return shown == QLatin1String("Alarm has been cleared.") ? box : nullptr;
}

void blankBeep()
{
    QFile file(platform::BoardPath::map(beepLine));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
}

} // namespace

// The main window's panel keys over the instrument's engine (without a board): the key lock's
// filter on presses and shortcuts, the LOCAL key against the control-message handler, the
// alarm, the Return hold and synthetic keys.
class tst_Vek3rKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void lockedPresses_data();
    void lockedPresses();
    void lockedShortcuts_data();
    void lockedShortcuts();
    void remoteBlocksAllButLocal();
    void lockedOutLocalKeyDoesNothing();
    void alarmWinsOverTheLock();
    void clearedBoxClosesAtAnyKey_data();
    void clearedBoxClosesAtAnyKey();
    void clearedBoxKeyWakesTheDisplay_data();
    void clearedBoxKeyWakesTheDisplay();
    void stopKeyWithTheClearedBoxStops_data();
    void stopKeyWithTheClearedBoxStops();
    void returnHeldTogglesTheLock_data();
    void returnHeldTogglesTheLock();
    void returnNotHeld_data();
    void returnNotHeld();
    void lateHoldTimerWaitsForTheRelease();
    void returnWhoseReleaseABoxDropsIsNoHold_data();
    void returnWhoseReleaseABoxDropsIsNoHold();
    void returnHeldWhileARemoteSettingWaitsForThePanel();
    void lockRequestsFromAnotherThread();
    void aKeyStreamFromAnotherThreadWaitsForTheWindow();

private:
    void openWindow(bool locked, int level);
    // An alarm and its clear: "Alarm has been cleared." shows, its self-close held off, and is
    // the active window.
    QPointer<zoMessageBox> showClearedBox();
    // Waits for a timer started now with (a little more than) the interval: the window's
    // timers started before with that interval have fired by then, as one thread's timers
    // fire in the order of their deadlines.
    bool passTimersOf(int intervalMs);
    // Emulated key; waits until the posted events have been delivered.
    void key(int code);
    QAction *actionFor(const QKeySequence &sequence) const;
    void control(zo4882::CTL488_MSG_TYPES type);

    HeadlessParser m_parser;
    // The stop key raises SIGQUIT: announced here, as in the program.
    std::unique_ptr<ShutdownSignals> m_signals;
    std::unique_ptr<Vek3r> m_window;
    Probe *m_probe = nullptr;
};

void tst_Vek3rKeys::initTestCase()
{
    const QString look = PanelTestLook::apply();
    QVERIFY2(look.isEmpty(), qPrintable(look));
    const QString problem = m_parser.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_signals = std::make_unique<ShutdownSignals>();
    QVERIFY(m_signals->isValid());
    m_signals->listen();
    // The beeper's line exported on the seeded root, as the program does at start.
    PanelControl::initialize();
    m_parser.instrument()->controlSink()->setRemoteStateSink([](bool remote) {
        if (Vek3r *window = Vek3r::s_pSelf.load())
            Q_EMIT window->remoteStateChanged(remote);
    });
}

void tst_Vek3rKeys::cleanupTestCase()
{
    m_signals.reset();
}

void tst_Vek3rKeys::cleanup()
{
    control(zo4882::CTL488_REN_OFF);
    QTRY_COMPARE_WITH_TIMEOUT(int(zo4882::s_rlst.remote.load()), 0, 30000);
    m_window.reset();
    m_probe = nullptr;
}

QPointer<zoMessageBox> tst_Vek3rKeys::showClearedBox()
{
    vek::Status *status = vek::ELoad::s_pSelf->status();
    Q_EMIT status->stateProtected(vek::Status::ProtectOverPower);
    if (!QTest::qWaitFor(
            [this] {
                return m_window->keylock()->state() == State::Alarm;
            },
            30000))
        return nullptr;
    Q_EMIT status->stateIdle();
    QPointer<zoMessageBox> box = clearedBox();
    if (!box)
        return nullptr;
    // Its self-close held off: the key comes before it however slowly the window activates.
    for (QTimer *timer : box->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        timer->stop();
    const State after = vek::ELoad::s_pSelf->config()->keyLock ? State::Locked : State::Unlocked;
    if (!QTest::qWaitFor(
            [this, &box, after] {
                return box && QApplication::activeWindow() == box.data()
                    && m_window->keylock()->state() == after;
            },
            30000))
        return nullptr;
    return box;
}

bool tst_Vek3rKeys::passTimersOf(int intervalMs)
{
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    QSignalSpy fired(&marker, &QTimer::timeout);
    // The margin covers a coarse timer's slack.
    marker.start(intervalMs + intervalMs / 10 + 5);
    return fired.wait(30000);
}

void tst_Vek3rKeys::openWindow(bool locked, int level)
{
    InstrumentConfigInfo *config = vek::ELoad::s_pSelf->config();
    config->keyLock = locked;
    config->keyLockLevel = level;
    m_window = std::make_unique<Vek3r>(PanelEngine::of(vek::ELoad::s_pSelf), nullptr, Timing);
    m_window->setPowerOnActions({}, {});
    m_window->resize(320, 240);
    m_probe = new Probe(m_window.get());
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_probe->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(
        m_window->keylock()->state(), locked ? State::Locked : State::Unlocked, 30000);
    QCOMPARE(m_window->keylock()->level(), level);
}

void tst_Vek3rKeys::key(int code)
{
    Vek3r::emulateKey(code);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QAction *tst_Vek3rKeys::actionFor(const QKeySequence &sequence) const
{
    for (QAction *action : m_window->findChildren<QAction *>()) {
        if (action->shortcuts().contains(sequence))
            return action;
    }
    return nullptr;
}

void tst_Vek3rKeys::control(zo4882::CTL488_MSG_TYPES type)
{
    QVERIFY(zo4882::ZO4882ParserAsync::postControl(type, 0, zo4882::INTF_SOCKET, nullptr));
}

void tst_Vek3rKeys::lockedPresses_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("passes");

    QTest::newRow("1: Left") << 1 << "level" << int(Qt::Key_Left) << true;
    QTest::newRow("1: Up elsewhere") << 1 << "level" << int(Qt::Key_Up) << false;
    QTest::newRow("1: Up in file") << 1 << "file" << int(Qt::Key_Up) << true;
    QTest::newRow("1: Down in data") << 1 << "data" << int(Qt::Key_Down) << true;
    QTest::newRow("1: a letter") << 1 << "file" << int(Qt::Key_A) << false;
    QTest::newRow("2: Return") << 2 << "file" << int(Qt::Key_Return) << true;
    QTest::newRow("2: Right") << 2 << "file" << int(Qt::Key_Right) << false;
    QTest::newRow("3: Return") << 3 << "level" << int(Qt::Key_Return) << true;
    QTest::newRow("3: Down in file") << 3 << "file" << int(Qt::Key_Down) << false;
}

// A blocked press never reaches its widget and gives the key beep.
void tst_Vek3rKeys::lockedPresses()
{
    QFETCH(int, level);
    QFETCH(QString, receiver);
    QFETCH(int, key);
    QFETCH(bool, passes);

    openWindow(true, level);
    m_probe->setObjectName(receiver);
    blankBeep();
    this->key(key);
    QCOMPARE(m_probe->keys, passes ? QList<int> { key } : QList<int>());
    if (!passes)
        QCOMPARE(readBeep(), QString("0"));
}

void tst_Vek3rKeys::lockedShortcuts_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("passes");

    QTest::newRow("1: F11 (menu 1)") << 1 << int(Qt::Key_F11) << true;
    QTest::newRow("1: F12 (menu 2)") << 1 << int(Qt::Key_F12) << false;
    QTest::newRow("1: volume up (menu 4)") << 1 << int(Qt::Key_VolumeUp) << true;
    QTest::newRow("1: mute (LOAD)") << 1 << int(Qt::Key_VolumeMute) << true;
    QTest::newRow("2: mute (LOAD)") << 2 << int(Qt::Key_VolumeMute) << true;
    QTest::newRow("2: F11") << 2 << int(Qt::Key_F11) << false;
    QTest::newRow("3: mute (LOAD)") << 3 << int(Qt::Key_VolumeMute) << false;
}

void tst_Vek3rKeys::lockedShortcuts()
{
    QFETCH(int, level);
    QFETCH(int, key);
    QFETCH(bool, passes);

    openWindow(true, level);
    QAction *action = actionFor(QKeySequence(key));
    QVERIFY(action);
    int triggered = 0;
    QObject scope; // the connection ends with this function
    connect(action, &QAction::triggered, &scope, [&triggered] {
        ++triggered;
    });
    blankBeep();
    this->key(key);
    QCOMPARE(triggered, passes ? 1 : 0);
    QVERIFY(m_probe->keys.isEmpty());
    if (!passes)
        QCOMPARE(readBeep(), QString("0"));
}

// Remote: every key is blocked, Escape is the LOCAL key once; the instrument then is local and
// Escape an ordinary key again.
void tst_Vek3rKeys::remoteBlocksAllButLocal()
{
    openWindow(false, 3);
    control(zo4882::CTL488_REN_ON);
    control(zo4882::CTL488_GO_REMOTE);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->keylock()->state(), State::Remote, 30000);
    QAction *measure = actionFor(QKeySequence(Qt::Key_F12));
    int triggered = 0;
    QObject scope; // the connection ends with this function
    connect(measure, &QAction::triggered, &scope, [&triggered] {
        ++triggered;
    });
    for (int code : { int(Qt::Key_F12), int(Qt::Key_Up), int(Qt::Key_Return) }) {
        blankBeep();
        key(code);
        QCOMPARE(readBeep(), QString("0"));
    }
    QCOMPARE(triggered, 0);
    QVERIFY(m_probe->keys.isEmpty());

    key(Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->keylock()->state(), State::Unlocked, 30000);
    QCOMPARE(int(zo4882::s_rlst.remote.load()), 0);
    QVERIFY(m_probe->keys.isEmpty());
    key(Qt::Key_Escape);
    QCOMPARE(m_probe->keys, QList<int> { Qt::Key_Escape });
    key(Qt::Key_F12);
    QCOMPARE(triggered, 1);
}

void tst_Vek3rKeys::lockedOutLocalKeyDoesNothing()
{
    openWindow(false, 3);
    control(zo4882::CTL488_REN_ON);
    control(zo4882::CTL488_GO_REMOTE);
    control(zo4882::CTL488_LOCAL_LOCKOUT);
    QTRY_COMPARE_WITH_TIMEOUT(int(zo4882::s_rlst.localLockout.load()), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->keylock()->state(), State::Remote, 30000);
    // The LOCAL key asks the sink, which posts nothing while locked out.
    key(Qt::Key_Escape);
    QCOMPARE(int(zo4882::s_rlst.remote.load()), 1);
    QCOMPARE(m_window->keylock()->state(), State::Remote);
}

// An alarm while locked: menu 1 and LOAD beep, Return clears it, the cleared box shows, and the
// lock returns. A new alarm while the box shows closes it.
void tst_Vek3rKeys::alarmWinsOverTheLock()
{
    openWindow(true, 1);
    vek::Status *status = vek::ELoad::s_pSelf->status();
    Q_EMIT status->stateProtected(vek::Status::ProtectOverPower);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->keylock()->state(), State::Alarm, 30000);
    for (int code : { int(Qt::Key_F11), int(Qt::Key_VolumeMute) }) {
        QAction *action = actionFor(QKeySequence(code));
        int triggered = 0;
        const QMetaObject::Connection c = connect(action, &QAction::triggered, this, [&triggered] {
            ++triggered;
        });
        blankBeep();
        key(code);
        disconnect(c);
        QCOMPARE(triggered, 0);
        QCOMPARE(readBeep(), QString("0"));
    }
    // The box tells of the clear while the state machine that reported it goes on: it shows
    // once the report has been taken, and a new alarm closes it and is shown.
    Q_EMIT status->stateIdle();
    QPointer<zoMessageBox> box = clearedBox();
    QVERIFY(box);
    Q_EMIT status->stateProtected(vek::Status::AlarmOverTemperature);
    QVERIFY(!box || box->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->keylock()->state(), State::Alarm, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isActiveWindow(), 30000);
    // Cleared again: the box closes itself, and the lock returns.
    Q_EMIT status->stateIdle();
    box = clearedBox();
    QVERIFY(box);
    QTRY_VERIFY_WITH_TIMEOUT(!box, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->keylock()->state(), State::Locked, 30000);
}

void tst_Vek3rKeys::clearedBoxClosesAtAnyKey_data()
{
    QTest::addColumn<int>("level"); // of the key lock; 0: unlocked
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("encoder"); // an encoder step (a synthetic key), or a panel key
    QTest::addColumn<int>("next"); // a key that reaches the window's focus widget then

    for (int code : { int(Qt::Key_Down),
             int(Qt::Key_Up),
             int(Qt::Key_Left),
             int(Qt::Key_Right),
             int(Qt::Key_F1),
             int(Qt::Key_Escape),
             int(Qt::Key_Return) })
        QTest::addRow("%s", qPrintable(QKeySequence(code).toString()))
            << 0 << code << false << int(Qt::Key_Down);
    QTest::newRow("encoder down") << 0 << int(Qt::Key_Down) << true << int(Qt::Key_Down);
    QTest::newRow("encoder up") << 0 << int(Qt::Key_Up) << true << int(Qt::Key_Up);
    // Locked at level 3, Down would only beep.
    QTest::newRow("locked, Down") << 3 << int(Qt::Key_Down) << false << int(Qt::Key_Return);
    QTest::newRow("locked, encoder") << 3 << int(Qt::Key_Up) << true << int(Qt::Key_Return);
}

// The box "Alarm has been cleared." closes at the next key press, whatever the key, before it
// closes itself; the key does nothing else, and the key after it reaches the window.
void tst_Vek3rKeys::clearedBoxClosesAtAnyKey()
{
    QFETCH(int, level);
    QFETCH(int, key);
    QFETCH(bool, encoder);
    QFETCH(int, next);

    openWindow(level > 0, qMax(level, 1));
    vek::Status *status = vek::ELoad::s_pSelf->status();
    Q_EMIT status->stateProtected(vek::Status::ProtectOverPower);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->keylock()->state(), State::Alarm, 30000);
    Q_EMIT status->stateIdle();
    QPointer<zoMessageBox> box = clearedBox();
    QVERIFY(box);
    // Its self-close held off: the key comes before it however slowly the window activates.
    const auto timers = box->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(!timers.isEmpty());
    for (QTimer *timer : timers)
        timer->stop();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), box.data(), 30000);
    m_probe->keys.clear();
    if (encoder) {
        this->key(key);
    } else {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : box.data(), Qt::Key(key));
    }
    QVERIFY(!box || !box->isVisible());
    QVERIFY(m_probe->keys.isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(m_window->isActiveWindow(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_window->keylock()->state(), level > 0 ? State::Locked : State::Unlocked, 30000);
    m_probe->setFocus();
    this->key(next);
    QCOMPARE(m_probe->keys, QList<int> { next });
}

void tst_Vek3rKeys::clearedBoxKeyWakesTheDisplay_data()
{
    QTest::addColumn<int>("level"); // of the key lock; 0: unlocked
    QTest::addColumn<bool>("encoder"); // an encoder step (a synthetic key), or a panel key
    QTest::newRow("Down") << 0 << false;
    QTest::newRow("encoder") << 0 << true;
    QTest::newRow("locked, Down") << 3 << false;
}

// The screen saver has dimmed the display: the key that closes "Alarm has been cleared." does to
// the light what the same key does without the box (while the keys are free, it wakes it).
void tst_Vek3rKeys::clearedBoxKeyWakesTheDisplay()
{
    QFETCH(int, level);
    QFETCH(bool, encoder);
    openWindow(level > 0, qMax(level, 1));
    m_window->screenSaver()->configure(true, 600);
    const auto press = [this, encoder] {
        if (encoder) {
            key(Qt::Key_Down);
        } else {
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : QApplication::activeWindow(), Qt::Key_Down);
        }
    };
    // Without the box.
    PanelControl::setBacklightBrightness(1);
    press();
    const int woken = PanelControl::s_brightness.load();
    if (level == 0)
        QCOMPARE(woken, 8);

    PanelControl::setBacklightBrightness(1);
    QPointer<zoMessageBox> box = showClearedBox();
    QVERIFY(box);
    QCOMPARE(PanelControl::s_brightness.load(), 1);
    m_probe->keys.clear();
    press();
    QVERIFY(!box || !box->isVisible());
    QVERIFY(m_probe->keys.isEmpty());
    QCOMPARE(PanelControl::s_brightness.load(), woken);
    m_window->screenSaver()->configure(false, 600);
    PanelControl::setBacklightBrightness(8);
}

void tst_Vek3rKeys::stopKeyWithTheClearedBoxStops_data()
{
    QTest::addColumn<int>("level"); // of the key lock; 0: unlocked
    QTest::addColumn<bool>("emulated"); // a synthetic key (DIAG:FP:KEY), or the panel's key
    QTest::newRow("panel key") << 0 << false;
    QTest::newRow("synthetic key") << 0 << true;
    QTest::newRow("locked, panel key") << 3 << false;
}

// The stop key while "Alarm has been cleared." shows: the program is asked to save and end
// (SIGQUIT, as the stop key raises it), once, whatever the lock; the box closes.
void tst_Vek3rKeys::stopKeyWithTheClearedBoxStops()
{
    QFETCH(int, level);
    QFETCH(bool, emulated);
    openWindow(level > 0, qMax(level, 1));
    QPointer<zoMessageBox> box = showClearedBox();
    QVERIFY(box);
    QSignalSpy requests(m_signals.get(), &ShutdownSignals::shutdownRequested);
    // The press alone: the box is gone by its release, which the window system sends elsewhere.
    if (emulated)
        key(Qt::Key_Stop);
    else
        QTest::keyPress(box->windowHandle(), Qt::Key_Stop);
    QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 1, 30000);
    QCOMPARE(requests.first().first().toInt(), int(SIGQUIT));
    QVERIFY(!box || !box->isVisible());
    QVERIFY(m_probe->keys.isEmpty());
    QVERIFY(passTimersOf(10));
    QCOMPARE(requests.count(), 1);
}

void tst_Vek3rKeys::returnHeldTogglesTheLock_data()
{
    QTest::addColumn<bool>("marked");
    QTest::newRow("repeats marked") << true;
    // An X server's repeats as Qt may see them: plain release and press pairs.
    QTest::newRow("repeats unmarked") << false;
}

// Return held with auto-repeat toggles the lock and its stored flag once; unlocking refreshes
// the lock first (two indications).
void tst_Vek3rKeys::returnHeldTogglesTheLock()
{
    QFETCH(bool, marked);

    openWindow(false, 2);
    int lockedEntries = 0;
    int unlockedEntries = 0;
    QObject scope; // the connections end with this function, before the cleanup's events
    connect(m_window->keylock()->stateLocked(), &QState::entered, &scope, [&] {
        ++lockedEntries;
    });
    connect(m_window->keylock()->stateUnlocked(), &QState::entered, &scope, [&] {
        ++unlockedEntries;
    });
    QTimer repeat;
    connect(&repeat, &QTimer::timeout, this, [this, marked] {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r", marked);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", marked);
        QCoreApplication::sendEvent(m_probe, &release);
        QCoreApplication::sendEvent(m_probe, &press);
    });
    const auto hold = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QCoreApplication::sendEvent(m_probe, &press);
        repeat.start(RepeatMs);
    };
    // A press soon after a release continues the hold: the next one waits for the grace. The
    // grace's timer may fall due while this thread is not running at the end of the wait: the
    // last round of events runs it.
    const auto release = [&] {
        repeat.stop();
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
        QCoreApplication::sendEvent(m_probe, &release);
        QVERIFY(passTimersOf(Timing.releaseGraceMs));
    };

    hold();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->keylock()->state(), State::Locked, 30000);
    // Held on past the hold time: no second toggle, even from a hold timer started again by
    // a repeat within the repeat's gap.
    QVERIFY(passTimersOf(Timing.holdMs + 2 * RepeatMs));
    QCOMPARE(m_window->keylock()->state(), State::Locked);
    release();
    QVERIFY(vek::ELoad::s_pSelf->config()->keyLock);
    QCOMPARE(m_window->pictFile()->funcFile()->keyLock(), true);
    QCOMPARE(lockedEntries, 1);

    hold();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->keylock()->state(), State::Unlocked, 30000);
    release();
    QVERIFY(!vek::ELoad::s_pSelf->config()->keyLock);
    QCOMPARE(m_window->pictFile()->funcFile()->keyLock(), false);
    QCOMPARE(lockedEntries, 2);
    QCOMPARE(unlockedEntries, 1);
}

void tst_Vek3rKeys::returnNotHeld_data()
{
    QTest::addColumn<bool>("emulated");
    QTest::newRow("released early") << false;
    QTest::newRow("synthetic Return") << true;
}

// The timer is stopped at the release, so waiting past the hold time shows nothing.
void tst_Vek3rKeys::returnNotHeld()
{
    QFETCH(bool, emulated);

    openWindow(false, 3);
    if (emulated) {
        key(Qt::Key_Return);
    } else {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
        QCoreApplication::sendEvent(m_probe, &press);
        QCoreApplication::sendEvent(m_probe, &release);
    }
    QCOMPARE(m_probe->keys, QList<int> { Qt::Key_Return });
    QVERIFY(passTimersOf(Timing.holdMs));
    QCOMPARE(m_window->keylock()->state(), State::Unlocked);
    QVERIFY(!vek::ELoad::s_pSelf->config()->keyLock);
}

// A hold timer that comes late (this thread busy past the hold time and the grace) is no hold
// when the key's release arrives soon after it, as the window system's events do, read in a
// thread of their own: the tap stays a tap.
void tst_Vek3rKeys::lateHoldTimerWaitsForTheRelease()
{
    openWindow(false, 3);
    const int busyMs = Timing.holdMs + Timing.releaseGraceMs + 100;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(m_probe, &press);
    // Due after the late hold timer, before a grace has passed after it.
    QTimer::singleShot(busyMs + Timing.releaseGraceMs / 3, m_probe, [this] {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
        QCoreApplication::sendEvent(m_probe, &release);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(busyMs));
    QVERIFY(passTimersOf(3 * Timing.releaseGraceMs));
    QCOMPARE(m_window->keylock()->state(), State::Unlocked);
    QVERIFY(!vek::ELoad::s_pSelf->config()->keyLock);
}

void tst_Vek3rKeys::returnWhoseReleaseABoxDropsIsNoHold_data()
{
    QTest::addColumn<bool>("locked"); // at level 3
    QTest::newRow("unlocked") << false;
    QTest::newRow("locked") << true;
}

// Return gives a name editor a name that is taken: the editor's commit is posted, and the box
// that says why the name stays shows, modal, while the key is still down. The window system
// sends the key's release to the main window before the box has the input focus, and Qt drops it
// there, the box blocking that window. The press is no hold all the same: it ends as a tap, and
// the key lock stays as it was.
void tst_Vek3rKeys::returnWhoseReleaseABoxDropsIsNoHold()
{
    QFETCH(bool, locked);
    openWindow(locked, 3);
    QPointer<zoMessageBox> box;
    m_probe->pressed = [this, &box] {
        QTimer::singleShot(0, m_window.get(), [this, &box] {
            box = new zoMessageBox(m_window.get());
            box->setText(QStringLiteral("That name is already taken in this folder."));
            box->open();
        });
    };
    QSignalSpy ended(m_window.get(), &Vek3r::returnKeyEnded);
    QTest::keyPress(m_window->windowHandle(), Qt::Key_Return);
    QCOMPARE(m_probe->keys, QList<int> { Qt::Key_Return });
    QTRY_VERIFY_WITH_TIMEOUT(box && box->isVisible(), 30000);
    m_probe->pressed = nullptr;
    QTest::keyRelease(m_window->windowHandle(), Qt::Key_Return);
    QVERIFY(passTimersOf(Timing.holdMs + Timing.releaseGraceMs));
    QCOMPARE(vek::ELoad::s_pSelf->config()->keyLock, locked);
    QCOMPARE(m_window->keylock()->state(), locked ? State::Locked : State::Unlocked);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    QCOMPARE(ended.first().first().toBool(), false);
    if (box)
        box->close();
    delete box;
}

// A remote setting that waits for this thread (a load switch waits here for its report) lets
// the registry's mutex go for the wait: a Return hold that ends meanwhile toggles the lock at
// once, and the setting's call is served.
void tst_Vek3rKeys::returnHeldWhileARemoteSettingWaitsForThePanel()
{
    openWindow(false, 3);
    std::atomic<bool> locked { false };
    std::atomic<bool> served { false };
    QObject panelSide; // lives in this thread
    std::thread remote([&] {
        platform::OrderedLocker hold(zostd::ZOValueManager::s_pSelf->getMutex());
        locked = true;
        platform::OtherThreadWait forTheWait(panelSide.thread(), "the panel");
        QMetaObject::invokeMethod(
            &panelSide,
            [&] {
                served = true;
            },
            Qt::BlockingQueuedConnection);
    });
    QTRY_VERIFY_WITH_TIMEOUT(locked.load(), 30000);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(m_probe, &press);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->keylock()->state(), State::Locked, 30000);
    QVERIFY(vek::ELoad::s_pSelf->config()->keyLock);
    QVERIFY(served);
    remote.join();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(m_probe, &release);
}

// The key-lock command's path: from the parser's thread, one queued call each; the focus
// widget gets Escape before the keys lock, and a level change shows at once.
void tst_Vek3rKeys::lockRequestsFromAnotherThread()
{
    openWindow(false, 3);
    std::unique_ptr<QThread> remote(QThread::create([] {
        Vek3r::requestKeyLockLevel(1);
        Vek3r::requestKeyLock(true);
    }));
    remote->start();
    QVERIFY(remote->wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->keylock()->state(), State::Locked, 30000);
    QCOMPARE(m_window->keylock()->level(), 1);
    QCOMPARE(m_probe->keys, QList<int> { Qt::Key_Escape });
    m_probe->setObjectName("file");
    key(Qt::Key_Up);
    QCOMPARE(m_probe->keys.last(), int(Qt::Key_Up));

    remote.reset(QThread::create([] {
        Vek3r::requestKeyLock(false);
    }));
    remote->start();
    QVERIFY(remote->wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->keylock()->state(), State::Unlocked, 30000);
}

// DIAG:FP:KEY's path, one key per command from the parser's thread: the caller waits until the
// window has taken its key, so that however long the window's thread is busy, a stream of keys
// keeps no more than one waiting for it. Every key arrives, in the order given.
void tst_Vek3rKeys::aKeyStreamFromAnotherThreadWaitsForTheWindow()
{
    openWindow(false, 3);
    constexpr int Keys = 100;
    std::atomic<int> given { 0 };
    // At each press that reaches the focus widget: the keys given beyond those it has had.
    QList<int> ahead;
    m_probe->pressed = [&] {
        ahead << given.load() - m_probe->keys.size();
    };
    std::thread remote([&given] {
        for (int i = 0; i < Keys; ++i) {
            Vek3r::emulateKey(Qt::Key_0 + i % 10);
            ++given;
        }
    });
    // This thread busy for a while, as a screen's work keeps the panel's: what the stream
    // gives meanwhile must wait for it.
    QDeadlineTimer busy(500);
    while (given.load() < Keys && !busy.hasExpired())
        QThread::yieldCurrentThread();
    QTRY_COMPARE_WITH_TIMEOUT(m_probe->keys.size(), Keys, 30000);
    remote.join();
    m_probe->pressed = nullptr;
    for (int i = 0; i < Keys; ++i)
        QCOMPARE(m_probe->keys.at(i), Qt::Key_0 + i % 10);
    const int most = *std::max_element(ahead.cbegin(), ahead.cend());
    QVERIFY2(most <= 1, qPrintable(QStringLiteral("%1 keys given ahead of the window").arg(most)));
}

QTEST_MAIN(tst_Vek3rKeys)
#include "tst_Vek3rKeys.moc"
