/*
 * Checks the registry that createValueObjects builds when its engine holds only a power-on
 * LoadState. Every dictionary id is registered under its own id, placeholder objects stand in for
 * families not yet built, levels are linked to their triggered twins, keyword values have bridges,
 * and the parser answers messages over all of these. The registry is global through
 * ZOValueManager::s_pSelf. The watchdog test therefore rebuilds it with a configuration and then
 * rebuilds it again with the plain engine before returning. createdAgainReplacesTheSet shows that
 * every rebuild installs a new manager. registered<V> looks up an id and casts it, giving null
 * when the id is missing or belongs to another class.
 */
#include "commands/DictIndexNative.h"
#include "commands/MyParser.h"
#include "commands/OutputValues.h"
#include "commands/SourceValues.h"
#include "commands/ValueNotAvailable.h"
#include "commands/ValueObjects.h"
#include "engine/LoadState.h"
#include "instrument/InstrumentConfigInfo.h"
#include "remote/ZO4882ParserDelegate.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOValueManager.h"
#include "tests/support/RunningSink.h"

#include <QtTest>

#include <memory>

using namespace zo4882;

namespace {

template <class V> V *registered(unsigned id)
{
    // dynamic_cast gives null for a value of another class, so QVERIFY(registered<V>(id)) checks
    // presence and class together.
    return dynamic_cast<V *>(zostd::ZOValueManager::s_pSelf->find(id));
}

} // namespace

// The value registry as createValueObjects() leaves it, with no engine but a load state at
// power-on: every id in place, placeholders where a family is still to come, the twins linked,
// and what the dictionary makes of them.
class tst_ValueObjects : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyIdOnce();
    void placeholdersStandForFamiliesToCome();
    void triggeredLevelFollowsItsTwin();
    void keywordValueIsItsOwnBridge();
    void messages_data();
    void messages();
    void watchdogFollowsStateAndDelay();
    void createdAgainReplacesTheSet();

private:
    // The engine objects the queries read: only the load state (at power-on).
    ValueEngine engine()
    {
        // Only the state is set; config and the other engine members stay empty, which is why some
        // of the messages below are refused.
        ValueEngine e;
        e.state = &m_state;
        return e;
    }

    // Default-constructed, standing in for the load state at power-on.
    vek::LoadState m_state;
    RunningSink m_sink;
    std::unique_ptr<DictIndexNative> m_index;
    std::unique_ptr<ZO4882ParserDelegate> m_parser;
};

void tst_ValueObjects::initTestCase()
{
    // The value set is built before the parser, which registers the dictionary that refers to it.
    QCOMPARE(createValueObjects(engine()), 116);
    m_index = std::make_unique<DictIndexNative>();
    m_parser = std::make_unique<ZO4882ParserDelegate>(&m_sink);
    m_parser->registerDictionary(m_index.get(), NODE_SOURCE);
}

void tst_ValueObjects::cleanupTestCase()
{
    m_parser.reset();
    m_index.reset();
}

void tst_ValueObjects::everyIdOnce()
{
    const zostd::ZOValueManager &registry = *zostd::ZOValueManager::s_pSelf;
    // Every id a dictionary entry names is there, under its own id.
    for (const ZO_SCPI_DICT_ENTRY &entry : DictIndexNative::s_dictNative) {
        // Entries with a valueId of 0 name no value and are skipped.
        if (!entry.valueId)
            continue;
        const zostd::IValue *value = registry.find(entry.valueId);
        QVERIFY2(value, entry.name);
        QCOMPARE(value->getID(), entry.valueId);
    }
    // So are the ids only the panel and the request service reach.
    for (unsigned id : { 141u, 146u, 1206u, 4001u, 9903u, 9904u, 9905u })
        QVERIFY2(
            registry.find(id) && registry.find(id)->getID() == id, qPrintable(QString::number(id)));
    // Neither 2108 nor 0 is registered.
    QVERIFY(!registry.find(2108));
    QVERIFY(!registry.find(0));
}

void tst_ValueObjects::placeholdersStandForFamiliesToCome()
{
    // A ValueNotAvailable placeholder reports the class name of the family it stands for.
    const auto *automatic = registered<ValueNotAvailable>(146);
    QVERIFY(automatic);
    QCOMPARE(automatic->className(), "ValueOutpMsynAuto");
    auto *triggered = registered<ValueNotAvailable>(142);
    QVERIFY(triggered);
    QCOMPARE(triggered->className(), "ValueOutpTrig");
    QCOMPARE(triggered->getKvType(), ValueNotAvailable::kvtype);
    // Committing a placeholder returns -200.
    QCOMPARE(triggered->commit(), -200);

    QVERIFY(registered<ValueCurr>(110));
    QVERIFY(registered<ValueCurrTrig>(111));
    QVERIFY(registered<ValueVoltResp>(174));
    QVERIFY(registered<ValueOutp>(140));
}

