#pragma once

#include <QHostAddress>
#include <QThread>

#include <functional>
#include <memory>

class CTRL_SINK;
class NetworkInfo;
class NetworkManager;
class PreferenceInfo;
class SystErrCustom;

namespace vek {
class ELoad;
}

// How a HeadlessInstrument is built. The defaults: the preferences' ports, no VXI-11, no panel
// to tell of errors, the remote control started at once.
struct HeadlessOptions
{
    using Notify = std::function<void()>;
    enum class RemoteStart { AtOnce, AtStart };

    // The raw-socket and telnet ports; negative takes the preferences' port, 0 any free port.
    int rawPort = -1;
    int telnetPort = -1;
    // The HiSLIP port, served when the LAN and HiSLIP are enabled; negative takes the
    // preferences'.
    int hislipPort = -1;
    // Serve the VXI-11 core (4510) and abort (4511) channels and the portmapper (TCP and UDP
    // 111) when the preferences enable the LAN; those ports are fixed.
    bool vxi11 = false;
    // The error hook's notifications (SystErrCustom), for a main window's error list; beep: the
    // panel's remote-error beep at every queued error; any may be empty.
    Notify queued;
    Notify dequeued;
    Notify beep;
    // The remote control and the start-up checks at once, or at start() (the front panel
    // starts them once the control sink tells the panel the remote state).
    RemoteStart remoteStart = RemoteStart::AtOnce;
    // How often the communication watchdog looks for a trip (one second on the panel; a trip
    // is noticed up to one tick late).
    int watchdogTickMs = 1000;
    // How long an abort of a run stays pending when the board never reports the run idle or
    // the load as the run's end switched it.
    int abortBoundMs = 2000;
};

// What exists of the instrument without its panel, against the board under the board root: the
// engine root (vek::ELoad), the preferences, the value objects, and the remote-control layer as
// the instrument starts it (zo4882::Scpi4882Starter): the parser with the instrument's
// dictionary and its control handler, the raw-socket, telnet and HiSLIP services when the
// preferences enable the LAN, RS-232 when they enable it and the root holds its device
// (/dev/ttyO1, a pty in tests), and USBTMC when they enable USB (its service loads the gadget's
// modules, then opens /dev/g_usbtmc when it appears), then the start-up checks of the board's
// files. The front-panel program puts its main window over it; vek-remote (desktops and tests)
// runs it alone. Build and destroy it in the main thread, whose event loop must run. The value
// objects outlive it (they live until the process ends); build it once per process.
class HeadlessInstrument
{
public:
    using RemoteStart = HeadlessOptions::RemoteStart;
    explicit HeadlessInstrument(HeadlessOptions options = HeadlessOptions());
    ~HeadlessInstrument();
    HeadlessInstrument(const HeadlessInstrument &) = delete;
    HeadlessInstrument &operator=(const HeadlessInstrument &) = delete;

    // Starts the remote control and the start-up checks when they were not started at once
    // (RemoteStart::AtStart); then the result of the listeners' start: 0, or the queued error
    // (-310, naming the port) when a port was taken.
    int start();
    // The remote control takes messages from its start on, but runs them only from here on:
    // call it once the instrument is whole (the power-on setting applied, a panel's hooks and
    // screen in place). What arrived before runs then, in its order; nothing is dropped.
    void serve();
    // The one address the remote listeners bind (every address by default); set before
    // start(), so with RemoteStart::AtStart only.
    void setListenAddress(const QHostAddress &address) { m_listenAddress = address; }
    // After a failed start(): the first port that could not be bound ("UDP port 111").
    QString startError() const;
    // The bound ports; 0 for a service not served.
    quint16 rawPort() const;
    quint16 telnetPort() const;
    // Starts the LAN manager on eth0 in its own thread; onUpdate runs in this thread at every
    // networkInfoUpdated with the record and its code. Acts on the machine's own interface:
    // only a run asked for it on its command line (in a test's private namespace) calls it.
    using LanUpdate = std::function<void(const NetworkInfo &info, unsigned lctx)>;
    void startNetwork(LanUpdate onUpdate);
    // The LAN manager once startNetwork() ran, else null.
    NetworkManager *network() const { return m_network.get(); }
    // 0 when HiSLIP is not served.
    quint16 hislipPort() const;
    // Prints the line scripts and tests wait for on standard output: "port P telnet T hislip H"
    // ("hislip 0" when HiSLIP is not served).
    void announcePorts() const;

    // The control sink of the remote layer (its remote-state sink is the panel's to set).
    CTRL_SINK *controlSink() const { return m_controlSink.get(); }
    // The engine root, in this (the main) thread.
    vek::ELoad *engine() const { return m_engine.get(); }
    // The live preferences, in this (the main) thread.
    PreferenceInfo *preferences() const { return m_preferences.get(); }
    // Whether the preferences could not be loaded and were replaced by the factory defaults.
    bool preferencesRestored() const { return m_preferencesRestored; }

    // The instrument configuration's power-on setting, as at power-on: recall setup 0 or the
    // automatic setup, or reset; a failed recall resets and queues -314 naming it, and an
    // outcome that is not 0 (a setup's switch on that failed, say) is queued too. It runs from
    // the event loop, after the engine's start; with the load on, the settings follow once the
    // board reports it off. serve() waits for them.
    void applyPowerOnSetting();
    // Ends the remote control at once (this thread): the message under way is cut short, the
    // unparsed rest of every session is dropped and the transports close. The shut-down's first
    // step, so that nothing of a stream reaches the board while the program ends; the destructor
    // does it too.
    void stopRemote();
    // The shut-down's saves: the automatic setup, the preferences and the instrument
    // configuration, each replaced atomically. False, with what failed in *failure, when any
    // could not be written (the others are still written).
    bool saveForShutDown(QString *failure);

private:
    void createEngine();
    // The clock-adjust command's NTP launcher.
    void createClockAdjust();
    void createRemote();
    void stopNetwork();
    // applyPowerOnSetting()'s work, in the engine's thread.
    void recallPowerOnSetting();
    // One of the power-on setting's holds on serving clients has ended: the last serves them
    // when serve() was asked for.
    void powerOnStepEnded();

    const int m_rawPortOverride;
    const int m_telnetPortOverride;
    const int m_hislipPortOverride;
    const bool m_vxi11;
    const int m_watchdogTickMs;
    const int m_abortBoundMs;
    QHostAddress m_listenAddress = QHostAddress::Any;
    int m_startResult = 0;
    bool m_remoteStarted = false;
    bool m_served = false;
    int m_powerOnPending = 0; // power-on settings not applied yet
    bool m_preferencesRestored = false;
    std::unique_ptr<SystErrCustom> m_errorHook;
    std::unique_ptr<vek::ELoad> m_engine; // lives in this (the main) thread
    std::unique_ptr<PreferenceInfo> m_preferences;
    std::unique_ptr<CTRL_SINK> m_controlSink; // outlives the remote layer
    std::unique_ptr<NetworkInfo> m_networkInfo;
    std::unique_ptr<NetworkManager> m_network; // lives in m_networkThread
    QThread m_networkThread;
};
