#pragma once

#include <QWidget>

class FuncButton;
class QAbstractItemDelegate;
class QModelIndex;
class Ui_PictInterface;

// What the interface and configuration pages share: their form (the title above a two-column
// settings tree), the current-cell rule and the "Edit" key protocol.
//
// Current cell: a cell of the Item column hands the current cell on to the Value cell of its
// row; "Edit" is enabled only on editable cells. Edit key: the first press opens the editor of
// the current cell, the second one posts a Return press and release to the open editor, which
// commits it as a real Return would. Whether an editor is open is read from the tree's focus (a
// focus-out means the editor took it, a focus-in that it is gone) and from the editor's closing,
// since the focus may not come back after a refused value's box. The key shows that state
// checked on every event of the tree. GUI thread only.
class SystemTreePage : public QWidget
{
    Q_OBJECT

public:
    ~SystemTreePage() override;

public Q_SLOTS:
    void onItemEdit();

protected:
    explicit SystemTreePage(QWidget *parent);

    // Called once the page has made its keys: editButton is the page's checkable "Edit" key
    // (not owned), keys the soft-key panel put to the right of the tree.
    void setUpTree(FuncButton *editButton, QWidget *keys, int defaultSectionSize);
    // The tree's delegate (the page owns it); filters the tree's events and follows the
    // current cell and the editor's closing.
    void connectTree(QAbstractItemDelegate *delegate);
    // Selects cell and makes it current.
    void makeCurrent(const QModelIndex &cell);

    bool eventFilter(QObject *watched, QEvent *event) override;

    Ui_PictInterface *m_ui;
    bool m_editing = false;

private:
    void onCurrentChanged(const QModelIndex &current);
    void onEditorClosed();

    FuncButton *m_editButton = nullptr;
};
