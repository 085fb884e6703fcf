/*
 * Builds the file page's form. A blue title sits above two tree views, the file list and a short
 * data view, which are separated by a white rule and stacked without spacing in a margin-free
 * layout. The file list takes the stretch, while the data view is held to at most 60 px. listLook
 * gives both views the same row look. retranslateUi sets the title text and runs at the end of
 * setupUi, once the label exists.
 */
#include "gui/system/Ui_PictFile.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

namespace {
// Row look shared by both views: alternating row colours, an 11 px indent, animated expansion and
// wrapped text.
void listLook(QTreeView *view)
{
    view->setAlternatingRowColors(true);
    view->setIndentation(11);
    view->setAnimated(true);
    view->setWordWrap(true);
}
} // namespace

void Ui_PictFile::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("PictFile"));
    form->resize(265, 201);
    // The blank cursor hides the pointer on the form.
    form->setCursor(Qt::BlankCursor);
    horizontalLayout = new QHBoxLayout(form);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    // No parent: addLayout at the end makes the outer layout its owner.
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);

    label = new QLabel(form);
    label->setObjectName(QStringLiteral("label"));
    label->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    label->setStyleSheet(
        QStringLiteral("color: rgb(255, 255, 255);\nbackground-color: rgb(23, 79, 158);"));
    label->setMargin(0);
    label->setIndent(5);
    verticalLayout->addWidget(label);

    file = new QTreeView(form);
    file->setObjectName(QStringLiteral("file"));
    file->setStyleSheet(QStringLiteral("font: 8pt \"DejaVu Sans\";"));
    file->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    listLook(file);
    // Default column width is 100 px for the file list and 60 px for the data view below.
    file->header()->setDefaultSectionSize(100);
    // The list gives way to the grown contents view down to a row or so (its scroll bar alone
    // would hold it at about 70 px and the contents view short of its height).
    file->setMinimumHeight(1);
    // Stretch 2 against the other items' 0, so the file list takes all spare height.
    verticalLayout->addWidget(file, 2);

    line = new QFrame(form);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A 2 px plain line, drawn white by the style sheet's color.
    line->setLineWidth(2);
    line->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    verticalLayout->addWidget(line);

    data = new QTreeView(form);
    data->setObjectName(QStringLiteral("data"));
    data->setMaximumHeight(60);
    data->setFont(QFont(QStringLiteral("DejaVu Sans"), 7, QFont::Normal));
    data->setStyleSheet(QStringLiteral("font: 7pt \"DejaVu Sans\";"));
    data->setLineWidth(2);
    listLook(data);
    data->header()->setDefaultSectionSize(60);
    verticalLayout->addWidget(data);

    horizontalLayout->addLayout(verticalLayout);
    retranslateUi(form);
}

void Ui_PictFile::retranslateUi(QWidget *form)
{
    form->setWindowTitle(QCoreApplication::translate("PictFile", "Form"));
    label->setText(QCoreApplication::translate("PictFile", "Files"));
}
