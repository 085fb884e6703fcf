/*
 * Answers JSON requests that arrive as UDP datagrams on the loopback addresses, from the panel and
 * the web page: each datagram names a queryName, which reply() looks up in the s_requests table
 * and hands to a member handler. Read-only queries return the model, preference, load-key and LAN
 * status records. Each APPLY query goes through store(): the change is made on a copy of the
 * preference values and checked, swapped in only when it passes, then saved, and rolled back when
 * saving fails. A stored LAN change clears the name-service caches and signals NetworkManager to
 * withdraw its services and rerun its configuration, and an RS-232 change is pushed to the serial
 * service. Replies are written back to the sender by a queued call, once this thread's posted work
 * has run.
 */
#include "network/UdpService_IPC.h"

#include "instrument/BoundValue.h"
#include "instrument/ILoadState.h"
#include "instrument/ModelInformation.h"
#include "network/AvahiDaemonProcess.h"
#include "network/AvahiPublishProcess.h"
#include "network/NetworkFiles.h"
#include "network/NetworkManager.h"
#include "platform/BoardPath.h"
#include "platform/JsonFile.h"
#include "remote/INetworkInfo.h"
#include "remote/ZOHislipDelegate.h"
#include "remote/ZORs232Service.h"
#include "remote/ZOValueManager.h"
#include "remote/ZOValue_bool8_t.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>

#include <cmath>

// Set by the constructor; the destructor clears it only while it still points at that instance.
UdpService_IPC *UdpService_IPC::s_pSelf = nullptr;

namespace {

using Values = PreferenceInfo::Values;

// Sent as raw text, not JSON, for an unknown or missing queryName.
const QByteArray Unsupported = QByteArrayLiteral("unsupported function");
// The registry id that lanIdentify looks up; it must name a ZOValue_bool8_t or the request is
// answered as unavailable.
constexpr unsigned LanIdentifyValueId = 4001;
// The interface page's choices.
constexpr int Bitrates[] = { 115200, 57600, 38400, 19200, 9600 };
// The RS-232 line's factory settings.
constexpr int DefaultBitrate = 19200;
// applyRs232 casts this to QSerialPort::DataBits, where 5 to 8 are Data5 to Data8.
constexpr int DefaultDataBits = 8;
// Cast to QSerialPort::StopBits, where 1 is OneStop, 2 TwoStop and 3 OneAndHalfStop, hence the
// range 1 to 3.
constexpr int DefaultStopBits = 1;
// Cast to QSerialPort::FlowControl: 0 NoFlowControl, 1 HardwareControl, 2 SoftwareControl.
constexpr int DefaultFlowControl = 0;
// The interface page's host-name pattern: 1 to 15 letters, digits and hyphens, beginning with a
// letter, not ending with a hyphen.
const char HostnamePattern[] = "\\A([A-Za-z][-A-Za-z0-9]{0,13}[A-Za-z0-9]|[A-Za-z])\\z";
// Counted in UTF-8 bytes, not characters: 32 two-byte characters make 64 bytes and are refused.
constexpr int DescriptionMaxBytes = 63; // a DNS-SD instance name label
// Checked by applyGpibConfig through takeInt, so 31 is refused as out of range.
constexpr int MaxGpibAddress = 30; // primary addresses 0 to 30

// Indented output, so every JSON reply is multi-line text.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// accepted goes out as the integer 1 or 0, not as a JSON boolean.
QByteArray answer(bool accepted, const QString &message)
{
    return json(
        { { QStringLiteral("accepted"), accepted ? 1 : 0 }, { QStringLiteral("msg"), message } });
}

QByteArray unavailable(const char *what)
{
    return answer(false, QStringLiteral("%1 is not available").arg(QLatin1String(what)));
}

// Member readers: a missing member or one of another JSON type leaves the field alone.
void takeBool(const QJsonObject &request, const char *name, bool &field)
{
    const QJsonValue value = request.value(QLatin1String(name));
    if (value.isBool())
        field = value.toBool();
}

// Whether the member was there to be taken.
bool takeText(const QJsonObject &request, const char *name, QString &field)
{
    // Returns true for any string, even an empty or blank one; takeLanRequest relies on that to
    // swap blanks for the default names.
    const QJsonValue value = request.value(QLatin1String(name));
    if (value.isString())
        field = value.toString();
    return value.isString();
}

// An integral number within [low, high] is stored; one outside is a refusal.
template <typename T>
QString takeInt(const QJsonObject &request, const char *name, qint64 low, qint64 high, T &field)
{
    // A non-number or a non-integral number such as 2.5 is ignored without a refusal and leaves
    // the field as it was; only a whole number outside the bounds is refused.
    const QJsonValue value = request.value(QLatin1String(name));
    if (!value.isDouble())
        return {};
    const double number = value.toDouble();
    if (number != std::floor(number))
        return {};
    // The bounds are compared as doubles before any cast, so a value such as 1e20 is refused here
    // rather than overflowing qint64 below; for adrsAssign4, 3 gives "adrsAssign4 out of range".
    if (!(number >= double(low) && number <= double(high)))
        return QStringLiteral("%1 out of range").arg(QLatin1String(name));
    field = T(qint64(number));
    return {};
}

// Every check in the braced list has already run, left to right, before this is called, so each
// takeInt has stored its field even when an earlier one refused; this only picks the first
// message. The fields land in a candidate copy that store() drops on refusal.
QString firstRefusal(std::initializer_list<QString> checks)
{
    for (const QString &check : checks) {
        if (!check.isEmpty())
            return check;
    }
    return {};
}

QString invalid(const char *name)
{
    return QStringLiteral("%1 is not valid").arg(QLatin1String(name));
}

// An address as QHostAddress reads it, written plainly: QHostAddress passes blanks and line
// feeds around it and takes any text after a "%" as the scope, all of which would be stored
// as sent and handed on to the LAN tools and files.
bool parseAddress(const QString &text, QHostAddress *address)
{
    static const QRegularExpression plain(
        QStringLiteral("\\A[0-9A-Fa-f:.]+(%[A-Za-z0-9_.-]{1,15})?\\z"));
    return plain.match(text).hasMatch() && address->setAddress(text);
}

// Empty stands for no address and passes; an IPv4 text parses but fails the protocol test.
bool isIpv6(const QString &text)
{
    QHostAddress address;
    return text.isEmpty()
        || (parseAddress(text, &address) && address.protocol() == QAbstractSocket::IPv6Protocol);
}

// The lookahead limits the whole name to 1..253 characters; each label is 1 to 63 characters with
// no hyphen at either end, and one trailing dot is allowed: "a.b." matches, "-a.b" does not.
bool isDnsName(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A(?=.{1,253}\\z)([A-Za-z0-9]([-A-Za-z0-9]{0,61}[A-Za-z0-9])?)"
                       "(\\.[A-Za-z0-9]([-A-Za-z0-9]{0,61}[A-Za-z0-9])?)*\\.?\\z"));
    return pattern.match(text).hasMatch();
}

