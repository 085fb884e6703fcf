/*
 * Tests the pulse and sine waveform views and their key pages against the engine's basic settings
 * on the simulated board. One host widget, one engine and one set of views serve every slot, and
 * QtTest runs the slots in the order they are declared. Later slots therefore start from the
 * frequency, mode and on/off state that earlier ones leave behind. Each check goes one of two
 * ways: it sets a value through m_engine.basic and waits for the view to show it, or it drives an
 * entry with keys or a key-page button and waits for the engine to hold the result. mode() and
 * direct slot calls stand in for the measurement screen's reactions to engine reports.
 */
#include "engine/Basic.h"
#include "gui/source/FuncSourWaveform.h"
#include "gui/source/ViewPulseWaveform.h"
#include "gui/source/ViewSineWaveform.h"
#include "gui/source/ViewWaveformForms.h"
#include "gui/toolkit/FreqDoubleSpinBox.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/zoDoubleSpinBox.h"
#include "instrument/ModelInformation.h"
#include "tests/support/BasicThreadFixture.h"
#include "tests/support/PanelTestLook.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

using Mode = KeywordBridge_CcCrCvCpArb;

namespace {
// Upper bound in milliseconds for each QTRY wait. A wait returns as soon as its condition holds,
// so only a failing check lasts this long.
constexpr int Wait = 30000;

QLineEdit *editOf(QAbstractSpinBox *entry)
{
    // The spin box's editor is its QLineEdit child, and typed() relies on finding it.
    return entry->findChild<QLineEdit *>();
}

// Types text key by key into an emptied entry and returns what the entry kept.
QString typed(zoDoubleSpinBox *entry, const QString &text)
{
    entry->setFocus(Qt::OtherFocusReason);
    // Starting from an empty editor lets the entry's validator judge each key against the text
    // typed so far. A refused key is dropped, so the returned text shows where typing stopped,
    // e.g. "123" kept as "12".
    editOf(entry)->clear();
    QTest::keyClicks(entry, text);
    return editOf(entry)->text().trimmed();
}
} // namespace

// The pulse and sine views beside their key pages over the engine's basic settings on the
// simulated board. The test plays the measurement screen: it calls the mode and range slots the
// way the screen does on the engine's reports.
class tst_WaveformViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void dutyBandFollowsFrequency_data();
    void dutyBandFollowsFrequency();
    void dutyClampedAboveTenKilohertzIsSentAgain();
    void pulseFrequencyTyping_data();
    void pulseFrequencyTyping();
    void readOutsStepTheirSource();
    void depthFollowsTheSteadyLevel();
    void pulseModesAndRanges();
    void pulseKeyAndSync();

    void sineStepsThroughTheTable();
    void sineFrequencyTyping_data();
    void sineFrequencyTyping();
    void sineRangesInCcOnly();
    void sineKeyAndSync();

private:
    Ui_ViewPulseWaveform *pulse() const { return m_pulse->form(); }
    Ui_ViewSineWaveform *sine() const { return m_sine->form(); }
    void mode(Mode::values mode);
    void focus(QWidget *entry);
    void pulseFrequency(double hertz);

    BasicThreadFixture m_engine;
    std::unique_ptr<QWidget> m_host;
    // These four are non-owning pointers: each widget is parented to m_host, so resetting m_host
    // deletes them.
    FuncSourPulse *m_pulseKeys = nullptr;
    FuncSourSine *m_sineKeys = nullptr;
    ViewPulseWaveform *m_pulse = nullptr;
    ViewSineWaveform *m_sine = nullptr;
};

