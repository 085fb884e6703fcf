#pragma once

#include <QWidget>

class FuncButton;
class QAbstractItemDelegate;
class QModelIndex;
class TreeEditKey;
class Ui_PictInterface;

// What the interface and configuration pages share: their form (the title above a two-column
// settings tree, the soft keys to the right), the current-cell rule and the "Edit" key protocol
// (TreeEditKey). GUI thread only.
class SystemTreePage : public QWidget
{
    Q_OBJECT

public:
    ~SystemTreePage() override;

protected:
    explicit SystemTreePage(QWidget *parent);

    // Puts keys (the page's soft-key panel) to the right of the tree and sets up the header;
    // editKey is the panel's checkable "Edit" key.
    void setUpTree(QWidget *keys, FuncButton *editKey, int defaultSectionSize);
    // Once the tree has its model: the delegate (owned by the page), the tree's events and the
    // current cell followed for "Edit".
    void connectTree(QAbstractItemDelegate *delegate);
    // Selects cell and makes it current.
    void makeCurrent(const QModelIndex &cell);

    Ui_PictInterface *m_ui;
    TreeEditKey *m_editKey = nullptr;
};
