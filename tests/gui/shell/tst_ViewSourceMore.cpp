/*
 * Tests the advanced source settings tree against a running instrument on the simulated board.
 * Each test builds a Screen around the view and its function page, moves the tree cursor, opens
 * cell editors, and commits or escapes them. It then checks both the cell text and the reply of
 * the instrument's parser. initTestCase starts the instrument once, and init puts the relevant
 * settings back by command before every test. rowsFollowTheModel instead builds its screen from an
 * edited model file, so that rows appear or vanish with the model's functions.
 */
#include "gui/shell/MeasureKeyPages.h"
#include "gui/shell/ViewSourceMore.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/SiDoubleSpinBox.h"
#include "gui/toolkit/ZOValueModel.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "instrument/ModelInformation.h"
#include "tests/support/PanelTestLook.h"
#include "tests/support/SettingsScreen.h"

#include <QRegularExpression>

#include <memory>

using settingsscreen::boxDuring;
using settingsscreen::entries;

namespace {

using Screen = settingsscreen::Screen<ViewSourceMore, FuncSourMore>;

// The names of the tree's rows, depth first, indented by two blanks a level.
QStringList rowNames(const QAbstractItemModel *model, const QModelIndex &parent = {}, int depth = 0)
{
    QStringList names;
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex name = model->index(r, 0, parent);
        // Only column 0 is read. A row at depth 2, such as State under ETime, gets four leading
        // blanks.
        names << QString(depth * 2, QLatin1Char(' ')) + name.data().toString();
        // Recurses before the next sibling, so children follow their parent directly and the list
        // is depth first.
        names << rowNames(model, name, depth + 1);
    }
    return names;
}

// The expected soft-start combo entries: the position counted from 0 and the time, with a zero
// time written as OFF.
const QStringList softStartChoices { "0: OFF",
    "1: 100\u03bcs",
    "2: 200\u03bcs",
    "3: 500\u03bcs",
    "4: 1ms",
    "5: 2ms",
    "6: 5ms",
    "7: 10ms",
    "8: 20ms" };

} // namespace

// The advanced source settings view on the instrument's own value objects and engine against
// the simulated board; settings are read back through the instrument's parser as a remote
// program would.
class tst_ViewSourceMore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void rowsFollowTheModel_data();
    void rowsFollowTheModel();
    void timeChoicesAreNumberedOverTheWholeList();
    void voltageResponseEditAndRefusalWhileLoadOn();
    void cutOffLevels();
    void remoteChangesShowAtTheNextRepaint();
    void headingsDisableEdit();

private:
    // Sends message through the instrument's parser and returns the raw reply, including its
    // trailing newline.
    QByteArray ask(const QByteArray &message) { return m_instrument.ask(message); }

    settingsscreen::InstrumentOnBoard m_instrument;
};

void tst_ViewSourceMore::initTestCase()
{
    const QString look = PanelTestLook::apply();
    // A non-empty string from apply is the reason the panel look cannot be used, so the whole case
    // is skipped.
    if (!look.isEmpty())
        QSKIP(qPrintable(look));
    const QString failed = m_instrument.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(ModelInformation::s_pSelf);
    // The default row list in rowsFollowTheModel expects the Cutoff group, so the unedited model
    // must have the cut-off function.
    QVERIFY(ModelInformation::s_pSelf->iocCutoff());
}

void tst_ViewSourceMore::init()
{
    // Ending with *OPC? makes the reply "1\n" arrive only after every earlier command ran, so each
    // test starts from input off, CC, normal response, soft start off and elapsed-time cutoff off
    // at 1 s.
    QCOMPARE(ask("INP OFF;:FUNC CC;:CURR 0;:VOLT:RESP NORM;:CURR:SST 0;"
                 ":OUTP:CUTO:ETIM:STAT OFF;:OUTP:CUTO:ETIM 1;*CLS;*OPC?"),
        QByteArray("1\n"));
}

