#include "engine/AbcMemory.h"
#include "engine/Basic.h"
#include "engine/ELoad.h"
#include "engine/Source.h"
#include "gui/system/PictFile.h"
#include "gui/system/SetupContents.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/toolkit/FileSystemEditModel.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/JsNode.h"
#include "gui/toolkit/JsonModel.h"
#include "gui/toolkit/zoMessageBox.h"
#include "gui/toolkit/zoUpDownLineEdit.h"
#include "remote/ZOSystErrCue.h"
#include "tests/gui/toolkit/StickFixture.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/PostedMarker.h"
#include "tests/support/PowerBoard.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QThread>
#include <QTreeView>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using vek::ELoad;

namespace {
constexpr int WaitMs = 20000;

const JsNode *find(const JsNode *node, const QString &name)
{
    if (node->name() == name)
        return node;
    for (const JsNode *child : node->children()) {
        if (const JsNode *found = find(child, name))
            return found;
    }
    return nullptr;
}

// Whether the process has ended (gone, or a zombie not yet reaped).
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int state = line.lastIndexOf(')') + 2;
    return state < 2 || state >= line.size() || line.at(state) == 'Z';
}

// Counts the paints of a widget while it lives.
class PaintCounter : public QObject
{
public:
    PaintCounter(QWidget *widget, int *count)
        : m_count(count)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++*m_count;
        return false;
    }

private:
    int *m_count;
};

// Whether the list's current row is a row of path, whole in view and selected; empty when so.
QString currentInView(QTreeView *list, const QString &path)
{
    const auto *model = static_cast<const QFileSystemModel *>(list->model());
    const QModelIndex current = list->currentIndex();
    if (model->filePath(current) != path)
        return QStringLiteral("current: ") + model->filePath(current);
    const QRect row = list->visualRect(current);
    if (!row.isValid() || row.top() < 0 || row.bottom() >= list->viewport()->height())
        return QStringLiteral("row at %1, view %2 high")
            .arg(row.top())
            .arg(list->viewport()->height());
    if (!list->selectionModel()->isSelected(current))
        return QStringLiteral("not selected");
    return QString();
}

// The name editor open in list, shown, on its current row, that row whole in view.
QString editorInView(QTreeView *list)
{
    auto *editor = list->findChild<zoUpDownLineEdit *>();
    if (!editor || !editor->isVisible())
        return QStringLiteral("no name editor shows");
    const QRect row = list->visualRect(list->currentIndex());
    if (!row.isValid() || row.top() < 0 || row.bottom() >= list->viewport()->height())
        return QStringLiteral("row at %1, view %2 high")
            .arg(row.top())
            .arg(list->viewport()->height());
    if (editor->geometry().center().y() != row.center().y())
        return QStringLiteral("editor at %1, row at %2")
            .arg(editor->geometry().center().y())
            .arg(row.center().y());
    return QString();
}

// The names of the folder's rows in the model, sorted; it lists the folder when it has not yet.
QStringList rowNames(FileSystemEditModel *model, const QString &boardFolder)
{
    const QModelIndex folder = model->index(StickFixture::path(boardFolder));
    if (model->canFetchMore(folder))
        model->fetchMore(folder);
    QStringList names;
    for (int row = 0; row < model->rowCount(folder); ++row)
        names << model->index(row, 0, folder).data().toString();
    names.sort();
    return names;
}

// Down, as the panel sends it to the focus widget, acts where the operator looks, with the name
// editor of the new file created open or not: in the editor if it shows in view (it steps the
// name, and Escape then keeps the name), else in the list (the current row moves) with the file
// keeping its name. Empty when so.
QString downActsWhereSeen(QTreeView *list, const QString &created)
{
    const QString name = QFileInfo(created).fileName();
    QPointer<zoUpDownLineEdit> editor = list->findChild<zoUpDownLineEdit *>();
    const bool shows = editor && editorInView(list).isEmpty();
    const QModelIndex before = list->currentIndex();
    QWidget *target = QApplication::focusWidget();
    if (!target)
        return QStringLiteral("no focus widget");
    QTest::keyClick(target, Qt::Key_Down);
    if (shows) {
        if (editor->text() == name)
            return QStringLiteral("the shown editor did not take the key");
        QTest::keyClick(editor, Qt::Key_Escape);
    } else {
        if (editor && editor->isVisible())
            return QStringLiteral("an editor not in view took the key: ") + editor->text();
        if (list->currentIndex() == before)
            return QStringLiteral("the list did not take the key");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!QFileInfo::exists(created))
        return name + QStringLiteral(" was renamed");
    return QString();
}

} // namespace

// The setup-file page on the engine root against the simulated board: key states of each kind
// of entry, the contents tree, Save As on a stick inside the remount pair, Recall, the error
// box, the growing contents view, the name editors of Save As and Rename in view whatever the
// list animates, and renames that keep their entry current.
class tst_PictFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void keyStates_data();
    void keyStates();
    void contentsShowStoredValues();
    void contentsFollowTheModel();
    void saveAsOnAStickWritesTheSetup();
    void recallAppliesTheFile();
    void recallOfACorruptFileShowsTheBox();
    void recallWaitsForAnotherPagesWriteOnTheStick();
    void previewWaitsForAnotherPagesWriteOnTheStick_data();
    void previewWaitsForAnotherPagesWriteOnTheStick();
    void propertyGrowsTheContents();
    void f2IsSaveOrRefused_data();
    void f2IsSaveOrRefused();
    void saveAsEndingInsideAFoldRevealsTheNewFile();
    void renameOfARowInAFoldedStickOpensInOnePress();
    void renameKeepsTheFileCurrent_data();
    void renameKeepsTheFileCurrent();
    void renameOffTheFilterDropsTheRow_data();
    void renameOffTheFilterDropsTheRow();
    void renameInARenamedFolderListsTheFileOnce_data();
    void renameInARenamedFolderListsTheFileOnce();
    void renameThatMovesTheFileKeepsItInView_data();
    void renameThatMovesTheFileKeepsItInView();
    void renameNearItsPlaceKeepsTheRowInView_data();
    void renameNearItsPlaceKeepsTheRowInView();
    void renameAboveAnotherPagesRowKeepsThatRowInView();
    void saveAsEndingInTheFoldOfAFirstUnfoldedStick();
    void saveAsNameEditorTakesKeysOnlyInView_data();
    void saveAsNameEditorTakesKeysOnlyInView();
    void saveAsEndingAfterOtherKeysLeavesThemToTheList_data();
    void saveAsEndingAfterOtherKeysLeavesThemToTheList();

private:
    // Shows the page and waits until it is exposed and active (the keys reach it).
    bool showActive();
    void select(const QString &boardPath);
    // Puts setups bench1.info to bench10.info (their current 0.01 A times n) on the stick, more
    // than the list shows; true once the model has listed the stick.
    bool putBenchSetups();
    // Whether the folder's rows in the model hold one of that name.
    bool hasRow(const QString &boardFolder, const QString &name) const;
    // Rename on the current row, the name typed over with name and Return: how it ended.
    FileSystemEditModel::RenameEnd renameCurrentTo(const QString &name);
    FuncFile *keys() const { return m_page->funcFile(); }
    QTreeView *view(const char *name) const { return m_page->findChild<QTreeView *>(name); }
    QString shown(const QString &key) const;
    // The keys on, as R(ecall) S(ave) A(save as) N (rename) P(roperty).
    QString enabledKeys() const;

    std::unique_ptr<PowerBoard> m_board;
    std::unique_ptr<ELoad> m_root;
    std::unique_ptr<PictFile> m_page;
};

