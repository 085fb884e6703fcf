// The information page at the panel's size over a board root with the template's version file
// and a LAN record: the top, the LAN rows leased by DHCP and running (green icon), the VISA
// strings, and the LAN rows with the link down (red icon).

#include "gui/system/PictInformation.h"
#include "instrument/PreferenceInfo.h"
#include "network/NetworkInfo.h"
#include "platform/BoardPath.h"
#include "tests/gallery/Gallery.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNetworkAddressEntry>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

void galleryInformation(Gallery &gallery)
{
    QTemporaryDir root;
    const QString previous = platform::BoardPath::root();
    platform::BoardPath::setRoot(root.path());
    QDir().mkpath(root.path() + QStringLiteral("/etc"));
    QFile::copy(QStringLiteral(VEK_SOURCE_DIR "/sim/boardroot/etc/version.info"),
        root.path() + QStringLiteral("/etc/version.info"));
    PreferenceInfo preferences;
    preferences.initialize(PreferenceInfo::LanDefault);
    NetworkInfo network;

    const auto lan = [&](int status, int source, const char *address) {
        network.modify([&](NetworkInfo::Fields &f) {
            f.addressEntries.clear();
            if (*address) {
                QNetworkAddressEntry entry;
                entry.setIp(QHostAddress(QLatin1String(address)));
                entry.setNetmask(QHostAddress(QStringLiteral("255.255.255.0")));
                f.addressEntries = { entry };
            }
            f.lanStatus4 = status;
            f.adrsSrc4 = source;
            f.defGW4 = QStringLiteral("192.168.7.1");
            f.priDNS4 = QStringLiteral("192.168.7.1");
            f.resolvedMdnsHostname = QStringLiteral("VEK-4101-00001.local.");
            f.resolvedMdnsServiceName = QStringLiteral("Zorvane VEK-4101 Electronic Load");
            f.resolvedNbnsName = QStringLiteral("VEK-4101-00001");
        });
    };
    // Scrolled so that the row's caption is the first one seen.
    const auto shot = [&](const char *name, QLabel *Ui_PictInformationClass::*row) {
        auto *page = new PictInformation(nullptr, nullptr);
        gallery.shoot(QLatin1String(name), page, QSize(320, 240), [page, row] {
            page->form().scrollArea->verticalScrollBar()->setValue((page->form().*row)->y());
        });
    };
    lan(0, 1, "192.168.7.23");
    shot("information-top", &Ui_PictInformationClass::model_2);
    shot("information-dhcp", &Ui_PictInformationClass::mDnsHostname);
    shot("information-visa", &Ui_PictInformationClass::model_5);
    lan(-3, 0, "");
    shot("information-down", &Ui_PictInformationClass::mDnsHostname);
    platform::BoardPath::setRoot(previous);
}
