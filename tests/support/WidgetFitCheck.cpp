/*
 * Walks widget trees and collects one line per layout fault, each starting with the widget's path:
 * text that does not fit its room (labels, buttons, line edits, text edits, header sections,
 * item-view cells, painted axis labels), text too near a screen side or a framed neighbour,
 * children that reach past their parent, overlapping siblings and windows past the screen. check()
 * measures one root as a picture standing at the screen's origin, while checkApplication() walks
 * every visible top-level window where it really is on the screen. Both hand a Frame and one
 * shared output list to checkTree, which recurses through non-window children and runs the
 * placement, type-specific, painted-label and sibling checks on each visible widget.
 */
#include "tests/support/WidgetFitCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegExp>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTreeView>

#include <functional>

namespace WidgetFitCheck {

namespace {

// One pixel of slack: advances are rounded, anti-aliased edges may touch the border.
constexpr int Slack = 1;
// Clear pixels a text keeps from the screen's side edges (the panel's bezel covers the outer
// pixel) and from the box of a widget beside it, so that it does not read as part of it.
constexpr int EdgeGap = 2;
constexpr int NeighbourGap = 2;

// Where the check stands: the screen in the root's coordinates, and whether the root widgets
// are placed on it (the windows of a running panel) or stand at its origin (a picture).
struct Frame
{
    // The widget whose coordinates a picture is measured in; unused when placeRoots is true.
    const QWidget *root;
    QRect screen;
    // True only from checkApplication(), where widgets are mapped to global coordinates.
    bool placeRoots;

