/*
 * Drives the program copy page against a simulated board started by PowerBoard: each test clicks
 * the page's soft keys or calls its paste and overwrite methods, then checks the program tree, the
 * stick folder /run/media/sda1, the page's work directory and the board's command log. Board paths
 * become host paths through BoardPath::map before any file is read or written. init rebuilds
 * program abc with its own last-step file and a fresh page on a black 320 by 240 screen before
 * every test, and cleanup returns the run state to idle and clears the selection. Error boxes are
 * read, closed and mapped to a short code by shownError.
 */
#include "engine/ELoad.h"
#include "engine/Program.h"
#include "engine/ProgramsModel.h"
#include "engine/Source.h"
#include "gui/program/PictProgramExport.h"
#include "gui/program/ProgramArchive.h"
#include "gui/program/ProgramKeyPages.h"
#include "gui/toolkit/FileSystemEditModel.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/zoMessageBox.h"
#include "platform/BoardPath.h"
#include "tests/platform/TarBuilder.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/PostedMarker.h"
#include "tests/support/PowerBoard.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

using vek::ELoad;

namespace {
// Upper bound in milliseconds for every polled wait, for the focus wait, and for the Python and
// tar child processes.
constexpr int WaitMs = 20000;

// Turns a path as the board sees it into the host file path through BoardPath::map; every file
// check in these tests goes through it.
QString host(const QString &boardPath)
{
    return platform::BoardPath::map(boardPath);
}

// Two missing files both read as "<missing>" and so compare equal, while a missing file compared
// with real data fails with a readable value.
QByteArray read(const QString &boardPath)
{
    QFile f(host(boardPath));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Runs a Python script with the board root as its first argument; its standard output.
QByteArray python(const QString &script)
{
    QProcess p;
    // With -c, Python sees the board root as sys.argv[1], which is how every script here builds
    // its paths.
    p.start("/usr/bin/python3", QStringList { "-c", script, platform::BoardPath::root() });
    // On a timeout or a nonzero exit the stderr text is returned with a "python failed: " prefix,
    // so a comparison against expected output fails and shows the error.
    if (!p.waitForFinished(WaitMs) || p.exitCode() != 0)
        return "python failed: " + p.readAllStandardError();
    return p.readAllStandardOutput();
}

// Answers the question box that work opens with key; the box's text, empty when none opened.
QString answerQuestion(const std::function<void()> &work, Qt::Key key)
{
    QString text;
    // The timer fires inside the modal loop that work enters when the box opens; without it the
    // box would wait for a key that never comes.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&text, key] {
        auto *box = qobject_cast<zoMessageBox *>(QApplication::activeModalWidget());
        // Once text is set, later ticks return at once, so only the first box with label text is
        // answered.
        if (!box || !text.isEmpty())
            return;
        // The label text is taken before the key closes the box.
        text = box->findChild<QLabel *>()->text();
        QTest::keyClick(box, key);
    });
    poll.start();
    // work returns after the key closes the box; the timer stops when poll leaves scope.
    work();
    return text;
}
} // namespace

// The program copy page on the engine against the simulated board: copies between the program
// tree and a stick, unique names, hostile archives, refusals while a program is selected or
// runs, the clipboard across a restart, and the headings of the focused list.
class tst_PictProgramExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void archiveCheck_data();
    void archiveCheck();
    void uniqueNames();
    void copyAndPasteBothWays();
    void archiveOfAWholeFolderIsCopied_data();
    void archiveOfAWholeFolderIsCopied();
    void hostileArchivesLeaveTheClipboard_data();
    void hostileArchivesLeaveTheClipboard();
    void overwriteOnTheStickAndFailingRemounts();
    void copyFromAStickWaitsForAnotherPagesWrite();
    void overwriteAsksFirst_data();
    void overwriteAsksFirst();
    void selectedOrRunningProgramIsLeftAlone();
    void clipboardSurvivesARestartUnselected();
    void headingsFollowTheFocus();
    void keyAfterTheSwitchActsOnTheOtherSide();
    void f2WithNothingToPasteRefuses();

private:
    // Gives view keyboard focus and waits until it has it; the page's keys act on whichever list
    // holds the focus.
    void focus(QTreeView *view);
    // Index in the programs model of the item at a program path such as "/abc".
    QModelIndex program(const QString &path) const
    {
        return model()->index(model()->itemForPath(path));
    }
    // Index in the page's file model for a board path; it is invalid until the model has loaded
    // that path, hence the QTRY waits before it is used.
    QModelIndex file(const QString &boardPath) const
    {
        return m_page->fileModel()->index(host(boardPath));
    }
    // Looked up through m_root on every call, so it always gives the engine's current programs
    // model.
    ProgramsModel *model() const { return m_root->program()->programsModel(); }
    // Board path of the programs folder; program paths such as "/abc" are appended to it to reach
    // their files.
    QString programDir() const { return model()->programPath(); }
    // Returns 0 when no box is shown, -253 or -310 for the two known texts, and 1 for any other
    // text.
    short shownError() const;

    // Members are destroyed in reverse order, so the page goes before the screen, the engine and
    // the board; cleanupTestCase also resets page and engine before it stops the board.
    std::unique_ptr<PowerBoard> m_board;
    std::unique_ptr<ELoad> m_root;
    std::unique_ptr<QWidget> m_screen; // the main window's black background
    std::unique_ptr<PictProgramExport> m_page;
};