void tst_ViewSourceMore::cleanupTestCase()
{
    // The instrument is only asked when start got far enough to create the model information.
    if (ModelInformation::s_pSelf)
        ask("INP OFF");
    const QString failed = m_instrument.stop();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void tst_ViewSourceMore::rowsFollowTheModel_data()
{
    // A pattern of the model file and its replacement.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // The rows the tree must show after the edit, indented as rowNames writes them.
    QTest::addColumn<QStringList>("rows");

    const QStringList response { "Response", "  Voltage", "  Conductance", "  ARB", "Soft Start" };
    const QStringList external {
        "External Control", "  CC/CR/CP", "  CV", "  CC Add", "  Input Logic"
    };
    const QStringList cutoff { "Cutoff",
        "  ETime",
        "    State",
        "    Level[s]",
        "  Voltage",
        "    State",
        "    Level[V]",
        "  Capacity",
        "    State",
        "    Level[Ah]",
        "  Energy",
        "    State",
        "    Level[Wh]" };

    // An empty pattern leaves the model file untouched.
    QTest::newRow("cut-off function") << QString() << QString() << response + cutoff + external;
    QTest::newRow("no cut-off function")
        << "<ioc-cutoff-function enable=\"1\"/>"
        << "<ioc-cutoff-function enable=\"0\"/>"
        << response + QStringList { "Load Off Timer[s]" } + external;
    QStringList noArb = response;
    noArb.removeAll("  ARB");
    // The lazy .*? with DotMatchesEverythingOption spans the element's lines and stops at the
    // first closing tag, leaving an empty ARB response list.
    QTest::newRow("no ARB response list")
        << "<arb-response-function>.*?</arb-response-function>"
        << "<arb-response-function></arb-response-function>" << noArb + cutoff + external;
}

void tst_ViewSourceMore::rowsFollowTheModel()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, rows);

    // Starts true when there is nothing to replace, so the unedited row passes the check below.
    bool edited = from.isEmpty();
    std::unique_ptr<Screen> s;
    // The first callback rewrites the model text in place. The second builds the screen, so s is
    // only set if the call got that far.
    QVERIFY(m_instrument.onEditedModel(
        [&](QByteArray &text) {
            if (from.isEmpty())
                return;
            QString model = QString::fromUtf8(text);
            model.replace(
                QRegularExpression(from, QRegularExpression::DotMatchesEverythingOption), to);
            // Stays false when the pattern matched nothing, so a pattern that no longer fits the
            // model file fails the test.
            edited = model.toUtf8() != text;
            text = model.toUtf8();
        },
        [&] {
            s = std::make_unique<Screen>();
        }));
    QVERIFY(edited);
    QVERIFY(s->active());
    QCOMPARE(rowNames(s->model()), rows);
    // The cursor starts on the voltage response's value.
    QCOMPARE(s->tree()->currentIndex(), s->value("Voltage"));
    QVERIFY(s->page->m_editButton->isEnabled());

    // Only the row without the cut-off function has this timer. Its editor is a whole-number spin
    // box from 0 to 3600000, and Escape closes it without a commit.
    if (rows.contains("Load Off Timer[s]")) {
        QCOMPARE(s->value("Load Off Timer[s]").data().toString(), QStringLiteral("0: OFF"));
        s->tree()->setCurrentIndex(s->value("Load Off Timer[s]"));
        auto *spin = s->openEditor<zoDoubleSpinBox>();
        QVERIFY(spin);
        QCOMPARE(spin->decimals(), 0);
        QCOMPARE(spin->minimum(), 0.0);
        QCOMPARE(spin->maximum(), 3600000.0);
        QTest::keyClick(spin, Qt::Key_Escape);
        // Polls for up to 30 s until the editor has closed.
        QTRY_VERIFY_WITH_TIMEOUT(!s->editor(), 30000);
    }
}

void tst_ViewSourceMore::timeChoicesAreNumberedOverTheWholeList()
{
    Screen s;
    QVERIFY(s.active());
    s.tree()->setCurrentIndex(s.value("Soft Start"));
    auto *combo = s.openEditor<QComboBox>();
    QVERIFY(combo);
    QCOMPARE(entries(combo), softStartChoices);
    QTest::keyClick(combo, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!s.editor(), 30000);

    // A list without a time of 0 has no "OFF"; positions still count from 0.
    const QMap<QString, QVariant> arb =
        ViewSourceMore::timeChoices({ { 0.00001, 0x400 }, { 0.0001, 0x800 }, { 1, 0 }, { 20, 0 } });
    QCOMPARE(arb.keys(), QStringList({ "0: 10\u03bcs", "1: 100\u03bcs", "2: 1 s", "3: 20 s" }));
    QCOMPARE(arb.value("1: 100\u03bcs").toDouble(), 0.0001);
    // A zero time anywhere reads "0: OFF" and commits 0.
    const QMap<QString, QVariant> late = ViewSourceMore::timeChoices({ { 0.001, 1 }, { 0, 0 } });
    // The zero time reads "0: OFF" even in the second place, so two keys share the prefix 0. QMap
    // sorts "0: 1ms" before "0: OFF".
    QCOMPARE(late.keys(), QStringList({ "0: 1ms", "0: OFF" }));
    QCOMPARE(late.value("0: OFF").toDouble(), 0.0);
}

