/*
 * The constructor leaves the single-shot timer stopped, with the 60 s default delay. Timeouts call
 * dim() directly. The GUI-thread calls are checked, while enable() and setDelay() go through
 * inGuiThread().
 */
#include "gui/shell/ScreenSaver.h"

#include "gui/shell/PanelControl.h"
#include "platform/ThreadConfinement.h"

#include <QMetaObject>
#include <QThread>

ScreenSaver::ScreenSaver(QObject *parent, int secondMs)
    : QTimer(parent)
    , m_secondMs(secondMs)
{
    setSingleShot(true);
    // The interval is in milliseconds: 60 × 1000 = 60000.
    setInterval(m_delay * m_secondMs);
    connect(this, &QTimer::timeout, this, &ScreenSaver::dim, Qt::DirectConnection);
}

void ScreenSaver::configure(bool on, int delaySeconds)
{
    platform::assertOwnThread(this);
    m_delay = delaySeconds;
    setInterval(m_delay * m_secondMs);
    if (on)
        start();
    else
        stop();
}

int ScreenSaver::delay() const
{
    platform::assertOwnThread(this);
    return m_delay;
}

void ScreenSaver::wake()
{
    platform::assertOwnThread(this);
    // Only a running timer restarts, so a disabled saver stays off, but the light still returns to
    // 8.
    if (isActive())
        start(m_delay * m_secondMs);
    PanelControl::setBacklightBrightness(8);
}

// Below level 1 the request is ignored, so the light stays at 1 while the timer goes on.
void ScreenSaver::dim()
{
    // For example, level 8 becomes 7 and the timer reruns for one second; at level 0 the timer is
    // not restarted.
    const int level = PanelControl::s_brightness.load();
    if (level != 0) {
        PanelControl::setBacklightBrightness(level - 1);
        start(m_secondMs);
    }
}

void ScreenSaver::enable(bool on)
{
    inGuiThread([this, on] {
        if (on)
            start(m_delay * m_secondMs);
        else
            stop();
    });
}

void ScreenSaver::setDelay(int seconds)
{
    inGuiThread([this, seconds] {
        m_delay = seconds;
        setInterval(m_delay * m_secondMs);
    });
}

void ScreenSaver::inGuiThread(std::function<void()> work)
{
    // Already in the timer's thread, the work runs at once and keeps its order with direct calls.
    // Otherwise it is queued to that thread.
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}
