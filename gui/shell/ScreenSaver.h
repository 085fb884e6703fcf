#pragma once

#include <QTimer>

#include <functional>

// The screen saver: a single-shot timer of the main window. When it expires the backlight goes
// down one level and the timer runs again for one second, so the light steps down once a second
// to level 1 and stays there; wake() restores level 8 and the full delay.
//
// The timer lives in the GUI thread and is touched only there (checked): enable() and setDelay()
// may be called from any thread (the screen-saver commands run in the parser thread) and reach
// it queued.
class ScreenSaver : public QTimer
{
    Q_OBJECT

public:
    // secondMs: the length of one second of delay and of the dimming step; tests shorten it.
    explicit ScreenSaver(QObject *parent, int secondMs = 1000);

    // GUI thread: the delay in seconds, then start the timer when on, else stop it.
    void configure(bool on, int delaySeconds);
    // GUI thread, on every key press and shortcut while the keys are free: a running timer
    // starts again with the full delay; then backlight level 8.
    void wake();

    // Any thread: start the timer with the delay, or stop it (the light stays as it is).
    void enable(bool on);
    // Any thread: the new delay in whole seconds, which also becomes the timer's interval.
    void setDelay(int seconds);

    // The delay in seconds (GUI thread).
    int delay() const;

private:
    void dim();
    void inGuiThread(std::function<void()> work);

    const int m_secondMs;
    int m_delay = 60; // s
};
