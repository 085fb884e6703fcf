/*
 * Tests ZOValueManager as the registry that values join when constructed. A live manager puts
 * itself in ZOValueManager::s_pSelf, and values made while it lives are counted and found by id.
 * Once it is destroyed, s_pSelf is null again. The last test checks how the registry mutex is
 * handed between a holder thread and the GUI thread through platform::OtherThreadWait.
 */
#include "remote/ZONullValue.h"
#include "remote/ZOValueManager.h"
#include "remote/ZOValue_int32_t.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace zostd;

class tst_ZOValueManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void find_data();
    void find();
    void duplicateIdsStay();
    void noRegistryNoRegistration();
    void holderReleasesTheMutexWhileItWaitsForTheGuiThread();
};

void tst_ZOValueManager::find_data()
{
    QTest::addColumn<QVector<uint>>("registered");
    QTest::addColumn<uint>("id");
    QTest::addColumn<bool>("found");

    // Takes in both ends of the unsigned range: 0 is registered and counted but still not found,
    // while 0xFFFFFFFF is found.
    const QVector<uint> ids { 0, 123, 130, 173, 2001, 4001, 0xFFFFFFFFu };
    QTest::newRow("id 0 is never found") << ids << 0u << false;
    QTest::newRow("below smallest") << QVector<uint> { 123, 130 } << 1u << false;
    QTest::newRow("between two") << ids << 131u << false;
    QTest::newRow("above largest") << QVector<uint> { 123, 130 } << 131u << false;
    QTest::newRow("empty registry") << QVector<uint> {} << 123u << false;
    QTest::newRow("first") << ids << 123u << true;
    QTest::newRow("middle") << ids << 173u << true;
    QTest::newRow("last") << ids << 4001u << true;
    QTest::newRow("largest unsigned") << ids << 0xFFFFFFFFu << true;
    // Registration order differs from id order, yet find still succeeds.
    QTest::newRow("registered out of order") << QVector<uint> { 4001, 2001, 123 } << 2001u << true;
}

void tst_ZOValueManager::find()
{
    QFETCH(QVector<uint>, registered);
    QFETCH(uint, id);
    QFETCH(bool, found);

    ZOValueManager registry;
    QCOMPARE(ZOValueManager::s_pSelf, &registry);
    std::vector<std::unique_ptr<ZOValue_int32_t>> values;
    for (uint each : registered)
        values.push_back(std::make_unique<ZOValue_int32_t>(each));
    // The count includes every constructed value, id 0 too, so the seven-id rows give 7.
    QCOMPARE(registry.count(), registered.size());

    IValue *value = registry.find(id);
    QCOMPARE(value != nullptr, found);
    if (found)
        QCOMPARE(value->getID(), id);
}

void tst_ZOValueManager::duplicateIdsStay()
{
    ZOValueManager registry;
    ZONullValue first(2000);
    ZONullValue second(2000);
    // Equal ids are both kept, and find returns the value constructed first.
    QCOMPARE(registry.count(), 2);
    QCOMPARE(registry.find(2000), static_cast<IValue *>(&first));
}

void tst_ZOValueManager::noRegistryNoRegistration()
{
    {
        ZOValueManager registry;
    }
    // Destroying the manager clears s_pSelf, so later values have nowhere to register.
    QCOMPARE(ZOValueManager::s_pSelf, nullptr);
    ZOValue_int32_t orphan(5); // must not crash
    QCOMPARE(orphan.getID(), 5u);
}

// A holder that waits for the GUI thread lets the mutex go for the wait, so the GUI thread may
// take it meanwhile; the holder has it again once its wait is over.
void tst_ZOValueManager::holderReleasesTheMutexWhileItWaitsForTheGuiThread()
{
    ZOValueManager registry;
    std::atomic<bool> served { false };
    std::atomic<bool> heldAgain { false };
    std::atomic<bool> finished { false };
    QObject guiSide;
    std::thread holder([&] {
        platform::OrderedLocker hold(registry.getMutex());
        {
            // While this object lives, the holder's lock is let go; the GUI-side lambda below
            // locks the same mutex and could not run otherwise.
            platform::OtherThreadWait forTheWait(guiSide.thread(), "the GUI thread");
            QMetaObject::invokeMethod(
                &guiSide,
                [&] {
                    platform::OrderedLocker inGuiThread(registry.getMutex());
                    served = true;
                },
                Qt::BlockingQueuedConnection);
        }
        // A failed tryLock proves the mutex is held again after the wait scope; a success is
        // undone at once.
        heldAgain = !registry.getMutex()->tryLock();
        if (!heldAgain)
            registry.getMutex()->unlock();
        finished = true;
    });
    // QTRY keeps the main event loop running, which is what serves the blocking queued call;
    // joining first would never return.
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 30000);
    holder.join();
    QVERIFY(served);
    QVERIFY(heldAgain);
    QVERIFY(registry.getMutex()->tryLock());
    registry.getMutex()->unlock();
    platform::OtherThreadWait nothingHeld(nullptr, "nothing"); // releases nothing
}

QTEST_GUILESS_MAIN(tst_ZOValueManager)

#include "tst_ZOValueManager.moc"
