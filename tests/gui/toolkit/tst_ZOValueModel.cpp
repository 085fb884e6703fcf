/*
 * Tests ZOValueModel, a tree model with the columns Item and Value over the ZONode rows that
 * SettingsTreeFixture builds on real value objects. Each Value cell reads and writes its value
 * object by id. Checks cover how each kind of value is shown and how edits are stored, refused or
 * ignored. They also cover which cells may be edited, the value lists, and ZONode::takeChild. Two
 * further checks confirm that reads and edits run under the registry's mutex and that remote
 * changes reach the views in batches. CheckedTree attaches QAbstractItemModelTester, so each test
 * also fails on any model signal that breaks model consistency.
 */
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/ZOValueModel.h"
#include "gui/toolkit/zoMessageBox.h"
#include "platform/OrderedMutex.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/SettingsTreeFixture.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>

namespace {

// An integer value that counts its reads and writes, and those made while the calling thread
// did not hold the registry's lock (its holder cannot take the non-recursive mutex again).
class GuardedValue : public zostd::ZOValue_int32_t
{
public:
    // Limits 0..100 with range checking on, so a write of 101 is refused.
    explicit GuardedValue(unsigned id)
        : zostd::ZOValue_int32_t(id)
    {
        setLimits(0, 100);
        setRangeCheck(true);
    }

    // Each overridden accessor records the access through note() before it delegates to the base
    // value.
    int getValue() const override
    {
        note();
        return zostd::ZOValue_int32_t::getValue();
    }
    int getMin() const override
    {
        note();
        return zostd::ZOValue_int32_t::getMin();
    }
    int setValueAsync(const int &v) override
    {
        note();
        return zostd::ZOValue_int32_t::setValueAsync(v);
    }
    int commit() override
    {
        note();
        return zostd::ZOValue_int32_t::commit();
    }

    // calls counts every recorded access; unguarded counts those made while the registry's mutex
    // was free.
    mutable int calls = 0;
    mutable int unguarded = 0;

private:
    // tryLock succeeds only when no thread holds the mutex, and the mutex is not recursive, so a
    // caller that holds it fails here. A success therefore marks an unguarded access, and the lock
    // is released at once so it stays free. This relies on ZOValueManager::s_pSelf pointing at the
    // registry.
    void note() const
    {
        ++calls;
        platform::OrderedMutex *mutex = zostd::ZOValueManager::s_pSelf->getMutex();
        if (mutex->tryLock()) {
            mutex->unlock();
            ++unguarded;
        }
    }
};

// The settings tree over real value objects, with the model tester attached.
class CheckedTree : public SettingsTreeFixture
{
public:
    // The tester watches the model from construction on and reports through QtTest, so an
    // inconsistent model signal fails the running test.
    CheckedTree()
        : tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest)
    { }

    QAbstractItemModelTester tester;
};

} // namespace

class tst_ZOValueModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void structure();
    void cellsShowTheValueObjects_data();
    void cellsShowTheValueObjects();
    void writesGoThroughTheValueObjects_data();
    void writesGoThroughTheValueObjects();
    void refusedWriteShowsTheBoxAndKeepsTheCell();
    void ignoredWritesChangeNothing();
    void editability();
    void valueLists();
    void takeChildHandsOverTheNode();
    void readsAndEditsHoldTheRegistryLock();
    void remoteSettingsReachTheCellsOncePerTurn();
};

