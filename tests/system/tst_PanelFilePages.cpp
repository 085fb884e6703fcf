#include "tests/system/PanelHarness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>

#include <csignal>

// The setup-file page (System menu, F7) and the measurement-data page (Measure menu, F10) of the
// front-panel program on a private X server, driven by key events: a test stick is a folder under
// the root's run/media, and the mount and umount stand-ins journal the remounts around every
// write with the stick's listing.
class tst_PanelFilePages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void setupFilePage();
    void dataFilePage();
    void saveAsEndingBehindAnotherPageLeavesTheKeys();
    void firstSaveAsIntoAStickOpensTheNameInView_data();
    void firstSaveAsIntoAStickOpensTheNameInView();
    void saveAsEndingAfterOtherKeysLeavesThemToTheList_data();
    void saveAsEndingAfterOtherKeysLeavesThemToTheList();
    void lateNameEditorGivenATakenNameLeavesTheKeyLock();

private:
    // Runs of the mount and umount stand-ins (with the listings they journal).
    static QStringList mountRuns(const PanelHarness &panel);
    // The main window has the input focus back once a box has closed.
    static bool focusBack(PanelHarness &panel);
    // Sends the keys one by one.
    static bool keys(PanelHarness &panel, const QStringList &names);
    // The y of the separator line between the file list and the contents view of the setup
    // page (a full white row in the page's left part), -1 when none.
    static int separatorRow(const QImage &screen);
    // Grabs until the separator line is at y, for up to 20 s: its last place.
    static int waitSeparator(PanelHarness &panel, int y);
    // Grabs until ready holds for the screen, for up to 20 s (a key may still be on its way, or
    // a soft key's delayed click): the last grab, saved as name.
    static QImage grabWhen(
        PanelHarness &panel, const QString &name, const std::function<bool(const QImage &)> &ready);
    // Whether the page's blue heading bar shows at the top.
    static bool headingShows(const QImage &screen);
    // Whether a name editor shows in the file list: a black field in a blue frame (a current
    // row is filled blue).
    static bool nameEditorShows(const QImage &screen);
};

namespace {
constexpr int WaitMs = 20000;
const QString Stick = QStringLiteral("/run/media/sda1");
const QString Remount = QStringLiteral("/bin/mount -o remount,rw /run/media/sda1");
const QString Umount = QStringLiteral("/bin/umount /run/media/sda1");
const QString MountBack = QStringLiteral("/bin/mount -r -t auto /dev/sda1 /run/media/sda1");
// The board's mount, whose remount to read-write waits while run/mount.hold exists (saying so
// with run/mount.held), and whose read-only mount leaves its process id in run/mount-back.pid.
const QByteArray HeldMount = R"(#!/bin/bash
root=${BOARD_ROOT:?BOARD_ROOT is not set}
case " $* " in
*" remount,rw "*)
    touch "$root/run/mount.held"
    while [ -e "$root/run/mount.hold" ]; do sleep 0.05; done
    ;;
*" -r "*) echo $$ >"$root/run/mount-back.pid" ;;
esac
exec "$0.real" "$@"
)";
} // namespace

void tst_PanelFilePages::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
}

QStringList tst_PanelFilePages::mountRuns(const PanelHarness &panel)
{
    QStringList runs;
    for (const QString &run : panel.standInRuns()) {
        if (run.startsWith(QLatin1String("/bin/mount"))
            || run.startsWith(QLatin1String("/bin/umount"))
            || run.startsWith(QLatin1String("  ls ")))
            runs << run;
    }
    return runs;
}

bool tst_PanelFilePages::focusBack(PanelHarness &panel)
{
    return panel.waitForFocus(WaitMs);
}

bool tst_PanelFilePages::keys(PanelHarness &panel, const QStringList &names)
{
    for (const QString &name : names) {
        if (!panel.key(name))
            return false;
    }
    return true;
}

int tst_PanelFilePages::separatorRow(const QImage &screen)
{
    const auto white = [](QColor c) {
        return c.red() > 240 && c.green() > 240 && c.blue() > 240;
    };
    for (int y = 230; y >= 0; --y) {
        if (countPixels(screen, QRect(0, y, 200, 1), white) == 200)
            return y;
    }
    return -1;
}

int tst_PanelFilePages::waitSeparator(PanelHarness &panel, int y)
{
    QElapsedTimer clock;
    clock.start();
    int row = -1;
    do {
        row = separatorRow(panel.grab());
    } while (row != y && clock.elapsed() < WaitMs);
    return row;
}

