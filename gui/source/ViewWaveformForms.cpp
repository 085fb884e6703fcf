/*
 * Builds the pulse and sine settings forms from shared helpers. Both forms get the same font, the
 * same spin box style and a two-grid horizontal layout with equal stretch. Each setupUi creates
 * and tunes the widgets, places them in the left and right grids, and then calls retranslateUi. It
 * connects slots by object name as the last step.
 */
#include "gui/source/ViewWaveformForms.h"

#include "gui/source/ViewFormParts.h"
#include "gui/toolkit/FreqDoubleSpinBox.h"
#include "gui/toolkit/zoDoubleSpinBox.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace {

using viewform::entry;
using viewform::label;

// Every entry, frequency box and read-out in both forms is given this width.
constexpr int EntryWidth = 60;

// The same white-on-dark-grey spin box style as the ViewSet form.
const char *const FormStyle =
    "QDoubleSpinBox {\n\tcolor: rgb(255, 255, 255);\n\tbackground-color: rgb(60, 60, 60);\n}";

QLabel *text(QWidget *parent, const char *name, int points = 8)
{
    // Captions here are left-aligned, unlike the right-aligned row captions of ViewSet.
    return label(parent, name, points, Qt::AlignLeft | Qt::AlignVCenter);
}

QLabel *unit(QWidget *parent, const char *name, int points = 8)
{
    QLabel *unit = label(parent, name, points, Qt::AlignLeft | Qt::AlignVCenter);
    // The 12 pixel minimum keeps the unit columns from collapsing when a unit is a single
    // character.
    unit->setMinimumWidth(12);
    return unit;
}

void percentEntry(zoDoubleSpinBox *box)
{
    box->setDecimals(3);
    box->setRange(0.0, 100.0);
    box->setSingleStep(0.001);
    // At 0, the minimum, the entry shows "- - - -" instead of a number.
    box->setSpecialValueText(QStringLiteral("- - - -"));
}

FreqDoubleSpinBox *frequencyEntry(QWidget *parent, int decimals, double step)
{
    auto *box = new FreqDoubleSpinBox(parent);
    // Every frequency entry gets the object name "setFreq", which the pulse and sine forms each
    // use once.
    viewform::dressEntry(box, "setFreq", EntryWidth, "yellow");
    box->setPrefix(QString());
    box->setSuffix(QString());
    box->setDecimals(decimals);
    // The callers narrow this range: the sine form to 1 to 10000 Hz, and the sine view further to
    // the model's limits.
    box->setRange(1.0, 100000.0);
    box->setSingleStep(step);
    return box;
}

// The period and high-time read-outs: plain spin boxes, stepped through the view.
QDoubleSpinBox *readOut(QWidget *parent, const char *name, const char *leftBorder, double min)
{
    auto *box = new QDoubleSpinBox(parent);
    viewform::dressEntry(box, name, EntryWidth, leftBorder);
    box->setReadOnly(true);
    // Six decimals with a 0.000001 step give microsecond resolution, and the upper limit is 1
    // second.
    box->setDecimals(6);
    box->setRange(min, 1.0);
    box->setSingleStep(0.000001);
    // With keyboard tracking off, the value changes only when the entry is committed, not on each
    // keystroke.
    box->setKeyboardTracking(false);
    return box;
}

void setupForm(QWidget *form, const char *name, QSize size)
{
    // Keeps an object name the caller has already set, as in ViewSet's form.
    if (form->objectName().isEmpty())
        form->setObjectName(QLatin1String(name));
    form->resize(size);
    form->setFont(viewform::dejaVu(8));
    form->setStyleSheet(QLatin1String(FormStyle));
}

QHBoxLayout *halves(QWidget *form, QGridLayout *left, QGridLayout *right)
{
    auto *layout = new QHBoxLayout(form);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    // A 5 pixel gap separates the two halves, which share extra width equally.
    layout->setSpacing(5);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);
    return layout;
}

} // namespace

