/*
 * Checks the soft-key pages of the measurement and program screens: how panel keys F1 to F5 cycle
 * or toggle their keys, the texts, shortcuts and enabled states each page sets up, and how the
 * transient run panel's keys follow its state. Key tests first show a page as the active window
 * through shown(), because shortcut keys act only there, and wait for activation before pressing
 * keys. Some keys react to their own binding with an animated click, so those checks poll with
 * long timeouts instead of asserting right after the press. The run-panel cases are data-driven:
 * each row gives a state, the text expected on F5 and the enabled flags of five keys.
 */
#include "gui/program/ProgramKeyPages.h"
#include "gui/shell/MeasureKeyPages.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "gui/toolkit/SoftKeyParts.h"
#include "tests/support/PanelTestLook.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Shows a page as the active window, so that its panel keys work.
template <typename Page> std::unique_ptr<Page> shown()
{
    auto page = std::make_unique<Page>();
    // 62 by 215 is the page's size in the soft-key column; pulsePairsFormOneRadioSet checks that
    // 215 is also the page's maximum height.
    page->resize(62, 215);
    page->show();
    // Shortcuts with the default window context fire only for the active window; each test then
    // waits with qWaitForWindowActive until activation has taken effect.
    QApplication::setActiveWindow(page.get());
    return page;
}

} // namespace

class tst_MeasureKeyPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pulsePairsFormOneRadioSet();
    void sineKeysAreRadioKeys();
    void offKeysToggle();
    void keyTextsAndBindings();
    void runPanelStates_data();
    void runPanelStates();
    void runPanelF5FollowsItsText();
};

