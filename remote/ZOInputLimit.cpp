#include "remote/ZOInputLimit.h"

#include "platform/ScpiError.h"
#include "remote/QueueError.h"
#include "remote/ZOMessageSplitter.h"

namespace zo4882 {

int ZOInputLimit::refuse(INTF_TYPE_ENUM intf,
    ZOOverrunDiscard &discard,
    const unsigned char *data,
    int held,
    int used,
    int capacity)
{
    const char *rest = reinterpret_cast<const char *>(data) + used;
    if (ZOMessageSplitter::blockBeyond(rest, held - used, capacity)) {
        queueErrorFrom(intf, ScpiError::InputBufferOverrun, QString());
        return discard.refuse(rest, held - used);
    }
    if (held - used < capacity)
        return -1;
    queueErrorFrom(intf, ScpiError::InputBufferOverrun, QString());
    discard.begin(rest, held - used);
    return held - used;
}

int ZOInputLimit::skipControls(const unsigned char *data, int used, int len, int keep)
{
    while (used < len && data[used] < 0x20 && int(data[used]) != keep)
        ++used;
    return used;
}

} // namespace zo4882
