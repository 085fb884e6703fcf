// The measurement screen's pieces: the meter page (normal, large digits, over range), the chart
// page (table and trend chart over a logged discharge, steady traces, one record, a square wave;
// each trace checked to show), the operation-mode tiles, every soft-key page of the measurement
// screen and the run panel in each state.

#include "engine/DataLogger.h"
#include "gui/program/ProgramKeyPages.h"
#include "gui/shell/MeasureKeyPages.h"
#include "gui/toolkit/Chart.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/Meter.h"
#include "gui/toolkit/OperationStatus.h"
#include "tests/gallery/Gallery.h"

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QTest>

#include <cmath>
#include <cstdio>

namespace {

const QSize pageSize(258, 150);
const QSize keysSize(66, 215);

MeasReadouts::Bounds bounds()
{
    auto entry = [](double max, int decimals) {
        BoundValueAcq bound;
        bound.m_max = max;
        bound.m_decimals = decimals;
        return bound;
    };
    return { { { 0, entry(6.0, 4) } }, { { 0, entry(150.0, 3) } } };
}

ioc::TRACE_DATA dischargeAt(double t)
{
    ioc::TRACE_DATA r;
    r.elapsedTime = t;
    r.current = t < 40 ? 2.0 : (t < 80 ? 1.2 : 0.6);
    r.voltage = 12.6 - 0.03 * t - 0.2 * std::sin(t / 4.0);
    r.power = r.current * r.voltage;
    r.capacity = 2.0 * t / 3600.0;
    r.energy = r.capacity * 12.0;
    return r;
}

Meter *meter(const ioc::TRACE_DATA &r, bool large)
{
    auto *page = new Meter(bounds(), nullptr);
    page->viewMeasLargeFont(large);
    page->onDisplayItemsChange(
        vek::AcquireTrigger::eTime | vek::AcquireTrigger::capacity | vek::AcquireTrigger::energy);
    page->opertationStatusWidget()->onOperationStatusChange(vek::Status::OperationCC);
    page->onMonitorUpdate(&r);
    return page;
}

// 2 A drawn steadily from a 12 V source.
ioc::TRACE_DATA steadyAt(double t)
{
    ioc::TRACE_DATA r;
    r.elapsedTime = t;
    r.current = 2.0;
    r.voltage = 12.0;
    r.power = r.current * r.voltage;
    r.capacity = 2.0 * t / 3600.0;
    r.energy = r.capacity * 12.0;
    return r;
}

// 1.2 A at 12 V, as a constant resistance of 10 ohm draws it: each value a power of ten of the
// other.
ioc::TRACE_DATA tenOhmsAt(double t)
{
    ioc::TRACE_DATA r = steadyAt(t);
    r.current = 1.2;
    r.power = r.current * r.voltage;
    return r;
}

// A square wave of 1 A and 2 A, 10 s each, from a 12.6 V source of 0.5 ohm: both traces fill
// their ranges.
ioc::TRACE_DATA squareWaveAt(double t)
{
    ioc::TRACE_DATA r = steadyAt(t);
    r.current = int(t / 10) % 2 == 0 ? 1.0 : 2.0;
    r.voltage = 12.6 - 0.5 * r.current;
    r.power = r.current * r.voltage;
    return r;
}

// The same wave from 0 A (the load switched off and on): the current's axis reaches below zero,
// and its zero label reads "0".
ioc::TRACE_DATA pulsesFromZeroAt(double t)
{
    ioc::TRACE_DATA r = squareWaveAt(t);
    r.current = r.current - 1.0;
    r.voltage = 12.6 - 0.5 * r.current;
    r.power = r.current * r.voltage;
    return r;
}

// A chart page over its own logger, filled with records at 0, 1, 2 ... s (by default a
// discharge of 121 records).
Chart *chart(bool showChart, int records = 121, ioc::TRACE_DATA (*at)(double) = dischargeAt)
{
    auto *holder = new QWidget;
    // As wide as the screen leaves it beside the key column: the picture has no rim.
    holder->setMinimumSize(pageSize);
    auto *logger = new DataLogger(holder);
    auto *page = new Chart(nullptr, logger, bounds(), nullptr, holder);
    for (int i = 0; i < records; ++i)
        logger->appendWithRow(at(i), 0);
    const ioc::TRACE_DATA last = at(records - 1);
    page->onMonitorUpdate(&last);
    page->opertationStatusWidget()->onOperationStatusChange(vek::Status::OperationCV);
    if (showChart)
        page->onChartChange();
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    return page;
}

QWidget *tiles()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    for (int status = 1; status <= 7; ++status) {
        auto *tile = new OperationStatus(row);
        tile->setAlignment(Qt::AlignCenter);
        tile->setFixedSize(34, 16);
        tile->onOperationStatusChange(vek::Status::StatusOperation(status));
        layout->addWidget(tile);
    }
    return row;
}

