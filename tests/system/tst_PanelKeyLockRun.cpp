#include "tests/system/PanelHarness.h"

#include <QtTest>

#include <csignal>

// The key lock of the front-panel program as a user meets it: real X keys on a private X
// server, the stored lock at start, the level changed remotely, the beeper line and the load.
class tst_PanelKeyLockRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void storedLockAndLevels();
    void alarmWhileLocked();

private:
    static bool startLocked(PanelHarness &panel, int level);
    static bool blankBeep(PanelHarness &panel);
    static QByteArray beep(PanelHarness &panel);
    static int returnPresses(PanelHarness &panel);
};

namespace {
const QString beepLine = QStringLiteral("/sys/class/gpio/gpio128/value");
// The soft-key bar (red while the Measure menu shows), the remote tile of the status row and
// the key-lock icon below it.
const QRect keyRow(0, 212, 320, 28);
const QRect remoteTile(212, 0, 60, 20);
const QRect lockIcon(300, 21, 14, 18);

// Vek3r --return-hold: the hold that toggles the key lock, shortened from the panel's second.
// A release ends the hold once no press follows within the panel's grace of 150 ms.
constexpr int ReturnHoldMs = 300;
constexpr int ReleaseGraceMs = 150;
// The X server repeats a held key after 660 ms: held on past a hold time after that, a hold
// timer started again by a repeat would toggle the lock a second time.
constexpr int HeldPastRepeatsMs = 660 + 2 * ReturnHoldMs;

bool isRemoteOrange(QColor c)
{
    return c.red() > 230 && qAbs(c.green() - 160) < 25 && c.blue() < 40;
}
} // namespace

void tst_PanelKeyLockRun::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
}

// The panel started with the key lock stored on at level; without the alarm tone, which would
// silence the key beeps.
bool tst_PanelKeyLockRun::startLocked(PanelHarness &panel, int level)
{
    if (!panel.startDisplay() || !panel.startBoard())
        return false;
    const QByteArray config = R"({"keyLock": true, "keyLockLevel": )" + QByteArray::number(level)
        + R"(, "keyBeep": true, "scpiBeep": true, "protectionBeep": false, "wdogDelay": 60,
            "saverDelay": 300})";
    if (!panel.writeFile(QStringLiteral("/etc/instr/instr_config_sig0624_vek3r.info"), config)
        || !panel.startPanel({ QStringLiteral("--return-hold"),
            QString::number(ReturnHoldMs),
            QStringLiteral("--return-lines") }))
        return false;
    // The first start on a new root reports its rebuilt files; only what follows counts.
    panel.errors();
    return true;
}

bool tst_PanelKeyLockRun::blankBeep(PanelHarness &panel)
{
    return panel.writeFile(beepLine, QByteArray());
}

QByteArray tst_PanelKeyLockRun::beep(PanelHarness &panel)
{
    return panel.readFile(beepLine).trimmed();
}

int tst_PanelKeyLockRun::returnPresses(PanelHarness &panel)
{
    return int(panel.returnLines().filter(QStringLiteral("ended")).size());
}

