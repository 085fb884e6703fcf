/*
 * Holds the instrument's communication preferences in one Values record, keeps that record as a
 * JSON object in a board file, and serves it to the remote interface through one getter per field.
 * Start-up installs the three hooks and builds the live instance, which applies level 0 and
 * registers itself as the interface. It then calls loadOrRestoreDefaults(). load() parses the file
 * with valuesOf() and pushes SRE and ESE to the status sink; save() serialises a snapshot with
 * objectOf() and writes it atomically. File access holds the file lock and value access the value
 * lock, and save() nests the value lock inside the file lock.
 */
#include "instrument/PreferenceInfo.h"

#include "instrument/UnreadableFile.h"

#include "platform/AtomicFile.h"
#include "platform/BoardPath.h"
#include "platform/JsonFile.h"
#include "platform/ScpiError.h"

#include <QFile>
#include <QJsonDocument>

// Only the default constructor sets this; copies never do. The destructor clears it only while it
// still points at the object being destroyed.
zostd::IPreferenceInfo *PreferenceInfo::s_pSelf = nullptr;

namespace {
// Set once at start-up, before other threads run.
PreferenceInfo::ErrorSink s_preferenceErrorSink;
PreferenceInfo::StatusEnableSink s_statusEnableSink;
PreferenceInfo::ModelIdentitySource s_modelIdentitySource;

// With no sink installed, the error is dropped silently.
void reportPreferenceError(int code, const QString &detail)
{
    if (s_preferenceErrorSink)
        s_preferenceErrorSink(code, detail);
}

// The file's members: toInt() gives 0 for a missing member, another type or a fraction.
// The 16-bit and 8-bit members keep the low bits of what is there.
PreferenceInfo::Values valuesOf(const QJsonObject &o)
{
    // Starts from the struct's initialisers and overwrites every member. Each key must match the
    // one objectOf() writes, or that member is lost on a round trip through the file.
    PreferenceInfo::Values v;
    v.adrsAssign4 = o.value("adrsAssign4").toInt();
    v.adrsAssign6 = o.value("adrsAssign6").toInt();
    v.ddnsEnabled = o.value("ddnsEnabled").toBool();
    v.mdnsEnabled = o.value("mdnsEnabled").toBool();
    v.nbnsEnabled = o.value("nbnsEnabled").toBool();
    v.IpAdr4 = o.value("IpAdr4").toString();
    v.NetMask4 = o.value("NetMask4").toString();
    v.DefGW4 = o.value("DefGW4").toString();
    v.PriDNS4 = o.value("PriDNS4").toString();
    v.SecDNS4 = o.value("SecDNS4").toString();
    v.PriWINS4 = o.value("PriWINS4").toString();
    v.SecWINS4 = o.value("SecWINS4").toString();
    v.IpAdr6 = o.value("IpAdr6").toString();
    // Example: a stored Prefix6 of 65600 loads as 64 (65600 − 65536) through the quint16 cast.
    v.Prefix6 = quint16(o.value("Prefix6").toInt());
    v.DefGW6 = o.value("DefGW6").toString();
    v.PriDNS6 = o.value("PriDNS6").toString();
    v.SecDNS6 = o.value("SecDNS6").toString();
    v.ntpServerHostname = o.value("ntpServerHostname").toString();
    v.autoClockAdjEnabled = o.value("autoClockAdjEnabled").toBool();
    v.hostname = o.value("hostname").toString();
    v.description = o.value("description").toString();
    v.scpiRawPort = quint16(o.value("scpiRawPort").toInt());
    v.hislipPort = quint16(o.value("hislipPort").toInt());
    v.telnetPort = quint16(o.value("telnetPort").toInt());
    v.telnetWelcomeMessage = o.value("telnetWelcomeMessage").toString();
    v.telnetPrompt = o.value("telnetPrompt").toString();
    v.gpibEnabled = o.value("gpibEnabled").toBool();
    v.usbEnabled = o.value("usbEnabled").toBool();
    v.rs232Enabled = o.value("rs232Enabled").toBool();
    v.gpibAddress = o.value("gpibAddress").toInt();
    v.rs232Bitrate = o.value("rs232Bitrate").toInt();
    v.rs232DataBits = o.value("rs232DataBits").toInt();
    v.rs232StopBits = o.value("rs232StopBits").toInt();
    v.rs232FlowCtrl = o.value("rs232FlowCtrl").toInt();
    v.PSC = o.value("PSC").toBool();
    // Power-on status clear: the enables start at 0 whatever the file holds.
    if (!v.PSC) {
        // Example: a stored SRE of 300 loads as 44 (300 − 256).
        v.SRE = quint8(o.value("SRE").toInt());
        v.ESE = quint8(o.value("ESE").toInt());
    }
    return v;
}

// Writes each member under the key valuesOf() reads. The unsigned members are widened to int so
// each is stored as a plain JSON number.
QJsonObject objectOf(const PreferenceInfo::Values &v)
{
    QJsonObject o;
    o.insert("adrsAssign4", v.adrsAssign4);
    o.insert("adrsAssign6", v.adrsAssign6);
    o.insert("ddnsEnabled", v.ddnsEnabled);
    o.insert("mdnsEnabled", v.mdnsEnabled);
    o.insert("nbnsEnabled", v.nbnsEnabled);
    o.insert("IpAdr4", v.IpAdr4);
    o.insert("NetMask4", v.NetMask4);
    o.insert("DefGW4", v.DefGW4);
    o.insert("PriDNS4", v.PriDNS4);
    o.insert("SecDNS4", v.SecDNS4);
    o.insert("PriWINS4", v.PriWINS4);
    o.insert("SecWINS4", v.SecWINS4);
    o.insert("IpAdr6", v.IpAdr6);
    o.insert("Prefix6", int(v.Prefix6));
    o.insert("DefGW6", v.DefGW6);
    o.insert("PriDNS6", v.PriDNS6);
    o.insert("SecDNS6", v.SecDNS6);
    o.insert("ntpServerHostname", v.ntpServerHostname);
    o.insert("autoClockAdjEnabled", v.autoClockAdjEnabled);
    o.insert("hostname", v.hostname);
    o.insert("description", v.description);
    o.insert("scpiRawPort", int(v.scpiRawPort));
    o.insert("hislipPort", int(v.hislipPort));
    o.insert("telnetPort", int(v.telnetPort));
    o.insert("telnetWelcomeMessage", v.telnetWelcomeMessage);
    o.insert("telnetPrompt", v.telnetPrompt);
    o.insert("gpibEnabled", v.gpibEnabled);
    o.insert("usbEnabled", v.usbEnabled);
    o.insert("rs232Enabled", v.rs232Enabled);
    o.insert("gpibAddress", v.gpibAddress);
    o.insert("rs232Bitrate", v.rs232Bitrate);
    o.insert("rs232DataBits", v.rs232DataBits);
    o.insert("rs232StopBits", v.rs232StopBits);
    o.insert("rs232FlowCtrl", v.rs232FlowCtrl);
    o.insert("PSC", v.PSC);
    o.insert("SRE", int(v.SRE));
    o.insert("ESE", int(v.ESE));
    return o;
}
} // namespace

