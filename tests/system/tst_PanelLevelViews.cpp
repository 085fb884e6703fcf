#include "tests/system/PanelHarness.h"

#include <QtTest>

#include <csignal>

// The measurement screen's level, protection, sine and pulse views in the front-panel program
// on a private X server, driven by X keys: what is typed or stepped reaches the engine and the
// board, what the remote side sets reaches the view, frozen entries write nothing, and remote
// changes to pages not shown leave the keys with the view.
class tst_PanelLevelViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void levelAndProtectionView();
    void sineAndPulseViews();
    void remoteProgramChangesLeaveTheKeys();

private:
    static bool type(PanelHarness &panel, const QString &keys);
    // The level words the board received since its log was cleared (word 3 of the source
    // block the level view's steps write).
    static QList<quint32> levelWrites(PanelHarness &panel);
};

namespace {

constexpr quint32 SourceBlockAddress = 0x100;
const QRect LevelEntry(30, 140, 100, 24);
// The soft keys on the right.
const QRect KeyColumn(256, 0, 64, 212);

} // namespace

void tst_PanelLevelViews::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
}

bool tst_PanelLevelViews::type(PanelHarness &panel, const QString &keys)
{
    QStringList args = { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60") };
    args += keys.split(QLatin1Char(' '));
    const bool sent = panel.display().xdotool(args);
    panel.grab();
    return sent;
}

QList<quint32> tst_PanelLevelViews::levelWrites(PanelHarness &panel)
{
    QList<quint32> levels;
    for (const PowerBoard::LogEntry &entry : panel.board().log()) {
        if (entry.address == SourceBlockAddress && entry.words.size() > 3)
            levels << entry.words.at(3);
    }
    return levels;
}

void tst_PanelLevelViews::levelAndProtectionView()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    // The home screen opens on the level view with the current entry focused (CC); the
    // source menu key shows the level keys.
    QVERIFY(type(panel, QStringLiteral("F11")));
    QVERIFY(type(panel, QStringLiteral("1 period 2 3 4 Return")));
    PANEL_TRY_COMPARE(panel.query("CURR?"), QByteArray("+1.23400E+00\n"), 10000);
    panel.grab(QStringLiteral("levelview-typed"));

    // Ten steps are ten level writes, in order.
    QVERIFY(panel.board().clearLog());
    QVERIFY(type(panel, QStringLiteral("Up Up Up Up Up Up Up Up Up Up")));
    QList<quint32> levels;
    PANEL_TRY_COMPARE((levels = levelWrites(panel)).size(), 10, 10000);
    for (int i = 1; i < levels.size(); ++i)
        QVERIFY2(levels.at(i) > levels.at(i - 1), qPrintable(QString::number(i)));
    const QByteArray stepped = panel.query("CURR?");
    QVERIFY(stepped != QByteArray("+1.23400E+00\n"));

    // A remote level shows in the entry.
    const QImage before = panel.grab();
    QCOMPARE(panel.query("CURR 2;:CURR?"), QByteArray("+2.00000E+00\n"));
    PANEL_TRY_VERIFY(panel.grab().copy(LevelEntry) != before.copy(LevelEntry), 10000);
    panel.grab(QStringLiteral("levelview-remote"));

    // UVP starts switched off and its entry shows the bottom position, "OFF"; one step up
    // switches it on, and stepping back to the bottom switches it off again.
    QCOMPARE(panel.query("VOLT:PROT:STAT?"), QByteArray("0\n"));
    QVERIFY(type(panel, QStringLiteral("F4")));
    panel.grab(QStringLiteral("levelview-uvp-off"));
    QVERIFY(type(panel, QStringLiteral("Up")));
    PANEL_TRY_COMPARE(panel.query("VOLT:PROT:STAT?"), QByteArray("1\n"), 10000);
    panel.grab(QStringLiteral("levelview-uvp-on"));
    QVERIFY(type(panel, QStringLiteral("Down")));
    PANEL_TRY_COMPARE(panel.query("VOLT:PROT:STAT?"), QByteArray("0\n"), 10000);
    // Switched on remotely, the entry leaves "OFF".
    const QRect uvpEntry(170, 175, 80, 24);
    const QImage off = panel.grab();
    QCOMPARE(panel.query("VOLT:PROT:STAT ON;STAT?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(panel.grab().copy(uvpEntry) != off.copy(uvpEntry), 10000);
    panel.grab(QStringLiteral("levelview-uvp-remote-on"));

    // The OPP entry's action key switches the protection to trip.
    QCOMPARE(panel.query("POW:PROT:ACT?"), QByteArray("LIM\n"));
    QVERIFY(type(panel, QStringLiteral("F3")));
    QVERIFY(type(panel, QStringLiteral("F5")));
    PANEL_TRY_COMPARE(panel.query("POW:PROT:ACT?"), QByteArray("TRIP\n"), 10000);
    panel.grab(QStringLiteral("levelview-opp-trip"));

    // A short freezes the level entry ("Short", once shown): typing sends nothing, so the
    // engine keeps its level. The OPP action key pressed after the typing marks that the
    // panel has taken every key (its own writes to the board are why the log is not read).
    const QImage unshorted = panel.grab();
    QCOMPARE(panel.query("OUTP:SHOR ON;SHOR?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(panel.grab().copy(LevelEntry) != unshorted.copy(LevelEntry), 10000);
    QVERIFY(type(panel, QStringLiteral("F1")));
    panel.grab(QStringLiteral("levelview-short"));
    QVERIFY(type(panel, QStringLiteral("3 Return Up F3 F5")));
    PANEL_TRY_COMPARE(panel.query("POW:PROT:ACT?"), QByteArray("LIM\n"), 10000);
    QCOMPARE(panel.query("CURR?"), QByteArray("+2.00000E+00\n"));
    QCOMPARE(panel.query("OUTP:SHOR OFF;SHOR?"), QByteArray("0\n"));

    // A VISA client reads what the panel set.
    QByteArray visa;
    QVERIFY2(panel.visaQuery({ "CURR?", "VOLT:PROT:STAT?", "POW:PROT:ACT?" }, &visa),
        qPrintable(panel.errorString()));
    QCOMPARE(visa, QByteArray("+2.00000E+00\n1\nLIM\n"));
    QCOMPARE(panel.errors().filter(QStringLiteral("-2")), QStringList());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelLevelViews::sineAndPulseViews()
{
    // A model whose pulse modulator runs to 100 kHz, in steps of 5 µs: above 10 kHz the duty
    // the view allows is then what limits it, not the shortest step.
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
    QString model = QString::fromUtf8(panel.readFile(QStringLiteral("/usr/bin/model.info")));
    const QString template_ = model;
    model.replace(QStringLiteral("<pulse-function min=\"1\" max=\"20000\"/>"),
        QStringLiteral("<pulse-function min=\"1\" max=\"100000\"/>"));
    QVERIFY(model != template_);
    QVERIFY(panel.writeFile(QStringLiteral("/usr/bin/model.info"), model.toUtf8()));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));

    // The sine view's frequency, typed as 1000 (keys act in order, unlike a remote setting
    // that reaches the view later), steps through its table above 1 kHz and back.
    QVERIFY(type(panel, QStringLiteral("F11")));
    QVERIFY(type(panel, QStringLiteral("F9")));
    QVERIFY(type(panel, QStringLiteral("F4 ctrl+a 1 0 0 0 Return")));
    PANEL_TRY_COMPARE(panel.query("CURR:SINE:FREQ?"), QByteArray("+1.00000E+03\n"), 10000);
    panel.grab(QStringLiteral("sineview-frequency"));
    const struct
    {
        const char *key;
        const char *hertz;
    } steps[] = { { "Up", "+2.00000E+03\n" },
        { "Up", "+5.00000E+03\n" },
        { "Up", "+1.00000E+04\n" },
        { "Down", "+5.00000E+03\n" },
        { "Down", "+2.00000E+03\n" },
        { "Down", "+1.00000E+03\n" } };
    for (const auto &step : steps) {
        QVERIFY(type(panel, QLatin1String(step.key)));
        PANEL_TRY_COMPARE(panel.query("CURR:SINE:FREQ?"), QByteArray(step.hertz), 10000);
    }

    // The pulse view: Up on the frequency entry, and on the period read-out that the same key
    // shows next, steps the frequency.
    QVERIFY(type(panel, QStringLiteral("F9")));
    QVERIFY(type(panel, QStringLiteral("F4 ctrl+a 1 0 0 0 Return")));
    PANEL_TRY_COMPARE(panel.query("CURR:PULS:FREQ?"), QByteArray("+1.00000E+03\n"), 10000);
    panel.grab(QStringLiteral("pulseview-frequency"));
    QVERIFY(type(panel, QStringLiteral("Up")));
    QByteArray stepped;
    PANEL_TRY_VERIFY(
        (stepped = panel.query("CURR:PULS:FREQ?")) != QByteArray("+1.00000E+03\n"), 10000);
    QVERIFY(type(panel, QStringLiteral("F4")));
    panel.grab(QStringLiteral("pulseview-period"));
    QVERIFY(type(panel, QStringLiteral("Up")));
    PANEL_TRY_VERIFY(panel.query("CURR:PULS:FREQ?") != stepped, 10000);

    // A remote frequency above 10 kHz narrows the duty to 10-90 %: the view sends the duty
    // it clamped to. At 12.5 kHz (80 µs) the engine alone would keep 5 % as one 5 µs step,
    // 6 %; the view's 10 % is 8 µs.
    QCOMPARE(panel.query("CURR:PULS:FREQ 1000;DCYC 5;*OPC?"), QByteArray("1\n"));
    QCOMPARE(panel.query("CURR:PULS:DCYC?"), QByteArray("+5.00000E+00\n"));
    QCOMPARE(panel.query("CURR:PULS:FREQ 12500;FREQ?"), QByteArray("+1.25000E+04\n"));
    PANEL_TRY_COMPARE(panel.query("CURR:PULS:DCYC?"), QByteArray("+1.00000E+01\n"), 10000);
    panel.grab(QStringLiteral("pulseview-above-10khz"));
    QCOMPARE(panel.query("CURR:PULS:FREQ 1000;*OPC?"), QByteArray("1\n"));

    // With the m-sync link up, the "More" page's m-sync keys: greyed while the pulse runs and
    // back once it is aborted; "Sync Enable" switches m-sync on, then "Load On" and "Load Off"
    // switch the load.
    QVERIFY(panel.board().command(QStringLiteral("status force 0x4000000")).startsWith("OK"));
    PANEL_TRY_COMPARE(panel.query("SYST:CONF:MSYN:IND?"), QByteArray("1\n"), 10000);
    QVERIFY(type(panel, QStringLiteral("F8")));
    const QImage linked = panel.grab(QStringLiteral("more-msync-linked"));
    QCOMPARE(panel.query("INIT:PULS;*OPC?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(panel.grab().copy(KeyColumn) != linked.copy(KeyColumn), 10000);
    panel.grab(QStringLiteral("more-msync-pulse"));
    QCOMPARE(panel.query("ABOR:PULS;*OPC?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(panel.grab().copy(KeyColumn) == linked.copy(KeyColumn), 10000);
    QCOMPARE(panel.query("OUTP:MSYN:ACC?"), QByteArray("0\n"));
    QVERIFY(type(panel, QStringLiteral("F3")));
    PANEL_TRY_COMPARE(panel.query("OUTP:MSYN:ACC?"), QByteArray("1\n"), 10000);
    panel.grab(QStringLiteral("more-msync-on"));
    QVERIFY(type(panel, QStringLiteral("F4")));
    PANEL_TRY_COMPARE(panel.query("INP?"), QByteArray("1\n"), 10000);
    QVERIFY(type(panel, QStringLiteral("F5")));
    PANEL_TRY_COMPARE(panel.query("INP?"), QByteArray("0\n"), 10000);
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelLevelViews::remoteProgramChangesLeaveTheKeys()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    // A remote change from a VISA client reaches the program pages, which are not shown: the
    // next key still steps the level view's current, one level write.
    const auto stepsTheLevel = [&panel](const char *message, const char *key) {
        QByteArray answer;
        if (!panel.visaQuery({ QLatin1String(message) }, &answer) || answer != "1\n"
            || !panel.syncPanel())
            return false;
        const QByteArray before = panel.query("CURR?");
        if (!panel.board().clearLog() || !type(panel, QLatin1String(key)))
            return false;
        return QTest::qWaitFor(
                   [&panel] {
                       return !levelWrites(panel).isEmpty();
                   },
                   10000)
            && panel.query("CURR?") != before;
    };
    QVERIFY(type(panel, QStringLiteral("F11")));
    QVERIFY(stepsTheLevel("PROG:CRE \"P\";:PROG:SEL \"P\";*OPC?", "Up"));
    QVERIFY(stepsTheLevel("PROG:REN \"Q\";*OPC?", "Up"));
    // With the program editor left in its last-step panel (Program menu, "2.Steps", Property,
    // its action key), back on the level view.
    QVERIFY(panel.keys({ "XF86AudioLowerVolume", "F7", "F1", "F5" }));
    panel.grab(QStringLiteral("levelview-laststep-left-open"));
    QVERIFY(type(panel, QStringLiteral("F11")));
    QVERIFY(stepsTheLevel("PROG:LAST:STAT ON;*OPC?", "Up"));
    QVERIFY(stepsTheLevel("PROG:SEL \"\";*OPC?", "Down"));
    QCOMPARE(panel.query("PROG:LIST?;:PROG:SEL?"), QByteArray("\"Q\";\"\"\n"));
    panel.grab(QStringLiteral("levelview-after-remote-programs"));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_PanelLevelViews)
#include "tst_PanelLevelViews.moc"
