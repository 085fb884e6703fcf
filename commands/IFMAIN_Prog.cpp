/*
 * Handles the PROGram commands and the transient execution query on top of the engine's program
 * object. Each handler goes through run, which fetches the program object and applies the
 * requested checks before its work. Settings go through handshake, which hands the work to the
 * program object's request and returns that request's result. Queries wrap getters with
 * programQuery, which ignores the getter's result, or checkedQuery, which returns it. Names cross
 * between the panel form and the model's slash-led paths through pathOf and nameOf.
 */
#include "commands/IFMAIN_Prog.h"
#include "commands/IFMAIN_Trig.h"

#include "commands/AnswerList.h"
#include "commands/ValueObjects.h"
#include "engine/Program.h"
#include "engine/ProgramsModel.h"
#include "keywords/KeywordsProgram.h"
#include "keywords/KeywordsSource.h"
#include "keywords/KeywordsTrigger.h"
#include "platform/ScpiError.h"
#include "remote/ZOCmdArg.h"

#include <QVector>

#include <cstring>
#include <functional>

namespace {

using vek::Program;
using vek::SCPIERR_T;
using zo4882::ZO_PARSER_RESULT;
using zo4882::ZOCmdArg;
using Triggers = KeywordBridge_ImmBusAndMore;

// The checks a command makes before its work, in this order.
enum Check : unsigned {
    Selected = 1, // 304
    NotRunning = 2, // 104
    CcMode = 4, // 106
    CvOption = 8, // 107
};

// The step trigger sources a wait list may hold besides IMM or BUS alone, and the targets a
// generate list may hold, as bit sets over the keyword indexes.
constexpr unsigned WaitSources = 0x547;
// 0xF8 has bits 3 to 7 set, so a generate list admits only keyword indexes 3 to 7.
constexpr unsigned GenerateTargets = 0xF8;

Program *program()
{
    return valueEngine().program;
}

bool selected(Program *p)
{
    // A program counts as selected when the model's selected name is not empty; the checks and the
    // count and loop queries rely on this.
    return !p->programsModel()->selectProgramName().isEmpty();
}

short failedCheck(Program *p, unsigned checks)
{
    // The first failed check decides the error, so a command on an unselected running program
    // reports no selection rather than running.
    if ((checks & Selected) && !selected(p))
        return ScpiError::ProgramNotSelected;
    // Any transient state other than 0 counts as running.
    if ((checks & NotRunning) && p->transientState() != 0)
        return ScpiError::ProgramRunning;
    if ((checks & CcMode) && p->state().functionMode() != KeywordBridge_CcCrCvCpArb::CC)
        return ScpiError::InvalidFunctionMode;
    if ((checks & CvOption) && !p->state().flag(vek::LoadState::CvOption))
        return ScpiError::CvOptionOff;
    return 0;
}

// Runs work on the program object after the checks; -200 without a program object.
short run(
    const ZO_PARSER_RESULT *result, unsigned checks, const std::function<short(Program *)> &work)
{
    // Without a program object the checks are skipped and the command answers not available.
    Program *p = program();
    if (!p)
        return zo4882::notAvailable(result);
    if (const short e = failedCheck(p, checks))
        return e;
    return work(p);
}

// A setting made through the handshake: the request's own result.
short handshake(const ZO_PARSER_RESULT *result,
    unsigned checks,
    const std::function<SCPIERR_T(Program *)> &work)
{
    // The lambdas capture work by reference, so request must finish the work before it returns.
    return run(result, checks, [&work](Program *p) {
        return short(p->request([p, &work] {
            return work(p);
        }));
    });
}

// A setting sent to the program object as the value of its signal, emitted in that object's
// thread, where its own slot takes it at once. Through the handshake: the caller waits until it
// is taken, so that a stream of settings queues no work for that thread without bound.
template <class T>
short sent(const ZO_PARSER_RESULT *result, unsigned checks, void (Program::*signal)(T), T value)
{
    return handshake(result, checks, [signal, value](Program *p) {
        // Emitted inside the request, so the signal leaves from the program object's thread; this
        // lambda itself always yields 0, and any error comes from the request.
        emit(p->*signal)(value);
        return SCPIERR_T(0);
    });
}

// A program-wide query: the getter's value into a cleared one; the getter's result is not used.
template <class T>
short programQuery(const ZO_PARSER_RESULT *result,
    ZOCmdArg **answer,
    SCPIERR_T (Program::*get)(T *),
    const std::function<ZOCmdArg *(T)> &item)
{
    return run(result, Selected, [&](Program *p) {
        // Value-initialised, so a getter that fails leaves 0, false or an empty value to be
        // answered.
        T value {};
        (p->*get)(&value);
        *answer = item(value);
        return short(0);
    });
}

// A step or last-step query: a getter error is returned without an answer.
template <class T>
short checkedQuery(const ZO_PARSER_RESULT *result,
    ZOCmdArg **answer,
    const std::function<SCPIERR_T(Program *, T *)> &get,
    const std::function<ZOCmdArg *(T)> &item)
{
    return run(result, Selected, [&](Program *p) {
        T value {};
        // On a getter error no answer is allocated.
        if (const SCPIERR_T e = get(p, &value))
            return short(e);
        *answer = item(value);
        return short(0);
    });
}

ZOCmdArg *real(double v)
{
    return new ZOCmdArg(v, ZOCmdArg::KIND_REAL);
}

ZOCmdArg *boolean(bool v)
{
    return new ZOCmdArg(v ? 1 : 0, ZOCmdArg::KIND_BOOL);
}

ZOCmdArg *word(const std::string &text)
{
    return new ZOCmdArg(text.c_str(), ZOCmdArg::KIND_CHAR);
}

ZOCmdArg *limitOrTrip(bool trip)
{
    return word(KeywordBridge_LimitTrip().getMappedKeyword(trip ? 1 : 0));
}

const char *text(const ZOCmdArg *arg)
{
    // A missing argument, or one whose text is null, reads as the empty string, so callers always
    // get a string to compare or parse.
    const char *t = arg ? static_cast<const char *>(*arg) : nullptr;
    return t ? t : "";
}

double number(const ZO_PARSER_RESULT *result)
{
    // A missing argument reads as 0.
    return result->args ? double(*result->args) : 0.0;
}

bool flag(const ZO_PARSER_RESULT *result)
{
    // A missing argument reads as false.
    return result->args && result->args->isTrue();
}

QString name(const ZO_PARSER_RESULT *result)
{
    return QString::fromUtf8(text(result->args));
}

// Programs are named remotely as the panel shows them ("A", a sub-program "A/B"); the programs
// model knows them by path ("/A", "/A/B").
QString pathOf(const QString &name)
{
    // Example: "A/B" becomes "/A/B", while "/A" and the empty name are left as they are.
    return name.isEmpty() || name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name;
}

QByteArray nameOf(const QString &path)
{
    // Example: "/A/B" becomes "A/B"; a path without a leading slash is kept whole.
    return (path.startsWith(QLatin1Char('/')) ? path.mid(1) : path).toUtf8();
}

unsigned step(const ZO_PARSER_RESULT *result)
{
    // The numeric suffix of the header, as in STEP<n>, names the step.
    return unsigned(result->suffix);
}

// The keyword index of the only argument in bridge, -1 when it is none of its words.
template <class Bridge> int keyword(const ZO_PARSER_RESULT *result)
{
    // Only the first argument is looked up.
    return Bridge().getMappedValue(text(result->args));
}

// LIMit or TRIP of a protection, sent as the signal's trip state.
short limitOrTripSent(const ZO_PARSER_RESULT *result, void (Program::*signal)(bool))
{
    // The keyword is looked up before the handshake, but an unknown word is reported inside it, so
    // the Selected and NotRunning checks come before the parameter error.
    const int k = keyword<KeywordBridge_LimitTrip>(result);
    return handshake(result, Selected | NotRunning, [k, signal](Program *p) {
        if (k < 0)
            return SCPIERR_T(ScpiError::IllegalParameter);
        // TRIP is sent as true and any other known word as false.
        emit(p->*signal)(k == KeywordBridge_LimitTrip::TRIP);
        return SCPIERR_T(0);
    });
}

// Collects the trigger keywords of the arguments in order: -224 for an unknown word, 202 for
// one given twice; *seen gets their bit set.
short triggerList(const ZO_PARSER_RESULT *result, QVector<uint8_t> *codes, unsigned *seen)
{
    const Triggers bridge;
    *seen = 0;
    // Example: "BUS,IMM,BUS" appends the first two codes and then fails as a repeated item at the
    // third; codes stays partly filled on failure.
    for (const ZOCmdArg *arg = result->args; arg; arg = arg->next()) {
        const int k = bridge.getMappedValue(text(arg));
        if (k < 0)
            return ScpiError::IllegalParameter;
        // Bits are shifted by the keyword index, so the bridge's indexes must stay below 32.
        if (*seen & (1u << k))
            return ScpiError::RepeatedItem;
        *seen |= 1u << k;
        codes->append(uint8_t(k));
    }
    return 0;
}

ZOCmdArg *triggerItems(const QVector<uint8_t> &codes)
{
    const Triggers bridge;
    ZOCmdArg *items = nullptr;
    for (uint8_t code : codes) {
        // Builds the chain in the list's order; an empty list yields a null chain.
        ZOCmdArg *item = word(bridge.getMappedKeyword(code));
        if (items)
            *items << item;
        else
            items = item;
    }
    return items;
}

using EventGet = SCPIERR_T (Program::*)(unsigned, uint8_t *);
using EventSet = SCPIERR_T (Program::*)(unsigned, uint8_t);

// The event a STEP<n>:EVENt header names, searched as ":OC", ":OP", ":UV"; false for none.
bool eventOf(const ZO_PARSER_RESULT *result, EventGet *get, EventSet *set)
{
    static const struct
    {
        const char *node;
        EventGet get;
        EventSet set;
    } events[] = {
        { ":OC", &Program::getStepEventOc, &Program::setStepEventOc },
        { ":OP", &Program::getStepEventOp, &Program::setStepEventOp },
        { ":UV", &Program::getStepEventUv, &Program::setStepEventUv },
    };
    // Nodes are tried in table order and the first one found in the header wins.
    for (const auto &e : events) {
        if (std::strstr(result->header, e.node)) {
            *get = e.get;
            *set = e.set;
            return true;
        }
    }
    return false;
}

} // namespace