void Ui_ViewPulseWaveform::setupUi(QWidget *form)
{
    setupForm(form, "ViewPulseWaveform", QSize(322, 122));

    leftGridLayout = viewform::grid("leftGridLayout");
    currentLabel = text(form, "currentLabel", 6);
    setCurrent = entry(form, "setCurrent", EntryWidth, "#FF8080");
    // The level entries here use five decimals instead of entry()'s own setting.
    setCurrent->setDecimals(5);
    currentUnit = unit(form, "currentUnit");
    currentDepthLabel = text(form, "currentDepthLabel");
    setCurrentDepth = entry(form, "setCurrentDepth", EntryWidth, "#00FF00");
    currentDepthUnit = unit(form, "currentDepthUnit");
    // The depth is entered in two entries: as an absolute level and as a percent.
    setCurrentDepthPercent = entry(form, "setCurrentDepthPercent", EntryWidth, "#FF6600");
    percentEntry(setCurrentDepthPercent);
    currentDepthPercentUnit = unit(form, "currentDepthPercentUnit");
    // Only this caption is right-aligned; the other captions on the left use text().
    conductanceLabel = label(form, "conductanceLabel", 6, Qt::AlignRight | Qt::AlignVCenter);
    setConductance = entry(form, "setConductance", EntryWidth, "#FF8080");
    setConductance->setDecimals(5);
    conductanceUnit = unit(form, "conductanceUnit");
    conductanceDepthLabel = text(form, "conductanceDepthLabel");
    setConductanceDepth = entry(form, "setConductanceDepth", EntryWidth, "#00FF00");
    conductanceDepthUnit = unit(form, "conductanceDepthUnit");
    setConductanceDepthPercent = entry(form, "setConductanceDepthPercent", EntryWidth, "#FF6600");
    percentEntry(setConductanceDepthPercent);
    conductanceDepthPercentUnit = unit(form, "conductanceDepthPercentUnit");

    leftGridLayout->addWidget(currentLabel, 0, 0);
    leftGridLayout->addWidget(setCurrent, 0, 1);
    leftGridLayout->addWidget(currentUnit, 0, 2);
    leftGridLayout->addWidget(currentDepthLabel, 1, 0);
    leftGridLayout->addWidget(setCurrentDepth, 1, 1);
    leftGridLayout->addWidget(currentDepthUnit, 1, 2);
    leftGridLayout->addWidget(setCurrentDepthPercent, 2, 1);
    leftGridLayout->addWidget(currentDepthPercentUnit, 2, 2);
    leftGridLayout->addWidget(conductanceLabel, 3, 0);
    leftGridLayout->addWidget(setConductance, 3, 1);
    leftGridLayout->addWidget(conductanceUnit, 3, 2);
    leftGridLayout->addWidget(conductanceDepthLabel, 4, 0);
    leftGridLayout->addWidget(setConductanceDepth, 4, 1);
    leftGridLayout->addWidget(conductanceDepthUnit, 4, 2);
    leftGridLayout->addWidget(setConductanceDepthPercent, 5, 1);
    leftGridLayout->addWidget(conductanceDepthPercentUnit, 5, 2);

    rightGridLayout = viewform::grid("rightGridLayout");
    slewRateLabel = text(form, "slewRateLabel", 6);
    setSlewRate = entry(form, "setSlewRate", EntryWidth, "#2A2AFF");
    slewRateUnit = unit(form, "slewRateUnit", 7);
    freqLabel = text(form, "freqLabel");
    // The pulse frequency keeps the full 1 to 100000 Hz range, with one decimal and 0.1 Hz steps.
    setFreq = frequencyEntry(form, 1, 0.1);
    freqUnit = unit(form, "freqUnit");
    timeLabel = text(form, "timeLabel", 7);
    // The period read-out has a floor of 10 μs; the high-time read-out below has a floor of 1 μs.
    setTime = readOut(form, "setTime", "yellow", 0.00001);
    // The period is shown without group separators in its six-decimal value.
    setTime->setProperty("showGroupSeparator", false);
    timeUnit = unit(form, "timeUnit");
    dutyLabel = text(form, "dutyLabel");
    setDuty = entry(form, "setDuty", EntryWidth, "#FF00FF");
    setDuty->setDecimals(3);
    // The duty cycle is limited to 1 to 99 percent and starts at 50.
    setDuty->setRange(1.0, 99.0);
    setDuty->setValue(50.0);
    dutyUnit = unit(form, "dutyUnit");
    thLabel = text(form, "thLabel");
    setTh = readOut(form, "setTh", "#FF00FF", 0.000001);
    // The high time starts at its upper limit of 1 second.
    setTh->setValue(1.0);
    thUnit = unit(form, "thUnit");

    rightGridLayout->addWidget(slewRateLabel, 0, 0);
    rightGridLayout->addWidget(setSlewRate, 0, 1);
    rightGridLayout->addWidget(slewRateUnit, 0, 2, 1, 2);
    rightGridLayout->addWidget(freqLabel, 1, 0);
    rightGridLayout->addWidget(setFreq, 1, 1, 1, 2);
    rightGridLayout->addWidget(freqUnit, 1, 3);
    rightGridLayout->addWidget(timeLabel, 2, 0);
    rightGridLayout->addWidget(setTime, 2, 1, 1, 2);
    rightGridLayout->addWidget(timeUnit, 2, 3);
    rightGridLayout->addWidget(dutyLabel, 3, 0);
    rightGridLayout->addWidget(setDuty, 3, 1, 1, 2);
    rightGridLayout->addWidget(dutyUnit, 3, 3);
    rightGridLayout->addWidget(thLabel, 4, 0);
    rightGridLayout->addWidget(setTh, 4, 1, 1, 2);
    rightGridLayout->addWidget(thUnit, 4, 3);

    horizontalLayout = halves(form, leftGridLayout, rightGridLayout);

    // The tab chain follows the order of this list, not the order of the grid.
    QWidget *const order[] = { setCurrent,
        setSlewRate,
        setCurrentDepth,
        setCurrentDepthPercent,
        setConductance,
        setConductanceDepth,
        setConductanceDepthPercent,
        setFreq,
        setTime,
        setDuty,
        setTh };
    // Links each widget to the one after it, 10 links for the 11 widgets.
    for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    retranslateUi(form);
    QMetaObject::connectSlotsByName(form);
}

