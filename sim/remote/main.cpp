#include "bringup/HeadlessInstrument.h"
#include "bringup/PanelStartup.h"
#include "network/NetworkInfo.h"
#include "network/NetworkManager.h"
#include "platform/BoardPath.h"
#include "remote/Scpi4882Starter.h"
#include "remote/ZO4882Parser.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

int s_signalFds[2] = { -1, -1 };

// Only writes a byte: the event loop turns it into a clean quit.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(s_signalFds[0], &byte, 1);
}

bool catchTermination()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalFds) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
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

// A positive number of milliseconds, when the option is given; false with a message when it
// is not one.
bool readMilliseconds(
    const QCommandLineParser &options, const QCommandLineOption &option, const char *what, int *out)
{
    if (!options.isSet(option))
        return true;
    bool ok = false;
    const int ms = options.value(option).toInt(&ok);
    if (!ok || ms < 1) {
        std::fprintf(stderr, "vek-remote: bad %s %s\n", what, qPrintable(options.value(option)));
        return false;
    }
    *out = ms;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt's own event dispatcher wakes a thread with fewer system calls than the GLib one; every
    // remote query crosses two thread hops, so this is most of the transport's own latency.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vek-remote"));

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
                       "milliseconds when the board never reports the run idle (default: 2000)."),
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
        return 2;
    }
    HeadlessOptions instrumentOptions;
    instrumentOptions.vxi11 = options.isSet(vxi11Option);
    for (const auto &[option, value] : { std::pair { &portOption, &instrumentOptions.rawPort },
             std::pair { &telnetOption, &instrumentOptions.telnetPort },
             std::pair { &hislipOption, &instrumentOptions.hislipPort } }) {
        if (!options.isSet(*option))
            continue;
        bool ok = false;
        *value = options.value(*option).toInt(&ok);
        if (!ok || *value < 0 || *value > 65535) {
            std::fprintf(stderr, "vek-remote: bad port %s\n", qPrintable(options.value(*option)));
            return 2;
        }
    }
    if (!readMilliseconds(
            options, watchdogTickOption, "watchdog tick", &instrumentOptions.watchdogTickMs)
        || !readMilliseconds(
            options, abortBoundOption, "abort bound", &instrumentOptions.abortBoundMs))
        return 2;
    if (!catchTermination()) {
        std::fprintf(stderr, "vek-remote: cannot catch SIGTERM\n");
        return 1;
    }
    QSocketNotifier terminate(s_signalFds[1], QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    // The board's files as the front-panel program prepares them (setup slots and all).
    PanelStartup::prepareFiles();
    int result = 0;
    {
        HeadlessInstrument instrument(instrumentOptions);
        if (instrument.start() != 0) {
            std::fprintf(
                stderr, "vek-remote: %s cannot be bound\n", qPrintable(instrument.startError()));
            return 1;
        }
        // A client may connect from the start; its messages run once the recall is done.
        instrument.applyPowerOnSetting();
        instrument.serve();
        // Scripts and tests wait for this line; "hislip 0" when HiSLIP is not served.
        std::printf("port %u telnet %u hislip %u\n",
            unsigned(instrument.rawPort()),
            unsigned(instrument.telnetPort()),
            unsigned(instrument.hislipPort()));
        std::fflush(stdout);
        if (options.isSet(watchdogLinesOption))
            QObject::connect(zo4882::Scpi4882Starter::parser(),
                &zo4882::ZO4882Parser::watchdogLooked,
                &app,
                [](int periodMs, qint64 silentMs) {
                    std::printf("watchdog period %d silent %lld\n",
                        periodMs,
                        static_cast<long long>(silentMs));
                    std::fflush(stdout);
                });
        if (options.isSet(networkOption)) {
            instrument.startNetwork(printLanUpdate);
            // Queued to this thread behind the poll's own LAN lines.
            if (options.isSet(carrierOption))
                QObject::connect(
                    instrument.network(), &NetworkManager::carrierRead, &app, [](bool up) {
                        std::printf("carrier %s\n", up ? "up" : "down");
                        std::fflush(stdout);
                    });
        }
        result = app.exec();
        QString failure;
        if (!instrument.saveForShutDown(&failure)) {
            std::fprintf(stderr, "vek-remote: shut-down: %s\n", qPrintable(failure));
            result = 1;
        }
    }
    return result;
}
