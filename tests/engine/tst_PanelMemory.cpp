/*
 * Exercises PanelMemory's recall, save, overlapped save and reset against setup JSON files on a
 * simulated PowerBoard, with one ELoad root built once and shared by every test. initTestCase
 * installs the held sync, starts the board and builds the root, and cleanupTestCase undoes these
 * in reverse. The helpers reach files through BoardPath::map of PanelMemory::boardPath, so the
 * tests write the same directory the engine reads. The tests share the root's state and several
 * files (16.info to 19.info), so later tests read what earlier ones saved, and most put back the
 * level, mode or load they changed.
 */
#include "engine/AbcMemory.h"
#include "engine/ArbitraryModel.h"
#include "engine/Basic.h"
#include "engine/DataLogger.h"
#include "engine/ELoad.h"
#include "engine/PanelMemory.h"
#include "engine/Program.h"
#include "platform/AtomicFile.h"
#include "platform/BoardPath.h"
#include "remote/ZO4882Opc.h"
#include "tests/support/HeldSync.h"
#include "tests/support/LoadSwitchWait.h"
#include "tests/support/PostedMarker.h"
#include "tests/support/PowerBoard.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using vek::ELoad;
using vek::PanelMemory;

// Setup files on the engine root against the simulated board: what a recall reads, what it
// leaves alone, and what a failed save keeps.
class tst_PanelMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void rootStartsWithThreePresets();
    void engineObjectsShareOneLoadState();
    void arbitraryPointsStopAtTheFirstGap();
    void missingPresetIsEmpty();
    void automaticSetupKeepsTheLoadOff();
    void unreadableFilesChangeNothing();
    void failedSaveKeepsTheOldFile();
    void savesTakeTurnsBehindOneWaitingForTheDisk();
    void settingRoundTrips_data();
    void settingRoundTrips();
    void resetGivesTheFactorySetup();

private:
    // Creates the parent directories and truncates the file; returns false if the file can't be
    // opened or fewer bytes than given were written.
    static bool writePanel(const QString &name, const QByteArray &text);
    // Returns the marker "<missing>" rather than an empty array when the file can't be opened, so
    // a missing file never compares equal to an empty one.
    static QByteArray readPanel(const QString &name);
    // An unreadable factory file gives an empty object, so the contains() checks that use it fail
    // instead of passing vacuously.
    static QJsonObject factorySetup();

    std::unique_ptr<PowerBoard> m_board;
    // Must be destroyed before the board stops; cleanupTestCase resets it first.
    std::unique_ptr<ELoad> m_root;
    // Lets a test hold a named file's save until it is released; see
    // savesTakeTurnsBehindOneWaitingForTheDisk.
    HeldSync m_sync;
};

void tst_PanelMemory::initTestCase()
{
    m_sync.install();
    m_board = std::make_unique<PowerBoard>();
    QVERIFY2(m_board->start(), qPrintable(m_board->errorString()));
    // Building the root registers it as ELoad::s_pSelf; the comparison checks that registration
    // happened.
    m_root = std::make_unique<ELoad>(ELoad::ValueObjectsHook(), 0);
    QCOMPARE(ELoad::s_pSelf, m_root.get());
    // The settings objects' queued start-up.
    QVERIFY(passPostedEvents(m_root.get()));
}

void tst_PanelMemory::cleanupTestCase()
{
    // Released before the root goes, so no save is left held while the engine is destroyed.
    m_sync.release();
    m_root.reset();
    // Destroying the root must clear the singleton pointer again.
    QCOMPARE(ELoad::s_pSelf, nullptr);
    QVERIFY2(m_board->stop(), qPrintable(m_board->errorString()));
}

