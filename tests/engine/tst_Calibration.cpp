/*
 * Tests the calibration object over the fixture's writer link against the simulated power board.
 * Each test calls a setter or getter, then checks the board's write log, which logAfterFlush reads
 * only after the writer has sent everything it had queued. init clears that log after setup, so a
 * test sees only its own traffic. restartLinks rebuilds every link and the calibration object,
 * which is what makes values read only at link start, such as the calibration date, visible again.
 */
#include "engine/Calibration.h"
#include "ioc/IocProtocol.h"
#include "ioc/MonitorLink.h"
#include "ioc/WriterLink.h"
#include "tests/support/EngineFixture.h"

#include <QDate>
#include <QtTest>

#include <memory>

using vek::Calibration;
using vek::SCPIERR_T;

namespace {

// Address of the calibration command register; saveCopiesThenStores picks its command words out of
// the writes logged here.
constexpr quint32 CalCommandAddress = 0x60000008;

} // namespace

// Calibration access over the writer link on the simulated board, whose calibration registers
// answer what was written and whose identification carries the date words.
class tst_Calibration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void registerWritesAndReadsBack();
    void badIndexSendsNothing_data();
    void badIndexSendsNothing();
    void readWithoutReplyIsAnError();
    void dateIsWrittenAndReportedAfterTheNextStart();
    void saveCopiesThenStores();
    void applyAbortsThenRestartsTheSteadyOperation();

private:
    // Over the fixture's writer; its steady restart is the command alone (the engine root hands
    // down the basic settings' restart, which sends the steady tree's root with it).
    std::unique_ptr<Calibration> makeCalibration();
    // An empty list when the flush fails, so every later comparison against expected writes fails
    // instead of reading a log the board may not have finished.
    QList<PowerBoard::LogEntry> logAfterFlush();
    // Builds the links again, as the next start does (the identification is read again).
    void restartLinks();

    EngineFixture m_engine;
    std::unique_ptr<Calibration> m_cal;
};

void tst_Calibration::init()
{
    ioc::LinkTiming timing;
    // readWithoutReplyIsAnError measures its elapsed time against this same 300 ms.
    timing.replyTimeoutMs = 300;
    QVERIFY2(m_engine.startBoard(), qPrintable(m_engine.errorString()));
    QVERIFY2(m_engine.buildLinks(false, timing), qPrintable(m_engine.errorString()));
    m_cal = makeCalibration();
    // Flushed before the log is cleared, so that writes queued while building the links and the
    // calibration object cannot turn up in the first test's log.
    QVERIFY(m_engine.flushWriter());
    QVERIFY(m_engine.board->clearLog());
}

std::unique_ptr<Calibration> tst_Calibration::makeCalibration()
{
    ioc::WriterLink *writer = m_engine.writer.get();
    return std::make_unique<Calibration>(
        writer,
        [writer] {
            // The restart callable queues a Tran program command through the command register and
            // sends it at once; the 50 and 1 after it go to Calibration as they stand.
            writer->progCommand(ioc::IoControl::Tran, ioc::IoControl::ViaCommandRegister);
            writer->transfer();
        },
        50,
        1);
}

void tst_Calibration::cleanup()
{
    // Released before the fixture stops, since it and its restart callable point at the fixture's
    // writer.
    m_cal.reset();
    QVERIFY2(m_engine.stop(), qPrintable(m_engine.errorString()));
}

QList<PowerBoard::LogEntry> tst_Calibration::logAfterFlush()
{
    if (!m_engine.flushWriter())
        return {};
    return m_engine.board->log();
}

void tst_Calibration::restartLinks()
{
    QVERIFY(m_engine.flushWriter());
    // The calibration object goes first because it and its callable point at the writer released
    // below.
    m_cal.reset();
    m_engine.status.reset();
    m_engine.info.reset();
    m_engine.writer.reset();
    m_engine.monitor.reset();
    QVERIFY2(m_engine.buildLinks(), qPrintable(m_engine.errorString()));
    m_cal = makeCalibration();
}

void tst_Calibration::registerWritesAndReadsBack()
{
    QCOMPARE(m_cal->setCalibrateData(0x10, 5), SCPIERR_T(0));
    const QList<PowerBoard::LogEntry> log = logAfterFlush();
    // The logged address is the index added to 0x70000000: index 0x10 lands at 0x70000010, written
    // as one word.
    QCOMPARE(EngineFixture::writesTo(log, 0x70000010), QList<quint32>({ 5 }));
    for (const PowerBoard::LogEntry &e : log) {
        if (e.address == 0x70000010)
            QCOMPARE(e.words.size(), 1);
    }
    unsigned value = 0;
    QCOMPARE(m_cal->getCalibrateData(0x10, &value), SCPIERR_T(0));
    QCOMPARE(value, 5u);
    // The highest index accepted: 0x70000000 + 0x0FFFFFFC = 0x7FFFFFFC, the last word before
    // 0x80000000; the data row 0x10000000 is one word past it.
    QCOMPARE(m_cal->setCalibrateData(0xFFFFFFC, 0xDEADBEEF), SCPIERR_T(0));
    QCOMPARE(m_cal->getCalibrateData(0xFFFFFFC, &value), SCPIERR_T(0));
    QCOMPARE(value, 0xDEADBEEFu);
}

