#include "gui/toolkit/NewestValues.h"

#include <QtTest>

#include <memory>
#include <thread>

namespace {

// An engine object's signals: states with and without arguments.
class Sender : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void levelChanged(double level);
    void modeChanged(int mode, bool option);
    void cleared();
};

// A screen that writes down what reaches it, in order: "l1.5", "m3", "m3+", "c".
class Screen : public QObject
{
    Q_OBJECT

public:
    explicit Screen(Sender *sender)
    {
        handles << NewestValues::follow(sender, &Sender::levelChanged, this, &Screen::onLevel)
                << NewestValues::follow(sender, &Sender::modeChanged, this, &Screen::onMode)
                << NewestValues::follow(sender, &Sender::cleared, this, [this] {
                       seen << QStringLiteral("c");
                   });
    }
    void onLevel(double level) { seen << QStringLiteral("l%1").arg(level); }
    void onMode(int mode, bool option)
    {
        seen << QStringLiteral("m%1%2").arg(mode).arg(option ? "+" : "");
    }

    QStringList seen;
    QList<QMetaObject::Connection> handles;
};

// Runs work in a thread of its own (the engine's, the parser's) and waits for its end.
template <typename F> void inOtherThread(F work)
{
    std::thread other(work);
    other.join();
}

// The GUI thread's posted events, until no value is pending: every turn due has run.
void runTurns()
{
    for (int i = 0; i < 10 && (i == 0 || NewestValues::pendingCount() > 0); ++i)
        QCoreApplication::sendPostedEvents();
}

} // namespace

// The connection every screen follows the engine through: what another thread gives reaches the
// screen as the newest value per connection, once per turn of the GUI thread's event loop, in the
// order the newest values came; what the GUI thread gives acts at once.
class tst_NewestValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void aStreamReachesTheScreenAsItsNewestValue();
    void aTurnKeepsTheOrderOfTheNewestValues_data();
    void aTurnKeepsTheOrderOfTheNewestValues();
    void theGuiThreadActsAtOnceAndTheNewestWins();
    void aValueGivenDuringATurnWaitsForTheNext();
    void requestsToTheGuiThreadGoAheadOfTheTurn();
    void aPendingValueOfAConnectionThatEndedNeverRuns();
};

void tst_NewestValues::cleanup()
{
    runTurns();
    QCOMPARE(NewestValues::pendingCount(), 0);
}

// A hundred thousand changes from another thread are one pending value, and one turn shows the
// last of them.
void tst_NewestValues::aStreamReachesTheScreenAsItsNewestValue()
{
    Sender sender;
    Screen screen(&sender);
    inOtherThread([&sender] {
        for (int i = 1; i <= 100000; ++i)
            Q_EMIT sender.levelChanged(i / 1000.0);
    });
    QCOMPARE(NewestValues::pendingCount(), 1);
    QCOMPARE(screen.seen, QStringList());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(screen.seen, QStringList { "l100" });
    QCOMPARE(NewestValues::pendingCount(), 0);
}

void tst_NewestValues::aTurnKeepsTheOrderOfTheNewestValues_data()
{
    // Emissions in another thread, a word each: lN a level, mN / mN+ a mode without / with the
    // option, c the event; then what one turn shows.
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a mode, then a level of it") << "m2 l3"
                                                << "m2 l3";
    QTest::newRow("a level, then the mode") << "l3 m2"
                                            << "l3 m2";
    QTest::newRow("the level again after the mode") << "l1 m2 l3"
                                                    << "m2 l3";
    QTest::newRow("the mode again after the level") << "m1 l3 m2+"
                                                    << "l3 m2+";
    QTest::newRow("an event once per turn, where it came last") << "c l1 c l2 m0"
                                                                << "c l2 m0";
    QTest::newRow("back to where it was is shown too") << "m1 m2 m1"
                                                       << "m1";
}

void tst_NewestValues::aTurnKeepsTheOrderOfTheNewestValues()
{
    QFETCH(QString, given);
    QFETCH(QString, shown);
    Sender sender;
    Screen screen(&sender);
    inOtherThread([&sender, given] {
        for (const QString &word : given.split(' ')) {
            if (word.startsWith('l'))
                Q_EMIT sender.levelChanged(word.mid(1).toDouble());
            else if (word.startsWith('m'))
                Q_EMIT sender.modeChanged(word.mid(1, 1).toInt(), word.endsWith('+'));
            else
                Q_EMIT sender.cleared();
        }
    });
    QCoreApplication::sendPostedEvents();
    QCOMPARE(screen.seen.join(' '), shown);
}

