#pragma once

#include "gui/shell/PictMeasure.h"
#include "gui/shell/RotaryEncoder.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>

class FuncButton;
class GroupFunc;
class PictAdmin;
class PictConfig;
class PictFile;
class PictInformation;
class PictInterface;
class PictProgramEdit;
class PictProgramExport;
class PictProgramSelect;
class PictSystError;
class PictUSBFile;
class QAction;
class QShortcut;
class QStackedWidget;
class QTimer;
class ScreenCapture;
class ScreenSaver;
class SlaveScreen;
class Ui_Vek3r;
class zoDialogMessage;
class zoKeylock;
class zoMessageBox;

// The Return key's hold time and release grace (see Vek3r::keyPressEvent).
struct Vek3rReturnKeyTiming
{
    int holdMs = 1000;
    int releaseGraceMs = 150;
};

// The front panel's top-level window: the page stack above the soft-key bar, the four menu keys
// that open and close the bar, the LOAD keys and the soft keys' page selection, the panel keys'
// filter with the key lock, the LOCAL, alarm-clear and stop keys and the Return hold that
// toggles the lock, the screen saver and the screen capture, and turns the rotary encoder's
// steps into Up and Down keys. GUI thread only, except the error notifications, keyEmulated(),
// the key-lock requests, emulateKey(), captureRequested() and the screen saver's enable() and
// setDelay(), which any thread may call.
class Vek3r : public QWidget
{
    Q_OBJECT

public:
    // The live window, set once the form exists, cleared by the destructor.
    static std::atomic<Vek3r *> s_pSelf;

    using ReturnKeyTiming = Vek3rReturnKeyTiming;

    explicit Vek3r(const PanelEngine &engine,
        QWidget *parent = nullptr,
        const ReturnKeyTiming &returnTiming = ReturnKeyTiming());
    ~Vek3r() override;

    // The error hook's notifications (commands/SystErrCustom): called in whichever thread
    // queued or took an error, they emit scpiErrorQueued() or scpiErrorDecued() of the live
    // window, if any, and so reach the GUI thread queued.
    static void notifyScpiErrorQueued();
    static void notifyScpiErrorDecued();

    // The key lock on or off and its level (1 to 3), from any thread: handed to the live
    // window, if any, the newest of each. Locking first gives the focus widget an Escape
    // key (ending an edit), then locks. The window does not store the configuration: the
    // caller has or will.
    static void requestKeyLock(bool on);
    static void requestKeyLockLevel(int level);
    // A synthetic panel key for the live window, if any, from any thread (keyEmulated()). From
    // another thread it returns once the window has taken the key (the parsers' shut-down ends
    // that wait), so that no stream of keys queues work for the window without bound.
    static void emulateKey(int code);
    // The screen saver of the live window, if any, on or off and its delay in seconds, and
    // the LAN identify indication shown; from any thread, the newest of each reaching the GUI
    // thread.
    // Without a window they do nothing (a window reads the saver's stored settings).
    static void requestScreenSaver(bool on);
    static void requestScreenSaverDelay(int seconds);
    static void requestIdentify();

    // Enables or disables the waveform column (·Sine, ·Pulse).
    void setWaveformUiEnable(bool enable);
    // ·Sine is enabled only when on and the model has a sine function range.
    void setSineWaveformUiEnable(bool on);
    // Enables or disables "Range".
    void setRangeUiEnable(bool enable);
    // Menu key 1 is disabled while a program runs. A start while the bar shows the Source menu
    // switches it to the Program menu and its run panel.
    void setUiInitateProgram(bool running);

    // The panel's screen in pixels; the window has this fixed size.
    static constexpr QSize PanelSize { 320, 240 };
    // Shows the window at the panel's fixed 320 x 240: full screen on a screen of that size,
    // at the screen's top left on a larger one (the off-screen platform's 800 x 600), where a
    // full-screen window would hold a backing store six times the panel's pixels.
    void showOnPanel();

    // Shows the LAN identify indication over the present screen; any key closes it (an Enter
    // through keyEmulated() too). GUI thread.
    void showIdentify();
    zoDialogMessage *identifyDialog() const { return m_dialogMessage; }

    // The power-on setting (recall setup 0 or the automatic setup, or reset, by the
    // configuration's "pon") and the saves of a detected slave unit (automatic setup,
    // preferences, configuration), handed in by the owner of the engine and the stored files.
    using Action = std::function<void()>;
    void setPowerOnActions(Action applyPowerOn, Action saveState);
    // Applies the power-on setting.
    void initialize();
    // The slave screen, once the unit has been a slave; owned by this window, without parent.
    SlaveScreen *slaveScreen() const { return m_slaveScreen; }

