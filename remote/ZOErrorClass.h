#pragma once

namespace zo4882 {

// The class an SCPI error number belongs to, as the error queue reports it.
class ZOErrorClass
{
public:
    // Standard event status bit of an error's class: 0x20 command, 0x10 execution, 0x08 device
    // (and every positive instrument code), 0x04 query, ...; 0 for -99..0 and -900 and below.
    static unsigned char classBit(short code);
};

} // namespace zo4882
