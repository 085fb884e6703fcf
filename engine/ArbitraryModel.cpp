/*
 * Holds the arbitrary load curve as a two-column Qt table model of voltage/current points and
 * turns it into the controller's lookup table. The point list and the last table built are guarded
 * by m_mutex, so the getters work from any thread, while every change goes through inModelThread,
 * which runs it in the model's thread and returns its result. Edits keep voltages ascending, the
 * first point at the origin and the last point at full-scale voltage, and each edit sets
 * m_modified. transmit() resamples the points over the selected ranges with adjustPointTable,
 * joins them with lineBresenham, stores the table and hands it to the writer link.
 */
#include "engine/ArbitraryModel.h"

#include "instrument/ModelInformation.h"
#include "ioc/WriterLink.h"
#include "platform/CrossThreadRequest.h"
#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"
#include "remote/ZO4882Parser.h"

#include <cmath>
#include <cstdlib>

namespace vek {

namespace {

constexpr SCPIERR_T IndexOutOfRange = ScpiError::ArbIndexOutOfRange;
constexpr SCPIERR_T VoltageOutOfRange = ScpiError::ArbVoltageOutOfRange;
constexpr SCPIERR_T CurrentOutOfRange = ScpiError::ArbCurrentOutOfRange;
constexpr SCPIERR_T DataConflict = ScpiError::ArbDataConflict;
constexpr SCPIERR_T TooFewPoints = ScpiError::ArbTooFewPoints;
constexpr SCPIERR_T TooManyPoints = ScpiError::ArbTooManyPoints;

// The controller table is sent in blocks of 32 entries; a smaller table has none.
constexpr quint32 MinTableEntries = 32;

// Points and bounds use the High ranges whatever is selected.
constexpr int HighVoltageKey = 1;
constexpr int LowVoltageKey = 0;
constexpr int HighCurrentKey = 2;
constexpr int LowCurrentKey = 0;

} // namespace

ArbitraryModel::ArbitraryModel(
    const LoadState &state, ioc::WriterLink *writer, ModelInformation *info, QObject *parent)
    : QAbstractTableModel(parent)
    , m_writer(writer)
    , m_state(state)
    , m_modelInformation(info)
{
    // Registers the point type under this name with Qt's meta-type system, so it can be used in
    // queued signal connections.
    qRegisterMetaType<ARBITRARY_DATA>("ARBITRARY_DATA");
    // Starts with three points and sets m_modified, so the first transmit(UpdateIfChanged) sends a
    // table.
    clear();
}

double ArbitraryModel::fullScaleVoltage() const
{
    return ModelInformation::rangeValue(m_modelInformation->voltageMap(), HighVoltageKey).m_max;
}

SCPIERR_T ArbitraryModel::inModelThread(const std::function<SCPIERR_T()> &fn)
{
    // The shut-down ends the wait; a call it cuts short before it began changes nothing.
    SCPIERR_T result = Error::ExecutionError;
    // fn and result are captured by reference; fn runs in this object's thread, and result is
    // returned once run has ended its wait.
    platform::CrossThreadRequest::run(
        this,
        [&fn, &result] {
            result = fn();
        },
        "arbitrary table in the model's thread",
        &zo4882::ZO4882Parser::shutdownStop());
    return result;
}

QList<ARBITRARY_DATA> ArbitraryModel::getData() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_points;
}

int ArbitraryModel::getCount() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_points.size();
}

QVector<quint32> ArbitraryModel::iocTable() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_iocTable;
}

SCPIERR_T ArbitraryModel::checkCount(int n) const
{
    // Both bounds are inclusive.
    return (n >= MinPoints && n <= MaxPoints) ? Error::None : Error::DataOutOfRange;
}