QImage tst_PanelFilePages::grabWhen(
    PanelHarness &panel, const QString &name, const std::function<bool(const QImage &)> &ready)
{
    QElapsedTimer clock;
    clock.start();
    QImage screen;
    do {
        screen = panel.grab(name);
    } while (!ready(screen) && clock.elapsed() < WaitMs);
    return screen;
}

bool tst_PanelFilePages::headingShows(const QImage &screen)
{
    return countPixels(screen, QRect(0, 2, 250, 10), [](QColor c) {
        return c.blue() > 130 && c.red() < 60;
    }) > 1500;
}

bool tst_PanelFilePages::nameEditorShows(const QImage &screen)
{
    const auto blue = [&screen](int y) {
        const QColor c = screen.pixelColor(200, y);
        return c.blue() > 200 && c.red() < 100;
    };
    const auto black = [&screen](int y) {
        return screen.pixelColor(200, y).value() < 40;
    };
    // The field is 18 px high, frame included.
    for (int y = 20; y + 17 < 150; ++y) {
        if (blue(y) && black(y + 5) && black(y + 12) && blue(y + 17))
            return true;
    }
    return false;
}

void tst_PanelFilePages::setupFilePage()
{
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
    // A stick with a file that does not parse.
    QVERIFY(panel.writeFile(Stick + QStringLiteral("/bad.info"), "{"));
    // A hold time well past the rename box's opening on a busy machine: the Return below is
    // held until the box shows, and must still end as a tap.
    QVERIFY2(panel.startPanel({ QStringLiteral("--return-lines"),
                 QStringLiteral("--return-hold"),
                 QStringLiteral("5000") }),
        qPrintable(panel.errorString()));

    // Slot 02 holds the factory setup with 1.5 A; slot 05 does not parse.
    QJsonObject setup = QJsonDocument::fromJson(panel.readFile("/usr/bin/default.info")).object();
    QVERIFY(setup.contains(QLatin1String("curr")));
    setup.insert(QStringLiteral("curr"), 1.5);
    QVERIFY(panel.writeFile("/etc/instr/panels/02.info", QJsonDocument(setup).toJson()));
    QVERIFY(panel.writeFile("/etc/instr/panels/05.info", "{"));
    QCOMPARE(panel.query("CURR?"), QByteArray("+0.00000E+00\n"));
    panel.errors(); // those of a first start
    QVERIFY(panel.clearStandInRuns());

    // System menu, F7: the first slot with its contents.
    QVERIFY(keys(panel, { "XF86AudioRaiseVolume", "F7" }));
    const QImage first = grabWhen(panel, QStringLiteral("file-setup-first"), [](const QImage &s) {
        return separatorRow(s) > 120 && filePageKeyShows(s, 0);
    });
    // Recall, Save and Property; no Save As or Rename in the store's slots.
    for (int slot : { 0, 1, 4 })
        QVERIFY2(filePageKeyShows(first, slot), qPrintable(QString::number(slot)));
    for (int slot : { 2, 3 })
        QVERIFY2(!filePageKeyShows(first, slot), qPrintable(QString::number(slot)));
    const int restLine = separatorRow(first);
    QVERIFY2(restLine > 120, qPrintable(QString::number(restLine)));

    // F5: the contents view grows to 180 px (the line between the views moves up by 120 px)
    // and goes back with F5 again.
    QVERIFY(panel.key("F5"));
    QCOMPARE(waitSeparator(panel, restLine - 120), restLine - 120);
    const QImage contents = panel.grab(QStringLiteral("file-setup-contents"));
    QVERIFY(panel.key("F5"));
    QCOMPARE(waitSeparator(panel, restLine), restLine);

    // Slot 02, F1: the setup is recalled, as a VISA client reads.
    QVERIFY(keys(panel, { "Down", "F1" }));
    QByteArray visa;
    PANEL_TRY_VERIFY(panel.query("CURR?") == "+1.50000E+00\n", WaitMs);
    QVERIFY2(panel.runPython(QStringLiteral("visa_query.py"),
                 { QStringLiteral("127.0.0.1"),
                     QString::number(panel.port()),
                     QStringLiteral("CURR?"),
                     QStringLiteral("SYST:ERR?") },
                 &visa),
        qPrintable(panel.errorString()));
    QCOMPARE(visa, QByteArray("+1.50000E+00\n+0,\"No error\"\n"));

    // Slot 05 does not parse: "Unsaved", and F1 recalls nothing.
    QVERIFY(keys(panel, { "Down", "Down", "Down" }));
    const QImage unsaved =
        grabWhen(panel, QStringLiteral("file-setup-unsaved"), [](const QImage &s) {
            return !filePageKeyShows(s, 0);
        });
    QVERIFY(!filePageKeyShows(unsaved, 0));
    QVERIFY(filePageKeyShows(unsaved, 1));
    QVERIFY(panel.query("CURR 2;*OPC?") == "1\n");
    QVERIFY(panel.key("F1"));

    // The stick (the first entry once the store is folded), F3: Untitled1.info written between
    // the remount and the way back, its name editor open; typed keys rename it. (An error box
    // from the F1 before would have held these keys back.)
    QVERIFY(keys(panel, { "Left", "Left", "Home" }));
    QVERIFY(filePageKeyShows(grabWhen(panel,
                                 QStringLiteral("file-setup-stick"),
                                 [](const QImage &s) {
                                     return filePageKeyShows(s, 2);
                                 }),
        2));
    QVERIFY(panel.key("F3"));
    PANEL_TRY_VERIFY(
        QFileInfo::exists(panel.path(Stick + QStringLiteral("/Untitled1.info"))), WaitMs);
    PANEL_TRY_COMPARE(mountRuns(panel),
        QStringList({ Remount,
            QStringLiteral("  ls /run/media/sda1: bad.info"),
            Umount,
            QStringLiteral("  ls /run/media/sda1: Untitled1.info bad.info"),
            MountBack }),
        WaitMs);
    const QJsonDocument saved =
        QJsonDocument::fromJson(panel.readFile(Stick + QStringLiteral("/Untitled1.info")));
    QVERIFY(saved.isObject());
    QCOMPARE(saved.object().value(QLatin1String("curr")).toDouble(), 2.0);
    QCOMPARE(saved.object().keys(), setup.keys());
    QCOMPARE(panel.visibleWindows(), 1);
    // The editor opens once the stick, listed on the model's first look at it, has its rows:
    // typed before, the keys would search the list.
    QVERIFY(nameEditorShows(
        grabWhen(panel, QStringLiteral("file-setup-saveas-editor"), &nameEditorShows)));
    QVERIFY(panel.clearStandInRuns());
    QVERIFY(keys(panel, { "r", "u", "n", "1", "period", "i", "n", "f", "o", "Return" }));
    PANEL_TRY_VERIFY(QFileInfo::exists(panel.path(Stick + QStringLiteral("/run1.info"))), WaitMs);
    QVERIFY(!QFileInfo::exists(panel.path(Stick + QStringLiteral("/Untitled1.info"))));
    PANEL_TRY_COMPARE(mountRuns(panel),
        QStringList({ Remount,
            QStringLiteral("  ls /run/media/sda1: Untitled1.info bad.info"),
            Umount,
            QStringLiteral("  ls /run/media/sda1: bad.info run1.info"),
            MountBack }),
        WaitMs);
    panel.grab(QStringLiteral("file-setup-renamed"));

    // The stick's file that does not parse: F1 shows "Corrupt media" in the self-closing box.
    // Recall stays on for a stick's file; Property goes off only once the bad file is current
    // (the list may still be taking in the rename when the keys arrive).
    QVERIFY(keys(panel, { "Home", "Down" }));
    const QImage bad = grabWhen(panel, QStringLiteral("file-setup-bad"), [](const QImage &s) {
        return filePageKeyShows(s, 0) && !filePageKeyShows(s, 4);
    });
    QVERIFY(filePageKeyShows(bad, 0) && !filePageKeyShows(bad, 4));
    QVERIFY(panel.watchWindows());
    QVERIFY(panel.key("F1"));
    PANEL_TRY_COMPARE(panel.windowsShown(), 1, WaitMs);
    panel.grab(QStringLiteral("file-setup-corrupt-media"));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 1, WaitMs);
    QVERIFY(focusBack(panel));

    // Save As on the stick's folded entry (the list unfolds it, animated, under the new name's
    // editor), and the name typed over with one the stick has: Return, pressed as a finger does,
    // shows why the name stays. The box takes the key's release: the press is a tap, the key
    // lock stays off, and the file page shows once the box has closed.
    QVERIFY(keys(panel, { "Home", "Left" }));
    QVERIFY(panel.clearStandInRuns());
    QVERIFY(panel.key("F3"));
    QVERIFY(nameEditorShows(
        grabWhen(panel, QStringLiteral("file-setup-saveas-again"), &nameEditorShows)));
    QVERIFY(keys(panel, { "b", "a", "d", "period", "i", "n", "f", "o" }));
    const int returnLines = panel.returnLines().size();
    QVERIFY(panel.watchWindows());
    bool boxShown = false;
    QVERIFY(panel.holdKeyAround(QStringLiteral("Return"), [&] {
        boxShown = QTest::qWaitFor(
            [&panel] {
                return panel.windowsShown() == 1;
            },
            WaitMs);
    }));
    QVERIFY(boxShown);
    PANEL_TRY_VERIFY(panel.returnLines().size() > returnLines, WaitMs);
    QCOMPARE(panel.returnLines().mid(returnLines), QStringList { "ended held 0" });
    QCOMPARE(panel.query("SYST:KLOC?"), QByteArray("0\n"));
    panel.grab(QStringLiteral("file-setup-name-taken"));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 1, WaitMs);
    QVERIFY(focusBack(panel));
    QCOMPARE(panel.query("SYST:KLOC?"), QByteArray("0\n"));
    const auto fileKeys = [](const QImage &s) {
        for (int slot = 0; slot < 5; ++slot) {
            if (!filePageKeyShows(s, slot))
                return false;
        }
        return true;
    };
    QVERIFY(fileKeys(grabWhen(panel, QStringLiteral("file-setup-name-kept"), fileKeys)));
    QCOMPARE(QDir(panel.path(Stick)).entryList(QDir::Files, QDir::Name),
        QStringList({ "Untitled1.info", "bad.info", "run1.info" }));
    QCOMPARE(panel.readFile(Stick + QStringLiteral("/bad.info")), QByteArray("{"));
    QCOMPARE(mountRuns(panel).filter("/bin/").size(), 3);
    QCOMPARE(panel.query("CURR?"), QByteArray("+2.00000E+00\n"));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);

    // A model without the short and the cut-off functions: other rows in the contents.
    QByteArray model = panel.readFile("/usr/bin/model.info");
    for (const char *function : { "ioc-cutoff-function", "ioc-short-function" }) {
        const QByteArray on = QByteArray("<") + function + " enable=\"1\"/>";
        QVERIFY(model.contains(on));
        model.replace(on, QByteArray("<") + function + " enable=\"0\"/>");
    }
    QVERIFY(panel.writeFile("/usr/bin/model.info", model));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    QVERIFY(keys(panel, { "XF86AudioRaiseVolume", "F7" }));
    QVERIFY(filePageKeyShows(grabWhen(panel,
                                 QStringLiteral("file-setup-model-page"),
                                 [](const QImage &s) {
                                     return separatorRow(s) > 120 && filePageKeyShows(s, 4);
                                 }),
        4));
    QVERIFY(panel.key("F5"));
    QCOMPARE(waitSeparator(panel, restLine - 120), restLine - 120);
    const QImage reduced = panel.grab(QStringLiteral("file-setup-model-contents"));
    const QRect rows(0, restLine - 100, 240, 100);
    QVERIFY(reduced.copy(rows) != contents.copy(rows));
    // Six pages down: Source, More with "Load Off Timer[s]" in place of the Cutoff group.
    QVERIFY(keys(panel, { "Next", "Next", "Next", "Next", "Next", "Next" }));
    panel.grab(QStringLiteral("file-setup-model-more"));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelFilePages::dataFilePage()
{
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
    QVERIFY(panel.writeFile(Stick + QStringLiteral("/old.csv"), "x\n"));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    QVERIFY(panel.clearStandInRuns());
    const auto stickFiles = [&panel] {
        return QDir(panel.path(Stick)).entryList(QDir::Files, QDir::Name);
    };
    const auto mediaFiles = [&panel] {
        return QDir(panel.path("/run/media")).entryList(QDir::Files);
    };
    const auto storeFiles = [&panel] {
        return QDir(panel.path("/etc/instr/panels")).entryList({ "*.csv" }, QDir::Files);
    };

    // Measure menu, F10. Save As is off at start (the media root is no stick) and on the setup
    // store; F2 on a stick's file opens no name editor. What these keys did not do shows once
    // the Save As further down, sent after them, has written.
    QVERIFY(keys(panel, { "F12", "F10" }));
    const QImage start = grabWhen(panel, QStringLiteral("file-data-start"), &headingShows);
    QVERIFY(headingShows(start));
    QVERIFY(!filePageKeyShows(start, 2));
    QVERIFY(panel.key("F3"));
    QVERIFY(keys(panel, { "Down", "Down" }));
    QVERIFY(!filePageKeyShows(panel.grab(QStringLiteral("file-data-setups")), 2));
    QVERIFY(panel.key("F3"));
    QVERIFY(keys(panel, { "Up", "Right", "Down", "F2" }));
    QVERIFY(filePageKeyShows(grabWhen(panel,
                                 QStringLiteral("file-data-f2"),
                                 [](const QImage &s) {
                                     return filePageKeyShows(s, 2);
                                 }),
        2));
    QVERIFY(keys(panel, { "x", "Return" }));

    // A bus-triggered acquisition that waits keeps Save As off until it is aborted.
    QCOMPARE(panel.query("TRIG:ACQ:SOUR BUS;:INIT:ACQ;:TRIG:ACQ:SOUR?"), QByteArray("BUS\n"));
    QVERIFY(panel.key("Left"));
    QVERIFY(!filePageKeyShows(panel.grab(QStringLiteral("file-data-waiting")), 2));
    QVERIFY(panel.key("F3"));
    QCOMPARE(panel.query("ABOR:ACQ;*OPC?"), QByteArray("1\n"));

    // Five samples; Save As on the stick writes them inside the remount pair.
    QCOMPARE(
        panel.query("TRIG:ACQ:SOUR IMM;COUN 5;:SENS:APER 0.02;:INIT:ACQ;*OPC?"), QByteArray("1\n"));
    const QByteArray points = panel.query("DATA:POIN?").trimmed();
    QVERIFY2(points.toInt() == 5, points.constData());
    QVERIFY(panel.key("F3"));
    PANEL_TRY_COMPARE(stickFiles(), QStringList({ "Untitled1.csv", "old.csv" }), WaitMs);
    PANEL_TRY_COMPARE(mountRuns(panel),
        QStringList({ Remount,
            QStringLiteral("  ls /run/media/sda1: old.csv"),
            Umount,
            QStringLiteral("  ls /run/media/sda1: Untitled1.csv old.csv"),
            MountBack }),
        WaitMs);
    QCOMPARE(mediaFiles(), QStringList());
    QCOMPARE(storeFiles(), QStringList());
    const QList<QByteArray> lines =
        panel.readFile(Stick + QStringLiteral("/Untitled1.csv")).split('\n');
    QCOMPARE(lines.first(),
        QByteArray("ETime[s], Current[A], Voltage[V], Power[W], Capacity[Ah], Energy[Wh]"));
    QCOMPARE(lines.last(), QByteArray());
    QCOMPARE(lines.size() - 2, points.toInt());
    panel.grab(QStringLiteral("file-data-saveas"));
    QVERIFY(panel.key("Escape"));

    // A remount that fails: nothing written, the -310 box.
    QVERIFY(panel.clearStandInRuns());
    QVERIFY(panel.writeFile("/run/standin/fail-remount", ""));
    QVERIFY(panel.watchWindows());
    QVERIFY(panel.key("F3"));
    PANEL_TRY_COMPARE(panel.windowsShown(), 1, WaitMs);
    panel.grab(QStringLiteral("file-data-remount-failed"));
    QCOMPARE(stickFiles(), QStringList({ "Untitled1.csv", "old.csv" }));
    QCOMPARE(mountRuns(panel),
        QStringList({ Remount, QStringLiteral("  ls /run/media/sda1: Untitled1.csv old.csv") }));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 1, WaitMs);
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