// Empty (no server), an address or a DNS name.
bool isNtpServer(const QString &text)
{
    QHostAddress address;
    return text.isEmpty() || parseAddress(text, &address) || isDnsName(text);
}

// An empty text passes; tabs and line feeds are not printable and fail.
bool isPrintable(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isPrint())
            return false;
    }
    return true;
}

// The LAN values as the files and the name services will take them. The names are checked
// when the request sent them (a default or a stored name stands as it is).
QString lanRefusal(const Values &v, bool hostnameSent, bool descriptionSent)
{
    // Row order matters: the required-field test below counts the first three rows (address, mask,
    // gateway) by their index.
    const QString ipv4[][2] = { { QStringLiteral("IpAdr4"), v.IpAdr4 },
        { QStringLiteral("NetMask4"), v.NetMask4 },
        { QStringLiteral("DefGW4"), v.DefGW4 },
        { QStringLiteral("PriDNS4"), v.PriDNS4 },
        { QStringLiteral("SecDNS4"), v.SecDNS4 },
        { QStringLiteral("PriWINS4"), v.PriWINS4 },
        { QStringLiteral("SecWINS4"), v.SecWINS4 } };
    for (const auto &field : ipv4) {
        // A static configuration needs its address, mask and gateway; others may be empty.
        const bool needed = v.adrsAssign4 == 1 && &field - ipv4 < 3;
        if ((needed || !field[1].isEmpty()) && !NetworkFiles::isDottedQuad(field[1]))
            return QStringLiteral("%1 is not valid").arg(field[0]);
    }
    // The four IPv6 fields may be empty whatever adrsAssign6 holds.
    const QString ipv6[][2] = { { QStringLiteral("IpAdr6"), v.IpAdr6 },
        { QStringLiteral("DefGW6"), v.DefGW6 },
        { QStringLiteral("PriDNS6"), v.PriDNS6 },
        { QStringLiteral("SecDNS6"), v.SecDNS6 } };
    for (const auto &field : ipv6) {
        if (!isIpv6(field[1]))
            return QStringLiteral("%1 is not valid").arg(field[0]);
    }
    // These checks run on the whole merged record, so stored values the request did not send are
    // checked too, except the two names.
    if (!isNtpServer(v.ntpServerHostname))
        return invalid("ntpServerHostname");
    static const QRegularExpression hostname { QLatin1String(HostnamePattern) };
    if (hostnameSent && !hostname.match(v.hostname).hasMatch())
        return invalid("hostname");
    if (descriptionSent
        && (!isPrintable(v.description) || v.description.toUtf8().size() > DescriptionMaxBytes))
        return invalid("description");
    return {};
}

