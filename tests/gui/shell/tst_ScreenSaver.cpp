#include "gui/shell/PanelControl.h"
#include "gui/shell/ScreenSaver.h"
#include "platform/BoardPath.h"
#include "platform/PanelDevices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using platform::BoardPath;

// The screen saver against a board root's backlight attribute, with a second shortened to
// Second ms: a delay of one "second" is one step long.
class tst_ScreenSaver : public QObject
{
    Q_OBJECT

    static constexpr int Second = 40;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void dimsOneLevelAStepAndStaysAtOne();
    void wakeRestoresLevelEightAndTheFullDelay();
    void switchingOffWhileDimmedKeepsTheLevel();
    void commandsFromAnotherThreadReachTheTimer();

private:
    QString backlight() const;
    // The levels the backlight file shows after each of the next n expiries.
    QStringList levelsAfter(ScreenSaver *saver, int n);
    // Waits for a timer started now that falls due a step after the saver's: a step the saver
    // still had due has been taken by then, as one thread's timers fire in deadline order.
    bool passOneStep(const ScreenSaver &saver);

    QTemporaryDir m_root;
};

void tst_ScreenSaver::initTestCase()
{
    QVERIFY(m_root.isValid());
    BoardPath::setRoot(m_root.path());
    const QString file = BoardPath::map(platform::panel::deviceBacklight);
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

void tst_ScreenSaver::init()
{
    PanelControl::setBacklightBrightness(8);
    QCOMPARE(backlight(), QStringLiteral("8"));
}

void tst_ScreenSaver::cleanupTestCase()
{
    BoardPath::setRoot(QString());
}

QString tst_ScreenSaver::backlight() const
{
    QFile f(BoardPath::map(platform::panel::deviceBacklight));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll()).trimmed();
}

QStringList tst_ScreenSaver::levelsAfter(ScreenSaver *saver, int n)
{
    QStringList levels;
    // Connected after the saver's own step, so each read sees that step's write.
    const auto reader = connect(saver, &QTimer::timeout, this, [this, &levels] {
        levels << backlight();
    });
    // Fewer levels than asked for when the saver stopped stepping: the caller's comparison fails.
    if (!QTest::qWaitFor(
            [&levels, n] {
                return levels.size() >= n;
            },
            30000))
        qWarning("the saver stepped %d times of %d within 30 s", int(levels.size()), n);
    disconnect(reader);
    return levels.mid(0, n);
}

bool tst_ScreenSaver::passOneStep(const ScreenSaver &saver)
{
    QTimer later;
    later.setSingleShot(true);
    later.setTimerType(Qt::PreciseTimer);
    QSignalSpy passed(&later, &QTimer::timeout);
    later.start(saver.interval() + Second);
    return passed.wait(30000);
}

void tst_ScreenSaver::dimsOneLevelAStepAndStaysAtOne()
{
    QObject window;
    ScreenSaver saver(&window, Second);
    QVERIFY(saver.isSingleShot());
    QCOMPARE(saver.delay(), 60);
    saver.configure(true, 2);
    QCOMPARE(saver.interval(), 2 * Second);
    QCOMPARE(
        levelsAfter(&saver, 10), QStringList({ "7", "6", "5", "4", "3", "2", "1", "1", "1", "1" }));
    // Still expiring once a step at level 1.
    QVERIFY(saver.isActive());
    QCOMPARE(saver.interval(), Second);
}

void tst_ScreenSaver::wakeRestoresLevelEightAndTheFullDelay()
{
    QObject window;
    ScreenSaver saver(&window, Second);
    saver.configure(true, 5);
    QCOMPARE(levelsAfter(&saver, 3), QStringList({ "7", "6", "5" }));
    saver.wake();
    QCOMPARE(backlight(), QStringLiteral("8"));
    QVERIFY(saver.isActive());
    QCOMPARE(saver.interval(), 5 * Second);
    QCOMPARE(levelsAfter(&saver, 2), QStringList({ "7", "6" }));

    // Disabled: a key still asks for level 8 but starts nothing.
    saver.configure(false, 5);
    saver.wake();
    QCOMPARE(backlight(), QStringLiteral("8"));
    QVERIFY(!saver.isActive());
}

void tst_ScreenSaver::switchingOffWhileDimmedKeepsTheLevel()
{
    QObject window;
    ScreenSaver saver(&window, Second);
    saver.configure(true, 1);
    QCOMPARE(levelsAfter(&saver, 4), QStringList({ "7", "6", "5", "4" }));
    saver.enable(false);
    QVERIFY(!saver.isActive());
    const QString dimmed = backlight();
    QVERIFY(dimmed.toInt() >= 1 && dimmed.toInt() <= 4);
    QVERIFY(passOneStep(saver));
    QCOMPARE(backlight(), dimmed);
    saver.wake();
    QCOMPARE(backlight(), QStringLiteral("8"));
}

// The screen-saver commands run in the parser thread; the timer only ever runs in its own.
void tst_ScreenSaver::commandsFromAnotherThreadReachTheTimer()
{
    QObject window;
    ScreenSaver saver(&window, Second);
    saver.configure(false, 60);
    std::thread parser([&saver] {
        saver.setDelay(3);
        saver.enable(true);
    });
    parser.join();
    QTRY_VERIFY_WITH_TIMEOUT(saver.isActive(), 30000);
    QCOMPARE(saver.delay(), 3);
    QCOMPARE(saver.interval(), 3 * Second);
    QCOMPARE(levelsAfter(&saver, 2), QStringList({ "7", "6" }));

    std::thread off([&saver] {
        saver.enable(false);
    });
    off.join();
    QTRY_VERIFY_WITH_TIMEOUT(!saver.isActive(), 30000);
    const QString dimmed = backlight();
    QVERIFY(passOneStep(saver));
    QCOMPARE(backlight(), dimmed);
    QVERIFY(dimmed.toInt() <= 6);
}

QTEST_MAIN(tst_ScreenSaver)
#include "tst_ScreenSaver.moc"
