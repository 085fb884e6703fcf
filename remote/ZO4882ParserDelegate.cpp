/*
 * Runs one program message through a fixed pipeline: parse() splits it into units on ';' or
 * newline, runUnit() splits each header into nodes, expand() puts the header path from earlier
 * units in front of it in m_work, and splitWork() separates and upper-cases the header and
 * parameters. The dictionary row is looked up through a small direct-mapped cache in front of the
 * dictionary's pattern scan. It is then checked against deny flags, trailing channel lists and
 * argument counts, and its arguments are built into a chain that goes to the sink. Answers collect
 * in m_response, separated by ';' and ended by a newline, and every refusal is queued with the
 * message's interface type. t_parsing links the static stop queries to the delegate that is
 * parsing in the calling thread.
 */
#include "remote/ZO4882ParserDelegate.h"

#include "platform/ScpiError.h"
#include "remote/IDictIndex.h"
#include "remote/IParserEventSink.h"
#include "remote/SYST_ERR_INFO.h"
#include "remote/ZOAscii.h"
#include "remote/ZOCmdArg.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZO_SCPI_DICT_ENTRY.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QString>

#include <climits>
#include <cstring>
#include <utility>

namespace zo4882 {

namespace {

// Compares as unsigned, so bytes 0x80 and above count as above every limit; as a signed char they
// would be negative and fall below it.
inline bool below(char c, unsigned char limit)
{
    return static_cast<unsigned char>(c) < limit;
}

// Length of a root prefix ("SOUR:" or "SOURCE:" and the like) at the start of header, or 0.
int rootLength(const char *header, DEFAULT_NODE_TYPES root)
{
    static const char *const forms[][2] = {
        { nullptr, nullptr },
        { "SOUR:", "SOURCE:" },
        { "SENS:", "SENSE:" },
        { "ROUT:", "ROUTE:" },
    };
    // forms[0] holds no strings, so NODE_NONE and any value outside the table return before the
    // loop dereferences it.
    if (root < NODE_SOURCE || root > NODE_ROUTE)
        return 0;
    // Example: "SOURCE:VOLT" differs from "SOUR:" at 'C', then matches "SOURCE:", giving 7;
    // because each form ends in ':', neither can match a prefix of the other.
    for (const char *form : forms[root]) {
        const size_t n = std::strlen(form);
        if (std::strncmp(header, form, n) == 0)
            return int(n);
    }
    return 0;
}

// The decimal number starting at the first digit that is followed by a digit, ':', '?', a
// character below '!' or the end; 0 when there is none. Saturates at INT_MAX.
int headerSuffix(const char *header)
{
    // Examples: "VOLT2:LEV?" yields 2 ('2' is followed by ':'), "CH12?" yields 12, and a digit
    // followed by a letter, as in "A3B", is passed over.
    for (const char *p = header; *p; ++p) {
        if (!isDigit(*p))
            continue;
        const char n = p[1];
        if (!(isDigit(n) || n == ':' || n == '?' || below(n, '!')))
            continue;
        long long v = 0;
        for (; isDigit(*p); ++p) {
            v = v * 10 + (*p - '0');
            if (v > INT_MAX)
                v = INT_MAX;
        }
        return int(v);
    }
    return 0;
}

// Upper-cases letters and turns control characters into blanks outside quotes; everything
// from a '#' followed by a digit (block data) on is left alone.
void upperCase(char *text, int length)
{
    // Holds the quote character that opened the current string, or 0 outside one; text inside
    // quotes keeps its case up to the same closing character.
    char quote = 0;
    for (int i = 0; i < length; ++i) {
        char &c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#' && i + 1 < length && isDigit(text[i + 1])) {
            // Block data is stepped over whole; when its header is malformed the rest is
            // left as it is.
            const int digits = text[i + 1] - '0';
            // Example "#13ABC": digits 1 and n 3 give end = i + 6, and i becomes i + 5, so the
            // loop's ++i lands just after the block without touching "ABC".
            long long n = 0;
            int k = 0;
            while (k < digits && i + 2 + k < length && isDigit(text[i + 2 + k]))
                n = n * 10 + (text[i + 2 + k++] - '0');
            // "#0" (no length digits) or too few length digits leaves the rest of the text
            // unchanged.
            if (digits == 0 || k < digits)
                return;
            const long long end = static_cast<long long>(i) + 2 + digits + n;
            // A block that reaches the end of the text leaves nothing after it to convert.
            if (end >= length)
                return;
            i = int(end) - 1;
        } else if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        } else if (below(c, 0x20)) {
            c = ' ';
        }
    }
}

