/*
 * Qt Test case for the FuncProgStep key panel. init builds a fresh panel for every test, shows it
 * through softkeytest::show at 62 by 240 and waits until its window is active, and cleanup deletes
 * it. Tests either call the panel's setters or press panel keys F3 to F5 through
 * softkeytest::pressPanelKey, then check which keys are checked, enabled or visible and where
 * focus went. initTestCase applies PanelTestLook once before any panel exists and reports any
 * problem as its own failure. Clicks are counted with QSignalSpy or with connections scoped to a
 * single test.
 */
#include "gui/program/FuncProgStep.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/SoftKeyColumn.h"

#include <QtTest>

// The step editor's key panel alone: which group each edit mode shows, the wait keys' rule, the
// step setters, the action key and the F3 cycle through the protection keys.
class tst_FuncProgStep : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void modes_data();
    void modes();
    void busExcludesMsyncAndDigital2();
    void stepLoadSetter();
    void settersShowTheStepAndFocusEdit();
    void actionKey();
    void f3CyclesTheVisibleProtectionKeys_data();
    void f3CyclesTheVisibleProtectionKeys();

private:
    // Owned here: made by init and deleted by cleanup around each test.
    FuncProgStep *m_keys = nullptr;
};

void tst_FuncProgStep::initTestCase()
{
    const QString problem = PanelTestLook::apply();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_FuncProgStep::init()
{
    m_keys = new FuncProgStep;
    softkeytest::show(m_keys);
    m_keys->resize(62, 240);
    // Panel-key presses need the window to be active, so a panel that never becomes active fails
    // the test here.
    QVERIFY(QTest::qWaitForWindowActive(m_keys));
}

void tst_FuncProgStep::cleanup()
{
    delete m_keys;
    m_keys = nullptr;
}

void tst_FuncProgStep::modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("propertyEnabled");
    QTest::addColumn<bool>("editShown");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("gen1Enabled");
    QTest::addColumn<bool>("gen2Enabled");

    // Each row is entered after mode 7 (generate group on, digital group off) and after mode 8
    // (the reverse); modes that leave a group alone keep whatever they found (the columns give
    // the states for modes 1, 3, 7 and 8).
    QTest::newRow("0 browse") << 0 << true << true << "operate" << true << false;
    QTest::newRow("1 program active") << 1 << false << true << "stepGen2" << true << false;
    QTest::newRow("2 properties") << 2 << true << false << "propertys" << true << false;
    QTest::newRow("3 in-place edit") << 3 << false << true << "stepGen2" << true << false;
    QTest::newRow("4 step load") << 4 << false << true << "stepLoad" << true << false;
    QTest::newRow("5 waits before") << 5 << false << true << "stepWait1" << true << false;
    QTest::newRow("6 waits after") << 6 << false << true << "stepWait2" << true << false;
    QTest::newRow("7 generate") << 7 << false << true << "stepGen1" << true << false;
    QTest::newRow("8 digital outputs") << 8 << false << true << "stepGen2" << false << true;
    QTest::newRow("9 last step") << 9 << true << false << "propertys_last" << true << false;
}

void tst_FuncProgStep::modes()
{
    QFETCH(int, mode);
    QFETCH(bool, propertyEnabled);
    QFETCH(bool, editShown);
    QFETCH(QString, shown);
    QFETCH(bool, gen1Enabled);
    QFETCH(bool, gen2Enabled);

    // All eight groups are checked on every pass, so only the one named in shown may be visible.
    const QStringList groups { "propertys",
        "stepLoad",
        "stepWait1",
        "stepWait2",
        "stepGen1",
        "stepGen2",
        "operate",
        "propertys_last" };
    // Each mode is entered once from 7 and once from 8, so a group the mode leaves alone shows up
    // as keeping the state that 7 or 8 gave it.
    for (int before : { 7, 8 }) {
        m_keys->setEditMode(before);
        m_keys->setEditMode(mode);
        QCOMPARE(m_keys->mode(), mode);
        QCOMPARE(m_keys->property->isEnabled(), propertyEnabled);
        QCOMPARE(m_keys->edit->isVisible(), editShown);
        for (const QString &name : groups) {
            auto *group = m_keys->findChild<QWidget *>(name);
            QVERIFY2(group, qPrintable(name));
            QCOMPARE(group->isVisible(), name == shown);
        }
        // For example, mode 1 after 8: stepGen1 is untouched and stays disabled as 8 left it,
        // while stepGen2 is set by mode 1 and must be disabled as the row says. Modes 7 and 8 set
        // both groups.
        const bool gen1Untouched = mode != 7 && mode != 8;
        const bool gen2Untouched = gen1Untouched && mode != 1 && mode != 3;
        QCOMPARE(m_keys->stepGen1->isEnabled(), gen1Untouched ? before == 7 : gen1Enabled);
        QCOMPARE(m_keys->stepGen2->isEnabled(), gen2Untouched ? before == 8 : gen2Enabled);
        // The unconnected places stay blank and unusable whatever the mode.
        for (FuncButton *nc : { m_keys->nc0, m_keys->nc1 }) {
            QVERIFY(nc->text().isEmpty());
            QVERIFY(!nc->isEnabled());
        }
    }
    // A mode above the table is only stored.
    m_keys->setEditMode(12);
    QCOMPARE(m_keys->mode(), 12);
    QCOMPARE(m_keys->findChild<QWidget *>(shown)->isVisible(), true);
}

