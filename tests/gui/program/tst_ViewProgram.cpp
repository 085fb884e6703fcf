#include "engine/ELoad.h"
#include "engine/Program.h"
#include "engine/ProgramStepsModel.h"
#include "gui/program/ProgramKeyPages.h"
#include "gui/program/ViewProgram.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/zoMessageBox.h"
#include "tests/support/BoardParserFixture.h"
#include "tests/support/SoftKeyColumn.h"
#include "tests/support/WidgetFitCheck.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSet>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

constexpr int Wait = 20000;

} // namespace

// The run panel over the instrument's engine on the simulated board: programs are made through
// the instrument's own parser and run on the board from the panel's keys.
class tst_ViewProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void withoutAProgramNothingRuns();
    void loopLabelShowsTheCountOrInfinite();
    void runFollowsTheBoardStepByStep();
    void suspendAndResume();
    void waitingOffersMSyncAndReportsNoLink();
    void slewColumnOnlyInCc();
    void columnsShownWhole_data();
    void columnsShownWhole();
    void columnsRefitWhenTheirContentsShrink();
    void columnFitComesToRest();

private:
    QByteArray scpi(const QByteArray &message) { return m_fixture.scpi(message); }
    template <typename W> W *child(const char *name) const
    {
        return m_view->findChild<W *>(QLatin1String(name));
    }
    // Initiate, Abort, Suspend, Resume and F5 ("10000": idle).
    QString keys() const
    {
        return softkeytest::enabledKeys({ m_keys->m_initiateButton,
            m_keys->m_abortButton,
            m_keys->m_suspendButton,
            m_keys->m_resumeButton,
            m_keys->m_msyncButton });
    }
    // The run state word of TRIG:TRAN:EXEC? (IDLE, WTG, SUSP, RUN).
    QByteArray runState() { return scpi("TRIG:TRAN:EXEC?").split(',').value(0); }
    void makeSelected(const QByteArray &name);

    BoardParserFixture m_fixture;
    std::unique_ptr<QWidget> m_screen;
    FuncProgExecute *m_keys = nullptr;
    ViewProgram *m_view = nullptr;
};

void tst_ViewProgram::initTestCase()
{
    const QString problem = m_fixture.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_ViewProgram::init()
{
    scpi("*RST;*CLS;:FUNC CC");
    m_screen = std::make_unique<QWidget>();
    auto *layout = new QHBoxLayout(m_screen.get());
    m_keys = new FuncProgExecute(m_screen.get());
    m_view = new ViewProgram(m_keys, m_screen.get());
    layout->addWidget(m_view);
    layout->addWidget(m_keys);
    m_screen->show();
    QApplication::setActiveWindow(m_screen.get());
    QVERIFY(QTest::qWaitForWindowActive(m_screen.get()));
}

void tst_ViewProgram::cleanup()
{
    scpi("ABOR:TRAN");
    QTRY_COMPARE_WITH_TIMEOUT(runState(), QByteArray("IDLE"), Wait);
    // A run's end may leave the load on.
    scpi("INP OFF");
    m_fixture.dropPrograms({ "A", "R" });
    m_screen.reset();
    scpi("*CLS");
}

void tst_ViewProgram::cleanupTestCase()
{
    QVERIFY2(m_fixture.stop(), qPrintable(m_fixture.errorString()));
}

void tst_ViewProgram::makeSelected(const QByteArray &name)
{
    QCOMPARE(m_fixture.makeSelected(name), QByteArray("+0,\"No error\""));
}

void tst_ViewProgram::withoutAProgramNothingRuns()
{
    QCOMPARE(keys(), QStringLiteral("00000"));
    for (const char *name : { "currentLoop", "labelSlash", "loop" })
        QVERIFY2(child<QLabel>(name)->isHidden(), name);
    makeSelected("A");
    QCOMPARE(child<QPlainTextEdit>("programName")->toPlainText(), QStringLiteral("/A"));
    QCOMPARE(keys(), QStringLiteral("10000"));
    for (const char *name : { "currentLoop", "labelSlash", "loop" })
        QVERIFY2(child<QLabel>(name)->isVisible(), name);
    scpi("PROG:SEL \"\"");
    QCOMPARE(child<QPlainTextEdit>("programName")->toPlainText(), QString());
    QCOMPARE(keys(), QStringLiteral("00000"));
    QVERIFY(child<QLabel>("loop")->isHidden());
}

void tst_ViewProgram::loopLabelShowsTheCountOrInfinite()
{
    makeSelected("A");
    scpi("PROG:LOOP 7");
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("loop")->text(), QStringLiteral("7"), Wait);
    scpi("PROG:LOOP INF");
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("loop")->text(), QStringLiteral("Infinite"), Wait);
}

