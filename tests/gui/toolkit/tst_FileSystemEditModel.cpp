/*
 * Tests the model that lets pages rename and write files under a simulated board root built by
 * StickFixture. It checks which paths count as USB storage, and that a rename on a stick runs a
 * writable remount, an unmount and a read-only mount, each recorded in the fixture's journal. A
 * rename in the setup store runs no mount program, and refused names leave every file as it was.
 * Writes go through writeOnMedium, whose write callback reports through a WriteEnd and whose done
 * callback gets an error and a way-back code; writes on one stick queue across all models. init
 * builds a fresh fixture and a "csv" model before each test, and cleanup drops both after it.
 */
#include "gui/toolkit/FileSystemDelegate.h"
#include "gui/toolkit/FileSystemEditModel.h"
#include "gui/toolkit/zoUpDownLineEdit.h"
#include "tests/gui/toolkit/StickFixture.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QtTest>

#include <memory>

// The storage model under a board root: the USB rule, renames on a stick inside the remount
// pair, renames in the setup store, the refusals and the name editor.
class tst_FileSystemEditModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init before and cleanup after every test function, so each test starts from the
    // same stick sda1 with two csv files and one panel file.
    void init();
    void cleanup();
    void usbStorage_data();
    void usbStorage();
    void renameOnAStickRunsTheRemountPair();
    void renameInTheSetupStoreRunsNothing();
    void refusedRenames_data();
    void refusedRenames();
    void failedRemountLeavesTheStick();
    void writesTakeTurns();
    void oneStickTakesOneWriteWhateverModelAsks();
    void flagsAndFilter();
    void editorTakesTheNameAndRefusesSeparators();

private:
    // Maps a board path into the fixture's temporary root before asking the model; the result is
    // invalid when the model does not know the path.
    QModelIndex indexOf(const QString &boardPath) const
    {
        return m_model->index(StickFixture::path(boardPath));
    }

    std::unique_ptr<StickFixture> m_sticks;
    std::unique_ptr<FileSystemEditModel> m_model;
};

void tst_FileSystemEditModel::init()
{
    m_sticks = std::make_unique<StickFixture>();
    QVERIFY2(m_sticks->isValid(), qPrintable(m_sticks->error()));
    QVERIFY(m_sticks->makeStick("sda1"));
    QVERIFY(m_sticks->write("/run/media/sda1/Untitled1.csv", "a\n"));
    QVERIFY(m_sticks->write("/run/media/sda1/data.csv", "b\n"));
    QVERIFY(m_sticks->write("/etc/instr/panels/03.info", "{}"));
    // The model filters on "csv", the extension its page shows.
    m_model = std::make_unique<FileSystemEditModel>(nullptr, "csv");
}

void tst_FileSystemEditModel::cleanup()
{
    // The model goes first, so it never outlives the tree under the fixture it was built over.
    m_model.reset();
    m_sticks.reset();
}

// Only an existing stick's mount point and the files under it count as USB storage; the media
// root, the setups link, a stick never made and the internal store do not.
void tst_FileSystemEditModel::usbStorage_data()
{
    QTest::addColumn<QString>("boardPath");
    QTest::addColumn<bool>("usb");
    QTest::newRow("setup store") << "/run/media/setups/01.info" << false;
    QTest::newRow("mount point") << "/run/media/sda1" << true;
    QTest::newRow("file on a stick") << "/run/media/sda1/data.csv" << true;
    QTest::newRow("media root") << "/run/media" << false;
    QTest::newRow("no such stick") << "/run/media/sdb1/x.csv" << false;
    QTest::newRow("internal store") << "/etc/instr/panels/01.info" << false;
    // Starts with the media prefix but steps out of it, so it must not pass as a stick path.
    QTest::newRow("parent step") << "/run/media/../x.csv" << false;
}

void tst_FileSystemEditModel::usbStorage()
{
    QFETCH(QString, boardPath);
    QFETCH(bool, usb);
    QCOMPARE(m_model->validateUSBStorage(StickFixture::path(boardPath)), usb);
}

