// The instrument as the program builds it (engine, preferences, value objects and parser) for
// the libFuzzer targets, over a board root of its own seeded from the template but with no
// simulated board behind the SPI paths. Made once per fuzzing process.
#pragma once

#include "bringup/HeadlessInstrument.h"
#include "platform/BoardPath.h"
#include "remote/ZO4882Opc.h"
#include "sim/BoardRoot.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace fuzzinstrument {

// Without a board no acquisition ever ends: the waits for one (*OPC?, *WAI, FETCh?, READ?,
// MEASure?) are ended every few milliseconds, as a device clear ends them. Made after the
// tracker, so it stops before the tracker goes at exit.
class WaitInterrupter
{
public:
    WaitInterrupter()
        : m_thread([this] {
            while (!m_stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                zo4882::s_opc.interruptWaits();
            }
        })
    { }
    ~WaitInterrupter()
    {
        m_stop.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Builds everything on the first call, which each target makes from LLVMFuzzerInitialize so
// that no input is timed for it; returns the board root's file-system path.
inline QString start(const char *programName)
{
    static int argc = 1;
    static char *argv[] = { const_cast<char *>(programName), nullptr };
    static QCoreApplication app(argc, argv);
    // Whatever a handler stores goes to a board root of its own.
    static QTemporaryDir root;
    static const bool prepared = [programName] {
        QString error;
        if (!sim::BoardRoot::prepare(
                root.path(), QStringLiteral(VEK_SOURCE_DIR "/sim/boardroot"), &error)) {
            std::fprintf(stderr, "%s: %s\n", programName, qPrintable(error));
            std::abort();
        }
        platform::BoardPath::setRoot(root.path());
        return true;
    }();
    (void)prepared;
    // Its listeners take free ports and carry no traffic.
    static HeadlessInstrument instrument([] {
        HeadlessOptions options;
        options.rawPort = options.telnetPort = options.hislipPort = 0;
        return options;
    }());
    static WaitInterrupter interrupter;
    return root.path();
}

} // namespace fuzzinstrument
