/*
 * Presents the steps of an ioc::AvlTree program as a table model, one row per step number, and
 * keeps the program-wide protection levels, trip actions, loop count and last-step settings
 * alongside them. Reads take the engine mutex, and changes to steps take StepLocker, which locks
 * the engine mutex and then the step tree mutex; changeStep emits dataChanged only after both are
 * released. setProgramObject must supply a tree before any step can be read or changed, and it
 * copies the function mode and ranges that choose every BoundValue used to turn real values into
 * register words. The step setters that take no row act on a cursor step chosen by setRow, setData
 * or the loaders. Programs and last-step settings are saved to and loaded from big-endian
 * QDataStream files, and the older 76-byte step format can still be read.
 */
#include "engine/ProgramStepsModel.h"

#include "engine/EngineLock.h"
#include "engine/Source.h"
#include "instrument/ModelInformation.h"
#include "ioc/AvlTree.h"
#include "platform/AtomicFile.h"
#include "platform/BoardPath.h"
#include "platform/ThreadConfinement.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QMap>

#include <cmath>
#include <limits>

// These are both the tags written at the front of each file and the base names of the files; a
// file that is read is accepted when its tag contains the expected one.
const QString progFile = QStringLiteral("program");
const QString lastStepFile = QStringLiteral("laststep");

namespace {

using ioc::ProgramStep;
using vek::EngineLocker;
using vek::engineMutex;
using Mode = KeywordBridge_CcCrCvCpArb;

// Keys of the widest entries of the protection maps (high current, high voltage, both high).
constexpr int WidestCurrentKey = 2;
constexpr int WidestPowerKey = 5;
constexpr int WidestVoltageKey = 1;

// Bits of a step's operate word that protectionGroups reads to see whether step 0 already carries
// the OC and OP trip actions and the UVP state.
constexpr quint32 OcTripBit = 0x100000;
constexpr quint32 OpTripBit = 0x200000;
constexpr quint32 UvpBit = 0x400000;
constexpr quint32 AddCvBit = 0x800000;

// One step of a program file of the present format, as stored.
struct Record1001
{
    qint64 time = 0; // us
    qint32 operate = 0;
    double level = 0.0; // the mode's unit
    double slew = 0.0; // A/us
};

// File layout sizes in bytes.
constexpr int Record1001Bytes = 28;
// Matches operator>> below: 8 bytes of time, 4 of operate, four 4-byte words, 11 skipped 4-byte
// words and 4 of loop make 76; a present record is 8 + 4 + 8 + 8 = 28.
constexpr int Record1000Bytes = 76;
constexpr int Discarded1000Words = 11;
// These are the four zero doubles, three false bools and zero int64 that laststepFileData writes;
// QDataStream stores each bool as one byte.
constexpr int LaststepSkippedBytes = 4 * 8 + 3 + 8; // four doubles, three bools, one int64
// More than the largest valid file of either version, so that a surplus still shows.
constexpr qint64 ReadLimit = 1 << 20;

ProgramStepsModel::ErrorSink s_errorSink; // set once at start-up, before threads

// Does nothing while no sink is set, so an error reported before setErrorSink is dropped.
void report(int code, const QString &detail)
{
    if (s_errorSink)
        s_errorSink(code, detail);
}

// Example: directory /d and tag program give /d/program.data.
QString filePath(const QString &directory, const QString &tag)
{
    return directory + QLatin1Char('/') + tag + QStringLiteral(".data");
}

// Up to ReadLimit bytes of a board file; false when it cannot be opened.
bool readFile(const QString &boardPath, QByteArray *bytes)
{
    // The path is mapped through platform::BoardPath before it is opened. Capping the read at
    // ReadLimit still leaves enough bytes for wholeRecords to see a surplus beyond MaxSteps.
    QFile file(platform::BoardPath::map(boardPath));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.read(qBound(qint64(0), file.size(), ReadLimit));
    return true;
}

// Writers and readers both call this before the first field, so files use one fixed encoding and
// the record sizes above hold.
void prepare(QDataStream &stream)
{
    stream.setVersion(QDataStream::Qt_5_4);
    stream.setByteOrder(QDataStream::BigEndian);
}

// x in counts of bound: rounded half away from zero and clamped to its limits. False for a
// value that is not finite.
bool clampedCounts(const BoundValue &bound, double x, qint32 *counts)
{
    // Any non-zero result from toCounts counts as failure.
    return bound.toCounts(x, counts, true) == 0;
}

quint32 registerWord(const BoundValue &bound, qint32 counts)
{
    // Counts are clamped to this bound's own limits before conversion, so counts held for a wider
    // bound still give a word of this bound.
    return quint32(bound.toRegister(qBound(bound.m_minCount, counts, bound.m_maxCount)));
}

// Real value to counts of bound without clamping to its limits, only to 32 bits. False for a
// value that is not finite.
bool realToCounts(const BoundValue &bound, double x, qint32 *counts)
{
    // The scaled value is bounded to the qint32 range before the cast, so a very large value
    // saturates instead of overflowing the conversion.
    if (!std::isfinite(x))
        return false;
    const double scaled = std::round(x * BoundValue::exactPow10(bound.m_power));
    constexpr double low = std::numeric_limits<qint32>::min();
    constexpr double high = std::numeric_limits<qint32>::max();
    *counts = qint32(qBound(low, scaled, high));
    return true;
}

// A raw word within the register values of bound's limits.
quint32 clampWord(const BoundValue &bound, quint32 word)
{
    // Both limits go through registerWord, so the result lies between the words of the minimum and
    // the maximum counts.
    const quint32 low = registerWord(bound, bound.m_minCount);
    const quint32 high = registerWord(bound, bound.m_maxCount);
    return qBound(low, word, high);
}

// The number of whole records of recordBytes in available bytes, at most MaxSteps; *problem
// says what is wrong with the rest.
int wholeRecords(qint64 available, int recordBytes, QString *problem)
{
    // Example with 28-byte records: 90 bytes give 3 records plus the cut-short note for the 6
    // bytes left over. Beyond MaxSteps records the surplus note is set instead and the remainder
    // is not checked.
    const qint64 count = available / recordBytes;
    if (count > ProgramStepsModel::MaxSteps) {
        *problem = QStringLiteral("more than %1 steps; the first %1 were loaded")
                       .arg(ProgramStepsModel::MaxSteps);
        return ProgramStepsModel::MaxSteps;
    }
    if (available % recordBytes != 0)
        *problem = QStringLiteral("the last step is cut short and was dropped");
    return int(count);
}

QString damagedStep(int row)
{
    return QStringLiteral("step %1 is damaged; it and the steps after it were dropped")
        .arg(row + 1);
}

// count records; reading stops before the first damaged one, which *problem names.
QVector<Record1001> readRecords1001(QDataStream &in, int count, QString *problem)
{
    QVector<Record1001> records;
    records.reserve(count);
    // Reading stops at the first record with a negative time or a level or slew that is not
    // finite; the records before it are kept.
    for (int i = 0; i < count; ++i) {
        Record1001 r;
        in >> r.time >> r.operate >> r.level >> r.slew;
        if (r.time < 0 || !std::isfinite(r.level) || !std::isfinite(r.slew)) {
            *problem = damagedStep(i);
            break;
        }
        records.append(r);
    }
    return records;
}

QString formatted(const BoundValue &bound, double value)
{
    // A zero prefix factor counts as 1. Example: factor 0.001, value 0.0125, 1 decimal and prefix
    // m give "12.5m".
    const double factor = bound.m_prefixFactor != 0.0 ? bound.m_prefixFactor : 1.0;
    return QString::number(value / factor, 'f', qMax(bound.m_decimals, 0)) + bound.m_siPrefix;
}

// Holds the engine mutex and, inside it, the program step mutex: the steps of
// a tree handed to the writer change only under both.
class StepLocker
{
public:
    // Members are built in declaration order and destroyed in reverse order, so the engine mutex
    // is always taken first and released last.
    StepLocker()
        : m_engine(&engineMutex())
        , m_steps(&ioc::ProgramStep::treeMutex())
    { }

private:
    EngineLocker m_engine;
    platform::OrderedLocker m_steps;
};

} // namespace

