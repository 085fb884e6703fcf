#pragma once

class QTextEdit;
class QVBoxLayout;
class QWidget;

// The identify indication's form: white text centred on blue in a read-only text box that
// takes no input (the dialog's keys close it).
class Ui_zoDialogMessage
{
public:
    QVBoxLayout *verticalLayout;
    QTextEdit *textEdit;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};
