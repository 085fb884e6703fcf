#pragma once

#include <QPixmap>
#include <QString>

// The picture the front-panel program shows while its main window is built: the splash image
// of the resources (":/resources/image/splash.png") when there is one, else a plain dark
// 320 x 240 panel, with the model name in bold 20-point "DejaVu Sans" from (25, 103).
namespace PanelSplash {

QPixmap pixmap(const QString &modelName);

} // namespace PanelSplash
