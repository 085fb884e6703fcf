#pragma once

class QHBoxLayout;
class QLabel;
class QTreeView;
class QVBoxLayout;
class QWidget;

// The form of the interface and configuration pages (320 x 208): the title bar above a
// two-column settings tree; the page adds its soft keys to the right of them.
class Ui_PictInterface
{
public:
    QHBoxLayout *horizontalLayout;
    QVBoxLayout *verticalLayout;
    QLabel *title;
    QTreeView *treeView;

    void setupUi(QWidget *form);
};