// Reads one 76-byte record of the old format. The step is changed only when the whole record was
// read and its time and loop are valid; otherwise the stream is marked corrupt and the step keeps
// its values. Words are cast to unsigned as stored, and clampRawWords bounds them afterwards.
QDataStream &operator>>(QDataStream &in, ioc::ProgramStep *step)
{
    qint64 time = 0;
    qint32 operate = 0;
    qint32 dc = 0;
    qint32 slew = 0;
    qint32 cvLimit = 0;
    qint32 cp = 0;
    qint32 loop = 0;
    in >> time >> operate >> dc >> slew >> cvLimit >> cp;
    in.skipRawData(Discarded1000Words * 4);
    in >> loop;
    if (in.status() != QDataStream::Ok)
        return in;
    if (time < 0 || loop < 0 || loop > ProgramStepsModel::MaxLoop) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    step->setTime(quint64(time));
    step->setOperate(quint32(operate));
    step->setDc(quint32(dc));
    step->setSlewRate(quint32(slew));
    step->setCvLimit(quint32(cvLimit));
    step->setCp(quint32(cp));
    step->setLoop(quint32(loop));
    return in;
}

// This takes no lock, so it belongs before other threads can report, as the note on s_errorSink
// says.
void ProgramStepsModel::setErrorSink(ErrorSink sink)
{
    s_errorSink = std::move(sink);
}

ProgramStepsModel::ProgramStepsModel(
    const vek::LoadState &state, const ModelInformation *info, QObject *parent)
    : QAbstractTableModel(parent)
    , m_state(state)
    , m_info(info)
{ }

ProgramStepsModel::~ProgramStepsModel()
{
    disconnect(m_treeConnection);
}

// --- Bound values ---

const BoundValue *ProgramStepsModel::levelBound() const
{
    // The result may be null; callers then read levels as 0 and refuse to store them.
    return m_info->levelBound(m_mode, m_currentRange, m_voltageRange, m_powerRange);
}

const BoundValue &ProgramStepsModel::slewRateBound() const
{
    return ModelInformation::rangeValue(m_info->slewRateMap(), m_currentRange);
}

const BoundValue &ProgramStepsModel::presentBound(Level level) const
{
    // Levels[level] names both the ModelInformation map and the range member; the map's entry for
    // the present range is returned.
    const LevelField &field = Levels[level];
    return ModelInformation::rangeValue((m_info->*field.map)(), this->*field.range);
}

// --- Table model ---

int ProgramStepsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    EngineLocker lock(&engineMutex());
    return m_rowCount;
}

int ProgramStepsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProgramStepsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= ColumnCount)
        return QVariant();
    EngineLocker lock(&engineMutex());
    // Views read any row at any time: the cursor of the step setters is left where it is.
    const ProgramStep *step = stepAt(index.row());
    if (!step)
        return QVariant();
    const int column = index.column();

    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        // Cells past the dwell column have no display or edit value; the Load and trigger columns
        // are read through OperateRole.
        if (column > DwellColumn)
            return QVariant();
        const StepField &field = StepFields[column];
        // Display uses the field's text when it has one, while editing always gets the number;
        // dwell has no text and shows its number.
        if (role == Qt::DisplayRole && field.text)
            return (this->*field.text)(step);
        return (this->*field.value)(step);
    }
    // OperateRole gives the raw operate word for the Load column and every column after it.
    if (role != OperateRole || column < LoadColumn)
        return QVariant();
    return uint(step->operate());
}

bool ProgramStepsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    platform::assertOwnThread(this);
    if (!index.isValid() || index.column() >= ColumnCount || role != Qt::EditRole)
        return false;
    const int row = index.row();
    {
        EngineLocker lock(&engineMutex());
        m_currentStep = stepAt(row);
        if (!m_currentStep)
            return false;
    }
    const int column = index.column();
    if (column > LoadColumn)
        return true;
    if (column == LoadColumn) {
        setOutputAt(row, value.toBool());
        return true;
    }
    bool ok = false;
    // A value that does not convert to a number is refused; the level, slew-rate and dwell columns
    // are written through StepFields.
    const double number = value.toDouble(&ok);
    if (!ok)
        return false;
    setStepValueAt(row, Column(column), number);
    return true;
}

QVariant ProgramStepsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // In column order.
    static const char *const titles[ColumnCount] = {
        QT_TR_NOOP("Level"),
        QT_TR_NOOP("SR[A/μs]"),
        QT_TR_NOOP("Dwell[s]"),
        QT_TR_NOOP("Load"),
        QT_TR_NOOP("Wait(pre)"),
        QT_TR_NOOP("(post)"),
        QT_TR_NOOP("Generate"),
        QT_TR_NOOP("→"),
    };
    // Rows are numbered from 1 in the vertical header.
    if (orientation == Qt::Horizontal && section >= 0 && section < ColumnCount)
        return tr(titles[section]);
    return section + 1;
}

bool ProgramStepsModel::setHeaderData(int, Qt::Orientation, const QVariant &, int)
{
    return false;
}

