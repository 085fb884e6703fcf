/*
 * Checks which editor zoValueItemDelegate makes for each cell of the SettingsTreeFixture tree: a
 * combo box for choices, zoDoubleSpinBox or SiDoubleSpinBox for numbers, and a standard line edit
 * for the item column. It also checks how the editor is filled and how setModelData writes back to
 * the value objects. EditedTree shows the tree in an expanded QTreeView with the delegate, and
 * editorFor calls createEditor and setEditorData directly. The last two tests open editors through
 * the view, so Return, Escape and closing follow the real path, and a remote change arriving
 * during an edit is checked too.
 */
#include "gui/toolkit/SiDoubleSpinBox.h"
#include "gui/toolkit/zoValueItemDelegate.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/SettingsTreeFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTreeView>
#include <QtTest>

namespace {

// The settings tree in a view with the delegate, as the settings screens set it up.
class EditedTree : public SettingsTreeFixture
{
public:
    EditedTree()
        : delegate(&view)
    {
        // Expanding and showing the view lets view.edit open editors on child rows.
        view.setModel(model.get());
        view.setItemDelegate(&delegate);
        view.expandAll();
        view.resize(320, 240);
        view.show();
    }

    // Creates the editor of a Value cell filled as the view fills it; owned by the caller.
    QWidget *editorFor(const ZONode *node)
    {
        const QModelIndex cell = valueCell(node);
        // A default style option is enough for createEditor; the editor is parented to the view,
        // but the tests hold it in a unique_ptr and delete it first.
        QWidget *editor = delegate.createEditor(&view, QStyleOptionViewItem(), cell);
        delegate.setEditorData(editor, cell);
        return editor;
    }

    QTreeView view;
    // Declared after view, so it is built after, and destroyed before, the view it names as
    // parent.
    zoValueItemDelegate delegate;
};

} // namespace

class tst_zoValueItemDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void choiceEditor();
    void numericEditors_data();
    void numericEditors();
    void integerCommitsTruncated();
    void specialValueTextOpensAtTheMinimum();
    void itemColumnGetsTheStandardEditor();
    void returnCommitsAndEscapeDoesNot();
    void remoteSettingLeavesTheOpenEditorAlone();
};

void tst_zoValueItemDelegate::initTestCase()
{
    const QString problem = PanelTestLook::apply();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_zoValueItemDelegate::choiceEditor()
{
    EditedTree tree;
    // Set before the editor is made so setEditorData selects "1: Auto".
    tree.keyword.setValue(1);
    std::unique_ptr<QWidget> editor(tree.editorFor(tree.mode));
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    QVERIFY(combo);
    QCOMPARE(combo->styleSheet(), zoValueItemDelegate::styleSheetComboBox);
    QVERIFY(combo->styleSheet().contains(QStringLiteral("font: 8pt \"DejaVu Sans\";\t")));
    // Items read "index: name", three of them for this keyword.
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QStringLiteral("0: Manual"));
    QCOMPARE(combo->currentText(), QStringLiteral("1: Auto"));

    combo->setCurrentIndex(2);
    // Picking the third item and committing writes its index, 2, to the keyword.
    tree.delegate.setModelData(combo, tree.model.get(), tree.valueCell(tree.mode));
    QCOMPARE(int(tree.keyword.getValue()), 2);
}

void tst_zoValueItemDelegate::numericEditors_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("si");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("afterUp"); // base units, the last decimal selected

    // Without options: the value object's limits, no decimals (1.5 shows as 2), a step of 1.
    QTest::newRow("fixed point without options")
        << "delay" << false << 0.0 << 10.0 << 0 << 2.0 << 3.0;
    // afterUp is one unit of the last decimal above the start: 2 to 3 with no decimals, 2.5 to
    // 2.501 with 3, and 0.002 to 0.002001 for the SI row.
    QTest::newRow("real, 3 decimals, step 0.001")
        << "level" << false << 0.0 << 10.0 << 3 << 2.5 << 2.501;
    QTest::newRow("real with SI prefix")
        << "aperture" << true << 0.0 << 10.0 << 3 << 0.002 << 0.002001;
}

void tst_zoValueItemDelegate::numericEditors()
{
    QFETCH(QString, row);
    QFETCH(bool, si);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(double, afterUp);

    EditedTree tree;
    const QMap<QString, ZONode *> rows = {
        { "delay", tree.delay }, { "level", tree.level }, { "aperture", tree.apertureRow }
    };
    std::unique_ptr<QWidget> editor(tree.editorFor(rows.value(row)));
    auto *spin = qobject_cast<zoDoubleSpinBox *>(editor.get());
    QVERIFY(spin);
    // The SI row's editor is a zoDoubleSpinBox and also a SiDoubleSpinBox; the other rows' editors
    // are not.
    QCOMPARE(qobject_cast<SiDoubleSpinBox *>(spin) != nullptr, si);
    QCOMPARE(spin->decimals(), decimals);
    QCOMPARE(spin->value(), value);
    // The limits are compared only for the plain editors.
    if (!si) {
        QCOMPARE(spin->minimum(), min);
        QCOMPARE(spin->maximum(), max);
    }
    editor->show();
    editor->setFocus();
    // Up adds one last-decimal unit; the tolerance absorbs binary rounding in sums such as 0.002 +
    // 0.000001.
    QTest::keyClick(spin, Qt::Key_Up);
    QVERIFY2(qAbs(spin->value() - afterUp) < 1e-12, qPrintable(QString::number(spin->value())));
}