void tst_WaveformViews::initTestCase()
{
    const QString why = PanelTestLook::apply();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(m_engine.startBoard(), qPrintable(m_engine.errorString()));
    QVERIFY2(m_engine.buildBasic(), qPrintable(m_engine.errorString()));
    // The sine slots need a model with a sine source, so the case fails here rather than later.
    QVERIFY(m_engine.info->hasSine());
    m_host = std::make_unique<QWidget>();
    // The key pages are built first because each view takes its key page in its constructor.
    m_pulseKeys = new FuncSourPulse(m_host.get());
    m_sineKeys = new FuncSourSine(m_host.get());
    m_pulse = new ViewPulseWaveform(
        m_engine.state, m_pulseKeys, m_engine.basic.get(), m_engine.info.get(), m_host.get());
    m_sine = new ViewSineWaveform(
        m_engine.state, m_sineKeys, m_engine.basic.get(), m_engine.info.get(), m_host.get());
    auto *layout = new QHBoxLayout(m_host.get());
    layout->addWidget(m_pulse);
    layout->addWidget(m_pulseKeys);
    layout->addWidget(m_sine);
    layout->addWidget(m_sineKeys);
    // The engine thread starts only after all four widgets exist and are laid out.
    QVERIFY2(m_engine.startThread(), qPrintable(m_engine.errorString()));

    m_host->resize(760, 240);
    m_host->show();
    // Focus checks such as hasFocus() hold only in the active window, so the host must be active
    // before any slot runs.
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    // Starting in CC makes the pulse view show the current entry and slew rate, which the first
    // slots read.
    mode(Mode::CC);
}

void tst_WaveformViews::cleanupTestCase()
{
    // The host and its views are destroyed before the engine stops.
    m_host.reset();
    QVERIFY2(m_engine.stop(), qPrintable(m_engine.errorString()));
}

void tst_WaveformViews::mode(Mode::values mode)
{
    // A non-zero return from setFunctionMode is a failed request, so the state wait below is never
    // reached.
    QCOMPARE(m_engine.basic->setFunctionMode(mode), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine.state.functionMode(), mode, Wait);
    // Only CR and CC have a pulse-view slot here; any other mode leaves the pulse entries as they
    // were, and pulseModesAndRanges checks that for CV.
    if (mode == Mode::CR)
        m_pulse->onCrModeUiChange();
    else if (mode == Mode::CC)
        m_pulse->onCcModeUiChange();
    // The sine view is told the current range after every mode change, including modes where it
    // keeps its limits.
    m_sine->viewCurrRange(m_engine.state.currentRange());
}

void tst_WaveformViews::focus(QWidget *entry)
{
    entry->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(entry->hasFocus(), Wait);
}

void tst_WaveformViews::pulseFrequency(double hertz)
{
    // UpdateAlways sends the value even if the engine already holds it, so the entry's wait can
    // still succeed.
    QCOMPARE(m_engine.basic->setRealPulseFrequency(hertz, vek::UpdateAlways), 0);
    QTRY_COMPARE_WITH_TIMEOUT(pulse()->setFreq->value(), hertz, Wait);
}

void tst_WaveformViews::dutyBandFollowsFrequency_data()
{
    QTest::addColumn<double>("hertz");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("step");
    // Up to and including 1 kHz the duty has one decimal and a 0.1 step. Above that it uses whole
    // percents, and above 10 kHz its band narrows from 5-95 to 10-90.
    QTest::newRow("10 Hz") << 10.0 << 1 << 5.0 << 95.0 << 0.1;
    QTest::newRow("exactly 1 kHz") << 1000.0 << 1 << 5.0 << 95.0 << 0.1;
    QTest::newRow("1.1 kHz") << 1100.0 << 0 << 5.0 << 95.0 << 1.0;
    QTest::newRow("exactly 10 kHz") << 10000.0 << 0 << 5.0 << 95.0 << 1.0;
    QTest::newRow("20 kHz") << 20000.0 << 0 << 10.0 << 90.0 << 1.0;
}

void tst_WaveformViews::dutyBandFollowsFrequency()
{
    QFETCH(double, hertz);
    QFETCH(int, decimals);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, step);
    pulseFrequency(hertz);
    const zoDoubleSpinBox *duty = pulse()->setDuty;
    QCOMPARE(duty->decimals(), decimals);
    QCOMPARE(duty->minimum(), min);
    QCOMPARE(duty->maximum(), max);
    QCOMPARE(duty->singleStep(), step);
    // The period and the high time read what the engine holds.
    QCOMPARE(pulse()->setTime->value(), std::round(1e6 / hertz) / 1e6);
    QTRY_COMPARE_WITH_TIMEOUT(
        pulse()->setTh->value(), double(m_engine.basic->getPulseHighTime()) / 1e6, Wait);
}

