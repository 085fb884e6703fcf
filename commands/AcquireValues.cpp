/*
 * Builds the remote-control values for acquisition, transient triggering, the data logger and the
 * measurement view. Each row of the table pairs a ValueId with a maker that receives the id and
 * the engine's objects. The maker returns an action or a setting whose lambdas hold the engine
 * pointers taken at that moment. ValueTriggerSources turns source keywords into a flag word
 * through a per-family mapping function and reports a set of flags back as one keyword. The shared
 * commands (*TRG, ABORt) look their parts up in the value registry at each commit, so they depend
 * on those rows being registered.
 */
#include "commands/AcquireValues.h"

#include "commands/DictValueIds.h"
#include "commands/ValueSetting.h"
#include "engine/AcquireTrigger.h"
#include "engine/Basic.h"
#include "engine/DataLogger.h"
#include "engine/Program.h"
#include "engine/ProgramsModel.h"
#include "instrument/ModelInformation.h"
#include "keywords/KeywordsDisplay.h"
#include "keywords/KeywordsSource.h"
#include "keywords/KeywordsSystem.h"
#include "platform/ScpiError.h"
#include "remote/ZOValueManager.h"

#include <QVector>

#include <memory>

namespace {

using vek::AcquireTrigger;
using IoControl = ioc::IoControl;
using Sources = ValueTriggerSources::Sources;

// The number of keyword indices tried as sources: firstSource scans 0 to CUTOFF, and setValue
// refuses any index from SourceCount up.
constexpr int SourceCount = KeywordBridge_ImmBusAndMore::CUTOFF + 1;

// Every row without a setting goes through here: run is wrapped as the ValueAction of id and
// handed to made.
std::shared_ptr<void> action(unsigned id, ValueAction::Action run)
{
    return made(new ValueAction(id, std::move(run)));
}

// A run-control action of the program object; -200 while there is none.
std::shared_ptr<void> programAction(
    unsigned id, const ValueEngine &e, std::function<vek::SCPIERR_T(vek::Program *)> run)
{
    // The program pointer is copied when the value is made, so a program created later is not seen
    // by this action.
    vek::Program *p = e.program;
    return action(id, [p, run] {
        return p ? int(run(p)) : ScpiError::ExecutionError;
    });
}

// A run-control action of the acquisition.
template <vek::SCPIERR_T (AcquireTrigger::*Run)()>
std::shared_ptr<void> acquireAction(unsigned id, const ValueEngine &e)
{
    // The acquisition pointer is taken when the value is made, and Run is called through it at
    // each commit.
    AcquireTrigger *a = e.acquire;
    return action(id, [a] {
        return int((a->*Run)());
    });
}

// A run-control action of the program object that takes no argument.
template <vek::SCPIERR_T (vek::Program::*Run)()>
std::shared_ptr<void> programRun(unsigned id, const ValueEngine &e)
{
    return programAction(id, e, [](vek::Program *p) {
        return (p->*Run)();
    });
}

// The action registered under id, committed; -200 when there is none.
int commitValue(unsigned id)
{
    // The registry is looked up at each call; a missing registry and an unknown id both give
    // ExecutionError.
    zostd::ZOValueManager *registry = zostd::ZOValueManager::s_pSelf;
    zostd::IValue *value = registry ? registry->find(id) : nullptr;
    return value ? value->commit() : ScpiError::ExecutionError;
}

// *TRG: the acquisition's trigger, then the transient's; an error only when both refuse.
int commonTrigger()
{
    // Both commits always run, whatever the first returns. For example, acquisition -221 with
    // transient 0 gives 0, and only when both are nonzero is the acquisition's code returned.
    const int acquisition = commitValue(ValueId::TrigAcqImm);
    const int transient = commitValue(ValueId::TrigTranImm);
    return (acquisition != 0 && transient != 0) ? acquisition : 0;
}

// ABORt: acquisition, transient, pulse and sine, in that order; never an error. The values are
// looked up on every call, since the registry may be built again (tests).
int commonAbort()
{
    // Each commit's result is dropped, so one part that refuses does not stop the others.
    for (unsigned id :
        { ValueId::AborAcq, ValueId::AborTran, ValueId::AborPuls, ValueId::AborSine })
        commitValue(id);
    return 0;
}

// The acquisition's IoControl flag for a keyword, and 0 for a keyword it does not take, which
// setValue turns into IllegalParameter. LOADOFF counts only when the model reports the extended
// acquisition trigger.
unsigned acquisitionFlag(Sources source, bool loadOffTrigger)
{
    switch (source) {
    case KeywordBridge_ImmBusAndMore::IMM:
        return IoControl::tasImmediate;
    case KeywordBridge_ImmBusAndMore::BUS:
        return IoControl::tasBus;
    case KeywordBridge_ImmBusAndMore::DIGITAL2:
        return IoControl::tasDigital2;
    case KeywordBridge_ImmBusAndMore::TAL:
        return IoControl::tasTALink;
    case KeywordBridge_ImmBusAndMore::MSYN:
        return IoControl::tasMSync;
    case KeywordBridge_ImmBusAndMore::LOADOFF:
        return loadOffTrigger ? unsigned(IoControl::tasLoadOff) : 0u;
    default:
        return 0;
    }
}

// The transient takes IMM, BUS, DIGITAL2 and MSYN only; TAL, LOADOFF and the rest give 0.
unsigned transientFlag(Sources source)
{
    switch (source) {
    case KeywordBridge_ImmBusAndMore::IMM:
        return IoControl::ttsImmediate;
    case KeywordBridge_ImmBusAndMore::BUS:
        return IoControl::ttsBus;
    case KeywordBridge_ImmBusAndMore::DIGITAL2:
        return IoControl::ttsDigital2;
    case KeywordBridge_ImmBusAndMore::MSYN:
        return IoControl::ttsMSync;
    default:
        return 0;
    }
}

// A display item switched on or off among the measurement view's items.
std::shared_ptr<void> displayItem(
    unsigned id, const ValueEngine &e, AcquireTrigger::displayItem bit)
{
    AcquireTrigger *a = e.acquire;
    return made(new ValueSwitchSetting(
        id,
        [a, bit](bool on) {
            // Read, change one bit, write back, so the other display items keep their state.
            AcquireTrigger::displayItems items = a->viewDisplayItems();
            items.setFlag(bit, on);
            return int(a->setViewDisplayItems(items));
        },
        [a, bit] {
            return a->viewDisplayItems().testFlag(bit);
        }));
}

// A keyword accepted and kept for nothing: it answers its first keyword.
template <class Bridge> std::shared_ptr<void> placeholderKeyword(unsigned id)
{
    return made(new ValueKeywordSetting<Bridge>(
        id,
        [](typename Bridge::values) {
            return 0;
        },
        [] {
            return static_cast<unsigned char>(0);
        }));
}

// Each maker is called with the row's id and the engine.
const ValueMakerRow s_acquireRows[] = {
    { ValueId::Trg,
        [](unsigned id, const ValueEngine &) {
            return action(id, commonTrigger);
        } },
    { ValueId::Abor,
        [](unsigned id, const ValueEngine &) {
            return action(id, commonAbort);
        } },
    { ValueId::InitAcq, acquireAction<&AcquireTrigger::initiate> },
    { ValueId::AborAcq, acquireAction<&AcquireTrigger::abort> },
    { ValueId::TrigAcqImm, acquireAction<&AcquireTrigger::trigger> },
    { ValueId::TrigAcqMsyn, acquireAction<&AcquireTrigger::msync> },
    { ValueId::TrigAcqCoun,
        [](unsigned id, const ValueEngine &e) {
            AcquireTrigger *a = e.acquire;
            auto *count = new ValueIntSetting(
                id,
                [a](int n) {
                    // Counts below 1 are refused here before the acquisition sees them.
                    return n < 1 ? ScpiError::DataOutOfRange : int(a->setTriggerCount(unsigned(n)));
                },
                [a] {
                    return int(a->triggerCount());
                });
            // The engine's range; the panel's editor offers it.
            count->setLimits(1, 65536);
            return made(count);
        } },
    { ValueId::TrigAcqDel,
        [](unsigned id, const ValueEngine &e) {
            AcquireTrigger *a = e.acquire;
            return made(new ValueRealSetting(
                id,
                [a](double s) {
                    return int(a->setTriggerDelay(s));
                },
                [a] {
                    return a->triggerDelay();
                },
                0.0,
                100.0));
        } },
    { ValueId::TrigAcqSour,
        [](unsigned id, const ValueEngine &e) {
            AcquireTrigger *a = e.acquire;
            // Decided once, when the value is made; without model information LOADOFF is never
            // accepted.
            const bool loadOff = e.info && e.info->iocTrigAcquireEx();
            return made(new ValueTriggerSources(
                id,
                [loadOff](Sources s) {
                    return acquisitionFlag(s, loadOff);
                },
                [a](unsigned flags) {
                    return int(
                        a->setTriggerSources(AcquireTrigger::TrigAcquireSources(int(flags))));
                },
                [a] {
                    return unsigned(a->triggerSources());
                }));
        } },
    { ValueId::TrigAcqTim,
        [](unsigned id, const ValueEngine &e) {
            AcquireTrigger *a = e.acquire;
            return made(new ValueRealSetting(
                id,
                [a](double s) {
                    return int(a->setTriggerTimer(s));
                },
                [a] {
                    return a->triggerTimer();
                },
                e.info ? e.info->measMin() : 0.0,
                3600.0));
        } },
    { ValueId::TrigAcqIntStat,
        [](unsigned id, const ValueEngine &e) {
            AcquireTrigger *a = e.acquire;
            return made(new ValueSwitchSetting(
                id,
                [a](bool on) {
                    return int(a->setTriggerIntervalState(on));
                },
                [a] {
                    return a->triggerIntervalState();
                }));
        } },
    { ValueId::SensAper,
        [](unsigned id, const ValueEngine &e) {
            AcquireTrigger *a = e.acquire;
            return made(new ValueRealSetting(
                id,
                [a](double s) {
                    return int(a->setSenseAperture(s));
                },
                [a] {
                    return a->senseAperture();
                },
                e.info ? e.info->measMin() : 0.0,
                e.info ? e.info->measMax() : 0.0));
        } },
    // Kept as the instrument has it: accepted, and nothing happens.
    { ValueId::InitTran,
        [](unsigned id, const ValueEngine &) {
            return action(id, [] {
                return 0;
            });
        } },
    { ValueId::InitTranProg,
        [](unsigned id, const ValueEngine &e) {
            return programAction(id, e, [](vek::Program *p) {
                const QString selected = p->programsModel()->selectProgramName();
                return selected.isEmpty() ? ScpiError::ProgramNotSelected
                                          : p->initiateTransient(selected);
            });
        } },
    { ValueId::AborTran, programRun<&vek::Program::abortTransient> },
    { ValueId::TrigTranImm, programRun<&vek::Program::triggerTransient> },
    { ValueId::TrigTranMsyn, programRun<&vek::Program::msyncTransient> },
    { ValueId::TrigTranSusp, programRun<&vek::Program::triggerTransientSupend> },
    { ValueId::TrigTranRes, programRun<&vek::Program::triggerTransientResume> },
    { ValueId::TrigTranDel,
        [](unsigned id, const ValueEngine &e) {
            // The setting is written through the basic object but read from the state object.
            vek::Basic *b = e.basic;
            return made(new ValueRealSetting(
                id,
                [b](double s) {
                    return int(b->setTriggerDelay(s));
                },
                [state = e.state] {
                    // The state's delay is divided by a million, so a stored 250000 reads as 0.25.
                    return double(state->triggerDelay()) / 1e6;
                },
                0.0,
                100.0));
        } },
    { ValueId::TrigTranSour,
        [](unsigned id, const ValueEngine &e) {
            vek::Basic *b = e.basic;
            return made(new ValueTriggerSources(
                id,
                transientFlag,
                [b](unsigned flags) {
                    return int(b->setTriggerSources(vek::TrigTransientSources(int(flags))));
                },
                [state = e.state] {
                    return unsigned(state->triggerSources());
                }));
        } },
    { ValueId::TrigTranVthrPol,
        [](unsigned id, const ValueEngine &) {
            return placeholderKeyword<KeywordBridge_PosNeg>(id);
        } },
    { ValueId::TrigTranVthrLev,
        [](unsigned id, const ValueEngine &) {
            // Any level is accepted and dropped, and the query always answers 0.
            return made(new ValueRealSetting(
                id,
                [](double) {
                    return 0;
                },
                [] {
                    return 0.0;
                },
                0.0,
                0.0));
        } },
    { ValueId::DataBsiz,
        [](unsigned id, const ValueEngine &e) {
            DataLogger *l = e.logger;
            // A size the logger refuses leaves the records as they were.
            auto *size = new ValueIntSetting(
                id,
                [l](int n) {
                    // The range is checked first, then the power of two. For example, 96 & 95 is
                    // 64, so 96 gives IllegalBufferSize, while 128 & 127 is 0 and passes.
                    if (n < DataLogger::MinBufSize || n > DataLogger::MaxBufSize)
                        return int(ScpiError::DataOutOfRange);
                    if (n & (n - 1))
                        return int(DataLogger::IllegalBufferSize);
                    // The records are cleared before the new size is set.
                    l->clear();
                    return int(l->setBufSize(n));
                },
                [l] {
                    return l->getBufSize();
                });
            // What DATA:BSIZ? MIN|MAX answers.
            size->setLimits(DataLogger::MinBufSize, DataLogger::MaxBufSize);
            return made(size);
        } },
    { ValueId::DataPoin,
        [](unsigned id, const ValueEngine &e) {
            DataLogger *l = e.logger;
            return made(new ValueIntSetting(
                id,
                [](int) {
                    // Read-only: any attempt to set the point count gives UndefinedHeader.
                    return ScpiError::UndefinedHeader;
                },
                [l] {
                    return l->getNumOfData();
                }));
        } },
    { ValueId::DataIntRes, acquireAction<&AcquireTrigger::integralReset> },
    { ValueId::DataintStar, acquireAction<&AcquireTrigger::integralStart> },
    { ValueId::DataIntStop, acquireAction<&AcquireTrigger::integralStop> },
    { ValueId::DataIntGate,
        [](unsigned id, const ValueEngine &e) {
            AcquireTrigger *a = e.acquire;
            return made(new ValueKeywordSetting<KeywordBridge_NoneLoadonProgran>(
                id,
                [a](KeywordBridge_NoneLoadonProgran::values gate) {
                    // The keyword index is cast straight to the gate enumeration, so the bridge's
                    // keyword order must match that enumeration.
                    return int(a->setIntegralGate(vek::integralGate(int(gate))));
                },
                [a] {
                    return static_cast<unsigned char>(a->getIntegralGate());
                }));
        } },
    { ValueId::DataIntGateAres,
        [](unsigned id, const ValueEngine &e) {
            AcquireTrigger *a = e.acquire;
            return made(new ValueSwitchSetting(
                id,
                [a](bool on) {
                    return int(a->setIntegralGateAutoResetState(on));
                },
                [a] {
                    return a->integralGateAutoResetState();
                }));
        } },
    { ValueId::DispEtim,
        [](unsigned id, const ValueEngine &e) {
            return displayItem(id, e, AcquireTrigger::eTime);
        } },
    { ValueId::DispCap,
        [](unsigned id, const ValueEngine &e) {
            return displayItem(id, e, AcquireTrigger::capacity);
        } },
    { ValueId::DispEner,
        [](unsigned id, const ValueEngine &e) {
            return displayItem(id, e, AcquireTrigger::energy);
        } },
    { ValueId::DispView,
        [](unsigned id, const ValueEngine &) {
            return placeholderKeyword<KeywordBridge_NumCharTabl>(id);
        } },
};

// The first source set, in keyword order; IMM when none is.
Sources firstSource(unsigned flags, const ValueTriggerSources::FlagOf &flagOf)
{
    // The lowest keyword index whose flag is present wins; keywords the mapping gives 0 are
    // skipped.
    for (int k = 0; k < SourceCount; ++k) {
        const unsigned flag = flagOf(Sources(k));
        if (flag && (flags & flag))
            return Sources(k);
    }
    return KeywordBridge_ImmBusAndMore::IMM;
}

} // namespace

