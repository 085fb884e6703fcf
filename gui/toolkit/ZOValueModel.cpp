/*
 * A two-column tree model over ZONode whose Value cells are read from and written to the nodes'
 * value objects. setData() passes edits to ZONode::setValue(), and flags() keeps cells read-only
 * for names, unbound rows and rows under a locked node. valueList() gives editors their option
 * texts or numeric limits. Registry announcements make the model report every Value cell changed,
 * so views read them all again.
 */
#include "gui/toolkit/ZOValueModel.h"

#include "gui/toolkit/NewestValues.h"
#include "remote/ZOValueManager.h"

ZOValueModel::ZOValueModel(ZONode *root, QObject *parent)
    : TwoColumnTreeModel<ZONode>(root, parent)
{
    // Without a registry at construction, no announcement is followed, and the cells refresh only
    // when views repaint on their own.
    if (zostd::ZOValueManager *registry = zostd::ZOValueManager::s_pSelf) {
        NewestValues::follow(registry, &zostd::ZOValueManager::valuesChanged, this, [this] {
            valuesChangedBelow(QModelIndex());
        });
    }
}

bool ZOValueModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the Value column takes edits, and only in the edit role.
    if (!index.isValid() || index.column() != 1 || role != Qt::EditRole)
        return false;
    const bool written = itemForIndex(index)->setValue(value);
    // Also after a refusal: the cell shows the setting it kept.
    emit dataChanged(index, index);
    return written;
}

Qt::ItemFlags ZOValueModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    if (!index.isValid())
        return flags;
    flags |= Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const ZONode *node = itemForIndex(index);
    // Name cells, rows bound to no value (id 0) and locked rows get no edit flag.
    if (index.column() == 0 || node->valueId() == 0 || isLocked(node))
        return flags;
    return flags | Qt::ItemIsEditable;
}

ZONode::ItemType ZOValueModel::type(const QModelIndex &index) const
{
    return m_root ? itemForIndex(index)->type() : ZONode::Heading;
}

QVector<QVariant> ZOValueModel::valueList(const QModelIndex &index) const
{
    const ZONode *node = itemForIndex(index);
    if (!node)
        return {};
    const QMap<QString, QVariant> &options = node->options();
    switch (node->type()) {
    case ZONode::Choice: {
        QVector<QVariant> texts;
        // QMap keys come out sorted, so the editor lists the texts in alphabetical order.
        for (const QString &text : options.keys())
            texts << text;
        return texts;
    }
    case ZONode::Integer:
    case ZONode::Real:
    case ZONode::RealSiPrefix: {
        const QVector<QVariant> limits = node->valueMinMax();
        // An option overrides the value object's limit. If both are missing, the entry is an
        // invalid QVariant, but the list still has five entries.
        return {
            options.value(
                QStringLiteral("MinValue"), limits.isEmpty() ? QVariant() : limits.first()),
            options.value(
                QStringLiteral("MaxValue"), limits.isEmpty() ? QVariant() : limits.last()),
            options.value(QStringLiteral("DecimalsValue"), 0),
            options.value(QStringLiteral("SingleStepValue"), 1),
            options.value(QStringLiteral("SpecialValueText"), QString()),
        };
    }
    case ZONode::Heading:
        break;
    }
    return {};
}

void ZOValueModel::appendNotEditable(const ZONode *node)
{
    // Duplicates are refused so that a single removeOne() unlocks the node.
    if (!m_notEditable.contains(node))
        m_notEditable.append(node);
}

void ZOValueModel::removeNotEditable(const ZONode *node)
{
    m_notEditable.removeOne(node);
}

bool ZOValueModel::isLocked(const ZONode *node) const
{
    // Walks from the node up through its ancestors, so locking one node locks every row below it.
    for (; node; node = node->parent()) {
        if (m_notEditable.contains(node))
            return true;
    }
    return false;
}

void ZOValueModel::valuesChangedBelow(const QModelIndex &parent)
{
    const int rows = rowCount(parent);
    if (rows == 0)
        return;
    // One signal covers the Value cells of the row range below parent, for example rows 0 to 2 for
    // three top-level rows. The recursion then goes through column-0 indexes, which is where the
    // children hang.
    emit dataChanged(index(0, 1, parent), index(rows - 1, 1, parent), { Qt::DisplayRole });
    for (int row = 0; row < rows; ++row)
        valuesChangedBelow(index(row, 0, parent));
}
