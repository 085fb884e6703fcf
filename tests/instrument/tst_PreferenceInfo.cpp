/*
 * Tests the instrument preference store against a JSON file kept under a temporary board root that
 * init() recreates for every test. init() also installs three hooks: an error sink that records
 * into m_errors, a status-enable sink that records into m_enables, and a fixed model identity.
 * cleanup() clears these hooks along with any rename hook. Each test writes or omits the
 * preference and password files, builds a PreferenceInfo, and drives load, loadOrRestoreDefaults,
 * initialize, modify and save. It then checks the resulting values, the file on disk, the recorded
 * sink calls and the zostd::IPreferenceInfo getters. s_factoryDefaults is the file content a
 * factory default produces for the installed identity.
 */
#include "instrument/PreferenceInfo.h"
#include "platform/AtomicFile.h"
#include "platform/BoardPath.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

using platform::AtomicFile;
using platform::BoardPath;

using Error = QPair<int, QString>;
using Enables = QPair<int, int>;

class tst_PreferenceInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void construction();
    void missingFileWritesFactoryDefaults();
    void powerOnStatusClear_data();
    void powerOnStatusClear();
    void load_data();
    void load();
    void emptyObjectLoadsZeros();
    void brokenFileChangesNothing_data();
    void brokenFileChangesNothing();
    void resetLevels_data();
    void resetLevels();
    void saveRoundTrip();
    void failedSaveKeepsOldFile();
    void copyIsSnapshot();
    void queryName();
    void addressingFlags_data();
    void addressingFlags();
    void defaultTexts();
    void concurrentChangesAndSaves();

private:
    // Maps the store's path into the current temporary root, so every file a test touches lives
    // under the directory init() just created.
    QString filePath() const { return BoardPath::map(PreferenceInfo::DefaultPath); }
    QString passwordPath() const { return BoardPath::map(PreferenceInfo::WebPasswordPath); }
    void writeFile(const QString &path, const QByteArray &text) const;
    QJsonObject fileObject() const;
    static void setDistinctValues(PreferenceInfo &preferences);

    // Replaced in each init(); the reset deletes the previous QTemporaryDir, which by default
    // removes its directory and any files left from the last test.
    QScopedPointer<QTemporaryDir> m_root;
    // Every (code, detail) pair reported through the error sink, in call order; tests compare
    // whole lists, so an extra report fails them.
    QList<Error> m_errors;
    // Every (SRE, ESE) pair pushed through the status-enable sink, in order; the load tests expect
    // exactly one push per successful load and none on failure.
    QList<Enables> m_enables;
};

// Level-2 values of every member, with the identity installed by init().
static const QJsonObject s_factoryDefaults {
    { "adrsAssign4", 2 },
    { "adrsAssign6", 0 },
    { "ddnsEnabled", true },
    { "mdnsEnabled", true },
    { "nbnsEnabled", true },
    { "IpAdr4", "192.168.1.33" },
    { "NetMask4", "255.255.0.0" },
    { "DefGW4", "192.168.1.1" },
    { "PriDNS4", "0.0.0.0" },
    { "SecDNS4", "0.0.0.0" },
    { "PriWINS4", "0.0.0.0" },
    { "SecWINS4", "0.0.0.0" },
    { "IpAdr6", "2100::2" },
    { "Prefix6", 64 },
    { "DefGW6", "2100::1" },
    { "PriDNS6", "::" },
    { "SecDNS6", "::" },
    { "ntpServerHostname", "pool.ntp.org" },
    { "autoClockAdjEnabled", true },
    { "hostname", "VEK3R-600-45678" },
    { "description", "Maker VEK3R-600-60 Electronic Load - SN0012345678" },
    { "scpiRawPort", 5025 },
    { "hislipPort", 4880 },
    { "telnetPort", 5024 },
    { "telnetWelcomeMessage", "Welcome to SCPI Telnet - VEK3R-600-60 SN0012345678" },
    { "telnetPrompt", "SCPI>" },
    { "gpibEnabled", false },
    { "usbEnabled", true },
    { "rs232Enabled", true },
    { "gpibAddress", 0 },
    { "rs232Bitrate", 19200 },
    { "rs232DataBits", 8 },
    { "rs232StopBits", 1 },
    { "rs232FlowCtrl", 0 },
    { "PSC", true },
    { "SRE", 0 },
    { "ESE", 0 },
};

