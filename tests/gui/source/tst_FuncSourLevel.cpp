/*
 * Tests the level page's basic and arbitrary key pages on their own, without an instrument. init
 * shows a new page and waits until it is active, so panel keys F1 to F5 reach it; cleanup destroys
 * it. Tests call the basic page's mode slots directly and press panel keys as key events. They
 * then check key text, visibility, enable state, shortcut and emitted signals. Keys are found by
 * object name. The last test fixes the page to the 62 x 215 key column and runs WidgetFitCheck
 * over it.
 */
#include "gui/source/FuncSourLevel.h"
#include "gui/source/FuncSourLevelArbitrary.h"
#include "gui/source/FuncSourLevelBasic.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/WidgetFitCheck.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// One key's state: text, shown, enabled, panel key.
struct KeyState
{
    QString text;
    bool shown;
    bool enabled;
    // An empty sequence means the mode gives the key no panel key, so its shortcut is not checked.
    QKeySequence shortcut;
};

} // namespace
// Needed so KeyState can be a QTest data column and a QFETCH target.
Q_DECLARE_METATYPE(KeyState)

// The level page's two key pages by themselves, as the measurement screen and the level views
// drive them.
class tst_FuncSourLevel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void keysPerMode_data();
    void keysPerMode();
    void formAndPages();
    void actionKeyWithoutShort();
    void arbitraryResponseDisablesSlewRate();
    void signalsOfTheKeys();
    void countEntry();
    void pagesFitTheKeyColumn_data();
    void pagesFitTheKeyColumn();

private:
    FuncButton *basicKey(const char *name) const
    {
        // Returns null when the basic page has no key of that object name.
        return m_level->basicPage()->findChild<FuncButton *>(QLatin1String(name));
    }

    // Recreated for each test in init and destroyed in cleanup, so no test sees another's key
    // state.
    std::unique_ptr<FuncSourLevel> m_level;
};

void tst_FuncSourLevel::initTestCase()
{
    const QString why = PanelTestLook::apply();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

void tst_FuncSourLevel::init()
{
    m_level = std::make_unique<FuncSourLevel>();
    m_level->show();
    // Key events only reach an active window, so the shortcuts need this.
    QVERIFY(QTest::qWaitForWindowActive(m_level.get()));
}

void tst_FuncSourLevel::cleanup()
{
    m_level.reset();
}

void tst_FuncSourLevel::keysPerMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<KeyState>("value");
    QTest::addColumn<KeyState>("slewRate");
    QTest::addColumn<KeyState>("opp");
    QTest::addColumn<KeyState>("ocp");
    QTest::addColumn<KeyState>("uvp");
    const QKeySequence f1(Qt::Key_F1), f2(Qt::Key_F2), f3(Qt::Key_F3), f4(Qt::Key_F4);
    const KeyState slew { "Slew\nRate", true, true, f2 };
    const KeyState noSlew { "Slew\nRate", false, true, f2 };
    const KeyState uvp { "UVP", true, true, f4 };
    // In CC the slew-rate key takes F2 and OPP takes F3, while OCP is hidden and has no panel key.
    QTest::newRow("CC") << 0 << KeyState { "Current", true, true, f1 } << slew
                        << KeyState { "OPP", true, true, f3 } << KeyState { "OCP", false, true, {} }
                        << uvp;
    // With slew rate hidden in CR, OPP and OCP move up to F2 and F3.
    QTest::newRow("CR") << 1 << KeyState { "Conduc\n-tance", true, true, f1 } << noSlew
                        << KeyState { "OPP", true, true, f2 } << KeyState { "OCP", true, true, f3 }
                        << uvp;
    // CV keeps UVP on F4 but greys it.
    QTest::newRow("CV") << 2 << KeyState { "Voltage", true, true, f1 } << noSlew
                        << KeyState { "OPP", true, true, f2 } << KeyState { "OCP", true, true, f3 }
                        << KeyState { "UVP", true, false, f4 };
    // CP greys OPP and gives it no panel key.
    QTest::newRow("CP") << 3 << KeyState { "Power", true, true, f1 } << noSlew
                        << KeyState { "OPP", true, false, {} } << KeyState { "OCP", true, true, f3 }
                        << uvp;
    // ARB lays out the keys as CC does, with Table as the value key.
    QTest::newRow("ARB") << 4 << KeyState { "Table", true, true, f1 } << slew
                         << KeyState { "OPP", true, true, f3 }
                         << KeyState { "OCP", false, true, {} } << uvp;
}

