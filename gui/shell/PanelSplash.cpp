#include "gui/shell/PanelSplash.h"

#include <QColor>
#include <QFont>
#include <QPainter>

namespace PanelSplash {

QPixmap pixmap(const QString &modelName)
{
    QPixmap picture(QStringLiteral(":/resources/image/splash.png"));
    const bool own = picture.isNull();
    if (own) {
        picture = QPixmap(320, 240);
        picture.fill(QColor(32, 32, 32));
    }
    QPainter painter(&picture);
    QFont font(QStringLiteral("DejaVu Sans"), 20, QFont::Bold, false);
    painter.setFont(font);
    // The resource image is light behind the name; the plain panel is dark.
    painter.setPen(own ? Qt::white : Qt::black);
    painter.drawText(QPoint(25, 103), modelName);
    return picture;
}

} // namespace PanelSplash
