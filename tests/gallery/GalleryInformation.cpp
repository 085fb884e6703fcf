// The information page at the panel's size over a board root with the template's version file
// and a LAN record: leased by DHCP and running (green icon), scrolled to the VISA strings, and
// with the link down (red icon).

#include "gui/system/PictInformation.h"
#include "instrument/PreferenceInfo.h"
#include "network/NetworkInfo.h"
#include "platform/BoardPath.h"
#include "tests/gallery/Gallery.h"

#include <QDir>
#include <QFile>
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
    const auto shot = [&](const char *name, int scroll) {
        auto *page = new PictInformation(nullptr, nullptr);
        gallery.shoot(QLatin1String(name), page, QSize(320, 240), [page, scroll] {
            QScrollBar *bar = page->form().scrollArea->verticalScrollBar();
            bar->setValue(scroll < 0 ? bar->maximum() : scroll);
        });
    };
    lan(0, 1, "192.168.7.23");
    shot("information-dhcp", 0);
    shot("information-visa", 330);
    lan(-3, 0, "");
    shot("information-down", 0);
    platform::BoardPath::setRoot(previous);
}
