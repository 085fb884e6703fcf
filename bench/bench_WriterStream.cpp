// A stream of level changes through the writer link against the simulated board, the way the
// parser gives them (one step record and a status read behind it, then transfer()), with the
// monitor link running and another thread giving a change of its own every millisecond:
// changes per second, that thread's worst wait and the writer's longest queue, for a short and
// a four times longer stream. The cost stays linear when the rate holds with the length; the
// other thread's waits are compared with its waits beside an idle writer in the same run.
// A stream of calibration register writes (setRegisterData(), then transfer()) as long as the
// short one follows: writes per second, the longest register queue, and how long the other
// thread's change waited until the writer had sent it, against the idle writer's.
//   bench_WriterStream [changes]   (default 25000; the long stream is four times as many)

#include "ioc/MonitorLink.h"
#include "ioc/WriterLink.h"
#include "tests/support/PowerBoard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

QVector<ioc::StepMessage> change(quint32 record, quint32 value)
{
    QVector<ioc::StepMessage> steps(2);
    steps[0].words = ioc::writeUnit(record, QVector<quint32>(16, value));
    steps[1].statusRead = true;
    return steps;
}

struct Result
{
    double changesPerSecond = 0.0;
    double worstWaitMs = 0.0; // the other thread's longest hand-over
    double worstSentMs = 0.0; // the other thread's longest wait until its change was sent
    int longestQueue = 0;
    double exchangesPerChange = 0.0;
};

enum class Stream { Levels, Registers };

// changes == 0: the writer idles beside the other thread for a second.
Result run(int changes, Stream stream = Stream::Levels)
{
    ioc::LinkState state;
    ioc::WriterLink writer(state);
    ioc::MonitorLink monitor(state);
    writer.start();
    monitor.start();
    monitor.getModelsInfo();
    writer.transfer();
    writer.waitTransferred();

    const quint32 streamed = ioc::Address::StepData + 64 * 5;
    const quint32 own = ioc::Address::StepData + 64 * 6;
    std::atomic<bool> done { false };
    std::atomic<qint64> worstNs { 0 };
    std::atomic<qint64> worstSentNs { 0 };
    std::thread other([&] {
        for (quint32 k = 0; !done; ++k) {
            QElapsedTimer wait;
            wait.start();
            writer.transferProgram(ioc::Address::StepNode, change(own, k));
            writer.transfer();
            worstNs = qMax(worstNs.load(), wait.nsecsElapsed());
            writer.waitTransferred();
            worstSentNs = qMax(worstSentNs.load(), wait.nsecsElapsed());
            QThread::usleep(1000);
        }
    });

    Result r;
    const quint64 exchanges = state.exchangeCount();
    QElapsedTimer wall;
    wall.start();
    if (changes == 0)
        QThread::sleep(1);
    for (int k = 1; k <= changes; ++k) {
        if (stream == Stream::Levels)
            writer.transferProgram(ioc::Address::StepNode, change(streamed, quint32(k)));
        else
            writer.setRegisterData(ioc::Address::CalWrite + 4 * quint32(k % 64), k);
        writer.transfer();
        if (k % 64 == 0) {
            r.longestQueue = qMax(r.longestQueue,
                stream == Stream::Levels ? writer.pendingSteps() : writer.pendingRegisters());
        }
    }
    // The stream has reached the board once the last change's cycle is through; register
    // writes once a read queued behind them is answered.
    while (!writer.waitTransferred()) { }
    if (stream == Stream::Registers) {
        qint32 word = 0;
        while (writer.readRegister(ioc::Address::CalRead, &word) != 0) { }
    }
    const qint64 ns = wall.nsecsElapsed();
    done = true;
    other.join();
    r.changesPerSecond = changes > 0 ? changes / (double(ns) * 1e-9) : 0.0;
    r.worstWaitMs = double(worstNs) * 1e-6;
    r.worstSentMs = double(worstSentNs) * 1e-6;
    r.exchangesPerChange =
        changes > 0 ? double(state.exchangeCount() - exchanges) / double(changes) : 0.0;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int changes = argc > 1 ? qMax(1000, QString::fromLocal8Bit(argv[1]).toInt()) : 25000;

    PowerBoard board;
    if (!board.start()) {
        std::fprintf(stderr, "bench_WriterStream: %s\n", qPrintable(board.errorString()));
        return 1;
    }
    const Result idle = run(0);
    const Result shortRun = run(changes);
    const Result longRun = run(4 * changes);
    const Result registers = run(changes, Stream::Registers);

    std::printf("level changes through the writer against vek-powerboard\n");
    std::printf("  idle writer:      other thread's worst wait %.3f ms, until sent %.3f ms "
                "(baseline)\n",
        idle.worstWaitMs,
        idle.worstSentMs);
    for (const auto &[name, n, r] : { std::make_tuple("short stream:", changes, shortRun),
             std::make_tuple("long stream: ", 4 * changes, longRun) }) {
        std::printf("  %s %7d changes, %9.0f changes/s, %.2f exchanges a change, longest "
                    "queue %d, other thread's worst wait %.3f ms (%.1f x idle)\n",
            name,
            n,
            r.changesPerSecond,
            r.exchangesPerChange,
            r.longestQueue,
            r.worstWaitMs,
            idle.worstWaitMs > 0.0 ? r.worstWaitMs / idle.worstWaitMs : 0.0);
    }
    const double rateRatio = shortRun.changesPerSecond > 0.0
        ? longRun.changesPerSecond / shortRun.changesPerSecond
        : 0.0;
    std::printf("  ratio long/short changes per second: %.2f (linear cost: about 1)\n", rateRatio);
    std::printf("calibration register writes through the writer\n");
    std::printf("  %7d writes, %9.0f writes/s, longest register queue %d, other thread's worst "
                "wait until sent %.3f ms (%.1f x idle)\n",
        changes,
        registers.changesPerSecond,
        registers.longestQueue,
        registers.worstSentMs,
        idle.worstSentMs > 0.0 ? registers.worstSentMs / idle.worstSentMs : 0.0);
    // One copy of the record and one status read queued for each of the two threads, at most;
    // the register queue within its bound.
    const bool bounded = shortRun.longestQueue <= 4 && longRun.longestQueue <= 4
        && registers.longestQueue <= ioc::WriterLink::MaxQueuedRegisters;
    return bounded && rateRatio > 0.5 ? 0 : 2;
}
