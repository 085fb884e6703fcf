/*
 * Tests the level view and its key page against the engine's basic settings on the simulated
 * board, with the test calling the view's mode, waveform and range slots in place of the
 * measurement screen. initTestCase builds everything once: the board, the basic settings, an
 * arbitrary table model over the same state, and the view and keys in one window. Every test
 * shares that window and engine, so the tests that change the mode set CC back before they end.
 * Values entered in a level entry go out through its valuePrefixChanged signal to the engine, and
 * engine reports come back to the entries; several tests check both directions.
 */
#include "engine/ArbitraryModel.h"
#include "engine/Basic.h"
#include "gui/source/FuncSourLevelBasic.h"
#include "gui/source/FuncSourLevelForms.h"
#include "gui/source/ViewSet.h"
#include "gui/source/ViewSetForm.h"
#include "gui/toolkit/Axis.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/Graph.h"
#include "gui/toolkit/Plot.h"
#include "gui/toolkit/Plots.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "gui/toolkit/zoMeasDoubleBox.h"
#include "instrument/ModelInformation.h"
#include "tests/support/BasicThreadFixture.h"
#include "tests/support/PanelTestLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <memory>

using Mode = KeywordBridge_CcCrCvCpArb;

namespace {
// Upper bound in milliseconds for each QTRY_* macro; a condition that already holds ends the wait
// at once.
constexpr int Wait = 30000;
}

// The level view beside its key page over the engine's basic settings on the simulated board.
// The test plays the measurement screen: it calls the mode and waveform slots and the range
// operations the way the screen does on the engine's reports.
class tst_ViewSet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void stepsGoToTheEngineAndReportsComeBack();
    void uvpBottomIsOff();
    void conductanceZeroIsOpen();
    void shortAndExternalFreezeTheLevel();
    void protectionActionKey();
    void actionKeyUnderPulseAndExternalControl();
    void protectionsKeepTheWidestTables();
    void rowsPerMode();
    void curvePlot();

private:
    // The view's generated form, which gives the tests direct access to its entries, labels and
    // plot.
    Ui_ViewSet *form() const { return m_view->form(); }
    // Sets the engine's mode, waits for the state to show it, then calls the view slot the screen
    // would call for that mode.
    void mode(Mode::values mode);
    void focus(zoDoubleSpinBox *entry);

    BasicThreadFixture m_engine;
    // Table model built over the fixture's state, writer and model information; the view draws its
    // curve from it, and curvePlot replaces its table.
    std::unique_ptr<vek::ArbitraryModel> m_arbitrary;
    // Owns the view and key page for the whole run; it is released in cleanupTestCase before the
    // arbitrary model and the engine it uses.
    std::unique_ptr<QWidget> m_host;
    FuncSourLevelBasic *m_keys = nullptr;
    ViewSet *m_view = nullptr;
};

void tst_ViewSet::initTestCase()
{
    const QString why = PanelTestLook::apply();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(m_engine.startBoard(), qPrintable(m_engine.errorString()));
    QVERIFY2(m_engine.buildBasic(), qPrintable(m_engine.errorString()));
    // Built after the basic settings and before the view, which takes it as a constructor
    // argument.
    m_arbitrary = std::make_unique<vek::ArbitraryModel>(
        m_engine.state, m_engine.writer.get(), m_engine.info.get());
    m_host = std::make_unique<QWidget>();
    m_keys = new FuncSourLevelBasic(m_host.get());
    m_view = new ViewSet(m_engine.state,
        m_keys,
        m_engine.basic.get(),
        m_engine.info.get(),
        m_arbitrary.get(),
        m_host.get());
    auto *layout = new QHBoxLayout(m_host.get());
    layout->addWidget(m_view);
    layout->addWidget(m_keys);
    QVERIFY2(m_engine.startThread(), qPrintable(m_engine.errorString()));

    m_host->resize(320, 240);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    // Puts the view in the CC, normal, non-external look that the first tests start from.
    mode(Mode::CC);
    m_view->onNormalUiChange();
    m_view->onCvExternalUiChange(false);
}

void tst_ViewSet::cleanupTestCase()
{
    m_host.reset();
    m_arbitrary.reset();
    QVERIFY2(m_engine.stop(), qPrintable(m_engine.errorString()));
}