void tst_FuncSourLevel::keysPerMode()
{
    QFETCH(int, mode);
    QFETCH(KeyState, value);
    QFETCH(KeyState, slewRate);
    QFETCH(KeyState, opp);
    QFETCH(KeyState, ocp);
    QFETCH(KeyState, uvp);
    const QList<QPair<const char *, KeyState>> keys {
        { "value", value }, { "slewRate", slewRate }, { "opp", opp }, { "ocp", ocp }, { "uvp", uvp }
    };
    FuncSourLevelBasic *page = m_level->basicPage();
    // Pointers to the mode slots, indexed by the same number as the mode column: 0 CC up to 4 ARB.
    const QVector<void (FuncSourLevelBasic::*)()> modeSlots { &FuncSourLevelBasic::onCcModeUiChange,
        &FuncSourLevelBasic::onCrModeUiChange,
        &FuncSourLevelBasic::onCvModeUiChange,
        &FuncSourLevelBasic::onCpModeUiChange,
        &FuncSourLevelBasic::onArbModeUiChange };

    // Whichever mode came before, the keys show the same state; a key that the mode gives no
    // panel key keeps the one it had.
    for (int before = 0; before < modeSlots.size(); ++before) {
        (page->*modeSlots[before])();
        (page->*modeSlots[mode])();
        for (const auto &key : keys) {
            const QByteArray where =
                QByteArray(key.first) + " after mode " + QByteArray::number(before);
            FuncButton *button = basicKey(key.first);
            QVERIFY2(button, key.first);
            QVERIFY2(button->text() == key.second.text, where);
            QVERIFY2(button->isVisible() == key.second.shown, where);
            QVERIFY2(button->isEnabled() == key.second.enabled, where);
            if (!key.second.shortcut.isEmpty())
                QVERIFY2(button->shortcut() == key.second.shortcut, where);
        }
    }
    // A greyed key keeps its place.
    for (const auto &key : keys)
        if (!key.second.enabled)
            QVERIFY(basicKey(key.first)->geometry().height() > 0);
    // The action key has F5 whatever the mode.
    QCOMPARE(basicKey("action")->shortcut(), QKeySequence(Qt::Key_F5));
}