void tst_WaveformViews::dutyClampedAboveTenKilohertzIsSentAgain()
{
    pulseFrequency(1000.0);
    // At 1 kHz, 5 % lies inside the 5-95 band, so the engine accepts it as sent.
    QCOMPARE(m_engine.basic->setRealPulseDutyCycle(5.0, vek::UpdateAlways), 0);
    QTRY_COMPARE_WITH_TIMEOUT(pulse()->setDuty->value(), 5.0, Wait);
    // The report of a frequency above 10 kHz narrows the duty to 10-90 % and sends the duty
    // the entry now holds (the engine still runs 1 kHz here, so it takes 10 % as it is).
    m_pulse->onPulseFrequencyChange(20000.0);
    QCOMPARE(pulse()->setDuty->value(), 10.0);
    // The engine holds the duty in thousandths of a percent, so 10000 is 10 %.
    QTRY_COMPARE_WITH_TIMEOUT(m_engine.basic->getPulseDutyCycle(), 10000, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(pulse()->setDuty->value(), 10.0, Wait);
    // Within 10-90 % nothing is sent.
    m_pulse->onPulseFrequencyChange(1000.0);
    QCOMPARE(m_engine.basic->setRealPulseDutyCycle(50.0, vek::UpdateAlways), 0);
    QTRY_COMPARE_WITH_TIMEOUT(pulse()->setDuty->value(), 50.0, Wait);
    m_pulse->onPulseFrequencyChange(20000.0);
    // This is read at once, because with 50 % already inside 10-90 the slot sent nothing, so the
    // engine still holds 50000.
    QCOMPARE(m_engine.basic->getPulseDutyCycle(), 50000);
    // This resets the view's band to 5-95 and leaves 1 kHz for the slots after this one.
    pulseFrequency(1000.0);
}

void tst_WaveformViews::pulseFrequencyTyping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    // "kept" is what the entry holds after the keys. In the refused rows the last key was dropped,
    // and Return then applies the shorter text.
    QTest::newRow("123 refused at its last digit") << "123"
                                                   << "12";
    QTest::newRow("30000 refused at its last zero") << "30000"
                                                    << "3000";
    QTest::newRow("2500") << "2500"
                          << "2500";
    QTest::newRow("10000") << "10000"
                           << "10000";
    QTest::newRow("2.5") << "2.5"
                         << "2.5";
}

void tst_WaveformViews::pulseFrequencyTyping()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    // Each row starts from 100 Hz, so a kept value that equals the old frequency cannot pass by
    // accident.
    pulseFrequency(100.0);
    zoDoubleSpinBox *freq = pulse()->setFreq;
    QCOMPARE(typed(freq, text), kept);
    QTest::keyClick(freq, Qt::Key_Return);
    // The engine holds the frequency of the whole microseconds of its period.
    const double period = std::round(1e6 / kept.toDouble());
    QTRY_COMPARE_WITH_TIMEOUT(m_engine.basic->getPulseFrequency(), qint64(1e9 / period), Wait);
}

void tst_WaveformViews::readOutsStepTheirSource()
{
    pulseFrequency(100.0);
    // The period key swaps the period entry in for the frequency entry and moves the focus to it.
    m_pulseKeys->m_periodButton->click();
    QVERIFY(pulse()->setTime->isVisible());
    QVERIFY(!pulse()->setFreq->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(pulse()->setTime->hasFocus(), Wait);
    QVERIFY(m_pulseKeys->m_periodButton->isChecked());
    // Up on the period read-out steps the frequency entry it is derived from, so the cursor
    // resolution is set on the frequency entry, not on setTime.
    pulse()->setFreq->setCursorResolution(0);
    QTest::keyClick(pulse()->setTime, Qt::Key_Up);
    // The step shows up as a frequency above 100 Hz (100000 mHz); the period then follows that new
    // frequency.
    QTRY_VERIFY_WITH_TIMEOUT(m_engine.basic->getPulseFrequency() > 100000, Wait);
    const double stepped = m_engine.basic->getPulseFrequency() / 1000.0;
    QTRY_COMPARE_WITH_TIMEOUT(pulse()->setTime->value(), std::round(1e6 / stepped) / 1e6, Wait);
    QTest::keyClick(pulse()->setTime, Qt::Key_Down);
    // Down undoes the step exactly, bringing the engine back to 100 Hz.
    QTRY_COMPARE_WITH_TIMEOUT(m_engine.basic->getPulseFrequency(), 100000, Wait);
    m_pulseKeys->m_frequencyButton->click();
    QVERIFY(pulse()->setFreq->isVisible());
    QVERIFY(!pulse()->setTime->isVisible());

    QCOMPARE(m_engine.basic->setRealPulseDutyCycle(50.0, vek::UpdateAlways), 0);
    QTRY_COMPARE_WITH_TIMEOUT(pulse()->setDuty->value(), 50.0, Wait);
    m_pulseKeys->m_timeHighButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(pulse()->setTh->hasFocus(), Wait);
    // Likewise, stepping the high time steps its source, the duty: one step takes 50 % to 51 %,
    // which the engine holds as 51000.
    pulse()->setDuty->setCursorResolution(0);
    QTest::keyClick(pulse()->setTh, Qt::Key_Up);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine.basic->getPulseDutyCycle(), 51000, Wait);
    // 51 % of 10 ms.
    QTRY_COMPARE_WITH_TIMEOUT(pulse()->setTh->value(), 0.0051, Wait);
    m_pulseKeys->m_dutyButton->click();
    QVERIFY(pulse()->setDuty->isVisible());
}

