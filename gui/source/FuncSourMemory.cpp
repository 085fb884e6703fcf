/*
 * Provides the preset-memory soft keys: three preset keys and a Recall/Store pair that decides
 * what a preset press does. A press goes to abcMemoryExcute(). On success the key stays checked as
 * the preset in force, and dynamicConnect() starts following the engine's level signals. The first
 * level change then clears that mark in onValueChange(). A change of operation mode or range,
 * showing the page, and each store put the keys back in recall mode with fresh previews. The
 * engine is reached through ELoad::s_pSelf; while that is null, presses are refused and no signals
 * are followed.
 */
#include "gui/source/FuncSourMemory.h"

#include "engine/AbcMemory.h"
#include "engine/Basic.h"
#include "engine/ELoad.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/SoftKeyParts.h"
#include "gui/toolkit/zoMessageBox.h"

#include <QVBoxLayout>

#include <array>

namespace {

// Returns null while there is no engine instance; every caller checks for this.
vek::Basic *engineBasic()
{
    return vek::ELoad::s_pSelf ? vek::ELoad::s_pSelf->basic() : nullptr;
}

vek::AbcMemories *enginePresets()
{
    return vek::ELoad::s_pSelf ? vek::ELoad::s_pSelf->presets() : nullptr;
}

} // namespace

FuncSourMemory::FuncSourMemory(QWidget *parent)
    : FuncWidget(parent)
    , m_presetGroup(softkeys::group(this, 5))
    , m_modeGroup(softkeys::group(this, 5))
{
    // The reference to the pointer lets the assignment fill the array. The keys start blank until
    // setKeyTexts() gives them texts.
    for (FuncButton *&button : m_presetKeys) {
        button = softkeys::key(m_presetGroup, QString());
        softkeys::addTo(m_presetGroup, button);
    }
    m_recallKey = softkeys::key(m_modeGroup, tr("Recall"), Qt::Key_F4);
    m_storeKey = softkeys::key(m_modeGroup, tr("Store"), Qt::Key_F5);
    softkeys::addTo(m_modeGroup, m_recallKey);
    softkeys::addTo(m_modeGroup, m_storeKey);
    m_layout->addWidget(m_presetGroup);
    m_layout->addWidget(m_modeGroup);
    for (GroupFunc *keys : { m_presetGroup, m_modeGroup })
        keys->setStyle(GroupFunc::Blue, GroupFunc::Row, GroupFunc::NoColor);

    createConnections();
    // Sets the initial texts and puts the page in recall mode.
    recallSelected();
}

void FuncSourMemory::createConnections()
{
    for (int index = 0; index < 3; ++index)
        connect(m_presetKeys[index], &FuncButton::clicked, this, [this, index] {
            // Success marks the pressed key as in force and begins watching for level edits that
            // would leave the preset.
            if (abcMemoryExcute(index)) {
                m_marked = index;
                m_presetKeys[index]->setChecked(true);
                dynamicConnect();
            } else if (m_marked >= 0) {
                // The press checked its key; a press the preset did not take keeps the mark
                // where it was.
                m_presetKeys[m_marked]->setChecked(true);
            } else {
                // No earlier mark exists, so the press's own check is removed.
                m_presetGroup->setUnchecked();
            }
        });
    connect(m_recallKey, &FuncButton::clicked, this, &FuncSourMemory::recallSelected);
    connect(m_storeKey, &FuncButton::clicked, this, &FuncSourMemory::storeSelected);

    vek::Basic *basic = engineBasic();
    if (!basic)
        return;
    // Each of these resets the keys to recall mode and reads the previews again.
    NewestValues::follow(
        basic, &vek::Source::operationModeChanged, this, &FuncSourMemory::recallSelected);
    NewestValues::follow(
        basic, &vek::Source::currRangeChanged, this, &FuncSourMemory::recallSelected);
    NewestValues::follow(
        basic, &vek::Source::voltRangeChanged, this, &FuncSourMemory::recallSelected);
}

