/*
 * Takes the panel's picture in the GUI thread and hands it as PNG bytes to readers in other
 * threads. The first capture() creates a repeating timer that clears the ready flag every
 * m_validMs. capture() restarts that timer after each picture, so a picture stays valid for
 * m_validMs from when it was taken. captureWidget() builds the picture: the window over white,
 * then its visible dialogs on top, each dialog in turn adding its own. The PNG is stored under
 * m_mutex, and the flag is set only for a non-empty result.
 */
#include "gui/shell/ScreenCapture.h"

#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace {

// Writes into png through an in-memory buffer. A failed write gives an empty array, which
// capture() stores as not ready and compactCapture() passes on.
QByteArray encodePng(const QImage &image, int quality)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    writer.setQuality(quality);
    if (!writer.write(image))
        return QByteArray();
    return png;
}

// The visible dialogs below widget with no other dialog between: each draws its own in turn.
void dialogsOf(QObject *object, QList<QDialog *> *dialogs)
{
    for (QObject *child : object->children()) {
        if (auto *dialog = qobject_cast<QDialog *>(child)) {
            if (!dialog->isHidden())
                dialogs->append(dialog);
            continue;
        }
        dialogsOf(child, dialogs);
    }
}

} // namespace

ScreenCapture::ScreenCapture(QWidget *window, int validMs)
    : QObject(window)
    , m_window(window)
    , m_validMs(validMs)
{ }

void ScreenCapture::requestCapture()
{
    Q_EMIT captureRequested();
}

bool ScreenCapture::copyCapture(QByteArray *png) const
{
    platform::OrderedLocker lock(&m_mutex);
    if (m_captureReady.load(std::memory_order_acquire) == 0)
        return false;
    *png = m_captureData;
    return true;
}

void ScreenCapture::capture()
{
    // The timer is made on the first capture, in the GUI thread, where it will fire.
    if (!m_captureTimer) {
        m_captureTimer = new QTimer(this);
        m_captureTimer->setInterval(m_validMs);
        connect(m_captureTimer, &QTimer::timeout, this, [this] {
            m_captureReady.store(0, std::memory_order_release);
        });
        m_captureTimer->start();
    }
    // A valid picture is already held, so readers copy that one instead.
    if (m_captureReady.load(std::memory_order_acquire) != 0)
        return;

    const QImage source = m_window->grab().toImage();
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    // Offsets are global, so a dialog at (100, 80) over a window at (40, 20) lands at (60, 40) in
    // the picture.
    const QPoint origin = m_window->mapToGlobal(QPoint(0, 0));
    captureWidget(m_window, origin.x(), origin.y(), source, result);
    // Opaque after the white fill: stored without an alpha channel, which keeps the file small.
    const QByteArray png = encodePng(result.convertToFormat(QImage::Format_RGB32), -1);
    {
        platform::OrderedLocker lock(&m_mutex);
        m_captureData = png;
        // An empty PNG leaves the flag clear, so the next request tries again.
        m_captureReady.store(png.isEmpty() ? 0 : 1, std::memory_order_release);
    }
    m_captureTimer->start();
}

void ScreenCapture::captureWidget(
    QWidget *widget, int x, int y, const QImage &source, QImage &result)
{
    // The widget's grab is drawn on a cleared image at its offset. DestinationOver then puts
    // source and then white underneath, so only transparent pixels become white.
    QImage work(source.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&work);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(work.rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(widget->mapToGlobal(QPoint(0, 0)) - QPoint(x, y), widget->grab().toImage());
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    painter.drawImage(0, 0, source);
    painter.fillRect(work.rect(), Qt::white);
    painter.end();

    QList<QDialog *> dialogs;
    dialogsOf(widget, &dialogs);
    // Each dialog is painted over the picture built so far, so a later dialog in children() order
    // covers earlier ones.
    for (QDialog *dialog : qAsConst(dialogs))
        captureWidget(dialog, x, y, work, work);
    result = work;
}

// Undecodable input gives an empty array. Otherwise the image is reduced to an 8-bit palette and
// encoded again.
QByteArray ScreenCapture::compactCapture(const QByteArray &png) const
{
    const QImage image = QImage::fromData(png, "PNG");
    if (image.isNull())
        return QByteArray();
    return encodePng(image.convertToFormat(QImage::Format_Indexed8), 0);
}
