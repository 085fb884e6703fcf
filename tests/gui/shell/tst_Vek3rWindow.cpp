#include "bringup/HeadlessInstrument.h"
#include "bringup/ShutdownSignals.h"
#include "engine/Basic.h"
#include "engine/DataLogger.h"
#include "engine/ELoad.h"
#include "engine/Program.h"
#include "engine/Source.h"
#include "gui/shell/PanelControl.h"
#include "gui/shell/PanelSplash.h"
#include "gui/shell/PictMeasure.h"
#include "gui/shell/Ui_Vek3r.h"
#include "gui/shell/Vek3r.h"
#include "gui/system/PictConfig.h"
#include "gui/system/PictFile.h"
#include "gui/system/PictInterface.h"
#include "gui/toolkit/Chart.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "gui/toolkit/zoDialogMessage.h"
#include "tests/support/HeldSync.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/PowerBoard.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// One query over the raw socket, the event loop running meanwhile: a remote setting may wait
// for this (the GUI) thread.
QByteArray ask(QTcpSocket &socket, const QByteArray &line)
{
    socket.write(line + '\n');
    QElapsedTimer clock;
    clock.start();
    while (!socket.canReadLine() && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        socket.waitForReadyRead(10);
    }
    return socket.readLine().trimmed();
}

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("(none)");
}

} // namespace

// The main window over the instrument as the front-panel program builds it, against the
// simulated board: the engine root in its own thread, the menu keys and page selection, the
// stop key, the synthetic keys and the stored beeper settings.
class tst_Vek3rWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void engineRootRunsInItsOwnThread();
    void remoteAndPanelChangesBothLand();
    void aSaveWaitingForTheDiskHoldsUpNeitherKeysNorSessions();
    void menuKeysOpenAndCloseTheBar();
    void menuKeyPressedTwiceClosesTheBar_data();
    void menuKeyPressedTwiceClosesTheBar();
    void f6HandsOverBetweenConfigureAndInterface();
    void stopKeyRaisesSigquit();
    void emulatedKeysReachTheFocusWidget();
    void identifyBoxClosesOnAnyKey();
    void beeperFlagsFollowTheConfiguration();
    void alarmSoundsTheToneAndMutesKeyBeeps();
    void splashShowsTheModelName();

private:
    void key(int code);
    QWidget *shownPage() const { return m_window->pages()->currentWidget(); }

    HeldSync m_sync; // outlives the instrument's threads
    PowerBoard m_board;
    std::unique_ptr<ShutdownSignals> m_signals;
    std::unique_ptr<HeadlessInstrument> m_instrument;
    std::unique_ptr<Vek3r> m_window;
};

void tst_Vek3rWindow::initTestCase()
{
    const QString why = PanelTestLook::apply();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    m_sync.install();
    QVERIFY2(m_board.start(), qPrintable(m_board.errorString()));
    m_signals = std::make_unique<ShutdownSignals>();
    QVERIFY(m_signals->isValid());
    m_signals->listen();
    // Ports of the system's choosing; no VXI-11 (its ports are fixed).
    HeadlessOptions options;
    options.rawPort = options.telnetPort = options.hislipPort = 0;
    options.queued = &Vek3r::notifyScpiErrorQueued;
    options.dequeued = &Vek3r::notifyScpiErrorDecued;
    m_instrument = std::make_unique<HeadlessInstrument>(options);
    QCOMPARE(m_instrument->start(), 0);
    vek::ELoad *root = m_instrument->engine();
    root->config()->keyBeep = false;
    root->config()->scpiBeep = true;
    root->config()->protectionBeep = false;
    root->runInOwnThread();

    PanelEngine engine = PanelEngine::of(root);
    engine.panelHardware = true; // the sysfs files and the encoder under the board root
    m_window = std::make_unique<Vek3r>(engine);
    m_window->resize(320, 240);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // No window manager gives the window the focus: shortcuts need an active window.
    QApplication::setActiveWindow(m_window.get());
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isActiveWindow(), 30000);
    // Whole, as the program has it once its window is shown: remote messages run.
    m_instrument->serve();
}

