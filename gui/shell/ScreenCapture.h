#pragma once

#include "commands/IFMAIN_Hcop.h"
#include "platform/OrderedMutex.h"

#include <QByteArray>
#include <QObject>

#include <atomic>

class QImage;
class QTimer;
class QWidget;

// The panel's picture for remote readers: the main window with every visible dialog of it on
// top, white behind anything transparent, as a PNG file image. A capture stays valid for
// validMs (250 ms on the panel) from when it was taken, so requests close together share one.
//
// capture() runs in the GUI thread. Readers in any thread check the ready flag through
// copyCapture() and, while it is clear, emit captureRequested() (requestCapture()), which the
// owner connects to capture(). A reader takes the PNG as an implicitly shared copy under
// m_mutex, which capture() also holds while it replaces the buffer, so a new capture never
// rewrites bytes a reader is copying.
class ScreenCapture : public QObject, public ScreenDumpSource
{
    Q_OBJECT

public:
    explicit ScreenCapture(QWidget *window, int validMs = 250);

    // GUI thread: takes a capture unless a valid one is held.
    void capture();
    // The screen changed under the capture held (a dialog shown or closed): the next request
    // takes a new one.
    void invalidate() { m_captureReady.store(0, std::memory_order_release); }
    // Draws widget's picture at its place relative to (x, y) on the global screen, over source
    // and over white, then each visible dialog of it on top, into result.
    static void captureWidget(QWidget *widget, int x, int y, const QImage &source, QImage &result);

    void requestCapture() override;
    bool copyCapture(QByteArray *png) const override;
    QByteArray compactCapture(const QByteArray &png) const override;

Q_SIGNALS:
    void captureRequested();

private:
    QWidget *const m_window;
    const int m_validMs;
    QTimer *m_captureTimer = nullptr; // made by the first capture
    // Guards m_captureData and the setting of m_captureReady: set only after the buffer holds
    // the whole PNG; readers copy only while it is set. The timer clears it without the lock.
    mutable platform::OrderedMutex m_mutex { platform::LockRank::Leaf, "screen capture mutex" };
    std::atomic<int> m_captureReady { 0 };
    QByteArray m_captureData;
};