void tst_PictFile::initTestCase()
{
    qRegisterMetaType<FileSystemEditModel::RenameEnd>(); // for the spies
    const QString look = PanelTestLook::apply();
    if (!look.isEmpty())
        QSKIP(qPrintable(look));
    m_board = std::make_unique<PowerBoard>();
    QVERIFY2(m_board->start(), qPrintable(m_board->errorString()));
    m_root = std::make_unique<ELoad>(ELoad::ValueObjectsHook(), 0);
    QVERIFY(passPostedEvents(m_root.get())); // the settings objects' queued start-up
    const QString board = m_board->root();
    QVERIFY(QDir().mkpath(board + "/etc/instr/panels"));
    QVERIFY(QFile::link(board + "/etc/instr/panels", board + "/run/media/setups"));
}

void tst_PictFile::cleanupTestCase()
{
    m_root.reset();
    if (m_board)
        QVERIFY2(m_board->stop(), qPrintable(m_board->errorString()));
}

void tst_PictFile::init()
{
    QDir(StickFixture::path("/run/media/sda1")).removeRecursively();
    QFile::remove(StickFixture::path("/var/log/standin.log"));
    QVERIFY(QDir().mkpath(StickFixture::path("/run/media/sda1/logs")));
    QVERIFY(StickFixture::write("/etc/instr/panels/01.info",
        R"({"func": 0, "curr:rang": 2, "curr": 1.5, "curr:sst": 0.0005, "func:cvop": true,
            "trig:acq:sour": 512, "outp": false})"));
    QVERIFY(StickFixture::write("/etc/instr/panels/05.info", "{"));
    QVERIFY(StickFixture::write("/run/media/sda1/good.info", R"({"curr": 0.25})"));
    QVERIFY(StickFixture::write("/run/media/sda1/bad.info", "{"));
    m_page = std::make_unique<PictFile>(nullptr, m_root.get());
    m_page->resize(320, 240);
}

void tst_PictFile::cleanup()
{
    m_page.reset();
    QVERIFY(StickFixture::unwrapMount());
}

bool tst_PictFile::showActive()
{
    m_page->show();
    if (!QTest::qWaitForWindowExposed(m_page.get()))
        return false;
    m_page->activateWindow();
    return QTest::qWaitForWindowActive(m_page.get());
}

void tst_PictFile::select(const QString &boardPath)
{
    const QModelIndex index = m_page->fileModel()->index(StickFixture::path(boardPath));
    QVERIFY(index.isValid());
    view("file")->setCurrentIndex(index);
}

bool tst_PictFile::putBenchSetups()
{
    for (int n = 1; n <= 10; ++n) {
        if (!StickFixture::write(QStringLiteral("/run/media/sda1/bench%1.info").arg(n),
                QStringLiteral(R"({"curr": %1})").arg(n * 0.01).toUtf8()))
            return false;
    }
    FileSystemEditModel *model = m_page->fileModel();
    const QModelIndex stick = model->index(StickFixture::path("/run/media/sda1"));
    if (model->canFetchMore(stick))
        model->fetchMore(stick);
    return QTest::qWaitFor(
        [&] {
            return model->rowCount(stick) == 13; // logs, bad, good and the ten
        },
        WaitMs);
}

bool tst_PictFile::hasRow(const QString &boardFolder, const QString &name) const
{
    return rowNames(m_page->fileModel(), boardFolder).contains(name);
}

FileSystemEditModel::RenameEnd tst_PictFile::renameCurrentTo(const QString &name)
{
    QSignalSpy ended(m_page->fileModel(), &FileSystemEditModel::renameEnded);
    keys()->m_renameButton->click();
    auto *editor = view("file")->findChild<zoUpDownLineEdit *>();
    if (!editor)
        return FileSystemEditModel::RenameEnd::KeepsItsName;
    editor->selectAll();
    QTest::keyClicks(editor, name);
    QTest::keyClick(editor, Qt::Key_Return);
    if (ended.isEmpty() && !ended.wait(WaitMs))
        return FileSystemEditModel::RenameEnd::NotRenamed;
    return ended.first().first().value<FileSystemEditModel::RenameEnd>();
}

QString tst_PictFile::shown(const QString &key) const
{
    JsonModel *model = m_page->contentsModel();
    QList<QModelIndex> pending { QModelIndex() };
    while (!pending.isEmpty()) {
        const QModelIndex parent = pending.takeFirst();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (static_cast<JsNode *>(index.internalPointer())->key() == key)
                return model->index(row, 1, parent).data().toString();
            pending << index;
        }
    }
    return "<no row>";
}

QString tst_PictFile::enabledKeys() const
{
    QString enabled;
    const QList<QPair<QChar, FuncButton *>> table = { { 'R', keys()->m_recallButton },
        { 'S', keys()->m_saveButton },
        { 'A', keys()->m_saveAsButton },
        { 'N', keys()->m_renameButton },
        { 'P', keys()->m_propertyButton } };
    for (const auto &key : table) {
        if (key.second->isEnabled())
            enabled += key.first;
    }
    return enabled;
}

void tst_PictFile::keyStates_data()
{
    QTest::addColumn<QString>("boardPath"); // empty: the state at start
    QTest::addColumn<QString>("on"); // R(ecall) S(ave) A(save as) N (rename) P(roperty)
    QTest::newRow("01.info at start") << QString() << "RSP";
    QTest::newRow("internal slot that does not parse") << "/run/media/setups/05.info"
                                                       << "S";
    QTest::newRow("setups") << "/run/media/setups"
                            << "";
    QTest::newRow("stick") << "/run/media/sda1"
                           << "A";
    QTest::newRow("folder on a stick") << "/run/media/sda1/logs"
                                       << "AN";
    QTest::newRow("valid file on a stick") << "/run/media/sda1/good.info"
                                           << "RSANP";
    QTest::newRow("bad file on a stick") << "/run/media/sda1/bad.info"
                                         << "RSAN";
}

void tst_PictFile::keyStates()
{
    QFETCH(QString, boardPath);
    QFETCH(QString, on);
    m_page->show();
    if (!boardPath.isEmpty())
        select(boardPath);
    QCOMPARE(enabledKeys(), on);
}

