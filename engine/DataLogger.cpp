#include "engine/DataLogger.h"

#include "platform/AtomicFile.h"
#include "platform/CrossThreadRequest.h"
#include "platform/OrderedMutex.h"
#include "platform/ThreadConfinement.h"
#include "remote/StatusRegisters.h"
#include "remote/ZO4882Parser.h"

#include <QAbstractEventDispatcher>
#include <QLocale>
#include <QTextStream>
#include <QThread>
#include <QTimerEvent>
#include <QVarLengthArray>

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

// STATus:OPERation condition: records are waiting in the logger.
constexpr short OperDataAvailable = 2048;

// Format code -> the record's value.
constexpr double ioc::TRACE_DATA::*FormatMembers[] = { &ioc::TRACE_DATA::current,
    &ioc::TRACE_DATA::voltage,
    &ioc::TRACE_DATA::power,
    &ioc::TRACE_DATA::elapsedTime,
    &ioc::TRACE_DATA::capacity,
    &ioc::TRACE_DATA::energy };
// Format code -> the stored column of the same value.
constexpr RecordColumns::Value FormatColumns[] = { RecordColumns::Current,
    RecordColumns::Voltage,
    RecordColumns::Power,
    RecordColumns::ElapsedTime,
    RecordColumns::Capacity,
    RecordColumns::Energy };

bool isFormatCode(int code)
{
    return code >= 0 && code < int(std::size(FormatMembers));
}

} // namespace

// Table column -> value; the CSV file has the same order.
double DataLogger::columnValue(const ioc::TRACE_DATA &r, int column)
{
    switch (column) {
    case ETime:
        return r.elapsedTime;
    case Current:
        return r.current;
    case Voltage:
        return r.voltage;
    case Power:
        return r.power;
    case Capacity:
        return r.capacity;
    default:
        return r.energy;
    }
}

struct DataLogger::Calls
{
    // Guards logger and dropAsked; a leaf.
    platform::OrderedMutex mutex { platform::LockRank::Leaf, "record logger call mutex" };
    // Set once by closeCalls(): it ends the calls' waits (platform::CrossThreadRequest).
    std::atomic<bool> closed { false };
    DataLogger *logger = nullptr; // cleared by the destructor
    // A delayed drop is asked for and has not yet read which records are claimed.
    bool dropAsked = false;
};

DataLogger::DataLogger(QObject *parent)
    : QAbstractTableModel(parent)
    , m_calls(std::make_shared<Calls>())
{
    m_calls->logger = this;
    qRegisterMetaType<QVector<ioc::TRACE_DATA>>("QVector<ioc::TRACE_DATA>");
    clear();
    m_format = { 0, 1, 2 };
}

DataLogger::~DataLogger()
{
    closeCalls();
    platform::OrderedLocker lock(&m_calls->mutex);
    m_calls->logger = nullptr;
}

// --- Table model ---

int DataLogger::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    platform::OrderedLocker lock(&m_mutex);
    return m_announced;
}

int DataLogger::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

QVariant DataLogger::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() < 0 || index.column() >= ColumnCount)
        return QVariant();
    // The size hint is left to the views: a view takes only a size for it.
    if (role != Qt::DisplayRole)
        return QVariant();
    platform::OrderedLocker lock(&m_mutex);
    if (index.row() < 0 || index.row() >= m_announced)
        return QVariant();
    return columnValue(m_records.at(size_t(index.row())), index.column());
}

bool DataLogger::setData(const QModelIndex &, const QVariant &, int)
{
    return false;
}

QVariant DataLogger::headerData(int section, Qt::Orientation orientation, int role) const
{
    return header(section, orientation, role);
}

QVariant DataLogger::header(int section, Qt::Orientation orientation, int role)
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case ETime:
        return tr("ETime[s]");
    case Current:
        return tr("Current[A]");
    case Voltage:
        return tr("Voltage[V]");
    case Power:
        return tr("Power[W]");
    case Capacity:
        return tr("Capacity[Ah]");
    case Energy:
        return tr("Energy[Wh]");
    default:
        return QVariant();
    }
}

