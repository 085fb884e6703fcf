#include "engine/ELoad.h"
#include "engine/Program.h"
#include "engine/ProgramsModel.h"
#include "gui/program/PictProgramSelect.h"
#include "gui/program/ProgramKeyPages.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/zoMessageBox.h"
#include "tests/support/BoardParserFixture.h"
#include "tests/support/SoftKeyColumn.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int Wait = 20000;

// Runs answer on the first panel message box that opens while work runs; its text and geometry
// are kept for the test.
struct BoxWatch
{
    QString text;
    QRect geometry;
    bool seen = false;

    void during(
        const std::function<void()> &work, const std::function<void(zoMessageBox *)> &answer)
    {
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<zoMessageBox *>(QApplication::activeModalWidget());
            if (!box || seen)
                return;
            seen = true;
            const QList<QLabel *> labels = box->findChildren<QLabel *>();
            for (QLabel *label : labels)
                text += label->text();
            geometry = box->geometry();
            answer(box);
        });
        poll.start();
        work();
    }
};

} // namespace

// The program list page over the instrument's engine on the simulated board: programs are made
// and read back through the instrument's own parser while the page is driven by its keys.
class tst_PictProgramSelect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void createWithoutProgramsComesFirstWithItsEditorOpen();
    void createAndSubFollowTheCurrentItem();
    void keysFollowTheSelection();
    void remoteSelectionDuringARenameCommitsTheName();
    void modeChangeGreysEveryKeyUntilTheCursorMoves();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void runLocksTheListUntilIdle();

private:
    QByteArray scpi(const QByteArray &message) { return m_fixture.scpi(message); }
    ProgramsModel *model() const { return vek::ELoad::s_pSelf->program()->programsModel(); }
    QString directory(const QString &path) const
    {
        return m_fixture.board.root() + QStringLiteral("/etc/instr/programs/cc") + path;
    }
    QModelIndex row(int row, const QModelIndex &parent = {}) const
    {
        return model()->index(row, 0, parent);
    }
    void setCurrent(const QModelIndex &index) { m_page->tree()->setCurrentIndex(index); }
    // Select, Rename, Create, Sub and Delete... ("10110": Select, Create and Sub enabled).
    QString keys() const
    {
        const FuncProg *k = m_page->keys();
        return softkeytest::enabledKeys({ k->m_selectButton,
            k->m_renameButton,
            k->m_createButton,
            k->m_subButton,
            k->m_deleteButton });
    }
    // The tree's name editor is open.
    bool editorOpen() const
    {
        const QList<QLineEdit *> editors = m_page->tree()->viewport()->findChildren<QLineEdit *>();
        return std::any_of(editors.cbegin(), editors.cend(), [](const QLineEdit *editor) {
            return editor->isVisible();
        });
    }

    BoardParserFixture m_fixture;
    std::unique_ptr<PictProgramSelect> m_page;
};