void tst_PictProgramExport::initTestCase()
{
    // A nonempty string from PanelTestLook::apply is a reason to skip the whole test case.
    const QString look = PanelTestLook::apply();
    if (!look.isEmpty())
        QSKIP(qPrintable(look));
    m_board = std::make_unique<PowerBoard>();
    QVERIFY2(m_board->start(), qPrintable(m_board->errorString()));
    m_root = std::make_unique<ELoad>(ELoad::ValueObjectsHook(), 0);
    // The settings objects' start-up, queued here, reads the mode's programs again.
    QCoreApplication::sendPostedEvents();
    const QString board = m_board->root();
    // The setups folder is linked into /run/media, so the media folder holds a link beside the
    // stick; copyAndPasteBothWays checks that the archive list shows only sda1.
    QVERIFY(QDir().mkpath(board + "/etc/instr/panels"));
    QFile::link(board + "/etc/instr/panels", board + "/run/media/setups");
}

void tst_PictProgramExport::cleanupTestCase()
{
    m_page.reset();
    m_root.reset();
    // m_board is null when the case was skipped before the board was made.
    if (m_board)
        QVERIFY2(m_board->stop(), qPrintable(m_board->errorString()));
}

void tst_PictProgramExport::init()
{
    // The stick, the work directory and the board's command log start empty each time, so entry
    // lists and positions in the log count only this test's actions.
    QDir(host("/run/media/sda1")).removeRecursively();
    QDir(PictProgramExport::workDirectory()).removeRecursively();
    QFile::remove(host("/var/log/standin.log"));
    QVERIFY(QDir().mkpath(host("/run/media/sda1")));
    model()->selected(QString());
    // Deletes every top-level name a test can create; with no root item the list is empty and
    // nothing is deleted.
    for (const QString &name :
        model()->rootItem() ? QStringList { "abc", "abc1", "abc2", "A", "whole" } : QStringList())
        model()->doDelete("/" + name);
    // abc is made fresh each time, so every test starts from one known program.
    QCOMPARE(model()->doCreate("/abc"), vek::SCPIERR_T(0));
    // a last-step file of its own, so both files travel
    QVERIFY(QFile::copy(
        host(programDir() + "/abc/program.data"), host(programDir() + "/abc/laststep.data.src")));
    // laststep.data is overwritten with 91 bytes of 0x07, so abc's last step differs from a newly
    // created program's; overwriteAsksFirst relies on that difference.
    QFile last(host(programDir() + "/abc/laststep.data"));
    QVERIFY(last.open(QIODevice::WriteOnly));
    last.write(QByteArray(91, '\x07'));
    last.close();
    QFile::remove(host(programDir() + "/abc/laststep.data.src"));
    // The page is a child of this black widget and has the same 320 by 240 size; waiting for
    // exposure lets focus and grab work.
    m_screen = std::make_unique<QWidget>();
    m_screen->setStyleSheet("background-color: rgb(0, 0, 0);");
    m_screen->resize(320, 240);
    m_page = std::make_unique<PictProgramExport>(m_screen.get());
    m_page->resize(320, 240);
    m_screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
}

void tst_PictProgramExport::cleanup()
{
    // The page is a child of m_screen, so it goes first; deleting the screen first would delete
    // the page while m_page still owns it.
    m_page.reset();
    m_screen.reset();
    {
        // Run state is changed only under the engine lock; setting it back to IDLE keeps a RUN set
        // by one test from refusing pastes in the next.
        const vek::EngineLocker engine(&vek::engineMutex());
        m_root->loadState().setProgramRunState(KeywordBridge_IdleWtgRun::IDLE);
    }
    model()->selected(QString());
}

void tst_PictProgramExport::focus(QTreeView *view)
{
    view->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(view->hasFocus(), WaitMs);
}

// Looks up a box among the page's children, reads its first label, closes and deletes it, then
// maps the text to a code.
short tst_PictProgramExport::shownError() const
{
    auto *box = m_page->findChild<zoMessageBox *>();
    if (!box)
        return 0;
    const QString text = box->findChild<QLabel *>()->text();
    box->close();
    // Deleting is needed: a box that is only closed stays a child, and the next call would find it
    // again.
    delete box;
    if (text == "Corrupt media")
        return -253;
    if (text == "System error")
        return -310;
    return 1;
}