void tst_PictFile::contentsShowStoredValues()
{
    m_page->show();
    QCOMPARE(shown("curr"), QString("1.5"));
    QCOMPARE(shown("curr:sst"), QString("500μs"));
    QCOMPARE(shown("func:cvop"), QString("Limit"));
    QCOMPARE(shown("trig:acq:sour"), QString("1: BUS"));
    QCOMPARE(shown("outp"), QString("Disable"));
    QVERIFY(!shown("date:modify").isEmpty());
    QVERIFY(shown("date:modify") != "Unsaved");

    // A file that does not parse shows its rows without values, its date aside.
    select("/run/media/setups/05.info");
    QCOMPARE(shown("date:modify"), QString("Unsaved"));
    for (const char *key : { "outp", "func", "curr", "curr:sst", "trig:acq:sour" })
        QVERIFY2(shown(key).isEmpty(), key);
    select("/run/media/sda1/bad.info");
    QVERIFY(shown("date:modify") != "Unsaved");
    QVERIFY(shown("outp").isEmpty());
    // Nor does a file larger than any setup, though it would parse: only the bound is read.
    QVERIFY(StickFixture::write(
        "/run/media/sda1/huge.info", R"({"curr": 0.25})" + QByteArray(2 << 20, ' ')));
    select("/run/media/sda1/huge.info");
    QVERIFY(shown("date:modify") != "Unsaved");
    QVERIFY(shown("curr").isEmpty());
}

void tst_PictFile::contentsFollowTheModel()
{
    std::unique_ptr<JsNode> full(buildSetupContents({ true, true, true, true }));
    std::unique_ptr<JsNode> plain(buildSetupContents({ false, false, false, false }));
    QVERIFY(find(full.get(), "Short"));
    QVERIFY(find(full.get(), "Sine"));
    QVERIFY(find(full.get(), "Cutoff"));
    QVERIFY(!find(full.get(), "Load Off Timer[s]"));
    QCOMPARE(find(find(full.get(), "Response"), "ARB")->key(), QString("arb:resp"));
    QVERIFY(!find(find(full.get(), "ARB"), "Slew Rate[A/μs]"));

    QVERIFY(!find(plain.get(), "Short"));
    QVERIFY(!find(plain.get(), "Sine"));
    QVERIFY(!find(plain.get(), "Cutoff"));
    QCOMPARE(find(plain.get(), "Load Off Timer[s]")->key(), QString("outp:dwel"));
    QVERIFY(!find(find(plain.get(), "Response"), "ARB"));
    QVERIFY(find(find(plain.get(), "ARB"), "Slew Rate[A/μs]"));
}

