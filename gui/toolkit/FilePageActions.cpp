#include "gui/toolkit/FilePageActions.h"

#include "gui/toolkit/FileSystemEditModel.h"
#include "gui/toolkit/zoMessageBox.h"
#include "remote/ZOSystErrCue.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollBar>
#include <QTreeView>

#include <memory>

namespace filepage {

namespace {
constexpr int MaxUntitled = 999;

QString tr(const char *text)
{
    return QCoreApplication::translate("FilePage", text);
}

// Counts the key presses the program takes in, wherever they go: the window system's (each comes
// to the focus object as a ShortcutOverride first, and a shortcut may take it there), and those
// posted to a widget (the encoder's steps), blocked ones too. A press's auto-repeat is the same
// key held. Installed on the application with the first count asked for. GUI thread only.
class KeyPresses : public QObject
{
public:
    static quint64 count()
    {
        static QPointer<KeyPresses> filter;
        if (!filter) {
            filter = new KeyPresses(qApp);
            qApp->installEventFilter(filter);
        }
        return filter->m_count;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride)
            && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
            ++m_count;
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;

    quint64 m_count = 0;
};

// Whether the row of index lies whole within the list's view, from top to bottom.
bool rowInView(QTreeView *list, const QModelIndex &index)
{
    const QRect row = list->visualRect(index);
    return row.isValid() && row.top() >= 0 && row.bottom() < list->viewport()->height();
}

// Unfolds the folders that hold index, then scrolls its row into view: two calls. The view's
// own scrollTo() unfolds nothing while the list animates a fold or unfold, and a row it unfolds
// itself is not yet counted in the scroll range it scrolls within.
void reveal(QTreeView *list, const QModelIndex &index)
{
    for (QModelIndex folder = index.parent(); folder.isValid() && folder != list->rootIndex();
         folder = folder.parent())
        list->expand(folder);
    list->scrollTo(index);
}

// The row of a Save As's new file becomes current, revealed, unless a key has moved the
// current row since the Save As (current): the keys pressed meanwhile keep their meaning. Its
// name editor is the answer to the Save As's key alone: it opens only while no key has been
// pressed since (presses, the count of KeyPresses then), and where the operator sees it: on a
// shown list, under no modal box, once the folder's rows are laid out, in view. (On a hidden
// list it would take the keys of the page shown; opened amid the operator's later keys, it
// would take them into the name.) Otherwise the file keeps its name: Rename opens the editor.
void showNewFile(QTreeView *list,
    FileSystemEditModel *model,
    const QString &target,
    const QPersistentModelIndex &current,
    quint64 presses,
    bool listed)
{
    const QModelIndex created = model->index(target);
    if (!created.isValid() || list->currentIndex() != current)
        return;
    // Revealed first: the list's own scroll to its new current row unfolds and scrolls in one
    // call.
    reveal(list, created);
    list->setCurrentIndex(created);
    if (listed && list->isVisible() && KeyPresses::count() == presses
        && !QApplication::activeModalWidget())
        rename(list);
}

// Shows the self-closing box, which deletes itself.
void openBox(zoMessageBox *box)
{
    QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->open();
}
} // namespace

QString untitledPath(const QString &folder, const QString &form)
{
    for (int n = 1; n <= MaxUntitled; ++n) {
        const QString path = folder + QLatin1Char('/') + form.arg(n);
        if (!QFileInfo::exists(path))
            return path;
    }
    return QString();
}

void saveAs(QTreeView *list,
    FileSystemEditModel *model,
    const std::function<QString(const QString &folder)> &newName,
    const std::function<void(const QString &path, const std::function<void(short error)> &done)>
        &save)
{
    const QPersistentModelIndex current = list->currentIndex();
    const quint64 presses = KeyPresses::count();
    const QString path = model->filePath(current);
    const QString folder = model->isDir(current) ? path : QFileInfo(path).path();
    // A Save As before this one may still be writing the name it found.
    model->afterWrites([list, model, newName, save, folder, current, presses] {
        const QString target = newName(folder);
        if (target.isEmpty())
            return;
        save(target, [list, model, folder, target, current, presses](short error) {
            if (error != 0) {
                showError(list->window(), error);
                return;
            }
            // Scrolled to before the folder's rows are laid out, the new row would end up out
            // of sight, its editor taking the keys the operator uses to look for it.
            model->afterListed(folder, list, [list, model, target, current, presses](bool listed) {
                showNewFile(list, model, target, current, presses, listed);
            });
        });
    });
}

void keepCurrentInView(QTreeView *list)
{
    QAbstractItemModel *model = list->model();
    // Whether the current row showed in the view at the last look.
    const auto shown = std::make_shared<bool>(false);
    const auto look = [list, shown] {
        const QRect row = list->visualRect(list->currentIndex());
        *shown = row.isValid() && row.intersects(list->viewport()->rect());
    };
    // A row hidden in a folded folder has no place: scrolling to it would unfold the folder.
    const auto after = [list, shown, look] {
        const QModelIndex current = list->currentIndex();
        if (*shown && list->visualRect(current).isValid())
            list->scrollTo(current);
        look();
    };
    look();
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, list, look);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, list, after);
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, list, look);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, list, after);
    // The tree view lets go of its laid-out rows as rows are about to be removed, before any
    // other receiver hears of it: a removal goes by the look taken last, as the current row, the
    // scrolling or the folds changed, or after the model's last change.
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, list, after);
    QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, list, look);
    QObject::connect(list->verticalScrollBar(), &QScrollBar::valueChanged, list, look);
    QObject::connect(list, &QTreeView::expanded, list, look);
    QObject::connect(list, &QTreeView::collapsed, list, look);
}

void rename(QTreeView *list)
{
    const QModelIndex current = list->currentIndex();
    reveal(list, current);
    if (rowInView(list, current))
        list->edit(current);
}

void showError(QWidget *parent, short error)
{
    openBox(new zoMessageBox(error, parent));
}

void showMessage(QWidget *parent, const QString &text)
{
    auto *box = new zoMessageBox(parent);
    box->setText(text);
    openBox(box);
}

QString renameMessage(FileSystemEditModel::RenameEnd end)
{
    using End = FileSystemEditModel::RenameEnd;
    switch (end) {
    case End::Renamed:
        break;
    case End::NotRenamed:
        return zo4882::s_systErrCue.getMessage(FileSystemEditModel::MediaError);
    case End::NameTaken:
        return tr("That name is already taken in this folder.");
    case End::NameNotAllowed:
        return tr("That name is not allowed: it may not be empty, \".\" or \"..\", nor hold "
                  "\"/\" or \":\".");
    case End::KeepsItsName:
        return tr("A USB memory, the setups folder and the media folder keep their names.");
    case End::LeftWritable:
        return tr(
            "Renamed, but the USB memory could not be made read-only again: it stays writable.");
    }
    return QString();
}

void showRenameErrors(QWidget *page, FileSystemEditModel *model)
{
    QObject::connect(
        model, &FileSystemEditModel::renameEnded, page, [page](FileSystemEditModel::RenameEnd end) {
            const QString message = renameMessage(end);
            if (!message.isEmpty())
                showMessage(page, message);
        });
}

} // namespace filepage
