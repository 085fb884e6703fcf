#include "bringup/HeadlessInstrument.h"

#include "commands/CTRL_SINK.h"
#include "commands/DictIndexNative.h"
#include "commands/IFMAIN_Syst.h"
#include "commands/MyParser.h"
#include "commands/SystErrCustom.h"
#include "commands/ValueObjects.h"
#include "engine/AbcMemory.h"
#include "engine/Basic.h"
#include "engine/ELoad.h"
#include "engine/PanelMemory.h"
#include "instrument/ModelInformation.h"
#include "instrument/PreferenceInfo.h"
#include "ioc/IoControl.h"
#include "network/NetworkInfo.h"
#include "network/NetworkManager.h"
#include "network/NtpDateProcess.h"
#include "platform/NetLink.h"
#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"
#include "remote/QueueError.h"
#include "remote/Scpi4882Starter.h"
#include "remote/StartupFileChecks.h"
#include "remote/StatusRegisters.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZOSystErrCue.h"

#include "platform/BoardPath.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <utility>

namespace {

// Built on first use, in the engine's function mode then, and kept until the process ends, as
// the remote start-up keeps it.
const DictIndexNative *instrumentDictionary(vek::SourceMode mode)
{
    static const DictIndexNative index(mode);
    return &index;
}

} // namespace

HeadlessInstrument::HeadlessInstrument(HeadlessOptions options)
    : m_rawPortOverride(options.rawPort)
    , m_telnetPortOverride(options.telnetPort)
    , m_hislipPortOverride(options.hislipPort)
    , m_vxi11(options.vxi11)
    , m_watchdogTickMs(options.watchdogTickMs)
    , m_abortBoundMs(options.abortBoundMs)
{
    // The error queue comes first: every later start-up problem is reported through it.
    m_errorHook = std::make_unique<SystErrCustom>(
        std::move(options.beep), std::move(options.queued), std::move(options.dequeued));
    zo4882::s_systErrCue.setHook(m_errorHook.get());
    PreferenceInfo::setErrorSink(zo4882::queueError);
    PreferenceInfo::setStatusEnableSink([](quint8 sre, quint8 ese) {
        zo4882::s_stb.setEnabler(sre);
        zo4882::s_esr.setEnabler(ese);
    });

    createEngine();
    m_controlSink = std::make_unique<CTRL_SINK>();
    if (options.remoteStart == RemoteStart::AtOnce)
        createRemote();
}

HeadlessInstrument::~HeadlessInstrument()
{
    stopNetwork();
    // The remote layer first, so no message arrives at an engine that is going away.
    stopRemote();
    IFMAIN_SystTimeAdj::setLauncher({});
    m_engine.reset();
    m_preferences.reset();
    zo4882::s_systErrCue.setHook(nullptr);
}

void HeadlessInstrument::stopRemote()
{
    vek::Source::setWatchdogRecovery({});
    // A program command waiting for this thread would keep the parser's thread from ending.
    zo4882::ZO4882Parser::shutdownStop().interrupt();
    zo4882::Scpi4882Starter::shutDown();
}

void HeadlessInstrument::createEngine()
{
    const auto valueObjects = [](vek::ELoad &root) {
        createValueObjects(ValueEngine { root.basic(),
            root.status(),
            root.info(),
            root.config(),
            root.acquire(),
            root.logger(),
            root.program(),
            root.arbitrary(),
            root.presets(),
            root.calibration(),
            &root.loadState() });
    };
    m_engine = std::make_unique<vek::ELoad>(valueObjects, vek::ELoad::SettleMs, m_abortBoundMs);

    m_preferences = std::make_unique<PreferenceInfo>();
    ModelInformation *info = m_engine->info();
    PreferenceInfo::setModelIdentitySource([info] {
        return PreferenceInfo::ModelIdentity::of(*info);
    });
    m_preferencesRestored = !m_preferences->loadOrRestoreDefaults();
    createClockAdjust();
}

void HeadlessInstrument::createClockAdjust()
{
    // The clock-adjust command runs the NTP program in the parser's thread, one process a call.
    const PreferenceInfo *preferences = m_preferences.get();
    IFMAIN_SystTimeAdj::setLauncher([preferences]() -> zostd::ZOProcessWrapper * {
        auto *ntp = new NtpDateProcess(preferences);
        QObject::connect(ntp, &NtpDateProcess::progfinished, ntp, &QObject::deleteLater);
        if (ntp->launch(false, 1.0, QString()) != 0) {
            delete ntp;
            return nullptr;
        }
        return ntp;
    });
}

void HeadlessInstrument::createRemote()
{
    vek::Basic *basic = m_engine->basic();
    zo4882::Scpi4882Starter::Instrument instrument;
    instrument.createParser = [basic, tickMs = m_watchdogTickMs] {
        auto parser = std::make_unique<MyParser>(
            instrumentDictionary(basic->state().functionMode()),
            [basic] {
                basic->setWatchdogProtection();
            },
            tickMs);
        MyParser *self = parser.get();
        vek::Source::setWatchdogRecovery([self] {
            self->recoverWatchDog();
        });
        return std::unique_ptr<zo4882::ZO4882Parser>(std::move(parser));
    };
    instrument.controlSink = m_controlSink.get();
    instrument.errorHook = m_errorHook.get();
    instrument.preferences = m_preferences.get();
    instrument.model = m_engine->info();
    const InstrumentConfigInfo stored = m_engine->config()->snapshot();
    instrument.watchdogEnabled = stored.wdogEnabled;
    instrument.watchdogDelaySeconds = stored.wdogDelay;

    zo4882::Scpi4882Starter::Options options;
    options.rawPort = m_rawPortOverride;
    options.telnetPort = m_telnetPortOverride;
    options.hislipPort = m_hislipPortOverride;
    options.vxi11 = m_vxi11;
    options.address = m_listenAddress;
    options.held = !m_served;
    // A desktop root without a serial line (no pty linked in) has no RS-232 port to serve. The
    // USB device port is decided by the preferences alone: its device appears only once the
    // USBTMC service has loaded the gadget's module.
    options.rs232 = QFileInfo::exists(platform::BoardPath::map(
        QStringLiteral("/dev/") + QLatin1String(zo4882::Scpi4882Starter::SerialPortName)));
    m_startResult = zo4882::Scpi4882Starter::start(instrument, options);
    m_remoteStarted = true;
    zostd::checkStartupFiles();
}