Qt::ItemFlags ProgramStepsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return flags;
    flags |= Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Only level, slew rate and dwell are edited in place; the Load and trigger columns change
    // through their own setters.
    if (index.column() <= DwellColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool ProgramStepsModel::insertRows(int row, int count, const QModelIndex &parent)
{
    platform::assertOwnThread(this);
    // insertSteps returns 0 on success and an error code otherwise.
    return !parent.isValid() && insertSteps(row, count) == 0;
}

bool ProgramStepsModel::removeRows(int row, int count, const QModelIndex &parent)
{
    platform::assertOwnThread(this);
    return !parent.isValid() && removeSteps(row, count);
}

ProgramStepsModel::SCPIERR_T ProgramStepsModel::insertSteps(int row, int count)
{
    platform::assertOwnThread(this);
    // A negative row inserts at 0.
    const int first = qMax(row, 0);
    QVector<ProgramStep *> steps;
    {
        EngineLocker lock(&engineMutex());
        // row must be below m_rowCount. Writing the limit as count > MaxSteps - m_rowCount keeps
        // the sum from overflowing. With an empty tree only a negative row passes, because -1 >= 0
        // is false.
        if (!m_tree || count < 1 || row >= m_rowCount || count > MaxSteps - m_rowCount)
            return vek::Error::DataOutOfRange;
        // All steps are allocated under the lock but before beginInsertRows, so if allocation
        // fails the views are never told of rows.
        if (!m_tree->isValid() || !allocateSteps(first, count, &steps))
            return MemoryError;
    }

    // Every step is allocated: once announced, the insertion cannot fail.
    beginInsertRows(QModelIndex(), first, first + count - 1);
    {
        StepLocker lock;
        // m_tree is checked again because the lock was released in between; without a tree the
        // allocated steps are freed.
        if (m_tree) {
            // The step at first is looked up before renumbering, and each new step copies it. With
            // an empty tree and row -1, first is 0, no such step exists, and the new steps get
            // defaults instead.
            const ProgramStep *original = m_tree->search(unsigned(first));
            m_tree->renumber(first, count);
            for (ProgramStep *step : qAsConst(steps)) {
                m_tree->insertStep(step);
                if (original)
                    *step = *original;
                else
                    applyDefaults(step);
            }
            m_rowCount += count;
        } else {
            qDeleteAll(steps);
        }
    }
    endInsertRows();
    return 0;
}

bool ProgramStepsModel::removeSteps(int row, int count)
{
    platform::assertOwnThread(this);
    {
        EngineLocker lock(&engineMutex());
        // At least one step must remain, because count >= m_rowCount is refused: removing both of
        // two rows fails, while removing one of them succeeds.
        if (!m_tree || row < 0 || count < 1 || row >= m_rowCount || m_rowCount < 2
            || count > m_rowCount - row || count >= m_rowCount)
            return false;
    }

    beginRemoveRows(QModelIndex(), row, row + count - 1);
    {
        StepLocker lock;
        // A removal may move a step's payload into another slot: no step pointer survives it.
        m_currentStep = nullptr;
        if (m_tree) {
            for (int i = 0; i < count; ++i) {
                // Each number is removed as it stands before any renumbering, and the steps after
                // the block then shift down by count. m_rowCount drops only for numbers the tree
                // actually removed.
                if (m_tree->remove(unsigned(row + i)))
                    --m_rowCount;
            }
            m_tree->renumber(row + count, -count);
        }
    }
    endRemoveRows();
    return true;
}

bool ProgramStepsModel::allocateSteps(int first, int count, QVector<ProgramStep *> *steps)
{
    // The steps are numbered first, first + 1 and so on, matching the rows they will fill.
    steps->reserve(count);
    for (int i = 0; i < count; ++i) {
        ProgramStep *step = new ProgramStep(unsigned(first + i));
        if (!step) {
            qDeleteAll(*steps);
            steps->clear();
            return false;
        }
        steps->append(step);
    }
    return true;
}

ProgramStep *ProgramStepsModel::stepAt(int row) const
{
    // Rows outside 0 to m_rowCount - 1 give null without searching the tree.
    if (!m_tree || row < 0 || row >= m_rowCount)
        return nullptr;
    return m_tree->search(unsigned(row));
}

// --- Cursor and step queries ---

int ProgramStepsModel::setRow(unsigned row)
{
    // Moves the cursor that the CurrentRow setters use; an out-of-range row clears it. The result
    // is 0 for no step, 2 for a sub-program step and 1 for any other step.
    EngineLocker lock(&engineMutex());
    m_currentStep = row < unsigned(m_rowCount) ? stepAt(int(row)) : nullptr;
    if (!m_currentStep)
        return 0;
    return m_currentStep->isSubProgram() ? 2 : 1;
}

quint32 ProgramStepsModel::levelWord(const ProgramStep *step) const
{
    // In CP mode the level is held in the CP word and otherwise in the DC word; storeLevel and
    // clampRawWords follow the same split.
    return m_mode == Mode::CP ? step->cp() : step->dc();
}

// Indexed by column, each entry holds a value getter, a display-text getter (none for dwell, which
// shows its plain number), a writer, and whether the field applies only in CC mode.
const ProgramStepsModel::StepField ProgramStepsModel::StepFields[DwellColumn + 1] = {
    { &ProgramStepsModel::levelOf,
        &ProgramStepsModel::levelTextOf,
        &ProgramStepsModel::writeLevel,
        false },
    { &ProgramStepsModel::slewrateOf,
        &ProgramStepsModel::slewrateTextOf,
        &ProgramStepsModel::writeSlewrate,
        true },
    { &ProgramStepsModel::dwellOf, nullptr, &ProgramStepsModel::writeDwell, false },
};

double ProgramStepsModel::stepValue(Column column) const
{
    // Reads the cursor step; with no cursor the getters return 0.
    if (!isNumberColumn(column))
        return 0.0;
    EngineLocker lock(&engineMutex());
    return (this->*StepFields[column].value)(m_currentStep);
}

QString ProgramStepsModel::stepText(Column column) const
{
    if (!isNumberColumn(column))
        return QString();
    EngineLocker lock(&engineMutex());
    const StepField &field = StepFields[column];
    if (!field.text)
        return QString::number((this->*field.value)(m_currentStep));
    return (this->*field.text)(m_currentStep);
}

double ProgramStepsModel::levelOf(const ProgramStep *step) const
{
    const BoundValue *bound = levelBound();
    if (!step || !bound)
        return 0.0;
    // The level word of the present mode is turned into a real value by the level bound.
    return bound->toRealValueEx(levelWord(step));
}

double ProgramStepsModel::slewrateOf(const ProgramStep *step) const
{
    // Outside CC mode the slew-rate word holds other data, as clampRawWords notes, so 0 is shown.
    if (!step || m_mode != Mode::CC)
        return 0.0;
    return slewRateBound().toRealValueEx(step->slewRate());
}

double ProgramStepsModel::dwellOf(const ProgramStep *step) const
{
    return step ? step->realTime() : 0.0;
}

bool ProgramStepsModel::ramp() const
{
    EngineLocker lock(&engineMutex());
    return m_currentStep && m_currentStep->isRamp();
}

bool ProgramStepsModel::output() const
{
    EngineLocker lock(&engineMutex());
    return m_currentStep && m_currentStep->isLoad();
}

ProgramStep::TrigWait ProgramStepsModel::triggerWait() const
{
    EngineLocker lock(&engineMutex());
    return m_currentStep ? m_currentStep->triggerWait() : ProgramStep::TrigWait();
}

ProgramStep::TrigGenerate ProgramStepsModel::triggerGenerate() const
{
    EngineLocker lock(&engineMutex());
    return m_currentStep ? m_currentStep->triggerGenerate() : ProgramStep::TrigGenerate();
}

QString ProgramStepsModel::levelTextOf(const ProgramStep *step) const
{
    const BoundValue *bound = levelBound();
    if (!bound)
        return QStringLiteral("0.0");
    return formatted(*bound, levelOf(step));
}

QString ProgramStepsModel::slewrateTextOf(const ProgramStep *step) const
{
    if (m_mode != Mode::CC)
        return QStringLiteral("0.0");
    return formatted(slewRateBound(), slewrateOf(step));
}

// --- Step setters ---

void ProgramStepsModel::changeStep(
    int row, int firstColumn, int lastColumn, const std::function<void(ProgramStep *)> &change)
{
    {
        // The change runs under both locks, on the step of row or, for CurrentRow, on the cursor,
        // and the cursor is left on that step. dataChanged is emitted after the locks are
        // released, for the row that the step reports as its number.
        StepLocker lock;
        if (row != CurrentRow)
            m_currentStep = stepAt(row);
        if (!m_currentStep)
            return;
        change(m_currentStep);
        row = int(m_currentStep->stepNumber());
    }
    emit dataChanged(index(row, firstColumn), index(row, lastColumn), {});
}

bool ProgramStepsModel::storeLevel(ProgramStep *step, double value, double *stored) const
{
    const BoundValue *bound = levelBound();
    qint32 counts = 0;
    // The value is rounded and clamped to the level bound. With a null step only the clamped value
    // is worked out, which the last-step setters rely on when there is no tree. *stored gets the
    // real value of the counts, so a value above the maximum comes back as that maximum.
    if (!bound || !clampedCounts(*bound, value, &counts))
        return false;
    if (step) {
        const quint32 word = registerWord(*bound, counts);
        if (m_mode == Mode::CP)
            step->setCp(word);
        else
            step->setDc(word);
    }
    if (stored)
        *stored = bound->fromCounts(counts);
    return true;
}

bool ProgramStepsModel::storeSlewrate(ProgramStep *step, double ampsPerUs, double *stored) const
{
    qint32 counts = 0;
    // The call is refused outside CC mode, so there the step and *stored keep their values.
    if (m_mode != Mode::CC || !clampedCounts(slewRateBound(), ampsPerUs, &counts))
        return false;
    if (step)
        step->setSlewRate(registerWord(slewRateBound(), counts));
    if (stored)
        *stored = slewRateBound().fromCounts(counts);
    return true;
}

void ProgramStepsModel::writeLevel(ProgramStep *step, double value)
{
    if (!storeLevel(step, value))
        return;
    // A step ramps from the previous step's level to its own, so the ramp of this step and that of
    // the next one are both set again.
    applyRamp(step, step->isRamp());
    // The next step ramps from this level.
    if (ProgramStep *next = stepAt(int(step->stepNumber()) + 1))
        applyRamp(next, next->isRamp());
}

void ProgramStepsModel::writeSlewrate(ProgramStep *step, double ampsPerUs)
{
    storeSlewrate(step, ampsPerUs);
}

void ProgramStepsModel::applyRamp(ProgramStep *step, bool on)
{
    const unsigned number = step->stepNumber();
    // With the ramp on, start is the previous step's level word; for step 0, or with the ramp off,
    // start is 0. The last argument marks CP mode.
    const ProgramStep *previous = on && number > 0 ? stepAt(int(number) - 1) : nullptr;
    const quint32 start = previous ? levelWord(previous) : 0;
    step->setRamp(on, start, levelWord(step), m_mode == Mode::CP);
}

void ProgramStepsModel::writeDwell(ProgramStep *step, double seconds)
{
    step->setRealTime(seconds);
    applyRamp(step, step->isRamp());
}

void ProgramStepsModel::setStepValue(Column column, double value)
{
    platform::assertOwnThread(this);
    if (isNumberColumn(column))
        setStepValueAt(CurrentRow, column, value);
}

void ProgramStepsModel::setStepValueAt(int row, Column column, double value)
{
    const StepField &field = StepFields[column];
    // A CC-only field is dropped in any other mode; the mode is read under the lock because
    // setProgramObject changes it.
    if (field.ccOnly) {
        EngineLocker lock(&engineMutex());
        if (m_mode != Mode::CC)
            return;
    }
    changeStep(row, column, column, [this, &field, value](ProgramStep *step) {
        (this->*field.write)(step, value);
    });
}

void ProgramStepsModel::setOutput(bool on)
{
    platform::assertOwnThread(this);
    setOutputAt(CurrentRow, on);
}

void ProgramStepsModel::setOutputAt(int row, bool on)
{
    changeStep(row, LoadColumn, LoadColumn, [on](ProgramStep *step) {
        step->setLoad(on);
    });
}

void ProgramStepsModel::setRamp(bool on)
{
    platform::assertOwnThread(this);
    changeStep(CurrentRow, LoadColumn, LoadColumn, [this, on](ProgramStep *step) {
        applyRamp(step, on);
    });
}

void ProgramStepsModel::setTriggerWait(ProgramStep::TrigWait flags)
{
    platform::assertOwnThread(this);
    changeStep(CurrentRow, WaitBeforeColumn, WaitAfterColumn, [flags](ProgramStep *step) {
        step->setTriggerWait(flags);
    });
}

void ProgramStepsModel::setTriggerGenerate(ProgramStep::TrigGenerate flags)
{
    platform::assertOwnThread(this);
    changeStep(CurrentRow, GenerateColumn, DigitalColumn, [flags](ProgramStep *step) {
        step->setTriggerGenerate(flags);
    });
}

void ProgramStepsModel::setTriggerBit(ProgramStep::TrigWaitFlag flag, bool on)
{
    platform::assertOwnThread(this);
    // A flag in WaitBeforeMask is a before-wait, and that also picks the column. Turning on
    // WaitBus clears WaitMSync and WaitDigital2, and turning on any other before-wait clears
    // WaitBus; turning a flag off clears nothing else. Example: with WaitMSync set, turning on
    // WaitBus leaves WaitBus and not WaitMSync.
    const bool before = flag & WaitBeforeMask;
    ProgramStep::TrigWait excluded;
    if (on && flag == ProgramStep::WaitBus)
        excluded = ProgramStep::WaitMSync | ProgramStep::WaitDigital2;
    else if (on && before)
        excluded = ProgramStep::WaitBus;
    const int column = before ? WaitBeforeColumn : WaitAfterColumn;
    changeStep(CurrentRow, column, column, [flag, on, excluded](ProgramStep *step) {
        step->setTriggerWait((step->triggerWait() & ~excluded).setFlag(flag, on));
    });
}

void ProgramStepsModel::setTriggerBit(ProgramStep::TrigGenerateFlag flag, bool on)
{
    platform::assertOwnThread(this);
    // Flags in DigitalMask are shown in the Digital column and the others in Generate.
    const int column = flag & DigitalMask ? DigitalColumn : GenerateColumn;
    changeStep(CurrentRow, column, column, [flag, on](ProgramStep *step) {
        step->setTriggerGenerate(step->triggerGenerate().setFlag(flag, on));
    });
}

bool ProgramStepsModel::setSubProgram(const ioc::AvlTree *tree)
{
    platform::assertOwnThread(this);
    // Acts only on the cursor step; a null tree returns the step to its own settings through
    // setOriginalStep.
    StepLocker lock;
    if (!m_currentStep)
        return false;
    if (tree)
        m_currentStep->setSubProgram(tree);
    else
        m_currentStep->setOriginalStep();
    return true;
}

// --- Program settings ---

unsigned ProgramStepsModel::loop() const
{
    EngineLocker lock(&engineMutex());
    if (!m_tree || !m_tree->head())
        return 1;
    // The head stores endless as EndlessLoop, which this returns as 0; without a tree or head the
    // result is 1.
    const quint32 count = m_tree->head()->loop();
    return count == EndlessLoop ? 0 : count;
}

void ProgramStepsModel::setLoop(unsigned loop)
{
    platform::assertOwnThread(this);
    // A loop of 0 from the caller means endless and is stored as EndlessLoop.
    emit loopCountChanged(loop);
    StepLocker lock;
    if (m_tree && m_tree->head())
        m_tree->head()->setLoop(loop == 0 ? EndlessLoop : loop);
}

// Indexed by Level, each entry holds the map of bounds, the key of that map's widest entry used to
// clamp stored counts, the range member, the change signal, the trip flag and the trip signal. The
// CV level is clamped by its present bound (key -1) and has no trip.
const ProgramStepsModel::LevelField ProgramStepsModel::Levels[LevelCount] = {
    { &ModelInformation::ocpMap,
        WidestCurrentKey,
        &ProgramStepsModel::m_currentRange,
        &ProgramStepsModel::progCurrentProtectChanged,
        &ProgramStepsModel::m_ocpTrip,
        &ProgramStepsModel::progCurrentProtectTripStateChanged },
    { &ModelInformation::oppMap,
        WidestPowerKey,
        &ProgramStepsModel::m_powerRange,
        &ProgramStepsModel::progPowerProtectChanged,
        &ProgramStepsModel::m_oppTrip,
        &ProgramStepsModel::progPowerProtectTripStateChanged },
    { &ModelInformation::uvpMap,
        WidestVoltageKey,
        &ProgramStepsModel::m_voltageRange,
        &ProgramStepsModel::progVoltageProtectChanged,
        &ProgramStepsModel::m_uvpTrip,
        &ProgramStepsModel::progVoltageProtectTripStateChanged },
    { &ModelInformation::voltageMap,
        -1,
        &ProgramStepsModel::m_voltageRange,
        &ProgramStepsModel::progVoltageChanged,
        nullptr,
        nullptr },
};

void ProgramStepsModel::setLevelCounts(Level level, int counts)
{
    platform::assertOwnThread(this);
    if (!isLevel(level))
        return;
    EngineLocker lock(&engineMutex());
    const LevelField &field = Levels[level];
    const BoundValue &here = presentBound(level);
    // Counts are clamped to the widest entry's limits rather than the present one's, so the stored
    // counts may lie outside the present range while the word, made by registerWord, stays inside
    // it.
    const BoundValue &clamp = field.widestKey < 0
        ? here
        : ModelInformation::rangeValue((m_info->*field.map)(), field.widestKey);
    m_levelCount[level] = qBound(clamp.m_minCount, qint32(counts), clamp.m_maxCount);
    m_levelWord[level] = registerWord(here, m_levelCount[level]);
}

void ProgramStepsModel::setRealLevel(Level level, double value)
{
    platform::assertOwnThread(this);
    if (!isLevel(level))
        return;
    bool changed = false;
    double announced = value;
    {
        EngineLocker lock(&engineMutex());
        qint32 counts = 0;
        if (!realToCounts(presentBound(level), value, &counts))
            return;
        // New counts are unclamped and the stored ones are clamped, so a value beyond the limits
        // counts as a change every time it is set.
        changed = counts != m_levelCount[level];
        setLevelCounts(level, counts);
        if (level == UvpLevel) {
            // The UVP level is the CV-option level too; it is announced as the lowest double
            // while UVP is off.
            setLevelCounts(CvLevel, counts);
            if (!m_uvpState)
                announced = std::numeric_limits<double>::lowest();
        }
    }
    // The signal is emitted outside the lock with the value as given, not as clamped.
    if (changed)
        emit(this->*Levels[level].levelChanged)(announced);
}

double ProgramStepsModel::realLevel(Level level) const
{
    if (!isLevel(level))
        return 0.0;
    EngineLocker lock(&engineMutex());
    return presentBound(level).fromCounts(m_levelCount[level]);
}

void ProgramStepsModel::setTrip(Level level, bool trip)
{
    platform::assertOwnThread(this);
    if (!isLevel(level))
        return;
    const LevelField &field = Levels[level];
    // The CV level has no trip member, so the call does nothing for it; the signal fires only when
    // the flag really changes.
    if (field.trip && storeFlag(field.trip, trip))
        emit(this->*field.tripChanged)(trip);
}

bool ProgramStepsModel::trip(Level level) const
{
    if (!isLevel(level))
        return false;
    const LevelField &field = Levels[level];
    return field.trip && flag(field.trip);
}

bool ProgramStepsModel::storeFlag(bool ProgramStepsModel::*field, bool value)
{
    EngineLocker lock(&engineMutex());
    // The result tells whether the value changed.
    if (this->*field == value)
        return false;
    this->*field = value;
    return true;
}

bool ProgramStepsModel::flag(bool ProgramStepsModel::*field) const
{
    EngineLocker lock(&engineMutex());
    return this->*field;
}

void ProgramStepsModel::setVoltageProtectionState(bool on)
{
    platform::assertOwnThread(this);
    double announced = 0.0;
    {
        EngineLocker lock(&engineMutex());
        // Turning UVP on announces its present level, and turning it off announces the lowest
        // double, the same off marker that setRealLevel uses.
        if (m_uvpState == on)
            return;
        m_uvpState = on;
        announced = on ? realLevel(UvpLevel) : std::numeric_limits<double>::lowest();
    }
    emit progVoltageProtectChanged(announced);
}

bool ProgramStepsModel::voltageProtectionState() const
{
    return flag(&ProgramStepsModel::m_uvpState);
}

void ProgramStepsModel::setDefaultProtections()
{
    platform::assertOwnThread(this);
    // INT_MAX counts clamp to the maximum of the widest OCP and OPP entries, and 0 is clamped into
    // the widest UVP range.
    setLevelCounts(OcpLevel, std::numeric_limits<int>::max());
    setLevelCounts(OppLevel, std::numeric_limits<int>::max());
    setLevelCounts(UvpLevel, 0);
    setTrip(OcpLevel, false);
    setTrip(OppLevel, false);
    setTrip(UvpLevel, false);
    setVoltageProtectionState(false);
}

// --- Last step ---

void ProgramStepsModel::setLaststepState(bool on)
{
    platform::assertOwnThread(this);
    // The signal fires even when the value is unchanged, unlike setTrip.
    storeFlag(&ProgramStepsModel::m_laststepState, on);
    emit laststepStateChanged(on);
}

void ProgramStepsModel::setLaststepOutput(bool on)
{
    platform::assertOwnThread(this);
    storeFlag(&ProgramStepsModel::m_laststepOutput, on);
    emit laststepOutputChanged(on);
}

void ProgramStepsModel::setLaststepLevel(double value)
{
    platform::assertOwnThread(this);
    {
        StepLocker lock;
        // With no tree only m_laststepLevel is updated; otherwise the tree's last-step node gets
        // the word as well. A failure, such as a value that is not finite or a missing level
        // bound, changes nothing and emits nothing.
        if (!storeLevel(m_tree ? m_tree->lastStep() : nullptr, value, &m_laststepLevel))
            return;
    }
    // The value is announced as passed, while m_laststepLevel holds the clamped one.
    emit laststepLevelChanged(value);
}

void ProgramStepsModel::setLaststepSlewrate(double ampsPerUs)
{
    platform::assertOwnThread(this);
    {
        StepLocker lock;
        if (!storeSlewrate(m_tree ? m_tree->lastStep() : nullptr, ampsPerUs, &m_laststepSlewrate))
            return;
    }
    emit laststepSlewrateChanged(ampsPerUs);
}

bool ProgramStepsModel::laststepState() const
{
    return flag(&ProgramStepsModel::m_laststepState);
}

bool ProgramStepsModel::laststepOutput() const
{
    return flag(&ProgramStepsModel::m_laststepOutput);
}

double ProgramStepsModel::laststepLevel() const
{
    EngineLocker lock(&engineMutex());
    return m_laststepLevel;
}

double ProgramStepsModel::laststepSlewrate() const
{
    EngineLocker lock(&engineMutex());
    return m_laststepSlewrate;
}

// --- Selection and run support ---

void ProgramStepsModel::setProgramObject(ioc::AvlTree *tree)
{
    platform::assertOwnThread(this);
    // The model is reset around the switch and the old tree's connection is cut first. Mode and
    // ranges are copied from the load state only when a tree is given, and the destroyed
    // connection clears the model if the tree is deleted.
    beginResetModel();
    {
        EngineLocker lock(&engineMutex());
        disconnect(m_treeConnection);
        m_tree = tree;
        m_currentStep = nullptr;
        m_rowCount = tree ? tree->count() : 0;
        if (tree) {
            m_mode = m_state.functionMode();
            m_currentRange = m_state.currentRange();
            m_voltageRange = m_state.voltageRange();
            m_powerRange = m_state.powerRange();
            m_treeConnection =
                connect(tree, &QObject::destroyed, this, &ProgramStepsModel::onTreeDestroyed);
        }
    }
    endResetModel();
    // The loop is announced after the reset, so listeners read the new tree's count.
    if (tree)
        emit loopCountChanged(loop());
}

void ProgramStepsModel::onTreeDestroyed()
{
    beginResetModel();
    {
        EngineLocker lock(&engineMutex());
        m_tree = nullptr;
        m_currentStep = nullptr;
        m_rowCount = 0;
    }
    endResetModel();
}

ioc::AvlTree *ProgramStepsModel::programObject() const
{
    EngineLocker lock(&engineMutex());
    return m_tree;
}

// Step numbers start at 0 and the result starts at 1; 0 means an unknown address or no tree.
unsigned ProgramStepsModel::convertAddress2Step(quint32 address) const
{
    const ProgramStep *step = convertProgramStep2Step(address);
    return step ? step->stepNumber() + 1 : 0;
}

ProgramStep *ProgramStepsModel::convertProgramStep2Step(quint32 address) const
{
    EngineLocker lock(&engineMutex());
    // programStepInfo is a lookup on ProgramStep itself, not on m_tree; the tree only has to
    // exist.
    return m_tree ? ProgramStep::programStepInfo(address) : nullptr;
}

ProgramStep *ProgramStepsModel::defaultProgramStep() const
{
    // The caller owns the new step, which is numbered 0.
    ProgramStep *step = new ProgramStep(0);
    if (step) {
        EngineLocker lock(&engineMutex());
        applyDefaults(step);
    }
    return step;
}

void ProgramStepsModel::applyDefaults(ProgramStep *step) const
{
    quint32 slew = 0;
    if (m_mode == Mode::CC) {
        const BoundValue &bound = slewRateBound();
        // In CC mode the slew rate is the bound's minimum turned into a word through power and
        // factor, rounded and bounded to 32 bits; other modes store 0. Every step given defaults
        // has its load on.
        const double word = bound.m_min * BoundValue::exactPow10(bound.m_power) * bound.m_factor;
        slew = quint32(qBound(0.0, std::round(word), double(0xFFFFFFFFu)));
    }
    step->setSlewRate(slew);
    step->setLoad(true);
}

ProgramStepsModel::ProtectionGroups ProgramStepsModel::protectionGroups(
    const ProgramStep *first) const
{
    ProtectionGroups groups;
    // Each of the four supported modes enables a fixed set of groups, and any other mode returns
    // none.
    switch (m_mode) {
    case Mode::CC:
        groups = { true, false, true };
        break;
    case Mode::CR:
        groups = { true, true, true };
        break;
    case Mode::CV:
        groups = { true, true, false };
        break;
    case Mode::CP:
        groups = { false, true, true };
        break;
    default:
        return {};
    }
    // A group goes to the steps only when step 0 does not hold it already.
    const quint32 operate = first->operate();
    // Example: OPP is written when step 0's CP word differs from the OPP word, or its OP trip bit
    // differs from m_oppTrip. For UVP, the AddCv bit also counts as different whenever it equals
    // m_uvpTrip.
    groups.opp = groups.opp
        && (first->cp() != m_levelWord[OppLevel] || bool(operate & OpTripBit) != m_oppTrip);
    groups.ocp = groups.ocp
        && (first->ccLimit() != m_levelWord[OcpLevel] || bool(operate & OcTripBit) != m_ocpTrip);
    groups.uvp = groups.uvp
        && (first->uvp() != m_levelWord[UvpLevel]
            || bool(operate & (UvpBit | AddCvBit)) != m_uvpState
            || bool(operate & AddCvBit) == m_uvpTrip);
    return groups;
}

void ProgramStepsModel::writeProtections(ProgramStep *step, ProtectionGroups groups) const
{
    if (groups.opp) {
        step->setCp(m_levelWord[OppLevel]);
        step->setOpTripAction(m_oppTrip);
    }
    if (groups.ocp) {
        step->setCcLimit(m_levelWord[OcpLevel]);
        step->setOcTripAction(m_ocpTrip);
    }
    // An enabled UVP trips, or limits the voltage by an added CV loop at the CV-limit level.
    if (groups.uvp) {
        step->setCvLimit(m_levelWord[CvLevel]);
        step->setUvp(m_levelWord[UvpLevel]);
        step->setUvpState(m_uvpState && m_uvpTrip);
        step->setAddCV(m_uvpState && !m_uvpTrip);
    }
}

void ProgramStepsModel::setStepsProtections()
{
    StepLocker lock;
    const ProgramStep *first = stepAt(0);
    // ARB mode writes nothing. The groups are decided once from step 0 and written to every step
    // that is not a sub-program.
    if (!first || m_mode == Mode::ARB)
        return;
    const ProtectionGroups groups = protectionGroups(first);
    for (int row = 0; row < m_rowCount; ++row) {
        ProgramStep *step = stepAt(row);
        if (step && !step->isSubProgram())
            writeProtections(step, groups);
    }
    // A run reads the final settings back from the node where it stops.
    if (ProgramStep *node = m_tree->lastStep())
        writeProtections(node, { true, true, true });
}

// --- Program files ---

bool ProgramStepsModel::programFileData(QByteArray *data)
{
    // The caller holds the engine mutex. The header is written first and then one 28-byte record
    // per row. The cursor walks every row and is left on row 0, and a missing step stops with
    // false, which save turns into a reported error.
    QBuffer buffer(data);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    prepare(out);

    const quint32 headLoop = m_tree->head()->loop();
    // An endless loop is written as 0, and the UVP trip is stored as a double 1.0 or 0.0, which
    // loadSteps1001 reads back as uvpAction. Protection levels are stored as real values.
    out << progFile << FileVersion << qint16(m_mode)
        << qint32(headLoop == EndlessLoop ? 0 : headLoop) << (m_uvpTrip ? 1.0 : 0.0)
        << realLevel(OcpLevel) << realLevel(OppLevel) << realLevel(UvpLevel) << m_ocpTrip
        << m_oppTrip << m_uvpState;
    for (int row = 0; row < m_rowCount; ++row) {
        m_currentStep = stepAt(row);
        if (!m_currentStep)
            return false;
        // Level and slew rate are stored as real values, and on load writeLevel and writeSlewrate
        // turn them back into words under the present bounds.
        out << qint64(m_currentStep->time()) << qint32(m_currentStep->operate())
            << levelOf(m_currentStep) << slewrateOf(m_currentStep);
    }
    m_currentStep = stepAt(0);
    return true;
}

QByteArray ProgramStepsModel::laststepFileData() const
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    prepare(out);

    EngineLocker lock(&engineMutex());
    // loadLaststep skips the zero fields that follow with LaststepSkippedBytes.
    out << lastStepFile << FileVersion << qint16(m_mode) << qint32(m_laststepState ? 1 : 0);
    for (int i = 0; i < 4; ++i)
        out << 0.0;
    out << false << false << false << qint64(0);
    out << qint32(m_laststepOutput ? ProgramStep::LoadBit : 0) << m_laststepLevel
        << m_laststepSlewrate;
    return data;
}

