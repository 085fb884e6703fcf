/*
 * Builds the remote-control layer into one file-wide record, s_started, and tears it down again.
 * start() makes the parser and its control-message handler, then the LAN, USBTMC and serial
 * transports that the preferences and options enable, and collects each transport's status-byte
 * and service-request notifiers. Only after that are the two status-byte sinks installed, and they
 * iterate those lists. shutDown() removes the sinks first, then stops the transports, then the
 * control handler and the parser. The accessors return null, 0 or false while nothing is started.
 */
#include "remote/Scpi4882Starter.h"

#include "platform/OrderedMutex.h"
#include "remote/IModelInfo.h"
#include "remote/IPreferenceInfo.h"
#include "remote/StatusRegisters.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZO4882ParserAsync.h"
#include "remote/ZOHislipDelegate.h"
#include "remote/ZOPortmapper.h"
#include "remote/ZORs232Service.h"
#include "remote/ZOSystErrCue.h"
#include "remote/ZOTcpService_HiSLIP.h"
#include "remote/ZOTcpService_ScpiRaw.h"
#include "remote/ZOTcpService_ScpiTelnet.h"
#include "remote/ZOTcpSession_ScpiRaw.h"
#include "remote/ZOTcpSession_ScpiTelnet.h"
#include "remote/ZOTcpSession_Vxi11Async.h"
#include "remote/ZOTcpSession_Vxi11Core.h"
#include "remote/ZOUsbtmcService.h"
#include "remote/ZOVxi11_SRQ.h"

#include <QThread>

#include <vector>

