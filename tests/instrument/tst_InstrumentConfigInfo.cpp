/*
 * Qt Test cases for the instrument configuration record: loading its stored JSON file member by
 * member, restoring defaults when the file is missing or broken, saving through AtomicFile, and
 * how a save that waits on the disk holds locks. Each test gets a fresh temporary board root
 * through BoardPath, and an error sink that collects (code, detail) pairs. cleanup releases any
 * held sync and resets the sink and AtomicFile's rename hook, so one test's hooks never reach the
 * next. HeldSync is installed once for the run and can stall a save at the named file.
 */
#include "instrument/InstrumentConfigInfo.h"
#include "platform/AtomicFile.h"
#include "platform/BoardPath.h"
#include "remote/ZOValueManager.h"
#include "tests/support/HeldSync.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using platform::AtomicFile;
using platform::BoardPath;

using Error = QPair<int, QString>;

class tst_InstrumentConfigInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Installed once for the whole run; everything per test is set up in init.
    void initTestCase();
    void init();
    void cleanup();
    void missingFileWritesDefaults();
    void load_data();
    void load();
    void emptyObjectLoadsZeros();
    void saverDelayOutsideItsLimitsIsRefused_data();
    void saverDelayOutsideItsLimitsIsRefused();
    void brokenFileChangesNothing_data();
    void brokenFileChangesNothing();
    void brokenFileThatCannotBeKeptStays();
    void saveRoundTrip();
    void failedSaveKeepsPreviousFile();
    void aSaveWaitingForTheDiskLeavesTheRegistryFree();
    void clearLeavesFileAlone();

private:
    QString filePath() const { return BoardPath::map(InstrumentConfigInfo::DefaultPath); }
    void writeFile(const QByteArray &text) const;
    QByteArray readFile() const;
    static QJsonObject objectOf(const InstrumentConfigInfo &config);
    static InstrumentConfigInfo changedRecord();

    QScopedPointer<QTemporaryDir> m_root;
    QList<Error> m_errors;
    HeldSync m_sync;
};

void tst_InstrumentConfigInfo::initTestCase()
{
    m_sync.install();
}

// A new temporary directory for each test, so no file written by one test is seen by the next. The
// /etc/instr directory has to exist before any file is written under it.
void tst_InstrumentConfigInfo::init()
{
    m_root.reset(new QTemporaryDir);
    QVERIFY(m_root->isValid());
    BoardPath::setRoot(m_root->path());
    QVERIFY(QDir().mkpath(BoardPath::map("/etc/instr")));
    m_errors.clear();
    InstrumentConfigInfo::setErrorSink([this](int code, const QString &detail) {
        m_errors << Error(code, detail);
    });
}

// The sync is released first, so a save still held when a test failed can finish before the hooks
// are reset.
void tst_InstrumentConfigInfo::cleanup()
{
    m_sync.release();
    InstrumentConfigInfo::setErrorSink({});
    AtomicFile::setRenameFunction({});
}

