#include "engine/DataLogger.h"
#include "gui/system/PictUSBFile.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/toolkit/FileSystemEditModel.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/zoMessageBox.h"
#include "gui/toolkit/zoUpDownLineEdit.h"
#include "tests/gui/toolkit/StickFixture.h"
#include "tests/platform/HeldKills.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/PostedMarker.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {
constexpr int WaitMs = 20000;

ioc::TRACE_DATA record(int k)
{
    ioc::TRACE_DATA r;
    r.elapsedTime = k * 0.1;
    r.current = 1.5;
    r.voltage = 10.0 + k;
    r.power = r.current * r.voltage;
    return r;
}
} // namespace

// The measurement-data page: new files on a stick inside the remount pair, the key states of
// each kind of entry, the acquisition's block of "Save As", the swallowed F2 and a failing
// remount.
class tst_PictUSBFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void generateSaveName_data();
    void generateSaveName();
    void noNameWhenAllAreTaken();
    void keyStates_data();
    void keyStates();
    void saveAsWritesTheRecordsAndOpensTheName();
    void firstSaveAsIntoAFolderOpensTheNameInView();
    void keyDuringASaveAsKeepsItsMeaning();
    void acquisitionBlocksSaveAsWhileHidden();
    void f2OnTheListIsIgnored();
    void failingRemountLeavesTheStickAndShowsTheBox_data();
    void failingRemountLeavesTheStickAndShowsTheBox();
    void remountOutlivingItsKillShowsTheBoxAndTheNextKeyActs();
    void renameSaysWhyItWasRefusedOrLeftTheStickWritable_data();
    void renameSaysWhyItWasRefusedOrLeftTheStickWritable();
    void aNewStickFocusesTheList();
    void saveFileRefusesPathsOffAStick();

private:
    // Makes the entry current as the operator's Up and Down would.
    void select(const QString &boardPath);
    FuncFile *keys() const { return m_page->funcFile(); }
    QTreeView *list() const { return m_page->findChild<QTreeView *>("file"); }

    std::unique_ptr<StickFixture> m_sticks;
    std::unique_ptr<DataLogger> m_logger;
    std::unique_ptr<PictUSBFile> m_page;
};

void tst_PictUSBFile::initTestCase()
{
    const QString look = PanelTestLook::apply();
    if (!look.isEmpty())
        QSKIP(qPrintable(look));
}

void tst_PictUSBFile::init()
{
    m_sticks = std::make_unique<StickFixture>();
    QVERIFY2(m_sticks->isValid(), qPrintable(m_sticks->error()));
    QVERIFY(m_sticks->makeStick("sda1"));
    QVERIFY(QDir().mkpath(StickFixture::path("/run/media/sda1/logs")));
    QVERIFY(m_sticks->write("/run/media/sda1/old.csv", "x\n"));
    QVERIFY(m_sticks->write("/etc/instr/panels/01.info", "{}"));
    m_logger = std::make_unique<DataLogger>();
    for (int k = 0; k < 5; ++k)
        m_logger->append(record(k));
    m_page = std::make_unique<PictUSBFile>(nullptr, m_logger.get(), nullptr);
    m_page->resize(320, 203);
}

void tst_PictUSBFile::cleanup()
{
    m_page.reset();
    m_logger.reset();
    m_sticks.reset();
}

void tst_PictUSBFile::select(const QString &boardPath)
{
    const QModelIndex index = m_page->fileModel()->index(StickFixture::path(boardPath));
    QVERIFY(index.isValid());
    list()->setCurrentIndex(index);
}

void tst_PictUSBFile::generateSaveName_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("proposed");

    QTest::newRow("empty folder") << QStringList {} << "Untitled1.csv";
    QTest::newRow("next number") << QStringList { "Untitled1.csv", "Untitled2.csv" }
                                 << "Untitled3.csv";
    QTest::newRow("lowest gap") << QStringList { "Untitled1.csv", "Untitled3.csv" }
                                << "Untitled2.csv";
    QTest::newRow("other names do not count")
        << QStringList { "untitled1.csv", "Untitled1.info", "Untitled01.csv" } << "Untitled1.csv";
    QTest::newRow("a folder of that name counts")
        << QStringList { "Untitled1.csv/" } << "Untitled2.csv";
}