// Reads digits at text[*i]; saturates far beyond any channel number.
bool readNumber(const char *text, int length, int *i, long long *value)
{
    if (*i >= length || !isDigit(text[*i]))
        return false;
    long long v = 0;
    while (*i < length && isDigit(text[*i])) {
        v = v * 10 + (text[*i] - '0');
        // Capping keeps long digit runs from overflowing; any capped value is still far above the
        // 32 channel bits, so the result of the comparisons does not change.
        if (v > 1000000)
            v = 1000000;
        ++*i;
    }
    *value = v;
    return true;
}

// The delegate parsing in this thread, for runningMessageStopped().
thread_local const ZO4882ParserDelegate *t_parsing = nullptr;

} // namespace

ZO4882ParserDelegate::ZO4882ParserDelegate(IParserEventSink *sink)
    : m_sink(sink)
{
    // Both buffers start as empty strings, so response() is readable before the first parse.
    m_work[0] = '\0';
    m_response[0] = '\0';
}

void ZO4882ParserDelegate::registerDictionary(const IDictIndex *dict, DEFAULT_NODE_TYPES root)
{
    m_dict = dict;
    m_root = root;
    // Cached entries point into the previous dictionary, so every slot is marked empty (length 0).
    for (FoundHeader &slot : m_found)
        slot.length = 0;
}

const ZO_SCPI_DICT_ENTRY *ZO4882ParserDelegate::findEntry(const char *header, bool rooted)
{
    const size_t length = std::strlen(header);
    FoundHeader *slot = nullptr;
    // Empty headers and headers longer than a slot's buffer skip the cache and are always scanned.
    if (length > 0 && length <= size_t(FoundHeader::MaxLength)) {
        // FNV-1a over the header and the root flag.
        quint32 hash = rooted ? 0x050C5D1Fu : 0x811C9DC5u;
        for (size_t i = 0; i < length; ++i)
            hash = (hash ^ static_cast<unsigned char>(header[i])) * 16777619u;
        // Folding the high bits into the low ones before the modulo spreads hashes over the 64
        // slots; a colliding header later replaces the slot's previous occupant.
        slot = &m_found[(hash ^ (hash >> 16)) % FOUND_SLOTS];
        // A hit needs the length, root flag and bytes to be equal: the same header with and
        // without the root may resolve to different rows.
        if (slot->length == length && slot->rooted == rooted
            && std::memcmp(slot->header, header, length) == 0)
            return slot->entry;
    }
    if (!m_dict)
        return nullptr;
    int first = 0;
    int last = -1;
    // If getRange writes neither bound, first 0 and last -1 leave the scan empty.
    m_dict->getRange(header, &first, &last);
    const ZO_SCPI_DICT_ENTRY *entry = nullptr;
    const QString headerText = QString::fromLatin1(header);
    // The first matching row wins; rows are skipped when they are missing, have no pattern or are
    // excluded by checkPossibility, and rooted headers skip rows that do not allow the optional
    // root.
    for (int i = first; i <= last && !entry; ++i) {
        const ZO_SCPI_DICT_ENTRY *row = m_dict->getDict(i);
        if (!row || !row->regex || !m_dict->checkPossibility(header, i))
            continue;
        if (rooted && !row->optionalRoot)
            continue;
        if (row->regex->match(headerText).hasMatch())
            entry = row;
    }
    // Only rows found are remembered: headers matching nothing would only push them out.
    if (slot && entry) {
        std::memcpy(slot->header, header, length);
        slot->length = quint8(length);
        slot->rooted = rooted;
        slot->entry = entry;
    }
    return entry;
}

bool ZO4882ParserDelegate::runningMessageStopped()
{
    return !t_parsing || parsedMessageStopped();
}

bool ZO4882ParserDelegate::parsedMessageStopped()
{
    return t_parsing && t_parsing->isAborted();
}

