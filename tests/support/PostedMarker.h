#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTest>

#include <atomic>
#include <memory>

// Waits (bounded) until everything posted to context's thread before this call has run: a
// marker posted now runs after them, in order. False when the marker did not run in time.
inline bool passPostedEvents(QObject *context, int timeoutMs = 10000)
{
    // Shared: the marker may still run after a timed-out wait has returned.
    const auto ran = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        context,
        [ran] {
            *ran = true;
        },
        Qt::QueuedConnection);
    return QTest::qWaitFor(
        [&ran] {
            return ran->load();
        },
        timeoutMs);
}