void tst_FuncSourLevel::formAndPages()
{
    FuncSourLevelBasic *basic = m_level->basicPage();
    // The key column is laid out right to left.
    QCOMPARE(basic->findChild<QWidget *>("basic")->layoutDirection(), Qt::RightToLeft);
    for (const char *name : { "value", "slewRate", "opp", "ocp", "uvp", "action" }) {
        FuncButton *key = basicKey(name);
        // Every key is capped at 60 x 38, in the same font, and takes no focus.
        QVERIFY2(key->maximumSize() == QSize(60, 38), name);
        QCOMPARE(key->font().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(key->font().pointSize(), 8);
        QCOMPARE(key->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(m_level->maximumHeight(), 215);
    // The five entry keys check like radio buttons; the action key has its own check state.
    basicKey("action")->click();
    basicKey("opp")->click();
    basicKey("uvp")->click();
    // Clicking UVP after OPP unchecks OPP, while the action key stays checked on its own.
    QVERIFY(!basicKey("opp")->isChecked());
    QVERIFY(basicKey("uvp")->isChecked());
    QVERIFY(basicKey("action")->isChecked());

    QVERIFY(m_level->isBasicPage() && !m_level->isArbitraryPage());
    m_level->selectArbitraryPage();
    QVERIFY(m_level->isArbitraryPage() && !m_level->isBasicPage());
    FuncSourLevelArbitrary *arb = m_level->arbitraryPage();
    // The arbitrary page's form widget is found under this object name.
    QVERIFY(arb->findChild<QWidget *>("arbitray"));
    const Ui_FuncSourLevelArbitrary *ui = arb->ui;
    QCOMPARE(QStringList({ ui->table->text(),
                 ui->slewRate->text(),
                 ui->opp->text(),
                 ui->uvp->text(),
                 ui->countButton->text() }),
        QStringList({ "Table", "Slew\nRate", "OPP", "UVP", "Count\n" }));
    QCOMPARE(ui->countButton->shortcut(), QKeySequence(Qt::Key_F5));
    // The count entry sits at (10, 20) within its parent.
    QCOMPARE(ui->arbCount->geometry().topLeft(), QPoint(10, 20));
    arb->setEditTable(true);
    // Edit mode adds a second line to the table key's text.
    QCOMPARE(ui->table->text(), QString::fromUtf8("Table\n(\u00B7Edit)"));
    arb->setEditTable(false);
    QCOMPARE(ui->table->text(), QStringLiteral("Table"));
    QCOMPARE(ui->table->shortcut(), QKeySequence(Qt::Key_F1));
}

// Without the short function the action key stays off on a level entry but still offers the
// protection action on a protection entry.
void tst_FuncSourLevel::actionKeyWithoutShort()
{
    FuncSourLevelBasic *page = m_level->basicPage();
    FuncButton *action = basicKey("action");
    page->viewShortMode(true);
    // Short mode on enables and checks the action key.
    QVERIFY(action->isEnabled() && action->isChecked());
    QCOMPARE(action->text(), QStringLiteral("Short\nOn"));

    m_level->setViewShortEnable(false);
    page->viewShortMode(false);
    // With the short function off, leaving short mode disables the action key but still labels it
    // Short Off.
    QVERIFY(!action->isEnabled());
    QCOMPARE(action->text(), QStringLiteral("Short\nOff"));

    basicKey("opp")->click();
    page->viewProtectAction(KeywordBridge_LimitTrip::LIM);
    // With the OPP entry selected, a protection action turns the action key on again, unchecked,
    // labelled for that action.
    QVERIFY(action->isEnabled() && !action->isChecked());
    QCOMPARE(action->text(), QStringLiteral("Action\nLimit"));
    QSignalSpy clicks(page, &FuncSourLevelBasic::actionClicked);
    // A panel key clicks its soft key after the key's short press animation.
    QTest::keyClick(m_level.get(), Qt::Key_F5);
    // The click follows the key's press animation, so the signal count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(clicks.size(), 1, 30000);
    page->viewProtectAction(KeywordBridge_LimitTrip::TRIP);
    QCOMPARE(action->text(), QStringLiteral("Action\nTrip"));
    QCOMPARE(action->shortcut(), QKeySequence(Qt::Key_F5));

    page->viewShortMode(false);
    // The action key is disabled again. This F5 press must therefore produce no click, which is
    // checked after a later key has clicked.
    QTest::keyClick(m_level.get(), Qt::Key_F5);
    // A key pressed after it clicks after its own press animation: by then the disabled key's
    // click would have come.
    FuncButton *later = nullptr;
    for (const char *name : { "value", "slewRate", "opp", "ocp", "uvp" }) {
        FuncButton *key = basicKey(name);
        // Takes the first entry key that is enabled and has a panel key in the current mode.
        if (!later && key->isEnabled() && !key->shortcut().isEmpty())
            later = key;
    }
    QVERIFY(later);
    QSignalSpy laterClicks(later, &QAbstractButton::clicked);
    // Presses the first key of that key's sequence.
    QTest::keyClick(m_level.get(), Qt::Key(later->shortcut()[0]));
    QVERIFY(laterClicks.wait(30000));
    // Still one click: the disabled action key did not react to F5.
    QCOMPARE(clicks.size(), 1);
}

void tst_FuncSourLevel::arbitraryResponseDisablesSlewRate()
{
    m_level->setViewArbSlewRateEnable(false);
    m_level->basicPage()->onArbModeUiChange();
    QVERIFY(basicKey("slewRate")->isVisible());
    QVERIFY(!basicKey("slewRate")->isEnabled());
    QVERIFY(!m_level->arbitraryPage()->ui->slewRate->isEnabled());
    // Outside ARB the flag does not matter.
    m_level->basicPage()->onCcModeUiChange();
    QVERIFY(basicKey("slewRate")->isEnabled());
}

void tst_FuncSourLevel::signalsOfTheKeys()
{
    FuncSourLevelBasic *basic = m_level->basicPage();
    QSignalSpy table(m_level.get(), &FuncSourLevel::tableClicked);
    QSignalSpy value(basic, &FuncSourLevelBasic::valueClicked);
    QSignalSpy ocp(basic, &FuncSourLevelBasic::ocpClicked);
    // In CR, F1 is the conductance key and F3 the OCP key.
    basic->onCrModeUiChange();
    QTest::keyClick(m_level.get(), Qt::Key_F1);
    QTRY_COMPARE_WITH_TIMEOUT(table.size(), 1, 30000);
    QTest::keyClick(m_level.get(), Qt::Key_F3);
    QTRY_COMPARE_WITH_TIMEOUT(ocp.size(), 1, 30000);
    // F1 on the basic page emits the level's tableClicked with true as well as valueClicked.
    QCOMPARE(table.at(0).at(0).toBool(), true);
    QCOMPARE(value.size(), 1);
    // The checked entry key is clicked again when the level view is shown.
    basic->selectItemClick();
    // selectItemClick clicks the checked OCP key again, so its count goes up.
    QCOMPARE(ocp.size(), 2);

    m_level->selectArbitraryPage();
    const Ui_FuncSourLevelArbitrary *ui = m_level->arbitraryPage()->ui;
    QSignalSpy slew(m_level.get(), &FuncSourLevel::slewRateClicked);
    QSignalSpy opp(m_level.get(), &FuncSourLevel::oppClicked);
    QSignalSpy uvp(m_level.get(), &FuncSourLevel::uvpClicked);
    QSignalSpy arbTable(m_level->arbitraryPage(), &FuncSourLevelArbitrary::tableClicked);
    QSignalSpy count(m_level->arbitraryPage(), &FuncSourLevelArbitrary::countClicked);
    // F1 to F5 on the arbitrary page, one signal for each key.
    for (int key = Qt::Key_F1; key <= Qt::Key_F5; ++key)
        QTest::keyClick(m_level.get(), Qt::Key(key));
    QTRY_COMPARE_WITH_TIMEOUT(
        QList<int>({ arbTable.size(), slew.size(), opp.size(), uvp.size(), count.size() }),
        QList<int>({ 1, 1, 1, 1, 1 }),
        30000);
    // The arbitrary table key reports through its own page's signal, so the level's tableClicked
    // count stays at 1.
    QCOMPARE(table.size(), 1);
    Q_UNUSED(ui);
}

void tst_FuncSourLevel::countEntry()
{
    zoDoubleSpinBox *entry = m_level->arbitraryPage()->ui->arbCount;
    QCOMPARE(entry->decimals(), 0);
    QSignalSpy changed(m_level->arbitraryPage(), &FuncSourLevelArbitrary::countPrefixChanged);
    for (const auto &pair : QList<QPair<double, double>> {
             { 2, 3 }, { 3, 3 }, { 57.4, 57 }, { 100, 100 }, { 250, 100 } }) {
        entry->setValue(pair.first);
        QCOMPARE(entry->value(), pair.second);
    }
    // Stepping up at the maximum stays at 100.
    entry->stepBy(1);
    QCOMPARE(entry->value(), 100.0);
}

// The key column as the home screen gives it: 62 x 215 pixels; nothing cut, crowded or laid
// over another key, the count entry drawn inside its key.
void tst_FuncSourLevel::pagesFitTheKeyColumn_data()
{
    QTest::addColumn<bool>("arbitrary");
    QTest::newRow("basic") << false;
    QTest::newRow("arbitrary") << true;
}

void tst_FuncSourLevel::pagesFitTheKeyColumn()
{
    QFETCH(bool, arbitrary);
    if (arbitrary) {
        m_level->selectArbitraryPage();
        // A two-digit count for the entry to fit inside its key.
        m_level->arbitraryPage()->ui->arbCount->setValue(16);
    } else {
        m_level->basicPage()->onCcModeUiChange(); // as the home screen sets it up
    }
    m_level->setFixedSize(62, 215);
    // Lets the fixed size reach the layout before the check.
    QApplication::processEvents();
    // Returns one text per widget that falls outside the rectangle, is cut or overlaps another.
    const QStringList problems = WidgetFitCheck::check(m_level.get(), QRect(0, 0, 62, 215));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    if (arbitrary) {
        const Ui_FuncSourLevelArbitrary *ui = m_level->arbitraryPage()->ui;
        // Shifting the entry's rectangle by the button's position puts both rectangles in the same
        // coordinates before the containment check.
        QVERIFY(ui->countButton->geometry().contains(
            ui->arbCount->geometry().translated(ui->countButton->pos())));
    }
}

// Creates the application and runs every private slot, each between init and cleanup.
QTEST_MAIN(tst_FuncSourLevel)
#include "tst_FuncSourLevel.moc"