int HeadlessInstrument::start()
{
    if (!m_remoteStarted)
        createRemote();
    return m_startResult;
}

void HeadlessInstrument::serve()
{
    m_served = true;
    if (m_powerOnPending == 0)
        zo4882::Scpi4882Starter::serve();
}

QString HeadlessInstrument::startError() const
{
    return zo4882::Scpi4882Starter::startError();
}

quint16 HeadlessInstrument::rawPort() const
{
    return zo4882::Scpi4882Starter::rawPort();
}

quint16 HeadlessInstrument::telnetPort() const
{
    return zo4882::Scpi4882Starter::telnetPort();
}

void HeadlessInstrument::startNetwork(LanUpdate onUpdate)
{
    NetworkManager::setErrorSink(zo4882::queueError);
    m_networkInfo = std::make_unique<NetworkInfo>();
    m_network = std::make_unique<NetworkManager>(*m_networkInfo,
        *m_preferences,
        std::make_unique<platform::NetLinkIoctl>(QStringLiteral("eth0")));
    m_network->moveToThread(&m_networkThread);
    QObject::connect(
        &m_networkThread, &QThread::started, m_network.get(), &NetworkManager::onThreadStarted);
    const NetworkInfo *info = m_networkInfo.get();
    QObject::connect(m_network.get(),
        &NetworkManager::networkInfoUpdated,
        QCoreApplication::instance(),
        [info, onUpdate](const zostd::INetworkInfo *, unsigned lctx) {
            onUpdate(*info, lctx);
        });
    m_networkThread.start();
}

void HeadlessInstrument::stopNetwork()
{
    if (!m_network)
        return;
    platform::OtherThreadWait forTheManager(m_network->thread(), "LAN manager's thread at its end");
    QMetaObject::invokeMethod(
        m_network.get(), &NetworkManager::shutDown, Qt::BlockingQueuedConnection);
    m_networkThread.quit();
    m_networkThread.wait();
    m_network.reset();
    NetworkManager::setErrorSink({});
}

quint16 HeadlessInstrument::hislipPort() const
{
    return zo4882::Scpi4882Starter::hislipPort();
}

void HeadlessInstrument::announcePorts() const
{
    std::printf("port %u telnet %u hislip %u\n",
        unsigned(rawPort()),
        unsigned(telnetPort()),
        unsigned(hislipPort()));
    std::fflush(stdout);
}

void HeadlessInstrument::applyPowerOnSetting()
{
    // The instrument is whole once the settings are in: a serve() asked for meanwhile follows.
    ++m_powerOnPending;
    // From the event loop, behind the engine's own start (the basic settings' initialize()
    // sends the steady program with the load off): applied before it, a setup's switch on
    // would be undone by it.
    QMetaObject::invokeMethod(
        m_engine->basic(),
        [this] {
            // The engine's destruction delivers what was posted to it (m_engine is null then):
            // a power-on setting not begun before the stop is not begun.
            if (m_engine)
                recallPowerOnSetting();
        },
        Qt::QueuedConnection);
}

void HeadlessInstrument::recallPowerOnSetting()
{
    const vek::PanelMemory memory;
    vek::AbcMemories *presets = m_engine->presets();
    const vek::PanelMemory::Applied applied = [this](vek::SCPIERR_T outcome) {
        if (outcome != 0)
            zo4882::queueError(outcome, QLatin1String("power-on settings"));
        powerOnStepEnded();
    };
    // The reset after a failed recall may end at once: clients wait as well for the -314 queued
    // after it, so that their first SYST:ERR? finds it.
    ++m_powerOnPending;
    const auto recall = [&](const char *name, const char *detail) {
        if (memory.rcl(QLatin1String(name), presets, applied) == 0)
            return;
        memory.rst(presets, applied);
        zo4882::queueError(ScpiError::SaveRecallMemoryLost, QLatin1String(detail));
    };
    switch (m_engine->config()->snapshot().pon) {
    case 1:
        recall("00.info", "RCL0 at power-on");
        break;
    case 2:
        recall(vek::PanelMemory::AutomaticSetup, "AUTO at power-on");
        break;
    default:
        memory.rst(presets, applied);
        break;
    }
    powerOnStepEnded();
}

void HeadlessInstrument::powerOnStepEnded()
{
    if (--m_powerOnPending == 0 && m_served)
        zo4882::Scpi4882Starter::serve();
}

bool HeadlessInstrument::saveForShutDown(QString *failure)
{
    QStringList failed;
    QString setupFailure;
    if (vek::PanelMemory().sav(
            QLatin1String(vek::PanelMemory::AutomaticSetup), *m_engine->presets(), &setupFailure)
        != 0)
        failed << setupFailure;
    if (!m_preferences->save())
        failed << QStringLiteral("the preferences cannot be written");
    if (!m_engine->config()->save())
        failed << QStringLiteral("the instrument configuration cannot be written");
    *failure = failed.join(QStringLiteral("; "));
    return failed.isEmpty();
}