void tst_ViewSet::mode(Mode::values mode)
{
    // The setter must return 0 before the wait for the state begins.
    QCOMPARE(m_engine.basic->setFunctionMode(mode), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine.state.functionMode(), mode, Wait);
    // The slot chosen depends only on the requested mode, matching the one the engine now reports.
    switch (mode) {
    case Mode::CC:
        m_view->onCcModeUiChange();
        break;
    case Mode::CR:
        m_view->onCrModeUiChange();
        break;
    case Mode::CV:
        m_view->onCvModeUiChange();
        break;
    case Mode::CP:
        m_view->onCpModeUiChange();
        break;
    case Mode::ARB:
        m_view->onArbModeUiChange();
        break;
    }
}

void tst_ViewSet::focus(zoDoubleSpinBox *entry)
{
    // Focus arrives through the event loop, so it is polled rather than assumed.
    entry->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(entry->hasFocus(), Wait);
}

void tst_ViewSet::stepsGoToTheEngineAndReportsComeBack()
{
    zoDoubleSpinBox *current = form()->setCurrent;
    QVERIFY(current->isVisible());
    // The entry shows the new level only after the engine's report comes back, hence the wait.
    QCOMPARE(m_engine.basic->setRealLevel(vek::SourceMode::CC, 1.0, vek::UpdateIfChanged), 0);
    QTRY_COMPARE_WITH_TIMEOUT(current->value(), 1.0, Wait);

    // Each step is one write at once, in order.
    focus(current);
    QSignalSpy sent(current, &zoDoubleSpinBox::valuePrefixChanged);
    current->setCursorResolution(current->decimals());
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(current, Qt::Key_Up);
    QCOMPARE(sent.size(), 10);
    for (int i = 1; i < sent.size(); ++i)
        QVERIFY(sent.at(i).at(0).toDouble() > sent.at(i - 1).at(0).toDouble());
    QVERIFY(current->value() > 1.0);
    // The engine's CC level ends equal to the entry's value, so the last of the ten writes is the
    // one in force.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_engine.basic->getRealLevel(vek::SourceMode::CC), current->value(), Wait);

    // A level set elsewhere shows.
    QCOMPARE(m_engine.basic->setRealLevel(vek::SourceMode::CC, 2.0, vek::UpdateIfChanged), 0);
    QTRY_COMPARE_WITH_TIMEOUT(current->value(), 2.0, Wait);
}

void tst_ViewSet::uvpBottomIsOff()
{
    zoDoubleSpinBox *uvp = form()->setUvp;
    // UVP bounds of the voltage range in force, used to show the entry reaches below them.
    const BoundValue &table =
        ModelInformation::rangeValue(m_engine.info->uvpMap(), int(m_engine.state.voltageRange()));
    // One position below the table's minimum.
    QVERIFY(uvp->minimum() * uvp->siFactor() < table.m_min);

    QCOMPARE(m_engine.basic->setVoltageProtectionState(false), 0);
    // The lowest double as the reported value is what the view shows as OFF.
    Q_EMIT m_engine.basic->voltageProtectUiChanged(std::numeric_limits<double>::lowest());
    QTRY_COMPARE_WITH_TIMEOUT(uvp->text(), QStringLiteral("OFF"), Wait);

    focus(uvp);
    uvp->setCursorResolution(uvp->decimals());
    // One Up from the bottom turns the protection on in the engine.
    QTest::keyClick(uvp, Qt::Key_Up);
    QTRY_VERIFY_WITH_TIMEOUT(m_engine.basic->getVoltageProtectionState(), Wait);
    QVERIFY(uvp->text() != QStringLiteral("OFF"));

    // Committing the bottom position switches it off again.
    Q_EMIT uvp->valuePrefixChanged(uvp->minimum() * uvp->siFactor());
    QTRY_VERIFY_WITH_TIMEOUT(!m_engine.basic->getVoltageProtectionState(), Wait);
    // The OFF text comes back with the report, not with the commit.
    Q_EMIT m_engine.basic->voltageProtectUiChanged(std::numeric_limits<double>::lowest());
    QTRY_COMPARE_WITH_TIMEOUT(uvp->text(), QStringLiteral("OFF"), Wait);
}

