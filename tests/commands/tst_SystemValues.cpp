/*
 * Tests the system, front-panel, instrument and channel values by sending messages straight to a
 * ZO4882ParserDelegate over the native dictionary. Each test checks the answer, the queued errors,
 * the fields of the configuration and the calls made on the panel. initTestCase builds the 116
 * value objects against m_config and registers the dictionary once. init clears the configuration,
 * the panel record and the error queue, then installs panel hooks whose lambdas append one line of
 * text per call to m_panel. A panel-less instrument is tested by installing empty hooks. The wipe
 * tests point BoardPath at a temporary root and set an empty root again at the end.
 */
#include "commands/DictIndexNative.h"
#include "commands/PanelHooks.h"
#include "commands/SystemValues.h"
#include "commands/ValueObjects.h"
#include "instrument/InstrumentConfigInfo.h"
#include "platform/BoardPath.h"
#include "remote/ZO4882ParserDelegate.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOValueManager.h"
#include "tests/support/RunningSink.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace zo4882;

// The system, panel and channel values over the instrument's dictionary, bound to a
// configuration, with a panel that records what it is told.
class tst_SystemValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void messages_data();
    void messages();
    void beepersReachThePanel();
    void panelSettingsWithoutAPanelChangeNothing();
    void wipeLeavesAFreshBoard();
    void wipeGoesOnAndNamesTheFirstFailure();

private:
    // Parses one message; its answer, and the queued errors as "code detail".
    QByteArray send(const QByteArray &message, QStringList *errors);
    // Installs hooks that record each panel call as text in m_panel, in call order; the expected
    // panel column compares against these strings.
    void installRecordingPanel();

    // The sink passed to the parser's constructor.
    RunningSink m_sink;
    // The configuration the values are bound to. The tests read its beeper, key-lock and saver
    // fields after each message.
    InstrumentConfigInfo m_config;
    // Held by pointer so that cleanupTestCase can destroy the parser before the index it was
    // registered with.
    std::unique_ptr<DictIndexNative> m_index;
    std::unique_ptr<ZO4882ParserDelegate> m_parser;
    QStringList m_panel; // what the panel was told, in order
};

void tst_SystemValues::initTestCase()
{
    // An engine with only a configuration; queries that need more engine objects are not used in
    // this file.
    ValueEngine engine;
    engine.config = &m_config;
    // createValueObjects returns the number of values it registered, 116 here.
    QCOMPARE(createValueObjects(engine), 116);
    m_index = std::make_unique<DictIndexNative>();
    m_parser = std::make_unique<ZO4882ParserDelegate>(&m_sink);
    m_parser->registerDictionary(m_index.get(), NODE_SOURCE);
}

void tst_SystemValues::init()
{
    // After clear, all three beepers are on, the key-lock level is 3 and the saver delay is 60, as
    // the tests that follow rely on.
    m_config.clear();
    m_panel.clear();
    s_systErrCue.clear();
    // Reinstalled every time because panelSettingsWithoutAPanelChangeNothing replaces the hooks
    // with empty ones.
    installRecordingPanel();
}

void tst_SystemValues::cleanupTestCase()
{
    // The hooks are emptied first, because their lambdas capture this.
    PanelHooks::install({});
    m_parser.reset();
    m_index.reset();
    // Rebuilds the values with an empty engine, replacing the set that was bound to m_config.
    createValueObjects(ValueEngine {});
}

void tst_SystemValues::installRecordingPanel()
{
    PanelHooks hooks;
    // The text holds three digits in the order key, alarm, scpi: "beepers 011" means the key beep
    // is off and the other two are on.
    hooks.beepers = [this](bool key, bool alarm, bool scpi) {
        m_panel << QStringLiteral("beepers %1%2%3").arg(int(key)).arg(int(alarm)).arg(int(scpi));
    };
    hooks.keyLock = [this](bool on) {
        m_panel << QStringLiteral("keyLock %1").arg(int(on));
    };
    hooks.keyLockLevel = [this](int level) {
        m_panel << QStringLiteral("level %1").arg(level);
    };
    hooks.saver = [this](bool on) {
        m_panel << QStringLiteral("saver %1").arg(int(on));
    };
    hooks.saverDelay = [this](int s) {
        m_panel << QStringLiteral("delay %1").arg(s);
    };
    hooks.emulateKey = [this](int key) {
        m_panel << QStringLiteral("key %1").arg(key);
    };
    hooks.identify = [this](bool on) {
        m_panel << QStringLiteral("identify %1").arg(int(on));
    };
    PanelHooks::install(hooks);
}

