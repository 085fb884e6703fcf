/*
 * Implements the generic dictionary handlers. Each OnSet or OnQuery first checks that m_value
 * carries the expected type tag, then converts between ZOCmdArg items and the value's own type.
 * Settings go through applySetting(), which supplies the first argument and returns the value's
 * setValue() result as the SCPI error number. Queries allocate a new ZOCmdArg into *answer. Both
 * engineering-exponent types share setEngX() and answerEngX() through the 64-bit IEngX64Value
 * view, with EngX32 adapting the 32-bit value.
 */
#include "remote/ZOGenericCommands.h"

#include "platform/ScpiError.h"
#include "remote/IKeywordBridge.h"
#include "remote/ZOCmdArg.h"
#include "remote/ZOKvTypes.h"
#include "remote/ZONullValue.h"
#include "remote/ZOValue_bool8_t.h"
#include "remote/ZOValue_int16_t.h"
#include "remote/ZOValue_int32_t.h"
#include "remote/ZOValue_int32_t_engX.h"
#include "remote/ZOValue_keyword.h"
#include "remote/ZOValue_real64_t.h"
#include "remote/ZOValue_uint8_t.h"

#include <climits>
#include <cmath>
#include <limits>

namespace zo4882 {

namespace {

// The SCPI "not a number" answered where no value applies.
constexpr double SCPI_NAN = 9.91e37;

// The bound value as class V when its tag is the one V serves; tags are compared by pointer.
template <class V> V *typed(zostd::IValue *value)
{
    // A static_cast is enough here because the tag match identifies the class. A wrong tag gives
    // null, which every caller treats as nothing to do.
    return (value && value->getKvType() == V::kvtype) ? static_cast<V *>(value) : nullptr;
}

template <class I> I *implementing(zostd::IValue *value, const char *tag)
{
    // Unlike typed(), the tag alone does not fix the class, so dynamic_cast also yields null when
    // the value does not implement I.
    return (value && value->getKvType() == tag) ? dynamic_cast<I *>(value) : nullptr;
}

const ZOCmdArg *firstArg(const ZO_PARSER_RESULT *result)
{
    // Null means no argument, which applySetting() reports as -109 and the queries take as a plain
    // value query.
    return result ? result->args : nullptr;
}

// The number a real-valued setting uses: integers and booleans as they are, reals, MIN/MAX
// resolved by the caller, 0.0 for any other item.
double plainNumber(const ZOCmdArg &arg)
{
    switch (arg.kind()) {
    case ZOCmdArg::KIND_INT:
    case ZOCmdArg::KIND_BOOL:
    case ZOCmdArg::KIND_REAL:
        return double(arg);
    default:
        return 0.0;
    }
}

bool isMinMax(const ZOCmdArg *arg)
{
    return arg && arg->kind() == ZOCmdArg::KIND_MINMAX;
}

bool isMax(const ZOCmdArg &arg)
{
    // A MAX item converts to a positive integer and MIN to zero or less; this is only meaningful
    // after isMinMax().
    return int(arg) > 0;
}

// 10^exponent applied to a count without the rounding error of multiplying by 10^-n.
double scaleCount(double count, int exponent)
{
    return exponent < 0 ? count / std::pow(10.0, -exponent) : count * std::pow(10.0, exponent);
}

double toCount(double x, int exponent)
{
    // The inverse of scaleCount(), rounded half away from zero: 1.2345 with exponent -3 becomes
    // 1234.5, then 1235; 2500 with exponent 3 becomes 2.5, then 3.
    return std::round(exponent < 0 ? x * std::pow(10.0, -exponent) : x / std::pow(10.0, exponent));
}

// Runs set(*v, first argument) for a setting: nothing (0) without the value, -109 without an
// argument.
template <class V, class Set> short applySetting(V *v, const ZO_PARSER_RESULT *result, Set set)
{
    if (!v)
        return 0;
    const ZOCmdArg *arg = firstArg(result);
    if (!arg)
        return ScpiError::MissingParameter;
    return short(set(*v, *arg));
}

template <class V, typename T>
short setIntegerInRange(
    zostd::IValue *value, const ZO_PARSER_RESULT *result, long long lo, long long hi)
{
    return applySetting(typed<V>(value), result, [lo, hi](V &v, const ZOCmdArg &arg) {
        // MIN and MAX are the value's own limits, not the numbers their items carry.
        if (isMinMax(&arg))
            return v.setValue(isMax(arg) ? v.getMax() : v.getMin());
        const int n = int(arg);
        // For uint8_t, 300 gives -222. For int32_t the range is all of int, so only the value's
        // own setValue() can refuse.
        if (n < lo || n > hi)
            return int(ScpiError::DataOutOfRange);
        // T(n) cannot truncate, since each caller passes lo and hi equal to T's own range.
        return v.setValue(T(n));
    });
}

template <class V> short answerInteger(zostd::IValue *value, const ZOCmdArg *arg, ZOCmdArg **answer)
{
    if (V *v = typed<V>(value)) {
        // An argument other than MIN or MAX is ignored here and the current value is answered; the
        // real-valued handlers answer 9.91e37 instead.
        const auto x = !isMinMax(arg) ? v->getValue() : isMax(*arg) ? v->getMax() : v->getMin();
        *answer = new ZOCmdArg(int(x), ZOCmdArg::KIND_INT);
    }
    return 0;
}

// The 32-bit fixed-point value through the 64-bit interface, so that both share their handlers.
class EngX32 final : public IEngX64Value
{
public:
    explicit EngX32(zostd::ZOValue_int32_t_engX &value)
        : m_value(value)
    { }
    long long getMin64() const override { return m_value.getMin(); }
    long long getMax64() const override { return m_value.getMax(); }
    long long getValue64() const override { return m_value.getValue(); }
    // The int cast cannot truncate, because setEngX<int> has already refused counts outside int.
    int setValue64(long long count) override { return m_value.setValue(int(count)); }
    int engExponent() const override { return m_value.engExponent(); }

private:
    zostd::ZOValue_int32_t_engX &m_value;
};

// A real parameter becomes counts of 10^exponent held in a Count; MIN/MAX are counts already.
// The smallest Count marks "no value", so it is out of range like anything beyond the type.
template <typename Count> short setEngX(IEngX64Value &v, const ZOCmdArg &arg)
{
    if (isMinMax(&arg))
        return short(v.setValue64(isMax(arg) ? v.getMax64() : v.getMin64()));
    constexpr double edge = -double(std::numeric_limits<Count>::min()); // 2^(bits-1)
    const double count = toCount(plainNumber(arg), v.engExponent());
    // Written as a negated range, so NaN fails as well. For int, edge is 2^31, so the strict
    // bounds reject INT_MIN (the no-value mark) and 2^31. For example, 2147483.648 with exponent
    // -3 gives 2147483648 and -222.
    if (!(count > -edge && count < edge))
        return ScpiError::DataOutOfRange;
    return short(v.setValue64(static_cast<long long>(count)));
}

// The value (9.91e37 when it holds the "no value" mark) or, for MIN/MAX, a limit, as a real.
template <typename Count>
short answerEngX(const IEngX64Value &v, const ZOCmdArg *arg, ZOCmdArg **answer)
{
    double x = SCPI_NAN;
    if (!arg) {
        const long long count = v.getValue64();
        // For example, count 1235 with exponent -3 answers 1.235.
        if (count != std::numeric_limits<Count>::min())
            x = scaleCount(double(count), v.engExponent());
    } else if (isMinMax(arg)) {
        x = scaleCount(double(isMax(*arg) ? v.getMax64() : v.getMin64()), v.engExponent());
    }
    *answer = new ZOCmdArg(x, ZOCmdArg::KIND_REAL);
    return 0;
}

} // namespace

short _IFMAIN_gen_bool8::OnSet(const ZO_PARSER_RESULT *result) const
{
    return applySetting(
        typed<zostd::ZOValue_bool8_t>(m_value), result, [](auto &v, const ZOCmdArg &arg) {
            return v.setValue(arg.isTrue() ? 1 : 0);
        });
}

short _IFMAIN_gen_bool8::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **answer) const
{
    if (auto *v = typed<zostd::ZOValue_bool8_t>(m_value))
        *answer = new ZOCmdArg(int(v->getValue()), ZOCmdArg::KIND_BOOL);
    return 0;
}

