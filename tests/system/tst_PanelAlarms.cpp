#include "tests/system/PanelHarness.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// The alarm message of the front-panel program for each protection the simulated board makes
// happen: the board trips, raises an alarm or hears the watchdog, the panel shows the alarm
// symbol and names the protection, and the clear takes both away again. A cut-off lights its
// indicator.
class tst_PanelAlarms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void eachProtectionNamesItself();
    void aTripAfterAClearIsShownAndSoundedAtOnce_data();
    void aTripAfterAClearIsShownAndSoundedAtOnce();
    void stopKeyWithTheClearedBoxSavesAndEnds();
};

namespace {
// The alarm symbol below the status row, and the message beside it that names the protection.
const QRect symbol(0, 22, 80, 24);
const QRect message(0, 22, 320, 50);
// The indicator icons in the same row while no alarm shows.
const QRect icons(0, 22, 320, 24);
// The beeper's stand-in: the line that gates the alarm tone.
const QString toneLine = QStringLiteral("/sys/class/gpio/gpio129/value");

struct Alarm
{
    const char *name;
    QByteArray setup; // sent before the load is switched on
    QString provoke; // a board command, "silence" for the watchdog, or none (trips at the switch)
    QString release; // the board command that ends the cause, or none
};
} // namespace

void tst_PanelAlarms::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
}

