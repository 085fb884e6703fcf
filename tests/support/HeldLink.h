#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVector>
#include <QWaitCondition>

#include <cstring>
#include <functional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A stand-in link between the links and the simulated board: passes every message on and
// brings the board's answer back, but holds the next message when asked (or the next one a
// test picks, asked for in turn), until the test lets it go on to the board or drops the
// connection (a failed exchange). Listens at DevicePath under the board's root; one link
// connection at a time, accepted again after a drop.
class HeldLink
{
public:
    static constexpr const char *DevicePath = "/dev/spidev-held";
    enum Outcome { Pending, Pass, Drop };
    // Whether a message (its words) is the one to hold.
    using Pick = std::function<bool(const QVector<quint32> &words)>;

    ~HeldLink()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_stop = true;
            m_changed.wakeAll();
        }
        if (m_wake[1] >= 0) [[maybe_unused]]
            const ssize_t n = ::write(m_wake[1], "x", 1);
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : { m_listen, m_wake[0], m_wake[1] })
            if (fd >= 0)
                ::close(fd);
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }

    bool start(const QString &root)
    {
        m_board = root + QStringLiteral("/dev/spidev1.0");
        m_path = root + QLatin1String(DevicePath);
        m_listen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(m_path);
        if (m_listen < 0 || ::pipe(m_wake) != 0
            || ::bind(m_listen, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
            || ::listen(m_listen, 4) != 0)
            return false;
        m_thread = std::thread([this] {
            serve();
        });
        return true;
    }
    // The next message of whole words (that pick takes, when given) is held; holds asked for
    // while one is armed follow it in turn.
    void holdNext(Pick pick = {})
    {
        QMutexLocker lock(&m_mutex);
        m_armed.append(pick ? pick : [](const QVector<quint32> &) {
            return true;
        });
    }
    // The words of the message held since the last call, once one is held (empty when none
    // came within timeoutMs).
    QVector<quint32> waitHeld(int timeoutMs)
    {
        QMutexLocker lock(&m_mutex);
        QDeadlineTimer deadline(timeoutMs);
        while (!m_fresh && m_changed.wait(&m_mutex, deadline)) { }
        if (!m_fresh)
            return {};
        m_fresh = false;
        return m_held;
    }
    // Whether the held message is still held and its link still waits for the answer: a link
    // that gave up waiting has closed its end (a failed exchange drops the connection).
    bool holding()
    {
        QMutexLocker lock(&m_mutex);
        if (!m_holding || m_outcome != Pending)
            return false;
        pollfd fd { m_heldLink, POLLRDHUP, 0 };
        return ::poll(&fd, 1, 0) == 0;
    }
    void let(Outcome outcome)
    {
        QMutexLocker lock(&m_mutex);
        m_outcome = outcome;
        m_changed.wakeAll();
    }

private:
    static sockaddr_un addressOf(const QString &path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
        return address;
    }

    // One side's fd readable (or the stop pipe): false on stop.
    bool waitReadable(int fd)
    {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        while (::poll(fds, 2, -1) < 0) { }
        return !(fds[1].revents & POLLIN);
    }

    void serve()
    {
        QByteArray buffer(65536, '\0');
        while (waitReadable(m_listen)) {
            const int link = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            const int board = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            const sockaddr_un address = addressOf(m_board);
            if (link >= 0 && board >= 0
                && ::connect(board, reinterpret_cast<const sockaddr *>(&address), sizeof(address))
                    == 0)
                relay(link, board, buffer);
            for (int fd : { link, board })
                if (fd >= 0)
                    ::close(fd);
        }
    }

    // Until either side closes, the test drops the link, or stop.
    void relay(int link, int board, QByteArray &buffer)
    {
        for (;;) {
            if (!waitReadable(link))
                return;
            const ssize_t n = ::recv(link, buffer.data(), size_t(buffer.size()), 0);
            if (n <= 0)
                return;
            if (!holdIfArmed(link, buffer, int(n)))
                return;
            if (::send(board, buffer.constData(), size_t(n), MSG_NOSIGNAL) != n)
                return;
            const ssize_t answer = ::recv(board, buffer.data(), size_t(buffer.size()), 0);
            if (answer <= 0
                || ::send(link, buffer.constData(), size_t(answer), MSG_NOSIGNAL) != answer)
                return;
        }
    }

    // False when the test drops the message (or stops).
    bool holdIfArmed(int link, const QByteArray &buffer, int n)
    {
        QMutexLocker lock(&m_mutex);
        if (m_armed.isEmpty() || n % 4 != 0)
            return true;
        QVector<quint32> words(n / 4);
        std::memcpy(words.data(), buffer.constData(), size_t(n));
        if (!m_armed.first()(words))
            return true;
        m_armed.removeFirst();
        m_heldLink = link;
        m_held = words;
        m_fresh = true;
        m_holding = true;
        m_outcome = Pending;
        m_changed.wakeAll();
        while (m_outcome == Pending && !m_stop)
            m_changed.wait(&m_mutex);
        m_holding = false;
        return m_outcome == Pass && !m_stop;
    }

    QString m_board;
    QString m_path;
    int m_listen = -1;
    int m_wake[2] = { -1, -1 };
    std::thread m_thread;
    QMutex m_mutex; // guards the fields below
    QWaitCondition m_changed;
    QList<Pick> m_armed; // the holds asked for, in turn
    QVector<quint32> m_held;
    bool m_fresh = false; // m_held not yet returned by waitHeld()
    bool m_holding = false; // a message is held now
    Outcome m_outcome = Pending;
    int m_heldLink = -1; // the held message's link connection, open while it is held
    bool m_stop = false;
};