void tst_ValueObjects::triggeredLevelFollowsItsTwin()
{
    auto *level = registered<ValueCurr>(110);
    auto *triggered = registered<ValueCurrTrig>(111);
    QVERIFY(level && triggered);
    // Each twin points to the other.
    QCOMPARE(level->twin(), triggered);
    QCOMPARE(triggered->twin(), level);
    // Without model information the level's stored limits are its limits.
    level->setLimits(0.5, 7.0);
    QCOMPARE(triggered->getMin(), 0.5);
    QCOMPARE(triggered->getMax(), 7.0);
    // A triggered set returns -113 even when the value lies within the limits.
    QCOMPARE(triggered->setValue(1.0), -113);
}

void tst_ValueObjects::keywordValueIsItsOwnBridge()
{
    auto *response = registered<ValueVoltResp>(174);
    QVERIFY(response);
    const zostd::IKeywordBridge *bridge = response->getKeywordBridge();
    QVERIFY(bridge);
    QCOMPARE(bridge->getCount(), 2);
    // The lowercase long form "normal" maps to index 0, and index 0 maps back to the short form
    // NORM.
    QCOMPARE(bridge->getMappedValue("normal"), 0);
    QCOMPARE(bridge->getMappedKeyword(0), std::string("NORM"));
    // The limits are 0 and count minus 1, so the value ranges over the bridge's indexes.
    QCOMPARE(int(response->getMin()), 0);
    QCOMPARE(int(response->getMax()), 1);
    QVERIFY(response->rangeCheck());
    // Index 2 is past the two keywords and returns -222.
    QCOMPARE(response->setValue(2), -222);
}

void tst_ValueObjects::messages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("errors");

    // The detail a placeholder queues when any form of it is used.
    const QStringList notAvailable { "-200 not available" };
    // A value family still to come: both forms refused, nothing answered.
    QTest::newRow("switch to come") << QByteArray("OUTP:TRIG ON") << QByteArray() << notAvailable;
    QTest::newRow("switch query to come")
        << QByteArray("OUTP:TRIG?") << QByteArray() << notAvailable;
    // Without model information the load-off trigger is not offered.
    QTest::newRow("no load-off trigger") << QByteArray("TRIG:ACQ:SOUR LOADOFF") << QByteArray()
                                         << QStringList { "-224 TRIG:ACQ:SOUR LOADOFF" };
    // Refused with -200 because the engine holds no program object.
    QTest::newRow("program action without the program object")
        << QByteArray("INIT:TRAN:PROG") << QByteArray() << QStringList { "-200 INIT:TRAN:PROG" };
    // A handler still to come, also over a value still to come.
    QTest::newRow("handler to come") << QByteArray("*RST") << QByteArray() << notAvailable;
    QTest::newRow("keyword list") << QByteArray("SYST:CONF:SOUT:PROT?")
                                  << QByteArray("NONE,OC,OP,UV,WDOG\n") << QStringList();
    // The repeat is refused with 202 by the command; the value itself accepts repeats, as
    // tst_Value_keyword_multi shows.
    QTest::newRow("keyword list word twice")
        << QByteArray("SYST:CONF:SOUT:PROT OC,OC") << QByteArray()
        << QStringList { "202 SYST:CONF:SOUT:PROT OC,OC" };
    QTest::newRow("keyword list unknown word")
        << QByteArray("SYST:CONF:SOUT:PROT OC,XX") << QByteArray()
        << QStringList { "-224 SYST:CONF:SOUT:PROT OC,XX" };
    // 20 is refused with -222 before the handler is reached, so the placeholder's -200 never
    // appears.
    QTest::newRow("setup number checked first")
        << QByteArray("*SAV 20") << QByteArray() << QStringList { "-222 *SAV 20" };
    // Each unit is handled on its own, queuing one entry per unit.
    QTest::newRow("each unit answers")
        << QByteArray("*RST;*SAV 1") << QByteArray() << (notAvailable + notAvailable);
    // Built values.
    QTest::newRow("triggered level refused")
        << QByteArray("CURR:TRIG 1") << QByteArray() << QStringList { "-113 CURR:TRIG 1" };
    // Each triggered level queues its own -113, and parsing continues after each failure.
    QTest::newRow("every triggered level refused")
        << QByteArray("COND:TRIG 1;:POW:TRIG 1;:VOLT:TRIG 1") << QByteArray()
        << QStringList { "-113 COND:TRIG 1", "-113 POW:TRIG 1", "-113 VOLT:TRIG 1" };
    QTest::newRow("duty cycle limits")
        << QByteArray("CURR:PULS:DCYC? MAX;DCYC? MIN") << QByteArray("+9.50000E+01;+5.00000E+00\n")
        << QStringList();
    QTest::newRow("sine frequency limit")
        << QByteArray("CURR:SINE:FREQ? MAX") << QByteArray("+1.00000E+04\n") << QStringList();
    QTest::newRow("keyword answer")
        << QByteArray("VOLT:RESP?") << QByteArray("NORM\n") << QStringList();
    QTest::newRow("keyword not in the bridge")
        << QByteArray("VOLT:RESP SLOW") << QByteArray() << QStringList { "-224 VOLT:RESP SLOW" };
}