// Each row gzips a TarBuilder archive, and taken says whether progarchive::check accepts it; type
// characters are tar type flags: '0' regular file, '1' hard link, '2' symbolic link, '3' character
// device, '5' directory.
void tst_PictProgramExport::archiveCheck_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<bool>("taken");
    const QByteArray data(290, 'p');
    const auto row = [](const char *name, const TarBuilder &tar, bool taken) {
        QTest::newRow(name) << tar.gzip() << taken;
    };
    row("both",
        TarBuilder().member("program.data", '0', data).member("laststep.data", '0', "l"),
        true);
    // A leading "./" on the member name is still accepted.
    row("program only", TarBuilder().member("./program.data", '0', data), true);
    row("last step only", TarBuilder().member("laststep.data", '0', "l"), false);
    row("twice",
        TarBuilder().member("program.data", '0', data).member("program.data", '0', data),
        false);
    row("other member",
        TarBuilder().member("program.data", '0', data).member("x", '0', "x"),
        false);
    // program.data inside a subfolder is refused, as is any member other than program.data and
    // laststep.data.
    row("in a folder", TarBuilder().member("d/program.data", '0', data), false);
    // tar writes the folder itself first when it packs a whole folder ("-C dir .")
    row("the folder itself",
        TarBuilder().member("./", '5').member("./program.data", '0', data),
        true);
    row("the folder twice",
        TarBuilder().member("./", '5').member(".", '5').member("program.data", '0', data),
        false);
    row("another folder", TarBuilder().member("d/", '5').member("program.data", '0', data), false);
    row("symlink", TarBuilder().member("program.data", '2', {}, "laststep.data"), false);
    row("hard link",
        TarBuilder()
            .member("laststep.data", '0', "l")
            .member("program.data", '1', {}, "laststep.data"),
        false);
    row("device",
        TarBuilder().member("program.data", '0', data).member("laststep.data", '3'),
        false);
    // One byte over progarchive::MaxProgramFileSize is refused.
    row("too big",
        TarBuilder().member(
            "program.data", '0', QByteArray(progarchive::MaxProgramFileSize + 1, 0)),
        false);
    // These two rows skip the gzip step, so check also sees empty input and a plain tar.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not gzip") << TarBuilder().member("program.data", '0', data).tar() << false;
}

// Whatever the spelling in the archive, the accepted list begins with "program.data", so the
// "./program.data" row shows the "./" is dropped.
void tst_PictProgramExport::archiveCheck()
{
    QFETCH(QByteArray, archive);
    QFETCH(bool, taken);
    QStringList members;
    QCOMPARE(progarchive::check(archive, &members), taken);
    if (taken)
        QCOMPARE(members.first(), QString("program.data"));
}

// Each function returns the base name when it is free and otherwise a numbered one; with p and p1
// to p100 all taken, each returns a null string.
void tst_PictProgramExport::uniqueNames()
{
    const QString dir = host("/run/media/sda1");
    QCOMPARE(PictProgramExport::createUniqueDir(QDir(dir), "p"), QString("p"));
    QCOMPARE(PictProgramExport::createUniqueFile(dir, "p"), QString("p"));
    QVERIFY(QDir().mkpath(dir + "/p"));
    // Only p.prog is made, so createUniqueFile moving on to p1 shows it checks the ".prog" name
    // and returns the name without the extension.
    QFile(dir + "/p.prog").open(QIODevice::WriteOnly);
    QCOMPARE(PictProgramExport::createUniqueDir(QDir(dir), "p"), QString("p1"));
    QCOMPARE(PictProgramExport::createUniqueFile(dir, "p"), QString("p1"));
    for (int n = 1; n <= 100; ++n) {
        QVERIFY(QDir().mkpath(dir + "/p" + QString::number(n)));
        QFile(dir + "/p" + QString::number(n) + ".prog").open(QIODevice::WriteOnly);
    }
    QVERIFY(PictProgramExport::createUniqueDir(QDir(dir), "p").isNull());
    QVERIFY(PictProgramExport::createUniqueFile(dir, "p").isNull());
}

