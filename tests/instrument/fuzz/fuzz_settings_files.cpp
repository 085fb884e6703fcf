// libFuzzer target: arbitrary bytes as the two stored settings files, the communication
// preferences and the instrument configuration, read member by member and written back as
// text. The first byte picks the file.

#include "instrument/InstrumentConfigInfo.h"
#include "instrument/PreferenceInfo.h"
#include "platform/BoardPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir root;
    static const bool ready = [] {
        platform::BoardPath::setRoot(root.path());
        return root.isValid() && QDir().mkpath(root.path() + QStringLiteral("/etc/instr"));
    }();
    static PreferenceInfo preferences;
    static InstrumentConfigInfo config;
    if (!ready)
        std::abort();
    if (size == 0)
        return 0;

    const bool preferenceFile = (data[0] & 1u) != 0;
    QFile file(platform::BoardPath::map(QLatin1String(
        preferenceFile ? PreferenceInfo::DefaultPath : InstrumentConfigInfo::DefaultPath)));
    const qint64 length = qint64(size) - 1;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data) + 1, length) != length)
        std::abort();
    file.close();

    if (preferenceFile) {
        preferences.load();
        (void)preferences.toJsonString(QString());
    } else {
        config.clear();
        config.load();
        if (config.saverDelay < InstrumentConfigInfo::SaverDelayMin
            || config.saverDelay > InstrumentConfigInfo::SaverDelayMax)
            __builtin_trap();
        (void)config.toJsonString();
    }
    return 0;
}