void tst_FuncProgStep::busExcludesMsyncAndDigital2()
{
    // setTrigIn1 takes MSync, Digital2 and BUS in that order, as the setter cases below show; here
    // MSync and Digital2 start checked.
    m_keys->setEditMode(FuncProgStep::ModeWaitBefore);
    m_keys->setTrigIn1(true, true, false);
    // BUS clears both of the other keys.
    QVERIFY(softkeytest::pressPanelKey(m_keys, Qt::Key_F5)); // BUS
    QVERIFY(m_keys->bus->isChecked());
    QVERIFY(!m_keys->msync->isChecked());
    QVERIFY(!m_keys->digital2In->isChecked());

    QVERIFY(softkeytest::pressPanelKey(m_keys, Qt::Key_F3)); // MSync
    QVERIFY(m_keys->msync->isChecked());
    QVERIFY(!m_keys->bus->isChecked());
    QVERIFY(softkeytest::pressPanelKey(m_keys, Qt::Key_F4)); // Digital2 joins MSync
    QVERIFY(m_keys->msync->isChecked());
    QVERIFY(m_keys->digital2In->isChecked());

    // Starting from BUS alone, pressing Digital2 clears BUS.
    m_keys->setTrigIn1(false, false, true);
    QVERIFY(softkeytest::pressPanelKey(m_keys, Qt::Key_F4));
    QVERIFY(m_keys->digital2In->isChecked());
    QVERIFY(!m_keys->bus->isChecked());
    // Unchecking a key leaves the others as they are.
    QVERIFY(softkeytest::pressPanelKey(m_keys, Qt::Key_F4));
    QVERIFY(!m_keys->digital2In->isChecked());
    QVERIFY(!m_keys->bus->isChecked());
}

void tst_FuncProgStep::stepLoadSetter()
{
    // setStepLoad takes the load state and then ramp (true) or immediate (false).
    m_keys->setEditMode(FuncProgStep::ModeLoad);
    m_keys->setStepLoad(true, true);
    QVERIFY(m_keys->load->isChecked());
    QVERIFY(m_keys->ramp->isChecked());
    QVERIFY(!m_keys->immediate->isChecked());
    QVERIFY(m_keys->immediate->isEnabled() && m_keys->ramp->isEnabled());
    m_keys->setStepLoad(true, false);
    QVERIFY(m_keys->immediate->isChecked());
    QVERIFY(!m_keys->ramp->isChecked());

    // With load off, the immediate and ramp keys are disabled.
    m_keys->setStepLoad(false, true);
    QVERIFY(!m_keys->load->isChecked());
    QVERIFY(!m_keys->immediate->isEnabled());
    QVERIFY(!m_keys->ramp->isEnabled());
    // Disabled keys do not answer their panel keys.
    QSignalSpy rampClicks(m_keys->ramp, &FuncButton::clicked);
    // F5 reaches the disabled ramp key but emits no click, and focus stays on edit.
    QVERIFY(softkeytest::pressPanelKey(m_keys, Qt::Key_F5));
    QCOMPARE(rampClicks.count(), 0);
    QCOMPARE(m_keys->focusWidget(), m_keys->edit);
}