    // Maps a rectangle in w's coordinates into the frame's coordinates: for example, a local (0,0
    // 30x12) of a widget at 10,20 inside the root becomes (10,20 30x12) in picture mode.
    QRect onScreen(const QWidget *w, const QRect &local) const
    {
        const QPoint origin =
            placeRoots ? w->mapToGlobal(QPoint(0, 0)) : w->mapTo(root, QPoint(0, 0));
        return local.translated(origin);
    }
};

// Falls back to the class name so that every segment of a path has some text.
QString nameOf(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

// Collects names from w up to its top-level widget and prepends each, so the path reads from the
// root down, as in "page/box/QLabel".
QString pathOf(const QWidget *w)
{
    QStringList parts;
    for (; w; w = w->parentWidget())
        parts.prepend(nameOf(w));
    return parts.join(QLatin1Char('/'));
}

// Qt's own helpers inside composite widgets (scroll-area viewports and bars, spin-box editors).
bool isInternal(const QWidget *w)
{
    return w->objectName().startsWith(QLatin1String("qt_"));
}

// Newlines are shown as \n so that each fault stays one line of the result.
QString quoted(const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// The widest line and the height of plain text drawn with fm.
QSize plainSize(const QFontMetrics &fm, const QString &text)
{
    int width = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        width = qMax(width, fm.horizontalAdvance(line));
    return QSize(width, lines.size() * fm.height());
}

// Slack lets a need of 101 px pass in a room of 100 px, but not one of 102 px.
bool fits(const QSize &need, const QRect &room)
{
    return need.width() <= room.width() + Slack && need.height() <= room.height() + Slack;
}

// Whether w shows as a box of its own (a frame around an entry or a text field), which a text
// beside it must not touch.
bool drawsBox(const QWidget *w)
{
    // Spin boxes, line edits and scroll areas count only with a frame; a combo box always counts.
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(w))
        return spin->hasFrame();
    if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->hasFrame();
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(w))
        return area->frameShape() != QFrame::NoFrame;
    return qobject_cast<const QComboBox *>(w) != nullptr;
}

// A text drawn at text (w's coordinates) against the screen's side edges and w's visible
// siblings.
void checkTextSurroundings(
    const QWidget *w, const QRect &text, const QString &shown, const Frame &frame, QStringList *out)
{
    // In frame coordinates; with a screen starting at x 0 and EdgeGap 2, a text starting at x 1 is
    // reported at the left edge.
    const QRect placed = frame.onScreen(w, text);
    if (placed.left() < frame.screen.left() + EdgeGap)
        *out << pathOf(w) + QStringLiteral(": text %1 at the screen's left edge").arg(shown);
    if (placed.right() > frame.screen.right() - EdgeGap)
        *out << pathOf(w) + QStringLiteral(": text %1 at the screen's right edge").arg(shown);
    const QWidget *parent = w->parentWidget();
    // A window or parentless widget has no siblings laid out in the same coordinates.
    if (!parent || w->isWindow())
        return;
    // The text moved into the parent's coordinates and widened by NeighbourGap on the left and
    // right only; it is not widened vertically.
    const QRect reach = text.translated(w->pos()).adjusted(-NeighbourGap, 0, NeighbourGap, 0);
    for (const QObject *child : parent->children()) {
        const auto *sibling = qobject_cast<const QWidget *>(child);
        if (!sibling || sibling == w || sibling->isWindow() || !sibling->isVisible()
            || isInternal(sibling) || sibling->width() <= 0 || sibling->height() <= 0
            || !drawsBox(sibling))
            continue;
        // A sibling that overlaps w's own box is left to checkSiblings; only a box beside w that
        // the text comes within reach of is reported here.
        if (reach.intersects(sibling->geometry()) && !w->geometry().intersects(sibling->geometry()))
            *out << pathOf(w)
                    + QStringLiteral(": text %1 runs into %2").arg(shown, nameOf(sibling));
    }
}

void checkLabel(const QLabel *label, const Frame &frame, QStringList *out)
{
    const QString text = label->text();
    // Empty labels and labels showing a pixmap have no text to measure.
    if (text.isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull())
        return;
    // The room is the contents rectangle less the label's margin on all four sides.
    QRect room = label->contentsRect();
    const int margin = label->margin();
    room.adjust(margin, margin, -margin, -margin);
    int indent = label->indent();
    // A negative indent means QLabel's own rule: half the advance of 'x' for a framed label, else
    // none.
    if (indent < 0)
        indent = label->frameWidth() > 0
            ? label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
            : 0;
    // The indent is kept on the side the text is aligned to.
    if (indent > 0 && (label->alignment() & Qt::AlignLeft))
        room.setLeft(room.left() + indent);
    else if (indent > 0 && (label->alignment() & Qt::AlignRight))
        room.setRight(room.right() - indent);
    // AutoText counts as rich when Qt::mightBeRichText says so, the same test QLabel applies.
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    QSize need;
    if (rich) {
        // A document margin of zero keeps the measured size to the text itself; with word wrap,
        // the text width is the room, so long text grows in height, and idealWidth gives the
        // widest laid-out line.
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        if (label->wordWrap())
            doc.setTextWidth(room.width());
        need = QSize(int(doc.idealWidth()), int(doc.size().height()));
    } else if (label->wordWrap()) {
        const QFontMetrics fm = label->fontMetrics();
        // A word wider than the label is broken inside the word.
        for (const QString &word :
            text.split(QRegExp(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            // Only the first word that is too wide is reported, and the label is then left without
            // a size check.
            if (fm.horizontalAdvance(word) > room.width() + Slack) {
                *out << pathOf(label)
                        + QStringLiteral(": word %1 wider than %2 px")
                              .arg(quoted(word))
                              .arg(room.width());
                return;
            }
        }
        // The 10000 px height keeps the bounding rectangle from being capped, so its height shows
        // every wrapped line. Its width is clamped to the room so that only the height can fail
        // the fit.
        need = fm.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, text).size();
        need.setWidth(qMin(need.width(), room.width()));
    } else {
        need = plainSize(label->fontMetrics(), text);
    }
    // The plain text of a rich label is used in the messages, so they do not carry markup.
    const QString shown = quoted(rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text);
    if (!fits(need, room)) {
        *out << pathOf(label)
                + QStringLiteral(": text %1 needs %2x%3 px, has %4x%5")
                      .arg(shown)
                      .arg(need.width())
                      .arg(need.height())
                      .arg(room.width())
                      .arg(room.height());
        return;
    }
    // Reached only when the text fits: alignedRect puts the needed size inside the room by the
    // label's alignment, which is where the text stands for the edge and neighbour checks.
    checkTextSurroundings(label,
        QStyle::alignedRect(label->layoutDirection(),
            QStyle::visualAlignment(label->layoutDirection(), label->alignment()),
            need,
            room),
        shown,
        frame,
        out);
}

void checkButton(const QAbstractButton *button, QStringList *out)
{
    const QString text = button->text();
    if (text.isEmpty())
        return;
    // The option carries the button's state, font and text so that the style can compute its
    // contents rectangle.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    QRect room;
    // Ampersands are removed because a mnemonic marker is not drawn as a character.
    QSize need = plainSize(button->fontMetrics(), QString(text).remove(QLatin1Char('&')));
    if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button)) {
        const bool check = qobject_cast<const QCheckBox *>(button);
        // For check and radio buttons, the style's contents rectangle is the area beside the
        // indicator.
        room = button->style()->subElementRect(
            check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, button);
    } else if (qobject_cast<const QPushButton *>(button)) {
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    } else {
        // Other buttons, such as tool buttons, get their rectangle less 2 px on each side.
        room = button->rect().adjusted(2, 2, -2, -2);
    }
    // An icon takes its width plus a 4 px gap from the text's room.
    if (!button->icon().isNull())
        need.rwidth() += button->iconSize().width() + 4;
    if (!fits(need, room))
        *out << pathOf(button)
                + QStringLiteral(": text %1 needs %2x%3 px, has %4x%5")
                      .arg(quoted(text))
                      .arg(need.width())
                      .arg(need.height())
                      .arg(room.width())
                      .arg(room.height());
}

void checkLineEdit(const QLineEdit *edit, QStringList *out)
{
    // displayText is what the field shows, so a password field is measured by its mask characters.
    const QString text = edit->displayText();
    if (text.isEmpty())
        return;
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps 2 px each side besides its frame and text margins.
    const int frame =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    // For example, a 100 px field with a 2 px frame and no text margins leaves 100 - 4 - 0 - 4 =
    // 92 px. Only the width is checked.
    const int room = edit->width() - 2 * frame - margins.left() - margins.right() - 4;
    const int need = edit->fontMetrics().horizontalAdvance(text);
    if (need > room + Slack)
        *out << pathOf(edit)
                + QStringLiteral(": text %1 needs %2 px, has %3")
                      .arg(quoted(text))
                      .arg(need)
                      .arg(room);
}

void checkTextEdit(const QTextEdit *edit, QStringList *out)
{
    // Wrapped text: a word wider than the box is broken inside the word. A zero-width space is
    // a place to break, as a blank is.
    const QTextOption::WrapMode wrap = edit->wordWrapMode();
    // The word test runs only when the text wraps and its words can be broken in the middle.
    if (edit->lineWrapMode() != QTextEdit::NoWrap
        && (wrap == QTextOption::WrapAtWordBoundaryOrAnywhere
            || wrap == QTextOption::WrapAnywhere)) {
        const QFontMetrics fm(edit->document()->defaultFont());
        // The viewport width less the document margin on both sides.
        const int room = edit->viewport()->width() - 2 * int(edit->document()->documentMargin());
        // Splits on whitespace and the zero-width space U+200B, the places where a line may break
        // without breaking a word.
        for (const QString &word : edit->toPlainText().split(
                 QRegExp(QStringLiteral("[\\s\\x200b]+")), Qt::SkipEmptyParts)) {
            if (fm.horizontalAdvance(word) > room + Slack) {
                *out << pathOf(edit)
                        + QStringLiteral(": word %1 wider than %2 px").arg(quoted(word)).arg(room);
                return;
            }
        }
    }
    // The height is checked only when there is no vertical scroll bar to reach the rest; an empty
    // document has nothing to cut.
    if (edit->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff || edit->document()->isEmpty())
        return;
    const int need = int(edit->document()->size().height());
    const int room = edit->viewport()->height();
    if (need > room + Slack)
        *out << pathOf(edit)
                + QStringLiteral(": text %1 needs %2 px high, has %3")
                      .arg(quoted(edit->toPlainText()))
                      .arg(need)
                      .arg(room);
}

// Whether the operator can scroll VIEW across (or down) to what its edge cuts: its scroll bar
// in that direction is shown. Such a view cuts the section or cell at its edge as the scroll
// position wills; only one too narrow for its own text is a fault there.
bool scrolls(const QWidget *view, bool across)
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(view);
    if (!area)
        return false;
    const QScrollBar *bar = across ? area->horizontalScrollBar() : area->verticalScrollBar();
    // A visible bar with an empty range does not let the operator scroll, so it does not count.
    return bar && bar->isVisible() && bar->maximum() > bar->minimum();
}

