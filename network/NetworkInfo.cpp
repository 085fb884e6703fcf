/*
 * Holds the single shared record of the LAN interface behind the INetworkInfo getters, and
 * registers the object as that interface's implementation while it lives. Every access locks
 * m_mutex: fields() copies the whole record, modify() changes it in place, and read() copies one
 * member, so each getter works from one consistent state. Addresses are not stored as text; on
 * each call the getters select among the record's address entries with firstIpv4, firstLinkLocal6
 * and firstGlobal6. getLanIndicator folds the two LAN statuses into one value through
 * lanIndicator.
 */
#include "network/NetworkInfo.h"

#include "remote/IPreferenceInfo.h"

#include <QHostAddress>

NetworkInfo *NetworkInfo::s_pSelf = nullptr;

namespace {

// The first two bytes of an IPv6 address: 0xFE80 link-local, 0x0000 loopback, unspecified
// and the IPv4-mapped and -compatible forms.
quint16 leadingWord6(const QHostAddress &address)
{
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    return quint16(bytes[0] << 8 | bytes[1]);
}

} // namespace

NetworkInfo::NetworkInfo()
{
    // The most recently constructed instance takes over both the static pointer and the interface
    // registration.
    s_pSelf = this;
    zostd::setInterface_INetworkInfo(this);
}

NetworkInfo::~NetworkInfo()
{
    // Both are cleared only if this object still holds them, so destroying an older instance
    // leaves a newer one registered.
    if (s_pSelf == this) {
        s_pSelf = nullptr;
        zostd::setInterface_INetworkInfo(nullptr);
    }
}

NetworkInfo::Fields NetworkInfo::fields() const
{
    platform::OrderedLocker lock(&m_mutex);
    return m_fields;
}

void NetworkInfo::modify(const std::function<void(Fields &)> &change)
{
    platform::OrderedLocker lock(&m_mutex);
    // change runs while the lock is held. The lock is a leaf, so change must not call back into
    // this object or take another ordered lock.
    change(m_fields);
}

template <class T> T NetworkInfo::read(T Fields::*member) const
{
    platform::OrderedLocker lock(&m_mutex);
    // member points to a Fields member, so this one template serves every plain getter; the value
    // is copied out before the lock is released.
    return m_fields.*member;
}

// The returned pointer points into entries and is valid only while that list lives unchanged; the
// getters use it under the lock and copy a string or number out before unlocking.
const QNetworkAddressEntry *NetworkInfo::firstIpv4(const QList<QNetworkAddressEntry> &entries)
{
    for (const QNetworkAddressEntry &entry : entries) {
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            return &entry;
    }
    return nullptr;
}

const QNetworkAddressEntry *NetworkInfo::firstLinkLocal6(const QList<QNetworkAddressEntry> &entries)
{
    for (const QNetworkAddressEntry &entry : entries) {
        // An entry counts as link-local only if its leading word is exactly 0xFE80; for example,
        // fe80::1 counts but fe90::1 does not.
        if (entry.ip().protocol() == QAbstractSocket::IPv6Protocol
            && leadingWord6(entry.ip()) == 0xFE80)
            return &entry;
    }
    return nullptr;
}

const QNetworkAddressEntry *NetworkInfo::firstGlobal6(const QList<QNetworkAddressEntry> &entries)
{
    for (const QNetworkAddressEntry &entry : entries) {
        if (entry.ip().protocol() != QAbstractSocket::IPv6Protocol)
            continue;
        const quint16 word = leadingWord6(entry.ip());
        // Global here means any IPv6 entry whose leading word is neither 0xFE80 nor 0x0000. This
        // skips link-local, loopback, unspecified, and IPv4-mapped or IPv4-compatible forms.
        if (word != 0xFE80 && word != 0x0000)
            return &entry;
    }
    return nullptr;
}

int NetworkInfo::lanIndicator(bool ipv4Enabled, bool ipv6Enabled, int status4, int status6)
{
    const auto single = [](int status) {
        // With one enabled version, a negative status gives -1, zero gives 1, and a positive
        // status gives 0.
        return status < 0 ? -1 : status == 0 ? 1 : 0;
    };
    if (ipv4Enabled && ipv6Enabled) {
        // With both enabled, either negative status gives -1, and 1 comes only when both are 0;
        // for example, statuses 0 and 1 give 0.
        if (status4 < 0 || status6 < 0)
            return -1;
        return status4 == 0 && status6 == 0 ? 1 : 0;
    }
    if (ipv4Enabled)
        return single(status4);
    if (ipv6Enabled)
        return single(status6);
    // With neither version enabled, the result is 0 whatever the statuses.
    return 0;
}

