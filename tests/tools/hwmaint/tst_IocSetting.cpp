/*
 * Drives the maintenance tool's IOC register writer against the simulated power board. Each test
 * starts a fresh board in init and stops it in cleanup. Frames are checked in one of two places:
 * in the writer's own queue, through queuedFrames and the shadow words, or in the board's BootLog
 * after the writer has been stopped or destroyed. The table-driven setter test pairs each list of
 * calls with the frames it must queue. It also checks that every frame's last word is the checksum
 * of the words before it.
 */
#include "tests/support/PowerBoard.h"
#include "tests/tools/hwmaint/BootLog.h"
#include "tools/hwmaint/IocSetting.h"
#include "tools/hwmaint/RegWordWriteTransfer.h"
#include "tools/hwmaint/iocTools.h"

#include <QTextStream>
#include <QtTest>

#include <functional>

using hwmaint::iocTools;
using hwmaint::IocToolsTiming;
using hwmaint::ioc::IoControl;
using hwmaint::ioc::IocSetting;
using hwmaint::ioc::LcIoc;
using hwmaint::ioc::RegWordWriteTransfer;
using hwmaint::ioc::RegWriteTransfer;

using Family = IocSetting::Family;
using Bit = IocSetting::Bit;
using Value = IocSetting::Value;

using Setters = std::function<void(IocSetting *)>;
using Frames = QVector<QVector<quint32>>;
// Lets Setters sit in a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Setters)

// The tool's register writer against vek-powerboard, reached through the SPI port's socket.
class tst_IocSetting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void bootPairs();
    void batchesOfTwenty();
    void emptyWakeSendsNothing();
    void stopWhileWaiting();
    void settersOfOtherInstruments_data();
    void settersOfOtherInstruments();
    void entriesAFamilyLacksQueueNothing();
    void eachEntryHasARegisterOfItsOwn();
    void shadowsAndNetwork();
    void settersReachTheBoard();

private:
    // Created for each test function in init and deleted in cleanup.
    PowerBoard *m_board = nullptr;
};

void tst_IocSetting::init()
{
    m_board = new PowerBoard;
    QVERIFY2(m_board->start(), qPrintable(m_board->errorString()));
}

void tst_IocSetting::cleanup()
{
    // The stop result and error text are taken before the board is deleted and checked only
    // afterwards. QVERIFY2 returns at once on failure, so this order still frees the board when
    // stop fails.
    const bool clean = m_board->stop();
    const QString error = m_board->errorString();
    delete m_board;
    m_board = nullptr;
    QVERIFY2(clean, qPrintable(error));
}

// ISP boot, then flash boot: two workers of one process, each opening the device anew.
void tst_IocSetting::bootPairs()
{
    QString messages;
    QTextStream errors(&messages);
    // Anything the tools report lands in messages, which must still be empty at the end.
    iocTools tools(IocToolsTiming(), &errors);
    QCOMPARE(tools.boot(true), int(iocTools::Success));
    QVERIFY(m_board->command("boot").startsWith("OK isp "));
    // After the ISP boot the device is closed again, so the flash boot has to open it anew.
    QCOMPARE(IoControl::deviceState(), 0);
    QCOMPARE(tools.boot(false), int(iocTools::Success));
    QVERIFY(m_board->command("boot").startsWith("OK flash "));
    QCOMPARE(messages, QString());

    const BootLog log = BootLog::read(*m_board);
    // Each boot sends a pair of frames to register 0x80006100: words 0 and 2 for the ISP boot,
    // then 4 and 6 for the flash boot, each frame with its own last word.
    QCOMPARE(log.frames.size(), 4);
    const QVector<QVector<quint32>> expected = {
        { 0x80006100, 1, 0, 0xA05B },
        { 0x80006100, 1, 2, 0x8019 },
        { 0x80006100, 1, 4, 0xE0DF },
        { 0x80006100, 1, 6, 0xC09D },
    };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(log.frames.at(i).verdict, QString("ok"));
        QCOMPARE(log.frames.at(i).words, expected.at(i));
    }
    for (int pair : { 0, 2 }) {
        const qint64 gapUs = log.frames.at(pair + 1).timeUs - log.frames.at(pair).timeUs;
        // The pause of 100 ms between a pair's frames, less the log's clock slack; a loaded
        // machine only lengthens it, so no upper bound is put on it here.
        QVERIFY2(gapUs >= 80000, qPrintable(QString::number(gapUs)));
        // The two frames of a pair travel in separate messages, never batched into one.
        QVERIFY(log.frames.at(pair + 1).message != log.frames.at(pair).message);
    }
}

