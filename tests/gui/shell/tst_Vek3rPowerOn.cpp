/*
 * Tests the main window's power-on action and its switching to a slave screen, over the engine
 * root started by a headless parser and with no board. initTestCase applies the test look and
 * starts the parser once. init builds a fresh 320x240 window for each test and installs two
 * callbacks that count applies and saves. The tests drive show, hide, onSlaveChange and
 * onSlaveDetect, then check those counters and which window is visible.
 */
#include "engine/ELoad.h"
#include "gui/shell/SlaveScreen.h"
#include "gui/shell/Vek3r.h"
#include "tests/support/HeadlessParser.h"
#include "tests/support/PanelTestLook.h"

#include <QtTest>

#include <memory>

// The main window's power-on setting and its parallel-slave switching, over the instrument's
// engine root (without a board): when the setting is applied, which window shows, and the
// saves of a detected slave.
class tst_Vek3rPowerOn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void appliedAtTheFirstShowOnly();
    void slavePeriodShowsTheSlaveScreen();
    void detectedSlaveSavesEveryTime();

private:
    HeadlessParser m_parser;
    std::unique_ptr<Vek3r> m_window;
    int m_applied = 0;
    int m_saved = 0;
};

void tst_Vek3rPowerOn::initTestCase()
{
    const QString look = PanelTestLook::apply();
    QVERIFY2(look.isEmpty(), qPrintable(look));
    const QString problem = m_parser.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_Vek3rPowerOn::init()
{
    // The root comes from the static instance, which must exist once the parser has started.
    vek::ELoad *root = vek::ELoad::s_pSelf;
    QVERIFY(root);
    m_window = std::make_unique<Vek3r>(PanelEngine::of(root));
    m_window->resize(320, 240);
    // Reset for every test because each test gets a new window.
    m_applied = m_saved = 0;
    m_window->setPowerOnActions(
        [this] {
            ++m_applied;
        },
        [this] {
            ++m_saved;
        });
}

void tst_Vek3rPowerOn::cleanup()
{
    m_window.reset();
}

void tst_Vek3rPowerOn::appliedAtTheFirstShowOnly()
{
    QVERIFY(!m_window->slaveScreen());
    m_window->show();
    QCOMPARE(m_applied, 1);
    m_window->hide();
    m_window->show();
    // Hiding and showing again does not re-apply: still 1.
    QCOMPARE(m_applied, 1);
    QVERIFY(!m_window->slaveScreen());
}

void tst_Vek3rPowerOn::slavePeriodShowsTheSlaveScreen()
{
    m_window->show();
    m_window->onSlaveChange(true);
    SlaveScreen *slave = m_window->slaveScreen();
    QVERIFY(slave);
    // No parent, so the slave screen is its own top-level window.
    QVERIFY(!slave->parent());
    QVERIFY(slave->isVisible());
    QVERIFY(!m_window->isVisible());
    // A repeated report changes nothing; the screen is made once.
    m_window->onSlaveChange(true);
    QCOMPARE(m_window->slaveScreen(), slave);
    QCOMPARE(m_applied, 1);

    m_window->onSlaveChange(false);
    // Leaving the slave period applies the setting again, taking the count from 1 to 2.
    QCOMPARE(m_applied, 2);
    QVERIFY(m_window->isVisible());
    QVERIFY(!slave->isVisible());
    m_window->hide();
    m_window->show();
    QCOMPARE(m_applied, 2);

    // A second slave period takes the same screen.
    m_window->onSlaveChange(true);
    QCOMPARE(m_window->slaveScreen(), slave);
    QVERIFY(slave->isVisible());
}

void tst_Vek3rPowerOn::detectedSlaveSavesEveryTime()
{
    m_window->show();
    m_window->onSlaveDetect();
    QCOMPARE(m_saved, 1);
    // Each detection saves and hides the main window.
    QVERIFY(!m_window->isVisible());
    m_window->onSlaveDetect();
    QCOMPARE(m_saved, 2);
}

QTEST_MAIN(tst_Vek3rPowerOn)
#include "tst_Vek3rPowerOn.moc"
