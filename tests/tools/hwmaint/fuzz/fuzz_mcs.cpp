// libFuzzer target: arbitrary bytes as an MCS-86 file for the maintenance tool's reader. Byte 0
// chooses the bit order; a file the reader takes must hold an end record and a data record,
// every byte inside the flash.

#include "tools/hwmaint/McsImage.h"

#include <cstdint>
#include <cstdlib>

using hwmaint::McsImage;
using hwmaint::McsReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    McsImage image(0x200000);
    const QByteArray file(reinterpret_cast<const char *>(data + 1), int(size - 1));
    McsReader::Line bad;
    if (!image.read(file, data[0] & 1, &bad)) {
        if (bad.error.isEmpty() || image.dataRecords() != 0)
            std::abort();
        return 0;
    }
    bool ended = false;
    int records = 0;
    image.forEach([&](const McsReader::Line &l) {
        ended = ended || l.kind == McsReader::Kind::EndOfFile;
        if (l.kind == McsReader::Kind::Error
            || (l.kind == McsReader::Kind::Data
                && (l.data.isEmpty() || l.data.size() > 255
                    || quint64(l.address) + quint64(l.data.size()) > 0x200000)))
            std::abort();
        records += l.kind == McsReader::Kind::Data ? 1 : 0;
        return true;
    });
    if (!ended || records == 0 || records != image.dataRecords())
        std::abort();
    return 0;
}