Qt::ItemFlags DataLogger::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QAbstractTableModel::flags(index);
    return QAbstractTableModel::flags(index) | Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// --- Buffer ---

vek::SCPIERR_T DataLogger::setBufSize(int n)
{
    if (n < MinBufSize || n > MaxBufSize)
        return vek::Error::DataOutOfRange;
    if ((n & (n - 1)) != 0)
        return IllegalBufferSize;
    // No record moves: the next appends drop the oldest until the buffer fits.
    platform::OrderedLocker lock(&m_mutex);
    m_bufSize = n;
    return vek::Error::None;
}

int DataLogger::getBufSize() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_bufSize;
}

void DataLogger::clear()
{
    runInOwnThread([this] {
        clearRecords();
    });
}

bool DataLogger::isEmpty() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_records.size() == m_claimed;
}

int DataLogger::getNumOfData() const
{
    platform::OrderedLocker lock(&m_mutex);
    return int(m_records.size() - m_claimed);
}

vek::SCPIERR_T DataLogger::setFormat(const DlFormatItems &format)
{
    if (format.isEmpty())
        return vek::Error::IllegalParameter;
    platform::OrderedLocker lock(&m_mutex);
    m_format = format;
    return vek::Error::None;
}

DlFormatItems DataLogger::getFormat() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_format;
}

void DataLogger::append(const ioc::TRACE_DATA &record)
{
    runInOwnThread([this, record] {
        appendRecord(record, false);
    });
}

void DataLogger::appendWithRow(const ioc::TRACE_DATA &record, int)
{
    runInOwnThread([this, record] {
        appendRecord(record, true);
    });
}

void DataLogger::appendRow(int n)
{
    runInOwnThread([this, n] {
        announce(n);
    });
}

std::optional<ioc::TRACE_DATA> DataLogger::last() const
{
    platform::OrderedLocker lock(&m_mutex);
    if (m_records.size() == m_claimed)
        return std::nullopt;
    return m_records.at(m_records.size() - 1);
}

QVector<double> DataLogger::getLastWithFormat() const
{
    QVector<double> values;
    platform::OrderedLocker lock(&m_mutex);
    if (m_records.size() > m_claimed)
        appendFormatted(values, m_records.at(m_records.size() - 1), m_format);
    return values;
}

QVector<double> DataLogger::withFormat(const ioc::TRACE_DATA &record) const
{
    QVector<double> values;
    platform::OrderedLocker lock(&m_mutex);
    appendFormatted(values, record, m_format);
    return values;
}

QVector<QVector<double>> DataLogger::dequeFirstWithFormat(unsigned n)
{
    QVector<double> values;
    int items = 0;
    runInOwnThread([this, n, &values, &items] {
        size_t count = 0;
        values = claim(n, &items, &count);
        dropClaimed(count);
    });
    QVector<QVector<double>> records;
    if (items > 0) {
        records.reserve(values.size() / items);
        for (int i = 0; i < values.size(); i += items)
            records << values.mid(i, items);
    }
    return records;
}

QVector<double> DataLogger::dequeFirstValues(unsigned n)
{
    int items = 0;
    size_t count = 0;
    QVector<double> values = claim(n, &items, &count);
    if (count == 0)
        return values;
    if (QThread::currentThread() == thread()) {
        dropClaimed(count);
        return values;
    }
    QAbstractEventDispatcher *own = QAbstractEventDispatcher::instance();
    if (!own || QThread::currentThread()->loopLevel() == 0) {
        postDrop(m_calls, count);
        return values;
    }
    // A drop that is asked for and not yet made takes these records too (it reads which are
    // claimed only once it runs).
    const std::shared_ptr<Calls> calls = m_calls;
    {
        platform::OrderedLocker lock(&calls->mutex);
        if (calls->dropAsked)
            return values;
    }
    // Waking the logger's thread costs the caller (the parser, about to answer) more than
    // the copy did: it asks for the drop when its loop is about to wait again, after it has
    // answered (an event posted to itself would cost it a wake-up of its own).
    const auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(own, &QAbstractEventDispatcher::aboutToBlock, [calls, once] {
        QObject::disconnect(*once);
        postDelayedDrop(calls);
    });
    return values;
}