// Every caller tests a hook before calling it, so passing an empty function switches that hook
// off.
void PreferenceInfo::setErrorSink(ErrorSink sink)
{
    s_preferenceErrorSink = std::move(sink);
}

void PreferenceInfo::setStatusEnableSink(StatusEnableSink sink)
{
    s_statusEnableSink = std::move(sink);
}

// With no source, ModelIdentity stays default-constructed and the level-1 and level-2 texts get
// empty fields. For example, the host name becomes "-".
void PreferenceInfo::setModelIdentitySource(ModelIdentitySource source)
{
    s_modelIdentitySource = std::move(source);
}

PreferenceInfo::PreferenceInfo()
    : m_filePath(QString::fromLatin1(DefaultPath))
{
    s_pSelf = this;
    zostd::setInterface_IPreferenceInfo(this);
    // Level 0 only sets defaults here: removing the web password at every start would lose
    // the user's password; the LAN reset requests and level 2 remove it.
    applyLevel(LanReset, false);
    // Registering the pointer type under this name lets it be carried by queued signal connections
    // and QVariant.
    qRegisterMetaType<zostd::IPreferenceInfo *>("IPreferenceInfo");
}

// m_filePath is left empty, so load() and save() on a copy return false at once. values() copies
// the other object's record under that object's lock, and the two in-memory flags keep their false
// initialisers.
PreferenceInfo::PreferenceInfo(const PreferenceInfo &other)
    : zostd::IPreferenceInfo()
    , m_values(other.values())
{ }

