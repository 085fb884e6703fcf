#pragma once

#include "platform/ChildProcess.h"

#include <QList>
#include <QPointer>
#include <QProcess>
#include <QTest>

// While it lives, ChildProcess::start() and run() kill no program: the kill is held, and
// the program runs on as one stuck in the kernel on a failing stick would, until release() or
// the holder's end kills it. GUI thread.
class HeldKills
{
public:
    HeldKills() { platform::ChildProcess::setKill(&hold); }
    ~HeldKills()
    {
        platform::ChildProcess::setKill(nullptr);
        killHeld();
        held().clear();
    }
    HeldKills(const HeldKills &) = delete;
    HeldKills &operator=(const HeldKills &) = delete;

    // The programs whose kill was held, in that order (null once gone).
    const QList<QPointer<QProcess>> &processes() const { return held(); }

    // Kills the held programs at last: true once they have ended and what ran them has gone.
    bool release(int timeoutMs)
    {
        killHeld();
        return QTest::qWaitFor(
            [] {
                for (const QPointer<QProcess> &process : qAsConst(held())) {
                    if (process)
                        return false;
                }
                return true;
            },
            timeoutMs);
    }

private:
    static QList<QPointer<QProcess>> &held()
    {
        static QList<QPointer<QProcess>> processes;
        return processes;
    }
    static void hold(QProcess *process) { held() << process; }
    static void killHeld()
    {
        for (const QPointer<QProcess> &process : qAsConst(held())) {
            if (process)
                process->kill();
        }
    }
};
