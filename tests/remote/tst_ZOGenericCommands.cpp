/*
 * Drives the SCPI parser with message scripts against a table of rows whose generic handlers bind
 * each command to a registered value, and compares the answer text and the queued errors. init
 * builds a fresh value registry (Values), indexes the table and registers it under the source
 * node; cleanup tears these down in reverse order. The third field of each row is the id of the
 * value its handler reaches, so the script rows exercise one value type each, plus an unregistered
 * id and a mismatched type. Two further tests check that settings commit and queries read with the
 * registry mutex held, and that change announcements follow its release.
 */
#include "remote/IValueObserver.h"
#include "remote/ZO4882ParserDelegate.h"
#include "remote/ZOCmdArg.h"
#include "remote/ZODictIndex.h"
#include "remote/ZOGenericCommands.h"
#include "remote/ZOKeywordBridge.h"
#include "remote/ZOKvTypes.h"
#include "remote/ZONullValue.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOValueManager.h"
#include "remote/ZOValue_bool8_t.h"
#include "remote/ZOValue_int16_t.h"
#include "remote/ZOValue_int32_t.h"
#include "remote/ZOValue_int32_t_engX.h"
#include "remote/ZOValue_keyword.h"
#include "remote/ZOValue_real64_t.h"
#include "remote/ZOValue_uint8_t.h"
#include "remote/ZO_SCPI_DICT_ENTRY.h"
#include "tests/remote/support/ParserTestDictionary.h"

#include <QtTest>

#include <climits>

#include <memory>

using namespace zo4882;

