/*
 * Builds by hand the widget trees of two soft-key column forms for the source level page. Small
 * helpers set up the form, the vertical layouts, the key groups and the keys with shared sizes.
 * Each setupUi builds the tree and then calls retranslateUi, which sets the translated texts and
 * the panel-key shortcuts. The basic form stacks five keys in a group with an action key below it.
 * The arbitrary form stacks four keys in a group with a count key below, and a spin box sits
 * inside the count key.
 */
#include "gui/source/FuncSourLevelForms.h"

#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "gui/toolkit/SoftKeyParts.h"
#include "gui/toolkit/zoDoubleSpinBox.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace {

// The form width matches the 60-pixel keys plus a small margin.
constexpr int FormWidth = 62;
constexpr int FormHeight = 242;

void setupForm(QWidget *form, const char *name)
{
    // An object name already given by the caller is kept.
    if (form->objectName().isEmpty())
        form->setObjectName(QLatin1String(name));
    form->resize(FormWidth, FormHeight);
    // The least width is fixed, but the least height is zero, so the form can shrink vertically
    // below its initial 242.
    form->setMinimumSize(FormWidth, 0);
    form->setStyleSheet(QString());
}

// The layout is installed on owner at construction. The spacing is 5 between keys, and the bottom
// margin is 4 on the forms and 0 inside groups.
QVBoxLayout *column(QWidget *owner, const char *name, int bottomMargin)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(5);
    layout->setContentsMargins(0, 0, 0, bottomMargin);
    return layout;
}

// The least height of 38 equals one key's height, and the width is capped at a key's 60.
GroupFunc *keyGroup(QWidget *parent, const char *name)
{
    auto *group = new GroupFunc(parent);
    group->setObjectName(QLatin1String(name));
    group->setMinimumSize(0, 38);
    group->setMaximumSize(60, QWIDGETSIZE_MAX);
    return group;
}

// Each key has a fixed height of 38 and a width up to 60. NoFocus keeps keyboard focus off the
// keys, so they act through clicks and the shortcuts set in label().
FuncButton *formKey(QWidget *parent, const char *name)
{
    auto *button = new FuncButton(parent);
    button->setObjectName(QLatin1String(name));
    QSizePolicy policy = button->sizePolicy();
    policy.setControlType(QSizePolicy::PushButton);
    button->setSizePolicy(policy);
    button->setMinimumSize(0, 38);
    button->setMaximumSize(60, 38);
    button->setFont(softkeys::keyFont(8));
    button->setFocusPolicy(Qt::NoFocus);
    button->setLayoutDirection(Qt::RightToLeft);
    button->setStyleSheet(QString());
    return button;
}

// A panelKey of 0 leaves the key without a shortcut, as for OPP and OCP on the basic form.
void label(FuncButton *key, const char *context, const char *text, int panelKey)
{
    key->setText(QCoreApplication::translate(context, text));
    if (panelKey)
        key->setShortcut(QKeySequence(panelKey));
}

} // namespace

void Ui_FuncSourLevelBasic2::setupUi(QWidget *form)
{
    setupForm(form, "FuncSourLevelBasic2");
    verticalLayout = column(form, "verticalLayout", 4);
    basic = keyGroup(form, "basic");
    basic->setLayoutDirection(Qt::RightToLeft);
    verticalLayoutBasic = column(basic, "verticalLayoutBasic", 0);
    value = formKey(basic, "value");
    slewRate = formKey(basic, "slewRate");
    opp = formKey(basic, "opp");
    ocp = formKey(basic, "ocp");
    uvp = formKey(basic, "uvp");
    // The order of addWidget sets the keys' order from top to bottom.
    for (FuncButton *key : { value, slewRate, opp, ocp, uvp })
        verticalLayoutBasic->addWidget(key);
    verticalLayout->addWidget(basic);
    action = formKey(form, "action");
    verticalLayout->addWidget(action);
    // retranslateUi runs last because it writes to the keys created above.
    retranslateUi(form);
}

void Ui_FuncSourLevelBasic2::retranslateUi(QWidget *form)
{
    constexpr const char *Context = "FuncSourLevelBasic2";
    form->setWindowTitle(QCoreApplication::translate(Context, "FuncProtect"));
    // Only value, slewRate, uvp and action get shortcuts here: F1, F2, F4 and F5.
    label(value, Context, "Current", Qt::Key_F1);
    label(slewRate, Context, "Slew\nRate", Qt::Key_F2);
    label(opp, Context, "OPP", 0);
    label(ocp, Context, "OCP", 0);
    label(uvp, Context, "UVP", Qt::Key_F4);
    label(action, Context, "Trip", Qt::Key_F5);
}

void Ui_FuncSourLevelArbitrary::setupUi(QWidget *form)
{
    setupForm(form, "FuncSourLevelArbitrary");
    verticalLayout = column(form, "verticalLayout", 4);
    arbitray = keyGroup(form, "arbitray");
    verticalLayout_3 = column(arbitray, "verticalLayout_3", 0);
    table = formKey(arbitray, "table");
    slewRate = formKey(arbitray, "slewRate");
    opp = formKey(arbitray, "opp");
    uvp = formKey(arbitray, "uvp");
    for (FuncButton *key : { table, slewRate, opp, uvp })
        verticalLayout_3->addWidget(key);
    // No fixed least height: the group keeps what its four keys need, so UVP stays inside it.
    arbitray->setMinimumSize(0, 0);
    verticalLayout->addWidget(arbitray);

    count = new GroupFunc(form);
    count->setObjectName(QStringLiteral("count"));
    // The count group is fixed to one key's size, so the layout gives it exactly one key slot.
    count->setFixedSize(60, 38);
    count->setStyleSheet(QString());
    countButton = formKey(count, "countButton");
    // The key is placed by geometry inside the count group rather than by a layout, leaving 1
    // pixel at the right and bottom.
    countButton->setGeometry(0, 0, 59, 37);
    // A child of the key, drawn in its lower half: taller, the centred number would fall below
    // the key's edge.
    arbCount = new zoDoubleSpinBox(countButton);
    arbCount->setObjectName(QStringLiteral("arbCount"));
    // The box spans y 20 to 37 inside the 37-high key. The maximum set on the next line then caps
    // its width at 40, so it ends at x 50.
    arbCount->setGeometry(10, 20, 49, 17);
    arbCount->setMinimumSize(0, 10);
    arbCount->setMaximumSize(40, QWIDGETSIZE_MAX);
    arbCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Without buttons, the box shows only the number.
    arbCount->setButtonSymbols(QAbstractSpinBox::NoButtons);
    verticalLayout->addWidget(count);
    retranslateUi(form);
}

void Ui_FuncSourLevelArbitrary::retranslateUi(QWidget *form)
{
    constexpr const char *Context = "FuncSourLevelArbitrary";
    form->setWindowTitle(QCoreApplication::translate(Context, "Form"));
    label(table, Context, "Table", Qt::Key_F1);
    label(slewRate, Context, "Slew\nRate", Qt::Key_F2);
    label(opp, Context, "OPP", Qt::Key_F3);
    label(uvp, Context, "UVP", Qt::Key_F4);
    // The trailing newline gives the text a second line, which is where the spin box is drawn.
    label(countButton, Context, "Count\n", Qt::Key_F5);
}
