// libFuzzer target: arbitrary bytes as a stored setup (a slot of the internal store or a file
// on a stick) recalled into the engine, member by member, as *RCL and the file page do.

#include "engine/AbcMemory.h"
#include "engine/ELoad.h"
#include "engine/PanelMemory.h"
#include "remote/ZOSystErrCue.h"
#include "tests/commands/fuzz/FuzzInstrument.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace {
QString s_slot; // the stored setup's file
} // namespace

// The instrument is built before the first input, outside that input's time limit.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString folder =
        fuzzinstrument::start("fuzz_setup_file") + QLatin1String(vek::PanelMemory::PanelsDir);
    if (QDir().mkpath(folder))
        s_slot = folder + QStringLiteral("07.info");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile file(s_slot);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    file.close();

    const vek::SCPIERR_T e =
        vek::PanelMemory(0).rcl(QStringLiteral("07.info"), vek::ELoad::s_pSelf->presets());
    // Refused (unreadable, not an object, a program running) or applied; nothing else.
    if (e != 0 && e != -253 && e != -314 && e != 104)
        __builtin_trap();
    while (!zo4882::s_systErrCue.isEmpty())
        zo4882::s_systErrCue.decue();
    return 0;
}
