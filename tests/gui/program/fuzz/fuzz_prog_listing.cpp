// libFuzzer target: a program archive from a stick, checked before anything is extracted. The
// first byte chooses what the rest is: odd a gzip-compressed archive, even a tar archive that is
// compressed here first, so that the fuzzer reaches the member headers.
#include "gui/program/ProgramArchive.h"
#include "tests/platform/TarBuilder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    QByteArray archive(reinterpret_cast<const char *>(data + 1), int(size - 1));
    if (data[0] % 2 == 0)
        archive = TarBuilder::compress(archive);
    QStringList members;
    if (progarchive::check(archive, &members)) {
        if (!members.contains(progarchive::ProgramFile) || members.size() > 2
            || members.removeDuplicates() != 0)
            __builtin_trap();
    }
    return 0;
}
