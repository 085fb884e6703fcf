/*
 * Runs the USBTMC gadget service. Once its thread is started, onThreadStarted loads three kernel
 * modules one by one through insmod, waits for the gadget's device node, then opens it and starts
 * an endpoint-0 thread and a Bulk-OUT reader thread. Bulk-OUT transfers are read and decoded under
 * g_tmc_mtx and reach the parser through TransferSink, counted by the shared flow control. Answers
 * come back through respond and leave by Bulk-IN once the host has asked for them. Class requests
 * are answered only after they take effect. Status bytes reach the gadget only while the device is
 * open.
 */
#include "remote/ZOUsbtmcService.h"

#include "platform/ScpiError.h"
#include "remote/CTL488MSG_T.h"
#include "remote/QueueError.h"
#include "remote/ScpiResponder_Usbtmc.h"
#include "remote/StatusRegisters.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZO4882ParserAsync.h"
#include "remote/ZODeviceClear.h"
#include "remote/ZOFlowControl.h"
#include "remote/ZOScpiMessage.h"
#include "remote/ZOUsbtmcBulk.h"
#include "remote/ZOUsbtmcEp0.h"

#include "platform/BoardPath.h"
#include "platform/ChildProcess.h"
#include "platform/OrderedMutex.h"
#include "platform/UsbGadget.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <iterator>

namespace zo4882 {

namespace {

// A board path, mapped through BoardPath before any file access.
const QString Device = QStringLiteral("/dev/g_usbtmc");
const QString Insmod = QStringLiteral("/sbin/insmod");

// Class requests (bRequest) of USBTMC and its USB488 subclass.
enum ClassRequest : unsigned char {
    INITIATE_ABORT_BULK_OUT = 1,
    CHECK_ABORT_BULK_OUT_STATUS = 2,
    INITIATE_ABORT_BULK_IN = 3,
    CHECK_ABORT_BULK_IN_STATUS = 4,
    INITIATE_CLEAR = 5,
    CHECK_CLEAR_STATUS = 6,
    GET_CAPABILITIES = 7,
    INDICATOR_PULSE = 64,
    READ_STATUS_BYTE = 128,
    REN_CONTROL = 160,
    GO_TO_LOCAL = 161,
    LOCAL_LOCKOUT = 162,
};

constexpr char Success = 1;

// GET_CAPABILITIES: USBTMC 1.00 with TermChar; USB488 1.00, a USB488.2 interface with
// REN_CONTROL/GO_TO_LOCAL/LOCAL_LOCKOUT and TRIGGER, SCPI, SR1, RL1 and DT1.
const unsigned char Capabilities[24] = {
    1,
    0,
    0x00,
    0x01,
    0,
    0x01,
    0,
    0,
    0,
    0,
    0,
    0, //
    0x00,
    0x01,
    0x07,
    0x0F,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0 //
};

// The board path of every "*.ko" below /lib/modules, in a stable order.
QStringList moduleFiles()
{
    // Each found path is cut back to a board path: with a root of "/sim", "/sim/lib/modules/a.ko"
    // becomes "/lib/modules/a.ko".
    const QString root = platform::BoardPath::root();
    QStringList found;
    QDirIterator it(platform::BoardPath::map(QStringLiteral("/lib/modules")),
        { QStringLiteral("*.ko") },
        QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found << (root.isEmpty() ? path : path.mid(root.size()));
    }
    // Sorted because directory iteration has no fixed order and filterKoFile takes the first
    // match.
    std::sort(found.begin(), found.end());
    return found;
}

// The first module file of that name, or an empty path (whose load then fails on its own).
QString filterKoFile(const QStringList &files, const QString &name)
{
    for (const QString &file : files) {
        // The leading '/' keeps a name from matching the tail of a longer file name.
        if (file.endsWith(QLatin1Char('/') + name))
            return file;
    }
    return QString();
}

// True when the kernel lists the module (file name without ".ko") as loaded.
bool moduleLoaded(const QString &fileName)
{
    QFile modules(platform::BoardPath::map(QStringLiteral("/proc/modules")));
    // An unreadable list counts as nothing loaded, so every module load is tried.
    if (!modules.open(QIODevice::ReadOnly))
        return false;
    // Lines of /proc/modules begin with the module name and a space; "libcomposite.ko" is looked
    // for as "libcomposite ", so a longer name with the same start does not match.
    const QByteArray name = QFileInfo(fileName).completeBaseName().toUtf8() + ' ';
    for (const QByteArray &line : modules.readAll().split('\n')) {
        if (line.startsWith(name))
            return true;
    }
    return false;
}

} // namespace

// Runs in the bulk thread under g_tmc_mtx.
class ZOUsbtmcService::TransferSink : public ZOUsbtmcTransfer::Sink
{
public:
    explicit TransferSink(ZOUsbtmcService *service)
        : m_service(service)
    { }

