#pragma once

#include "gui/toolkit/FileSystemEditModel.h"

#include <QString>

#include <functional>

class QTreeView;
class QWidget;

// What the file pages do alike: the new file's name, "Save As" and the message boxes.
namespace filepage {

// folder + "/" + form with %1 the lowest n from 1 to 999 whose file does not exist; empty when
// all 999 exist.
QString untitledPath(const QString &folder, const QString &form);

// Writes a new file (named by newName in the folder of the list's current entry, the entry
// itself when it is a folder) with save, which calls done once with the write's result; on 0,
// once the folder's rows are in the model (FileSystemEditModel::afterListed()), the new file
// becomes the current row, revealed as by rename() (a fold the operator made meanwhile is
// undone); not when a key has moved the current row since. Its name editor opens only when no
// key has been pressed since the Save As, on a shown list under no modal box: the editor answers
// the Save As's key, and a write that ends after the operator has gone on leaves the file its
// name. Otherwise the error shows in the self-closing box. The name is found once the model's
// writes asked for before have ended (FileSystemEditModel::afterWrites()); nothing happens when
// newName finds no free name.
void saveAs(QTreeView *list,
    FileSystemEditModel *model,
    const std::function<QString(const QString &folder)> &newName,
    const std::function<void(const QString &path, const std::function<void(short error)> &done)>
        &save);

// Keeps the list's current row in view as the model's rows change under it (a sort, a rename
// that moves the row, rows that come or go before it): a row in view before the change is
// scrolled into view after it, unless a fold hides it then. The panel's keys keep it in view
// otherwise. Called once the list has its model.
void keepCurrentInView(QTreeView *list);

// "Rename": the name editor of the current row, its folders unfolded (whatever the list is
// animating) and the row scrolled to first, so that it opens in view in one press.
void rename(QTreeView *list);

// The self-closing box with the error's text, over parent; it deletes itself.
void showError(QWidget *parent, short error);
// The self-closing box with text, over parent; it deletes itself.
void showMessage(QWidget *parent, const QString &text);

// What the box says of a rename's end: why it was refused or failed, or that it left the stick
// writable; empty for a rename done.
QString renameMessage(FileSystemEditModel::RenameEnd end);
// Shows renameMessage() of each rename of model's that was refused, failed or left the stick
// writable in the self-closing box over page.
void showRenameErrors(QWidget *page, FileSystemEditModel *model);

} // namespace filepage
