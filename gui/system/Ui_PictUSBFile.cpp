/*
 * Builds the measurement-data file page's form. A blue title bar sits above the file tree in a
 * margin-free column, and the pointer is hidden on the form, on the title and on the tree's
 * viewport. retranslateUi sets the title text and runs last in setupUi, after the label exists.
 */
#include "gui/system/Ui_PictUSBFile.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

void Ui_PictUSBFile::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("PictUSBFile"));
    form->resize(270, 203);
    // The blank cursor hides the pointer on the form; the title and the viewport get the same
    // cursor below.
    form->setCursor(Qt::BlankCursor);
    horizontalLayout = new QHBoxLayout(form);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    label = new QLabel(form);
    label->setObjectName(QStringLiteral("label"));
    label->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    label->setIndent(5); // clear of the screen's edge, as the other pages' titles
    label->setCursor(Qt::BlankCursor);
    label->setStyleSheet(
        QStringLiteral("color: rgb(255, 255, 255);\nbackground-color: rgb(23, 79, 158);"));
    verticalLayout->addWidget(label);

    file = new QTreeView(form);
    file->setObjectName(QStringLiteral("file"));
    file->setStyleSheet(QStringLiteral("font: 8pt \"DejaVu Sans\";"));
    // The tree's viewport gets the blank cursor as well, like the form and the title.
    file->viewport()->setCursor(Qt::BlankCursor);
    file->setAlternatingRowColors(true);
    file->setIndentation(11);
    file->setAnimated(true);
    file->setWordWrap(true);
    // The tree's expanding size policy gives it the spare height below the one-line title.
    verticalLayout->addWidget(file);

    horizontalLayout->addLayout(verticalLayout);
    retranslateUi(form);
}

void Ui_PictUSBFile::retranslateUi(QWidget *form)
{
    form->setWindowTitle(QCoreApplication::translate("PictUSBFile", "Form"));
    // Title text, translated in the form's own PictUSBFile context.
    label->setText(QCoreApplication::translate("PictUSBFile", "Save the measurement data to USB."));
}