int ZO4882ParserDelegate::parse(
    INTF_TYPE_ENUM intf, const char *text, int length, const unsigned &denyFlags)
{
    // Saves whichever delegate this thread was already parsing and restores it on every return
    // path, so a nested parse leaves the outer one current afterwards.
    const ZO4882ParserDelegate *const outer = std::exchange(t_parsing, this);
    const auto restore = qScopeGuard([outer] {
        t_parsing = outer;
    });
    // Response state is reset before the empty-input check, so an empty message returns 0 rather
    // than the previous answer; clearing the path makes each message start at the root.
    m_intf = intf;
    m_responseLength = 0;
    m_responseDropped = false;
    m_path.clear();
    if (!text || length <= 0)
        return 0;

    // Too many units are reported once, and the loop still runs the units m_units holds.
    const int split = m_units.eatit(text, length, ';', '\n');
    if (split == m_units.TooMany)
        queue(ScpiError::UndefinedHeader, nullptr, nullptr);

    // Empty units, as between ";;", are skipped; abort is checked only after a unit returns, so
    // the running unit finishes but the whole answer is discarded.
    for (int u = 0; u < m_units.count(); ++u) {
        const UnitOutcome outcome = m_units.length(u) > 0
            ? runUnit(m_units.token(u), m_units.length(u), denyFlags)
            : Continue;
        if (m_abort.load()) {
            m_responseLength = 0;
            break;
        }
        if (outcome == EndMessage)
            break;
    }

    if (m_responseDropped)
        m_responseLength = 0;
    // appendAnswer ends each unit's answer with ';', and the last one becomes the newline:
    // "1,2;3;" is sent as "1,2;3\n".
    if (m_responseLength > 0)
        m_response[m_responseLength - 1] = '\n';
    m_units.clear();
    m_nodes.clear();
    m_path.clear();
    m_params.clear();
    return m_responseLength;
}

ZO4882ParserDelegate::UnitOutcome ZO4882ParserDelegate::runUnit(
    const char *unit, int length, const unsigned &denyFlags)
{
    int headerLength = 0;
    // The header ends at the first space or control character; bytes 0x80 and above stay part of
    // it.
    while (headerLength < length && !below(unit[headerLength], '!'))
        ++headerLength;
    const short nodes = splitNodes(unit, headerLength);
    if (nodes == ScpiError::UndefinedHeader) {
        // Too many nodes end the whole message, without detail.
        queue(nodes, nullptr, nullptr);
        return EndMessage;
    }
    // Errors found before the unit is expanded carry the unit's own header and parameters.
    if (nodes) {
        queueRaw(nodes, unit, headerLength, length);
        return Continue;
    }
    if (!expand(unit, length)) {
        queueRaw(ScpiError::UndefinedHeader, unit, headerLength, length);
        return Continue;
    }

    const UnitText text = splitWork();
    // m_result is rebuilt for each unit, so flags such as query do not carry over from the
    // previous unit.
    m_result = ZO_PARSER_RESULT();
    m_result.intf = m_intf;
    const ZO_SCPI_DICT_ENTRY *entry = nullptr;
    int arguments = 0;
    ArgChain chain;
    // Each stage runs only if all earlier ones returned 0, so the stages that dereference entry
    // run only after findRow has found a row.
    short e = checkHeaderCharacters(text.header);
    if (!e)
        e = findRow(text, &entry);
    if (!e)
        e = checkDenied(*entry, denyFlags);
    if (!e)
        e = splitParameters(text);
    if (!e)
        e = takeChannelLists(*entry, &arguments);
    if (!e)
        e = checkArgumentCount(*entry, arguments);
    if (!e)
        e = buildArguments(*entry, arguments, &chain);
    // Errors from this point carry the expanded header, including its path and root, rather than
    // the text that was sent.
    if (e)
        queue(e, text.expanded, text.params);
    else
        execute(std::move(chain), denyFlags, text);
    return Continue;
}

short ZO4882ParserDelegate::splitNodes(const char *unit, int headerLength)
{
    const int split = m_nodes.eatit(unit, headerLength, ':', '\0');
    if (split == m_nodes.TooMany)
        return ScpiError::UndefinedHeader;
    if (split == m_nodes.TooLong)
        return ScpiError::MnemonicTooLong;
    // A query's '?' does not count towards its node's length.
    for (int i = 0; i < m_nodes.count(); ++i) {
        // Example: the node "VOLTAGE?" counts as 7 characters, so a 12-letter query node passes
        // while a 13-letter one is refused.
        const char *q =
            static_cast<const char *>(std::memchr(m_nodes.token(i), '?', m_nodes.length(i)));
        const int counted = q ? int(q - m_nodes.token(i)) : m_nodes.length(i);
        if (counted > MAX_NODE_LENGTH)
            return ScpiError::MnemonicTooLong;
    }
    return ScpiError::None;
}