void tst_ViewSet::conductanceZeroIsOpen()
{
    mode(Mode::CR);
    m_view->onNormalUiChange();
    QVERIFY(form()->setConductance->isVisible());
    QVERIFY(form()->setResistance->isVisible());
    // Zero conductance has no finite resistance, so the resistance entry reads Open.
    QCOMPARE(m_engine.basic->setRealLevel(vek::SourceMode::CR, 0.0, vek::UpdateAlways), 0);
    QTRY_COMPARE_WITH_TIMEOUT(form()->setResistance->text(), QStringLiteral("Open"), Wait);

    // 0.5 S shows as 1 / 0.5 = 2 ohms, written with three decimals.
    QCOMPARE(m_engine.basic->setRealLevel(vek::SourceMode::CR, 0.5, vek::UpdateAlways), 0);
    QTRY_COMPARE_WITH_TIMEOUT(form()->setResistance->value(), 2.0, Wait);
    QCOMPARE(form()->setResistance->text(), QStringLiteral("2.000"));
    mode(Mode::CC);
}

void tst_ViewSet::shortAndExternalFreezeTheLevel()
{
    zoDoubleSpinBox *current = form()->setCurrent;
    // CC level before the freeze; the engine's value must still equal it afterwards.
    const double before = m_engine.basic->getRealLevel(vek::SourceMode::CC);
    focus(current);

    // The short look makes the current entry a read-only Short text and checks the action key.
    m_view->onShortUiChange();
    QCOMPARE(current->text(), QStringLiteral("Short"));
    QVERIFY(current->isReadOnly());
    QVERIFY(m_keys->ui->action->isChecked());
    QCOMPARE(m_keys->ui->action->text(), QStringLiteral("Short\nOn"));
    // Nothing from a frozen entry reaches the engine, nor do reports overwrite it.
    Q_EMIT current->valuePrefixChanged(before + 1.0);
    Q_EMIT m_engine.basic->currentUiChanged(before + 1.0);
    QCOMPARE(current->text(), QStringLiteral("Short"));
    // The setters run in the caller's thread: had anything been sent, it would show here.
    QCOMPARE(m_engine.basic->getRealLevel(vek::SourceMode::CC), before);

    m_view->onNormalUiChange();
    QVERIFY(!current->isReadOnly());
    // Leaving the short look brings back the entry's earlier value.
    QCOMPARE(current->value(), before);
    QCOMPARE(m_keys->ui->action->text(), QStringLiteral("Short\nOff"));

    // External control: level entries read "External", the CV ones "Extrenal" and "External".
    m_view->onExternalUiChange();
    QCOMPARE(current->text(), QStringLiteral("External"));
    QVERIFY(current->isReadOnly());
    m_view->onCvExternalUiChange(true);
    QCOMPARE(form()->setVolt->text(), QStringLiteral("Extrenal"));
    QCOMPARE(form()->setUvp->text(), QStringLiteral("External"));
    QVERIFY(form()->setUvp->isReadOnly());
    m_view->onCvExternalUiChange(false);
    m_view->onNormalUiChange();
    QVERIFY(!form()->setUvp->isReadOnly());
    QVERIFY(!current->isReadOnly());
}

void tst_ViewSet::protectionActionKey()
{
    // The L or T ending follows the protection's action, Limit or Trip, as the action key's text
    // shows.
    QCOMPARE(form()->oppLabel->text(), QStringLiteral("OPPL"));
    QCOMPARE(form()->uvpLabel->text(), QStringLiteral("UVPL"));
    focus(form()->setOpp);
    QVERIFY(m_keys->ui->opp->isChecked());
    QCOMPARE(m_keys->ui->action->text(), QStringLiteral("Action\nLimit"));
    // Each click toggles the focused protection's action in the engine, here the OPP trip state.
    m_keys->ui->action->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        m_engine.basic->getProtectionTripState(vek::Basic::Protection::Power), Wait);
    QTRY_COMPARE_WITH_TIMEOUT(form()->oppLabel->text(), QStringLiteral("OPPT"), Wait);
    QCOMPARE(m_keys->ui->action->text(), QStringLiteral("Action\nTrip"));
    m_keys->ui->action->click();
    QTRY_COMPARE_WITH_TIMEOUT(form()->oppLabel->text(), QStringLiteral("OPPL"), Wait);

    // The slew-rate entry offers no action; leaving a protection disables the key.
    focus(form()->setSlewRate);
    QVERIFY(!m_keys->ui->action->isEnabled());
}

