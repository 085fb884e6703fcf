#include "bringup/EventLoopProbe.h"
#include "bringup/HeadlessInstrument.h"
#include "bringup/OneLineFile.h"
#include "bringup/PanelStartup.h"
#include "bringup/ShutdownSignals.h"
#include "commands/CTRL_SINK.h"
#include "commands/PanelHooks.h"
#include "engine/Basic.h"
#include "engine/Calibration.h"
#include "engine/ELoad.h"
#include "gui/shell/PanelControl.h"
#include "gui/shell/PanelShutdown.h"
#include "gui/shell/PanelSplash.h"
#include "gui/shell/PictMeasure.h"
#include "gui/shell/ScreenCapture.h"
#include "gui/shell/Vek3r.h"
#include "gui/system/PictUpdate.h"
#include "gui/toolkit/PanelLook.h"
#include "instrument/InstrumentConfigInfo.h"
#include "network/NetworkInfo.h"
#include "network/UdpService_IPC.h"
#include "platform/BoardPath.h"
#include "remote/ZO_RLST_T.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHostAddress>
#include <QSplashScreen>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <utility>

namespace {

// What the command line asks of the front-panel program.
struct PanelOptions
{
    // The one address remote clients are served on; every address by default.
    QHostAddress listenAddress = QHostAddress(QHostAddress::Any);
    // Manage eth0 (on the board, or in a test's private network namespace).
    bool manageNetwork = false;
    // Report each hold-up of the event loop longer than this; 0 reports none.
    int stallReportMs = 0;
    Vek3r::ReturnKeyTiming returnTiming;
    // Print a line when a Return hold toggles the key lock and when each press of it ends.
    bool returnLines = false;
    // How long an abort of a run stays pending at most (see HeadlessOptions).
    int abortBoundMs = vek::ELoad::AbortBoundMs;
};

// A number of milliseconds of at least 1 into *ms; false, with the reason on standard error,
// when the value is anything else.
bool readMilliseconds(const QString &value, const char *option, int *ms)
{
    bool good = false;
    *ms = value.toInt(&good);
    if (good && *ms >= 1)
        return true;
    std::fprintf(stderr, "Vek3r: --%s takes a number of milliseconds\n", option);
    return false;
}

// The command line into *out; false, with the reason on standard error, when a value is bad.
// A board root given on it is set at once.
bool readOptions(const QApplication &app, PanelOptions *out)
{
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("The load's front-panel program"));
    options.addHelpOption();
    const QCommandLineOption rootOption(QStringLiteral("root"),
        QStringLiteral("Board root directory (default: BOARD_ROOT; on the board: /)."),
        QStringLiteral("DIR"));
    options.addOption(rootOption);
    // The LAN manager configures eth0 itself (addresses, DHCP, name services): only on the
    // board, or inside a test's private network namespace, never on a desktop's own network.
    const QCommandLineOption networkOption(QStringLiteral("network"),
        QStringLiteral("Manage the LAN interface eth0 (on the board, or in a private network "
                       "namespace)."));
    options.addOption(networkOption);
    // Diagnostics for soak runs: each hold-up of the event loop longer than MS is reported.
    const QCommandLineOption stallOption(QStringLiteral("stall-report"),
        QStringLiteral("Report on standard error each hold-up of the panel's event loop longer "
                       "than MS milliseconds."),
        QStringLiteral("MS"));
    options.addOption(stallOption);
    // A desktop run keeps the instrument to the machine itself (127.0.0.1).
    const QCommandLineOption listenOption(QStringLiteral("listen"),
        QStringLiteral("Serve remote clients on ADDRESS only (default: every address)."),
        QStringLiteral("ADDRESS"));
    options.addOption(listenOption);
    // For tests of the key lock: the Return hold that toggles it, shorter than the panel's.
    const QCommandLineOption returnHoldOption(QStringLiteral("return-hold"),
        QStringLiteral("Hold the Return key MS milliseconds to toggle the key lock (default: "
                       "1000)."),
        QStringLiteral("MS"));
    options.addOption(returnHoldOption);
    // Tests of the key lock see that a press was decided before they check that it changed
    // nothing.
    const QCommandLineOption returnLinesOption(QStringLiteral("return-lines"),
        QStringLiteral("Print \"return key held\" when Return held past its hold time toggles "
                       "the key lock, and \"return key ended held H\" once each press of it is "
                       "over (H: 1 when it toggled the lock)."));
    options.addOption(returnLinesOption);
    // Tests of an abort's completion lengthen it past their own time, as vek-remote's.
    const QCommandLineOption abortBoundOption(QStringLiteral("abort-bound"),
        QStringLiteral("Keep an abort of a run pending for *OPC? and *WAI at most MS "
                       "milliseconds when the board never reports the run's end (default: 2000)."),
        QStringLiteral("MS"));
    options.addOption(abortBoundOption);
    options.process(app);
    if (options.isSet(listenOption)
        && !out->listenAddress.setAddress(options.value(listenOption))) {
        std::fprintf(stderr,
            "Vek3r: --listen: \"%s\" is no IP address\n",
            qPrintable(options.value(listenOption)));
        return false;
    }
    if (options.isSet(stallOption)
        && !readMilliseconds(options.value(stallOption), "stall-report", &out->stallReportMs))
        return false;
    if (options.isSet(returnHoldOption)
        && !readMilliseconds(
            options.value(returnHoldOption), "return-hold", &out->returnTiming.holdMs))
        return false;
    if (options.isSet(abortBoundOption)
        && !readMilliseconds(options.value(abortBoundOption), "abort-bound", &out->abortBoundMs))
        return false;
    out->manageNetwork = options.isSet(networkOption);
    out->returnLines = options.isSet(returnLinesOption);
    if (options.isSet(rootOption))
        platform::BoardPath::setRoot(options.value(rootOption));
    return true;
}

