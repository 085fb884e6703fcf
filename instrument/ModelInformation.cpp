/*
 * Builds the instrument's identity and ratings once at start-up. The constructor reads the serial
 * number and MAC address from the EEPROM, then calculation() fetches the controller's model
 * report, parses the model file once per reported code, and checks every bound map. After that,
 * readOptions() reads the option flags. Problems never stop the build: reportError() records each
 * one and forwards it to the sink, and any refused or missing map ends up with a safe entry. The
 * wrapping constructor keeps record scaling at factor 0 until the maps are final, then hands over
 * the real factors.
 */
#include "instrument/ModelInformation.h"

#include "instrument/ModelHandler.h"
#include "ioc/MonitorLink.h"
#include "ioc/WriterLink.h"
#include "platform/AtomicFile.h"
#include "platform/BoardPath.h"
#include "platform/ScpiError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using platform::BoardPath;

const QString ModelInformation::eepromDevice = QStringLiteral("/sys/bus/i2c/devices/0-0050/eeprom");
const QString ModelInformation::fileName = QStringLiteral("/usr/bin/model.info");
const QString ModelInformation::modelNameFile = QStringLiteral("/etc/model");
const QString ModelInformation::optionDirectory = QStringLiteral("/usr/bin/options");
const QString ModelInformation::fallbackModelName = QStringLiteral("UNKNOWN");

ModelInformation *ModelInformation::s_pSelf = nullptr;

namespace {

// EEPROM layout: serial number (Latin-1, NUL-terminated when shorter) and MAC address.
constexpr int SerialOffset = 16;
constexpr int SerialLength = 12;
constexpr int MacOffset = 60;
constexpr int MacLength = 6;

// This program's own version, first in the revision text.
const char firmwareRevision[] = "IFC2.11.0000";

// Pads minor to two digits and build to four, so major 1, minor 2, build 3 gives "1.02.0003".
QString versionText(const ioc::IOC_VERSION &v)
{
    return QString("%1.%2.%3")
        .arg(unsigned(v.major))
        .arg(unsigned(v.minor), 2, 10, QLatin1Char('0'))
        .arg(unsigned(v.build), 4, 10, QLatin1Char('0'));
}

// Every key a record can carry: current code 0..2, voltage code 0..1, energy key 0..7.
template <typename Value> ioc::AcqFactors factorsOf(Value value)
{
    // Map index 0 is current, 1 voltage, 2 capacity and 3 energy; acqFactors() orders its map
    // array the same way. Capacity shares the three current codes.
    ioc::AcqFactors factors;
    for (int code = 0; code < 3; ++code) {
        factors.current.insert(code, value(0, code));
        factors.capacity.insert(code, value(2, code));
    }
    for (int code = 0; code < 2; ++code)
        factors.voltage.insert(code, value(1, code));
    for (int key = 0; key < 8; ++key)
        factors.energy.insert(key, value(3, key));
    return factors;
}

ioc::AcqFactors zeroFactors()
{
    // Every key gets factor 0, so no record is scaled before the model's factors are known.
    return factorsOf([](int, int) {
        return 0.0;
    });
}

} // namespace

ModelInformation::ModelInformation(ioc::WriterLink *writer,
    ioc::MonitorLink *monitor,
    const ErrorSink &errorSink,
    const MessageReporter &parseErrorReporter)
    : ModelInformation(
        [writer, monitor] {
            // No record may be scaled as if a register unit were a volt or an ampere.
            monitor->state().setAcqFactors(zeroFactors());
            // The factors are zeroed before either thread starts, so no record can be converted
            // with stale factors. The writer thread starts before the monitor thread.
            writer->start(QThread::InheritPriority);
            monitor->start(QThread::InheritPriority);
            return monitor->getModelsInfo();
        },
        errorSink,
        parseErrorReporter)
{
    // Runs only after the delegated constructor has finished calculation(), so the links get
    // factors from the checked maps, including any safe entries.
    monitor->state().setAcqFactors(acqFactors());
}

