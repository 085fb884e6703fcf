/*
 * Provides the source's mode soft keys, CC, CR, CV, CP and ARB, on one page inside a stacked
 * widget. A press only asks the engine for the mode; the checked key is set by the on*ModeUiChange
 * slots, which follow the engine's reports. The load slots enable a subset of keys through a bit
 * mask in which bit n stands for key n in the order CC, CR, CV, CP, ARB.
 */
#include "gui/source/FuncSourMode.h"

#include "engine/Basic.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "gui/toolkit/SoftKeyParts.h"
#include "gui/toolkit/zoMessageBox.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// 0x1F enables all five keys, 0x03 enables CC and CR, and 0x01 enables CC only.
constexpr unsigned AllModes = 0x1F;
constexpr unsigned CcCr = 0x03;
constexpr unsigned CcOnly = 0x01;

} // namespace

FuncSourPage1::FuncSourPage1(QWidget *parent)
    : FuncWidget(parent)
    , m_group(softkeys::group(this, 5))
{
    const QString texts[5] = { tr("CC"), tr("CR"), tr("CV"), tr("CP"), tr("ARB") };
    for (int mode = 0; mode < 5; ++mode) {
        // Key n gets shortcut F1 plus n, so F1 to F5.
        m_keys[mode] = softkeys::key(m_group, texts[mode], Qt::Key_F1 + mode);
        softkeys::addTo(m_group, m_keys[mode]);
    }
    m_layout->addWidget(m_group);
    setStyle(Blue, Row, NoColor);
}

FuncSourMode::FuncSourMode(vek::Basic *basic, QWidget *parent)
    : QWidget(parent)
    , m_basic(basic)
{
    // The widgets must exist before the layout and the connections use them.
    createWidgets();
    createLayout();
    createConnections();
}

void FuncSourMode::createWidgets()
{
    m_stack = new QStackedWidget(this);
    m_page1 = new FuncSourPage1(m_stack);
}

void FuncSourMode::createLayout()
{
    m_stack->addWidget(m_page1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
}

void FuncSourMode::createConnections()
{
    for (int mode = 0; mode < 5; ++mode)
        connect(m_page1->m_keys[mode], &FuncButton::clicked, this, [this, mode] {
            if (!m_basic) {
                zoMessageBox::refuse(this);
                return;
            }
            // Refusals (load on, pulse, sine, short, a running program) show nothing: the
            // keys for them are disabled, and the checked key follows the engine's report.
            m_basic->setFunctionMode(KeywordBridge_CcCrCvCpArb::values(mode));
        });
}

void FuncSourMode::check(int mode)
{
    // mode is used as an index unchecked, so it must be 0 to 4.
    m_page1->m_keys[mode]->setChecked(true);
}

void FuncSourMode::onCcModeUiChange()
{
    check(KeywordBridge_CcCrCvCpArb::CC);
}

void FuncSourMode::onCcCvModeUiChange()
{
    // CC+CV is shown on the CC key, and CR+CV below is shown on the CR key.
    check(KeywordBridge_CcCrCvCpArb::CC);
}

void FuncSourMode::onCrModeUiChange()
{
    check(KeywordBridge_CcCrCvCpArb::CR);
}

void FuncSourMode::onCrCvModeUiChange()
{
    check(KeywordBridge_CcCrCvCpArb::CR);
}

void FuncSourMode::onCvModeUiChange()
{
    check(KeywordBridge_CcCrCvCpArb::CV);
}

void FuncSourMode::onCpModeUiChange()
{
    check(KeywordBridge_CcCrCvCpArb::CP);
}

void FuncSourMode::onArbModeUiChange()
{
    check(KeywordBridge_CcCrCvCpArb::ARB);
}

void FuncSourMode::enableModes(unsigned modes)
{
    // Example: CcCr (0x03) enables keys 0 and 1 and disables CV, CP and ARB.
    for (int mode = 0; mode < 5; ++mode)
        m_page1->m_keys[mode]->setEnabled(modes & (1u << mode));
}

// While the load is on, only the checked key stays enabled. Example: CV checked gives 0x04. With
// no key checked the mask is 0, and every key is disabled.
void FuncSourMode::onLoadOnUiChange()
{
    const QPushButton *checked = m_page1->m_group->checkPushButton();
    unsigned modes = 0;
    for (int mode = 0; mode < 5; ++mode)
        if (m_page1->m_keys[mode] == checked)
            modes |= 1u << mode;
    enableModes(modes);
}

void FuncSourMode::onLoadOnCvUiChange()
{
    onLoadOnUiChange();
}

void FuncSourMode::onLoadOffUiChange()
{
    enableModes(AllModes);
}

void FuncSourMode::onLoadOffPulseShortUiChange()
{
    enableModes(CcCr);
}

void FuncSourMode::onLoadOffSineUiChange()
{
    enableModes(CcOnly);
}