bool ProgramStepsModel::writeFile(
    const QString &path, const QString &tag, const QByteArray &data, QString reason)
{
    const QString file = filePath(path, tag);
    // A non-empty reason means the data could not be built, so nothing is written and the reason
    // is reported with SystemError. Otherwise AtomicFile writes the file and fills reason if it
    // fails.
    int result = SystemError;
    if (reason.isEmpty())
        result = platform::AtomicFile::write(platform::BoardPath::map(file), data, &reason);
    if (result != 0)
        report(result, QStringLiteral("Cannot write %1: %2").arg(file, reason));
    return result == 0;
}

bool ProgramStepsModel::save(const QString &path)
{
    platform::assertOwnThread(this);
    QByteArray data;
    QString reason;
    {
        EngineLocker lock(&engineMutex());
        // The data is built under the lock, and the file is written after the lock is released.
        if (!m_tree || !m_tree->isValid())
            reason = QStringLiteral("no program is open");
        else if (!programFileData(&data))
            reason = QStringLiteral("a step of the program is missing");
    }
    return writeFile(path, progFile, data, reason);
}

bool ProgramStepsModel::saveLaststep(const QString &path)
{
    platform::assertOwnThread(this);
    return writeFile(path, lastStepFile, laststepFileData());
}

bool ProgramStepsModel::load(const QString &path)
{
    platform::assertOwnThread(this);
    {
        EngineLocker lock(&engineMutex());
        // A program loads only into an empty tree. The call returns false if the file cannot be
        // read, but true once it is read, even with damaged parts, which go to the error sink.
        if (!m_tree || m_tree->count() != 0)
            return false;
    }
    const QString file = filePath(path, progFile);
    QByteArray bytes;
    if (!readFile(file, &bytes))
        return false;

    // Rows appear here without insert notifications, so the whole load sits inside a model reset.
    beginResetModel();
    const LoadProblem problem = loadProgram(bytes);
    endResetModel();
    if (problem.code != 0)
        report(problem.code, file + QStringLiteral(": ") + problem.text);
    return true;
}