short IFMAIN_ProgCre::OnSet(const ZO_PARSER_RESULT *result) const
{
    const QString n = pathOf(name(result));
    // No checks: a program can be created, deleted or selected without a selection and while one
    // runs.
    return handshake(result, 0, [&n](Program *p) {
        return p->doCreate(n);
    });
}

short IFMAIN_ProgDel::OnSet(const ZO_PARSER_RESULT *result) const
{
    const QString n = pathOf(name(result));
    return handshake(result, 0, [&n](Program *p) {
        return p->doDelete(n);
    });
}

short IFMAIN_ProgList::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    // Listed in the program object's thread, where the mode's folder changes.
    QStringList names;
    if (const short e = handshake(result, 0, [&names](Program *p) {
            names = p->list();
            return SCPIERR_T(0);
        }))
        return e;
    // With no programs the answer is one empty string rather than an empty list.
    if (names.isEmpty()) {
        *answer = new ZOCmdArg("", ZOCmdArg::KIND_STRING);
        return 0;
    }
    QList<QByteArray> quoted;
    // Example: paths "/A" and "/A/B" are answered as "A" and "A/B", each in double quotes, then
    // joined within ListLimit.
    for (const QString &n : names)
        quoted << '"' + nameOf(n) + '"';
    *answer = new ZOCmdArg(joinWithinLimit(quoted, ListLimit).constData(), ZOCmdArg::KIND_CHAR);
    return 0;
}

