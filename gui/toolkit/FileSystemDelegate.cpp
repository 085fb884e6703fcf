/*
 * Edits a file name in place: createEditor gives column 0 a zoUpDownLineEdit limited to
 * NamePattern, and setEditorData fills it with the shown name and stores its suffix length as a
 * property. eventFilter reads that property so that an Up/Down step narrows a whole-name selection
 * to the name's stem. setModelData passes the text to the model's setData. Other columns and other
 * editors go to the base class.
 */
#include "gui/toolkit/FileSystemDelegate.h"

#include "gui/toolkit/zoUpDownLineEdit.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFileSystemModel>
#include <QKeyEvent>

const QString FileSystemDelegate::NamePattern =
    QStringLiteral("[-+A-Za-z0-9.,(){}\\[\\]_&$#^%@=\\s]+");

namespace {
// The editor's property: the length of the file's suffix with its dot (0: none, a folder).
const char *const SuffixLength = "vekSuffixLength";
} // namespace

QWidget *FileSystemDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != 0)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *edit = new zoUpDownLineEdit(parent);
    edit->setRegPattern(NamePattern);
    return edit;
}

void FileSystemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *edit = qobject_cast<zoUpDownLineEdit *>(editor);
    if (!edit)
        return QStyledItemDelegate::setEditorData(editor, index);
    const QString name = index.data(Qt::DisplayRole).toString();
    edit->setText(name);
    const auto *files = qobject_cast<const QFileSystemModel *>(index.model());
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const bool file = files && !files->isDir(index);
    // Example: the file "data.csv" has its dot at 4 and size 8, so the length is 4 (".csv"). A
    // folder, or a name whose only dot comes first, gets 0.
    edit->setProperty(SuffixLength, file && dot > 0 ? name.size() - dot : 0);
}

bool FileSystemDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *edit = qobject_cast<zoUpDownLineEdit *>(object);
    if (edit && event->type() == QEvent::KeyPress) {
        // The editor closes before the copy goes to the list, so the list takes the key as its
        // own. Returning true keeps the editor from acting on it too.
        if (QAbstractItemView *list = listNotShowing(edit)) {
            Q_EMIT closeEditor(edit, QAbstractItemDelegate::NoHint);
            QKeyEvent key(*static_cast<QKeyEvent *>(event));
            QCoreApplication::sendEvent(list, &key);
            return true;
        }
        const int key = static_cast<QKeyEvent *>(event)->key();
        const QString text = edit->text();
        const int suffix = edit->property(SuffixLength).toInt();
        // With "data.csv" selected whole and a suffix of 4, this selects 0 to 4 ("data"), so the
        // step changes only the stem.
        if ((key == Qt::Key_Up || key == Qt::Key_Down) && suffix > 0 && text.size() > suffix
            && edit->selectionStart() == 0 && edit->selectedText() == text)
            edit->setSelection(0, text.size() - suffix);
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

QAbstractItemView *FileSystemDelegate::listNotShowing(const QWidget *editor)
{
    const QWidget *viewport = editor->parentWidget();
    auto *list = viewport ? qobject_cast<QAbstractItemView *>(viewport->parentWidget()) : nullptr;
    // The editor's geometry is in viewport coordinates, since the viewport is its parent. It
    // counts as showing when it is visible and its centre lies in the viewport.
    if (!list || (editor->isVisible() && viewport->rect().contains(editor->geometry().center())))
        return nullptr;
    return list;
}

void FileSystemDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *edit = qobject_cast<zoUpDownLineEdit *>(editor);
    if (!edit)
        return QStyledItemDelegate::setModelData(editor, model, index);
    model->setData(index, edit->text(), Qt::EditRole);
}
