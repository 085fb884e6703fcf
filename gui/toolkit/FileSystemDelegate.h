#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

// Edits a file name of a storage list in place: column 0 gets a line edit that accepts only
// letters, digits, white space and - + . , ( ) { } [ ] _ & $ # ^ % @ = (never "/" or ":").
class FileSystemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static const QString NamePattern;

    QWidget *createEditor(QWidget *parent,
        const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    // The file name with its suffix.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(
        QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    // A character step (Up, Down, the encoder) on a file's name selected whole, as the editor
    // opens, steps the name before the suffix (one step and Return would leave a file named by
    // one character, gone from its list); typed text still replaces the whole name.
    // A key for an editor that does not show in its list's view (hidden, or left off it by a
    // layout change or an animation of the list) closes it, the name kept, and goes to the list.
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    // The list of an editor that does not show in it; null when it shows, or is in no list.
    static QAbstractItemView *listNotShowing(const QWidget *editor);
};