void tst_Vek3rWindow::cleanupTestCase()
{
    // The window first, then the instrument: the engine root comes back to this thread and
    // its thread ends (ASan sees the joins).
    m_window.reset();
    m_instrument.reset();
    m_signals.reset();
    QVERIFY2(m_board.stop(), qPrintable(m_board.errorString()));
}

void tst_Vek3rWindow::key(int code)
{
    QTest::keyClick(m_window.get(), Qt::Key(code));
    QCoreApplication::processEvents();
}

void tst_Vek3rWindow::engineRootRunsInItsOwnThread()
{
    vek::ELoad *root = m_instrument->engine();
    QThread *gui = QThread::currentThread();
    QVERIFY(root->thread() != gui);
    QVERIFY(root->thread()->isRunning());
    // The members stay with the GUI, the logger's views with them.
    QCOMPARE(root->logger()->thread(), gui);
    QCOMPARE(root->basic()->thread(), gui);
    QCOMPARE(root->program()->thread(), gui);
    QVERIFY(root->logger()->parent() != root);
    // A second call changes nothing.
    QThread *own = root->thread();
    root->runInOwnThread();
    QCOMPARE(root->thread(), own);
}

void tst_Vek3rWindow::remoteAndPanelChangesBothLand()
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_instrument->rawPort());
    QVERIFY(client.waitForConnected(30000));
    const QString led = m_board.root() + QStringLiteral("/sys/class/gpio/gpio133/value");

    QCOMPARE(ask(client, "*CLS;INP 0;INP?"), QByteArray("0"));
    // The LOAD key on the panel switches the load the remote side reads.
    key(Qt::Key_VolumeMute);
    QTRY_VERIFY_WITH_TIMEOUT(vek::ELoad::s_pSelf->loadState().flag(vek::LoadState::LoadOn), 30000);
    // The LED follows the board's report, which INP? reads; the key does not wait for it.
    QTRY_COMPARE_WITH_TIMEOUT(fileText(led), QByteArray("1"), 30000);
    QCOMPARE(ask(client, "INP?"), QByteArray("1"));
    // A remote switch reaches the panel's LOAD LED through the status thread.
    QCOMPARE(ask(client, "INP 0;INP?"), QByteArray("0"));
    QTRY_COMPARE_WITH_TIMEOUT(fileText(led), QByteArray("0"), 30000);
    // A remote setting and the panel's view of it.
    QCOMPARE(ask(client, "CURR 1.5;CURR?").toDouble(), 1.5);
    QCOMPARE(ask(client, "SYST:ERR?"), QByteArray("+0,\"No error\""));
}

// A *SAV whose file the disk holds in its sync, as slow storage does: meanwhile the saving
// session goes on, the panel's keys act and another session is answered, a recall of the setup
// saved among its exchanges; *OPC? answers once the file is written.
void tst_Vek3rWindow::aSaveWaitingForTheDiskHoldsUpNeitherKeysNorSessions()
{
    const QString file = m_board.root() + QStringLiteral("/etc/instr/panels/07.info");
    const auto savedLevel = [&file] {
        return QJsonDocument::fromJson(fileText(file)).object().value("curr").toDouble();
    };
    QTcpSocket saving;
    QTcpSocket other;
    for (QTcpSocket *session : { &saving, &other }) {
        session->connectToHost(QHostAddress::LocalHost, m_instrument->rawPort());
        QVERIFY(session->waitForConnected(30000));
    }
    QCOMPARE(ask(saving, "*CLS;:INP 0;:FUNC CC;:CURR 1.25;*OPC?"), QByteArray("1"));
    QVERIFY(savedLevel() != 1.25);
    m_sync.hold(QStringLiteral("07.info"));
    const auto released = qScopeGuard([this] {
        m_sync.release();
    });
    QCOMPARE(ask(saving, "*SAV 7;:CURR 0.5;:CURR?").toDouble(), 0.5);
    QVERIFY(m_sync.waitHeld(30000));

    QCOMPARE(ask(other, "*IDN?").count(','), 3);
    QCOMPARE(ask(other, "*RCL 7;:CURR?").toDouble(), 1.25);
    const Ui_Vek3r *form = m_window->form();
    key(Qt::Key_F12);
    QVERIFY(form->FuncMode->isVisible());
    key(Qt::Key_F12);
    QVERIFY(form->FuncMode->isHidden());
    key(Qt::Key_VolumeMute);
    QTRY_VERIFY_WITH_TIMEOUT(vek::ELoad::s_pSelf->loadState().flag(vek::LoadState::LoadOn), 30000);
    QVERIFY(m_sync.waitHeld(0));
    QVERIFY(savedLevel() != 1.25);

    m_sync.release();
    QCOMPARE(ask(saving, "*OPC?"), QByteArray("1"));
    QCOMPARE(savedLevel(), 1.25);
    QCOMPARE(ask(other, "INP 0;:SYST:ERR?"), QByteArray("+0,\"No error\""));
    QCOMPARE(ask(saving, "SYST:ERR?"), QByteArray("+0,\"No error\""));
}