// The panel's side of the remote control, in place before the first message: the remote state
// and the panel settings reach the window through Vek3r::s_pSelf, queued. A client may connect
// while the window is being built; its messages run once the window is shown (serve()).
void installPanelHooks(HeadlessInstrument &instrument)
{
    instrument.controlSink()->setRemoteStateSink([](bool remote) {
        if (Vek3r *live = Vek3r::s_pSelf.load())
            Q_EMIT live->remoteStateChanged(remote);
    });
    PanelHooks hooks;
    hooks.beepers = [](bool key, bool alarm, bool scpi) {
        PanelControl::s_keyBeepEnabled = key;
        PanelControl::s_alarmBeepEnabled = alarm;
        PanelControl::s_scpiBeepEnabled = scpi;
    };
    hooks.identify = [](bool on) {
        if (on)
            Vek3r::requestIdentify();
    };
    hooks.saver = &Vek3r::requestScreenSaver;
    hooks.saverDelay = &Vek3r::requestScreenSaverDelay;
    hooks.keyLock = &Vek3r::requestKeyLock;
    hooks.keyLockLevel = &Vek3r::requestKeyLockLevel;
    hooks.emulateKey = &Vek3r::emulateKey;
    PanelHooks::install(hooks);
    const InstrumentConfigInfo stored = instrument.engine()->config()->snapshot();
    hooks.beepers(stored.keyBeep, stored.protectionBeep, stored.scpiBeep);
}

// Undoes installPanelHooks() once the event loop has ended.
void removePanelHooks(HeadlessInstrument &instrument)
{
    PanelHooks::install({});
    instrument.controlSink()->setRemoteStateSink({});
}

// The instrument: the engine root (in a thread of its own; its members, the record logger with
// its views included, stay in this thread), the preferences (factory defaults and -315 when
// they cannot be loaded), the panel's hooks, then the remote control on the preferences' ports
// with VXI-11, the checks of the board's programs and scripts and, when asked for, the LAN
// manager.
std::unique_ptr<HeadlessInstrument> buildInstrument(const PanelOptions &options)
{
    HeadlessOptions instrumentOptions;
    instrumentOptions.vxi11 = true;
    instrumentOptions.queued = &Vek3r::notifyScpiErrorQueued;
    instrumentOptions.dequeued = &Vek3r::notifyScpiErrorDecued;
    instrumentOptions.beep = &PanelControl::scpiBeep;
    instrumentOptions.remoteStart = HeadlessOptions::RemoteStart::AtStart;
    instrumentOptions.abortBoundMs = options.abortBoundMs;
    auto instrument = std::make_unique<HeadlessInstrument>(instrumentOptions);
    instrument->setListenAddress(options.listenAddress);
    instrument->engine()->runInOwnThread();
    installPanelHooks(*instrument);
    // A port that could not be bound is in the error queue; the panel still runs.
    if (instrument->start() != 0)
        std::fprintf(stderr, "Vek3r: %s cannot be bound\n", qPrintable(instrument->startError()));
    if (options.manageNetwork)
        instrument->startNetwork([](const NetworkInfo &, unsigned) {});
    return instrument;
}