void checkHeader(const QHeaderView *header, QStringList *out)
{
    const QAbstractItemModel *model = header->model();
    if (!model)
        return;
    const bool across = header->orientation() == Qt::Horizontal;
    // The parent of a header is the view it heads; its scroll bar in the header's direction
    // decides whether a cut edge is the operator's doing.
    const bool scrolled = scrolls(header->parentWidget(), across);
    const auto *area = qobject_cast<const QAbstractScrollArea *>(header->parentWidget());
    // This reads the horizontal bar for either orientation; it is used only for horizontal
    // headers.
    const bool atStart =
        area && area->horizontalScrollBar()->value() == area->horizontalScrollBar()->minimum();
    const int extent = across ? header->viewport()->width() : header->viewport()->height();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QFontMetrics fm(header->font());
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        // The position is relative to the viewport and is negative for a section scrolled partly
        // off the start.
        const int start = header->sectionViewportPosition(i);
        const int size = header->sectionSize(i);
        // Sections wholly outside the viewport are skipped.
        if (start >= extent || start + size <= 0)
            continue;
        const QString text = model->headerData(i, header->orientation()).toString();
        if (text.isEmpty())
            continue;
        // When scrolling, the whole section counts; otherwise only its visible part. Start -20,
        // size 80 and extent 300 give min(60, 300) - max(-20, 0) = 60 px.
        const int shown = scrolled ? size : qMin(start + size, extent) - qMax(start, 0);
        // Across, the text needs its widest line plus the header margin on both sides; a vertical
        // header checks only the height of the text.
        const int need =
            across ? plainSize(fm, text).width() + 2 * margin : plainSize(fm, text).height();
        if (need > shown + Slack) {
            *out << pathOf(header)
                    + QStringLiteral(": section %1 %2 needs %3 px, shows %4")
                          .arg(i)
                          .arg(quoted(text))
                          .arg(need)
                          .arg(shown);
            continue;
        }
        if (!scrolled || !across || !atStart)
            continue;
        // Where the operator scrolls, the columns a view opens on may end in a cut one, but not
        // cut through its heading: the letters left ("Loa") read as a heading of their own.
        // Scrolled on, the edges fall where the operator put them.
        const QVariant role = model->headerData(i, Qt::Horizontal, Qt::TextAlignmentRole);
        const auto align =
            role.isValid() ? Qt::Alignment(role.toInt()) : header->defaultAlignment();
        // Where the heading's letters are drawn: its text size aligned inside the section less its
        // margins.
        const QRect label(start + margin, 0, size - 2 * margin, header->height());
        const QRect drawn = QStyle::alignedRect(header->layoutDirection(),
            QStyle::visualAlignment(header->layoutDirection(), align),
            QSize(fm.horizontalAdvance(text), fm.height()),
            label);
        const int from = qMax(drawn.left(), 0);
        const int to = qMin(drawn.right(), extent - 1);
        // Reported when the drawn text is clipped on either side and more than Slack px of it
        // still show. A heading drawn over 280..319 in a 300 px view gives from 280 and to 299, so
        // 20 of 40 px are shown.
        if (from <= to && (from > drawn.left() || to < drawn.right()) && to - from + 1 > Slack)
            *out << pathOf(header)
                    + QStringLiteral(": section %1 %2 cut at the view's edge, %3 of %4 px shown")
                          .arg(i)
                          .arg(quoted(text))
                          .arg(to - from + 1)
                          .arg(drawn.width());
    }
}

