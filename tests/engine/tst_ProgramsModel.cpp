/*
 * Drives the programs model, the item model of program directories below one mode folder, through
 * create, delete, select, rename, save and path lookup, checking the disk, the rows and the
 * signals after each. init builds a fresh board root holding the single-unit model information,
 * makes the CC mode folder, attaches an item-model tester and records every refusal code;
 * makePrograms writes real program files through a scratch step model and reloads the tree.
 * Refused commands are checked against listing() to have changed nothing. main first lets
 * childcase run a named breach case, in which a call from a thread named as the parser's must end
 * the process.
 */
#include "engine/LoadState.h"
#include "engine/ProgramStepsModel.h"
#include "engine/ProgramsModel.h"
#include "instrument/ModelInformation.h"
#include "ioc/AvlTree.h"
#include "platform/AtomicFile.h"
#include "platform/OrderedMutex.h"
#include "tests/instrument/SingleUnitModel.h"
#include "tests/support/ChildCase.h"

#include <QAbstractItemModelTester>
#include <QDirIterator>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString modeDir = QStringLiteral("/etc/instr/programs/cc");

// The key that ties the cases in breaches to runNamed in main and to endsTheProcess in the test.
constexpr const char *Breach = "VEK_THREAD_BREACH";

// Runs call in a thread named as the parser's and waits for its end.
void inParserThread(const std::function<void()> &call)
{
    // wait() returns only after call has finished, so call may capture locals by reference.
    std::unique_ptr<QThread> thread(QThread::create(call));
    // This name is what the breach message reports, as otherThreadEndsTheProcess checks.
    thread->setObjectName(QStringLiteral("ZO4882Parser"));
    thread->start();
    thread->wait();
}

// A model of this thread, read from the parser's (the checker ends the process); by name.
const childcase::Cases &breaches()
{
    // Each case builds the state and the model on the child's main thread, so the model is
    // confined there, then calls a main-thread-only method from the parser-named thread.
    static const childcase::Cases cases = {
        { "the mode's folder",
            [] {
                vek::LoadState state;
                ProgramsModel model(state, nullptr);
                inParserThread([&model] {
                    // The result is unused; only the call from the wrong thread matters.
                    model.programPath();
                });
            } },
        { "a path's item",
            [] {
                vek::LoadState state;
                ProgramsModel model(state, nullptr);
                inParserThread([&model] {
                    model.itemForPath(QStringLiteral("/Alpha"));
                });
            } },
    };
    return cases;
}

} // namespace

// The programs model over a private board root holding the single-unit model file and a CC
// program directory; the item-model tester watches every change.
class tst_ProgramsModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void createWritesOneDefaultStep();
    void createStartsFromDefaultProtections();
    void createRefusalsChangeNothing_data();
    void createRefusalsChangeNothing();
    void createRollsBackWhatItCouldNotWrite_data();
    void createRollsBackWhatItCouldNotWrite();
    void missingModeFolderIsMadeAgain();
    void selectionBlocksCreateAndDelete();
    void proposesFirstFreeName();
    void proposalsRunOut();
    void deleteRemovesProgramWithSubPrograms();
    void deleteRefusals();
    void selectionLoadsTheWholeFamily();
    void deselection();
    void renameInPlace();
    void renameRefusals_data();
    void renameRefusals();
    void panelRename();
    void itemForPath_data();
    void itemForPath();
    void runActiveLocksNameCell();
    void saveWritesBothFilesAndReportsFailure();
    void scanSortsAndSkipsLinks();
    void linksAreNeverFollowed();
    void searchProgramObject();
    void otherThreadsReadOnlyTheCopies();
    void otherThreadEndsTheProcess_data();
    void otherThreadEndsTheProcess();

private:
    // Makes the directories (paths below the mode directory), each with a program file of
    // `steps` default steps and a last-step file whose level is 1 A more than the one before
    // (from 1 A), then reads the tree.
    void makePrograms(const QStringList &paths, int steps = 1);
    // Maps a path below the mode folder to its place on the disk under the private root.
    QString dir(const QString &path) const { return m_root->path(modeDir + path); }
    // Every path below the mode directory, sorted.
    QStringList listing() const;

    // The engine state shared by the model under test and every scratch step model; reset in init
    // and in cleanup.
    vek::LoadState m_state;
    std::unique_ptr<BoardRootFixture> m_root;
    std::unique_ptr<ModelInformation> m_info;
    std::unique_ptr<ProgramsModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // Codes passed to the refusal handler, in order; panelRename reads them, as setData returns
    // only a bool.
    QList<int> m_refusals;
};