void DataLogger::postDelayedDrop(const std::shared_ptr<Calls> &calls)
{
    platform::OrderedLocker lock(&calls->mutex);
    DataLogger *logger = calls->logger;
    if (!logger || calls->dropAsked)
        return;
    calls->dropAsked = true;
    QMetaObject::invokeMethod(
        logger,
        [logger] {
            if (!logger->m_dropTimer.isActive())
                logger->m_dropTimer.start(DropDelay, logger);
        },
        Qt::QueuedConnection);
}

void DataLogger::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_dropTimer.timerId()) {
        QAbstractTableModel::timerEvent(event);
        return;
    }
    m_dropTimer.stop();
    {
        platform::OrderedLocker lock(&m_calls->mutex);
        m_calls->dropAsked = false;
    }
    // Every record claimed until now, also those claimed after the drop was asked for.
    dropClaimed(std::numeric_limits<size_t>::max());
}

void DataLogger::postDrop(const std::shared_ptr<Calls> &calls, size_t count)
{
    // Under the mutex the logger is alive; the drop is discarded unrun if it goes first, and
    // the claimed records go with it.
    platform::OrderedLocker lock(&calls->mutex);
    DataLogger *logger = calls->logger;
    if (!logger)
        return;
    QMetaObject::invokeMethod(
        logger,
        [logger, count] {
            logger->dropClaimed(count);
        },
        Qt::QueuedConnection);
}

bool DataLogger::save(const QString &path) const
{
    QVector<ioc::TRACE_DATA> records;
    {
        platform::OrderedLocker lock(&m_mutex);
        records.reserve(int(m_records.size() - m_claimed));
        for (size_t i = m_claimed; i < m_records.size(); ++i)
            records << m_records.at(i);
    }
    // The file appears under its name only once it is complete; a failed write (a full or
    // removed medium) removes the temporary file and leaves an existing file as it was.
    QByteArray text;
    QTextStream out(&text, QIODevice::WriteOnly);
    out.setLocale(QLocale::c());
    out.setRealNumberNotation(QTextStream::FixedNotation);
    out.setRealNumberPrecision(6);
    out << "ETime[s], Current[A], Voltage[V], Power[W], Capacity[Ah], Energy[Wh]\n";
    for (const ioc::TRACE_DATA &r : records) {
        for (int c = 0; c < ColumnCount; ++c)
            out << (c ? ", " : "") << columnValue(r, c);
        out << '\n';
    }
    out.flush();
    return out.status() == QTextStream::Ok && platform::AtomicFile::write(path, text) == 0;
}

QVector<ioc::TRACE_DATA> DataLogger::rowsSnapshot(quint64 *change) const
{
    platform::OrderedLocker lock(&m_mutex);
    *change = m_change;
    QVector<ioc::TRACE_DATA> rows;
    rows.reserve(m_announced);
    for (int i = 0; i < m_announced; ++i)
        rows << m_records.at(size_t(i));
    return rows;
}

void DataLogger::closeCalls()
{
    m_calls->closed = true;
    platform::CrossThreadRequest::wake();
}

void DataLogger::appendFormatted(
    QVector<double> &values, const ioc::TRACE_DATA &record, const DlFormatItems &format)
{
    for (int code : format) {
        if (isFormatCode(code))
            values << record.*FormatMembers[code];
    }
}

// --- In the logger's thread ---

bool DataLogger::runInOwnThread(const std::function<void()> &work)
{
    if (QThread::currentThread() != thread() && m_calls->closed)
        return false;
    // Work once begun is waited for even after closeCalls(): it may write to the caller's
    // result, and it ends without waiting for anything. The wait shares the closed flag, so a
    // caller woken by closeCalls() still finds it while the logger goes. The parsers' shut-down
    // ends the wait of a parser's call; the panel's calls wait for the logger's thread.
    return platform::CrossThreadRequest::run(this,
        work,
        "logger call in the logger's thread",
        &zo4882::ZO4882Parser::shutdownStop(),
        std::shared_ptr<const std::atomic<bool>>(m_calls, &m_calls->closed));
}

