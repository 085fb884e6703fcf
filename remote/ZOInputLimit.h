#pragma once

#include "remote/INTF_TYPE_ENUM.h"
#include "remote/ZOOverrunDiscard.h"

#include <memory>

namespace zo4882 {

class ZO4882Parser;
class ZOFlowControl;

// The input limit of the SCPI transports that cut program messages out of a byte stream
// (telnet, RS-232): at most Capacity bytes of unterminated input are held. Input that fills
// them without a complete message can never complete; it is dropped with -363.
class ZOInputLimit
{
public:
    static constexpr int Capacity = 4096;

    // After a pass that used `used` of the `held` bytes at data: when the rest fills capacity
    // bytes, or its message holds a block header promising more than capacity can hold, -363
    // ("Input buffer overrun") is posted for intf to parser, behind the messages of the pass
    // and counted in the session's flow (ZO4882Parser::postError), and the message's discard
    // begins; returns the bytes dropped now (from used on: all, or through the terminator of a
    // message refused at its header), -1 when nothing is refused.
    static int refuse(INTF_TYPE_ENUM intf,
        ZO4882Parser *parser,
        const std::shared_ptr<ZOFlowControl> &flow,
        ZOOverrunDiscard &discard,
        const unsigned char *data,
        int held,
        int used,
        int capacity = Capacity);
    // Where the text after the used bytes starts: the line ends and other control bytes
    // (below 0x20) that begin it are used up as well, up to a byte equal to keep (-1: none).
    static int skipControls(const unsigned char *data, int used, int len, int keep = -1);
};

} // namespace zo4882