void tst_PictUSBFile::generateSaveName()
{
    QFETCH(QStringList, present);
    QFETCH(QString, proposed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : present) {
        if (name.endsWith('/')) {
            QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
        } else {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    QCOMPARE(PictUSBFile::generateSaveName(dir.path()), dir.path() + '/' + proposed);
}

void tst_PictUSBFile::noNameWhenAllAreTaken()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int n = 1; n <= 999; ++n) {
        QFile file(dir.filePath(QString("Untitled%1.csv").arg(n)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(PictUSBFile::generateSaveName(dir.path()), QString());
}

void tst_PictUSBFile::keyStates_data()
{
    QTest::addColumn<QString>("boardPath"); // empty: the state at start
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<bool>("rename");
    // The media root lives in RAM and the mount points and the setups link cannot be renamed.
    QTest::newRow("media root at start") << QString() << false << false;
    QTest::newRow("setups") << "/run/media/setups" << false << false;
    QTest::newRow("setup file") << "/run/media/setups/01.info" << false << true;
    QTest::newRow("stick") << "/run/media/sda1" << true << false;
    QTest::newRow("folder on a stick") << "/run/media/sda1/logs" << true << true;
    QTest::newRow("csv on a stick") << "/run/media/sda1/old.csv" << true << true;
}

void tst_PictUSBFile::keyStates()
{
    QFETCH(QString, boardPath);
    QFETCH(bool, saveAs);
    QFETCH(bool, rename);
    m_page->show();
    if (!boardPath.isEmpty())
        select(boardPath);
    QCOMPARE(keys()->m_saveAsButton->isEnabled(), saveAs);
    QCOMPARE(keys()->m_renameButton->isEnabled(), rename);
    QVERIFY(!keys()->m_recallButton->isEnabled());
    QVERIFY(!keys()->m_saveButton->isEnabled());
    QVERIFY(!keys()->m_propertyButton->isEnabled());
}

void tst_PictUSBFile::saveAsWritesTheRecordsAndOpensTheName()
{
    QVERIFY(m_sticks->write("/run/media/sda1/Untitled1.csv", "keep\n"));
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    select("/run/media/sda1/old.csv");
    QSignalSpy written(m_page->fileModel(), &FileSystemEditModel::mediumWritten);
    keys()->m_saveAsButton->click();
    QVERIFY(written.wait(WaitMs));

    const QString created = StickFixture::path("/run/media/sda1/Untitled2.csv");
    const QStringList lines =
        QString::fromLatin1(StickFixture::read("/run/media/sda1/Untitled2.csv"))
            .split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.first(),
        QString("ETime[s], Current[A], Voltage[V], Power[W], Capacity[Ah], Energy[Wh]"));
    QVERIFY2(lines.at(2).startsWith("0.100000, 1.500000, 11.000000"), qPrintable(lines.at(2)));
    QCOMPARE(StickFixture::read("/run/media/sda1/Untitled1.csv"), QByteArray("keep\n"));
    // Written while the stick was writable: absent at the remount, present at the unmount.
    QCOMPARE(StickFixture::journal(),
        QStringList({ "/bin/mount -o remount,rw /run/media/sda1",
            "  ls /run/media/sda1: Untitled1.csv logs old.csv",
            "/bin/umount /run/media/sda1",
            "  ls /run/media/sda1: Untitled1.csv Untitled2.csv logs old.csv",
            "/bin/mount -r -t auto /dev/sda1 /run/media/sda1" }));

    QCOMPARE(m_page->fileModel()->filePath(list()->currentIndex()), created);
    auto *editor = list()->findChild<zoUpDownLineEdit *>();
    QVERIFY(editor);
    QTRY_VERIFY_WITH_TIMEOUT(editor->hasFocus(), WaitMs);
    QCOMPARE(editor->text(), QString("Untitled2.csv"));
    editor->selectAll();
    QTest::keyClicks(editor, "run:1.csv");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, WaitMs);
    QVERIFY(QFileInfo::exists(StickFixture::path("/run/media/sda1/run1.csv")));
    QVERIFY(!QFileInfo::exists(created));
}

// A stick the page has not opened yet, with more files than the list shows: the model lists
// its rows in a thread of its own once asked. The new file's row, last by name, is in view
// with its name editor once they have all come; an encoder step there steps the name before
// the suffix, and Return keeps the file in the list.
void tst_PictUSBFile::firstSaveAsIntoAFolderOpensTheNameInView()
{
    QVERIFY(m_sticks->makeStick("sdb1"));
    for (int n = 1; n <= 15; ++n)
        QVERIFY(
            m_sticks->write(QStringLiteral("/run/media/sdb1/run%1.csv").arg(n, 2, 10, QChar('0'))));
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    FileSystemEditModel *model = m_page->fileModel();
    const QModelIndex stick = model->index(StickFixture::path("/run/media/sdb1"));
    QTRY_VERIFY_WITH_TIMEOUT(list()->visualRect(stick).isValid(), WaitMs);
    select("/run/media/sdb1");
    QVERIFY(model->canFetchMore(stick)); // not listed yet
    QSignalSpy written(model, &FileSystemEditModel::mediumWritten);
    keys()->m_saveAsButton->click();
    QVERIFY(written.wait(WaitMs));

    // Every row has come and stands in its place by name, the new one last.
    const QString created = StickFixture::path("/run/media/sdb1/Untitled1.csv");
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount(stick) == 16 && model->index(created).row() == 15
            && list()->findChild<zoUpDownLineEdit *>(),
        WaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(model->filePath(list()->currentIndex()), created);
    auto *editor = list()->findChild<zoUpDownLineEdit *>();
    QVERIFY(editor->isVisible());
    const QRect shown = list()->viewport()->rect();
    const QRect row = list()->visualRect(list()->currentIndex());
    QVERIFY2(row.top() >= 0 && row.bottom() < shown.height(),
        qPrintable(QStringLiteral("row at %1, view %2 high").arg(row.top()).arg(shown.height())));
    QCOMPARE(editor->geometry().center().y(), row.center().y());

    QTRY_VERIFY_WITH_TIMEOUT(editor->hasFocus(), WaitMs);
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, WaitMs);
    const QStringList files = QDir(StickFixture::path("/run/media/sdb1")).entryList(QDir::Files);
    QCOMPARE(files.size(), 16);
    QVERIFY(!files.contains("Untitled1.csv"));
    for (const QString &name : files)
        QVERIFY2(name.endsWith(".csv") && name.size() > 4, qPrintable(name));
}

