#include "platform/UsbGadgetStandIn.h"

#include "platform/BoardPath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

// Accepts the device's two connections and collects what it sends until it is stopped.
class UsbGadgetStandIn::Collector : public QThread
{
public:
    explicit Collector(UsbGadgetStandIn *owner)
        : m_owner(owner)
        , m_wake(::eventfd(0, EFD_CLOEXEC))
    {
        m_clock.start();
    }
    ~Collector() override
    {
        // Writing the eventfd makes fds[0] readable, so run returns. wait() joins the thread
        // before m_wake is closed, so the thread never polls a closed descriptor.
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        wait();
        ::close(m_wake);
    }

protected:
    void run() override
    {
        QByteArray buffer(64 * 1024, 0);
        for (;;) {
            // The slots are read again each round under the mutex because accept and receive
            // replace or clear them. poll ignores an entry whose descriptor is -1.
            int control = -1;
            int bulk = -1;
            {
                QMutexLocker lock(&m_owner->m_mutex);
                control = m_owner->m_control;
                bulk = m_owner->m_bulk;
            }
            pollfd fds[4] = { { m_wake, POLLIN, 0 },
                { m_owner->m_listen, POLLIN, 0 },
                { control, POLLIN, 0 },
                { bulk, POLLIN, 0 } };
            if (::poll(fds, 4, -1) < 0 && errno != EINTR)
                return;
            // A stop request ends the thread even when other descriptors are ready at the same
            // time.
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN)
                accept();
            if (control >= 0 && fds[2].revents)
                receive(control, &buffer, false);
            if (bulk >= 0 && fds[3].revents)
                receive(bulk, &buffer, true);
        }
    }

private:
    void accept()
    {
        const int fd = ::accept4(m_owner->m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The first byte names the channel: 'C' for control, 'B' for bulk. A connection that sends
        // nothing within 2 s, or sends another byte, is closed. This wait holds up the collector
        // thread for its duration.
        char hello = 0;
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 2000) != 1 || ::recv(fd, &hello, 1, 0) != 1
            || (hello != 'C' && hello != 'B')) {
            ::close(fd);
            return;
        }
        QMutexLocker lock(&m_owner->m_mutex);
        // A new connection of a kind already held replaces the old one, which is closed here.
        int &slot = hello == 'C' ? m_owner->m_control : m_owner->m_bulk;
        if (slot >= 0)
            ::close(slot);
        slot = fd;
        m_owner->m_arrived.wakeAll();
    }

    void receive(int fd, QByteArray *buffer, bool bulk)
    {
        // MSG_DONTWAIT keeps a readiness that has already gone from blocking the thread.
        const ssize_t n = ::recv(fd, buffer->data(), size_t(buffer->size()), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        QMutexLocker lock(&m_owner->m_mutex);
        if (n <= 0) {
            // The device closed the channel: forget it, so poll does not spin on it.
            int &slot = bulk ? m_owner->m_bulk : m_owner->m_control;
            // When accept, earlier in the same round, already replaced this slot, fd was closed
            // there. The recv on it then fails, and the check keeps it from being closed again.
            if (slot == fd) {
                ::close(fd);
                slot = -1;
            }
            m_owner->m_arrived.wakeAll();
            return;
        }
        Record record;
        record.ms = m_clock.elapsed();
        if (bulk) {
            // Bulk datagrams carry no kind byte, so the whole datagram becomes one 'I' record.
            record.kind = 'I';
            record.data = buffer->left(int(n));
        } else {
            // For example, a control datagram 'T' 0x40 becomes kind 'T' with one data byte, 0x40.
            record.kind = buffer->at(0);
            record.data = buffer->mid(1, int(n) - 1);
        }
        m_owner->m_records << record;
        m_owner->m_arrived.wakeAll();
    }

    UsbGadgetStandIn *const m_owner;
    const int m_wake;
    QElapsedTimer m_clock;
};

