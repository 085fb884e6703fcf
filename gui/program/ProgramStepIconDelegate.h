#pragma once

#include <QMap>
#include <QPixmap>
#include <QStyledItemDelegate>

// Draws the icons of the step table's (ProgramStepsModel's) flag columns from each step's
// operate word: load on (stepped or ramped), the waits before and after the step, the
// generated triggers and the digital outputs. Other columns are left to the base class.
// GUI thread only: the icons are pixmaps.
class ProgramStepIconDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ProgramStepIconDelegate(QObject *parent = nullptr);

    // The icon of a column (ProgramStepsModel::Column) for an operate word; null where the
    // column shows none (load off, no wait, no generated trigger).
    QPixmap icon(int column, quint32 operate) const;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    QPixmap m_ramp; // load on, ramped
    QPixmap m_step; // load on, stepped
    QMap<quint32, QPixmap> m_wait; // keyed by wait bits
    QMap<quint32, QPixmap> m_generate; // keyed by generate and digital bits
    QPixmap m_noDigital; // no digital output
};