// A Save As on the setup page that ends after the operator has gone on to the level view (its
// remount held meanwhile): the keys still step the current there, and a Return there renames
// nothing. Back on the setup page, the new file is the current row.
void tst_PanelFilePages::saveAsEndingBehindAnotherPageLeavesTheKeys()
{
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
    QVERIFY(QFile::rename(panel.path("/bin/mount"), panel.path("/bin/mount.real")));
    QVERIFY(panel.writeFile("/bin/mount", HeldMount, true));
    QVERIFY(QDir().mkpath(panel.path(Stick)));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    panel.errors(); // those of a first start

    // System menu, F7: the stick (the first entry once the store is folded), Save As, held.
    QVERIFY(keys(panel, { "XF86AudioRaiseVolume", "F7" }));
    PANEL_TRY_VERIFY(filePageKeyShows(panel.grab(), 0), WaitMs);
    QVERIFY(keys(panel, { "Left", "Left", "Home" }));
    PANEL_TRY_VERIFY(
        filePageKeyShows(panel.grab(), 2) && !filePageKeyShows(panel.grab(), 0), WaitMs);
    QVERIFY(panel.writeFile("/run/mount.hold", ""));
    QFile::remove(panel.path("/run/mount-back.pid"));
    QVERIFY(panel.clearStandInRuns());
    QVERIFY(panel.key("F3"));
    PANEL_TRY_VERIFY(QFileInfo::exists(panel.path("/run/mount.held")), WaitMs);

    // The source menu key: the level view, its current entry focused. The save goes on once
    // the panel has acted on the key, and ends there: its read-only mount has ended and the
    // panel has taken in its end.
    QVERIFY(panel.keys({ "F11" }));
    QVERIFY(panel.removeFile("/run/mount.hold"));
    PANEL_TRY_COMPARE(
        mountRuns(panel).filter("/bin/"), QStringList({ Remount, Umount, MountBack }), WaitMs);
    PANEL_TRY_VERIFY(
        [&panel] {
            const qint64 pid = panel.readFile("/run/mount-back.pid").trimmed().toLongLong();
            return pid > 0 && ::kill(pid_t(pid), 0) != 0;
        }(),
        WaitMs);
    QVERIFY(panel.syncPanel());
    QVERIFY(QFileInfo::exists(panel.path(Stick + QStringLiteral("/Untitled1.info"))));

    const QByteArray before = panel.query("CURR?");
    QVERIFY(panel.key("Up"));
    PANEL_TRY_VERIFY(panel.query("CURR?") != before, WaitMs);
    panel.grab(QStringLiteral("file-setup-saveas-behind-level"));
    // A rename on the stick would be under way once the panel has acted on Return: its remount
    // shows in the runs by the end of this test at the latest.
    QVERIFY(panel.keys({ "Return" }));
    const QStringList saved({ "Untitled1.info" });
    QCOMPARE(QDir(panel.path(Stick)).entryList(QDir::Files), saved);
    QCOMPARE(mountRuns(panel).filter("/bin/").size(), 3);

    // Back on the setup page: the new file is current, with its keys, and no editor is open.
    QVERIFY(panel.keys({ "XF86AudioRaiseVolume", "F7" }));
    const QImage back =
        grabWhen(panel, QStringLiteral("file-setup-saveas-behind-back"), [](const QImage &s) {
            return filePageKeyShows(s, 0) && filePageKeyShows(s, 4);
        });
    QVERIFY(filePageKeyShows(back, 0) && filePageKeyShows(back, 4));
    QVERIFY(!nameEditorShows(back));
    QCOMPARE(panel.visibleWindows(), 1);
    QCOMPARE(panel.errors(), QStringList());
    QCOMPARE(QDir(panel.path(Stick)).entryList(QDir::Files), saved);
    QCOMPARE(mountRuns(panel).filter("/bin/").size(), 3);
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelFilePages::firstSaveAsIntoAStickOpensTheNameInView_data()
{
    QTest::addColumn<bool>("atStart"); // the stick is there at the start, or comes later
    QTest::newRow("stick at the start") << true;
    QTest::newRow("stick put in while the panel runs") << false;
}

// The first Save As into a stick the page has not opened, holding more setups than the list
// shows: the new file's name editor shows in the list, and one encoder step (Down) and Return
// there give a name that keeps the suffix, so the setup stays in the list.
void tst_PanelFilePages::firstSaveAsIntoAStickOpensTheNameInView()
{
    QFETCH(bool, atStart);
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
    const QByteArray setup = panel.readFile("/usr/bin/default.info");
    QVERIFY(!setup.isEmpty());
    const auto putSetups = [&panel, &setup](const QString &folder) {
        for (int n = 1; n <= 6; ++n) {
            if (!panel.writeFile(folder + QStringLiteral("/bench%1.info").arg(n), setup))
                return false;
        }
        return true;
    };
    if (atStart)
        QVERIFY(putSetups(Stick));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    panel.errors(); // those of a first start
    QVERIFY(keys(panel, { "XF86AudioRaiseVolume", "F7" }));
    PANEL_TRY_VERIFY(filePageKeyShows(panel.grab(), 0), WaitMs);
    if (!atStart) {
        // Whole before it shows, as a mount makes it.
        const QString staged = QStringLiteral("/run/sda1");
        QVERIFY(putSetups(staged));
        QVERIFY(QDir().rename(panel.path(staged), panel.path(Stick)));
    }

    // The stick, the first entry once the store is folded, F3.
    QVERIFY(keys(panel, { "Left", "Left", "Home" }));
    PANEL_TRY_VERIFY(
        filePageKeyShows(panel.grab(), 2) && !filePageKeyShows(panel.grab(), 0), WaitMs);
    QVERIFY(panel.clearStandInRuns());
    QVERIFY(panel.key("F3"));
    PANEL_TRY_COMPARE(
        mountRuns(panel).filter("/bin/"), QStringList({ Remount, Umount, MountBack }), WaitMs);
    QVERIFY(QFileInfo::exists(panel.path(Stick + QStringLiteral("/Untitled1.info"))));
    QVERIFY(nameEditorShows(
        grabWhen(panel, QStringLiteral("file-setup-first-saveas"), &nameEditorShows)));
    QCOMPARE(panel.widgetProblems(), QStringList());

    QVERIFY(panel.keys({ "Down", "Return" }));
    PANEL_TRY_COMPARE(mountRuns(panel).filter("/bin/").size(), 6, WaitMs);
    const QStringList files = QDir(panel.path(Stick)).entryList(QDir::Files);
    QCOMPARE(files.size(), 7);
    QVERIFY(!files.contains(QStringLiteral("Untitled1.info")));
    for (const QString &name : files)
        QVERIFY2(name.endsWith(QLatin1String(".info")) && name.size() > 5, qPrintable(name));
    QCOMPARE(panel.errors(), QStringList());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelFilePages::saveAsEndingAfterOtherKeysLeavesThemToTheList_data()
{
    QTest::addColumn<QStringList>("meanwhile"); // keys while the write is held
    QTest::newRow("fold") << QStringList { "Left" };
    QTest::newRow("leave and come back") << QStringList { "F11", "XF86AudioRaiseVolume", "F7" };
}

// A Save As on the stick's unfolded entry whose write is held (its remount), and the operator
// goes on with other keys meanwhile: folds the stick, or leaves the page and comes back. Once
// the write has ended and the panel has taken in its end, the operator's next keys (Down, Down,
// Return) act on the list: no name editor shows, and the new file keeps its name.
void tst_PanelFilePages::saveAsEndingAfterOtherKeysLeavesThemToTheList()
{
    QFETCH(QStringList, meanwhile);
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
    QVERIFY(QFile::rename(panel.path("/bin/mount"), panel.path("/bin/mount.real")));
    QVERIFY(panel.writeFile("/bin/mount", HeldMount, true));
    const QByteArray setup = panel.readFile("/usr/bin/default.info");
    QVERIFY(!setup.isEmpty());
    for (int n = 1; n <= 3; ++n)
        QVERIFY(panel.writeFile(Stick + QStringLiteral("/set%1.info").arg(n), setup));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    panel.errors(); // those of a first start

    // System menu, F7: the stick (the first entry once the store is folded), unfolded.
    QVERIFY(keys(panel, { "XF86AudioRaiseVolume", "F7" }));
    PANEL_TRY_VERIFY(filePageKeyShows(panel.grab(), 0), WaitMs);
    QVERIFY(keys(panel, { "Left", "Left", "Home" }));
    PANEL_TRY_VERIFY(
        filePageKeyShows(panel.grab(), 2) && !filePageKeyShows(panel.grab(), 0), WaitMs);
    QVERIFY(panel.keys({ "Right" }));
    QVERIFY(panel.writeFile("/run/mount.hold", ""));
    QFile::remove(panel.path("/run/mount-back.pid"));
    QVERIFY(panel.clearStandInRuns());
    QVERIFY(panel.key("F3"));
    PANEL_TRY_VERIFY(QFileInfo::exists(panel.path("/run/mount.held")), WaitMs);
    QVERIFY(panel.keys(meanwhile));
    grabWhen(panel, QStringLiteral("file-setup-saveas-keys-meanwhile"), &headingShows);

    // The write goes on and ends; the panel has taken in its end once its read-only mount has
    // ended and the panel has gone round its loop.
    QVERIFY(panel.removeFile("/run/mount.hold"));
    PANEL_TRY_COMPARE(
        mountRuns(panel).filter("/bin/"), QStringList({ Remount, Umount, MountBack }), WaitMs);
    PANEL_TRY_VERIFY(
        [&panel] {
            const qint64 pid = panel.readFile("/run/mount-back.pid").trimmed().toLongLong();
            return pid > 0 && ::kill(pid_t(pid), 0) != 0;
        }(),
        WaitMs);
    QVERIFY(panel.syncPanel());
    QTest::qWait(500); // the stick's listing, if the panel had to wait for it
    QVERIFY(panel.syncPanel());
    const QImage ended = panel.grab(QStringLiteral("file-setup-saveas-ended-after-keys"));
    QVERIFY(!nameEditorShows(ended));

    QVERIFY(panel.keys({ "Down", "Down", "Return" }));
    const QImage after = panel.grab(QStringLiteral("file-setup-saveas-keys-after"));
    QVERIFY(!nameEditorShows(after));
    QCOMPARE(panel.visibleWindows(), 1);
    QStringList files = QDir(panel.path(Stick)).entryList(QDir::Files);
    files.sort();
    QCOMPARE(files, QStringList({ "Untitled1.info", "set1.info", "set2.info", "set3.info" }));
    QCOMPARE(mountRuns(panel).filter("/bin/").size(), 3);
    QCOMPARE(panel.query("SYST:KLOC?"), QByteArray("0\n"));
    QCOMPARE(panel.errors(), QStringList());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

// A Save As whose write ends late (its remount held until it waits there), no key pressed
// meanwhile: its name editor opens then, and the operator types a name the stick has and presses
// Return. The box that says why the name stays shows while the key is down, and the key's release
// comes to the main window, as the X server sends it there until the box has the input focus (the
// input focus is given back to that window for the release here, so that each round meets the
// case). The press is no hold: the key lock stays as it was, each round, and the new files keep
// their names.
void tst_PanelFilePages::lateNameEditorGivenATakenNameLeavesTheKeyLock()
{
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
    QVERIFY(QFile::rename(panel.path("/bin/mount"), panel.path("/bin/mount.real")));
    QVERIFY(panel.writeFile("/bin/mount", HeldMount, true));
    QVERIFY(panel.writeFile(Stick + QStringLiteral("/bad.info"), "{"));
    QVERIFY2(
        panel.startPanel({ QStringLiteral("--return-lines") }), qPrintable(panel.errorString()));
    panel.errors(); // those of a first start
    const QString window = panel.display().findWindow(panel.panel().pid());
    QVERIFY(!window.isEmpty());
    QCOMPARE(panel.query("SYST:KLOC:LEV 3;:SYST:KLOC?"), QByteArray("0\n"));

    QVERIFY(keys(panel, { "XF86AudioRaiseVolume", "F7" }));
    PANEL_TRY_VERIFY(filePageKeyShows(panel.grab(), 0), WaitMs);
    QVERIFY(keys(panel, { "Left", "Left", "Home" }));
    PANEL_TRY_VERIFY(
        filePageKeyShows(panel.grab(), 2) && !filePageKeyShows(panel.grab(), 0), WaitMs);
    constexpr int Rounds = 3;
    for (int round = 0; round < Rounds; ++round) {
        const QString tag = QStringLiteral("round %1").arg(round);
        QVERIFY(panel.writeFile("/run/mount.hold", ""));
        QVERIFY(panel.removeFile("/run/mount.held") || round == 0);
        QVERIFY(panel.key("F3"));
        PANEL_TRY_VERIFY(QFileInfo::exists(panel.path("/run/mount.held")), WaitMs);
        QVERIFY(panel.removeFile("/run/mount.hold"));
        QVERIFY2(
            nameEditorShows(grabWhen(
                panel, QStringLiteral("file-setup-late-editor-%1").arg(round), &nameEditorShows)),
            qPrintable(tag));
        QVERIFY(keys(panel, { "b", "a", "d", "period", "i", "n", "f", "o" }));
        const int returnLines = panel.returnLines().size();
        QVERIFY(panel.watchWindows());
        QVERIFY(panel.display().xdotool({ QStringLiteral("keydown"), QStringLiteral("Return") }));
        PANEL_TRY_VERIFY(panel.windowsShown() >= 1, WaitMs);
        QVERIFY(panel.display().focus(window));
        QVERIFY(panel.display().xdotool({ QStringLiteral("keyup"), QStringLiteral("Return") }));
        if (round == 0)
            panel.grab(QStringLiteral("file-setup-late-editor-name-taken"));
        // The box closes itself after 2 s, past the hold time.
        PANEL_TRY_COMPARE(panel.visibleWindows(), 1, WaitMs);
        QVERIFY(focusBack(panel));
        QVERIFY(panel.syncPanel());
        QVERIFY2(!panel.returnLines().mid(returnLines).contains("held"),
            qPrintable(tag + ": " + panel.returnLines().mid(returnLines).join(", ")));
        QVERIFY2(panel.query("SYST:KLOC?") == "0\n", qPrintable(tag));
        // The new file, current, keeps its name; back to the stick for the next round.
        QVERIFY(keys(panel, { "Home" }));
    }
    QStringList expected { "bad.info" };
    for (int n = 1; n <= Rounds; ++n)
        expected << QStringLiteral("Untitled%1.info").arg(n);
    expected.sort();
    QStringList files = QDir(panel.path(Stick)).entryList(QDir::Files);
    files.sort();
    QCOMPARE(files, expected);
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_PanelFilePages)
#include "tst_PanelFilePages.moc"