void tst_WaveformViews::depthFollowsTheSteadyLevel()
{
    zoDoubleSpinBox *level = pulse()->setCurrent;
    zoDoubleSpinBox *depth = pulse()->setCurrentDepth;
    zoDoubleSpinBox *percent = pulse()->setCurrentDepthPercent;
    QCOMPARE(m_engine.basic->setRealLevel(vek::SourceMode::CC, 2.0, vek::UpdateIfChanged), 0);
    QTRY_COMPARE_WITH_TIMEOUT(level->value(), 2.0, Wait);
    // The pulse level's maximum equals the steady level once scaled to SI units by siFactor().
    QCOMPARE(depth->maximum() * depth->siFactor(), 2.0);

    // A percentage goes as that share of the steady level.
    focus(percent);
    QCOMPARE(typed(percent, QStringLiteral("25")), QStringLiteral("25"));
    QTest::keyClick(percent, Qt::Key_Return);
    // 25 % of a 2 A steady level is sent as a 0.5 A pulse level.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_engine.basic->getRealPulseLevelForDisplay(vek::SourceMode::CC), 0.5, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(depth->value(), 0.5, Wait);
    QCOMPARE(percent->value(), 25.0);

    // Lowering the steady level lowers the pulse level's maximum.
    QCOMPARE(m_engine.basic->setRealLevel(vek::SourceMode::CC, 1.0, vek::UpdateIfChanged), 0);
    QTRY_COMPARE_WITH_TIMEOUT(depth->maximum() * depth->siFactor(), 1.0, Wait);
    // The pulse level stays at 0.5 A, so against the new 1 A steady level the percentage reads 50.
    QTRY_COMPARE_WITH_TIMEOUT(percent->value(), 50.0, Wait);

    // No percentage of nothing: "- - - -", and a typed one sends a pulse level of 0.
    QCOMPARE(m_engine.basic->setRealLevel(vek::SourceMode::CC, 0.0, vek::UpdateIfChanged), 0);
    QTRY_COMPARE_WITH_TIMEOUT(percent->text(), QStringLiteral("- - - -"), Wait);
    // Setting the steady level to zero leaves the pulse level untouched at 0.5 A.
    QCOMPARE(m_engine.basic->getRealPulseLevelForDisplay(vek::SourceMode::CC), 0.5);
    QCOMPARE(typed(percent, QStringLiteral("50")), QStringLiteral("50"));
    QTest::keyClick(percent, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_engine.basic->getRealPulseLevelForDisplay(vek::SourceMode::CC), 0.0, Wait);
    QCOMPARE(m_engine.basic->setRealLevel(vek::SourceMode::CC, 1.0, vek::UpdateIfChanged), 0);
    QTRY_COMPARE_WITH_TIMEOUT(level->value(), 1.0, Wait);
}

