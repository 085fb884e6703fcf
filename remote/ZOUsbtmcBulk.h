#pragma once

#include <QThread>

#include <atomic>

namespace zo4882 {

class ZOUsbtmcService;

// The Bulk-OUT reader: once woken (enableReading), has the service read and decode the gadget's
// transfers until it has nothing more (ep1_BulkOut, in this thread) or the service's flow
// control stops it (whose wake-up wakes it again); polls the flag every 1 ms. Ends when
// interrupted.
class ZOUsbtmcBulk : public QThread
{
public:
    explicit ZOUsbtmcBulk(ZOUsbtmcService *service);

    // Any thread: data are waiting.
    void enableReading() { m_readingEnabled.store(true); }

protected:
    void run() override;

private:
    ZOUsbtmcService *const m_service;
    std::atomic<bool> m_readingEnabled { false };
};

} // namespace zo4882