// The main window over the instrument, not shown yet. It applies the power-on setting at its
// first show (or when the unit stops being a parallel slave) and saves the state when a slave
// unit is detected.
std::unique_ptr<Vek3r> buildWindow(HeadlessInstrument &instrument, const PanelOptions &options)
{
    PanelEngine engine = PanelEngine::of(instrument.engine());
    engine.network = instrument.network();
    engine.panelHardware = true;
    auto window = std::make_unique<Vek3r>(engine, nullptr, options.returnTiming);
    if (options.returnLines) {
        QObject::connect(window.get(), &Vek3r::returnKeyHeld, [] {
            std::printf("return key held\n");
            std::fflush(stdout);
        });
        QObject::connect(window.get(), &Vek3r::returnKeyEnded, [](bool held) {
            std::printf("return key ended held %d\n", int(held));
            std::fflush(stdout);
        });
    }
    window->setPowerOnActions(
        [&instrument] {
            instrument.applyPowerOnSetting();
        },
        [&instrument] {
            QString failure;
            if (!instrument.saveForShutDown(&failure))
                std::fprintf(stderr, "Vek3r: slave detected: %s\n", qPrintable(failure));
        });
    // Remote before the window existed: a later change is queued behind this.
    if (zo4882::s_rlst.remote.load())
        Q_EMIT window->remoteStateChanged(true);
    return window;
}

// SCREEN is served in this (the GUI) thread: the capture is taken here at once, or the one
// still valid is shared. A PNG too large for one datagram goes smaller; when even that does
// not fit, nothing is sent rather than a cut file.
std::function<QByteArray()> screenDump(ScreenCapture *screenCapture)
{
    return [screenCapture] {
        constexpr int largestDatagram = 65507;
        screenCapture->capture();
        QByteArray png;
        if (!screenCapture->copyCapture(&png))
            return QByteArray();
        if (png.size() > largestDatagram)
            png = screenCapture->compactCapture(png);
        return png.size() > largestDatagram ? QByteArray() : png;
    };
}

// The local request service. Its keys take the encoder's way to the focused widget.
std::unique_ptr<UdpService_IPC> buildRequestService(HeadlessInstrument &instrument, Vek3r &window)
{
    vek::ELoad *root = instrument.engine();
    UdpService_IPC::Sources sources;
    sources.preferences = instrument.preferences();
    sources.model = root->info();
    sources.network = NetworkInfo::s_pSelf;
    sources.load = &root->loadState();
    const vek::Calibration *calibration = root->calibration();
    sources.calibrationDate = [calibration] {
        return calibration->getCalibrationDateString();
    };
    sources.emulateKey = [&window](int keycode) {
        Q_EMIT window.keyEmulated(keycode);
    };
    sources.capture = screenDump(window.screenCapture());
    ScreenCapture *capture = window.screenCapture();
    sources.screenChanged = [capture] {
        capture->invalidate();
    };
    return std::make_unique<UdpService_IPC>(sources);
}

// The shut-down, for the shut-down signals and the update page's hand-over: the remote control
// ended (USBTMC with it), the saves (*saveFailed set when one fails), the AC-fail request, then
// the event loop ended with the signal's exit code. Only the first request runs: a run script
// that passes its own SIGTERM on to the panel after its process group got one asks twice.
std::function<void(int sig)> buildShutDown(HeadlessInstrument &instrument, bool *saveFailed)
{
    PanelShutdown::Steps steps;
    steps.endRemote = [&instrument] {
        instrument.stopRemote();
    };
    steps.saveState = [&instrument, saveFailed] {
        QString failure;
        if (!instrument.saveForShutDown(&failure)) {
            std::fprintf(stderr, "Vek3r: shut-down: %s\n", qPrintable(failure));
            *saveFailed = true;
        }
    };
    // The AC-fail request tells the controller the panel went down with the mains; not after
    // a start whose preferences were lost, when the stop key may have been the cause.
    if (!instrument.preferencesRestored()) {
        vek::Basic *basic = instrument.engine()->basic();
        steps.raiseAcFail = [basic] {
            basic->setAcFailProtection();
        };
    }
    // Shared by every copy: the signal connection and the update page each hold one.
    auto shuttingDown = std::make_shared<bool>(false);
    return [steps, shuttingDown](int sig) {
        if (std::exchange(*shuttingDown, true))
            return;
        QApplication::exit(PanelShutdown::run(sig, steps));
    };
}