PreferenceInfo::~PreferenceInfo()
{
    // A copy never set s_pSelf, so destroying it leaves the live instance registered.
    if (s_pSelf == this) {
        s_pSelf = nullptr;
        zostd::setInterface_IPreferenceInfo(nullptr);
    }
}

bool PreferenceInfo::load()
{
    if (m_filePath.isEmpty())
        return false;
    // The file lock covers only the read. Parsing and the value update happen after it is
    // released, so this method never holds both locks at once.
    QJsonObject object;
    {
        platform::OrderedLocker lock(&m_fileMutex);
        if (!platform::readJsonObject(platform::BoardPath::map(m_filePath), &object))
            return false;
    }
    // valuesOf() builds a complete record, so the single assignment under the lock replaces every
    // member together and no reader sees a half-loaded set.
    const Values loaded = valuesOf(object);
    {
        platform::OrderedLocker lock(&m_valueMutex);
        m_values = loaded;
    }
    // The sink receives the values just loaded, not m_values, so a setter running at the same time
    // cannot change what is pushed. With PSC set in the file, both values are 0 here.
    if (s_statusEnableSink)
        s_statusEnableSink(loaded.SRE, loaded.ESE);
    return true;
}

bool PreferenceInfo::save()
{
    if (m_filePath.isEmpty())
        return false;
    QString reason;
    int result;
    {
        // toJsonString() takes the value lock inside this one, in the allowed order. Two
        // concurrent saves therefore write one after the other, each with the values current when
        // it got the file lock.
        platform::OrderedLocker lock(&m_fileMutex);
        result = platform::AtomicFile::write(
            platform::BoardPath::map(m_filePath), toJsonString(QString()), &reason);
    }
    // A nonzero result from the atomic write goes to the sink unchanged as the error code; the
    // detail names the unmapped path.
    if (result != 0)
        reportPreferenceError(
            result, QStringLiteral("Cannot write %1: %2").arg(m_filePath, reason));
    return result == 0;
}

void PreferenceInfo::initialize(int level)
{
    // Unlike the constructor's call, this one also deletes the web password file.
    applyLevel(level, true);
}

bool PreferenceInfo::loadOrRestoreDefaults()
{
    if (load())
        return true;
    bool overwrite = true;
    {
        platform::OrderedLocker lock(&m_fileMutex);
        // Runs under the file lock so the rename cannot overlap a save's write. A false result
        // means an existing file could not be moved aside; save() is then skipped and the
        // unreadable file is left as it is.
        overwrite = instrument::keepUnreadableFile(m_filePath);
    }
    // Runs before the save so the file receives the defaults. gpibAddress is not touched by any
    // level and keeps whatever it held, which is 0 on a fresh instance.
    initialize(FactoryDefault);
    if (overwrite)
        save();
    // The client hears the plain text, missing file or broken; the path went to the log.
    reportPreferenceError(ScpiError::ConfigurationMemoryLost, QString());
    return false;
}