SCPIERR_T ArbitraryModel::setCount(int n, const QModelIndex &at)
{
    if (checkCount(n) != Error::None)
        return Error::DataOutOfRange;
    const int atRow = at.isValid() ? at.row() : -1;
    return inModelThread([this, n, atRow] {
        const int count = getCount();
        // New rows are copies of the row at `at`, or of the last row when `at` is invalid, so
        // voltages stay ascending. For removal, removeRows moves a range that runs past the end
        // back. Example: 5 rows to 3 with no index gives row 4 and count 2, clamped to rows 3 and
        // 4.
        const int row = atRow >= 0 ? atRow : qMax(0, count - 1);
        if (n > count)
            insertRows(row, n - count);
        else if (n < count)
            removeRows(row, count - n);
        {
            platform::OrderedLocker lock(&m_mutex);
            m_modified = true;
        }
        emit countUiChanged(n);
        return Error::None;
    });
}

// n is 1-based, so point n is row n - 1.
SCPIERR_T ArbitraryModel::getTablePoint(int n, ARBITRARY_DATA *out) const
{
    platform::OrderedLocker lock(&m_mutex);
    if (n < 1 || n > m_points.size())
        return Error::DataOutOfRange;
    *out = m_points.at(n - 1);
    return Error::None;
}

SCPIERR_T ArbitraryModel::checkTablePoint(int n, const ARBITRARY_DATA &p) const
{
    platform::OrderedLocker lock(&m_mutex);
    return checkPointLocked(n, p);
}

SCPIERR_T ArbitraryModel::checkLimits(const ARBITRARY_DATA &p) const
{
    // Voltage must lie between the Low range minimum and the High range full scale; current must
    // lie between the Low range minimum and the High range maximum.
    const double vfs = fullScaleVoltage();
    const double vmin =
        ModelInformation::rangeValue(m_modelInformation->voltageMap(), LowVoltageKey).m_min;
    const double itop =
        ModelInformation::rangeValue(m_modelInformation->currentMap(), HighCurrentKey).m_max;
    const double imin =
        ModelInformation::rangeValue(m_modelInformation->currentMap(), LowCurrentKey).m_min;
    // Negated comparisons so that NaN is refused as well.
    if (!(p.voltage <= vfs && p.voltage >= vmin))
        return VoltageOutOfRange;
    if (!(p.current <= itop && p.current >= imin))
        return CurrentOutOfRange;
    return Error::None;
}

// The caller holds m_mutex. The index is checked first, then the limits, then the point's place in
// the curve.
SCPIERR_T ArbitraryModel::checkPointLocked(int n, const ARBITRARY_DATA &p) const
{
    const int count = m_points.size();
    if (n < 1 || n > count)
        return IndexOutOfRange;
    const SCPIERR_T limits = checkLimits(p);
    if (limits != Error::None)
        return limits;
    // The first point is pinned to the origin and can never be set.
    if (n == 1)
        return DataConflict;
    // Only the current of the last point can change; its voltage has to be passed as full scale
    // unchanged.
    if (n == count && p.voltage != fullScaleVoltage())
        return DataConflict;
    // Equal neighbour voltages are allowed. Example: with voltages 0, 5, 8, 10, setting point 2 to
    // 9 fails against point 3 at 8.
    if (m_points.at(n - 2).voltage > p.voltage)
        return DataConflict;
    if (n < count && m_points.at(n).voltage < p.voltage)
        return DataConflict;
    return Error::None;
}

// n must already be validated; the views are told of both columns of the row after the lock is
// released.
void ArbitraryModel::storePoint(int n, const ARBITRARY_DATA &p)
{
    {
        platform::OrderedLocker lock(&m_mutex);
        m_points[n - 1] = p;
        m_modified = true;
    }
    emit dataChanged(index(n - 1, 0), index(n - 1, 1), {});
}

SCPIERR_T ArbitraryModel::setTablePoint(int n, const ARBITRARY_DATA &p)
{
    return inModelThread([this, n, p] {
        const SCPIERR_T err = checkTablePoint(n, p);
        if (err == Error::None)
            storePoint(n, p);
        return err;
    });
}

