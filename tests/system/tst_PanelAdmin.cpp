#include "tests/system/PanelHarness.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <ctime>

// The administration page of the front-panel program on a private X server, driven by X keys:
// the date and time page's zone files and clock (the root's stand-in clock and hwclock), the
// sanitize question and wipe, and the update hand-over refused while the load is on.
class tst_PanelAdmin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dateAndTime();
    void sanitize();
    void sanitizeThatFailsSaysSo();
    void update();

private:
    // System menu, then "Admin" (F9), then the sub-page's key.
    static bool openAdmin(PanelHarness &panel, const QString &subPage);
    static bool type(PanelHarness &panel, const QString &text);
    // Once a box has closed the panel's window has the X input focus back: no window manager
    // hands it on, the program does.
    static bool focusBack(PanelHarness &panel);
    // The board's stand-in clock: the host's clock moved by the root's offset file.
    static qint64 boardClock(const PanelHarness &panel);
    static int hwclockRuns(const PanelHarness &panel);
};

void tst_PanelAdmin::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
    if (!QFileInfo(QStringLiteral("/usr/share/zoneinfo/America/Indiana/Knox")).isFile())
        QSKIP("the host has no zone database (tzdata)");
    // The program starts in Tokyo's zone, so that choosing Berlin is a change.
    qputenv("TZ", "Asia/Tokyo");
}

bool tst_PanelAdmin::openAdmin(PanelHarness &panel, const QString &subPage)
{
    // A soft key clicks with a short delay: the next key waits until its page is shown.
    for (const QString &key :
        { QStringLiteral("XF86AudioRaiseVolume"), QStringLiteral("F9"), subPage }) {
        if (key.isEmpty())
            continue;
        if (!panel.key(key))
            return false;
        panel.grab();
    }
    return true;
}

bool tst_PanelAdmin::type(PanelHarness &panel, const QString &text)
{
    return panel.display().xdotool(
        { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text });
}

bool tst_PanelAdmin::focusBack(PanelHarness &panel)
{
    panel.grab(); // the box is gone
    return panel.waitForFocus();
}

qint64 tst_PanelAdmin::boardClock(const PanelHarness &panel)
{
    return qint64(::time(nullptr))
        + panel.readFile(QStringLiteral("/run/clock.offset")).trimmed().toLongLong();
}

int tst_PanelAdmin::hwclockRuns(const PanelHarness &panel)
{
    return panel.standInRuns().count(QStringLiteral("/sbin/hwclock --utc --systohc"));
}