void tst_PictProgramSelect::initTestCase()
{
    const QString problem = m_fixture.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_PictProgramSelect::init()
{
    scpi("*RST;*CLS;:FUNC CC");
    // The mode's programs are scanned again: a reset would grey the new page's keys.
    QCoreApplication::processEvents();
    m_page = std::make_unique<PictProgramSelect>(vek::ELoad::s_pSelf->loadState());
    m_page->show();
    QApplication::setActiveWindow(m_page.get());
    QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
}

void tst_PictProgramSelect::cleanup()
{
    scpi("ABOR:TRAN;:FUNC CC;:PROG:SEL \"\"");
    m_page.reset();
    for (const QString &path : vek::ELoad::s_pSelf->program()->list()) {
        if (path.count(QLatin1Char('/')) == 1)
            scpi("PROG:DEL \"" + path.mid(1).toUtf8() + '"');
    }
    scpi("*CLS");
}

void tst_PictProgramSelect::cleanupTestCase()
{
    QVERIFY2(m_fixture.stop(), qPrintable(m_fixture.errorString()));
}

void tst_PictProgramSelect::createWithoutProgramsComesFirstWithItsEditorOpen()
{
    QCOMPARE(model()->rowCount(), 0);
    QCOMPARE(keys(), QStringLiteral("00110"));
    m_page->keys()->m_createButton->click();
    QCOMPARE(model()->rowCount(), 1);
    QCOMPARE(row(0).data().toString(), QStringLiteral("New Program1"));
    QCOMPARE(m_page->tree()->currentIndex(), row(0));
    QVERIFY(editorOpen());
    QVERIFY(QFileInfo::exists(directory("/New Program1/program.data")));

    // The editor renames it when committed.
    auto *editor = m_page->tree()->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Ramp"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(row(0).data().toString(), QStringLiteral("Ramp"), Wait);
    QVERIFY(QFileInfo::exists(directory("/Ramp/program.data")));
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
}

void tst_PictProgramSelect::createAndSubFollowTheCurrentItem()
{
    scpi("PROG:CRE \"A\";:PROG:CRE \"C\"");
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
    setCurrent(row(0));
    m_page->keys()->m_createButton->click();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // After the current item, under the same parent.
    QCOMPARE(row(1).data().toString(), QStringLiteral("New Program1"));
    QCOMPARE(row(2).data().toString(), QStringLiteral("C"));

    setCurrent(row(2));
    QVERIFY(m_page->keys()->m_subButton->isEnabled());
    m_page->keys()->m_subButton->click();
    QCOMPARE(model()->rowCount(row(2)), 1);
    QCOMPARE(m_page->tree()->currentIndex(), row(0, row(2)));
    QVERIFY(editorOpen());
    QVERIFY(QFileInfo::exists(directory("/C/New Program1/program.data")));
    QStringList paths = vek::ELoad::s_pSelf->program()->list();
    paths.sort();
    QCOMPARE(paths, QStringList({ "/A", "/C", "/C/New Program1", "/New Program1" }));
}

void tst_PictProgramSelect::keysFollowTheSelection()
{
    scpi("PROG:CRE \"A\";:PROG:CRE \"B\"");
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
    setCurrent(row(1));
    QCOMPARE(keys(), QStringLiteral("10111"));
    QVERIFY(!m_page->keys()->m_selectButton->isChecked());

    m_page->keys()->m_selectButton->click();
    QCOMPARE(scpi("PROG:SEL?"), QByteArray("\"B\""));
    QCOMPARE(keys(), QStringLiteral("11000"));
    QVERIFY(m_page->keys()->m_selectButton->isChecked());
    // A refused insert (a program is selected) opens nothing.
    const int rows = model()->rowCount();
    m_page->keys()->m_createButton->click();
    QCOMPARE(model()->rowCount(), rows);
    QVERIFY(!editorOpen());

    // Another row: Select on, unchecked; Rename only on the selected program.
    setCurrent(row(0));
    QCOMPARE(keys(), QStringLiteral("10000"));
    QVERIFY(!m_page->keys()->m_selectButton->isChecked());
    // Select there moves the selection.
    m_page->keys()->m_selectButton->click();
    QCOMPARE(scpi("PROG:SEL?"), QByteArray("\"A\""));
    QCOMPARE(row(1).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(keys(), QStringLiteral("11000"));

    // Rename opens the editor on the selected program.
    m_page->keys()->m_renameButton->click();
    QVERIFY(editorOpen());
    auto *editor = m_page->tree()->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText(QStringLiteral("Z"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(scpi("PROG:SEL?"), QByteArray("\"Z\""), Wait);

    // Select again deselects: Create and Delete... come back.
    setCurrent(model()->index(model()->selectedItem()));
    m_page->keys()->m_selectButton->click();
    QCOMPARE(scpi("PROG:SEL?"), QByteArray("\"\""));
    QCOMPARE(keys(), QStringLiteral("10111"));
}

// A program selected from a remote client while the panel's name editor is open below it: the
// page expands the selected item and takes the focus, which commits the name; the panel stays.
void tst_PictProgramSelect::remoteSelectionDuringARenameCommitsTheName()
{
    scpi("PROG:CRE \"A\";:PROG:CRE \"B\"");
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
    setCurrent(row(1));
    m_page->keys()->m_createButton->click();
    QVERIFY(editorOpen());
    auto *editor = m_page->tree()->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText(QStringLiteral("Named"));
    QVERIFY(!m_page->tree()->isExpanded(row(0)));

    scpi("PROG:SEL \"A\"");
    QTRY_VERIFY_WITH_TIMEOUT(m_page->tree()->isExpanded(row(0)), Wait);
    QTRY_VERIFY_WITH_TIMEOUT(!editorOpen(), Wait);
    QCOMPARE(row(2).data().toString(), QStringLiteral("Named"));
    QCOMPARE(scpi("PROG:SEL?"), QByteArray("\"A\""));
    QStringList paths = vek::ELoad::s_pSelf->program()->list();
    paths.sort();
    QCOMPARE(paths, QStringList({ "/A", "/B", "/Named" }));
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
}

void tst_PictProgramSelect::modeChangeGreysEveryKeyUntilTheCursorMoves()
{
    scpi("PROG:CRE \"A\";:PROG:CRE \"B\"");
    setCurrent(row(0));
    QCOMPARE(keys(), QStringLiteral("10111"));
    scpi("FUNC CR");
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 0, Wait);
    QCOMPARE(keys(), QStringLiteral("00000"));
    scpi("FUNC CC");
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 2, Wait);
    QCOMPARE(keys(), QStringLiteral("00000"));
    setCurrent(row(1));
    QCOMPARE(keys(), QStringLiteral("10111"));

    // In ARB no program may be created, even with nothing selected; showing refreshes.
    scpi("FUNC ARB");
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 0, Wait);
    QCOMPARE(keys(), QStringLiteral("00000"));
    m_page->hide();
    m_page->show();
    QCOMPARE(keys(), QStringLiteral("00000"));
    scpi("FUNC CC");
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 2, Wait);
    m_page->hide();
    m_page->show();
    QCOMPARE(keys(), QStringLiteral("00110"));
}