short IFMAIN_ProgSel::OnSet(const ZO_PARSER_RESULT *result) const
{
    const QString n = pathOf(name(result));
    return handshake(result, 0, [&n](Program *p) {
        return p->setSelected(n);
    });
}

short IFMAIN_ProgSel::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return run(result, 0, [answer](Program *p) {
        // With no selection nameOf gives an empty name, answered as an empty string.
        const QByteArray n = nameOf(p->programsModel()->selectProgramName());
        *answer = new ZOCmdArg(n.constData(), ZOCmdArg::KIND_STRING);
        return short(0);
    });
}

short IFMAIN_ProgRen::OnSet(const ZO_PARSER_RESULT *result) const
{
    // Unlike create, the new name is passed as given, without pathOf.
    const QString n = name(result);
    return handshake(result, Selected | NotRunning, [&n](Program *p) {
        return p->rename(n);
    });
}

short IFMAIN_ProgLoop::OnSet(const ZO_PARSER_RESULT *result) const
{
    unsigned loop = 0;
    // A character argument must be one of the three infinity words and leaves loop at 0, which the
    // query answers as INF.
    if (result->args && result->args->kind() == ZOCmdArg::KIND_CHAR) {
        const QByteArray w = text(result->args);
        if (w != "INF" && w != "INFINITE" && w != "INFINITY")
            return run(result, Selected | NotRunning, [](Program *) {
                return ScpiError::IllegalParameter;
            });
    } else {
        const double n = number(result);
        // Values below 0.5, and NaN, are out of range.
        if (!(n >= 0.5))
            return run(result, Selected | NotRunning, [](Program *) {
                return ScpiError::DataOutOfRange;
            });
        // Counts from 4e9 on are held at 4000000000.
        loop = n >= 4e9 ? 4000000000u : unsigned(int(*result->args));
    }
    return handshake(result, Selected | NotRunning, [loop](Program *p) {
        return p->setLoop(loop);
    });
}

