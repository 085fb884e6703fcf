/*
 * Shows the SCPI error queue as a titled table over an ScpiErrorModel, with a key column offering
 * Clear and Reset. Queue and dequeue reports set Clear's enabled state from the model's answer.
 * Clearing empties the model and emits scpiErrorDecued. Reset runs the given callback after a
 * confirmation; a nonzero result is shown as an error box, and success clears the list.
 */
#include "gui/shell/PictSystError.h"

#include "gui/system/SystemKeyPages.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/ScpiErrorModel.h"
#include "gui/toolkit/zoMessageBox.h"
#include "platform/ScpiError.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// "Execution error": the reset is not there to run.
constexpr short NotAvailable = ScpiError::ExecutionError;

// The 8-point normal font shared by the title, the table and both of its headers.
QFont listFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

PictSystError::PictSystError(QWidget *parent, ResetSettings reset)
    : QWidget(parent)
    , m_reset(std::move(reset))
{
    createWidgets();
    createLayout();
    createConnections();
}

void PictSystError::createWidgets()
{
    // Any name set before this runs is kept.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PictSystError"));
    resize(362, 231);
    setWindowTitle(QStringLiteral("Form"));

    m_label = new QLabel(tr("SCPI error queue"), this);
    m_label->setFont(listFont());
    // The pointer is hidden over the title and over the table's viewport.
    m_label->setCursor(Qt::BlankCursor);
    m_label->setStyleSheet(
        QStringLiteral("color: rgb(255, 255, 255);\nbackground-color: rgb(23, 79, 158);"));
    m_label->setIndent(5);

    m_tableView = new QTableView(this);
    m_tableView->setFont(listFont());
    m_tableView->viewport()->setCursor(Qt::BlankCursor);
    m_tableView->setLineWidth(5);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setWordWrap(true);
    QHeaderView *columns = m_tableView->horizontalHeader();
    columns->setCascadingSectionResizes(true);
    columns->setDefaultSectionSize(120);
    columns->setFont(listFont());
    QHeaderView *rows = m_tableView->verticalHeader();
    rows->setCascadingSectionResizes(true);
    rows->setDefaultSectionSize(52);
    rows->setDefaultAlignment(Qt::AlignCenter);
    rows->setFont(listFont());

    m_model = new ScpiErrorModel(this);
    m_tableView->setModel(m_model);
    // Column 0 is fitted to the rows present at build time only, while row heights are refitted on
    // every queued error.
    m_tableView->resizeColumnToContents(0);
    m_tableView->setColumnWidth(1, 175);

    m_keys = new FuncSystemError(this);
    // Errors queued before the screen was built (at start-up) can be cleared at once.
    m_keys->m_clearButton->setEnabled(m_model->rowCount() > 0);
}

void PictSystError::createLayout()
{
    m_horizontalLayout = new QHBoxLayout(this);
    m_horizontalLayout->setSpacing(0);
    m_horizontalLayout->setContentsMargins(0, 0, 0, 0);
    m_verticalLayout = new QVBoxLayout();
    m_verticalLayout->setSpacing(0);
    m_verticalLayout->addWidget(m_label);
    m_verticalLayout->addWidget(m_tableView, 1);
    m_horizontalLayout->addLayout(m_verticalLayout);
    m_horizontalLayout->addWidget(m_keys);
}

void PictSystError::createConnections()
{
    connect(m_keys->m_clearButton, &QAbstractButton::clicked, this, &PictSystError::clearList);
    connect(m_keys->m_rstButton, &QAbstractButton::clicked, this, &PictSystError::resetSettings);
}

void PictSystError::onScpiErrorQueue()
{
    // The model's return value decides whether Clear is enabled.
    m_keys->m_clearButton->setEnabled(m_model->queue());
    m_tableView->resizeRowsToContents();
}

void PictSystError::onScpiErrorDecue()
{
    m_keys->m_clearButton->setEnabled(m_model->decue());
}

void PictSystError::clearList()
{
    m_model->clear();
    m_keys->m_clearButton->setEnabled(false);
    // Emitted only after the model is emptied.
    emit scpiErrorDecued();
}

void PictSystError::resetSettings()
{
    // Without a reset callback, the not-available error box is shown instead of the confirmation.
    if (!m_reset) {
        zoMessageBox(NotAvailable, this).exec();
        return;
    }
    zoMessageBox question(this, true);
    question.setText(tr("Some of the settings will be reset.\n"));
    if (question.exec() != QDialog::Accepted)
        return;
    // Zero means success. A nonzero value is an error code for the box, and the list is then kept.
    if (const short error = m_reset()) {
        zoMessageBox(error, this).exec();
        return;
    }
    // Only a non-empty list is cleared, so a reset that finds no errors emits no scpiErrorDecued.
    if (m_keys->m_clearButton->isEnabled())
        clearList();
}