// The splash screen with the model's name, shown while the instrument and the window are built.
std::unique_ptr<QSplashScreen> showSplash()
{
    auto splash = std::make_unique<QSplashScreen>(
        PanelSplash::pixmap(OneLineFile(platform::BoardPath::map(QStringLiteral("/etc/model")))));
    splash->show();
    splash->showMessage(QCoreApplication::translate("main", "Setting up the main window..."),
        Qt::AlignRight | Qt::AlignTop,
        Qt::white);
    return splash;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt's own event dispatcher wakes a thread with fewer system calls than the GLib one; every
    // remote query crosses two thread hops.
    qputenv("QT_NO_GLIB", "1");
    // glibc raises its mmap threshold each time a large block (a splash or window pixmap) is
    // freed, after which such blocks land in the heap and their pages stay resident; a fixed
    // threshold keeps them in mappings of their own, returned whole when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vek3r"));
    // The platform and input plugins are loaded by now. The panel's images are PNG, which
    // QtGui reads and writes itself, yet the first image read would load every image-format
    // plugin (JPEG, GIF, ICO and their libraries) only to ask each whether it knows PNG.
    QCoreApplication::setLibraryPaths({});

    PanelOptions options;
    if (!readOptions(app, &options))
        return 1;
    std::unique_ptr<EventLoopProbe> stallProbe;
    if (options.stallReportMs > 0)
        stallProbe = std::make_unique<EventLoopProbe>(options.stallReportMs);

    // Before anything is saved or started: a shut-down signal from here on runs the shut-down.
    ShutdownSignals shutdownSignals;
    if (!shutdownSignals.isValid()) {
        std::fprintf(stderr, "Vek3r: cannot catch the shut-down signals\n");
        return 1;
    }

    PanelStartup::prepareBoard();
    QApplication::setOverrideCursor(Qt::BlankCursor);
    PanelLook::apply();

    std::unique_ptr<QSplashScreen> splash = showSplash();
    int result = 0;
    bool saveFailed = false;
    {
        const std::unique_ptr<HeadlessInstrument> instrument = buildInstrument(options);
        const std::unique_ptr<Vek3r> window = buildWindow(*instrument, options);
        splash->showMessage(QCoreApplication::translate("main", "Loading modules..."),
            Qt::AlignRight | Qt::AlignTop,
            Qt::black);
        // The first show applies the power-on setting; from then on the instrument is whole
        // and the messages that came meanwhile run.
        window->showOnPanel();
        instrument->serve();
        splash->finish(window.get());
        splash.reset();
        const std::unique_ptr<UdpService_IPC> requestService =
            buildRequestService(*instrument, *window);

        const std::function<void(int)> shutDown = buildShutDown(*instrument, &saveFailed);
        QObject::connect(&shutdownSignals, &ShutdownSignals::shutdownRequested, &app, shutDown);
        // A signal caught during the start-up runs the shut-down now.
        shutdownSignals.listen();
        // The update page hands over through the same shut-down, run in the GUI thread.
        PictUpdate::setHandOver(shutDown);
        instrument->announcePorts();

        // Once the first events ran, the heap pages freed by the start-up (splash, parsed
        // files, the pages' first layout) go back to the system.
        QTimer::singleShot(0, [] {
            malloc_trim(0);
        });
        result = app.exec();
        PictUpdate::setHandOver({});
        removePanelHooks(*instrument);
    }
    // A plain shut-down whose saves failed does not report success; the other codes tell the
    // start scripts what to do next and stand.
    return result == 0 && saveFailed ? 1 : result;
}