void tst_PreferenceInfo::init()
{
    // The root must exist before BoardPath::setRoot, because every mapped path below is derived
    // from it.
    m_root.reset(new QTemporaryDir);
    QVERIFY(m_root->isValid());
    BoardPath::setRoot(m_root->path());
    // Creates the directory the preference and password files are written into; the save tests
    // later count the files in it.
    QVERIFY(QDir().mkpath(BoardPath::map("/etc/instr")));
    m_errors.clear();
    m_enables.clear();
    // The sinks capture this, so cleanup() resets them to empty functions before the test object's
    // lists are gone.
    PreferenceInfo::setErrorSink([this](int code, const QString &detail) {
        m_errors << Error(code, detail);
    });
    PreferenceInfo::setStatusEnableSink([this](quint8 sre, quint8 ese) {
        m_enables << Enables(sre, ese);
    });
    // This identity produces s_factoryDefaults' texts: model "VEK3R-600-60" and serial
    // "SN0012345678" give hostname "VEK3R-600-45678", the same cut defaultTexts shows with
    // "LONGMODELNAME" and "SER-00042".
    PreferenceInfo::setModelIdentitySource([] {
        return PreferenceInfo::ModelIdentity {
            "Maker", "VEK3R-600-60", "Electronic Load", "SN0012345678"
        };
    });
}

void tst_PreferenceInfo::cleanup()
{
    PreferenceInfo::setErrorSink({});
    PreferenceInfo::setStatusEnableSink({});
    PreferenceInfo::setModelIdentitySource({});
    // Removes the always-failing rename that failedSaveKeepsOldFile installs, so later saves
    // rename normally.
    AtomicFile::setRenameFunction({});
}

