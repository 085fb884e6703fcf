#include "gui/toolkit/zoMessageBox.h"

#include "platform/ScpiError.h"
#include "remote/ZOSystErrCue.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Pixels a box keeps clear of its parent window's and the screen's edges.
constexpr int EdgeMargin = 8;
// Reading time of an information box's text, over the 2 s it stays at least.
constexpr int ReadingMsPerCharacter = 60;
} // namespace

zoMessageBox::zoMessageBox(QWidget *parent, bool question)
    : QDialog(parent)
    , m_question(question)
{
    createWidgets();
    createLayout();
    createConnections();
    setStyleSheet(
        QStringLiteral("font: 8pt \"DejaVu Sans\";background-color: rgb(102, 102, 102, 204);"));
}

zoMessageBox::zoMessageBox(short error, QWidget *parent, bool question)
    : zoMessageBox(parent, question)
{
    setScpiError(error);
}

void zoMessageBox::createWidgets()
{
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    m_label->setAttribute(Qt::WA_TranslucentBackground);

    m_buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
    m_buttonBox->setCenterButtons(true);
    m_buttonBox->setStyleSheet(
        QStringLiteral("font: 8pt \"DejaVu Sans\";background-color: rgb(102, 102, 102);"));
    // "OK" carries the help role so that it accepts through helpRequested, not accepted().
    m_okButton = m_buttonBox->addButton(tr("OK"), QDialogButtonBox::HelpRole);
    m_cancelButton = m_buttonBox->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    // Return takes the key that has the focus: the default key at first, the other one once
    // the arrow keys have moved the focus to it (the panel has no other way to reach it).
    m_okButton->setAutoDefault(true);
    m_cancelButton->setAutoDefault(true);
    m_buttonBox->setVisible(m_question);
}

void zoMessageBox::createLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_buttonBox);
    setCancelDefault(false);
}

void zoMessageBox::createConnections()
{
    connect(m_buttonBox, &QDialogButtonBox::helpRequested, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    if (!m_question && m_closeDelay > 0) {
        m_closeTimer = new QTimer(this);
        m_closeTimer->setSingleShot(true);
        connect(m_closeTimer, &QTimer::timeout, this, &QDialog::accept);
        m_closeTimer->start(m_closeDelay);
    }
}

void zoMessageBox::fitText()
{
    // Not again once the box has closed itself.
    if (m_closeTimer && m_closeTimer->isActive()) {
        const int reading = int(m_label->text().size()) * ReadingMsPerCharacter;
        if (reading > m_closeTimer->remainingTime())
            m_closeTimer->start(reading);
    }
    // A size the caller gave stays.
    if (testAttribute(Qt::WA_Resized) && size() != m_fitted)
        return;
    ensurePolished(); // the style sheet's font sizes the text
    QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
    QRect room = (over ? over->screen() : screen())->availableGeometry();
    const QRect window = over ? room & QRect(over->mapToGlobal(QPoint(0, 0)), over->size()) : room;
    if (window.width() > 4 * EdgeMargin && window.height() > 4 * EdgeMargin)
        room = window;
    const QSize hint = sizeHint();
    const int width = qMax(0, qMin(hint.width(), room.width() - 2 * EdgeMargin));
    const int height = hasHeightForWidth() ? heightForWidth(width) : hint.height();
    resize(width, qMax(0, qMin(height, room.height() - 2 * EdgeMargin)));
    m_fitted = size();
}

void zoMessageBox::setText(const QString &text)
{
    m_label->setText(text);
    fitText();
}

void zoMessageBox::setScpiError(short error)
{
    m_label->setText(zo4882::s_systErrCue.getMessage(error));
    fitText();
}

void zoMessageBox::setCancelDefault(bool on)
{
    m_cancelButton->setDefault(on);
    m_okButton->setDefault(!on);
    // The focus starts on the default key, wherever the key box puts the keys in its order.
    (on ? m_cancelButton : m_okButton)->setFocus();
}

void zoMessageBox::refuse(QWidget *over)
{
    auto *box = new zoMessageBox(ScpiError::ExecutionError, over->window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}
