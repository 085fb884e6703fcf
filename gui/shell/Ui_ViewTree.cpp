/*
 * Builds the form used by the settings tree views: a single tree view filling the form with no
 * margins, at 8 pt DejaVu Sans. setupUi() sets the name and the behaviour for editing, selection
 * and layout. retranslateUi() sets only the window title.
 */
#include "gui/shell/Ui_ViewTree.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

void Ui_ViewTree::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("ViewTree"));
    form->resize(240, 160);
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setSpacing(3);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    treeView = new QTreeView(form);
    treeView->setObjectName(QStringLiteral("treeView"));
    // Each attribute set on its own, so that the font counts as set in all of them.
    QFont font;
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    font.setBold(false);
    font.setItalic(false);
    font.setWeight(50);
    treeView->setFont(font);
    // The style sheet repeats the same font as the explicit font set above.
    treeView->setStyleSheet(QStringLiteral("font: 8pt \"DejaVu Sans\";"));
    treeView->setLineWidth(1);
    // Editing starts on any key press, a double click or the platform's edit key.
    treeView->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked
        | QAbstractItemView::EditKeyPressed);
    treeView->setTabKeyNavigation(true);
    treeView->setAlternatingRowColors(true);
    treeView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Selection covers whole rows, one row at a time.
    treeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeView->setIndentation(7);
    treeView->setAnimated(true);
    treeView->setWordWrap(true);
    // No column can shrink below 67 px.
    treeView->header()->setMinimumSectionSize(67);
    verticalLayout->addWidget(treeView);

    retranslateUi(form);
}

void Ui_ViewTree::retranslateUi(QWidget *form)
{
    form->setWindowTitle(QCoreApplication::translate("ViewTree", "Form"));
}
