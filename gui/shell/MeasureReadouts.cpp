/*
 * Creates the meter and chart read-outs, puts them on one stack that opens on the meter, and feeds
 * both from the monitor link and the status object. Monitor records are received in the context of
 * m_recordInbox, a member QObject, so the connection ends with this object; the destructor also
 * disconnects it explicitly. The constructor makes the widgets, the stack and the connections,
 * then emits the table key's click once, which reaches the chart only because createConnections
 * ran first.
 */
#include "gui/shell/MeasureReadouts.h"

#include "engine/Status.h"
#include "gui/shell/MeasureKeyPages.h"
#include "gui/toolkit/Chart.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/Meter.h"
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/OperationStatus.h"
#include "instrument/ModelInformation.h"
#include "ioc/MonitorLink.h"

#include <QStackedWidget>

MeasureReadouts::MeasureReadouts(
    QWidget *screen, FuncDisplay *displayPage, const PanelEngine &engine)
    : m_displayPage(displayPage)
    , m_engine(engine)
{
    createWidgets(screen);
    createLayout(screen);
    createConnections();
    // The chart page starts on its table.
    Q_EMIT m_displayPage->m_tableButton->clicked(false);
}

MeasureReadouts::~MeasureReadouts()
{
    // Drops every monitor connection into the inbox before the meter and chart can go.
    if (m_engine.monitor)
        disconnect(m_engine.monitor, nullptr, &m_recordInbox, nullptr);
}

void MeasureReadouts::createWidgets(QWidget *screen)
{
    // Without a model both read-outs get default-constructed bounds.
    const MeasReadouts::Bounds bounds =
        m_engine.model ? MeasReadouts::fromModel(*m_engine.model) : MeasReadouts::Bounds();
    m_meter = new Meter(bounds, m_engine.acquire, screen);
    m_chart = new Chart(m_displayPage, m_engine.logger, bounds, m_engine.acquire, screen);
}

void MeasureReadouts::createLayout(QWidget *screen)
{
    m_stack = new QStackedWidget(screen);
    m_stack->addWidget(m_meter);
    m_stack->addWidget(m_chart);
    m_stack->setCurrentWidget(m_meter);
}

void MeasureReadouts::createConnections()
{
    if (vek::Status *status = m_engine.status) {
        // The meter's and the chart's operation-status tiles follow the same status signal.
        for (OperationStatus *tile :
            { m_meter->opertationStatusWidget(), m_chart->opertationStatusWidget() })
            NewestValues::follow(status,
                &vek::Status::operationStatusChanged,
                tile,
                &OperationStatus::onOperationStatusChange);
    }
    // Through the inbox, whose queued calls carry nothing but records (see the destructor).
    if (m_engine.monitor)
        connect(m_engine.monitor,
            &ioc::MonitorLink::monitorUpdated,
            &m_recordInbox,
            [this](const ioc::TRACE_DATA &meas) {
                onMonitorUpdate(meas);
            });
    // The display page's two keys switch the chart's lower half between the table and the chart.
    connect(m_displayPage->m_tableButton, &FuncButton::clicked, m_chart, &Chart::onTableChange);
    connect(m_displayPage->m_chartButton, &FuncButton::clicked, m_chart, &Chart::onChartChange);
}

void MeasureReadouts::showMeter()
{
    m_stack->setCurrentWidget(m_meter);
    // Clears any minimum height, so the meter fits the room it is given.
    m_meter->setMinimumHeight(0);
}

void MeasureReadouts::showChart()
{
    m_stack->setCurrentWidget(m_chart);
    // Closed, the settings view goes and the chart takes its room: no fixed height that would
    // reach past the screen.
    m_chart->setMinimumHeight(0);
}

void MeasureReadouts::onMonitorUpdate(const ioc::TRACE_DATA &meas)
{
    m_meter->onMonitorUpdate(&meas);
    m_chart->onMonitorUpdate(&meas);
}
