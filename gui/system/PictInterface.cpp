/*
 * Builds the settings tree as JsNode headings and fields, each field keyed by a preference member
 * name, and shows it through a JsonModel in the page's tree view. Every change of mode goes
 * through onModify(), which redraws title, keys and rows from m_modifying and reloads the stored
 * preferences. showEvent() reloads and follows the network manager's updates; hideEvent() stops
 * following. Apply, Default and LAN Reset each confirm, then hand JSON requests to send(), which
 * posts them as UDP datagrams and queues the return to view mode.
 */
#include "gui/system/PictInterface.h"

#include "gui/system/SystemKeyPages.h"
#include "gui/system/Ui_PictInterface.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/JsNode.h"
#include "gui/toolkit/JsonItemDelegate.h"
#include "gui/toolkit/JsonModel.h"
#include "gui/toolkit/zoMessageBox.h"
#include "instrument/PreferenceInfo.h"
#include "network/NetworkManager.h"
#include "network/UdpService_IPC.h"
#include "remote/INetworkInfo.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QTreeView>
#include <QUdpSocket>

namespace {

// Null both when there is no preference instance and when it is of another type; callers then load
// an empty object or compare with default Values.
PreferenceInfo *preferences()
{
    return dynamic_cast<PreferenceInfo *>(PreferenceInfo::s_pSelf);
}

// An object with nothing but its query name, e.g. {"queryName": "DEFAULT_LAN_CONFIG"}.
QJsonObject request(const char *name)
{
    return QJsonObject { { QStringLiteral("queryName"), QLatin1String(name) } };
}

} // namespace

PictInterface::PictInterface(QWidget *parent)
    : SystemTreePage(parent)
    , m_keys(new FuncSystemInterface(this))
{
    createLayout();
    createConnections();
}

