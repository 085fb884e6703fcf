/*
 * Builds the date and time page's form from top to bottom. It holds the blue title bar, the time
 * zone caption with the empty region and city combo boxes, and an expanding spacer. Below these
 * come the date and time caption, the date-time field and a last spacer. The field holds a UTC
 * value, starting at 2016-01-01 00:00:00, so it reads as a plain wall-clock time.
 */
#include "gui/system/Ui_PictDateTime.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Caption label in the page's 8 pt font, named for lookup by object name.
QLabel *caption(QWidget *parent, const char *name, const QString &text)
{
    auto *caption = new QLabel(text, parent);
    caption->setObjectName(QLatin1String(name));
    caption->setStyleSheet(QStringLiteral("font: 8pt \"DejaVu Sans\";"));
    caption->setIndent(5); // clear of the screen's edge, in line with the title
    return caption;
}

// Empty combo box with its object name and the given style sheet.
QComboBox *list(QWidget *parent, const char *name, const QString &styleSheet)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setStyleSheet(styleSheet);
    return box;
}

} // namespace

void Ui_PictDateTime::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("PictDateTime"));
    form->resize(273, 233);
    form->setWindowTitle(QStringLiteral("Form"));
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(5);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    timeZoneString = new QLabel(QStringLiteral("Date & Time"), form);
    timeZoneString->setObjectName(QStringLiteral("timeZoneString"));
    // 13 px keeps the title bar to one 8 pt line.
    timeZoneString->setMaximumHeight(13);
    QFont titleFont(QStringLiteral("DejaVu Sans"), 8);
    titleFont.setBold(false);
    timeZoneString->setFont(titleFont);
    timeZoneString->setIndent(5); // clear of the screen's edge, as the other pages' titles
    timeZoneString->setStyleSheet(
        QStringLiteral("color: rgb(255, 255, 255);\nbackground-color: rgb(23, 79, 158);"));
    verticalLayout->addWidget(timeZoneString);

    label = caption(form, "label", QStringLiteral("Time Zone"));
    verticalLayout->addWidget(label);
    timeZoneArea = list(form,
        "timeZoneArea",
        QStringLiteral("color: rgb(255, 255, 255);\nfont: 8pt \"DejaVu Sans\";\n"
                       "background-color: rgb(60, 60, 60);\nselection-color: rgb(0, 0, 0);\n"
                       "selection-background-color: rgb(0,147,255);"));
    verticalLayout->addWidget(timeZoneArea);
    timeZoneCity = list(form,
        "timeZoneCity",
        QStringLiteral("color: rgb(255, 255, 255);\nfont: 8pt \"DejaVu Sans\";\n"
                       "background-color: rgb(60, 60, 60);\nborder-color: rgb(120, 0, 120);\n"
                       "selection-color: rgb(0, 0, 0);\n\nselection-background-color: "
                       "rgb(0,147,255);\noutline: 2px blue solid;"));
    verticalLayout->addWidget(timeZoneCity);
    // The two expanding spacers share the spare height, which keeps the time zone block at the top
    // and the date block between the spacers.
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    labelDate = caption(form, "labelDate", QStringLiteral("Date & Time"));
    verticalLayout->addWidget(labelDate);
    dateTimeEdit = new QDateTimeEdit(form);
    dateTimeEdit->setObjectName(QStringLiteral("dateTimeEdit"));
    dateTimeEdit->setMaximumHeight(24);
    dateTimeEdit->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    dateTimeEdit->setAlignment(Qt::AlignCenter);
    // Wrapping: stepping past a section's last value goes to its first, e.g. minute 59 stepped up
    // gives 00.
    dateTimeEdit->setWrapping(true);
    // Dates outside 2016-01-01 to 2037-12-31 cannot be entered.
    dateTimeEdit->setDateRange(QDate(2016, 1, 1), QDate(2037, 12, 31));
    dateTimeEdit->setDisplayFormat(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    // Key steps start on the year section.
    dateTimeEdit->setCurrentSection(QDateTimeEdit::YearSection);
    dateTimeEdit->setCalendarPopup(false);
    // A plain wall-clock value: the page reads it in the zone chosen on the lists, so the
    // program's own zone must not move a time that falls into its daylight-saving gap.
    dateTimeEdit->setTimeSpec(Qt::UTC);
    // The initial value is the range's first moment, in the same UTC spec, so no conversion shifts
    // it.
    dateTimeEdit->setDateTime(QDateTime(QDate(2016, 1, 1), QTime(0, 0), Qt::UTC));
    verticalLayout->addWidget(dateTimeEdit);
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}
