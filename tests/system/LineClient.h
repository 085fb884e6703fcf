#pragma once

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A raw-socket client on a plain blocking socket, as a test script is: lines sent as they are,
// answers read a line at a time. Usable from any thread (one thread per client).
class LineClient
{
public:
    static constexpr int LineTimeoutMs = 30000; // ends a hang only

    LineClient() = default;
    ~LineClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LineClient(const LineClient &) = delete;
    LineClient &operator=(const LineClient &) = delete;

    bool connectTo(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0
            || ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return false;
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }

    bool send(const QByteArray &bytes)
    {
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // One line sent, the next answer line (with its newline), or what went wrong.
    QByteArray query(const QByteArray &line)
    {
        if (!send(line + '\n'))
            return "send failed";
        for (;;) {
            const int end = m_pending.indexOf('\n');
            if (end >= 0) {
                const QByteArray answer = m_pending.left(end + 1);
                m_pending.remove(0, end + 1);
                return answer;
            }
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, LineTimeoutMs) <= 0)
                return "no answer";
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return "connection closed";
            m_pending.append(buffer, int(n));
        }
    }

private:
    int m_fd = -1;
    QByteArray m_pending;
};
