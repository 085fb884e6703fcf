/*
 * A thread that reads a rotary encoder's input-event device, decodes the raw events and emits each
 * position change through value(). It reopens the device after a pause whenever the open fails or
 * a read ends. stop() sets a flag under the mutex and writes the eventfd so a blocked poll wakes
 * at once. Each poll also has a time bound, so the flag is seen even without an eventfd. On exit
 * run() clears the flag, so the thread can be started again.
 */
#include "gui/shell/RotaryEncoder.h"

#include "gui/shell/InputEventDecoder.h"
#include "platform/BoardPath.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Qt {

// If eventfd fails, m_wakeFd is negative, and every wait then ends only on its time bound.
RotaryEncoder::RotaryEncoder(const QString &devicePath, int retryPauseMs, int pollBoundMs)
    : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_devicePath(devicePath)
    , m_retryPauseMs(retryPauseMs)
    , m_pollBoundMs(pollBoundMs)
{ }

RotaryEncoder::~RotaryEncoder()
{
    // run() must have ended before the eventfd it polls is closed.
    stop();
    wait();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void RotaryEncoder::stop()
{
    {
        platform::OrderedLocker lock(&m_mutex);
        m_stopRequested = true;
    }
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof(one));
    }
}

bool RotaryEncoder::stopRequested()
{
    platform::OrderedLocker lock(&m_mutex);
    return m_stopRequested;
}

int RotaryEncoder::openDevice(quint16 *position) const
{
    const QByteArray path = QFile::encodeName(platform::BoardPath::map(m_devicePath));
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // A device without the axis, or a FIFO standing in for one, starts from 0.
    struct input_absinfo info = {};
    *position = ::ioctl(fd, EVIOCGABS(ABS_X), &info) == 0 ? quint16(info.value) : 0;
    return fd;
}

void RotaryEncoder::pause(int ms)
{
    struct pollfd wake = { m_wakeFd, POLLIN, 0 };
    // With no eventfd, poll watches zero descriptors and just sleeps for ms.
    if (::poll(&wake, m_wakeFd >= 0 ? 1 : 0, ms) > 0)
        drainWakeUp();
}

void RotaryEncoder::drainWakeUp()
{
    quint64 count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof(count));
}

void RotaryEncoder::run()
{
    InputEventDecoder decoder;
    int fd = -1;
    while (!stopRequested()) {
        if (fd < 0) {
            quint16 position = 0;
            fd = openDevice(&position);
            if (fd < 0) {
                pause(m_retryPauseMs);
                continue;
            }
            decoder.reset(position);
        }
        struct pollfd fds[2] = { { fd, POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
        // The bound caps how long a stop request can go unseen when no eventfd exists.
        const int ready = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, m_pollBoundMs);
        if (ready <= 0)
            continue;
        if (fds[1].revents & POLLIN)
            drainWakeUp();
        // Errors and hang-ups also go on to the read, which then reports the failure and closes
        // the device.
        if (!(fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)))
            continue;
        char buffer[64 * sizeof(struct input_event)];
        // At most 64 events are read per call, and the decoder is given the bytes actually read.
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            for (short change : decoder.decode(buffer, int(n)))
                Q_EMIT value(change);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The device went away: open it again after a pause.
            ::close(fd);
            fd = -1;
            pause(m_retryPauseMs);
        }
    }
    if (fd >= 0)
        ::close(fd);
    platform::OrderedLocker lock(&m_mutex);
    // Cleared so that a later start() runs the loop instead of returning at once.
    m_stopRequested = false;
}

} // namespace Qt
