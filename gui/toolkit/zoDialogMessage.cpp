/*
 * A modal message dialog that shows its text in the form's read-only text box; any key press
 * accepts the event and closes it as rejected.
 */
#include "gui/toolkit/zoDialogMessage.h"

#include "gui/toolkit/Ui_zoDialogMessage.h"

#include <QKeyEvent>
#include <QTextEdit>

zoDialogMessage::zoDialogMessage(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_zoDialogMessage)
{
    ui->setupUi(this);
}

zoDialogMessage::~zoDialogMessage()
{
    delete ui;
}

void zoDialogMessage::setTextLabel(const QString &text)
{
    ui->textEdit->setText(text);
}

void zoDialogMessage::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    reject();
}