// Writes the bytes exactly as given, truncating anything already there. The data reaches the file
// when f closes at the end of the scope.
void tst_InstrumentConfigInfo::writeFile(const QByteArray &text) const
{
    QFile f(filePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The marker makes a missing or unreadable file differ from any expected content, including an
// empty file.
QByteArray tst_InstrumentConfigInfo::readFile() const
{
    QFile f(filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Records are compared through their serialized JSON, so each comparison covers every member that
// toJsonString writes.
QJsonObject tst_InstrumentConfigInfo::objectOf(const InstrumentConfigInfo &config)
{
    return QJsonDocument::fromJson(config.toJsonString()).object();
}

// Every field away from its default.
InstrumentConfigInfo tst_InstrumentConfigInfo::changedRecord()
{
    // The record starts from its defaults, and then each member is set away from them.
    InstrumentConfigInfo c;
    c.remoteSensing = true;
    c.showEtime = false;
    c.keyLock = true;
    c.keyLockLevel = 2;
    c.trigin = c.trigout = c.digital0 = c.digital1 = c.digital2 = true;
    c.digital2Direction = 1;
    c.pon = 1;
    c.wdogEnabled = true;
    c.wdogDelay = 3600;
    c.saver = c.saverRemoteWakeup = true;
    c.saverDelay = 59940;
    c.keyBeep = c.scpiBeep = c.protectionBeep = false;
    return c;
}

// A missing file makes loadOrRestoreDefaults return false and report -315 once, with no detail. It
// writes the defaults both to the file and into the record, and creates no .bad copy, since there
// was no file to keep.
void tst_InstrumentConfigInfo::missingFileWritesDefaults()
{
    InstrumentConfigInfo config = changedRecord();
    QVERIFY(!config.loadOrRestoreDefaults());
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(m_errors.first(), Error(-315, QString()));
    QVERIFY(!QFile::exists(filePath() + ".bad"));

    // All 19 members with their defaults; the file and the record must both match this exactly.
    const QJsonObject expected { { "remoteSensing", false },
        { "showEtime", true },
        { "keyLock", false },
        { "keyLockLevel", 3 },
        { "trigin", false },
        { "trigout", false },
        { "digital0", false },
        { "digital1", false },
        { "digital2", false },
        { "digital2Direction", 0 },
        { "pon", 2 },
        { "wdogEnabled", false },
        { "wdogDelay", 60 },
        { "saver", false },
        { "saverRemoteWakeup", false },
        { "saverDelay", 60 },
        { "keyBeep", true },
        { "scpiBeep", true },
        { "protectionBeep", true } };
    QCOMPARE(QJsonDocument::fromJson(readFile()).object(), expected);
    QCOMPARE(objectOf(config), expected);

    // The next start finds the file and reports nothing.
    InstrumentConfigInfo next;
    QVERIFY(next.loadOrRestoreDefaults());
    QCOMPARE(m_errors.size(), 1);
}

// The rows show narrow integer members keeping only their low 8 bits (258 gives 2, -1 gives 255).
// A fraction, a number written as text, or a value beyond 32 bits loads as 0, a non-bool for a
// bool loads as false, and unknown keys are ignored.
void tst_InstrumentConfigInfo::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("expected");

    QTest::newRow("pon low 8 bits") << QByteArray(R"({"pon": 258})") << "pon" << QJsonValue(2);
    QTest::newRow("pon negative") << QByteArray(R"({"pon": -1})") << "pon" << QJsonValue(255);
    QTest::newRow("direction low 8 bits")
        << QByteArray(R"({"digital2Direction": 257})") << "digital2Direction" << QJsonValue(1);
    QTest::newRow("fraction is 0") << QByteArray(R"({"pon": 1.5})") << "pon" << QJsonValue(0);
    QTest::newRow("text number is 0")
        << QByteArray(R"({"keyLockLevel": "3"})") << "keyLockLevel" << QJsonValue(0);
    QTest::newRow("number for bool is false")
        << QByteArray(R"({"keyBeep": 1})") << "keyBeep" << QJsonValue(false);
    QTest::newRow("32-bit delay") << QByteArray(R"({"saverDelay": 59940})") << "saverDelay"
                                  << QJsonValue(59940);
    QTest::newRow("beyond 32 bits is 0")
        << QByteArray(R"({"wdogDelay": 5000000000})") << "wdogDelay" << QJsonValue(0);
    QTest::newRow("bool") << QByteArray(R"({"keyLock": true})") << "keyLock" << QJsonValue(true);
    QTest::newRow("unknown members ignored")
        << QByteArray(R"({"x": 1, "showEtime": true})") << "showEtime" << QJsonValue(true);
}

// Every row must load, and none may report an error.
void tst_InstrumentConfigInfo::load()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);
    writeFile(file);
    InstrumentConfigInfo config;
    QVERIFY(config.load());
    QCOMPARE(objectOf(config).value(key), expected);
    QVERIFY(m_errors.isEmpty());
}

// Members missing from the file load as false or 0, not as their defaults. Loading leaves the file
// as it was, so it still reads {}.
void tst_InstrumentConfigInfo::emptyObjectLoadsZeros()
{
    writeFile("{}");
    InstrumentConfigInfo config;
    QVERIFY(config.loadOrRestoreDefaults());
    QJsonObject o = objectOf(config);
    QCOMPARE(o.size(), 19);
    // The one exception: a screen-saver delay of 0 s would blank the panel at once.
    QCOMPARE(o.take("saverDelay"), QJsonValue(60));
    for (auto it = o.begin(); it != o.end(); ++it)
        QVERIFY2(
            it.value() == QJsonValue(false) || it.value() == QJsonValue(0), qPrintable(it.key()));
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(readFile(), QByteArray("{}"));
}

void tst_InstrumentConfigInfo::saverDelayOutsideItsLimitsIsRefused_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("zero") << QByteArray("0");
    QTest::newRow("below a minute") << QByteArray("59");
    QTest::newRow("negative") << QByteArray("-60");
    QTest::newRow("above 999 minutes") << QByteArray("59941");
    QTest::newRow("seconds overflow the timer") << QByteArray("2147483647");
    QTest::newRow("text") << QByteArray("\"600\"");
}

