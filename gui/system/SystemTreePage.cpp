/*
 * Holds the form shared by the interface and configuration pages and their TreeEditKey, which a
 * subclass creates in setUpTree and wires in connectTree once the tree has a model; makeCurrent
 * forwards to it. setUpTree must run before connectTree or makeCurrent, since both dereference
 * m_editKey.
 */
#include "gui/system/SystemTreePage.h"

#include "gui/system/Ui_PictInterface.h"
#include "gui/toolkit/TreeEditKey.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeView>

SystemTreePage::SystemTreePage(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui_PictInterface)
{
    m_ui->setupUi(this);
}

SystemTreePage::~SystemTreePage()
{
    // Before the tree and the keys go: their last events must not reach the key protocol.
    delete m_editKey;
    delete m_ui;
}

void SystemTreePage::setUpTree(QWidget *keys, FuncButton *editKey, int defaultSectionSize)
{
    // Parented to the page, yet the destructor deletes it first.
    m_editKey = new TreeEditKey(m_ui->treeView, editKey, this);
    // The outer horizontal layout puts the keys to the right of the title and tree column.
    m_ui->horizontalLayout->addWidget(keys);
    QHeaderView *header = m_ui->treeView->header();
    header->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setDefaultSectionSize(defaultSectionSize);
}

void SystemTreePage::connectTree(QAbstractItemDelegate *delegate)
{
    m_ui->treeView->setItemDelegate(delegate);
    m_editKey->watchEditors(delegate);
    m_editKey->watchTree();
    m_editKey->connectKey();
}

void SystemTreePage::makeCurrent(const QModelIndex &cell)
{
    m_editKey->makeCurrent(cell);
}
