#pragma once

#include <QObject>

class FuncButton;
class QAbstractItemDelegate;
class QModelIndex;
class QTreeView;

// The "Edit" key of a settings tree page, and the tree's current-cell rule.
//
// Current cell: a cell of the Item column hands the current cell on to the Value cell of its
// row, so the highlighted cell is always a value; "Edit" is enabled only on editable cells.
// Edit key: the first press opens the editor of the current cell, the second one posts a Return
// press and release to the open editor, which commits the value as a real Return would. Whether
// an editor is open is read from the tree's focus: a focus-out means the editor took it, a
// focus-in that the editor is gone; the editor's closing says so too, since the focus may not come
// back (after a refused value's error box). The key shows that state checked on every event of
// the tree.
// GUI thread only.
class TreeEditKey : public QObject
{
    Q_OBJECT

public:
    // tree and editKey are not owned; the page (parent) owns both.
    TreeEditKey(QTreeView *tree, FuncButton *editKey, QObject *parent);

    // Follows the closing of the editors of delegate (the tree's item delegate).
    void watchEditors(QAbstractItemDelegate *delegate);
    // Filters the tree's events for the editing state.
    void watchTree();
    // The key to onItemEdit() and the tree's current-cell changes to the current-cell rule
    // (the tree has its model).
    void connectKey();
    // Selects cell and makes it current.
    void makeCurrent(const QModelIndex &cell);
    // "Edit" enabled by the current cell.
    void enableEditKey();

    bool editing() const { return m_editing; }

public Q_SLOTS:
    void onItemEdit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onCurrentChanged(const QModelIndex &current);
    void onEditorClosed();

    QTreeView *const m_tree;
    FuncButton *const m_editKey;
    bool m_editing = false;
};