namespace {

// Shifts a unit code into its place in an argument type word, so it can be or'ed with the ARG_
// flags below.
constexpr unsigned unit(unsigned c)
{
    return ZOCmdArg::unitWord(c);
}

const unsigned t_bool[] = { ZOCmdArg::ARG_INT | ZOCmdArg::ARG_REAL | ZOCmdArg::ARG_BOOL };
// Real or MIN/MAX with a seconds unit: the unit is what lets DEL 250MS be read as 0.25 s.
const unsigned t_level[] = { ZOCmdArg::ARG_REAL | ZOCmdArg::ARG_MINMAX
    | unit(ZOCmdArg::UNIT_SECOND) };
const unsigned t_int[] = { ZOCmdArg::ARG_INT };
const unsigned t_intmm[] = { ZOCmdArg::ARG_INT | ZOCmdArg::ARG_MINMAX };
const unsigned t_mm[] = { ZOCmdArg::ARG_MINMAX };
const unsigned t_char[] = { ZOCmdArg::ARG_CHAR | ZOCmdArg::ARG_STRING };
const unsigned t_string[] = { ZOCmdArg::ARG_STRING };

// zoArgCount(min, max): settings take exactly one argument, queries none or one (as in CURR? MAX).
constexpr unsigned one = zoArgCount(1, 1);
constexpr unsigned none = zoArgCount(0, 0);
constexpr unsigned optional = zoArgCount(0, 1);

// make<T> is the factory that creates handler class T for a row.
template <class T> constexpr ZOCommandFactory make = &ZOCommand::create<T>;

// Sixteen slots with twelve rows; the rest stay zeroed. Each row gives the header, its handler,
// the value id, the setting's argument count and types, the query's, and a pattern accepting an
// optional '?'. GHOST points at id 99, which no value registers, and MIXD pairs a bool handler
// with the real value 11.
ZO_SCPI_DICT_ENTRY s_dict[16] = {
    { "ABOR",
        make<_IFMAIN_gen_null>,
        14,
        0,
        none,
        nullptr,
        0,
        none,
        nullptr,
        0,
        "A",
        nullptr,
        "^ABOR(T)?\\??$",
        0,
        nullptr },
    { "BIG",
        make<_IFMAIN_gen64_engX>,
        19,
        0,
        one,
        t_level,
        0,
        optional,
        t_level,
        0,
        "B",
        nullptr,
        "^BIG\\??$",
        0,
        nullptr },
    { "BYTE",
        make<_IFMAIN_gen_uint8>,
        15,
        0,
        one,
        t_int,
        0,
        none,
        nullptr,
        0,
        "B",
        nullptr,
        "^BYTE\\??$",
        0,
        nullptr },
    { "CURR",
        make<_IFMAIN_gen_real64>,
        11,
        0,
        one,
        t_level,
        0,
        optional,
        t_level,
        0,
        "C",
        nullptr,
        "^CURR\\??$",
        1,
        nullptr },
    { "DEL",
        make<_IFMAIN_gen32_engX>,
        12,
        0,
        one,
        t_level,
        0,
        optional,
        t_level,
        0,
        "D",
        nullptr,
        "^DEL\\??$",
        0,
        nullptr },
    { "FUNC",
        make<_IFMAIN_gen_keyword>,
        13,
        0,
        one,
        t_char,
        0,
        none,
        nullptr,
        0,
        "F",
        nullptr,
        "^FUNC\\??$",
        0,
        nullptr },
    { "GHOST",
        make<_IFMAIN_gen_real64>,
        99,
        0,
        one,
        t_level,
        0,
        none,
        nullptr,
        0,
        "G",
        nullptr,
        "^GHOST\\??$",
        0,
        nullptr },
    { "LONG",
        make<_IFMAIN_gen_int32>,
        17,
        0,
        one,
        t_intmm,
        0,
        optional,
        t_mm,
        0,
        "L",
        nullptr,
        "^LONG\\??$",
        0,
        nullptr },
    { "MIXD",
        make<_IFMAIN_gen_bool8>,
        11,
        0,
        one,
        t_bool,
        0,
        none,
        nullptr,
        0,
        "M",
        nullptr,
        "^MIXD\\??$",
        0,
        nullptr },
    { "NAME",
        make<_IFMAIN_gen_string>,
        18,
        0,
        one,
        t_string,
        0,
        none,
        nullptr,
        0,
        "N",
        nullptr,
        "^NAME\\??$",
        0,
        nullptr },
    { "OUTP",
        make<_IFMAIN_gen_bool8>,
        10,
        0,
        one,
        t_bool,
        0,
        none,
        nullptr,
        0,
        "O",
        nullptr,
        "^OUTP\\??$",
        0,
        nullptr },
    { "SHRT",
        make<_IFMAIN_gen_int16>,
        16,
        0,
        one,
        t_int,
        0,
        none,
        nullptr,
        0,
        "S",
        nullptr,
        "^SHRT\\??$",
        0,
        nullptr },
};

// A registered value of a kind the command set defines itself; commits nothing.
class TaggedValue : public zostd::ZOValueRegisterer, public zostd::IValue
{
public:
    // Registers itself under id through ZOValueRegisterer, so the registry must already exist when
    // one is built.
    TaggedValue(unsigned id, const char *tag)
        : ZOValueRegisterer(id, this)
        , m_id(id)
        , m_tag(tag)
    { }
    unsigned getID() const override { return m_id; }
    // Accepts every commit and does nothing.
    int commit() override { return 0; }
    const char *getKvType() const override { return m_tag; }

private:
    unsigned m_id;
    const char *m_tag;
};

// A text value as the command set would write one for the StringValue tag.
class TextValue : public TaggedValue, public IStringValue
{
public:
    explicit TextValue(unsigned id)
        : TaggedValue(id, zostd::ZOKvTypes::StringValue)
    { }
    // Text longer than 8 bytes is refused with -223, which the string handler queues with the
    // command, as the "string value refuses" row expects for the nine-character '123456789'.
    int setString(const char *text, int length) override
    {
        if (length > 8)
            return -223;
        m_text.assign(text, size_t(length));
        return 0;
    }
    std::string getString() const override { return m_text; }

private:
    std::string m_text;
};

// Counts of 10^-6 in 64 bits, as the command set would write a value for the int64_t_engX tag;
// holds the "no value" mark until set.
class Counts64 : public TaggedValue, public IEngX64Value
{
public:
    explicit Counts64(unsigned id)
        : TaggedValue(id, zostd::ZOKvTypes::int64_t_engX)
    { }
    // With exponent -6, ±5e12 counts are ±5,000,000 units, the answers that the "engX 64 bits
    // limits" row expects.
    long long getMin64() const override { return -5000000000000LL; }
    long long getMax64() const override { return 5000000000000LL; }
    long long getValue64() const override { return m_count; }
    int setValue64(long long count) override
    {
        m_count = count;
        return 0;
    }
    int engExponent() const override { return -6; }

private:
    // LLONG_MIN is the unset mark: BIG? answers +9.91000E+37 until a setting lands.
    long long m_count = LLONG_MIN;
};

// Whether this thread holds the registry's mutex (its holder cannot take it again).
bool registryHeld()
{
    // A failed tryLock is taken to mean that this thread holds the mutex; these tests take it from
    // no other thread.
    platform::OrderedMutex *m = zostd::ZOValueManager::s_pSelf->getMutex();
    if (!m->tryLock())
        return true;
    // Released at once, so the probe leaves the mutex as it found it.
    m->unlock();
    return false;
}

// Counts commits and whether the registry's mutex was held during each.
class Watch : public zostd::IValueObserver
{
public:
    // Called on each commit of an observed value; counts it and whether the registry mutex was
    // held at that moment.
    void onCommit(zostd::IValue *) override
    {
        ++commits;
        if (registryHeld())
            ++underLock;
    }
    int commits = 0;
    int underLock = 0;
};

// A switch that counts its reads, and those made without the registry's mutex.
class ReadWatchedSwitch : public zostd::ZOValue_bool8_t
{
public:
    using zostd::ZOValue_bool8_t::ZOValue_bool8_t;
    // Counts every read, and those made without the registry mutex, before returning the stored
    // value.
    unsigned char getValue() const override
    {
        ++reads;
        if (!registryHeld())
            ++unguardedReads;
        return zostd::ZOValue_bool8_t::getValue();
    }
    mutable int reads = 0;
    mutable int unguardedReads = 0;
};

struct Values
{
    // Sets the limits that the scripts rely on; only output, current and abort are observed, so
    // only their commits are counted.
    Values()
    {
        output.setObserver(&watch);
        // With range checking, CURR 10.5 is refused with -222 and CURR MAX answers +1.00000E+01.
        current.setLimits(0.0, 10.0);
        current.setRangeCheck(true);
        current.setObserver(&watch);
        // Exponent -3 stores milliseconds: 1.2346 s becomes 1234.6, rounded to 1235 counts,
        // answered as +1.23500E+00; the limit of 5000 counts answers MAX as +5.00000E+00.
        delay.setEngExponent(-3);
        delay.setLimits(0, 5000);
        delay.setRangeCheck(true);
        // LONG? MIN and MAX answer these limits, +1 and +65536.
        longValue.setLimits(1, 65536);
        longValue.setRangeCheck(true);
        abort.setObserver(&watch);
    }
    // Declared first so it is built before, and destroyed after, every value that registers with
    // it.
    zostd::ZOValueManager registry;
    Watch watch;
    ReadWatchedSwitch output { 10 };
    zostd::ZOValue_real64_t current { 11 };
    zostd::ZOValue_int32_t_engX delay { 12 };
    // Three keywords; "CV|VOLT" lets VOLT set the value while queries answer CV.
    zostd::ZOKeywordBridge<3> bridge { 3, "CC", "CR", "CV|VOLT" };
    zostd::ZOValue_keyword function { 13, &bridge };
    zostd::ZONullValue abort { 14 };
    zostd::ZOValue_uint8_t byte { 15 };
    zostd::ZOValue_int16_t shortValue { 16 };
    zostd::ZOValue_int32_t longValue { 17 };
    TextValue name { 18 };
    Counts64 big { 19 };
};

} // namespace