SCPIERR_T ArbitraryModel::setTablePointVoltage(int n, double v)
{
    // Only the voltage is replaced; the current is kept and the whole point is validated again by
    // setTablePoint. An invalid n is reported as IndexOutOfRange.
    return inModelThread([this, n, v] {
        ARBITRARY_DATA p;
        if (getTablePoint(n, &p) != Error::None)
            return IndexOutOfRange;
        p.voltage = v;
        return setTablePoint(n, p);
    });
}

SCPIERR_T ArbitraryModel::setTablePointCurrent(int n, double i)
{
    return inModelThread([this, n, i] {
        ARBITRARY_DATA p;
        if (getTablePoint(n, &p) != Error::None)
            return IndexOutOfRange;
        p.current = i;
        return setTablePoint(n, p);
    });
}

// The caller's list is modified: it receives the pinned first and last points.
SCPIERR_T ArbitraryModel::setTable(QList<ARBITRARY_DATA> &points)
{
    return inModelThread([this, &points] {
        if (points.size() < MinPoints)
            return TooFewPoints;
        if (points.size() > MaxPoints)
            return TooManyPoints;
        // Starting from 0 means a negative first voltage is refused as a conflict before the limit
        // check runs.
        double previous = 0.0;
        for (const ARBITRARY_DATA &p : points) {
            if (p.voltage < previous)
                return DataConflict;
            const SCPIERR_T limits = checkLimits(p);
            if (limits != Error::None)
                return limits;
            previous = p.voltage;
        }
        // The ends are checked as given, but the stored values are replaced: the first point by a
        // default-constructed point, the last voltage by full scale.
        points.first() = ARBITRARY_DATA();
        points.last().voltage = fullScaleVoltage();

        // A model reset, because the row count may change.
        beginResetModel();
        {
            platform::OrderedLocker lock(&m_mutex);
            m_points = points;
            m_modified = true;
        }
        endResetModel();
        emit countUiChanged(points.size());
        return Error::None;
    });
}

SCPIERR_T ArbitraryModel::clear()
{
    return inModelThread([this] {
        beginResetModel();
        {
            platform::OrderedLocker lock(&m_mutex);
            m_points = { ARBITRARY_DATA { 0.0, 0.0 },
                ARBITRARY_DATA { 1.0, 0.0 },
                ARBITRARY_DATA { fullScaleVoltage(), 0.0 } };
            m_modified = true;
        }
        endResetModel();
        emit countUiChanged(MinPoints);
        return Error::None;
    });
}

SCPIERR_T ArbitraryModel::transmit(updateTiming timing)
{
    return inModelThread([this, timing] {
        const quint32 n = m_modelInformation->arbPoints();
        QVector<quint32> table;
        {
            platform::OrderedLocker lock(&m_mutex);
            // UpdateIfChanged sends nothing when no edit happened since the last transmit.
            if (!m_modified && timing == UpdateIfChanged)
                return Error::None;
            // m_modified stays set on this error, so a later call tries again.
            if (n < MinTableEntries || !m_writer)
                return Error::SystemError;
            m_modified = false;
        }
        QVector<ARBITRARY_IOC_DATA> points;
        adjustPointTable(&points);
        // Indices that no segment covers keep the Unreached value.
        table.fill(Unreached, int(n));
        for (int k = 1; k < points.size(); ++k)
            lineBresenham(&table, points.at(k - 1), points.at(k));
        {
            platform::OrderedLocker lock(&m_mutex);
            m_iocTable = table;
        }
        m_writer->transferArbitary(table);
        return Error::None;
    });
}

