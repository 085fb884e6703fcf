/*
 * Loads every step icon once in the constructor. For each cell, it masks the row's operate word
 * for the cell's column and looks the masked bits up as an exact key. initStyleOption() hands the
 * chosen pixmap to the base class as the decoration, and the base class paints it. Cells without
 * operate data or without an icon are drawn as the base class alone would draw them.
 */
#include "gui/program/ProgramStepIconDelegate.h"

#include "engine/ProgramStepsModel.h"
#include "ioc/ProgramStep.h"
#include "resources/PanelResources.h"

#include <QIcon>

using ioc::ProgramStep;

namespace {

QPixmap stepIcon(const char *name)
{
    return QPixmap(QStringLiteral(":/resources/image/") + QLatin1String(name));
}

} // namespace

ProgramStepIconDelegate::ProgramStepIconDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
    // Runs before the first pixmap below is loaded from a resource path.
    PanelResources::init();
    m_ramp = stepIcon("LoadRamp.png");
    m_step = stepIcon("LoadStep.png");
    // Keys are exact bit combinations: a masked wait word that matches no entry, such as WaitBus
    // together with WaitMSync, gets a null pixmap from value() and so shows no icon.
    m_wait = {
        { ProgramStep::WaitBus, stepIcon("TrigB.png") },
        { ProgramStep::WaitDigital2, stepIcon("Trig2.png") },
        { ProgramStep::WaitMSync, stepIcon("TrigM.png") },
        { ProgramStep::WaitMSync | ProgramStep::WaitDigital2, stepIcon("TrigM2.png") },
        { ProgramStep::WaitTriggerIn, stepIcon("TrigIN.png") },
        { ProgramStep::WaitCutoff, stepIcon("TrigC.png") },
        { ProgramStep::WaitTriggerIn | ProgramStep::WaitCutoff, stepIcon("TrigIC.png") },
    };
    m_generate = {
        { ProgramStep::GenerateTriggerOut, stepIcon("TrigO.png") },
        { ProgramStep::GenerateTALink, stepIcon("TrigT.png") },
        { ProgramStep::GenerateTALink | ProgramStep::GenerateTriggerOut, stepIcon("TrigTO.png") },
    };
    // Bits 24 .. 26 are DIGITAL0 .. DIGITAL2; the file names show them DIGITAL2 first.
    static const char *const digital[] = { "Ext001.png",
        "Ext010.png",
        "Ext011.png",
        "Ext100.png",
        "Ext101.png",
        "Ext110.png",
        "Ext111.png" };
    // For example, value 5 becomes 0x05000000, which is bits 24 and 26, and takes digital[4],
    // Ext101.png.
    for (quint32 value = 1; value <= 7; ++value)
        m_generate.insert(value << 24, stepIcon(digital[value - 1]));
    m_noDigital = stepIcon("Ext000.png");
}

QPixmap ProgramStepIconDelegate::icon(int column, quint32 operate) const
{
    switch (column) {
    case ProgramStepsModel::LoadColumn:
        // With load off, the ramp bit is not consulted.
        if (!(operate & ProgramStep::LoadBit))
            return QPixmap();
        return operate & ProgramStep::RampBit ? m_ramp : m_step;
    case ProgramStepsModel::WaitBeforeColumn:
        return m_wait.value(operate & ProgramStepsModel::WaitBeforeMask);
    case ProgramStepsModel::WaitAfterColumn:
        return m_wait.value(operate & ProgramStepsModel::WaitAfterMask);
    case ProgramStepsModel::GenerateColumn:
        return m_generate.value(operate & ProgramStepsModel::GenerateMask);
    case ProgramStepsModel::DigitalColumn:
        // Unlike the generate column, a masked word with no entry falls back to m_noDigital
        // instead of showing no icon.
        return m_generate.value(operate & ProgramStepsModel::DigitalMask, m_noDigital);
    default:
        return QPixmap();
    }
}

void ProgramStepIconDelegate::initStyleOption(
    QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant operate = index.data(ProgramStepsModel::OperateRole);
    // Without operate data the option stays as the base class set it.
    if (!operate.isValid())
        return;
    const QPixmap pixmap = icon(index.column(), operate.toUInt());
    if (pixmap.isNull())
        return;
    // As the base class shows a pixmap of the decoration role.
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->icon = QIcon(pixmap);
    // Sets the logical size: a pixmap of 40 by 40 device pixels at ratio 2 is laid out as 20 by
    // 20.
    option->decorationSize = pixmap.size() / pixmap.devicePixelRatio();
}