// Message scripts over rows bound to registered values by the generic handlers.
class tst_ZOGenericCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void script_data();
    void script();
    void settingsRunUnderTheRegistryMutex();
    void queriesReadUnderTheRegistryMutex();

private:
    QStringList drainErrors();

    // The parser sends its output to this sink.
    parsertest::Sink m_sink;
    std::unique_ptr<Values> m_values;
    std::unique_ptr<ZODictIndex<16>> m_index;
    std::unique_ptr<ZO4882ParserDelegate> m_parser;
};

void tst_ZOGenericCommands::init()
{
    // The error queue is global; clearing it keeps a previous test's entries out of this one.
    s_systErrCue.clear();
    m_values = std::make_unique<Values>();
    m_index = std::make_unique<ZODictIndex<16>>(s_dict);
    m_parser = std::make_unique<ZO4882ParserDelegate>(&m_sink);
    // Registered under the source node, so SOUR:CURR reaches the same row as CURR.
    m_parser->registerDictionary(m_index.get(), NODE_SOURCE);
}

void tst_ZOGenericCommands::cleanup()
{
    // The parser goes first because it was given the index's pointer; the values go last.
    m_parser.reset();
    m_index.reset();
    m_values.reset();
}

QStringList tst_ZOGenericCommands::drainErrors()
{
    QStringList errors;
    while (!s_systErrCue.isEmpty()) {
        const SYST_ERR_INFO e = s_systErrCue.decue();
        // Each entry is read as its code and detail; trimming leaves just the code when the detail
        // is empty.
        errors << (QString::number(e.code()) + ' ' + e.detail()).trimmed();
    }
    return errors;
}