// Turns each segment of the curve into table entries of index and code, clipping the curve at the
// selected current range's maximum.
void ArbitraryModel::adjustPointTable(QVector<ARBITRARY_IOC_DATA> *out) const
{
    out->clear();
    const QList<ARBITRARY_DATA> points = getData();
    const quint32 n = m_modelInformation->arbPoints();
    if (points.size() < 2 || n < 2)
        return;
    // Unlike the checks, this uses the currently selected ranges.
    const BoundValue &current =
        ModelInformation::rangeValue(m_modelInformation->currentMap(), int(m_state.currentRange()));
    const double ilim = current.m_max;
    const double vr =
        ModelInformation::rangeValue(m_modelInformation->voltageMap(), int(m_state.voltageRange()))
            .m_max;
    // Volts per table index. Example: vr 10 and n 11 give 1 V.
    const double step = vr / double(n - 1);
    const double scale = std::pow(10.0, current.m_power) * current.m_factor;

    auto append = [&](double volts, double amps) {
        ARBITRARY_IOC_DATA d;
        d.index = quint32(searchVoltageIndex(step, volts));
        const double x = amps * scale;
        // Rounds half up; negative currents give code 0.
        d.code = x >= 0.0 ? quint32(x + 0.5) : 0;
        out->append(d);
    };
    // Every table begins at index 0 with code 0. The loop appends only the end of each segment, so
    // point 0 itself is never appended.
    append(0.0, 0.0);
    for (int k = 1; k < points.size(); ++k) {
        const ARBITRARY_DATA &p0 = points.at(k - 1);
        const ARBITRARY_DATA &p1 = points.at(k);
        // s is the slope and b the intercept of the line through p0 and p1. Example: (2, 1) and
        // (4, 3) give s = 1 and b = (4 - 6) / 2 = -1.
        const double s =
            p0.voltage != p1.voltage ? (p1.current - p0.current) / (p1.voltage - p0.voltage) : 0.0;
        const double b = ((p0.current + p1.current) - s * (p0.voltage + p1.voltage)) / 2.0;
        auto crossing = [&](const ARBITRARY_DATA &p) {
            // The voltage where the line reaches ilim. With the example line and ilim 2, this is
            // (2 + 1) / 1 = 3.
            append(s != 0.0 ? (ilim - b) / s : p.voltage, ilim);
        };
        auto plain = [&](const ARBITRARY_DATA &p) {
            // Beyond the voltage range, the current is taken where the line crosses vr.
            append(p.voltage, (p.voltage > vr && s != 0.0) ? b + s * vr : p.current);
        };
        const bool above0 = p0.current > ilim;
        const bool above1 = p1.current > ilim;
        // Both points within the limit append the end point. A rise across the limit appends only
        // the crossing. A fall back below appends the crossing, then the end point. Both above
        // append nothing, so the next line starts from the last entry appended.
        if (!above0 && !above1) {
            plain(p1);
        } else if (!above0) {
            crossing(p1);
        } else if (!above1) {
            crossing(p0);
            plain(p1);
        }
    }
}

// Binary search with halving steps for the index nearest to v, clamped to 0 .. n - 1. Example:
// step 1, v 3.2, n 11: i goes 5, 3, 4, then 3.2 < 3.5 gives 3.
int ArbitraryModel::searchVoltageIndex(double step, double v) const
{
    const int n = int(m_modelInformation->arbPoints());
    int i = n / 2;
    for (int d = i / 2; d > 0; d /= 2) {
        if ((i - 0.5) * step > v)
            i -= d;
        else
            i += d;
    }
    if (v < (i - 0.5) * step)
        --i;
    return qBound(0, i, qMax(0, n - 1));
}

// Draws the integer line between two entries. The upper 16 bits of each code are y, and y << 16 is
// written at every x passed.
void ArbitraryModel::lineBresenham(
    QVector<quint32> *table, ARBITRARY_IOC_DATA from, ARBITRARY_IOC_DATA to) const
{
    const int last = table->size() - 1;
    const int x0 = int(from.index), x1 = int(to.index);
    const int y0 = int(from.code >> 16), y1 = int(to.code >> 16);
    // A segment with an end past the table is skipped entirely.
    if (x0 > last || x1 > last)
        return;
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx - dy;
    int x = x0, y = y0;
    // Where the line is steep, several y values fall on one x and the last one written stays.
    while (x != x1 || y != y1) {
        (*table)[x] = quint32(y) << 16;
        const int e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
    (*table)[x1] = quint32(y1) << 16;
}

int ArbitraryModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no row has children.
    return parent.isValid() ? 0 : getCount();
}

int ArbitraryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ArbitraryModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    ARBITRARY_DATA p;
    if (!index.isValid() || getTablePoint(index.row() + 1, &p) != Error::None)
        return {};
    if (index.column() == 0) {
        // Voltages are shown with the High voltage range's decimals; a negative count is treated
        // as 0.
        const int decimals =
            ModelInformation::rangeValue(m_modelInformation->voltageMap(), HighVoltageKey)
                .m_decimals;
        return QString("%1").arg(p.voltage, 0, 'f', qMax(0, decimals));
    }
    if (index.column() == 1) {
        const int decimals =
            ModelInformation::rangeValue(m_modelInformation->currentMap(), HighCurrentKey)
                .m_decimals;
        return QString("%1").arg(p.current, 0, 'f', qMax(0, decimals));
    }
    return {};
}

QVariant ArbitraryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Row headers are the 1-based point numbers.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section == 0)
        return tr("Voltage");
    if (section == 1)
        return tr("Current");
    return {};
}

Qt::ItemFlags ArbitraryModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QAbstractTableModel::flags(index);
    const int last = getCount() - 1;
    // The pinned cells are read-only: the whole first row and the last row's voltage.
    if (index.row() == 0 || (index.row() == last && index.column() == 0))
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

bool ArbitraryModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The edit goes through the same checks as the remote commands.
    if (role != Qt::EditRole || !index.isValid() || index.row() >= getCount() || index.column() < 0
        || index.column() > 1)
        return false;
    bool ok = false;
    const double v = value.toDouble(&ok);
    SCPIERR_T err = Error::DataOutOfRange;
    if (ok) {
        err = index.column() == 0 ? setTablePointVoltage(index.row() + 1, v)
                                  : setTablePointCurrent(index.row() + 1, v);
    }
    // A refused value is reported through errorOfEdit, yet true is still returned.
    if (err != Error::None)
        emit errorOfEdit(err);
    // The table is sent after every edit, but only when something has changed.
    transmit(UpdateIfChanged);
    return true;
}

bool ArbitraryModel::insertRows(int row, int count, const QModelIndex &parent)
{
    // row must be an existing row, because it is the one copied.
    if (parent.isValid() || count < 1 || row < 0 || row >= getCount())
        return false;
    beginInsertRows(parent, row, row + count - 1);
    {
        platform::OrderedLocker lock(&m_mutex);
        const ARBITRARY_DATA copy = m_points.at(row);
        // Each copy is inserted before the original row, so the copied row's values fill rows row
        // .. row + count.
        for (int k = 0; k < count; ++k)
            m_points.insert(row, copy);
    }
    endInsertRows();
    return true;
}

void ArbitraryModel::pinEndsLocked()
{
    if (m_points.isEmpty())
        return;
    m_points.first() = ARBITRARY_DATA();
    m_points.last().voltage = fullScaleVoltage();
}

bool ArbitraryModel::removeRows(int row, int count, const QModelIndex &parent)
{
    const int total = getCount();
    // row may equal total; the next step moves it back.
    if (parent.isValid() || count < 1 || count > total || row < 0 || row > total)
        return false;
    // Example: total 5, row 4, count 2 gives row 3.
    if (row + count - 1 > total - 1)
        row = total - count;
    beginRemoveRows(parent, row, row + count - 1);
    {
        platform::OrderedLocker lock(&m_mutex);
        for (int k = 0; k < count; ++k) {
            m_points.removeAt(row);
            // The ends are pinned again after each removal, so removing the first or last row
            // gives pinned new ends.
            pinEndsLocked();
        }
    }
    endRemoveRows();
    // The pinned neighbours may have changed.
    if (total - count > 0)
        emit dataChanged(index(0, 0), index(total - count - 1, 1), {});
    return true;
}

} // namespace vek
