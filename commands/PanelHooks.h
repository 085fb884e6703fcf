#pragma once

#include <functional>

// What the system values need of the front panel, handed down by the panel program once its main
// window exists, and removed before the window goes. The hooks are called in the parser thread
// (remote settings) or the GUI thread (the panel's trees); each must reach the GUI thread on its
// own (a queued signal or invocation) and must not block. A hook that is not installed makes its
// setting answer -200 "not available": a program without a panel never reports a change it did
// not make.
struct PanelHooks
{
    // The panel's key, protection-alarm and remote-error beeper switches.
    std::function<void(bool key, bool alarm, bool scpi)> beepers;
    // The key lock on or off, and its level (1 to 3).
    std::function<void(bool on)> keyLock;
    std::function<void(int level)> keyLockLevel;
    // The screen saver's timer started or stopped, and its delay in whole seconds.
    std::function<void(bool on)> saver;
    std::function<void(int seconds)> saverDelay;
    // A panel key press with the key's code, as if the key had been pressed.
    std::function<void(int key)> emulateKey;
    // The LAN identification dialog shown (true) or closed (false).
    std::function<void(bool on)> identify;

    // Any thread. install() replaces every hook at once; install({}) removes them.
    static void install(const PanelHooks &hooks);
    static PanelHooks current();
};
