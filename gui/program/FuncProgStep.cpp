/*
 * Builds the program step editor's softkey column in code: a Property key, an Edit key and eight
 * key groups, of which `setEditMode` shows one per edit mode. `makeGroup` and `makeKey` give each
 * group its own vertical layout and append every widget to its parent's layout, so a parent must
 * be made before its children, and creation order is top-to-bottom order. The step setters check
 * keys to show a step's settings and give focus back to Edit. `createConnections` keeps the BUS
 * wait apart from the MSync and Digital2 waits.
 */
#include "gui/program/FuncProgStep.h"

#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "gui/toolkit/SoftKeyParts.h"

#include <QVBoxLayout>

namespace {

// The maximum width of every group `makeGroup` builds.
constexpr int KeyWidth = 60;

// Installs a zero-margin vertical layout on `owner`, so it becomes `owner->layout()`; `makeGroup`
// and `makeKey` depend on that to add children.
QVBoxLayout *columnOf(QWidget *owner, const char *name, int spacing)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

// The keys must exist before they are styled, and `setEditMode` then hides all groups but one
// before the clicks are connected.
FuncProgStep::FuncProgStep(QWidget *parent)
    : QWidget(parent)
{
    createWidgets();
    Items->setStyle(GroupFunc::Green, GroupFunc::Row, GroupFunc::NoColor);
    // Every key of the panel, in whichever group, looks like the radio group's keys.
    setStyleSheet(Items->styleSheet());
    protection->setShortcut(QKeySequence(Qt::Key_F3));
    setEditMode(ModeBrowse);
    createConnections();
}

// The new group gets its own column before it is added to its parent, so keys can be put into it
// at once; for `this` the parent's layout is the column made in `createWidgets`.
template <typename Group>
Group *FuncProgStep::makeGroup(
    QWidget *parent, const char *name, const char *layoutName, int spacing)
{
    auto *group = new Group(parent);
    group->setObjectName(QLatin1String(name));
    group->setMaximumWidth(KeyWidth);
    group->setLayoutDirection(Qt::RightToLeft);
    columnOf(group, layoutName, spacing);
    if (parent != this)
        parent->layout()->addWidget(group);
    else
        layout()->addWidget(group);
    return group;
}

// The key is appended at the bottom of its group's layout, so keys appear in the order they are
// made.
FuncButton *FuncProgStep::makeKey(
    QWidget *group, const char *name, const QString &text, int panelKey, bool checkable)
{
    FuncButton *key = softkeys::key(group, text, panelKey, checkable);
    key->setObjectName(QLatin1String(name));
    group->layout()->addWidget(key);
    return key;
}

void FuncProgStep::createWidgets()
{
    setObjectName(QStringLiteral("FuncProgStep"));
    setWindowTitle(tr("Form"));
    resize(84, 1246);
    setMinimumWidth(62);
    // The outer column: 5 pixels between the keys and groups, 4 below the last one.
    auto *column = columnOf(this, "verticalLayout_11", 5);
    column->setContentsMargins(0, 0, 0, 4);

    property = makeKey(this, "property", tr("Property"), Qt::Key_F1);
    property->setFont(softkeys::keyFont(7));
    property->setMaximumHeight(QWIDGETSIZE_MAX);

    propertys = makeGroup<QWidget>(this, "propertys", "verticalLayout_6");
    Items = makeGroup<GroupFunc>(propertys, "Items", "verticalLayout_2");
    loop = makeKey(Items, "loop", tr("Loop"), Qt::Key_F2);
    // OPP and OCP share a single 38-pixel slot with no spacing; a minimum height of 10 lets both
    // keys shrink to fit into it.
    protection = makeGroup<GroupFunc>(Items, "protection", "verticalLayout_3", 0);
    protection->setFixedHeight(38);
    opp = makeKey(protection, "opp", tr("OPP"), 0);
    ocp = makeKey(protection, "ocp", tr("OCP"), 0);
    for (FuncButton *key : { opp, ocp })
        key->setMinimumHeight(10);
    uvp = makeKey(Items, "uvp", tr("UVP"), Qt::Key_F4);
    uvp->setMaximumHeight(QWIDGETSIZE_MAX);
    // Made non-checkable and placed below the Items group, not in it; `setActionKey` and the clear
    // functions enable, relabel or disable it.
    action = makeKey(propertys, "action", tr("Others"), Qt::Key_F5, false);

    edit = makeKey(this, "edit", tr("Edit"), Qt::Key_F2);

    stepLoad = makeGroup<QWidget>(this, "stepLoad", "verticalLayout_7");
    load = makeKey(stepLoad, "load", tr("Load"), Qt::Key_F3);
    trans = makeGroup<GroupFunc>(stepLoad, "trans", "verticalLayout_4");
    immediate = makeKey(trans, "immediate", tr("Immediate"), Qt::Key_F4);
    immediate->setFont(softkeys::keyFont(6));
    ramp = makeKey(trans, "ramp", tr("Ramp"), Qt::Key_F5);

    stepWait1 = makeGroup<QWidget>(this, "stepWait1", "verticalLayout_8");
    msync = makeKey(stepWait1, "msync", tr("MSync"), Qt::Key_F3);
    digital2In = makeKey(stepWait1, "digital2In", tr("Digital2"), Qt::Key_F4);
    bus = makeKey(stepWait1, "bus", tr("BUS"), Qt::Key_F5);

    stepWait2 = makeGroup<QWidget>(this, "stepWait2", "verticalLayout");
    trigIn = makeKey(stepWait2, "trigIn", tr("Trig IN"), Qt::Key_F3);
    cutoff = makeKey(stepWait2, "cutoff", tr("Cutoff"), Qt::Key_F4);
    nc1 = makeKey(stepWait2, "nc1", QString(), Qt::Key_F5);

    stepGen1 = makeGroup<QWidget>(this, "stepGen1", "verticalLayout_9");
    talink = makeKey(stepGen1, "talink", tr("TALink"), Qt::Key_F3);
    trigOut = makeKey(stepGen1, "trigOut", tr("Trig Out"), Qt::Key_F4);
    nc0 = makeKey(stepGen1, "nc0", QString(), Qt::Key_F5);

    stepGen2 = makeGroup<QWidget>(this, "stepGen2", "verticalLayout_10");
    digital0 = makeKey(stepGen2, "digital0", tr("Digital0"), Qt::Key_F3);
    digital1 = makeKey(stepGen2, "digital1", tr("Digital1"), Qt::Key_F4);
    digital2 = makeKey(stepGen2, "digital2", tr("Digital2"), Qt::Key_F5);

    operate = makeGroup<QWidget>(this, "operate", "verticalLayout_5");
    stepInsert = makeKey(operate, "stepInsert", tr("Insert"), Qt::Key_F3, false);
    stepDelete = makeKey(operate, "stepDelete", tr("Delete"), Qt::Key_F4, false);
    save = makeKey(operate, "save", tr("Save"), Qt::Key_F5, false);

    propertys_last = makeGroup<QWidget>(this, "propertys_last", "verticalLayout_12");
    items_last = makeGroup<GroupFunc>(propertys_last, "items_last", "verticalLayout_13");
    lastEnable = makeKey(items_last, "lastEnable", tr("Enable"), Qt::Key_F2, false);
    lastLoad = makeKey(items_last, "lastLoad", tr("Load"), Qt::Key_F3, false);
    lastvalue = makeGroup<GroupFunc>(items_last, "lastvalue", "verticalLayout_14");
    lastLevel = makeKey(lastvalue, "lastLevel", tr("Level"), Qt::Key_F4);
    lastSlewrate = makeKey(lastvalue, "lastSlewrate", tr("Slew\nRate"), Qt::Key_F5);
    lastSlewrate->setEnabled(false);

    // Unconnected places of their columns: blank and never usable.
    for (FuncButton *key : { nc0, nc1 })
        key->setEnabled(false);
    // Pushes all keys to the top of the column.
    column->addStretch();
}

void FuncProgStep::createConnections()
{
    // A BUS wait excludes the m-sync and DIGITAL2 waits (the step model keeps the same rule).
    connect(msync, &FuncButton::clicked, this, [this](bool on) {
        if (on)
            bus->setChecked(false);
    });
    connect(digital2In, &FuncButton::clicked, this, [this](bool on) {
        if (on)
            bus->setChecked(false);
    });
    connect(bus, &FuncButton::clicked, this, [this](bool on) {
        if (!on)
            return;
        msync->setChecked(false);
        digital2In->setChecked(false);
    });
}

void FuncProgStep::setEditMode(int mode)
{
    struct Row
    {
        bool propertyEnabled;
        bool editShown;
        QWidget *shown;
    };
    // Indexed by mode, so the order must follow the mode values from 0 to `ModeLastStep`, and
    // `ModeLastStep` can be at most 9. For example, index 2 enables Property, hides Edit and shows
    // only `propertys`.
    const Row rows[] = {
        { true, true, operate },
        { false, true, stepGen2 },
        { true, false, propertys },
        { false, true, stepGen2 },
        { false, true, stepLoad },
        { false, true, stepWait1 },
        { false, true, stepWait2 },
        { false, true, stepGen1 },
        { false, true, stepGen2 },
        { true, false, propertys_last },
    };
    // A mode outside the table changes no widget but is still stored in `m_mode`.
    if (mode >= 0 && mode <= ModeLastStep) {
        const Row &row = rows[mode];
        property->setEnabled(row.propertyEnabled);
        edit->setVisible(row.editShown);
        // Exactly one of the eight groups stays visible: the one named by the row.
        for (QWidget *group : { propertys,
                 stepLoad,
                 stepWait1,
                 stepWait2,
                 stepGen1,
                 stepGen2,
                 operate,
                 propertys_last })
            group->setVisible(group == row.shown);
        // `ModeActive` and `ModeInPlace` only disable `stepGen2`, so `stepGen1` keeps whatever
        // enabled state an earlier mode left.
        switch (mode) {
        case ModeActive:
        case ModeInPlace:
            stepGen2->setEnabled(false);
            break;
        case ModeGenerate:
            stepGen1->setEnabled(true);
            stepGen2->setEnabled(false);
            break;
        case ModeDigital:
            stepGen1->setEnabled(false);
            stepGen2->setEnabled(true);
            break;
        default:
            break;
        }
    }
    m_mode = mode;
}

// Ramp and Immediate can be chosen only while the load is on; with the load off, their check
// states are left as they were.
void FuncProgStep::setStepLoad(bool on, bool rampOn)
{
    load->setChecked(on);
    trans->setEnabled(on);
    if (on)
        (rampOn ? ramp : immediate)->setChecked(true);
    // Each setter ends by focusing Edit, so the panel starts out on Edit after a step is shown.
    edit->setFocus(Qt::OtherFocusReason);
}

// Checks all three wait keys exactly as given; the BUS exclusion in `createConnections` reacts
// only to clicks, not to this.
void FuncProgStep::setTrigIn1(bool msyncOn, bool digital2On, bool busOn)
{
    msync->setChecked(msyncOn);
    digital2In->setChecked(digital2On);
    bus->setChecked(busOn);
    edit->setFocus(Qt::OtherFocusReason);
}

void FuncProgStep::setTrigIn2(bool trigInOn, bool cutoffOn)
{
    trigIn->setChecked(trigInOn);
    cutoff->setChecked(cutoffOn);
    edit->setFocus(Qt::OtherFocusReason);
}

void FuncProgStep::setTrigOut1(bool talinkOn, bool trigOutOn)
{
    talink->setChecked(talinkOn);
    trigOut->setChecked(trigOutOn);
    edit->setFocus(Qt::OtherFocusReason);
}

void FuncProgStep::setTrigOut2(bool digital0On, bool digital1On, bool digital2On)
{
    digital0->setChecked(digital0On);
    digital1->setChecked(digital1On);
    digital2->setChecked(digital2On);
    edit->setFocus(Qt::OtherFocusReason);
}

// Re-enables the key that the clear functions disabled, then gives the new label.
void FuncProgStep::setActionKey(const QString &text)
{
    action->setEnabled(true);
    action->setText(text);
    // Setting the text drops the panel key, so it is given again.
    action->setShortcut(QKeySequence(Qt::Key_F5));
}

void FuncProgStep::viewProtectAction(int protectAction)
{
    // Any value other than `ActionLimit` shows Trip.
    setActionKey(tr("Action\n%1").arg(protectAction == ActionLimit ? tr("Limit") : tr("Trip")));
}

// Disables the key but keeps its label, which stays until `setActionKey` sets a new one.
void FuncProgStep::viewClearAction()
{
    action->setEnabled(false);
}

void FuncProgStep::showOthersButton()
{
    setActionKey(tr("Others"));
}

void FuncProgStep::clearOthersButton()
{
    action->setEnabled(false);
}