void tst_Vek3rWindow::menuKeysOpenAndCloseTheBar()
{
    const Ui_Vek3r *form = m_window->form();
    // F12: the Measure bar opens on its checked key; again: it closes on the home screen.
    key(Qt::Key_F12);
    QVERIFY(form->FuncMode->isVisible());
    QCOMPARE(form->FuncMode->currentWidget(), form->FuncModeMeasure);
    QVERIFY(form->subsystAcquire->isChecked());
    QCOMPARE(shownPage(), m_window->pictMeasure());
    key(Qt::Key_F12);
    QVERIFY(form->FuncMode->isHidden());
    QCOMPARE(shownPage(), m_window->pictMeasure());
    // Another menu key while a bar is open switches to its group.
    key(Qt::Key_F12);
    key(Qt::Key_VolumeDown);
    QVERIFY(form->FuncMode->isVisible());
    QCOMPARE(form->FuncMode->currentWidget(), form->FuncModeProgram);
    key(Qt::Key_VolumeDown);
    QVERIFY(form->FuncMode->isHidden());
}

void tst_Vek3rWindow::menuKeyPressedTwiceClosesTheBar_data()
{
    QTest::addColumn<int>("before"); // a menu opened first, or 0
    QTest::addColumn<int>("menu");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<bool>("viewShown");
    QTest::addColumn<QByteArray>("view");
    QTest::addColumn<QByteArray>("keyPage");

    const int source = Qt::Key_F11;
    const int measure = Qt::Key_F12;
    const int program = Qt::Key_VolumeDown;
    const int system = Qt::Key_VolumeUp;
    // Measure closes on the chart page at full height, its settings view hidden.
    QTest::newRow("Measure") << 0 << measure << QByteArray("Chart") << false << QByteArray()
                             << QByteArray();
    QTest::newRow("Source") << 0 << source << QByteArray("Meter") << true << QByteArray("ViewSet")
                            << QByteArray("FuncSourLevel");
    QTest::newRow("Program") << 0 << program << QByteArray("Meter") << true
                             << QByteArray("ViewProgram") << QByteArray("FuncProgExecute");
    // System returns to the menu shown before it, with that menu's look.
    QTest::newRow("System after Measure")
        << measure << system << QByteArray("Chart") << false << QByteArray() << QByteArray();
    QTest::newRow("System after Program")
        << program << system << QByteArray("Meter") << true << QByteArray("ViewProgram")
        << QByteArray("FuncProgExecute");
}

void tst_Vek3rWindow::menuKeyPressedTwiceClosesTheBar()
{
    QFETCH(int, before);
    QFETCH(int, menu);
    QFETCH(QByteArray, display);
    QFETCH(bool, viewShown);
    QFETCH(QByteArray, view);
    QFETCH(QByteArray, keyPage);

    const Ui_Vek3r *form = m_window->form();
    PictMeasure *home = m_window->pictMeasure();
    if (before)
        key(before);
    key(menu);
    QVERIFY(form->FuncMode->isVisible());
    key(menu);
    QVERIFY(form->FuncMode->isHidden());
    QCOMPARE(shownPage(), home);
    QCOMPARE(QByteArray(home->displayStack()->currentWidget()->metaObject()->className()), display);
    QCOMPARE(home->viewStack()->isVisible(), viewShown);
    if (display == "Chart") {
        // At full height: the room of the settings view too, and nothing past the screen.
        QTRY_VERIFY_WITH_TIMEOUT(home->chart()->height() >= 190, 30000);
        QVERIFY(
            home->chart()->mapTo(m_window.get(), QPoint(0, home->chart()->height())).y() <= 240);
    }
    if (viewShown)
        QCOMPARE(QByteArray(home->viewStack()->currentWidget()->metaObject()->className()), view);
    if (!keyPage.isEmpty())
        QCOMPARE(QByteArray(home->keyStack()->currentWidget()->metaObject()->className()), keyPage);
}

