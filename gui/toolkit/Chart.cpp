/*
 * Builds the measurement page's form in code and wires it to the record model and the acquisition
 * settings. Ui_Chart::setupUi lays out two rows of read-outs, two white rules and a stacked widget
 * that holds the trend chart and the record table, both fed by the same DataLoggerRows model. The
 * Chart constructor must run setupUi first, since every later step reads the form through ui. It
 * then binds the plots to axes, shows the table, sizes the table's columns and connects the unit
 * labels and the display-item settings. Afterwards onMonitorUpdate fills the read-outs from each
 * record. An event filter on the table's viewport refits the columns whenever the viewport is
 * resized.
 */
#include "gui/toolkit/Chart.h"

#include "engine/DataLogger.h"
#include "gui/toolkit/Axis.h"
#include "gui/toolkit/DataLoggerRows.h"
#include "gui/toolkit/Graph.h"
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/OperationStatus.h"
#include "gui/toolkit/Plot.h"
#include "gui/toolkit/Plots.h"
#include "gui/toolkit/zoMeasDoubleBox.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Builds a right-aligned read-out with no frame and no focus, 8 points and at most 16 pixels high,
// showing text until the first record arrives. The parent owns it.
zoMeasDoubleBox *readout(QWidget *parent, const char *name, const QString &text)
{
    auto *box = new zoMeasDoubleBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setFont(MeasReadouts::font(8));
    box->setMaximumHeight(16);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setFrame(false);
    box->setFocusPolicy(Qt::NoFocus);
    box->setText(text);
    return box;
}

// A 7-point unit label of the same height as the read-outs. createConnections later replaces its
// text as the read-out's SI prefix changes.
QLabel *unitLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *unit = new QLabel(text, parent);
    unit->setObjectName(QLatin1String(name));
    unit->setFont(MeasReadouts::font(7));
    unit->setMaximumHeight(16);
    return unit;
}

// A white horizontal rule. One sits above the stacked views and one below them.
QFrame *whiteLine(QWidget *parent, const char *name)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    return line;
}

} // namespace

