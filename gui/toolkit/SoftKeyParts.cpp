/*
 * Helpers that build soft keys and key groups for the pages and set their shortcut, font, layout,
 * colours and height.
 */
#include "gui/toolkit/SoftKeyParts.h"

#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"

#include <QFont>
#include <QVBoxLayout>

namespace softkeys {

FuncButton *key(QWidget *parent, const QString &text, int panelKey, bool checkable)
{
    auto *button = new FuncButton(parent);
    button->setText(text);
    // A panelKey of 0 leaves the key with no shortcut.
    if (panelKey)
        button->setShortcut(QKeySequence(panelKey));
    button->setCheckable(checkable);
    return button;
}

FuncButton *blank(QWidget *parent)
{
    FuncButton *button = key(parent, QString());
    // key() makes it checkable by default; disabling it keeps it from taking presses.
    button->setEnabled(false);
    return button;
}

QFont keyFont(int pointSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(pointSize);
    return font;
}

GroupFunc *group(QWidget *parent, int spacing)
{
    auto *keys = new GroupFunc(parent);
    // The layout is set on the group itself, so addTo() can reach it through layout().
    auto *layout = new QVBoxLayout(keys);
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    return keys;
}

void addTo(GroupFunc *keys, QWidget *widget)
{
    keys->layout()->addWidget(widget);
}

FuncButton *styled(FuncButton *button, int colour, int colour2)
{
    button->setStyle(FuncButton::Color(colour), FuncButton::Row, FuncButton::Color(colour2));
    return button;
}

void limitHeight(QWidget *page)
{
    // Only the height is capped; the width stays unbounded.
    page->setMaximumSize(QWIDGETSIZE_MAX, PageHeight);
}

} // namespace softkeys