void tst_PreferenceInfo::writeFile(const QString &path, const QByteArray &text) const
{
    QFile f(path);
    // QVERIFY returns only from this helper, so a failed open marks the test failed but the caller
    // still runs on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QJsonObject tst_PreferenceInfo::fileObject() const
{
    QFile f(filePath());
    // A missing file, like a file that parses to no object, yields an empty object; resetLevels
    // and copyIsSnapshot compare against that.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Every member away from what any reset level sets.
void tst_PreferenceInfo::setDistinctValues(PreferenceInfo &preferences)
{
    // Each value differs from zero and from the factory default, so a reset that touches a member
    // always shows up as a change. gpibAddress is the exception: no reset level writes it.
    preferences.modify([](PreferenceInfo::Values &v) {
        v.adrsAssign4 = 1;
        v.adrsAssign6 = 2;
        v.ddnsEnabled = v.mdnsEnabled = v.nbnsEnabled = false;
        v.IpAdr4 = v.NetMask4 = v.DefGW4 = v.PriDNS4 = v.SecDNS4 = "10.0.0.9";
        v.PriWINS4 = v.SecWINS4 = v.IpAdr6 = v.DefGW6 = v.PriDNS6 = v.SecDNS6 = "x";
        v.Prefix6 = 48;
        v.ntpServerHostname = v.hostname = v.description = "y";
        v.autoClockAdjEnabled = false;
        v.scpiRawPort = v.hislipPort = v.telnetPort = 7;
        v.telnetWelcomeMessage = v.telnetPrompt = "z";
        v.gpibEnabled = true;
        v.usbEnabled = v.rs232Enabled = false;
        v.gpibAddress = 5;
        v.rs232Bitrate = 9600;
        v.rs232DataBits = 7;
        v.rs232StopBits = 2;
        v.rs232FlowCtrl = 1;
        v.PSC = false;
        v.SRE = 16;
        v.ESE = 32;
    });
}

void tst_PreferenceInfo::construction()
{
    // Writes a password file so the test can show that constructing the store alone leaves it in
    // place.
    writeFile(passwordPath(), "secret");
    {
        PreferenceInfo preferences;
        // The constructor registers the instance as both s_pSelf and the library interface; the
        // checks after the block show that destruction clears both.
        QCOMPARE(PreferenceInfo::s_pSelf, &preferences);
        QCOMPARE(zostd::getInterface_IPreferenceInfo(), &preferences);
        QCOMPARE(QMetaType::type("IPreferenceInfo"), qMetaTypeId<zostd::IPreferenceInfo *>());
        // Before anything is loaded, DHCPv4 and mDNS already read as enabled and neither flag is
        // set.
        QVERIFY(preferences.getDhcpv4Enabled());
        QVERIFY(preferences.getMdnsEnabled());
        QVERIFY(!preferences.factoryDefaulted());
        QVERIFY(!preferences.getZostdSafuEnabled());
    }
    // A start keeps the web front end's password.
    QVERIFY(QFile::exists(passwordPath()));
    QVERIFY(!PreferenceInfo::s_pSelf);
    QVERIFY(!zostd::getInterface_IPreferenceInfo());
    QVERIFY(m_errors.isEmpty());
}

void tst_PreferenceInfo::missingFileWritesFactoryDefaults()
{
    writeFile(passwordPath(), "secret");
    {
        PreferenceInfo preferences;
        // With no file, the load fails, reports -315 with an empty detail, keeps no .bad copy,
        // writes the factory defaults and deletes the password file.
        QVERIFY(!preferences.loadOrRestoreDefaults());
        QCOMPARE(m_errors.size(), 1);
        QCOMPARE(m_errors.first(), Error(-315, QString()));
        QVERIFY(!QFile::exists(filePath() + ".bad"));
        QVERIFY(preferences.factoryDefaulted());
        QCOMPARE(fileObject(), s_factoryDefaults);
        QVERIFY(!QFile::exists(passwordPath()));
    }
    PreferenceInfo next;
    // The second instance reads the file the first one wrote: it succeeds, adds no error and is
    // not marked factory-defaulted.
    QVERIFY(next.loadOrRestoreDefaults());
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(!next.factoryDefaulted());
    // An empty query name adds no queryName key, so the object matches the file's 37 keys exactly.
    QCOMPARE(next.toJsonObject(QString()), s_factoryDefaults);
}

void tst_PreferenceInfo::powerOnStatusClear_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("sre");
    QTest::addColumn<int>("ese");

    // PSC true clears both enables on load; PSC false or missing keeps them, and a missing ESE
    // reads as 0.
    QTest::newRow("PSC on clears") << QByteArray(R"({"PSC": true, "SRE": 32, "ESE": 4})") << 0 << 0;
    QTest::newRow("PSC off keeps")
        << QByteArray(R"({"PSC": false, "SRE": 255, "ESE": 61})") << 255 << 61;
    QTest::newRow("PSC missing keeps") << QByteArray(R"({"SRE": 32})") << 32 << 0;
    // Only the low 8 bits are kept: 288 = 256 + 32 gives 32, and -1 gives 255.
    QTest::newRow("low 8 bits") << QByteArray(R"({"SRE": 288, "ESE": -1})") << 32 << 255;
    // PSC given as the text "1" is not a boolean and reads as false, so SRE 8 survives.
    QTest::newRow("PSC as text is off") << QByteArray(R"({"PSC": "1", "SRE": 8})") << 8 << 0;
}

void tst_PreferenceInfo::powerOnStatusClear()
{
    QFETCH(QByteArray, file);
    QFETCH(int, sre);
    QFETCH(int, ese);
    writeFile(filePath(), file);
    PreferenceInfo preferences;
    QVERIFY(preferences.load());

    const zostd::IPreferenceInfo &library = *zostd::getInterface_IPreferenceInfo();
    QCOMPARE(int(library.getSRE()), sre);
    QCOMPARE(int(library.getESE()), ese);
    // A load pushes the loaded enables exactly once.
    QCOMPARE(m_enables, QList<Enables> { Enables(sre, ese) });

    // Saving after the load persists the cleared or kept values, not the ones originally in the
    // file.
    QVERIFY(preferences.save());
    QCOMPARE(fileObject().value("SRE"), QJsonValue(sre));
    QCOMPARE(fileObject().value("ESE"), QJsonValue(ese));
}

void tst_PreferenceInfo::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("expected");

    // Ports and the prefix keep their low 16 bits: 70000 - 65536 = 4464, -1 gives 65535, and 65600
    // - 65536 = 64.
    QTest::newRow("port low 16 bits")
        << QByteArray(R"({"scpiRawPort": 70000})") << "scpiRawPort" << QJsonValue(4464);
    QTest::newRow("negative port")
        << QByteArray(R"({"hislipPort": -1})") << "hislipPort" << QJsonValue(65535);
    QTest::newRow("prefix low 16 bits")
        << QByteArray(R"({"Prefix6": 65600})") << "Prefix6" << QJsonValue(64);
    // A number with a fraction, or a number given as text, loads as 0 rather than being rounded or
    // parsed.
    QTest::newRow("fraction is 0")
        << QByteArray(R"({"telnetPort": 5024.5})") << "telnetPort" << QJsonValue(0);
    QTest::newRow("text number is 0")
        << QByteArray(R"({"rs232Bitrate": "9600"})") << "rs232Bitrate" << QJsonValue(0);
    // A value of the wrong JSON type falls back to that member's empty value: "" for text and
    // false for booleans.
    QTest::newRow("number for text is empty")
        << QByteArray(R"({"hostname": 5})") << "hostname" << QJsonValue("");
    QTest::newRow("text for bool is false")
        << QByteArray(R"({"usbEnabled": "true"})") << "usbEnabled" << QJsonValue(false);
    QTest::newRow("text kept") << QByteArray(R"({"telnetPrompt": "load> "})") << "telnetPrompt"
                               << QJsonValue("load> ");
    // queryName is never loaded; value() on the absent key returns Undefined, which matches this
    // row.
    QTest::newRow("queryName not read")
        << QByteArray(R"({"queryName": "X"})") << "queryName" << QJsonValue(QJsonValue::Undefined);
}