void tst_PictProgramExport::copyAndPasteBothWays()
{
    FuncProgExport *keys = m_page->keys();
    // "(Unselected)" is the clipboard line's text while nothing has been copied.
    QCOMPARE(m_page->copyFileLine()->text(), QString("(Unselected)"));

    // internal copy, internal paste: abc1 with abc's files, not its sub-program
    QCOMPARE(model()->doCreate("/abc/sub"), vek::SCPIERR_T(0));
    focus(m_page->programTree());
    m_page->programTree()->setCurrentIndex(program("/abc"));
    // On the tree with an empty clipboard, Copy is enabled and Paste is not.
    QVERIFY(keys->m_copyButton->isEnabled());
    QVERIFY(!keys->m_pasteButton->isEnabled());
    keys->m_copyButton->click();
    QCOMPARE(m_page->copyFileLine()->text(), QString("abc"));
    QVERIFY(keys->m_pasteButton->isEnabled());
    // Paste with abc current makes abc1, the first free name after abc.
    keys->m_pasteButton->click();
    QCOMPARE(shownError(), short(0));
    QVERIFY(model()->itemForPath("/abc1"));
    for (const char *f : { "/program.data", "/laststep.data" })
        QCOMPARE(read(programDir() + "/abc1" + f), read(programDir() + "/abc" + f));
    const QStringList programFiles { "laststep.data", "program.data" };
    // The clipboard is a folder named after the program in the work directory, holding both of its
    // files.
    QCOMPARE(QDir(PictProgramExport::workDirectory() + "abc")
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        programFiles);
    // abc1 holds only the two files, not the sub-program.
    QCOMPARE(QDir(host(programDir() + "/abc1")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        programFiles);

    // paste on the stick twice: abc.prog, abc1.prog inside the remount pair; the media folder
    // shows the stick, not the link to the setups
    focus(m_page->archiveList());
    // The stick folder appears in the file model only after it has been loaded.
    QTRY_VERIFY_WITH_TIMEOUT(file("/run/media/sda1").isValid(), WaitMs);
    const QModelIndex media = m_page->archiveList()->rootIndex();
    QStringList shown;
    for (int row = 0; row < m_page->fileModel()->rowCount(media); ++row)
        shown << m_page->fileModel()->index(row, 0, media).data().toString();
    QCOMPARE(shown, QStringList { "sda1" });
    m_page->archiveList()->setCurrentIndex(file("/run/media/sda1"));
    // On the stick folder only Paste is enabled; Copy applies to an archive.
    QVERIFY(keys->m_pasteButton->isEnabled());
    QVERIFY(!keys->m_copyButton->isEnabled());
    // The second key acts once the first archive is written, which the test does not wait for.
    QSignalSpy written(m_page->fileModel(), &FileSystemEditModel::mediumWritten);
    keys->m_pasteButton->click();
    keys->m_pasteButton->click();
    // The first argument of mediumWritten is the result of the write, 0 for both writes here.
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, WaitMs);
    QCOMPARE(written.at(0).at(0).toInt(), 0);
    QCOMPARE(written.at(1).at(0).toInt(), 0);
    QCOMPARE(shownError(), short(0));
    QVERIFY(QFileInfo(host("/run/media/sda1/abc.prog")).isFile());
    QVERIFY(QFileInfo(host("/run/media/sda1/abc1.prog")).isFile());
    // Exactly two files, hidden ones included, so no temporary file is left on the stick.
    QCOMPARE(QDir(host("/run/media/sda1")).entryList(QDir::Files | QDir::Hidden).size(), 2);
    QCOMPARE(
        python("import tarfile,sys\n"
               "print(sorted(tarfile.open(sys.argv[1]+'/run/media/sda1/abc.prog').getnames()))"),
        QByteArray("['laststep.data', 'program.data']\n"));
    const QString journal = QString::fromLocal8Bit(read("/var/log/standin.log"));
    // Each search starts after the previous find, so the log must show remount read-write, tar,
    // unmount and read-only mount in that order.
    const int rw = journal.indexOf("mount -o remount,rw /run/media/sda1");
    const int tar = journal.indexOf("/bin/tar czf", rw);
    const int umount = journal.indexOf("umount /run/media/sda1", tar);
    const int ro = journal.indexOf("mount -r", umount);
    QVERIFY2(rw >= 0 && tar > rw && umount > tar && ro > umount, qPrintable(journal));
    // the second remount pair after the first, not overlapping it
    QCOMPARE(journal.count("/bin/"), 8);
    const int rw2 = journal.indexOf("mount -o remount,rw /run/media/sda1", ro);
    const int tar2 = journal.indexOf("/bin/tar czf", rw2);
    const int umount2 = journal.indexOf("umount /run/media/sda1", tar2);
    QVERIFY2(rw2 > ro && tar2 > rw2 && umount2 > tar2 && journal.indexOf("mount -r", umount2) > 0,
        qPrintable(journal));

    // the archive back into the tree: a program with abc's files under a free name
    QTRY_VERIFY_WITH_TIMEOUT(file("/run/media/sda1/abc.prog").isValid(), WaitMs);
    m_page->archiveList()->setCurrentIndex(file("/run/media/sda1/abc.prog"));
    // On an archive both Copy and Overwrite are enabled.
    QVERIFY(keys->m_copyButton->isEnabled());
    QVERIFY(keys->m_overwriteButton->isEnabled());
    keys->m_copyButton->click();
    QCOMPARE(shownError(), short(0));
    // The clipboard takes the archive's name without ".prog".
    QCOMPARE(m_page->copyFileLine()->text(), QString("abc"));
    focus(m_page->programTree());
    // The tree now has focus, so Paste lands there; abc and abc1 are taken, so the program becomes
    // abc2.
    keys->m_pasteButton->click();
    QCOMPARE(shownError(), short(0));
    QVERIFY(model()->itemForPath("/abc2"));
    for (const char *f : { "/program.data", "/laststep.data" })
        QCOMPARE(read(programDir() + "/abc2" + f), read(programDir() + "/abc" + f));
    // After the archive copy, the work directory still holds a single folder, abc.
    QCOMPARE(QDir(PictProgramExport::workDirectory())
                 .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { "abc" });
    // unpacked in a folder closed to others
    QCOMPARE(QFileInfo(PictProgramExport::workDirectory() + "abc").permissions()
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
        QFileDevice::Permissions());
}

void tst_PictProgramExport::archiveOfAWholeFolderIsCopied_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::newRow("both files") << QStringList { "laststep.data", "program.data" };
    QTest::newRow("program file only") << QStringList { "program.data" };
}