void tst_PictProgramSelect::deleteAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("meanwhile"); // sent by a remote client while the box asks
    QTest::addColumn<bool>("kept");
    QTest::newRow("Cancel keeps it") << int(Qt::Key_Escape) << QByteArray() << true;
    QTest::newRow("OK removes it") << int(Qt::Key_Return) << QByteArray() << false;
    // The row above goes: "Keep" moves up and is still the one removed.
    QTest::newRow("row above deleted meanwhile")
        << int(Qt::Key_Return) << QByteArray("PROG:DEL \"A\"") << false;
    // The list is read again for another mode: the item asked about is gone, nothing removed.
    QTest::newRow("mode changed meanwhile") << int(Qt::Key_Return) << QByteArray("FUNC CR") << true;
}

void tst_PictProgramSelect::deleteAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, meanwhile);
    QFETCH(bool, kept);
    scpi("PROG:CRE \"A\";:PROG:CRE \"Keep\";:PROG:CRE \"Keep/Sub\"");
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
    setCurrent(row(1));
    BoxWatch watch;
    watch.during(
        [this] {
            m_page->keys()->m_deleteButton->click();
        },
        [this, answer, meanwhile](zoMessageBox *box) {
            if (!meanwhile.isEmpty())
                scpi(meanwhile);
            QTest::keyClick(box, Qt::Key(answer));
        });
    QVERIFY(watch.seen);
    QVERIFY2(watch.text.contains(QStringLiteral(
                 "After you remove the program, can not be undone.\nDo you want to remove the "
                 "Keep program ?\n")),
        qPrintable(watch.text));
    QCOMPARE(watch.geometry.size(), QSize(320, 150));
    QCOMPARE(QFileInfo::exists(directory("/Keep/Sub/program.data")), kept);
}

void tst_PictProgramSelect::runLocksTheListUntilIdle()
{
    scpi("PROG:CRE \"R\";:PROG:CRE \"S\"");
    setCurrent(row(0));
    m_page->keys()->m_selectButton->click();
    scpi("PROG:STEPS:COUN 2;:PROG:STEP1:DWEL 5;:PROG:STEP2:DWEL 5;:PROG:LOOP INF");
    scpi("INIT:TRAN:PROG");
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
    QTRY_COMPARE_WITH_TIMEOUT(keys(), QStringLiteral("00000"), Wait);
    QVERIFY(model()->runActive());
    // Neither a double click nor a cursor move brings an editor or a key back.
    const QRect cell = m_page->tree()->visualRect(row(1));
    QTest::mouseDClick(m_page->tree()->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(!editorOpen());
    setCurrent(row(1));
    QCOMPARE(keys(), QStringLiteral("00000"));

    scpi("ABOR:TRAN");
    QTRY_VERIFY_WITH_TIMEOUT(m_page->keys()->m_selectButton->isEnabled(), Wait);
    QVERIFY(!model()->runActive());
    setCurrent(row(0));
    QCOMPARE(keys(), QStringLiteral("11000"));
}

QTEST_MAIN(tst_PictProgramSelect)
#include "tst_PictProgramSelect.moc"
