// The administration page at the panel's size: the date and time page on Europe/Berlin (its
// field following the clock) and on a zone it cannot read, and the sanitize and firmware update
// pages with their keys.

#include "gui/system/PictAdmin.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/toolkit/FuncButton.h"
#include "tests/gallery/Gallery.h"

#include <ctime>

void galleryAdmin(Gallery &gallery)
{
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    const auto shot = [&](const char *name, FuncButton *FuncSystemAdmin::*key) {
        auto *page = new PictAdmin();
        gallery.shoot(QLatin1String(name), page, QSize(320, 240), [page, key] {
            (page->m_funcSystemAdmin->*key)->click();
        });
    };
    shot("admin-datetime", &FuncSystemAdmin::m_dateTimeButton);
    shot("admin-sanitize", &FuncSystemAdmin::m_sanitizeButton);
    shot("admin-update", &FuncSystemAdmin::m_updateButton);
    // A zone without a file: the clock in UTC, said so over the field.
    qputenv("TZ", "Nowhere/Atlantis");
    ::tzset();
    shot("admin-datetime-utc", &FuncSystemAdmin::m_dateTimeButton);
    if (previous.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    ::tzset();
}