QByteArray tst_SystemValues::send(const QByteArray &message, QStringList *errors)
{
    // parse returns the length of the answer, which sits in response(); only that many bytes are
    // copied.
    const int length = m_parser->parse(INTF_SOCKET, message.constData(), message.size(), 0);
    const QByteArray answer(m_parser->response(), length);
    // The whole queue is drained, so each send reports only its own entries and the next send
    // starts with an empty queue.
    while (!s_systErrCue.isEmpty()) {
        const SYST_ERR_INFO e = s_systErrCue.decue();
        *errors << QString::number(e.code()) + ' ' + e.detail();
    }
    return answer;
}

void tst_SystemValues::messages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("panel");

    // BEEP OFF reaches the panel as "beepers 000". BEEP? answers 1 as soon as any beeper is on, as
    // the second query shows after PROT ON.
    QTest::newRow("all beepers off, then one on")
        << QByteArray("SYST:BEEP OFF;:SYST:BEEP?;:SYST:BEEP:PROT ON;:SYST:BEEP?")
        << QByteArray("0;1\n") << QStringList() << QStringList { "beepers 000", "beepers 010" };
    QTest::newRow("key beep off with the others on")
        << QByteArray("SYST:BEEP:KEY OFF;:SYST:BEEP?;:SYST:BEEP:KEY?;:SYST:BEEP:SCPI?")
        << QByteArray("1;0;1\n") << QStringList() << QStringList { "beepers 011" };
    QTest::newRow("key lock on and a level")
        << QByteArray("SYST:KLOC ON;:SYST:KLOC:LEV 2;:SYST:KLOC?;:SYST:KLOC:LEV?")
        << QByteArray("1;+2\n") << QStringList() << QStringList { "keyLock 1", "level 2" };
    // Both 4 and 0 are refused with -222, and neither reaches the panel; LEV? reads the level 3
    // that clear leaves.
    QTest::newRow("key lock level outside 1 to 3")
        << QByteArray("SYST:KLOC:LEV 4;:SYST:KLOC:LEV?;:SYST:KLOC:LEV 0") << QByteArray("+3\n")
        << QStringList { "-222 SYST:KLOC:LEV 4", "-222 SYST:KLOC:LEV 0" } << QStringList();
    QTest::newRow("saver on") << QByteArray("SYST:SSAV ON;:SYST:SSAV?") << QByteArray("1\n")
                              << QStringList() << QStringList { "saver 1" };
    // The delay is kept in whole minutes and a half minute rounds up. 89 s is 1.48 minutes, so 1
    // minute (60); 90 s is 1.5 minutes, so 2 minutes (120).
    QTest::newRow("saver delay under a minute and a half")
        << QByteArray("SYST:SSAV:DEL 89;:SYST:SSAV:DEL?") << QByteArray("+6.00000E+01\n")
        << QStringList() << QStringList { "delay 60" };
    QTest::newRow("saver delay of a minute and a half")
        << QByteArray("SYST:SSAV:DEL 90;:SYST:SSAV:DEL?") << QByteArray("+1.20000E+02\n")
        << QStringList() << QStringList { "delay 120" };
    // 20 s rounds to zero minutes and is refused; the cleared delay of 60 remains.
    QTest::newRow("saver delay of no minute")
        << QByteArray("SYST:SSAV:DEL 20;:SYST:SSAV:DEL?") << QByteArray("+6.00000E+01\n")
        << QStringList { "-222 SYST:SSAV:DEL 20" } << QStringList();
    // 59970 s is 999.5 minutes, which rounds to 1000, above the maximum of 59940 s (999 minutes).
    QTest::newRow("saver delay of 1000 minutes")
        << QByteArray("SYST:SSAV:DEL 59970") << QByteArray()
        << QStringList { "-222 SYST:SSAV:DEL 59970" } << QStringList();
    QTest::newRow("saver delay limits")
        << QByteArray("SYST:SSAV:DEL MAX;:SYST:SSAV:DEL?") << QByteArray("+5.99400E+04\n")
        << QStringList() << QStringList { "delay 59940" };
    // The panel receives the key code, while the query always answers +0.
    QTest::newRow("front-panel key")
        << QByteArray("DIAG:FP:KEY 16777275;:DIAG:FP:KEY?") << QByteArray("+0\n") << QStringList()
        << QStringList { "key 16777275" };
    // Only NORM is accepted: WOUT queues -200 and the display stays NORM.
    QTest::newRow("front-panel display other than normal")
        << QByteArray("DIAG:FP:DISP NORM;:DIAG:FP:DISP WOUT;:DIAG:FP:DISP?") << QByteArray("NORM\n")
        << QStringList { "-200 DIAG:FP:DISP WOUT" } << QStringList();
    // Only instrument 1 exists, so 2 is refused and INST? reads 1.
    QTest::newRow("one instrument") << QByteArray("INST 1;:INST 2;:INST?") << QByteArray("+1\n")
                                    << QStringList { "-222 INST 2" } << QStringList();
    // Channel numbers are held in whole thousandths, so ZCUR 0.0014 reads back as 0.001.
    QTest::newRow("channel numbers in thousandths")
        << QByteArray("ZVOL 1.5;:ZVOL?;:ZCUR 0.0014;:ZCUR?")
        << QByteArray("+1.50000E+00;+1.00000E-03\n") << QStringList() << QStringList();
}