void tst_ViewSet::actionKeyUnderPulseAndExternalControl()
{
    FuncButton *action = m_keys->ui->action;
    // No short while pulsing: the current entry leaves the action key off.
    QCOMPARE(m_engine.basic->setPulseState(true), 0);
    // The setter sets the state flag at once, as this check without a wait shows.
    QVERIFY(m_engine.state.flag(vek::LoadState::Pulse));
    m_view->onPulseUiChange();
    focus(form()->setOpp);
    QVERIFY(action->isEnabled());
    focus(form()->setCurrent);
    QVERIFY(!action->isEnabled());
    QCOMPARE(m_engine.basic->setPulseState(false), 0);
    m_view->onNormalUiChange();
    // Focus passes through the OPP entry so the current entry takes focus anew under the normal
    // look.
    focus(form()->setOpp);
    focus(form()->setCurrent);
    QVERIFY(action->isEnabled());
    QCOMPARE(action->text(), QStringLiteral("Short\nOff"));

    // Under external CV control the UVP entry is frozen: no action on it, and the focus
    // passing through it (its editing finishes) leaves the UVP as it was.
    QCOMPARE(m_engine.basic->setVoltageProtectionState(true), 0);
    QCOMPARE(m_engine.basic->setVoltageExternal(true), 0);
    m_view->onCvExternalUiChange(true);
    QCOMPARE(form()->setUvp->text(), QStringLiteral("External"));
    focus(form()->setUvp);
    QVERIFY(!action->isEnabled());
    focus(form()->setOpp);
    // The UVP state set before the external look is unchanged after the focus left the frozen
    // entry.
    QVERIFY(m_engine.basic->getVoltageProtectionState());
    QCOMPARE(m_engine.basic->setVoltageExternal(false), 0);
    m_view->onCvExternalUiChange(false);
    // After external control ends, the entry shows the UVP again instead of OFF, because the
    // protection is still on.
    QTRY_VERIFY_WITH_TIMEOUT(form()->setUvp->text() != QStringLiteral("OFF"), Wait);
    QCOMPARE(m_engine.basic->setVoltageProtectionState(false), 0);
    QTRY_COMPARE_WITH_TIMEOUT(form()->setUvp->text(), QStringLiteral("OFF"), Wait);
}

void tst_ViewSet::protectionsKeepTheWidestTables()
{
    // The OPP and OCP bounds are fetched once at fixed table indexes and must hold in every
    // current range, while the level entry follows the range.
    const BoundValue &opp = ModelInformation::rangeValue(m_engine.info->oppMap(), 5);
    const BoundValue &ocp = ModelInformation::rangeValue(m_engine.info->ocpMap(), 2);
    // Walks the keys of the model's current range map, setting each range and waiting for the
    // state to report it.
    for (int range : m_engine.info->currRangeMap().keys()) {
        QCOMPARE(m_engine.basic->setCurrentRange(KeywordBridge_LowMedHigh::values(range)), 0);
        QTRY_COMPARE_WITH_TIMEOUT(int(m_engine.state.currentRange()), range, Wait);
        for (Mode::values m : { Mode::CC, Mode::CR }) {
            mode(m);
            // The test calls the range slot itself, as the screen does on a range report.
            m_view->viewCurrRange(m_engine.state.currentRange());
            QCOMPARE(form()->setOpp->maximum() * form()->setOpp->siFactor(), opp.m_max);
            const BoundValue &level = ModelInformation::rangeValue(
                m == Mode::CC ? m_engine.info->currentMap() : m_engine.info->conductanceMap(),
                range);
            zoDoubleSpinBox *entry = m == Mode::CC ? form()->setCurrent : form()->setConductance;
            // The level entry's maximum, scaled to SI by siFactor, matches the current or
            // conductance table of the range in force.
            QCOMPARE(entry->maximum() * entry->siFactor(), level.m_max);
        }
        QCOMPARE(form()->setOcp->maximum() * form()->setOcp->siFactor(), ocp.m_max);
        // One decimal coarser than the level of the same table.
        zoDoubleSpinBox probe;
        // A probe entry takes the OCP table's bounds, and its decimals set the expectation for the
        // real OCP entry.
        ocp.setBoundValueWidget(&probe, 0);
        QCOMPARE(form()->setOcp->decimals(), probe.decimals() - 1);
    }
    mode(Mode::CC);
}