void tst_ProgramsModel::init()
{
    m_root = std::make_unique<BoardRootFixture>();
    m_state.reset();
    m_info = SingleUnitModel::load(*m_root);
    // The mode folder exists before the model is made; some tests remove it or put a file in its
    // place afterwards.
    QVERIFY(m_info && QDir().mkpath(dir(QString())));
    m_model = std::make_unique<ProgramsModel>(m_state, m_info.get());
    // The tester checks every change against the item-model rules and fails the running test
    // through QtTest.
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_refusals.clear();
    m_model->setRefusalHandler([this](vek::SCPIERR_T error) {
        m_refusals.append(error);
    });
    // Reads the tree, empty at first; tests that add directories later call loadDirectory again.
    m_model->loadDirectory(modeDir);
}

void tst_ProgramsModel::cleanup()
{
    platform::AtomicFile::setRenameFunction({});
    // The tester watches the model and goes first; the model goes before the model information it
    // was given, and the root, holding the files, goes last.
    m_tester.reset();
    m_model.reset();
    m_info.reset();
    m_state.reset();
    m_root.reset();
}

void tst_ProgramsModel::makePrograms(const QStringList &paths, int steps)
{
    // Written through a scratch model so that the files are those the instrument writes.
    ProgramStepsModel writer(m_state, m_info.get());
    double laststepLevel = 1.0;
    for (const QString &path : paths) {
        QVERIFY(QDir().mkpath(dir(path)));
        // A fresh tree per program, detached again before it goes out of scope at the end of the
        // iteration.
        ioc::AvlTree tree;
        writer.setProgramObject(&tree);
        // Index -1 adds the first step to the empty program; any further steps are inserted at 0,
        // so with steps = 2 each program holds two rows.
        QCOMPARE(writer.insertSteps(-1, 1), vek::SCPIERR_T(0));
        if (steps > 1)
            QCOMPARE(writer.insertSteps(0, steps - 1), vek::SCPIERR_T(0));
        // Levels count up from 1 A in the order of paths: in selectionLoadsTheWholeFamily /Red is
        // the third path, so 3 A.
        writer.setLaststepLevel(laststepLevel++);
        QVERIFY(writer.save(modeDir + path));
        QVERIFY(writer.saveLaststep(modeDir + path));
        writer.setProgramObject(nullptr);
    }
    // Reloads the tree so the new directories become rows.
    m_model->loadDirectory(modeDir);
}

QStringList tst_ProgramsModel::listing() const
{
    QStringList paths;
    // Hidden and system entries are listed too, so a refused command that left a dot-file or a
    // temporary file behind would change the listing.
    QDirIterator it(dir(QString()),
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next().mid(dir(QString()).size()));
    paths.sort();
    return paths;
}

void tst_ProgramsModel::createWritesOneDefaultStep()
{
    // Zulu takes row 0 first so the placement of the new row can be checked.
    makePrograms({ "/Zulu" });
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);

    // Create writes only program.data; laststep.data waits for a save.
    QCOMPARE(m_model->doCreate("/Alpha"), vek::SCPIERR_T(0));

    QVERIFY(QFileInfo::exists(dir("/Alpha/program.data")));
    QVERIFY(!QFileInfo::exists(dir("/Alpha/laststep.data")));
    QCOMPARE(inserted.count(), 1);
    // Arguments are parent, first and last: the new program is appended after Zulu at row 1, not
    // sorted in before it.
    QCOMPARE(inserted.at(0).at(1).toInt(), 1);
    QCOMPARE(inserted.at(0).at(2).toInt(), 1);
    QCOMPARE(m_model->index(1, 0).data().toString(), QStringLiteral("Alpha"));
    // A created program has no tree until it is selected.
    QCOMPARE(m_model->searchProgramObject("/Alpha"), nullptr);

    // A bare name is a top-level program too; a sub-program goes below its parent.
    QCOMPARE(m_model->doCreate("Bravo"), vek::SCPIERR_T(0));
    QCOMPARE(m_model->doCreate("/Alpha/Child"), vek::SCPIERR_T(0));
    QVERIFY(QFileInfo::exists(dir("/Bravo/program.data")));
    QVERIFY(QFileInfo::exists(dir("/Alpha/Child/program.data")));

    // Selecting it loads the single default step create wrote.
    QCOMPARE(m_model->selected("/Alpha"), vek::SCPIERR_T(0));
    QCOMPARE(m_model->stepsModel()->rowCount(), 1);
}