ModelInformation::ModelInformation(const ReportSource &reportSource,
    const ErrorSink &errorSink,
    const MessageReporter &parseErrorReporter)
    : m_reportSource(reportSource)
    , m_errorSink(errorSink)
    , m_parseErrorReporter(parseErrorReporter)
{
    // A later instance replaces an earlier one here; the destructor clears the pointer only while
    // it still points to itself.
    s_pSelf = this;
    zostd::setInterface_IModelInfo(this);

    const QByteArray serial = readEepRom(SerialOffset, SerialLength);
    const int nul = serial.indexOf('\0');
    // Stops at the first NUL, so the bytes "AB12\0…" give "AB12". A failed read gives an empty
    // serial without any error being reported.
    m_serial = QString::fromLatin1(nul < 0 ? serial : serial.left(nul));
    const QByteArray mac = readEepRom(MacOffset, MacLength);
    // A short or failed read leaves m_hwAdr empty. Only this case is reported for the EEPROM.
    if (mac.size() == MacLength) {
        // %02hhx prints each char as an unsigned byte, so the byte -1 prints as "ff", not as a
        // sign-extended value.
        m_hwAdr = QString::asprintf("%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx",
            mac[0],
            mac[1],
            mac[2],
            mac[3],
            mac[4],
            mac[5]);
    } else {
        reportError(ScpiError::SystemError, QString("Unreadable %1").arg(eepromDevice));
    }

    m_softStart = { { 0.0, 0x0 },
        { 0.0001, 0x80000 },
        { 0.0002, 0x90000 },
        { 0.0005, 0xA0000 },
        { 0.001, 0xB0000 },
        { 0.002, 0xC0000 },
        { 0.005, 0xD0000 },
        { 0.01, 0xE0000 },
        { 0.02, 0xF0000 } };

    // calculation() has to run before readOptions(). It also runs getModelsInfo(), which calls the
    // report source, so the links start inside this call.
    calculation();
    readOptions();
}

ModelInformation::~ModelInformation()
{
    // Destroying an instance that was replaced leaves the newer registration in place.
    if (s_pSelf == this) {
        s_pSelf = nullptr;
        zostd::setInterface_IModelInfo(nullptr);
    }
}

QString ModelInformation::getManufacturer() const
{
    return QStringLiteral("ZORVANE");
}

QString ModelInformation::getModel() const
{
    // Falls back to "UNKNOWN" when the model file matched no code.
    return m_modelNames.isEmpty() ? fallbackModelName : m_modelNames.first();
}

QString ModelInformation::getSerial() const
{
    return m_serial;
}

QString ModelInformation::getRevision() const
{
    return QString("%1 FPGA%2 IOC%3")
        .arg(
            QLatin1String(firmwareRevision), versionText(m_fpgaVersion), versionText(m_iocVersion));
}

QString ModelInformation::getProductDescription() const
{
    return QStringLiteral("Electronic Load");
}

QString ModelInformation::getIviDriverIdentifier() const
{
    return QStringLiteral("ZorvaneVek3r");
}

quint16 ModelInformation::getUsbVID() const
{
    return 0x1209; // an id pool open to hardware projects
}

quint16 ModelInformation::getUsbPID() const
{
    return 0x0001;
}

QString ModelInformation::getHwAdr() const
{
    return m_hwAdr;
}

ioc::AcqFactors ModelInformation::acqFactors() const
{
    // The order has to match the map indices used in factorsOf(). rangeValue() gives an absent
    // code the entry with the smallest key.
    const QMap<int, BoundValueAcq> *maps[] = {
        &m_acqCurrentMap, &m_acqVoltageMap, &m_capacityMap, &m_energyMap
    };
    return factorsOf([&maps](int map, int key) {
        return rangeValue(*maps[map], key).m_factor;
    });
}

