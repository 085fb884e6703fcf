// The configuration page over stand-in values registered under its value ids, and the interface
// page over factory-default preferences, in view mode and in modify mode with the Bitrate list
// open.

#include "gui/system/PictConfig.h"
#include "gui/system/PictInterface.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/JsonModel.h"
#include "instrument/PreferenceInfo.h"
#include "platform/BoardPath.h"
#include "remote/ZOValueManager.h"
#include "remote/ZOValue_bool8_t.h"
#include "remote/ZOValue_int32_t.h"
#include "remote/ZOValue_keyword.h"
#include "tests/gallery/Gallery.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTreeView>

namespace {

// Every system page is shot at the full 320 by 240 screen.
const QSize screen(320, 240);

// Holds the values the configuration page reads. The registry is declared first, so it is built
// before the values and destroyed after them.
struct ConfigValues
{
    ConfigValues()
    {
        powerOn.setValue(2);
        // Limits are set before each value so that the value lies inside them, for example 60
        // within 1 to 3600.
        watchdogDelay.setLimits(1, 3600);
        watchdogDelay.setValue(60);
        saver.setValue(true);
        saverDelay.setLimits(60, 59940);
        saverDelay.setValue(600);
        keyLockLevel.setLimits(1, 3);
        keyLockLevel.setValue(2);
        keyBeep.setValue(true);
        protectionBeep.setValue(true);
    }

    zostd::ZOValueManager registry;
    zostd::ZOValue_bool8_t sensing { 1212 };
    zostd::ZOValue_keyword powerOn { 147, nullptr };
    zostd::ZOValue_bool8_t watchdog { 149 };
    zostd::ZOValue_int32_t watchdogDelay { 150 };
    zostd::ZOValue_bool8_t saver { 1204 };
    zostd::ZOValue_int32_t saverDelay { 1205 };
    zostd::ZOValue_bool8_t keyLock { 1201 };
    zostd::ZOValue_int32_t keyLockLevel { 1202 };
    zostd::ZOValue_bool8_t keyBeep { 1301 };
    zostd::ZOValue_bool8_t protectionBeep { 1302 };
    zostd::ZOValue_bool8_t scpiBeep { 1303 };
    zostd::ZOValue_keyword direction { 1210, nullptr };
};

} // namespace

void gallerySystemPages(Gallery &gallery)
{
    {
        // The values live only inside these braces, so the configuration shot must be taken before
        // they go.
        ConfigValues values;
        gallery.shoot(QStringLiteral("config"), new PictConfig, screen);
    }

    // A fresh temporary root replaces the board root for the interface pages. The old root is
    // saved and put back at the end, before the directory itself is removed on return.
    QTemporaryDir root;
    const QString previous = platform::BoardPath::root();
    platform::BoardPath::setRoot(root.path());
    // The etc/instr directory is made before the preferences are initialized with factory defaults
    // under the new root.
    QDir().mkpath(root.path() + QStringLiteral("/etc/instr"));
    PreferenceInfo preferences;
    preferences.initialize(PreferenceInfo::FactoryDefault);

    gallery.shoot(QStringLiteral("interface-view"), new PictInterface, screen);
    auto *page = new PictInterface;
    // Modify mode is entered inside the callback by clicking the page's modify key.
    gallery.shoot(QStringLiteral("interface-modify"), page, screen, [page] {
        page->keys()->m_modifyButton->click();
    });
    page = new PictInterface;
    gallery.shoot(QStringLiteral("interface-bitrate"), page, screen, [page] {
        page->keys()->m_modifyButton->click();
        auto *tree = page->findChild<QTreeView *>();
        // The RS232 branch is row 5 of the top level. Its first child's column 1 is made current
        // and scrolled into view, and then the edit key opens its list.
        const QModelIndex rs232 = page->model()->index(5, 0);
        tree->scrollToBottom();
        tree->selectionModel()->setCurrentIndex(page->model()->index(0, 1, rs232),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
        page->keys()->m_editButton->click();
    });
    platform::BoardPath::setRoot(previous);
}