void tst_ProgramsModel::createStartsFromDefaultProtections()
{
    // A program whose protections all differ from a new program's.
    {
        // Protections that differ from a new program's: low levels, every trip and the voltage
        // protection on.
        ProgramStepsModel writer(m_state, m_info.get());
        ioc::AvlTree tree;
        writer.setProgramObject(&tree);
        QCOMPARE(writer.insertSteps(-1, 1), vek::SCPIERR_T(0));
        writer.setRealLevel(ProgramStepsModel::OcpLevel, 1.0);
        writer.setRealLevel(ProgramStepsModel::OppLevel, 10.0);
        writer.setRealLevel(ProgramStepsModel::UvpLevel, 5.0);
        writer.setTrip(ProgramStepsModel::OcpLevel, true);
        writer.setTrip(ProgramStepsModel::OppLevel, true);
        writer.setTrip(ProgramStepsModel::UvpLevel, true);
        writer.setVoltageProtectionState(true);
        QVERIFY(QDir().mkpath(dir("/Tripping")));
        QVERIFY(writer.save(modeDir + "/Tripping"));
        writer.setProgramObject(nullptr);
    }
    m_model->loadDirectory(modeDir);
    ProgramStepsModel *steps = m_model->stepsModel();
    // Selecting shows the file kept them, so the step table holds them until Fresh is created.
    QCOMPARE(m_model->selected("/Tripping"), vek::SCPIERR_T(0));
    QVERIFY(steps->trip(ProgramStepsModel::OcpLevel));
    QVERIFY(steps->voltageProtectionState());
    // Deselects first, since a selection blocks create with 313.
    QCOMPARE(m_model->selected(QString()), vek::SCPIERR_T(0));

    QCOMPARE(m_model->doCreate("/Fresh"), vek::SCPIERR_T(0));
    QCOMPARE(m_model->selected("/Fresh"), vek::SCPIERR_T(0));
    // Fresh starts from the defaults, not from the protections the step table last held.
    QVERIFY(!steps->trip(ProgramStepsModel::OcpLevel));
    QVERIFY(!steps->trip(ProgramStepsModel::OppLevel));
    QVERIFY(!steps->trip(ProgramStepsModel::UvpLevel));
    QVERIFY(!steps->voltageProtectionState());
    QVERIFY(steps->realLevel(ProgramStepsModel::OcpLevel) > 1.0);
    QVERIFY(steps->realLevel(ProgramStepsModel::OppLevel) > 10.0);
    QCOMPARE(steps->realLevel(ProgramStepsModel::UvpLevel), 0.0);
}

void tst_ProgramsModel::createRefusalsChangeNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");

    // 302: the name exists, as a directory or as a file; 303: the parent is missing; 301: the path
    // or name is invalid.
    QTest::newRow("exists") << "/Alpha" << 302;
    QTest::newRow("exists as a file") << "/notes" << 302;
    QTest::newRow("missing parent") << "/Missing/Beta" << 303;
    // Unlike delete, create accepts a bare name, but not one holding a slash.
    QTest::newRow("slash in a bare name") << "a/b" << 301;
    QTest::newRow("parent outside the folder") << "../x" << 301;
    QTest::newRow("parent path through ..") << "/Alpha/../x" << 301;
    QTest::newRow("name too long for a file") << ("/" + QString(300, 'x')) << 301;
    QTest::newRow("leading full stop") << "/.x" << 301;
    QTest::newRow("empty name") << "/Alpha/" << 301;
    QTest::newRow("empty path") << "" << 301;
    QTest::newRow("forbidden character") << "/a*b" << 301;
    QTest::newRow("control character") << "/a\nb" << 301;
    QTest::newRow("double slash") << "//Alpha" << 301;
}

void tst_ProgramsModel::createRefusalsChangeNothing()
{
    QFETCH(QString, path);
    QFETCH(int, error);
    makePrograms({ "/Alpha" });
    // A plain file named notes sits in the mode folder; it is no row, yet it takes that name.
    QVERIFY(m_root->write(modeDir + "/notes", "text"));
    const QStringList before = listing();
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);

    QCOMPARE(int(m_model->doCreate(path)), error);

    QCOMPARE(listing(), before);
    QCOMPARE(inserted.count(), 0);
    // Only Alpha is a row.
    QCOMPARE(m_model->rowCount(), 1);
}

void tst_ProgramsModel::createRollsBackWhatItCouldNotWrite_data()
{
    QTest::addColumn<bool>("blockedModeDirectory");
    QTest::newRow("directory cannot be made") << true;
    QTest::newRow("program file cannot be written") << false;
}

void tst_ProgramsModel::createRollsBackWhatItCouldNotWrite()
{
    QFETCH(bool, blockedModeDirectory);
    // Both setups make create fail after it has started: either the directories cannot be made or
    // the program file's rename fails.
    if (blockedModeDirectory) {
        // A file where the mode's folder belongs: neither it nor the program's can be made.
        QVERIFY(QDir(dir(QString())).removeRecursively());
        // Writes a file at the mode folder's own path.
        QVERIFY(m_root->write(modeDir, "in the way"));
    } else
        platform::AtomicFile::setRenameFunction([](const QString &, const QString &) {
            return false;
        });
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);

    // Both failures report 302.
    QCOMPARE(m_model->doCreate("/Alpha"), vek::SCPIERR_T(302));
    // insertRows, which proposes a name, fails the same way.
    QVERIFY(!m_model->insertRows(0, 1));

    QCOMPARE(inserted.count(), 0);
    QCOMPARE(m_model->rowCount(), 0);
    // Nothing either call made is left, neither Alpha nor the New Program1 that insertRows would
    // have named.
    QVERIFY(!QFileInfo::exists(dir("/Alpha")));
    QVERIFY(!QFileInfo::exists(dir("/New Program1")));
}

