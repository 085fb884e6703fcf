/*
 * Tests ProgramSelectDelegate's name editor against a ProgramsModel that has read one program
 * folder, Alpha, from a directory inside a BoardRootFixture. init builds a new fixture, model
 * information and model for every test. It also routes the model's refusals into m_refusals, and
 * cleanup releases the objects in reverse order. The editor() helper creates and fills the editor
 * for row 0 as a view would. The tests cover the characters the validator accepts, that a typed
 * invalid character is dropped, and that setModelData either renames the folder on disk or leaves
 * it and reports the refusal. A final test runs the same path through a real QTreeView.
 */
#include "engine/LoadState.h"
#include "engine/ProgramsModel.h"
#include "gui/program/ProgramSelectDelegate.h"
#include "gui/toolkit/zoUpDownLineEdit.h"
#include "instrument/ModelInformation.h"
#include "tests/instrument/SingleUnitModel.h"
#include "tests/support/PanelTestLook.h"

#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

// Mode directory of the programs; paths are passed through m_root->path so they land inside the
// fixture rather than on the host.
const QString modeDir = QStringLiteral("/etc/instr/programs/cc");

} // namespace

// The program-name editor over a programs model holding /Alpha in a private board root.
class tst_ProgramSelectDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void validatorTakesNameCharactersOnly_data();
    void validatorTakesNameCharactersOnly();
    void typedSlashIsRefused();
    void editRenamesOrReportsTheModelsRefusal();
    void viewEditsThroughTheDelegate();

private:
    zoUpDownLineEdit *editor();

    std::unique_ptr<BoardRootFixture> m_root;
    vek::LoadState m_state;
    std::unique_ptr<ModelInformation> m_info;
    std::unique_ptr<ProgramsModel> m_model;
    std::unique_ptr<ProgramSelectDelegate> m_delegate;
    std::unique_ptr<QWidget> m_parent;
    QList<int> m_refusals;
};

void tst_ProgramSelectDelegate::initTestCase()
{
    const QString problem = PanelTestLook::apply();
    // Skips rather than fails when the panel look cannot be applied.
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
}

void tst_ProgramSelectDelegate::init()
{
    m_root = std::make_unique<BoardRootFixture>();
    m_info = SingleUnitModel::load(*m_root);
    // The Alpha folder has to exist before loadDirectory runs, so that the model has a row 0 for
    // every test.
    QVERIFY(m_info && QDir().mkpath(m_root->path(modeDir + "/Alpha")));
    m_model = std::make_unique<ProgramsModel>(m_state, m_info.get());
    m_model->loadDirectory(modeDir);
    m_refusals.clear();
    // Refusals are collected instead of shown, so a test can compare the exact error codes the
    // model raised.
    m_model->setRefusalHandler([this](vek::SCPIERR_T error) {
        m_refusals.append(error);
    });
    m_delegate = std::make_unique<ProgramSelectDelegate>();
    m_parent = std::make_unique<QWidget>();
    m_parent->resize(320, 240);
}

void tst_ProgramSelectDelegate::cleanup()
{
    // Editor parent and delegate go first, then the model, then the information and root it was
    // built on.
    m_parent.reset();
    m_delegate.reset();
    m_model.reset();
    m_info.reset();
    m_root.reset();
}

// Builds the editor as a view would, by calling createEditor and then setEditorData for row 0. It
// returns null, without filling anything, when the delegate's widget is not a zoUpDownLineEdit.
zoUpDownLineEdit *tst_ProgramSelectDelegate::editor()
{
    const QModelIndex alpha = m_model->index(0, 0);
    auto *edit = qobject_cast<zoUpDownLineEdit *>(
        m_delegate->createEditor(m_parent.get(), QStyleOptionViewItem(), alpha));
    if (edit)
        m_delegate->setEditorData(edit, alpha);
    return edit;
}

