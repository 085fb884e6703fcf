#pragma once

#include <functional>

// The front-panel program's shut-down on a signal (ShutdownSignals): ends the remote control,
// saves the persistent state, starts the clock-save and sync programs, unloads the USB gadget modules and gives the
// exit code the board's start scripts act on. The caller then ends the event loop with it.
class PanelShutdown
{
public:
    struct Steps
    {
        // Ends the remote control's work first: the unparsed rest of a stream is dropped and
        // nothing of it reaches the board while the panel shuts down. The USBTMC gadget's
        // device is closed with it, before its modules are unloaded.
        std::function<void()> endRemote;
        // Saves the automatic setup, the preferences and the instrument configuration, in
        // this order.
        std::function<void()> saveState;
        // Raises the controller's AC-fail alarm; run for SIGQUIT only. Left empty when the
        // preferences were reset to their factory defaults during this run.
        std::function<void()> raiseAcFail;
    };

    // Runs the steps for sig and returns its exit code (ShutdownSignals::exitCodeFor). The
    // programs are started detached and not waited for. Every program the panel waits for
    // (platform::ChildProcess::start(): a module load, a file page's) is killed first, so that
    // the stop's waits for them end one bound after it in all.
    static int run(int sig, const Steps &steps);
};