ProgramStepsModel::LoadProblem ProgramStepsModel::loadProgram(const QByteArray &bytes)
{
    QDataStream in(bytes);
    prepare(in);
    QString tag;
    qint16 version = 0;
    qint16 mode = 0;
    in >> tag >> version >> mode;
    if (in.status() != QDataStream::Ok)
        return { CorruptData, QStringLiteral("the header is damaged or cut short") };
    // The check uses contains rather than equality, so a tag with extra text around progFile is
    // accepted.
    if (!tag.contains(progFile))
        return { CorruptData, QStringLiteral("not a program file") };
    {
        EngineLocker lock(&engineMutex());
        // Levels are read through the bounds of the mode, so a file written in another mode is
        // refused.
        if (mode != qint16(m_mode))
            return { CorruptData, QStringLiteral("written in another function mode") };
    }
    if (version == FileVersion)
        return loadSteps1001(in, bytes.size());
    if (version == OldFileVersion)
        return loadSteps1000(in, bytes.size());
    return { CorruptData, QStringLiteral("unknown format version %1").arg(version) };
}

ProgramStepsModel::LoadProblem ProgramStepsModel::loadSteps1001(QDataStream &in, qint64 size)
{
    Settings1001 settings;
    in >> settings.loop >> settings.uvpAction >> settings.ocp >> settings.opp >> settings.uvp
        >> settings.ocpTrip >> settings.oppTrip >> settings.uvpOn;
    if (in.status() != QDataStream::Ok)
        return { CorruptData, QStringLiteral("the header is damaged or cut short") };
    if (settings.loop < 0 || settings.loop > MaxLoop)
        return { CorruptData, QStringLiteral("loop count %1 is out of range").arg(settings.loop) };
    if (!std::isfinite(settings.uvpAction) || !std::isfinite(settings.ocp)
        || !std::isfinite(settings.opp) || !std::isfinite(settings.uvp))
        return { CorruptData, QStringLiteral("a protection setting is not a number") };

    LoadProblem problem;
    // The bytes left after the header decide how many whole records are read; a damaged record
    // replaces any earlier surplus or cut-short note.
    const QVector<Record1001> records = readRecords1001(
        in, wholeRecords(size - in.device()->pos(), Record1001Bytes, &problem.text), &problem.text);
    if (!problem.text.isEmpty())
        problem.code = CorruptData;

    QVector<ProgramStep *> steps;
    {
        EngineLocker lock(&engineMutex());
        // All steps are allocated before any setting is applied, so if allocation fails neither
        // the settings nor the steps change.
        if (!m_tree || !m_tree->isValid() || !allocateSteps(0, records.size(), &steps))
            return { MemoryError, QStringLiteral("step memory is full; nothing was loaded") };
    }
    // The settings are applied outside the lock, because their setters take the locks themselves.
    applySettings(settings);

    StepLocker lock;
    if (!m_tree) {
        qDeleteAll(steps);
        return problem;
    }
    for (int i = 0; i < records.size(); ++i) {
        ProgramStep *step = steps[i];
        m_tree->insertStep(step);
        // Each step is inserted and its operate word set before its level is written, so
        // writeLevel finds the previous step and the step's own ramp flag.
        ++m_rowCount;
        step->setTime(quint64(records[i].time));
        step->setOperate(quint32(records[i].operate));
        writeLevel(step, records[i].level);
        writeSlewrate(step, records[i].slew);
    }
    m_currentStep = stepAt(0);
    return problem;
}