// An out-of-range or non-numeric saverDelay becomes 60 and reports -222, with a detail that starts
// with the member name and contains the file path. The load still returns true.
void tst_InstrumentConfigInfo::saverDelayOutsideItsLimitsIsRefused()
{
    QFETCH(QByteArray, stored);
    writeFile(R"({"saver": true, "pon": 1, "saverDelay": )" + stored + "}");
    InstrumentConfigInfo config = changedRecord();
    QVERIFY(config.load());
    QCOMPARE(config.saverDelay, 60);
    // The rest of the file is taken as it is.
    QVERIFY(config.saver);
    QCOMPARE(config.pon, quint8(1));
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(m_errors.first().first, -222);
    QVERIFY2(
        m_errors.first().second.startsWith("saverDelay "), qPrintable(m_errors.first().second));
    QVERIFY(m_errors.first().second.contains(InstrumentConfigInfo::DefaultPath));
}

void tst_InstrumentConfigInfo::brokenFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("pon=1");
    QTest::newRow("cut short") << QByteArray(R"({"pon": 1, "keyLock": tr)");
    QTest::newRow("array") << QByteArray("[1, 2]");
}

// load refuses every broken form, leaves the record exactly as it was, and leaves the file alone.
void tst_InstrumentConfigInfo::brokenFileChangesNothing()
{
    QFETCH(QByteArray, file);
    writeFile(file);
    InstrumentConfigInfo config = changedRecord();
    QVERIFY(!config.load());
    QCOMPARE(objectOf(config), objectOf(changedRecord()));
    QCOMPARE(readFile(), file);

    // At start-up the broken file is replaced by the defaults, and kept as .bad in place of a
    // copy kept at an earlier start.
    QFile older(filePath() + ".bad");
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("older");
    older.close();
    // Where it went is for the log; the client hears the plain text.
    const QString path = InstrumentConfigInfo::DefaultPath;
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(path + ": not loaded, defaults written; the unreadable file is kept as " + path
            + ".bad"));
    // The broken bytes replace the older .bad copy, the defaults are written and loaded, and the
    // sink gets only -315 with an empty detail.
    QVERIFY(!config.loadOrRestoreDefaults());
    QCOMPARE(objectOf(config), objectOf(InstrumentConfigInfo()));
    QCOMPARE(readFile(), InstrumentConfigInfo().toJsonString());
    QVERIFY(older.open(QIODevice::ReadOnly));
    QCOMPARE(older.readAll(), file);
    QCOMPARE(m_errors, QList<Error>({ Error(-315, QString()) }));
}

// A non-empty directory named .bad means the broken file cannot be kept. It stays where it is and
// no defaults are written over it, yet the record still resets to its defaults and the same single
// error is reported.
void tst_InstrumentConfigInfo::brokenFileThatCannotBeKeptStays()
{
    writeFile("pon=1");
    // A directory in the way of the copy.
    QVERIFY(QDir().mkpath(filePath() + ".bad/x"));
    InstrumentConfigInfo config = changedRecord();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left in place"));
    QVERIFY(!config.loadOrRestoreDefaults());
    QCOMPARE(objectOf(config), objectOf(InstrumentConfigInfo()));
    QCOMPARE(readFile(), QByteArray("pon=1"));
    QCOMPARE(m_errors, QList<Error>({ Error(-315, QString()) }));
}