void tst_SystemValues::messages()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, panel);

    QStringList queued;
    QCOMPARE(send(message, &queued), answer);
    QCOMPARE(queued, errors);
    QCOMPARE(m_panel, panel);
}

void tst_SystemValues::beepersReachThePanel()
{
    QStringList errors;
    // Only the SCPI beeper goes off, so the panel sees "beepers 110".
    send("SYST:BEEP:SCPI OFF", &errors);
    QVERIFY(!m_config.scpiBeep);
    QVERIFY(m_config.keyBeep && m_config.protectionBeep);
    // BEEP ON sets all three beepers, so the panel sees "beepers 111".
    send("SYST:BEEP ON", &errors);
    QVERIFY(m_config.scpiBeep && m_config.keyBeep && m_config.protectionBeep);
    QCOMPARE(errors, QStringList());
    QCOMPARE(m_panel, (QStringList { "beepers 110", "beepers 111" }));
}

void tst_SystemValues::panelSettingsWithoutAPanelChangeNothing()
{
    // With empty hooks no panel is present. Each panel-only setting is refused with -200, and the
    // queries read the cleared values 0, 3, 0 and 60.
    PanelHooks::install({});
    QStringList errors;
    QCOMPARE(send("SYST:KLOC ON;:SYST:KLOC:LEV 2;:SYST:SSAV ON;:SYST:SSAV:DEL 120;"
                  ":DIAG:FP:KEY 65;:SYST:KLOC?;:SYST:KLOC:LEV?;:SYST:SSAV?;:SYST:SSAV:DEL?",
                 &errors),
        QByteArray("0;+3;0;+6.00000E+01\n"));
    QCOMPARE(errors,
        (QStringList { "-200 SYST:KLOC ON",
            "-200 SYST:KLOC:LEV 2",
            "-200 SYST:SSAV ON",
            "-200 SYST:SSAV:DEL 120",
            "-200 DIAG:FP:KEY 65" }));
    // Without a panel the beepers are the configuration alone.
    QCOMPARE(send("SYST:BEEP OFF;:SYST:BEEP?", &errors), QByteArray("0\n"));
    // Only the configuration changes; nothing is recorded in m_panel, because the hooks are empty.
    QVERIFY(!m_config.keyBeep);
}

