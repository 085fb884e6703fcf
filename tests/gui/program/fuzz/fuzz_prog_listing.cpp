// libFuzzer target: the verbose listing of a program archive, as read before anything is
// extracted from a stick's archive.
#include "gui/program/ProgramArchive.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList members;
    const QByteArray listing(reinterpret_cast<const char *>(data), int(size));
    if (progarchive::checkListing(listing, &members)) {
        if (members.isEmpty() || members.first().isEmpty() || members.size() > 2)
            __builtin_trap();
    }
    return 0;
}
