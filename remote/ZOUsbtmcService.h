#pragma once

#include "platform/OrderedMutex.h"
#include "remote/ZOUsbtmcTransfer.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QFileSystemWatcher;
class QTimer;

namespace platform {
class UsbGadget;
struct UsbSetupPacket;
} // namespace platform

namespace zo4882 {

class ScpiResponder_Usbtmc;
class ZO4882Parser;
class ZOFlowControl;
class ZOUsbtmcBulk;
class ZOUsbtmcEp0;
struct SCPIRESP_T;

// The USBTMC service's waits (ms), the product's by default; tests shorten them.
struct UsbtmcTiming
{
    int moduleGapMs = 10; // between the module loads
    int moduleRetryMs = 100; // between tries of the gadget module's load
    int moduleTries = 10;
    int moduleTimeoutMs = 10000; // one insmod's run
    int nodeWaitMs = 3000; // for the gadget's device once its module is loaded, before -310
    int bulkWakePauseMs = 100; // from the gadget's "data waiting" to reading them
    int clearHoldMs = 100; // device-clear state 2 before it goes to 1
    int clearReleaseMs = 50; // state 1 before it returns to 2
};

// SCPI over the USB device port as a USBTMC device (USB488 subclass), through the USBTMC gadget
// module's device "/dev/g_usbtmc" (platform::UsbGadget). Program messages carry interface 7.
// The device is opened as soon as it appears after the module's load (its folder is watched);
// one that is not there nodeWaitMs after it queues -310 naming it, and is opened when it comes.
//
// Threads: the service lives in a thread of its own (start, slots, answers, Bulk-IN);
// ZOUsbtmcEp0 waits for class requests and ZOUsbtmcBulk reads Bulk-OUT data. g_tmc_mtx guards
// the transfer state (ZOUsbtmcTransfer) against all three; m_requestBits belongs to the
// service thread. Nothing is sent while g_tmc_mtx is held except the device's own calls.
//
// Flow control (ZOFlowControl, as a LAN session's): while the service has its bound of messages
// in the parser, the bulk thread reads no further transfer, so the host is held back by the
// endpoint instead of filling the parser's queue; reading resumes as they drain. A transfer's
// messages are posted together: the last one read may pass the bound (a few thousand at most,
// of its 4096 bytes). Class requests (a clear, the aborts) are answered meanwhile.
//
// A device clear (INITIATE_CLEAR) empties the input: the transfer state, and what the host
// sent before it and the bulk endpoint still holds (read and dropped under g_tmc_mtx, under
// which the bulk reader reads as well; at most ClearDrainReads reads).
//
// Rendezvous of a read: the host's REQUEST_DEV_DEP_MSG_IN (bit 0) and an answer held in the
// transfer state may come in either order; the Bulk-IN transfer goes out when both are there.
class ZOUsbtmcService : public QObject
{
    Q_OBJECT

public:
    // The model identity the gadget module is loaded with.
    struct UsbtmcParams
    {
        quint16 vendorId = 0;
        quint16 productId = 0;
        QString manufacturer;
        QString product;
        QString serialNumber;
    };

    using Timing = UsbtmcTiming;

    static constexpr int ClearBusy = 2;
    // Bound on the wait for the parser to take a device clear before the host hears of it.
    static constexpr int ClearHandledWaitMs = 2000;
    static constexpr int ClearDone = 1;
    // Transfers of the bulk endpoint a device clear drops at most: what a host sent before
    // it fits many times over, and one that keeps writing does not hold the clear (and the
    // transfer mutex) for good; what it sends beyond is read as new input.
    static constexpr int ClearDrainReads = 256;
    // The service in use (set when its thread has started, cleared by the destructor).
    static std::atomic<ZOUsbtmcService *> s_pSelf;

    // parser: where messages go (ZO4882Parser::s_pSelf when null). Create it, move it to its
    // thread and connect the thread's started() to onThreadStarted().
    explicit ZOUsbtmcService(
        const UsbtmcParams &params, const Timing &timing = {}, ZO4882Parser *parser = nullptr);
    ~ZOUsbtmcService() override;

