/*
 * Drives the status-row icons and labels of the measurement form from the engine's status, basic
 * source and network objects. Every indicator goes through showIndicator, which records the wanted
 * state in m_restore and shows the icon only while no alarm is up. showAlarm hides the visible
 * icons and marks them, and clearAlarm shows the marked ones again, recounting the error queue for
 * the error icon. The range tiles take their text from the model's range tables and their style
 * from the range index.
 */
#include "gui/shell/MeasureStatusRow.h"

#include "engine/Basic.h"
#include "gui/shell/AlarmText.h"
#include "gui/shell/Ui_PictMeasure.h"
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/StatusTiles.h"
#include "instrument/ModelInformation.h"
#include "network/NetworkManager.h"
#include "remote/INetworkInfo.h"
#include "remote/ZOSystErrCue.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QTextEdit>

#include <iterator>

namespace {

// The tile text of a range: its full scale in the range's prefixed unit ("240A", "600mA"). A
// range the model lacks shows the entry of the smallest range.
QString rangeText(const ModelInformation *model,
    const QMap<int, BoundValueBase> &(ModelInformation::*ranges)() const,
    int range,
    const QString &unit)
{
    static const QMap<int, BoundValueBase> none; // no model: the safe entry
    // The member-function pointer picks the model's current or voltage range table.
    const QMap<int, BoundValueBase> &table = model ? (model->*ranges)() : none;
    return ModelInformation::rangeText(ModelInformation::rangeValue(table, range), unit);
}

} // namespace

MeasureStatusRow::MeasureStatusRow(const Ui_PictMeasure &form, const PanelEngine &engine)
    : ui(form)
    , m_engine(engine)
{
    createConnections();
    showInitialIcons();
}

void MeasureStatusRow::createConnections()
{
    if (vek::Status *status = m_engine.status) {
        // Each cutoff signal is paired with its occurred icon, which the lambda captures.
        const std::pair<void (vek::Status::*)(bool), Indicator> cutoffs[] = {
            { &vek::Status::cutoffETimeOccurred, CutoffTime },
            { &vek::Status::cutoffVoltageOccurred, CutoffVolt },
            { &vek::Status::cutoffCapacityOccurred, CutoffCap },
            { &vek::Status::cutoffEnergyOccurred, CutoffEner },
        };
        for (const auto &cutoff : cutoffs) {
            NewestValues::follow(
                status, cutoff.first, this, [this, icon = cutoff.second](bool occurred) {
                    showIndicator(icon, occurred);
                });
        }
    }
    if (vek::Basic *basic = m_engine.basic) {
        NewestValues::follow(basic, &vek::Source::remoteSensingChanged, this, [this](bool on) {
            showIndicator(Sensing, on);
        });
        // All four enable signals go to one handler that re-reads the four states, so the enable
        // icon is on while any cutoff is enabled.
        for (auto signal : { &vek::Basic::cutOffETimeStateUiChanged,
                 &vek::Basic::cutOffVoltageStateUiChanged,
                 &vek::Basic::cutOffCapacityStateUiChanged,
                 &vek::Basic::cutOffEnergyStateUiChanged })
            NewestValues::follow(basic, signal, this, &MeasureStatusRow::onCutoffEnableChange);
        NewestValues::follow(basic, &vek::Basic::cutoffUiCleared, this, [this] {
            // Only the four occurred icons are cleared; the enable icon keeps its state.
            for (Indicator occurred : { CutoffTime, CutoffVolt, CutoffCap, CutoffEner })
                showIndicator(occurred, false);
        });
        NewestValues::follow(basic,
            &vek::Basic::outputExternalUiChanged,
            this,
            &MeasureStatusRow::onOutputExternalUiChange);
    }
    if (m_engine.network) {
        connect(m_engine.network,
            &NetworkManager::networkInfoUpdated,
            this,
            [this](const zostd::INetworkInfo *ni, unsigned) {
                // The second argument is ignored.
                onViewLanChange(ni);
            });
    }
}