ZO4882ParserDelegate::UnitText ZO4882ParserDelegate::splitWork()
{
    // Header up to the first character below '!', parameters from the next one above it.
    int h = 0;
    // The header is the leading run of non-blank bytes; p then skips the blanks before the
    // parameters.
    while (h < m_workLength && !below(m_work[h], '!'))
        ++h;
    int p = h;
    while (p < m_workLength && below(m_work[p], '!'))
        ++p;
    // Header and parameters are converted separately, so the blanks between them are left as they
    // are. The NUL then overwrites the first blank, which is why the parameters start at p and not
    // at h.
    upperCase(m_work, h);
    upperCase(m_work + p, m_workLength - p);
    m_work[h] = '\0';

    UnitText text;
    text.expanded = m_work;
    text.params = m_work + p;
    text.paramsLength = m_workLength - p;
    // Example with NODE_SOURCE: "SOUR:VOLT 5" gives expanded "SOUR:VOLT", header "VOLT", rooted
    // true.
    const int root = rootLength(m_work, m_root);
    text.header = m_work + root;
    text.rooted = root > 0;
    return text;
}

short ZO4882ParserDelegate::checkHeaderCharacters(const char *header)
{
    for (const char *c = header; *c; ++c) {
        // '?' is accepted only as the last character: "VOLT?X" is refused, while "VOLT?" marks the
        // unit as a query.
        if (*c == '?') {
            m_result.query = 1;
            if (c[1] != '\0')
                return ScpiError::InvalidSeparator;
        } else if (!(isUpper(*c) || isDigit(*c) || *c == '*' || *c == ':')) {
            return ScpiError::InvalidSeparator;
        }
    }
    return ScpiError::None;
}

short ZO4882ParserDelegate::findRow(const UnitText &text, const ZO_SCPI_DICT_ENTRY **entry)
{
    *entry = findEntry(text.header, text.rooted);
    if (!*entry)
        return ScpiError::UndefinedHeader;
    m_result.entry = *entry;
    m_result.header = text.header;
    m_result.params = text.params;
    // The suffix is taken from the header after any root, e.g. "OUTP2?" gives 2.
    m_result.suffix = headerSuffix(text.header);
    return ScpiError::None;
}

short ZO4882ParserDelegate::checkDenied(
    const ZO_SCPI_DICT_ENTRY &entry, const unsigned &denyFlags) const
{
    const unsigned denied = entry.denyClass & denyFlags;
    // Queries are never refused; a setting is refused only when the row's denyClass shares a bit
    // with denyFlags.
    if (m_result.query || !denied)
        return ScpiError::None;
    // A refusal stays a refusal even should the sink name no number for it.
    const short e = m_sink->OnSettingsConflict(denied);
    return e ? e : ScpiError::SettingsConflict;
}

short ZO4882ParserDelegate::splitParameters(const UnitText &text)
{
    if (m_params.eatit(text.params, text.paramsLength, ',', '\n') == m_params.TooMany)
        return ScpiError::ParameterNotAllowed;
    return ScpiError::None;
}

short ZO4882ParserDelegate::takeChannelLists(const ZO_SCPI_DICT_ENTRY &entry, int *arguments)
{
    // Trailing channel lists do not count as arguments.
    *arguments = m_params.count();
    if (!(m_result.query ? entry.queryChannelList : entry.setChannelList))
        return ScpiError::None;
    // Counts back over trailing parameters that start with "(@"; such a parameter that comes
    // before an ordinary one stays an argument.
    while (*arguments > 0 && m_params.length(*arguments - 1) >= 2
        && std::strncmp(m_params.token(*arguments - 1), "(@", 2) == 0)
        --*arguments;
    if (*arguments == m_params.count())
        return ScpiError::None;
    return parseChannelLists(*arguments, &m_result.channels);
}

