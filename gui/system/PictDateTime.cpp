#include "gui/system/PictDateTime.h"

#include "commands/IFMAIN_Syst.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/system/Ui_PictDateTime.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/zoMessageBox.h"
#include "platform/ChildProcess.h"
#include "platform/ScpiError.h"
#include "platform/SystemClock.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QTimeZone>

namespace {

constexpr int DisplayIntervalMs = 100;
constexpr short ZoneNotAvailable = ScpiError::IllegalParameter;
constexpr short ClockRefused = ScpiError::IllegalParameter;

QString regionOf(const QByteArray &zone)
{
    return QString::fromLatin1(zone).section(QLatin1Char('/'), 0, 0);
}

// What the city list shows: the identifier after its region ("Indiana/Knox"), or the whole
// identifier of a zone without one.
QString cityOf(const QByteArray &zone)
{
    const QString id = QString::fromLatin1(zone);
    const int slash = id.indexOf(QLatin1Char('/'));
    return slash < 0 ? id : id.mid(slash + 1);
}

} // namespace

PictDateTime::PictDateTime(FuncSystemAdmin *admin, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_PictDateTime)
    , m_funcSystemAdmin(admin)
{
    ui->setupUi(this);
    m_timer.setInterval(DisplayIntervalMs);
    createLayout();
    createConnections();
    ui->dateTimeEdit->installEventFilter(this);
}

PictDateTime::~PictDateTime()
{
    delete ui;
}

void PictDateTime::createLayout()
{
    // zoneList() holds the identifiers with a file in the board's zone database, ascending.
    QList<QByteArray> zones = IFMAIN_SystTzon::zoneList();
    std::sort(zones.begin(), zones.end());
    for (const QByteArray &zone : zones) {
        const QString region = regionOf(zone);
        if (m_zoneMap.isEmpty() || m_zoneMap.lastKey() != region)
            ui->timeZoneArea->addItem(region);
        m_zoneMap.insert(region, zone);
    }
}

void PictDateTime::createConnections()
{
    connect(
        ui->timeZoneArea, &QComboBox::currentTextChanged, this, &PictDateTime::onCurrentTextChange);
    connect(ui->timeZoneCity, &QComboBox::currentTextChanged, this, &PictDateTime::onTimeout);
    connect(m_funcSystemAdmin, &FuncSystemAdmin::applyClicked, this, &PictDateTime::onApplyClick);
    connect(&m_timer, &QTimer::timeout, this, &PictDateTime::onTimeout);
    connect(
        m_funcSystemAdmin->m_tabButton, &QAbstractButton::clicked, this, &PictDateTime::postTab);
}

QByteArray PictDateTime::chosenZone() const
{
    return ui->timeZoneCity->currentData().toByteArray();
}

void PictDateTime::onCurrentTextChange(const QString &region)
{
    ui->timeZoneCity->clear();
    for (const QByteArray &zone : m_zoneMap.values(region))
        ui->timeZoneCity->addItem(cityOf(zone), zone);
    const int system = ui->timeZoneCity->findData(QTimeZone::systemTimeZoneId());
    ui->timeZoneCity->setCurrentIndex(system >= 0 ? system : 0);
}

// The zone chosen in the lists or, with none chosen, the system's; UTC where that zone cannot
// be read (a system zone without a file), as the program's own local time then is.
QTimeZone PictDateTime::shownZone(bool *readable) const
{
    const QByteArray zone = chosenZone();
    const QTimeZone shown = zone.isEmpty() ? QTimeZone::systemTimeZone() : QTimeZone(zone);
    if (readable)
        *readable = shown.isValid();
    return shown.isValid() ? shown : QTimeZone::utc();
}

void PictDateTime::onTimeout()
{
    bool readable = false;
    const QDateTime there =
        QDateTime::fromSecsSinceEpoch(platform::SystemClock::now(), shownZone(&readable));
    ui->dateTimeEdit->setDateTime(QDateTime(there.date(), there.time(), Qt::UTC));
    ui->labelDate->setText(readable ? tr("Date & Time") : tr("Date & Time (UTC: zone unreadable)"));
}

void PictDateTime::selectSystemZone()
{
    const QByteArray system = QTimeZone::systemTimeZoneId();
    {
        // The region's own change would fill the cities a second time.
        const QSignalBlocker quiet(ui->timeZoneArea);
        ui->timeZoneArea->setCurrentIndex(ui->timeZoneArea->findText(regionOf(system)));
    }
    onCurrentTextChange(ui->timeZoneArea->currentText());
    // A zone the lists lack is shown as no choice, never as another zone that Apply would set.
    if (chosenZone() != system) {
        const QSignalBlocker quiet(ui->timeZoneArea);
        ui->timeZoneArea->setCurrentIndex(-1);
        ui->timeZoneCity->clear();
    }
}

void PictDateTime::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
    m_funcSystemAdmin->setFuncMode(FuncSystemAdmin::ModeDateTime);
    selectSystemZone();
    onTimeout();
    ui->dateTimeEdit->setFocus();
}

void PictDateTime::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

bool PictDateTime::eventFilter(QObject *watched, QEvent *event)
{
    // Any key but Tab edits the field (the encoder's steps arrive as keys too): it stops
    // following the clock so that the operator's value stays. A modifier pressed on its own
    // (Shift of Shift+Tab) edits nothing.
    if (watched == ui->dateTimeEdit && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
            break;
        default:
            m_timer.stop();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PictDateTime::postTab()
{
    QWidget *target = focusWidget() ? focusWidget() : ui->dateTimeEdit;
    QApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
}

void PictDateTime::onApplyClick()
{
    const QByteArray zone = chosenZone();
    // No zone chosen: the system's stays. Nothing is written for a zone the board's database
    // has no file for.
    if (!zone.isEmpty() && zone != QTimeZone::systemTimeZoneId()) {
        if (!IFMAIN_SystTzon::zoneList().contains(zone)) {
            zoMessageBox(ZoneNotAvailable, this).exec();
            return;
        }
        const int error = platform::SystemClock::setZone(zone);
        if (error != 0) {
            zoMessageBox(short(error), this).exec();
            return;
        }
    }
    if (m_timer.isActive())
        return; // the field was not edited: the clock stays as it is

    // The field is a wall-clock time of the shown zone, in whatever season it falls; a time
    // that cannot be read back into seconds sets nothing.
    const QDateTime field = ui->dateTimeEdit->dateTime();
    const QDateTime there(field.date(), field.time(), shownZone());
    const bool set = there.isValid() && platform::SystemClock::set(there.toSecsSinceEpoch()) == 0;
    if (set)
        platform::ChildProcess::startDetached(QStringLiteral("/sbin/hwclock"),
            { QStringLiteral("--utc"), QStringLiteral("--systohc") });
    m_timer.start();
    onTimeout();
    if (!set)
        zoMessageBox(ClockRefused, this).exec();
}
