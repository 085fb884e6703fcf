// libFuzzer target: the readers of an update medium. The first byte chooses what the rest is:
// 0 a check list, 1 gzip-compressed archives as found on the medium, 2 tar archives that are
// compressed here first, so that the fuzzer reaches the member headers. Archives come as the
// outer image, then, after the separator "@@inner@@", the inner one, which is judged against
// the members (and links) of the outer one as the update tool judges it.

#include "platform/ArchiveReader.h"
#include "tests/platform/TarBuilder.h"
#include "tools/updater/CheckList.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QString reason;
    if (data[0] % 3 == 0) {
        QString name;
        QByteArray digest;
        if (updater::CheckList::parse(bytes, &name, &digest, &reason) && digest.size() != 16)
            __builtin_trap();
        return 0;
    }
    const int separator = bytes.indexOf("@@inner@@");
    QByteArrayList images = { separator < 0 ? bytes : bytes.left(separator) };
    if (separator >= 0)
        images.append(bytes.mid(separator + 9));
    platform::ArchiveReader::Limits limits;
    limits.maxMembers = 4096;
    platform::UnpackTree tree(2 * limits.maxMembers + 1);
    for (QByteArray image : images) {
        if (data[0] % 3 == 2)
            image = TarBuilder::compress(image);
        platform::ArchiveReader reader(limits);
        const bool passed = reader.check(image, &tree);
        if (passed != reader.errorString().isEmpty())
            __builtin_trap();
        // A member that passed has a relative name without "..".
        for (const platform::ArchiveMember &member : reader.members()) {
            if (member.path.startsWith('/') || member.path.split('/').contains(".."))
                __builtin_trap();
        }
        if (!passed)
            break;
    }
    return 0;
}
