/*
 * Edits the settings trees' Value cells (column 1 of a ZOValueModel) with editors built from the
 * model's valueList() for the row's type, and hands every other cell to QStyledItemDelegate.
 * createEditor builds the editor. setEditorData fills it once and marks it with a dynamic
 * property, so later refreshes keep the operator's edit. setModelData commits the editor's value
 * with Qt::EditRole, converted for the row's type.
 */
#include "gui/toolkit/zoValueItemDelegate.h"

#include "gui/toolkit/SiDoubleSpinBox.h"
#include "gui/toolkit/ZOValueModel.h"

#include <QComboBox>

#include <cmath>

const QString zoValueItemDelegate::styleSheetComboBox =
    QStringLiteral("QComboBox {\tcolor: rgb(255, 255, 255);\tfont: 8pt \"DejaVu Sans\";\t"
                   "background-color: rgb(60, 60, 60);\tselection-color: rgb(0, 0, 0);\t"
                   "selection-background-color: rgb(0,147,255);}");

namespace {

// Set on an editor of a Value cell once it shows the setting it opened with.
const char *const LoadedProperty = "vekEditorLoaded";

// The settings model behind a Value cell, or null where the standard delegate serves.
const ZOValueModel *valueModel(const QModelIndex &index)
{
    // Any column but 1, or a model that is not a ZOValueModel, gives null; each override then
    // defers to the standard delegate.
    return index.column() == 1 ? qobject_cast<const ZOValueModel *>(index.model()) : nullptr;
}

} // namespace

zoValueItemDelegate::zoValueItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

void zoValueItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Painting is the standard delegate's for every cell.
    QStyledItemDelegate::paint(painter, option, index);
}

QWidget *zoValueItemDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ZOValueModel *model = valueModel(index);
    if (!model)
        return QStyledItemDelegate::createEditor(parent, option, index);
    // For number rows the list is read by position: 0 minimum, 1 maximum, 2 decimals (stored as a
    // number), 3 single step, 4 special value text.
    const QVector<QVariant> list = model->valueList(index);

    switch (model->type(index)) {
    case ZONode::Choice: {
        auto *combo = new QComboBox(parent);
        combo->setStyleSheet(styleSheetComboBox);
        for (const QVariant &text : list)
            combo->addItem(text.toString());
        return combo;
    }
    case ZONode::Integer:
    case ZONode::Real: {
        // Fewer than five entries falls out of the switch to the standard editor; RealSiPrefix
        // below requires the same count, though it reads only the first four.
        if (list.size() < 5)
            break;
        auto *spin = new zoDoubleSpinBox(parent);
        spin->setRange(list.at(0).toDouble(), list.at(1).toDouble());
        spin->setDecimals(int(list.at(2).toDouble()));
        spin->setSingleStep(list.at(3).toDouble());
        spin->setSpecialValueText(list.at(4).toString());
        return spin;
    }
    case ZONode::RealSiPrefix: {
        if (list.size() < 5)
            break;
        auto *spin = new SiDoubleSpinBox(parent);
        spin->setRange(list.at(0).toDouble(), list.at(1).toDouble());
        spin->setDecimals(int(list.at(2).toDouble()));
        spin->setSingleStep(list.at(3).toDouble());
        return spin;
    }
    case ZONode::Heading:
        break;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void zoValueItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const ZOValueModel *model = valueModel(index);
    if (!model) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // The open editor holds the operator's edit: a change of the value meanwhile (a remote
    // setting the model announces) does not overwrite it; committed, it is the last one given.
    if (editor->property(LoadedProperty).toBool())
        return;
    // Marked before filling, so every call after this one returns at the check above.
    editor->setProperty(LoadedProperty, true);
    const QVariant data = model->data(index, Qt::DisplayRole);
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        combo->setCurrentText(data.toString());
    } else if (auto *si = qobject_cast<SiDoubleSpinBox *>(editor)) {
        si->setValue(data.toDouble());
    } else if (auto *spin = qobject_cast<zoDoubleSpinBox *>(editor)) {
        // A cell showing its special value text stands at the minimum, where the spin box
        // shows the same text.
        bool number = false;
        const double value = data.toDouble(&number);
        spin->setValue(number ? value : spin->minimum());
    }
}

void zoValueItemDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const ZOValueModel *values = valueModel(index);
    if (!values) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // A failed cast commits nothing and returns; only Heading rows fall through to the standard
    // setModelData.
    switch (values->type(index)) {
    case ZONode::Choice:
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    case ZONode::Integer:
        // std::trunc drops the fraction toward zero: 3.7 commits 3 and -2.5 commits -2.
        if (auto *spin = qobject_cast<zoDoubleSpinBox *>(editor))
            model->setData(index, int(std::trunc(spin->value())), Qt::EditRole);
        return;
    case ZONode::Real:
    case ZONode::RealSiPrefix:
        if (auto *spin = qobject_cast<zoDoubleSpinBox *>(editor))
            model->setData(index, spin->value(), Qt::EditRole);
        return;
    case ZONode::Heading:
        break;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}