void PictInterface::createLayout()
{
    setUpTree(m_keys, m_keys->m_editButton, 90);

    // Shared by the on/off rows: the label is shown, and false or true is the value stored under
    // the row's key.
    const QMap<QString, QVariant> onOff { { tr("0: Disable"), false }, { tr("1: Enable"), true } };
    auto *root = new JsNode(QStringLiteral("PreferenceInfo"));
    // Method offers automatic (2) and static (1) only: IPv4 cannot be switched off here.
    JsNode *ip = root->addChild(tr("IP Address"), QString(), JsNode::Heading);
    ip->addChild(tr("Method"),
        QStringLiteral("adrsAssign4"),
        JsNode::Choice,
        { { tr("0: Automatic"), 2 }, { tr("1: Static"), 1 } });
    ip->addChild(tr("IP Address"), QStringLiteral("IpAdr4"), JsNode::Ipv4Address);
    ip->addChild(tr("Subnet Mask"), QStringLiteral("NetMask4"), JsNode::Ipv4Address);
    ip->addChild(tr("Default Gateway"), QStringLiteral("DefGW4"), JsNode::Ipv4Address);
    JsNode *dns = root->addChild(tr("DNS Server"), QString(), JsNode::Heading);
    dns->addChild(tr("DNS Server 1"), QStringLiteral("PriDNS4"), JsNode::Ipv4Address);
    dns->addChild(tr("DNS Server 2"), QStringLiteral("SecDNS4"), JsNode::Ipv4Address);
    JsNode *wins = root->addChild(tr("WINS Server"), QString(), JsNode::Heading);
    wins->addChild(tr("WINS Server 1"), QStringLiteral("PriWINS4"), JsNode::Ipv4Address);
    wins->addChild(tr("WINS Server 2"), QStringLiteral("SecWINS4"), JsNode::Ipv4Address);
    JsNode *names = root->addChild(tr("Hostname & Services"), QString(), JsNode::Heading);
    names->addChild(tr("Desired Hostname"), QStringLiteral("hostname"), JsNode::HostName);
    names->addChild(tr("Desired Description"), QStringLiteral("description"), JsNode::Text);
    names->addChild(tr("Dynamic DNS"), QStringLiteral("ddnsEnabled"), JsNode::Choice, onOff);
    names->addChild(tr("mDNS"), QStringLiteral("mdnsEnabled"), JsNode::Choice, onOff);
    names->addChild(
        tr("NetBIOS Over TCP/IP"), QStringLiteral("nbnsEnabled"), JsNode::Choice, onOff);
    JsNode *clock = root->addChild(tr("Auto Clock Adjustment"), QString(), JsNode::Heading);
    clock->addChild(tr("NTP Server Hostname"), QStringLiteral("ntpServerHostname"), JsNode::Text);
    clock->addChild(
        tr("Auto Adjustment"), QStringLiteral("autoClockAdjEnabled"), JsNode::Choice, onOff);
    JsNode *rs232 = root->addChild(tr("RS232C Settings"), QString(), JsNode::Heading);
    // The label's number is only the position in the list: "3: 19200bps" stores 19200, just as
    // Method's "0: Automatic" stores 2.
    rs232->addChild(tr("Bitrate"),
        QStringLiteral("rs232Bitrate"),
        JsNode::Choice,
        { { tr("0: 115200bps"), 115200 },
            { tr("1: 57600bps"), 57600 },
            { tr("2: 38400bps"), 38400 },
            { tr("3: 19200bps"), 19200 },
            { tr("4: 9600bps"), 9600 } });
    // Data Bits and Stop Bits each offer one choice, so only 8 and 1 can be picked.
    rs232->addChild(
        tr("Data Bits"), QStringLiteral("rs232DataBits"), JsNode::Choice, { { tr("0: 8bit"), 8 } });
    rs232->addChild(
        tr("Stop Bits"), QStringLiteral("rs232StopBits"), JsNode::Choice, { { tr("0: 1bit"), 1 } });
    rs232->addChild(tr("Flow Control"),
        QStringLiteral("rs232FlowCtrl"),
        JsNode::Choice,
        { { tr("0: None"), 0 }, { tr("1: CTS-RTS"), 1 } });

    m_model = new JsonModel(root, this);
    m_ui->treeView->setModel(m_model);
    connectTree(new JsonItemDelegate(this));
    onModify(false);
}

void PictInterface::createConnections()
{
    // The key asks for the other mode; what it shows is set from the page's mode, not kept.
    connect(m_keys->m_modifyButton, &QAbstractButton::clicked, this, [this] {
        onModify(!m_modifying);
    });
    connect(m_keys->m_applyButton, &QAbstractButton::clicked, this, &PictInterface::onApply);
    connect(m_keys->m_defaultButton, &QAbstractButton::clicked, this, &PictInterface::onDefault);
    connect(m_keys->m_lanResetButton, &QAbstractButton::clicked, this, &PictInterface::onLanReset);
}

void PictInterface::onModify(bool checked)
{
    // Stored first: the lambda on the Modify key and showEvent() read it back to choose the next
    // mode.
    m_modifying = checked;
    m_keys->m_modifyButton->setChecked(checked);
    // Edit, Apply, Default and LAN Reset work only in modify mode; Modify itself stays enabled so
    // the mode can be left.
    for (FuncButton *key : { m_keys->m_editButton,
             m_keys->m_applyButton,
             m_keys->m_defaultButton,
             m_keys->m_lanResetButton })
        key->setEnabled(checked);
    m_ui->title->setText(checked ? tr("Interface(Modify Mode)") : tr("Interface(View Mode)"));
    // Modify mode edits a snapshot that carries every member, so Apply sends them all.
    const PreferenceInfo *stored = preferences();
    // Without a preference record the tree gets an empty object; view mode passes an empty query
    // name.
    m_model->setJsonObject(stored
            ? stored->toJsonObject(checked ? QStringLiteral("APPLY_LAN_CONFIG") : QString())
            : QJsonObject());
    m_model->m_editable = checked;
    m_ui->treeView->expandAll();
    m_ui->treeView->resizeColumnToContents(0);
    // The first field under the first heading (IP Address, Method) becomes current: its value
    // column in modify mode, its label column in view mode.
    makeCurrent(m_model->index(0, checked ? 1 : 0, m_model->index(0, 0)));
}

