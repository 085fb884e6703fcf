#include "tests/system/PanelHarness.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <csignal>

namespace {

constexpr int Wait = 20000;

} // namespace

// The program list page and the run panel of the front-panel program on a private X server
// against the simulated board, driven by X key events and a VISA client, as an operator and a
// remote user meet them. Screens are saved as artefacts for review.
class tst_PanelProgramScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void programListKeys();
    void runPanelRunsTheSelectedProgram();

private:
    // The answers of the queries among messages, sent by the VISA client.
    static QStringList visa(PanelHarness &panel, const QStringList &messages);
    // The run state word of TRIG:TRAN:EXEC? (IDLE, WTG, SUSP, RUN).
    static QByteArray runState(PanelHarness &panel)
    {
        return panel.query("TRIG:TRAN:EXEC?").split(',').value(0).trimmed();
    }
    // No window manager runs: once a dialog is gone, the panel has taken the focus back.
    static bool focusBack(PanelHarness &panel) { return panel.waitForFocus(); }
    // The program folders of a mode's folder ("cc", "nc" for ARB).
    static QStringList programs(PanelHarness &panel, const char *mode)
    {
        return QDir(panel.path(QStringLiteral("/etc/instr/programs/") + QLatin1String(mode)))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QString programDirectory(const QString &name)
    {
        return QStringLiteral("/etc/instr/programs/cc/") + name;
    }
};

void tst_PanelProgramScreens::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
}