void tst_PreferenceInfo::load()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);
    writeFile(filePath(), file);
    PreferenceInfo preferences;
    QVERIFY(preferences.load());
    QCOMPARE(preferences.toJsonObject(QString()).value(key), expected);
    QVERIFY(m_errors.isEmpty());
}

void tst_PreferenceInfo::emptyObjectLoadsZeros()
{
    // An empty object is valid JSON, so the load succeeds and the defaults are not restored.
    writeFile(filePath(), "{}");
    PreferenceInfo preferences;
    QVERIFY(preferences.loadOrRestoreDefaults());
    const QJsonObject o = preferences.toJsonObject(QString());
    // 37 is the member count, the same as the number of keys in s_factoryDefaults.
    QCOMPARE(o.size(), 37);
    // Members absent from the file load as false, 0 or "", not as their factory defaults.
    for (auto it = o.begin(); it != o.end(); ++it)
        QVERIFY2(it.value() == QJsonValue(false) || it.value() == QJsonValue(0)
                || it.value() == QJsonValue(""),
            qPrintable(it.key()));
    // With both address-assignment values at 0, LAN reads as disabled, as in addressingFlags' "all
    // off" row.
    QVERIFY(!preferences.getLanEnabled());
    QCOMPARE(m_enables, QList<Enables> { Enables(0, 0) });
    QVERIFY(m_errors.isEmpty());
    QVERIFY(!preferences.factoryDefaulted());
}

void tst_PreferenceInfo::brokenFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    // Empty input, non-JSON text and truncated JSON fail to parse; "[]" parses but is not an
    // object, and it is rejected as well.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("PSC=1");
    QTest::newRow("cut short") << QByteArray(R"({"SRE": 32, "hostname": "lo)");
    QTest::newRow("array") << QByteArray("[]");
}

void tst_PreferenceInfo::brokenFileChangesNothing()
{
    QFETCH(QByteArray, file);
    writeFile(filePath(), file);
    PreferenceInfo preferences;
    // Values that no default matches make any change the failed load might cause visible.
    setDistinctValues(preferences);
    const QJsonObject before = preferences.toJsonObject(QString());
    // A failed load changes no member and pushes no enables.
    QVERIFY(!preferences.load());
    QCOMPARE(preferences.toJsonObject(QString()), before);
    QVERIFY(m_enables.isEmpty());

    // No reset level sets the GPIB address. The broken file is kept as .bad, in place of a copy
    // kept at an earlier start.
    writeFile(filePath() + ".bad", "older");
    // Where it went is for the log; the client hears the plain text.
    const QString path = PreferenceInfo::DefaultPath;
    // The expected warning uses the unmapped DefaultPath, not the temporary-root path.
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(path + ": not loaded, defaults written; the unreadable file is kept as " + path
            + ".bad"));
    QVERIFY(!preferences.loadOrRestoreDefaults());
    QJsonObject expected = s_factoryDefaults;
    // The factory level applies over the current values rather than rebuilding them, so
    // gpibAddress 5 from setDistinctValues survives into the written file.
    expected.insert("gpibAddress", 5);
    QCOMPARE(fileObject(), expected);
    QFile kept(filePath() + ".bad");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), file);
    QCOMPARE(m_errors, QList<Error>({ Error(-315, QString()) }));
}

