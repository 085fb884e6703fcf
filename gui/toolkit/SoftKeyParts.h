#pragma once

#include <QString>

class FuncButton;
class GroupFunc;
class QFont;
class QWidget;

// Building blocks of the soft-key pages. GUI thread only.
namespace softkeys {

// A key with its text and, after the text (which would replace it), its panel key (0: none).
FuncButton *key(QWidget *parent, const QString &text, int panelKey = 0, bool checkable = true);
// A key without text, disabled; pages keep it in no member.
FuncButton *blank(QWidget *parent);
// "DejaVu Sans" at the given size, for keys whose text would not fit at 8 points.
QFont keyFont(int pointSize);
// A radio group with a vertical layout of the given spacing and no margins.
GroupFunc *group(QWidget *parent, int spacing);
// Appends a key (or a nested group) to the group's layout.
void addTo(GroupFunc *keys, QWidget *widget);
// Sets the key's own colours (FuncWidget's and FuncButton's numbering, row style).
FuncButton *styled(FuncButton *button, int colour, int colour2);
// Pages taller than this would push the measurement screen's keys off the panel.
constexpr int PageHeight = 215;
// The width of one key of a page.
constexpr int KeyWidth = 60;
void limitHeight(QWidget *page);

} // namespace softkeys