void ProgramStepsModel::applySettings(const Settings1001 &settings)
{
    // The UVP level is set before setVoltageProtectionState, so turning UVP on announces the level
    // just loaded.
    setLoop(unsigned(settings.loop));
    setRealLevel(OcpLevel, settings.ocp);
    setRealLevel(OppLevel, settings.opp);
    setRealLevel(UvpLevel, settings.uvp);
    setTrip(OcpLevel, settings.ocpTrip);
    setTrip(OppLevel, settings.oppTrip);
    setTrip(UvpLevel, settings.uvpAction != 0.0);
    setVoltageProtectionState(settings.uvpOn);
}

ProgramStepsModel::LoadProblem ProgramStepsModel::loadSteps1000(QDataStream &in, qint64 size)
{
    qint32 loopValue = 0;
    in >> loopValue;
    if (in.status() != QDataStream::Ok)
        return { CorruptData, QStringLiteral("the header is damaged or cut short") };
    // The head's loop word was stored as it was, endless mark included.
    if ((loopValue < 0 || loopValue > MaxLoop) && quint32(loopValue) != EndlessLoop)
        return { CorruptData, QStringLiteral("loop count %1 is out of range").arg(loopValue) };

    LoadProblem problem;
    const int count = wholeRecords(size - in.device()->pos(), Record1000Bytes, &problem.text);
    StepLocker lock;
    QVector<ProgramStep *> steps;
    // Here the whole load runs under both locks, including the loop word and the ramp updates.
    if (!m_tree || !m_tree->isValid() || !allocateSteps(0, count, &steps))
        return { MemoryError, QStringLiteral("step memory is full; nothing was loaded") };
    // The loop word is stored as read, unlike setLoop, which maps 0 to endless.
    m_tree->head()->setLoop(quint32(loopValue));
    int taken = 0;
    // A failed record stops reading; the steps inserted so far stay, and the unused ones from that
    // record onward are deleted.
    for (; taken < count; ++taken) {
        ProgramStep *step = steps[taken];
        in >> step;
        if (in.status() != QDataStream::Ok) {
            problem.text = damagedStep(taken);
            break;
        }
        // Words are clamped before insertion, and the ramp is then set against the step loaded
        // before.
        clampRawWords(step);
        m_tree->insertStep(step);
        ++m_rowCount;
        applyRamp(step, step->isRamp());
    }
    qDeleteAll(steps.mid(taken));
    if (!problem.text.isEmpty())
        problem.code = CorruptData;
    m_currentStep = stepAt(0);
    return problem;
}

