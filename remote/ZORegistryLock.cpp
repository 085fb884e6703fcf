#include "remote/ZORegistryLock.h"

#include "remote/ZOValueManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace zostd {

namespace {
constexpr int TryMs = 5; // between deliveries of the queued calls
}

ZORegistryLock::ZORegistryLock(ZOValueManager *registry)
    : m_mutex(registry ? registry->getMutex() : nullptr)
{
    if (!m_mutex)
        return;
    // Holders wait only for the GUI thread; elsewhere (the parser's thread) a delivered call
    // could start the next message inside this one, so there it is a plain lock.
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        m_mutex->lock();
        return;
    }
    while (!m_mutex->tryLock(TryMs))
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

ZORegistryLock::~ZORegistryLock()
{
    if (m_mutex)
        m_mutex->unlock();
}

} // namespace zostd