void DataLogger::appendRecord(const ioc::TRACE_DATA &record, bool announceAll)
{
    platform::assertOwnThread(this);
    bool full = false;
    {
        platform::OrderedLocker lock(&m_mutex);
        full = !m_records.empty() && int(m_records.size()) >= m_bufSize;
    }
    if (full)
        dropOldest(1);

    int first = 0;
    int last = 0;
    {
        platform::OrderedLocker lock(&m_mutex);
        if (!announceAll) {
            m_records.pushBack(record);
            return;
        }
        first = m_announced;
        last = int(m_records.size()); // the held records and this one
    }
    beginInsertRows(QModelIndex(), first, last);
    QVector<ioc::TRACE_DATA> added;
    quint64 change = 0;
    {
        platform::OrderedLocker lock(&m_mutex);
        m_records.pushBack(record);
        added.reserve(last - first + 1);
        for (int i = first; i <= last; ++i)
            added << m_records.at(size_t(i));
        m_announced = int(m_records.size());
        change = ++m_change;
    }
    endInsertRows();
    emit rowsAppended(change, added);
}

void DataLogger::announce(int n)
{
    platform::assertOwnThread(this);
    int first = 0;
    int count = 0;
    {
        platform::OrderedLocker lock(&m_mutex);
        first = m_announced;
        count = std::min(n, int(m_records.size()) - m_announced);
    }
    if (count <= 0)
        return;
    beginInsertRows(QModelIndex(), first, first + count - 1);
    QVector<ioc::TRACE_DATA> added;
    quint64 change = 0;
    {
        platform::OrderedLocker lock(&m_mutex);
        added.reserve(count);
        for (int i = first; i < first + count; ++i)
            added << m_records.at(size_t(i));
        m_announced += count;
        change = ++m_change;
    }
    endInsertRows();
    emit rowsAppended(change, added);
}

void DataLogger::clearRecords()
{
    platform::assertOwnThread(this);
    beginResetModel();
    quint64 change = 0;
    {
        platform::OrderedLocker lock(&m_mutex);
        m_records.clear();
        m_announced = 0;
        m_claimed = 0;
        change = ++m_change;
    }
    endResetModel();
    emit rowsCleared(change);
}

QVector<double> DataLogger::claim(unsigned n, int *items, size_t *count)
{
    QVector<double> values;
    bool remain = false;
    {
        platform::OrderedLocker lock(&m_mutex);
        *count = std::min<size_t>(n, m_records.size() - m_claimed);
        QVarLengthArray<RecordColumns::Value, 8> columns;
        for (int code : qAsConst(m_format)) {
            if (isFormatCode(code))
                columns << FormatColumns[code];
        }
        *items = columns.size();
        values.resize(int(*count) * columns.size());
        // Column by column, each read in order; the values interleave record by record.
        for (int c = 0; c < columns.size(); ++c)
            m_records.copy(columns[c], m_claimed, *count, values.data() + c, size_t(*items));
        m_claimed += *count;
        remain = m_records.size() > m_claimed;
    }
    zo4882::s_statOper.setCondition(OperDataAvailable, remain ? 1 : 0);
    return values;
}

void DataLogger::dropClaimed(size_t n)
{
    platform::assertOwnThread(this);
    int k = 0;
    {
        platform::OrderedLocker lock(&m_mutex);
        k = int(std::min(n, m_claimed));
    }
    dropOldest(k);
}

// The announced ones among the n oldest records leave the model as rows 0 .. k-1.
void DataLogger::dropOldest(int n)
{
    platform::assertOwnThread(this);
    int rows = 0;
    {
        platform::OrderedLocker lock(&m_mutex);
        n = std::min(n, int(m_records.size()));
        rows = std::min(n, m_announced);
    }
    if (n <= 0)
        return;
    if (rows > 0)
        beginRemoveRows(QModelIndex(), 0, rows - 1);
    quint64 change = 0;
    {
        platform::OrderedLocker lock(&m_mutex);
        m_records.popFront(size_t(n));
        m_announced -= rows;
        m_claimed -= std::min(size_t(n), m_claimed);
        if (rows > 0)
            change = ++m_change;
    }
    if (rows > 0) {
        endRemoveRows();
        emit rowsDropped(change, rows);
    }
}
