/*
 * Builds every value object of the instrument into a fresh registry and keeps the set for the life
 * of the process. For each slot of the fixed creation order, the maker is looked up by id in the
 * slot's family table. A slot with no maker gets a ValueNotAvailable placeholder. Objects register
 * themselves while built, so the registry must exist before the first maker runs. Once all are
 * built, the immediate and triggered level twins are linked, and the new set replaces the old one,
 * whose engine valueEngine() then stops handing out.
 */
#include "commands/ValueObjects.h"

#include "commands/AcquireValues.h"
#include "commands/DictValueIds.h"
#include "commands/OutputValues.h"
#include "commands/SourceValues.h"
#include "commands/SystemValues.h"
#include "commands/ValueFamily.h"
#include "commands/ValueNotAvailable.h"
#include "commands/ValueOfTwins.h"
#include "remote/ZOValueManager.h"

#include <vector>

namespace {

// One entry of the creation order: the id, the class name given to a placeholder, and the family
// whose table is searched for a maker.
struct CreationSlot
{
    unsigned id;
    // Kept by pointer in the placeholder, so it must be a string literal.
    const char *className;
    ValueFamily family;
};

// The creation order. Objects register themselves while they are built, so this order is the
// order of registration; the registry sorts by id.
constexpr CreationSlot s_creationOrder[] = {
    { ValueId::ArbResp, "ValueArbResp", ValueFamily::Source },
    { ValueId::Cond, "ValueCond", ValueFamily::Source },
    { ValueId::CondTrig, "ValueCondTrig", ValueFamily::Source },
    { ValueId::CondResp, "ValueCondResp", ValueFamily::Source },
    { ValueId::CondPulsLev, "ValueCondPulsLev", ValueFamily::Source },
    { ValueId::Curr, "ValueCurr", ValueFamily::Source },
    { ValueId::CurrProt, "ValueCurrProt", ValueFamily::Output },
    { ValueId::CurrProtAct, "ValueCurrProtAct", ValueFamily::Output },
    { ValueId::CurrProtStat, "ValueCurrProtStat", ValueFamily::Output },
    { ValueId::CurrRang, "ValueCurrRang", ValueFamily::Source },
    { ValueId::CurrSlew, "ValueCurrSlew", ValueFamily::Source },
    { ValueId::CurrSst, "ValueCurrSst", ValueFamily::Source },
    { ValueId::CurrTrig, "ValueCurrTrig", ValueFamily::Source },
    { ValueId::CurrExtAcon, "ValueCurrExtAcon", ValueFamily::Source },
    { ValueId::CurrExtFcon, "ValueCurrExtFcon", ValueFamily::Source },
    { ValueId::CurrPulsLev, "ValueCurrPulsLev", ValueFamily::Source },
    { ValueId::CurrPulsDcyc, "ValueCurrPulsDcyc", ValueFamily::Source },
    { ValueId::CurrPulsFreq, "ValueCurrPulsFreq", ValueFamily::Source },
    { ValueId::CurrSineAmpl, "ValueCurrSineAmpl", ValueFamily::Source },
    { ValueId::CurrSineFreq, "ValueCurrSineFreq", ValueFamily::Source },
    { ValueId::Func, "ValueFunc", ValueFamily::Source },
    { ValueId::FuncCvop, "ValueFuncCvop", ValueFamily::Source },
    { ValueId::Pow, "ValuePow", ValueFamily::Source },
    { ValueId::PowProt, "ValuePowProt", ValueFamily::Output },
    { ValueId::PowProtStat, "ValuePowProtStat", ValueFamily::Output },
    { ValueId::PowProtAct, "ValuePowProtAct", ValueFamily::Output },
    { ValueId::PowTrig, "ValuePowTrig", ValueFamily::Source },
    { ValueId::Volt, "ValueVolt", ValueFamily::Source },
    { ValueId::VoltProtAct, "ValueVoltProtAct", ValueFamily::Output },
    { ValueId::VoltProtStat, "ValueVoltProtStat", ValueFamily::Output },
    { ValueId::VoltProtLow, "ValueVoltProtLow", ValueFamily::Output },
    { ValueId::VoltRang, "ValueVoltRang", ValueFamily::Source },
    { ValueId::VoltResp, "ValueVoltResp", ValueFamily::Source },
    { ValueId::VoltTrig, "ValueVoltTrig", ValueFamily::Source },
    { ValueId::VolExtFcon, "ValueVoltExtFcon", ValueFamily::Source },
    { ValueId::Outp, "ValueOutp", ValueFamily::Output },
    { 141, "ValueOutpOnDwel", ValueFamily::Output },
    { ValueId::OutpTrig, "ValueOutpTrig", ValueFamily::Output },
    { ValueId::OutpExtLog, "ValueOutpExtLog", ValueFamily::Output },
    { ValueId::OutpMsyn, "ValueOutpMsyn", ValueFamily::Output },
    { ValueId::OutpMsynAcc, "ValueOutpMsynAcc", ValueFamily::Output },
    { 146, "ValueOutpMsynAuto", ValueFamily::Output },
    { ValueId::OutpPonStat, "ValueOutpPonStat", ValueFamily::Output },
    { ValueId::OutpProtCle, "ValueOutpProtCle", ValueFamily::Output },
    { ValueId::OutpProtWdog, "ValueOutpProtWdog", ValueFamily::Output },
    { ValueId::OutpProtWdogDel, "ValueOutpProtWdogDel", ValueFamily::Output },
    { ValueId::OutpShor, "ValueOutpShort", ValueFamily::Output },
    { ValueId::OutpCutoffVolt, "ValueOutpCutoffVolt", ValueFamily::Output },
    { ValueId::OutpCutoffVoltStat, "ValueOutpCutoffVoltStat", ValueFamily::Output },
    { ValueId::OutpCutoffETime, "ValueOutpCutoffETime", ValueFamily::Output },
    { ValueId::OutpCutoffETimeStat, "ValueOutpCutoffETimeStat", ValueFamily::Output },
    { ValueId::OutpCutoffCapa, "ValueOutpCutoffCapa", ValueFamily::Output },
    { ValueId::OutpCutoffCapaStat, "ValueOutpCutoffCapaStat", ValueFamily::Output },
    { ValueId::OutpCutoffEner, "ValueOutpCutoffEner", ValueFamily::Output },
    { ValueId::OutpCutoffEnerStat, "ValueOutpCutoffEnerStat", ValueFamily::Output },
    { ValueId::DataBsiz, "ValueDataBsiz", ValueFamily::Acquisition },
    { ValueId::DataPoin, "ValueDataPoin", ValueFamily::Acquisition },
    { ValueId::DataIntRes, "ValueDataIntRes", ValueFamily::Acquisition },
    { ValueId::DataintStar, "ValueDataIntStar", ValueFamily::Acquisition },
    { ValueId::DataIntStop, "ValueDataIntStop", ValueFamily::Acquisition },
    { ValueId::DataIntGate, "ValueDataIntGate", ValueFamily::Acquisition },
    { ValueId::DataIntGateAres, "ValueDataIntGateAres", ValueFamily::Acquisition },
    { ValueId::SensAper, "ValueSensAper", ValueFamily::Acquisition },
    { ValueId::SystBeepAll, "ValueSystBeepAll", ValueFamily::System },
    { ValueId::SystBeepKey, "ValueSystBeepKey", ValueFamily::System },
    { ValueId::SystBeepProt, "ValueSystBeepProt", ValueFamily::System },
    { ValueId::SystBeepScpi, "ValueSystBeepScpi", ValueFamily::System },
    { ValueId::SystKloc, "ValueSystKloc", ValueFamily::System },
    { ValueId::SystKlocLev, "ValueSystKlocLev", ValueFamily::System },
    { ValueId::SystSecImm, "ValueSystSecImm", ValueFamily::System },
    { ValueId::SystSsav, "ValueSystSsavStat", ValueFamily::System },
    { ValueId::SystSsavDel, "ValueSystSsavDel", ValueFamily::System },
    { 1206, "ValueSystSsavRwak", ValueFamily::System },
    { ValueId::SystConfDigital2Dir, "ValueSystConfDigital2Dir", ValueFamily::Output },
    { ValueId::SystConfMsynInd, "ValueSystConfMsynInd", ValueFamily::Output },
    { ValueId::SystConfRsen, "ValueSystConfRsen", ValueFamily::Output },
    { ValueId::SystConfSoutProt, "ValueSystConfSoutProt", ValueFamily::Output },
    { ValueId::Trg, "ValueTrg", ValueFamily::Acquisition },
    { ValueId::Abor, "ValueAbor", ValueFamily::Acquisition },
    { ValueId::InitAcq, "ValueInitAcq", ValueFamily::Acquisition },
    { ValueId::AborAcq, "ValueAborAcq", ValueFamily::Acquisition },
    { ValueId::TrigAcqImm, "ValueTrigAcqImm", ValueFamily::Acquisition },
    { ValueId::TrigAcqCoun, "ValueTrigAcqCoun", ValueFamily::Acquisition },
    { ValueId::TrigAcqDel, "ValueTrigAcqDel", ValueFamily::Acquisition },
    { ValueId::TrigAcqMsyn, "ValueTrigAcqMsyn", ValueFamily::Acquisition },
    { ValueId::TrigAcqSour, "ValueTrigAcqSour", ValueFamily::Acquisition },
    { ValueId::TrigAcqTim, "ValueTrigAcqTim", ValueFamily::Acquisition },
    { ValueId::TrigAcqIntStat, "ValueTrigAcqIntStat", ValueFamily::Acquisition },
    { ValueId::InitTran, "ValueInitTran", ValueFamily::Acquisition },
    { ValueId::InitTranProg, "ValueInitTranProg", ValueFamily::Acquisition },
    { ValueId::AborTran, "ValueAborTran", ValueFamily::Acquisition },
    { ValueId::TrigTranImm, "ValueTrigTranImm", ValueFamily::Acquisition },
    { ValueId::InitPuls, "ValueInitPuls", ValueFamily::Source },
    { ValueId::AborPuls, "ValueAborPuls", ValueFamily::Source },
    { ValueId::InitSine, "ValueInitSine", ValueFamily::Source },
    { ValueId::AborSine, "ValueAborSine", ValueFamily::Source },
    { ValueId::TrigTranDel, "ValueTrigTranDel", ValueFamily::Acquisition },
    { ValueId::TrigTranMsyn, "ValueTrigTranMsyn", ValueFamily::Acquisition },
    { ValueId::TrigTranSour, "ValueTrigTranSour", ValueFamily::Acquisition },
    { ValueId::TrigTranVthrPol, "ValueTrigTranVthrPol", ValueFamily::Acquisition },
    { ValueId::TrigTranVthrLev, "ValueTrigTranVthrLev", ValueFamily::Acquisition },
    { ValueId::TrigTranSusp, "ValueTrigTranSusp", ValueFamily::Acquisition },
    { ValueId::TrigTranRes, "ValueTrigTranRes", ValueFamily::Acquisition },
    { ValueId::Inst, "ValueInst", ValueFamily::System },
    { ValueId::DiagFpKey, "ValueDiagFpKey", ValueFamily::System },
    { ValueId::DiagFpDisp, "ValueDiagFpDisp", ValueFamily::System },
    { ValueId::DispEtim, "ValueDispEtim", ValueFamily::Acquisition },
    { ValueId::DispCap, "ValueDispCap", ValueFamily::Acquisition },
    { ValueId::DispEner, "ValueDispEner", ValueFamily::Acquisition },
    { ValueId::DispView, "ValueDispView", ValueFamily::Acquisition },
    { 4001, "ValueLxiIden", ValueFamily::System },
    { ValueId::Zvol, "ValueZvol", ValueFamily::System },
    { 9905, "ValueZcur", ValueFamily::System },
    { ValueId::Zcur, "ValueZcur", ValueFamily::System },
    { 9903, "ValueZcur", ValueFamily::System },
    { 9904, "ValueZcur", ValueFamily::System },
};

// Room in the registry: the 116 objects and a few to spare.
constexpr int ReservedEntries = 120;

// Immediate level and triggered level: conductance, current, power, voltage.
constexpr unsigned s_twins[][2] = {
    { ValueId::Cond, ValueId::CondTrig },
    { ValueId::Curr, ValueId::CurrTrig },
    { ValueId::Pow, ValueId::PowTrig },
    { ValueId::Volt, ValueId::VoltTrig },
};

// The families' tables; an id its family does not build stays a placeholder.
ValueFamilyTable familyOf(ValueFamily family)
{
    switch (family) {
    case ValueFamily::Source:
        return sourceValues();
    case ValueFamily::Output:
        return outputValues();
    case ValueFamily::Acquisition:
        return acquisitionValues();
    case ValueFamily::System:
        return systemValues();
    }
    // Reached only for a value outside the four enumerators; a count of 0 makes makerOf find
    // nothing.
    return { nullptr, 0 };
}

// Linear search of the slot's family table, where the first row with the id wins. A row listed
// under the wrong family is never found: slot 1206 is System, so only the system table's row 1206
// can build it.
ValueMaker makerOf(const CreationSlot &slot)
{
    // familyOf is called anew for each slot; the table it returns is searched, not stored.
    const ValueFamilyTable table = familyOf(slot.family);
    for (int i = 0; i < table.count; ++i) {
        if (table.rows[i].id == slot.id)
            return table.rows[i].make;
    }
    // No row: the caller registers a placeholder under this id.
    return nullptr;
}

// Registry and objects, kept for the life of the process: never freed, only replaced.
struct ValueObjects
{
    // A copy of the caller's engine, so valueEngine() can hand it out later; the pointers in it
    // must still outlive the values.
    ValueEngine engine;
    // Declared before objects, so on delete the objects are destroyed first and the registry they
    // registered in last.
    std::unique_ptr<zostd::ZOValueManager> registry;
    // One owning pointer per creation slot, in creation order, each with the deleter of its own
    // type.
    std::vector<std::shared_ptr<void>> objects;
};

// Null until the first createValueObjects(); each later call replaces it.
ValueObjects *s_valueObjects = nullptr;

// Runs after every object exists, since both twins must be found. A placeholder is not a
// ValueOfTwins, so a pair with either side missing is skipped without error.
void linkTwins(const zostd::ZOValueManager &registry)
{
    for (const auto &pair : s_twins) {
        // dynamic_cast gives null for any object found under the id that is not a ValueOfTwins.
        auto *immediate = dynamic_cast<ValueOfTwins *>(registry.find(pair[0]));
        auto *triggered = dynamic_cast<ValueOfTwins *>(registry.find(pair[1]));
        if (immediate && triggered)
            ValueOfTwins::linkTwins(immediate, triggered);
    }
}

} // namespace