void tst_IocSetting::batchesOfTwenty()
{
    {
        // Scoped so the writer is destroyed, and its device closed, before the board's log is
        // read.
        IocSetting writer;
        // Constructing the writer already opens the device.
        QVERIFY(IoControl::deviceState() > 0);
        for (unsigned int i = 0; i < 45; ++i) {
            // Each transfer writes one word, its index, to the same register, so the log's third
            // word (after address and count) must run 0 to 44 in order.
            auto *t = new RegWordWriteTransfer<unsigned int, 1>(0x80001000);
            t->append(i);
            writer.enqueue(t);
        }
        // Queued before the worker runs: one wake sends them all.
        writer.start();
        writer.transfer();
        QCOMPARE(writer.stop(), 0);
    }
    const BootLog log = BootLog::read(*m_board);
    QCOMPARE(log.frames.size(), 45);
    QVector<int> perMessage;
    for (int i = 0; i < log.frames.size(); ++i) {
        QCOMPARE(log.frames.at(i).verdict, QString("ok"));
        QCOMPARE(log.frames.at(i).words.value(2), quint32(i));
        // Every change of message starts a new group, and the 45 frames must fall into groups of
        // 20, 20 and 5.
        if (i == 0 || log.frames.at(i).message != log.frames.at(i - 1).message)
            perMessage << 0;
        ++perMessage.last();
    }
    QCOMPARE(perMessage, QVector<int>({ 20, 20, 5 }));
}

void tst_IocSetting::emptyWakeSendsNothing()
{
    IocSetting writer;
    writer.start();
    // Two wakes with an empty queue must put no frame on the wire.
    writer.transfer();
    writer.transfer();
    // Queues the same frame as the third boot frame, the only one the log may show.
    writer.iocBootMode(false, true);
    writer.transfer();
    QCOMPARE(writer.stop(), 0);
    const BootLog log = BootLog::read(*m_board);
    QCOMPARE(log.frames.size(), 1);
    QCOMPARE(log.frames.first().words, QVector<quint32>({ 0x80006100, 1, 4, 0xE0DF }));
}

void tst_IocSetting::stopWhileWaiting()
{
    // On the heap so it can be deleted after stop, with a frame still queued.
    auto *writer = new IocSetting;
    writer->start();
    // Waits up to 30 s for the worker thread to run, so that stop meets it while it waits for
    // work.
    QTRY_VERIFY_WITH_TIMEOUT(writer->isRunning(), 30000);
    QCOMPARE(writer->stop(), 0);
    QVERIFY(writer->isFinished());
    QCOMPARE(IoControl::deviceState(), 0);
    // Queued after the stop: deleted unsent with the worker.
    writer->iocBootMode(true, true);
    delete writer;
    QCOMPARE(BootLog::read(*m_board).frames.size(), 0);
}