// Down pressed while a Save As waits for the stick (its remount held) moves the current row as
// ever: the save's end leaves it there and opens no name editor, which would take the next
// keys.
void tst_PictUSBFile::keyDuringASaveAsKeepsItsMeaning()
{
    QVERIFY(StickFixture::wrapMount(
        "case \" $* \" in *\" remount,rw \"*)\n"
        "    : > \"$BOARD_ROOT/run/standin/held\"\n"
        "    while [ -e \"$BOARD_ROOT/run/standin/hold\" ]; do sleep 0.05; done ;;\n"
        "esac\n"));
    QVERIFY(StickFixture::write("/run/standin/hold"));
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    FileSystemEditModel *model = m_page->fileModel();
    const QModelIndex stick = model->index(StickFixture::path("/run/media/sda1"));
    list()->expand(stick);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(stick), 2, WaitMs); // logs, old.csv
    select("/run/media/sda1/old.csv");
    QSignalSpy written(model, &FileSystemEditModel::mediumWritten);
    keys()->m_saveAsButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(StickFixture::path("/run/standin/held")), WaitMs);
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Down);
    const QString moved = StickFixture::path("/run/media/setups");
    QCOMPARE(model->filePath(list()->currentIndex()), moved);
    QVERIFY(QFile::remove(StickFixture::path("/run/standin/hold")));
    // The stick is listed: the save's end is done once the write's end has come.
    QVERIFY(written.wait(WaitMs));
    QVERIFY(passPostedEvents(m_page.get()));
    QVERIFY(QFileInfo::exists(StickFixture::path("/run/media/sda1/Untitled1.csv")));
    QCOMPARE(model->filePath(list()->currentIndex()), moved);
    QVERIFY(!list()->findChild<zoUpDownLineEdit *>());
}

void tst_PictUSBFile::acquisitionBlocksSaveAsWhileHidden()
{
    select("/run/media/sda1/logs");
    QVERIFY(keys()->m_saveAsButton->isEnabled());
    keys()->SetSaveBtn(true);
    QVERIFY(!keys()->m_saveAsButton->isEnabled());
    select("/run/media/sda1/old.csv");
    m_page->show();
    QVERIFY(!keys()->m_saveAsButton->isEnabled());
    keys()->SetSaveBtn(false);
    QVERIFY(keys()->m_saveAsButton->isEnabled());
}

void tst_PictUSBFile::f2OnTheListIsIgnored()
{
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    select("/run/media/sda1/old.csv");
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_F2);
    QCoreApplication::processEvents();
    QVERIFY(!list()->findChild<zoUpDownLineEdit *>());
    QCOMPARE(StickFixture::read("/run/media/sda1/old.csv"), QByteArray("x\n"));
    QCOMPARE(StickFixture::journal(), QStringList());
}

