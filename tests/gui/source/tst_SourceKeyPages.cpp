/*
 * Drives the source mode and range key pages through panel key presses against the engine on the
 * simulated board, and checks which keys are enabled, checked and labelled as the engine's state
 * changes. Each test calls build. It starts the board, can write a second model into the board's
 * model file and select it, then builds the basic settings and stacks both pages in one window. It
 * wires the engine's reports to the page slots through follow before the engine thread starts.
 * follow's handlers keep load, short and waveform flags, which showLoadOff combines to choose the
 * mode page's load-off slot, and cleanup destroys the window and stops the engine so the next test
 * builds afresh.
 */
#include "engine/Basic.h"
#include "gui/source/FuncSourMode.h"
#include "gui/source/FuncSourRange.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/zoMessageBox.h"
#include "platform/BoardPath.h"
#include "tests/support/BasicThreadFixture.h"
#include "tests/support/PanelTestLook.h"

#include <QFile>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using Mode = KeywordBridge_CcCrCvCpArb;
using vek::SCPIERR_T;

namespace {

// Upper bound in milliseconds for each QTRY_* macro and each QSignalSpy::wait; a wait whose
// condition already holds returns at once.
constexpr int Wait = 30000;

// A second model in the board's model file, made from the first: Low and High current and
// conductance ranges only, no short function.
constexpr int LowHighModel = 4190;

// Reads the board's model file and copies the first model element tagged 4101, up to its first
// closing tag because of the non-greedy match. It retags and renames the copy, strips its medium
// range elements, disables its short function and inserts it before the closing models tag. On any
// failure it sets *why and returns false, so why must not be null. The file is rewritten in place,
// so each call appends one more copy.
bool addLowHighModel(QString *why)
{
    QFile file(platform::BoardPath::map(ModelInformation::fileName));
    if (!file.open(QIODevice::ReadOnly))
        return *why = file.errorString(), false;
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    const QRegularExpression first(QStringLiteral("<model tag=\"4101\".*?</model>"),
        QRegularExpression::DotMatchesEverythingOption);
    QString model = first.match(text).captured();
    if (model.isEmpty())
        return *why = QStringLiteral("no model 4101 in the model file"), false;
    model.replace(QStringLiteral("tag=\"4101\" name=\"VEK3-150-30\""),
        QStringLiteral("tag=\"%1\" name=\"VEK3-LH\"").arg(LowHighModel));
    // The optional u and r let one pattern match variants such as <med-curr-range> and
    // <med-cur-range>.
    model.remove(QRegularExpression(QStringLiteral("<med-cu?rr?-range>.*?</med-cu?rr?-range>")));
    model.remove(QRegularExpression(QStringLiteral("<med-cond-range>.*?</med-cond-range>")));
    // Exact-text replacement: only this spelling of an enabled short function is switched off.
    model.replace(QStringLiteral("<ioc-short-function enable=\"1\"/>"),
        QStringLiteral("<ioc-short-function enable=\"0\"/>"));
    // QString::replace changes every occurrence of the closing tag, placing the copy as the last
    // model.
    text.replace(QStringLiteral("</models>"), model + QStringLiteral("\n</models>"));
    // Truncate discards the old content before the whole text is written back; a negative write
    // count counts as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
        return *why = file.errorString(), false;
    return true;
}

} // namespace

// The mode and range pages in a 320 x 240 window over the engine's basic settings on the
// simulated board, the panel keys pressed as key events. The test follows the engine's reports
// with the page slots the way the measurement screen does.
class tst_SourceKeyPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void modeKeysFollowModeLoadAndWaveform();
    void rangeKeysOfTheFixturesModel();
    void rangeKeysOfALowHighModel();

private:
    // model: 0 for the fixture's own.
    void build(int model = 0);
    void press(int key);
    // findChild searches the whole tree under the host, so any message box counts, whether or not
    // it is visible.
    bool boxShown() const { return m_host->findChild<zoMessageBox *>() != nullptr; }
    // Indexes the mode page's key array by mode value, so the mode enumerators double as key
    // positions 0 to 4.
    FuncButton *modeKey(int mode) const { return m_mode->page()->m_keys[mode]; }
    void follow();
    void showLoadOff();

    // Supplies the simulated board, the engine state, the basic settings and the model
    // information; it is started in build and stopped in cleanup for each test.
    BasicThreadFixture m_engine;
    // Owns both pages and the stack, so the raw page pointers below are only valid between build
    // and cleanup.
    std::unique_ptr<QWidget> m_host;
    FuncSourMode *m_mode = nullptr;
    FuncSourRange *m_range = nullptr;
    QStackedWidget *m_pages = nullptr;
    // Last load state reported through outputUiChanged; the waveform and short handlers refresh
    // the load-off look only while it is false.
    bool m_load = false;
    bool m_short = false;
    // Last waveformStateUiChanged value; showLoadOff reads 2 as sine and 1 as pulse.
    int m_waveform = 0;
};

