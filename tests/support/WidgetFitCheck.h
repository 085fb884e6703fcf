#pragma once

#include <QRect>
#include <QStringList>

class QWidget;

// Looks over a shown widget tree for what a panel user would see as broken: text drawn in its
// font that does not fit the rectangle it is drawn in (labels, buttons, line edits, text boxes,
// header sections and the cells of item views; an item view that elides on purpose may elide
// its cells; a view whose scroll bar is shown may cut them at that edge, where the operator
// scrolls, though where it opens not through a column's heading), a text at the screen's side
// edges or against a box beside it, a chart's tick label cut, bare, or left out at an axis'
// end, a widget that reaches past its parent's rectangle or past the screen, and two visible
// siblings that overlap. Each finding is one line naming the widget by its path of object names
// (class names where a widget has none).
namespace WidgetFitCheck {

// screen: the panel's screen in root's coordinates.
QStringList check(const QWidget *root, const QRect &screen = QRect(0, 0, 320, 240));

// The same over every visible top-level widget of the application (the panel's window and the
// boxes above it), each placed at its position on the screen.
QStringList checkApplication(const QRect &screen = QRect(0, 0, 320, 240));

} // namespace WidgetFitCheck
