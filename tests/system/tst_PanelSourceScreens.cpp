#include "tests/system/PanelHarness.h"

#include <QRegularExpression>
#include <QtTest>

#include <csignal>

// The source screens of the front-panel program as its user meets them: Vek3r on a private X
// server against the simulated board, driven by X key events and checked over the raw socket,
// a VISA client and the screen. The advanced settings tree (source bar, "More"), the
// arbitrary I-V table (level page in ARB, "Table") and the A/B/C presets (source bar, "ABC").
class tst_PanelSourceScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void advancedSettingsTree();
    void treeFollowsTheModel();
    void arbitraryTable();
    void presets();
};

namespace {

// The rows of the tree's area, and of the soft-key column on the right.
const QRect treeArea(0, 60, 256, 150);
const QRect keyColumn(256, 0, 64, 212);

bool same(const QImage &a, const QImage &b, const QRect &area)
{
    return a.copy(area) == b.copy(area);
}

} // namespace

void tst_PanelSourceScreens::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
}

void tst_PanelSourceScreens::advancedSettingsTree()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    QCOMPARE(panel.query("*CLS;:VOLT:RESP NORM;*OPC?"), QByteArray("1\n"));

    // The source menu key opens the source bar (the home screen starts without it); "More":
    // the tree with the cursor on the voltage response.
    QVERIFY(panel.keys({ "F11", "F8" }));
    const QImage tree = panel.grab(QStringLiteral("source-more-cutoff"));

    // Edit, the next choice, Edit again: the response is fast.
    QVERIFY(panel.keys({ "F2" }));
    panel.grab(QStringLiteral("source-more-response-editor"));
    QVERIFY(panel.keys({ "Down", "F2" }));
    PANEL_TRY_COMPARE(panel.query("VOLT:RESP?"), QByteArray("FAST\n"), 20000);

    // With the load on the same edit is refused: a box, and the value stays.
    QCOMPARE(panel.query("INP ON;*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.keys({ "F2", "Up", "F2" }));
    PANEL_TRY_VERIFY(panel.visibleWindows() > 1, 20000);
    panel.grab(QStringLiteral("source-more-conflict"));
    QCOMPARE(panel.query("VOLT:RESP?"), QByteArray("FAST\n"));
    // The box closes by itself.
    PANEL_TRY_COMPARE(panel.visibleWindows(), 1, 20000);
    QVERIFY(panel.waitForFocus());
    PANEL_TRY_VERIFY(same(panel.grab(), tree, keyColumn), 20000);
    QCOMPARE(panel.query("VOLT:RESP?"), QByteArray("FAST\n"));
    QCOMPARE(panel.query("INP OFF;*OPC?"), QByteArray("1\n"));
    panel.grab(QStringLiteral("source-more-after-conflict"));

    // Down to the cut-off time's level: Conductance, ARB, Soft Start, Cutoff, ETime, State,
    // Level[s]; Edit, 120, Return.
    QVERIFY(panel.keys({ "Down", "Down", "Down", "Down", "Down", "Down", "Down" }));
    panel.grab(QStringLiteral("source-more-etime-level"));
    QVERIFY(panel.keys({ "F2", "ctrl+a", "1", "2", "0", "Return" }));
    PANEL_TRY_COMPARE(panel.query("OUTP:CUTO:ETIM?"), QByteArray("+1.20000E+02\n"), 20000);
    panel.grab(QStringLiteral("source-more-etime-120"));

    // A remote soft start shows at the next repaint: up to Soft Start (past ETime and
    // Cutoff), the remote change, then down and back up.
    QVERIFY(panel.keys({ "Up", "Up", "Up", "Up" }));
    const QImage local = panel.grab(QStringLiteral("source-more-soft-start"));
    QCOMPARE(panel.query("CURR:SST 0.001;*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.keys({ "Down", "Up" }));
    const QImage remote = panel.grab(QStringLiteral("source-more-remote-soft-start"));
    QVERIFY(!same(remote, local, treeArea));

    // A VISA client reads the same values.
    QByteArray visa;
    QVERIFY2(panel.visaQuery({ "VOLT:RESP?", "OUTP:CUTO:ETIM?", "CURR:SST?", "SYST:ERR?" }, &visa),
        qPrintable(panel.errorString()));
    QVERIFY2(visa.startsWith("FAST\n+1.20000E+02\n") && visa.endsWith("+0,\"No error\"\n"),
        visa.constData());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelSourceScreens::treeFollowsTheModel()
{
    // The same screen of a model without the cut-off function and without ARB response
    // choices: a load-off timer and no ARB row. The tree is built from the model at the start.
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
    QString model = QString::fromUtf8(panel.readFile(QStringLiteral("/usr/bin/model.info")));
    const QString before = model;
    model.replace(QStringLiteral("<ioc-cutoff-function enable=\"1\"/>"),
        QStringLiteral("<ioc-cutoff-function enable=\"0\"/>"));
    model.replace(
        QRegularExpression(QStringLiteral("<arb-response-function>.*?</arb-response-function>"),
            QRegularExpression::DotMatchesEverythingOption),
        QStringLiteral("<arb-response-function></arb-response-function>"));
    QVERIFY(model != before);
    QVERIFY(panel.writeFile(QStringLiteral("/usr/bin/model.info"), model.toUtf8()));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));

    QVERIFY(panel.keys({ "F11", "F8" }));
    const QImage top = panel.grab(QStringLiteral("source-more-timer"));
    // Down past Conductance and Soft Start to the timer, whose value is edited in seconds.
    QVERIFY(panel.keys({ "Down", "Down", "Down" }));
    panel.grab(QStringLiteral("source-more-timer-row"));
    QVERIFY(panel.keys({ "F2", "ctrl+a", "6", "0", "Return" }));
    const QImage timer = panel.grab(QStringLiteral("source-more-timer-60"));
    QVERIFY(!same(top, timer, treeArea));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelSourceScreens::arbitraryTable()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    // Ten points, in ARB; the first and the last voltage are fixed.
    QByteArray points = "*CLS;:ARB:CLE;:ARB:COUN 10";
    for (int i = 2; i <= 9; ++i)
        points += QStringLiteral(";:ARB:MAP %1,%2,%3").arg(i).arg(i * 2).arg(i * 0.5).toLatin1();
    QCOMPARE(panel.query(points + ";:FUNC ARB;*OPC?"), QByteArray("1\n"));
    QCOMPARE(panel.query("ARB:COUN?"), QByteArray("+10\n"));
    QCOMPARE(panel.errors(), QStringList());
    const QByteArray ten = panel.query("ARB:MAP:LIST?");

    // The source menu key, then the level page's "Table" key: the table; the cursor two rows
    // down, on row 3.
    QVERIFY(panel.keys({ "F11", "F1" }));
    panel.grab(QStringLiteral("arb-table"));
    QVERIFY(panel.keys({ "Down", "Down" }));
    panel.grab(QStringLiteral("arb-table-row3"));
    // Count, 12, Return: two copies of row 3 inserted there, the focus back on the table.
    QVERIFY(panel.keys({ "F5" }));
    panel.grab(QStringLiteral("arb-count"));
    QVERIFY(panel.keys({ "ctrl+a", "1", "2", "Return" }));
    PANEL_TRY_COMPARE(panel.query("ARB:COUN?"), QByteArray("+12\n"), 20000);
    QList<QByteArray> expected = ten.trimmed().split(',');
    for (int copy = 0; copy < 2; ++copy)
        expected.insert(6, expected.at(4)), expected.insert(7, expected.at(5));
    QCOMPARE(panel.query("ARB:MAP:LIST?"), expected.join(',') + '\n');
    const QByteArray twelve = panel.query("ARB:MAP:LIST?");

    // On the low current range the editors keep the High range's limits. The cursor stayed
    // on its point (now row 5); row 6's voltage raised past row 7's is refused with a box.
    QCOMPARE(panel.query("CURR:RANG LOW;*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.keys({ "Down", "F1" }));
    const QImage editor = panel.grab(QStringLiteral("arb-table-editor"));
    QVERIFY(panel.keys({ "ctrl+a", "9", "9", "Return" }));
    PANEL_TRY_VERIFY(panel.visibleWindows() > 1, 20000);
    panel.grab(QStringLiteral("arb-table-conflict"));
    QCOMPARE(panel.query("ARB:MAP:LIST?"), twelve);
    PANEL_TRY_COMPARE(panel.visibleWindows(), 1, 20000);
    QVERIFY(panel.waitForFocus());
    PANEL_TRY_VERIFY(same(panel.grab(), editor, QRect(80, 50, 140, 60)), 20000);
    // Row 6's current: 25 A, past the low range's top.
    QVERIFY(panel.keys({ "Right", "F1", "ctrl+a", "2", "5", "Return" }));
    expected[11] = "+2.50000E+01";
    PANEL_TRY_COMPARE(panel.query("ARB:MAP:LIST?"), expected.join(',') + '\n', 20000);
    panel.grab(QStringLiteral("arb-table-high-current"));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelSourceScreens::presets()
{
    PanelHarness panel;
    QVERIFY2(panel.start(), qPrintable(panel.errorString()));
    QCOMPARE(panel.query("FUNC CC;:CURR 1.5;*OPC?"), QByteArray("1\n"));
    // The preset keys B and their checked (light) look.
    const QRect keyB(258, 44, 60, 38);
    const auto lightPixels = [](const QImage &image, const QRect &area) {
        return countPixels(image, area, [](QColor c) {
            return c.red() > 200 && c.green() > 200 && c.blue() > 200;
        });
    };

    // The source bar's "ABC": recall mode. Store, A: the question; Return stores and returns
    // to recall mode with A's preview.
    QVERIFY(panel.keys({ "F11", "F10" }));
    const QImage recall = panel.grab(QStringLiteral("presets-recall"));
    QVERIFY(panel.keys({ "F5" }));
    PANEL_TRY_VERIFY(!same(panel.grab(), recall, keyColumn), 20000);
    const QImage storeMode = panel.grab(QStringLiteral("presets-store-mode"));
    // The question is a window of its own; the keys go to it once it shows.
    QVERIFY(panel.keys({ "F1" }));
    PANEL_TRY_VERIFY(panel.visibleWindows() > 1, 20000);
    panel.grab(QStringLiteral("presets-store-question"));
    QVERIFY(panel.keys({ "Return" }));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 1, 20000);
    QVERIFY(panel.waitForFocus());
    PANEL_TRY_VERIFY(
        !same(panel.grab(), recall, keyColumn) && !same(panel.grab(), storeMode, keyColumn), 20000);
    const QImage stored = panel.grab(QStringLiteral("presets-stored-a"));

    // Store, B, Escape: still in store mode, B not stored.
    QCOMPARE(panel.query("CURR 0.7;*OPC?"), QByteArray("1\n"));
    QVERIFY(panel.keys({ "F5", "F2" }));
    PANEL_TRY_VERIFY(panel.visibleWindows() > 1, 20000);
    panel.grab(QStringLiteral("presets-store-question-b"));
    QVERIFY(panel.keys({ "Escape" }));
    PANEL_TRY_COMPARE(panel.visibleWindows(), 1, 20000);
    QVERIFY(panel.waitForFocus());
    PANEL_TRY_VERIFY(!same(panel.grab(), stored, keyColumn), 20000);
    const QImage cancelled = panel.grab(QStringLiteral("presets-store-cancelled"));
    QVERIFY(panel.keys({ "F4" }));
    PANEL_TRY_VERIFY(!same(panel.grab(), cancelled, keyColumn), 20000);
    panel.grab(QStringLiteral("presets-recall-again"));

    // Recall applies at once: A brings 1.5 A back, B the untouched 0 A and shows checked.
    QVERIFY(panel.keys({ "F1" }));
    PANEL_TRY_COMPARE(panel.query("CURR?"), QByteArray("+1.50000E+00\n"), 20000);
    const QImage recalledA = panel.grab();
    QVERIFY(panel.keys({ "F2" }));
    PANEL_TRY_COMPARE(panel.query("CURR?"), QByteArray("+0.00000E+00\n"), 20000);
    PANEL_TRY_VERIFY(lightPixels(panel.grab(), keyB) > lightPixels(recalledA, keyB), 20000);
    const QImage recalledB = panel.grab(QStringLiteral("presets-recalled-b"));
    // A level change unchecks it.
    QCOMPARE(panel.query("CURR 1;*OPC?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(lightPixels(panel.grab(), keyB) < lightPixels(recalledB, keyB), 20000);
    const QImage unchecked = panel.grab(QStringLiteral("presets-unchecked"));
    // A later mode change still refreshes the previews; ARB has none.
    QCOMPARE(panel.query("FUNC CR;*OPC?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(!same(panel.grab(), unchecked, keyColumn), 20000);
    const QImage cr = panel.grab(QStringLiteral("presets-cr"));
    QCOMPARE(panel.query("FUNC ARB;*OPC?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(!same(panel.grab(), cr, keyColumn), 20000);
    panel.grab(QStringLiteral("presets-arb"));

    // Under the key lock (level 1) the menu key opens the presets without "Recall" and
    // "Store": F5 does nothing, and A recalls at once, with no question. The bar is closed
    // first (the menu key toggles it), then locked (the lock icon shows).
    QCOMPARE(panel.query("FUNC CC;:CURR 0.25;*OPC?"), QByteArray("1\n"));
    const QImage open = panel.grab();
    QVERIFY(panel.keys({ "F11" }));
    PANEL_TRY_VERIFY(!same(panel.grab(), open, keyColumn), 20000);
    const QImage unlocked = panel.grab();
    QCOMPARE(panel.query("SYST:KLOC:LEV 1;:SYST:KLOC ON;*OPC?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(!same(panel.grab(), unlocked, QRect(0, 18, 320, 24)), 20000);
    QVERIFY(panel.keys({ "F11" }));
    PANEL_TRY_VERIFY(!same(panel.grab(), unlocked, keyColumn), 20000);
    panel.grab(QStringLiteral("presets-key-lock"));
    QVERIFY(panel.keys({ "F5", "F1" }));
    PANEL_TRY_COMPARE(panel.query("CURR?"), QByteArray("+1.50000E+00\n"), 20000);
    QCOMPARE(panel.visibleWindows(), 1);
    QCOMPARE(panel.query("SYST:KLOC OFF;:SYST:KLOC?"), QByteArray("0\n"));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_PanelSourceScreens)
#include "tst_PanelSourceScreens.moc"
