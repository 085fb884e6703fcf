#include "bringup/HeadlessInstrument.h"
#include "bringup/PanelStartup.h"
#include "bringup/ShutdownSignals.h"
#include "network/NetworkInfo.h"
#include "network/NetworkManager.h"
#include "platform/BoardPath.h"
#include "remote/Scpi4882Starter.h"
#include "remote/ZO4882Parser.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <utility>

namespace {

// What the command line asks of vek-remote.
struct RemoteOptions
{
    HeadlessOptions instrument;
    // Run the LAN manager on eth0 and print a line at every LAN update.
    bool network = false;
    // With network: a line after each poll of eth0's carrier.
    bool carrierLines = false;
    // A line after each look for a communication watchdog trip.
    bool watchdogLines = false;
};

// A port of 0 to 65535 into *port; false, with the reason on standard error, for anything else.
bool readPort(const QString &value, int *port)
{
    bool ok = false;
    *port = value.toInt(&ok);
    if (ok && *port >= 0 && *port <= 65535)
        return true;
    std::fprintf(stderr, "vek-remote: bad port %s\n", qPrintable(value));
    return false;
}

// A positive number of milliseconds into *ms; false, with the reason on standard error, when
// the value is not one.
bool readMilliseconds(const QString &value, const char *what, int *ms)
{
    bool ok = false;
    *ms = value.toInt(&ok);
    if (ok && *ms >= 1)
        return true;
    std::fprintf(stderr, "vek-remote: bad %s %s\n", what, qPrintable(value));
    return false;
}

// The command line into *out; false, with the reason on standard error, when a value is bad or
// no board root is given. The board root is set at once.
bool readOptions(const QCoreApplication &app, RemoteOptions *out)
{
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("The load's remote control without its panel, for development and tests"));
    options.addHelpOption();
    const QCommandLineOption rootOption(QStringLiteral("root"),
        QStringLiteral("Board root directory (default: BOARD_ROOT)."),
        QStringLiteral("DIR"));
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Raw-socket port in place of the preferences' (0: any free port)."),
        QStringLiteral("PORT"));
    const QCommandLineOption telnetOption(QStringLiteral("telnet-port"),
        QStringLiteral("Telnet port in place of the preferences' (0: any free port)."),
        QStringLiteral("PORT"));
    const QCommandLineOption networkOption(QStringLiteral("network"),
        QStringLiteral("Run the LAN manager on eth0 and print a line at every LAN update. It "
                       "reconfigures eth0: use it only in a private network namespace."));
    // Tests that check nothing more came of an event wait for the manager's next poll instead.
    const QCommandLineOption carrierOption(QStringLiteral("carrier-lines"),
        QStringLiteral("With --network, also print \"carrier up\" or \"carrier down\" after "
                       "each poll of eth0's carrier, once the poll's work is done."));
    const QCommandLineOption vxi11Option(QStringLiteral("vxi11"),
        QStringLiteral("Serve VXI-11 (TCP 4510, 4511) and the portmapper (TCP and UDP 111) when "
                       "the preferences enable the LAN."));
    const QCommandLineOption hislipOption(QStringLiteral("hislip-port"),
        QStringLiteral("HiSLIP port in place of the preferences' (0: any free port)."),
        QStringLiteral("PORT"));
    // Tests of the communication watchdog look for its trip sooner than the panel's second.
    const QCommandLineOption watchdogTickOption(QStringLiteral("watchdog-tick"),
        QStringLiteral("Look for a communication watchdog trip every MS milliseconds (default: "
                       "1000)."),
        QStringLiteral("MS"));
    // Tests that check that the watchdog did not trip wait for a look made after its delay.
    const QCommandLineOption watchdogLinesOption(QStringLiteral("watchdog-lines"),
        QStringLiteral("Print \"watchdog period P silent S\" after each look for a "
                       "communication watchdog trip (P: its period, 0 when off; S: the time since "
                       "the last message; both in ms), once the look's work is done."));
    // Tests of the run's joints lengthen it past their own time: a wait for it then shows as
    // an answer that never comes, not as a slow one.
    const QCommandLineOption abortBoundOption(QStringLiteral("abort-bound"),
        QStringLiteral("Keep an abort of a run pending for *OPC? and *WAI at most MS "
                       "milliseconds when the board never reports the run's end (default: 2000)."),
        QStringLiteral("MS"));
    options.addOption(networkOption);
    options.addOption(carrierOption);
    options.addOption(abortBoundOption);
    options.addOption(watchdogLinesOption);
    options.addOption(rootOption);
    options.addOption(watchdogTickOption);
    options.addOption(vxi11Option);
    options.addOption(hislipOption);
    options.addOption(portOption);
    options.addOption(telnetOption);
    options.process(app);

    if (options.isSet(rootOption))
        platform::BoardPath::setRoot(options.value(rootOption));
    if (platform::BoardPath::root().isEmpty()) {
        std::fprintf(stderr, "vek-remote: --root DIR or BOARD_ROOT is required\n");
        return false;
    }
    HeadlessOptions &instrument = out->instrument;
    instrument.vxi11 = options.isSet(vxi11Option);
    for (const auto &[option, value] : { std::pair { &portOption, &instrument.rawPort },
             std::pair { &telnetOption, &instrument.telnetPort },
             std::pair { &hislipOption, &instrument.hislipPort } }) {
        if (options.isSet(*option) && !readPort(options.value(*option), value))
            return false;
    }
    if (options.isSet(watchdogTickOption)
        && !readMilliseconds(
            options.value(watchdogTickOption), "watchdog tick", &instrument.watchdogTickMs))
        return false;
    if (options.isSet(abortBoundOption)
        && !readMilliseconds(
            options.value(abortBoundOption), "abort bound", &instrument.abortBoundMs))
        return false;
    out->network = options.isSet(networkOption);
    out->carrierLines = options.isSet(carrierOption);
    out->watchdogLines = options.isSet(watchdogLinesOption);
    return true;
}