void tst_PictFile::saveAsOnAStickWritesTheSetup()
{
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    select("/run/media/sda1");
    QSignalSpy written(m_page->fileModel(), &FileSystemEditModel::mediumWritten);
    keys()->m_saveAsButton->click();
    QVERIFY(written.wait(WaitMs));
    QFile file(StickFixture::path("/run/media/sda1/Untitled1.info"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    QVERIFY(saved.contains("func"));
    QVERIFY(saved.contains("abc_0"));
    QCOMPARE(StickFixture::journal(),
        QStringList({ "/bin/mount -o remount,rw /run/media/sda1",
            "  ls /run/media/sda1: bad.info good.info logs",
            "/bin/umount /run/media/sda1",
            "  ls /run/media/sda1: Untitled1.info bad.info good.info logs",
            "/bin/mount -r -t auto /dev/sda1 /run/media/sda1" }));
    // The editor opens once the stick's rows, listed on the model's first look, are laid out.
    QTRY_VERIFY_WITH_TIMEOUT(view("file")->findChild<zoUpDownLineEdit *>(), WaitMs);
    auto *editor = view("file")->findChild<zoUpDownLineEdit *>();
    QCOMPARE(editor->text(), QString("Untitled1.info"));
    editor->selectAll();
    QTest::keyClicks(editor, "bench.info");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, WaitMs);
    QVERIFY(QFileInfo::exists(StickFixture::path("/run/media/sda1/bench.info")));

    // The internal store is written without a mount command.
    QFile::remove(StickFixture::path("/var/log/standin.log"));
    select("/run/media/setups/05.info");
    keys()->m_saveButton->click();
    QCOMPARE(StickFixture::journal(), QStringList());
    QVERIFY(QJsonDocument::fromJson(StickFixture::read("/etc/instr/panels/05.info")).isObject());
}

void tst_PictFile::recallAppliesTheFile()
{
    QCOMPARE(m_root->basic()->setRealLevel(vek::SourceMode::CC, 0.5, vek::UpdateIfChanged),
        vek::SCPIERR_T(0));
    m_page->show();
    keys()->m_recallButton->click();
    QCOMPARE(m_root->basic()->getRealLevel(vek::SourceMode::CC), 1.5);
    QVERIFY(!m_page->findChild<zoMessageBox *>());
}

void tst_PictFile::recallOfACorruptFileShowsTheBox()
{
    m_page->show();
    select("/run/media/sda1/bad.info");
    keys()->m_recallButton->click();
    auto *box = m_page->findChild<zoMessageBox *>();
    QVERIFY(box);
    QCOMPARE(box->findChild<QLabel *>()->text(), QString("Corrupt media"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->findChild<zoMessageBox *>(), WaitMs);

    // A stick that cannot be made writable keeps its files and says so.
    QVERIFY(QDir().mkpath(StickFixture::path("/run/standin")));
    QFile marker(StickFixture::path("/run/standin/fail-remount"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    QSignalSpy written(m_page->fileModel(), &FileSystemEditModel::mediumWritten);
    keys()->m_saveButton->click();
    QVERIFY(written.wait(WaitMs));
    QVERIFY(marker.remove());
    QCOMPARE(StickFixture::read("/run/media/sda1/bad.info"), QByteArray("{"));
    box = m_page->findChild<zoMessageBox *>();
    QVERIFY(box);
    QCOMPARE(box->findChild<QLabel *>()->text(), QString("System error"));
}

// Another page's write holds the stick (the record page's model here): a Recall of a file on it
// reads the file only once that write and its way back to read-only have ended, never under
// them.
void tst_PictFile::recallWaitsForAnotherPagesWriteOnTheStick()
{
    QCOMPARE(m_root->basic()->setRealLevel(vek::SourceMode::CC, 0.5, vek::UpdateIfChanged),
        vek::SCPIERR_T(0));
    m_page->show();
    select("/run/media/sda1/good.info");
    QVERIFY(keys()->m_recallButton->isEnabled());
    FileSystemEditModel records(nullptr, "csv");
    FileSystemEditModel::WriteEnd held;
    double levelAtTheWriteEnd = 0;
    records.writeOnMedium(
        StickFixture::path("/run/media/sda1"),
        [&held](const FileSystemEditModel::WriteEnd &end) {
            held = end;
        },
        [this, &levelAtTheWriteEnd](short, short) {
            levelAtTheWriteEnd = m_root->basic()->getRealLevel(vek::SourceMode::CC);
        });
    QTRY_VERIFY_WITH_TIMEOUT(bool(held), WaitMs);

    keys()->m_recallButton->click();
    QVERIFY(passPostedEvents(m_page.get()));
    QCOMPARE(m_root->basic()->getRealLevel(vek::SourceMode::CC), 0.5);
    held(StickFixture::write("/run/media/sda1/records.csv", "x") ? 0 : 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_root->basic()->getRealLevel(vek::SourceMode::CC), 0.25, WaitMs);
    QCOMPARE(levelAtTheWriteEnd, 0.5);
    QCOMPARE(StickFixture::journal().filter("/bin/").size(), 3);
    QVERIFY(!m_page->findChild<zoMessageBox *>());
}

// The contents of a file chosen on a stick another page is writing on are read in the stick's
// turn: no values and no Property until that write has ended, then the file as it ends. A row
// chosen next drops the waiting read: a folder keeps its keys, a store slot shows at once.
void tst_PictFile::previewWaitsForAnotherPagesWriteOnTheStick_data()
{
    QTest::addColumn<QString>("then"); // the row chosen next while the write holds; empty: none
    QTest::addColumn<QString>("onWhileHeld"); // keys as in keyStates
    QTest::addColumn<QString>("currWhileHeld");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("curr");
    QTest::newRow("stays on the file") << QString() << "RSAN" << QString() << "RSANP"
                                       << "0.75";
    QTest::newRow("goes on to a folder") << "/run/media/sda1/logs"
                                         << "AN" << QString() << "AN" << QString();
    QTest::newRow("goes on to a store slot") << "/run/media/setups/01.info"
                                             << "RSP"
                                             << "1.5"
                                             << "RSP"
                                             << "1.5";
}

void tst_PictFile::previewWaitsForAnotherPagesWriteOnTheStick()
{
    QFETCH(QString, then);
    QFETCH(QString, onWhileHeld);
    QFETCH(QString, currWhileHeld);
    QFETCH(QString, on);
    QFETCH(QString, curr);
    m_page->show();
    FileSystemEditModel records(nullptr, "csv");
    FileSystemEditModel::WriteEnd held;
    bool ended = false;
    records.writeOnMedium(
        StickFixture::path("/run/media/sda1"),
        [&held](const FileSystemEditModel::WriteEnd &end) {
            held = end;
        },
        [&ended](short, short) {
            ended = true;
        });
    QTRY_VERIFY_WITH_TIMEOUT(bool(held), WaitMs);

    select("/run/media/sda1/good.info");
    if (!then.isEmpty())
        select(then);
    QVERIFY(passPostedEvents(m_page.get()));
    QCOMPARE(enabledKeys(), onWhileHeld);
    QCOMPARE(shown("curr"), currWhileHeld);
    QVERIFY(StickFixture::write("/run/media/sda1/good.info", R"({"curr": 0.75})"));
    held(0);
    QTRY_VERIFY_WITH_TIMEOUT(ended, WaitMs);
    QVERIFY(passPostedEvents(m_page.get()));
    QCOMPARE(enabledKeys(), on);
    QCOMPARE(shown("curr"), curr);
    QVERIFY(!m_page->findChild<zoMessageBox *>());
}

void tst_PictFile::propertyGrowsTheContents()
{
    m_page->resize(265, 212); // the panel's page area
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    m_page->activateWindow();
    QTreeView *data = view("data");
    QCOMPARE(data->maximumHeight(), PictFile::ContentsHeight);
    keys()->m_propertyButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(data->hasFocus(), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(data->maximumHeight(), PictFile::ContentsFocusHeight, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(data->height(), PictFile::ContentsFocusHeight, WaitMs);
    QVERIFY(keys()->m_propertyButton->isChecked());
    keys()->m_propertyButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(view("file")->hasFocus(), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(data->maximumHeight(), PictFile::ContentsHeight, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(data->height(), PictFile::ContentsHeight, WaitMs);
    QVERIFY(!keys()->m_propertyButton->isChecked());
}

void tst_PictFile::f2IsSaveOrRefused_data()
{
    QTest::addColumn<QString>("boardPath");
    QTest::addColumn<bool>("saves"); // "Save" is on
    QTest::newRow("folder on a stick") << "/run/media/sda1/logs" << false;
    QTest::newRow("setups") << "/run/media/setups" << false;
    QTest::newRow("valid file on a stick") << "/run/media/sda1/good.info" << true;
}

void tst_PictFile::f2IsSaveOrRefused()
{
    QFETCH(QString, boardPath);
    QFETCH(bool, saves);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    m_page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_page.get())); // for the keys' shortcuts
    select(boardPath);
    QTreeView *list = view("file");
    list->setFocus();
    QCOMPARE(keys()->m_saveButton->isEnabled(), saves);
    const QByteArray before = StickFixture::read("/run/media/sda1/good.info");

    QTest::keyClick(list, Qt::Key_F2);
    // F2 is "Save" where it is on; elsewhere it refuses. It never opens a name editor.
    QVERIFY(!list->findChild<zoUpDownLineEdit *>());
    if (saves) {
        QTRY_VERIFY_WITH_TIMEOUT(StickFixture::read("/run/media/sda1/good.info") != before, WaitMs);
        QVERIFY(!m_page->findChild<zoMessageBox *>());
    } else {
        auto *box = m_page->findChild<zoMessageBox *>();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->findChild<QLabel *>()->text(), zo4882::s_systErrCue.getMessage(-200));
        QCOMPARE(StickFixture::read("/run/media/sda1/good.info"), before);
    }
    QVERIFY(QFileInfo(StickFixture::path(boardPath)).exists());
}

// The stick's entry unfolded and current, Save As, and the operator folds the entry (Left) as
// the write ends: the new file's row is current, unfolded and in view. Its name editor does not
// open amid the operator's keys (the Left came after the Save As); one Rename opens it in view.
void tst_PictFile::saveAsEndingInsideAFoldRevealsTheNewFile()
{
    // The read-only mount at the write's end waits while run/standin/hold exists.
    QVERIFY(StickFixture::wrapMount("case \" $* \" in *\" -r \"*)\n"
                                    "    echo $$ > \"$BOARD_ROOT/run/standin/pid\"\n"
                                    "    : > \"$BOARD_ROOT/run/standin/held\"\n"
                                    "    while [ -e \"$BOARD_ROOT/run/standin/hold\" ]; do\n"
                                    "        sleep 0.05\n"
                                    "    done ;;\n"
                                    "esac\n"));
    QFile::remove(StickFixture::path("/run/standin/held"));
    QVERIFY(StickFixture::write("/run/standin/hold"));
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QVERIFY(putBenchSetups());
    QTreeView *list = view("file");
    FileSystemEditModel *model = m_page->fileModel();
    const QModelIndex stick = model->index(StickFixture::path("/run/media/sda1"));
    select("/run/media/sda1");
    QTest::keyClick(list, Qt::Key_Right);
    QVERIFY(list->isExpanded(stick));
    keys()->m_saveAsButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(StickFixture::path("/run/standin/held")), WaitMs);

    // The mount ends while the panel's loop stands still; Left folds the entry, animated, and
    // the loop takes the write's end in at its next turns, within the fold.
    const qint64 pid = StickFixture::read("/run/standin/pid").trimmed().toLongLong();
    QVERIFY(pid > 0);
    QVERIFY(QFile::remove(StickFixture::path("/run/standin/hold")));
    QDeadlineTimer bound(WaitMs);
    while (!processEnded(pid) && !bound.hasExpired())
        QThread::msleep(1);
    QVERIFY(processEnded(pid));
    QTest::keyClick(list, Qt::Key_Left);
    QVERIFY(!list->isExpanded(stick));
    const QString created = StickFixture::path("/run/media/sda1/Untitled1.info");
    QTRY_COMPARE_WITH_TIMEOUT(model->filePath(list->currentIndex()), created, WaitMs);
    QVERIFY(list->isExpanded(stick));
    QTRY_COMPARE_WITH_TIMEOUT(currentInView(list, created), QString(), WaitMs);
    QVERIFY(passPostedEvents(m_page.get()));
    QVERIFY(!list->findChild<zoUpDownLineEdit *>());
    keys()->m_renameButton->click();
    QCOMPARE(editorInView(list), QString());
    QCOMPARE(list->findChild<zoUpDownLineEdit *>()->text(), QString("Untitled1.info"));
    QCOMPARE(StickFixture::journal().filter("/bin/").size(), 3);
}

// A file of a folded stick that holds more rows than the list shows is current, as a Save As
// that ended inside a fold left it (set up here with the list's animations off, so that none
// runs as Rename is pressed): one Rename unfolds the stick, and the name editor opens on the
// file's row, in view.
void tst_PictFile::renameOfARowInAFoldedStickOpensInOnePress()
{
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QVERIFY(putBenchSetups());
    QTreeView *list = view("file");
    const QModelIndex stick = m_page->fileModel()->index(StickFixture::path("/run/media/sda1"));
    list->setAnimated(false);
    select("/run/media/sda1/good.info");
    list->collapse(stick);
    list->setAnimated(true);
    QVERIFY(!list->visualRect(list->currentIndex()).isValid());
    QVERIFY(keys()->m_renameButton->isEnabled());
    keys()->m_renameButton->click();
    QCOMPARE(editorInView(list), QString());
    QVERIFY(list->isExpanded(stick));
    QCOMPARE(list->findChild<zoUpDownLineEdit *>()->text(), QString("good.info"));
}

void tst_PictFile::renameKeepsTheFileCurrent_data()
{
    QTest::addColumn<QString>("from"); // on the stick
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("on"); // the keys on after it, as in keyStates
    QTest::addColumn<double>("recalled"); // by Recall after it; 0: Recall is off
    // By name, bench2.info takes the old name's place.
    QTest::newRow("setup") << "bench10.info"
                           << "zz1.info"
                           << "RSANP" << 0.1;
    QTest::newRow("unfolded folder") << "logs"
                                     << "zlogs"
                                     << "AN" << 0.0;
}

// A rename on the stick leaves the renamed entry current, with its keys, once the model has
// taken in the old name's end as well: Recall right after it recalls the renamed setup, and a
// folder that was unfolded stays so, with its rows.
void tst_PictFile::renameKeepsTheFileCurrent()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, on);
    QFETCH(double, recalled);
    QVERIFY(StickFixture::write("/run/media/sda1/logs/run.info", R"({"curr": 0.03})"));
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QVERIFY(putBenchSetups());
    QTreeView *list = view("file");
    FileSystemEditModel *model = m_page->fileModel();
    select("/run/media/sda1/" + from);
    const bool folder = model->isDir(list->currentIndex());
    if (folder) {
        list->expand(list->currentIndex());
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(list->currentIndex()), 1, WaitMs);
    }
    QSignalSpy ended(model, &FileSystemEditModel::renameEnded);
    keys()->m_renameButton->click();
    auto *editor = list->findChild<zoUpDownLineEdit *>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, to);
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(ended.wait(WaitMs));
    QCOMPARE(ended.first().first().value<FileSystemEditModel::RenameEnd>(),
        FileSystemEditModel::RenameEnd::Renamed);
    QTRY_VERIFY_WITH_TIMEOUT(!hasRow("/run/media/sda1", from), WaitMs);
    QVERIFY(hasRow("/run/media/sda1", to));

    const QString renamed = StickFixture::path("/run/media/sda1/" + to);
    QCOMPARE(model->filePath(list->currentIndex()), renamed);
    QTRY_COMPARE_WITH_TIMEOUT(enabledKeys(), on, WaitMs);
    if (folder) {
        QVERIFY(list->isExpanded(list->currentIndex()));
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(list->currentIndex()), 1, WaitMs);
        QCOMPARE(model->filePath(model->index(0, 0, list->currentIndex())), renamed + "/run.info");
    }
    if (recalled > 0) {
        QCOMPARE(shown("curr"), QString::number(recalled));
        keys()->m_recallButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            m_root->basic()->getRealLevel(vek::SourceMode::CC), recalled, WaitMs);
    }
    QVERIFY(!m_page->findChild<zoMessageBox *>());
}

