#pragma once

#include <QMutex>

namespace zostd {

class ZOValueManager;

// Holds the value registry's mutex for a thread that others wait for by blocking queued calls
// (the GUI thread). A remote setting keeps the mutex while its engine call waits for that thread
// (a load switch runs in the basic settings' thread), so blocking on the mutex there would
// deadlock: while the mutex is busy, the thread's queued calls are delivered between tries.
// In any other thread it is a plain lock. A null registry locks nothing.
class ZORegistryLock
{
public:
    explicit ZORegistryLock(ZOValueManager *registry);
    ~ZORegistryLock();
    ZORegistryLock(const ZORegistryLock &) = delete;
    ZORegistryLock &operator=(const ZORegistryLock &) = delete;

private:
    QMutex *m_mutex = nullptr;
};

} // namespace zostd
