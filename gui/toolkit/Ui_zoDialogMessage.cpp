/*
 * Builds a message form: a widget with one read-only, non-interactive text edit in a vertical
 * layout, then sets its translatable title and default centred text. setupUi() must run first,
 * since retranslateUi() writes to the textEdit member that setupUi() creates.
 */
#include "gui/toolkit/Ui_zoDialogMessage.h"

#include <QCoreApplication>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

void Ui_zoDialogMessage::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("zoDialogMessage"));
    form->resize(240, 50);
    // 16777215 is QWIDGETSIZE_MAX, so only the height is capped, at 96.
    form->setMaximumSize(QSize(16777215, 96));
    QFont font;
    font.setFamily(QStringLiteral("DejaVu Sans"));
    form->setFont(font);
    form->setLayoutDirection(Qt::LeftToRight);
    // A sheet set on the form cascades to its children; the text edit's empty sheet keeps that
    // inherited look.
    form->setStyleSheet(
        QStringLiteral("background-color: blue;\nborder-color: black;\ncolor: white;"));
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    textEdit = new QTextEdit(form);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setMinimumSize(QSize(0, 32));
    textEdit->setFont(font);
    textEdit->setStyleSheet(QString());
    textEdit->setFrameShape(QFrame::StyledPanel);
    textEdit->setReadOnly(true);
    // With read-only set as well, no selection or cursor is offered, so the user cannot change the
    // text.
    textEdit->setTextInteractionFlags(Qt::NoTextInteraction);
    verticalLayout->addWidget(textEdit);

    // Called last because it fills the text edit made above.
    retranslateUi(form);
}

void Ui_zoDialogMessage::retranslateUi(QWidget *form)
{
    form->setWindowTitle(QCoreApplication::translate("zoDialogMessage", "Form"));
    // Centred at 11 pt; setTextLabel() replaces it.
    textEdit->setHtml(QCoreApplication::translate("zoDialogMessage",
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
        "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
        "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
        "p, li { white-space: pre-wrap; }\n"
        "</style></head><body style=\" font-family:'DejaVu Sans'; font-size:11pt; "
        "font-weight:400; font-style:normal;\">\n"
        "<p align=\"center\" style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; "
        "margin-right:0px; -qt-block-indent:0; text-indent:0px;\">"
        "LXI Web Identify</p></body></html>"));
}
