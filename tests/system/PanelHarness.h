#pragma once

#include "tests/support/PowerBoard.h"
#include "tests/support/XDisplay.h"
#include "tests/system/HeadlessProgram.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>

// Waits for the screen: QTRY_VERIFY_WITH_TIMEOUT and QTRY_COMPARE_WITH_TIMEOUT look at their
// expression again after the wait and decide on that look, but two grabs of the panel may differ
// (a blinking caret), so these decide on the look that ended the wait. Like the QTRY forms, the
// bound counts the 50 ms pauses between looks, not the looks themselves.
#define PANEL_TRY_VERIFY(expr, timeoutMs)                                                          \
    do {                                                                                           \
        bool panelTryOk = false;                                                                   \
        for (int panelTryWaited = 0; !(panelTryOk = bool(expr)) && panelTryWaited < (timeoutMs);   \
             panelTryWaited += 50)                                                                 \
            QTest::qWait(50);                                                                      \
        QVERIFY2(panelTryOk, #expr);                                                               \
    } while (false)

#define PANEL_TRY_COMPARE(actual, expected, timeoutMs)                                             \
    do {                                                                                           \
        auto panelTryLast = (actual);                                                              \
        for (int panelTryWaited = 0;                                                               \
             !(panelTryLast == (expected)) && panelTryWaited < (timeoutMs);                        \
             panelTryWaited += 50) {                                                               \
            QTest::qWait(50);                                                                      \
            panelTryLast = (actual);                                                               \
        }                                                                                          \
        QCOMPARE(panelTryLast, expected);                                                          \
    } while (false)

// The front-panel program as its user meets it, for the system tests: one object holds a private
// X server of the panel's size (Xvfb 320x240x24), the simulated power board on a temporary board
// root and Vek3r on that root, shown on the X server (xcb) and driven by real X key events.
// Run it in the test's network namespace (vek_add_test ... NETNS). Every wait is bounded.
//
//   PanelHarness panel;
//   QVERIFY2(panel.start(), qPrintable(panel.errorString()));   // X, board, Vek3r, focus
//   QVERIFY(panel.key("F12"));                                  // xdotool key names
//   const QImage screen = panel.grab("measure-bar");            // also artefacts/NAME.png
//   QVERIFY(hasRedPixel(screen, QRect(0, 200, 320, 40)));       // probes in XDisplay.h
//   QCOMPARE(panel.stopPanel(SIGTERM), 0);                      // the exit status
//
// Between startBoard() and startPanel() the root may be changed (root(), removeFile(),
// writeFile()); startPanel() again after stopPanel() restarts Vek3r on the same root, and the
// board and the X server stay. Key names are xdotool's: F1..F12, Return, Escape, Up, Down,
// XF86AudioLowerVolume, XF86AudioRaiseVolume, XF86AudioMute, XF86Stop.
class PanelHarness
{
public:
    PanelHarness();
    ~PanelHarness();
    PanelHarness(const PanelHarness &) = delete;
    PanelHarness &operator=(const PanelHarness &) = delete;

    // The tools the harness needs that are missing (a test QSKIPs then).
    static QStringList missingTools();

    // startDisplay(), startBoard() and startPanel() in turn.
    bool start();
    bool startDisplay();
    bool startBoard();
    // Starts Vek3r with DISPLAY set, waits for its port line and its window and gives that
    // window the X input focus. extraEnvironment: "NAME=value" entries for Vek3r alone.
    bool startPanel(const QStringList &extraArgs = {}, const QStringList &extraEnvironment = {});
    // Sends sig and waits for the end: the exit status, -1 when it did not end (then it is
    // killed) or ended by a signal. The bound only ends a hang: a sanitized program that shuts
    // down on a loaded machine may take many seconds.
    int stopPanel(int sig = SIGTERM, int timeoutMs = 60000);
    // Sends sig and leaves it running; SIGSTOP returns once the GUI thread has stopped. False
    // when the program had ended (how, and what it said last, are printed).
    bool signalPanel(int sig);
    bool panelRunning() const;
    // The exit status once it ended within timeoutMs by itself, else -1 (it keeps running).
    int waitPanelExit(int timeoutMs = 60000);

    // Whether, within timeoutMs, the panel shows its main window alone and that window has
    // the X input focus. No window manager runs: a box that closes hands the focus back only
    // because the program does so itself, and the keys after it depend on that.
    bool waitForFocus(int timeoutMs = 20000);
    // Visible top-level windows of the panel: 1 for the main window, more while a box shows.
    int visibleWindows();
    // Whether the panel comes to show count windows within timeoutMs.
    bool waitForWindows(int count, int timeoutMs = 20000);
    // Windows shown on the panel's screen from watchWindows() on, however briefly each showed
    // (a box that closes itself 2 s after it was built may show for much less on a loaded
    // machine).
    bool watchWindows() { return m_display.watchMaps(); }
    int windowsShown() { return m_display.mapsSeen(); }
    // One press and release.
    bool key(const QString &name);
    // Each key in turn; the next is sent once the program has acted on it (syncPanel(), a
    // pause of pauseMs for a soft key's delayed click, syncPanel() again).
    bool keys(const QStringList &names, int pauseMs = 150);
    // Waits (bounded) until the panel's GUI thread has gone round its event loop `rounds`
    // times, each a request to its local request service and the reply: the X events it had
    // received by then are handled, and what they changed is drawn. False when the panel
    // did not answer (not running, or stopped).
    bool syncPanel(int rounds = 2);
    // Pressed, held for holdMs, released (the long presses).
    bool holdKey(const QString &name, int holdMs);
    // Presses the key, runs between (while it is down), and releases it.
    bool holdKeyAround(const QString &name, const std::function<void()> &between);
    // Grabs the screen until test(screen) holds, for timeoutMs at most (a deadline: QTRY_*
    // counts its pauses only, and a grab takes longer than one).
    bool waitForScreen(const std::function<bool(const QImage &)> &test, int timeoutMs = 20000);
    // The screen once the panel has acted on the keys sent so far (syncPanel() around a soft
    // key's click delay; then until two grabs agree, at most a few), saved to
    // build/tests/system/artefacts/NAME.png when name is not empty.
    QImage grab(const QString &name = {});

    // What the widget check finds on the panel's shown windows now (the plugin loaded into
    // Vek3r answers): clipped texts, widgets past the screen, overlapping siblings. A line
    // "no answer" when the check could not be asked.
    QStringList widgetProblems();

    QString root() const;
    // A board path's file under the root.
    QString path(const QString &boardPath) const { return root() + boardPath; }
    QByteArray readFile(const QString &boardPath) const;
    bool writeFile(
        const QString &boardPath, const QByteArray &contents, bool executable = false) const;
    bool removeFile(const QString &boardPath) const;
    // Sets the modification time of every plain file below the board folder an hour back, so
    // that a rewrite shows in it at once.
    bool backdateFiles(const QString &boardFolder) const;

    // The stand-ins' journal (var/log/standin.log), one run a line, and a way to empty it.
    QStringList standInRuns() const;
    bool clearStandInRuns() const;
    // Lines of the board's control-socket log (PowerBoard::log()).
    PowerBoard &board() { return *m_board; }
    HeadlessProgram &panel() { return *m_panel; }
    XDisplay &display() { return m_display; }

    quint16 port() const { return m_panel->port(); }
    // One query over a fresh raw-socket connection; empty on failure.
    QByteArray query(const QByteArray &line);
    // The remote error queue (SYST:ERR? until empty), oldest first.
    QStringList errors();
    // Vek3r --return-lines: "held" for each hold of Return that toggled the key lock and "ended
    // held H" for each press of it that is over, oldest first, as far as the panel printed them.
    QStringList returnLines();
    // Runs Debian's python3 (isolated) with a script of tests/system and its arguments, e.g.
    // the VISA clients ("visa_raw_socket.py", {"127.0.0.1", QString::number(port())});
    // *output gets standard output. True on exit status 0.
    bool runPython(
        const QString &script, const QStringList &arguments, QByteArray *output = nullptr);
    // The VISA client (visa_query.py) on the panel's raw socket: each query in turn, *answers
    // their answers one a line. True on exit status 0.
    bool visaQuery(const QStringList &queries, QByteArray *answers);

    QString errorString() const { return m_error; }
    static QString artefactDir();

private:
    QString widgetCheckSocket() const;

    XDisplay m_display;
    std::unique_ptr<PowerBoard> m_board;
    std::unique_ptr<HeadlessProgram> m_panel;
    QString m_window;
    QString m_error;
    bool m_unsynced = false; // this run's request service did not answer a syncPanel()
};