short _IFMAIN_gen_uint8::OnSet(const ZO_PARSER_RESULT *result) const
{
    return setIntegerInRange<zostd::ZOValue_uint8_t, unsigned char>(m_value, result, 0, 255);
}

short _IFMAIN_gen_uint8::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return answerInteger<zostd::ZOValue_uint8_t>(m_value, firstArg(result), answer);
}

short _IFMAIN_gen_int16::OnSet(const ZO_PARSER_RESULT *result) const
{
    return setIntegerInRange<zostd::ZOValue_int16_t, short>(m_value, result, -32768, 32767);
}

short _IFMAIN_gen_int16::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return answerInteger<zostd::ZOValue_int16_t>(m_value, firstArg(result), answer);
}

short _IFMAIN_gen_int32::OnSet(const ZO_PARSER_RESULT *result) const
{
    return setIntegerInRange<zostd::ZOValue_int32_t, int>(m_value, result, INT_MIN, INT_MAX);
}

short _IFMAIN_gen_int32::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    return answerInteger<zostd::ZOValue_int32_t>(m_value, firstArg(result), answer);
}

short _IFMAIN_gen_real64::OnSet(const ZO_PARSER_RESULT *result) const
{
    return applySetting(
        typed<zostd::ZOValue_real64_t>(m_value), result, [](auto &v, const ZOCmdArg &arg) {
            // Item kinds other than integer, boolean and real reach setValue() as 0.0 through
            // plainNumber(); range checks are the value's.
            return v.setValue(
                isMinMax(&arg) ? (isMax(arg) ? v.getMax() : v.getMin()) : plainNumber(arg));
        });
}