short IFMAIN_ProgLoop::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return run(result, 0, [answer](Program *p) {
        // Without a selection the query answers 0 rather than an error.
        if (!selected(p)) {
            *answer = new ZOCmdArg(0, ZOCmdArg::KIND_INT);
            return short(0);
        }
        unsigned loop = 0;
        p->getLoop(&loop);
        *answer = loop == 0 ? new ZOCmdArg("INF", ZOCmdArg::KIND_CHAR)
                            : new ZOCmdArg(double(loop), ZOCmdArg::KIND_INT);
        return short(0);
    });
}

short IFMAIN_ProgSave::OnSet(const ZO_PARSER_RESULT *result) const
{
    // A save begun before the shut-down ends on disk.
    return run(result, Selected, [](Program *p) {
        // Only the selection is checked, so a save is accepted while the program runs.
        return short(p->request(
            [p] {
                return p->save();
            },
            Program::AtShutDown::Done));
    });
}

short IFMAIN_ProgChain::OnSet(const ZO_PARSER_RESULT *) const
{
    // Both forms fail as a syntax error whatever their arguments.
    return ScpiError::SyntaxError;
}

short IFMAIN_ProgChain::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **) const
{
    return ScpiError::SyntaxError;
}

short IFMAIN_ProgCurrProtAction::OnSet(const ZO_PARSER_RESULT *result) const
{
    return limitOrTripSent(result, &Program::currentProtectionStateChanged);
}

short IFMAIN_ProgCurrProtAction::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    // The ACTion and STATe queries of current and power read the same trip-state getter, answered
    // here as LIMit or TRIP and there as a boolean.
    return programQuery<bool>(result, answer, &Program::getCurrentProtectionTripState, limitOrTrip);
}

short IFMAIN_ProgCurrProtLev::OnSet(const ZO_PARSER_RESULT *result) const
{
    // A missing argument sends a level of 0.
    return sent(
        result, Selected | NotRunning, &Program::currentProtectionLevelChanged, number(result));
}

short IFMAIN_ProgCurrProtLev::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return programQuery<double>(result, answer, &Program::getCurrentProtectionLevel, real);
}

short IFMAIN_ProgCurrProtStat::OnSet(const ZO_PARSER_RESULT *result) const
{
    return sent(
        result, Selected | NotRunning, &Program::currentProtectionStateChanged, flag(result));
}

short IFMAIN_ProgCurrProtStat::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return programQuery<bool>(result, answer, &Program::getCurrentProtectionTripState, boolean);
}

short IFMAIN_ProgPowProtAction::OnSet(const ZO_PARSER_RESULT *result) const
{
    return limitOrTripSent(result, &Program::powerProtectionStateChanged);
}

short IFMAIN_ProgPowProtAction::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return programQuery<bool>(result, answer, &Program::getPowerProtectionTripState, limitOrTrip);
}

short IFMAIN_ProgPowProtLev::OnSet(const ZO_PARSER_RESULT *result) const
{
    return sent(
        result, Selected | NotRunning, &Program::powerProtectionLevelChanged, number(result));
}

short IFMAIN_ProgPowProtLev::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return programQuery<double>(result, answer, &Program::getPowerProtectionLevel, real);
}