// The three functions are kept per value, so the acquisition and the transient share this class
// with their own flags and engine calls.
ValueTriggerSources::ValueTriggerSources(unsigned id, FlagOf flagOf, Setter set, Getter get)
    : ValueKeyword<KeywordBridge_ImmBusAndMore>(id)
    , m_flagOf(std::move(flagOf))
    , m_set(std::move(set))
    , m_get(std::move(get))
{ }

// The byte carries one of three requests. From 0xC0 up it removes keyword k & 0x3F. From 0x80 it
// adds keyword k & 0x7F. Below that it names the single source to use.
int ValueTriggerSources::setValue(const unsigned char &k)
{
    QVector<int> list;
    // Removal keeps only the current first source, unless that source is the one removed; removing
    // the last source leaves IMM. For example, 0xC1 with first source 1 gives IMM alone.
    if (k >= 0xC0) {
        const int removed = k & 0x3F;
        if (getValue() != removed)
            list << getValue();
        if (list.isEmpty())
            list << KeywordBridge_ImmBusAndMore::IMM;
    } else if (k >= 0x80) {
        const int added = k & 0x7F;
        // Adding IMM drops the others, and adding to IMM replaces it; otherwise the current first
        // source is kept beside the added one. For example, 0x82 with BUS current gives BUS plus
        // keyword 2.
        if (added != KeywordBridge_ImmBusAndMore::IMM
            && getValue() != KeywordBridge_ImmBusAndMore::IMM)
            list << getValue();
        list << added;
    } else {
        list << k;
    }
    unsigned flags = 0;
    // All or nothing: one index out of range or without a flag returns IllegalParameter before
    // m_set is called.
    for (int source : list) {
        const unsigned flag = source < SourceCount ? m_flagOf(Sources(source)) : 0u;
        if (!flag)
            return ScpiError::IllegalParameter;
        flags |= flag;
    }
    return m_set(flags);
}

unsigned char ValueTriggerSources::getValue() const
{
    // The whole flag word is reduced to one keyword, so a query shows only the first of several
    // sources set.
    return static_cast<unsigned char>(firstSource(m_get(), m_flagOf));
}

// The rows above, as the family table for this part of the commands.
ValueFamilyTable acquisitionValues()
{
    return familyTable(s_acquireRows);
}