void tst_ZOValueModel::initTestCase()
{
    const QString problem = PanelTestLook::apply();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_ZOValueModel::structure()
{
    CheckedTree tree;
    const ZOValueModel &model = *tree.model;
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Item"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    // Headers are fixed: setHeaderData is refused and the text stays "Item".
    QVERIFY(!tree.model->setHeaderData(0, Qt::Horizontal, QStringLiteral("Name")));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Item"));

    const QModelIndex source = model.index(0, 0);
    QCOMPARE(model.data(source).toString(), QStringLiteral("Source"));
    // Source has four children, while a Value cell never has children.
    QCOMPARE(model.rowCount(source), 4);
    QCOMPARE(model.rowCount(model.index(0, 1)), 0);
    // Row 3 under Source is the trigger node, and Count is its row 1; the parent chain walks back
    // up to the invalid root.
    const QModelIndex trigger = model.index(3, 0, source);
    const QModelIndex count = model.index(1, 0, trigger);
    QCOMPARE(model.data(count).toString(), QStringLiteral("Count"));
    QCOMPARE(model.parent(count), trigger);
    QCOMPARE(model.parent(trigger), source);
    QCOMPARE(model.parent(source), QModelIndex());
    QCOMPARE(model.itemForIndex(count), tree.countRow);
    QCOMPARE(model.type(count), ZONode::Integer);
    // The invalid root index reports the Heading type.
    QCOMPARE(model.type(QModelIndex()), ZONode::Heading);
    QCOMPARE(
        model.data(count, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    // Row 4 and column 2 lie outside Source's 4 x 2 children, so they give invalid indexes.
    QVERIFY(!model.index(4, 0, source).isValid());
    QVERIFY(!model.index(0, 2, source).isValid());
    // The missing node's id has no value object, so it has no value type and gets a null string.
    QCOMPARE(tree.delay->iValueType(), QStringLiteral("int32_t_engX"));
    QVERIFY(tree.missing->iValueType().isNull());
}

void tst_ZOValueModel::cellsShowTheValueObjects_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QVariant>("set"); // the value object's value, set directly
    QTest::addColumn<QVariant>("shown");

    // Keywords show "n: text". A value without an option shows the first option, and a keyword
    // list joins the known bytes with " | ". engX shows the raw value over 1000, so 1500 shows as
    // 1.5. A count at its minimum shows the special text "Off". Unknown ids and headings show an
    // invalid QVariant.
    QTest::newRow("keyword") << "mode" << QVariant(1) << QVariant("1: Auto");
    QTest::newRow("keyword without option") << "mode" << QVariant(7) << QVariant("0: Manual");
    QTest::newRow("switch") << "switch" << QVariant(1) << QVariant("1: On");
    QTest::newRow("keyword list") << "list" << QVariant::fromValue(QVector<unsigned char> { 2, 5 })
                                  << QVariant("T2 | T5");
    QTest::newRow("keyword list skips unknown bytes")
        << "list" << QVariant::fromValue(QVector<unsigned char> { 9, 7, 3, 2 })
        << QVariant("T7 | T2");
    QTest::newRow("keyword list: none known")
        << "list" << QVariant::fromValue(QVector<unsigned char> { 9 }) << QVariant("T2");
    QTest::newRow("engX") << "delay" << QVariant(1500) << QVariant(1.5);
    QTest::newRow("integer") << "count" << QVariant(42) << QVariant(42);
    QTest::newRow("integer at the minimum") << "count" << QVariant(0) << QVariant("Off");
    QTest::newRow("real") << "level" << QVariant(2.5) << QVariant(2.5);
    QTest::newRow("unknown id") << "missing" << QVariant() << QVariant();
    QTest::newRow("heading") << "source" << QVariant() << QVariant();
}

void tst_ZOValueModel::cellsShowTheValueObjects()
{
    QFETCH(QString, row);
    QFETCH(QVariant, set);
    QFETCH(QVariant, shown);

    CheckedTree tree;
    const QMap<QString, ZONode *> rows = { { "mode", tree.mode },
        { "switch", tree.switchRow },
        { "list", tree.protections },
        { "delay", tree.delay },
        { "count", tree.countRow },
        { "level", tree.level },
        { "missing", tree.missing },
        { "source", tree.source } };
    // With range checking off, 7 can be stored even though no option exists for it; setValue
    // returning 0 confirms it was stored.
    tree.keyword.setRangeCheck(false); // so that a keyword without option can be stored
    if (row == QLatin1String("mode"))
        QCOMPARE(tree.keyword.setValue(set.toInt()), 0);
    else if (row == QLatin1String("switch"))
        tree.boolean.setValue(set.toInt());
    else if (row == QLatin1String("list"))
        tree.list.setValue(set.value<QVector<unsigned char>>());
    else if (row == QLatin1String("delay"))
        tree.fixed.setValue(set.toInt());
    else if (row == QLatin1String("count"))
        tree.count.setValue(set.toInt());
    else if (row == QLatin1String("level"))
        tree.real.setValue(set.toDouble());
    // shown() reads the row's Value cell back through the model.
    QCOMPARE(tree.shown(rows.value(row)), shown);
}

void tst_ZOValueModel::writesGoThroughTheValueObjects_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QVariant>("edit");
    QTest::addColumn<double>("stored");

    QTest::newRow("choice text") << "mode" << QVariant("2: Ext") << 2.0;
    QTest::newRow("switch off") << "switch" << QVariant("0: Off") << 0.0;
    // engX edits are scaled by 1000 and truncated, so 2.0019 stores 2001, not 2002. The exact
    // 2.001 must also store 2001 and lose no unit.
    QTest::newRow("engX 2.0019 truncates") << "delay" << QVariant(2.0019) << 2001.0;
    QTest::newRow("engX 2.001 exactly") << "delay" << QVariant(2.001) << 2001.0;
    QTest::newRow("integer") << "count" << QVariant(17) << 17.0;
    QTest::newRow("integer as text") << "count" << QVariant("23") << 23.0;
    QTest::newRow("real") << "level" << QVariant(7.125) << 7.125;
}

void tst_ZOValueModel::writesGoThroughTheValueObjects()
{
    QFETCH(QString, row);
    QFETCH(QVariant, edit);
    QFETCH(double, stored);

    CheckedTree tree;
    const QMap<QString, QPair<ZONode *, std::function<double()>>> rows = {
        { "mode",
            { tree.mode,
                [&] {
                    return double(tree.keyword.getValue());
                } } },
        { "switch",
            { tree.switchRow,
                [&] {
                    return double(tree.boolean.getValue());
                } } },
        { "delay",
            { tree.delay,
                [&] {
                    return double(tree.fixed.getValue());
                } } },
        { "count",
            { tree.countRow,
                [&] {
                    return double(tree.count.getValue());
                } } },
        { "level",
            { tree.level,
                [&] {
                    return tree.real.getValue();
                } } },
    };
    // The switch starts at 1, so the "0: Off" edit is a real change.
    tree.boolean.setValue(1);
    const auto target = rows.value(row);
    const QModelIndex cell = tree.valueCell(target.first);
    QSignalSpy changed(tree.model.get(), &QAbstractItemModel::dataChanged);
    // A successful write returns true, stores the value, and sends exactly one dataChanged whose
    // first index is the edited cell.
    QVERIFY(tree.model->setData(cell, edit));
    QCOMPARE(target.second(), stored);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), cell);
}