// Replaces the whole set at once. The old set stays current until the new one is complete.
int createValueObjects(const ValueEngine &engine)
{
    auto made = new ValueObjects;
    made->engine = engine;
    made->registry = std::make_unique<zostd::ZOValueManager>();
    // Room for the registry's entries is made before any object registers.
    made->registry->reserve(ReservedEntries);
    // The element count of the creation order: one object per slot.
    made->objects.reserve(sizeof s_creationOrder / sizeof s_creationOrder[0]);
    // Slots are handled in array order, which is the order of registration.
    for (const CreationSlot &slot : s_creationOrder) {
        const ValueMaker make = makerOf(slot);
        // Every slot yields one entry, real or placeholder, so each id of the creation order gets
        // an object.
        made->objects.push_back(make
                ? make(slot.id, engine)
                : std::make_shared<ValueNotAvailable>(slot.id, slot.className));
    }
    linkTwins(*made->registry);
    // Deleting null is harmless on the first call. References that valueEngine() returned for the
    // old set dangle from here on.
    delete s_valueObjects;
    s_valueObjects = made;
    // The registry's own count of entries is returned, not the number of slots.
    return made->registry->count();
}

// Before any set is built, answers a static ValueEngine whose pointers are all null. Otherwise
// answers the current set's copy, valid until the next createValueObjects() deletes that set.
const ValueEngine &valueEngine()
{
    static const ValueEngine none;
    return s_valueObjects ? s_valueObjects->engine : none;
}