void tst_FileSystemEditModel::renameOnAStickRunsTheRemountPair()
{
    const QModelIndex index = indexOf("/run/media/sda1/Untitled1.csv");
    QVERIFY(index.isValid());
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy written(m_model.get(), &FileSystemEditModel::mediumWritten);
    // setData returns as soon as the rename is accepted; the remount pair finishes later, so the
    // test waits for mediumWritten.
    QVERIFY(m_model->setData(index, "run1.csv"));
    QVERIFY(written.wait(30000));
    QCOMPARE(written.first().first().toInt(), 0);
    // Five lines: the writable remount and a listing still showing the old name, then the unmount
    // with a listing already showing run1.csv, then the read-only mount.
    QCOMPARE(StickFixture::journal(),
        QStringList({ "/bin/mount -o remount,rw /run/media/sda1",
            "  ls /run/media/sda1: Untitled1.csv data.csv",
            "/bin/umount /run/media/sda1",
            "  ls /run/media/sda1: data.csv run1.csv",
            "/bin/mount -r -t auto /dev/sda1 /run/media/sda1" }));
    QCOMPARE(StickFixture::read("/run/media/sda1/run1.csv"), QByteArray("a\n"));
    // A single dataChanged, pointing at the renamed file rather than the old name.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_model->filePath(changed.at(0).at(0).toModelIndex()),
        StickFixture::path("/run/media/sda1/run1.csv"));
}

void tst_FileSystemEditModel::renameInTheSetupStoreRunsNothing()
{
    // The setup store is reached through the setups link, so the rename lands on the panel file in
    // the internal store.
    const QModelIndex index = indexOf("/run/media/setups/03.info");
    QVERIFY(index.isValid());
    QVERIFY(m_model->setData(index, "04.info"));
    // Not on a stick, so no mount program runs and the rename is complete when setData returns.
    QCOMPARE(StickFixture::journal(), QStringList());
    QVERIFY(!QFileInfo::exists(StickFixture::path("/etc/instr/panels/03.info")));
    QCOMPARE(StickFixture::read("/etc/instr/panels/04.info"), QByteArray("{}"));
}

// The media root, the setups link and a mount point cannot be renamed; for a file, any name with a
// separator or newline, "..", an empty name or a name already taken is refused.
void tst_FileSystemEditModel::refusedRenames_data()
{
    QTest::addColumn<QString>("boardPath");
    QTest::addColumn<QString>("name");
    QTest::newRow("media root") << "/run/media"
                                << "other";
    QTest::newRow("setups link") << "/run/media/setups"
                                 << "other";
    QTest::newRow("mount point") << "/run/media/sda1"
                                 << "sdz1";
    QTest::newRow("slash") << "/run/media/sda1/data.csv"
                           << "../../x.csv";
    QTest::newRow("colon") << "/run/media/sda1/data.csv"
                           << "a:b.csv";
    QTest::newRow("newline") << "/run/media/sda1/data.csv"
                             << "a\nb.csv";
    QTest::newRow("dot dot") << "/run/media/sda1/data.csv"
                             << "..";
    QTest::newRow("empty") << "/run/media/sda1/data.csv"
                           << "";
    QTest::newRow("existing name") << "/run/media/sda1/data.csv"
                                   << "Untitled1.csv";
}

void tst_FileSystemEditModel::refusedRenames()
{
    QFETCH(QString, boardPath);
    QFETCH(QString, name);
    const QModelIndex index = indexOf(boardPath);
    QVERIFY(index.isValid());
    // Each refusal leaves every file in place with its contents.
    QVERIFY(!m_model->setData(index, name));
    QVERIFY(QFileInfo::exists(StickFixture::path(boardPath)));
    QCOMPARE(StickFixture::read("/run/media/sda1/Untitled1.csv"), QByteArray("a\n"));
    QCOMPARE(StickFixture::read("/run/media/sda1/data.csv"), QByteArray("b\n"));
    // Only the name column is editable, so the same row's second column is refused for any name.
    QVERIFY(!m_model->setData(m_model->index(index.row(), 1, index.parent()), "x.csv"));
}

void tst_FileSystemEditModel::failedRemountLeavesTheStick()
{
    // Every remount now fails, so the stick never becomes writable.
    QVERIFY(m_sticks->failRemounts());
    QSignalSpy written(m_model.get(), &FileSystemEditModel::mediumWritten);
    QVERIFY(m_model->setData(indexOf("/run/media/sda1/data.csv"), "run2.csv"));
    QVERIFY(written.wait(30000));
    QCOMPARE(written.first().first().toInt(), int(FileSystemEditModel::MediaError));
    QVERIFY(QFileInfo::exists(StickFixture::path("/run/media/sda1/data.csv")));
    QVERIFY(!QFileInfo::exists(StickFixture::path("/run/media/sda1/run2.csv")));
    // No way back is needed: the stick never became writable.
    QCOMPARE(StickFixture::journal().filter("/bin/").size(), 1);
    short error = 1;
    // The callback runs later, so the check below polls until it reports MediaError.
    m_model->remountWritableIfNeeded(
        StickFixture::path("/run/media/sda1/data.csv"), [&error](short result) {
            error = result;
        });
    QTRY_COMPARE_WITH_TIMEOUT(error, FileSystemEditModel::MediaError, 30000);
}

