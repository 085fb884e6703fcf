#pragma once

#include "engine/LoadState.h"
#include "instrument/InstrumentConfigInfo.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

class DataLogger;
class ModelInformation;

namespace platform {
class FileWriter;
}

namespace ioc {
class LinkState;
class MonitorLink;
class WriterLink;
} // namespace ioc

namespace vek {

class AbcMemories;
class AcquireTrigger;
class ArbitraryModel;
class Basic;
class Calibration;
class Program;
class Status;

// The root of the load control engine: both controller links, the model information, the record
// logger, the basic settings, the program object, the status object, the acquisition, the
// calibration access, the arbitrary table, the instrument configuration and the A/B/C presets,
// over one operating state of the load, built in this order and wired to each other. Start-up problems go to the SCPI error queue:
// -313 when the controller holds no valid calibration data, -315 when the configuration file
// could not be loaded (the defaults are then written back).
//
// Build it in the thread whose event loop the engine objects use (the GUI thread); the status
// object's slots run in a thread of the root's own. The front-panel program moves the root
// itself to one more thread (runInOwnThread); its members stay where they were built. Every
// other subsystem reaches the engine through s_pSelf. One per process.
class ELoad : public QObject
{
    Q_OBJECT

public:
    // Registers the command set's value objects on the finished engine (the command set lies
    // above the engine, so its caller hands it down); may be empty.
    using ValueObjectsHook = std::function<void(ELoad &root)>;

    // settleMs: the pause at the end of the construction, in which the status thread takes the
    // first status word (the product waits one second; tests may shorten it). abortBoundMs:
    // how long an abort of a run stays pending for *OPC? and *WAI when the board never reports
    // the run idle (tests of the run's joints lengthen it, so that a wait for it shows).
    static constexpr int SettleMs = 1000;
    static constexpr int AbortBoundMs = 2000;
    explicit ELoad(ValueObjectsHook createValueObjects = {},
        int settleMs = SettleMs,
        int abortBoundMs = AbortBoundMs);
    // Takes back a switch on the stop cut short (LoadSwitch::takeBackUnfinished()), stops both
    // links, then destroys the members in reverse order. Destroy it after the remote control.
    ~ELoad() override;
    ELoad(const ELoad &) = delete;
    ELoad &operator=(const ELoad &) = delete;

    // Moves the root to a thread of its own and starts it. The record logger, a Qt child of
    // the root until then, stays in the calling thread with the views attached to it, so that
    // they see each change of its rows announced in their own thread. Once; the destructor
    // brings the root back to the thread that destroys it and ends that thread.
    void runInOwnThread();

    // The one engine root; null before its construction and after its destruction.
    static ELoad *s_pSelf;

    ioc::WriterLink *writer() const { return m_writer.get(); }
    ioc::MonitorLink *monitor() const { return m_monitor.get(); }
    ModelInformation *info() const { return m_info.get(); }
    DataLogger *logger() const { return m_logger.get(); }
    Basic *basic() const { return m_basic.get(); }
    Program *program() const { return m_program.get(); }
    Status *status() const { return m_status.get(); }
    AcquireTrigger *acquire() const { return m_acquire.get(); }
    Calibration *calibration() const { return m_calibration.get(); }
    ArbitraryModel *arbitrary() const { return m_arbitrary.get(); }
    InstrumentConfigInfo *config() const { return m_config.get(); }
    AbcMemories *presets() const { return m_presets.get(); }
    // Writes the setup files in its own thread, in the order the saves hand them over
    // (PanelMemory); the operations of *SAV complete there.
    platform::FileWriter *setupWriter() const { return m_setupWriter.get(); }
    // The operating state of the load, which the basic settings and the program object share;
    // readers keep it const.
    const LoadState &loadState() const { return m_loadState; }
    LoadState &loadState() { return m_loadState; }

private:
    void createMembers(int abortBoundMs);
    void createConnections();
    void reportStartupErrors();

    QThread m_rootThread; // runs only after runInOwnThread()
    LoadState m_loadState; // outlives every engine object
    std::unique_ptr<ioc::LinkState> m_link; // outlives both links
    std::unique_ptr<ioc::WriterLink> m_writer;
    std::unique_ptr<ioc::MonitorLink> m_monitor;
    std::unique_ptr<ModelInformation> m_info;
    std::unique_ptr<DataLogger> m_logger; // Qt child of the root until runInOwnThread()
    std::unique_ptr<InstrumentConfigInfo> m_config;
    std::unique_ptr<Status> m_status; // lives in m_statusThread
    QThread m_statusThread;
    std::unique_ptr<Basic> m_basic;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<AcquireTrigger> m_acquire;
    std::unique_ptr<Calibration> m_calibration;
    std::unique_ptr<ArbitraryModel> m_arbitrary;
    std::unique_ptr<AbcMemories> m_presets;
    std::unique_ptr<platform::FileWriter> m_setupWriter;
};

} // namespace vek