void Ui_Chart::setupUi(QWidget *page)
{
    page->setObjectName(QStringLiteral("Chart"));
    page->setWindowTitle(QStringLiteral("Form"));
    page->setFont(MeasReadouts::font(8));
    page->setStyleSheet(
        QStringLiteral("background-color: rgb(0, 0, 0);\ncolor: rgb(255, 255, 255);"));

    MeasCurr = readout(page, "MeasCurr", QStringLiteral("0.000"));
    CurrUnit = unitLabel(page, "CurrUnit", QStringLiteral("A"));
    MeasVolt = readout(page, "MeasVolt", QStringLiteral("0.000"));
    VoltUnit = unitLabel(page, "VoltUnit", QStringLiteral("V"));
    MeasPower = readout(page, "MeasPower", QStringLiteral("000.000"));
    WaitUnit = unitLabel(page, "WaitUnit", QStringLiteral("W"));
    operationState = new OperationStatus(page);
    operationState->setObjectName(QStringLiteral("operationState"));
    operationState->setFont(MeasReadouts::font(8, true));
    operationState->setAlignment(Qt::AlignCenter);
    operationState->setMinimumWidth(40);
    operationState->setMaximumHeight(16);
    MeasCapacity = readout(page, "MeasCapacity", QStringLiteral("000.000"));
    CapacityUnit = unitLabel(page, "CapacityUnit", QStringLiteral("Ah"));
    MeasEnergy = readout(page, "MeasEnergy", QStringLiteral("000.000"));
    EnergyUnit = unitLabel(page, "EnergyUnit", QStringLiteral("Wh"));
    ETime = new QLabel(QStringLiteral("00:00:00"), page);
    ETime->setObjectName(QStringLiteral("ETime"));
    ETime->setFont(MeasReadouts::font(8));
    ETime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    upLine = whiteLine(page, "upLine");
    downLine = whiteLine(page, "downLine");

    // The chart and table pages are created without a parent; adding them to the stacked widget
    // reparents them. The slots switch pages by widget, not by index.
    stackedWidget = new QStackedWidget(page);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    chart = new QWidget;
    chart->setObjectName(QStringLiteral("chart"));
    // The screen leaves it 258 pixels beside the soft-key column.
    chart->setMinimumWidth(256);
    plot = new Graph(chart);
    plot->setObjectName(QStringLiteral("plot"));
    plot->setFont(MeasReadouts::font(6));
    auto *chartLayout = new QVBoxLayout(chart);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(plot);
    table = new QWidget;
    table->setObjectName(QStringLiteral("table"));
    tableView = new QTableView(table);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setFont(MeasReadouts::font(8));
    tableView->setFrameShape(QFrame::NoFrame);
    tableView->verticalHeader()->setMinimumSectionSize(12);
    auto *tableLayout = new QVBoxLayout(table);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(tableView);
    stackedWidget->addWidget(chart);
    stackedWidget->addWidget(table);

    // The first row holds current, voltage, power and the operation status; the second holds
    // capacity, energy and elapsed time. Both rows use 1-pixel spacing.
    auto *firstRow = new QHBoxLayout;
    firstRow->setSpacing(1);
    for (QWidget *w : { static_cast<QWidget *>(MeasCurr),
             static_cast<QWidget *>(CurrUnit),
             static_cast<QWidget *>(MeasVolt),
             static_cast<QWidget *>(VoltUnit),
             static_cast<QWidget *>(MeasPower),
             static_cast<QWidget *>(WaitUnit),
             static_cast<QWidget *>(operationState) })
        firstRow->addWidget(w);
    horizontalLayout_2 = new QHBoxLayout;
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(1);
    for (QWidget *w : { static_cast<QWidget *>(MeasCapacity),
             static_cast<QWidget *>(CapacityUnit),
             static_cast<QWidget *>(MeasEnergy),
             static_cast<QWidget *>(EnergyUnit),
             static_cast<QWidget *>(ETime) })
        horizontalLayout_2->addWidget(w);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);
    layout->addLayout(firstRow);
    layout->addLayout(horizontalLayout_2);
    layout->addWidget(upLine);
    // A stretch of 1 gives the stacked views all spare height, so the read-out rows and the rules
    // keep their natural heights.
    layout->addWidget(stackedWidget, 1);
    layout->addWidget(downLine);
}

Chart::Chart(FuncDisplay *display,
    DataLogger *logger,
    const MeasReadouts::Bounds &bounds,
    vek::AcquireTrigger *acquire,
    QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_Chart)
    , m_display(display)
    , m_rows(new DataLoggerRows(logger, this))
    , m_bounds(bounds)
{
    ui->setupUi(this);
    setUpChart();
    // Shows the table, which is the first view the page shows.
    onTableChange();
    setUpTable();
    // The read-outs start with range 0's bounds, matching m_currRange and m_voltRange.
    // onMonitorUpdate therefore reapplies bounds only when a record brings a different range.
    MeasReadouts::setupRangeBox(
        ui->MeasCurr, MeasReadouts::bound(m_bounds.current, 0), QStringLiteral("A"));
    MeasReadouts::setupRangeBox(
        ui->MeasVolt, MeasReadouts::bound(m_bounds.voltage, 0), QStringLiteral("V"));
    MeasReadouts::setupPowerBox(ui->MeasPower);
    MeasReadouts::setupIntegralBox(ui->MeasCapacity, QStringLiteral("Ah"));
    MeasReadouts::setupIntegralBox(ui->MeasEnergy, QStringLiteral("Wh"));
    createConnections(acquire);
}

Chart::~Chart()
{
    // The filter is removed before ui is deleted, because eventFilter reads ui and the viewport is
    // destroyed only later, with this widget's children.
    ui->tableView->viewport()->removeEventFilter(this);
    delete ui;
}