    // True once the device is open and the endpoint threads run.
    bool isOpen() const { return m_open.load(); }
    // True once the start is over: the modules loaded and the device opened or awaited, or a
    // load failed.
    bool isStarted() const { return m_started.load(); }
    // Closes the device and stops the endpoint threads; blocks until done. Any thread but the
    // endpoint threads; the service's own thread must still run when it is another one.
    void closeDevice();

    // The status byte reported to the host (from the status byte's sinks; any thread).
    static void updateSTB(unsigned char stb);
    static void broadcastSRQ(unsigned char stb);

    // Called by the endpoint threads.
    void ep0_ClassRequestMain(const platform::UsbSetupPacket &setup);
    // Reads one Bulk-OUT transfer (at most size bytes) into buffer and decodes it; returns
    // the gadget's read result (0: nothing waits).
    int ep1_BulkOut(char *buffer, int size);
    // Any thread: whether the bulk thread may read a transfer now (the flow control's bound).
    bool mayReadBulkOut() const;
    void ep1_CmdReceive(char *text, int length, unsigned tag);
    // The answer of the last class request that has one, byte for byte (24 for capabilities).
    static QByteArray classAnswer(
        const platform::UsbSetupPacket &setup, unsigned lastBtagOut, unsigned lastBtagIn);

    // The responder's answer, in this thread.
    void respond(const SCPIRESP_T &answer);

signals:
    void setRespRequqest(unsigned flags);
    void resetRespRequqest(unsigned flags);
    void startedDcas();
    void endedDcas();

public slots:
    void onThreadStarted();
    void onSetRespRequest(unsigned flags);
    void onResetRespRequest(unsigned flags);
    void onStartDcas();
    void onEndDcas();

private:
    class TransferSink;

    ZO4882Parser *parser() const;
    // Loads the modules in order from the one at index on (attempt: the gadget's tries so far),
    // each once the one before has ended, then awaits the device. The loads run as programs of
    // m_loads, so the close kills one under way at once. A failed load queues -310 naming its
    // module, and no later one runs. A module already loaded is left as it is.
    void loadModules(int index, int attempt);
    // Opens the gadget's device now or, once its module is loaded, as soon as it appears.
    void waitForDevice();
    // The watched folder changed: opens the device when it is there.
    void checkForDevice();
    // Watches the nearest folder on the device's path that exists.
    void watchDeviceFolder();
    void stopDeviceWatch();
    void openDevice();
    void closeInThread();
    void deviceClear();
    void reportStatus(unsigned char stb);
    unsigned char statusWithAnswer(bool held) const;

    const UsbtmcParams m_params;
    const Timing m_timing;
    ZO4882Parser *const m_parser;
    ScpiResponder_Usbtmc *m_responder = nullptr; // child, made in the service thread
    QTimer *m_clearHold = nullptr; // child
    QTimer *m_clearRelease = nullptr; // child
    QFileSystemWatcher *m_deviceWatch = nullptr; // child, while the device is awaited
    QTimer *m_deviceLate = nullptr; // child: -310 when the device is not there in time
    unsigned m_requestBits = 0; // service thread: bit 0 the host asked for data
    QStringList m_moduleFiles; // service thread: every module file, found at the start
    QObject *m_loads = nullptr; // child while the modules load: their programs' context

    std::unique_ptr<platform::UsbGadget> m_gadget; // set before the endpoint threads start
    std::atomic<bool> m_open { false };
    std::atomic<bool> m_closing { false }; // closeDevice() was called: stop the start
    std::atomic<bool> m_started { false };
    std::unique_ptr<ZOUsbtmcEp0> m_ep0;
    std::unique_ptr<ZOUsbtmcBulk> m_bulk;

    // Shared with the messages the service posted; its wake-up resumes the bulk reading.
    const std::shared_ptr<ZOFlowControl> m_flow;
    std::unique_ptr<TransferSink> m_sink;
    // Guards m_transfer (Bulk-OUT decoding, the answer buffer, the bTags). The transfer's sink
    // posts decoded messages and queues errors under it: the error queue and the status
    // registers rank after it.
    platform::OrderedMutex g_tmc_mtx { platform::LockRank::UsbtmcTransfer,
        "USBTMC transfer mutex" };
    ZOUsbtmcTransfer m_transfer;
};

} // namespace zo4882
