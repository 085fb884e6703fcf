/*
 * Builds the ViewSet form as two grids side by side: the level rows on the left and the OPP, OCP
 * and UVP rows on the right. The left grid's rows 0 to 6 follow the order of ViewSet's Row enum,
 * from CurrentRow at row 0 to SlewRow at row 6. setupUi creates, sizes and places every widget and
 * then calls retranslateUi for the texts, in the context "ViewSet". Only after that does it
 * connect slots by object name, so every child must already carry its name.
 */
#include "gui/source/ViewSetForm.h"

#include "gui/source/ViewFormParts.h"

#include "gui/toolkit/Graph.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "gui/toolkit/zoMeasDoubleBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace {

using viewform::dejaVu;
using viewform::entry;
using viewform::grid;
using viewform::label;

QLabel *rowLabel(QWidget *parent, const char *name)
{
    // Row captions are 6 point and right-aligned, so they sit against the entry in column 1.
    return label(parent, name, 6, Qt::AlignRight | Qt::AlignVCenter);
}

QLabel *unitLabel(QWidget *parent, const char *name, int minWidth = 15, int points = 8)
{
    // Unit captions are bottom-aligned so the unit lines up with the entry's baseline.
    QLabel *unit = label(parent, name, points, Qt::AlignHCenter | Qt::AlignBottom);
    unit->setMinimumWidth(minWidth);
    // Clears any style sheet set on the label itself. The form's own sheet styles only
    // QDoubleSpinBox, so the unit is drawn in the default label style.
    unit->setStyleSheet(QString());
    return unit;
}

QLabel *protectLabel(QWidget *parent, const char *name)
{
    QLabel *text = label(parent, name, 8, Qt::AlignCenter);
    // The 40 pixel minimum keeps the OPPT, OCPT and UVPT captions the same width, so the three
    // protection entries start in one column.
    text->setMinimumWidth(40);
    return text;
}

// The level entries before the view binds them to the model's tables.
void levelDefaults(zoDoubleSpinBox *box)
{
    // With keyboard tracking on, the value changes on every typed digit rather than only when the
    // entry is committed.
    box->setKeyboardTracking(true);
    box->setReadOnly(false);
    box->setAutoFillBackground(false);
    box->setSpecialValueText(QString());
    box->setPrefix(QString());
    box->setSuffix(QString());
    box->setDecimals(2);
    // The range is set before the value, so the 0.0 set afterwards always lies inside it.
    box->setRange(0.0, 240.0);
    box->setSingleStep(0.05);
    box->setValue(0.0);
}

} // namespace