// An archive packed from a folder as a whole ("tar czf whole.prog -C folder ."), whose first
// entry is the folder itself, is copied from the stick and pasted into the tree.
void tst_PictProgramExport::archiveOfAWholeFolderIsCopied()
{
    QFETCH(QStringList, files);
    QTemporaryDir folder;
    for (const QString &name : files)
        QVERIFY(QFile::copy(host(programDir() + "/abc/" + name), folder.filePath(name)));
    QProcess tar;
    // tar run with -C and "." packs the folder as a "./" entry followed by "./name" entries, the
    // shape that the row "the folder itself" in archiveCheck_data accepts.
    tar.start("tar", { "czf", host("/run/media/sda1/whole.prog"), "-C", folder.path(), "." });
    QVERIFY(tar.waitForFinished(WaitMs) && tar.exitCode() == 0);
    // Waits until the file model has seen the new archive before it is selected.
    QTRY_VERIFY_WITH_TIMEOUT(file("/run/media/sda1/whole.prog").isValid(), WaitMs);
    focus(m_page->archiveList());
    m_page->archiveList()->setCurrentIndex(file("/run/media/sda1/whole.prog"));
    m_page->keys()->m_copyButton->click();
    QCOMPARE(shownError(), short(0));
    QCOMPARE(m_page->copyFileLine()->text(), QString("whole"));

    focus(m_page->programTree());
    // With abc current, the paste puts whole at the top level; the name is free because init
    // deletes it.
    m_page->programTree()->setCurrentIndex(program("/abc"));
    m_page->keys()->m_pasteButton->click();
    QCOMPARE(shownError(), short(0));
    QVERIFY(model()->itemForPath("/whole"));
    // The pasted folder has exactly the archive's files, so a missing laststep.data stays missing.
    QCOMPARE(QDir(host(programDir() + "/whole")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        files);
    for (const QString &name : files)
        QCOMPARE(read(programDir() + "/whole/" + name), read(programDir() + "/abc/" + name));
}

void tst_PictProgramExport::hostileArchivesLeaveTheClipboard_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("members"); // Python: adds members to the open archive t
    // add writes one member of the given tar type; members that are not regular files get size 0,
    // so no data follows their header.
    const QString add = "def add(name, data=b'', kind=tarfile.REGTYPE, link=''):\n"
                        "    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link\n"
                        "    i.size = len(data) if kind == tarfile.REGTYPE else 0\n"
                        "    t.addfile(i, io.BytesIO(data))\n";
    QTest::newRow("dot-dot") << "up.prog" << add + "add('program.data', good)\nadd('../x', b'x')\n";
    QTest::newRow("absolute") << "abs.prog"
                              << add + "add('program.data', good)\nadd(root + '/x', b'x')\n";
    QTest::newRow("symlink") << "sym.prog"
                             << add
            + "add('program.data', kind=tarfile.SYMTYPE, link=root + '/x')\n";
    QTest::newRow("hard link") << "hard.prog"
                               << add
            + "add('program.data', kind=tarfile.LNKTYPE, link=root + '/x')\n";
    // 2 << 20 adds 2097152 zero bytes after a real program file.
    QTest::newRow("oversized") << "big.prog"
                               << add + "add('program.data', good + bytes(2 << 20))\n";
    // A readable archive whose program.data is not a valid program, also refused.
    QTest::newRow("not a program") << "junk.prog" << add + "add('program.data', b'hello')\n";
    // A member name, or the archive's own name, that carries a quote and a tar option must stay a
    // plain name; a file named pwned would show that it was taken as an option.
    QTest::newRow("quote name") << "q.prog"
                                << add
            + "add('\" --to-command=touch ' + root + '/pwned', good)\n"
              "add('program.data', good)\n";
    QTest::newRow("named as an option")
        << "a\" --to-command=touch pwned.prog" << add + "add('program.data', b'hello')\n";
    // The script exits before t.close(), so the archive is never completed.
    QTest::newRow("not gzip") << "plain.prog" << QString("raise SystemExit(0)\n");
}

void tst_PictProgramExport::hostileArchivesLeaveTheClipboard()
{
    QFETCH(QString, archive);
    QFETCH(QString, members);
    const QString stick = host("/run/media/sda1");
    // a good clipboard first
    focus(m_page->programTree());
    m_page->programTree()->setCurrentIndex(program("/abc"));
    m_page->keys()->m_copyButton->click();
    // The clipboard's program file, read now to show that a refused copy leaves it unchanged.
    const QByteArray clip = read("/etc/instr/programs/temp/abc/program.data");

    // The script first writes "not an archive" to the path, then opens it as a gzip tar and adds
    // the row's members; quotes in the archive name are escaped for the Python string literal.
    const QByteArray made = python("import io, sys, tarfile\nroot = sys.argv[1]\n"
                                   "good = open(root + '"
        + programDir()
        + "/abc/program.data', 'rb').read()\n"
          "path = root + '/run/media/sda1/"
        + QString(archive).replace("\"", "\\\"")
        + "'\n"
          "open(path, 'wb').write(b'not an archive')\n"
          "t = tarfile.open(path, 'w:gz')\n"
        + members + "t.close()\n");
    // The script prints nothing on success, so any text here is the error report from python().
    QVERIFY2(made.isEmpty(), made.constData());
    QTRY_VERIFY_WITH_TIMEOUT(file("/run/media/sda1/" + archive).isValid(), WaitMs);
    focus(m_page->archiveList());
    m_page->archiveList()->setCurrentIndex(file("/run/media/sda1/" + archive));
    QVERIFY(m_page->keys()->m_copyButton->isEnabled());
    m_page->keys()->m_copyButton->click();

    // A "Corrupt media" box, which shownError maps to -253.
    QCOMPARE(shownError(), short(-253));
    // The clipboard name, its program file and the single abc folder in the work directory are all
    // as before, so no partly unpacked folder is left.
    QCOMPARE(m_page->copyFileLine()->text(), QString("abc"));
    QCOMPARE(read("/etc/instr/programs/temp/abc/program.data"), clip);
    QCOMPARE(QDir(PictProgramExport::workDirectory())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { "abc" });
    // None of the places the rows aim at outside the unpack folder exists, including pwned in the
    // test's current directory.
    QVERIFY(!QFileInfo::exists(host("/pwned")));
    QVERIFY(!QFileInfo::exists(host("/x")));
    QVERIFY(!QFileInfo::exists(host("/run/media/x")));
    QVERIFY(!QFileInfo::exists(host("/etc/instr/programs/x")));
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("pwned")));
    // The stick still holds only the archive itself.
    QCOMPARE(QDir(stick).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { archive });
}

