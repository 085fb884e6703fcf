/*
 * Serves the screen dump query by polling a capture source that the main window installs, with
 * every call on the source made under one shared mutex. The query polls for a valid PNG and asks
 * for a capture again while none is ready, until a device clear or WaitLimitMs ends the wait. A
 * PNG too large for the remaining answer room is encoded again smaller once before the query gives
 * up.
 */
#include "commands/IFMAIN_Hcop.h"

#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"
#include "remote/ZO4882Opc.h"
#include "remote/ZOCmdArg.h"
#include "remote/ZO_PARSER_RESULT.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

// Guards s_source: held for every call on it, so the main window's setSource(nullptr) waits
// for a call in progress. Lock order: this mutex before the capture's own (a leaf).
platform::OrderedMutex &sourceMutex()
{
    static platform::OrderedMutex mutex(platform::LockRank::OverLeaves, "screen dump source mutex");
    return mutex;
}
ScreenDumpSource *s_source = nullptr;

enum class Poll { NoPanel, NotReady, Ready };

Poll poll(QByteArray *png)
{
    platform::OrderedLocker lock(&sourceMutex());
    if (!s_source)
        return Poll::NoPanel;
    return s_source->copyCapture(png) ? Poll::Ready : Poll::NotReady;
}

bool request()
{
    platform::OrderedLocker lock(&sourceMutex());
    if (!s_source)
        return false;
    s_source->requestCapture();
    return true;
}

QByteArray compact(const QByteArray &png)
{
    platform::OrderedLocker lock(&sourceMutex());
    return s_source ? s_source->compactCapture(png) : QByteArray();
}

} // namespace

void IFMAIN_HcopSdumData::setSource(ScreenDumpSource *source)
{
    platform::OrderedLocker lock(&sourceMutex());
    s_source = source;
}

int IFMAIN_HcopSdumData::blockSize(int n)
{
    // Example: n = 5000 gives 2 + 4 + 5000 = 5006 bytes, and n = 123456 gives 2 + 6 + 123456; from
    // 1000000 bytes on, the digit count exceeds the fixed width and qMax takes it.
    return 2 + qMax(n < 10000 ? 4 : 6, QByteArray::number(n).size()) + n;
}

short IFMAIN_HcopSdumData::OnQuery(
    const zo4882::ZO_PARSER_RESULT *result, zo4882::ZOCmdArg **answer) const
{
    // Counted before the loop, so only interrupts that arrive during this wait end it.
    unsigned interrupts = zo4882::s_opc.interruptCount();
    QElapsedTimer waited;
    waited.start();
    qint64 requestedAt = -1;
    QByteArray png;
    for (;;) {
        const Poll state = poll(&png);
        if (state == Poll::NoPanel)
            return zo4882::notAvailable(result);
        if (state == Poll::Ready)
            break;
        const qint64 now = waited.elapsed();
        // The first pass always requests a capture; later passes request one only after
        // RequestAgainMs without a ready one.
        if (requestedAt < 0 || now - requestedAt >= RequestAgainMs) {
            if (!request())
                return zo4882::notAvailable(result);
            requestedAt = now;
        }
        // Woken by a device clear or the stop; another session's clear leaves it waiting.
        if (zo4882::s_opc.interruptedSince(&interrupts))
            return ScpiError::QueryInterrupted;
        if (now >= WaitLimitMs)
            return ScpiError::ExecutionError;
        QThread::msleep(1);
    }

    // Compaction is tried only when the original PNG does not fit; an empty result means the PNG
    // did not decode or the source has gone.
    if (blockSize(png.size()) > result->responseRoom) {
        png = compact(png);
        if (png.isEmpty() || blockSize(png.size()) > result->responseRoom)
            return ScpiError::TooMuchData;
    }
    *answer =
        new zo4882::ZOCmdArg(png.constData(), png.size(), zo4882::ZOCmdArg::KIND_BLOCK_ANSWER);
    return 0;
}
