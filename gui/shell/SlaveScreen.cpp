/*
 * Builds the screen that replaces the main window while the unit is a slave in parallel operation.
 * Ui_SlaveScreen lays out a title label, a read-only alarm text box, a white line and an
 * explanatory label in one column, with no margins or spacing. SlaveScreen follows the status
 * object's signals to fill the alarm box: stateProtected writes the alarm sentence, and stateIdle
 * puts back the empty document.
 */
#include "gui/shell/SlaveScreen.h"

#include "gui/shell/AlarmText.h"
#include "gui/toolkit/NewestValues.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// An empty rich-text document: one empty paragraph at 11 pt DejaVu Sans. The alarm box holds it
// whenever no alarm is shown.
const char emptyMessage[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
    "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
    "p, li { white-space: pre-wrap; }\n"
    "</style></head><body style=\" font-family:'DejaVu Sans'; font-size:11pt; font-weight:400; "
    "font-style:normal;\">\n"
    "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; "
    "margin-right:0px; -qt-block-indent:0; text-indent:0px;\"><br /></p></body></html>";

} // namespace

void Ui_SlaveScreen::setupUi(QWidget *SlaveScreen)
{
    // A name the caller already gave the widget is kept.
    if (SlaveScreen->objectName().isEmpty())
        SlaveScreen->setObjectName(QStringLiteral("SlaveScreen"));
    SlaveScreen->resize(342, 241);
    // The cursor is hidden on the panel.
    SlaveScreen->setCursor(QCursor(Qt::BlankCursor));

    verticalLayout = new QVBoxLayout(SlaveScreen);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    // The texts keep off the screen's side edges, which the bezel covers.
    mode = new QLabel(SlaveScreen);
    mode->setContentsMargins(3, 0, 3, 0);
    mode->setObjectName(QStringLiteral("mode"));
    mode->setStyleSheet(
        QStringLiteral("font: 12pt \"DejaVu Sans\";\nbackground-color: rgb(0, 0, 0);"));
    // Stretch factors: the title, the line and the explanation share any extra height with factor
    // 1, while the alarm box has factor 0.
    verticalLayout->addWidget(mode, 1);

    alarmMessage = new QTextEdit(SlaveScreen);
    alarmMessage->setObjectName(QStringLiteral("alarmMessage"));
    alarmMessage->setEnabled(true);
    // The box only displays alarm text; it is never edited.
    alarmMessage->setReadOnly(true);
    alarmMessage->setStyleSheet(
        QStringLiteral("font: 11pt \"DejaVu Sans\";\nbackground-color: rgb(0, 0, 0);"));
    verticalLayout->addWidget(alarmMessage, 0);

    line = new QFrame(SlaveScreen);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(2);
    line->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    verticalLayout->addWidget(line, 1);

    parallelMessage = new QLabel(SlaveScreen);
    parallelMessage->setObjectName(QStringLiteral("parallelMessage"));
    // The minimum height keeps room for the wrapped explanation when space is short.
    parallelMessage->setMinimumHeight(80);
    parallelMessage->setContentsMargins(3, 0, 3, 0);
    parallelMessage->setWordWrap(true);
    parallelMessage->setStyleSheet(
        QStringLiteral("font: 7pt \"DejaVu Sans\";\nbackground-color: rgb(0, 0, 0);"));
    verticalLayout->addWidget(parallelMessage, 1);

    // retranslateUi() runs last, because it writes into every widget made above.
    retranslateUi(SlaveScreen);
}

void Ui_SlaveScreen::retranslateUi(QWidget *SlaveScreen)
{
    SlaveScreen->setWindowTitle(QCoreApplication::translate("SlaveScreen", "Form"));
    mode->setText(QCoreApplication::translate("SlaveScreen",
        "<html><head/><body>"
        "<p><span style=\" font-weight:600; color:#feffff;\">Parallel operation</span></p>"
        "<p align=\"center\"><span style=\" font-size:28pt; font-weight:600; "
        "color:#174f9e;\">Slave</span></p></body></html>"));
    // The empty document needs no translation, so it is set straight from the Latin-1 string.
    alarmMessage->setHtml(QString::fromLatin1(emptyMessage));
    parallelMessage->setText(QCoreApplication::translate("SlaveScreen",
        "<html><head/><body><p><span style=\" font-size:7pt; color:#ffffff;\">In parallel "
        "operation, one unit becomes a master unit in charge of all controls in parallel "
        "operation. The master unit displays the total current and total wattage of the units "
        "connected in parallel.</span></p></body></html>"));
}

SlaveScreen::SlaveScreen(vek::Status *status, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_SlaveScreen)
{
    ui->setupUi(this);
    // Registers the type under this name, which Qt needs to copy it through queued signal
    // connections. This must happen before the connections below.
    qRegisterMetaType<vek::Status::StatusProtections>("StatusProtections");
    // Without a status object the screen shows only its fixed texts, and the alarm box stays
    // empty.
    if (status) {
        NewestValues::follow(
            status, &vek::Status::stateProtected, this, &SlaveScreen::onStateProtecte);
        NewestValues::follow(status, &vek::Status::stateIdle, this, &SlaveScreen::onStateIdle);
    }
}

SlaveScreen::~SlaveScreen()
{
    // The form object is not a QObject; its widgets are deleted as this widget's children.
    delete ui;
}

void SlaveScreen::onStateProtecte(vek::Status::StatusProtections protections)
{
    // Each report replaces the whole box content with the sentence for the current protections.
    ui->alarmMessage->setHtml(alarmSentence(protections, AlarmScreen::Slave, false));
}

void SlaveScreen::onStateIdle()
{
    ui->alarmMessage->setHtml(QString::fromLatin1(emptyMessage));
}