void tst_ViewSourceMore::voltageResponseEditAndRefusalWhileLoadOn()
{
    Screen s;
    QVERIFY(s.active());
    QCOMPARE(s.tree()->currentIndex(), s.value("Voltage"));
    QCOMPARE(s.value("Voltage").data().toString(), QStringLiteral("0: Normal"));

    // F2, Down, F2 as on the panel.
    auto *combo = s.openEditor<QComboBox>();
    QVERIFY(combo);
    QVERIFY(s.page->m_editButton->isChecked());
    QCOMPARE(entries(combo), QStringList({ "0: Normal", "1: Fast" }));
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentText(), QStringLiteral("1: Fast"));
    QVERIFY(s.commit());
    // Committing leaves edit mode, which the unchecked Edit key shows once the commit has gone
    // through.
    QTRY_VERIFY_WITH_TIMEOUT(!s.page->m_editButton->isChecked(), 30000);
    QCOMPARE(ask("VOLT:RESP?"), QByteArray("FAST\n"));
    QCOMPARE(s.value("Voltage").data().toString(), QStringLiteral("1: Fast"));

    // With the load on the setting is refused: the box tells why, the cell keeps its value. The
    // messages run in the engine's thread here, where the switch is finished from the event
    // loop once the board reports it.
    QCOMPARE(ask("INP ON;*OPC?"), QByteArray("1\n"));
    // The input switch finishes only after the board reports it, so INP? is polled rather than
    // read once.
    QTRY_COMPARE_WITH_TIMEOUT(ask("INP?"), QByteArray("1\n"), 30000);
    combo = s.openEditor<QComboBox>();
    QVERIFY(combo);
    QTest::keyClick(combo, Qt::Key_Up);
    QCOMPARE(combo->currentText(), QStringLiteral("0: Normal"));
    // boxDuring runs the lambda and returns the text of the message box shown meanwhile. Here that
    // is the refusal from pressing Edit to commit.
    QCOMPARE(boxDuring([&s] {
        QVERIFY(s.pressEdit());
        QTRY_VERIFY_WITH_TIMEOUT(!s.editor(), 30000);
    }),
        QStringLiteral("Setting conflicts while INPut is ON"));
    QCOMPARE(s.value("Voltage").data().toString(), QStringLiteral("1: Fast"));
    QCOMPARE(ask("INP OFF;:VOLT:RESP?"), QByteArray("FAST\n"));
    // The message box took activation from the host window, so it is handed back before active()
    // is checked.
    QApplication::setActiveWindow(&s.host);
    QVERIFY(s.active());
}