// The chart page over records at 0, 1, 2 ... s, shot once it holds them all, its traces
// checked.
void shootChart(Gallery &gallery,
    const QString &name,
    int records = 121,
    ioc::TRACE_DATA (*at)(double) = dischargeAt)
{
    Chart *page = chart(true, records, at);
    gallery.shoot(name, page->parentWidget(), pageSize, [&gallery, name, page, records] {
        if (!QTest::qWaitFor([page, records] {
                return page->recordModel()->rowCount() == records;
            })) {
            std::fprintf(
                stderr, "gallery: %s: the records did not reach the chart\n", qPrintable(name));
            gallery.fail();
        }
        checkTraces(gallery, name, page->form()->plot);
    });
}

} // namespace

void galleryMeasurement(Gallery &gallery)
{
    ioc::TRACE_DATA hour = dischargeAt(100);
    hour.elapsedTime = 3725.9;
    gallery.shoot(QStringLiteral("meter-normal"), meter(hour, false), pageSize);
    gallery.shoot(QStringLiteral("meter-large"), meter(hour, true), pageSize);
    ioc::TRACE_DATA over = dischargeAt(10);
    over.current = 9.9e37;
    over.voltage = -9.9e37;
    over.power = 9.9e37;
    gallery.shoot(QStringLiteral("meter-over"), meter(over, false), pageSize);

    Chart *table = chart(false);
    gallery.shoot(QStringLiteral("chartpage-table"), table->parentWidget(), pageSize);
    shootChart(gallery, QStringLiteral("chartpage-chart"));
    // Two steady traces, each at its own height, also where their values are a power of ten
    // apart; an acquisition of one record; a square wave whose plateaus stand inside the frame.
    shootChart(gallery, QStringLiteral("chartpage-chart-steady"), 20, steadyAt);
    shootChart(gallery, QStringLiteral("chartpage-chart-one-record"), 1, steadyAt);
    shootChart(gallery, QStringLiteral("chartpage-chart-ten-ohms"), 20, tenOhmsAt);
    shootChart(gallery, QStringLiteral("chartpage-chart-square-wave"), 121, squareWaveAt);
    shootChart(gallery, QStringLiteral("chartpage-chart-from-zero"), 121, pulsesFromZeroAt);
    gallery.shoot(QStringLiteral("tiles-operation"), tiles(), QSize(280, 30));

    gallery.shoot(QStringLiteral("keypage-sour-more"), new FuncSourMore, keysSize);
    gallery.shoot(QStringLiteral("keypage-prog-trigger"), new FuncProgTrigger, keysSize);
    gallery.shoot(QStringLiteral("keypage-more"), new FuncMore, keysSize);
    auto *pulse = new FuncSourPulse;
    pulse->m_depthPercentButton->setChecked(true);
    gallery.shoot(QStringLiteral("keypage-pulse"), pulse, keysSize);
    auto *sine = new FuncSourSine;
    sine->m_currentButton->setChecked(true);
    gallery.shoot(QStringLiteral("keypage-sine"), sine, keysSize);
    gallery.shoot(QStringLiteral("keypage-acquire"), new FuncAcquire, keysSize);
    gallery.shoot(QStringLiteral("keypage-data"), new FuncData, keysSize);
    auto *display = new FuncDisplay;
    display->m_chartButton->setChecked(true);
    gallery.shoot(QStringLiteral("keypage-display"), display, keysSize);

    gallery.shoot(QStringLiteral("runpanel-start"), new FuncProgExecute, keysSize);
    const struct
    {
        const char *name;
        FuncProgExecute::state state;
    } states[] = {
        { "runpanel-idle", FuncProgExecute::StateIdle },
        { "runpanel-run", FuncProgExecute::StateRun },
        { "runpanel-pause", FuncProgExecute::StatePause },
        { "runpanel-wait-msync", FuncProgExecute::StateWaitMSync },
        { "runpanel-wait-trigger", FuncProgExecute::StateWaitTrigger },
        { "runpanel-abort-only", FuncProgExecute::StateAbortOnly },
    };
    for (const auto &s : states) {
        auto *panel = new FuncProgExecute;
        panel->setState(s.state);
        gallery.shoot(QLatin1String(s.name), panel, keysSize);
    }
}
