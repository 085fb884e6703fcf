/*
 * Implements ArpSocket on a replaceable Link. The default PacketLink opens an ARP packet socket on
 * eth0, reads the interface index and hardware address, and binds with an all-ones destination, so
 * each send is a broadcast. Any failure while opening leaves the link with no hardware address,
 * and send, receive and descriptor then report failure. ArpSocket reads that address once, builds
 * 28-byte probes from it and matches received payloads against the probed address and that
 * hardware address. Address changes go through ioctls on a short-lived AF_INET socket.
 */
#include "network/ArpSocket.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *g_ifname = "eth0";
// An Ethernet/IPv4 ARP payload: an 8-byte header, then 6+4 bytes of sender and 6+4 bytes of target
// addresses, 8 + 20 = 28.
constexpr int PayloadSize = 28;
constexpr int MaxReadsPerCall = 64;

// The Linux backend: a datagram packet socket for ETH_P_ARP bound to eth0 (the kernel adds and
// strips the Ethernet header) and AF_INET socket ioctls for the address.
class PacketLink : public ArpSocket::Link
{
public:
    PacketLink()
    {
        m_socket = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
        if (m_socket < 0)
            return;
        struct ifreq ifr;
        std::memset(&ifr, 0, sizeof ifr);
        // The struct was zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name always
        // stays terminated.
        std::strncpy(ifr.ifr_name, g_ifname, IFNAMSIZ - 1);
        if (::ioctl(m_socket, SIOCGIFINDEX, &ifr) < 0)
            return;
        // Saved now, because the hardware-address ioctl reuses the same union of ifr and
        // overwrites it.
        const int index = ifr.ifr_ifindex;
        if (::ioctl(m_socket, SIOCGIFHWADDR, &ifr) < 0)
            return;
        m_mac = QByteArray(ifr.ifr_hwaddr.sa_data, 6);
        std::memset(&m_address, 0, sizeof m_address);
        m_address.sll_family = AF_PACKET;
        m_address.sll_protocol = htons(ETH_P_ARP);
        m_address.sll_ifindex = index;
        m_address.sll_halen = 6;
        // Broadcast destination for sendto; bind takes its protocol and index, so the socket gets
        // only ARP frames from this interface.
        std::memset(m_address.sll_addr, 0xff, 6);
        // A failed bind clears the address, which marks the whole link unusable.
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&m_address), sizeof m_address) < 0)
            m_mac.clear();
    }
    ~PacketLink() override
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    QByteArray hardwareAddress() const override { return m_mac; }

    bool send(const QByteArray &payload) override
    {
        if (m_socket < 0 || m_mac.isEmpty())
            return false;
        // A short send counts as a failure: true only when the whole payload went out.
        return ::sendto(m_socket,
                   payload.constData(),
                   payload.size(),
                   0,
                   reinterpret_cast<const sockaddr *>(&m_address),
                   sizeof m_address)
            == payload.size();
    }

    // -1 after any failed opening step, not only a failed socket, so a caller never waits on an
    // unbound socket.
    int descriptor() const override { return m_mac.isEmpty() ? -1 : m_socket; }

    bool receive(QByteArray *payload) override
    {
        if (m_socket < 0 || m_mac.isEmpty())
            return false;
        // A longer frame is cut to the buffer; isAnswer looks at the first 28 bytes only.
        char buffer[PayloadSize];
        // With MSG_TRUNC, n is the frame's real length, which can exceed the buffer, so the copy
        // is capped at 28. MSG_DONTWAIT makes recv fail when nothing waits, and receive then
        // returns false.
        const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0)
            return false;
        *payload = QByteArray(buffer, int(std::min<ssize_t>(n, PayloadSize)));
        return true;
    }

    int setAddress(const ArpSocket::Address &address, const ArpSocket::Address &netmask) override
    {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return -1;
        struct ifreq ifr;
        std::memset(&ifr, 0, sizeof ifr);
        std::strncpy(ifr.ifr_name, g_ifname, IFNAMSIZ - 1);
        int result = ::ioctl(s, SIOCGIFINDEX, &ifr);
        // Writes the value into ifr_addr as an AF_INET address; this overwrites the index that
        // SIOCGIFINDEX left in the same union, which serves here only as a check that eth0 exists.
        const auto put = [&](const ArpSocket::Address &value, unsigned long request) {
            auto *in = reinterpret_cast<sockaddr_in *>(&ifr.ifr_addr);
            std::memset(in, 0, sizeof *in);
            in->sin_family = AF_INET;
            std::memcpy(&in->sin_addr, value.data(), 4);
            return ::ioctl(s, request, &ifr);
        };
        if (result >= 0)
            result = put(address, SIOCSIFADDR);
        // An all-zero netmask leaves the netmask alone, so killIpv4Address clears only the
        // address. Each ioctl runs only after the previous one succeeded, and the socket is closed
        // on every path.
        if (result >= 0 && netmask != ArpSocket::Address { 0, 0, 0, 0 })
            result = put(netmask, SIOCSIFNETMASK);
        ::close(s);
        return result;
    }

