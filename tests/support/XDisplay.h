#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

// A private X server for the tests that drive a program through real X events: Xvfb on a free
// display number with a keymap that holds every key the tests press, xdotool for key events and
// window look-ups, xwd for grabs of the screen. Every call is bounded in time.
class XDisplay
{
public:
    XDisplay() = default;
    ~XDisplay() { stop(); }
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // The X programs this needs, or those of them that are missing (scripts/deps installs them).
    static QStringList missingTools();

    // Starts Xvfb with one screen of the given geometry ("320x240x24").
    bool start(const QString &screen = QStringLiteral("320x240x24"));
    void stop();
    // ":N", empty before start().
    QString display() const { return m_display; }
    // env with DISPLAY set to this server.
    QProcessEnvironment environment(
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const;

    // Runs xdotool with the arguments on this display; true when it exited with status 0.
    bool xdotool(const QStringList &arguments, QByteArray *output = nullptr) const;
    // The first visible window of the process pid (by _NET_WM_PID), waited for up to waitMs;
    // empty when none showed.
    QString findWindow(qint64 pid, int waitMs = 20000) const;
    // Gives the window the X input focus (no window manager makes it active otherwise).
    bool focus(const QString &window) const;

    // From now on, counts the windows mapped on this server as the server reports them (xev on
    // the root window), so that a window shown only briefly (a box that closes itself) is seen
    // however slowly the test looks; true once the watch is known to receive events.
    bool watchMaps();
    // Windows mapped since watchMaps().
    int mapsSeen();

    // The whole screen as an image; null when xwd failed.
    QImage grab() const;

private:
    // Loads the keymap the programs under test are driven with; false when the server did not
    // take it.
    bool loadKeymap();
    // Runs the X tool with the arguments on this display, input on its standard input; true
    // when it exited with status 0.
    bool runTool(const QString &tool,
        const QStringList &arguments,
        QByteArray *output = nullptr,
        const QByteArray &input = QByteArray()) const;
    void stopMapWatch();

    QProcess m_process;
    QString m_display;
    QProcess m_mapWatch;
    QByteArray m_mapLog;
};

// An X window dump (ZPixmap, 32 bits a pixel, as xwd writes for Xvfb's 24-bit screen); null for
// anything else.
QImage readXwd(const QByteArray &data);

// Pixel probes.
int countPixels(const QImage &image, const QRect &area, const std::function<bool(QColor)> &match);
bool isRed(QColor c);
inline bool hasRedPixel(const QImage &image, const QRect &area)
{
    return countPixels(image, area, isRed) > 0;
}
// The panel's right-hand key column (keys 38 high every 43 pixels from the top, a coloured
// edge at the right; a disabled key is not drawn): which of the five keys show, top first, as
// "1" or "0" ("01000": only the second).
QString softKeysShown(const QImage &screen);
// Whether the key in slot (0 = top) of that column is shown pressed (its light face).
bool softKeyPressed(const QImage &screen, int slot);
// The file pages' key column (keys every 42 pixels from the top, a coloured edge at the right):
// whether the key in slot (0 = top) shows.
bool filePageKeyShows(const QImage &screen, int slot);
