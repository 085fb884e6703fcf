#include "commands/MeasurementWait.h"

#include "engine/AcquireTrigger.h"
#include "platform/OrderedMutex.h"
#include "remote/ZO4882Opc.h"
#include "remote/ZO4882Parser.h"

#include <QScopeGuard>
#include <QWaitCondition>

#include <atomic>
#include <utility>
#include <vector>

namespace {

// How often the wait looks at the tracker for a deadlock or an interruption.
constexpr unsigned long PollMs = 10;

std::atomic<int> s_waiting { 0 }; // waits in progress

} // namespace

struct MeasurementWait::Flags
{
    // Guards ends and run; a leaf.
    platform::OrderedMutex mutex { platform::LockRank::Leaf, "measurement wait mutex" };
    QWaitCondition changed;
    struct End
    {
        quint64 run;
        bool complete;
        std::optional<ioc::TRACE_DATA> record; // the newest of a completed run
    };
    // The ends heard while the awaited run was not yet known (its initiate was under way):
    // its own and those of earlier runs announced late. Then only the awaited run's.
    std::vector<End> ends;
    quint64 run = 0; // the awaited run, 0 until wait()
};

MeasurementWait::MeasurementWait(vek::AcquireTrigger *acquire)
    : m_acquire(acquire)
    , m_flags(std::make_shared<Flags>())
    , m_interrupts(zo4882::s_opc.interruptCount())
{
    // Direct: runs in the thread that ends the run (the acquisition's, or an abort's caller).
    // The record is taken as the run ends, before anything can start the next run.
    m_ended = QObject::connect(acquire,
        &vek::AcquireTrigger::runEnded,
        [flags = m_flags, acquire](quint64 run, bool complete) {
            std::optional<ioc::TRACE_DATA> record;
            if (complete)
                record = acquire->lastRecordOf(run);
            platform::OrderedLocker lock(&flags->mutex);
            if (flags->run != 0 && run != flags->run)
                return;
            flags->ends.push_back({ run, complete, record });
            flags->changed.wakeAll();
        });
}

MeasurementWait::~MeasurementWait()
{
    QObject::disconnect(m_ended);
}

bool MeasurementWait::anyWaiting()
{
    return s_waiting.load() > 0;
}

MeasurementWait::Outcome MeasurementWait::wait(quint64 run)
{
    s_waiting.fetch_add(1);
    const auto done = qScopeGuard([] {
        s_waiting.fetch_sub(1);
    });
    // The measurement ends in the acquisition's thread; the parsers' shut-down ends the wait
    // of a parser's query (it interrupts the tracker's waits).
    platform::OtherThreadWait forTheMeasurement(m_acquire->thread(),
        "measurement in the acquisition's thread",
        &zo4882::ZO4882Parser::shutdownStop());
    platform::OrderedLocker lock(&m_flags->mutex);
    m_flags->run = run;
    const auto ended = [this, run]() -> const Flags::End * {
        for (const auto &end : m_flags->ends) {
            if (end.run == run)
                return &end;
        }
        return nullptr;
    };
    for (;;) {
        if (const auto *end = ended()) {
            m_record = end->record;
            return end->complete ? Ready : Aborted;
        }
        // The tracker is looked at with the flags free: its lock is not taken under a leaf.
        lock.unlock();
        // Woken by a device clear or the stop: another session's clear leaves this one's
        // message running (it ends the run, when it aborts it, as any abort does).
        if (zo4882::s_opc.interruptedSince(&m_interrupts))
            return Interrupted;
        // Only this run's own wait for a bus trigger: the next run may wait for one while this
        // one's end is on its way here.
        if (awaitsBusTrigger() && m_acquire->initiatedRun() == run)
            return Deadlocked;
        lock.relock();
        if (!ended())
            m_flags->mutex.wait(m_flags->changed, QDeadlineTimer(PollMs));
    }
}

bool MeasurementWait::awaitsBusTrigger()
{
    const unsigned acquisition = zo4882::ZO4882Opc::Acquisition;
    return zo4882::s_opc.getPendings() & zo4882::s_opc.getAwaitingBusTrigger() & acquisition;
}