void tst_PanelAdmin::dateAndTime()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    QVERIFY(openAdmin(panel, QString()));
    // The field's time of day: the blinking caret stays with the selected section at its left
    // (the year), so two grabs of it differ only when the clock moved.
    const QRect field(140, 150, 100, 30);
    const QImage first = panel.grab(QStringLiteral("admin-datetime"));
    QImage later;
    // The field follows the clock.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return (later = panel.grab()).copy(field) != first.copy(field);
        },
        10000));

    // Apply with nothing touched writes nothing.
    QVERIFY(panel.clearStandInRuns());
    QVERIFY(panel.key(QStringLiteral("F5")));
    panel.grab();
    QVERIFY(!QFileInfo::exists(panel.path(QStringLiteral("/etc/timezone"))));
    QVERIFY(!QFileInfo(panel.path(QStringLiteral("/etc/localtime"))).isSymLink());
    QVERIFY(!QFileInfo::exists(panel.path(QStringLiteral("/run/clock.offset"))));

    // From the field back to the region list, then Europe and Berlin typed.
    QVERIFY(panel.key(QStringLiteral("shift+Tab")) && panel.key(QStringLiteral("shift+Tab")));
    QVERIFY(type(panel, QStringLiteral("Europe")));
    QVERIFY(panel.key(QStringLiteral("Tab")));
    QVERIFY(type(panel, QStringLiteral("Berlin")));
    panel.grab(QStringLiteral("admin-datetime-berlin"));
    QVERIFY(panel.key(QStringLiteral("F5")));
    // The zone file is written before the link is renamed into place: wait for both.
    PANEL_TRY_COMPARE(
        panel.readFile(QStringLiteral("/etc/timezone")), QByteArray("Europe/Berlin"), 10000);
    PANEL_TRY_COMPARE(QFileInfo(panel.path(QStringLiteral("/etc/localtime"))).symLinkTarget(),
        QStringLiteral("/usr/share/zoneinfo/Europe/Berlin"),
        10000);
    QVERIFY(!QFileInfo::exists(panel.path(QStringLiteral("/run/clock.offset"))));
    QCOMPARE(hwclockRuns(panel), 0);

    // The field: Up freezes it; the year selected again, then the digits typed (a full section
    // moves on to the next), then Apply.
    const struct
    {
        const char *keys;
        qint64 seconds;
    } edits[] = {
        { "2 0 2 4 0 1 1 5 1 2 0 0 0 0", 1705316400 },
        { "2 0 2 4 0 7 1 5 1 2 0 0 0 0", 1721037600 },
    };
    QVERIFY(panel.key(QStringLiteral("Tab")));
    for (const auto &edit : edits) {
        QVERIFY(panel.clearStandInRuns());
        QVERIFY(panel.key(QStringLiteral("Up")));
        // Frozen: the field stays as it is past the clock's next second, where a running one
        // shows that second at its next refresh, a tenth of a second later (the Up may still be
        // on its way at the first look).
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage frozen = panel.grab();
                const qint64 shown = QDateTime::currentMSecsSinceEpoch();
                const qint64 refreshed = (shown / 1000 + 1) * 1000 + 200;
                QTest::qWait(int(refreshed - shown));
                return panel.grab().copy(field) == frozen.copy(field);
            },
            20000));
        QVERIFY(panel.key(QStringLiteral("Tab")) && panel.key(QStringLiteral("shift+Tab")));
        QStringList keys = {
            QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")
        };
        keys += QString::fromLatin1(edit.keys).split(QLatin1Char(' '));
        QVERIFY(panel.display().xdotool(keys));
        panel.grab(QStringLiteral("admin-datetime-edited-%1").arg(edit.seconds));
        QVERIFY(panel.key(QStringLiteral("F5")));
        PANEL_TRY_COMPARE(hwclockRuns(panel), 1, 20000);
        const qint64 clock = boardClock(panel);
        QVERIFY2(qAbs(clock - edit.seconds) < 60, qPrintable(QString::number(clock)));
        // Back to the year for the next edit.
        for (int i = 0; i < 5; ++i)
            QVERIFY(panel.key(QStringLiteral("shift+Tab")));
    }

    // A zone of three parts is written whole.
    QVERIFY(panel.key(QStringLiteral("shift+Tab")) && panel.key(QStringLiteral("shift+Tab")));
    QVERIFY(type(panel, QStringLiteral("America")));
    QVERIFY(panel.key(QStringLiteral("Tab")));
    QVERIFY(type(panel, QStringLiteral("Indiana/Kn")));
    panel.grab(QStringLiteral("admin-datetime-knox"));
    QVERIFY(panel.key(QStringLiteral("F5")));
    PANEL_TRY_COMPARE(
        panel.readFile(QStringLiteral("/etc/timezone")), QByteArray("America/Indiana/Knox"), 10000);
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelAdmin::sanitize()
{
    const QStringList hostHome = QDir(QStringLiteral("/home")).entryList(QDir::AllEntries);
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    QVERIFY(panel.writeFile(QStringLiteral("/home/root/notes.txt"), "kept until sanitized\n"));
    QVERIFY(panel.writeFile(QStringLiteral("/etc/timezone"), "Asia/Tokyo"));
    QVERIFY(openAdmin(panel, QStringLiteral("F2")));
    panel.grab(QStringLiteral("admin-sanitize"));

    // Escape on the question changes nothing.
    QVERIFY(panel.key(QStringLiteral("F5")));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 2, 20000);
    panel.grab(QStringLiteral("admin-sanitize-question"));
    QVERIFY(panel.key(QStringLiteral("Escape")));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 1, 20000);
    QVERIFY(focusBack(panel));
    QCOMPARE(panel.readFile(QStringLiteral("/home/root/notes.txt")),
        QByteArray("kept until sanitized\n"));
    QCOMPARE(panel.readFile(QStringLiteral("/etc/timezone")), QByteArray("Asia/Tokyo"));

    // OK, with the panel's keys: the arrow key from Cancel, which has the focus first, to OK,
    // and Return, which takes the key with the focus. The wipe and the restart.
    QVERIFY(panel.clearStandInRuns());
    QVERIFY(panel.key(QStringLiteral("F5")));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 2, 20000);
    QVERIFY(panel.keys({ QStringLiteral("Right"), QStringLiteral("Return") }));
    PANEL_TRY_VERIFY(panel.standInRuns().filter(QStringLiteral("reboot")).size() == 1, 20000);
    // The restart box follows the reboot's start and shows for 2 s.
    panel.grab(QStringLiteral("admin-sanitize-restarting"));
    for (const char *folder : { "/home/root", "/etc/instr", "/etc/avahi/services" }) {
        const QDir dir(panel.path(QLatin1String(folder)));
        QVERIFY2(dir.exists(), folder);
        if (QByteArray(folder) != "/etc/instr")
            QVERIFY2(dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), folder);
    }
    QVERIFY(!QFileInfo::exists(panel.path(QStringLiteral("/home/root/notes.txt"))));
    QCOMPARE(panel.readFile(QStringLiteral("/etc/timezone")), QByteArray("UTC"));
    QCOMPARE(QDir(QStringLiteral("/home")).entryList(QDir::AllEntries), hostHome);

    // Back on the date and time page: "Apply" and a working "Tab".
    PANEL_TRY_COMPARE(panel.visibleWindows(), 1, 20000); // the box closes itself
    QVERIFY(focusBack(panel));
    QVERIFY(panel.key(QStringLiteral("F1")));
    panel.grab(QStringLiteral("admin-sanitize-back"));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelAdmin::sanitizeThatFailsSaysSo()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    // A file where the wipe must make a folder: that step fails, the others still run.
    QVERIFY(QDir(panel.path(QStringLiteral("/etc/avahi"))).removeRecursively());
    QVERIFY(panel.writeFile(QStringLiteral("/etc/avahi"), "in the way\n"));
    QVERIFY(panel.writeFile(QStringLiteral("/home/root/notes.txt"), "kept until sanitized\n"));
    QVERIFY(openAdmin(panel, QStringLiteral("F2")));
    QVERIFY(panel.clearStandInRuns());

    QVERIFY(panel.key(QStringLiteral("F5")));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 2, 10000);
    QVERIFY(panel.keys({ QStringLiteral("Right"), QStringLiteral("Return") }));
    // The error box stays until it is closed; no restart is claimed or started.
    PANEL_TRY_COMPARE(panel.visibleWindows(), 2, 10000);
    panel.grab(QStringLiteral("admin-sanitize-failed"));
    QVERIFY(!QFileInfo::exists(panel.path(QStringLiteral("/home/root/notes.txt"))));
    QVERIFY(panel.key(QStringLiteral("Return")));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 1, 10000);
    QCOMPARE(panel.standInRuns().filter(QStringLiteral("reboot")), QStringList());
    const QStringList errors = panel.errors();
    const QStringList failed = errors.filter(QStringLiteral("-310,"));
    QVERIFY2(failed.size() == 1 && failed.first().contains("/etc/avahi: cannot be created"),
        qPrintable(errors.join(QLatin1Char('|'))));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelAdmin::update()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    QVERIFY(openAdmin(panel, QStringLiteral("F3")));
    panel.grab(QStringLiteral("admin-update"));

    QByteArray visa;
    QVERIFY2(panel.runPython(QStringLiteral("visa_commands.py"),
                 { QStringLiteral("127.0.0.1"),
                     QString::number(panel.port()),
                     QStringLiteral("CURR 1"),
                     QStringLiteral("OUTP ON"),
                     QStringLiteral("OUTP?") },
                 &visa),
        visa.constData());
    QCOMPARE(visa, QByteArray("1\n"));
    QVERIFY(panel.key(QStringLiteral("F5")));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 2, 20000);
    panel.grab(QStringLiteral("admin-update-load-on"));
    QVERIFY(!panel.query("*IDN?").isEmpty()); // the remote side still answers
    QVERIFY(panel.key(QStringLiteral("Escape")));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 1, 20000);
    QVERIFY(focusBack(panel));
    QCOMPARE(panel.waitPanelExit(1000), -1);

    QCOMPARE(panel.query("OUTP OFF;*OPC?"), QByteArray("1\n"));
    const QStringList saved = { QStringLiteral("/etc/instr/panels/auto.info"),
        QStringLiteral("/etc/instr/preference_sig0903_vek3r.info"),
        QStringLiteral("/etc/instr/instr_config_sig0624_vek3r.info") };
    for (const QString &file : saved)
        QVERIFY(panel.removeFile(file));
    // The load counts as on until the status object reports it off: the warning may come once
    // more, and is closed then. A slow machine may still be shutting down after the wait: then
    // only the main window shows, and the exit is waited for.
    int status = -1;
    for (int tries = 0; tries < 10 && status == -1 && panel.panelRunning(); ++tries) {
        QVERIFY(panel.key(QStringLiteral("F5")));
        status = panel.waitPanelExit(3000);
        if (status == -1 && panel.panelRunning() && panel.visibleWindows() == 2)
            QVERIFY(panel.key(QStringLiteral("Escape")) && focusBack(panel));
    }
    if (status == -1)
        status = panel.waitPanelExit(30000);
    QCOMPARE(status, 2);
    for (const QString &file : saved)
        QVERIFY2(QFileInfo::exists(panel.path(file)), qPrintable(file));
}

QTEST_GUILESS_MAIN(tst_PanelAdmin)
#include "tst_PanelAdmin.moc"