void tst_PictProgramExport::overwriteOnTheStickAndFailingRemounts()
{
    // abc packed onto the stick, then overwritten with the program A (no last-step file)
    QCOMPARE(model()->doCreate("/A"), vek::SCPIERR_T(0));
    // A has no last-step file, so the overwritten archive must lose laststep.data.
    QFile::remove(host(programDir() + "/A/laststep.data"));
    FuncProgExport *keys = m_page->keys();
    focus(m_page->programTree());
    m_page->programTree()->setCurrentIndex(program("/abc"));
    keys->m_copyButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(file("/run/media/sda1").isValid(), WaitMs);
    QSignalSpy written(m_page->fileModel(), &FileSystemEditModel::mediumWritten);
    // pasteProgram and overwriteProgram are called directly with UsbMemory while the tree keeps
    // focus; written.wait returns on each mediumWritten.
    m_page->pasteProgram(file("/run/media/sda1"), PictProgramExport::UsbMemory);
    QVERIFY(written.wait(WaitMs));
    QCOMPARE(shownError(), short(0));
    QTRY_VERIFY_WITH_TIMEOUT(file("/run/media/sda1/abc.prog").isValid(), WaitMs);
    m_page->programTree()->setCurrentIndex(program("/A"));
    keys->m_copyButton->click();
    QCOMPARE(m_page->copyFileLine()->text(), QString("A"));
    m_page->overwriteProgram(file("/run/media/sda1/abc.prog"), PictProgramExport::UsbMemory);
    QVERIFY(written.wait(WaitMs));
    QCOMPARE(shownError(), short(0));
    // The archive now holds only program.data, with A's bytes.
    QCOMPARE(python("import tarfile,sys\n"
                    "t = tarfile.open(sys.argv[1]+'/run/media/sda1/abc.prog')\n"
                    "print(t.getnames(), t.extractfile('program.data').read() == "
                    "open(sys.argv[1]+'"
                 + programDir() + "/A/program.data','rb').read())"),
        QByteArray("['program.data'] True\n"));

    // a stick that cannot be made writable: nothing written, the box says so
    const QByteArray before = read("/run/media/sda1/abc.prog");
    QVERIFY(QDir().mkpath(host("/run/standin")));
    // An empty marker file at this path makes the simulated board's remount fail.
    QFile marker(host("/run/standin/fail-remount"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    m_page->pasteProgram(file("/run/media/sda1"), PictProgramExport::UsbMemory);
    // mediumWritten still fires after a failed remount, and the box reads "System error".
    QVERIFY(written.wait(WaitMs));
    QCOMPARE(shownError(), short(-310));
    m_page->overwriteProgram(file("/run/media/sda1/abc.prog"), PictProgramExport::UsbMemory);
    QVERIFY(written.wait(WaitMs));
    QCOMPARE(shownError(), short(-310));
    QFile::remove(host("/run/standin/fail-remount"));
    // No new archive was written and abc.prog kept its bytes.
    QCOMPARE(QDir(host("/run/media/sda1")).entryList(QDir::Files | QDir::Hidden),
        QStringList { "abc.prog" });
    QCOMPARE(read("/run/media/sda1/abc.prog"), before);
}

// Another page's write holds the stick (the setup page's model here): a Copy of an archive on
// it reads the archive only once that write and its way back have ended, never under them.
void tst_PictProgramExport::copyFromAStickWaitsForAnotherPagesWrite()
{
    QFile archive(host("/run/media/sda1/abc.prog"));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    // The archive is written straight to the stick, holding abc's program file only.
    archive.write(
        TarBuilder().member("program.data", '0', read(programDir() + "/abc/program.data")).gzip());
    archive.close();
    QTRY_VERIFY_WITH_TIMEOUT(file("/run/media/sda1/abc.prog").isValid(), WaitMs);
    focus(m_page->archiveList());
    m_page->archiveList()->setCurrentIndex(file("/run/media/sda1/abc.prog"));
    QVERIFY(m_page->keys()->m_copyButton->isEnabled());
    // A second FileSystemEditModel makes its own write on the same stick.
    FileSystemEditModel setups(nullptr, "info");
    FileSystemEditModel::WriteEnd held;
    QString clipboardAtTheWriteEnd;
    // The first function receives a WriteEnd handle and keeps it, so the write stays open until
    // the test calls it; the second runs when the write has ended and records the clipboard at
    // that moment.
    setups.writeOnMedium(
        host("/run/media/sda1"),
        [&held](const FileSystemEditModel::WriteEnd &end) {
            held = end;
        },
        [this, &clipboardAtTheWriteEnd](short, short) {
            clipboardAtTheWriteEnd = m_page->copyFileLine()->text();
        });
    // Waits until the other write has started and handed over its end.
    QTRY_VERIFY_WITH_TIMEOUT(bool(held), WaitMs);

    m_page->keys()->m_copyButton->click();
    // Posted events are run, yet the clipboard is still empty: the Copy waits while the other
    // write holds the stick.
    QVERIFY(passPostedEvents(m_page.get()));
    QCOMPARE(m_page->copyFileLine()->text(), QString("(Unselected)"));
    // Ending the other write with 0 lets its end callback run, and only after that does the
    // waiting copy read the archive.
    held(0);
    QTRY_COMPARE_WITH_TIMEOUT(m_page->copyFileLine()->text(), QString("abc"), WaitMs);
    // At the other write's end callback the clipboard was still empty, so the copy read the
    // archive after that write, not during it.
    QCOMPARE(clipboardAtTheWriteEnd, QString("(Unselected)"));
    QCOMPARE(shownError(), short(0));
    QCOMPARE(read("/etc/instr/programs/temp/abc/program.data"),
        read(programDir() + "/abc/program.data"));
}

void tst_PictProgramExport::overwriteAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("overwritten");
    // Escape must leave abc as it was; Return must overwrite it with A's files.
    QTest::newRow("Escape keeps it") << int(Qt::Key_Escape) << false;
    QTest::newRow("Return overwrites") << int(Qt::Key_Return) << true;
}

void tst_PictProgramExport::overwriteAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, overwritten);
    // A's last step differs from abc's.
    QCOMPARE(model()->doCreate("/A"), vek::SCPIERR_T(0));
    const QByteArray abc = read(programDir() + "/abc/laststep.data");
    const QByteArray a = read(programDir() + "/A/laststep.data");
    QVERIFY(abc != a);
    FuncProgExport *keys = m_page->keys();
    focus(m_page->programTree());
    m_page->programTree()->setCurrentIndex(program("/A"));
    keys->m_copyButton->click();
    m_page->programTree()->setCurrentIndex(program("/abc"));
    QVERIFY(keys->m_overwriteButton->isEnabled());
    // The overwrite must not add a row, whatever the answer.
    const int programs = model()->rowCount();
    // The Overwrite click opens a modal question; answerQuestion presses the row's key in it and
    // returns its text.
    const QString text = answerQuestion(
        [keys] {
            keys->m_overwriteButton->click();
        },
        Qt::Key(answer));
    QVERIFY2(text.contains("Do you want to overwrite abc with the A program ?"), qPrintable(text));
    QCOMPARE(read(programDir() + "/abc/laststep.data"), overwritten ? a : abc);
    QCOMPARE(model()->rowCount(), programs);
}