// Register setters of other instrument types: the frames queued (without their CRC word), for
// the calls in each row made on a fresh writer.
void tst_IocSetting::settersOfOtherInstruments_data()
{
    QTest::addColumn<Setters>("calls");
    QTest::addColumn<Frames>("frames");
    // Level goes out in thousandths, together with a start level at half of it: 1.5 gives 1500 and
    // 750 in one two-word frame.
    QTest::newRow("Acw level at the default 50 % start") << Setters([](IocSetting *s) {
        s->setValue(Family::Acw, Value::Level, 1.5);
    }) << Frames { { 0x80004008, 2, 1500, 750 } };
    // The start level is a percentage kept across level changes. 2.0009 gives 2000 with the
    // default 1000; 20 % then sends 400 to its own register; level 3 sends 3000 with 600, which is
    // 20 % of 3000.
    QTest::newRow("Dcw start level, then level") << Setters([](IocSetting *s) {
        s->setValue(Family::Dcw, Value::Level, 2.0009);
        s->setValue(Family::Dcw, Value::StartLevel, 20);
        s->setValue(Family::Dcw, Value::Level, 3);
    })
                                                 << Frames { { 0x80004088, 2, 2000, 1000 },
                                                        { 0x8000408c, 1, 400 },
                                                        { 0x80004088, 2, 3000, 600 } };
    // Each frame carries the family's whole control word after its call, so the rows also pin
    // which earlier bits a call keeps or clears; here the second frame holds 0x200 without 0x2.
    QTest::newRow("Ir bit 9 after bit 1") << Setters([](IocSetting *s) {
        s->setBit(Family::Ir, Bit::UpperJudgment, true);
        s->setBit(Family::Ir, Bit::LowerResistanceJudgment, true);
    }) << Frames { { 0x80004100, 1, 0x2 }, { 0x80004100, 1, 0x200 } };
    // The fourth call leaves only 0x800, dropping the 0x300 the first two calls set.
    QTest::newRow("Ec bit 0 after bits 8 and 9") << Setters([](IocSetting *s) {
        s->setBit(Family::Ec, Bit::UpperResistanceJudgment, true);
        s->setBit(Family::Ec, Bit::LowerResistanceJudgment, true);
        s->setBit(Family::Ec, Bit::TwoWire, true);
        s->setBit(Family::Ec, Bit::LowerJudgment, false);
    })
                                                 << Frames { { 0x80004180, 1, 0x100 },
                                                        { 0x80004180, 1, 0x300 },
                                                        { 0x80004180, 1, 0xB00 },
                                                        { 0x80004180, 1, 0x800 } };
    // Acw's control word starts at 2, so bit 0 gives 3. The two sense modes replace each other in
    // one field (0x20000, then 0x10000), the volt mode adds 0x80000, and transferControl resends
    // the word unchanged.
    QTest::newRow("Acw fields from the start word 2") << Setters([](IocSetting *s) {
        s->setBit(Family::Acw, Bit::LowerJudgment, true);
        s->setSenseMode(Family::Acw, IocSetting::SenseModeAverage);
        s->setSenseMode(Family::Acw, IocSetting::SenseModePeak);
        s->setSenseVoltMode(Family::Acw, IocSetting::SenseVoltAverage);
        s->transferControl(Family::Acw);
    })
                                                      << Frames { { 0x80004000, 1, 0x3 },
                                                             { 0x80004000, 1, 0x20003 },
                                                             { 0x80004000, 1, 0x10003 },
                                                             { 0x80004000, 1, 0x90003 },
                                                             { 0x80004000, 1, 0x90003 } };
    // Values are scaled to integers: 0.25 becomes 250 and 12e-15 becomes 12, while the ramp
    // pattern sets 0x20000000.
    QTest::newRow("Pd pattern and values") << Setters([](IocSetting *s) {
        s->setPattern(Family::Pd, IocSetting::PatternRamp);
        s->setValue(Family::Pd, Value::SecondaryTimer, 0.25);
        s->setValue(Family::Pd, Value::UpperEChargeJudgment, 12e-15);
    }) << Frames { { 0x80004400, 1, 0x20000000 }, { 0x8000441c, 1, 250 }, { 0x80004438, 1, 12 } };
    // Signed registers clamp to the 32-bit limits 0x7FFFFFFF and 0x80000000, and Ec's timer clamps
    // a negative value to 0. Ec's level of -2.5 fits and gives -2500000.
    QTest::newRow("out-of-range values saturate") << Setters([](IocSetting *s) {
        s->setValue(Family::Pd, Value::Inception, 1.0);
        s->setValue(Family::Pd, Value::Extinction, -1.0);
        s->setValue(Family::Ec, Value::Timer, -2.0);
        s->setValue(Family::Ec, Value::Level, -2.5);
    })
                                                  << Frames { { 0x80004440, 1, 0x7FFFFFFF },
                                                         { 0x80004444, 1, 0x80000000 },
                                                         { 0x80004190, 1, 0 },
                                                         { 0x80004188, 1, quint32(-2500000) } };
    // Upper 32 bits first: 0x123456789 gives 0x1, then 0x23456789.
    QTest::newRow("route terminal, upper half first") << Setters([](IocSetting *s) {
        s->setRouteTerminal(Family::Ir, 0x123456789ULL);
    }) << Frames { { 0x80004170, 2, 0x1, 0x23456789 } };
    // Both go in units of 1e-9: 1.5e-9 gives 1 and -2e-9 gives -2.
    QTest::newRow("scale and offset pair") << Setters([](IocSetting *s) {
        s->setAcwScaleOffset(1.5e-9, -2e-9);
    }) << Frames { { 0x80004050, 2, 1, quint32(-2) } };
    // Repeating the same function mode queues no second frame.
    QTest::newRow("same function mode twice") << Setters([](IocSetting *s) {
        s->setFunctionMode(IoControl::fmPd);
        s->setFunctionMode(IoControl::fmPd);
    }) << Frames { { 0x80004700, 1, 6 } };
    // storeCalPoint adds 0x40000 to the frequency bit 0x10000 and is sent again on each call.
    // executeCal sends the step bits, 1 | 4, with the frequency bit. The date word holds 17, 5 and
    // 2024 as 0x11, 0x05 and 0x07E8, from high byte to low.
    QTest::newRow("calibration") << Setters([](IocSetting *s) {
        s->selectCalFrequency(true);
        s->storeCalPoint();
        s->storeCalPoint();
        s->executeCal(IocSetting::CalStep1 | IocSetting::CalStep3);
        s->calculationCal();
        s->setCalDacValueLevel(-1, 7);
        s->setCalDate({ 2024, 5, 17 });
    })
                                 << Frames { { 0x80004720, 1, 0x10000 },
                                        { 0x80004720, 1, 0x50000 },
                                        { 0x80004720, 1, 0x50000 },
                                        { 0x80004720, 1, 0x10005 },
                                        { 0x80004720, 1, 0x30000 },
                                        { 0x80004718, 2, quint32(-1), 7 },
                                        { 0x80004734, 1, 0x110507E8 } };
    QTest::newRow("test start and abort") << Setters([](IocSetting *s) {
        s->testExecute(true);
        s->testAbort();
    }) << Frames { { 0x80004600, 1, 1 }, { 0x80004600, 1, 0 } };
    // Each leakage-current block writes its own registers; pcc's two control calls build on one
    // word, 0x2 then 0x300002.
    QTest::newRow("leakage-current blocks") << Setters([](IocSetting *s) {
        s->lc()->setSenseNetwork(LcIoc::NetworkC);
        s->pcc()->setSenseJudgUpperState(true);
        s->pcc()->setSenseConditionFault(LcIoc::ConditionOpenLine);
        s->pcc()->setSenseJudgmentUpper(0.0015);
        s->tc2()->setSenseProbe(LcIoc::ProbeLineNeutral);
        s->tc1()->setSenseTimerDelay(1.5);
        s->tc1()->setCalculateScaleOffset(-3e-9);
    })
                                            << Frames { { 0x80004380, 1, 0x20000000 },
                                                   { 0x80004280, 1, 0x2 },
                                                   { 0x80004280, 1, 0x300002 },
                                                   { 0x800042b0, 1, 1500 },
                                                   { 0x80004300, 1, 0x3000000 },
                                                   { 0x80004240, 1, 1500 },
                                                   { 0x80004250, 1, quint32(-3) } };
    // These setters only store their values and queue nothing.
    QTest::newRow("stores send nothing") << Setters([](IocSetting *s) {
        s->setAcqTriggerTimer(5);
        s->setSensApertureCount(9);
        s->setProgTriggerDelay(1);
        s->clearAlarm();
        s->setWatchDogAlarm();
    }) << Frames {};
}

