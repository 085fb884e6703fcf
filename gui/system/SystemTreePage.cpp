#include "gui/system/SystemTreePage.h"

#include "gui/system/Ui_PictInterface.h"
#include "gui/toolkit/FuncButton.h"

#include <QAbstractItemDelegate>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>

SystemTreePage::SystemTreePage(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui_PictInterface)
{
    m_ui->setupUi(this);
}

SystemTreePage::~SystemTreePage()
{
    delete m_ui;
}

void SystemTreePage::setUpTree(FuncButton *editButton, QWidget *keys, int defaultSectionSize)
{
    m_editButton = editButton;
    m_ui->horizontalLayout->addWidget(keys);
    QHeaderView *header = m_ui->treeView->header();
    header->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setDefaultSectionSize(defaultSectionSize);
}

void SystemTreePage::connectTree(QAbstractItemDelegate *delegate)
{
    m_ui->treeView->setItemDelegate(delegate);
    // After the tree's own slot, which gives the focus back to the tree when the editor had it.
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, &SystemTreePage::onEditorClosed);
    m_ui->treeView->installEventFilter(this);
    connect(m_editButton, &QAbstractButton::clicked, this, &SystemTreePage::onItemEdit);
    connect(m_ui->treeView->selectionModel(),
        &QItemSelectionModel::currentChanged,
        this,
        &SystemTreePage::onCurrentChanged);
}

void SystemTreePage::makeCurrent(const QModelIndex &cell)
{
    m_ui->treeView->selectionModel()->setCurrentIndex(
        cell, QItemSelectionModel::Select | QItemSelectionModel::Current);
}

void SystemTreePage::onCurrentChanged(const QModelIndex &current)
{
    m_editButton->setEnabled(current.isValid() && (current.flags() & Qt::ItemIsEditable));
    if (current.isValid() && current.column() == 0)
        makeCurrent(current.siblingAtColumn(1));
}

void SystemTreePage::onItemEdit()
{
    if (!m_editing) {
        m_ui->treeView->edit(m_ui->treeView->currentIndex());
    } else if (QWidget *editor = focusWidget()) {
        // The open editor takes these as a real Return: the delegate commits and closes it.
        QCoreApplication::postEvent(editor,
            new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), false, 1));
        QCoreApplication::postEvent(editor,
            new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), false, 1));
    }
    // A click toggles the checkable key by itself; it shows whether an editor is open instead.
    m_editButton->setChecked(m_editing);
}

void SystemTreePage::onEditorClosed()
{
    // A refused value's box may keep the focus from coming back to the tree, so no focus-in
    // would tell that the editor is gone. Tab closes one editor and opens the next one.
    if (m_ui->treeView->indexWidget(m_ui->treeView->currentIndex()))
        return;
    m_editing = false;
    m_editButton->setChecked(false);
    if (isVisible())
        m_ui->treeView->setFocus(Qt::OtherFocusReason);
}

bool SystemTreePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->treeView) {
        if (event->type() == QEvent::FocusOut)
            m_editing = true;
        else if (event->type() == QEvent::FocusIn)
            m_editing = false;
        m_editButton->setChecked(m_editing);
    }
    return QWidget::eventFilter(watched, event);
}