    const Ui_Vek3r *form() const { return ui; }
    QStackedWidget *pages() const { return m_pages; }
    PictMeasure *pictMeasure() const { return m_pictMeasure; }
    PictProgramEdit *pictProgramEdit() const { return m_pictProgramEdit; }
    PictSystError *pictSystError() const { return m_pictSystError; }
    PictFile *pictFile() const { return m_pictFile; }
    // Menu key 1 (Source): F11, Alt+S.
    QAction *menuAction1() const { return m_actionMenu1; }
    zoKeylock *keylock() const { return m_keylock; }
    // The screen-saver timer; its enable() and setDelay() are the screen-saver commands' entry.
    ScreenSaver *screenSaver() const { return m_screenSaver; }
    ScreenCapture *screenCapture() const { return m_screenCapture; }

    // Opens the bar on group, or closes it when group is the page it already shows (or is
    // null); opening clicks the group's checked key. The meter and chart take large fonts
    // while the bar is closed. Returns whether the bar is open.
    bool clickMenuKey(GroupFunc *group, bool checked);
    // Tells the home screen which menu is asked for and which the bar showed, then shows or
    // hides the bar.
    void viewFuncKey(bool show, GroupFunc *group);

Q_SIGNALS:
    // A synthetic panel key (the encoder, the front-panel key command): posted to the active
    // window's focus widget by onKeyEmulate, in the GUI thread.
    void keyEmulated(int keycode);
    void scpiErrorQueued();
    void scpiErrorDecued();
    // The instrument went remote (true) or local; locks or frees the panel keys.
    void remoteStateChanged(bool remote);
    // A reader in any thread asks for a capture; handled in the GUI thread (NewestValues).
    void captureRequested();
    // The requests above (requestKeyLock() ...), which the window follows (NewestValues).
    void keyLockRequested(bool on);
    void keyLockLevelRequested(int level);
    void screenSaverRequested(bool on);
    void screenSaverDelayRequested(int seconds);
    void identifyRequested();
    // Return held past its hold time has toggled the key lock.
    void returnKeyHeld();
    // A press of the Return key is over (its release's grace has run out, after the hold's
    // timers); held: it toggled the key lock.
    void returnKeyEnded(bool held);

public Q_SLOTS:
    void onScpiErrorQueue();
    void onKeyEmulate(int code);
    void onRemoteStateChange(bool remote);
    // The status object entered its protected state, or left it.
    void onStateProtecte(vek::Status::StatusProtections protections);
    // Left the protected state: after an alarm shown, the box "Alarm has been cleared." shows
    // (modal, closing itself) and this returns at once; the next key press, whatever the key,
    // or a new alarm closes it.
    void onStateIdle();
    // The key lock entered its locked (also at a level change while locked) or unlocked state.
    void onPanelKeyLock();
    void onKeyUnlock();
    void onCaptureRequest();

    // Slave: LOAD LED off, only the slave screen shown. Back to master: the power-on setting
    // is applied, and the main window takes the slave screen's place.
    void onSlaveChange(bool slave);
    // A slave unit was detected: LOAD LED off, the state saved, and the program asked to end
    // with exit code 1 (once; later calls only save again).
    void onSlaveDetect();

protected:
    // The first show applies the power-on setting, or shows the slave screen when the unit is a
    // slave; later shows change nothing.
    void showEvent(QShowEvent *event) override;
    // Installed on the application: every key press and shortcut passes the key lock's rules;
    // a blocked one gives the key beep and goes no further. A release of Return in another
    // window (a box) ends a press of it as one in this window does.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Return held for the hold time toggles the key lock (once a hold); other keys beep. A
    // release counts only when no press follows within the release grace: an X server's
    // auto-repeat sends release and press pairs that need not be marked as repeats.
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    // A request of another part for the live window, if any: from another thread it reaches
    // the window as the newest of its kind (NewestValues); from this one it runs queued, once
    // the work that asked (a panel tree's edit) is over.
    template <typename... Args>
    static void requestOfWindow(void (Vek3r::*request)(Args...), Args... args);
    void createWidgets();
    void createLayout();
    void createConnections();
    // The home screen's bar keys, and its signals to the bar and the program editor.
    void connectHomeScreen();
    void connectPage(QObject *key, QWidget *page);
    // A page built at its first show: its key asks the getter, which builds the page into the
    // page stack once (builtPage).
    template <typename Page> void connectPage(QObject *key, Page *(Vek3r::*page)());
    template <typename Page, typename Build> Page *builtPage(Page *&page, Build build);
    PictConfig *pictConfig();
    PictInterface *pictInterface();
    PictInformation *pictInformation();
    PictAdmin *pictAdmin();
    void onMenuKey1();
    void onMenuKey(GroupFunc *group);
    void onMenuKey4();
    void switchLoad(bool on);
    int menuIndex(QWidget *group) const;
    void createKeyLock();
    void applyKeyLock(bool on);
    void applyKeyLockLevel(int level);
    // A release of Return, in any window: the press it ends is decided once the release's
    // grace has run out.
    void endReturnPress(const QKeyEvent *event);
    void onReturnHeld();
    void onReturnHoldTimeout();
    void onReturnReleased();
    void onLocalKey();
    // Bar closed, large read-outs, the home page.
    void showHomeLarge();
    // The key-lock indication of the home screen and the file page, with the stored values.
    void viewKeyLock(bool locked);
    bool passes(QObject *watched, QEvent *event) const;
    // The screen saver's wake-up for a key that passed while the keys are free.
    void wakeDisplay();
    // The stop key, as its shortcut or as a press in another of the program's windows: saves
    // and ends the program (SIGQUIT's handler).
    void onStopKey();
    // No window manager runs on the panel: a box or window that closes leaves no window with
    // the keyboard focus, and every key after it would be lost. The window it belonged to
    // (this one when none) takes the focus back.
    void refocusAfter(QWidget *closed);
    void closeAlarmClearedBox();
    // A key press for the box "Alarm has been cleared." closes it, whatever the key: its hidden
    // keys would take the arrows, and the encoder's steps, and do nothing with them. True when
    // it did: the press does nothing else but wake the display as any key does (and the stop
    // key still stops).
    bool closesAlarmClearedBox(QObject *receiver);