void PictInterface::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Rereads the stored preferences in the present mode on every show.
    onModify(m_modifying);
    if (NetworkManager::s_pSelf) {
        // UniqueConnection keeps repeated shows from adding the same connection twice.
        connect(NetworkManager::s_pSelf,
            &NetworkManager::networkInfoUpdated,
            this,
            &PictInterface::onViewLanChange,
            Qt::UniqueConnection);
    }
}

void PictInterface::hideEvent(QHideEvent *event)
{
    // Drops every connection from the manager to this page, not only the one made in showEvent().
    if (NetworkManager::s_pSelf)
        disconnect(NetworkManager::s_pSelf, nullptr, this, nullptr);
    QWidget::hideEvent(event);
}

void PictInterface::onViewLanChange(const zostd::INetworkInfo *ni, unsigned)
{
    // Only an existing record with the indicator at 0 reloads; any other value leaves the tree,
    // and its edits, as they are.
    if (ni && ni->getLanIndicator() == 0)
        onModify(m_modifying);
}

bool PictInterface::confirmed(const QString &text)
{
    zoMessageBox box(this, true);
    box.setText(text);
    // exec() blocks until the box closes; only Accepted counts as consent.
    return box.exec() == QDialog::Accepted;
}

void PictInterface::onApply()
{
    if (!confirmed(tr("The LAN/RS232C subsystem of the instrument will restart with applying "
                      "configuration changes.\n")))
        return;
    // The edited values are read through JsNode's static jsonObject(), not from m_model.
    const QJsonObject edited = JsNode::jsonObject();
    const PreferenceInfo *stored = preferences();
    // An empty text means the edit passes; with no preference record the comparison is against
    // default Values.
    const QString refusal =
        UdpService_IPC::applyRefusal(edited, stored ? stored->values() : PreferenceInfo::Values());
    if (!refusal.isEmpty()) {
        // The reply cannot be read here, so what the service would refuse is told now.
        zoMessageBox box(this);
        box.setText(refusal);
        box.exec();
        return;
    }
    // One edited object goes out twice, RS-232 first, then LAN; insert() replaces any query name
    // the snapshot already carried.
    QJsonObject rs232 = edited;
    rs232.insert(QStringLiteral("queryName"), QStringLiteral("APPLY_RS232_CONFIG"));
    QJsonObject lan = edited;
    lan.insert(QStringLiteral("queryName"), QStringLiteral("APPLY_LAN_CONFIG"));
    send({ rs232, lan });
}

void PictInterface::onDefault()
{
    if (confirmed(tr("The LAN/RS232C subsystem of the instrument will restart with applying "
                     "Factory Default.\n")))
        send({ request("DEFAULT_RS232_CONFIG"), request("DEFAULT_LAN_CONFIG") });
}

void PictInterface::onLanReset()
{
    if (confirmed(tr("The LAN subsystem of the instrument will restart with applying LAN Reset "
                     "(LCI).\n")))
        send({ request("RESET_LAN_CONFIG") });
}

void PictInterface::send(const QList<QJsonObject> &requests)
{
    for (const QJsonObject &object : requests) {
        // A new socket per request, destroyed at the end of each pass; writeDatagram() binds it on
        // first use.
        QUdpSocket socket;
        socket.writeDatagram(QJsonDocument(object).toJson(QJsonDocument::Indented),
            QHostAddress::LocalHost,
            UdpService_IPC::Port);
    }
    // Once the box's close has been handled. View mode itself, never a toggle of the mode,
    // which another change on its way (a key, a reload) may have turned already.
    QMetaObject::invokeMethod(
        this,
        [this] {
            onModify(false);
        },
        Qt::QueuedConnection);
}