void tst_PictFile::renameOffTheFilterDropsTheRow_data()
{
    QTest::addColumn<QString>("from"); // on the stick
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("next"); // the row after it by name, current then
    QTest::addColumn<QString>("on"); // the keys on then, as in keyStates
    QTest::newRow("setup to another suffix") << "bench10.info"
                                             << "bench10.txt"
                                             << "bench2.info"
                                             << "RSANP";
    QTest::newRow("setup to a hidden name") << "bench10.info"
                                            << ".bench10.info"
                                            << "bench2.info"
                                            << "RSANP";
    QTest::newRow("unfolded folder to a hidden name") << "logs"
                                                      << ".logs"
                                                      << "bad.info"
                                                      << "RSAN";
}

// A rename to a name the page's filter leaves out: the entry is renamed on the stick, its row
// leaves the list (none stands for a file the page cannot open), and the row after it is
// current, in view, with its keys.
void tst_PictFile::renameOffTheFilterDropsTheRow()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, next);
    QFETCH(QString, on);
    QVERIFY(StickFixture::write("/run/media/sda1/logs/run.info", R"({"curr": 0.03})"));
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QVERIFY(putBenchSetups());
    QTreeView *list = view("file");
    FileSystemEditModel *model = m_page->fileModel();
    select("/run/media/sda1/" + from);
    if (model->isDir(list->currentIndex())) {
        list->expand(list->currentIndex());
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(list->currentIndex()), 1, WaitMs);
    }
    list->scrollTo(list->currentIndex()); // as the keys that go there do

    QCOMPARE(renameCurrentTo(to), FileSystemEditModel::RenameEnd::Renamed);
    QVERIFY(QFileInfo::exists(StickFixture::path("/run/media/sda1/" + to)));
    QTRY_VERIFY_WITH_TIMEOUT(!hasRow("/run/media/sda1", from), WaitMs);
    QVERIFY(passPostedEvents(m_page.get()));
    QVERIFY(!hasRow("/run/media/sda1", to));
    QTRY_COMPARE_WITH_TIMEOUT(
        currentInView(list, StickFixture::path("/run/media/sda1/" + next)), QString(), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(enabledKeys(), on, WaitMs);
    QVERIFY(!m_page->findChild<zoMessageBox *>());
}