// Only the five rates of Bitrates pass; 4800 fails.
bool isBitrate(qint32 bitrate)
{
    return std::find(std::begin(Bitrates), std::end(Bitrates), bitrate) != std::end(Bitrates);
}

// Without a model a default identity is used, which only words the default names.
PreferenceInfo::ModelIdentity identityOf(const ModelInformation *model)
{
    return model ? PreferenceInfo::ModelIdentity::of(*model) : PreferenceInfo::ModelIdentity();
}

// An APPLY_LAN_CONFIG request taken into v: why it is refused, or empty.
QString takeLanRequest(
    const QJsonObject &request, const PreferenceInfo::ModelIdentity &identity, Values &v)
{
    // Range checks come first, and an out-of-range integer stops the request before any text is
    // taken.
    const QString range = firstRefusal({
        takeInt(request, "adrsAssign4", 0, 2, v.adrsAssign4),
        takeInt(request, "adrsAssign6", 0, 2, v.adrsAssign6),
        takeInt(request, "Prefix6", 0, 128, v.Prefix6),
    });
    if (!range.isEmpty())
        return range;
    // A member of another JSON type is skipped without a refusal; the texts are only checked in
    // lanRefusal at the end.
    for (const auto &text : { std::make_pair("IpAdr4", &Values::IpAdr4),
             std::make_pair("NetMask4", &Values::NetMask4),
             std::make_pair("DefGW4", &Values::DefGW4),
             std::make_pair("PriDNS4", &Values::PriDNS4),
             std::make_pair("SecDNS4", &Values::SecDNS4),
             std::make_pair("PriWINS4", &Values::PriWINS4),
             std::make_pair("SecWINS4", &Values::SecWINS4),
             std::make_pair("IpAdr6", &Values::IpAdr6),
             std::make_pair("DefGW6", &Values::DefGW6),
             std::make_pair("PriDNS6", &Values::PriDNS6),
             std::make_pair("SecDNS6", &Values::SecDNS6),
             std::make_pair("ntpServerHostname", &Values::ntpServerHostname) })
        takeText(request, text.first, v.*text.second);
    bool hostnameSent = takeText(request, "hostname", v.hostname);
    bool descriptionSent = takeText(request, "description", v.description);
    for (const auto &flag : { std::make_pair("autoClockAdjEnabled", &Values::autoClockAdjEnabled),
             std::make_pair("ddnsEnabled", &Values::ddnsEnabled),
             std::make_pair("mdnsEnabled", &Values::mdnsEnabled),
             std::make_pair("nbnsEnabled", &Values::nbnsEnabled) })
        takeBool(request, flag.first, v.*flag.second);
    // Blanks only stand for the default name.
    if (hostnameSent && v.hostname.trimmed().isEmpty()) {
        v.hostname = PreferenceInfo::createDefaultHostname(identity);
        hostnameSent = false;
    }
    if (descriptionSent && v.description.trimmed().isEmpty()) {
        v.description = PreferenceInfo::createDefaultDescription(identity);
        descriptionSent = false;
    }
    return lanRefusal(v, hostnameSent, descriptionSent);
}