void tst_PreferenceInfo::resetLevels_data()
{
    // Splits on single spaces; the adjacent literals below each end in one space, so the joined
    // names stay separated.
    const auto keys = [](const char *names) {
        return QString(names).split(' ');
    };
    // 5 LAN-reset keys, 21 more for a LAN default and 10 more for a factory default make 36; the
    // 37th, gpibAddress, belongs to no level.
    const QStringList step1 = keys("adrsAssign4 adrsAssign6 ddnsEnabled mdnsEnabled nbnsEnabled");
    const QStringList lan = keys("IpAdr4 NetMask4 DefGW4 PriDNS4 SecDNS4 PriWINS4 SecWINS4 "
                                 "IpAdr6 Prefix6 DefGW6 PriDNS6 SecDNS6 ntpServerHostname "
                                 "autoClockAdjEnabled hostname description scpiRawPort "
                                 "hislipPort telnetPort telnetWelcomeMessage telnetPrompt");
    const QStringList factory = keys("gpibEnabled usbEnabled rs232Enabled rs232Bitrate "
                                     "rs232DataBits rs232StopBits rs232FlowCtrl PSC SRE ESE");

    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<bool>("factoryDefaulted");

    QTest::newRow("LAN reset") << int(PreferenceInfo::LanReset) << step1 << false;
    QTest::newRow("LAN default") << int(PreferenceInfo::LanDefault) << step1 + lan << false;
    QTest::newRow("factory default")
        << int(PreferenceInfo::FactoryDefault) << step1 + lan + factory << true;
    // Level 7 matches no named level and is handled like LanReset.
    QTest::newRow("unknown level is a LAN reset") << 7 << step1 << false;
}

void tst_PreferenceInfo::resetLevels()
{
    QFETCH(int, level);
    QFETCH(QStringList, changed);
    QFETCH(bool, factoryDefaulted);

    PreferenceInfo preferences;
    setDistinctValues(preferences);
    const QJsonObject before = preferences.toJsonObject(QString());
    writeFile(passwordPath(), "secret");
    // The file holds "{}" before the reset so the test can show that initialize() does not write
    // it.
    writeFile(filePath(), "{}");

    preferences.initialize(level);

    const QJsonObject after = preferences.toJsonObject(QString());
    QStringList seen;
    for (const QString &key : after.keys()) {
        // Any key that changes must land on its factory default, and the sorted list of changed
        // keys must match the level's list exactly.
        if (after.value(key) != before.value(key)) {
            seen << key;
            QCOMPARE(after.value(key), s_factoryDefaults.value(key));
        }
    }
    seen.sort();
    changed.sort();
    QCOMPARE(seen, changed);
    QCOMPARE(preferences.factoryDefaulted(), factoryDefaulted);
    // Every level, including the unknown one, deletes the web password file.
    QVERIFY(!QFile::exists(passwordPath()));
    // The file follows only at the next save.
    QCOMPARE(fileObject(), QJsonObject());
    QVERIFY(m_errors.isEmpty());

    // Once the password file is gone, a reset has nothing to delete and reports nothing.
    preferences.initialize(level);
    QVERIFY(m_errors.isEmpty());
}

