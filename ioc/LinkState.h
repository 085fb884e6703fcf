#pragma once

#include "ioc/IoControl.h"
#include "ioc/IocProtocol.h"
#include "platform/OrderedMutex.h"
#include "platform/SpiPort.h"

#include <QString>
#include <QVector>
#include <QWaitCondition>

#include <atomic>
#include <functional>

namespace ioc {

// What the writer and the monitor link share: the SPI port, the register state both read or
// write, the calibration and status the controller reported, and the outbox their signals leave
// by. The engine root owns one and builds both links over it; it outlives them.
//
// Lock order: the table in platform/OrderedMutex.h.
class LinkState
{
public:
    // Receives background errors of the links (SCPI error number and detail text); the default
    // drops them. Called from the link threads with no lock held.
    using ErrorSink = std::function<void(int code, const QString &detail)>;

    // Opens devicePath (a board path); a device that is not there yet is opened again by the
    // first exchange, which reports.
    explicit LinkState(const QString &devicePath = QStringLiteral("/dev/spidev1.0"));
    // Closes the device; the links built over it are gone by then.
    ~LinkState();
    LinkState(const LinkState &) = delete;
    LinkState &operator=(const LinkState &) = delete;

    void setErrorSink(ErrorSink sink);
    // The controller's calibration date and validity (the defaults until identified).
    CAL_INFO calInfo() const;
    // The last status word read (0x10 initially).
    quint32 lastStatus() const;
    // Node addresses at or below it are steady-state steps and are not reported.
    void setSegmentBasicAddress(quint32 address);
    // Factors for converting trace and monitor records; the model information sets them.
    void setAcqFactors(const AcqFactors &factors);
    // The shadow-register mutex: a program tree handed to the writer is changed under it.
    platform::OrderedMutex &shadowMutex() const { return m_shadowMutex; }
    // Driver messages exchanged by both links (diagnostics).
    quint64 exchangeCount() const { return m_exchanges; }

private:
    friend class IoControl;
    friend class WriterLink;
    friend class MonitorLink;

    // One driver message; the caller holds m_spiMutex. Returns 0 or a negative errno; the first
    // failure of a run is left in *report for the link to deliver with no lock held.
    int exchangeLocked(const QVector<quint32> &tx, QVector<quint32> *rx, int *report);
    // Queues a notice (any thread, any lock held); drainNotices() emits it.
    void notify(IoControl::Notice notice);
    // Emits the queued notices in order, with no lock held; a call while another thread drains
    // leaves its notices to that thread.
    void drainNotices();
    // Drops the notices of a link that goes, once no thread is emitting any.
    void forget(const IoControl *link);
    void reportError(int rc);
    // Hands code and detail to the sink, with no lock held.
    void report(int code, const QString &detail);
    AcqFactors factors() const;

    // Guards the links' pending values, group images, change flags, queues and wait
    // conditions, and the trigger count and calibration below.
    mutable platform::OrderedMutex m_shadowMutex { platform::LockRank::Shadow,
        "link shadow-register mutex" };
    quint32 m_trigCount = Initial::AcqTriggerCount; // the writer sets it, the monitor reads it
    CAL_INFO m_cal;

    // Guards the transient state and what the last status read reported, and makes a status
    // read and its statusChanged one step. m_initTranState changes only once the writer has
    // sent the command that starts it; m_statusTranState is the state in force when m_status
    // was read.
    mutable platform::OrderedMutex m_tranInitMutex { platform::LockRank::Transient,
        "link transient-state mutex" };
    IoControl::InitiateTranState m_initTranState = IoControl::TranStateSteady;
    IoControl::InitiateTranState m_statusTranState = IoControl::TranStateSteady;
    quint32 m_status = Initial::Status;
    quint32 m_cutoff = 0;

    // Guards the port (one driver call at a time) and the failure-run flag.
    mutable platform::OrderedMutex m_spiMutex { platform::LockRank::Spi, "SPI port mutex" };
    platform::SpiPort m_port;
    const QString m_path;
    bool m_failing = false;

    // Guards m_factors.
    mutable platform::OrderedMutex m_factorMutex { platform::LockRank::Leaf, "link factor mutex" };
    AcqFactors m_factors;

    // Guards the notices not yet emitted and whether a thread is emitting them, and which.
    // m_outboxIdle is woken when the draining thread has finished.
    platform::OrderedMutex m_outboxMutex { platform::LockRank::Leaf, "link outbox mutex" };
    QWaitCondition m_outboxIdle;
    QVector<IoControl::Notice> m_outbox;
    bool m_draining = false;
    const QThread *m_drainer = nullptr; // the thread emitting them, while one does

    // Guards m_sink.
    platform::OrderedMutex m_sinkMutex { platform::LockRank::Leaf, "link error sink mutex" };
    ErrorSink m_sink;

    std::atomic<quint32> m_segmentBasic { 0 };
    std::atomic<quint64> m_exchanges { 0 };
};

} // namespace ioc
