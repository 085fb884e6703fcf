#include "remote/ZOUsbtmcBulk.h"

#include "remote/ZOUsbtmcService.h"
#include "remote/ZOUsbtmcTransfer.h"

#include <memory>

namespace zo4882 {

ZOUsbtmcBulk::ZOUsbtmcBulk(ZOUsbtmcService *service)
    : m_service(service)
{ }

void ZOUsbtmcBulk::run()
{
    const std::unique_ptr<char[]> buffer(new char[ZOUsbtmcTransfer::ReadSize]);
    while (!isInterruptionRequested()) {
        // The flag is cleared before reading, so a wake-up that comes during the burst is kept.
        // A burst the flow control stops is resumed by its wake-up, when the parser has
        // drained the service's messages to half the bound.
        if (m_readingEnabled.exchange(false)) {
            while (m_service->mayReadBulkOut()
                && m_service->ep1_BulkOut(buffer.get(), ZOUsbtmcTransfer::ReadSize) > 0) { }
        }
        msleep(1);
    }
}

} // namespace zo4882