void tst_ZOGenericCommands::script_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("errors");

    // An empty list: the row expects no errors.
    const QStringList ok;
    QTest::newRow("bool on") << QByteArray("OUTP ON;OUTP?") << QByteArray("1\n") << ok;
    // Any nonzero integer sets the switch.
    QTest::newRow("bool 2") << QByteArray("OUTP 2;OUTP?") << QByteArray("1\n") << ok;
    // The rounded value counts, not its low eight bits.
    QTest::newRow("bool 256") << QByteArray("OUTP 256;OUTP?") << QByteArray("1\n") << ok;
    // Reals are rounded: 0.6 gives 1, while 0.4 gives 0, which the next row shows by turning the
    // switch ON first.
    QTest::newRow("bool 0.6") << QByteArray("OUTP 0.6;OUTP?") << QByteArray("1\n") << ok;
    QTest::newRow("bool 0.4") << QByteArray("OUTP ON;OUTP 0.4;OUTP?") << QByteArray("0\n") << ok;
    QTest::newRow("real") << QByteArray("CURR 5;CURR?") << QByteArray("+5.00000E+00\n") << ok;
    QTest::newRow("real with root")
        << QByteArray("SOUR:CURR 2.5;CURR?") << QByteArray("+2.50000E+00\n") << ok;
    QTest::newRow("real max") << QByteArray("CURR MAX;CURR?") << QByteArray("+1.00000E+01\n") << ok;
    QTest::newRow("real query max")
        << QByteArray("CURR? MAX") << QByteArray("+1.00000E+01\n") << ok;
    QTest::newRow("real query min")
        << QByteArray("CURR? MIN") << QByteArray("+0.00000E+00\n") << ok;
    // An argument other than MIN or MAX gets the not-a-number answer, +9.91000E+37, with no error.
    QTest::newRow("real query other argument")
        << QByteArray("CURR? 3") << QByteArray("+9.91000E+37\n") << ok;
    // The refused setting leaves the earlier 4 in place and queues -222 with the command's text.
    QTest::newRow("real out of range")
        << QByteArray("CURR 4;CURR 10.5;CURR?") << QByteArray("+4.00000E+00\n")
        << QStringList { "-222 CURR 10.5" };
    QTest::newRow("engX rounds to counts")
        << QByteArray("DEL 1.2346;DEL?") << QByteArray("+1.23500E+00\n") << ok;
    QTest::newRow("engX with suffix")
        << QByteArray("DEL 250MS;DEL?") << QByteArray("+2.50000E-01\n") << ok;
    QTest::newRow("engX max is counts")
        << QByteArray("DEL MAX;DEL?;DEL? MIN") << QByteArray("+5.00000E+00;+0.00000E+00\n") << ok;
    // 3E9 s is 3e12 counts, past the 32-bit maximum of 2147483647.
    QTest::newRow("engX beyond 32 bits")
        << QByteArray("DEL 3E9") << QByteArray() << QStringList { "-222 DEL 3E9" };
    // 4000000 is 4e12 counts: beyond 32 bits, yet inside the ±5e12 limits.
    QTest::newRow("engX 64 bits beyond 32")
        << QByteArray("BIG 4000000;BIG?") << QByteArray("+4.00000E+06\n") << ok;
    QTest::newRow("engX 64 bits limits")
        << QByteArray("BIG MIN;BIG?;BIG? MAX") << QByteArray("-5.00000E+06;+5.00000E+06\n") << ok;
    QTest::newRow("engX 64 bits no value yet")
        << QByteArray("BIG?") << QByteArray("+9.91000E+37\n") << ok;
    // 1E13 is 1e19 counts, past the 64-bit range, so both settings are refused and the value stays
    // unset.
    QTest::newRow("engX beyond 64 bits")
        << QByteArray("BIG 1E13;BIG -1E13;BIG?") << QByteArray("+9.91000E+37\n")
        << QStringList { "-222 BIG 1E13", "-222 BIG -1E13" };
    QTest::newRow("keyword") << QByteArray("FUNC cr;FUNC?") << QByteArray("CR\n") << ok;
    QTest::newRow("keyword alias") << QByteArray("FUNC VOLT;FUNC?") << QByteArray("CV\n") << ok;
    QTest::newRow("keyword unknown")
        << QByteArray("FUNC XYZ") << QByteArray() << QStringList { "-224 FUNC XYZ" };
    // A quoted argument is a string, not a keyword, so it is refused with -224 even though the row
    // also accepts strings.
    QTest::newRow("keyword quoted is no keyword")
        << QByteArray("FUNC 'CR'") << QByteArray() << QStringList { "-224 FUNC 'CR'" };
    QTest::newRow("action") << QByteArray("ABOR") << QByteArray() << ok;
    // ABOR has no query arguments and no query handler, so ABOR? is refused with -113.
    QTest::newRow("action has no query")
        << QByteArray("ABOR?") << QByteArray() << QStringList { "-113 ABOR?" };
    QTest::newRow("uint8") << QByteArray("BYTE 255;BYTE?") << QByteArray("+255\n") << ok;
    // 256 is one past the uint8 range; -32769 below is one past the int16 range.
    QTest::newRow("uint8 range") << QByteArray("BYTE 256") << QByteArray()
                                 << QStringList { "-222 BYTE 256" };
    QTest::newRow("int16") << QByteArray("SHRT -32768;SHRT?") << QByteArray("-32768\n") << ok;
    QTest::newRow("int16 range") << QByteArray("SHRT -32769") << QByteArray()
                                 << QStringList { "-222 SHRT -32769" };
    QTest::newRow("int32") << QByteArray("LONG 7;LONG?") << QByteArray("+7\n") << ok;
    QTest::newRow("int32 limits") << QByteArray("LONG? MIN;LONG? MAX;LONG MAX;LONG?;LONG MIN;LONG?")
                                  << QByteArray("+1;+65536;+65536;+1\n") << ok;
    // The answer is double-quoted, with the inner quote doubled.
    QTest::newRow("string") << QByteArray("NAME 'a\"b';NAME?") << QByteArray("\"a\"\"b\"\n") << ok;
    QTest::newRow("string value refuses") << QByteArray("NAME '123456789'") << QByteArray()
                                          << QStringList { "-223 NAME '123456789'" };
    // With no value registered under 99, the setting and the query do nothing and queue no error;
    // only OUTP? answers.
    QTest::newRow("unregistered value dropped")
        << QByteArray("GHOST 1;GHOST?;OUTP?") << QByteArray("0\n") << ok;
    // The bool handler on a real value neither answers nor queues an error, and CURR keeps its 0.
    QTest::newRow("mistyped value is a no-op")
        << QByteArray("MIXD 1;MIXD?;CURR?") << QByteArray("+0.00000E+00\n") << ok;
}