// An APPLY_RS232_CONFIG request taken into v: why it is refused, or empty. Only what the
// request sends is checked. A stored line setting the port cannot take (a member the stored
// preferences lack reads as 0) takes its default, as DEFAULT_RS232_CONFIG sets it.
QString takeRs232Request(const QJsonObject &request, Values &v)
{
    // Stored values are repaired first, so that a request sending only rs232Enabled is not refused
    // for a stored bitrate of 0; that 0 becomes 19200.
    if (!isBitrate(v.rs232Bitrate))
        v.rs232Bitrate = DefaultBitrate;
    if (v.rs232DataBits < 5 || v.rs232DataBits > 8)
        v.rs232DataBits = DefaultDataBits;
    if (v.rs232StopBits < 1 || v.rs232StopBits > 3)
        v.rs232StopBits = DefaultStopBits;
    if (v.rs232FlowCtrl < 0 || v.rs232FlowCtrl > 2)
        v.rs232FlowCtrl = DefaultFlowControl;
    takeBool(request, "rs232Enabled", v.rs232Enabled);
    // The bitrate takes any int here and is checked against the list at the end: 4800 gives
    // "rs232Bitrate is not valid", not a range refusal.
    const QString range = firstRefusal({
        takeInt(request, "rs232Bitrate", INT_MIN, INT_MAX, v.rs232Bitrate),
        takeInt(request, "rs232DataBits", 5, 8, v.rs232DataBits),
        takeInt(request, "rs232StopBits", 1, 3, v.rs232StopBits),
        takeInt(request, "rs232FlowCtrl", 0, 2, v.rs232FlowCtrl),
    });
    if (!range.isEmpty())
        return range;
    return isBitrate(v.rs232Bitrate) ? QString() : invalid("rs232Bitrate");
}

// Enabled option names joined by commas with no blanks; empty when none is enabled.
QString joinedOptions(const ModelInformation &model)
{
    QStringList names;
    for (const CustomOption &option : model.options()) {
        if (option.enabled)
            names << option.name;
    }
    return names.join(QLatin1Char(','));
}

// The words go out as they stand; a code outside -3..1 gives an empty string.
QString statusText(int status)
{
    switch (status) {
    case -3:
        return QStringLiteral("Diconnected");
    case -2:
        return QStringLiteral("Conflicted");
    case -1:
        return QStringLiteral("RenewFailled");
    case 0:
        return QStringLiteral("Running");
    case 1:
        return QStringLiteral("Starting");
    }
    return QString();
}

// Code 2 is the automatic kind the caller names: "Link Local" for IPv4, "Slaac" for IPv6. Unknown
// codes give an empty string.
QString sourceText(int source, const char *automatic)
{
    switch (source) {
    case 0:
        return QStringLiteral("None");
    case 1:
        return QStringLiteral("Dhcp");
    case 2:
        return QLatin1String(automatic);
    case 3:
        return QStringLiteral("Static");
    }
    return QString();
}

} // namespace

// Searched in order with an exact, case-sensitive match on queryName.
const UdpService_IPC::Request UdpService_IPC::s_requests[] = {
    { "OPERATE_KEY", &UdpService_IPC::operateKey },
    { "LOADKEY_INFO", &UdpService_IPC::loadKeyInfo },
    { "MODEL_INFO", &UdpService_IPC::modelInfo },
    { "PREFERENCE_INFO", &UdpService_IPC::preferenceInfo },
    { "NETWORK_INFO", &UdpService_IPC::networkInfo },
    { "APPLY_LAN_CONFIG", &UdpService_IPC::applyLanConfig },
    { "APPLY_RS232_CONFIG", &UdpService_IPC::applyRs232Config },
    { "APPLY_USBTMC_CONFIG", &UdpService_IPC::applyUsbtmcConfig },
    { "APPLY_GPIB_CONFIG", &UdpService_IPC::applyGpibConfig },
    { "APPLY_LAN_NTP_CONFIG", &UdpService_IPC::applyLanNtpConfig },
    { "RESET_LAN_CONFIG", &UdpService_IPC::resetLanConfig },
    { "DEFAULT_LAN_CONFIG", &UdpService_IPC::defaultLanConfig },
    { "DEFAULT_RS232_CONFIG", &UdpService_IPC::defaultRs232Config },
    { "SCREEN", &UdpService_IPC::screen },
    { "LAN_IDENTIFY", &UdpService_IPC::lanIdentify },
};

// Bound exclusively on both loopback addresses. listen() runs inside the constructor, so when the
// bind succeeds at once, listening() is emitted before any receiver can be connected.
UdpService_IPC::UdpService_IPC(const Sources &sources, const Timing &timing, quint16 port)
    : ZOUdpService(port,
        { QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6) },
        Binding::Exclusive)
    , m_sources(sources)
    , m_timing(timing)
    , m_bindRetry(new QTimer(this))
{
    s_pSelf = this;
    // Single-shot and restarted by each failed listen(), so retries come every bindRetryMs until
    // one succeeds.
    m_bindRetry->setSingleShot(true);
    m_bindRetry->setInterval(m_timing.bindRetryMs);
    connect(m_bindRetry, &QTimer::timeout, this, &UdpService_IPC::listen);
    listen();
}