void tst_PictUSBFile::failingRemountLeavesTheStickAndShowsTheBox_data()
{
    QTest::addColumn<bool>("rename"); // otherwise Save As
    QTest::newRow("save as") << false;
    QTest::newRow("rename") << true;
}

void tst_PictUSBFile::failingRemountLeavesTheStickAndShowsTheBox()
{
    QFETCH(bool, rename);
    QVERIFY(m_sticks->failRemounts());
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    select(rename ? "/run/media/sda1/old.csv" : "/run/media/sda1");
    QSignalSpy written(m_page->fileModel(), &FileSystemEditModel::mediumWritten);
    if (rename) {
        keys()->m_renameButton->click();
        auto *editor = list()->findChild<zoUpDownLineEdit *>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "new.csv");
        QTest::keyClick(editor, Qt::Key_Return);
    } else {
        keys()->m_saveAsButton->click();
    }
    QVERIFY(written.wait(WaitMs));
    QCOMPARE(QDir(StickFixture::path("/run/media/sda1")).entryList(QDir::Files),
        QStringList({ "old.csv" }));
    QCOMPARE(StickFixture::journal().filter("/bin/"),
        QStringList({ "/bin/mount -o remount,rw /run/media/sda1" }));
    auto *box = m_page->findChild<zoMessageBox *>();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->findChild<QLabel *>()->text(), QString("System error"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->findChild<zoMessageBox *>(), WaitMs);
}

