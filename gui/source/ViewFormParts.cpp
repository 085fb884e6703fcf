/*
 * Small factories that give the source views' labels, entries and grids one look: each sets the
 * object name, the DejaVu Sans font and fixed styling. The sendTo overloads wire an entry's value
 * signal to a vek::Basic setter through a member pointer, and cutOffEntries removes those wirings
 * wholesale.
 */
#include "gui/source/ViewFormParts.h"

#include "engine/Basic.h"
#include "gui/toolkit/zoDoubleSpinBox.h"

#include <QGridLayout>
#include <QLabel>

namespace viewform {

QFont dejaVu(int points)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(points);
    return font;
}

QLabel *label(QWidget *parent, const char *name, int points, Qt::Alignment align)
{
    auto *text = new QLabel(parent);
    text->setObjectName(QLatin1String(name));
    text->setFont(dejaVu(points));
    text->setAlignment(align);
    // Clear of the entry boxes beside it and of the screen's left edge (no layout spacing).
    text->setContentsMargins(2, 0, 2, 0);
    return text;
}

QString entryStyle(const char *leftBorder, bool framed)
{
    // For example, entryStyle("red", true) gives a 1px #3C3C3C border, a 2px red left border and
    // 2px corners; with framed false only the left border remains.
    return QStringLiteral("QDoubleSpinBox {\n\tborder: %1;\n\tborder-left: 2px solid %2;\n"
                          "\tborder-radius: 2px;\n}")
        .arg(QLatin1String(framed ? "1px solid #3C3C3C" : "none"), QLatin1String(leftBorder));
}

void dressEntry(
    QDoubleSpinBox *box, const char *name, int minWidth, const char *leftBorder, bool framed)
{
    box->setObjectName(QLatin1String(name));
    box->setMinimumWidth(minWidth);
    box->setMaximumHeight(18);
    QFont font = dejaVu(8);
    // The 8-point font is set to normal weight explicitly before it goes on the entry.
    font.setWeight(QFont::Normal);
    box->setFont(font);
    box->setFrame(true);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setStyleSheet(entryStyle(leftBorder, framed));
}

zoDoubleSpinBox *entry(
    QWidget *parent, const char *name, int minWidth, const char *leftBorder, bool framed)
{
    auto *box = new zoDoubleSpinBox(parent);
    dressEntry(box, name, minWidth, leftBorder, framed);
    return box;
}

QGridLayout *grid(const char *name)
{
    auto *layout = new QGridLayout();
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setColumnStretch(1, 1);
    return layout;
}

void sendTo(QObject *context, zoDoubleSpinBox *entry, vek::Basic *basic, Setter set)
{
    // The lambda holds basic and the member pointer by value and calls through basic without a
    // check, so basic must outlive context.
    QObject::connect(entry, &zoDoubleSpinBox::valuePrefixChanged, context, [basic, set](double v) {
        (basic->*set)(v, vek::UpdateIfChanged);
    });
}

void sendTo(QObject *context,
    zoDoubleSpinBox *entry,
    vek::Basic *basic,
    ModeSetter set,
    vek::SourceMode mode)
{
    QObject::connect(
        entry, &zoDoubleSpinBox::valuePrefixChanged, context, [basic, set, mode](double v) {
            (basic->*set)(mode, v, vek::UpdateIfChanged);
        });
}

void cutOffEntries(QWidget *view)
{
    // findChildren searches all descendants, and disconnect() with no arguments drops every
    // connection from each entry's signals, not only those made by sendTo.
    for (zoDoubleSpinBox *entry : view->findChildren<zoDoubleSpinBox *>())
        entry->disconnect();
}

} // namespace viewform