void ProgramStepsModel::clampRawWords(ProgramStep *step) const
{
    // The DC word carries the level in CC, CR and CV; the CP word in CP mode. Outside their
    // own mode the slew-rate and CP words carry the OCP and OPP limits.
    const BoundValue &current = ModelInformation::rangeValue(m_info->currentMap(), m_currentRange);
    const BoundValue *level = levelBound();
    const bool cp = m_mode == Mode::CP;
    // Example: in CP mode the DC word is clamped to the current range and the CP word to the level
    // bound; in CC mode the slew-rate word is clamped to the slew-rate bound.
    step->setDc(clampWord(level && !cp ? *level : current, step->dc()));
    step->setSlewRate(
        clampWord(m_mode == Mode::CC ? slewRateBound() : presentBound(OcpLevel), step->slewRate()));
    step->setCvLimit(clampWord(presentBound(CvLevel), step->cvLimit()));
    step->setCp(clampWord(cp ? *level : presentBound(OppLevel), step->cp()));
}

bool ProgramStepsModel::loadLaststep(const QString &path)
{
    platform::assertOwnThread(this);
    {
        EngineLocker lock(&engineMutex());
        // Defaults are set first, so a missing or damaged file leaves the last step off with a
        // slew rate of 0.02.
        m_laststepState = false;
        m_laststepOutput = false;
        m_laststepLevel = 0.0;
        m_laststepSlewrate = 0.02;
    }
    const QString file = filePath(path, lastStepFile);
    QByteArray bytes;
    if (!readFile(file, &bytes))
        return false;

    QDataStream in(bytes);
    prepare(in);
    QString tag;
    qint16 version = 0;
    qint16 mode = 0;
    qint32 enabled = 0;
    qint32 operate = 0;
    double level = 0.0;
    double slew = 0.0;
    in >> tag >> version >> mode >> enabled;
    // Skips the zero fields that laststepFileData writes between the enabled flag and the operate
    // word.
    in.skipRawData(LaststepSkippedBytes);
    in >> operate >> level >> slew;

    QString problem;
    if (!tag.contains(lastStepFile))
        problem = QStringLiteral("not a last-step file");
    else if (in.status() != QDataStream::Ok)
        problem = QStringLiteral("the file is cut short");
    else if (!std::isfinite(level) || !std::isfinite(slew))
        problem = QStringLiteral("a level is not a number");
    {
        EngineLocker lock(&engineMutex());
        if (problem.isEmpty() && mode != qint16(m_mode))
            problem = QStringLiteral("written in another function mode");
    }
    // A damaged file is reported yet still returns true; false means only that the file could not
    // be opened.
    if (!problem.isEmpty()) {
        report(CorruptData, file + QStringLiteral(": ") + problem);
        return true;
    }

    {
        // The values are stored directly first and then passed through the setters, which clamp
        // level and slew rate to the present bounds (refusing the slew rate outside CC) and emit
        // the change signals.
        EngineLocker lock(&engineMutex());
        m_laststepState = enabled != 0;
        m_laststepLevel = level;
        m_laststepSlewrate = slew;
    }
    setLaststepOutput(operate & ProgramStep::LoadBit);
    setLaststepLevel(level);
    setLaststepSlewrate(slew);
    return true;
}