void tst_Calibration::badIndexSendsNothing_data()
{
    QTest::addColumn<unsigned>("index");
    QTest::newRow("not a multiple of 4") << 6u;
    QTest::newRow("past the calibration block") << 0x10000000u;
    QTest::newRow("would wrap the address") << 0xFFFFFFFCu;
}

void tst_Calibration::badIndexSendsNothing()
{
    QFETCH(unsigned, index);
    unsigned value = 77;
    QCOMPARE(m_cal->getCalibrateData(index, &value), SCPIERR_T(-224));
    // A refused read leaves the caller's value as it was.
    QCOMPARE(value, 77u);
    QCOMPARE(m_cal->setCalibrateData(index, 1), SCPIERR_T(-224));
    // No logged write may reach the calibration block at 0x70000000 or above; lower addresses are
    // other traffic.
    for (const PowerBoard::LogEntry &e : logAfterFlush())
        QVERIFY2(e.address < 0x70000000, qPrintable(QString::number(e.address, 16)));
}

// A read the board never answers is an error once the link's reply time (300 ms here) has
// passed, never the value of an earlier read.
void tst_Calibration::readWithoutReplyIsAnError()
{
    QCOMPARE(m_cal->setCalibrateData(0x20, 9), SCPIERR_T(0));
    unsigned value = 0;
    QCOMPARE(m_cal->getCalibrateData(0x20, &value), SCPIERR_T(0));
    QCOMPARE(value, 9u);
    // From here on the board answers no read, so the next read can only end by the reply timeout.
    QVERIFY(m_engine.board->command("fail 1 silent").startsWith("OK"));
    // Neither 9 nor any other value read earlier may come back in place of this.
    value = 12345;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_cal->getCalibrateData(0x20, &value), SCPIERR_T(ioc::IoControl::ErrTimeout));
    QVERIFY2(timer.elapsed() >= 300, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(value, 12345u);
}

void tst_Calibration::dateIsWrittenAndReportedAfterTheNextStart()
{
    // 2024 is a leap year, so 29 February exists.
    QCOMPARE(m_cal->setCalibrationDate(2024, 2, 29), SCPIERR_T(0));
    const QList<PowerBoard::LogEntry> log = logAfterFlush();
    QCOMPARE(EngineFixture::writesTo(log, 0x70000508), QList<quint32>({ 2024 }));
    QCOMPARE(EngineFixture::writesTo(log, 0x7000050C), QList<quint32>({ 0x2001D }));
    unsigned year = 0, month = 0, day = 0;
    // The year register reads back at once; the date getters need restartLinks, since the
    // identification that carries the date words is read when the links are built.
    QCOMPARE(m_cal->getCalibrateData(Calibration::YearIndex, &year), SCPIERR_T(0));
    QCOMPARE(year, 2024u);

    restartLinks();
    QVERIFY(m_cal->getCalibrationDate(&year, &month, &day));
    QCOMPARE(QDate(int(year), int(month), int(day)), QDate(2024, 2, 29));
    QCOMPARE(m_cal->getCalibrationDateString(), QDate(2024, 2, 29).toString(Qt::TextDate));

    // The words of a date that does not exist are written all the same; read back, it is
    // reported as unknown.
    QCOMPARE(m_cal->setCalibrationDate(2023, 2, 29), SCPIERR_T(0));
    restartLinks();
    QVERIFY(!m_cal->getCalibrationDate(&year, &month, &day));
    QCOMPARE(m_cal->getCalibrationDateString(), QString("Unknown Date"));
}

void tst_Calibration::saveCopiesThenStores()
{
    m_cal->doCalibrateSave();
    QList<quint32> commands;
    // Zero words are skipped, so that only the two command words remain and their order can be
    // compared.
    for (quint32 word : EngineFixture::writesTo(logAfterFlush(), CalCommandAddress)) {
        if (word)
            commands << word;
    }
    QCOMPARE(commands, QList<quint32>({ ioc::Command::CalCopy, ioc::Command::CalStore }));
}

void tst_Calibration::applyAbortsThenRestartsTheSteadyOperation()
{
    m_cal->doCalibrateApply();
    const QList<PowerBoard::LogEntry> log = logAfterFlush();
    int abortAt = -1, startAt = -1;
    for (int i = 0; i < log.size(); ++i) {
        const PowerBoard::LogEntry &e = log[i];
        // Takes the first program-group write with TranAbort in its second word, and the last
        // command-register write with bit 0 set; the abort must come at or before that start.
        if (abortAt < 0 && e.address == EngineFixture::ProgramGroupAddress && e.words.size() > 1
            && (e.words[1] & ioc::IoControl::TranAbort))
            abortAt = i;
        if (e.address == EngineFixture::CommandAddress && !e.words.isEmpty() && (e.words[0] & 0x1))
            startAt = i;
    }
    QVERIFY2(abortAt >= 0 && startAt >= 0, qPrintable(QString("%1 %2").arg(abortAt).arg(startAt)));
    QVERIFY(abortAt <= startAt);
}

QTEST_MAIN(tst_Calibration)
#include "tst_Calibration.moc"