// A sanitize removes the program folders; without a reboot the next create makes them again.
void tst_ProgramsModel::missingModeFolderIsMadeAgain()
{
    QVERIFY(QDir(dir(QString())).removeRecursively());
    QCOMPARE(m_model->doCreate("/Alpha"), vek::SCPIERR_T(0));
    // The mode folder and the program directory both exist again, and the row is added.
    QVERIFY(QFileInfo(dir("/Alpha")).isDir());
    QCOMPARE(m_model->rowCount(), 1);
}

void tst_ProgramsModel::selectionBlocksCreateAndDelete()
{
    makePrograms({ "/Alpha", "/Bravo" });
    // While any program is selected the tree cannot change: create gives 313, and delete 305
    // whether or not the target is the selected one.
    QCOMPARE(m_model->selected("/Alpha"), vek::SCPIERR_T(0));
    const QStringList before = listing();

    QCOMPARE(m_model->doCreate("/Charlie"), vek::SCPIERR_T(313));
    QCOMPARE(m_model->doDelete("/Bravo"), vek::SCPIERR_T(305));
    QCOMPARE(m_model->doDelete("/Alpha"), vek::SCPIERR_T(305));
    QVERIFY(!m_model->insertRows(0, 1));
    QVERIFY(!m_model->removeRows(1, 1));

    QCOMPARE(listing(), before);
    QCOMPARE(m_model->rowCount(), 2);
}

void tst_ProgramsModel::proposesFirstFreeName()
{
    // A gap at 2: the proposal takes the lowest number with no directory of that name.
    makePrograms({ "/Parent/New Program1", "/Parent/New Program3" });
    const QModelIndex parent = m_model->index(0, 0);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);

    // insertRows proposes the name and creates the program in one step.
    QVERIFY(m_model->insertRows(0, 1, parent));

    QCOMPARE(inserted.count(), 1);
    // The new row lands at row 0, the position asked for.
    QCOMPARE(m_model->index(0, 0, parent).data().toString(), QStringLiteral("New Program2"));
    QVERIFY(QFileInfo::exists(dir("/Parent/New Program2/program.data")));

    // Two at once take the next free names, each announced.
    QVERIFY(m_model->insertRows(3, 2, parent));
    QCOMPARE(m_model->rowCount(parent), 5);
    QVERIFY(QFileInfo::exists(dir("/Parent/New Program4")));
    QVERIFY(QFileInfo::exists(dir("/Parent/New Program5")));
}

void tst_ProgramsModel::proposalsRunOut()
{
    // New Program1 up to MaxProposals all exist, so no name is left to propose.
    for (int n = 1; n <= ProgramsModel::MaxProposals; ++n)
        QVERIFY(QDir().mkpath(dir(QStringLiteral("/New Program%1").arg(n))));
    m_model->loadDirectory(modeDir);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);

    QVERIFY(!m_model->insertRows(0, 1));

    QCOMPARE(inserted.count(), 0);
    QCOMPARE(m_model->rowCount(), ProgramsModel::MaxProposals);
}

void tst_ProgramsModel::deleteRemovesProgramWithSubPrograms()
{
    // Alpha has two levels below it; one delete removes them all.
    makePrograms({ "/Alpha/Sub/Deeper", "/Bravo" });
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);

    QCOMPARE(m_model->doDelete("/Alpha"), vek::SCPIERR_T(0));

    // One rowsRemoved for Alpha; its sub-programs go with it without signals of their own.
    QCOMPARE(removed.count(), 1);
    QVERIFY(!QFileInfo::exists(dir("/Alpha")));
    QCOMPARE(m_model->rowCount(), 1);
    QCOMPARE(m_model->index(0, 0).data().toString(), QStringLiteral("Bravo"));

    // removeRows deletes Bravo's directory too, leaving the mode folder empty.
    QVERIFY(m_model->removeRows(0, 1));
    QCOMPARE(listing(), QStringList());
}

