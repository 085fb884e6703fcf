/*
 * Builds a tree of named items in which each item appends itself to its parent's children, owns
 * those children, and may own a new ioc::AvlTree program object; deleting an item deletes its
 * whole subtree and that object. Items give a slash path and a chain up to the root, and step
 * totals over a subtree.
 */
#include "engine/ProgramItem.h"

#include "ioc/AvlTree.h"

ProgramItem::ProgramItem(const QString &name, ProgramItem *parent, CreateProgram create)
    : m_name(name)
    , m_parent(parent)
{
    if (parent)
        parent->m_children.append(this);
    if (create == NewProgramObject)
        m_programObject = new ioc::AvlTree;
}

ProgramItem::~ProgramItem()
{
    qDeleteAll(m_children);
    delete m_programObject;
}

// The root adds no name of its own, so a child a of the root gives "/a" and its child b gives
// "/a/b".
QString ProgramItem::searchPath(const ProgramItem *item) const
{
    if (!item || !item->m_parent)
        return QString();
    return searchPath(item->m_parent) + QLatin1Char('/') + item->m_name;
}

QList<ProgramItem *> ProgramItem::searchParent(ProgramItem *item) const
{
    QList<ProgramItem *> chain;
    for (; item && item->m_parent; item = item->m_parent)
        chain.prepend(item);
    return chain;
}

quint32 ProgramItem::count() const
{
    return m_stepCounts.isEmpty() ? 0 : m_stepCounts.first();
}

quint64 ProgramItem::countForProgram() const
{
    quint64 sum = 0;
    for (quint32 steps : m_stepCounts)
        sum += steps;
    for (const ProgramItem *child : m_children)
        sum += child->countForProgram();
    return sum;
}

ProgramItem *ProgramItem::takeChild(int row)
{
    if (row < 0 || row >= m_children.size())
        return nullptr;
    ProgramItem *child = m_children.takeAt(row);
    // The caller now owns the child; with no parent its row() is 0 and searchPath stops at it.
    child->m_parent = nullptr;
    return child;
}

int ProgramItem::row() const
{
    return m_parent ? m_parent->m_children.indexOf(const_cast<ProgramItem *>(this)) : 0;
}
