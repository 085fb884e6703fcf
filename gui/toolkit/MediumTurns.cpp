/*
 * Serialises writes per medium and keeps each asker's writes and work in the order asked for. A
 * write either begins at once or waits in the asker's lane via afterWrites. begin gives it an id,
 * records it as the lane's write, and either starts it or queues it on the medium's Turn. The
 * Release closure hands that id to release(), which clears the holder and the lane only if they
 * still carry the id, then posts goOn. goOn starts the first waiting write on each free medium and
 * runs each lane's waiting work until one of them begins a write.
 */
#include "gui/toolkit/MediumTurns.h"

#include <algorithm>

MediumTurns *MediumTurns::instance()
{
    // Lives as long as the program: models going at the end still tell it.
    static MediumTurns *const turns = new MediumTurns;
    return turns;
}

void MediumTurns::write(QObject *asker, const QString &medium, const Write &write)
{
    const Lane &lane = m_lanes[asker];
    // Work counted in runWork is running and no write is pending, so this call comes from inside
    // the asker's own work: it begins ahead of anything queued after that work.
    if (lane.working > 0 && lane.writing == 0) {
        begin(asker, medium, write);
        return;
    }
    afterWrites(asker, [this, asker, medium, write] {
        begin(asker, medium, write);
    });
}

void MediumTurns::read(QObject *asker, const QString &medium, const std::function<void()> &read)
{
    // The read is a write whose release follows at once, so the next waiting write starts from the
    // event loop, not within this call.
    write(asker, medium, [read](const Release &release) {
        read();
        release();
    });
}

void MediumTurns::afterWrites(QObject *asker, const std::function<void()> &work)
{
    Lane &lane = m_lanes[asker];
    // Queued work blocks new work even with no write under way, so nothing overtakes what was
    // asked for earlier.
    if (lane.writing != 0 || !lane.waiting.isEmpty())
        lane.waiting.append(work);
    else
        runWork(asker, work);
}

void MediumTurns::forget(QObject *asker)
{
    m_lanes.remove(asker);
    // A freed holder is reset to 0, so a late release from the forgotten write no longer matches
    // any id; goOnLater then starts the writes waiting on the freed media.
    for (Turn &turn : m_turns) {
        if (turn.holderAsker == asker) {
            turn.holder = 0;
            turn.holderAsker = nullptr;
        }
        turn.waiting.erase(std::remove_if(turn.waiting.begin(),
                               turn.waiting.end(),
                               [asker](const Pending &pending) {
                                   return pending.asker == asker;
                               }),
            turn.waiting.end());
    }
    goOnLater();
}

void MediumTurns::begin(QObject *asker, const QString &medium, const Write &write)
{
    // Ids count up from 1, keeping 0 free to mean "none" in holder and writing.
    const Pending pending { ++m_lastId, asker, write };
    m_lanes[asker].writing = pending.id;
    Turn &turn = m_turns[medium];
    // A free medium with writes already waiting still queues this one, so earlier writes keep
    // their place.
    if (turn.holder == 0 && turn.waiting.isEmpty())
        start(medium, pending);
    else
        turn.waiting.append(pending);
}

void MediumTurns::start(const QString &medium, const Pending &pending)
{
    Turn &turn = m_turns[medium];
    turn.holder = pending.id;
    turn.holderAsker = pending.asker;
    // The write runs within start; its release may come during that call or later.
    pending.write([this, asker = pending.asker, medium, id = pending.id] {
        release(asker, medium, id);
    });
}

void MediumTurns::release(QObject *asker, const QString &medium, quint64 id)
{
    // A release after the asker was forgotten, or a second one, finds another write or none.
    const auto turn = m_turns.find(medium);
    if (turn != m_turns.end() && turn->holder == id) {
        turn->holder = 0;
        turn->holderAsker = nullptr;
    }
    const auto lane = m_lanes.find(asker);
    if (lane != m_lanes.end() && lane->writing == id)
        lane->writing = 0;
    goOnLater();
}

void MediumTurns::runWork(QObject *asker, const std::function<void()> &work)
{
    ++m_lanes[asker].working;
    work();
    // The lane is looked up again because the work may have called forget for its asker, and
    // operator[] would bring the lane back.
    const auto lane = m_lanes.find(asker);
    if (lane != m_lanes.end())
        --lane->working;
}

void MediumTurns::goOnLater()
{
    // One queued goOn at a time; releases before it runs share it.
    if (m_goOnPosted)
        return;
    m_goOnPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            goOn();
        },
        Qt::QueuedConnection);
}

void MediumTurns::goOn()
{
    m_goOnPosted = false;
    // What is called below may ask for more and end writes: every look is a fresh one.
    for (const QString &medium : m_turns.keys()) {
        const auto turn = m_turns.find(medium);
        if (turn != m_turns.end() && turn->holder == 0 && !turn->waiting.isEmpty())
            start(medium, turn->waiting.takeFirst());
    }
    for (QObject *asker : m_lanes.keys()) {
        // The loop stops once a work item begins a write, since that write sets the lane's writing
        // id.
        for (;;) {
            const auto lane = m_lanes.find(asker);
            if (lane == m_lanes.end() || lane->writing != 0 || lane->waiting.isEmpty())
                break;
            runWork(asker, lane->waiting.takeFirst());
        }
    }
}
