/*
 * Converts the text of one command parameter into a ZOCmdArg item according to a type word, and
 * formats items back into answer text. argfactory tries the accepted forms in a fixed order:
 * number, ON/OFF, MIN/MAX, character data, string and block. The first form that yields an item
 * wins. A number rule can mark its error final so that later forms do not replace it. Numbers pass
 * through hex or decimal parsing, a limit check and an optional unit suffix, looked up by the type
 * word's unit class, before becoming a real or integer item. Items own their successors in a
 * singly linked chain; operator<< and linkChains build it and the destructor frees it.
 */
#include "remote/ZOCmdArg.h"

#include "platform/ScpiError.h"
#include "remote/ZOAscii.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <utility>

namespace zo4882 {

namespace {

// Largest magnitude a numeric parameter may have; 9.91e37 is the SCPI NaN.
constexpr double NUMBER_LIMIT = 9.90000000000001e37;

// One accepted unit suffix: its unit class, compared with bits 24..31 of the type word, its
// upper-case spelling and its scale factor.
struct UnitSuffix
{
    unsigned unitClass;
    const char *suffix;
    // Factor applied to the parsed number; for example 5MA in class 1 gives 5 * 1e-3 = 0.005.
    double multiplier;
};

// Longer suffixes of a class first is not needed: a suffix must match the whole rest.
const UnitSuffix s_suffixes[] = {
    { 1, "UA", 1e-6 },
    { 1, "MA", 1e-3 },
    { 1, "A", 1.0 },
    { 2, "DEG", 1.0 },
    { 3, "HZ", 1.0 },
    { 3, "KHZ", 1e3 },
    { 3, "MHZ", 1e6 },
    { 4, "OHM", 1.0 },
    { 4, "KOHM", 1e3 },
    { 5, "PCT", 1.0 },
    { 6, "RAD", 1.0 },
    { 7, "US", 1e-6 },
    { 7, "MS", 1e-3 },
    { 7, "S", 1.0 },
    { 7, "MIN", 60.0 },
    { 7, "HR", 3600.0 },
    { 8, "SIE", 1.0 },
    { 9, "MV", 1e-3 },
    { 9, "KV", 1e3 },
    { 9, "V", 1.0 },
    { 10, "MW", 1e-3 },
    { 10, "KW", 1e3 },
    { 10, "W", 1.0 },
    { 11, "H", 1.0 },
    { 12, "UAH", 1e-6 },
    { 12, "MAH", 1e-3 },
    { 12, "KAH", 1e3 },
    { 12, "AH", 1.0 },
    { 13, "MWH", 1e-3 },
    { 13, "KWH", 1e3 },
    { 13, "WH", 1.0 },
};

inline bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// Whole-word, case-insensitive match. The lengths must be equal, and each text character, passed
// through upper(), must equal the word's character, so word must be upper case. For example "on"
// with length 2 matches "ON", but "ONE" does not.
bool equalsWord(const char *text, int length, const char *word)
{
    const int n = int(std::strlen(word));
    if (n != length)
        return false;
    for (int i = 0; i < n; ++i) {
        if (upper(text[i]) != word[i])
            return false;
    }
    return true;
}

// Only the first character is inspected: a digit, point or sign starts a decimal attempt. Empty
// text never counts as decimal.
bool beginsLikeDecimal(const char *text, int length)
{
    if (length <= 0)
        return false;
    const char c = text[0];
    return isDigit(c) || c == '.' || c == '+' || c == '-';
}

// Any text starting with #H or #h counts; parseHex checks the digits.
bool beginsLikeHex(const char *text, int length)
{
    return length >= 2 && text[0] == '#' && upper(text[1]) == 'H';
}

// Rounds half away from zero and saturates; NaN gives 0.
int roundSaturated(double v)
{
    // NaN is handled before rounding because converting a NaN or out-of-range double to int is
    // undefined.
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);
    // Saturates before the conversion; for example 3e9 gives INT_MAX, and -2.5 rounds to -3.
    if (r >= double(INT_MAX))
        return INT_MAX;
    if (r <= double(INT_MIN))
        return INT_MIN;
    return int(r);
}

// Reads a decimal number: [+-] digits [. digits] [E [+-] digits]; at least one mantissa
// digit. Returns 0 and the consumed length, -120 for no number, -222 beyond the limit.
short parseDecimal(const char *text, int length, double *value, int *consumed)
{
    int i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // std::from_chars rejects a leading '+', so the sign is consumed here, parsing starts at
    // mantissaStart and the sign is reapplied at the end.
    const int mantissaStart = i;
    int digits = 0;
    while (i < length && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < length && text[i] == '.') {
        ++i;
        while (i < length && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // A lone sign or point, such as "+" or ".", has no mantissa digit and is a numeric data error.
    if (digits == 0)
        return ScpiError::NumericDataError;
    bool negativeExponent = false;
    // The exponent is taken only when digits follow E (after an optional sign). Otherwise i stays
    // on the E, so "5E" consumes one character and the E is left as suffix text.
    if (i < length && upper(text[i]) == 'E') {
        int j = i + 1;
        if (j < length && (text[j] == '+' || text[j] == '-')) {
            negativeExponent = text[j] == '-';
            ++j;
        }
        if (j < length && isDigit(text[j])) {
            while (j < length && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    double v = 0.0;
    // from_chars must consume exactly the scanned span; any other end pointer or error code is a
    // numeric data error.
    const auto r = std::from_chars(text + mantissaStart, text + i, v, std::chars_format::general);
    // The exponent sign tells underflow from overflow: 1E-400 reads as 0, while 1E400 gives
    // DataOutOfRange.
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is beyond any limit.
        if (!negativeExponent)
            return ScpiError::DataOutOfRange;
        v = 0.0;
    } else if (r.ec != std::errc() || r.ptr != text + i) {
        return ScpiError::NumericDataError;
    }
    *value = negative ? -v : v;
    *consumed = i;
    return 0;
}

// Reads "#H" and hexadecimal digits.
short parseHex(const char *text, int length, double *value, int *consumed)
{
    // Starts after "#H". Each digit multiplies the value by 16, so #H1F gives 1*16 + 15 = 31. The
    // limit is checked after every digit, so a long digit run stops as soon as it exceeds
    // NUMBER_LIMIT.
    int i = 2;
    double v = 0.0;
    int digits = 0;
    while (i < length) {
        const char c = upper(text[i]);
        int d;
        if (isDigit(c))
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = v * 16.0 + d;
        ++digits;
        ++i;
        if (v > NUMBER_LIMIT)
            return ScpiError::DataOutOfRange;
    }
    // "#H" with no hex digit after it is a numeric data error.
    if (digits == 0)
        return ScpiError::NumericDataError;
    *value = v;
    *consumed = i;
    return 0;
}

// Rule for numbers. Returns an item, or null with *error set; *final tells that the error
// must not be overridden by later rules.
ZOCmdArg *convertNumber(const char *text, int length, unsigned typeWord, short *error, bool *final)
{
    double v = 0.0;
    int used = 0;
    short e;
    // Hex is tried before decimal because '#' is not a decimal start. Anything else is not a
    // number; quoted text gets the more specific string error.
    if (beginsLikeHex(text, length)) {
        e = parseHex(text, length, &v, &used);
    } else if (beginsLikeDecimal(text, length)) {
        e = parseDecimal(text, length, &v, &used);
    } else {
        *error = (length > 0 && isQuote(text[0])) ? ScpiError::StringDataNotAllowed
                                                  : ScpiError::NumericDataError;
        return nullptr;
    }
    // parseDecimal never checks the limit, so it is applied here to both parsers. DataOutOfRange
    // is marked final so that argfactory returns it instead of trying other forms.
    if (e == 0 && std::fabs(v) > NUMBER_LIMIT)
        e = ScpiError::DataOutOfRange;
    if (e != 0) {
        *error = e;
        *final = e == ScpiError::DataOutOfRange;
        return nullptr;
    }

    // The unit class sits in bits 24..31 of the type word; class 0 accepts no suffix at all.
    const unsigned unitClass = typeWord >> 24;
    bool multiplied = false;
    // Characters left after the number form the suffix. The errors raised for a bad suffix are not
    // final, so argfactory may still try other forms.
    if (used < length) {
        if (unitClass == 0) {
            *error = ScpiError::SuffixNotAllowed;
            return nullptr;
        }
        const char *suffix = text + used;
        const int suffixLength = length - used;
        // Any character other than a letter, digit, point or sign makes the suffix invalid before
        // the table lookup.
        for (int i = 0; i < suffixLength; ++i) {
            const char c = suffix[i];
            if (!(isLetter(c) || isDigit(c) || c == '.' || c == '+' || c == '-')) {
                *error = ScpiError::InvalidSuffix;
                return nullptr;
            }
        }
        const UnitSuffix *match = nullptr;
        // Only entries of the position's class are compared, and the whole remaining text must
        // match, so "MS" in class 7 never matches "S". For example 10KHZ in class 3 gives 10 * 1e3
        // = 10000.
        for (const UnitSuffix &u : s_suffixes) {
            if (u.unitClass == unitClass && equalsWord(suffix, suffixLength, u.suffix)) {
                match = &u;
                break;
            }
        }
        if (!match) {
            *error = ScpiError::InvalidSuffix;
            return nullptr;
        }
        v *= match->multiplier;
        multiplied = true;
        // Scaling can lift an accepted number past the limit; for example 1E35KV becomes 1E38.
        if (std::fabs(v) > NUMBER_LIMIT) {
            *error = ScpiError::DataOutOfRange;
            *final = true;
            return nullptr;
        }
    }

    // A value with a unit suffix always becomes a real item, even at an integer-only position,
    // because 5MA is 0.005. Without a suffix, the ARG_REAL bit decides.
    if ((typeWord & ZOCmdArg::ARG_REAL) || multiplied)
        return new ZOCmdArg(v, ZOCmdArg::KIND_REAL);
    // An integer-only position cannot carry a value beyond the 32-bit range.
    const double r = std::round(v);
    // For example 3E9 at an integer-only position is refused, while 2.5 rounds to 3.
    if (r > double(INT_MAX) || r < double(INT_MIN)) {
        *error = ScpiError::DataOutOfRange;
        *final = true;
        return nullptr;
    }
    return new ZOCmdArg(int(r), ZOCmdArg::KIND_INT);
}

// Character data must be at most CHAR_DATA_MAX bytes long, start with a letter or '(' and contain
// no byte at or below space after that.
ZOCmdArg *convertCharData(const char *text, int length, short *error)
{
    // Length is checked first, so an over-long numeric text reports CharacterDataTooLong rather
    // than NumericDataNotAllowed.
    if (length > ZOCmdArg::CHAR_DATA_MAX) {
        *error = ScpiError::CharacterDataTooLong;
        return nullptr;
    }
    if (beginsLikeDecimal(text, length)) {
        *error = ScpiError::NumericDataNotAllowed;
        return nullptr;
    }
    bool ok = length > 0 && (isLetter(text[0]) || text[0] == '(');
    for (int i = 1; ok && i < length; ++i)
        ok = static_cast<unsigned char>(text[i]) > ' ';
    if (!ok) {
        *error = (length > 0 && isQuote(text[0])) ? ScpiError::StringDataNotAllowed
                                                  : ScpiError::InvalidCharacterData;
        return nullptr;
    }
    // text is bounded by length and need not be NUL-terminated. The copy adds the terminator that
    // the const char * constructor reads up to.
    const QByteArray copy(text, length);
    return new ZOCmdArg(copy.constData(), ZOCmdArg::KIND_CHAR);
}

// Writes the unquoted string into out (at most outSize bytes, NUL excluded) and returns its
// length, or -1 when the text is not string data or does not fit.
int unquote(const char *text, int length, char *out, int outSize)
{
    // The text must open and close with the same quote character, so "a' is refused.
    if (length < 2 || !isQuote(text[0]) || text[length - 1] != text[0])
        return -1;
    const char q = text[0];
    int n = 0;
    for (int i = 1; i < length - 1; ++i) {
        // Inside the text, the opening quote character must appear doubled, and each pair yields
        // one quote. A lone one, as in "a"b", invalidates the text; the other quote character
        // passes through unchanged.
        if (text[i] == q) {
            if (i + 1 >= length - 1 || text[i + 1] != q)
                return -1;
            ++i;
        }
        // No NUL is written here; outSize counts data bytes only.
        if (n >= outSize)
            return -1;
        out[n++] = text[i];
    }
    return n;
}

ZOCmdArg *convertString(const char *text, int length, short *error)
{
    // The buffer has length bytes (at least one). Unquoted text is always shorter than that, so a
    // -1 from unquote can only mean malformed string data.
    QByteArray out(length > 0 ? length : 1, '\0');
    const int n = unquote(text, length, out.data(), out.size());
    if (n < 0) {
        *error = ScpiError::StringDataError;
        return nullptr;
    }
    // The explicit length n is passed so that the item holds exactly the unquoted bytes, whatever
    // they contain.
    return new ZOCmdArg(out.constData(), n, ZOCmdArg::KIND_STRING);
}

// '#', digit d (1..9), d length digits, then the data (possibly none: #10). Bytes after the
// data are ignored.
ZOCmdArg *convertBlock(const char *text, int length, short *error)
{
    // Only definite-length blocks are accepted: the second byte gives the number of length digits,
    // from 1 to 9, so #0 is refused.
    if (length < 2 || text[0] != '#' || text[1] < '1' || text[1] > '9') {
        *error = ScpiError::InvalidBlockData;
        return nullptr;
    }
    const int d = text[1] - '0';
    if (length < 2 + d) {
        *error = ScpiError::InvalidBlockData;
        return nullptr;
    }
    // A long long holds the largest nine-digit count, 999999999, without overflow.
    long long n = 0;
    for (int i = 0; i < d; ++i) {
        const char c = text[2 + i];
        if (!isDigit(c)) {
            *error = ScpiError::InvalidBlockData;
            return nullptr;
        }
        n = n * 10 + (c - '0');
    }
    // The announced length must be within BLOCK_MAX and within the bytes present. For example
    // #15abc announces 5 bytes but carries 3, so it is refused.
    if (n > ZOCmdArg::BLOCK_MAX || n > length - 2 - d) {
        *error = ScpiError::InvalidBlockData;
        return nullptr;
    }
    return new ZOCmdArg(text + 2 + d, int(n), ZOCmdArg::KIND_BLOCK);
}

} // namespace

// Only the low 16 bits of kind select the storage; the full word is kept in m_kind.
ZOCmdArg::ZOCmdArg(double value, unsigned kind)
    : m_kind(kind)
{
    switch (kind & 0xFFFFu) {
    case KIND_INT:
        m_int = roundSaturated(value);
        break;
    case KIND_BOOL:
        // A magnitude below 0.5, the range that rounds to zero, gives 0, and so does NaN. For
        // example 0.4 gives 0 and -0.6 gives 1.
        m_int = (std::isnan(value) || std::fabs(value) < 0.5) ? 0 : 1;
        break;
    default:
        m_real = value;
        break;
    }
}

ZOCmdArg::ZOCmdArg(int value, unsigned kind)
    : m_kind(kind)
{
    switch (kind & 0xFFFFu) {
    case KIND_REAL:
        m_real = value;
        break;
    case KIND_BOOL:
        m_int = value != 0 ? 1 : 0;
        break;
    default:
        m_int = value;
        break;
    }
}

// A null text becomes an empty one.
ZOCmdArg::ZOCmdArg(const char *text, unsigned kind)
    : m_kind(kind)
    , m_text(text ? text : "")
{ }

ZOCmdArg::ZOCmdArg(QByteArray text, unsigned kind)
    : m_kind(kind)
    , m_text(std::move(text))
{ }

ZOCmdArg::ZOCmdArg(const char *bytes, int length, unsigned kind)
    : m_kind(kind)
{
    if (length < 0)
        length = 0;
    if ((kind & 0xFFFFu) == KIND_BLOCK_ANSWER) {
        // At least four length digits, six from 10000 on, more when the length needs them, so
        // the header always announces exactly the bytes that follow.
        const QByteArray count = QByteArray::number(length);
        // For example 5 bytes give width 4 and the header #40005, and 12345 bytes give width 6 and
        // the header #6012345.
        const int width = qMax(length < 10000 ? 4 : 6, count.size());
        m_text.reserve(2 + width + length);
        m_text.append('#');
        m_text.append(char('0' + width));
        m_text.append(QByteArray(width - count.size(), '0'));
        m_text.append(count);
        m_text.append(bytes, length);
    } else {
        m_text = QByteArray(bytes, length);
    }
}

ZOCmdArg::~ZOCmdArg()
{
    // Iterative, so that a long chain cannot exhaust the stack.
    ZOCmdArg *p = m_next;
    while (p) {
        ZOCmdArg *following = p->m_next;
        // Each successor is detached before its deletion, so its own destructor finds no chain to
        // walk.
        p->m_next = nullptr;
        delete p;
        p = following;
    }
}

// Goes through operator int, so a real is rounded and saturated first. For example 300 gives 44
// and -1 gives 255.
ZOCmdArg::operator unsigned char() const
{
    return static_cast<unsigned char>(static_cast<unsigned>(int(*this)) & 0xFFu);
}

// Every kind except real returns m_int, which stays 0 for the text kinds.
ZOCmdArg::operator int() const
{
    if (kind() == KIND_REAL)
        return roundSaturated(m_real);
    return m_int;
}

// Text and block kinds give 0.0.
ZOCmdArg::operator double() const
{
    switch (kind()) {
    case KIND_INT:
    case KIND_BOOL:
    case KIND_MINMAX:
        return m_int;
    case KIND_REAL:
        return m_real;
    default:
        return 0.0;
    }
}

ZOCmdArg::operator const char *() const
{
    switch (kind()) {
    case KIND_CHAR:
    case KIND_STRING:
    case KIND_BLOCK_ANSWER:
    case KIND_BLOCK:
        return m_text.constData();
    default:
        return nullptr;
    }
}

ZOCmdArg::operator const unsigned char *() const
{
    return reinterpret_cast<const unsigned char *>(static_cast<const char *>(*this));
}

// Non-text kinds give 0.
int ZOCmdArg::stringLen() const
{
    return static_cast<const char *>(*this) ? m_text.size() : 0;
}

// A real counts as true from magnitude 0.5, the same threshold as the double-to-bool constructor.
// Other kinds test m_int, so MIN (-1) is true and text kinds are false.
bool ZOCmdArg::isTrue() const
{
    if (kind() == KIND_REAL)
        return !std::isnan(m_real) && std::fabs(m_real) >= 0.5;
    return m_int != 0;
}

// Counts this item as well, walking the chain each time.
int ZOCmdArg::getNumArgs() const
{
    int n = 0;
    for (const ZOCmdArg *p = this; p; p = p->m_next)
        ++n;
    return n;
}

ZOCmdArg *ZOCmdArg::last()
{
    ZOCmdArg *p = this;
    while (p->m_next)
        p = p->m_next;
    return p;
}

// A null item is ignored, and so is the item itself, which would otherwise link to itself.
ZOCmdArg &ZOCmdArg::operator<<(ZOCmdArg *item)
{
    if (item && item != this)
        last()->m_next = item;
    return *this;
}

// The variadic list must hold exactly n ZOCmdArg pointers. Each non-null chain is appended to the
// first, so chains are concatenated in order; when all are null the result is null.
ZOCmdArg *ZOCmdArg::linkChains(int n, ...)
{
    va_list ap;
    va_start(ap, n);
    ZOCmdArg *first = nullptr;
    for (int i = 0; i < n; ++i) {
        ZOCmdArg *item = va_arg(ap, ZOCmdArg *);
        if (!item)
            continue;
        if (first)
            *first << item;
        else
            first = item;
    }
    va_end(ap);
    return first;
}

QByteArray ZOCmdArg::formatReal(double value)
{
    // NaN and infinities map to fixed texts before to_chars, which would otherwise write "nan" or
    // "inf".
    if (std::isnan(value))
        return QByteArrayLiteral("+9.91000E+37");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("+9.90000E+37") : QByteArrayLiteral("-9.90000E+37");
    char buf[40];
    // The sign is written separately and to_chars gets the magnitude, so positive values carry '+'
    // and -0.0 keeps '-'. For example 1234.5 gives +1.23450E+03.
    buf[0] = std::signbit(value) ? '-' : '+';
    const auto r = std::to_chars(
        buf + 1, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 5);
    // to_chars writes a lower-case 'e', which is upper-cased for the answer.
    for (char *p = buf + 1; p < r.ptr; ++p) {
        if (*p == 'e')
            *p = 'E';
    }
    return QByteArray(buf, int(r.ptr - buf));
}

QByteArray ZOCmdArg::toString() const
{
    switch (kind()) {
    // Non-negative integers get an explicit '+', so 7 gives +7 and 0 gives +0.
    case KIND_INT: {
        QByteArray s = QByteArray::number(m_int);
        if (m_int >= 0)
            s.prepend('+');
        return s;
    }
    case KIND_REAL:
        return formatReal(m_real);
    case KIND_BOOL:
        return m_int ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
    case KIND_CHAR:
        return m_text;
    // Each inner double quote is doubled, so ab"c is answered as "ab""c".
    case KIND_STRING: {
        QByteArray s;
        s.reserve(m_text.size() + 2);
        s.append('"');
        for (char c : m_text) {
            if (c == '"')
                s.append('"');
            s.append(c);
        }
        s.append('"');
        return s;
    }
    default:
        return QByteArray();
    }
}

ZOCmdArg *ZOCmdArg::argfactory(const char *text, int length, unsigned typeWord, short *error)
{
    // ParameterError is the result when the type word accepts no form at all.
    short e = ScpiError::ParameterError;
    bool final = false;
    ZOCmdArg *arg = nullptr;
    // Null text is treated as empty, so no later step reads through it.
    if (!text || length < 0)
        length = 0;
    const bool quoted = length > 0 && isQuote(text[0]);

    // Numbers are tried first. Success or a final error returns at once; otherwise e keeps the
    // number rule's error until a later rule overwrites it.
    if (typeWord & (ARG_INT | ARG_REAL)) {
        arg = convertNumber(text, length, typeWord, &e, &final);
        if (arg || final) {
            *error = arg ? 0 : e;
            return arg;
        }
    }
    // Only ON and OFF are accepted here; a number becomes an integer or real item through the
    // number rule, and only when that rule applies.
    if (typeWord & ARG_BOOL) {
        if (equalsWord(text, length, "ON"))
            arg = new ZOCmdArg(1, KIND_BOOL);
        else if (equalsWord(text, length, "OFF"))
            arg = new ZOCmdArg(0, KIND_BOOL);
        else
            e = quoted ? ScpiError::StringDataNotAllowed : ScpiError::IllegalParameter;
    }
    // When the text looks like a number, the error is left unchanged, so the number rule's more
    // precise error stays.
    if (!arg && (typeWord & ARG_MINMAX)) {
        if (equalsWord(text, length, "MAX") || equalsWord(text, length, "MAXIMUM"))
            arg = new ZOCmdArg(1, KIND_MINMAX);
        else if (equalsWord(text, length, "MIN") || equalsWord(text, length, "MINIMUM"))
            arg = new ZOCmdArg(-1, KIND_MINMAX);
        else if (!beginsLikeDecimal(text, length) && !beginsLikeHex(text, length))
            e = quoted ? ScpiError::StringDataNotAllowed : ScpiError::IllegalParameter;
    }
    // Each later rule that fails overwrites e, so the reported error comes from the last rule
    // tried.
    if (!arg && (typeWord & ARG_CHAR))
        arg = convertCharData(text, length, &e);
    if (!arg && (typeWord & ARG_STRING))
        arg = convertString(text, length, &e);
    if (!arg && (typeWord & ARG_BLOCK))
        arg = convertBlock(text, length, &e);

    *error = arg ? 0 : e;
    return arg;
}

int ZOCmdArg::trim_quotes_and_normalize(const char *text, int length, char *out, int outSize)
{
    if (!text || !out || outSize <= 0)
        return 0;
    // outSize includes the NUL, so unquote may use one byte less. For example 'it''s' gives it's
    // and returns 1.
    const int n = unquote(text, length, out, outSize - 1);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    out[n] = '\0';
    return 1;
}

} // namespace zo4882