void checkCells(const QAbstractItemView *view, QStringList *out)
{
    const QAbstractItemModel *model = view->model();
    // A view that elides cell text shortens it to fit, so only views with ElideNone are checked.
    if (!model || view->textElideMode() != Qt::ElideNone)
        return;
    const QRect port = view->viewport()->rect();
    // Taken from each side of the cell: the style's focus-frame horizontal margin plus one pixel.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const auto tree = qobject_cast<const QTreeView *>(view);
    const bool scrolled = scrolls(view, true);
    // A std::function so that the lambda can call itself for the children of an expanded tree row.
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                const QRect cell = view->visualRect(index);
                // Cells not laid out (invalid rectangle) or wholly outside the viewport are
                // skipped.
                if (!cell.isValid() || !cell.intersects(port))
                    continue;
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty())
                    continue;
                QFont font = view->font();
                const QVariant role = index.data(Qt::FontRole);
                // resolve() fills the attributes the model's font leaves unset from the view's
                // font.
                if (role.canConvert<QFont>())
                    font = role.value<QFont>().resolve(font);
                // The full cell width when the view scrolls across, else only the part inside the
                // viewport; a cell from x 250 to 349 in a viewport ending at 299 keeps 50 px
                // before the margins.
                int room = (scrolled ? cell.width()
                                     : qMin(cell.right(), port.right())
                                       - qMax(cell.left(), port.left()) + 1)
                    - 2 * margin;
                // A decoration takes the icon width plus a 4 px gap.
                if (!index.data(Qt::DecorationRole).isNull())
                    room -= view->iconSize().width() + 4;
                const int need = plainSize(QFontMetrics(font), text).width();
                if (need > room + Slack)
                    *out << pathOf(view)
                            + QStringLiteral(": cell %1,%2 %3 needs %4 px, shows %5")
                                  .arg(row)
                                  .arg(column)
                                  .arg(quoted(text))
                                  .arg(need)
                                  .arg(room);
            }
            // Children hang off the row's column-0 index. Only a tree view descends, and only into
            // expanded rows.
            const QModelIndex first = model->index(row, 0, parent);
            if (tree && tree->isExpanded(first))
                walk(first);
        }
    };
    walk(view->rootIndex());
}

