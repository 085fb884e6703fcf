// vek-gallery DIR [FAMILY...]: renders every toolkit widget family and the update tool's window
// (or the named ones) into DIR/<family>-<state>.png. Exits non-zero when a picture cannot be written.

#include "tests/gallery/Gallery.h"
#include "tests/support/PanelTestLook.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>

namespace {

// Each family's name and the function that shoots it. Families are shot in this table's order,
// whatever order they are named in.
const struct
{
    const char *name;
    void (*shoot)(Gallery &);
} families[] = {
    { "entries", galleryEntries },
    { "softkeys", gallerySoftKeys },
    { "dialogs", galleryDialogs },
    { "texts", galleryTexts },
    { "readouts", galleryReadouts },
    { "trees", galleryTrees },
    { "settingsviews", gallerySettingsViews },
    { "charts", galleryCharts },
    { "measurement", galleryMeasurement },
    { "screens", galleryScreens },
    { "files", galleryFiles },
    { "information", galleryInformation },
    { "admin", galleryAdmin },
    { "program", galleryProgram },
    { "home", galleryHome },
    { "sourcekeys", gallerySourceKeys },
    { "updater", galleryUpdater },
};

} // namespace

int main(int argc, char **argv)
{
    // Pictures need no display: render off-screen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Drops the program name: the first argument is DIR, and the rest are family names.
    const QStringList args = app.arguments().mid(1);
    // Without DIR, the usage line is printed and the exit code is 2.
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: vek-gallery DIR [FAMILY...]\n");
        return 2;
    }
    const QString problem = PanelTestLook::apply();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "vek-gallery: %s\n", qPrintable(problem));
        return 1;
    }
    // mkpath also succeeds when DIR already exists.
    if (!QDir().mkpath(args.first())) {
        std::fprintf(stderr, "vek-gallery: cannot create %s\n", qPrintable(args.first()));
        return 1;
    }

    Gallery gallery(args.first());
    const QStringList wanted = args.mid(1);
    // Every name is checked before any picture is taken, so an unknown name exits with 2 and
    // writes nothing.
    for (const QString &name : wanted) {
        const bool known = std::any_of(std::begin(families), std::end(families), [&](auto &f) {
            return name == QLatin1String(f.name);
        });
        if (!known) {
            std::fprintf(stderr, "vek-gallery: no widget family %s\n", qPrintable(name));
            return 2;
        }
    }
    for (const auto &family : families) {
        // A family named twice is still shot only once.
        if (wanted.isEmpty() || wanted.contains(QLatin1String(family.name)))
            family.shoot(gallery);
    }
    std::printf("vek-gallery: %d pictures in %s\n", gallery.written(), qPrintable(args.first()));
    // Exits with 0 only when there are no failures and at least one picture; a run that writes
    // nothing returns 1.
    return gallery.failures() == 0 && gallery.written() > 0 ? 0 : 1;
}