// One line per LAN update, for scripts and tests: the code, then name=value pairs.
void printLanUpdate(const NetworkInfo &info, unsigned lctx)
{
    std::printf("lan %u ip4=%s mask4=%s gw4=%s dns4=%s,%s wins4=%s,%s src4=%d status4=%d "
                "status6=%d lamp=%d host=%s domain=%s mdns=%s service=%s nbns=%s\n",
        lctx,
        qPrintable(info.getIpAdr4()),
        qPrintable(info.getNetMask4()),
        qPrintable(info.getDefGW4()),
        qPrintable(info.getPriDNS4()),
        qPrintable(info.getSecDNS4()),
        qPrintable(info.getPriWINS4()),
        qPrintable(info.getSecWINS4()),
        info.getAdrsSrc4(),
        info.getLanStatus4(),
        info.getLanStatus6(),
        info.getLanIndicator(),
        QUrl::toPercentEncoding(info.getResolvedDdnsHostname()).constData(),
        QUrl::toPercentEncoding(info.getResolvedDomainName()).constData(),
        QUrl::toPercentEncoding(info.getResolvedMdnsHostname()).constData(),
        QUrl::toPercentEncoding(info.getResolvedMdnsServiceName()).constData(),
        QUrl::toPercentEncoding(info.getResolvedNbnsName()).constData());
    std::fflush(stdout);
}

// The instrument, started, with the power-on setting applied and serving clients (they may
// connect from the start; their messages run once the recall is done); null, with the reason
// on standard error, when a port cannot be bound.
std::unique_ptr<HeadlessInstrument> buildInstrument(const RemoteOptions &options)
{
    auto instrument = std::make_unique<HeadlessInstrument>(options.instrument);
    if (instrument->start() != 0) {
        std::fprintf(
            stderr, "vek-remote: %s cannot be bound\n", qPrintable(instrument->startError()));
        return nullptr;
    }
    instrument->applyPowerOnSetting();
    instrument->serve();
    return instrument;
}

// The lines tests wait for: each look of the communication watchdog and, with the LAN manager
// (started here when asked for), each LAN update and each poll of the carrier.
void startReports(HeadlessInstrument &instrument, const RemoteOptions &options)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (options.watchdogLines)
        QObject::connect(zo4882::Scpi4882Starter::parser(),
            &zo4882::ZO4882Parser::watchdogLooked,
            app,
            [](int periodMs, qint64 silentMs) {
                std::printf(
                    "watchdog period %d silent %lld\n", periodMs, static_cast<long long>(silentMs));
                std::fflush(stdout);
            });
    if (!options.network)
        return;
    instrument.startNetwork(printLanUpdate);
    // Queued to this thread behind the poll's own LAN lines.
    if (options.carrierLines)
        QObject::connect(instrument.network(), &NetworkManager::carrierRead, app, [](bool up) {
            std::printf("carrier %s\n", up ? "up" : "down");
            std::fflush(stdout);
        });
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt's own event dispatcher wakes a thread with fewer system calls than the GLib one; every
    // remote query crosses two thread hops, so this is most of the transport's own latency.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vek-remote"));

    RemoteOptions options;
    if (!readOptions(app, &options))
        return 2;
    // Before anything is saved or started: a signal caught from here on ends the event loop
    // once it runs, and the shut-down saves follow.
    ShutdownSignals shutdownSignals(ShutdownSignals::Interrupt::Relayed);
    if (!shutdownSignals.isValid()) {
        std::fprintf(stderr, "vek-remote: cannot catch SIGTERM\n");
        return 1;
    }

    // The board's files as the front-panel program prepares them (setup slots and all).
    PanelStartup::prepareFiles();
    int result = 0;
    {
        const std::unique_ptr<HeadlessInstrument> instrument = buildInstrument(options);
        if (!instrument)
            return 1;
        instrument->announcePorts();
        startReports(*instrument, options);
        QObject::connect(
            &shutdownSignals, &ShutdownSignals::shutdownRequested, &app, &QCoreApplication::quit);
        shutdownSignals.listen();
        result = app.exec();
        QString failure;
        if (!instrument->saveForShutDown(&failure)) {
            std::fprintf(stderr, "vek-remote: shut-down: %s\n", qPrintable(failure));
            result = 1;
        }
    }
    return result;
}