QByteArray ModelInformation::readEepRom(int offset, int length) const
{
    QFile file(BoardPath::map(eepromDevice));
    // Any failure, including a negative offset or length, gives an empty array. The read can
    // return fewer than length bytes.
    if (offset < 0 || length < 0 || !file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return file.read(length);
}

bool ModelInformation::writeEepRom(int offset, QByteArray data, int length) const
{
    if (offset < 0 || length < 0)
        return false;
    // Data shorter than length writes only its own bytes and leaves the rest of the field
    // untouched.
    if (data.size() > length)
        data.truncate(length);
    // Written in place: the EEPROM is a device file that cannot be replaced by a rename, and
    // ReadWrite keeps the bytes around the field (WriteOnly would truncate a plain file).
    QFile file(BoardPath::map(eepromDevice));
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset))
        return false;
    // Both a short write and a failed flush count as failure. The error check after close() also
    // catches errors that surface on closing.
    const bool written = file.write(data) == data.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

bool ModelInformation::setSerial(const QString &serial) const
{
    QByteArray field = serial.toLatin1();
    // A five-character serial writes six bytes. A serial of twelve or more characters is truncated
    // to twelve, which drops the NUL, and readback then uses the full field.
    field.append('\0');
    return writeEepRom(SerialOffset, field, SerialLength);
}

bool ModelInformation::setMacAddress(const QByteArray &mac) const
{
    if (mac.size() != MacLength)
        return false;
    return writeEepRom(MacOffset, mac, MacLength);
}

void ModelInformation::getModelsInfo()
{
    // With no report source, the default report is used. A missing version entry reads as a
    // default version.
    const ioc::MODELS_INFO report = m_reportSource ? m_reportSource() : ioc::MODELS_INFO();
    m_iocVersion = report.versions.value(0);
    m_fpgaVersion = report.versions.value(1);

    QVector<long> ids;
    // The unit's own model code comes first; modelFile() treats index 0 specially.
    ids << report.modelCode;
    for (quint16 code : report.unitModelCodes)
        ids << code;
    modelFile(ids);
    if (m_modelNames.isEmpty())
        useFallbackModel();
    // Runs on every build, so the name file always holds either the matched name or "UNKNOWN".
    writeModelName();
}

void ModelInformation::modelFile(const QVector<long> &ids)
{
    const QString path = BoardPath::map(fileName);
    if (!QFileInfo::exists(path)) {
        reportError(ScpiError::SystemError, QString("Missing %1").arg(fileName));
        return;
    }
    for (int i = 0; i < ids.size(); ++i) {
        // The file is reopened for each code because a parse reads it to the end.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            reportError(ScpiError::SystemError, QString("Unreadable %1").arg(fileName));
            return;
        }
        ModelHandler handler(this, ids[i]);
        handler.parse(&file);
        if (handler.matched())
            continue;
        reportError(
            ScpiError::SystemError, QString("Model %1 not in %2").arg(ids[i]).arg(fileName));
        // Without the unit's own model the ratings of the others are no basis for limits.
        if (i == 0)
            return;
    }
}

void ModelInformation::useFallbackModel()
{
    m_modelNames.clear();
    m_currRangeMap.clear();
    m_condRangeMap.clear();
    m_voltRangeMap.clear();
    m_currentMap.clear();
    m_conductanceMap.clear();
    m_voltageMap.clear();
    m_powerMap.clear();
    m_slewRateMap.clear();
    m_oppMap.clear();
    m_ocpMap.clear();
    m_uvpMap.clear();
    m_acqCurrentMap.clear();
    m_acqVoltageMap.clear();
    m_capacityMap.clear();
    m_energyMap.clear();
}

void ModelInformation::writeModelName()
{
    if (platform::AtomicFile::write(BoardPath::map(modelNameFile), getModel().toUtf8()) != 0)
        reportError(ScpiError::SystemError, QString("Cannot write %1").arg(modelNameFile));
}