void tst_ProgramsModel::deleteRefusals()
{
    makePrograms({ "/Alpha" });
    // Delete needs a leading slash and an existing program: "", "/", a missing one and the bare
    // "Alpha" all give 303.
    QCOMPARE(m_model->doDelete(""), vek::SCPIERR_T(303));
    QCOMPARE(m_model->doDelete("/"), vek::SCPIERR_T(303));
    QCOMPARE(m_model->doDelete("/Missing"), vek::SCPIERR_T(303));
    QCOMPARE(m_model->doDelete("Alpha"), vek::SCPIERR_T(303));
    // Only one row exists, so two cannot be removed.
    QVERIFY(!m_model->removeRows(0, 2));

    // A tree deeper than the bound is refused before anything of it is removed.
    QString deep = "/Deep";
    // MaxDepth + 1 components of d below Deep, deeper than the model goes.
    for (int level = 0; level <= ProgramsModel::MaxDepth; ++level)
        deep += "/d";
    QVERIFY(QDir().mkpath(dir(deep)));
    // A file at the bottom shows whether the deepest directory was touched.
    QVERIFY(m_root->write(modeDir + deep + "/file", "x"));
    m_model->loadDirectory(modeDir);
    const QStringList before = listing();
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);

    // Refused before anything is deleted: the listing is unchanged, no rows go and Deep is still
    // an item.
    QCOMPARE(m_model->doDelete("/Deep"), vek::SCPIERR_T(303));

    QCOMPARE(listing(), before);
    QCOMPARE(removed.count(), 0);
    QVERIFY(m_model->itemForPath("/Deep"));
}