short ZO4882ParserDelegate::checkArgumentCount(const ZO_SCPI_DICT_ENTRY &entry, int arguments) const
{
    const unsigned counts = m_result.query ? entry.queryArgCount : entry.setArgCount;
    // The low 16 bits hold the minimum and the high 16 the maximum: 0x00020001 allows one or two
    // arguments.
    const short minimum = static_cast<short>(counts & 0xFFFFu);
    const short maximum = static_cast<short>(counts >> 16);
    if (arguments < minimum)
        return ScpiError::MissingParameter;
    if (arguments > maximum)
        return ScpiError::ParameterNotAllowed;
    return ScpiError::None;
}

short ZO4882ParserDelegate::buildArguments(
    const ZO_SCPI_DICT_ENTRY &entry, int arguments, ArgChain *chain) const
{
    const unsigned *types = m_result.query ? entry.queryArgTypes : entry.setArgTypes.load();
    ZOCmdArg *tail = nullptr;
    for (int i = 0; i < arguments; ++i) {
        short e = 0;
        ZOCmdArg *arg =
            ZOCmdArg::argfactory(m_params.token(i), m_params.length(i), types ? types[i] : 0u, &e);
        // On failure, the items built so far are still owned by *chain and are freed with it.
        if (!arg)
            return e ? e : ScpiError::ParameterError;
        // The first item is owned by chain, and each later one is linked after the previous tail.
        if (tail)
            *tail << arg;
        else
            chain->reset(arg);
        tail = arg;
    }
    return ScpiError::None;
}

void ZO4882ParserDelegate::execute(ArgChain chain, const unsigned &denyFlags, const UnitText &text)
{
    m_result.args = chain.get();
    // After a dropped answer, the sink is told there is no room, because nothing more will be
    // kept.
    m_result.responseRoom = m_responseDropped ? 0 : RESPONSE_SIZE - 2 - m_responseLength;

    ZOCmdArg *answered = nullptr;
    m_sink->OnParsed(&m_result, denyFlags, &answered);
    // The sink's answer is owned here and freed on return; args is cleared before the argument
    // chain is freed, so m_result never points at freed items.
    const ArgChain answer(answered);
    m_result.args = nullptr;
    chain.reset();
    appendAnswer(answer.get(), text.header, text.params);
}

bool ZO4882ParserDelegate::expand(const char *unit, int length)
{
    const int nodes = m_nodes.count();
    int prefix = 0;
    const char *copyFrom = unit;
    int copyLength = length;
    // A leading ':' makes the header absolute (the colon is dropped), '*' marks a common command
    // that neither uses nor changes the path, and any other header is relative and gets the
    // current path in front.
    if (unit[0] == ':') {
        ++copyFrom;
        --copyLength;
    } else if (unit[0] != '*') {
        for (int i = 0; i < m_path.count(); ++i)
            prefix += m_path.length(i) + 1;
    }
    // The size is checked before anything is written, so a refused unit leaves the path unchanged.
    if (prefix + copyLength > WORK_SIZE - 1)
        return false;

    int pos = 0;
    if (unit[0] == ':') {
        m_path.clear();
        // Starting at 1 skips the empty node before the leading ':', and the last node is the
        // leaf. Example: ":SOUR:VOLT 5" sets the path to SOUR, so a following "CURR 1" expands to
        // "SOUR:CURR 1".
        for (int i = 1; i < nodes - 1; ++i)
            m_path.append(m_nodes.token(i), m_nodes.length(i));
    } else if (unit[0] != '*') {
        for (int i = 0; i < m_path.count(); ++i) {
            std::memcpy(m_work + pos, m_path.token(i), size_t(m_path.length(i)));
            pos += m_path.length(i);
            m_work[pos++] = ':';
        }
        // Nodes beyond the ninth are not kept; append() refuses them.
        for (int i = 0; i < nodes - 1; ++i)
            m_path.append(m_nodes.token(i), m_nodes.length(i));
    }
    std::memcpy(m_work + pos, copyFrom, size_t(copyLength));
    pos += copyLength;
    m_work[pos] = '\0';
    m_workLength = pos;
    return true;
}

