#pragma once

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QVBoxLayout;
class QWidget;

// The date and time page's form: the title bar, the region and city lists of the time zone and
// the date-time field ("yyyy/MM/dd hh:mm:ss", 2016-01-01 to 2037-12-31, sections wrap).
class Ui_PictDateTime
{
public:
    QVBoxLayout *verticalLayout;
    QLabel *timeZoneString;
    QLabel *label;
    QComboBox *timeZoneArea;
    QComboBox *timeZoneCity;
    QLabel *labelDate;
    QDateTimeEdit *dateTimeEdit;

    void setupUi(QWidget *form);
};