// Writes asked for back to back, none waited for, run one after the other: the second remount
// pair starts once the first has ended, and work asked for between them runs between them. A
// write on a stick ends from the event loop, the mount programs not waited for.
void tst_FileSystemEditModel::writesTakeTurns()
{
    QSignalSpy written(m_model.get(), &FileSystemEditModel::mediumWritten);
    QStringList steps;
    // Records how many journal lines exist when the write runs, then ends the write with 0 on
    // success or 1 on failure.
    const auto write = [&steps](const QString &name) {
        return [&steps, name](const FileSystemEditModel::WriteEnd &ended) {
            steps << name + " at " + QString::number(StickFixture::journal().size());
            ended(StickFixture::write("/run/media/sda1/" + name, "x") ? 0 : 1);
        };
    };
    const auto done = [&steps](short error, short wayBack) {
        steps << QStringLiteral("done %1 %2").arg(error).arg(wayBack);
    };
    const QString stick = StickFixture::path("/run/media/sda1");
    m_model->writeOnMedium(stick, write("a.csv"), done);
    // A write on a stick ends from the event loop, so nothing has been signalled on return.
    QCOMPARE(written.count(), 0);
    // Queued between the two writes, it runs after the first write's five lines and before the
    // second remount.
    m_model->afterWrites([&steps] {
        steps << "work at " + QString::number(StickFixture::journal().size());
    });
    m_model->writeOnMedium(stick, write("b.csv"), done);
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, 30000);
    // Five journal lines a write: the remount with its listing, the unmount with its listing,
    // the read-only mount.
    QCOMPARE(
        steps, QStringList({ "a.csv at 2", "done 0 0", "work at 5", "b.csv at 7", "done 0 0" }));
    // Two writes of five lines each.
    QCOMPARE(StickFixture::journal().size(), 10);

    // Off a stick, with nothing waiting, the write is done on return.
    steps.clear();
    m_model->writeOnMedium(StickFixture::path("/run/media/setups/03.info"), write("x"), done);
    // The write step and the done step, both run before writeOnMedium returned.
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps.last(), QString("done 0 0"));
}

// The pages' models share the sticks: a second model's write on a stick waits until the first
// model's has ended, its way back included, while a write on another stick goes on. A model
// that goes frees the stick for the others.
void tst_FileSystemEditModel::oneStickTakesOneWriteWhateverModelAsks()
{
    QVERIFY(m_sticks->makeStick("sdb1"));
    FileSystemEditModel setups(nullptr, "info");
    FileSystemEditModel programs(nullptr, "prog");
    const QString sda1 = StickFixture::path("/run/media/sda1");
    QStringList ended;
    const auto done = [&ended](const QString &name) {
        return [&ended, name](short error, short wayBack) {
            ended << QStringLiteral("%1 %2 %3").arg(name).arg(error).arg(wayBack);
        };
    };
    const auto write = [](const QString &boardPath) {
        return [boardPath](const FileSystemEditModel::WriteEnd &end) {
            end(StickFixture::write(boardPath, "x") ? 0 : 1);
        };
    };
    // A write that holds its stick until the test ends it.
    FileSystemEditModel::WriteEnd held;
    const auto hold = [&held](const FileSystemEditModel::WriteEnd &end) {
        held = end;
    };
    m_model->writeOnMedium(sda1, hold, done("csv"));
    // The first model now holds sda1 until held is called.
    QTRY_VERIFY_WITH_TIMEOUT(bool(held), 30000);
    // Same stick, other model: this write must wait for the held one.
    setups.writeOnMedium(sda1, write("/run/media/sda1/a.info"), done("info"));
    programs.writeOnMedium(
        StickFixture::path("/run/media/sdb1"), write("/run/media/sdb1/a.prog"), done("prog"));
    // Another stick is free, so only the sdb1 write has ended while sda1 is held.
    QTRY_COMPARE_WITH_TIMEOUT(ended, QStringList({ "prog 0 0" }), 30000);
    // Ending the held write lets its way back run, then the queued info write.
    held(StickFixture::write("/run/media/sda1/a.csv", "x") ? 0 : 1);
    QTRY_COMPARE_WITH_TIMEOUT(ended, QStringList({ "prog 0 0", "csv 0 0", "info 0 0" }), 30000);
    // Two full remount pairs on sda1, one after the other; the second pair's first listing already
    // shows a.csv.
    QCOMPARE(StickFixture::journal().filter("sda1"),
        QStringList({ "/bin/mount -o remount,rw /run/media/sda1",
            "  ls /run/media/sda1: Untitled1.csv data.csv",
            "/bin/umount /run/media/sda1",
            "  ls /run/media/sda1: Untitled1.csv a.csv data.csv",
            "/bin/mount -r -t auto /dev/sda1 /run/media/sda1",
            "/bin/mount -o remount,rw /run/media/sda1",
            "  ls /run/media/sda1: Untitled1.csv a.csv data.csv",
            "/bin/umount /run/media/sda1",
            "  ls /run/media/sda1: Untitled1.csv a.csv a.info data.csv",
            "/bin/mount -r -t auto /dev/sda1 /run/media/sda1" }));

    // A model that goes with its write under way.
    ended.clear();
    held = nullptr;
    auto records = std::make_unique<FileSystemEditModel>(nullptr, "csv");
    // A new model takes sda1 and holds it.
    records->writeOnMedium(sda1, hold, done("gone"));
    QTRY_VERIFY_WITH_TIMEOUT(bool(held), 30000);
    setups.writeOnMedium(sda1, write("/run/media/sda1/b.info"), done("info"));
    // Destroying the holding model frees the stick; its done callback is never reported, only the
    // waiting info write ends.
    records.reset();
    QTRY_COMPARE_WITH_TIMEOUT(ended, QStringList({ "info 0 0" }), 30000);
}