void tst_MeasureKeyPages::initTestCase()
{
    // A non-empty string from PanelTestLook::apply is the reason the look could not be set; the
    // test case fails with it rather than run its size and font checks under another style.
    const QString problem = PanelTestLook::apply();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_MeasureKeyPages::pulsePairsFormOneRadioSet()
{
    auto page = shown<FuncSourPulse>();
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    // Repeated F3 presses alternate between the two depth keys, starting on Depth[A]: ampere,
    // percent, ampere.
    QTest::keyClick(page.get(), Qt::Key_F3);
    QVERIFY(page->m_depthAmpereButton->isChecked());
    QTest::keyClick(page.get(), Qt::Key_F3);
    QVERIFY(page->m_depthPercentButton->isChecked());
    QVERIFY(!page->m_depthAmpereButton->isChecked());
    QTest::keyClick(page.get(), Qt::Key_F3);
    QVERIFY(page->m_depthAmpereButton->isChecked());

    // The spy shows that one F2 press gives exactly one click on the current key.
    QSignalSpy clicked(page->m_currentButton, &QAbstractButton::clicked);
    QTest::keyClick(page.get(), Qt::Key_F2);
    QCOMPARE(clicked.size(), 1);
    QVERIFY(page->m_currentButton->isChecked());
    // Checking F2's key clears both depth keys, so all the pairs share one exclusive set.
    QVERIFY(!page->m_depthAmpereButton->isChecked());
    QVERIFY(!page->m_depthPercentButton->isChecked());
    QTest::keyClick(page.get(), Qt::Key_F2);
    QVERIFY(page->m_slewRateButton->isChecked());
    QVERIFY(!page->m_currentButton->isChecked());

    // F4 and F5 cycle their own pairs.
    QTest::keyClick(page.get(), Qt::Key_F5);
    // F5's key takes the check from slew rate, F2's key, which proves the F5 pair is in the same
    // set.
    QVERIFY(page->m_dutyButton->isChecked());
    QVERIFY(!page->m_slewRateButton->isChecked());
    QTest::keyClick(page.get(), Qt::Key_F4);
    QVERIFY(page->m_frequencyButton->isChecked());
    QVERIFY(!page->m_dutyButton->isChecked());

    // Half-height keys; the page fits the soft-key column.
    QCOMPARE(page->m_depthAmpereButton->maximumHeight(), 19);
    QCOMPARE(page->m_depthAmpereButton->minimumHeight(), 19);
    QCOMPARE(page->maximumHeight(), 215);
    QCOMPARE(page->m_dutyButton->font().pointSize(), 7);
}

void tst_MeasureKeyPages::sineKeysAreRadioKeys()
{
    auto page = shown<FuncSourSine>();
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    // A key's own binding clicks it as an animated click, a moment after the press.
    QSignalSpy current(page->m_currentButton, &QAbstractButton::clicked);
    QTest::keyClick(page.get(), Qt::Key_F3);
    // The 30 s timeout is only an upper bound; the loop returns as soon as the animated click has
    // checked the key.
    QTRY_VERIFY_WITH_TIMEOUT(page->m_amplitudeButton->isChecked(), 30000);
    QTest::keyClick(page.get(), Qt::Key_F2);
    QTRY_VERIFY_WITH_TIMEOUT(page->m_currentButton->isChecked(), 30000);
    QVERIFY(!page->m_amplitudeButton->isChecked());
    QVERIFY(!page->m_frequencyButton->isChecked());
    // A second F2 on the already checked key still clicks it (the spy reaches 2) and leaves it
    // checked: a radio key does not toggle off.
    QTest::keyClick(page.get(), Qt::Key_F2);
    QTRY_COMPARE_WITH_TIMEOUT(current.size(), 2, 30000);
    QVERIFY(page->m_currentButton->isChecked());
}

void tst_MeasureKeyPages::offKeysToggle()
{
    auto pulse = shown<FuncSourPulse>();
    QVERIFY(QTest::qWaitForWindowActive(pulse.get()));
    QTest::keyClick(pulse.get(), Qt::Key_F1);
    QTRY_VERIFY_WITH_TIMEOUT(pulse->m_pulseOffButton->isChecked(), 30000);
    // Waiting for the key to come up lets the first animated click end, so the second F1 starts a
    // fresh click.
    QTRY_VERIFY_WITH_TIMEOUT(!pulse->m_pulseOffButton->isDown(), 30000);
    QTest::keyClick(pulse.get(), Qt::Key_F1);
    // Unlike the radio keys, an off key unchecks on its second press.
    QTRY_VERIFY_WITH_TIMEOUT(!pulse->m_pulseOffButton->isChecked(), 30000);

    auto sine = shown<FuncSourSine>();
    QVERIFY(QTest::qWaitForWindowActive(sine.get()));
    QTest::keyClick(sine.get(), Qt::Key_F1);
    QTRY_VERIFY_WITH_TIMEOUT(sine->m_sineOffButton->isChecked(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!sine->m_sineOffButton->isDown(), 30000);
    QTest::keyClick(sine.get(), Qt::Key_F1);
    QTRY_VERIFY_WITH_TIMEOUT(!sine->m_sineOffButton->isChecked(), 30000);
}

void tst_MeasureKeyPages::keyTextsAndBindings()
{
    // Pages built without being shown: texts, shortcuts and flags must already be set by the
    // constructors.
    FuncSourPulse pulse;
    // U+00B7 is a middle dot; QString::fromUtf8 of the literal yields it as one character before
    // the key's name.
    QCOMPARE(pulse.m_depthAmpereButton->text(), QString::fromUtf8("\u00b7Depth[A]"));
    QCOMPARE(pulse.m_timeHighButton->text(), QString::fromUtf8("\u00b7Th[s]"));
    QCOMPARE(pulse.m_pulseOffButton->shortcut(), QKeySequence(Qt::Key_F1));

    FuncSourMore more;
    QCOMPARE(more.m_syncEnableButton->text(), QString("Sync\nEnable"));
    QCOMPARE(more.m_syncEnableButton->shortcut(), QKeySequence(Qt::Key_F3));
    // On the More page the load keys start disabled, and Load Off is a plain push key without a
    // checked state.
    QVERIFY(!more.m_loadOnButton->isEnabled());
    QVERIFY(!more.m_loadOffButton->isCheckable());

    FuncAcquire acquire;
    QCOMPARE(acquire.m_triggerButton->text(), QString("*TRG"));
    QCOMPARE(acquire.m_triggerButton->shortcut(), QKeySequence(Qt::Key_F5));
    // Edit keeps a checked state; Initiate is a one-shot key.
    QVERIFY(acquire.m_editButton->isCheckable());
    QVERIFY(!acquire.m_initiateButton->isCheckable());

    // At the page's full height the two view keys lie one under the other, not over each other.
    FuncDisplay display;
    QVERIFY(display.minimumSizeHint().height() <= softkeys::PageHeight);
    display.resize(62, softkeys::PageHeight);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    QVERIFY(display.m_tableButton->geometry().bottom() < display.m_chartButton->geometry().top());
    QCOMPARE(display.m_chartButton->shortcut(), QKeySequence(Qt::Key_F4));
    // Clicking Chart after Table unchecks Table: the two view keys are exclusive.
    display.m_tableButton->click();
    display.m_chartButton->click();
    QVERIFY(!display.m_tableButton->isChecked());

    FuncData data;
    QCOMPARE(data.m_resetButton->shortcut(), QKeySequence(Qt::Key_F5));
    FuncProgTrigger trigger;
    QCOMPARE(trigger.m_editButton->shortcut(), QKeySequence(Qt::Key_F2));
}

void tst_MeasureKeyPages::runPanelStates_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("f5");
    QTest::addColumn<QList<bool>>("enabled"); // Initiate, Abort, Suspend, Resume, F5

    using E = FuncProgExecute;
    // Idle enables only Initiate; every other known state keeps Abort enabled, and F5 is enabled
    // only while its text is MSync or Trigger.
    QTest::newRow("idle") << int(E::StateIdle) << "" << QList<bool> { 1, 0, 0, 0, 0 };
    QTest::newRow("run") << int(E::StateRun) << "" << QList<bool> { 0, 1, 1, 0, 0 };
    QTest::newRow("pause") << int(E::StatePause) << "" << QList<bool> { 0, 1, 0, 1, 0 };
    QTest::newRow("m-sync") << int(E::StateWaitMSync) << "MSync" << QList<bool> { 0, 1, 0, 0, 1 };
    QTest::newRow("trigger") << int(E::StateWaitTrigger) << "Trigger"
                             << QList<bool> { 0, 1, 0, 0, 1 };
    QTest::newRow("abort only") << int(E::StateAbortOnly) << "" << QList<bool> { 0, 1, 0, 0, 0 };
    // 17 is outside the state enum: the page must disable all five keys and clear the F5 text
    // rather than keep what an earlier state left.
    QTest::newRow("unknown") << 17 << "" << QList<bool> { 0, 0, 0, 0, 0 };
}

void tst_MeasureKeyPages::runPanelStates()
{
    QFETCH(int, state);
    QFETCH(QString, f5);
    QFETCH(QList<bool>, enabled);
    FuncProgExecute page;
    // Passing through StateWaitMSync first sets the F5 text and enables keys, so each row proves
    // that setState clears what the previous state left.
    page.setState(FuncProgExecute::StateWaitMSync);
    page.setState(FuncProgExecute::state(state));
    QCOMPARE(page.m_msyncButton->text(), f5);
    // isMSyncState is true only in the row whose F5 text is MSync; the Trigger row shares the
    // enabled F5 key but not this flag.
    QCOMPARE(page.isMSyncState(), f5 == "MSync");
    const QList<bool> actual { page.m_initiateButton->isEnabled(),
        page.m_abortButton->isEnabled(),
        page.m_suspendButton->isEnabled(),
        page.m_resumeButton->isEnabled(),
        page.m_msyncButton->isEnabled() };
    QCOMPARE(actual, enabled);
}

void tst_MeasureKeyPages::runPanelF5FollowsItsText()
{
    auto page = shown<FuncProgExecute>();
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    QSignalSpy f5(page->m_msyncButton, &QAbstractButton::clicked);

    page->setState(FuncProgExecute::StateRun);
    // In Run the F5 key has no shortcut and is disabled, so pressing F5 must not even push it
    // down.
    QVERIFY(page->m_msyncButton->shortcut().isEmpty());
    QVERIFY(!page->m_msyncButton->isEnabled());
    QTest::keyClick(page.get(), Qt::Key_F5);
    QVERIFY(!page->m_msyncButton->isDown());

    page->setState(FuncProgExecute::StateWaitTrigger);
    QCOMPARE(page->m_msyncButton->text(), QString("Trigger"));
    QVERIFY(!page->isMSyncState());
    QTest::keyClick(page.get(), Qt::Key_F5);
    QVERIFY(page->m_msyncButton->isDown()); // the animated click has begun
    // The clicked signal comes only when the animated click ends, a moment after the key went
    // down.
    QTRY_COMPARE_WITH_TIMEOUT(f5.size(), 1, 30000);
}

QTEST_MAIN(tst_MeasureKeyPages)
#include "tst_MeasureKeyPages.moc"