void PreferenceInfo::applyLevel(int level, bool removeWebPassword)
{
    // The identity is fetched before the value lock: the source calls into other objects.
    ModelIdentity identity;
    // Level 0 never calls the source; only the texts of levels 1 and 2 need the identity.
    if ((level == LanDefault || level == FactoryDefault) && s_modelIdentitySource)
        identity = s_modelIdentitySource();

    {
        platform::OrderedLocker lock(&m_valueMutex);
        Values &v = m_values;
        // Every level, 0 included, sets IPv4 to DHCP, turns IPv6 off and enables the three name
        // services.
        v.adrsAssign4 = 2;
        v.adrsAssign6 = 0;
        v.ddnsEnabled = true;
        v.mdnsEnabled = true;
        v.nbnsEnabled = true;
        // Level 2 alone resets the interfaces, the RS-232 framing, PSC and the status enables. The
        // factory flag is set under the same lock as the values, so factoryDefaulted() always
        // agrees with them.
        if (level == FactoryDefault) {
            v.gpibEnabled = false;
            v.rs232FlowCtrl = 0;
            v.SRE = 0;
            v.ESE = 0;
            v.usbEnabled = true;
            v.rs232Enabled = true;
            v.rs232StopBits = 1;
            v.PSC = true;
            m_factoryDefaulted = true;
            v.rs232Bitrate = 19200;
            v.rs232DataBits = 8;
        }
        if (level == LanDefault || level == FactoryDefault) {
            v.IpAdr4 = QStringLiteral("192.168.1.33");
            v.NetMask4 = QStringLiteral("255.255.0.0");
            v.DefGW4 = QStringLiteral("192.168.1.1");
            v.PriDNS4 = QStringLiteral("0.0.0.0");
            v.SecDNS4 = QStringLiteral("0.0.0.0");
            v.PriWINS4 = QStringLiteral("0.0.0.0");
            v.SecWINS4 = QStringLiteral("0.0.0.0");
            v.IpAdr6 = QStringLiteral("2100::2");
            v.Prefix6 = 64;
            v.DefGW6 = QStringLiteral("2100::1");
            v.PriDNS6 = QStringLiteral("::");
            v.SecDNS6 = QStringLiteral("::");
            v.ntpServerHostname = QStringLiteral("pool.ntp.org");
            v.autoClockAdjEnabled = true;
            v.hostname = createDefaultHostname(identity);
            v.description = createDefaultDescription(identity);
            v.scpiRawPort = 5025;
            v.hislipPort = 4880;
            v.telnetPort = 5024;
            v.telnetWelcomeMessage = createDefaultTelnetWelcomeMessage(identity);
            v.telnetPrompt = QStringLiteral("SCPI>");
        }
    }

    // The password file is handled after the value lock is released; the values are not involved.
    if (!removeWebPassword)
        return;
    QFile password(platform::BoardPath::map(WebPasswordPath));
    // A missing file is not an error. Only a failed removal of an existing file is reported, with
    // QFile's reason.
    if (password.exists() && !password.remove())
        reportPreferenceError(ScpiError::SystemError,
            QStringLiteral("Cannot delete %1: %2")
                .arg(QLatin1String(WebPasswordPath), password.errorString()));
}

PreferenceInfo::Values PreferenceInfo::values() const
{
    platform::OrderedLocker lock(&m_valueMutex);
    // The copy is made under the lock, so callers can keep and read it without holding anything.
    return m_values;
}

void PreferenceInfo::modify(const std::function<void(Values &)> &change)
{
    platform::OrderedLocker lock(&m_valueMutex);
    // change runs while the value lock is held, so a getter or values() called from it would try
    // to take the same lock again. Nothing is saved here; call save() afterwards to persist the
    // change.
    change(m_values);
}

bool PreferenceInfo::factoryDefaulted() const
{
    platform::OrderedLocker lock(&m_valueMutex);
    // Only applyLevel() at level 2 sets the flag and nothing clears it, so it stays true for the
    // life of this instance.
    return m_factoryDefaulted;
}