short IFMAIN_ProgPowProtStat::OnSet(const ZO_PARSER_RESULT *result) const
{
    return sent(result, Selected | NotRunning, &Program::powerProtectionStateChanged, flag(result));
}

short IFMAIN_ProgPowProtStat::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return programQuery<bool>(result, answer, &Program::getPowerProtectionTripState, boolean);
}

short IFMAIN_ProgVoltProtAction::OnSet(const ZO_PARSER_RESULT *result) const
{
    return limitOrTripSent(result, &Program::voltageProtectionTripStateChanged);
}

short IFMAIN_ProgVoltProtAction::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return programQuery<bool>(result, answer, &Program::getVoltageProtectionTripState, limitOrTrip);
}

short IFMAIN_ProgVoltProtLevLow::OnSet(const ZO_PARSER_RESULT *result) const
{
    return sent(
        result, Selected | NotRunning, &Program::voltageProtectionLevelChanged, number(result));
}

short IFMAIN_ProgVoltProtLevLow::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return programQuery<double>(result, answer, &Program::getVoltageProtectionLevel, real);
}

short IFMAIN_ProgVoltProtStat::OnSet(const ZO_PARSER_RESULT *result) const
{
    return sent(
        result, Selected | NotRunning, &Program::voltageProtectionStateChanged, flag(result));
}

short IFMAIN_ProgVoltProtStat::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return programQuery<bool>(result, answer, &Program::getVoltageProtectionState, boolean);
}

short IFMAIN_ProgCvopLev::OnSet(const ZO_PARSER_RESULT *result) const
{
    // The CV option is checked last, after the selection and the idle state.
    return sent(
        result, Selected | NotRunning | CvOption, &Program::voltageLevelChanged, number(result));
}

short IFMAIN_ProgCvopLev::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return programQuery<double>(result, answer, &Program::getVoltageLevel, real);
}

short IFMAIN_ProgStepsCoun::OnSet(const ZO_PARSER_RESULT *result) const
{
    // A missing argument passes a count of 0.
    const int n = result->args ? int(*result->args) : 0;
    return handshake(result, Selected | NotRunning, [n](Program *p) {
        return p->setStepsCount(n);
    });
}

short IFMAIN_ProgStepsCoun::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return run(result, 0, [answer](Program *p) {
        int count = 0;
        // Without a selection the count answers 0 rather than an error.
        if (selected(p))
            p->getStepsCount(&count);
        *answer = new ZOCmdArg(count, ZOCmdArg::KIND_INT);
        return short(0);
    });
}

short IFMAIN_ProgStepDwel::OnSet(const ZO_PARSER_RESULT *result) const
{
    const unsigned s = step(result);
    const double x = number(result);
    // Step settings check only the selection, so they are accepted while the program runs.
    return handshake(result, Selected, [s, x](Program *p) {
        return p->setStepDwell(s, x);
    });
}

short IFMAIN_ProgStepDwel::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    const unsigned s = step(result);
    return checkedQuery<double>(
        result,
        answer,
        [s](Program *p, double *v) {
            return p->getStepDwell(s, v);
        },
        real);
}

short IFMAIN_ProgStepLev::OnSet(const ZO_PARSER_RESULT *result) const
{
    const unsigned s = step(result);
    const double x = number(result);
    return handshake(result, Selected, [s, x](Program *p) {
        return p->setStepLevel(s, x);
    });
}

short IFMAIN_ProgStepLev::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    const unsigned s = step(result);
    return checkedQuery<double>(
        result,
        answer,
        [s](Program *p, double *v) {
            return p->getStepLevel(s, v);
        },
        real);
}

short IFMAIN_ProgStepSlew::OnSet(const ZO_PARSER_RESULT *result) const
{
    const unsigned s = step(result);
    const double x = number(result);
    // Slew rates also need the CC function mode, checked after the selection.
    return handshake(result, Selected | CcMode, [s, x](Program *p) {
        return p->setStepSlewRate(s, x);
    });
}

short IFMAIN_ProgStepSlew::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    const unsigned s = step(result);
    return checkedQuery<double>(
        result,
        answer,
        [s](Program *p, double *v) {
            return p->getStepSlewRate(s, v);
        },
        real);
}

short IFMAIN_ProgStepOutp::OnSet(const ZO_PARSER_RESULT *result) const
{
    const unsigned s = step(result);
    const bool b = flag(result);
    return handshake(result, Selected, [s, b](Program *p) {
        return p->setStepOutput(s, b);
    });
}

