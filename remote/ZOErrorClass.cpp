#include "remote/ZOErrorClass.h"

namespace zo4882 {

unsigned char ZOErrorClass::classBit(short code)
{
    if (code > 0)
        return 0x08;
    if (code <= -900 || code > -100)
        return 0;
    // -100..-199 command, -200.. execution, -300.. device, -400.. query, -500.. power on,
    // -600.. user request, -700.. request control, -800.. operation complete.
    static const unsigned char bits[] = { 0x20, 0x10, 0x08, 0x04, 0x80, 0x40, 0x02, 0x01 };
    return bits[(-code) / 100 - 1];
}

} // namespace zo4882