QStringList tst_PanelProgramScreens::visa(PanelHarness &panel, const QStringList &messages)
{
    QByteArray output;
    const bool ran = panel.runPython(QStringLiteral("visa_commands.py"),
        QStringList { QStringLiteral("127.0.0.1"), QString::number(panel.port()) } + messages,
        &output);
    if (!ran)
        qWarning("visa_commands.py: %s", output.constData());
    return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_PanelProgramScreens::programListKeys()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    // Menu 3, then "1.Program": the list of the (empty) CC programs; Create and Sub only.
    QVERIFY(panel.key(QStringLiteral("XF86AudioLowerVolume")));
    QVERIFY(panel.key(QStringLiteral("F6")));
    PANEL_TRY_COMPARE(softKeysShown(panel.grab()), QStringLiteral("00110"), Wait);
    panel.grab(QStringLiteral("programlist-x-empty"));

    // Create: "New Program1" at the top with its name editor open, which takes a new name.
    QVERIFY(panel.key(QStringLiteral("F3")));
    PANEL_TRY_VERIFY(
        QFileInfo::exists(panel.path(programDirectory("New Program1") + "/program.data")), Wait);
    panel.grab(QStringLiteral("programlist-x-create-editor"));
    QVERIFY(panel.keys({ "ctrl+a", "F", "i", "r", "s", "t", "Return" }));
    const QString first = programDirectory(QStringLiteral("First"));
    PANEL_TRY_VERIFY(QFileInfo::exists(panel.path(first + "/program.data")), Wait);

    // Select names it remotely and shows pressed; Create, Sub and Delete... go grey, Rename
    // comes on that row; Create then makes nothing.
    QVERIFY(panel.key(QStringLiteral("F1")));
    PANEL_TRY_COMPARE(visa(panel, { QStringLiteral("PROG?") }), QStringList { "\"First\"" }, Wait);
    PANEL_TRY_VERIFY(
        softKeysShown(panel.grab()) == QLatin1String("11000") && softKeyPressed(panel.grab(), 0),
        Wait);
    QVERIFY(panel.key(QStringLiteral("F3")));
    panel.grab(QStringLiteral("programlist-x-selected"));
    // Select again deselects; Create makes the second program after the first.
    QVERIFY(panel.key(QStringLiteral("F1")));
    PANEL_TRY_COMPARE(panel.query("PROG:SEL?"), QByteArray("\"\"\n"), Wait);

    // A mode change greys every key until the cursor moves.
    PANEL_TRY_COMPARE(softKeysShown(panel.grab()), QStringLiteral("10111"), Wait);
    visa(panel, { QStringLiteral("FUNC CR"), QStringLiteral("FUNC CC"), QStringLiteral("*OPC?") });
    PANEL_TRY_COMPARE(softKeysShown(panel.grab()), QStringLiteral("00000"), Wait);
    QVERIFY(panel.keys({ "F3", "Down", "F3" }));
    const QString second = programDirectory(QStringLiteral("New Program1"));
    PANEL_TRY_VERIFY(QFileInfo::exists(panel.path(second)), Wait);
    QVERIFY(panel.key(QStringLiteral("Escape")));
    // In ARB, Create stays grey.
    visa(panel, { QStringLiteral("FUNC ARB"), QStringLiteral("*OPC?") });
    PANEL_TRY_COMPARE(softKeysShown(panel.grab()), QStringLiteral("00000"), Wait);
    QVERIFY(panel.keys({ "Down", "F3" }));
    visa(panel, { QStringLiteral("FUNC CC"), QStringLiteral("*OPC?") });

    // Delete... on the current program: Escape keeps it, Return removes it.
    QVERIFY(panel.keys({ "Down", "F5" }));
    QVERIFY(panel.waitForWindows(2));
    panel.grab(QStringLiteral("programlist-x-delete-question"));
    // The keys before this one have been handled: the grey Create keys made nothing.
    QCOMPARE(programs(panel, "cc"), QStringList({ "First", "New Program1" }));
    QCOMPARE(programs(panel, "nc"), QStringList());
    QVERIFY(panel.key(QStringLiteral("Escape")));
    QVERIFY(focusBack(panel));
    QVERIFY(QFileInfo::exists(panel.path(first)));
    QVERIFY(QFileInfo::exists(panel.path(second)));
    QVERIFY(panel.key(QStringLiteral("F5")));
    QVERIFY(panel.waitForWindows(2));
    panel.grab(QStringLiteral("programlist-x-delete-again"));
    QVERIFY(panel.key(QStringLiteral("Return")));
    QVERIFY(focusBack(panel));
    PANEL_TRY_COMPARE(programs(panel, "cc").size(), 1, Wait);
    panel.grab(QStringLiteral("programlist-x-deleted"));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelProgramScreens::runPanelRunsTheSelectedProgram()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    const QStringList built = visa(panel,
        { QStringLiteral("*CLS"),
            QStringLiteral("PROG:CRE \"Run\""),
            QStringLiteral("PROG:SEL \"Run\""),
            QStringLiteral("PROG:STEPS:COUN 3"),
            QStringLiteral("PROG:LOOP 2"),
            QStringLiteral("PROG:STEP1:DWEL 0.6"),
            QStringLiteral("PROG:STEP2:DWEL 0.6"),
            QStringLiteral("PROG:STEP3:DWEL 0.6"),
            QStringLiteral("PROG:SAVE"),
            QStringLiteral("PROG:SEL \"\""),
            QStringLiteral("SYST:ERR?") });
    QCOMPARE(built, QStringList { "+0,\"No error\"" });

    // Selected on the list, then "3.Transient": the run panel.
    QVERIFY(panel.key(QStringLiteral("XF86AudioLowerVolume")));
    QVERIFY(panel.key(QStringLiteral("F6")));
    QVERIFY(panel.key(QStringLiteral("Down")));
    QVERIFY(panel.key(QStringLiteral("F1")));
    PANEL_TRY_COMPARE(panel.query("PROG:SEL?"), QByteArray("\"Run\"\n"), Wait);
    QVERIFY(panel.key(QStringLiteral("F8")));
    panel.grab(QStringLiteral("runpanel-x-idle"));

    // Initiate: the board runs it, both loops.
    const QString steady = panel.board().command(QStringLiteral("program"));
    QVERIFY(panel.key(QStringLiteral("F1")));
    PANEL_TRY_COMPARE(runState(panel), QByteArray("RUN"), Wait);
    // A start still on its way to the board already reads as RUN: the board is asked until it
    // has the program.
    QString run;
    PANEL_TRY_VERIFY((run = panel.board().command(QStringLiteral("program"))).startsWith("OK run")
            && run != steady,
        Wait);
    PANEL_TRY_COMPARE(runState(panel), QByteArray("IDLE"), Wait);
    panel.grab(QStringLiteral("runpanel-x-ended"));

    // An endless run: Suspend and Resume; meanwhile the list refuses Create.
    visa(panel, { QStringLiteral("PROG:LOOP INF"), QStringLiteral("*OPC?") });
    QVERIFY(panel.key(QStringLiteral("F1")));
    PANEL_TRY_COMPARE(runState(panel), QByteArray("RUN"), Wait);
    // Abort and Suspend.
    PANEL_TRY_COMPARE(softKeysShown(panel.grab()), QStringLiteral("01100"), Wait);
    panel.grab(QStringLiteral("runpanel-x-running"));
    QVERIFY(panel.key(QStringLiteral("F3")));
    PANEL_TRY_COMPARE(runState(panel), QByteArray("SUSP"), Wait);
    PANEL_TRY_COMPARE(softKeysShown(panel.grab()), QStringLiteral("01010"), Wait);
    panel.grab(QStringLiteral("runpanel-x-paused"));
    QVERIFY(panel.key(QStringLiteral("F4")));
    PANEL_TRY_COMPARE(runState(panel), QByteArray("RUN"), Wait);
    // The list while it runs: every key grey.
    QVERIFY(panel.key(QStringLiteral("F6")));
    PANEL_TRY_COMPARE(softKeysShown(panel.grab()), QStringLiteral("00000"), Wait);
    panel.grab(QStringLiteral("programlist-x-run"));
    QVERIFY(panel.keys({ "F1", "F3" }));
    QVERIFY(panel.key(QStringLiteral("F8")));
    // The run panel's keys answer once it is shown.
    panel.grab(QStringLiteral("runpanel-x-back"));
    QVERIFY(panel.key(QStringLiteral("F2")));
    PANEL_TRY_COMPARE(runState(panel), QByteArray("IDLE"), Wait);
    // Abort came after the list's keys: Select and Create did nothing. At idle the list
    // offers Select (pressed) and Rename again.
    QCOMPARE(panel.query("PROG:SEL?"), QByteArray("\"Run\"\n"));
    QCOMPARE(programs(panel, "cc"), QStringList({ "Run" }));
    QVERIFY(panel.key(QStringLiteral("F6")));
    PANEL_TRY_VERIFY(
        softKeysShown(panel.grab()) == QLatin1String("11000") && softKeyPressed(panel.grab(), 0),
        Wait);
    QVERIFY(panel.key(QStringLiteral("F8")));

    // A step waiting for a trigger: "MSync", and F5 without the link reports it for 2 s.
    visa(panel, { QStringLiteral("PROG:STEP1:TRIG:WAIT MSYN"), QStringLiteral("*OPC?") });
    QVERIFY(panel.key(QStringLiteral("F1")));
    PANEL_TRY_COMPARE(runState(panel), QByteArray("WTG"), Wait);
    // Abort and MSync.
    PANEL_TRY_COMPARE(softKeysShown(panel.grab()), QStringLiteral("01001"), Wait);
    panel.grab(QStringLiteral("runpanel-x-waiting"));
    QVERIFY(panel.key(QStringLiteral("F5")));
    QVERIFY(panel.waitForWindows(2));
    panel.grab(QStringLiteral("runpanel-x-no-msync"));
    // The box closes itself.
    QVERIFY(focusBack(panel));
    panel.grab(QStringLiteral("runpanel-x-no-msync-closed"));
    QVERIFY(panel.key(QStringLiteral("F2")));
    PANEL_TRY_COMPARE(runState(panel), QByteArray("IDLE"), Wait);
    // CR: no slew-rate column.
    visa(panel, { QStringLiteral("INP OFF"), QStringLiteral("FUNC CR"), QStringLiteral("*OPC?") });
    // The mode change shows the mode's settings: the run panel again.
    QVERIFY(panel.key(QStringLiteral("F8")));
    panel.grab(QStringLiteral("runpanel-x-cr"));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_PanelProgramScreens)
#include "tst_PanelProgramScreens.moc"
