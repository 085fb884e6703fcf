/*
 * Handles the A/B/C presets. modeLevel() maps the load's present mode and range to one field of a
 * preset; store copies the live level into that field and recall writes it back through Basic's
 * setters, while ARB presets copy the arbitrary table's points. AbcMemories keeps three presets
 * under a leaf mutex and works on copies, so the lock is held only to read or write back a preset,
 * never around engine calls.
 */
#include "engine/AbcMemory.h"

#include "engine/Basic.h"

namespace vek {

namespace {

// The modes as the presets' stored mode numbers count them.
enum PresetMode { PresetCC = 0, PresetCR = 1, PresetCV = 2, PresetCP = 3 };

double *voltageLevel(ABC_MEMORY &m, const LoadState &state)
{
    // Voltage range 0 is low; any other value selects cv_high.
    return int(state.voltageRange()) == 0 ? &m.cv_low : &m.cv_high;
}

// The present mode's level by the effective current range (0 low, 1 medium, 2 high) or, in CV
// mode, the voltage range; null in ARB mode or outside those ranges.
double *modeLevel(ABC_MEMORY &m, int mode, const LoadState &state)
{
    if (mode == PresetCV)
        return voltageLevel(m, state);
    // The rows run CC, CR, CP, while the mode numbers are 0, 1, 3, so the row is mapped explicitly
    // below; for example CP with current range 1 gives cp_medium.
    double *const byRange[3][3] = {
        { &m.cc_low, &m.cc_medium, &m.cc_high },
        { &m.cr_low, &m.cr_medium, &m.cr_high },
        { &m.cp_low, &m.cp_medium, &m.cp_high },
    };
    const int row = mode == PresetCC ? 0 : mode == PresetCR ? 1 : mode == PresetCP ? 2 : -1;
    const int range = int(state.currentRange());
    // Any mode past CP, ARB included, gives row -1 and so null.
    if (row < 0 || range < 0 || range > 2)
        return nullptr;
    return byRange[row][range];
}

const double *modeLevel(const ABC_MEMORY &m, int mode, const LoadState &state)
{
    // The cast only reuses the lookup; callers of this overload only read through the pointer.
    return modeLevel(const_cast<ABC_MEMORY &>(m), mode, state);
}

bool isArb(int mode)
{
    // Every mode number above 3 counts as ARB.
    return mode > PresetCP;
}

bool samePoints(const QList<ARBITRARY_DATA> &a, const QList<ARBITRARY_DATA> &b)
{
    if (a.size() != b.size())
        return false;
    for (int k = 0; k < a.size(); ++k) {
        // Only voltage and current are compared, as exact doubles.
        if (a[k].voltage != b[k].voltage || a[k].current != b[k].current)
            return false;
    }
    return true;
}

} // namespace

SCPIERR_T ABC_MEMORY::store(const Basic &basic, const ArbitraryModel *arb)
{
    const LoadState &state = basic.state();
    const int mode = int(state.functionMode());
    if (isArb(mode)) {
        if (!arb)
            return Error::ExecutionError;
        // An ARB store replaces the whole point list and leaves every level as it was.
        arbitraryPoints = arb->getData();
        return 0;
    }
    // With no field for the range, the mode level is skipped, but CC and CR still store their
    // voltage below.
    if (double *level = modeLevel(*this, mode, state))
        *level = basic.getRealLevel(state.functionMode());
    // For example, CC at current range low with voltage range high fills cc_low and cv_high.
    if (mode == PresetCC || mode == PresetCR)
        *voltageLevel(*this, state) = basic.getRealLevel(KeywordBridge_CcCrCvCpArb::CV);
    return 0;
}

SCPIERR_T ABC_MEMORY::recall(Basic &basic, ArbitraryModel *arb)
{
    const LoadState &state = basic.state();
    if (state.programRunning())
        return Error::ProgramRunning;
    const int mode = int(state.functionMode());
    if (isArb(mode)) {
        if (!arb)
            return Error::ExecutionError;
        const SCPIERR_T result = arb->setTable(arbitraryPoints);
        // A refused table is never transmitted; otherwise the transmit's result is returned.
        return result ? result : arb->transmit(UpdateIfChanged);
    }
    const double *level = modeLevel(*this, mode, state);
    SCPIERR_T result = 0;
    if (level) {
        result = basic.setRealLevel(state.functionMode(), *level, UpdateIfChanged);
        // The voltage of a CC or CR preset is the CV option's level.
        if (mode == PresetCV || mode == PresetCP)
            return result;
    }
    // Reached for CC and CR, and for CP when no field matched the current range.
    const SCPIERR_T voltage = basic.setRealLevel(
        KeywordBridge_CcCrCvCpArb::CV, *voltageLevel(*this, state), UpdateIfChanged);
    // The mode level's error takes precedence over the voltage level's error.
    return result ? result : voltage;
}

QString ABC_MEMORY::preview(const LoadState &state) const
{
    static const char *const units[] = { "A", "S", "V", "W" };
    const int mode = int(state.functionMode());
    const double *level = modeLevel(*this, mode, state);
    if (!level)
        return QString();
    // The units follow mode numbers 0 to 3, and level is null for higher modes; 6 significant
    // digits, so 1.5 in CC gives "1.5A".
    return QString::number(*level, 'g', 6) + QLatin1String(units[mode]);
}

bool ABC_MEMORY::operator==(const ABC_MEMORY &o) const
{
    return cc_high == o.cc_high && cc_medium == o.cc_medium && cc_low == o.cc_low
        && cr_high == o.cr_high && cr_medium == o.cr_medium && cr_low == o.cr_low
        && cp_high == o.cp_high && cp_medium == o.cp_medium && cp_low == o.cp_low
        && cv_high == o.cv_high && cv_low == o.cv_low
        && samePoints(arbitraryPoints, o.arbitraryPoints);
}

AbcMemories::AbcMemories(const LoadState &state)
    : m_state(state)
    , m_presets(Count)
{ }

SCPIERR_T AbcMemories::store(int index, const Basic &basic)
{
    if (index < 0 || index >= Count)
        return Error::DataOutOfRange;
    // The levels are read with no lock of ours held; only the copy back is locked.
    ABC_MEMORY preset = at(index);
    // Runs on the copy with no lock held; a failed store leaves the kept preset unchanged.
    const SCPIERR_T result = preset.store(basic, m_arb);
    if (result == 0) {
        platform::OrderedLocker lock(&m_mutex);
        m_presets[index] = preset;
    }
    return result;
}

SCPIERR_T AbcMemories::recall(int index, Basic &basic)
{
    if (index < 0 || index >= Count)
        return Error::DataOutOfRange;
    ABC_MEMORY preset = at(index);
    const SCPIERR_T result = preset.recall(basic, m_arb);
    if (result == 0) {
        // The table pinned the preset's first and last point.
        platform::OrderedLocker lock(&m_mutex);
        // Only the points are written back, and the levels stay as they were.
        m_presets[index].arbitraryPoints = preset.arbitraryPoints;
    }
    return result;
}

QString AbcMemories::preview(int index) const
{
    if (index < 0 || index >= Count)
        return QString();
    // at() copies under the lock; the preview is built outside it.
    return at(index).preview(m_state);
}

void AbcMemories::reset()
{
    platform::OrderedLocker lock(&m_mutex);
    for (ABC_MEMORY &preset : m_presets)
        preset = ABC_MEMORY();
}

ABC_MEMORY AbcMemories::at(int index) const
{
    platform::OrderedLocker lock(&m_mutex);
    // value() yields a default preset for an index out of range.
    return m_presets.value(index);
}

QVector<ABC_MEMORY> AbcMemories::all() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_presets;
}

void AbcMemories::replace(const QVector<ABC_MEMORY> &presets)
{
    // For example, a setup holding two presets is dropped whole.
    if (presets.size() != Count)
        return;
    platform::OrderedLocker lock(&m_mutex);
    m_presets = presets;
}

} // namespace vek