void tst_ViewSet::rowsPerMode()
{
    // Lists the object names of the visible rows in a fixed order, so each expected string pins
    // both the rows shown and those hidden.
    const auto shown = [this] {
        QStringList names;
        const Ui_ViewSet *f = form();
        const QList<QWidget *> widgets { f->setCurrent,
            f->setConductance,
            f->setResistance,
            f->setPower,
            f->setVolt,
            f->setSlewRate,
            f->setOpp,
            f->setOcp,
            f->setUvp,
            f->absPlot };
        for (QWidget *w : widgets) {
            if (w->isVisible())
                names << w->objectName();
        }
        return names.join(QLatin1Char(' '));
    };
    mode(Mode::CC);
    QCOMPARE(shown(), QStringLiteral("setCurrent setSlewRate setOpp setUvp"));
    // In CC the sine look drops the slew-rate row.
    m_view->onSineUiChange();
    QCOMPARE(shown(), QStringLiteral("setCurrent setOpp setUvp"));
    // The normal look is restored first, so the rows of the later modes are compared under it.
    m_view->onNormalUiChange();
    mode(Mode::CR);
    QCOMPARE(shown(), QStringLiteral("setConductance setResistance setOpp setOcp setUvp"));
    mode(Mode::CV);
    QCOMPARE(shown(), QStringLiteral("setVolt setOpp setOcp"));
    mode(Mode::CP);
    QCOMPARE(shown(), QStringLiteral("setPower setOcp setUvp"));
    mode(Mode::CC);
    m_view->onNormalUiChange();
}

void tst_ViewSet::curvePlot()
{
    // The engine's table as a red curve of width 2 on a dark red axis, over a voltage axis
    // fixed from 0 to the High range's full scale.
    mode(Mode::ARB);
    QVERIFY(form()->absPlot->isVisible());
    // Plot 1 of the column plots is the table's curve.
    Plot *curve = form()->absPlot->columnPlots()->plot(1);
    QVERIFY(curve);
    QCOMPARE(curve->lineColor(), QColor(Qt::red));
    QCOMPARE(curve->lineWidth(), 2.0);
    // The plot map gives the curve's axes; exactly one, the current axis, is expected.
    const QList<QSharedPointer<Axis>> axes = form()->absPlot->plots()->keys(curve);
    QCOMPARE(axes.size(), 1);
    QCOMPARE(axes.first()->lineColor(), QColor(Qt::darkRed));
    const Axis *x = form()->absPlot->xAxis();
    // Full scale of voltage range 1, which the axis end must cover.
    const double fullScale = ModelInformation::rangeValue(m_engine.info->voltRangeMap(), 1).m_max;
    QVERIFY(!x->autoScale());
    QCOMPARE(x->min(), 0.0);
    // The axis rounds its end up to a whole tick.
    QVERIFY2(
        x->max() >= fullScale && x->max() < 1.5 * fullScale, qPrintable(QString::number(x->max())));
    const double end = x->max();
    // The current axis follows the curve, also when the table is replaced whole.
    const Axis *y = axes.first().data();
    // For tops 2 and 20, the current axis must reach the top but stay below twice it (for 20, a
    // maximum in [20, 40)), while the voltage axis keeps its end.
    for (double top : { 2.0, 20.0 }) {
        QList<vek::ARBITRARY_DATA> points { { 0.0, 0.0 }, { 5.0, top / 2 }, { 10.0, top } };
        QCOMPARE(m_arbitrary->setTable(points), vek::SCPIERR_T(0));
        QVERIFY2(y->max() >= top && y->max() < 2 * top, qPrintable(QString::number(y->max())));
        QCOMPARE(x->max(), end);
    }
    // Returns to CC and the normal look so the shared view is left as the other tests expect.
    mode(Mode::CC);
    m_view->onNormalUiChange();
}

QTEST_MAIN(tst_ViewSet)
#include "tst_ViewSet.moc"
