#pragma once

#include "gui/program/ProgramStepIconDelegate.h"

namespace vek {
class LoadState;
}

class ModelInformation;

// In-place editors of the step table (ProgramStepsModel): numeric entries for the level, the slew
// rate and the step time, limited by the ratings of the present mode and ranges as they stand
// when the editor opens, and the flag columns' icons. Selected cells are painted with the
// highlight colour. GUI thread only.
class ProgramStepsDelegate : public ProgramStepIconDelegate
{
    Q_OBJECT

public:
    // state (whose mode and ranges bound the editors) and info must outlive the delegate.
    ProgramStepsDelegate(
        const vek::LoadState &state, const ModelInformation *info, QObject *parent = nullptr);

    // Level, slew-rate and step-time columns: a zoDoubleSpinBox without step buttons; other
    // columns: the base class's editor. In a mode without a level bound (ARB) the level editor
    // keeps the spin box's defaults.
    QWidget *createEditor(QWidget *parent,
        const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(
        QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void paint(QPainter *painter,
        const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

private:
    static bool isNumberColumn(const QModelIndex &index);

    const vek::LoadState &m_state;
    const ModelInformation *const m_info;
};
