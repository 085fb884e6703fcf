/*
 * Remote handlers for calibration: data words by address, the calibration date, apply and save.
 * Each handler checks its arguments first and only then fetches the engine's calibration object,
 * answering notAvailable when there is none. A malformed argument is therefore reported even
 * without a calibration object. addressOf() and wordOf() turn numeric arguments into unsigned
 * values, and the model's own error codes are passed back as the result.
 */
#include "commands/IFMAIN_Cal.h"

#include "commands/ValueObjects.h"
#include "engine/Calibration.h"
#include "platform/ScpiError.h"
#include "remote/ZOCmdArg.h"

#include <QDate>

#include <cmath>

namespace {

using zo4882::ZOCmdArg;

vek::Calibration *calibration()
{
    return valueEngine().calibration;
}

// A calibration address: a whole, non-negative number; anything else is no address (-224).
bool addressOf(const ZOCmdArg *arg, unsigned *address)
{
    if (!arg)
        return false;
    const double x = double(*arg);
    // 3.5, -1 and NaN all fail and are no address; 7.0 gives 7.
    if (!(x >= 0 && x < 4294967296.0) || x != std::floor(x))
        return false;
    *address = unsigned(x);
    return true;
}

// A 32-bit word given signed or unsigned.
bool wordOf(const ZOCmdArg *arg, unsigned *word)
{
    if (!arg)
        return false;
    // Rounded first, so 2.6 gives 3. A negative value keeps its two's-complement bits: -1 gives
    // 0xFFFFFFFF, the same word as 4294967295.
    const double x = std::round(double(*arg));
    if (!(x >= -2147483648.0 && x < 4294967296.0))
        return false;
    *word = x < 0 ? unsigned(qint64(x) & 0xFFFFFFFF) : unsigned(x);
    return true;
}

} // namespace

short IFMAIN_CalData::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    const ZOCmdArg *a = result->args;
    // Both arguments must be present before either is checked, so a missing word gives
    // MissingParameter and not an address error.
    if (!a || !a->next())
        return ScpiError::MissingParameter;
    unsigned address = 0;
    unsigned word = 0;
    if (!addressOf(a, &address))
        return ScpiError::IllegalParameter;
    if (!wordOf(a->next(), &word))
        return ScpiError::DataOutOfRange;
    vek::Calibration *c = calibration();
    if (!c)
        return zo4882::notAvailable(result);
    return short(c->setCalibrateData(address, word));
}

short IFMAIN_CalData::OnQuery(const zo4882::ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    if (!result->args)
        return ScpiError::MissingParameter;
    unsigned address = 0;
    if (!addressOf(result->args, &address))
        return ScpiError::IllegalParameter;
    vek::Calibration *c = calibration();
    if (!c)
        return zo4882::notAvailable(result);
    unsigned word = 0;
    if (const short e = c->getCalibrateData(address, &word))
        return e;
    *answer = new ZOCmdArg(int(qint32(word)), ZOCmdArg::KIND_INT);
    return 0;
}

short IFMAIN_CalDate::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    int ymd[3];
    const ZOCmdArg *arg = result->args;
    for (int &n : ymd) {
        if (!arg)
            return ScpiError::MissingParameter;
        n = int(*arg);
        arg = arg->next();
    }
    // QDate rejects impossible days, such as 2023-02-29. Negative years, which QDate accepts, are
    // refused before the unsigned conversion.
    if (!QDate::isValid(ymd[0], ymd[1], ymd[2]) || ymd[0] < 0)
        return ScpiError::IllegalParameter;
    vek::Calibration *c = calibration();
    if (!c)
        return zo4882::notAvailable(result);
    return short(c->setCalibrationDate(unsigned(ymd[0]), unsigned(ymd[1]), unsigned(ymd[2])));
}

short IFMAIN_CalDate::OnQuery(const zo4882::ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    vek::Calibration *c = calibration();
    if (!c)
        return zo4882::notAvailable(result);
    unsigned y = 0, m = 0, d = 0;
    // The date parts start at 0, so any part that getCalibrationDate does not write is answered as
    // 0.
    c->getCalibrationDate(&y, &m, &d);
    *answer = ZOCmdArg::linkChains(3,
        new ZOCmdArg(int(y), ZOCmdArg::KIND_INT),
        new ZOCmdArg(int(m), ZOCmdArg::KIND_INT),
        new ZOCmdArg(int(d), ZOCmdArg::KIND_INT));
    return 0;
}

short IFMAIN_CalAppl::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    vek::Calibration *c = calibration();
    if (!c)
        return zo4882::notAvailable(result);
    // Returns 0 once a calibration object exists; doCalibrateApply gives no result to pass on.
    c->doCalibrateApply();
    return 0;
}

short IFMAIN_CalSave::OnSet(const zo4882::ZO_PARSER_RESULT *result) const
{
    vek::Calibration *c = calibration();
    if (!c)
        return zo4882::notAvailable(result);
    c->doCalibrateSave();
    return 0;
}