void tst_Vek3rWindow::f6HandsOverBetweenConfigureAndInterface()
{
    const Ui_Vek3r *form = m_window->form();
    key(Qt::Key_VolumeUp);
    QVERIFY(form->FuncMode->isVisible());
    QCOMPARE(form->FuncMode->currentWidget(), form->FuncModeSystem);
    auto *config = qobject_cast<PictConfig *>(shownPage());
    QVERIFY(config);
    key(Qt::Key_F6);
    QVERIFY(qobject_cast<PictInterface *>(shownPage()));
    QVERIFY(form->systInterface->isChecked());
    key(Qt::Key_F6);
    QCOMPARE(shownPage(), config); // the same page again, as it was left
    QVERIFY(form->systConfig->isChecked());
    // A key's own binding clicks it after its short press animation.
    key(Qt::Key_F7);
    QTRY_COMPARE_WITH_TIMEOUT(shownPage(), static_cast<QWidget *>(m_window->pictFile()), 30000);
    key(Qt::Key_VolumeUp);
    QVERIFY(form->FuncMode->isHidden());
    QCOMPARE(shownPage(), m_window->pictMeasure());
}

void tst_Vek3rWindow::stopKeyRaisesSigquit()
{
    QSignalSpy requests(m_signals.get(), &ShutdownSignals::shutdownRequested);
    key(Qt::Key_Stop);
    QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 1, 30000);
    QCOMPARE(requests.at(0).at(0).toInt(), int(SIGQUIT));
}

void tst_Vek3rWindow::emulatedKeysReachTheFocusWidget()
{
    auto *edit = new QLineEdit(m_window.get());
    edit->show();
    edit->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(edit), 30000);
    // From another thread, as the encoder and the parser emit it: queued to the GUI thread.
    QThread *other = QThread::create([this] {
        Q_EMIT m_window->keyEmulated('7');
        Q_EMIT m_window->keyEmulated(Qt::Key_Backspace);
        Q_EMIT m_window->keyEmulated('x');
    });
    other->start();
    QVERIFY(other->wait(10000));
    delete other;
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("x"), 30000);
    delete edit;
    // A menu key takes the same way as a real one: its binding opens the bar.
    const Ui_Vek3r *form = m_window->form();
    QVERIFY(form->FuncMode->isHidden());
    Q_EMIT m_window->keyEmulated(Qt::Key_F12);
    QTRY_VERIFY_WITH_TIMEOUT(form->FuncMode->isVisible(), 30000);
    QCOMPARE(form->FuncMode->currentWidget(), form->FuncModeMeasure);
    Q_EMIT m_window->keyEmulated(Qt::Key_F12);
    QTRY_VERIFY_WITH_TIMEOUT(form->FuncMode->isHidden(), 30000);
}

void tst_Vek3rWindow::identifyBoxClosesOnAnyKey()
{
    zoDialogMessage *box = m_window->identifyDialog();
    QVERIFY(box);
    QVERIFY(box->isHidden());
    QCOMPARE(box->geometry(), QRect(40, 100, 240, 60));
    // Switched off, the identify setting sends an Enter to whichever window shows.
    for (int code : { int(Qt::Key_Enter), int(Qt::Key_F12) }) {
        m_window->showIdentify();
        QTRY_VERIFY_WITH_TIMEOUT(box->isActiveWindow(), 30000);
        Q_EMIT m_window->keyEmulated(code);
        QTRY_VERIFY_WITH_TIMEOUT(box->isHidden(), 30000);
        // No window manager hands the focus on: the panel takes it back itself.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isActiveWindow(), 30000);
    }
    // The keys went to the box, not to the panel: F12 opened no bar.
    QVERIFY(m_window->form()->FuncMode->isHidden());
    // And the panel's keys work again.
    key(Qt::Key_F12);
    QVERIFY(m_window->form()->FuncMode->isVisible());
    key(Qt::Key_F12);
    QVERIFY(m_window->form()->FuncMode->isHidden());
}

