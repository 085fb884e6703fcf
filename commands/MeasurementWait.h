#pragma once

#include "ioc/IocProtocol.h"

#include <QMetaObject>

#include <memory>
#include <optional>

namespace vek {
class AcquireTrigger;
}

// The wait of the measurement queries (FETCh, READ, MEASure) for the end of one acquisition
// run, in the parser thread. It listens from its construction on, so an end between the
// caller's look (or initiate) and wait() is not missed; the end of any other run, such as an
// earlier one announced late, is passed over. What the signal writes lives in a record shared
// with the connection, so a late signal never writes into a finished wait.
class MeasurementWait
{
public:
    enum Outcome {
        Ready, // the run completed
        Aborted, // it was aborted (ABORt, ABORt:ACQuire, a device clear, the panel)
        Deadlocked, // it can go on only after a bus trigger, which would queue behind this wait
        Interrupted, // the message this wait serves was stopped (its device clear, shut-down)
    };

    explicit MeasurementWait(vek::AcquireTrigger *acquire);
    ~MeasurementWait();
    MeasurementWait(const MeasurementWait &) = delete;
    MeasurementWait &operator=(const MeasurementWait &) = delete;

    // Blocks until run (AcquireTrigger's number, not 0) has ended, or another outcome; no
    // time limit.
    Outcome wait(quint64 run);
    // After wait() gave Ready: the run's newest record, taken as it completed (so a run
    // started since leaves it as it was); nothing when the run had none.
    std::optional<ioc::TRACE_DATA> record() const { return m_record; }
    // Whether the acquisition now waits for a bus trigger alone (the tracker's view, which
    // *OPC? and *WAI share).
    static bool awaitsBusTrigger();
    // Whether a wait is in progress (any thread).
    static bool anyWaiting();

private:
    struct Flags;

    vek::AcquireTrigger *const m_acquire;
    const std::shared_ptr<Flags> m_flags;
    unsigned m_interrupts; // the tracker's interruptions seen
    QMetaObject::Connection m_ended;
    std::optional<ioc::TRACE_DATA> m_record;
};