QString NetworkInfo::getIpAdr4() const
{
    platform::OrderedLocker lock(&m_mutex);
    const QNetworkAddressEntry *entry = firstIpv4(m_fields.addressEntries);
    // Only the first IPv4 entry counts; with none, the result is NoAddress4, and getNetMask4 below
    // handles its mask the same way.
    return entry ? entry->ip().toString() : zostd::INetworkInfo::NoAddress4;
}

QString NetworkInfo::getNetMask4() const
{
    platform::OrderedLocker lock(&m_mutex);
    const QNetworkAddressEntry *entry = firstIpv4(m_fields.addressEntries);
    return entry ? entry->netmask().toString() : zostd::INetworkInfo::NoAddress4;
}

QString NetworkInfo::getDefGW4() const
{
    return read(&Fields::defGW4);
}

QString NetworkInfo::getPriDNS4() const
{
    return read(&Fields::priDNS4);
}

QString NetworkInfo::getSecDNS4() const
{
    return read(&Fields::secDNS4);
}

QString NetworkInfo::getPriWINS4() const
{
    return read(&Fields::priWINS4);
}

QString NetworkInfo::getSecWINS4() const
{
    return read(&Fields::secWINS4);
}

QString NetworkInfo::getLinkLocalIpAdr6() const
{
    platform::OrderedLocker lock(&m_mutex);
    const QNetworkAddressEntry *entry = firstLinkLocal6(m_fields.addressEntries);
    // The "%eth0" scope suffix that QHostAddress::toString adds to a scoped address is removed;
    // for example, "fe80::1%eth0" becomes "fe80::1".
    return entry ? entry->ip().toString().remove(QStringLiteral("%eth0"))
                 : zostd::INetworkInfo::NoAddress6;
}

QString NetworkInfo::getGlobalIpAdr6() const
{
    platform::OrderedLocker lock(&m_mutex);
    const QNetworkAddressEntry *entry = firstGlobal6(m_fields.addressEntries);
    return entry ? entry->ip().toString() : zostd::INetworkInfo::NoAddress6;
}

quint16 NetworkInfo::getLinkLocalPrefix6() const
{
    platform::OrderedLocker lock(&m_mutex);
    const QNetworkAddressEntry *entry = firstLinkLocal6(m_fields.addressEntries);
    // With no matching entry, the prefix is 0, both here and in getGlobalPrefix6.
    return entry ? quint16(entry->prefixLength()) : 0;
}

quint16 NetworkInfo::getGlobalPrefix6() const
{
    platform::OrderedLocker lock(&m_mutex);
    const QNetworkAddressEntry *entry = firstGlobal6(m_fields.addressEntries);
    return entry ? quint16(entry->prefixLength()) : 0;
}

QString NetworkInfo::getDefGW6() const
{
    return read(&Fields::defGW6);
}

QString NetworkInfo::getPriDNS6() const
{
    return read(&Fields::priDNS6);
}

QString NetworkInfo::getSecDNS6() const
{
    return read(&Fields::secDNS6);
}

int NetworkInfo::getAdrsSrc4() const
{
    return read(&Fields::adrsSrc4);
}

int NetworkInfo::getGlobAdrsSrc6() const
{
    return read(&Fields::globAdrsSrc6);
}

int NetworkInfo::getLanStatus4() const
{
    return read(&Fields::lanStatus4);
}

int NetworkInfo::getLanStatus6() const
{
    return read(&Fields::lanStatus6);
}

int NetworkInfo::getLanIndicator() const
{
    // The preferences are read before the record's lock: they take a lock of their own.
    const zostd::IPreferenceInfo *preferences = zostd::getInterface_IPreferenceInfo();
    // With no preference interface registered, both versions count as disabled and the indicator
    // is 0.
    const bool ipv4 = preferences && preferences->getIpv4Enabled();
    const bool ipv6 = preferences && preferences->getIpv6Enabled();
    platform::OrderedLocker lock(&m_mutex);
    return lanIndicator(ipv4, ipv6, m_fields.lanStatus4, m_fields.lanStatus6);
}

QString NetworkInfo::getResolvedDdnsHostname() const
{
    return read(&Fields::resolvedDdnsHostname);
}

QString NetworkInfo::getResolvedMdnsHostname() const
{
    return read(&Fields::resolvedMdnsHostname);
}

QString NetworkInfo::getResolvedNbnsName() const
{
    return read(&Fields::resolvedNbnsName);
}

QString NetworkInfo::getResolvedMdnsServiceName() const
{
    return read(&Fields::resolvedMdnsServiceName);
}

QString NetworkInfo::getResolvedDomainName() const
{
    return read(&Fields::resolvedDomainName);
}