void tst_FuncProgStep::settersShowTheStepAndFocusEdit()
{
    // Each case pairs a mode with a setter call and the keys that setter drives. The keys are
    // listed in the setter's argument order, with their expected checked states.
    const struct
    {
        int mode;
        std::function<void()> set;
        QList<FuncButton *> keys;
        QList<bool> checked;
    } cases[] = {
        { 5,
            [this] {
                m_keys->setTrigIn1(true, false, false);
            },
            { m_keys->msync, m_keys->digital2In, m_keys->bus },
            { true, false, false } },
        { 6,
            [this] {
                m_keys->setTrigIn2(false, true);
            },
            { m_keys->trigIn, m_keys->cutoff },
            { false, true } },
        { 7,
            [this] {
                m_keys->setTrigOut1(true, true);
            },
            { m_keys->talink, m_keys->trigOut },
            { true, true } },
        { 8,
            [this] {
                m_keys->setTrigOut2(false, true, false);
            },
            { m_keys->digital0, m_keys->digital1, m_keys->digital2 },
            { false, true, false } },
    };
    for (const auto &c : cases) {
        m_keys->setEditMode(c.mode);
        // Focus is put on the panel first, so the check below proves the setter moved it to edit.
        m_keys->setFocus();
        c.set();
        for (int i = 0; i < c.keys.size(); ++i)
            QCOMPARE(c.keys[i]->isChecked(), c.checked[i]);
        QCOMPARE(m_keys->focusWidget(), m_keys->edit);
    }
}

void tst_FuncProgStep::actionKey()
{
    m_keys->setEditMode(FuncProgStep::ModeProperty);
    QSignalSpy clicks(m_keys->action, &FuncButton::clicked);
    // Three ways to show the action key; each must give the key its text, enable it and let F5
    // click it.
    const struct
    {
        std::function<void()> show;
        QString text;
    } cases[] = {
        { [this] {
             m_keys->viewProtectAction(FuncProgStep::ActionLimit);
         },
            "Action\nLimit" },
        { [this] {
             m_keys->viewProtectAction(FuncProgStep::ActionTrip);
         },
            "Action\nTrip" },
        { [this] {
             m_keys->showOthersButton();
         },
            "Others" },
    };
    for (const auto &c : cases) {
        // Clearing first disables the key, so each case starts from the same state.
        m_keys->viewClearAction();
        QVERIFY(!m_keys->action->isEnabled());
        c.show();
        QCOMPARE(m_keys->action->text(), c.text);
        QVERIFY(m_keys->action->isEnabled());
        const int before = clicks.count();
        QVERIFY(softkeytest::pressPanelKey(m_keys, Qt::Key_F5));
        QCOMPARE(clicks.count(), before + 1);
    }
    // After the three cases the spy holds 3. Once the others button is cleared, F5 adds no click,
    // so the count stays at 3.
    m_keys->clearOthersButton();
    QVERIFY(softkeytest::pressPanelKey(m_keys, Qt::Key_F5));
    QCOMPARE(clicks.count(), 3);
}

void tst_FuncProgStep::f3CyclesTheVisibleProtectionKeys_data()
{
    QTest::addColumn<bool>("oppShown");
    QTest::addColumn<bool>("ocpShown");
    QTest::addColumn<QStringList>("presses");

    // Each list gives the checked key after each F3 press. With one key shown, F3 keeps landing on
    // it; with two shown, it alternates.
    QTest::newRow("CC: OPP only") << true << false << QStringList { "opp", "opp", "opp" };
    QTest::newRow("CR: both") << true << true << QStringList { "opp", "ocp", "opp", "ocp" };
    QTest::newRow("CP: OCP only") << false << true << QStringList { "ocp", "ocp", "ocp" };
}

void tst_FuncProgStep::f3CyclesTheVisibleProtectionKeys()
{
    QFETCH(bool, oppShown);
    QFETCH(bool, ocpShown);
    QFETCH(QStringList, presses);

    // The row's visibility is set before entering property mode, and loop starts checked.
    m_keys->opp->setVisible(oppShown);
    m_keys->ocp->setVisible(ocpShown);
    m_keys->setEditMode(FuncProgStep::ModeProperty);
    m_keys->loop->setChecked(true);
    QStringList clicked;
    QObject scope; // the connections end with this function
    for (FuncButton *key : { m_keys->opp, m_keys->ocp }) {
        // Each click appends the key's object name, so the final compare proves that every F3
        // press clicked exactly the key it checked, for example opp, ocp, opp, ocp for CR.
        connect(key, &FuncButton::clicked, &scope, [&clicked, key] {
            clicked << key->objectName();
        });
    }
    for (int i = 0; i < presses.size(); ++i) {
        QVERIFY(softkeytest::pressPanelKey(m_keys, Qt::Key_F3));
        // The button Items reports as checked after each press must be the next one in presses.
        QCOMPARE(m_keys->Items->checkPushButton()->objectName(), presses[i]);
    }
    QCOMPARE(clicked, presses);
    // The F3 presses also move the check off loop.
    QVERIFY(!m_keys->loop->isChecked());
}

// QTEST_MAIN supplies main and the application; the moc include below is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(tst_FuncProgStep)
#include "tst_FuncProgStep.moc"