// A child's rectangle within its parent's (contents of scroll areas move under their viewport).
void checkPlacement(const QWidget *w, const QRect &screen, bool placeRoots, QStringList *out)
{
    const QWidget *parent = w->parentWidget();
    if (w->isWindow() || !parent) {
        // A picture's root is checked by its size; the windows of a running panel by where
        // they are on the screen.
        const QRect placed = placeRoots ? w->geometry() : QRect(screen.topLeft(), w->size());
        if (!screen.contains(placed))
            *out << pathOf(w)
                    + QStringLiteral(": window %1x%2 at %3,%4 is past the %5x%6 screen")
                          .arg(w->width())
                          .arg(w->height())
                          .arg(w->x())
                          .arg(w->y())
                          .arg(screen.width())
                          .arg(screen.height());
        return;
    }
    // Children of a scroll-area viewport move with the scroll position, so their geometry may pass
    // the viewport. Qt's internal helpers are also skipped.
    if (parent->objectName() == QLatin1String("qt_scrollarea_viewport") || isInternal(w))
        return;
    if (!parent->rect().contains(w->geometry()))
        *out << pathOf(w)
                + QStringLiteral(": %1x%2 at %3,%4 reaches past its parent's %5x%6")
                      .arg(w->width())
                      .arg(w->height())
                      .arg(w->x())
                      .arg(w->y())
                      .arg(parent->width())
                      .arg(parent->height());
}

void checkSiblings(const QWidget *parent, QStringList *out)
{
    // The pages of a stacked widget all take one rectangle, and a scroll area's direct children
    // are its own viewport and bars, so neither is checked for overlap.
    if (qobject_cast<const QAbstractScrollArea *>(parent)
        || qobject_cast<const QStackedWidget *>(parent))
        return;
    QList<const QWidget *> shown;
    for (const QObject *child : parent->children()) {
        const auto *w = qobject_cast<const QWidget *>(child);
        if (w && !w->isWindow() && w->isVisible() && !isInternal(w) && w->width() > 0
            && w->height() > 0)
            shown << w;
    }
    // Each pair is compared once (j > i), so three shown widgets give three comparisons and at
    // most three reports.
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            const QRect both = shown[i]->geometry() & shown[j]->geometry();
            if (!both.isEmpty())
                *out << pathOf(parent)
                        + QStringLiteral(": %1 and %2 overlap in %3x%4 at %5,%6")
                              .arg(nameOf(shown[i]))
                              .arg(nameOf(shown[j]))
                              .arg(both.width())
                              .arg(both.height())
                              .arg(both.x())
                              .arg(both.y());
        }
    }
}