void tst_PictFile::renameInARenamedFolderListsTheFileOnce_data()
{
    QTest::addColumn<QStringList>("folders"); // renamed in turn to F, G, ... on the stick
    QTest::addColumn<QString>("file"); // then renamed to H.info, as the list has it then
    QTest::addColumn<QStringList>("rows"); // of the file's folder then
    const QStringList folderRows { "H.info", "inner", "s01.info", "s03.info" };
    const QStringList innerRows { "H.info", "i01.info", "i03.info" };
    QTest::newRow("file in the renamed folder")
        << QStringList { "sub" } << "F/s02.info" << folderRows;
    QTest::newRow("file in a folder inside the renamed folder")
        << QStringList { "sub" } << "F/inner/i02.info" << innerRows;
    QTest::newRow("file in a renamed folder inside a folder")
        << QStringList { "sub/inner" } << "sub/F/i02.info" << innerRows;
    QTest::newRow("folder renamed twice")
        << QStringList { "sub", "F" } << "G/s02.info" << folderRows;
}

// A rename inside a folder that was renamed before, both folders unfolded: the list shows the
// file once, under its new name, and so it does after the folder is folded and unfolded again.
// So does another page's list of the stick, which had listed the folders too.
void tst_PictFile::renameInARenamedFolderListsTheFileOnce()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, file);
    QFETCH(QStringList, rows);
    QVERIFY(QDir().mkpath(StickFixture::path("/run/media/sda1/sub/inner")));
    for (const char *name : { "s01", "s02", "s03", "inner/i01", "inner/i02", "inner/i03" })
        QVERIFY(StickFixture::write(
            QStringLiteral("/run/media/sda1/sub/%1.info").arg(name), R"({"curr": 0.02})"));
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QTreeView *list = view("file");
    FileSystemEditModel *model = m_page->fileModel();
    FileSystemEditModel other(nullptr, "info");
    for (const QString &folder : { QString("sub"), QString("sub/inner") }) {
        const int count = folder == "sub" ? 4 : 3;
        select("/run/media/sda1/" + folder);
        list->expand(list->currentIndex());
        QTRY_COMPARE_WITH_TIMEOUT(
            rowNames(model, "/run/media/sda1/" + folder).size(), count, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            rowNames(&other, "/run/media/sda1/" + folder).size(), count, WaitMs);
    }

    QChar name('F');
    for (const QString &folder : folders) {
        select("/run/media/sda1/" + folder);
        QCOMPARE(renameCurrentTo(name), FileSystemEditModel::RenameEnd::Renamed);
        name = QChar(name.unicode() + 1);
    }
    // The other page's list shows the renamed folder before the file's rename too.
    const QString folder = QFileInfo("/run/media/sda1/" + file).path();
    QTRY_VERIFY_WITH_TIMEOUT(rowNames(&other, folder).contains(QFileInfo(file).fileName()), WaitMs);
    select("/run/media/sda1/" + file);
    QCOMPARE(renameCurrentTo("H.info"), FileSystemEditModel::RenameEnd::Renamed);
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(model, folder), rows, WaitMs);
    const QModelIndex shown = model->index(StickFixture::path(folder));
    list->collapse(shown);
    list->expand(shown);
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(model, folder), rows, WaitMs);
    QCOMPARE(model->filePath(list->currentIndex()), StickFixture::path(folder + "/H.info"));
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(&other, folder), rows, WaitMs);
}

void tst_PictFile::renameThatMovesTheFileKeepsItInView_data()
{
    QTest::addColumn<QString>("from"); // on the stick
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("next"); // the row Down goes to after the rename, on the stick
    QTest::newRow("to the front by a blank") << "bench10.info"
                                             << " .info"
                                             << "bad.info";
    QTest::newRow("to the front by a capital") << "bench4.info"
                                               << "A.info"
                                               << "bad.info";
    QTest::newRow("to the end") << "bad.info"
                                << "zz.info"
                                << "../setups";
    QTest::newRow("to the front in a folder") << "sub/s12.info"
                                              << "D.info"
                                              << "sub/s01.info";
}

// A rename that moves the file to the other end of its folder, which holds more rows than the
// list shows: the renamed file is current, selected and in view where it now stands, and the
// next key goes on from there.
void tst_PictFile::renameThatMovesTheFileKeepsItInView()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, next);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QVERIFY(putBenchSetups());
    QTreeView *list = view("file");
    FileSystemEditModel *model = m_page->fileModel();
    const QString folder = QFileInfo("/run/media/sda1/" + from).path();
    if (folder.endsWith("/sub")) {
        QVERIFY(QDir().mkpath(StickFixture::path(folder)));
        for (int n = 1; n <= 12; ++n)
            QVERIFY(
                StickFixture::write(folder + QStringLiteral("/s%1.info").arg(n, 2, 10, QChar('0')),
                    R"({"curr": 0.02})"));
        QTRY_VERIFY_WITH_TIMEOUT(hasRow("/run/media/sda1", "sub"), WaitMs);
        select(folder);
        list->expand(list->currentIndex());
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(model, folder).size(), 12, WaitMs);
    }
    select("/run/media/sda1/" + from);
    list->scrollTo(list->currentIndex()); // as the keys that go there do
    QCOMPARE(currentInView(list, StickFixture::path("/run/media/sda1/" + from)), QString());

    QCOMPARE(renameCurrentTo(to), FileSystemEditModel::RenameEnd::Renamed);
    QTRY_VERIFY_WITH_TIMEOUT(!hasRow(folder, QFileInfo(from).fileName()), WaitMs);
    const QString renamed = StickFixture::path(folder + "/" + to);
    QTRY_COMPARE_WITH_TIMEOUT(currentInView(list, renamed), QString(), WaitMs);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(currentInView(list, QDir::cleanPath(StickFixture::path("/run/media/sda1/" + next))),
        QString());
}

void tst_PictFile::renameNearItsPlaceKeepsTheRowInView_data()
{
    QTest::addColumn<QString>("from"); // on a stick of set01.info to set40.info and set05d
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("next"); // the row Down goes to after the rename, on the stick
    QTest::addColumn<int>("hint"); // where the row shows before: QAbstractItemView::ScrollHint
    const int top = QAbstractItemView::PositionAtTop;
    const int bottom = QAbstractItemView::PositionAtBottom;
    const int centre = QAbstractItemView::PositionAtCenter;
    for (const int hint : { top, centre, bottom }) {
        const char *at = hint == top ? "top" : hint == bottom ? "bottom" : "centre";
        QTest::addRow("keeps its place, at the %s", at) << "set05.info"
                                                        << "set05z.info"
                                                        << "set06.info" << hint;
        QTest::addRow("down by one, at the %s", at) << "set05.info"
                                                    << "set06z.info"
                                                    << "set07.info" << hint;
        QTest::addRow("unfolded folder, at the %s", at) << "set05d"
                                                        << "set05e"
                                                        << "set05e/in1.info" << hint;
    }
}