void PreferenceInfo::setZostdSafuEnabled(bool enabled)
{
    platform::OrderedLocker lock(&m_valueMutex);
    // objectOf() does not write this flag, so a new instance starts with it false again.
    m_zostdSafuEnabled = enabled;
}

QJsonObject PreferenceInfo::toJsonObject(const QString &queryName) const
{
    // values() takes its copy under the lock, so the JSON object is built without holding it.
    QJsonObject o = objectOf(values());
    // Example: toJsonObject("pref") yields every member plus "queryName": "pref". save() passes an
    // empty name, so the file never carries that key.
    if (!queryName.isEmpty())
        o.insert("queryName", queryName);
    return o;
}

QByteArray PreferenceInfo::toJsonString(const QString &queryName) const
{
    return QJsonDocument(toJsonObject(queryName)).toJson(QJsonDocument::Indented);
}

QString PreferenceInfo::createDefaultHostname(const ModelIdentity &identity)
{
    // left() and right() return the whole string when it is shorter. For example, model "ABC" and
    // serial "1234567" give "ABC-34567".
    return QStringLiteral("%1-%2").arg(identity.model.left(9), identity.serial.right(5));
}

QString PreferenceInfo::createDefaultDescription(const ModelIdentity &identity)
{
    // The multi-argument arg() substitutes all markers in one pass, so a '%' inside a value is not
    // read as a marker. Example: "M", "X1", "Supply", "9" give "M X1 Supply - 9".
    return QStringLiteral("%1 %2 %3 - %4")
        .arg(identity.manufacturer, identity.model, identity.productDescription, identity.serial);
}

QString PreferenceInfo::createDefaultTelnetWelcomeMessage(const ModelIdentity &identity)
{
    return QStringLiteral("Welcome to SCPI Telnet - %1 %2").arg(identity.model, identity.serial);
}

template <class T> T PreferenceInfo::read(T Values::*member) const
{
    // Every getter goes through this. The member is copied out while the lock is held, so a
    // QString is never read in the middle of a write.
    platform::OrderedLocker lock(&m_valueMutex);
    return m_values.*member;
}

template <class T> void PreferenceInfo::write(T Values::*member, T value)
{
    platform::OrderedLocker lock(&m_valueMutex);
    // The setters only change memory. A change reaches the file at the next save().
    m_values.*member = std::move(value);
}

bool PreferenceInfo::getGpibEnabled() const
{
    return read(&Values::gpibEnabled);
}

bool PreferenceInfo::getRs232Enabled() const
{
    return read(&Values::rs232Enabled);
}

bool PreferenceInfo::getUsbEnabled() const
{
    return read(&Values::usbEnabled);
}

bool PreferenceInfo::getLanEnabled() const
{
    // Each family is read under its own lock acquisition, so the two values may come from
    // different moments.
    return getIpv4Enabled() || getIpv6Enabled();
}

bool PreferenceInfo::getIpv4Enabled() const
{
    // Any nonzero mode counts, including values other than 1 and 2 read from the file.
    return read(&Values::adrsAssign4) != 0;
}

bool PreferenceInfo::getDhcpv4Enabled() const
{
    return read(&Values::adrsAssign4) == 2;
}

bool PreferenceInfo::getLinkLocal4Enabled() const
{
    return read(&Values::adrsAssign4) == 2;
}

bool PreferenceInfo::getStaticIp4Enabled() const
{
    return read(&Values::adrsAssign4) == 1;
}

bool PreferenceInfo::getIpv6Enabled() const
{
    return read(&Values::adrsAssign6) != 0;
}

bool PreferenceInfo::getSlaac6Enabled() const
{
    return read(&Values::adrsAssign6) == 2;
}

bool PreferenceInfo::getStaticIp6Enabled() const
{
    return read(&Values::adrsAssign6) == 1;
}

bool PreferenceInfo::getMdnsEnabled() const
{
    return read(&Values::mdnsEnabled);
}