short IFMAIN_ProgStepOutp::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    const unsigned s = step(result);
    return checkedQuery<bool>(
        result,
        answer,
        [s](Program *p, bool *v) {
            return p->getStepOutput(s, v);
        },
        boolean);
}

short IFMAIN_ProgStepTran::OnSet(const ZO_PARSER_RESULT *result) const
{
    const unsigned s = step(result);
    const int k = keyword<KeywordBridge_ImmRamp>(result);
    // An unknown word still goes through run, so the selection check comes before the parameter
    // error.
    if (k < 0)
        return run(result, Selected, [](Program *) {
            return ScpiError::IllegalParameter;
        });
    return handshake(result, Selected, [s, k](Program *p) {
        // RAMP is stored as true and any other known word as false.
        return p->setStepTransient(s, k == KeywordBridge_ImmRamp::RAMP);
    });
}

short IFMAIN_ProgStepTran::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    const unsigned s = step(result);
    return checkedQuery<bool>(
        result,
        answer,
        [s](Program *p, bool *v) {
            return p->getStepTransient(s, v);
        },
        [](bool ramp) {
            // True is answered with keyword index 1 and false with index 0.
            return word(KeywordBridge_ImmRamp().getMappedKeyword(ramp ? 1 : 0));
        });
}

short IFMAIN_ProgStepTranStar::OnSet(const ZO_PARSER_RESULT *result) const
{
    // Checks the selection and otherwise does nothing; the query always answers 0.
    return run(result, Selected, [](Program *) {
        return short(0);
    });
}

short IFMAIN_ProgStepTranStar::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return run(result, Selected, [answer](Program *) {
        *answer = real(0.0);
        return short(0);
    });
}

short IFMAIN_ProgStepTrigWait::OnSet(const ZO_PARSER_RESULT *result) const
{
    const unsigned s = step(result);
    QVector<uint8_t> codes;
    unsigned seen = 0;
    // Parsed before run, but its error is returned inside it, so the selection check comes first.
    const short listError = triggerList(result, &codes, &seen);
    return run(result, Selected, [&](Program *p) {
        if (listError)
            return listError;
        // IMM and BUS must stand alone: BUS with any other source fails, BUS alone passes this
        // step.
        const bool several = codes.size() > 1;
        if ((seen & (1u << Triggers::IMM)) && several)
            return ScpiError::ImmediateInList;
        if ((seen & (1u << Triggers::BUS)) && several)
            return ScpiError::BusInList;
        // Then every source given must be one of WaitSources.
        if (seen & ~WaitSources)
            return ScpiError::IllegalParameter;
        // codes is captured by reference, so request must finish before run returns.
        return short(p->request([p, s, &codes] {
            return p->setStepTrigWait(s, codes);
        }));
    });
}

short IFMAIN_ProgStepTrigWait::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    const unsigned s = step(result);
    return checkedQuery<QVector<uint8_t>>(
        result,
        answer,
        [s](Program *p, QVector<uint8_t> *v) {
            return p->getStepTrigWait(s, v);
        },
        triggerItems);
}

short IFMAIN_ProgStepTrigGen::OnSet(const ZO_PARSER_RESULT *result) const
{
    const unsigned s = step(result);
    QVector<uint8_t> codes;
    unsigned seen = 0;
    short listError = 0;
    // NONE as the first argument sends an empty list, which the query answers as NONE.
    if (std::strcmp(text(result->args), "NONE") != 0) {
        listError = triggerList(result, &codes, &seen);
        // Only targets in GenerateTargets may be generated; otherwise the whole list is refused.
        if (!listError && (seen & ~GenerateTargets))
            listError = ScpiError::IllegalParameter;
    }
    return run(result, Selected, [&](Program *p) {
        if (listError)
            return listError;
        return short(p->request([p, s, &codes] {
            return p->setStepTrigGen(s, codes);
        }));
    });
}

short IFMAIN_ProgStepTrigGen::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    const unsigned s = step(result);
    return checkedQuery<QVector<uint8_t>>(
        result,
        answer,
        [s](Program *p, QVector<uint8_t> *v) {
            return p->getStepTrigGen(s, v);
        },
        [](QVector<uint8_t> codes) {
            return codes.isEmpty() ? word("NONE") : triggerItems(codes);
        });
}