void tst_ViewSourceMore::cutOffLevels()
{
    Screen s;
    QVERIFY(s.active());
    // Row 1 under ETime, column 1 is the value cell of the time level, which the next line
    // confirms by its name.
    const QModelIndex time = s.model()->index(1, 1, s.row("ETime"));
    QCOMPARE(time.siblingAtColumn(0).data().toString(), QStringLiteral("Level[s]"));
    s.tree()->setCurrentIndex(time);
    auto *spin = s.openEditor<zoDoubleSpinBox>();
    QVERIFY(spin);
    QCOMPARE(spin->decimals(), 0);
    QCOMPARE(spin->singleStep(), 1.0);
    spin->setValue(120);
    QVERIFY(s.commit());
    // 120 s comes back in the parser's exponent format.
    QCOMPARE(ask("OUTP:CUTO:ETIM?"), QByteArray("+1.20000E+02\n"));
    // An empty error queue shows that the commit raised no error.
    QCOMPARE(ask("SYST:ERR?"), QByteArray("+0,\"No error\"\n"));

    // The voltage level takes the precision of the under-voltage entry of the High range.
    const BoundValue &uvp = ModelInformation::rangeValue(ModelInformation::s_pSelf->uvpMap(), 1);
    s.tree()->setCurrentIndex(s.model()->index(1, 1, s.row("Voltage", s.row("Cutoff"))));
    spin = s.openEditor<zoDoubleSpinBox>();
    QVERIFY(spin);
    QCOMPARE(spin->decimals(), uvp.m_decimals);
    // The spin box steps in its scaled unit, so multiplying by siFactor compares the step in the
    // unit of the range entry.
    QCOMPARE(spin->singleStep() * spin->siFactor(), uvp.m_step);
    QTest::keyClick(spin, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!s.editor(), 30000);

    // Capacity and energy: their own minimum, the model's maximum, 3 decimals, in entries
    // with a prefix.
    const struct
    {
        const char *heading;
        double minimum;
        double maximum;
    } levels[] = {
        { "Capacity", 0.001, ModelInformation::s_pSelf->cutoffCapacityMax() },
        { "Energy", 1.0, ModelInformation::s_pSelf->cutoffEnergyMax() },
    };
    auto *values = qobject_cast<ZOValueModel *>(s.model());
    QVERIFY(values);
    for (const auto &level : levels) {
        const QModelIndex cell = s.model()->index(1, 1, s.row(level.heading));
        // The first three list entries are minimum, maximum and decimals, in that order.
        const QVector<QVariant> limits = values->valueList(cell);
        QVERIFY2(limits.size() >= 3, level.heading);
        QCOMPARE(limits.at(0).toDouble(), level.minimum);
        QCOMPARE(limits.at(1).toDouble(), level.maximum);
        QCOMPARE(limits.at(2).toInt(), 3);
        s.tree()->setCurrentIndex(cell);
        // These levels are edited with the SI spin box that takes a prefix.
        QVERIFY2(s.openEditor<SiDoubleSpinBox>(), level.heading);
        QTest::keyClick(s.editor(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!s.editor(), 30000);
    }
}

void tst_ViewSourceMore::remoteChangesShowAtTheNextRepaint()
{
    Screen s;
    QVERIFY(s.active());
    QCOMPARE(s.value("Soft Start").data().toString(), QStringLiteral("0: OFF"));
    QCOMPARE(ask("CURR:SST 0.0005;*OPC?"), QByteArray("1\n"));
    // The cell is read again with no event processing between. 0.0005 s shows as entry 3, 500μs.
    QCOMPARE(s.value("Soft Start").data().toString(), QStringLiteral("3: 500\u03bcs"));
    QCOMPARE(ask("CURR:SST 0.02;*OPC?"), QByteArray("1\n"));
    QCOMPARE(s.value("Soft Start").data().toString(), QStringLiteral("8: 20ms"));

    // And the view's soft-start choice reaches the remote side.
    s.tree()->setCurrentIndex(s.value("Soft Start"));
    auto *combo = s.openEditor<QComboBox>();
    QVERIFY(combo);
    QCOMPARE(combo->currentText(), QStringLiteral("8: 20ms"));
    // The entry is picked by its label, so committing writes 0.0001 s.
    combo->setCurrentIndex(combo->findText(QStringLiteral("1: 100\u03bcs")));
    QVERIFY(s.commit());
    // Compared as a number because the reply comes in exponent format.
    QCOMPARE(ask("CURR:SST?").trimmed().toDouble(), 0.0001);
    QCOMPARE(s.value("Soft Start").data().toString(), QStringLiteral("1: 100\u03bcs"));
}

void tst_ViewSourceMore::headingsDisableEdit()
{
    Screen s;
    QVERIFY(s.active());
    // Setting the cursor on a heading moves it to the row's value column. Edit stays disabled
    // there, and a click opens no editor.
    for (const char *heading : { "Response", "Cutoff", "ETime", "External Control" }) {
        s.tree()->setCurrentIndex(s.row(heading));
        QCOMPARE(s.tree()->currentIndex(), s.row(heading).siblingAtColumn(1));
        QVERIFY2(!s.page->m_editButton->isEnabled(), heading);
        s.page->m_editButton->click();
        QVERIFY(!s.editor());
    }
    // A name cell hands the cursor to its value cell, and "Edit" is back.
    s.tree()->setCurrentIndex(s.row("Input Logic"));
    QCOMPARE(s.tree()->currentIndex(), s.value("Input Logic"));
    QVERIFY(s.page->m_editButton->isEnabled());
    auto *combo = s.openEditor<QComboBox>();
    QVERIFY(combo);
    QCOMPARE(entries(combo), QStringList({ "0: Positive", "1: Negative" }));
    QTest::keyClick(combo, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!s.editor(), 30000);
}

// Creates the application and runs each private slot, with initTestCase first, init before every
// test and cleanupTestCase last.
QTEST_MAIN(tst_ViewSourceMore)
#include "tst_ViewSourceMore.moc"