void tst_WaveformViews::pulseModesAndRanges()
{
    mode(Mode::CR);
    QVERIFY(pulse()->setConductance->isVisible());
    QVERIFY(!pulse()->setCurrent->isVisible());
    QVERIFY(!pulse()->setSlewRate->isVisible());
    QVERIFY(!m_pulseKeys->m_slewRateButton->isVisible());
    QCOMPARE(m_pulseKeys->m_currentButton->text(), QStringLiteral("Conduc\n-tance"));
    QCOMPARE(m_pulseKeys->m_depthAmpereButton->text(), QStringLiteral("\u00b7Depth[S]"));
    m_pulseKeys->m_depthAmpereButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(pulse()->setConductanceDepth->hasFocus(), Wait);
    // The expected decimals and maximum come from applying the conductance bound for the current
    // range to a separate probe spin box.
    const BoundValue &g = ModelInformation::rangeValue(
        m_engine.info->conductanceMap(), int(m_engine.state.currentRange()));
    zoDoubleSpinBox probe;
    g.setBoundValueWidget(&probe, 0);
    QCOMPARE(pulse()->setConductance->decimals(), probe.decimals());
    QCOMPARE(pulse()->setConductance->maximum() * pulse()->setConductance->siFactor(), g.m_max);

    // Outside CC and CR the limits stay.
    const double max = pulse()->setConductance->maximum();
    // The lowest range key is reported in CV; mode() calls no pulse slot there, and the
    // conductance maximum must stay put.
    const int low = m_engine.info->currRangeMap().firstKey();
    mode(Mode::CV);
    m_pulse->viewCurrRange(KeywordBridge_LowMedHigh::values(low));
    QCOMPARE(pulse()->setConductance->maximum(), max);

    mode(Mode::CC);
    QVERIFY(pulse()->setCurrent->isVisible());
    QVERIFY(pulse()->setSlewRate->isVisible());
    QVERIFY(!pulse()->setConductance->isVisible());
    QCOMPARE(m_pulseKeys->m_currentButton->text(), QStringLiteral("Current"));
    QCOMPARE(m_pulseKeys->m_depthAmpereButton->text(), QStringLiteral("\u00b7Depth[A]"));
    m_pulseKeys->m_currentButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(pulse()->setCurrent->hasFocus(), Wait);
    QVERIFY(m_pulseKeys->m_currentButton->isChecked());
}

void tst_WaveformViews::pulseKeyAndSync()
{
    // Both views' sync signals are spied on, because one waveform change reaches both views with a
    // different flag.
    QSignalSpy pulseSync(m_pulse, &ViewPulseWaveform::SyncChanged);
    QSignalSpy sineSync(m_sine, &ViewSineWaveform::SyncChanged);
    FuncButton *onOff = m_pulseKeys->m_pulseOffButton;
    onOff->click();
    QTRY_COMPARE_WITH_TIMEOUT(pulseSync.count(), 1, Wait);
    QCOMPARE(pulseSync.at(0).at(0).toBool(), true);
    // The load state's Pulse flag follows the key, as well as the key's text and check mark.
    QVERIFY(m_engine.state.flag(vek::LoadState::Pulse));
    QCOMPARE(onOff->text(), QStringLiteral("Pulse\nOn"));
    QVERIFY(onOff->isChecked());
    // The sine view hears the same waveform change: not its own.
    QTRY_COMPARE_WITH_TIMEOUT(sineSync.count(), 1, Wait);
    QCOMPARE(sineSync.at(0).at(0).toBool(), false);

    // Pulse is switched off again, so sineKeyAndSync starts with neither waveform on.
    onOff->click();
    QTRY_COMPARE_WITH_TIMEOUT(pulseSync.count(), 2, Wait);
    QCOMPARE(pulseSync.at(1).at(0).toBool(), false);
    QVERIFY(!m_engine.state.flag(vek::LoadState::Pulse));
    QCOMPARE(onOff->text(), QStringLiteral("Pulse\nOff"));
    QVERIFY(!onOff->isChecked());
}

void tst_WaveformViews::sineStepsThroughTheTable()
{
    zoDoubleSpinBox *freq = sine()->setFreq;
    QCOMPARE(m_engine.basic->setRealSineFrequency(1000.0, vek::UpdateAlways), 0);
    QTRY_COMPARE_WITH_TIMEOUT(freq->value(), 1000.0, Wait);
    focus(freq);
    freq->setCursorResolution(0);
    QList<double> seen;
    // Above 1 kHz the arrows step through a 1-2-5 table: 1000, 2000, 5000, 10000 and back. The
    // engine holds millihertz, hence the factor of 1000.
    for (int key :
        { Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down }) {
        QTest::keyClick(freq, Qt::Key(key));
        seen << freq->value();
        QTRY_COMPARE_WITH_TIMEOUT(
            double(m_engine.basic->getSineFrequency()), seen.last() * 1000, Wait);
    }
    QCOMPARE(seen, (QList<double> { 2000, 5000, 10000, 5000, 2000, 1000 }));

    // Below 1 kHz by the hundreds, tens and units.
    QTest::keyClick(freq, Qt::Key_Down);
    // Down from 1 kHz goes to 900, not 500, and the next slot's rows are typed over this 900.
    QCOMPARE(freq->value(), 900.0);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine.basic->getSineFrequency(), qint64(900000), Wait);
}