void tst_PreferenceInfo::saveRoundTrip()
{
    {
        PreferenceInfo preferences;
        setDistinctValues(preferences);
        // 0xa5 is 165, a value no reset level produces.
        preferences.setSRE(0xa5);
        QVERIFY(preferences.save());

        QFile f(filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // save() writes exactly the bytes toJsonString produces with an empty query name.
        QCOMPARE(f.readAll(), preferences.toJsonString(QString()));
    }
    QCOMPARE(fileObject().size(), 37);
    QVERIFY(!fileObject().contains("queryName"));

    PreferenceInfo loaded;
    QVERIFY(loaded.load());
    PreferenceInfo expected;
    setDistinctValues(expected);
    expected.setSRE(0xa5);
    QCOMPARE(loaded.toJsonObject(QString()), expected.toJsonObject(QString()));
    // One push on load: SRE 0xa5 and ESE 32 from setDistinctValues, not cleared because PSC is
    // false.
    QCOMPARE(m_enables, QList<Enables> { Enables(0xa5, 32) });
    QVERIFY(m_errors.isEmpty());
}

void tst_PreferenceInfo::failedSaveKeepsOldFile()
{
    PreferenceInfo preferences;
    // With no file, this writes the factory-default file that the failed save below must leave
    // intact; its -315 report is then cleared.
    QVERIFY(!preferences.loadOrRestoreDefaults());
    m_errors.clear();

    // Every rename fails, so AtomicFile cannot replace the target file.
    AtomicFile::setRenameFunction([](const QString &, const QString &) {
        return false;
    });
    preferences.modify([](PreferenceInfo::Values &v) {
        v.hostname = "changed";
    });
    QVERIFY(!preferences.save());
    QCOMPARE(m_errors.size(), 1);
    // The failure is reported once as -310, with a detail naming DefaultPath.
    QCOMPARE(m_errors.first().first, -310);
    QVERIFY(m_errors.first().second.contains(PreferenceInfo::DefaultPath));
    QCOMPARE(fileObject(), s_factoryDefaults);
    // The directory still holds only the old file, so the failed save leaves nothing else behind.
    QCOMPARE(QDir(BoardPath::map("/etc/instr")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void tst_PreferenceInfo::copyIsSnapshot()
{
    PreferenceInfo preferences;
    // A factory default sets factoryDefaulted(), which lets the test show the copy does not
    // inherit that flag.
    preferences.initialize(PreferenceInfo::FactoryDefault);
    preferences.setZostdSafuEnabled(true);

    // Copying does not move the s_pSelf registration and copies neither factoryDefaulted() nor the
    // ZostdSafu flag, only the values.
    PreferenceInfo copy(preferences);
    QCOMPARE(PreferenceInfo::s_pSelf, &preferences);
    QCOMPARE(copy.toJsonObject(QString()), preferences.toJsonObject(QString()));
    QVERIFY(!copy.factoryDefaulted());
    QVERIFY(!copy.getZostdSafuEnabled());

    copy.modify([](PreferenceInfo::Values &v) {
        v.hostname = "other";
    });
    QCOMPARE(preferences.getHostname(), s_factoryDefaults.value("hostname").toString());
    // The copy can neither save nor load: no file is created, and the later file's hostname does
    // not replace "other". Neither failure reports an error.
    QVERIFY(!copy.save());
    QVERIFY(!QFile::exists(filePath()));
    writeFile(filePath(), R"({"hostname": "file"})");
    QVERIFY(!copy.load());
    QCOMPARE(copy.getHostname(), QStringLiteral("other"));
    QVERIFY(m_errors.isEmpty());
}

void tst_PreferenceInfo::queryName()
{
    PreferenceInfo preferences;
    const QJsonObject view = preferences.toJsonObject(QString());
    // A non-empty query name adds a queryName key and leaves every other key as in the plain view.
    QJsonObject modify = preferences.toJsonObject("APPLY_LAN_CONFIG");
    QCOMPARE(modify.take("queryName"), QJsonValue("APPLY_LAN_CONFIG"));
    QCOMPARE(modify, view);
    QCOMPARE(QJsonDocument::fromJson(preferences.toJsonString("Q")).object().value("queryName"),
        QJsonValue("Q"));
}

void tst_PreferenceInfo::addressingFlags_data()
{
    QTest::addColumn<int>("assign4");
    QTest::addColumn<int>("assign6");
    // Each row's expected string gives one character per getter, in the order the array below
    // reads them.
    QTest::addColumn<QString>("expected"); // lan ipv4 dhcp4 linklocal4 static4 ipv6 slaac6 static6

    QTest::newRow("all off") << 0 << 0 << "00000000";
    // adrsAssign4 1 sets static4 and 2 sets DHCP plus link-local; adrsAssign6 1 sets static6 and 2
    // sets SLAAC. Any non-zero value enables its IP version and LAN.
    QTest::newRow("static 4") << 1 << 0 << "11001000";
    QTest::newRow("DHCP 4") << 2 << 0 << "11110000";
    QTest::newRow("static 6") << 0 << 1 << "10000101";
    QTest::newRow("autoconfigured 6") << 0 << 2 << "10000110";
    // A value of 3 enables the IP versions and LAN but selects no addressing mode.
    QTest::newRow("unknown value") << 3 << 3 << "11000100";
}

void tst_PreferenceInfo::addressingFlags()
{
    QFETCH(int, assign4);
    QFETCH(int, assign6);
    QFETCH(QString, expected);
    PreferenceInfo preferences;
    preferences.modify([&](PreferenceInfo::Values &v) {
        v.adrsAssign4 = assign4;
        v.adrsAssign6 = assign6;
    });
    const zostd::IPreferenceInfo &p = preferences;
    const bool flags[] = { p.getLanEnabled(),
        p.getIpv4Enabled(),
        p.getDhcpv4Enabled(),
        p.getLinkLocal4Enabled(),
        p.getStaticIp4Enabled(),
        p.getIpv6Enabled(),
        p.getSlaac6Enabled(),
        p.getStaticIp6Enabled() };
    QString seen;
    for (bool f : flags)
        seen += f ? '1' : '0';
    QCOMPARE(seen, expected);
    // No assignment value in these rows turns DHCPv6 on.
    QVERIFY(!p.getDhcpv6Enabled());
}

void tst_PreferenceInfo::defaultTexts()
{
    const PreferenceInfo::ModelIdentity shortNames { "M", "AB", "Load", "123" };
    // Short parts pass through whole: hostname is model-serial, and the description and welcome
    // text join the parts with spaces and " - ".
    QCOMPARE(PreferenceInfo::createDefaultHostname(shortNames), QStringLiteral("AB-123"));
    QCOMPARE(
        PreferenceInfo::createDefaultDescription(shortNames), QStringLiteral("M AB Load - 123"));
    QCOMPARE(PreferenceInfo::createDefaultTelnetWelcomeMessage(shortNames),
        QStringLiteral("Welcome to SCPI Telnet - AB 123"));

    // Any type with these four getters can feed ModelIdentity::of.
    struct ModelInfo
    {
        QString getManufacturer() const { return "Maker"; }
        QString getModel() const { return "LONGMODELNAME"; }
        QString getProductDescription() const { return "Electronic Load"; }
        QString getSerial() const { return "SER-00042"; }
    };
    const auto identity = PreferenceInfo::ModelIdentity::of(ModelInfo());
    // The long parts are cut: "LONGMODELNAME" keeps its first nine characters, and "SER-00042"
    // keeps its last five.
    QCOMPARE(PreferenceInfo::createDefaultHostname(identity), QStringLiteral("LONGMODEL-00042"));
}

void tst_PreferenceInfo::concurrentChangesAndSaves()
{
    PreferenceInfo preferences;
    constexpr int Rounds = 200;
    // Two writers each change one member and save 200 times, while a third thread reads IpAdr4 800
    // times.
    std::unique_ptr<QThread> network(QThread::create([&] {
        for (int i = 1; i <= Rounds; ++i) {
            preferences.modify([i](PreferenceInfo::Values &v) {
                v.IpAdr4 = QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
            });
            preferences.save();
        }
    }));
    std::unique_ptr<QThread> parser(QThread::create([&] {
        for (int i = 1; i <= Rounds; ++i) {
            preferences.setSRE(quint8(i));
            preferences.save();
        }
    }));
    QStringList torn;
    std::unique_ptr<QThread> reader(QThread::create([&] {
        for (int i = 0; i < Rounds * 4; ++i) {
            const QString a = preferences.getIpAdr4();
            // An empty address or any "10.0." value is a whole write; anything else would be a
            // torn read.
            if (!a.isEmpty() && !a.startsWith("10.0."))
                torn << a;
        }
    }));
    network->start();
    parser->start();
    reader->start();
    QVERIFY(network->wait(60000));
    QVERIFY(parser->wait(60000));
    QVERIFY(reader->wait(60000));

    QVERIFY(torn.isEmpty());
    QVERIFY(m_errors.isEmpty());
    // Whichever save ran last wrote both threads' last values.
    QCOMPARE(fileObject().value("IpAdr4"), QJsonValue("10.0.0.200"));
    QCOMPARE(fileObject().value("SRE"), QJsonValue(200));
    // A single file remains, so 400 overlapping saves leave no temporary files behind.
    QCOMPARE(QDir(BoardPath::map("/etc/instr")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

QTEST_GUILESS_MAIN(tst_PreferenceInfo)
#include "tst_PreferenceInfo.moc"
