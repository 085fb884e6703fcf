/*
 * Opens numeric editors for the columns from LevelColumn to DwellColumn and hands every other
 * column to QStyledItemDelegate, while the icon columns still come from the inherited
 * initStyleOption(). createEditor() reads the mode and ranges from the LoadState, and the limits
 * from ModelInformation, at the moment the editor opens. setEditorData() and setModelData() move
 * the value through Qt::EditRole as a double.
 */
#include "gui/program/ProgramStepsDelegate.h"

#include "engine/LoadState.h"
#include "engine/ProgramStepsModel.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "instrument/ModelInformation.h"

#include <QPainter>

ProgramStepsDelegate::ProgramStepsDelegate(
    const vek::LoadState &state, const ModelInformation *info, QObject *parent)
    : ProgramStepIconDelegate(parent)
    , m_state(state)
    , m_info(info)
{ }

bool ProgramStepsDelegate::isNumberColumn(const QModelIndex &index)
{
    // Relies on the number columns lying next to each other in the model's column order.
    return index.column() >= ProgramStepsModel::LevelColumn
        && index.column() <= ProgramStepsModel::DwellColumn;
}

QWidget *ProgramStepsDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!isNumberColumn(index))
        return QStyledItemDelegate::createEditor(parent, option, index);

    auto *box = new zoDoubleSpinBox(parent);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Read once and shared by the level and slew-rate bounds.
    const int currentRange = int(m_state.currentRange());
    switch (index.column()) {
    case ProgramStepsModel::LevelColumn:
        if (const BoundValue *bound = m_info->levelBound(int(m_state.functionMode()),
                currentRange,
                int(m_state.voltageRange()),
                m_state.powerRange()))
            bound->setBoundValueWidget(box, 0);
        break;
    case ProgramStepsModel::SlewRateColumn:
        ModelInformation::rangeValue(m_info->slewRateMap(), currentRange)
            .setBoundValueWidget(box, 0);
        break;
    default:
        // Decimals first: the range and the step are rounded to them.
        box->setDecimals(m_info->stepTimeDecimals());
        box->setRange(m_info->stepTimeMin(), m_info->stepTimeMax());
        box->setSingleStep(m_info->stepTimeSingleStep());
        break;
    }
    return box;
}

void ProgramStepsDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (!isNumberColumn(index))
        return;
    // A failed cast, for an editor this class did not make, leaves the editor untouched.
    if (auto *box = qobject_cast<zoDoubleSpinBox *>(editor))
        box->setValue(index.data(Qt::EditRole).toDouble());
}

void ProgramStepsDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // Other columns are not written back from here.
    if (!isNumberColumn(index))
        return;
    if (auto *box = qobject_cast<zoDoubleSpinBox *>(editor))
        model->setData(index, box->value(), Qt::EditRole);
}

void ProgramStepsDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Saved and restored so the render hints do not stay set on the caller's painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // The highlight is filled before the base paint, so the text and icons land on top of it; a
    // disabled view takes the disabled group's highlight.
    if (option.state & QStyle::State_Selected) {
        const QPalette::ColorGroup group =
            option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
    QStyledItemDelegate::paint(painter, option, index);
    painter->restore();
}
