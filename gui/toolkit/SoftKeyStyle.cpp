/*
 * Builds the soft keys' style sheets from one template whose %1 to %3 take a layout name and two
 * colour names. Each distinct sheet is stored once in a function-static set, so keys with the same
 * look share its text. colourName() and matrixName() map numbers to those names and give an empty
 * name outside their tables.
 */
#include "gui/toolkit/SoftKeyStyle.h"

#include "resources/PanelResources.h"

#include <QSet>

namespace {

const QString styleSheetTemplate = QStringLiteral(
    "QPushButton { \tcolor: rgb(255, 255, 255);"
    "\tborder-image: url(:/resources/image/%1Function%2%3.png);\tborder-radius: 2px;}"
    "QPushButton:pressed {\tcolor: rgb(230, 230, 230);"
    "\tborder-image: url(:/resources/image/%1FunctionPress.png);}"
    "QPushButton:checked {\tcolor: rgb(0, 0, 0);"
    "\tborder-image: url(:/resources/image/%1Function%2%3Check.png);}"
    "QPushButton:checked:pressed {\tcolor: rgb(127, 127, 127);"
    "\tborder-image: url(:/resources/image/%1FunctionPress.png);}"
    "QPushButton:disabled {\tborder-image: url(:/resources/image/FunctionDisable.png);"
    "\tcolor: rgb(0, 0, 0);}");

} // namespace

QString SoftKeyStyle::colourName(int colour)
{
    static const char *const names[] = {
        "", "Blue", "Red", "Green", "Yellow", "Orange", "Pink", "Purple"
    };
    // An out-of-range colour gives an empty name, which drops that part from the image names.
    if (colour < 0 || colour >= int(sizeof names / sizeof *names))
        return QString();
    return QLatin1String(names[colour]);
}

QString SoftKeyStyle::matrixName(int matrix, int known)
{
    static const char *const names[] = { "", "Row", "Half" };
    // The layout must be below both the caller's known count and the table's size.
    if (matrix < 0 || matrix >= known || matrix >= int(sizeof names / sizeof *names))
        return QString();
    return QLatin1String(names[matrix]);
}

QString SoftKeyStyle::styleSheet(int colour, const QString &matrix, int colour2)
{
    PanelResources::init();
    // A key keeps its sheet as long as it lives: keys of one look share one copy (about 1 KiB)
    // rather than each holding its own.
    static QSet<QString> sheets;
    // QSet::insert() returns the element already stored when an equal sheet exists, so the
    // returned QString shares that copy. The set is static, unguarded and never shrinks, hence GUI
    // thread only.
    return *sheets.insert(styleSheetTemplate.arg(matrix, colourName(colour), colourName(colour2)));
}