private:
    int m_socket = -1;
    sockaddr_ll m_address {};
    QByteArray m_mac;
};

} // namespace

ArpSocket::ArpSocket()
    : ArpSocket(std::make_unique<PacketLink>())
{ }

ArpSocket::ArpSocket(std::unique_ptr<Link> link)
    : m_link(std::move(link))
    , m_mac(m_link->hardwareAddress())
{ }

ArpSocket::~ArpSocket() = default;

// Byte layout: 0-7 header, 8-13 mac, 14-17 sender IP, 18-23 target hardware address, 24-27 target
// IP.
QByteArray ArpSocket::probePayload(const QByteArray &mac, const unsigned char *address)
{
    // Ethernet, IPv4, address lengths 6 and 4, request
    QByteArray p = QByteArray::fromHex("0001080006040001");
    // With truncation on, a short mac is padded with zeros and a long one is cut, so the payload
    // is always 28 bytes.
    p += mac.leftJustified(6, '\0', true);
    p += QByteArray(4, '\0'); // sender IP 0.0.0.0: a probe claims nothing yet
    p += QByteArray(6, '\0'); // target hardware address unknown
    p += QByteArray(reinterpret_cast<const char *>(address), 4);
    return p;
}

bool ArpSocket::isAnswer(
    const QByteArray &payload, const unsigned char *address, const QByteArray &mac)
{
    if (payload.size() < PayloadSize || mac.size() != 6)
        return false;
    const char *b = payload.constData();
    // In the reply, offset 14 holds the sender IP and offset 18 the target hardware address, which
    // is our own mac when a host holding the address answers us.
    return std::memcmp(b + 14, address, 4) == 0 && std::memcmp(b + 18, mac.constData(), 6) == 0;
}

int ArpSocket::descriptor() const
{
    return m_link->descriptor();
}

bool ArpSocket::sendProbe(const unsigned char *address)
{
    return m_link->send(probePayload(m_mac, address));
}

bool ArpSocket::readAnswer(const unsigned char *address)
{
    // Bounded, so that a flood cannot hold the caller's thread: the rest waits for the next call.
    QByteArray payload;
    // The count is checked before receive(), so no payload is taken and dropped once the limit is
    // reached; payloads that are not answers are discarded.
    for (int i = 0; i < MaxReadsPerCall && m_link->receive(&payload); ++i) {
        if (isAnswer(payload, address, m_mac))
            return true;
    }
    return false;
}

int ArpSocket::killIpv4Address()
{
    // The all-zero netmask leaves eth0's netmask as it is (see setAddress).
    return m_link->setAddress({ 0, 0, 0, 0 }, { 0, 0, 0, 0 });
}

int ArpSocket::setLinkLocalAddress(const unsigned char *address)
{
    return m_link->setAddress(
        { address[0], address[1], address[2], address[3] }, { 255, 255, 0, 0 });
}

void ArpSocket::generateNewLinkLocalCandidate(unsigned char *out)
{
    out[0] = 169;
    out[1] = 254;
    // % 254 + 1 maps rand() into 1..254: 253 gives 254 and 254 gives 1, so 0 and 255 never appear.
    // The draws follow whatever rand() state the process has.
    out[2] = static_cast<unsigned char>(std::rand() % 254 + 1);
    out[3] = static_cast<unsigned char>(std::rand() % 254 + 1);
}
