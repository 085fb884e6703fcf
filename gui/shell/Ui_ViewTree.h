#pragma once

class QTreeView;
class QVBoxLayout;
class QWidget;

// The settings tree views' form: one two-column tree filling the view, at 8 pt DejaVu Sans. The
// views fill it with their value model and delegate (SettingsView).
class Ui_ViewTree
{
public:
    QVBoxLayout *verticalLayout;
    QTreeView *treeView;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};