void MeasureStatusRow::showInitialIcons()
{
    // The error icon starts from the queue's present count.
    onViewScpiErrorChange();
    onViewRemoteChange(false);
    ui.infoKeyLock->hide();
    showIndicator(Sensing, false);
    showIndicator(Measuring, false);
    ui.infoProg->hide();
    for (QLabel *hidden : { ui.cutoffEnable,
             ui.cutoffTime,
             ui.cutoffVolt,
             ui.cutoffCap,
             ui.cutoffEner,
             ui.infoExtLoad })
        hidden->hide();
    // Only an alarm sets the flags: it comes back to what was shown when it came.
    m_restore.fill(false);
}

QLabel *MeasureStatusRow::icon(Indicator indicator) const
{
    // The order must match the Indicator enumeration, and the index is not checked, so an
    // indicator must be below IndicatorCount.
    QLabel *const icons[IndicatorCount] = { ui.cutoffEnable,
        ui.cutoffTime,
        ui.cutoffVolt,
        ui.cutoffCap,
        ui.cutoffEner,
        ui.infoMeas,
        ui.infoProg,
        ui.infoSensing,
        ui.infoExtLoad,
        ui.infoSine,
        ui.infoPulse,
        ui.infoError };
    return icons[indicator];
}

void MeasureStatusRow::showIndicator(Indicator indicator, bool on)
{
    // The flag is recorded even during an alarm, so an indicator that changes meanwhile returns in
    // clearAlarm with its latest state.
    m_restore[indicator] = on;
    icon(indicator)->setVisible(on && !m_alarmShown);
}

void MeasureStatusRow::showMode(const QString &text, const QString &style)
{
    ui.InfoMode->setText(text);
    ui.InfoMode->setStyleSheet(style);
}

void MeasureStatusRow::styleCurrentRange(bool cr, vek::SourceCurrentRange range)
{
    // In CR the tile pales with the range: low, medium, high.
    const QString *const styles[] = { &CC_LStatus, &CC_MStatus, &CC_HStatus };
    // Outside CR the tile always takes the high style; a range beyond the table leaves the style
    // unchanged.
    if (!cr)
        ui.infoCRange->setStyleSheet(CC_HStatus);
    else if (size_t(range) < std::size(styles))
        ui.infoCRange->setStyleSheet(*styles[range]);
}

void MeasureStatusRow::showCurrentRange(
    vek::SourceCurrentRange range, vek::SourceCurrentRange panelRange)
{
    QString text = rangeText(m_engine.model,
        &ModelInformation::currRangeMap,
        range,
        QCoreApplication::translate("PictMeasure", "A"));
    // For example, "240A*" shows that the range in use differs from the one chosen on the panel.
    if (range != panelRange)
        text += QLatin1Char('*');
    ui.infoCRange->setText(text);
    styleCurrentRange(m_engine.state->functionMode() == KeywordBridge_CcCrCvCpArb::CR, range);
}

void MeasureStatusRow::showVoltageRange(vek::SourceVoltageRange range)
{
    ui.infoVRange->setText(rangeText(m_engine.model,
        &ModelInformation::voltRangeMap,
        range,
        QCoreApplication::translate("PictMeasure", "V")));
    const QString *const styles[] = { &CV_LStatus, &CV_HStatus }; // low, high
    // A voltage range beyond the two styles leaves the style unchanged.
    if (size_t(range) < std::size(styles))
        ui.infoVRange->setStyleSheet(*styles[range]);
}

void MeasureStatusRow::showWaveform(bool pulse, bool sine)
{
    showIndicator(Pulse, pulse);
    showIndicator(Sine, sine);
}