void tst_PanelKeyLockRun::storedLockAndLevels()
{
    PanelHarness panel;
    QVERIFY2(startLocked(panel, 1), qPrintable(panel.errorString()));
    QCOMPARE(panel.query("SYST:KLOC?;:SYST:KLOC:LEV?"), QByteArray("1;+1\n"));
    // A queued error gives the remote-error beep.
    QVERIFY(blankBeep(panel));
    QVERIFY(panel.query("PROG:STEP1:LEV 1").isEmpty());
    PANEL_TRY_COMPARE(beep(panel), QByteArray("1"), 20000);
    QCOMPARE(panel.errors(), QStringList { "+304,\"PROGram not selected;PROG:STEP1:LEV 1\"" });
    const QImage locked = panel.grab(QStringLiteral("keylock-level1"));

    // Level 1: F6 and Up outside the file lists beep and change nothing; menu key 1 opens the
    // A/B/C presets in their key-lock form.
    for (const char *key : { "F6", "Up" }) {
        QVERIFY(blankBeep(panel));
        QVERIFY(panel.key(QLatin1String(key)));
        PANEL_TRY_COMPARE(beep(panel), QByteArray("0"), 20000);
    }
    panel.grab(QStringLiteral("keylock-level1-f6"));
    QVERIFY(panel.key(QStringLiteral("F11")));
    const QImage presets = panel.grab(QStringLiteral("keylock-level1-abc"));
    QVERIFY(presets != locked);

    // Level 2: the LOAD key works, menu key 1 beeps.
    QCOMPARE(panel.query("SYST:KLOC:LEV 2;:OUTP?"), QByteArray("0\n"));
    QVERIFY(panel.key(QStringLiteral("XF86AudioMute")));
    PANEL_TRY_COMPARE(panel.query("OUTP?"), QByteArray("1\n"), 20000);
    QVERIFY(blankBeep(panel));
    QVERIFY(panel.key(QStringLiteral("F11")));
    PANEL_TRY_COMPARE(beep(panel), QByteArray("0"), 20000);
    const QImage level2 = panel.grab(QStringLiteral("keylock-level2"));

    // Level 3: the LOAD key beeps too and the load stays on.
    QCOMPARE(panel.query("SYST:KLOC:LEV 3;:SYST:KLOC:LEV?"), QByteArray("+3\n"));
    QVERIFY(blankBeep(panel));
    QVERIFY(panel.key(QStringLiteral("XF86AudioMute")));
    PANEL_TRY_COMPARE(beep(panel), QByteArray("0"), 20000);
    QCOMPARE(panel.query("OUTP?"), QByteArray("1\n"));

    // Return held past the hold time (auto-repeated meanwhile) unlocks once; the LOAD key works
    // again, handled after the release.
    QVERIFY(panel.holdKey(QStringLiteral("Return"), HeldPastRepeatsMs));
    PANEL_TRY_COMPARE(returnPresses(panel), 1, 20000);
    QCOMPARE(panel.returnLines(), (QStringList { "held", "ended held 1" }));
    QCOMPARE(panel.query("SYST:KLOC?"), QByteArray("0\n"));
    panel.grab(QStringLiteral("keylock-unlocked"));
    QVERIFY(panel.key(QStringLiteral("XF86AudioMute")));
    PANEL_TRY_COMPARE(panel.query("OUTP?"), QByteArray("0\n"), 20000);
    // A tap (press and release in one go): nothing, once the panel has decided on it (the
    // release's grace has run out after it).
    QVERIFY(panel.key(QStringLiteral("Return")));
    PANEL_TRY_COMPARE(returnPresses(panel), 2, 20000);
    QCOMPARE(panel.returnLines().constLast(), QStringLiteral("ended held 0"));
    QCOMPARE(panel.query("SYST:KLOC?"), QByteArray("0\n"));
    // A tap while the panel is busy past the hold time (stopped here, a remount there): the
    // release waits behind the late hold timer, and is still seen as a release. A round whose
    // stop came only after the hold time had ended (this process held up meanwhile) tests
    // nothing: the press was then really held; it is undone and run again.
    for (int round = 0;; ++round) {
        QVERIFY2(round < 10, "the panel never came to be stopped within the hold time");
        const int lines = panel.returnLines().size();
        const int decided = returnPresses(panel);
        bool stopped = false;
        QVERIFY(panel.holdKeyAround(QStringLiteral("Return"), [&] {
            stopped = panel.syncPanel() && panel.signalPanel(SIGSTOP);
        }));
        QVERIFY(stopped);
        // What it printed before it stopped (the release not sent then).
        const bool heldBeforeTheStop = panel.returnLines().size() > lines;
        // Stopped past the hold time and the grace: the hold timer comes late.
        QTest::qWait(2 * (ReturnHoldMs + ReleaseGraceMs));
        QVERIFY(panel.signalPanel(SIGCONT));
        PANEL_TRY_COMPARE(returnPresses(panel), decided + 1, 20000);
        if (!heldBeforeTheStop) {
            QCOMPARE(panel.returnLines().mid(lines), QStringList { "ended held 0" });
            break;
        }
        QCOMPARE(panel.returnLines().mid(lines), (QStringList { "held", "ended held 1" }));
        QCOMPARE(panel.query("SYST:KLOC OFF;*OPC?"), QByteArray("1\n"));
    }
    QCOMPARE(panel.query("SYST:KLOC?"), QByteArray("0\n"));

    // Remote: every key beeps; the LOCAL key (Escape) takes the instrument back to local and
    // the keys work again. (While remote enable stays on, any message would make it remote
    // again: the panel itself shows that it is local.)
    QVERIFY(panel.query("SYST:REM").isEmpty());
    QVERIFY(panel.waitForScreen([](const QImage &screen) {
        return countPixels(screen, remoteTile, isRemoteOrange) > 300;
    }));
    for (const char *key : { "F12", "Return", "XF86AudioMute" }) {
        QVERIFY(blankBeep(panel));
        QVERIFY(panel.key(QLatin1String(key)));
        PANEL_TRY_COMPARE(beep(panel), QByteArray("0"), 20000);
    }
    QVERIFY(panel.key(QStringLiteral("Escape")));
    QVERIFY(panel.waitForScreen([](const QImage &screen) {
        return countPixels(screen, remoteTile, isRemoteOrange) == 0;
    }));
    QVERIFY(panel.key(QStringLiteral("F12")));
    QVERIFY(hasRedPixel(panel.grab(QStringLiteral("keylock-remote-local-key")), keyRow));
    QVERIFY(panel.key(QStringLiteral("F12")));
    QVERIFY(panel.waitForScreen([](const QImage &screen) {
        return !hasRedPixel(screen, keyRow);
    }));
    QCOMPARE(panel.query("OUTP?"), QByteArray("0\n"));

    // Remote with local lockout: keys and synthetic keys beep, the LOCAL key does nothing;
    // SYST:LOC ends both, and the synthetic F12 then opens the Measure bar.
    const QByteArray f12 = QByteArray::number(int(Qt::Key_F12));
    QVERIFY(panel.query("SYST:RWL").isEmpty());
    PANEL_TRY_COMPARE(panel.query("SYST:COMM:RLST?"), QByteArray("RWL\n"), 20000);
    QVERIFY(blankBeep(panel));
    QVERIFY(panel.key(QStringLiteral("F12")));
    PANEL_TRY_COMPARE(beep(panel), QByteArray("0"), 20000);
    QVERIFY(panel.key(QStringLiteral("Escape")));
    QVERIFY(blankBeep(panel));
    QVERIFY(panel.query("DIAG:FP:KEY " + f12).isEmpty());
    PANEL_TRY_COMPARE(beep(panel), QByteArray("0"), 20000);
    QCOMPARE(panel.query("SYST:COMM:RLST?"), QByteArray("RWL\n"));
    panel.grab(QStringLiteral("keylock-remote"));
    QVERIFY(panel.query("SYST:LOC").isEmpty());
    PANEL_TRY_COMPARE(panel.query("SYST:COMM:RLST?"), QByteArray("LOC\n"), 20000);
    QVERIFY(panel.query("DIAG:FP:KEY " + f12).isEmpty());
    QVERIFY(panel.waitForScreen([](const QImage &screen) {
        return hasRedPixel(screen, keyRow);
    }));
    panel.grab(QStringLiteral("keylock-emulated-f12"));

    // The key-lock command locks the X keys (the bar closes, F12 beeps); a level command then
    // shows its level at once.
    QCOMPARE(panel.query("SYST:KLOC ON;*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.waitForScreen([](const QImage &screen) {
        return !hasRedPixel(screen, keyRow);
    }));
    const QImage level3 = panel.grab(QStringLiteral("keylock-command"));
    QVERIFY(level3.copy(lockIcon) != level2.copy(lockIcon));
    QVERIFY(blankBeep(panel));
    QVERIFY(panel.key(QStringLiteral("F12")));
    PANEL_TRY_COMPARE(beep(panel), QByteArray("0"), 20000);
    QVERIFY(!hasRedPixel(panel.grab(), keyRow));
    QCOMPARE(panel.query("SYST:KLOC:LEV 2;*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.waitForScreen([&level2](const QImage &screen) {
        return screen.copy(lockIcon) == level2.copy(lockIcon);
    }));
    panel.grab(QStringLiteral("keylock-command-level2"));

    QCOMPARE(panel.errors(), QStringList());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