void tst_FileSystemEditModel::flagsAndFilter()
{
    // a.prog matches the "prog" filter; the csv files do not.
    QVERIFY(m_sticks->write("/run/media/sda1/a.prog"));
    QVERIFY(QDir().mkpath(StickFixture::path("/run/media/sda1/folder.x")));
    FileSystemEditModel programs(nullptr, "prog");
    const QModelIndex stick = programs.index(StickFixture::path("/run/media/sda1"));
    QSignalSpy loaded(&programs, &QFileSystemModel::directoryLoaded);
    programs.fetchMore(stick);
    // Directories are listed whatever their name, so the folder shows beside a.prog: two rows.
    QTRY_COMPARE_WITH_TIMEOUT(programs.rowCount(stick), 2, 30000);
    QStringList shown;
    for (int row = 0; row < programs.rowCount(stick); ++row)
        shown << programs.index(row, 0, stick).data().toString();
    shown.sort();
    QCOMPARE(shown, QStringList({ "a.prog", "folder.x" }));

    const QModelIndex file = programs.index(StickFixture::path("/run/media/sda1/a.prog"));
    QVERIFY(programs.flags(file) & Qt::ItemIsEditable);
    QVERIFY(programs.flags(file) & Qt::ItemIsSelectable);
    // Names may be edited and selected, but nothing is dragged or dropped.
    QVERIFY(!(programs.flags(file) & (Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled)));
    QVERIFY(!(programs.flags(programs.index(file.row(), 1, stick)) & Qt::ItemIsEditable));
    // The invisible root has no flags at all.
    QCOMPARE(programs.flags(QModelIndex()), Qt::NoItemFlags);
}

void tst_FileSystemEditModel::editorTakesTheNameAndRefusesSeparators()
{
    FileSystemDelegate delegate;
    QWidget parent;
    const QModelIndex index = indexOf("/run/media/sda1/data.csv");
    // The delegate's editor for a name is a zoUpDownLineEdit, filled with the file's name.
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), index));
    auto *edit = qobject_cast<zoUpDownLineEdit *>(editor.get());
    QVERIFY(edit);
    delegate.setEditorData(edit, index);
    QCOMPARE(edit->text(), QString("data.csv"));

    edit->clear();
    QTest::keyClicks(edit, "run/2:b (1)_x.csv");
    // The slash and the colon are dropped as typed; spaces, brackets and underscores are kept.
    QCOMPARE(edit->text(), QString("run2b (1)_x.csv"));
    QSignalSpy written(m_model.get(), &FileSystemEditModel::mediumWritten);
    // Committing the editor renames through the model, which ends with the remount pair, so the
    // test waits for mediumWritten.
    delegate.setModelData(edit, m_model.get(), index);
    QVERIFY(written.wait(30000));
    QVERIFY(QFileInfo::exists(StickFixture::path("/run/media/sda1/run2b (1)_x.csv")));
}

QTEST_MAIN(tst_FileSystemEditModel)
#include "tst_FileSystemEditModel.moc"
