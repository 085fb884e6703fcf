#include "gui/toolkit/FilePageActions.h"

#include "gui/toolkit/FileSystemEditModel.h"
#include "gui/toolkit/zoMessageBox.h"

#include <QFileInfo>
#include <QTreeView>

namespace filepage {

namespace {
constexpr int MaxUntitled = 999;
}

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
    auto *box = new zoMessageBox(error, parent);
    QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->open();
}

void showRenameErrors(QWidget *page, FileSystemEditModel *model)
{
    QObject::connect(model, &FileSystemEditModel::renameEnded, page, [page](short error) {
        if (error != 0)
            showError(page, error);
    });
}

} // namespace filepage