// The file matches toJsonString byte for byte, is indented, and loads back into an equal record
// without errors.
void tst_InstrumentConfigInfo::saveRoundTrip()
{
    const InstrumentConfigInfo saved = changedRecord();
    QVERIFY(saved.save());
    QCOMPARE(readFile(), saved.toJsonString());
    QVERIFY(readFile().startsWith("{\n    \""));

    InstrumentConfigInfo loaded;
    QVERIFY(loaded.load());
    QCOMPARE(objectOf(loaded), objectOf(saved));
    QVERIFY(m_errors.isEmpty());
}

// A rename hook that always fails makes save return false and report -310 naming the file. The
// earlier file is left untouched, and the directory listing, hidden files included, shows that no
// temporary file is left behind.
void tst_InstrumentConfigInfo::failedSaveKeepsPreviousFile()
{
    const InstrumentConfigInfo first;
    QVERIFY(first.save());
    const QByteArray before = readFile();

    AtomicFile::setRenameFunction([](const QString &, const QString &) {
        return false;
    });
    const InstrumentConfigInfo second = changedRecord();
    QVERIFY(!second.save());
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(m_errors.first().first, -310);
    QVERIFY(m_errors.first().second.contains(InstrumentConfigInfo::DefaultPath));

    QCOMPARE(readFile(), before);
    InstrumentConfigInfo loaded = changedRecord();
    QVERIFY(loaded.load());
    QCOMPARE(objectOf(loaded), objectOf(first));
    QCOMPARE(QDir(BoardPath::map("/etc/instr")).entryList(QDir::Files | QDir::Hidden),
        QStringList { QFileInfo(filePath()).fileName() });
}

// A save whose write waits for the disk holds the fields' guard, the value registry's lock that
// the parser's settings and the panel's screens take, only for its snapshot: a field changed
// meanwhile is in the next save, not in the one under way.
void tst_InstrumentConfigInfo::aSaveWaitingForTheDiskLeavesTheRegistryFree()
{
    zostd::ZOValueManager registry;
    InstrumentConfigInfo config = changedRecord();
    m_sync.hold(QFileInfo(filePath()).fileName());
    bool saved = false;
    // The save runs on its own thread so the test can act while the write is held.
    std::thread saver([&config, &saved] {
        saved = config.save();
    });
    // Also when a check below fails.
    const auto joined = qScopeGuard([this, &saver] {
        m_sync.release();
        if (saver.joinable())
            saver.join();
    });
    // Waits up to 20000 ms for the save to reach the held write.
    QVERIFY(m_sync.waitHeld(20000));
    // tryLock must succeed while the write is still held, showing the registry lock is not kept
    // during disk I/O.
    QVERIFY2(registry.getMutex()->tryLock(), "the registry is held while the disk writes");
    config.keyLockLevel = 1;
    registry.getMutex()->unlock();

    m_sync.release();
    saver.join();
    QVERIFY(saved);
    // The save under way wrote the snapshot value of 2; the change to 1 appears only after the
    // next save.
    QCOMPARE(QJsonDocument::fromJson(readFile()).object().value("keyLockLevel").toInt(), 2);
    QVERIFY(config.save());
    QCOMPARE(QJsonDocument::fromJson(readFile()).object().value("keyLockLevel").toInt(), 1);
    QVERIFY(m_errors.isEmpty());
}

// clear returns the same object, puts members back to their defaults, keeps filePath, and never
// touches the file on disk.
void tst_InstrumentConfigInfo::clearLeavesFileAlone()
{
    writeFile(R"({"pon": 1})");
    InstrumentConfigInfo config = changedRecord();
    config.filePath = "/etc/instr/other.info";
    InstrumentConfigInfo &same = config.clear();
    QCOMPARE(&same, &config);
    QCOMPARE(config.keyLockLevel, 3);
    QCOMPARE(config.wdogDelay, 60);
    QCOMPARE(config.saverDelay, 60);
    QCOMPARE(config.filePath, QStringLiteral("/etc/instr/other.info"));
    QCOMPARE(readFile(), QByteArray(R"({"pon": 1})"));
}

QTEST_GUILESS_MAIN(tst_InstrumentConfigInfo)
#include "tst_InstrumentConfigInfo.moc"