// "(@1,3)", "(@1:3)" and "(@1,2:3)": numbers strictly ascending from 1. Numbers are capped
// while read and ranges are walked only inside the 32 channel bits, so a huge bound costs
// nothing. Channels with no bit (32 and above) are channels this instrument does not have.
short ZO4882ParserDelegate::parseChannelLists(int first, unsigned *channels) const
{
    unsigned bits = 0;
    bool beyond = false;
    // Only digits and "(@,:)" may appear; any other character, spaces included, refuses the list.
    for (int t = first; t < m_params.count(); ++t) {
        const char *s = m_params.token(t);
        const int n = m_params.length(t);
        for (int i = 0; i < n; ++i) {
            const char c = s[i];
            if (!(isDigit(c) || c == '(' || c == ')' || c == '@' || c == ',' || c == ':'))
                return ScpiError::InvalidExpression;
        }
        // The shortest accepted list is "(@1)".
        if (n < 4 || s[0] != '(' || s[1] != '@' || !isDigit(s[2]) || s[n - 1] != ')')
            return ScpiError::InvalidExpression;
        int i = 2;
        long long previous = 0;
        for (;;) {
            long long a = 0;
            // Each number must exceed the end of the previous range, so 0, "(@2,1)" and "(@1,1)"
            // are refused.
            if (!readNumber(s, n, &i, &a) || a <= previous)
                return ScpiError::InvalidExpression;
            long long b = a;
            if (i < n && s[i] == ':') {
                ++i;
                if (!readNumber(s, n, &i, &b) || b <= a)
                    return ScpiError::InvalidExpression;
            }
            previous = b;
            // Example: "(@1:3)" sets bits 1 to 3, giving 0xE, which is within CHANNEL_MASK; "(@4)"
            // gives 0x10 and is refused as missing hardware.
            for (long long ch = a; ch <= b && ch < 32; ++ch)
                bits |= 1u << ch;
            if (b >= 32)
                beyond = true;
            if (i < n && s[i] == ',') {
                ++i;
                continue;
            }
            // The closing parenthesis must be the last character; anything after it is refused.
            if (i == n - 1 && s[i] == ')')
                break;
            return ScpiError::InvalidExpression;
        }
    }
    // Missing channels are reported only after every list has passed the syntax checks; *channels
    // is written only on success.
    if (beyond || (bits & ~CHANNEL_MASK))
        return ScpiError::HardwareMissing;
    *channels = bits;
    return 0;
}

void ZO4882ParserDelegate::appendAnswer(ZOCmdArg *answer, const char *header, const char *params)
{
    if (!answer || m_responseDropped)
        return;
    const int start = m_responseLength;
    int pos = start;
    for (const ZOCmdArg *item = answer; item; item = item->next()) {
        // Block answers are copied raw through text(); every other item is formatted by
        // toString().
        const QByteArray text =
            item->kind() == ZOCmdArg::KIND_BLOCK_ANSWER ? item->text() : item->toString();
        // The separator after the item (',' ';' or the final newline) needs one byte too.
        if (text.size() + 1 > RESPONSE_SIZE - 1 - pos) {
            // Once dropped, later answers are skipped and parse() returns 0; the error carries the
            // header and parameters of the unit whose answer did not fit.
            m_responseDropped = true;
            m_responseLength = 0;
            queue(ScpiError::QueryError, header, params);
            return;
        }
        std::memcpy(m_response + pos, text.constData(), size_t(text.size()));
        pos += text.size();
        m_response[pos++] = ',';
    }
    // The answer chain is non-null here, so pos - 1 is its last ','. Example: items 1 and 2 are
    // stored as "1,2;".
    m_response[pos - 1] = ';';
    m_responseLength = pos;
}

void ZO4882ParserDelegate::queue(short code, const char *header, const char *params) const
{
    // A code of 0 means no error, so callers may pass a stage's result without checking it first.
    if (code != 0)
        s_systErrCue.cue(SYST_ERR_INFO(code, m_intf, header, params));
}

void ZO4882ParserDelegate::queueRaw(
    short code, const char *unit, int headerLength, int length) const
{
    // The unit is not NUL-terminated, so the header and the parameters after the blanks are copied
    // into QByteArrays, which supply terminated strings.
    int p = headerLength;
    while (p < length && below(unit[p], '!'))
        ++p;
    const QByteArray header(unit, headerLength);
    const QByteArray params(unit + p, length - p);
    queue(code, header.constData(), params.constData());
}

} // namespace zo4882