void Ui_ViewPulseWaveform::retranslateUi(QWidget *form)
{
    const auto tr = [](const char *source) {
        return QCoreApplication::translate("ViewPulseWaveform", source);
    };
    form->setWindowTitle(tr("ViewPulseWaveform"));
    currentLabel->setText(tr("Current"));
    currentUnit->setText(tr("A"));
    currentDepthLabel->setText(tr("Depth"));
    currentDepthUnit->setText(tr("A"));
    currentDepthPercentUnit->setText(tr("%"));
    conductanceLabel->setText(tr("Conduc\n-tance"));
    conductanceUnit->setText(tr("S"));
    conductanceDepthLabel->setText(tr("Depth"));
    conductanceDepthUnit->setText(tr("S"));
    conductanceDepthPercentUnit->setText(tr("%"));
    slewRateLabel->setText(tr("Slew\nRate"));
    slewRateUnit->setText(tr("A/\u03bcs"));
    freqLabel->setText(tr("Freq"));
    freqUnit->setText(tr("Hz"));
    timeLabel->setText(tr("Period"));
    timeUnit->setText(tr("s"));
    dutyLabel->setText(tr("Duty"));
    dutyUnit->setText(tr("%"));
    thLabel->setText(tr("Th"));
    thUnit->setText(tr("s"));
}

void Ui_ViewSineWaveform::setupUi(QWidget *form)
{
    setupForm(form, "ViewSineWaveform", QSize(297, 40));
    // The form is set fully opaque.
    form->setWindowOpacity(1.0);

    leftGridLayout = viewform::grid("leftGridLayout");
    currentLabel = text(form, "currentLabel", 6);
    setCurrent = entry(form, "setCurrent", EntryWidth, "#FF8080");
    // The steady current uses five decimals, as in the pulse form.
    setCurrent->setDecimals(5);
    currentUnit = unit(form, "currentUnit");
    leftGridLayout->addWidget(currentLabel, 0, 0);
    leftGridLayout->addWidget(setCurrent, 0, 1);
    leftGridLayout->addWidget(currentUnit, 0, 2);

    rightGridLayout = viewform::grid("rightGridLayout");
    amplLabel = text(form, "amplLabel");
    setAmpl = entry(form, "setAmpl", EntryWidth, "#00FF00");
    amplUnit = unit(form, "amplUnit", 7);
    freqLabel = text(form, "freqLabel");
    setFreq = frequencyEntry(form, 0, 0.1);
    // The sine form lowers the default upper limit to 10 kHz. The sine view's step table and
    // typing pattern cover values up to that limit.
    setFreq->setRange(1.0, 10000.0);
    freqUnit = unit(form, "freqUnit");
    rightGridLayout->addWidget(amplLabel, 0, 0);
    rightGridLayout->addWidget(setAmpl, 0, 1);
    rightGridLayout->addWidget(amplUnit, 0, 2);
    rightGridLayout->addWidget(freqLabel, 1, 0);
    rightGridLayout->addWidget(setFreq, 1, 1);
    rightGridLayout->addWidget(freqUnit, 1, 2);

    horizontalLayout = halves(form, leftGridLayout, rightGridLayout);
    retranslateUi(form);
    QMetaObject::connectSlotsByName(form);
}

void Ui_ViewSineWaveform::retranslateUi(QWidget *form)
{
    const auto tr = [](const char *source) {
        return QCoreApplication::translate("ViewSineWaveform", source);
    };
    form->setWindowTitle(tr("ViewSineWaveform"));
    currentLabel->setText(tr("Current"));
    currentUnit->setText(tr("A"));
    amplLabel->setText(tr("Ampl"));
    // The amplitude unit "App" reads as amps peak to peak.
    amplUnit->setText(tr("App"));
    freqLabel->setText(tr("Freq"));
    freqUnit->setText(tr("Hz"));
}