void tst_IocSetting::settersOfOtherInstruments()
{
    QFETCH(Setters, calls);
    QFETCH(Frames, frames);
    IocSetting writer;
    calls(&writer);
    // queuedFrames reads the queue without sending anything; no worker is started here.
    const Frames queued = writer.queuedFrames();
    Frames withoutCrc;
    for (const QVector<quint32> &f : queued) {
        // The checksum covers every word before the last, with its length counted in bytes.
        QCOMPARE(
            f.last(), quint32(RegWriteTransfer::qChecksumMT(f.constData(), (f.size() - 1) * 4)));
        withoutCrc << f.mid(0, f.size() - 1);
    }
    QCOMPARE(withoutCrc, frames);
}

void tst_IocSetting::entriesAFamilyLacksQueueNothing()
{
    IocSetting writer;
    // Each setter returns false for an entry the family lacks, and the queue stays empty. The
    // control words keep their defaults: 2 for Acw and 0 for Pd.
    QVERIFY(!writer.setBit(Family::Pd, Bit::LowerJudgment, true));
    QVERIFY(!writer.setBit(Family::Acw, Bit::TwoWire, true));
    QVERIFY(!writer.setValue(Family::Acw, Value::ScaleOffset, 1));
    QVERIFY(!writer.setValue(Family::Ec, Value::StartLevel, 20));
    QVERIFY(!writer.setSenseMode(Family::Dcw, IocSetting::SenseModePeak));
    QVERIFY(!writer.setVoltRange(Family::Acw, IocSetting::VoltRangeHigh));
    QVERIFY(!writer.setPattern(Family::Ir, IocSetting::PatternDouble));
    QVERIFY(!writer.setRouteTerminal(Family::Ec, 1));
    QCOMPARE(writer.queuedFrames(), Frames {});
    QCOMPARE(writer.controlWord(Family::Acw), 2u);
    QCOMPARE(writer.controlWord(Family::Pd), 0u);
}