UsbGadgetStandIn::UsbGadgetStandIn(const QString &boardPath)
    : m_path(BoardPath::map(boardPath))
{
    QDir().mkpath(QFileInfo(m_path).path());
    ::unlink(m_path.toLocal8Bit().constData());
    const QByteArray native = m_path.toLocal8Bit();
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The path must fit in sun_path together with its terminating NUL (addr is zeroed). Otherwise
    // nothing listens and isListening() is false.
    if (size_t(native.size()) >= sizeof(addr.sun_path))
        return;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    m_listen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return;
    if (::bind(m_listen, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(m_listen, 4) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return;
    }
    // The collector exists only once the socket listens, so m_collector stays empty on every
    // failure above.
    m_collector = std::make_unique<Collector>(this);
    m_collector->start();
}

UsbGadgetStandIn::~UsbGadgetStandIn()
{
    // Resetting first stops and joins the thread, so the descriptors below are not closed while it
    // still uses them.
    m_collector.reset();
    for (const int fd : { m_control, m_bulk, m_listen }) {
        if (fd >= 0)
            ::close(fd);
    }
    ::unlink(m_path.toLocal8Bit().constData());
}

bool UsbGadgetStandIn::isListening() const
{
    return m_listen >= 0;
}

bool UsbGadgetStandIn::waitConnected(int timeoutMs)
{
    // The deadline is fixed once, so wake-ups for unrelated records do not stretch the total wait.
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    while (m_control < 0 || m_bulk < 0) {
        if (!m_arrived.wait(&m_mutex, deadline))
            return false;
    }
    return true;
}

bool UsbGadgetStandIn::sendSetup(unsigned char bmRequestType,
    unsigned char bRequest,
    unsigned short wValue,
    unsigned short wIndex,
    unsigned short wLength)
{
    // Words go low byte first. For example, wValue 0x0302 becomes 0x02, 0x03.
    const char record[9] = { 'S',
        char(bmRequestType),
        char(bRequest),
        char(wValue & 0xff),
        char(wValue >> 8),
        char(wIndex & 0xff),
        char(wIndex >> 8),
        char(wLength & 0xff),
        char(wLength >> 8) };
    return sendControl(QByteArray(record, 9));
}

bool UsbGadgetStandIn::sendSetupError(int error)
{
    return sendControl(QByteArray(1, 'E') + char(error));
}

bool UsbGadgetStandIn::sendBulkOut(const QByteArray &transfer, bool wake)
{
    // Sent on a duplicate, without the mutex: a device that holds the host back keeps this
    // send waiting, while what the device sends is still collected.
    const int bulk = bulkDescriptor();
    if (bulk < 0)
        return false;
    // A short count counts as a failure. MSG_NOSIGNAL makes a closed peer return an error instead
    // of raising SIGPIPE.
    const bool sent = ::send(bulk, transfer.constData(), size_t(transfer.size()), MSG_NOSIGNAL)
        == transfer.size();
    ::close(bulk);
    return sent && (!wake || sendSetupError(EPERM));
}

bool UsbGadgetStandIn::streamBulkOut(const QByteArray &transfer)
{
    if (!sendBulkOut(transfer, false))
        return false;
    int unread = 0;
    {
        QMutexLocker lock(&m_mutex);
        // A positive unread count means earlier control records are still waiting for the device,
        // so no new wake-up is sent. A missing control channel or a failing ioctl gives false.
        if (m_control < 0 || ::ioctl(m_control, SIOCOUTQ, &unread) != 0)
            return false;
    }
    return unread > 0 || sendSetupError(EPERM);
}

int UsbGadgetStandIn::bulkDescriptor() const
{
    QMutexLocker lock(&m_mutex);
    // fcntl returns -1 on failure too, so the caller checks one value for both cases.
    return m_bulk >= 0 ? ::fcntl(m_bulk, F_DUPFD_CLOEXEC, 0) : -1;
}

bool UsbGadgetStandIn::sendControl(const QByteArray &record)
{
    QMutexLocker lock(&m_mutex);
    return m_control >= 0
        && ::send(m_control, record.constData(), size_t(record.size()), MSG_NOSIGNAL)
        == record.size();
}

UsbGadgetStandIn::Record UsbGadgetStandIn::take(char kind, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    for (;;) {
        // The scan runs oldest first and takes only the first match, leaving the others. With
        // records T, A queued, take('A') removes the A and keeps the T.
        for (int i = 0; i < m_records.size(); ++i) {
            if (m_records.at(i).kind == kind)
                return m_records.takeAt(i);
        }
        if (!m_arrived.wait(&m_mutex, deadline))
            return {};
    }
}

QList<UsbGadgetStandIn::Record> UsbGadgetStandIn::records(char kind) const
{
    QMutexLocker lock(&m_mutex);
    QList<Record> found;
    for (const Record &record : m_records) {
        if (record.kind == kind)
            found << record;
    }
    return found;
}

} // namespace platform