template <typename T> void ModelInformation::calculateMap(QMap<int, T> &map, const char *name)
{
    // One power state is shared by all entries of a map, so each entry's calculation can depend on
    // those before it.
    int power = BoundValueBase::PowerUnset;
    for (auto it = map.begin(); it != map.end();) {
        const int before = power;
        if (it.value().calculation(&power) == 0) {
            ++it;
            continue;
        }
        reportError(ScpiError::SystemError,
            QString("%1: %2 entry %3 (0 .. %4) cannot be held by the controller")
                .arg(fileName, QLatin1String(name))
                .arg(it.key())
                .arg(it.value().m_max));
        // A refused entry must not change the state used by the entries after it, so it is
        // restored before the erase.
        power = before;
        it = map.erase(it);
    }
    // Keeps the rule that no map is empty. The safe entry goes under key 0.
    if (map.isEmpty())
        map.insert(0, T::safeEntry());
}

void ModelInformation::calculation()
{
    // The maps are filled while the model file is parsed, so they must exist before they are
    // checked.
    getModelsInfo();

    calculateMap(m_currRangeMap, "current range");
    calculateMap(m_condRangeMap, "conductance range");
    calculateMap(m_voltRangeMap, "voltage range");

    calculateMap(m_currentMap, "current");
    calculateMap(m_conductanceMap, "conductance");
    calculateMap(m_voltageMap, "voltage");
    calculateMap(m_powerMap, "power");
    calculateMap(m_slewRateMap, "slew rate");
    calculateMap(m_oppMap, "OPP");
    calculateMap(m_ocpMap, "OCP");
    calculateMap(m_uvpMap, "UVP");

    calculateMap(m_acqCurrentMap, "acquired current");
    calculateMap(m_acqVoltageMap, "acquired voltage");
    calculateMap(m_capacityMap, "capacity");
    calculateMap(m_energyMap, "energy");
}

void ModelInformation::readOptions()
{
    // Each option starts disabled. A missing or unreadable file leaves it disabled.
    m_options = { { QStringLiteral("SAMPLE"), QStringLiteral("A sample option"), false },
        { QStringLiteral("MORE"), QStringLiteral("One more option"), false } };
    static const QRegularExpression enabled(
        QStringLiteral("^(1|true|yes|on)$"), QRegularExpression::CaseInsensitiveOption);
    for (CustomOption &option : m_options) {
        QFile file(BoardPath::map(optionDirectory + QLatin1Char('/') + option.name));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        // The limit of 257 includes the terminating NUL that QIODevice::readLine reserves. Only
        // the first line is used.
        QByteArray line = file.readLine(257); // at most 256 bytes
        const int nul = line.indexOf('\0');
        if (nul >= 0)
            line.truncate(nul);
        // Case and surrounding white space are ignored, so " Yes\n" enables the option, while "2"
        // or "enabled" does not.
        option.enabled = enabled.match(QString::fromLatin1(line).trimmed()).hasMatch();
    }
}

void ModelInformation::reportError(int code, const QString &detail)
{
    // The error is kept even without a sink, so it can still be read through startupErrors().
    m_startupErrors.append({ code, detail });
    if (m_errorSink)
        m_errorSink(code, detail);
}

const BoundValue *ModelInformation::levelBound(
    int mode, int currentRange, int voltageRange, int powerRange) const
{
    switch (mode) {
    case 0:
        // CC and CR are both looked up with the current range key; CV uses the voltage key and CP
        // the power key.
        return &rangeValue(m_currentMap, currentRange);
    case 1:
        return &rangeValue(m_conductanceMap, currentRange);
    case 2:
        return &rangeValue(m_voltageMap, voltageRange);
    case 3:
        return &rangeValue(m_powerMap, powerRange);
    default:
        return nullptr;
    }
}

QString ModelInformation::rangeText(const BoundValueBase &entry, const QString &unit)
{
    // The safe entry of an empty map has factor 0.
    const double factor = entry.m_prefixFactor != 0.0 ? entry.m_prefixFactor : 1.0;
    // An entry with m_max 0.15, prefix factor 0.001 and prefix "m" gives "150" + "m" + "A" =
    // "150mA". The fallback factor of 1 avoids dividing by zero.
    return QString::number(entry.m_max / factor, 'g', 6) + entry.m_siPrefix + unit;
}
