// The local request service's decoding of one datagram: JSON parsing, the request table and
// every handler's member checks, against preferences in a private board root. Nothing is
// sent: the reply is built and dropped.
#include "instrument/PreferenceInfo.h"
#include "network/NetworkInfo.h"
#include "network/UdpService_IPC.h"
#include "platform/BoardPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Service
{
    Service()
    {
        platform::BoardPath::setRoot(root.path());
        QDir().mkpath(root.path() + QStringLiteral("/etc/instr"));
        preferences.initialize(PreferenceInfo::FactoryDefault);
        UdpService_IPC::Sources sources;
        sources.preferences = &preferences;
        sources.network = &network;
        sources.emulateKey = [](int) {};
        service = std::make_unique<UdpService_IPC>(sources, UdpService_IPC::Timing(), 0);
    }

    QTemporaryDir root;
    PreferenceInfo preferences;
    NetworkInfo network;
    std::unique_ptr<UdpService_IPC> service;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_udp_ipc";
    static char *argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    static Service fixture;
    fixture.service->reply(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    // The delayed LAN restarts of earlier runs.
    QCoreApplication::processEvents();
    return 0;
}