// A rename that leaves the entry where it stood, or one row further down, in a stick of more rows
// than the list shows, the row at the top, in the middle or at the bottom of the view: once the
// old name's row has gone, the renamed entry is current, selected and whole in view, and Down
// goes on from it.
void tst_PictFile::renameNearItsPlaceKeepsTheRowInView()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, next);
    QFETCH(int, hint);
    const QString stick = "/run/media/sdb1";
    QDir(StickFixture::path(stick)).removeRecursively();
    QVERIFY(QDir().mkpath(StickFixture::path(stick + "/set05d")));
    for (int n = 1; n <= 40; ++n)
        QVERIFY(StickFixture::write(
            stick + QStringLiteral("/set%1.info").arg(n, 2, 10, QChar('0')), R"({"curr": 0.1})"));
    for (int n = 1; n <= 3; ++n)
        QVERIFY(StickFixture::write(
            stick + QStringLiteral("/set05d/in%1.info").arg(n), R"({"curr": 0.1})"));
    m_page = std::make_unique<PictFile>(nullptr, m_root.get());
    m_page->resize(320, 240);
    QVERIFY(showActive());
    QTreeView *list = view("file");
    FileSystemEditModel *model = m_page->fileModel();
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(model, stick).size(), 41, WaitMs);
    select(stick + "/" + from);
    if (model->isDir(list->currentIndex())) {
        list->setAnimated(false); // no unfold still animating under the rename
        list->expand(list->currentIndex());
        list->setAnimated(true);
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(model, stick + "/" + from).size(), 3, WaitMs);
    }
    list->setFocus();
    list->scrollTo(list->currentIndex(), QAbstractItemView::ScrollHint(hint));
    QCOMPARE(currentInView(list, StickFixture::path(stick + "/" + from)), QString());
    const int place = list->visualRect(list->currentIndex()).top();

    QCOMPARE(renameCurrentTo(to), FileSystemEditModel::RenameEnd::Renamed);
    QTRY_VERIFY_WITH_TIMEOUT(!hasRow(stick, from), WaitMs);
    QVERIFY(passPostedEvents(m_page.get()));
    const QString renamed = StickFixture::path(stick + "/" + to);
    QTRY_COMPARE_WITH_TIMEOUT(currentInView(list, renamed), QString(), WaitMs);
    // Amid the view, a name that keeps the row's place keeps it where it shows, too.
    if (hint == QAbstractItemView::PositionAtCenter && to == "set05z.info")
        QCOMPARE(list->visualRect(list->currentIndex()).top(), place);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(currentInView(list, StickFixture::path(stick + "/" + next)), QString());
    m_page.reset();
    QDir(StickFixture::path(stick)).removeRecursively();
}

// Another page lists the same stick, its current row at the top of its view: a setup above that
// row renamed on this page to a name at the end leaves that page's list above the row (its
// watcher reports the old name gone and the new one come), and that page's current row stays in
// its view.
void tst_PictFile::renameAboveAnotherPagesRowKeepsThatRowInView()
{
    const QString stick = "/run/media/sdb1";
    QDir(StickFixture::path(stick)).removeRecursively();
    QVERIFY(QDir().mkpath(StickFixture::path(stick)));
    for (int n = 1; n <= 40; ++n)
        QVERIFY(StickFixture::write(
            stick + QStringLiteral("/set%1.info").arg(n, 2, 10, QChar('0')), R"({"curr": 0.1})"));
    m_page = std::make_unique<PictFile>(nullptr, m_root.get());
    m_page->resize(320, 240);
    m_page->show();
    PictFile other(nullptr, m_root.get());
    other.resize(320, 240);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QTreeView *list = other.findChild<QTreeView *>("file");
    FileSystemEditModel *model = other.fileModel();
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(model, stick).size(), 40, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(m_page->fileModel(), stick).size(), 40, WaitMs);
    const QString shown = StickFixture::path(stick + "/set05.info");
    list->setCurrentIndex(model->index(shown));
    list->scrollTo(list->currentIndex(), QAbstractItemView::PositionAtTop);
    QCOMPARE(currentInView(list, shown), QString());

    select(stick + "/set01.info");
    QCOMPARE(renameCurrentTo("zz.info"), FileSystemEditModel::RenameEnd::Renamed);
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(model, stick).first(), QString("set02.info"), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(model, stick).last(), QString("zz.info"), WaitMs);
    QVERIFY(passPostedEvents(&other));
    QTRY_COMPARE_WITH_TIMEOUT(currentInView(list, shown), QString(), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        currentInView(view("file"), StickFixture::path(stick + "/zz.info")), QString(), WaitMs);
    m_page.reset();
    QDir(StickFixture::path(stick)).removeRecursively();
}

// A stick of 40 setups unfolded for the first time, Save As with its write held, the stick folded
// (Left), and the write ending as the fold goes on, at another point of it each round. Once the
// page has taken in the end, either the new file's name editor shows in view and takes the next
// key, or no editor is open, the file keeps its name and the next key moves in the list.
void tst_PictFile::saveAsEndingInTheFoldOfAFirstUnfoldedStick()
{
    // The read-only mount at the write's end waits for a line on run/standin/go.
    QVERIFY(StickFixture::wrapMount("case \" $* \" in *\" -r \"*)\n"
                                    "    : > \"$BOARD_ROOT/run/standin/held\"\n"
                                    "    read go < \"$BOARD_ROOT/run/standin/go\" ;;\n"
                                    "esac\n"));
    const QString go = StickFixture::path("/run/standin/go");
    QVERIFY(::mkfifo(QFile::encodeName(go).constData(), 0600) == 0);
    constexpr int Rounds = 24;
    for (int round = 0; round < Rounds; ++round) {
        const QString stick = QStringLiteral("/run/media/sdc%1").arg(round);
        QVERIFY(QDir().mkpath(StickFixture::path(stick)));
        for (int n = 1; n <= 40; ++n)
            QVERIFY(
                StickFixture::write(stick + QStringLiteral("/set%1.info").arg(n, 2, 10, QChar('0')),
                    R"({"curr": 0.1})"));
        m_page = std::make_unique<PictFile>(nullptr, m_root.get());
        m_page->resize(320, 240);
        QVERIFY(showActive());
        QTreeView *list = view("file");
        FileSystemEditModel *model = m_page->fileModel();
        QTRY_VERIFY_WITH_TIMEOUT(model->index(StickFixture::path(stick)).isValid(), WaitMs);
        select(stick);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Right);
        QFile::remove(StickFixture::path("/run/standin/held"));
        QSignalSpy written(model, &FileSystemEditModel::mediumWritten);
        keys()->m_saveAsButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(StickFixture::path("/run/standin/held")), WaitMs);

        // Left folds the stick; the write ends after `round % 12` frames of the fold.
        int frames = 0;
        PaintCounter counter(list->viewport(), &frames);
        QTest::keyClick(list, Qt::Key_Left);
        // Fewer frames once the fold is over.
        const bool framed = QTest::qWaitFor(
            [&] {
                return frames >= round % 12;
            },
            1000);
        Q_UNUSED(framed)
        QFile release(go);
        QVERIFY(release.open(QIODevice::WriteOnly));
        release.write("\n");
        release.close();
        QVERIFY(written.wait(WaitMs));
        bool listed = false;
        model->afterListed(StickFixture::path(stick), m_page.get(), [&listed](bool) {
            listed = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(listed, WaitMs);

        const QString created = StickFixture::path(stick + "/Untitled1.info");
        QVERIFY(QFileInfo::exists(created));
        const auto settled = [&] {
            auto *editor = list->findChild<zoUpDownLineEdit *>();
            return editor ? editorInView(list).isEmpty() : true;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(settled(),
            qPrintable(QStringLiteral("round %1: %2").arg(round).arg(editorInView(list))),
            WaitMs);
        const QString acted = downActsWhereSeen(list, created);
        QVERIFY2(acted.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(acted)));
        m_page.reset();
        QDir(StickFixture::path(stick)).removeRecursively();
    }
}