void tst_PictProgramExport::selectedOrRunningProgramIsLeftAlone()
{
    QCOMPARE(model()->doCreate("/A"), vek::SCPIERR_T(0));
    const QByteArray before = read(programDir() + "/A/program.data");
    FuncProgExport *keys = m_page->keys();
    focus(m_page->programTree());
    m_page->programTree()->setCurrentIndex(program("/abc"));
    keys->m_copyButton->click();
    const int programs = model()->rowCount();

    // With A selected, both Overwrite and Paste are disabled on it, and direct calls that bypass
    // the keys only show a box and change nothing.
    QCOMPARE(model()->selected("/A"), vek::SCPIERR_T(0));
    m_page->programTree()->setCurrentIndex(program("/A"));
    QVERIFY(!keys->m_overwriteButton->isEnabled());
    QVERIFY(!keys->m_pasteButton->isEnabled());
    m_page->pasteProgram(program("/A"), PictProgramExport::InternalMemory);
    // Any box counts; shownError also closes it before the next call.
    QVERIFY(shownError() != 0);
    m_page->overwriteProgram(program("/A"), PictProgramExport::InternalMemory);
    QVERIFY(shownError() != 0);
    QCOMPARE(model()->rowCount(), programs);
    QCOMPARE(read(programDir() + "/A/program.data"), before);

    // during a run the keys stay as they were and nothing is written
    QCOMPARE(model()->selected(QString()), vek::SCPIERR_T(0));
    {
        // Set under the engine lock; cleanup sets it back to IDLE.
        const vek::EngineLocker engine(&vek::engineMutex());
        m_root->loadState().setProgramRunState(KeywordBridge_IdleWtgRun::RUN);
    }
    m_page->programTree()->setCurrentIndex(program("/abc"));
    QVERIFY(!keys->m_pasteButton->isEnabled());
    m_page->pasteProgram(program("/abc"), PictProgramExport::InternalMemory);
    QVERIFY(shownError() != 0);
    m_page->overwriteProgram(program("/A"), PictProgramExport::InternalMemory);
    QVERIFY(shownError() != 0);
    QCOMPARE(model()->rowCount(), programs);
    QCOMPARE(read(programDir() + "/A/program.data"), before);
}

