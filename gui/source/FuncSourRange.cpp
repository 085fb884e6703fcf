/*
 * Builds the range soft-key page as two rows of blank keys, three current keys above two voltage
 * keys. initButtonsText labels them from the model's full-scale ratings, and viewFuncMode relabels
 * the current row whenever the mode moves into or out of CR. A key press only asks vek::Basic for
 * the range. The check marks move when viewCurrRange and viewVoltRange report the engine's choice.
 * m_currRangeEnable and m_voltRangeEnable record whether a row offers keys, and onLoadOnUiChange
 * and onLoadOffUiChange lock and unlock both rows as whole groups.
 */
#include "gui/source/FuncSourRange.h"

#include "engine/Basic.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "gui/toolkit/SoftKeyParts.h"
#include "gui/toolkit/zoMessageBox.h"
#include "instrument/ModelInformation.h"

#include <QVBoxLayout>

namespace {

const QMap<int, BoundValueBase> &noRanges()
{
    // A function-local static, so the map references taken below stay bound to a living empty map
    // when there is no model; an empty map leaves every key of the row blank and disabled.
    static const QMap<int, BoundValueBase> none;
    return none;
}

} // namespace

FuncSourRange::FuncSourRange(vek::Basic *basic, const ModelInformation *model, QWidget *parent)
    : FuncWidget(parent)
    , m_currGroup(softkeys::group(this, 5))
    , m_voltGroup(softkeys::group(this, 5))
    , m_basic(basic)
    , m_model(model)
{
    // The keys start without text; initButtonsText labels them once both rows exist.
    for (FuncButton *&button : m_currKeys) {
        button = softkeys::key(m_currGroup, QString());
        softkeys::addTo(m_currGroup, button);
    }
    for (FuncButton *&button : m_voltKeys) {
        button = softkeys::key(m_voltGroup, QString());
        softkeys::addTo(m_voltGroup, button);
    }
    m_layout->addWidget(m_currGroup);
    m_layout->addWidget(m_voltGroup);
    for (GroupFunc *keys : { m_currGroup, m_voltGroup })
        keys->setStyle(GroupFunc::Blue, GroupFunc::Row, GroupFunc::NoColor);

    // The key index is the range value, 0 Low, 1 Medium, 2 High, and is cast straight to the enum.
    for (int range = 0; range < 3; ++range)
        connect(m_currKeys[range], &FuncButton::clicked, this, [this, range] {
            if (!m_basic)
                return zoMessageBox::refuse(this);
            // A refusal shows nothing; the check mark follows the engine's next report.
            m_basic->setCurrentRange(KeywordBridge_LowMedHigh::values(range));
        });
    for (int range = 0; range < 2; ++range)
        connect(m_voltKeys[range], &FuncButton::clicked, this, [this, range] {
            if (!m_basic)
                return zoMessageBox::refuse(this);
            m_basic->setVoltageRange(KeywordBridge_LowHigh::values(range));
        });

    // Labels come before the checks; High stays checked until the engine's first report says
    // otherwise.
    initButtonsText();
    m_currKeys[KeywordBridge_LowMedHigh::HIGH]->setChecked(true);
    m_voltKeys[KeywordBridge_LowHigh::HIGH]->setChecked(true);
}

void FuncSourRange::viewFuncMode(KeywordBridge_CcCrCvCpArb::values mode)
{
    for (FuncButton *button : m_currKeys)
        button->setEnabled(false);
    // Every key is disabled first, so a range the table lacks keeps a disabled key. A table of
    // zero or one range returns with the whole row disabled, without shortcuts and with the flag
    // false.
    m_currRangeEnable = false;

    const bool cr = mode == KeywordBridge_CcCrCvCpArb::CR;
    const QMap<int, BoundValueBase> &current = m_model ? m_model->currRangeMap() : noRanges();
    const QMap<int, BoundValueBase> &conductance = m_model ? m_model->condRangeMap() : noRanges();
    // In CR the conductance table decides which keys exist, but the label's first line is still
    // the current full scale: a CR key reads the current rating in A, a line break, then the
    // conductance rating in S inside brackets.
    const QMap<int, BoundValueBase> &keyTable = cr ? conductance : current;
    if (keyTable.size() <= 1)
        return;

    for (int range = 2; range >= 0; --range) {
        if (!keyTable.contains(range))
            continue;
        QString text =
            ModelInformation::rangeText(ModelInformation::rangeValue(current, range), tr("A"));
        if (cr)
            text += QLatin1String("\n[")
                + ModelInformation::rangeText(
                    ModelInformation::rangeValue(conductance, range), tr("S]"));
        m_currKeys[range]->setText(text);
        m_currKeys[range]->setEnabled(true);
    }
    // Low, Medium and High get F1, F2 and F3 (Qt::Key_F1 plus the index), including keys left
    // disabled.
    for (int range = 0; range < 3; ++range)
        m_currKeys[range]->setShortcut(QKeySequence(Qt::Key_F1 + range));
    m_currRangeEnable = true;
}

void FuncSourRange::initButtonsText()
{
    // The current row starts with the CC labels; the voltage row below is built the same way, with
    // F4 and F5 fixed.
    viewFuncMode(KeywordBridge_CcCrCvCpArb::CC);

    for (FuncButton *button : m_voltKeys)
        button->setEnabled(false);
    m_voltRangeEnable = false;
    const QMap<int, BoundValueBase> &voltage = m_model ? m_model->voltRangeMap() : noRanges();
    if (voltage.size() <= 1)
        return;
    for (int range = 1; range >= 0; --range) {
        if (!voltage.contains(range))
            continue;
        m_voltKeys[range]->setText(ModelInformation::rangeText(voltage.value(range), tr("V")));
        m_voltKeys[range]->setEnabled(true);
    }
    m_voltKeys[KeywordBridge_LowHigh::LOW]->setShortcut(QKeySequence(Qt::Key_F4));
    m_voltKeys[KeywordBridge_LowHigh::HIGH]->setShortcut(QKeySequence(Qt::Key_F5));
    m_voltRangeEnable = true;
}

void FuncSourRange::viewCurrRange(KeywordBridge_LowMedHigh::values range)
{
    // The bound check keeps an out-of-range enum value from indexing past the array.
    if (int(range) >= 0 && int(range) < 3)
        m_currKeys[range]->setChecked(true);
}

void FuncSourRange::viewVoltRange(KeywordBridge_LowHigh::values range)
{
    if (int(range) >= 0 && int(range) < 2)
        m_voltKeys[range]->setChecked(true);
}

void FuncSourRange::onLoadOnUiChange()
{
    // Both rows are locked as groups; each key keeps its own enabled state for onLoadOffUiChange.
    m_currGroup->setEnabled(false);
    m_voltGroup->setEnabled(false);
}

void FuncSourRange::onLoadOffUiChange()
{
    // A key disabled by itself stays disabled when its group is enabled again.
    m_currGroup->setEnabled(true);
    m_voltGroup->setEnabled(true);
}