// An over-voltage alarm while locked at level 1: the alarm's rules win (menu key 1 and the LOAD
// key do nothing), Return clears it, the cleared message shows, and the lock returns.
void tst_PanelKeyLockRun::alarmWhileLocked()
{
    PanelHarness panel;
    QVERIFY2(startLocked(panel, 1), qPrintable(panel.errorString()));
    QVERIFY(panel.board().command(QStringLiteral("status force 0x410000")).startsWith("OK"));
    // The alarm symbol below the status row.
    const QRect symbol(0, 22, 80, 24);
    QVERIFY(panel.waitForScreen([&symbol](const QImage &screen) {
        return hasRedPixel(screen, symbol);
    }));
    // Menu key 1 and the LOAD key, which the lock at level 1 lets through, beep.
    for (const char *key : { "F11", "XF86AudioMute" }) {
        QVERIFY(blankBeep(panel));
        QVERIFY(panel.key(QLatin1String(key)));
        PANEL_TRY_COMPARE(beep(panel), QByteArray("0"), 20000);
    }
    panel.grab(QStringLiteral("keylock-alarm"));
    QCOMPARE(panel.query("OUTP?"), QByteArray("0\n"));

    // Return sends the clear while the board still reports the alarm; then the board drops it.
    QVERIFY(panel.board().clearLog());
    QVERIFY(panel.key(QStringLiteral("Return")));
    PANEL_TRY_VERIFY(!panel.board().log().isEmpty(), 20000);
    QVERIFY(panel.board().command(QStringLiteral("status force 0")).startsWith("OK"));
    // The cleared message over the page, the alarm symbol gone; the box closes by itself.
    QVERIFY(QTest::qWaitFor(
        [&panel] {
            return panel.visibleWindows() == 2;
        },
        20000));
    const QImage cleared = panel.grab(QStringLiteral("keylock-alarm-cleared"));
    QVERIFY(!hasRedPixel(cleared, symbol));
    QVERIFY(QTest::qWaitFor(
        [&panel] {
            return panel.visibleWindows() == 1;
        },
        20000));
    panel.grab(QStringLiteral("keylock-alarm-after"));
    // The lock is back: menu key 2 beeps and opens no bar.
    QVERIFY(panel.waitForFocus());
    QVERIFY(blankBeep(panel));
    QVERIFY(panel.key(QStringLiteral("F12")));
    PANEL_TRY_COMPARE(beep(panel), QByteArray("0"), 20000);
    QVERIFY(!hasRedPixel(panel.grab(), keyRow));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_PanelKeyLockRun)
#include "tst_PanelKeyLockRun.moc"