bool tst_PanelMemory::writePanel(const QString &name, const QByteArray &text)
{
    const QString path = platform::BoardPath::map(PanelMemory::boardPath(name));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // write() returns the bytes written, so comparing with the size catches a short write as well
    // as a failed open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QByteArray tst_PanelMemory::readPanel(const QString &name)
{
    QFile file(platform::BoardPath::map(PanelMemory::boardPath(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QJsonObject tst_PanelMemory::factorySetup()
{
    QFile file(platform::BoardPath::map("/usr/bin/default.info"));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

void tst_PanelMemory::rootStartsWithThreePresets()
{
    // Each of the Count presets starts with cc_high at 0 and three arbitrary points, the third at
    // 3 V.
    for (int n = 0; n < vek::AbcMemories::Count; ++n) {
        const vek::ABC_MEMORY preset = m_root->presets()->at(n);
        QCOMPARE(preset.cc_high, 0.0);
        QCOMPARE(preset.arbitraryPoints.size(), 3);
        QCOMPARE(preset.arbitraryPoints.at(2).voltage, 3.0);
    }
}

// The root hands its one load state to the basic settings, the program object and the presets:
// a mode set through the basic settings is theirs too.
void tst_PanelMemory::engineObjectsShareOneLoadState()
{
    using Mode = KeywordBridge_CcCrCvCpArb;
    // Restores CC mode even when a comparison below returns early, so later tests see the usual
    // mode.
    const auto back = qScopeGuard([this] {
        m_root->basic()->setFunctionMode(Mode::CC);
    });
    QCOMPARE(m_root->basic()->setFunctionMode(Mode::CR), vek::SCPIERR_T(0));
    QCOMPARE(m_root->loadState().functionMode(), Mode::CR);
    QCOMPARE(m_root->program()->state().functionMode(), Mode::CR);
    // The preset preview is a third view of the same state, changed by the mode set above.
    QVERIFY(m_root->presets()->preview(0).endsWith(QLatin1Char('S')));
}

void tst_PanelMemory::arbitraryPointsStopAtTheFirstGap()
{
    // arb_05 is missing, so the recall takes arb_01 to arb_04 and drops arb_06: 4 points, index 2
    // being arb_03 with 10 V and 2 A.
    QVERIFY(writePanel("11.info",
        R"({"func": 0, "curr:rang": 2, "volt:rang": 1,
            "arb_01": {"volt": 0, "curr": 0}, "arb_02": {"volt": 5, "curr": 1},
            "arb_03": {"volt": 10, "curr": 2}, "arb_04": {"volt": 150, "curr": 0},
            "arb_06": {"volt": 20, "curr": 3}})"));
    QCOMPARE(PanelMemory().rcl("11.info", m_root->presets()), vek::SCPIERR_T(0));
    const QList<vek::ARBITRARY_DATA> points = m_root->arbitrary()->getData();
    QCOMPARE(points.size(), 4);
    QCOMPARE(points.at(2).voltage, 10.0);
    QCOMPARE(points.at(2).current, 2.0);
}

void tst_PanelMemory::missingPresetIsEmpty()
{
    // abc_1 is absent, so after the recall preset 1 must equal a default ABC_MEMORY rather than
    // keep what it held before.
    QVERIFY(writePanel("12.info",
        R"({"abc_0": {"cc_high": 1.5, "cv_low": 2, "arb_01": {"volt": 1, "curr": 0.5}},
            "abc_2": {"cp_medium": 7}})"));
    QCOMPARE(PanelMemory().rcl("12.info", m_root->presets()), vek::SCPIERR_T(0));
    const vek::ABC_MEMORY a = m_root->presets()->at(0);
    QCOMPARE(a.cc_high, 1.5);
    QCOMPARE(a.cv_low, 2.0);
    // abc_0 gives its own one arbitrary point, not the root's three defaults.
    QCOMPARE(a.arbitraryPoints.size(), 1);
    QCOMPARE(a.arbitraryPoints.at(0).current, 0.5);
    QCOMPARE(m_root->presets()->at(1), vek::ABC_MEMORY());
    QCOMPARE(m_root->presets()->at(2).cp_medium, 7.0);
}

void tst_PanelMemory::automaticSetupKeepsTheLoadOff()
{
    // The file turns the load on, yet a recall by the bare name "auto.info" must leave it off.
    QVERIFY(
        writePanel("auto.info", R"({"func": 0, "curr:rang": 2, "volt:rang": 1, "outp": true})"));
    const PanelMemory memory;
    QCOMPARE(memory.rcl("auto.info", m_root->presets()), vek::SCPIERR_T(0));
    QCOMPARE(m_root->loadState().flag(vek::LoadState::LoadOn), false);
    // By its absolute path it is a setup like any other.
    QCOMPARE(memory.rcl("/etc/instr/panels/auto.info", m_root->presets()), vek::SCPIERR_T(0));
    QCOMPARE(m_root->loadState().flag(vek::LoadState::LoadOn), true);
    // Turns the load off again and waits for the switch, so later tests start with it off.
    QCOMPARE(switchAndWait(m_root->basic()->loadSwitch(), false), vek::SCPIERR_T(0));
}

void tst_PanelMemory::unreadableFilesChangeNothing()
{
    // One logged entry, a CC level of 1.25 and preset B are recorded here; every rejected recall
    // below must leave all three as they are.
    DataLogger *logger = m_root->logger();
    logger->clear();
    logger->append(ioc::TRACE_DATA());
    QVERIFY(m_root->basic()->setRealLevel(vek::SourceMode::CC, 1.25, vek::UpdateIfChanged) == 0);
    const vek::ABC_MEMORY presetB = m_root->presets()->at(1);

    // 13 is cut off mid-object, 14 is an array rather than an object, 15 is removed so it is
    // missing.
    QVERIFY(writePanel("13.info", R"({"curr": 2.5, "abc_1": {"cc_high": )"));
    QVERIFY(writePanel("14.info", "[1, 2]"));
    QFile::remove(platform::BoardPath::map("/etc/instr/panels/15.info"));
    // A setup that would parse, but is larger than any setup can be (read only up to the bound).
    QVERIFY(writePanel("16.info", R"({"curr": 2.5})" + QByteArray(2 << 20, ' ')));
    const PanelMemory memory;
    QCOMPARE(memory.rcl("13.info", m_root->presets()), vek::SCPIERR_T(-253));
    QCOMPARE(memory.rcl("14.info", m_root->presets()), vek::SCPIERR_T(-253));
    // A missing file gives a different error from the files that can't be read as a setup.
    QCOMPARE(memory.rcl("15.info", m_root->presets()), vek::SCPIERR_T(-314));
    QCOMPARE(memory.rcl("16.info", m_root->presets()), vek::SCPIERR_T(-253));
    // Parsable, with members of the wrong type (a missing one would keep its default).
    QVERIFY(writePanel("17.info", R"({"curr": "2.5", "func": 0})"));
    QVERIFY(writePanel("18.info", R"({"curr": 2.5, "outp": 0})"));
    QVERIFY(writePanel("19.info", R"({"curr": 2.5, "abc_1": {"cc_high": true}})"));
    QCOMPARE(memory.rcl("17.info", m_root->presets()), vek::SCPIERR_T(-253));
    QCOMPARE(memory.rcl("18.info", m_root->presets()), vek::SCPIERR_T(-253));
    QCOMPARE(memory.rcl("19.info", m_root->presets()), vek::SCPIERR_T(-253));
    // None of the seven rejected recalls cleared the logger, changed the level or touched preset
    // B.
    QCOMPARE(logger->getNumOfData(), 1);
    QCOMPARE(m_root->basic()->getRealLevel(vek::SourceMode::CC), 1.25);
    QCOMPARE(m_root->presets()->at(1), presetB);
    // The factory setup and a fresh save have every type right.
    QCOMPARE(memory.rcl("/usr/bin/default.info", m_root->presets()), vek::SCPIERR_T(0));
    QCOMPARE(memory.sav("17.info", *m_root->presets()), vek::SCPIERR_T(0));
    QCOMPARE(memory.rcl("17.info", m_root->presets()), vek::SCPIERR_T(0));
}

void tst_PanelMemory::failedSaveKeepsTheOldFile()
{
    const PanelMemory memory;
    QVERIFY(m_root->basic()->setRealLevel(vek::SourceMode::CC, 0.5, vek::UpdateIfChanged) == 0);
    // 16.info is saved with 0.5 as the baseline the failed save must leave untouched.
    QCOMPARE(memory.sav("16.info", *m_root->presets()), vek::SCPIERR_T(0));
    const QByteArray before = readPanel("16.info");
    QCOMPARE(QJsonDocument::fromJson(before).object().value("curr").toDouble(), 0.5);

    // Every rename now fails, so the save can write its new content but not put it in place.
    platform::AtomicFile::setRenameFunction([](const QString &, const QString &) {
        return false;
    });
    QVERIFY(m_root->basic()->setRealLevel(vek::SourceMode::CC, 0.75, vek::UpdateIfChanged) == 0);
    QString failure;
    const vek::SCPIERR_T rc = memory.sav("16.info", *m_root->presets(), &failure);
    // Restored before any comparison, so a failing check can't leave later saves broken.
    platform::AtomicFile::setRenameFunction({});
    QCOMPARE(rc, vek::SCPIERR_T(-310));
    // The failure text names the target path first.
    QVERIFY2(failure.startsWith("/etc/instr/panels/16.info"), qPrintable(failure));
    QCOMPARE(readPanel("16.info"), before);
    // Only 16.info matches the pattern, so the failed save left no second file with that prefix
    // behind.
    QCOMPARE(QDir(platform::BoardPath::map("/etc/instr/panels")).entryList({ "16.info*" }),
        QStringList { "16.info" });
}

// *SAV's save while the disk holds its file: the caller goes on at once, a recall of the file
// reads the setup saved, and *OPC?'s operation is pending. A save that waits for its file, as
// the stop's automatic setup does, waits behind it; both files are whole once the disk lets go.
void tst_PanelMemory::savesTakeTurnsBehindOneWaitingForTheDisk()
{
    using zo4882::ZO4882Opc;
    const PanelMemory memory;
    QVERIFY(m_root->basic()->setRealLevel(vek::SourceMode::CC, 1.25, vek::UpdateIfChanged) == 0);
    const QByteArray before = readPanel("17.info");
    // Holds the next save of 17.info, so its write waits until release.
    m_sync.hold(QStringLiteral("17.info"));
    // 1 marks "still running"; the callback stores the save's error code, 0 on success.
    std::atomic<int> saved { 1 }; // the overlapped save's error until it has ended
    memory.savOverlapped("17.info", *m_root->presets(), [&saved](vek::SCPIERR_T error, QString) {
        saved = error;
    });
    // Waits up to 20 s for the overlapped save to reach the hold before checking its pending bit.
    QVERIFY(m_sync.waitHeld(20000));
    QVERIFY(zo4882::s_opc.getPendings() & ZO4882Opc::SetupSave);
    std::atomic<bool> stopSaved { false };
    // sav blocks behind the held save, so it runs on its own thread while this one goes on
    // checking.
    std::thread stop([&] {
        stopSaved = memory.sav(PanelMemory::AutomaticSetup, *m_root->presets()) == 0;
    });
    // Releases the hold and joins on any early return; destroying a joinable std::thread calls
    // std::terminate.
    const auto joined = qScopeGuard([this, &stop] {
        m_sync.release();
        stop.join();
    });

    QVERIFY(m_root->basic()->setRealLevel(vek::SourceMode::CC, 0.5, vek::UpdateIfChanged) == 0);
    // The recall gives 1.25, the held save's setup, although the disk still has the old file and
    // the level was just set to 0.5.
    QCOMPARE(memory.rcl("17.info", m_root->presets()), vek::SCPIERR_T(0));
    QCOMPARE(m_root->basic()->getRealLevel(vek::SourceMode::CC), 1.25);
    QCOMPARE(readPanel("17.info"), before);
    QVERIFY(!stopSaved);
    QCOMPARE(saved.load(), 1);

    // Once released, both saves end: the overlapped one reports 0, its pending bit clears, and
    // both files are whole.
    m_sync.release();
    QTRY_VERIFY_WITH_TIMEOUT(stopSaved, 20000);
    QCOMPARE(saved.load(), 0);
    QCOMPARE(zo4882::s_opc.getPendings() & ZO4882Opc::SetupSave, 0u);
    QCOMPARE(QJsonDocument::fromJson(readPanel("17.info")).object().value("curr").toDouble(), 1.25);
    QVERIFY(
        QJsonDocument::fromJson(readPanel(PanelMemory::AutomaticSetup)).object().contains("abc_2"));
}

// One setting changed from the factory setup (with others it needs): a recall applies it and a
// save writes it back as it was stored, in the same JSON type. The simulated model has one
// voltage range and no link for the master sync, so those two stay out.
void tst_PanelMemory::settingRoundTrips_data()
{
    // key is the setup member, value its JSON text and also the text of extra members it needs,
    // empty for most rows.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("also");

    // Rows with two initializers leave the third as nullptr, which the loop below turns into an
    // empty array.
    const char *const rows[][3] = {
        { "outp:dwel", "5" },
        { "outp:ext:log", "1" },
        { "curr:rang", "1" },
        { "func", "1" },
        { "curr:ext:fcon", "true" },
        { "volt:ext:fcon", "true" },
        { "curr:ext:acon", "true" },
        { "cond", "0.5" },
        { "cond:resp", "1" },
        { "cond:puls:lev", "0.25", R"("cond": 0.5)" },
        { "curr", "2.5" },
        { "curr:prot", "20" },
        { "curr:prot:stat", "true" },
        { "curr:slew", "0.5" },
        { "curr:sst", "0.001" },
        { "curr:puls:lev", "1.5", R"("curr": 2.5)" },
        { "curr:puls:dcyc", "25" },
        { "curr:puls:freq", "2" },
        { "curr:puls:stat", "true" },
        { "curr:sin:lev", "0.5" },
        { "curr:sine:freq", "2" },
        { "curr:sine:stat", "true" },
        { "pow", "10" },
        { "pow:prot", "100" },
        { "pow:prot:stat", "true" },
        { "volt", "12" },
        { "volt:prot:low", "1.5" },
        { "func:cvop", "false" },
        { "volt:prot:stat", "true" },
        { "volt:resp", "1" },
        { "arb:resp", "0.001" },
        { "outp:etim:stat", "true" },
        { "outp:etim", "10" },
        { "outp:volt:stat", "true" },
        { "outp:volt", "2" },
        { "outp:cap:stat", "true" },
        { "outp:cap", "1.5" },
        { "outp:ener:stat", "true" },
        { "outp:ener", "2" },
        { "data:form", "[0, 3, 5]" },
        { "data:bsiz", "1024" },
        { "data:int:gate", "2" },
        { "data:int:gate:ares", "false" },
        { "sens:aper", "0.5" },
        { "trig:acq:coun", "5" },
        { "trig:acq:del", "0.5" },
        { "trig:acq:stat", "true" },
        { "trig:acq:time", "0.5" },
        { "trig:acq:sour", "512" },
        { "trig:tran:sour", "2" },
        { "trig:tran:del", "0.25" },
        { "disp:etim", "false" },
        { "disp:cap", "true" },
        { "disp:ener", "true" },
        { "outp:shor", "true" },
    };
    for (const auto &row : rows)
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QByteArray(row[1])
                              << QByteArray(row[2] ? row[2] : "");
}

void tst_PanelMemory::settingRoundTrips()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, also);
    const PanelMemory memory;
    // Recalls the factory setup after each row, so one row's setting never carries into the next.
    const auto back = qScopeGuard([&] {
        memory.rcl("/usr/bin/default.info", m_root->presets());
    });
    QJsonObject setup = factorySetup();
    // The key must already be in the factory setup, so a mistyped row fails rather than adding a
    // member nothing reads.
    QVERIFY(setup.contains(key));
    // Wrapped in brackets because fromJson only parses an array or object: "5" becomes [5] and
    // gives the double 5.
    const QJsonValue stored = QJsonDocument::fromJson("[" + value + "]").array().at(0);
    setup.insert(key, stored);
    // An empty also gives "{}", an object with no members, so nothing extra is inserted.
    const QJsonObject others = QJsonDocument::fromJson("{" + also + "}").object();
    for (auto it = others.constBegin(); it != others.constEnd(); ++it)
        setup.insert(it.key(), it.value());
    QVERIFY(writePanel("18.info", QJsonDocument(setup).toJson()));

    QCOMPARE(memory.rcl("18.info", m_root->presets()), vek::SCPIERR_T(0));
    QCOMPARE(memory.sav("19.info", *m_root->presets()), vek::SCPIERR_T(0));
    const QJsonValue saved = QJsonDocument::fromJson(readPanel("19.info")).object().value(key);
    // The type must survive: "true" must come back as a bool, not as 1; numbers are then compared
    // fuzzily.
    QCOMPARE(saved.type(), stored.type());
    if (stored.isDouble())
        QVERIFY2(qFuzzyCompare(saved.toDouble(), stored.toDouble()),
            qPrintable(QString::number(saved.toDouble(), 'g', 17)));
    else
        QCOMPARE(saved, stored);
}

// The reset state is the factory setup, but for what the reset leaves: the transient trigger
// settings and the load (off in both here).
void tst_PanelMemory::resetGivesTheFactorySetup()
{
    const PanelMemory memory(0);
    // A setup away from the factory one in several members, presets and the arbitrary table; the
    // reset must undo it.
    QVERIFY(writePanel("18.info",
        R"({"curr": 2.5, "func": 1, "curr:rang": 1, "disp:cap": true, "outp:ener:stat": true,
            "data:form": [3], "abc_1": {"cc_high": 1.5}, "arb_01": {"volt": 1, "curr": 1}})"));
    QCOMPARE(memory.rcl("18.info", m_root->presets()), vek::SCPIERR_T(0));
    QCOMPARE(memory.rst(m_root->presets()), vek::SCPIERR_T(0));
    QCOMPARE(memory.sav("19.info", *m_root->presets()), vek::SCPIERR_T(0));

    QJsonObject saved = QJsonDocument::fromJson(readPanel("19.info")).object();
    QJsonObject factory = factorySetup();
    // The reset keeps the presets' points and clears the arbitrary table.
    for (const char *kept : { "abc_0", "abc_1", "abc_2", "arb_01", "arb_02", "arb_03" }) {
        saved.remove(kept);
        factory.remove(kept);
    }
    // Every factory member must come back unchanged; the message names the key that differs.
    for (auto it = factory.constBegin(); it != factory.constEnd(); ++it)
        QVERIFY2(saved.value(it.key()) == it.value(), qPrintable(it.key()));
    // Same key set, so the saved setup has no member the factory one lacks.
    QCOMPARE(saved.keys(), factory.keys());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_PanelMemory)
#include "tst_PanelMemory.moc"
