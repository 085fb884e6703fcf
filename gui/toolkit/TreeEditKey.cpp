#include "gui/toolkit/TreeEditKey.h"

#include "gui/toolkit/FuncButton.h"

#include <QAbstractItemDelegate>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTreeView>

TreeEditKey::TreeEditKey(QTreeView *tree, FuncButton *editKey, QObject *parent)
    : QObject(parent)
    , m_tree(tree)
    , m_editKey(editKey)
{ }

void TreeEditKey::watchEditors(QAbstractItemDelegate *delegate)
{
    // Connected after the tree's own slot, which gives the focus back to the tree when the
    // editor had it.
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, &TreeEditKey::onEditorClosed);
}

void TreeEditKey::watchTree()
{
    m_tree->installEventFilter(this);
}

void TreeEditKey::connectKey()
{
    connect(m_editKey, &QAbstractButton::clicked, this, &TreeEditKey::onItemEdit);
    connect(m_tree->selectionModel(),
        &QItemSelectionModel::currentChanged,
        this,
        &TreeEditKey::onCurrentChanged);
}

void TreeEditKey::makeCurrent(const QModelIndex &cell)
{
    m_tree->selectionModel()->setCurrentIndex(
        cell, QItemSelectionModel::Select | QItemSelectionModel::Current);
}

void TreeEditKey::onCurrentChanged(const QModelIndex &current)
{
    m_editKey->setEnabled(current.isValid() && (current.flags() & Qt::ItemIsEditable));
    if (current.isValid() && current.column() == 0)
        makeCurrent(current.siblingAtColumn(1));
}

void TreeEditKey::enableEditKey()
{
    const QModelIndex current = m_tree->currentIndex();
    m_editKey->setEnabled(current.isValid() && (current.flags() & Qt::ItemIsEditable));
}

void TreeEditKey::onItemEdit()
{
    if (!m_editing) {
        m_tree->edit(m_tree->currentIndex());
    } else if (QWidget *editor = m_tree->focusWidget()) {
        // The open editor takes these as a real Return: the delegate commits and closes it.
        QCoreApplication::postEvent(editor,
            new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), false, 1));
        QCoreApplication::postEvent(editor,
            new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), false, 1));
    }
    // A click toggles the checkable key by itself; it shows whether an editor is open instead.
    m_editKey->setChecked(m_editing);
}

void TreeEditKey::onEditorClosed()
{
    // A refused value's error box is a window of its own: once it has closed, the tree's
    // window may not be active again yet, so the focus does not come back to the tree and no
    // focus-in tells that the editor is gone. The tree takes the focus for when it is.
    // Tab closes one editor and opens the next cell's, which keeps the focus.
    if (m_tree->indexWidget(m_tree->currentIndex()))
        return;
    m_editing = false;
    m_editKey->setChecked(false);
    if (m_tree->isVisible())
        m_tree->setFocus(Qt::OtherFocusReason);
}

bool TreeEditKey::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tree) {
        if (event->type() == QEvent::FocusOut)
            m_editing = true;
        else if (event->type() == QEvent::FocusIn)
            m_editing = false;
        m_editKey->setChecked(m_editing);
    }
    return QObject::eventFilter(watched, event);
}