void tst_ProgramsModel::selectionLoadsTheWholeFamily()
{
    // Two steps each; the last-step levels 1 A to 6 A go to the paths in this order.
    makePrograms(
        { "/Green", "/Green/Leaf", "/Red", "/Red/Blue", "/Red/Blue/Cyan", "/Red/Pink" }, 2);
    ProgramItem *red = m_model->itemForPath("/Red");
    ProgramItem *green = m_model->itemForPath("/Green");
    QSignalSpy selected(m_model.get(), &ProgramsModel::programSelected);

    // Selecting a sub-program loads the trees of every program under its top-level program, Red,
    // and of no other.
    QCOMPARE(m_model->selected("/Red/Blue"), vek::SCPIERR_T(0));

    QCOMPARE(selected.count(), 1);
    QCOMPARE(m_model->selectProgramName(), QStringLiteral("/Red/Blue"));
    for (const char *path : { "/Red", "/Red/Blue", "/Red/Blue/Cyan", "/Red/Pink" })
        QVERIFY2(m_model->searchProgramObject(path), path);
    QVERIFY(!m_model->searchProgramObject("/Green"));
    QVERIFY(!m_model->searchProgramObject("/Green/Leaf"));
    // The step table shows the selected program's own tree, with its two steps.
    QCOMPARE(m_model->stepsModel()->programObject(), m_model->searchProgramObject("/Red/Blue"));
    QCOMPARE(m_model->stepsModel()->rowCount(), 2);
    // Each program's last step lands in its own tree (1 A = 1,000,000 register units); the step
    // table keeps the top-level program's last-step settings.
    QCOMPARE(m_model->searchProgramObject("/Red")->lastStep()->dc(), 3000000u);
    QCOMPARE(m_model->searchProgramObject("/Red/Blue")->lastStep()->dc(), 4000000u);
    QCOMPARE(m_model->searchProgramObject("/Red/Pink")->lastStep()->dc(), 6000000u);
    QCOMPARE(m_model->stepsModel()->laststepLevel(), 3.0);
    const QModelIndex blue = m_model->index(m_model->itemForPath("/Red/Blue"));
    QCOMPARE(blue.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // Within the family only the mark and the step table move.
    ioc::AvlTree *redTree = red->m_programObject;
    QCOMPARE(m_model->selected("/Red"), vek::SCPIERR_T(0));
    QCOMPARE(red->m_programObject, redTree);
    QCOMPARE(blue.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(m_model->index(red).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(m_model->stepsModel()->programObject(), redTree);

    // Another family: the old one is unloaded first.
    QCOMPARE(m_model->selected("/Green"), vek::SCPIERR_T(0));
    QVERIFY(!red->m_programObject);
    QVERIFY(!m_model->searchProgramObject("/Red/Blue/Cyan"));
    QVERIFY(green->m_programObject);
    QVERIFY(m_model->searchProgramObject("/Green/Leaf"));
    QCOMPARE(m_model->selectedItem(), green);
    QCOMPARE(m_model->index(red).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // A missing path gives 303 and leaves the selection as it was.
    QCOMPARE(m_model->selected("/Red/Missing"), vek::SCPIERR_T(303));
    QCOMPARE(m_model->selectedItem(), green);
}

void tst_ProgramsModel::deselection()
{
    makePrograms({ "/Alpha" });
    QSignalSpy selected(m_model.get(), &ProgramsModel::programSelected);

    // Deselecting with nothing selected emits no programSelected.
    QCOMPARE(m_model->selected(""), vek::SCPIERR_T(0));
    QCOMPARE(selected.count(), 0);

    // Setting the check state selects, as selected() does.
    QVERIFY(m_model->setData(m_model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(m_model->selectProgramName(), QStringLiteral("/Alpha"));
    QCOMPARE(m_model->selected(""), vek::SCPIERR_T(0));

    // One signal for the selection, one for the deselection.
    QCOMPARE(selected.count(), 2);
    QCOMPARE(m_model->selectProgramName(), QString());
    QVERIFY(!m_model->searchProgramObject("/Alpha"));
    QVERIFY(!m_model->stepsModel()->programObject());
    QCOMPARE(m_model->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
}

void tst_ProgramsModel::renameInPlace()
{
    // The selected program has a sub-program that must move with it; /Other/Place only supplies a
    // path.
    makePrograms({ "/Top/Old/Kid", "/Other/Place" });
    QCOMPARE(m_model->selected("/Top/Old"), vek::SCPIERR_T(0));
    QSignalSpy selected(m_model.get(), &ProgramsModel::programSelected);
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);

    // Only the last component counts: /Top/Old becomes /Top/Fresh in place, and nothing is made
    // below /Other/Place.
    QCOMPARE(m_model->rename("/Other/Place/Fresh"), vek::SCPIERR_T(0));

    QVERIFY(QFileInfo::exists(dir("/Top/Fresh/Kid/program.data")));
    QVERIFY(!QFileInfo::exists(dir("/Top/Old")));
    QVERIFY(!QFileInfo::exists(dir("/Other/Place/Fresh")));
    QCOMPARE(m_model->selectProgramName(), QStringLiteral("/Top/Fresh"));
    QCOMPARE(selected.count(), 1);
    QVERIFY(changed.count() >= 1);
    // The renamed item is still the selected item.
    QCOMPARE(m_model->itemForPath("/Top/Fresh"), m_model->selectedItem());

    // Its own name again: nothing on the disk changes.
    const QStringList before = listing();
    // The bare current name succeeds without touching the disk.
    QCOMPARE(m_model->rename("Fresh"), vek::SCPIERR_T(0));
    QCOMPARE(listing(), before);
}

void tst_ProgramsModel::renameRefusals_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");

    // 302 for a name taken among Old's siblings, directory or file: only the last component is
    // compared, so /notes meets /Top/notes. 301 for an invalid name.
    QTest::newRow("sibling exists") << "/Top/Sister" << 302;
    QTest::newRow("file exists") << "/notes" << 302;
    QTest::newRow("leading full stop") << "/.hidden" << 301;
    QTest::newRow("empty") << "/Top/" << 301;
    QTest::newRow("forbidden character") << "Bad|name" << 301;
}

void tst_ProgramsModel::renameRefusals()
{
    QFETCH(QString, path);
    QFETCH(int, error);
    makePrograms({ "/Top/Old", "/Top/Sister" });
    QVERIFY(m_root->write(modeDir + "/Top/notes", "text"));
    // Rename acts on the selected program; with none selected it gives 304.
    QCOMPARE(m_model->rename("/Top/New"), vek::SCPIERR_T(304));
    QCOMPARE(m_model->selected("/Top/Old"), vek::SCPIERR_T(0));
    const QStringList before = listing();

    QCOMPARE(int(m_model->rename(path)), error);

    QCOMPARE(listing(), before);
    // A refused rename keeps the selection's path.
    QCOMPARE(m_model->selectProgramName(), QStringLiteral("/Top/Old"));
}

void tst_ProgramsModel::panelRename()
{
    makePrograms({ "/Alpha/Sub", "/Bravo" });
    QCOMPARE(m_model->selected("/Alpha/Sub"), vek::SCPIERR_T(0));
    // Row 0 is Alpha, the top-level program above the selected /Alpha/Sub.
    const QModelIndex alpha = m_model->index(0, 0);

    // Renaming the selected program's top-level program moves the selected path along.
    QVERIFY(m_model->setData(alpha, "Apex"));
    QCOMPARE(alpha.data().toString(), QStringLiteral("Apex"));
    QCOMPARE(m_model->selectProgramName(), QStringLiteral("/Apex/Sub"));
    QVERIFY(QFileInfo::exists(dir("/Apex/Sub/program.data")));

    // setData only returns false; the codes reach the refusal handler: leading dot 301, Bravo
    // taken 302, slash 301.
    QVERIFY(!m_model->setData(alpha, ".Apex"));
    QVERIFY(!m_model->setData(alpha, "Bravo"));
    QVERIFY(!m_model->setData(alpha, "a/b"));
    QCOMPARE(m_refusals, QList<int>({ 301, 302, 301 }));
    QCOMPARE(alpha.data().toString(), QStringLiteral("Apex"));
    QVERIFY(!QFileInfo::exists(dir("/a")));
}

void tst_ProgramsModel::itemForPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name"); // of the item found; "-" for none, "<root>" for the root

    // Lookups need a leading slash, no empty component and exact case; the empty path is the root.
    QTest::newRow("empty") << ""
                           << "<root>";
    QTest::newRow("top-level") << "/Alpha"
                               << "Alpha";
    QTest::newRow("nested") << "/Alpha/Sub"
                            << "Sub";
    QTest::newRow("no leading slash") << "Alpha"
                                      << "-";
    QTest::newRow("slash alone") << "/"
                                 << "-";
    QTest::newRow("empty component") << "/Alpha//Sub"
                                     << "-";
    QTest::newRow("trailing slash") << "/Alpha/"
                                    << "-";
    QTest::newRow("case differs") << "/alpha"
                                  << "-";
    QTest::newRow("missing") << "/Alpha/Nope"
                             << "-";
}

void tst_ProgramsModel::itemForPath()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    makePrograms({ "/Alpha/Sub" });

    const ProgramItem *item = m_model->itemForPath(path);

    // For a found item, searchPath rebuilt from it must give back the path looked up.
    if (name == "-")
        QVERIFY(!item);
    else if (name == "<root>")
        QCOMPARE(item, m_model->rootItem());
    else
        QVERIFY(item && item->m_name == name && item->searchPath(item) == path);
}

void tst_ProgramsModel::runActiveLocksNameCell()
{
    makePrograms({ "/Alpha" });
    const QModelIndex alpha = m_model->index(0, 0);
    QVERIFY(m_model->flags(alpha) & Qt::ItemIsEditable);
    QVERIFY(m_model->flags(alpha) & Qt::ItemIsUserCheckable);

    // While a program runs, names can be neither edited nor checked, but the row stays enabled.
    m_model->setRunActive(true);
    QCOMPARE(
        m_model->flags(alpha) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable), Qt::ItemFlags());
    QVERIFY(m_model->flags(alpha) & Qt::ItemIsEnabled);

    m_model->setRunActive(false);
    QVERIFY(m_model->flags(alpha) & Qt::ItemIsEditable);
}

void tst_ProgramsModel::saveWritesBothFilesAndReportsFailure()
{
    makePrograms({ "/Alpha" });
    // Save needs a selection: 304 without one.
    QCOMPARE(m_model->save(), vek::SCPIERR_T(304));
    QCOMPARE(m_model->selected("/Alpha"), vek::SCPIERR_T(0));
    // The last-step file is removed to show that save writes it again.
    QVERIFY(QFile::remove(dir("/Alpha/laststep.data")));
    // Two more steps, three in all.
    m_model->stepsModel()->insertSteps(0, 2);

    QCOMPARE(m_model->save(), vek::SCPIERR_T(0));
    QVERIFY(QFileInfo::exists(dir("/Alpha/laststep.data")));

    platform::AtomicFile::setRenameFunction([](const QString &, const QString &) {
        return false;
    });
    const QByteArray before = m_root->read(modeDir + "/Alpha/program.data");
    m_model->stepsModel()->insertSteps(0, 1);
    // A failed rename gives -310 and leaves the earlier program file.
    QCOMPARE(m_model->save(), vek::SCPIERR_T(-310));
    QCOMPARE(m_root->read(modeDir + "/Alpha/program.data"), before);

    // Saved steps come back on the next selection.
    platform::AtomicFile::setRenameFunction({});
    // Deselecting and reselecting reloads from disk: the three saved steps come back, the fourth,
    // unsaved, does not.
    QCOMPARE(m_model->selected(""), vek::SCPIERR_T(0));
    QCOMPARE(m_model->selected("/Alpha"), vek::SCPIERR_T(0));
    QCOMPARE(m_model->stepsModel()->rowCount(), 3);
}

void tst_ProgramsModel::scanSortsAndSkipsLinks()
{
    // A file, a hidden directory, a link to Alpha and a chain deeper than MaxDepth surround the
    // programs.
    makePrograms({ "/beta", "/Alpha", "/Charlie/sub" });
    QVERIFY(m_root->write(modeDir + "/file.txt", "x"));
    QVERIFY(QDir().mkpath(dir("/.hidden")));
    QVERIFY(QFile::link(dir("/Alpha"), dir("/Link")));
    QString deep = "/Deep";
    for (int level = 1; level <= ProgramsModel::MaxDepth + 2; ++level)
        deep += "/d";
    QVERIFY(QDir().mkpath(dir(deep)));
    m_model->loadDirectory(modeDir);

    QStringList names;
    for (int row = 0; row < m_model->rowCount(); ++row)
        names << m_model->index(row, 0).data().toString();
    // Sorted without regard to case; the file, the hidden directory and the link are left out.
    QCOMPARE(names, QStringList({ "Alpha", "beta", "Charlie", "Deep" }));
    int depth = 0;
    // Follows the first child down from Deep at row 3: the tree holds MaxDepth levels counting
    // Deep, while the disk has MaxDepth + 3.
    for (QModelIndex index = m_model->index(3, 0); index.isValid();
         index = m_model->index(0, 0, index))
        ++depth;
    QCOMPARE(depth, ProgramsModel::MaxDepth);
    QCOMPARE(m_model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Program Name"));
    QCOMPARE(m_model->columnCount(), 1);
}

void tst_ProgramsModel::linksAreNeverFollowed()
{
    makePrograms({ "/Alpha/Sub" });
    // A directory and a file outside the mode folder, reached only through links inside Alpha.
    const QString outside = m_root->path("/outside");
    QVERIFY(QDir().mkpath(outside + "/keep"));
    QVERIFY(m_root->write("/outside/keep/data", "precious"));
    QVERIFY(QFile::link(outside, dir("/Alpha/Sub/link")));
    QVERIFY(QFile::link(outside + "/keep/data", dir("/Alpha/filelink")));
    m_model->loadDirectory(modeDir);
    // A link to a directory never becomes an item.
    QCOMPARE(m_model->itemForPath("/Alpha/Sub/link"), nullptr);

    // Deleting Alpha removes the links themselves, not what they point to.
    QCOMPARE(m_model->doDelete("/Alpha"), vek::SCPIERR_T(0));

    QVERIFY(!QFileInfo(dir("/Alpha")).exists());
    QCOMPARE(m_root->read("/outside/keep/data"), QByteArray("precious"));
}

void tst_ProgramsModel::searchProgramObject()
{
    makePrograms({ "/Alpha/Sub" });
    // The empty path means the selected program's tree, so with nothing selected there is none.
    QVERIFY(!m_model->searchProgramObject(""));
    QCOMPARE(m_model->selected("/Alpha/Sub"), vek::SCPIERR_T(0));
    QCOMPARE(m_model->searchProgramObject(""), m_model->searchProgramObject("/Alpha/Sub"));
    QVERIFY(m_model->searchProgramObject("/Alpha"));
    // "/" names no program.
    QVERIFY(!m_model->searchProgramObject("/"));
    QVERIFY(!m_model->searchProgramObject("/Nope"));
}

// The selection as other threads see it, and the step model's address, from the parser thread.
void tst_ProgramsModel::otherThreadsReadOnlyTheCopies()
{
    makePrograms({ "/Alpha" });
    QCOMPARE(m_model->selected("/Alpha"), vek::SCPIERR_T(0));
    QString selected;
    ioc::AvlTree *tree = nullptr;
    ProgramStepsModel *steps = nullptr;
    // These three are the calls other threads may make; the thread has ended before the
    // comparisons.
    inParserThread([&] {
        selected = m_model->selectProgramName();
        tree = m_model->selectedProgramObject(QString());
        steps = m_model->stepsModel();
    });
    QCOMPARE(selected, QStringLiteral("/Alpha"));
    QCOMPARE(tree, m_model->searchProgramObject("/Alpha"));
    QCOMPARE(steps, m_model->stepsModel());
}

// Everything else is this thread's: a read from another ends the process, naming the call, the
// model and both threads.
void tst_ProgramsModel::otherThreadEndsTheProcess_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("call");
    QTest::newRow("programPath") << "the mode's folder"
                                 << "programPath() at";
    QTest::newRow("itemForPath") << "a path's item"
                                 << "itemForPath() at";
}

void tst_ProgramsModel::otherThreadEndsTheProcess()
{
    // Without the checkers a breach does not end the process, so the test is skipped.
    if (!platform::OtherThreadWait::checking())
        QSKIP("the checkers are not compiled in (VEK_LOCK_CHECK off)");
    QFETCH(QString, name);
    QFETCH(QString, call);
    QString message;
    // Runs the named case in a child process and collects what it reported in message.
    QVERIFY2(childcase::endsTheProcess(Breach, name, &message), qPrintable(message));
    // The message must name the rule, the call, the offending thread, the model and the thread the
    // model is confined to.
    for (const QString &part : { QStringLiteral("Thread rule breached"),
             call,
             QStringLiteral("in ZO4882Parser ("),
             QStringLiteral("on ProgramsModel ("),
             QStringLiteral("confined to the main thread (") })
        QVERIFY2(message.contains(part), qPrintable(message));
}

int main(int argc, char **argv)
{
    // Made before either path, so the child case and the tests both run with an application
    // object.
    QCoreApplication app(argc, argv);
    // A non-negative result means a named breach case ran; main returns it without running the
    // tests.
    const int child = childcase::runNamed(Breach, breaches());
    if (child >= 0)
        return child;
    tst_ProgramsModel test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ProgramsModel.moc"
