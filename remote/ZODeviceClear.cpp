#include "remote/ZODeviceClear.h"

#include "platform/OrderedMutex.h"
#include "remote/ZO4882ParserAsync.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSemaphore>
#include <QTimer>

#include <atomic>
#include <utility>

namespace zo4882 {

struct ZODeviceClear::Progress
{
    // Guards left and then; a leaf.
    platform::OrderedMutex mutex { platform::LockRank::Leaf, "device clear progress mutex" };
    int left = 2; // the instrument's share, and the end of the message the clear stopped
    std::function<void()> then; // completeThen()'s report, run where the last part is done
    QSemaphore stoppedEnded; // released once the stopped message has ended (or none was)
    const QThread *parserThread = nullptr;

    void partDone()
    {
        std::function<void()> report;
        {
            platform::OrderedLocker lock(&mutex);
            if (--left == 0)
                report = std::move(then);
        }
        if (report)
            report();
    }
};

ZODeviceClear ZODeviceClear::begin(INTF_TYPE_ENUM intf, unsigned tag, void *device)
{
    ZODeviceClear clear;
    if (!ZO4882ParserAsync::s_pSelf.load())
        return clear;
    clear.m_intf = intf;
    clear.m_tag = tag;
    clear.m_device = device;
    clear.m_progress = std::make_shared<Progress>();
    const std::shared_ptr<Progress> progress = clear.m_progress;
    const auto stoppedEnded = [progress] {
        progress->stoppedEnded.release();
        progress->partDone();
    };
    if (!ZO4882ParserAsync::clearSessionMessages(
            intf, device, tag, stoppedEnded, &progress->parserThread))
        stoppedEnded(); // nothing of the session was running
    return clear;
}

bool ZODeviceClear::complete(int timeoutMs)
{
    if (!m_progress)
        return true;
    const std::shared_ptr<Progress> progress = std::exchange(m_progress, nullptr);
    const QDeadlineTimer deadline(timeoutMs);
    const bool handled = ZO4882ParserAsync::postControlAndWait(
        CTL488_DEVICE_CLEAR, m_tag, m_intf, m_device, timeoutMs);
    platform::OtherThreadWait forTheParser(
        progress->parserThread, "end of the message a device clear stopped");
    return progress->stoppedEnded.tryAcquire(1, int(deadline.remainingTime())) && handled;
}

void ZODeviceClear::completeThen(
    QObject *context, std::function<void(bool done)> done, int timeoutMs)
{
    // The first of the report and the time limit answers; the other finds it fired.
    const auto fired = std::make_shared<std::atomic<bool>>(false);
    const auto report = [context, done = std::move(done), fired](bool ok) {
        if (fired->exchange(true))
            return;
        QMetaObject::invokeMethod(
            context,
            [done, ok] {
                done(ok);
            },
            Qt::QueuedConnection);
    };
    if (!m_progress) {
        report(true);
        return;
    }
    const std::shared_ptr<Progress> progress = std::exchange(m_progress, nullptr);
    {
        // Before the instrument's share is posted: the last part is never done before.
        platform::OrderedLocker lock(&progress->mutex);
        progress->then = [report] {
            report(true);
        };
    }
    const bool posted =
        ZO4882ParserAsync::postControl(CTL488_DEVICE_CLEAR, m_tag, m_intf, m_device, [progress] {
            progress->partDone();
        });
    if (!posted)
        progress->partDone();
    QTimer::singleShot(timeoutMs, context, [report] {
        report(false);
    });
}

} // namespace zo4882
