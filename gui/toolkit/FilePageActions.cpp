#include "gui/toolkit/FilePageActions.h"

#include "gui/toolkit/FileSystemEditModel.h"
#include "gui/toolkit/zoMessageBox.h"
#include "remote/ZOSystErrCue.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTreeView>

namespace filepage {

namespace {
constexpr int MaxUntitled = 999;

QString tr(const char *text)
{
    return QCoreApplication::translate("FilePage", text);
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
    const QModelIndex current = list->currentIndex();
    const QString path = model->filePath(current);
    const QString folder = model->isDir(current) ? path : QFileInfo(path).path();
    // A Save As before this one may still be writing the name it found.
    model->afterWrites([list, model, newName, save, folder] {
        const QString target = newName(folder);
        if (target.isEmpty())
            return;
        save(target, [list, model, target](short error) {
            if (error != 0) {
                showError(list->window(), error);
                return;
            }
            const QModelIndex created = model->index(target);
            if (!created.isValid())
                return;
            list->setCurrentIndex(created);
            list->scrollTo(created);
            // A hidden list's editor would take the keys of the page the operator went on to.
            if (list->isVisible())
                list->edit(created);
        });
    });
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