// Texts that a widget paints itself and tells of in its "axisLabels" property (the charts):
// each shown whole inside the widget and with a text, and the first and last label of an axis
// never left out.
void checkPaintedLabels(const QWidget *w, const Frame &frame, QStringList *out)
{
    // A widget without the property gets an invalid variant and is skipped. Each entry is a map
    // with "text", "rect" and "end".
    const QVariant labels = w->property("axisLabels");
    if (!labels.isValid())
        return;
    const QFontMetrics fm = w->fontMetrics();
    for (const QVariant &entry : labels.toList()) {
        const QVariantMap label = entry.toMap();
        const QString plain = label.value(QStringLiteral("text")).toString();
        const QString text = quoted(plain);
        const QRect rect = label.value(QStringLiteral("rect")).toRect();
        const bool end = label.value(QStringLiteral("end")).toBool();
        // An empty rectangle means the label was not placed; this is a fault only for an axis'
        // first or last label.
        if (rect.isEmpty()) {
            if (end)
                *out << pathOf(w) + QStringLiteral(": axis label %1 left out").arg(text);
            continue;
        }
        // A label placed without a text leaves its tick bare, at an axis' end its range.
        if (plain.isEmpty()) {
            *out << pathOf(w)
                    + QStringLiteral(": axis label at %1,%2 has no text")
                          .arg(rect.x())
                          .arg(rect.y());
            continue;
        }
        const QSize need = plainSize(fm, plain);
        // The label must lie inside the widget and be large enough for its text; only a label that
        // passes this is checked against the screen sides and framed siblings.
        if (!w->rect().contains(rect) || !fits(need, rect))
            *out << pathOf(w)
                    + QStringLiteral(": axis label %1 cut (needs %2x%3 px at %4,%5)")
                          .arg(text)
                          .arg(need.width())
                          .arg(need.height())
                          .arg(rect.x())
                          .arg(rect.y());
        else
            checkTextSurroundings(w, rect, text, frame, out);
    }
}

void checkTree(const QWidget *w, const Frame &frame, QStringList *out)
{
    // A widget squeezed to nothing draws nothing, nor do its children.
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0)
        return;
    // Placement is checked for every visible widget, before its type-specific check.
    checkPlacement(w, frame.screen, frame.placeRoots, out);
    // At most one type-specific check runs, the first class that matches. QHeaderView is itself a
    // QAbstractItemView, so the header test must come before the item-view test.
    if (const auto *label = qobject_cast<const QLabel *>(w))
        checkLabel(label, frame, out);
    else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        checkButton(button, out);
    else if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        checkLineEdit(edit, out);
    else if (const auto *text = qobject_cast<const QTextEdit *>(w))
        checkTextEdit(text, out);
    else if (const auto *header = qobject_cast<const QHeaderView *>(w))
        checkHeader(header, out);
    else if (const auto *view = qobject_cast<const QAbstractItemView *>(w))
        checkCells(view, out);
    // Painted labels and overlaps among children are checked for every widget, whatever its type.
    checkPaintedLabels(w, frame, out);
    checkSiblings(w, out);
    for (const QObject *child : w->children()) {
        const auto *cw = qobject_cast<const QWidget *>(child);
        // Child windows are not descended into here; checkApplication reaches visible ones through
        // topLevelWidgets().
        if (cw && !cw->isWindow())
            checkTree(cw, frame, out);
    }
}

} // namespace

QStringList check(const QWidget *root, const QRect &screen)
{
    QStringList out;
    // Picture mode: root is both the widget walked and the coordinate origin, and it is placed at
    // the screen's top-left.
    checkTree(root, Frame { root, screen, false }, &out);
    return out;
}

QStringList checkApplication(const QRect &screen)
{
    QStringList out;
    // Each visible top-level widget is its own frame root, with placeRoots true, so text is
    // measured in global screen coordinates.
    for (const QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            checkTree(w, Frame { w, screen, true }, &out);
    }
    return out;
}

} // namespace WidgetFitCheck
