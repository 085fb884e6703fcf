// The front-panel program against the headless one, run alike on the same board root: the time
// from starting the built program (warm: a first run of each fills the caches) to its first
// *IDN? answer over the raw socket (best of three; target: at most 1.5 times vek-remote's), and
// its resident memory after the given number of *IDN? queries over the raw socket (target: at
// most twice vek-remote's). The panel runs off-screen. Binds the instrument's fixed ports: run
// it through bench/panel_startup.sh, which gives it a network namespace.
//   bench_PanelStartup [queries]   (default 10000)
#include "bench/startup_probe.h"
#include "tests/support/PowerBoard.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>

namespace {

using startupprobe::WaitMs;

constexpr double TargetStartRatio = 1.5;
constexpr double TargetMemoryRatio = 2.0;
constexpr int StartRuns = 3;

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "bench_PanelStartup: %s\n", qPrintable(why));
    std::exit(1);
}

struct Figures
{
    double startSeconds = 1e9; // best of the runs
    double residentMib = -1;
};

// Runs the program once cold, then StartRuns times to its first answer, the last time on
// through the queries.
Figures measure(const QString &name, const QString &path, const QStringList &args, int queries)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Figures figures;
    for (int run = 0; run <= StartRuns; ++run) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        program.start(path, args);
        const QByteArray identity = startupprobe::firstAnswer(5025, program);
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (identity.isEmpty())
            fail(QStringLiteral("%1 did not answer").arg(name));
        if (run > 0)
            figures.startSeconds = std::min(figures.startSeconds, seconds);
        if (run == StartRuns) {
            QTcpSocket raw;
            raw.connectToHost(QStringLiteral("127.0.0.1"), 5025);
            if (!raw.waitForConnected(WaitMs))
                fail(QStringLiteral("%1: no raw socket").arg(name));
            QByteArray seen;
            int answered = 0;
            for (int i = 0; i < queries; ++i) {
                if (!startupprobe::streamQuery(raw, seen, identity, answered))
                    fail(QStringLiteral("%1: query %2 failed").arg(name).arg(i + 1));
            }
            figures.residentMib = startupprobe::residentMib(program.processId());
        }
        startupprobe::stop(program);
    }
    std::printf("%-10s start %.3f s, %.1f MiB after %d queries\n",
        qPrintable(name),
        figures.startSeconds,
        figures.residentMib,
        queries);
    std::fflush(stdout);
    return figures;
}

QString program(const char *relative)
{
    return QCoreApplication::applicationDirPath() + QLatin1String("/../") + QLatin1String(relative);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int queries = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    if (queries <= 0)
        fail(QStringLiteral("usage: bench_PanelStartup [queries]"));

    PowerBoard board;
    if (!board.start())
        fail(board.errorString());
    const QString root = board.root();
    const Figures headless = measure(QStringLiteral("vek-remote"),
        program("bringup/vek-remote"),
        { QStringLiteral("--root"), root, QStringLiteral("--vxi11") },
        queries);
    const Figures panel = measure(QStringLiteral("Vek3r"),
        program("gui/shell/Vek3r"),
        { QStringLiteral("--root"), root },
        queries);

    const double startRatio = panel.startSeconds / headless.startSeconds;
    const double memoryRatio = panel.residentMib / headless.residentMib;
    std::printf("start     ratio %.2f to vek-remote (target at most %.1f: %s)\n",
        startRatio,
        TargetStartRatio,
        startRatio <= TargetStartRatio ? "met" : "MISSED");
    std::printf("memory    ratio %.2f to vek-remote (target at most %.1f: %s)\n",
        memoryRatio,
        TargetMemoryRatio,
        memoryRatio <= TargetMemoryRatio ? "met" : "MISSED");
    board.stop();
    return 0;
}