void tst_PanelAlarms::eachProtectionNamesItself()
{
    // Source 12 V behind 0.1 ohm: 2 S in CR sinks 20 A, 10 A in CC take 110 W at 11 V.
    const Alarm alarms[] = {
        { "ocp", "FUNC CR;:COND 2;:CURR:PROT 5;:CURR:PROT:ACT TRIP", {}, {} },
        { "opp", "FUNC CC;:CURR 10;:POW:PROT 50;:POW:PROT:ACT TRIP", {}, {} },
        { "uvp",
            "FUNC CC;:CURR 2;:VOLT:PROT:LOW 11.9;:VOLT:PROT:ACT TRIP;:VOLT:PROT:STAT ON",
            {},
            {} },
        { "otp", "FUNC CC;:CURR 2", "alarm overtemp on", "alarm overtemp off" },
        { "acfail", "FUNC CC;:CURR 2", "alarm acfail on", "alarm acfail off" },
        { "watchdog", "FUNC CC;:CURR 2;:OUTP:PROT:WDOG:DEL 1;:OUTP:PROT:WDOG ON", "silence", {} },
    };

    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    panel.errors(); // a new root's rebuilt files
    QVector<QImage> shown;
    for (const Alarm &alarm : alarms) {
        const QString name = QString::fromLatin1(alarm.name);
        QCOMPARE(panel.query("*RST;:POW:PROT MAX;:" + alarm.setup + ";:OUTP ON;*OPC?"),
            QByteArray("1\n"));
        if (alarm.provoke == QLatin1String("silence"))
            QVERIFY(panel.board().command(QStringLiteral("limits")).startsWith("OK"));
        else if (!alarm.provoke.isEmpty())
            QVERIFY(panel.board().command(alarm.provoke).startsWith("OK"));
        QVERIFY2(panel.waitForScreen(
                     [](const QImage &screen) {
                         return hasRedPixel(screen, symbol);
                     },
                     30000),
            qPrintable(name));
        const QImage screen = panel.grab(QStringLiteral("alarm-") + name);
        shown << screen.copy(message);
        QCOMPARE(panel.query("OUTP?"), QByteArray("0\n"));

        if (!alarm.release.isEmpty())
            QVERIFY(panel.board().command(alarm.release).startsWith("OK"));
        QCOMPARE(panel.query("OUTP:PROT:CLE;:OUTP:PROT:WDOG OFF;*OPC?"), QByteArray("1\n"));
        QVERIFY2(panel.waitForScreen(
                     [](const QImage &screen) {
                         return !hasRedPixel(screen, symbol);
                     },
                     30000),
            qPrintable(name));
    }
    // Each protection has its own name in the message.
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j)
            QVERIFY2(shown[i] != shown[j],
                qPrintable(QStringLiteral("%1 and %2 read alike")
                               .arg(QLatin1String(alarms[i].name), QLatin1String(alarms[j].name))));
    }

    // A voltage cut-off that ends the load: beside the icon of an enabled cut-off, the voltage
    // cut-off's own icon shows; switching on again clears it. 1 A leaves 11.9 V, 2 A 11.8 V,
    // 0.5 A (on again, well clear of the cut-off while the level settles) 11.95 V.
    QCOMPARE(panel.query("*RST;:FUNC CC;:CURR 1;:OUTP:CUTO:VOLT 11.85;VOLT:STAT ON;:OUTP ON;*OPC?"),
        QByteArray("1\n"));
    QVERIFY(panel.syncPanel());
    const QImage enabled = panel.grab(QStringLiteral("cutoff-enabled")).copy(icons);
    QCOMPARE(panel.query("CURR 2;*OPC?"), QByteArray("1\n"));
    PANEL_TRY_COMPARE(panel.query("OUTP?"), QByteArray("0\n"), 20000);
    QVERIFY(panel.waitForScreen([&enabled](const QImage &screen) {
        return screen.copy(icons) != enabled;
    }));
    panel.grab(QStringLiteral("cutoff-voltage"));
    QCOMPARE(panel.query("CURR 0.5;:OUTP ON;*OPC?"), QByteArray("1\n"));
    QCOMPARE(panel.query("OUTP?"), QByteArray("1\n"));
    QVERIFY(panel.waitForScreen([&enabled](const QImage &screen) {
        return screen.copy(icons) == enabled;
    }));

    QCOMPARE(panel.errors(), QStringList());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelAlarms::aTripAfterAClearIsShownAndSoundedAtOnce_data()
{
    QTest::addColumn<QByteArray>("setup"); // sent before the load is switched on
    QTest::addColumn<QString>("cause"); // the board's alarm ("alarm overtemp"), or none (a trip)
    QTest::addColumn<QString>("clear"); // "remote", "key", or "cause" (the alarm ends with it)
    QTest::addColumn<int>("questionable"); // the protection's STAT:QUES bit

    // Source 12 V behind 0.1 ohm: 2 S in CR sinks 20 A, 10 A in CC take 110 W at 11 V. A trip
    // comes again at the next switch on: a script's retry, or the panel's clear and a switch.
    QTest::newRow("ocp, a script's clear and switch on")
        << QByteArray("FUNC CR;:COND 2;:CURR:PROT 5;:CURR:PROT:ACT TRIP") << QString()
        << QStringLiteral("remote") << 0x2;
    QTest::newRow("opp, the clear key and a switch on")
        << QByteArray("FUNC CC;:CURR 10;:POW:PROT 50;:POW:PROT:ACT TRIP") << QString()
        << QStringLiteral("key") << 0x8;
    // An alarm clears itself with its cause; the cause comes back.
    QTest::newRow("otp, cleared with its cause, which comes back")
        << QByteArray("FUNC CC;:CURR 2") << QStringLiteral("alarm overtemp")
        << QStringLiteral("cause") << 0x10;
}