void tst_WaveformViews::sineFrequencyTyping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::newRow("300") << "300"
                         << "300";
    QTest::newRow("5000") << "5000"
                          << "5000";
    // As in the pulse rows, the last key is dropped and "300" is what Return applies.
    QTest::newRow("3000 refused at its last zero") << "3000"
                                                   << "300";
    QTest::newRow("20") << "20"
                        << "20";
}

void tst_WaveformViews::sineFrequencyTyping()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    zoDoubleSpinBox *freq = sine()->setFreq;
    QCOMPARE(typed(freq, text), kept);
    QTest::keyClick(freq, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(
        double(m_engine.basic->getSineFrequency()), kept.toDouble() * 1000, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(freq->value(), kept.toDouble(), Wait);
}

void tst_WaveformViews::sineRangesInCcOnly()
{
    const int low = m_engine.info->currRangeMap().firstKey();
    const int high = m_engine.info->currRangeMap().lastKey();
    // The loop below must cover two different ranges for the comparison to mean anything.
    QVERIFY(low != high);
    zoDoubleSpinBox *current = sine()->setCurrent;
    zoDoubleSpinBox *ampl = sine()->setAmpl;
    for (int range : { low, high }) {
        m_sine->viewCurrRange(KeywordBridge_LowMedHigh::values(range));
        const BoundValue &i = ModelInformation::rangeValue(m_engine.info->currentMap(), range);
        QCOMPARE(current->maximum() * current->siFactor(), i.m_max);
        // The amplitude shares the current's limits and decimals.
        QCOMPARE(ampl->maximum() * ampl->siFactor(), i.m_max);
        QCOMPARE(ampl->decimals(), current->decimals());
    }
    mode(Mode::CR);
    // Outside CC, range reports leave the sine limits alone: the amplitude keeps the high range's
    // maximum from the loop's last pass, despite mode() and this call reporting other ranges.
    m_sine->viewCurrRange(KeywordBridge_LowMedHigh::values(low));
    const BoundValue &i = ModelInformation::rangeValue(m_engine.info->currentMap(), high);
    QCOMPARE(ampl->maximum() * ampl->siFactor(), i.m_max);
    // Back in CC, the following slot's amplitude entry has its usual limits again.
    mode(Mode::CC);
}

void tst_WaveformViews::sineKeyAndSync()
{
    QSignalSpy sync(m_sine, &ViewSineWaveform::SyncChanged);
    FuncButton *onOff = m_sineKeys->m_sineOffButton;
    onOff->click();
    QTRY_COMPARE_WITH_TIMEOUT(sync.count(), 1, Wait);
    // Each click emits SyncChanged once, carrying the new on/off state of the sine view's own
    // waveform.
    QCOMPARE(sync.at(0).at(0).toBool(), true);
    QCOMPARE(onOff->text(), QStringLiteral("Sine\nOn"));
    onOff->click();
    QTRY_COMPARE_WITH_TIMEOUT(sync.count(), 2, Wait);
    QCOMPARE(sync.at(1).at(0).toBool(), false);
    QCOMPARE(onOff->text(), QStringLiteral("Sine\nOff"));

    // The keys move the focus and the focus checks the key.
    m_sineKeys->m_amplitudeButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(sine()->setAmpl->hasFocus(), Wait);
    QVERIFY(m_sineKeys->m_amplitudeButton->isChecked());
    // Setting the amplitude through the engine shows that the focused entry still follows engine
    // values.
    QCOMPARE(m_engine.basic->setRealSineAmplitude(0.5, vek::UpdateIfChanged), 0);
    QTRY_COMPARE_WITH_TIMEOUT(sine()->setAmpl->value(), 0.5, Wait);
}

// QTEST_MAIN supplies the application and runs the slots in declaration order. The moc include is
// needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(tst_WaveformViews)
#include "tst_WaveformViews.moc"