bool PreferenceInfo::getDdnsEnabled() const
{
    return read(&Values::ddnsEnabled);
}

bool PreferenceInfo::getNbnsEnabled() const
{
    return read(&Values::nbnsEnabled);
}

int PreferenceInfo::getGpibAddress() const
{
    return read(&Values::gpibAddress);
}

int PreferenceInfo::getRs232Bitrate() const
{
    return read(&Values::rs232Bitrate);
}

int PreferenceInfo::getRs232DataBits() const
{
    return read(&Values::rs232DataBits);
}

int PreferenceInfo::getRs232StopBits() const
{
    return read(&Values::rs232StopBits);
}

int PreferenceInfo::getRs232FlowCtrl() const
{
    return read(&Values::rs232FlowCtrl);
}

QString PreferenceInfo::getIpAdr4() const
{
    return read(&Values::IpAdr4);
}

QString PreferenceInfo::getNetMask4() const
{
    return read(&Values::NetMask4);
}

QString PreferenceInfo::getDefGW4() const
{
    return read(&Values::DefGW4);
}

QString PreferenceInfo::getPriDNS4() const
{
    return read(&Values::PriDNS4);
}

QString PreferenceInfo::getSecDNS4() const
{
    return read(&Values::SecDNS4);
}

QString PreferenceInfo::getPriWINS4() const
{
    return read(&Values::PriWINS4);
}

QString PreferenceInfo::getSecWINS4() const
{
    return read(&Values::SecWINS4);
}

QString PreferenceInfo::getIpAdr6() const
{
    return read(&Values::IpAdr6);
}

quint16 PreferenceInfo::getPrefix6() const
{
    return read(&Values::Prefix6);
}

QString PreferenceInfo::getDefGW6() const
{
    return read(&Values::DefGW6);
}

QString PreferenceInfo::getPriDNS6() const
{
    return read(&Values::PriDNS6);
}

QString PreferenceInfo::getSecDNS6() const
{
    return read(&Values::SecDNS6);
}

QString PreferenceInfo::getNtpServerHostname() const
{
    return read(&Values::ntpServerHostname);
}

bool PreferenceInfo::getAutoClockAdjEnabled() const
{
    return read(&Values::autoClockAdjEnabled);
}

QString PreferenceInfo::getHostname() const
{
    return read(&Values::hostname);
}

QString PreferenceInfo::getDescription() const
{
    return read(&Values::description);
}

quint16 PreferenceInfo::getScpiRawPort() const
{
    return read(&Values::scpiRawPort);
}

quint16 PreferenceInfo::getHislipPort() const
{
    return read(&Values::hislipPort);
}

quint16 PreferenceInfo::getTelnetPort() const
{
    return read(&Values::telnetPort);
}

QString PreferenceInfo::getTelnetWelcomeMessage() const
{
    return read(&Values::telnetWelcomeMessage);
}

QString PreferenceInfo::getTelnetPrompt() const
{
    return read(&Values::telnetPrompt);
}

bool PreferenceInfo::getPSC() const
{
    return read(&Values::PSC);
}

void PreferenceInfo::setPSC(bool psc)
{
    // Once saved, a true PSC makes the next load() ignore the stored SRE and ESE and leave both at
    // 0.
    write(&Values::PSC, psc);
}

unsigned char PreferenceInfo::getSRE() const
{
    return read(&Values::SRE);
}

void PreferenceInfo::setSRE(unsigned char sre)
{
    // The status sink is not called here; only load() calls it.
    write(&Values::SRE, quint8(sre));
}

unsigned char PreferenceInfo::getESE() const
{
    return read(&Values::ESE);
}

void PreferenceInfo::setESE(unsigned char ese)
{
    write(&Values::ESE, quint8(ese));
}

bool PreferenceInfo::getZostdSafuEnabled() const
{
    platform::OrderedLocker lock(&m_valueMutex);
    return m_zostdSafuEnabled;
}