void tst_ZOValueModel::refusedWriteShowsTheBoxAndKeepsTheCell()
{
    CheckedTree tree;
    const QModelIndex cell = tree.valueCell(tree.level);
    QString boxText;
    // setData blocks inside the modal box's own event loop; this zero timer runs there, records
    // the label and accepts the box so the write can return.
    QTimer::singleShot(0, [&boxText] {
        if (auto *box = qobject_cast<zoMessageBox *>(QApplication::activeModalWidget())) {
            boxText = box->findChild<QLabel *>()->text();
            box->accept();
        }
    });
    // The value 20 lies outside level's 0..10 range, so the write is refused, and both the value
    // object and the cell keep 2.5.
    QVERIFY(!tree.model->setData(cell, 20.0));
    QCOMPARE(boxText, QStringLiteral("Data out of range"));
    QCOMPARE(tree.real.getValue(), 2.5);
    QCOMPARE(tree.model->data(cell).toDouble(), 2.5);

    // A fixed-point value far beyond 32 bits is refused the same way.
    QTimer::singleShot(0, [] {
        if (auto *box = qobject_cast<zoMessageBox *>(QApplication::activeModalWidget()))
            box->accept();
    });
    // Scaled by 1000, 1e12 falls far outside a 32-bit integer, so the write is refused and the
    // stored 1500 stays.
    QVERIFY(!tree.model->setData(tree.valueCell(tree.delay), 1e12));
    QCOMPARE(tree.fixed.getValue(), 1500);
}