// A bit or value written twice in a family's table (a copied row left unchanged) would make
// two settings share one bit or register.
void tst_IocSetting::eachEntryHasARegisterOfItsOwn()
{
    const Family families[] = {
        Family::Acw, Family::Dcw, Family::Ir, Family::Ec, Family::EcDc, Family::Pd
    };
    for (Family family : families) {
        QSet<quint32> bits;
        int bitCount = 0;
        // Each index from 0 to EChargeBandWidth is tried on a fresh writer. The XOR of the word
        // with the bit set and then cleared is the mask that bit owns, and equal masks would
        // collapse in the set.
        for (int b = 0; b <= int(Bit::EChargeBandWidth); ++b) {
            IocSetting writer;
            if (!writer.setBit(family, Bit(b), true))
                continue;
            const quint32 on = writer.controlWord(family);
            writer.setBit(family, Bit(b), false);
            ++bitCount;
            bits.insert(on ^ writer.controlWord(family));
        }
        QCOMPARE(bits.size(), bitCount);
        QSet<quint32> registers;
        int valueCount = 0;
        for (int v = 0; v <= int(Value::ScaleOffset); ++v) {
            IocSetting writer;
            if (!writer.setValue(family, Value(v), 1))
                continue;
            ++valueCount;
            // The first word of the first queued frame is the register; a value that queued
            // nothing yields 0 and fails the range check below.
            const quint32 reg = writer.queuedFrames().value(0).value(0);
            // Value registers must lie strictly between the family's control register and 0x70
            // past it.
            QVERIFY(reg > IocSetting::control(family));
            QVERIFY(reg < IocSetting::control(family) + 0x70);
            registers.insert(reg);
        }
        QCOMPARE(registers.size(), valueCount);
    }
}

void tst_IocSetting::shadowsAndNetwork()
{
    IocSetting writer;
    writer.storeCalPoint();
    // Storing a point before any frequency is chosen leaves the shadow at 0. The shadow keeps only
    // the frequency bit 0x10000, never the store request itself.
    QCOMPARE(writer.calCommandWord(), 0u);
    writer.selectCalFrequency(true);
    writer.storeCalPoint();
    QCOMPARE(writer.calCommandWord(), 0x10000u);
    writer.tc1()->setSenseNetwork(LcIoc::NetworkF);
    // network() is static, so its value belongs to the whole program rather than to one writer.
    QCOMPARE(IocSetting::network(), int(LcIoc::NetworkF));
    // Only the first block tells the writer.
    writer.lc()->setSenseNetwork(LcIoc::NetworkB);
    QCOMPARE(IocSetting::network(), int(LcIoc::NetworkF));
    // The block's control word takes the network value as it is.
    QCOMPARE(writer.tc1()->control(), quint32(LcIoc::NetworkF));
}

// Setter frames go out like the boot frames: the board takes their CRC.
void tst_IocSetting::settersReachTheBoard()
{
    {
        IocSetting writer;
        writer.start();
        writer.setValue(Family::Acw, Value::Level, 1.5);
        writer.setRouteTerminal(Family::Ir, 0x500000001ULL);
        writer.transfer();
        // Waits up to 5 s until the queued frames have been sent.
        QVERIFY(writer.waitUntilSent(5000));
        QCOMPARE(writer.stop(), 0);
    }
    const BootLog log = BootLog::read(*m_board);
    QCOMPARE(log.frames.size(), 2);
    QCOMPARE(log.frames.at(0).verdict, QString("ok"));
    // Only the first four words are compared; the fifth is the checksum, which the board's "ok"
    // verdict accepts.
    QCOMPARE(log.frames.at(0).words.mid(0, 4), QVector<quint32>({ 0x80004008, 2, 1500, 750 }));
    QCOMPARE(log.frames.at(1).verdict, QString("ok"));
    // 0x500000001 goes out as 5, then 1, upper half first.
    QCOMPARE(log.frames.at(1).words.mid(0, 4), QVector<quint32>({ 0x80004170, 2, 5, 1 }));
}

QTEST_GUILESS_MAIN(tst_IocSetting)
#include "tst_IocSetting.moc"