void tst_PictProgramExport::clipboardSurvivesARestartUnselected()
{
    focus(m_page->programTree());
    m_page->programTree()->setCurrentIndex(program("/abc"));
    m_page->keys()->m_copyButton->click();
    // A new page replaces the first: the clipboard line starts as "(Unselected)" and Paste is
    // disabled, although the work directory keeps abc's copied files.
    m_page = std::make_unique<PictProgramExport>(m_screen.get());
    m_page->resize(320, 240);
    m_page->show();
    QCOMPARE(m_page->copyFileLine()->text(), QString("(Unselected)"));
    focus(m_page->programTree());
    m_page->programTree()->setCurrentIndex(program("/abc"));
    QVERIFY(m_page->keys()->m_copyButton->isEnabled());
    QVERIFY(!m_page->keys()->m_pasteButton->isEnabled());
    QVERIFY(QFileInfo(PictProgramExport::workDirectory() + "abc/program.data").isFile());
}

void tst_PictProgramExport::headingsFollowTheFocus()
{
    // The focused list's heading is blue and the other grey; both the style sheets and the painted
    // pixel at (2, 2) are checked.
    const QString blue = "background-color: rgb(23, 79, 158);";
    const QString grey = "background-color: rgb(53, 53, 53);";
    // screenshots of both focuses with a clipboard, in artefacts/ beside the test
    const QString shots = QCoreApplication::applicationDirPath() + "/artefacts";
    QVERIFY(QDir().mkpath(shots));
    focus(m_page->programTree());
    m_page->programTree()->setCurrentIndex(program("/abc"));
    m_page->keys()->m_copyButton->click();
    // grab renders the page; save fails the test if the PNG cannot be written.
    QVERIFY(m_page->grab().save(shots + "/program-export-internal.png"));
    QVERIFY(m_page->internalHeading()->styleSheet().contains(blue));
    QVERIFY(m_page->usbHeading()->styleSheet().contains(grey));
    QCOMPARE(m_page->internalHeading()->grab().toImage().pixelColor(2, 2), QColor(23, 79, 158));
    QCOMPARE(m_page->usbHeading()->grab().toImage().pixelColor(2, 2), QColor(53, 53, 53));
    // Switch moves focus to the archive list, and the two headings swap colours.
    m_page->keys()->m_switchButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_page->archiveList()->hasFocus(), WaitMs);
    QCOMPARE(m_page->usbHeading()->grab().toImage().pixelColor(2, 2), QColor(23, 79, 158));
    QVERIFY(m_page->grab().save(shots + "/program-export-usb.png"));
    QCOMPARE(m_page->internalHeading()->grab().toImage().pixelColor(2, 2), QColor(53, 53, 53));
}

void tst_PictProgramExport::keyAfterTheSwitchActsOnTheOtherSide()
{
    // Switch and paste pressed quickly: both clicks can come in one pass of the event loop,
    // before the switch's Tab is delivered. The paste still goes where the switch pointed.
    FuncProgExport *keys = m_page->keys();
    focus(m_page->programTree());
    m_page->programTree()->setCurrentIndex(program("/abc"));
    keys->m_copyButton->click();
    focus(m_page->archiveList());
    QTRY_VERIFY_WITH_TIMEOUT(file("/run/media/sda1").isValid(), WaitMs);
    m_page->archiveList()->setCurrentIndex(file("/run/media/sda1"));
    // Switch and Paste are clicked back to back, with no event processing in between.
    keys->m_switchButton->click();
    keys->m_pasteButton->click();
    // The paste went to the tree: abc1 exists, the stick stays empty, and the tree holds the
    // focus.
    QCOMPARE(shownError(), short(0));
    QVERIFY(model()->itemForPath("/abc1"));
    QCOMPARE(QDir(host("/run/media/sda1")).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(m_page->programTree()->hasFocus());
}

// F2 is "Paste"; with nothing to paste the key reaches the focused list, which opened a name
// editor on its row. It refuses instead, on either side, and renames nothing.
void tst_PictProgramExport::f2WithNothingToPasteRefuses()
{
    // A fresh page has nothing copied, so Paste starts disabled.
    QVERIFY(!m_page->keys()->m_pasteButton->isEnabled());
    for (QTreeView *view : { m_page->programTree(), m_page->archiveList() }) {
        focus(view);
        // abc on the tree side, the stick folder on the archive side.
        view->setCurrentIndex(
            view == m_page->programTree() ? program("/abc") : file("/run/media/sda1"));
        QTest::keyClick(view, Qt::Key_F2);
        // No line editor opened, so no rename began.
        QVERIFY(!view->findChild<QLineEdit *>());
        // The search starts from the screen, which also finds boxes parented to the page; deleting
        // the box leaves the second pass to find only its own.
        auto *box = m_screen->findChild<zoMessageBox *>();
        QVERIFY(box);
        QCOMPARE(box->findChild<QLabel *>()->text(), QString("Execution error"));
        delete box;
    }
}

// Creates the application object and runs every private slot of the class as a test.
QTEST_MAIN(tst_PictProgramExport)
#include "tst_PictProgramExport.moc"