    const PanelEngine m_engine;
    const ReturnKeyTiming m_returnTiming;
    Ui_Vek3r *ui;
    Qt::RotaryEncoder m_rotaryEncoder; // started only with the panel hardware
    QStackedWidget *m_pages;
    PictMeasure *m_pictMeasure = nullptr;
    PictProgramEdit *m_pictProgramEdit = nullptr;
    PictProgramSelect *m_pictProgramSelect = nullptr;
    PictProgramExport *m_pictProgramExport = nullptr;
    PictFile *m_pictFile = nullptr;
    PictUSBFile *m_pictUSBFile = nullptr;
    PictConfig *m_pictConfig = nullptr; // built at its first show, as the next two
    PictInterface *m_pictInterface = nullptr;
    PictInformation *m_pictInformation = nullptr;
    PictSystError *m_pictSystError = nullptr;
    PictAdmin *m_pictAdmin = nullptr; // built at its first show
    FuncButton *m_measurePageKey = nullptr; // the Measure bar's key last clicked that has a page
    zoDialogMessage *m_dialogMessage = nullptr;
    QPointer<zoMessageBox> m_alarmClearedBox; // while it shows; it deletes itself on closing
    QAction *m_actionMenu1 = nullptr; // Source
    QAction *m_actionMenu2 = nullptr; // Measure
    QAction *m_actionMenu3 = nullptr; // Program
    QAction *m_actionMenu4 = nullptr; // System
    QAction *m_actionLoadToggle = nullptr;
    QAction *m_actionLoadOn = nullptr;
    QAction *m_actionLoadOff = nullptr;
    zoKeylock *m_keylock = nullptr; // owned, no parent
    QShortcut *m_shortcutLocal = nullptr; // Escape while remote
    QShortcut *m_shortcutAlarmClear = nullptr; // Return while an alarm is shown
    QTimer *m_returnHoldTimer = nullptr;
    QTimer *m_returnReleaseTimer = nullptr; // a release not yet followed by a press
    bool m_returnHeldDue = false; // the hold time ended between a release and its press
    bool m_returnToggled = false; // this hold has toggled the lock already
    // The hold time ended late (the GUI thread was busy): decided once the input that waited
    // behind it has been delivered.
    bool m_returnHoldDeferred = false;
    // A modal box showed while this press of Return waited for its hold time (a refused name
    // that Return gave a name editor, say): the window system may have sent its release to this
    // window, which Qt drops while the box blocks it. The box answered the press: it is no hold.
    bool m_returnBoxed = false;
    QElapsedTimer m_returnHoldClock;
    ScreenSaver *m_screenSaver = nullptr;
    ScreenCapture *m_screenCapture = nullptr;
    Action m_applyPowerOn;
    Action m_saveState;
    SlaveScreen *m_slaveScreen = nullptr;
    bool m_shownOnce = false;
    bool m_slave = false;
    bool m_exitRequested = false;
    QShortcut *m_shortcutStop = nullptr; // the panel's stop key
};