void tst_zoValueItemDelegate::integerCommitsTruncated()
{
    EditedTree tree;
    std::unique_ptr<QWidget> editor(tree.editorFor(tree.countRow));
    auto *spin = qobject_cast<zoDoubleSpinBox *>(editor.get());
    QVERIFY(spin);
    spin->setDecimals(1);
    spin->setValue(3.7);
    tree.delegate.setModelData(spin, tree.model.get(), tree.valueCell(tree.countRow));
    // 3.7 commits as 3, not 4: the integer value is truncated.
    QCOMPARE(tree.count.getValue(), 3);
}

void tst_zoValueItemDelegate::specialValueTextOpensAtTheMinimum()
{
    EditedTree tree;
    // 0 shows in the cell as "Off"; the editor carries the same special text and, opening at 0,
    // shows it too.
    tree.count.setValue(0);
    QCOMPARE(tree.shown(tree.countRow).toString(), QStringLiteral("Off"));
    std::unique_ptr<QWidget> editor(tree.editorFor(tree.countRow));
    auto *spin = qobject_cast<zoDoubleSpinBox *>(editor.get());
    QVERIFY(spin);
    QCOMPARE(spin->specialValueText(), QStringLiteral("Off"));
    QCOMPARE(spin->value(), 0.0);
    QCOMPARE(spin->text(), QStringLiteral("Off"));
}

void tst_zoValueItemDelegate::itemColumnGetsTheStandardEditor()
{
    EditedTree tree;
    // Column 0 holds the item name, which gets the standard line-edit editor.
    const QModelIndex name = tree.valueCell(tree.level).siblingAtColumn(0);
    std::unique_ptr<QWidget> editor(
        tree.delegate.createEditor(&tree.view, QStyleOptionViewItem(), name));
    QVERIFY(qobject_cast<QLineEdit *>(editor.get()));
}

void tst_zoValueItemDelegate::returnCommitsAndEscapeDoesNot()
{
    EditedTree tree;
    const QModelIndex cell = tree.valueCell(tree.level);
    // Opens the editor through the view as a user would, steps once, finishes with the given key,
    // then waits until the view has closed the editor.
    const auto editStep = [&](Qt::Key finish) {
        tree.view.setCurrentIndex(cell);
        tree.view.edit(cell);
        QWidget *editor = tree.view.indexWidget(cell);
        QVERIFY(editor);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_Up);
        QTest::keyClick(editor, finish);
        QTRY_VERIFY_WITH_TIMEOUT(!tree.view.indexWidget(cell), 30000);
    };

    // Escape discards the step and keeps 2.5; Return commits 2.5 + 0.001, and the cell shows it.
    editStep(Qt::Key_Escape);
    QCOMPARE(tree.real.getValue(), 2.5);
    editStep(Qt::Key_Return);
    QCOMPARE(tree.real.getValue(), 2.501);
    QCOMPARE(tree.shown(tree.level).toDouble(), 2.501);
}

// A remote setting of the value while the operator edits it shows in the cell, but not in the
// open editor: the operator's edit is committed as made, and stands as the last one given.
void tst_zoValueItemDelegate::remoteSettingLeavesTheOpenEditorAlone()
{
    EditedTree tree;
    const QModelIndex cell = tree.valueCell(tree.mode);
    tree.view.setCurrentIndex(cell);
    tree.view.edit(cell);
    auto *combo = qobject_cast<QComboBox *>(tree.view.indexWidget(cell));
    QVERIFY(combo);
    combo->setFocus();
    // Down moves the combo from "0: Manual" to "1: Auto".
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentText(), QStringLiteral("1: Auto"));

    tree.keyword.setValue(2); // as the parser sets it, then announces it
    tree.registry.announceChange();
    QCOMPARE(tree.shown(tree.mode), QVariant("2: Ext"));
    QCOMPARE(combo->currentText(), QStringLiteral("1: Auto"));

    // Return commits the combo's 1 over the remote 2, and the cell follows.
    QTest::keyClick(combo, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!tree.view.indexWidget(cell), 30000);
    QCOMPARE(int(tree.keyword.getValue()), 1);
    QCOMPARE(tree.shown(tree.mode), QVariant("1: Auto"));
}

QTEST_MAIN(tst_zoValueItemDelegate)
#include "tst_zoValueItemDelegate.moc"