void FuncSourMemory::dynamicConnect()
{
    vek::Basic *basic = engineBasic();
    if (!basic)
        return;
    // Once: the connections stand until a level change ends them.
    if (m_levelConnections[0])
        return;
    // Class template argument deduction makes this an array of four member-function pointers, so
    // all four signals must share one type.
    const std::array levels = {
        &vek::Basic::currentUiChanged,
        &vek::Basic::conductanceUiChanged,
        &vek::Basic::voltageUiChanged,
        &vek::Basic::powerUiChanged,
    };
    for (size_t n = 0; n < levels.size(); ++n)
        m_levelConnections[n] =
            NewestValues::follow(basic, levels[n], this, &FuncSourMemory::onValueChange);
}

// Example: recalling B sets m_marked to 1; editing the current then emits currentUiChanged, and
// this handler drops all four connections and the mark. Reset connections make slot 0 false again,
// so the next successful press reconnects.
void FuncSourMemory::onValueChange(double)
{
    for (QMetaObject::Connection &connection : m_levelConnections) {
        disconnect(connection);
        connection = QMetaObject::Connection();
    }
    m_marked = -1;
    m_presetGroup->setUnchecked();
}

void FuncSourMemory::setKeyTexts(const QString (&names)[3])
{
    vek::AbcMemories *presets = enginePresets();
    for (int index = 0; index < 3; ++index) {
        // With no presets, the preview is empty and the text ends in a bare newline.
        const QString preview = presets ? presets->preview(index) : QString();
        m_presetKeys[index]->setText(names[index] + QLatin1Char('\n') + preview);
        // Index 0 to 2 gives shortcuts F1 to F3.
        m_presetKeys[index]->setShortcut(QKeySequence(Qt::Key_F1 + index));
    }
}

void FuncSourMemory::recallSelected()
{
    setKeyTexts({ tr("A"), tr("B"), tr("C") });
    m_recallKey->setChecked(true);
}

void FuncSourMemory::storeSelected()
{
    setKeyTexts({ tr("A..."), tr("B..."), tr("C\u2026") });
    m_storeKey->setChecked(true);
}

bool FuncSourMemory::storeMessage(const QString &name)
{
    zoMessageBox box(this, true);
    box.setText(tr("Do you want to store preset memory %1?").arg(name));
    // exec() blocks until the box closes, and only Accepted stores.
    return box.exec() == QDialog::Accepted;
}

bool FuncSourMemory::abcMemoryExcute(int index)
{
    vek::AbcMemories *presets = enginePresets();
    vek::Basic *basic = engineBasic();
    if (!presets || !basic) {
        zoMessageBox::refuse(this);
        return false;
    }
    // The checked mode key decides between recall and store. Recall reports success as 0.
    if (m_recallKey->isChecked()) {
        // A refused recall (a program running) shows nothing, and no key is marked as in force.
        return presets->recall(index, *basic) == 0;
    }

    const QString names[3] = { tr("A"), tr("B"), tr("C") };
    if (!storeMessage(names[index]))
        return false;
    const vek::SCPIERR_T error = presets->store(index, *basic);
    // Back to recall mode whatever the result, so the previews show the stored content.
    recallSelected();
    if (error != 0) {
        // The error box is shown without blocking and deletes itself on close. Returning false
        // lets the caller restore the earlier mark.
        auto *box = new zoMessageBox(short(error), window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        return false;
    }
    return true;
}

void FuncSourMemory::showEvent(QShowEvent *event)
{
    recallSelected();
    FuncWidget::showEvent(event);
}

void FuncSourMemory::setKeyLockMode()
{
    // The preset keys may read "A..." from store mode: under key lock they only recall.
    recallSelected();
    // Only the Recall/Store pair is disabled; the preset keys stay usable for recall.
    m_modeGroup->setEnabled(false);
}

void FuncSourMemory::clearKeyLockMode()
{
    // Store mode is not restored; the page stays in recall mode.
    m_modeGroup->setEnabled(true);
}
