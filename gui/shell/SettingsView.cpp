/*
 * Holds the form, the edit-key helper and the action-key wiring that the settings tree views
 * share. A subclass builds itself in a fixed order: setUpHeader(), setTree(), finishLayout(), then
 * connectEditKey(). setTree() must come before finishLayout(), because the edit key watches the
 * delegate and tree that setTree() installs. Action keys report a non-zero result in a message
 * box.
 */
#include "gui/shell/SettingsView.h"

#include "commands/ValueObjects.h"
#include "engine/AcquireTrigger.h"
#include "gui/shell/Ui_ViewTree.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/TreeEditKey.h"
#include "gui/toolkit/ZOValueModel.h"
#include "gui/toolkit/zoMessageBox.h"
#include "gui/toolkit/zoValueItemDelegate.h"
#include "platform/ScpiError.h"

#include <QHeaderView>
#include <QTreeView>

SettingsView::SettingsView(FuncButton *editButton, bool refreshEditOnShow, QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui_ViewTree)
    , m_refreshEditOnShow(refreshEditOnShow)
{
    m_ui->setupUi(this);
    // The edit key is a child of this view, but the destructor deletes it first, ahead of the
    // tree.
    m_editKey = new TreeEditKey(m_ui->treeView, editButton, this);
}

SettingsView::~SettingsView()
{
    // Before the tree and the keys go: their last events must not reach the key protocol.
    delete m_editKey;
    // The form object is not a QObject; the widgets it points to go with this widget as its
    // children.
    delete m_ui;
}

vek::AcquireTrigger *SettingsView::acquisition()
{
    return valueEngine().acquire;
}

void SettingsView::setUpHeader(int defaultSectionSize)
{
    QHeaderView *header = m_ui->treeView->header();
    header->setDefaultAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("DejaVu Sans"), 8, QFont::Bold);
    font.setItalic(false);
    header->setFont(font);
    header->setDefaultSectionSize(defaultSectionSize);
}

void SettingsView::setTree(ZONode *root)
{
    // The model and delegate are children of this view, so they live exactly as long as it does.
    m_ui->treeView->setModel(new ZOValueModel(root, this));
    auto *delegate = new zoValueItemDelegate(this);
    m_ui->treeView->setItemDelegate(delegate);
    m_editKey->watchEditors(delegate);
    m_ui->treeView->expandAll();
}

void SettingsView::finishLayout(const QModelIndex &cell)
{
    m_editKey->watchTree();
    m_editKey->makeCurrent(cell);
}

void SettingsView::connectEditKey()
{
    m_editKey->connectKey();
}

QModelIndex SettingsView::firstNestedValueCell() const
{
    QAbstractItemModel *model = m_ui->treeView->model();
    // This is column 1 of the first child of the first top-level row. On an empty model the result
    // is an invalid index.
    return model->index(0, 1, model->index(0, 0));
}

ZOValueModel *SettingsView::valueModel() const
{
    // Null when no model is set or when the model is of another type.
    return qobject_cast<ZOValueModel *>(m_ui->treeView->model());
}

void SettingsView::onItemEdit()
{
    m_editKey->onItemEdit();
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus moves to the tree, so the panel's keys reach it as soon as the view shows.
    m_ui->treeView->setFocus(Qt::OtherFocusReason);
    if (m_refreshEditOnShow)
        m_editKey->enableEditKey();
}

void SettingsView::connectAction(FuncButton *key, short (vek::AcquireTrigger::*op)())
{
    connect(key, &QAbstractButton::clicked, this, [this, op] {
        vek::AcquireTrigger *acquire = acquisition();
        // A result of 0 means success; any other code is shown to the user.
        const short error = acquire ? (acquire->*op)() : ScpiError::ExecutionError;
        if (error == 0)
            return;
        zoMessageBox box(error, this);
        // exec() blocks this click until the box has closed.
        box.exec();
    });
}