void tst_Vek3rWindow::beeperFlagsFollowTheConfiguration()
{
    QCOMPARE(PanelControl::s_keyBeepEnabled.load(), false);
    QCOMPARE(PanelControl::s_scpiBeepEnabled.load(), true);
    QCOMPARE(PanelControl::s_alarmBeepEnabled.load(), false);
}

void tst_Vek3rWindow::alarmSoundsTheToneAndMutesKeyBeeps()
{
    const auto sysfs = [this](const char *path) {
        return fileText(m_board.root() + QLatin1String(path));
    };
    const auto setBeeper = [this](const QByteArray &level) {
        QFile line(m_board.root() + QStringLiteral("/sys/class/gpio/gpio128/value"));
        return line.open(QIODevice::WriteOnly | QIODevice::Truncate) && line.write(level) == 1;
    };
    const char *alarmLine = "/sys/class/gpio/gpio129/value";
    const char *period = "/sys/class/pwm/pwmchip1/pwm0/period";
    PanelControl::s_alarmBeepEnabled = true;
    PanelControl::s_keyBeepEnabled = true;
    QCOMPARE(sysfs(alarmLine), QByteArray("0"));
    QCOMPARE(sysfs(period), QByteArray("250000"));
    // A key the panel does not handle beeps ("0" on the beeper line) while no alarm sounds.
    QVERIFY(setBeeper("1"));
    key(Qt::Key_Z);
    QCOMPARE(sysfs("/sys/class/gpio/gpio128/value"), QByteArray("0"));

    // An over-voltage protection from the board, through the status thread.
    QVERIFY(m_board.command(QStringLiteral("status force 450000")).startsWith("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(sysfs(alarmLine), QByteArray("1"), 30000);
    QCOMPARE(sysfs(period), QByteArray("1000000000"));
    QCOMPARE(sysfs("/sys/class/pwm/pwmchip1/pwm0/duty_cycle"), QByteArray("65000000"));
    QVERIFY(setBeeper("1"));
    key(Qt::Key_Z);
    QCOMPARE(sysfs("/sys/class/gpio/gpio128/value"), QByteArray("1")); // muted

    // Cleared: the tone stops (the box telling so closes itself), key beeps sound again.
    QVERIFY(m_board.command(QStringLiteral("status clear 450000")).startsWith("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(sysfs(alarmLine), QByteArray("0"), 30000);
    QCOMPARE(sysfs(period), QByteArray("250000"));
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isActiveWindow(), 30000);
    key(Qt::Key_Z);
    QCOMPARE(sysfs("/sys/class/gpio/gpio128/value"), QByteArray("0"));
    PanelControl::s_alarmBeepEnabled = false;
    PanelControl::s_keyBeepEnabled = false;
}

void tst_Vek3rWindow::splashShowsTheModelName()
{
    // Light pixels of the name on the plain panel, left of and above its baseline.
    const auto lightPixels = [](const QImage &image) {
        int count = 0;
        for (int y = 80; y < 104; ++y) {
            for (int x = 25; x < 200; ++x)
                count += qGray(image.pixel(x, y)) > 200;
        }
        return count;
    };
    const QImage named = PanelSplash::pixmap(QStringLiteral("VEK3-150-30")).toImage();
    QCOMPARE(named.size(), QSize(320, 240));
    QVERIFY(lightPixels(named) > 100);
    // No model file: no name, nothing drawn.
    QCOMPARE(lightPixels(PanelSplash::pixmap(QString()).toImage()), 0);
}

QTEST_MAIN(tst_Vek3rWindow)
#include "tst_Vek3rWindow.moc"
