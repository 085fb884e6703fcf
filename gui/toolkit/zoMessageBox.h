#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QPushButton;

// The panel's message box: a question with "OK" and "Cancel", or an information box without
// keys that accepts itself 2 s after it was built (not after exec()). Built from an error
// number it shows that number's message text, as the SCPI error queue words it.
// exec(): Accepted after "OK" or the self-close; Rejected after "Cancel" or Escape. Return
// takes the key that has the focus, which is the default key until an arrow key moves it.
class zoMessageBox : public QDialog
{
    Q_OBJECT

public:
    explicit zoMessageBox(QWidget *parent = nullptr, bool question = false);
    zoMessageBox(short error, QWidget *parent = nullptr, bool question = false);

    void setText(const QString &text);
    // The message text of an SCPI or instrument error number (empty when no table knows it);
    // the number itself is not shown.
    void setScpiError(short error);
    // The default key, which has the focus first: "Cancel" (on) or "OK" (off, the default).
    void setCancelDefault(bool on);

    // A key with nothing to act on (no engine handed to its screen, no hand-over installed):
    // the self-closing box with -200 ("not available") over over's window.
    static void refuse(QWidget *over);

private:
    void createWidgets();
    void createLayout();
    void createConnections();

    QLabel *m_label = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    bool m_question;
    int m_closeDelay = 2000; // ms from construction until an information box accepts itself
};