    int postInput(char *data, int len, bool eom, unsigned tag) override
    {
        ZO4882Parser *parser = m_service->parser();
        // With no parser the bytes are reported as taken and dropped.
        if (!parser)
            return len;
        return parser->postReceived(data,
            len,
            eom,
            INTF_USBTMC,
            tag,
            m_service,
            m_service->m_responder,
            INT_MAX,
            nullptr,
            m_service->m_flow);
    }
    void postTrigger(unsigned tag) override
    {
        char text[] = "*TRG";
        // A trigger travels the same path as a typed "*TRG", with the transfer's tag.
        m_service->ep1_CmdReceive(text, 4, tag);
    }
    void answerDropped() override
    {
        queueErrorFrom(INTF_USBTMC, ScpiError::QueryInterrupted, QString());
        // The dropped answer also takes MAV out of the gadget's status byte.
        m_service->reportStatus(m_service->statusWithAnswer(false));
    }
    void queueError(int code, const QString &detail) override
    {
        // In line with the transfers' messages, counted with them.
        ZO4882Parser::postError(m_service->parser(), INTF_USBTMC, code, m_service->m_flow, detail);
    }

private:
    ZOUsbtmcService *const m_service;
};

std::atomic<ZOUsbtmcService *> ZOUsbtmcService::s_pSelf { nullptr };

ZOUsbtmcService::ZOUsbtmcService(
    const UsbtmcParams &params, const Timing &timing, ZO4882Parser *parser)
    : m_params(params)
    , m_timing(timing)
    , m_parser(parser)
    , m_flow(std::make_shared<ZOFlowControl>())
    , m_sink(new TransferSink(this))
    , m_transfer(m_sink.get())
{
    // The most recently built service becomes the target of the static updateSTB.
    s_pSelf = this;
}

ZOUsbtmcService::~ZOUsbtmcService()
{
    ZOUsbtmcService *self = this;
    // Cleared only while it still points here, so a newer service's registration is kept.
    s_pSelf.compare_exchange_strong(self, nullptr);
    // The parser thread no longer wakes a bulk reader that is about to end.
    m_flow->setWakeUp({});
    if (m_responder)
        m_responder->retire();
    m_open = false;
    if (m_gadget)
        m_gadget->close();
    // The endpoint-0 thread ends first, since it was given the bulk reader.
    for (QThread *worker :
        { static_cast<QThread *>(m_ep0.get()), static_cast<QThread *>(m_bulk.get()) }) {
        if (worker) {
            worker->requestInterruption();
            platform::OtherThreadWait forTheWorker(worker, "USBTMC endpoint thread at its end");
            worker->wait();
        }
    }
}

ZO4882Parser *ZOUsbtmcService::parser() const
{
    // Falls back to the global parser when none was given; this is read anew at each call.
    return m_parser ? m_parser : ZO4882Parser::s_pSelf.load();
}

void ZOUsbtmcService::onThreadStarted()
{
    // Signals emitted in the endpoint threads reach these slots queued, in the service's own
    // thread.
    connect(this, &ZOUsbtmcService::setRespRequqest, this, &ZOUsbtmcService::onSetRespRequest);
    connect(this, &ZOUsbtmcService::resetRespRequqest, this, &ZOUsbtmcService::onResetRespRequest);
    connect(this, &ZOUsbtmcService::startedDcas, this, &ZOUsbtmcService::onStartDcas);
    connect(this, &ZOUsbtmcService::endedDcas, this, &ZOUsbtmcService::onEndDcas);
    // Created here, so the timers belong to the thread running this.
    m_clearHold = new QTimer(this);
    m_clearRelease = new QTimer(this);
    for (QTimer *timer : { m_clearHold, m_clearRelease }) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    // Hold, then release: deviceClear sets busy, the hold timer reports done and starts the
    // release timer, and the release sets busy again.
    connect(m_clearHold, &QTimer::timeout, this, [this] {
        if (m_open)
            m_gadget->setClearState(ClearDone);
        emit endedDcas();
    });
    connect(m_clearRelease, &QTimer::timeout, this, [this] {
        if (m_open)
            m_gadget->setClearState(ClearBusy);
    });
    // The responder exists before the endpoints run: the first message may come at once.
    m_responder = new ScpiResponder_Usbtmc(this);
    m_moduleFiles = moduleFiles();
    // Parent of the load sequence's timers and child processes; deleting it cancels what is
    // pending.
    m_loads = new QObject(this);
    loadModules(0, 0);
}

void ZOUsbtmcService::loadModules(int index, int attempt)
{
    static const char *const names[] = { "configfs.ko", "libcomposite.ko", "g_usbtmc.ko" };
    constexpr int count = int(std::size(names));
    // Only on a first attempt are modules the kernel already lists skipped; with configfs loaded
    // the sequence starts at libcomposite.
    while (attempt == 0 && index < count && moduleLoaded(QLatin1String(names[index])))
        ++index;
    if (index == count) {
        // Within the last load's completion, which must not destroy its context.
        m_loads->deleteLater();
        m_loads = nullptr;
        waitForDevice();
        // m_started is also set when a load fails for good, so it marks the end of loading, not
        // success.
        m_started = true;
        return;
    }
    const QString name = QLatin1String(names[index]);
    const bool gadget = index == count - 1;
    // A name not found gives an empty path, and insmod then fails with its own error.
    QStringList arguments { filterKoFile(m_moduleFiles, name) };
    if (gadget) {
        arguments << QStringLiteral("idvendor=%1").arg(m_params.vendorId)
                  << QStringLiteral("idproduct=%1").arg(m_params.productId)
                  << QStringLiteral("manufacturer=%1").arg(m_params.manufacturer)
                  << QStringLiteral("product=%1").arg(m_params.product)
                  << QStringLiteral("serialNum=%1").arg(m_params.serialNumber);
    }
    // Scheduled on m_loads, so closing before the delay ends cancels the step.
    const auto next = [this](int delayMs, int nextIndex, int nextAttempt) {
        QTimer::singleShot(delayMs, m_loads, [this, nextIndex, nextAttempt] {
            loadModules(nextIndex, nextAttempt);
        });
    };
    platform::ChildProcess::start(
        Insmod,
        arguments,
        m_loads,
        [this, name, index, attempt, gadget, next](const platform::ChildProcess::Result &result) {
            // Once closing has begun, results are ignored and nothing further starts.
            if (m_closing)
                return;
            if (result.succeeded()) {
                // After the gadget's module the device wait follows at once; the modules before it
                // are spaced by moduleGapMs.
                if (gadget)
                    loadModules(index + 1, 0);
                else
                    next(m_timing.moduleGapMs, index + 1, 0);
                return;
            }
            // The gadget's module needs the two before it settled: its load is tried again.
            if (gadget && attempt + 1 < m_timing.moduleTries) {
                // With moduleTries 3 the gadget load runs at attempts 0, 1 and 2; the third
                // failure queues the error.
                next(m_timing.moduleRetryMs, index, attempt + 1);
                return;
            }
            queueError(ScpiError::SystemError,
                QStringLiteral("Cannot load %1: %2")
                    .arg(name, platform::ChildProcess::describe(Insmod, result)));
            m_started = true;
        },
        m_timing.moduleTimeoutMs);
}

void ZOUsbtmcService::waitForDevice()
{
    // A node already there is opened at once, without any watch.
    if (QFileInfo::exists(platform::BoardPath::map(Device))) {
        openDevice();
        return;
    }
    // A slow device manager makes the node late: the wait is reported, never given up.
    m_deviceWatch = new QFileSystemWatcher(this);
    connect(m_deviceWatch,
        &QFileSystemWatcher::directoryChanged,
        this,
        &ZOUsbtmcService::checkForDevice);
    m_deviceLate = new QTimer(this);
    m_deviceLate->setSingleShot(true);
    connect(m_deviceLate, &QTimer::timeout, this, [this] {
        queueErrorFrom(INTF_USBTMC,
            ScpiError::SystemError,
            QStringLiteral("%1 not there %2 ms after its module loaded; USBTMC starts once it is")
                .arg(Device)
                .arg(m_timing.nodeWaitMs));
    });
    // The timer only reports the delay; the watch goes on.
    m_deviceLate->start(m_timing.nodeWaitMs);
    // Checked once more after the watch is set up, since the node may have appeared in between.
    checkForDevice();
}

void ZOUsbtmcService::watchDeviceFolder()
{
    QString folder = QFileInfo(platform::BoardPath::map(Device)).path();
    // Climbs to the nearest folder that exists, stopping at the root, whose path() is itself:
    // "/dev/g_usbtmc" is watched through "/dev".
    while (!QFileInfo(folder).isDir() && QFileInfo(folder).path() != folder)
        folder = QFileInfo(folder).path();
    if (!m_deviceWatch->directories().contains(folder))
        m_deviceWatch->addPath(folder);
}

void ZOUsbtmcService::checkForDevice()
{
    // After stopDeviceWatch a late directory signal finds no watch and does nothing.
    if (!m_deviceWatch || m_closing)
        return;
    // A folder on the way may have come: the watch moves closer. The device is looked for
    // after that, since it may have come before the watch began.
    watchDeviceFolder();
    if (!QFileInfo::exists(platform::BoardPath::map(Device)))
        return;
    stopDeviceWatch();
    openDevice();
}

void ZOUsbtmcService::stopDeviceWatch()
{
    // Deleted later: this may run inside the watcher's own signal.
    if (m_deviceWatch)
        m_deviceWatch->deleteLater();
    m_deviceWatch = nullptr;
    if (m_deviceLate)
        m_deviceLate->stop();
}

void ZOUsbtmcService::openDevice()
{
    // Without the gadget's device USBTMC stays silent, as a board without the port is.
    if (platform::UsbGadget::open(Device, &m_gadget) != 0) {
        // A failed open leaves m_open false, so status updates and the clear timers do not touch
        // the gadget.
        m_gadget.reset();
        return;
    }
    // The clear state is set before either endpoint thread runs.
    m_gadget->setClearState(ClearBusy);
    m_bulk = std::make_unique<ZOUsbtmcBulk>(this);
    m_ep0 =
        std::make_unique<ZOUsbtmcEp0>(this, m_gadget.get(), m_bulk.get(), m_timing.bulkWakePauseMs);
    // Set before the threads start, since reportStatus and onSetRespRequest only write to the
    // gadget while it is true.
    m_open = true;
    // Called in the parser's thread once the service's messages have drained to half the bound.
    m_flow->setWakeUp([bulk = m_bulk.get()] {
        bulk->enableReading();
    });
    // The bulk reader starts first because the endpoint-0 thread may wake it.
    m_bulk->start(QThread::InheritPriority);
    m_ep0->start(QThread::InheritPriority);
}

void ZOUsbtmcService::closeDevice()
{
    // Set first, so load results and device checks that still arrive stop at once.
    m_closing = true;
    // A blocking queued call to the service's own thread, or to one that is not running, would
    // never return, so the close runs here instead.
    if (QThread::currentThread() == thread() || !thread()->isRunning())
        closeInThread();
    else {
        platform::OtherThreadWait forTheService(thread(), "USBTMC close in the service's thread");
        QMetaObject::invokeMethod(
            this,
            [this] {
                closeInThread();
            },
            Qt::BlockingQueuedConnection);
    }
}

void ZOUsbtmcService::closeInThread()
{
    // A load under way is killed; its end is waited for a bound at most (ChildProcess::start()).
    delete m_loads;
    m_loads = nullptr;
    stopDeviceWatch();
    m_open = false;
    // From here on the flow control no longer wakes a reader that is about to end.
    m_flow->setWakeUp({});
    if (m_clearHold)
        m_clearHold->stop();
    if (m_clearRelease)
        m_clearRelease->stop();
    if (m_gadget)
        m_gadget->close();
    // The same order as in the destructor: endpoint 0 before the bulk reader it was given.
    for (QThread *worker :
        { static_cast<QThread *>(m_ep0.get()), static_cast<QThread *>(m_bulk.get()) }) {
        if (worker) {
            worker->requestInterruption();
            platform::OtherThreadWait forTheWorker(worker, "USBTMC endpoint thread at its end");
            worker->wait();
        }
    }
}

void ZOUsbtmcService::updateSTB(unsigned char stb)
{
    // Any thread may call this; with no registered service nothing happens.
    if (ZOUsbtmcService *self = s_pSelf.load())
        self->reportStatus(stb);
}

void ZOUsbtmcService::broadcastSRQ(unsigned char stb)
{
    // A service request goes out only as the status byte.
    updateSTB(stb);
}

void ZOUsbtmcService::reportStatus(unsigned char stb)
{
    if (m_open)
        m_gadget->setStatusByte(stb);
}

unsigned char ZOUsbtmcService::statusWithAnswer(bool held) const
{
    // With held, MAV is set and RQS is added when MAV is enabled; with nothing else in the
    // condition and MAV enabled, the byte is exactly MAV plus RQS.
    unsigned char stb = s_stb.condition();
    if (!held)
        return stb & ~ZO_STB_REGISTER::MessageAvailable;
    stb |= ZO_STB_REGISTER::MessageAvailable;
    if (s_stb.enabler() & ZO_STB_REGISTER::MessageAvailable)
        stb |= ZO_STB_REGISTER::RequestService;
    return stb;
}

QByteArray ZOUsbtmcService::classAnswer(
    const platform::UsbSetupPacket &setup, unsigned lastBtagOut, unsigned lastBtagIn)
{
    switch (setup.bRequest) {
    case INITIATE_ABORT_BULK_OUT:
        // The tag is cut to its low byte by the char conversion.
        return QByteArray(1, Success) + char(lastBtagOut);
    case INITIATE_ABORT_BULK_IN:
        return QByteArray(1, Success) + char(lastBtagIn);
    case CHECK_ABORT_BULK_OUT_STATUS:
    case CHECK_ABORT_BULK_IN_STATUS:
        return QByteArray(1, Success) + QByteArray(7, '\0');
    case INITIATE_CLEAR:
    case REN_CONTROL:
    case GO_TO_LOCAL:
    case LOCAL_LOCKOUT:
        return QByteArray(1, Success);
    case CHECK_CLEAR_STATUS:
        return QByteArray(1, Success) + '\0';
    case GET_CAPABILITIES:
        return QByteArray(reinterpret_cast<const char *>(Capabilities), sizeof Capabilities);
    case READ_STATUS_BYTE:
        return QByteArray(1, Success) + char(setup.wValue & 0xff) + '\0';
    default:
        // An unknown request gets an empty answer, so no setup answer is sent.
        return QByteArray();
    }
}

void ZOUsbtmcService::ep0_ClassRequestMain(const platform::UsbSetupPacket &setup)
{
    unsigned lastOut = 0;
    unsigned lastIn = 0;
    {
        // The tags are read under the mutex the bulk reader holds while decoding.
        platform::OrderedLocker lock(&g_tmc_mtx);
        lastOut = m_transfer.lastBtagOut();
        lastIn = m_transfer.lastBtagIn();
    }
    const QByteArray answer = classAnswer(setup, lastOut, lastIn);
    auto post = [](CTL488_MSG_TYPES type) {
        ZO4882ParserAsync::postControl(type, 0, INTF_USBTMC, nullptr);
    };
    switch (setup.bRequest) {
    case INITIATE_CLEAR:
        deviceClear();
        break;
    case REN_CONTROL:
        // A wValue of 1 turns remote enable on; any other value turns it off.
        post(setup.wValue == 1 ? CTL488_REN_ON : CTL488_REN_OFF);
        break;
    case GO_TO_LOCAL:
        post(CTL488_GO_LOCAL);
        break;
    case LOCAL_LOCKOUT:
        post(CTL488_LOCAL_LOCKOUT);
        break;
    default:
        break;
    }
    // Answered only once the request has taken effect: a host that sends its next message as soon
    // as the clear is acknowledged must find that message behind the clear, not dropped by it.
    if (!answer.isEmpty())
        m_gadget->answerSetup(answer.constData(), answer.size());
}

void ZOUsbtmcService::deviceClear()
{
    // Busy is set before the clear begins; the hold timer reports done later.
    m_gadget->setClearState(ClearBusy);
    emit startedDcas();
    bool held = false;
    ZODeviceClear clear;
    {
        platform::OrderedLocker lock(&g_tmc_mtx);
        // held tells whether an unsent answer was thrown away, which is reported as an interrupted
        // query.
        held = m_transfer.clear();
        // Transfers the host sent before the clear and the bulk reader has not taken yet go
        // with it; the reader takes each transfer under this mutex, so none slips past.
        QByteArray scrap(ZOUsbtmcTransfer::ReadSize, Qt::Uninitialized);
        // At most ClearDrainReads reads, so a host that keeps sending cannot keep the mutex held
        // forever.
        for (int reads = 0; reads < ClearDrainReads; ++reads) {
            if (m_gadget->read(scrap.data(), scrap.size()) <= 0)
                break;
        }
        // The reader posts under this mutex too: the clear takes every message posted before
        // it and none the host sends after it.
        clear = ZODeviceClear::begin(INTF_USBTMC, 0, nullptr);
    }
    if (held)
        queueErrorFrom(INTF_USBTMC, ScpiError::QueryInterrupted, QString());
    // The setup is answered after this: the host's next message, sent once the clear is
    // acknowledged, comes after the clear has taken effect.
    clear.complete(ClearHandledWaitMs);
    // Clears both request bits, so a Bulk-IN request made before the clear sends nothing.
    emit resetRespRequqest(3);
}

int ZOUsbtmcService::ep1_BulkOut(char *buffer, int size)
{
    int count = 0;
    ZOUsbtmcTransfer::Outcome outcome;
    {
        platform::OrderedLocker lock(&g_tmc_mtx);
        // Read and decoded under one lock, so a clear can never fall between the two.
        count = m_gadget->read(buffer, size);
        if (count > 0)
            outcome = m_transfer.bulkOut(buffer, count);
    }
    // Bit 1 marks a Bulk-IN request from the host; the signal reaches onSetRespRequest in the
    // service's thread.
    if (outcome.requestIn)
        emit setRespRequqest(1);
    return count;
}

bool ZOUsbtmcService::mayReadBulkOut() const
{
    // Reading stops while the flow control has no room; its wake-up starts reading again.
    return m_flow->room() > 0;
}

void ZOUsbtmcService::ep1_CmdReceive(char *text, int length, unsigned tag)
{
    ZO4882Parser *target = parser();
    if (!target)
        return;
    SCPIMSG_T *message = createScpiMessage(text, length, tag, INTF_USBTMC, this, m_responder);
    if (!message) {
        queueErrorFrom(INTF_USBTMC, ScpiError::SystemError, QStringLiteral("out of memory"));
        return;
    }
    message->flow = m_flow;
    // Counted before posting, so the flow control sees the message before the parser can finish
    // it.
    m_flow->messagePosted();
    target->post(message);
}

void ZOUsbtmcService::respond(const SCPIRESP_T &answer)
{
    bool kept = false;
    {
        platform::OrderedLocker lock(&g_tmc_mtx);
        // appendAnswer refuses an answer larger than AnswerCapacity.
        kept = m_transfer.appendAnswer(answer.text(), answer.length);
    }
    if (!kept) {
        queueErrorFrom(INTF_USBTMC,
            ScpiError::SystemError,
            QStringLiteral("USBTMC answer of %1 bytes does not fit the %2-byte output buffer")
                .arg(answer.length)
                .arg(ZOUsbtmcTransfer::AnswerCapacity));
        return;
    }
    // MAV is raised only once the answer is stored.
    reportStatus(statusWithAnswer(true));
    // Flag 2 adds no bit, since only bit 1 is kept, so this sends only when a Bulk-IN request is
    // already waiting.
    emit setRespRequqest(2);
}

void ZOUsbtmcService::onSetRespRequest(unsigned flags)
{
    m_requestBits |= flags & 1u;
    if (!(m_requestBits & 1u))
        return;
    QByteArray transfer;
    bool more = false;
    {
        platform::OrderedLocker lock(&g_tmc_mtx);
        transfer = m_transfer.takeBulkIn(&more);
        // Written under the mutex, so a clear cannot empty the transfer while it is being sent.
        if (!transfer.isEmpty() && m_open)
            m_gadget->write(transfer.constData(), transfer.size());
    }
    // With nothing to send, the request stays pending and the next answer fills it.
    if (transfer.isEmpty())
        return;
    // Each request takes one transfer; the rest waits for the host's next request.
    m_requestBits &= ~1u;
    // With the last part sent, MAV is cleared.
    if (!more)
        reportStatus(statusWithAnswer(false));
}

void ZOUsbtmcService::onResetRespRequest(unsigned flags)
{
    m_requestBits &= ~flags;
}

void ZOUsbtmcService::onStartDcas()
{
    // A new clear cancels a pending release and restarts the hold.
    m_clearRelease->stop();
    m_clearHold->start(m_timing.clearHoldMs);
}

void ZOUsbtmcService::onEndDcas()
{
    // The release follows the hold's end by clearReleaseMs.
    m_clearRelease->start(m_timing.clearReleaseMs);
}

} // namespace zo4882