// Current and voltage are drawn; power, capacity and energy are bound to hidden axes so that
// they take no room but still count for the time axis' range.
void Chart::setUpChart()
{
    Graph *graph = ui->plot;
    graph->setModel(m_rows);
    // Each curve gets its own Axis with the plot's colour and visibility. Only the current and
    // voltage axes are kept, for setChartAxisVisible.
    const struct
    {
        int column;
        Qt::GlobalColor colour;
        bool visible;
    } curves[] = {
        { DataLogger::Current, Qt::red, true },
        { DataLogger::Voltage, Qt::green, true },
        { DataLogger::Power, Qt::yellow, false },
        { DataLogger::Capacity, Qt::cyan, false },
        { DataLogger::Energy, Qt::blue, false },
    };
    for (const auto &curve : curves) {
        Plot *plot = graph->columnPlots()->plot(curve.column);
        plot->setLineColor(curve.colour);
        plot->setVisble(curve.visible);
        QSharedPointer<Axis> axis(new Axis(this));
        axis->setLineColor(curve.colour);
        axis->setVisble(curve.visible);
        if (curve.column == DataLogger::Current)
            m_currAxis = axis;
        else if (curve.column == DataLogger::Voltage)
            m_voltAxis = axis;
        graph->setPlot(plot, axis);
    }
}

void Chart::setUpTable()
{
    QTableView *view = ui->tableView;
    view->setModel(m_rows);
    const QFont headerFont = MeasReadouts::font(7);
    view->horizontalHeader()->setFont(headerFont);
    view->verticalHeader()->setFont(headerFont);
    view->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fitTableColumns();
    // Its width changes with the record numbers' column.
    view->viewport()->installEventFilter(this);
}

void Chart::fitTableColumns()
{
    // Each column as wide as its heading; where some are left beyond the table's edge, those
    // that fit before it share the rest of its width, so that the next one starts at the edge
    // rather than showing there cut through its heading.
    QHeaderView *header = ui->tableView->horizontalHeader();
    // The space available is the viewport's width, which excludes the vertical header and the
    // scroll bar.
    const int room = ui->tableView->viewport()->width();
    QVector<int> fitting;
    int used = 0;
    bool full = false;
    // Columns are walked in visual order, so fitting lists the columns left to right as shown.
    // Hidden columns take no room.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column))
            continue;
        const int need = header->sectionSizeHint(column);
        // Once one column fails to fit, full stays true. A narrower column after it is then not
        // counted as fitting, though it is still sized to its heading.
        if (!full && used + need <= room) {
            used += need;
            fitting << column;
        } else {
            full = true;
        }
        if (header->sectionSize(column) != need)
            header->resizeSection(column, need);
    }
    // Nothing is spread when every column fits, or when not even the first one does.
    if (!full || fitting.isEmpty())
        return;
    const int extra = room - used;
    for (int i = 0; i < fitting.size(); ++i) {
        // The remainder goes one pixel each to the leftmost columns. For example, 10 spare pixels
        // over 3 columns give shares of 4, 3 and 3. The shares add up to the spare pixels, so the
        // last fitting column ends exactly at the viewport's edge.
        const int share = extra / fitting.size() + (i < extra % fitting.size() ? 1 : 0);
        header->resizeSection(fitting[i], header->sectionSize(fitting[i]) + share);
    }
}

void Chart::createConnections(vek::AcquireTrigger *acquire)
{
    const std::pair<zoMeasDoubleBox *, QLabel *> units[] = {
        { ui->MeasCurr, ui->CurrUnit },
        { ui->MeasVolt, ui->VoltUnit },
        { ui->MeasPower, ui->WaitUnit },
        { ui->MeasCapacity, ui->CapacityUnit },
        { ui->MeasEnergy, ui->EnergyUnit },
    };
    for (const auto &[box, unit] : units)
        connect(box, &zoMeasDoubleBox::siPrefixChanged, unit, &QLabel::setText);
    // Without acquire, nothing is connected, and every read-out and column stays shown.
    if (acquire)
        NewestValues::follow(
            acquire, &vek::AcquireTrigger::displayItemsChanged, this, &Chart::onDisplayItemsChange);
}