void tst_ProgramSelectDelegate::validatorTakesNameCharactersOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");

    QTest::newRow("plain") << "New Program1" << true;
    // Every listed sign and the space are accepted together in one name.
    QTest::newRow("every sign") << "-+.,(){}[]_&$#^%@= x" << true;
    // The validator lets a leading full stop through; the model refuses it later, in
    // editRenamesOrReportsTheModelsRefusal.
    QTest::newRow("leading full stop") << ".x" << true;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                                                           "e")
                                      << false;
    QTest::newRow("asterisk") << "a*" << false;
    QTest::newRow("quote") << "a\"b" << false;
}

void tst_ProgramSelectDelegate::validatorTakesNameCharactersOnly()
{
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    zoUpDownLineEdit *edit = editor();
    QVERIFY(edit && edit->validator());
    QCOMPARE(edit->text(), QStringLiteral("Alpha"));

    // validate takes the text and the cursor position by reference; position 0 is enough because
    // only the verdict is checked.
    int position = 0;
    // Only Acceptable counts as accepted; an Intermediate verdict counts as refused here.
    QCOMPARE(edit->validator()->validate(text, position) == QValidator::Acceptable, acceptable);
}

void tst_ProgramSelectDelegate::typedSlashIsRefused()
{
    zoUpDownLineEdit *edit = editor();
    edit->setFocus();
    // Moves the cursor to the end without selecting, so the typed keys append to "Alpha" instead
    // of replacing it.
    edit->end(false);
    QTest::keyClicks(edit, "/x");
    // The validator drops the slash as it is typed, so only the x arrives.
    QCOMPARE(edit->text(), QStringLiteral("Alphax"));
}

void tst_ProgramSelectDelegate::editRenamesOrReportsTheModelsRefusal()
{
    zoUpDownLineEdit *edit = editor();
    const QModelIndex alpha = m_model->index(0, 0);

    // A leading full stop passes the editor and is refused by the model.
    edit->setText(".hidden");
    m_delegate->setModelData(edit, m_model.get(), alpha);
    // Exactly one refusal is recorded, carrying the model's error code, while the name and folder
    // stay unchanged.
    QCOMPARE(m_refusals, QList<int>({ 301 }));
    QCOMPARE(alpha.data().toString(), QStringLiteral("Alpha"));
    QVERIFY(QFileInfo::exists(m_root->path(modeDir + "/Alpha")));

    edit->setText("Bravo (2)");
    m_delegate->setModelData(edit, m_model.get(), alpha);
    QCOMPARE(alpha.data().toString(), QStringLiteral("Bravo (2)"));
    QVERIFY(QFileInfo::exists(m_root->path(modeDir + "/Bravo (2)")));
    // The accepted rename adds no refusal, so the count stays at the one from the full-stop
    // attempt.
    QCOMPARE(m_refusals.size(), 1);
}

void tst_ProgramSelectDelegate::viewEditsThroughTheDelegate()
{
    QTreeView view;
    view.setModel(m_model.get());
    view.setItemDelegate(m_delegate.get());
    view.resize(320, 240);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QModelIndex alpha = m_model->index(0, 0);
    view.setCurrentIndex(alpha);
    view.edit(alpha);
    // view.edit opens the delegate's editor as a child of the view, so it is found by its type.
    auto *edit = view.findChild<zoUpDownLineEdit *>();
    QVERIFY(edit);
    // Selecting all first makes the typed text replace "Alpha" rather than extend it.
    edit->selectAll();
    QTest::keyClicks(edit, "Renamed");
    // Return commits the editor, which sends the text through the delegate's setModelData.
    QTest::keyClick(edit, Qt::Key_Return);

    // Polls for up to 30 seconds, because the commit and the rename may complete only after later
    // event processing.
    QTRY_COMPARE_WITH_TIMEOUT(alpha.data().toString(), QStringLiteral("Renamed"), 30000);
    QVERIFY(QFileInfo::exists(m_root->path(modeDir + "/Renamed")));
}

QTEST_MAIN(tst_ProgramSelectDelegate)
#include "tst_ProgramSelectDelegate.moc"
