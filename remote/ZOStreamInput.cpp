#include "remote/ZOStreamInput.h"

#include "remote/ZOMessageSplitter.h"

#include <QtGlobal>

#include <algorithm>
#include <climits>

namespace zo4882 {

ZOStreamInput::ZOStreamInput(int limit)
    : m_limit(std::max(limit, 1))
{ }

ZOStreamInput::Taken ZOStreamInput::take(char *data,
    int len,
    bool endIsMessage,
    int maxMessages,
    const Poster &post,
    const Refused &refused)
{
    Taken taken;
    if (!data)
        len = 0;
    // Again after a message refused through its terminator: what follows it is taken too.
    for (;;) {
        const int before = taken.used;
        takeOnce(data, len, endIsMessage, maxMessages, post, refused, taken);
        if (taken.used == before || taken.used >= len)
            return taken;
    }
}

ZOStreamInput::Taken ZOStreamInput::takePiece(char *data,
    int len,
    bool endIsMessage,
    const Poster &post,
    const Refused &refused,
    bool stopAtOverflow)
{
    Taken taken;
    if (!data)
        len = 0;
    const int input = std::max(m_limit - 1, 1);
    Q_ASSERT(len <= 2 * input);
    // The input's view, a window of its bytes at a time: what it would hold at once. A full
    // window gives way (its messages are cut, or it is an overrun) while bytes follow it.
    for (;;) {
        char *window = data + taken.used;
        const int size = std::min(len - taken.used, input);
        const bool last = taken.used + size == len;
        const Taken step = take(window, size, endIsMessage && last, INT_MAX, post, refused);
        taken.used += step.used;
        taken.posted += step.posted;
        taken.overruns += step.overruns;
        if (step.used == 0 && size == input && !last) {
            ++taken.overruns;
            taken.overflowed = true;
            if (refused)
                refused(true);
            m_discard.begin(window, size);
            taken.used += size;
            if (stopAtOverflow)
                return taken;
        } else if (step.used == 0 || taken.used == len) {
            return taken;
        }
    }
}

void ZOStreamInput::takeOnce(char *data,
    int len,
    bool endIsMessage,
    int maxMessages,
    const Poster &post,
    const Refused &refused,
    Taken &taken)
{
    if (m_discard.active()) {
        taken.used += m_discard.skip(data + taken.used, len - taken.used, endIsMessage);
        if (m_discard.active())
            return;
    }
    // Cut without the end indication first: it must not make a message whose block header
    // promises more than the limit complete, nor take the messages after it into its own.
    const int most = maxMessages - taken.posted;
    if (most > 0 && taken.used < len && post) {
        int posted = 0;
        taken.used += post(data + taken.used, len - taken.used, false, most, &posted);
        taken.posted += posted;
    }
    // Control bytes between messages (a lone carriage return, blank lines) are used up too.
    while (taken.used < len && static_cast<unsigned char>(data[taken.used]) < 0x20)
        ++taken.used;
    // Not when the posting stopped at its bound: complete messages may still wait.
    if (taken.posted >= maxMessages)
        return;
    char *rest = data + taken.used;
    const int held = len - taken.used;
    if (ZOMessageSplitter::blockBeyond(rest, held, m_limit)) {
        ++taken.overruns;
        if (refused)
            refused(false);
        taken.used += m_discard.refuse(rest, held);
    } else if (held >= m_limit) {
        ++taken.overruns;
        taken.overflowed = true;
        if (refused)
            refused(true);
        m_discard.begin(rest, held);
        taken.used = len;
    } else if (endIsMessage && held > 0 && post) {
        int posted = 0;
        taken.used += post(rest, held, true, maxMessages - taken.posted, &posted);
        taken.posted += posted;
    }
    // The end indication ends a message refused here.
    if (endIsMessage && taken.used == len)
        m_discard.reset();
}

} // namespace zo4882