short _IFMAIN_gen_real64::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    auto *v = typed<zostd::ZOValue_real64_t>(m_value);
    if (!v)
        return 0;
    const ZOCmdArg *arg = firstArg(result);
    double x = SCPI_NAN;
    if (!arg)
        x = v->getValue();
    else if (isMinMax(arg))
        x = isMax(*arg) ? v->getMax() : v->getMin();
    *answer = new ZOCmdArg(x, ZOCmdArg::KIND_REAL);
    return 0;
}

short _IFMAIN_gen32_engX::OnSet(const ZO_PARSER_RESULT *result) const
{
    return applySetting(typed<zostd::ZOValue_int32_t_engX>(m_value),
        result,
        [](zostd::ZOValue_int32_t_engX &v, const ZOCmdArg &arg) {
            // The adapter holds a reference to v and lives only for this call.
            EngX32 view(v);
            return setEngX<int>(view, arg);
        });
}

short _IFMAIN_gen32_engX::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    if (auto *v = typed<zostd::ZOValue_int32_t_engX>(m_value))
        return answerEngX<int>(EngX32(*v), firstArg(result), answer);
    return 0;
}

short _IFMAIN_gen64_engX::OnSet(const ZO_PARSER_RESULT *result) const
{
    // setEngX<long long> is passed directly as the setter; applySetting() hands it the
    // IEngX64Value and the first argument.
    return applySetting(implementing<IEngX64Value>(m_value, zostd::ZOKvTypes::int64_t_engX),
        result,
        setEngX<long long>);
}

short _IFMAIN_gen64_engX::OnQuery(const ZO_PARSER_RESULT *result, ZOCmdArg **answer) const
{
    if (auto *v = implementing<IEngX64Value>(m_value, zostd::ZOKvTypes::int64_t_engX))
        return answerEngX<long long>(*v, firstArg(result), answer);
    return 0;
}

short _IFMAIN_gen_keyword::OnSet(const ZO_PARSER_RESULT *result) const
{
    return applySetting(
        typed<zostd::ZOValue_keyword>(m_value), result, [](auto &v, const ZOCmdArg &arg) {
            const zostd::IKeywordBridge *bridge = v.getKeywordBridge();
            if (!bridge)
                return int(ScpiError::IllegalParameter);
            const int index = bridge->getMappedValue(arg.toString().toStdString());
            // Any index outside 0..127, negative ones included, is -224, so the index always fits
            // the unsigned char it is stored as.
            if (index < 0 || index > 127)
                return int(ScpiError::IllegalParameter);
            return v.setValue(static_cast<unsigned char>(index));
        });
}

short _IFMAIN_gen_keyword::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **answer) const
{
    auto *v = typed<zostd::ZOValue_keyword>(m_value);
    if (!v)
        return 0;
    const zostd::IKeywordBridge *bridge = v->getKeywordBridge();
    // Without a bridge the answer is empty character data; an answer is still given.
    const std::string keyword = bridge ? bridge->getMappedKeyword(v->getValue()) : std::string();
    *answer = new ZOCmdArg(keyword.c_str(), ZOCmdArg::KIND_CHAR);
    return 0;
}

short _IFMAIN_gen_string::OnSet(const ZO_PARSER_RESULT *result) const
{
    return applySetting(implementing<IStringValue>(m_value, zostd::ZOKvTypes::StringValue),
        result,
        [](IStringValue &v, const ZOCmdArg &arg) {
            // The explicit length hands over the string data as the argument holds it, without
            // relying on a terminator.
            return v.setString(static_cast<const char *>(arg), arg.stringLen());
        });
}

short _IFMAIN_gen_string::OnQuery(const ZO_PARSER_RESULT *, ZOCmdArg **answer) const
{
    if (auto *v = implementing<IStringValue>(m_value, zostd::ZOKvTypes::StringValue)) {
        const std::string text = v->getString();
        *answer = new ZOCmdArg(text.data(), int(text.size()), ZOCmdArg::KIND_STRING);
    }
    return 0;
}

short _IFMAIN_gen_null::OnSet(const ZO_PARSER_RESULT *) const
{
    auto *v = typed<zostd::ZONullValue>(m_value);
    // The result of commit() is the error number; a missing or mistagged value commits nothing and
    // returns 0.
    return v ? short(v->commit()) : 0;
}

} // namespace zo4882
