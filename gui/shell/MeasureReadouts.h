#pragma once

#include "gui/shell/PanelEngine.h"

#include <QObject>

class Chart;
class FuncDisplay;
class Meter;
class QStackedWidget;
class QWidget;

namespace ioc {
struct TRACE_DATA;
}

// The measurement screen's read-outs: the meter and the chart, one shown at a time on their
// stack. Both read every monitor record and show the status object's operation mode; the
// display page's "Table" and "Chart" keys switch the chart's lower half, which starts on the
// table. GUI thread only; the records arrive queued from the monitor link's thread.
class MeasureReadouts : public QObject
{
    Q_OBJECT

public:
    // The widgets are the screen's children; displayPage is the chart's soft-key page.
    MeasureReadouts(QWidget *screen, FuncDisplay *displayPage, const PanelEngine &engine);
    // No more monitor records; those on their way go with the inbox.
    ~MeasureReadouts() override;

    Meter *meter() const { return m_meter; }
    Chart *chart() const { return m_chart; }
    QStackedWidget *stack() const { return m_stack; }

    void showMeter();
    void showChart();
    // The meter, then the chart read the record.
    void onMonitorUpdate(const ioc::TRACE_DATA &meas);

private:
    void createWidgets(QWidget *screen);
    void createLayout(QWidget *screen);
    void createConnections();

    FuncDisplay *const m_displayPage;
    const PanelEngine m_engine;
    Meter *m_meter = nullptr;
    Chart *m_chart = nullptr;
    QStackedWidget *m_stack = nullptr;
    // Receives the monitor link's records: the records still queued when the screen goes are
    // dropped with it, without any queued call running on a half-gone window.
    QObject m_recordInbox;
};
