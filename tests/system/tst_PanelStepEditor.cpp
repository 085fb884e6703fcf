#include "ioc/IocProtocol.h"
#include "tests/system/PanelHarness.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <csignal>

// The step editor of the front-panel program as its user meets it: Vek3r on a private X server
// against the simulated board, a program made and selected by a VISA client, its steps and
// properties edited by X key events (program menu, "2.Steps") and read back over the raw socket.
class tst_PanelStepEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void editStepsAndProperties();

private:
    // The modification time of the program's files NAME.data under the board root.
    static QMap<QString, qint64> dataFiles(const PanelHarness &panel);
    // Whether the log holds a step data record written to the board.
    static bool stepRecordsWritten(const QList<PowerBoard::LogEntry> &log);
};

void tst_PanelStepEditor::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
}

QMap<QString, qint64> tst_PanelStepEditor::dataFiles(const PanelHarness &panel)
{
    QMap<QString, qint64> files;
    QDirIterator it(panel.path(QStringLiteral("/etc/instr/programs")),
        { QStringLiteral("*.data") },
        QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files.insert(
            file.mid(panel.root().size()), QFileInfo(file).lastModified().toMSecsSinceEpoch());
    }
    return files;
}

bool tst_PanelStepEditor::stepRecordsWritten(const QList<PowerBoard::LogEntry> &log)
{
    return std::any_of(log.cbegin(), log.cend(), [](const PowerBoard::LogEntry &entry) {
        return entry.address < ioc::Address::StepNode && entry.words.size() == ioc::Words::StepData;
    });
}