void tst_ZOGenericCommands::script()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, errors);

    // parse returns the answer's length; only that many bytes of response() are compared.
    const int n = m_parser->parse(INTF_SOCKET, message.constData(), message.size(), 0);
    const QStringList queued = drainErrors();
    QCOMPARE(queued, errors);
    QCOMPARE(QByteArray(m_parser->response(), n), answer);
}

void tst_ZOGenericCommands::settingsRunUnderTheRegistryMutex()
{
    // Three settings reach observed values (OUTP, CURR, ABOR); the queries commit nothing, hence
    // three commits.
    const QByteArray message = "OUTP 1;CURR 1;ABOR;CURR?;OUTP?";
    m_parser->parse(INTF_SOCKET, message.constData(), message.size(), 0);
    QCOMPARE(m_values->watch.commits, 3);
    QCOMPARE(m_values->watch.underLock, 3);
    // After parsing, the mutex is free again.
    QVERIFY(zostd::ZOValueManager::s_pSelf->getMutex()->tryLock());
    zostd::ZOValueManager::s_pSelf->getMutex()->unlock();
}

// A query reads its value under the registry's mutex, as a setting writes it: the panel and
// the other sessions see no half-made change. Each setting, and no query, is announced to the
// screens once it is over, the mutex let go.
void tst_ZOGenericCommands::queriesReadUnderTheRegistryMutex()
{
    int announced = 0;
    int announcedUnderLock = 0;
    // Counts change announcements and whether each one came while the registry mutex was held.
    QObject::connect(&m_values->registry, &zostd::ZOValueManager::valuesChanged, [&] {
        ++announced;
        if (registryHeld())
            ++announcedUnderLock;
    });
    // Two settings, OUTP 1 and ABOR, so two announcements; the first OUTP? answers 0, since the
    // switch is still off.
    const QByteArray message = "OUTP?;OUTP 1;OUTP?;ABOR;CURR?";
    const int n = m_parser->parse(INTF_SOCKET, message.constData(), message.size(), 0);
    QCOMPARE(QByteArray(m_parser->response(), n), QByteArray("0;1;+0.00000E+00\n"));
    // At least one read for each OUTP?; the handler may read more than once.
    QVERIFY(m_values->output.reads >= 2);
    QCOMPARE(m_values->output.unguardedReads, 0);
    QCOMPARE(announced, 2);
    QCOMPARE(announcedUnderLock, 0);
    QVERIFY(!registryHeld());
}

QTEST_GUILESS_MAIN(tst_ZOGenericCommands)
#include "tst_ZOGenericCommands.moc"