void tst_SystemValues::wipeLeavesAFreshBoard()
{
    // The wipe runs against a throwaway root through BoardPath, so the real system paths are never
    // touched.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString r = root.path();
    platform::BoardPath::setRoot(r);
    for (const char *folder : { "/home/root/data", "/etc/instr/panels", "/etc/avahi/services" })
        QVERIFY(QDir().mkpath(r + folder));
    for (const char *file : { "/home/root/data/log.csv",
             "/etc/instr/panels/00.info",
             "/etc/hostname",
             "/etc/resolv.conf",
             "/etc/phppw.auth",
             "/etc/timezone" }) {
        QFile f(r + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // A dangling symlink: the wipe has to handle a localtime link whose target does not exist.
    QVERIFY(QFile::link(QStringLiteral("/nowhere/Europe/Berlin"), r + "/etc/localtime"));

    // An empty string means every step succeeded.
    QCOMPARE(ValueSystSecImm::wipe(), QString());
    // These folders remain but are emptied; the data and panels folders below them are removed.
    for (const char *folder : { "/home/root", "/etc/instr", "/etc/avahi/services" }) {
        QVERIFY2(QDir(r + folder).exists(), folder);
        QVERIFY2(QDir(r + folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot), folder);
    }
    // Only the root home folder is left under /home.
    QVERIFY(QDir(r + "/home").entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
        == QStringList { "root" });
    for (const char *file : { "/etc/hostname", "/etc/resolv.conf", "/etc/phppw.auth" })
        QVERIFY2(!QFileInfo::exists(r + file), file);
    // localtime is no longer a symlink.
    QVERIFY(!QFileInfo(r + "/etc/localtime").isSymLink());
    QFile zone(r + "/etc/timezone");
    QVERIFY(zone.open(QIODevice::ReadOnly));
    // The timezone file is rewritten to contain UTC.
    QCOMPARE(zone.readAll(), QByteArray("UTC"));
    // The empty root is set again so that later tests do not run under the temporary directory.
    platform::BoardPath::setRoot(QString());
}

void tst_SystemValues::wipeGoesOnAndNamesTheFirstFailure()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString r = root.path();
    platform::BoardPath::setRoot(r);
    // /etc exists but /etc/avahi does not, which puts the file created below exactly where the
    // wipe needs a folder.
    QVERIFY(QDir().mkpath(r + "/etc/instr"));
    // A file where a folder must be made cannot be replaced by the wipe.
    QFile inTheWay(r + "/etc/avahi");
    QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    QFile hostname(r + "/etc/hostname");
    QVERIFY(hostname.open(QIODevice::WriteOnly));
    hostname.close();

    // The result names the first failing path with its reason.
    QCOMPARE(ValueSystSecImm::wipe(), QStringLiteral("/etc/avahi: cannot be created"));
    // The steps after the failure still ran.
    QVERIFY(!QFileInfo::exists(r + "/etc/hostname"));
    QVERIFY(QDir(r + "/home/root").exists());
    QVERIFY(QFileInfo::exists(r + "/etc/timezone"));

    // The action (the panel calls it directly) fails with the path queued and no reboot.
    QCOMPARE(zostd::ZOValueManager::s_pSelf->find(ValueSystSecImm::Id)->commit(), -310);
    // Exactly one entry is queued by the failed commit.
    QCOMPARE(s_systErrCue.count(), 1);
    const SYST_ERR_INFO queued = s_systErrCue.decue();
    QCOMPARE(queued.code(), short(-310));
    QVERIFY2(
        queued.detail().contains("/etc/avahi: cannot be created"), qPrintable(queued.detail()));
    platform::BoardPath::setRoot(QString());
}

QTEST_GUILESS_MAIN(tst_SystemValues)
#include "tst_SystemValues.moc"