void tst_PanelStepEditor::editStepsAndProperties()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    QByteArray visa;
    QVERIFY2(panel.runPython(QStringLiteral("visa_query.py"),
                 { QStringLiteral("127.0.0.1"),
                     QString::number(panel.port()),
                     QStringLiteral("*CLS;:FUNC CC;:PROG:CRE \"A\";:PROG \"A\";*OPC?"),
                     QStringLiteral("PROG:STEPS:COUN?"),
                     QStringLiteral("SYST:ERR?") },
                 &visa),
        qPrintable(panel.errorString()));
    QVERIFY2(visa == "1\n+1\n+0,\"No error\"\n", visa.constData());

    // Program menu, "2.Steps": the page with the program's one step.
    QVERIFY(panel.keys({ "XF86AudioLowerVolume", "F7" }));
    panel.grab(QStringLiteral("steps-page"));

    // Edit on the level: 2.5, Return.
    QVERIFY(panel.keys({ "F2" }));
    panel.grab(QStringLiteral("steps-level-editor"));
    QVERIFY(panel.keys({ "ctrl+a", "2", "period", "5", "Return" }));
    PANEL_TRY_COMPARE(panel.query("PROG:STEP1:LEV?"), QByteArray("+2.50000E+00\n"), 20000);

    // Edit on "Wait(pre)" (the fifth column): BUS, then MSync, which unchecks BUS.
    QVERIFY(panel.keys({ "Right", "Right", "Right", "Right", "F2" }));
    panel.grab(QStringLiteral("steps-wait-before"));
    QVERIFY(panel.keys({ "F5" }));
    PANEL_TRY_COMPARE(panel.query("PROG:STEP1:TRIG:WAIT?"), QByteArray("BUS\n"), 20000);
    QVERIFY(panel.keys({ "F3" }));
    PANEL_TRY_COMPARE(panel.query("PROG:STEP1:TRIG:WAIT?"), QByteArray("MSYN\n"), 20000);
    panel.grab(QStringLiteral("steps-wait-msync"));

    // Back to the table (Edit); Delete never removes the last step; two Inserts: three steps.
    QVERIFY(panel.keys({ "F2" }));
    panel.grab(QStringLiteral("steps-browse"));
    QVERIFY(panel.keys({ "F4" }));
    QCOMPARE(panel.query("*OPC?;:PROG:STEPS:COUN?"), QByteArray("1;+1\n"));
    QVERIFY(panel.keys({ "F3", "F3" }));
    PANEL_TRY_COMPARE(panel.query("PROG:STEPS:COUN?"), QByteArray("+3\n"), 20000);
    // Save rewrites the program's data files.
    QVERIFY(panel.backdateFiles(QStringLiteral("/etc/instr/programs")));
    const QMap<QString, qint64> before = dataFiles(panel);
    QVERIFY(panel.keys({ "F5" }));
    PANEL_TRY_VERIFY(dataFiles(panel) != before, 20000);
    const QMap<QString, qint64> after = dataFiles(panel);
    QStringList rewritten;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.value(it.key()) != it.value())
            rewritten << QFileInfo(it.key()).fileName();
    }
    QVERIFY2(rewritten.contains(QStringLiteral("program.data"))
            && rewritten.contains(QStringLiteral("laststep.data")),
        qPrintable(rewritten.join(' ')));

    // Property: loop 0 reads "Infinite".
    QVERIFY(panel.keys({ "F1" }));
    panel.grab(QStringLiteral("steps-property"));
    QVERIFY(panel.keys({ "ctrl+a", "0", "Return" }));
    PANEL_TRY_COMPARE(panel.query("PROG:LOOP?"), QByteArray("INF\n"), 20000);
    panel.grab(QStringLiteral("steps-loop-infinite"));
    // The protection key reaches OPP (the only one shown in CC); its action key trips.
    QVERIFY(panel.keys({ "F3" }));
    panel.grab(QStringLiteral("steps-opp"));
    QCOMPARE(panel.query("PROG:POW:PROT:ACT?"), QByteArray("LIM\n"));
    QVERIFY(panel.keys({ "F5" }));
    PANEL_TRY_COMPARE(panel.query("PROG:POW:PROT:ACT?"), QByteArray("TRIP\n"), 20000);
    panel.grab(QStringLiteral("steps-opp-trip"));

    // UVP: a level switches the program's UVP on; the bottom step below the rated minimum
    // reads "OFF" and switches it off.
    QVERIFY(panel.keys({ "F4", "ctrl+a", "1", "0", "Return" }));
    PANEL_TRY_COMPARE(panel.query("PROG:VOLT:PROT:STAT?"), QByteArray("1\n"), 20000);
    panel.grab(QStringLiteral("steps-uvp-10"));
    QVERIFY(panel.keys({ "ctrl+a", "0", "Return", "Down" }));
    PANEL_TRY_COMPARE(panel.query("PROG:VOLT:PROT:STAT?"), QByteArray("0\n"), 20000);
    panel.grab(QStringLiteral("steps-uvp-off"));

    // At 10,000 steps Insert does nothing. Property, shown pressed, comes after it: by then
    // Insert has been handled.
    QCOMPARE(panel.query("PROG:STEPS:COUN 10000;*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.keys({ "F1" }));
    PANEL_TRY_VERIFY(!softKeyPressed(panel.grab(), 0), 20000);
    panel.grab(QStringLiteral("steps-10000"));
    QVERIFY(panel.keys({ "F3", "F1" }));
    PANEL_TRY_VERIFY(softKeyPressed(panel.grab(), 0), 20000);
    QCOMPARE(panel.query("PROG:STEPS:COUN?"), QByteArray("+10000\n"));
    QVERIFY(panel.keys({ "F1" }));
    PANEL_TRY_VERIFY(!softKeyPressed(panel.grab(), 0), 20000);

    // A level edited while the program is active reaches the board once the focus is back on
    // the table: the steps are written again, the program stays active and the page in its
    // program-active mode (Edit the only key, not pressed).
    QCOMPARE(panel.query("PROG:STEPS:COUN 2;:PROG:STEP1:DWEL 5;:PROG:STEP2:DWEL 5;"
                         ":INIT:TRAN:PROG;*OPC?"),
        QByteArray("1\n"));
    // Step 1 waits for MSync before it runs: the program is active, waiting.
    PANEL_TRY_VERIFY(panel.query("TRIG:TRAN:EXEC?").startsWith("WTG,"), 20000);
    QVERIFY(panel.keys({ "ctrl+Home" }));
    const auto programActive = [&panel] {
        const QImage screen = panel.grab();
        return softKeysShown(screen) == QLatin1String("01000") && !softKeyPressed(screen, 1);
    };
    PANEL_TRY_VERIFY(programActive(), 20000);
    panel.grab(QStringLiteral("steps-active"));
    QVERIFY(panel.board().clearLog());
    QVERIFY(panel.keys({ "F2", "ctrl+a", "1", "period", "5", "Return" }));
    PANEL_TRY_COMPARE(panel.query("PROG:STEP1:LEV?"), QByteArray("+1.50000E+00\n"), 20000);
    PANEL_TRY_VERIFY(programActive(), 20000);
    PANEL_TRY_VERIFY(stepRecordsWritten(panel.board().log()), 20000);
    QVERIFY(panel.query("TRIG:TRAN:EXEC?").startsWith("WTG,"));
    panel.grab(QStringLiteral("steps-active-edited"));
    QCOMPARE(panel.query("ABOR:TRAN;*OPC?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(panel.query("TRIG:TRAN:EXEC?").startsWith("IDLE,"), 20000);

    // The other modes, each with a program of its own selected there. CR shows OPP and OCP:
    // F3 goes to OPP, then OCP, whose action the action key swaps.
    QCOMPARE(panel.query("FUNC CR;:PROG:CRE \"R\";:PROG:SEL \"R\";*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.keys({ "F1", "F3", "F3", "F5" }));
    PANEL_TRY_COMPARE(panel.query("PROG:CURR:PROT:ACT?"), QByteArray("TRIP\n"), 20000);
    QCOMPARE(panel.query("PROG:POW:PROT:ACT?"), QByteArray("LIM\n"));
    panel.grab(QStringLiteral("steps-property-cr"));
    // CP has no OPP row: F3 reaches OCP at once.
    QCOMPARE(panel.query("FUNC CP;:PROG:CRE \"P\";:PROG:SEL \"P\";*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.keys({ "F1", "F3", "F5" }));
    PANEL_TRY_COMPARE(panel.query("PROG:CURR:PROT:ACT?"), QByteArray("TRIP\n"), 20000);
    QCOMPARE(panel.query("PROG:POW:PROT:ACT?"), QByteArray("LIM\n"));
    panel.grab(QStringLiteral("steps-property-cp"));
    // CV has no UVP row and a grey UVP key: F4 leaves the focus on the loop entry, which takes
    // what is typed next.
    QCOMPARE(panel.query("FUNC CV;:PROG:CRE \"V\";:PROG:SEL \"V\";*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.keys({ "F1", "F4", "ctrl+a", "7", "Return" }));
    PANEL_TRY_COMPARE(panel.query("PROG:LOOP?"), QByteArray("+7\n"), 20000);
    QCOMPARE(panel.query("PROG:VOLT:PROT:STAT?"), QByteArray("0\n"));
    panel.grab(QStringLiteral("steps-property-cv"));
    QCOMPARE(panel.errors(), QStringList());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_PanelStepEditor)
#include "tst_PanelStepEditor.moc"