void tst_ZOValueModel::ignoredWritesChangeNothing()
{
    CheckedTree tree;
    tree.keyword.setValue(1);
    // Each of these writes is dropped without a message box. They are an option text that does not
    // exist, a non-number for a real, an unknown id, DisplayRole instead of the edit role, and a
    // name cell in column 0.
    QVERIFY(!tree.model->setData(tree.valueCell(tree.mode), QStringLiteral("3: Nothing")));
    QVERIFY(!tree.model->setData(tree.valueCell(tree.level), QStringLiteral("abc")));
    QVERIFY(!tree.model->setData(tree.valueCell(tree.missing), 3));
    QVERIFY(!tree.model->setData(tree.valueCell(tree.level), 3.0, Qt::DisplayRole));
    QVERIFY(!tree.model->setData(tree.model->index(2, 0), 3.0));
    QCOMPARE(tree.keyword.getValue(), 1);
    QCOMPARE(tree.real.getValue(), 2.5);
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_ZOValueModel::editability()
{
    CheckedTree tree;
    QVERIFY(tree.editable(tree.mode));
    QVERIFY(tree.editable(tree.countRow));
    // A heading has no value, so its Value cell cannot be edited; name cells can be selected but
    // never edited.
    QVERIFY(!tree.editable(tree.source)); // no value
    QVERIFY(!(tree.model->flags(tree.model->index(2, 0)) & Qt::ItemIsEditable)); // names
    QVERIFY(tree.model->flags(tree.model->index(2, 0)) & Qt::ItemIsSelectable);

    // Marking Source twice and then removing it once makes everything editable again, so the marks
    // are not counted. The mark reaches Count, which sits two levels down, but not level, which is
    // outside Source. A marked cell stays enabled.
    tree.model->appendNotEditable(tree.source);
    tree.model->appendNotEditable(tree.source);
    QVERIFY(!tree.editable(tree.mode));
    QVERIFY(!tree.editable(tree.countRow)); // two levels below
    QVERIFY(tree.editable(tree.level));
    QVERIFY(tree.model->flags(tree.valueCell(tree.mode)) & Qt::ItemIsEnabled);
    tree.model->removeNotEditable(tree.source);
    QVERIFY(tree.editable(tree.mode));
    QVERIFY(tree.editable(tree.countRow));
}

void tst_ZOValueModel::valueLists()
{
    CheckedTree tree;
    const ZOValueModel &model = *tree.model;
    // A keyword cell lists its options. A number cell lists five entries: its limits, two more
    // entries (3 and 0.001 for level where count has 0 and 1), and then the special text, which is
    // empty when there is none. A heading gives an empty list.
    QCOMPARE(model.valueList(tree.valueCell(tree.mode)),
        QVector<QVariant>({ "0: Manual", "1: Auto", "2: Ext" }));
    QCOMPARE(model.valueList(tree.valueCell(tree.delay)),
        QVector<QVariant>({ 0.0, 10.0, 0, 1, QString() }));
    QCOMPARE(
        model.valueList(tree.valueCell(tree.countRow)), QVector<QVariant>({ 0, 100, 0, 1, "Off" }));
    QCOMPARE(model.valueList(tree.valueCell(tree.level)),
        QVector<QVariant>({ 0.0, 10.0, 3, 0.001, QString() }));
    QCOMPARE(model.valueList(tree.valueCell(tree.apertureRow)),
        QVector<QVariant>({ 0.0, 10.0, 3, 0.001, QString() }));
    QVERIFY(model.valueList(tree.model->index(0, 1)).isEmpty());
}

void tst_ZOValueModel::takeChildHandsOverTheNode()
{
    // takeChild detaches the child and hands it to the caller, who must delete it. Here unique_ptr
    // owns it, its parent is cleared, and the root keeps one child.
    auto root = std::make_unique<ZONode>(QStringLiteral("root"));
    root->addChild(QStringLiteral("a"), 1, ZONode::Integer);
    ZONode *b = root->addChild(QStringLiteral("b"), 2, ZONode::Integer);
    std::unique_ptr<ZONode> taken(root->takeChild(1));
    QCOMPARE(taken.get(), b);
    QVERIFY(!taken->parent());
    QCOMPARE(root->children().size(), 1);
}

// The panel reads and edits a value as the parser does, under the registry's lock, so that a
// remote setting in another thread never meets a panel edit half-way; the lock is free again
// afterwards, also after a refusal.
void tst_ZOValueModel::readsAndEditsHoldTheRegistryLock()
{
    CheckedTree tree;
    // The id lies past the fixture's ids, so only this node reaches the GuardedValue. Its value
    // starts at the minimum 0, which the special text shows as "Off".
    GuardedValue guarded(SettingsTreeFixture::UnknownId + 1);
    ZONode node(QStringLiteral("Guarded"),
        guarded.getID(),
        ZONode::Integer,
        { { QStringLiteral("SpecialValueText"), QStringLiteral("Off") } });
    QCOMPARE(node.value(), QVariant(QStringLiteral("Off")));
    QVERIFY(node.setValue(42));
    QCOMPARE(node.value(), QVariant(42));
    QCOMPARE(node.valueMinMax(), QVector<QVariant>({ 0, 100 }));
    QTimer::singleShot(0, [] {
        if (auto *box = qobject_cast<zoMessageBox *>(QApplication::activeModalWidget()))
            box->accept();
    });
    // 101 is above the limit of 100, so the write is refused and a box shows, which the timer
    // accepts; 42 stays.
    QVERIFY(!node.setValue(101));
    QCOMPARE(node.value(), QVariant(42));
    // Reads, limits and the write all pass through note(), and none of them ran without the lock;
    // the mutex must also be free again after the refusal.
    QVERIFY(guarded.calls >= 8);
    QCOMPARE(guarded.unguarded, 0);
    QVERIFY(tree.registry.getMutex()->tryLock());
    tree.registry.getMutex()->unlock();
}

// Remote settings announce themselves in the parser's thread: the model tells its views at the
// next turn that every Value cell changed, and a thousand settings cost the panel what one does.
void tst_ZOValueModel::remoteSettingsReachTheCellsOncePerTurn()
{
    CheckedTree tree;
    QSignalSpy changed(tree.model.get(), &QAbstractItemModel::dataChanged);
    // The lock is held only around each set, and each announcement is made outside it, 1000 times
    // from a thread that is not the model's.
    std::thread remote([&tree] {
        for (int n = 1; n <= 1000; ++n) {
            {
                platform::OrderedLocker hold(tree.registry.getMutex());
                tree.count.setValue(n % 100);
            }
            tree.registry.announceChange();
        }
    });
    remote.join();
    // The announcements reach the model's thread as queued work, so the first dataChanged arrives
    // only once this wait spins the event loop. The last value set is 1000 % 100 = 0, the minimum,
    // which shows as "Off".
    QVERIFY(changed.wait(30000));
    QCOMPARE(tree.shown(tree.countRow), QVariant("Off"));
    // Reports whether any recorded dataChanged range, meaning a shared parent and rows and columns
    // between the first and last index, covers the cell.
    const auto told = [&changed](const QModelIndex &cell) {
        for (const QList<QVariant> &signal : changed) {
            const QModelIndex first = signal.at(0).toModelIndex();
            const QModelIndex last = signal.at(1).toModelIndex();
            if (first.parent() == cell.parent() && first.column() <= cell.column()
                && cell.column() <= last.column() && first.row() <= cell.row()
                && cell.row() <= last.row())
                return true;
        }
        return false;
    };
    for (const ZONode *row : { tree.mode,
             tree.switchRow,
             tree.protections,
             tree.delay,
             tree.countRow,
             tree.level,
             tree.apertureRow,
             tree.missing })
        QVERIFY2(told(tree.valueCell(row)), qPrintable(row->name()));
    // Every Value cell, including the unknown id, must be covered, while the name column must not
    // be.
    QVERIFY(!told(tree.valueCell(tree.level).siblingAtColumn(0)));
    const int forAThousand = changed.count();

    changed.clear();
    // In the model's own thread the announcement sends dataChanged at once, as many signals as the
    // thousand remote announcements caused; applyPending then finds nothing left to send.
    tree.registry.announceChange(); // in the model's thread: at once
    QCOMPARE(changed.count(), forAThousand);
    NewestValues::applyPending();
    QCOMPARE(changed.count(), forAThousand);
}

QTEST_MAIN(tst_ZOValueModel)
#include "tst_ZOValueModel.moc"