void Chart::viewMeasLargeFont(bool large)
{
    // The font is copied from the current read-out so that only the point size changes. The
    // elapsed-time label follows the read-outs.
    QFont font = ui->MeasCurr->font();
    font.setPointSize(large ? 8 : 7);
    for (QWidget *w : { static_cast<QWidget *>(ui->MeasCurr),
             static_cast<QWidget *>(ui->MeasVolt),
             static_cast<QWidget *>(ui->MeasPower),
             static_cast<QWidget *>(ui->MeasCapacity),
             static_cast<QWidget *>(ui->MeasEnergy),
             static_cast<QWidget *>(ui->ETime) })
        w->setFont(font);
}

OperationStatus *Chart::opertationStatusWidget() const
{
    return ui->operationState;
}

void Chart::setChartAxisVisible(bool visible)
{
    m_currAxis->setVisble(visible);
    m_voltAxis->setVisble(visible);
    // The graph may have no time axis, so it is checked before use.
    if (Axis *x = ui->plot->xAxis())
        x->setVisble(visible);
}

QAbstractItemModel *Chart::recordModel() const
{
    return m_rows;
}

bool Chart::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the viewport matter, since fitTableColumns sizes against its width. The
    // event is still passed on, not consumed.
    if (watched == ui->tableView->viewport() && event->type() == QEvent::Resize)
        fitTableColumns();
    return QWidget::eventFilter(watched, event);
}

void Chart::onMonitorUpdate(const ioc::TRACE_DATA *meas)
{
    // A range change swaps the read-out's bounds and is rare. The last applied range is kept so
    // the bounds are not reapplied on every record.
    if (meas->currentRange != m_currRange) {
        m_currRange = meas->currentRange;
        MeasReadouts::applyRange(ui->MeasCurr, MeasReadouts::bound(m_bounds.current, m_currRange));
    }
    if (meas->voltageRange != m_voltRange) {
        m_voltRange = meas->voltageRange;
        MeasReadouts::applyRange(ui->MeasVolt, MeasReadouts::bound(m_bounds.voltage, m_voltRange));
    }
    // Values are written on every record. The pointer is not kept past this call.
    ui->MeasCurr->setValue(meas->current);
    ui->MeasVolt->setValue(meas->voltage);
    ui->MeasPower->setValue(meas->power);
    ui->MeasCapacity->setValue(meas->capacity);
    ui->MeasEnergy->setValue(meas->energy);
    ui->ETime->setText(MeasReadouts::elapsedText(meas->elapsedTime));
}

void Chart::onTableChange()
{
    ui->stackedWidget->setCurrentWidget(ui->table);
}

void Chart::onChartChange()
{
    ui->stackedWidget->setCurrentWidget(ui->chart);
}

void Chart::onDisplayItemsChange(vek::AcquireTrigger::displayItems items)
{
    const bool capacity = items.testFlag(vek::AcquireTrigger::capacity);
    const bool energy = items.testFlag(vek::AcquireTrigger::energy);
    // The table's columns are the logger's column numbers. Hiding or showing one changes which
    // columns fit, so the widths are refitted.
    ui->tableView->setColumnHidden(DataLogger::Capacity, !capacity);
    ui->tableView->setColumnHidden(DataLogger::Energy, !energy);
    fitTableColumns();
    ui->ETime->setVisible(items.testFlag(vek::AcquireTrigger::eTime));
    // Each unit label is hidden together with its read-out, so no unit is left standing alone in
    // the row.
    ui->MeasCapacity->setVisible(capacity);
    ui->CapacityUnit->setVisible(capacity);
    ui->MeasEnergy->setVisible(energy);
    ui->EnergyUnit->setVisible(energy);
}
