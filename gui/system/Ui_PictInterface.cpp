/*
 * Builds the form shared by the interface and configuration pages. An 8 pt blue title bar sits
 * above the settings tree, and both form a column inside a margin-free outer horizontal layout.
 * The page adds its soft keys to that outer layout, 3 px to the right of the column.
 */
#include "gui/system/Ui_PictInterface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

void Ui_PictInterface::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("PictInterface"));
    form->resize(320, 208);
    form->setWindowTitle(QStringLiteral("PictInterface"));

    horizontalLayout = new QHBoxLayout(form);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(3);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    // No parent: the outer layout takes it over in addLayout at the end.
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(1);

    title = new QLabel(QStringLiteral("Interface"), form);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    title->setStyleSheet(
        QStringLiteral("color: rgb(255, 255, 255);\nbackground-color: rgb(23, 79, 158);"));
    title->setIndent(5);
    verticalLayout->addWidget(title);

    treeView = new QTreeView(form);
    treeView->setObjectName(QStringLiteral("treeView"));
    treeView->setFont(QFont(QStringLiteral("DejaVu Sans"), 7));
    treeView->setStyleSheet(QString());
    treeView->setLineWidth(3);
    // An editor opens only on a double click, on a click on an already selected cell, or on the
    // platform's edit key.
    treeView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
        | QAbstractItemView::EditKeyPressed);
    // Tab and Backtab move between cells instead of leaving the tree.
    treeView->setTabKeyNavigation(true);
    treeView->setAlternatingRowColors(true);
    treeView->setIndentation(7);
    treeView->setAnimated(true);
    // Focus and selection are drawn across the whole row.
    treeView->setAllColumnsShowFocus(true);
    treeView->setWordWrap(true);
    verticalLayout->addWidget(treeView);

    horizontalLayout->addLayout(verticalLayout);
}