void tst_ViewProgram::runFollowsTheBoardStepByStep()
{
    makeSelected("R");
    // Long enough steps that the monitor, sampling the board every few tens of milliseconds,
    // sees each on a loaded machine.
    scpi("PROG:STEPS:COUN 3;:PROG:LOOP 2;:PROG:STEP1:DWEL 0.5;:PROG:STEP2:DWEL 0.5;"
         ":PROG:STEP3:DWEL 0.5");
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("loop")->text(), QStringLiteral("2"), Wait);
    QTableView *table = m_view->table();
    QSet<int> rows;
    QObject scope; // the connection ends with this function, before the cleanup's events
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, &scope, [&] {
        for (const QModelIndex &index : table->selectionModel()->selectedRows())
            rows.insert(index.row());
    });
    QStringList states;
    auto noteState = [&] {
        const QByteArray state = scpi("TRIG:TRAN:EXEC?");
        if (states.isEmpty() || states.last() != state)
            states << QString::fromLatin1(state);
    };
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, noteState);
    poll.start(50);

    m_keys->m_initiateButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("currentLoop")->text(), QStringLiteral("2"), Wait);
    QTRY_COMPARE_WITH_TIMEOUT(keys(), QStringLiteral("10000"), Wait);
    poll.stop();
    // The remote query saw the second loop run as well (state, step, loop).
    QVERIFY2(!states.filter(QRegularExpression(QStringLiteral("^RUN,\\+[123],\\+2$"))).isEmpty(),
        qPrintable(states.join(' ')));
    QCOMPARE(rows, QSet<int>({ 0, 1, 2 }));
    QCOMPARE(runState(), QByteArray("IDLE"));
}

void tst_ViewProgram::suspendAndResume()
{
    makeSelected("R");
    scpi("PROG:STEPS:COUN 2;:PROG:STEP1:DWEL 5;:PROG:STEP2:DWEL 5;:PROG:LOOP INF");
    m_keys->m_initiateButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(keys(), QStringLiteral("01100"), Wait);
    QCOMPARE(runState(), QByteArray("RUN"));
    m_keys->m_suspendButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(keys(), QStringLiteral("01010"), Wait);
    QCOMPARE(runState(), QByteArray("SUSP"));
    m_keys->m_resumeButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(keys(), QStringLiteral("01100"), Wait);
    QCOMPARE(runState(), QByteArray("RUN"));
    m_keys->m_abortButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(keys(), QStringLiteral("10000"), Wait);
    QCOMPARE(runState(), QByteArray("IDLE"));
}

void tst_ViewProgram::waitingOffersMSyncAndReportsNoLink()
{
    makeSelected("R");
    scpi("PROG:STEPS:COUN 1;:PROG:STEP1:DWEL 5;:PROG:STEP1:TRIG:WAIT BUS;:PROG:LOOP INF");
    QCOMPARE(scpi("SYST:ERR?"), QByteArray("+0,\"No error\""));
    m_keys->m_initiateButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(keys(), QStringLiteral("01001"), Wait);
    // A bus wait too: the panel only ever offers the m-sync trigger.
    QCOMPARE(m_keys->m_msyncButton->text(), QStringLiteral("MSync"));

    QString text;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<zoMessageBox *>(QApplication::activeModalWidget());
        if (!box || !text.isEmpty())
            return;
        for (QLabel *label : box->findChildren<QLabel *>())
            text += label->text();
    });
    poll.start(20);
    m_keys->m_msyncButton->click(); // returns when the box closes itself
    poll.stop();
    QCOMPARE(text, QStringLiteral("Mutual-sync is not established"));
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(runState(), QByteArray("WTG"));
}

void tst_ViewProgram::slewColumnOnlyInCc()
{
    makeSelected("A");
    m_view->onNotCcModeUiChange();
    QVERIFY(m_view->table()->isColumnHidden(ProgramStepsModel::SlewRateColumn));
    m_view->onCcModeUiChange();
    QVERIFY(!m_view->table()->isColumnHidden(ProgramStepsModel::SlewRateColumn));
}

// The table has no scroll bars: it shows its columns left to right while they fit whole, with
// no cut heading, and shows more of them when it is given more room.
void tst_ViewProgram::columnsShownWhole_data()
{
    QTest::addColumn<bool>("cc");
    QTest::newRow("CC") << true;
    QTest::newRow("CR") << false;
}