void tst_PictFile::saveAsNameEditorTakesKeysOnlyInView_data()
{
    QTest::addColumn<bool>("rowsBefore"); // setups come before the new file; else the list scrolls
    QTest::newRow("setups written before it") << true;
    QTest::newRow("list scrolled off it") << false;
}

// The name editor of a Save As on a stick that holds more rows than the list shows, and then its
// row moves away from where it shows: setups another page writes come before it, or the list
// scrolls (as the end of a fold or an unfold may leave it). The next key acts where the operator
// looks: in the editor if it shows in view, else in the list, the file keeping its name.
void tst_PictFile::saveAsNameEditorTakesKeysOnlyInView()
{
    QFETCH(bool, rowsBefore);
    QVERIFY(showActive());
    QVERIFY(putBenchSetups());
    QTreeView *list = view("file");
    select("/run/media/sda1");
    list->setFocus();
    keys()->m_saveAsButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(editorInView(list), QString(), WaitMs);
    const QString created = StickFixture::path("/run/media/sda1/Untitled1.info");
    QCOMPARE(m_page->fileModel()->filePath(list->currentIndex()), created);

    if (rowsBefore) {
        for (int n = 1; n <= 12; ++n)
            QVERIFY(StickFixture::write(QStringLiteral("/run/media/sda1/a%1.info").arg(n)));
        QTRY_VERIFY_WITH_TIMEOUT(hasRow("/run/media/sda1", "a12.info"), WaitMs);
        // Sorted in: logs, a1 to a12, bad, the ten, good, then the new file.
        QTRY_COMPARE_WITH_TIMEOUT(list->currentIndex().row(), 25, WaitMs);
    } else {
        list->scrollToTop();
    }
    const QString acted = downActsWhereSeen(list, created);
    QVERIFY2(acted.isEmpty(), qPrintable(acted));
}

void tst_PictFile::saveAsEndingAfterOtherKeysLeavesThemToTheList_data()
{
    QTest::addColumn<QList<int>>("meanwhile"); // keys while the write is held
    QTest::addColumn<QString>("current"); // the current row at the end, on the stick
    QTest::addColumn<bool>("unfolded"); // the stick at the end
    // The new file is current (the last row of its stick), the fold undone; the steps after it
    // go on from there.
    QTest::newRow("fold") << QList<int> { Qt::Key_Left } << "../sdc0" << true;
    QTest::newRow("fold, up and down")
        << QList<int> { Qt::Key_Left, Qt::Key_Up, Qt::Key_Down } << "../sdc0" << true;
    // The steps moved the current row: the list stays as they left it.
    QTest::newRow("fold and a step down")
        << QList<int> { Qt::Key_Left, Qt::Key_Down } << "../setups" << false;
}

// A Save As on an unfolded stick whose write is held, and the operator goes on with other keys
// (fold, encoder steps) meanwhile; the write is let go, and the operator's next keys (steps and
// Return) come once the page has taken in its end. They act on the list: no name editor opens
// for the new file, and no file takes a name made of them.
void tst_PictFile::saveAsEndingAfterOtherKeysLeavesThemToTheList()
{
    QFETCH(QList<int>, meanwhile);
    QFETCH(QString, current);
    QFETCH(bool, unfolded);
    // The read-only mount at the write's end waits while run/standin/hold exists.
    QVERIFY(StickFixture::wrapMount("case \" $* \" in *\" -r \"*)\n"
                                    "    : > \"$BOARD_ROOT/run/standin/held\"\n"
                                    "    while [ -e \"$BOARD_ROOT/run/standin/hold\" ]; do\n"
                                    "        sleep 0.05\n"
                                    "    done ;;\n"
                                    "esac\n"));
    const QString stick = "/run/media/sdb1";
    QDir(StickFixture::path(stick)).removeRecursively();
    QVERIFY(QDir().mkpath(StickFixture::path(stick)));
    QVERIFY(QDir().mkpath(StickFixture::path("/run/media/sdc0")));
    for (int n = 1; n <= 5; ++n)
        QVERIFY(StickFixture::write(
            stick + QStringLiteral("/set%1.info").arg(n, 2, 10, QChar('0')), R"({"curr": 0.1})"));
    m_page = std::make_unique<PictFile>(nullptr, m_root.get());
    m_page->resize(320, 240);
    QVERIFY(showActive());
    QTreeView *list = view("file");
    FileSystemEditModel *model = m_page->fileModel();
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(model, stick).size(), 5, WaitMs);
    select(stick);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Right);
    const QModelIndex folder = model->index(StickFixture::path(stick));
    QVERIFY(list->isExpanded(folder));

    QFile::remove(StickFixture::path("/run/standin/held"));
    QVERIFY(StickFixture::write("/run/standin/hold"));
    QSignalSpy written(model, &FileSystemEditModel::mediumWritten);
    keys()->m_saveAsButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(StickFixture::path("/run/standin/held")), WaitMs);
    // The keys meanwhile have done all they do before the write ends: no fold still animating.
    list->setAnimated(false);
    for (int key : meanwhile)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(list->isExpanded(folder), meanwhile.first() != Qt::Key_Left);
    QVERIFY(QFile::remove(StickFixture::path("/run/standin/hold")));
    QVERIFY(written.wait(WaitMs));
    bool listed = false;
    model->afterListed(StickFixture::path(stick), m_page.get(), [&listed](bool) {
        listed = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(listed, WaitMs);
    QVERIFY(passPostedEvents(m_page.get()));

    const QString created = StickFixture::path(stick + "/Untitled1.info");
    QVERIFY(QFileInfo::exists(created));
    QVERIFY(!list->findChild<zoUpDownLineEdit *>());
    QCOMPARE(list->isExpanded(folder), unfolded);
    if (unfolded)
        QTRY_COMPARE_WITH_TIMEOUT(currentInView(list, created), QString(), WaitMs);
    // The operator's next keys: a step down and back, a step down, Return.
    for (int key : { Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_Return })
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QVERIFY(passPostedEvents(m_page.get()));
    QTRY_COMPARE_WITH_TIMEOUT(
        currentInView(list, QDir::cleanPath(StickFixture::path(stick + "/" + current))),
        QString(),
        WaitMs);
    QVERIFY(!list->findChild<zoUpDownLineEdit *>());
    QStringList names = QDir(StickFixture::path(stick)).entryList(QDir::Files);
    names.sort();
    QCOMPARE(names,
        QStringList({ "Untitled1.info",
            "set01.info",
            "set02.info",
            "set03.info",
            "set04.info",
            "set05.info" }));
    m_page.reset();
    QDir(StickFixture::path(stick)).removeRecursively();
    QDir(StickFixture::path("/run/media/sdc0")).removeRecursively();
}

QTEST_MAIN(tst_PictFile)
#include "tst_PictFile.moc"