void tst_SourceKeyPages::initTestCase()
{
    // An empty reason means the look was applied; otherwise every test is skipped with that
    // reason.
    const QString why = PanelTestLook::apply();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

void tst_SourceKeyPages::build(int model)
{
    QVERIFY2(m_engine.startBoard(), qPrintable(m_engine.errorString()));
    // A nonzero model is added to the file and selected on the board before the basic settings and
    // model information are built.
    if (model) {
        QString why;
        QVERIFY2(addLowHighModel(&why), qPrintable(why));
        QCOMPARE(
            m_engine.board->command(QStringLiteral("model %1").arg(model)), QStringLiteral("OK"));
    }
    QVERIFY2(m_engine.buildBasic(), qPrintable(m_engine.errorString()));
    m_host = std::make_unique<QWidget>();
    m_mode = new FuncSourMode(m_engine.basic.get(), m_host.get());
    m_range = new FuncSourRange(m_engine.basic.get(), m_engine.info.get(), m_host.get());
    // One page at a time, as in the screen's key stack: the pages share the panel keys.
    m_pages = new QStackedWidget(m_host.get());
    m_pages->addWidget(m_mode);
    m_pages->addWidget(m_range);
    auto *layout = new QHBoxLayout(m_host.get());
    layout->addStretch();
    layout->addWidget(m_pages);
    // Connections are made before the engine thread starts, so the reports sent once it runs reach
    // the pages.
    follow();
    QVERIFY2(m_engine.startThread(), qPrintable(m_engine.errorString()));

    m_host->resize(320, 240);
    m_host->show();
    // Shortcut-driven keys react only in the active window, so key presses must wait for it.
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
}

// Relays each engine report to the matching page slot as the measurement screen does; with host as
// the context object, the connections end when the window is destroyed.
void tst_SourceKeyPages::follow()
{
    vek::Basic *basic = m_engine.basic.get();
    QWidget *host = m_host.get();
    connect(basic, &vek::Source::operationModeChanged, host, [this](vek::SourceMode mode) {
        switch (mode) {
        case Mode::CC:
            m_mode->onCcModeUiChange();
            break;
        case Mode::CR:
            m_mode->onCrModeUiChange();
            break;
        case Mode::CV:
            m_mode->onCvModeUiChange();
            break;
        case Mode::CP:
            m_mode->onCpModeUiChange();
            break;
        case Mode::ARB:
            m_mode->onArbModeUiChange();
            break;
        }
        // The range page only tells CR from the rest: CV, CP and ARB all pass CC, so the current
        // ranges show as in CC.
        m_range->viewFuncMode(mode == Mode::CR ? Mode::CR : Mode::CC);
    });
    connect(basic, &vek::Source::outputUiChanged, host, [this](bool on) {
        m_load = on;
        // Load on refreshes both pages; load off lets showLoadOff choose the mode page's look from
        // the waveform and short flags.
        if (on) {
            m_mode->onLoadOnUiChange();
            m_range->onLoadOnUiChange();
        } else {
            showLoadOff();
            m_range->onLoadOffUiChange();
        }
    });
    connect(basic, &vek::Basic::waveformStateUiChanged, host, [this](int waveform) {
        m_waveform = waveform;
        // While the load is on, nothing changes; the stored waveform takes effect on the next
        // load-off report.
        if (!m_load)
            showLoadOff();
    });
    connect(basic, &vek::Basic::outputShortUiChanged, host, [this](bool on) {
        m_short = on;
        if (!m_load)
            showLoadOff();
    });
    connect(basic,
        &vek::Source::currRangeChanged,
        host,
        [this](vek::SourceCurrentRange, vek::SourceCurrentRange panelRange) {
            // Only the second argument, the panel's range, is shown; the first range argument is
            // ignored.
            m_range->viewCurrRange(panelRange);
        });
    connect(basic, &vek::Source::voltRangeChanged, m_range, &FuncSourRange::viewVoltRange);
}

void tst_SourceKeyPages::showLoadOff()
{
    // Sine wins over pulse and short: waveform 2 with m_short true still picks the sine look.
    if (m_waveform == 2)
        m_mode->onLoadOffSineUiChange();
    else if (m_waveform == 1 || m_short)
        m_mode->onLoadOffPulseShortUiChange();
    else
        m_mode->onLoadOffUiChange();
}

void tst_SourceKeyPages::press(int key)
{
    // Clicks the key on the host window, where the visible page's key shortcuts pick it up; key is
    // a Qt::Key value such as Qt::Key_F1.
    QTest::keyClick(m_host.get(), Qt::Key(key));
}

void tst_SourceKeyPages::cleanup()
{
    // Destroying the window first drops the follow connections and the pages before the engine
    // stops.
    m_host.reset();
    // The flags are reset so a stale load or waveform cannot steer showLoadOff in the next test.
    m_load = m_short = false;
    m_waveform = 0;
    QVERIFY2(m_engine.stop(), qPrintable(m_engine.errorString()));
}

void tst_SourceKeyPages::modeKeysFollowModeLoadAndWaveform()
{
    build();
    // The engine starts in CC, and its key becoming checked also shows that the first reports have
    // arrived.
    QTRY_VERIFY_WITH_TIMEOUT(modeKey(Mode::CC)->isChecked(), Wait);
    // Lists the texts of the enabled mode keys in mode order, for example "CC CR" when only the
    // first two are enabled.
    const auto enabledKeys = [this] {
        QString keys;
        for (int mode = 0; mode < 5; ++mode)
            keys += modeKey(mode)->isEnabled() ? modeKey(mode)->text() + ' ' : QString();
        return keys.trimmed();
    };
    QCOMPARE(enabledKeys(), QStringLiteral("CC CR CV CP ARB"));

    // F3 is the third key, which belongs to CV.
    press(Qt::Key_F3);
    QTRY_VERIFY_WITH_TIMEOUT(modeKey(Mode::CV)->isChecked(), Wait);
    QCOMPARE(m_engine.state.functionMode(), Mode::CV);
    QVERIFY(!modeKey(Mode::CC)->isChecked());

    // Load on: only the mode in force may be pressed, and the engine refuses it silently.
    QCOMPARE(m_engine.basic->loadSwitch().setOutput(true), SCPIERR_T(0));
    QTRY_COMPARE_WITH_TIMEOUT(enabledKeys(), QStringLiteral("CV"), Wait);
    // F1 targets the disabled CC key, so nothing is expected from it.
    press(Qt::Key_F1);
    // With the load on, the engine returns 102 even for the mode already in force.
    QCOMPARE(m_engine.basic->setFunctionMode(Mode::CV), SCPIERR_T(102));
    // The key's click ends its press animation; the page's refusal runs within it.
    QSignalSpy cvClicked(modeKey(Mode::CV), &QAbstractButton::clicked);
    press(Qt::Key_F3);
    QVERIFY(cvClicked.wait(Wait));
    QVERIFY(!boxShown());
    QCOMPARE(m_engine.state.functionMode(), Mode::CV);
    QVERIFY(modeKey(Mode::CV)->isChecked());

    QCOMPARE(m_engine.basic->loadSwitch().setOutput(false), SCPIERR_T(0));
    QTRY_COMPARE_WITH_TIMEOUT(enabledKeys(), QStringLiteral("CC CR CV CP ARB"), Wait);
    press(Qt::Key_F1);
    QTRY_VERIFY_WITH_TIMEOUT(modeKey(Mode::CC)->isChecked(), Wait);

    QCOMPARE(m_engine.basic->setPulseState(true), SCPIERR_T(0));
    // Pulse leaves only CC and CR enabled, and sine (below) leaves only CC.
    QTRY_COMPARE_WITH_TIMEOUT(enabledKeys(), QStringLiteral("CC CR"), Wait);
    QCOMPARE(m_engine.basic->setPulseState(false), SCPIERR_T(0));
    QTRY_COMPARE_WITH_TIMEOUT(enabledKeys(), QStringLiteral("CC CR CV CP ARB"), Wait);
    QCOMPARE(m_engine.basic->setSineState(true), SCPIERR_T(0));
    QTRY_COMPARE_WITH_TIMEOUT(enabledKeys(), QStringLiteral("CC"), Wait);
    // A key of a refused mode cannot be pressed: the mode in force's key, pressed after it, is
    // clicked, and its own click is the only one.
    QSignalSpy crClicked(modeKey(Mode::CR), &QAbstractButton::clicked);
    QSignalSpy ccClicked(modeKey(Mode::CC), &QAbstractButton::clicked);
    // F2 targets the disabled CR key; F1 follows it, so waiting for CC's click bounds the check
    // that CR was never clicked.
    press(Qt::Key_F2);
    press(Qt::Key_F1);
    QVERIFY(ccClicked.wait(Wait));
    QCOMPARE(crClicked.size(), 0);
    QCOMPARE(m_engine.state.functionMode(), Mode::CC);
    QVERIFY(!boxShown());
}

void tst_SourceKeyPages::rangeKeysOfTheFixturesModel()
{
    // The fixture's model: 0.3, 3 and 30 A (0.2, 2 and 20 S) and one voltage range.
    build();
    // Only the current stack page takes the function-key presses, so switching hands them to the
    // range page.
    m_pages->setCurrentWidget(m_range);
    FuncButton *const *curr = m_range->m_currKeys;
    // High, at index 2, is the range in force after start-up.
    QTRY_VERIFY_WITH_TIMEOUT(curr[2]->isChecked(), Wait);
    QCOMPARE(QStringList({ curr[0]->text(), curr[1]->text(), curr[2]->text() }),
        QStringList({ "300mA", "3A", "30A" }));
    QVERIFY(m_range->m_currRangeEnable);
    // The current keys answer F1 to F3 by position, so the 3A key at index 1 is on F2.
    QCOMPARE(curr[1]->shortcut(), QKeySequence(Qt::Key_F2));

    // One voltage range: the keys are inert and blank.
    for (FuncButton *key : m_range->m_voltKeys) {
        QVERIFY(!key->isEnabled());
        QVERIFY(key->text().isEmpty());
        QVERIFY(key->shortcut().isEmpty());
    }
    QVERIFY(!m_range->m_voltRangeEnable);
    QVERIFY(m_range->m_voltKeys[1]->isChecked());
    // Counts voltage range reports, which must stay at zero after F4 and F5.
    QSignalSpy volts(m_engine.basic.get(), &vek::Source::voltRangeChanged);
    press(Qt::Key_F4);
    press(Qt::Key_F5);
    // Pressed after them: once its range is reported, theirs would have been too.
    press(Qt::Key_F1);
    QTRY_VERIFY_WITH_TIMEOUT(curr[0]->isChecked(), Wait);
    QCOMPARE(m_engine.state.selectedCurrentRange(), KeywordBridge_LowMedHigh::LOW);
    QCOMPARE(volts.size(), 0);

    QCOMPARE(m_engine.basic->setFunctionMode(Mode::CR), SCPIERR_T(0));
    // In CR each current key also shows the conductance of the same range in brackets, for example
    // 300 mA with 200 mS.
    QTRY_COMPARE_WITH_TIMEOUT(curr[0]->text(), QStringLiteral("300mA\n[200mS]"), Wait);
    QCOMPARE(curr[2]->text(), QStringLiteral("30A\n[20S]"));
    // Back in CC, the bracketed conductance disappears.
    QCOMPARE(m_engine.basic->setFunctionMode(Mode::CC), SCPIERR_T(0));
    QTRY_COMPARE_WITH_TIMEOUT(curr[0]->text(), QStringLiteral("300mA"), Wait);
}

void tst_SourceKeyPages::rangeKeysOfALowHighModel()
{
    build(LowHighModel);
    m_pages->setCurrentWidget(m_range);
    // Only Low (0) and High (2) remain in the copied model's current range map.
    QCOMPARE(m_engine.info->currRangeMap().keys(), QList<int>({ 0, 2 }));
    FuncButton *const *curr = m_range->m_currKeys;
    QTRY_VERIFY_WITH_TIMEOUT(curr[2]->isChecked(), Wait);
    QCOMPARE(QStringList({ curr[0]->text(), curr[2]->text() }), QStringList({ "300mA", "30A" }));
    QVERIFY(m_range->m_currRangeEnable);

    // The medium key stays disabled in every state, while Low and High are enabled exactly when
    // the load is off; where names the state in a failure message.
    const auto mediumStaysOff = [&](const char *where) {
        QVERIFY2(!curr[1]->isEnabled(), where);
        QVERIFY2(curr[0]->isEnabled() == !m_load && curr[2]->isEnabled() == !m_load, where);
    };
    mediumStaysOff("CC");
    QCOMPARE(m_engine.basic->setFunctionMode(Mode::CR), SCPIERR_T(0));
    QTRY_COMPARE_WITH_TIMEOUT(curr[0]->text(), QStringLiteral("300mA\n[200mS]"), Wait);
    mediumStaysOff("CR");
    QCOMPARE(m_engine.basic->loadSwitch().setOutput(true), SCPIERR_T(0));
    QTRY_VERIFY_WITH_TIMEOUT(m_load, Wait);
    mediumStaysOff("load on");
    QCOMPARE(m_engine.basic->loadSwitch().setOutput(false), SCPIERR_T(0));
    QTRY_VERIFY_WITH_TIMEOUT(!m_load, Wait);
    mediumStaysOff("load off again");
    for (FuncButton *key : m_range->m_voltKeys)
        QVERIFY(!key->isEnabled());

    // F2 hits the disabled medium key and F3 selects High, so the final check needs High selected,
    // never Medium.
    press(Qt::Key_F2);
    press(Qt::Key_F3);
    QTRY_VERIFY_WITH_TIMEOUT(curr[2]->isChecked(), Wait);
    QCOMPARE(m_engine.state.selectedCurrentRange(), KeywordBridge_LowMedHigh::HIGH);
}

QTEST_MAIN(tst_SourceKeyPages)
#include "tst_SourceKeyPages.moc"
