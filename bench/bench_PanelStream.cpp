// Level changes given in another thread as the parser gives them (Basic::setRealLevel, the
// engine against the simulated board) while the front panel's main window follows the engine
// on the off-screen platform: the panel thread's CPU time and the process's resident growth per
// change, for a short stream (the baseline) and one ten times as long (default 1,000,000
// changes), each until the panel has shown its last change. Flat in the number of changes: the
// long stream costs the panel no more per change than the short one, and its memory stays where
// the short one left it. The resident size is shown again after malloc_trim(), which returns
// the heap's freed pages: what remains beyond that is held, not kept by the allocator.
//   bench_PanelStream [changes]

#include "bench/startup_probe.h"
#include "bringup/HeadlessInstrument.h"
#include "engine/Basic.h"
#include "engine/ELoad.h"
#include "gui/shell/PanelEngine.h"
#include "gui/shell/Vek3r.h"
#include "platform/BoardPath.h"
#include "tests/support/PowerBoard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <thread>

namespace {

qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 residentKib()
{
    return qint64(startupprobe::residentMib(QCoreApplication::applicationPid()) * 1024.0);
}

// Serves this (the GUI) thread's events for ms.
void serve(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Result
{
    double seconds = 0.0; // from the first change until the panel has shown the last
    double guiUsPerChange = 0.0; // the panel thread's CPU time meanwhile, per change
    qint64 grownKib = 0; // resident growth over the stream
    qint64 trimmedKib = 0; // the same after malloc_trim()
};

// The stream's changes in a thread of their own, this thread serving the panel meanwhile; done
// once this thread has run everything the stream left it (a call posted behind the last change,
// then the turns behind that).
Result stream(vek::Basic *basic, int changes)
{
    malloc_trim(0);
    const qint64 startKib = residentKib();
    const qint64 startCpu = threadCpuNs();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    std::thread parser([basic, changes, &loop] {
        for (int k = 0; k < changes; ++k)
            basic->setRealLevel(
                KeywordBridge_CcCrCvCpArb::CC, 0.5 + (k % 500) / 1000.0, vek::UpdateIfChanged);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    parser.join();
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
    Result r;
    r.seconds = wall.nsecsElapsed() * 1e-9;
    r.guiUsPerChange = (threadCpuNs() - startCpu) * 1e-3 / changes;
    r.grownKib = residentKib() - startKib;
    malloc_trim(0);
    r.trimmedKib = residentKib() - startKib;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int changes = argc > 1 ? qMax(10000, QString::fromLocal8Bit(argv[1]).toInt()) : 1000000;

    PowerBoard board;
    if (!board.start()) {
        std::fprintf(stderr, "bench_PanelStream: %s\n", qPrintable(board.errorString()));
        return 1;
    }
    platform::BoardPath::setRoot(board.root());
    HeadlessOptions options; // free ports
    options.rawPort = options.telnetPort = options.hislipPort = 0;
    HeadlessInstrument instrument(options);
    vek::Basic *basic = instrument.engine()->basic();
    Vek3r window(PanelEngine::of(instrument.engine()));
    window.showOnPanel();
    instrument.serve();
    // The power-on setting and the first paints.
    serve(2000);

    const Result baseline = stream(basic, changes / 10);
    const Result longer = stream(basic, changes);
    std::printf("level changes from another thread into the panel's screens (Vek3r, off-screen)\n");
    for (const auto &[name, n, r] : { std::make_tuple("baseline:", changes / 10, baseline),
             std::make_tuple("stream:  ", changes, longer) }) {
        std::printf("  %s %8d changes in %6.1f s, panel thread %7.3f us a change, resident "
                    "%+7lld KiB (%+7lld KiB after malloc_trim), %+.3f bytes a change\n",
            name,
            n,
            r.seconds,
            r.guiUsPerChange,
            static_cast<long long>(r.grownKib),
            static_cast<long long>(r.trimmedKib),
            r.trimmedKib * 1024.0 / n);
    }
    const double workRatio =
        baseline.guiUsPerChange > 0.0 ? longer.guiUsPerChange / baseline.guiUsPerChange : 0.0;
    std::printf("  ratio stream/baseline panel work a change: %.2f (flat: 1 or less)\n", workRatio);
    std::printf("  resident growth over the stream beyond the baseline's: %+lld KiB\n",
        static_cast<long long>(longer.trimmedKib - baseline.trimmedKib));
    return workRatio <= 1.5 ? 0 : 2;
}