// A stick stuck in the kernel: the remount hangs and outlives its kill (held here). The write
// ends all the same, with the box, once the bound after the kill has passed, and the page's
// next key acts.
void tst_PictUSBFile::remountOutlivingItsKillShowsTheBoxAndTheNextKeyActs()
{
    QVERIFY(StickFixture::wrapMount("[ -e \"$BOARD_ROOT/run/standin/stuck\" ] && exec sleep 60\n"));
    QVERIFY(StickFixture::write("/run/standin/stuck"));
    HeldKills kills;
    constexpr int TimeoutMs = 300;
    m_page->fileModel()->setMountTimeout(TimeoutMs);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    select("/run/media/sda1/old.csv");
    QSignalSpy written(m_page->fileModel(), &FileSystemEditModel::mediumWritten);
    keys()->m_saveAsButton->click();
    QVERIFY(written.wait(TimeoutMs + platform::ChildProcess::KillWaitMs + WaitMs));
    QCOMPARE(written.first().first().toInt(), int(FileSystemEditModel::MediaError));
    QCOMPARE(kills.processes().size(), 1);
    QVERIFY(kills.processes().first());
    QCOMPARE(kills.processes().first()->state(), QProcess::Running);
    auto *box = m_page->findChild<zoMessageBox *>();
    QVERIFY(box);
    QCOMPARE(box->findChild<QLabel *>()->text(), QString("System error"));
    QVERIFY(kills.release(WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->findChild<zoMessageBox *>(), WaitMs);

    // The stick is back: the next Save As writes inside the remount pair.
    QVERIFY(QFile::remove(StickFixture::path("/run/standin/stuck")));
    m_page->fileModel()->setMountTimeout(platform::ChildProcess::DefaultTimeoutMs);
    keys()->m_saveAsButton->click();
    QVERIFY(written.wait(WaitMs));
    QCOMPARE(written.last().first().toInt(), 0);
    QCOMPARE(StickFixture::read("/run/media/sda1/Untitled1.csv").split('\n').size(), 7);
    QCOMPARE(StickFixture::journal().filter("/bin/"),
        QStringList({ "/bin/mount -o remount,rw /run/media/sda1",
            "/bin/umount /run/media/sda1",
            "/bin/mount -r -t auto /dev/sda1 /run/media/sda1" }));
}

void tst_PictUSBFile::renameSaysWhyItWasRefusedOrLeftTheStickWritable_data()
{
    QTest::addColumn<QString>("name"); // typed over old.csv's name
    QTest::addColumn<bool>("unmountFails");
    QTest::addColumn<QString>("said"); // a part of the box's text; empty: no box
    QTest::addColumn<QStringList>("files"); // the stick's files afterwards
    QTest::newRow("name taken") << "other.csv" << false << "already taken"
                                << QStringList({ "old.csv", "other.csv" });
    QTest::newRow("name not allowed")
        << ".." << false << "not allowed" << QStringList({ "old.csv", "other.csv" });
    QTest::newRow("stick left writable")
        << "new.csv" << true << "stays writable" << QStringList({ "new.csv", "other.csv" });
    // As an editor closes that no key changed (the operator leaving the page, say).
    QTest::newRow("old name") << "old.csv" << false << ""
                              << QStringList({ "old.csv", "other.csv" });
}

// A rename refused before it starts, and one that renames but cannot make the stick read-only
// again, each say so in the self-closing box; a refused one keeps the old name and runs no
// mount program. The old name typed again asks for nothing, and says nothing.
void tst_PictUSBFile::renameSaysWhyItWasRefusedOrLeftTheStickWritable()
{
    QFETCH(QString, name);
    QFETCH(bool, unmountFails);
    QFETCH(QString, said);
    QFETCH(QStringList, files);
    QVERIFY(m_sticks->write("/run/media/sda1/other.csv", "o\n"));
    if (unmountFails) {
        const QString umount = StickFixture::path("/bin/umount");
        QVERIFY(QFile::rename(umount, umount + ".real"));
        QVERIFY(StickFixture::write("/bin/umount",
            "#!/bin/sh\n\"$0.real\" \"$@\"\necho \"umount: target is busy.\" >&2\nexit 32\n"));
        QVERIFY(
            QFile::setPermissions(umount, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_page->fileModel()->index(StickFixture::path("/run/media/sda1/other.csv")).isValid(),
        WaitMs);
    select("/run/media/sda1/old.csv");
    keys()->m_renameButton->click();
    auto *editor = list()->findChild<zoUpDownLineEdit *>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, name);
    QTest::keyClick(editor, Qt::Key_Return);
    if (said.isEmpty()) {
        // The editor's commit is posted: once it has run, a refusal's box would show.
        QVERIFY(passPostedEvents(m_page.get()));
        QVERIFY(!m_page->findChild<zoMessageBox *>());
    } else {
        // The box shows once the rename has ended.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->findChild<zoMessageBox *>(), WaitMs);
        const QString text = m_page->findChild<zoMessageBox *>()->findChild<QLabel *>()->text();
        QVERIFY2(text.contains(said), qPrintable(text));
    }
    QCOMPARE(QDir(StickFixture::path("/run/media/sda1")).entryList(QDir::Files), files);
    QCOMPARE(StickFixture::read("/run/media/sda1/other.csv"), QByteArray("o\n"));
    QCOMPARE(StickFixture::journal().filter("/bin/").size(), unmountFails ? 3 : 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->findChild<zoMessageBox *>(), WaitMs);
}

void tst_PictUSBFile::saveFileRefusesPathsOffAStick()
{
    // The result saveFile() reports (at once, or once the write has ended).
    const auto saved = [this](const QString &boardPath) {
        short result = 1;
        bool reported = false;
        m_page->saveFile(
            boardPath.isEmpty() ? QString() : StickFixture::path(boardPath), [&](short error) {
                result = error;
                reported = true;
            });
        return QTest::qWaitFor(
                   [&reported] {
                       return reported;
                   },
                   WaitMs)
            ? result
            : short(1);
    };
    const short error = FileSystemEditModel::MediaError;
    QCOMPARE(saved(QString()), error);
    QCOMPARE(saved("/run/media/Untitled1.csv"), error);
    QCOMPARE(saved("/run/media/setups/Untitled1.csv"), error);
    QCOMPARE(saved("/run/media/sdb1/Untitled1.csv"), error);
    QVERIFY(!QFileInfo::exists(StickFixture::path("/run/media/Untitled1.csv")));
    QVERIFY(!QFileInfo::exists(StickFixture::path("/etc/instr/panels/Untitled1.csv")));

    // A stick that vanished between the remount and the write.
    m_logger = std::make_unique<DataLogger>();
    m_page = std::make_unique<PictUSBFile>(nullptr, m_logger.get(), nullptr);
    QCOMPARE(saved("/run/media/sda1/no/such/folder.csv"), error);
    QCOMPARE(StickFixture::journal().filter("/bin/").size(), 3);
    // An empty logger still gives the header line.
    QCOMPARE(saved("/run/media/sda1/empty.csv"), short(0));
    QCOMPARE(StickFixture::read("/run/media/sda1/empty.csv"),
        QByteArray("ETime[s], Current[A], Voltage[V], Power[W], Capacity[Ah], Energy[Wh]\n"));
}

void tst_PictUSBFile::aNewStickFocusesTheList()
{
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    m_page->activateWindow();
    keys()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(!list()->hasFocus(), WaitMs);
    QVERIFY(m_sticks->makeStick("sdb1"));
    QTRY_VERIFY_WITH_TIMEOUT(list()->hasFocus(), WaitMs);
}

QTEST_MAIN(tst_PictUSBFile)
#include "tst_PictUSBFile.moc"
