#pragma once

#include <QCoreApplication>

class FreqDoubleSpinBox;
class QDoubleSpinBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QWidget;
class zoDoubleSpinBox;

// The form of the pulse settings view: levels on the left (the CC rows 0-2 and the CR rows 3-5,
// one set shown at a time), timing on the right (slew rate, frequency or period, duty or high
// time). Texts are translated in the context "ViewPulseWaveform".
class Ui_ViewPulseWaveform
{
public:
    QHBoxLayout *horizontalLayout;
    QGridLayout *leftGridLayout;
    QLabel *currentLabel;
    zoDoubleSpinBox *setCurrent;
    QLabel *currentUnit;
    QLabel *currentDepthLabel;
    zoDoubleSpinBox *setCurrentDepth;
    QLabel *currentDepthUnit;
    zoDoubleSpinBox *setCurrentDepthPercent;
    QLabel *currentDepthPercentUnit;
    QLabel *conductanceLabel;
    zoDoubleSpinBox *setConductance;
    QLabel *conductanceUnit;
    QLabel *conductanceDepthLabel;
    zoDoubleSpinBox *setConductanceDepth;
    QLabel *conductanceDepthUnit;
    zoDoubleSpinBox *setConductanceDepthPercent;
    QLabel *conductanceDepthPercentUnit;
    QGridLayout *rightGridLayout;
    QLabel *slewRateLabel;
    zoDoubleSpinBox *setSlewRate;
    QLabel *slewRateUnit;
    QLabel *freqLabel;
    FreqDoubleSpinBox *setFreq;
    QLabel *freqUnit;
    QLabel *timeLabel;
    QDoubleSpinBox *setTime;
    QLabel *timeUnit;
    QLabel *dutyLabel;
    zoDoubleSpinBox *setDuty;
    QLabel *dutyUnit;
    QLabel *thLabel;
    QDoubleSpinBox *setTh;
    QLabel *thUnit;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

// The form of the sine settings view: the steady current on the left, amplitude and frequency
// on the right. Texts are translated in the context "ViewSineWaveform".
class Ui_ViewSineWaveform
{
public:
    QHBoxLayout *horizontalLayout;
    QGridLayout *leftGridLayout;
    QLabel *currentLabel;
    zoDoubleSpinBox *setCurrent;
    QLabel *currentUnit;
    QGridLayout *rightGridLayout;
    QLabel *amplLabel;
    zoDoubleSpinBox *setAmpl;
    QLabel *amplUnit;
    QLabel *freqLabel;
    FreqDoubleSpinBox *setFreq;
    QLabel *freqUnit;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};