void Ui_ViewSet::setupUi(QWidget *form)
{
    // The name is set only when the caller has not already given the widget one.
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("ViewSet"));
    form->resize(358, 88);
    form->setMinimumHeight(55);
    form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    form->setFont(QFont(QStringLiteral("DejaVu Sans")));
    // White text on dark grey for every QDoubleSpinBox inside the form.
    form->setStyleSheet(QStringLiteral(
        "QDoubleSpinBox {\n\tcolor: rgb(255, 255, 255);\n\tbackground-color: rgb(60, 60, 60);\n}"));

    horizontalLayout = new QHBoxLayout(form);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    // Only the bottom margin is non-zero, 3 pixels, so the grids touch the form's other edges.
    horizontalLayout->setContentsMargins(0, 0, 0, 3);

    viewSourceLayout = grid("viewSourceLayout");
    currentLabel = rowLabel(form, "currentLabel");
    setCurrent = entry(form, "setCurrent", 60, "#FF8080");
    currentUnit = unitLabel(form, "currentUnit");
    conductanceLabel = rowLabel(form, "conductanceLabel");
    setConductance = entry(form, "setConductance", 60, "#FF8080");
    conductanceUnit = unitLabel(form, "conductanceUnit");
    powerLabel = rowLabel(form, "powerLabel");
    setPower = entry(form, "setPower", 60, "#FF8080", true);
    powerUnit = unitLabel(form, "powerUnit");
    // Only current, conductance and power get these defaults; setVolt and setSlewRate keep what
    // entry() gives them.
    for (zoDoubleSpinBox *box : { setCurrent, setConductance, setPower })
        levelDefaults(box);

    absPlot = new Graph(form);
    absPlot->setObjectName(QStringLiteral("absPlot"));
    // The I-V plot is created disabled and gets its own border, with a 2 pixel left edge in the
    // same colour as the level entries.
    absPlot->setEnabled(false);
    absPlot->setStyleSheet(QStringLiteral("QWidget {\n\tborder: 1px solid #3C3C3C;\n"
                                          "\tborder-left: 2px solid #FF8080;\n"
                                          "\tborder-radius: 2px;\n}"));

    // Resistance is a read-only display without a caption. Row 4 leaves column 0 empty, and the
    // value sits under the conductance entry's columns.
    setResistance = new zoMeasDoubleBox(form);
    setResistance->setObjectName(QStringLiteral("setResistance"));
    setResistance->setReadOnly(true);
    setResistance->setMinimumWidth(60);
    setResistance->setMaximumHeight(18);
    setResistance->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    setResistance->setFrame(false);
    setResistance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setResistance->setMouseTracking(false);
    setResistance->setAcceptDrops(false);
    resistanceUnit = unitLabel(form, "resistanceUnit");

    voltLabel = rowLabel(form, "voltLabel");
    setVolt = entry(form, "setVolt", 60, "#FF8080", true);
    voltUnit = unitLabel(form, "voltUnit");
    slewRateLabel = label(form, "slewRateLabel", 6, Qt::AlignCenter);
    setSlewRate = entry(form, "setSlewRate", 65, "#2A2AFF");
    // A slew rate typed outside the range or left unfinished falls back to the last valid value
    // when the entry is committed.
    setSlewRate->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    slewRateUnit = unitLabel(form, "slewRateUnit", 30, 7);

    // Level entries span columns 1 and 2, so their units fall into column 3 in every row.
    viewSourceLayout->addWidget(currentLabel, 0, 0);
    viewSourceLayout->addWidget(setCurrent, 0, 1, 1, 2);
    viewSourceLayout->addWidget(currentUnit, 0, 3);
    viewSourceLayout->addWidget(conductanceLabel, 1, 0);
    viewSourceLayout->addWidget(setConductance, 1, 1, 1, 2);
    viewSourceLayout->addWidget(conductanceUnit, 1, 3);
    viewSourceLayout->addWidget(powerLabel, 2, 0);
    viewSourceLayout->addWidget(setPower, 2, 1, 1, 2);
    viewSourceLayout->addWidget(powerUnit, 2, 3);
    // The plot spans all four columns of row 3.
    viewSourceLayout->addWidget(absPlot, 3, 0, 1, 4);
    viewSourceLayout->addWidget(setResistance, 4, 1, 1, 2);
    viewSourceLayout->addWidget(resistanceUnit, 4, 3);
    viewSourceLayout->addWidget(voltLabel, 5, 0);
    viewSourceLayout->addWidget(setVolt, 5, 1, 1, 2);
    viewSourceLayout->addWidget(voltUnit, 5, 3);
    viewSourceLayout->addWidget(slewRateLabel, 6, 0);
    // The slew entry takes column 1 alone; its wider unit "A/μs" spans columns 2 and 3.
    viewSourceLayout->addWidget(setSlewRate, 6, 1);
    viewSourceLayout->addWidget(slewRateUnit, 6, 2, 1, 2);

    viewProtectLayout = grid("viewProtectLayout");
    oppLabel = protectLabel(form, "oppLabel");
    setOpp = entry(form, "setOpp", 65, "#00FF00");
    oppUnit = unitLabel(form, "oppUnit");
    ocpLabel = protectLabel(form, "ocpLabel");
    setOcp = entry(form, "setOcp", 65, "#FF6600");
    ocpUnit = unitLabel(form, "ocpUnit");
    uvpLabel = protectLabel(form, "uvpLabel");
    setUvp = entry(form, "setUvp", 65, "yellow");
    // At the minimum of -157 the entry shows the special text "OFF", which retranslateUi sets. So
    // a UVP level left at the start value reads as off rather than as a number.
    setUvp->setRange(-157.0, 157.0);
    setUvp->setValue(-157.0);
    uvpUnit = unitLabel(form, "uvpUnit");
    viewProtectLayout->addWidget(oppLabel, 0, 0);
    viewProtectLayout->addWidget(setOpp, 0, 1);
    viewProtectLayout->addWidget(oppUnit, 0, 2);
    // Only the OCPT caption is added with an explicit centre alignment.
    viewProtectLayout->addWidget(ocpLabel, 1, 0, Qt::AlignCenter);
    viewProtectLayout->addWidget(setOcp, 1, 1);
    viewProtectLayout->addWidget(ocpUnit, 1, 2);
    viewProtectLayout->addWidget(uvpLabel, 2, 0);
    viewProtectLayout->addWidget(setUvp, 2, 1);
    viewProtectLayout->addWidget(uvpUnit, 2, 2);

    // Equal stretch factors give the level half and the protection half the same share of extra
    // width.
    horizontalLayout->addLayout(viewSourceLayout, 1);
    horizontalLayout->addLayout(viewProtectLayout, 1);

    // The tab chain runs current, voltage, slew rate, OPP, OCP. Conductance, power and UVP are
    // left out of this chain.
    QWidget::setTabOrder(setCurrent, setVolt);
    QWidget::setTabOrder(setVolt, setSlewRate);
    QWidget::setTabOrder(setSlewRate, setOpp);
    QWidget::setTabOrder(setOpp, setOcp);

    retranslateUi(form);
    QMetaObject::connectSlotsByName(form);
}

void Ui_ViewSet::retranslateUi(QWidget *form)
{
    const auto tr = [](const char *text) {
        return QCoreApplication::translate("ViewSet", text);
    };
    form->setWindowTitle(tr("ViewSet"));
    currentLabel->setText(tr("Current"));
    currentUnit->setText(tr("A"));
    // The caption is split over two lines to fit the narrow label column.
    conductanceLabel->setText(tr("Conduc\n-tance"));
    conductanceUnit->setText(tr("S"));
    powerLabel->setText(tr("Power"));
    powerUnit->setText(tr("W"));
    resistanceUnit->setText(tr("\u03a9"));
    voltLabel->setText(tr("Voltage"));
    voltUnit->setText(tr("V"));
    slewRateLabel->setText(tr("Slew\nRate"));
    slewRateUnit->setText(tr("A/\u03bcs"));
    oppLabel->setText(tr("OPPT"));
    oppUnit->setText(tr("W"));
    ocpLabel->setText(tr("OCPT"));
    ocpUnit->setText(tr("A"));
    uvpLabel->setText(tr("UVPT"));
    setUvp->setSpecialValueText(tr("OFF"));
    uvpUnit->setText(tr("V"));
}
