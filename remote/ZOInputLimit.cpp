/*
 * Decides whether a transport's unterminated rest can still become a message; when it cannot, -363
 * is posted and that message's discard begins, while skipControls steps over the control bytes
 * that open the next text.
 */
#include "remote/ZOInputLimit.h"

#include "platform/ScpiError.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZOMessageSplitter.h"

namespace zo4882 {

int ZOInputLimit::refuse(INTF_TYPE_ENUM intf,
    ZO4882Parser *parser,
    const std::shared_ptr<ZOFlowControl> &flow,
    ZOOverrunDiscard &discard,
    const unsigned char *data,
    int held,
    int used,
    int capacity)
{
    const char *rest = reinterpret_cast<const char *>(data) + used;
    // This is checked before the fill rule, so a header promising too much is refused before
    // capacity bytes are held: "#45000" at the rest's start, with capacity 4096, ends at 5006.
    if (ZOMessageSplitter::blockBeyond(rest, held - used, capacity)) {
        ZO4882Parser::postError(parser, intf, ScpiError::InputBufferOverrun, flow);
        return discard.refuse(rest, held - used);
    }
    if (held - used < capacity)
        return -1;
    ZO4882Parser::postError(parser, intf, ScpiError::InputBufferOverrun, flow);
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