void tst_ValueObjects::messages()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, errors);

    // Emptied first because earlier tests, such as the placeholder commit, may have left entries
    // in the queue.
    s_systErrCue.clear();
    const int length = m_parser->parse(INTF_SOCKET, message.constData(), message.size(), 0);
    QCOMPARE(QByteArray(m_parser->response(), length), answer);
    QStringList queued;
    while (!s_systErrCue.isEmpty()) {
        const SYST_ERR_INFO e = s_systErrCue.decue();
        queued << QString::number(e.code()) + ' ' + e.detail();
    }
    QCOMPARE(queued, errors);
}

void tst_ValueObjects::watchdogFollowsStateAndDelay()
{
    InstrumentConfigInfo config;
    config.clear();
    ValueEngine withConfig = engine();
    withConfig.config = &config;
    // Rebuilt with a configuration so the watchdog values can store their settings in it.
    QCOMPARE(createValueObjects(withConfig), 116);
    // watchDogPeriod() gives the period in milliseconds; 0 means the watchdog is off.
    MyParser parser(m_index.get(), {});
    auto *state = registered<ValueOutpProtWdog>(ValueOutpProtWdog::Id);
    auto *delay = registered<ValueOutpProtWdogDel>(ValueOutpProtWdogDel::Id);
    QVERIFY(state && delay);

    // A delay set while off is stored and leaves the watchdog off; switching on uses it.
    QCOMPARE(delay->setValue(10), 0);
    QCOMPARE(config.wdogDelay, 10);
    QCOMPARE(parser.watchDogPeriod(), 0);
    QCOMPARE(state->setValue(1), 0);
    QVERIFY(config.wdogEnabled);
    QCOMPARE(parser.watchDogPeriod(), 10000);
    // While on, a new delay takes effect at once; one outside 1 to 3600 s changes nothing.
    QCOMPARE(delay->setValue(3), 0);
    QCOMPARE(parser.watchDogPeriod(), 3000);
    // 0, 3601 and -5 each return -222, and the delay, the stored value and the period all stay at
    // 3 s.
    for (int refused : { 0, 3601, -5 })
        QCOMPARE(delay->setValue(refused), -222);
    QCOMPARE(delay->getValue(), 3);
    QCOMPARE(parser.watchDogPeriod(), 3000);
    QCOMPARE(state->setValue(0), 0);
    QCOMPARE(parser.watchDogPeriod(), 0);
    QCOMPARE(int(state->getValue()), 0);
    // Switching off keeps the stored delay of 3.
    QCOMPARE(config.wdogDelay, 3);
    // Rebuilt with the plain engine before the local config is destroyed, so the other tests see
    // the power-on set again.
    QCOMPARE(createValueObjects(engine()), 116);
}

void tst_ValueObjects::createdAgainReplacesTheSet()
{
    const zostd::ZOValueManager *before = zostd::ZOValueManager::s_pSelf;
    QCOMPARE(createValueObjects(engine()), 116);
    QVERIFY(zostd::ZOValueManager::s_pSelf != before);
    auto *level = registered<ValueCurr>(110);
    // The new set links its twins again.
    QVERIFY(level && level->twin() == registered<ValueCurrTrig>(111));
}

QTEST_GUILESS_MAIN(tst_ValueObjects)
#include "tst_ValueObjects.moc"
