/*
 * Fills a read-only information page from several sources. fillIdentity() reads the model record,
 * the version file, the calibration date and the enabled options, and runs on each show.
 * onNetworkInfoUpdate() writes the LAN rows, the VISA strings built from the IP address, and the
 * status label and icon. showEvent() fills the LAN rows at once and connects to the network
 * manager's updates; hideEvent() drops that connection, so m_lanConnection holds at most one live
 * connection. A null source leaves its rows empty or at a default text.
 */
#include "gui/system/PictInformation.h"

#include "engine/Calibration.h"
#include "instrument/ModelInformation.h"
#include "instrument/PreferenceInfo.h"
#include "network/NetworkInfo.h"
#include "network/NetworkManager.h"
#include "platform/BoardPath.h"
#include "resources/PanelResources.h"

#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollArea>
#include <QTextEdit>

namespace {

// One row of the status table: a LAN status code, its label and its icon resource, matched by
// exact code in onNetworkInfoUpdate().
struct LanStatusLook
{
    int status;
    const char *text;
    const char *pixmap;
};

// Any other status reads "Running" with the green icon.
const LanStatusLook lanStatusLooks[] = {
    { 1, "Starting...", ":/resources/image/CPStatus.png" },
    { -3, "Disconnected", ":/resources/image/CCStatus.png" },
    { -2, "Address conflict", ":/resources/image/CCStatus.png" },
    { -1, "Renew failed", ":/resources/image/CCStatus.png" },
};

// Codes 1 to 3 have names; any other, including the 0 used when there is no LAN record, reads "Not
// assigned".
QString addressSourceText(int source)
{
    switch (source) {
    case 1:
        return QStringLiteral("DHCP");
    case 2:
        return QStringLiteral("LINK-LOCAL IP");
    case 3:
        return QStringLiteral("STATIC IP");
    }
    return QStringLiteral("Not assigned");
}

// The parse error shown without blocking the page that asked: the box goes when closed.
void showParseError(int line, int column, const QString &message)
{
    // Modeless and on the heap: show() returns at once, so firmwareRevision() still returns its
    // empty string, and WA_DeleteOnClose frees the box when it is closed.
    auto *box = new QMessageBox(QMessageBox::Warning,
        QStringLiteral("DOM Parser"),
        QStringLiteral("Parse error at Line %1, column %2:yn%3").arg(line).arg(column).arg(message),
        QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// A VISA string is longer than its field: a zero-width space after each "::" gives the line a
// place to break there instead of inside a word.
QString visa(QString resource)
{
    // The argument is a copy, so the caller's string is untouched; "TCPIP::a::inst0::INSTR" gets
    // three break points, one after each "::".
    return resource.replace(QLatin1String("::"), QStringLiteral("::\u200b"));
}

} // namespace

PictInformation::PictInformation(const ModelInformation *modelInformation,
    QWidget *parent,
    NetworkManager *network,
    const vek::Calibration *calibration)
    : QWidget(parent)
    , m_modelInformation(modelInformation)
    , m_network(network)
    , m_calibration(calibration)
{
    PanelResources::init();
    ui.setupUi(this);
}

PictInformation::~PictInformation()
{
    m_modelInformation = nullptr;
}

QString PictInformation::versionText(const char *prefix, const ioc::IOC_VERSION &version)
{
    // Minor and build are zero-padded to a minimum width: major 2, minor 15, build 120 with prefix
    // "IOC" give "IOC2.15.0120".
    return QStringLiteral("%1%2.%3.%4")
        .arg(QLatin1String(prefix))
        .arg(unsigned(version.major))
        .arg(unsigned(version.minor), 2, 10, QLatin1Char('0'))
        .arg(unsigned(version.build), 4, 10, QLatin1Char('0'));
}

QString PictInformation::firmwareRevision()
{
    QFile file(platform::BoardPath::map(QLatin1String(VersionFilePath)));
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        showParseError(0, 0, file.errorString());
        return QString();
    }
    if (!document.setContent(&file, true, &message, &line, &column)) {
        showParseError(line, column, message);
        return QString();
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("versionInfo"))
        return QString();
    // Non-element children and elements of other tags are skipped; the result is the first text
    // node of the first "version" element that has one.
    for (QDomNode child = root.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (!child.isElement() || child.toElement().tagName() != QLatin1String("version"))
            continue;
        for (QDomNode text = child.firstChild(); !text.isNull(); text = text.nextSibling()) {
            if (text.isText())
                return text.toText().data();
        }
    }
    return QString();
}

void PictInformation::showEvent(QShowEvent *event)
{
    // Filled at once, before any update arrives; a null record leaves the LAN rows empty, and the
    // slot ignores the second argument.
    onNetworkInfoUpdate(NetworkInfo::s_pSelf, 88);
    // The test keeps a repeated show without a hide from adding a second connection.
    if (m_network && !m_lanConnection) {
        m_lanConnection = connect(m_network,
            &NetworkManager::networkInfoUpdated,
            this,
            &PictInformation::onNetworkInfoUpdate);
    }
    fillIdentity();
    QWidget::showEvent(event);
}

void PictInformation::hideEvent(QHideEvent *event)
{
    disconnect(m_lanConnection);
    // Reset so the next showEvent() sees no connection and connects again.
    m_lanConnection = QMetaObject::Connection();
    QWidget::hideEvent(event);
}

void PictInformation::fillIdentity()
{
    // A null model record empties the identity rows and hands versionText() default-constructed
    // versions.
    const ModelInformation *info = m_modelInformation;
    ui.myModel->setText(info ? info->getModel() : QString());
    ui.mySerialNumber->setText(info ? info->getSerial() : QString());
    ui.myFirmRevision->setText(firmwareRevision());
    ui.myIfcRevision->setText(QStringLiteral("IFC2.11.0000"));
    const ioc::IOC_VERSION fpga = info ? info->fpgaVersion() : ioc::IOC_VERSION();
    const ioc::IOC_VERSION ioc = info ? info->iocVersion() : ioc::IOC_VERSION();
    ui.myFpgaRevision->setText(versionText("FPGA", fpga));
    ui.myIocRevision->setText(versionText("IOC", ioc));
    ui.MyMacAddress->setText(info ? info->getHwAdr() : QString());
    QString usb;
    // The USB row uses the ModelInformation instance, not the record given to the constructor;
    // with none the row is empty. %04hX prints each ID as four upper-case hex digits.
    if (const ModelInformation *self = ModelInformation::s_pSelf) {
        usb = QString::asprintf("USB::0x%04hX::0x%04hX::%s::INSTR",
            self->getUsbVID(),
            self->getUsbPID(),
            self->getSerial().toLatin1().constData());
    }
    ui.myUsbtmc->setText(visa(usb));
    ui.myCalDate->setText(
        m_calibration ? m_calibration->getCalibrationDateString() : QStringLiteral("Unknown Date"));
    QStringList options;
    if (info) {
        // Only enabled options, in the order options() returns them, joined by commas with no
        // spaces.
        for (const CustomOption &option : info->options()) {
            if (option.enabled)
                options << option.name;
        }
    }
    ui.myInstalledOpt->setText(options.join(QLatin1Char(',')));
}

void PictInformation::onNetworkInfoUpdate(const zostd::INetworkInfo *ni, unsigned)
{
    // No LAN record (the LAN manager does not run): every LAN row stays empty.
    const auto text = [ni](QString (zostd::INetworkInfo::*getter)() const) {
        return ni ? (ni->*getter)() : QString();
    };
    using N = zostd::INetworkInfo;
    ui.mymDns->setText(text(&N::getResolvedMdnsHostname));
    ui.myDescription->setText(text(&N::getResolvedMdnsServiceName));
    const QString address = text(&N::getIpAdr4);
    ui.myIPAddress->setText(address);
    ui.mySubnet->setText(text(&N::getNetMask4));
    ui.myGateway->setText(text(&N::getDefGW4));
    ui.myPrimaryDns->setText(text(&N::getPriDNS4));
    ui.mySecondaryDns->setText(text(&N::getSecDNS4));
    ui.myPrimaryWins->setText(text(&N::getPriWINS4));
    ui.mySecondaryWins->setText(text(&N::getSecWINS4));
    const QString ddns = text(&N::getResolvedDdnsHostname);
    // With no resolved DDNS hostname the row shows the IP address instead.
    ui.myDynamicDNS->setText(ddns.isEmpty() ? address : ddns);
    ui.myNetBIOS->setText(text(&N::getResolvedNbnsName));
    ui.myDomain->setText(text(&N::getResolvedDomainName));
    const zostd::IPreferenceInfo *preferences = PreferenceInfo::s_pSelf;
    // No preference record gives port 0 in the SCPI raw string.
    const unsigned rawPort = preferences ? preferences->getScpiRawPort() : 0;
    // An empty address leaves an empty field, as in "TCPIP::::inst0::INSTR".
    ui.myVxi11->setText(visa(QStringLiteral("TCPIP::%1::inst0::INSTR").arg(address)));
    ui.myHiSlip->setText(visa(QStringLiteral("TCPIP::%1::hislip0::INSTR").arg(address)));
    ui.myScpiRaw->setText(visa(QStringLiteral("TCPIP::%1::%2::SOCKET").arg(address).arg(rawPort)));

    // A null record counts as status -3, which the table shows as "Disconnected"; the table's
    // codes are distinct, so at most one row matches.
    const int status = ni ? ni->getLanStatus4() : -3;
    QString statusText = QStringLiteral("Running");
    QString pixmap = QStringLiteral(":/resources/image/CVStatus.png");
    for (const LanStatusLook &look : lanStatusLooks) {
        if (look.status == status) {
            statusText = QLatin1String(look.text);
            pixmap = QLatin1String(look.pixmap);
        }
    }
    ui.myLanStatus->setText(statusText);
    ui.infoLan->setPixmap(QPixmap(pixmap));
    ui.myIPAddressSource->setText(addressSourceText(ni ? ni->getAdrsSrc4() : 0));
}