void tst_ViewProgram::columnsShownWhole()
{
    QFETCH(bool, cc);
    makeSelected("A");
    cc ? m_view->onCcModeUiChange() : m_view->onNotCcModeUiChange();
    const QHeaderView *header = m_view->table()->horizontalHeader();
    auto shown = [header] {
        int count = 0;
        for (int column = 0; column < header->count(); ++column)
            count += header->isSectionHidden(column) ? 0 : 1;
        return count;
    };
    int narrow = 0;
    // Beside the open soft-key bar, beside the closed one, and at the form's own width.
    for (int width : { 320, 380, 460 }) {
        m_screen->resize(width, 120);
        QTRY_VERIFY_WITH_TIMEOUT(m_view->table()->viewport()->width() > width - 140, Wait);
        QApplication::processEvents();
        // The screen is the whole row, the keys beside the view included.
        const QStringList problems =
            WidgetFitCheck::check(m_view, QRect(-m_view->pos(), m_screen->size()));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QCOMPARE(header->isSectionHidden(ProgramStepsModel::SlewRateColumn), !cc);
        QVERIFY(!header->isSectionHidden(ProgramStepsModel::LevelColumn));
        int right = 0;
        bool cut = false;
        for (int column = 0; column < header->count(); ++column) {
            if (column == ProgramStepsModel::SlewRateColumn && !cc)
                continue;
            if (header->isSectionHidden(column)) {
                cut = true;
            } else {
                QVERIFY2(
                    !cut, qPrintable(QStringLiteral("column %1 after a hidden one").arg(column)));
                right += header->sectionSize(column);
            }
        }
        QVERIFY(right <= m_view->table()->viewport()->width());
        if (width == 320)
            narrow = shown();
    }
    QVERIFY2(shown() > narrow, qPrintable(QStringLiteral("%1 columns at both widths").arg(narrow)));
}

// The columns sized to their contents shrink (here with the font; on the instrument with the
// steps' texts) while the narrow table hides those that do not fit. The header sizes them in one
// pass over its sections, which crashed when the fit showed a column under it; once the pass is
// over, the columns that fit now are shown.
void tst_ViewProgram::columnsRefitWhenTheirContentsShrink()
{
    makeSelected("A");
    m_view->onCcModeUiChange();
    QTableView *table = m_view->table();
    QHeaderView *header = table->horizontalHeader();
    auto shown = [header] {
        int count = 0;
        for (int column = 0; column < header->count(); ++column)
            count += header->isSectionHidden(column) ? 0 : 1;
        return count;
    };
    m_screen->resize(320, 120);
    QTRY_VERIFY_WITH_TIMEOUT(table->viewport()->width() < 260, Wait);
    QApplication::processEvents();
    const int small = shown();
    QVERIFY2(small < header->count(), "the narrow table shows every column");

    const QString smallFont = table->styleSheet();
    table->setStyleSheet(QStringLiteral("font: 16pt \"DejaVu Sans\";"));
    QTRY_VERIFY_WITH_TIMEOUT(shown() < small, Wait);
    table->setStyleSheet(smallFont);
    // As a hide does (a mode change switching the screen's view): the pending pass runs now.
    header->length();
    QTRY_COMPARE_WITH_TIMEOUT(shown(), small, Wait);
}

// Once the columns fit, nothing resizes a section any more. A fit that showed a hidden column to
// measure it and hid it again made the header announce both resizes, which asked for the next
// fit: the panel's event loop never came to rest, a whole core busy for good.
void tst_ViewProgram::columnFitComesToRest()
{
    makeSelected("A");
    m_view->onCcModeUiChange();
    QTableView *table = m_view->table();
    QHeaderView *header = table->horizontalHeader();
    m_screen->resize(320, 120);
    QTRY_VERIFY_WITH_TIMEOUT(table->viewport()->width() < 260, Wait);
    QSignalSpy resized(header, &QHeaderView::sectionResized);
    // Each round delivers what the one before posted: a fit, the header's layout timer.
    const auto rounds = [] {
        for (int i = 0; i < 50; ++i)
            QApplication::processEvents();
    };
    rounds();
    const int settled = resized.size();
    rounds();
    QCOMPARE(resized.size(), settled);
    int hidden = 0;
    for (int column = 0; column < header->count(); ++column)
        hidden += header->isSectionHidden(column) ? 1 : 0;
    QVERIFY2(hidden > 0, "the narrow table shows every column");
}

QTEST_MAIN(tst_ViewProgram)
#include "tst_ViewProgram.moc"
