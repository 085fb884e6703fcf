#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The holds of an event loop as its probe (EventLoopProbe, Vek3r --stall-report) settles them
// once the loop turns again: "event loop stalled N ms (W ms more waiting for a CPU, R ms of it
// running)", N being the hold less the time the thread was runnable and waited for a CPU,
// booked by the kernel or not yet. A thread that works or is blocked (a lock, a socket,
// another thread) for the whole of a hold keeps it in N; a busy machine adds only to W.
namespace StallReport {

// The settled lines of report whose N passes limitMs, and the settled lines that do not read
// as above (a probe that left out a figure could hide a hold).
inline QStringList holdsOver(const QString &report, int limitMs)
{
    static const QRegularExpression settled(QStringLiteral(
        "event loop stalled (\\d+) ms \\((\\d+) ms more waiting for a CPU, (\\d+) ms of it "
        "running\\)"));
    QStringList over;
    for (const QString &line : report.split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("event loop stalled")))
            continue;
        const QRegularExpressionMatch m = settled.match(line);
        if (!m.hasMatch() || m.captured(1).toInt() > limitMs)
            over << line;
    }
    return over;
}

} // namespace StallReport