short IFMAIN_ProgStepEvenAny::OnSet(const ZO_PARSER_RESULT *result) const
{
    const unsigned s = step(result);
    const int k = keyword<KeywordBridge_DefNextEnd>(result);
    // The event is found from the header inside run, after the selection check, and an unknown
    // word is checked only after the header.
    return run(result, Selected, [&](Program *p) {
        EventGet get = nullptr;
        EventSet set = nullptr;
        if (!eventOf(result, &get, &set))
            return ScpiError::UndefinedHeader;
        if (k < 0)
            return ScpiError::IllegalParameter;
        return short((p->*set)(s, uint8_t(k)));
    });
}

short IFMAIN_ProgStepEvenAny::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    const unsigned s = step(result);
    return run(result, Selected, [&](Program *p) {
        EventGet get = nullptr;
        EventSet set = nullptr;
        if (!eventOf(result, &get, &set))
            return ScpiError::UndefinedHeader;
        uint8_t event = 0;
        if (const SCPIERR_T e = (p->*get)(s, &event))
            return short(e);
        *answer = word(KeywordBridge_DefNextEnd().getMappedKeyword(event));
        return short(0);
    });
}

short IFMAIN_ProgLastStat::OnSet(const ZO_PARSER_RESULT *result) const
{
    // The last-step state needs an idle program, while the other last-step settings need only a
    // selection.
    return sent(result, Selected | NotRunning, &Program::laststepStateChanged, flag(result));
}

short IFMAIN_ProgLastStat::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return checkedQuery<bool>(
        result,
        answer,
        [](Program *p, bool *v) {
            return p->getLaststepState(v);
        },
        boolean);
}

short IFMAIN_ProgLastOutp::OnSet(const ZO_PARSER_RESULT *result) const
{
    const bool b = flag(result);
    return handshake(result, Selected, [b](Program *p) {
        return p->setLaststepOutput(b);
    });
}

short IFMAIN_ProgLastOutp::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return checkedQuery<bool>(
        result,
        answer,
        [](Program *p, bool *v) {
            return p->getLaststepOutput(v);
        },
        boolean);
}

short IFMAIN_ProgLastLev::OnSet(const ZO_PARSER_RESULT *result) const
{
    const double x = number(result);
    return handshake(result, Selected, [x](Program *p) {
        return p->setLaststepLevel(x);
    });
}

short IFMAIN_ProgLastLev::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return checkedQuery<double>(
        result,
        answer,
        [](Program *p, double *v) {
            return p->getLaststepLevel(v);
        },
        real);
}

short IFMAIN_ProgLastSlew::OnSet(const ZO_PARSER_RESULT *result) const
{
    const double x = number(result);
    // The last-step slew rate also needs the CC function mode.
    return handshake(result, Selected | CcMode, [x](Program *p) {
        return p->setLaststepSlewrate(x);
    });
}

short IFMAIN_ProgLastSlew::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return checkedQuery<double>(
        result,
        answer,
        [](Program *p, double *v) {
            return p->getLaststepSlewrate(v);
        },
        real);
}

short IFMAIN_TrigTranExec::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    // Maps the transient state to a keyword and answers it with the current step and loop.
    return run(result, 0, [answer](Program *p) {
        using State = KeywordBridge_IdleWtgRun;
        State::values state = State::IDLE;
        switch (p->transientState()) {
        case Program::WaitingForTrigger:
            state = State::WTG;
            break;
        case Program::Suspended:
            state = State::SUSP;
            break;
        case Program::Running:
            state = State::RUN;
            break;
        case Program::Idle:
            // When idle, an active pulse is reported before a sine, and neither flag leaves IDLE.
            if (p->state().flag(vek::LoadState::Pulse))
                state = State::PULS;
            else if (p->state().flag(vek::LoadState::Sine))
                state = State::SINE;
            break;
        // Any other transient state answers IDLE.
        default:
            break;
        }
        *answer = ZOCmdArg::linkChains(3,
            word(State().getMappedKeyword(state)),
            new ZOCmdArg(int(p->transientStep()), ZOCmdArg::KIND_INT),
            new ZOCmdArg(int(p->transientLoop()), ZOCmdArg::KIND_INT));
        return short(0);
    });
}