// Logs once per outage: the first failure warns, later ones are silent, and the success after a
// failure warns that the port is bound.
void UdpService_IPC::listen()
{
    // A port held by another program would hand it the panel's and the web page's requests
    // if shared: the service waits for it instead. The first failure only is queued.
    if (start(!m_bindFailed) == 0) {
        if (m_bindFailed)
            qWarning("Request service: UDP port %u is bound now", unsigned(port()));
        m_bindFailed = false;
        Q_EMIT listening();
        return;
    }
    if (!m_bindFailed)
        qWarning("Request service: UDP port %u %s; trying again every %d ms",
            unsigned(port()),
            error() == QAbstractSocket::AddressInUseError ? "is held by another program"
                                                          : "cannot be bound",
            m_timing.bindRetryMs);
    m_bindFailed = true;
    m_bindRetry->start();
}

UdpService_IPC::~UdpService_IPC()
{
    if (s_pSelf == this)
        s_pSelf = nullptr;
}

bool UdpService_IPC::isLocalSender(
    const QHostAddress &sender, const QList<QHostAddress> &ownAddresses)
{
    bool mapped = false;
    const QHostAddress plain(sender.toIPv4Address(&mapped));
    const QHostAddress &address = mapped ? plain : sender;
    if (address.isLoopback())
        return true;
    for (const QHostAddress &own : ownAddresses) {
        if (own.isEqual(address, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    }
    return false;
}

// Always returns 0. A sender that is neither loopback nor one of this machine's interface
// addresses gets no reply.
qint32 UdpService_IPC::OnReceive(
    quint8 *pDatagram, qint32 len, const QHostAddress &senderHost, quint16 senderPort)
{
    if (!isLocalSender(senderHost, QNetworkInterface::allAddresses()))
        return 0;
    const QByteArray text = reply(QByteArray(reinterpret_cast<const char *>(pDatagram), len));
    // A null reply means unparsable JSON or a SCREEN without a capture; nothing is sent back.
    if (text.isNull())
        return 0;
    // The reply leaves after what the request posted to this thread has run (the identify
    // indication shown, or closed by its Enter key; an emulated key delivered), so a request
    // sent after the reply finds that done: a SCREEN right after LAN_IDENTIFY 0 shows no box.
    QUdpSocket *const out = socket();
    // The socket pointer, reply and sender are captured now, so the datagram goes to this
    // request's sender even if others arrive first.
    QMetaObject::invokeMethod(
        this,
        [out, text, senderHost, senderPort] {
            out->writeDatagram(text, senderHost, senderPort);
        },
        Qt::QueuedConnection);
    return 0;
}

// Invalid JSON yields a null array, which OnReceive takes as "send nothing"; a missing or
// non-string queryName yields Unsupported.
QByteArray UdpService_IPC::reply(const QByteArray &datagram)
{
    QJsonDocument document;
    if (!platform::parseJsonDocument(datagram, &document))
        return QByteArray();
    const QJsonObject request = document.object(); // an array gives an empty object
    const QJsonValue name = request.value(QLatin1String("queryName"));
    if (!name.isString())
        return Unsupported;
    const QString query = name.toString();
    for (const Request &entry : s_requests) {
        if (query == QLatin1String(entry.name))
            return (this->*entry.handler)(request);
    }
    return Unsupported;
}

// Raw "1" or "0", not JSON; without a load source the key reads as off.
QByteArray UdpService_IPC::getLoadKeyInfoString() const
{
    const bool on = m_sources.load && m_sources.load->loadOn();
    return on ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

// Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
qint64 UdpService_IPC::roundedMaximum(const QMap<int, BoundValue> &map, int index)
{
    const double max = ModelInformation::rangeValue(map, index).m_max;
    return qint64(max >= 0 ? max + 0.5 : max - 0.5);
}

// A missing or non-integral keycode sends key 0; the reply is always accepted once a key emulator
// is set.
QByteArray UdpService_IPC::operateKey(const QJsonObject &request)
{
    if (!m_sources.emulateKey)
        return unavailable("Key emulation");
    int keycode = 0;
    takeInt(request, "keycode", INT_MIN, INT_MAX, keycode);
    m_sources.emulateKey(keycode);
    return json({ { QStringLiteral("accepted"), 1 } });
}

QByteArray UdpService_IPC::loadKeyInfo(const QJsonObject &)
{
    return getLoadKeyInfoString();
}

// The USB ids are sent as JSON numbers, and the calibration date as "Unknown Date" when no source
// for it is set.
QByteArray UdpService_IPC::modelInfo(const QJsonObject &)
{
    const ModelInformation *model = m_sources.model;
    if (!model)
        return unavailable("The model information");
    return json({
        { QStringLiteral("manufacturer"), model->getManufacturer() },
        { QStringLiteral("model"), model->getModel() },
        { QStringLiteral("serial"), model->getSerial() },
        { QStringLiteral("revision"), model->getRevision() },
        { QStringLiteral("productDescription"), model->getProductDescription() },
        { QStringLiteral("iviDriverIdentifier"), model->getIviDriverIdentifier() },
        { QStringLiteral("HwAdr"), model->getHwAdr() },
        { QStringLiteral("UsbVid"), int(model->getUsbVID()) },
        { QStringLiteral("UsbPid"), int(model->getUsbPID()) },
        { QStringLiteral("installedOptions"), joinedOptions(*model) },
        { QStringLiteral("calDate"),
            m_sources.calibrationDate ? m_sources.calibrationDate()
                                      : QStringLiteral("Unknown Date") },
        { QStringLiteral("maxPower"), roundedMaximum(model->powerMap(), 5) },
        { QStringLiteral("maxCurrent"), roundedMaximum(model->currentMap(), 2) },
        { QStringLiteral("maxVoltage"), roundedMaximum(model->voltageMap(), 1) },
    });
}

QByteArray UdpService_IPC::preferenceInfo(const QJsonObject &)
{
    if (!m_sources.preferences)
        return unavailable("The preferences");
    return m_sources.preferences->toJsonString(QString());
}

// Statuses and sources are sent as words, prefixes as integers, and the other fields as the record
// holds them.
QByteArray UdpService_IPC::networkInfo(const QJsonObject &)
{
    const zostd::INetworkInfo *ni = m_sources.network;
    if (!ni)
        return unavailable("The LAN status");
    return json({
        { QStringLiteral("LanStatus4"), statusText(ni->getLanStatus4()) },
        { QStringLiteral("IpAdrSrc4"), sourceText(ni->getAdrsSrc4(), "Link Local") },
        { QStringLiteral("IpAdr4"), ni->getIpAdr4() },
        { QStringLiteral("NetMask4"), ni->getNetMask4() },
        { QStringLiteral("DefGW4"), ni->getDefGW4() },
        { QStringLiteral("PriDNS4"), ni->getPriDNS4() },
        { QStringLiteral("SecDNS4"), ni->getSecDNS4() },
        { QStringLiteral("PriWINS4"), ni->getPriWINS4() },
        { QStringLiteral("SecWINS4"), ni->getSecWINS4() },
        { QStringLiteral("LanStatus6"), statusText(ni->getLanStatus6()) },
        { QStringLiteral("GlobIpAdrSrc6"), sourceText(ni->getGlobAdrsSrc6(), "Slaac") },
        { QStringLiteral("LinkLocalIpAdr6"), ni->getLinkLocalIpAdr6() },
        { QStringLiteral("GlobalIpAdr6"), ni->getGlobalIpAdr6() },
        { QStringLiteral("LinkLocalPrefix6"), int(ni->getLinkLocalPrefix6()) },
        { QStringLiteral("GlobalPrefix6"), int(ni->getGlobalPrefix6()) },
        { QStringLiteral("DefGW6"), ni->getDefGW6() },
        { QStringLiteral("PriDNS6"), ni->getPriDNS6() },
        { QStringLiteral("SecDNS6"), ni->getSecDNS6() },
        { QStringLiteral("description"), ni->getResolvedMdnsServiceName() },
        { QStringLiteral("ddnsHostname"), ni->getResolvedDdnsHostname() },
        { QStringLiteral("mdnsHostname"), ni->getResolvedMdnsHostname() },
        { QStringLiteral("nbnsHostname"), ni->getResolvedNbnsName() },
        { QStringLiteral("domain"), ni->getResolvedDomainName() },
    });
}

// For handlers that need only the reply text, not whether the change was stored.
QByteArray UdpService_IPC::store(const Change &change, const char *message)
{
    QByteArray reply;
    store(change, message, &reply);
    return reply;
}

// The change works on a copy and returns a refusal text; on refusal the stored values are left
// alone. before is taken in the same modify call that swaps the copy in, so a failed save restores
// exactly what was replaced.
bool UdpService_IPC::store(const Change &change, const char *message, QByteArray *reply)
{
    PreferenceInfo *preferences = m_sources.preferences;
    if (!preferences) {
        *reply = unavailable("The preferences");
        return false;
    }
    // Checked and stored in one step under the value lock, so no other writer slips between.
    Values before;
    QString refusal;
    preferences->modify([&](Values &v) {
        Values candidate = v;
        refusal = change(candidate);
        if (refusal.isEmpty()) {
            before = v;
            v = candidate;
        }
    });
    if (!refusal.isEmpty()) {
        *reply = answer(false, refusal);
        return false;
    }
    if (!preferences->save()) {
        preferences->modify([&](Values &v) {
            v = before;
        });
        *reply = answer(false, QStringLiteral("The preferences cannot be written"));
        return false;
    }
    *reply = answer(true, QLatin1String(message));
    return true;
}

// The identity is read before store() so the default names can be built inside the change; the LAN
// is restarted only when the change was stored and saved.
QByteArray UdpService_IPC::applyLanConfig(const QJsonObject &request)
{
    const PreferenceInfo::ModelIdentity identity = identityOf(m_sources.model);
    QByteArray result;
    const bool stored = store(
        [&](Values &v) {
            return takeLanRequest(request, identity, v);
        },
        "LAN configuration has been changed",
        &result);
    if (stored)
        restartLan();
    return result;
}

// The port gets the values as stored, including any stored line setting repaired in
// takeRs232Request.
QByteArray UdpService_IPC::applyRs232Config(const QJsonObject &request)
{
    QByteArray result;
    const bool stored = store(
        [&](Values &v) {
            return takeRs232Request(request, v);
        },
        "RS232 configuration has been changed",
        &result);
    if (stored)
        applyRs232(m_sources.preferences->values());
    return result;
}

// Checks a request against a copy of the values, RS-232 first and then LAN, without storing
// anything; the first refusal found is returned.
QString UdpService_IPC::applyRefusal(const QJsonObject &request, PreferenceInfo::Values values)
{
    const QString rs232 = takeRs232Request(request, values);
    if (!rs232.isEmpty())
        return rs232;
    // The identity only words the default names that blanks stand for, which are not checked.
    return takeLanRequest(request, PreferenceInfo::ModelIdentity(), values);
}

// Never refused: a missing or non-boolean usbEnabled still saves the unchanged values and answers
// accepted.
QByteArray UdpService_IPC::applyUsbtmcConfig(const QJsonObject &request)
{
    return store(
        [&](Values &v) {
            takeBool(request, "usbEnabled", v.usbEnabled);
            return QString();
        },
        "USBTMC configuration has been changed");
}

// An address outside 0..30 refuses the whole request, gpibEnabled included, since the candidate is
// dropped.
QByteArray UdpService_IPC::applyGpibConfig(const QJsonObject &request)
{
    return store(
        [&](Values &v) {
            takeBool(request, "gpibEnabled", v.gpibEnabled);
            return takeInt(request, "gpibAddress", 0, MaxGpibAddress, v.gpibAddress);
        },
        "GPIB configuration has been changed");
}

// The stored server is checked even when the request did not send one, so the request is refused
// while an invalid server stays stored.
QByteArray UdpService_IPC::applyLanNtpConfig(const QJsonObject &request)
{
    return store(
        [&](Values &v) {
            takeBool(request, "autoClockAdjEnabled", v.autoClockAdjEnabled);
            takeText(request, "ntpServerHostname", v.ntpServerHostname);
            return isNtpServer(v.ntpServerHostname) ? QString() : invalid("ntpServerHostname");
        },
        "Auto Clock Adjustment configuration has been changed");
}

QByteArray UdpService_IPC::resetLanConfig(const QJsonObject &)
{
    return resetLan(PreferenceInfo::LanReset, "LAN configuration has been reset");
}

QByteArray UdpService_IPC::defaultLanConfig(const QJsonObject &)
{
    return resetLan(
        PreferenceInfo::LanDefault, "LAN configuration has been initialized to factory default");
}

// initialize() runs with no check; a failed save restores the values read before it. Only after a
// successful save are the HiSLIP LCIs activated and the LAN restarted.
QByteArray UdpService_IPC::resetLan(int level, const char *message)
{
    PreferenceInfo *preferences = m_sources.preferences;
    if (!preferences)
        return unavailable("The preferences");
    const Values before = preferences->values();
    preferences->initialize(level);
    if (!preferences->save()) {
        preferences->modify([&](Values &v) {
            v = before;
        });
        return answer(false, QStringLiteral("The preferences cannot be written"));
    }
    zo4882::ZOHislipDelegate::activateLciAll();
    restartLan();
    return answer(true, QLatin1String(message));
}

// Sets all five line settings and rs232Enabled in one stored change, then applies them to the
// port.
QByteArray UdpService_IPC::defaultRs232Config(const QJsonObject &)
{
    QByteArray result;
    const bool stored = store(
        [](Values &v) {
            v.rs232Enabled = true;
            v.rs232Bitrate = DefaultBitrate;
            v.rs232DataBits = DefaultDataBits;
            v.rs232StopBits = DefaultStopBits;
            v.rs232FlowCtrl = DefaultFlowControl;
            return QString();
        },
        "RS232 configuration has been factory default",
        &result);
    if (stored)
        applyRs232(m_sources.preferences->values());
    return result;
}

// Does nothing without a serial service; the stored integers are cast straight to the QSerialPort
// enums, so they must already be in the ranges takeRs232Request keeps.
void UdpService_IPC::applyRs232(const Values &v) const
{
    zo4882::ZORs232Service *service = zo4882::ZORs232Service::s_pSelf.load();
    if (!service)
        return;
    service->setBitrate(v.rs232Bitrate);
    service->setDataBits(QSerialPort::DataBits(v.rs232DataBits));
    service->setStopBits(QSerialPort::StopBits(v.rs232StopBits));
    service->setFlowControl(QSerialPort::FlowControl(v.rs232FlowCtrl));
}

// Removes the host-name and service caches so that the next daemon and publisher starts rebuild
// them, then asks the manager to withdraw its services at once and to rerun its configuration
// configChangeDelayMs later, not together with the withdrawal. s_pSelf is read again when the
// timer fires, so a manager gone by then is skipped.
void UdpService_IPC::restartLan()
{
    for (const char *cache :
        { AvahiDaemonProcess::HostnameCachePath, AvahiPublishProcess::ServiceCachePath })
        QFile::remove(platform::BoardPath::map(QLatin1String(cache)));
    if (NetworkManager *manager = NetworkManager::s_pSelf)
        Q_EMIT manager->operatedService(0);
    QTimer::singleShot(m_timing.configChangeDelayMs, this, [] {
        if (NetworkManager *manager = NetworkManager::s_pSelf)
            Q_EMIT manager->configChanged();
    });
}

QByteArray UdpService_IPC::screen(const QJsonObject &)
{
    // Nothing is sent when no capture came in time.
    return m_sources.capture ? m_sources.capture() : QByteArray();
}

// The kind check comes before static_cast, so the cast only meets a bool8 value. enable is cut to
// its low byte: 257 sets 1 and -1 sets 255. The registry lock is held to the end of the function,
// so currentState reads the value as this set left it.
QByteArray UdpService_IPC::lanIdentify(const QJsonObject &request)
{
    zostd::ZOValueManager *registry = zostd::ZOValueManager::s_pSelf;
    zostd::IValue *value = registry ? registry->find(LanIdentifyValueId) : nullptr;
    if (!value || value->getKvType() != zostd::ZOValue_bool8_t::kvtype)
        return unavailable("LAN identify");
    auto *identify = static_cast<zostd::ZOValue_bool8_t *>(value);
    int enable = 0;
    takeInt(request, "enable", INT_MIN, INT_MAX, enable);
    platform::OrderedLocker hold(registry->getMutex());
    // A refused value (-222) leaves the indication as it was; the reply shows that.
    identify->setValue(static_cast<unsigned char>(enable & 0xFF));
    // Once the box is shown or closed (the work the set posted runs first), a capture taken
    // before no longer stands for the screen.
    if (m_sources.screenChanged)
        QMetaObject::invokeMethod(this, m_sources.screenChanged, Qt::QueuedConnection);
    return json({ { QStringLiteral("currentState"), int(identify->getValue()) } });
}