void MeasureStatusRow::showAlarm(vek::Status::StatusProtections protections)
{
    // The key-lock icon is hidden without a restore flag, so clearAlarm does not bring it back.
    ui.infoKeyLock->hide();
    m_alarmShown = true;
    for (int i = 0; i < IndicatorCount; ++i) {
        // Not isVisible(): the icons count as shown while the main window itself is hidden.
        if (!icon(Indicator(i))->isHidden()) {
            // Marks every shown icon, including those shown without showIndicator, such as the
            // program icon.
            m_restore[i] = true;
            icon(Indicator(i))->hide();
        }
    }
    ui.Message->setHtml(alarmSentence(
        protections, AlarmScreen::Panel, m_engine.state->flag(vek::LoadState::WatchdogTripped)));
    // The message box takes 50 pixels during an alarm and returns to 20 in clearAlarm.
    ui.Message->setMinimumHeight(50);
}

void MeasureStatusRow::clearAlarm()
{
    ui.Message->setHtml(QString());
    ui.Message->setMinimumHeight(20);
    m_alarmShown = false;
    // Every indicator except the error icon is restored here; the error icon is handled below.
    for (int i = 0; i < ErrorCount; ++i) {
        if (m_restore[i]) {
            icon(Indicator(i))->show();
            m_restore[i] = false;
        }
    }
    if (m_restore[ErrorCount]) {
        // The count of now: errors may have been read or queued during the alarm.
        const int n = zo4882::s_systErrCue.count();
        ui.infoError->setText(QString::number(n));
        ui.infoError->setVisible(n > 0);
        m_restore[ErrorCount] = false;
    }
}

void MeasureStatusRow::onViewLanChange(const zostd::INetworkInfo *ni)
{
    // A null info counts as 0: -1 shows a fault, 1 shows the link up, and any other value shows
    // standby.
    const int indicator = ni ? ni->getLanIndicator() : 0;
    ui.infoLan->setStyleSheet(indicator == -1 ? styleLanFault
            : indicator == 1                  ? styleLan
                                              : styleLanStndby);
}

void MeasureStatusRow::onViewScpiErrorChange()
{
    const int n = zo4882::s_systErrCue.count();
    ui.infoError->setText(QString::number(n));
    showIndicator(ErrorCount, n > 0);
}

void MeasureStatusRow::onViewRemoteChange(bool show)
{
    ui.infoRemote->setVisible(show);
    // Showing remote hides the key-lock icon, but hiding remote does not bring it back.
    if (show)
        ui.infoKeyLock->hide();
}

void MeasureStatusRow::onViewKeyLockChange(bool show, int level)
{
    // Levels 1 to 3 pick their image; any other level hides the icon.
    if (show && level >= 1 && level <= 3) {
        ui.infoKeyLock->setPixmap(
            QPixmap(QStringLiteral(":/status/image/keyLock%1.png").arg(level)));
        ui.infoKeyLock->show();
    } else {
        ui.infoKeyLock->hide();
    }
}

void MeasureStatusRow::onCutoffEnableChange()
{
    const vek::Basic *basic = m_engine.basic;
    // Without a basic source the enable icon stays off.
    const bool enabled = basic
        && (basic->getOutputCutOffElapsedTimeState() || basic->getOutputCutOffVoltageState()
            || basic->getOutputCutOffCapacityState() || basic->getOutputCutOffEnergyState());
    showIndicator(CutoffEnabled, enabled);
}

void MeasureStatusRow::onOutputExternalUiChange(bool status, bool logicPositive)
{
    // When status is true, the negative "on" image is used whatever the logic; otherwise the image
    // follows the logic sense.
    const char *image = !status
        ? (logicPositive ? ":/status/image/extLoad.png" : ":/status/image/extLoadNeg.png")
        : ":/status/image/extLoadNegOn.png";
    ui.infoExtLoad->setPixmap(QPixmap(QLatin1String(image)));
    // The icon is hidden only when status and positive logic are both true; for example, status
    // true with negative logic shows it with the "on" image.
    showIndicator(ExtLoad, !(status && logicPositive));
}