// A protection that trips again right after its clear (while "Alarm has been cleared." shows)
// is shown and sounded once the panel has taken the engine's news: the box holds up neither,
// and the alarm clears again as the first did. The program stops cleanly with the box shown.
void tst_PanelAlarms::aTripAfterAClearIsShownAndSoundedAtOnce()
{
    QFETCH(QByteArray, setup);
    QFETCH(QString, cause);
    QFETCH(QString, clear);
    QFETCH(int, questionable);
    const auto integer = [](const QByteArray &line) {
        return line.trimmed().toInt();
    };
    const auto alarmShown = [](const QImage &screen) {
        return hasRedPixel(screen, symbol);
    };
    PanelHarness panel;
    const auto tone = [&panel] {
        return panel.readFile(toneLine).trimmed();
    };
    const auto raise = [&panel, &cause](bool on) {
        return panel.board().command(cause + (on ? " on" : " off")).startsWith("OK");
    };
    // The alarm cleared as the row says; the tone stops once the panel has the clear.
    const auto clearAlarm = [&] {
        if (clear == QLatin1String("cause")) {
            QVERIFY(raise(false));
        } else if (clear == QLatin1String("key")) {
            QVERIFY(panel.waitForFocus());
            QVERIFY(panel.key(QStringLiteral("Return")));
        } else {
            QCOMPARE(panel.query("OUTP:PROT:CLE;*OPC?"), QByteArray("1\n"));
        }
        PANEL_TRY_COMPARE(tone(), QByteArray("0"), 30000);
    };

    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    panel.errors(); // a new root's rebuilt files
    QCOMPARE(panel.query("*RST;:POW:PROT MAX;:" + setup + ";:OUTP ON;*OPC?"), QByteArray("1\n"));
    if (!cause.isEmpty())
        QVERIFY(raise(true));
    QVERIFY(panel.waitForScreen(alarmShown, 30000));
    PANEL_TRY_COMPARE(tone(), QByteArray("1"), 30000);
    // The trip's rising edge taken out of the event register: the next one is the new trip.
    PANEL_TRY_VERIFY(integer(panel.query("STAT:QUES:COND?")) & questionable, 30000);
    QVERIFY(integer(panel.query("STAT:QUES?")) & questionable);

    if (clear == QLatin1String("remote")) {
        // A script's usual retry: the trip comes back at once.
        QCOMPARE(panel.query("OUTP:PROT:CLE;:OUTP ON;*OPC?"), QByteArray("1\n"));
    } else {
        clearAlarm();
        if (cause.isEmpty())
            QCOMPARE(panel.query("OUTP ON;*OPC?"), QByteArray("1\n"));
        else
            QVERIFY(raise(true));
    }
    PANEL_TRY_VERIFY(integer(panel.query("STAT:QUES?")) & questionable, 30000);
    // The engine has the new trip; twice round its event loop, the panel has it too.
    QVERIFY(panel.syncPanel());
    QCOMPARE(tone(), QByteArray("1"));
    QVERIFY(alarmShown(panel.grab(QStringLiteral("alarm-again-") + QTest::currentDataTag())));

    QVERIFY(panel.watchWindows());
    clearAlarm();
    QVERIFY(panel.waitForScreen(
        [&alarmShown](const QImage &screen) {
            return !alarmShown(screen);
        },
        30000));
    QCOMPARE(panel.query("OUTP?"), QByteArray("0\n"));
    QCOMPARE(panel.errors(), QStringList());
    // The box has shown (it may have closed itself since).
    PANEL_TRY_VERIFY(panel.windowsShown() >= 1, 30000);
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

// A script clears an over-power trip and sets a new level: "Alarm has been cleared." shows, and
// the stop key pressed while it does saves the state (the new level is in the automatic setup)
// and ends the program with the stop key's status, as without the box.
void tst_PanelAlarms::stopKeyWithTheClearedBoxSavesAndEnds()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    panel.errors(); // a new root's rebuilt files
    // Source 12 V behind 0.1 ohm: 10 A in CC take 110 W at 11 V.
    QCOMPARE(panel.query("*RST;:FUNC CC;:CURR 10;:POW:PROT 50;:POW:PROT:ACT TRIP;:OUTP ON;*OPC?"),
        QByteArray("1\n"));
    QVERIFY(panel.waitForScreen(
        [](const QImage &screen) {
            return hasRedPixel(screen, symbol);
        },
        30000));
    QCOMPARE(panel.query("CURR 1.25;*OPC?"), QByteArray("1\n"));
    QCOMPARE(panel.query("OUTP:PROT:CLE;*OPC?"), QByteArray("1\n"));
    // The box shows until a key or its own 2 s close it.
    PANEL_TRY_VERIFY(panel.visibleWindows() == 2, 30000);
    QVERIFY(panel.key(QStringLiteral("XF86Stop")));
    QCOMPARE(panel.waitPanelExit(30000), 1);
    const QJsonObject saved =
        QJsonDocument::fromJson(panel.readFile(QStringLiteral("/etc/instr/panels/auto.info")))
            .object();
    QCOMPARE(saved.value(QLatin1String("curr")).toDouble(), 1.25);
}

QTEST_GUILESS_MAIN(tst_PanelAlarms)
#include "tst_PanelAlarms.moc"