// The panel's keys and encoder change values in the GUI thread: the screen follows at once, and
// an older value of another thread still pending is not shown after it. A newer one is.
void tst_NewestValues::theGuiThreadActsAtOnceAndTheNewestWins()
{
    Sender sender;
    Screen screen(&sender);
    inOtherThread([&sender] {
        Q_EMIT sender.levelChanged(1);
        Q_EMIT sender.modeChanged(2, false);
    });
    Q_EMIT sender.levelChanged(5);
    QCOMPARE(screen.seen, QStringList { "l5" });
    QCoreApplication::sendPostedEvents();
    QCOMPARE(screen.seen, (QStringList { "l5", "m2" }));

    Q_EMIT sender.levelChanged(6);
    inOtherThread([&sender] {
        Q_EMIT sender.levelChanged(7);
    });
    QCoreApplication::sendPostedEvents();
    QCOMPARE(screen.seen, (QStringList { "l5", "m2", "l6", "l7" }));
}

// A turn runs what was pending at its start: what comes while it runs waits for the next turn,
// so a stream that never pauses never holds the GUI thread in one turn.
void tst_NewestValues::aValueGivenDuringATurnWaitsForTheNext()
{
    Sender sender;
    Screen screen(&sender);
    int given = 0;
    NewestValues::follow(&sender, &Sender::cleared, &screen, [&] {
        if (given++ == 0)
            inOtherThread([&sender] {
                Q_EMIT sender.levelChanged(2);
                Q_EMIT sender.modeChanged(3, false);
            });
    });
    inOtherThread([&sender] {
        Q_EMIT sender.modeChanged(1, false);
        Q_EMIT sender.cleared();
    });
    NewestValues::applyPending();
    QCOMPARE(screen.seen, (QStringList { "m1", "c" }));
    QCOMPARE(NewestValues::pendingCount(), 2);
    NewestValues::applyPending();
    QCOMPARE(screen.seen, (QStringList { "m1", "c", "l2", "m3" }));
}

// A request another thread posts to the GUI thread (a load switch's start) while a turn is due
// runs ahead of it.
void tst_NewestValues::requestsToTheGuiThreadGoAheadOfTheTurn()
{
    Sender sender;
    Screen screen(&sender);
    inOtherThread([&sender, &screen] {
        Q_EMIT sender.levelChanged(1);
        QMetaObject::invokeMethod(
            &screen,
            [&screen] {
                screen.seen << QStringLiteral("switch");
            },
            Qt::QueuedConnection);
    });
    QCoreApplication::sendPostedEvents();
    QCOMPARE(screen.seen, (QStringList { "switch", "l1" }));
}

// A screen destroyed, or a connection ended, with a value pending: nothing runs of it, and
// nothing of it stays pending.
void tst_NewestValues::aPendingValueOfAConnectionThatEndedNeverRuns()
{
    Sender sender;
    auto screen = std::make_unique<Screen>(&sender);
    QStringList seenElsewhere;
    NewestValues::follow(&sender, &Sender::levelChanged, &sender, [&](double level) {
        seenElsewhere << QString::number(level);
    });
    inOtherThread([&sender] {
        Q_EMIT sender.levelChanged(1);
        Q_EMIT sender.modeChanged(1, false);
    });
    QCOMPARE(NewestValues::pendingCount(), 3);
    screen.reset();
    QCOMPARE(NewestValues::pendingCount(), 1);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(seenElsewhere, QStringList { "1" });

    Screen other(&sender);
    inOtherThread([&sender] {
        Q_EMIT sender.levelChanged(2);
    });
    QVERIFY(QObject::disconnect(other.handles.first()));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(other.seen, QStringList());
    QCOMPARE(seenElsewhere, (QStringList { "1", "2" }));

    // The sender gone with a value pending (the engine at the stop).
    auto leaving = std::make_unique<Sender>();
    Screen follower(leaving.get());
    inOtherThread([&leaving] {
        Q_EMIT leaving->cleared();
    });
    leaving.reset();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(follower.seen, QStringList());
}

QTEST_MAIN(tst_NewestValues)
#include "tst_NewestValues.moc"