namespace zo4882 {

namespace {

// The setting forms of the administrator-only commands (deny class 1).
constexpr unsigned DenyAdministrator = 0x1;
// Valid bits, positive filter of the questionable and operation registers after start-up.
constexpr short StatusPresetMask = 0x7FFF;

// Every message a transport's input takes has room in the parser's work buffer.
constexpr int LongestMessage = ZO4882ParserDelegate::MAX_MESSAGE;
// Raising any of these sizes above MAX_MESSAGE stops the build.
static_assert(ZOTcpSession_ScpiRaw::BufferSize <= LongestMessage
        && ZOTcpSession_ScpiTelnet::BufferSize <= LongestMessage
        && ZORs232Service::Capacity <= LongestMessage
        && ZOVxi11CoreDelegate::MaxRecvSize <= LongestMessage
        && HISLIP_LINKOBJ::InputSize <= LongestMessage
        && ZOUsbtmcTransfer::InputCapacity <= LongestMessage,
    "a transport takes messages longer than the parser expands");

using StbNotifier = std::function<void(unsigned char)>;

// Everything start() made, kept until shutDown(). Touched only in the thread that calls
// start() and shutDown() (the GUI thread); the status-byte sinks read the notifier lists, which
// are complete before the sinks are installed and cleared only after the sinks are removed.
struct Started
{
    // Filled by noteBind with the first listener that failed, e.g. "TCP port 5025"; empty when
    // every bind succeeded.
    QString startError;
    std::unique_ptr<ZO4882Parser> parser;
    std::unique_ptr<ZO4882ParserAsync> control;
    std::unique_ptr<ZOTcpService_ScpiRaw> raw;
    std::unique_ptr<ZOTcpService_ScpiTelnet> telnet;
    std::unique_ptr<ZOTcpService_HiSLIP> hislip;
    std::unique_ptr<ZOTcpService_Vxi11Core> vxiCore;
    std::unique_ptr<ZOTcpService_Vxi11Async> vxiAsync;
    std::unique_ptr<zostd::ZOTcpService_Pmap> pmapTcp;
    std::unique_ptr<zostd::ZOUdpService_Pmap> pmapUdp;
    std::unique_ptr<ZOUsbtmcService> usbtmc;
    // Owns the thread the USBTMC service was moved to; shutDown() quits and joins it before
    // deleting the service.
    std::unique_ptr<QThread> usbtmcThread;
    std::unique_ptr<ZORs232Service> rs232;
    std::vector<StbNotifier> stbNotifiers;
    std::vector<StbNotifier> srqNotifiers;
};

// Null means not started; every accessor below checks it first, and shutDown() resets it last.
std::unique_ptr<Started> s_started;

// Example: override -1, preferred 0, fallback 5025 gives 5025; override 0 gives port 0 (any free
// port); override 6000 beats the preferences.
quint16 choosePort(int override, quint16 preferred, quint16 fallback)
{
    if (override >= 0)
        return quint16(override);
    return preferred != 0 ? preferred : fallback;
}

// Notes the first listener that could not bind its port.
void noteBind(Started &started, int &rc, int failed, const char *what, quint16 port)
{
    // failed is a listener's nonzero start() result; once rc holds a failure, later ones are
    // ignored. If raw and then HiSLIP both fail, only the raw port appears in startError().
    if (failed == 0 || rc != 0)
        return;
    rc = failed;
    started.startError = QStringLiteral("%1 port %2").arg(QLatin1String(what)).arg(port);
}

int startLan(
    Started &started, zostd::IPreferenceInfo &preferences, const Scpi4882Starter::Options &options)
{
    ZO4882Parser *parser = started.parser.get();
    int rc = 0;
    started.raw = std::make_unique<ZOTcpService_ScpiRaw>(
        choosePort(options.rawPort, preferences.getScpiRawPort(), Scpi4882Starter::DefaultRawPort),
        parser,
        options.address);
    noteBind(started, rc, started.raw->start(), "TCP", started.raw->port());
    started.telnet = std::make_unique<ZOTcpService_ScpiTelnet>(
        choosePort(
            options.telnetPort, preferences.getTelnetPort(), Scpi4882Starter::DefaultTelnetPort),
        parser,
        options.address);
    // The telnet service reads the preferences through this class-wide pointer; shutDown() nulls
    // it only after the telnet service is gone.
    ZOTcpService_ScpiTelnet::s_pPI = &preferences;
    noteBind(started, rc, started.telnet->start(), "TCP", started.telnet->port());
    started.hislip = std::make_unique<ZOTcpService_HiSLIP>(
        choosePort(
            options.hislipPort, preferences.getHislipPort(), Scpi4882Starter::DefaultHislipPort),
        parser,
        options.address);
    noteBind(started, rc, started.hislip->start(), "TCP", started.hislip->port());
    // The HiSLIP broadcaster is added whenever LAN is enabled; the VXI-11 one is added only when
    // options.vxi11 is set.
    started.srqNotifiers.push_back(&ZOHislipDelegate::broadcastSRQ);
    // Without VXI-11, neither the fixed-port channels nor the portmapper exist, so vxi11CorePort()
    // returns 0.
    if (!options.vxi11)
        return rc;
    // These ports are fixed, so Options cannot move them; each service still starts after an
    // earlier bind failure.
    started.vxiCore = std::make_unique<ZOTcpService_Vxi11Core>(
        ZOTcpService_Vxi11Core::DefaultPort, parser, options.address);
    started.vxiAsync = std::make_unique<ZOTcpService_Vxi11Async>(
        ZOTcpService_Vxi11Async::DefaultPort, options.address);
    started.pmapTcp =
        std::make_unique<zostd::ZOTcpService_Pmap>(zostd::pmap::Port, options.address);
    started.pmapUdp =
        std::make_unique<zostd::ZOUdpService_Pmap>(zostd::pmap::Port, options.address);
    for (zostd::ZOTcpService *service : std::initializer_list<zostd::ZOTcpService *> {
             started.vxiCore.get(), started.vxiAsync.get(), started.pmapTcp.get() })
        noteBind(started, rc, service->start(), "TCP", service->port());
    noteBind(started, rc, started.pmapUdp->start(), "UDP", started.pmapUdp->port());
    started.srqNotifiers.push_back(&ZOVxi11CoreDelegate::broadcastSRQ);
    return rc;
}

void startUsbtmc(Started &started, const zostd::IModelInfo &model)
{
    ZOUsbtmcService::UsbtmcParams params;
    params.vendorId = model.getUsbVID();
    params.productId = model.getUsbPID();
    params.manufacturer = model.getManufacturer();
    params.product = model.getModel();
    params.serialNumber = model.getSerial();
    started.usbtmc =
        std::make_unique<ZOUsbtmcService>(params, UsbtmcTiming(), started.parser.get());
    // The service lives in its own thread, and onThreadStarted runs there once that thread starts.
    // The thread gets the caller's priority.
    started.usbtmcThread = std::make_unique<QThread>();
    started.usbtmc->moveToThread(started.usbtmcThread.get());
    QObject::connect(started.usbtmcThread.get(),
        &QThread::started,
        started.usbtmc.get(),
        &ZOUsbtmcService::onThreadStarted);
    started.usbtmcThread->start(QThread::currentThread()->priority());
    started.stbNotifiers.push_back(&ZOUsbtmcService::updateSTB);
    started.srqNotifiers.push_back(&ZOUsbtmcService::broadcastSRQ);
}

void startRs232(Started &started, const zostd::IPreferenceInfo &preferences)
{
    // Flow-control value 1 selects hardware flow control and any other value selects none; stop
    // bits other than 2 give one stop bit.
    const int flow = preferences.getRs232FlowCtrl();
    started.rs232 = std::make_unique<ZORs232Service>(QLatin1String(Scpi4882Starter::SerialPortName),
        preferences.getRs232Bitrate(),
        QSerialPort::DataBits(preferences.getRs232DataBits()),
        preferences.getRs232StopBits() == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop,
        flow == 1 ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl,
        started.parser.get());
    // Status records and service requests reach the host in the meta-command mode.
    ZORs232Service *rs232 = started.rs232.get();
    // The raw pointer stays valid in these lambdas because shutDown() removes the sinks before it
    // resets rs232.
    started.stbNotifiers.push_back([rs232](unsigned char stb) {
        emit rs232->safuStbChangeNotified(stb);
    });
    started.srqNotifiers.push_back([rs232](unsigned char stb) {
        emit rs232->safuSrqNotified(stb);
    });
}

// The status byte's two sinks call every transport that reports it (they only post).
void installStbSinks(const Started &started)
{
    // With no notifier added, the matching setter is not called at all.
    if (!started.stbNotifiers.empty()) {
        // Capturing the record by reference holds until shutDown(), which clears both sinks before
        // destroying any notifier's owner.
        s_stb.setStatusByteSink([&started](unsigned char stb) {
            for (const StbNotifier &notify : started.stbNotifiers)
                notify(stb);
        });
    }
    if (!started.srqNotifiers.empty()) {
        s_stb.setServiceRequestSink([&started](unsigned char stb) {
            for (const StbNotifier &notify : started.srqNotifiers)
                notify(stb);
        });
    }
}

void presetStatusRegisters()
{
    // For both registers: bits 0 to 14 valid, no events enabled, positive transitions pass for all
    // 15 bits and negative ones for none.
    for (ZO_STAT_REGISTER *reg : { &s_statQues, &s_statOper }) {
        reg->setValidMask(StatusPresetMask);
        reg->setEnabler(0);
        reg->setPtr(StatusPresetMask);
        reg->setNtr(0);
    }
}

} // namespace

int Scpi4882Starter::start(const Instrument &instrument, const Options &options)
{
    // Preconditions: not started yet, preferences given and createParser set.
    Q_ASSERT(!s_started && instrument.preferences && instrument.createParser);
    // The registers' links into the status byte are made when they are built; init4882() would
    // also wipe the enables the preferences restored, so it is not called here.
    s_started = std::make_unique<Started>();
    Started &started = *s_started;
    started.parser = instrument.createParser();
    if (options.held)
        started.parser->hold();
    started.control =
        std::make_unique<ZO4882ParserAsync>(started.parser.get(), instrument.controlSink);
    // Set before any transport starts, so the first message a transport takes already meets the
    // deny flag.
    started.parser->resetAndSetDenyFlags(0, DenyAdministrator);

    zostd::IPreferenceInfo &preferences = *instrument.preferences;
    int rc = 0;
    // Only a LAN bind failure sets rc; USBTMC and serial still start afterwards and never change
    // it.
    if (preferences.getLanEnabled())
        rc = startLan(started, preferences, options);
    // USBTMC also needs the model for its descriptors; without the model, USB is silently skipped.
    if (preferences.getUsbEnabled() && options.usb && instrument.model)
        startUsbtmc(started, *instrument.model);
    if (preferences.getRs232Enabled() && options.rs232)
        startRs232(started, preferences);
    // Installed only after every transport has added its notifiers, so the sinks never iterate a
    // list that is still growing.
    installStbSinks(started);

    s_systErrCue.setHook(instrument.errorHook);
    presetStatusRegisters();
    // The delay is given in seconds and passed in milliseconds, e.g. 30 becomes 30000.
    if (instrument.watchdogEnabled)
        started.parser->setWatchDog(instrument.watchdogDelaySeconds * 1000);
    return rc;
}

void Scpi4882Starter::shutDown()
{
    if (!s_started)
        return;
    Started &started = *s_started;
    // Transports first, so no message arrives at a parser that is going away.
    s_stb.setStatusByteSink({});
    s_stb.setServiceRequestSink({});
    // The service lives in that thread, so the thread is quit and joined before the service is
    // deleted.
    if (started.usbtmc) {
        started.usbtmc->closeDevice();
        started.usbtmcThread->quit();
        platform::OtherThreadWait forTheService(
            started.usbtmcThread.get(), "USBTMC service thread at its end");
        started.usbtmcThread->wait();
        started.usbtmc.reset();
    }
    started.rs232.reset();
    started.pmapUdp.reset();
    started.pmapTcp.reset();
    started.vxiAsync.reset();
    started.vxiCore.reset();
    ZOVxi11_SRQ::destroyAll();
    started.hislip.reset();
    started.telnet.reset();
    ZOTcpService_ScpiTelnet::s_pPI = nullptr;
    started.raw.reset();
    // The control handler goes before the parser it was built on.
    started.control.reset();
    started.parser.reset();
    s_systErrCue.setHook(nullptr);
    // Reset last, so the accessors still see the record until here.
    s_started.reset();
}

void Scpi4882Starter::serve()
{
    if (s_started)
        s_started->parser->serve();
}

bool Scpi4882Starter::isStarted()
{
    return s_started != nullptr;
}

QString Scpi4882Starter::startError()
{
    return s_started ? s_started->startError : QString();
}

ZO4882Parser *Scpi4882Starter::parser()
{
    return s_started ? s_started->parser.get() : nullptr;
}

quint16 Scpi4882Starter::rawPort()
{
    // Here 0 means the transport is not served, not the any-free-port choice of Options.
    return s_started && s_started->raw ? s_started->raw->port() : 0;
}

quint16 Scpi4882Starter::telnetPort()
{
    return s_started && s_started->telnet ? s_started->telnet->port() : 0;
}

quint16 Scpi4882Starter::hislipPort()
{
    return s_started && s_started->hislip ? s_started->hislip->port() : 0;
}

quint16 Scpi4882Starter::vxi11CorePort()
{
    return s_started && s_started->vxiCore ? s_started->vxiCore->port() : 0;
}

bool Scpi4882Starter::servesRs232()
{
    return s_started && s_started->rs232;
}

bool Scpi4882Starter::servesUsbtmc()
{
    return s_started && s_started->usbtmc;
}

} // namespace zo4882
