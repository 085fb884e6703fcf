#pragma once

#include <QDialog>
#include <QSize>

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTimer;

// The panel's message box: a question with "OK" and "Cancel", or an information box without
// keys that accepts itself 2 s after it was built (not after exec()), longer for a text that
// takes longer to read. Built from an error number it shows that number's message text, as
// the SCPI error queue words it. As a window it takes the size its whole text needs, as wide as
// its parent's window and the screen let it be (Qt's own size cuts a long text: it narrows the
// window to 2/3 of the screen but keeps the height of the lines laid out wider).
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
    // Sizes the box for its text as above (unless the caller has sized it), and gives an
    // information box the time to read it.
    void fitText();

    QLabel *m_label = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    bool m_question;
    int m_closeDelay = 2000; // ms from construction until an information box accepts itself
    QTimer *m_closeTimer = nullptr; // an information box's self-close
    QSize m_fitted; // the size fitText() gave last
};
