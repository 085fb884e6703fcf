/*
 * Exercises how the step table model reads and writes a program directory's two files,
 * program.data and laststep.data, against bytes authored here with Bytes rather than produced by
 * the model itself. Before each test, init gives the fixture a fresh board root, makes the
 * directory and opens an empty CC program; reopen repeats the open in another mode and then loads.
 * Expected values are traced by hand from the layout: a 61-byte header, 28-byte step records and a
 * 91-byte last-step file, with levels in register units (1.5 A reads as 1500000). Errors the model
 * reports collect in the fixture's list and are checked by count and code.
 */
#include "ProgramStepsFixture.h"
#include "platform/AtomicFile.h"

#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <limits>
#include <vector>

using ioc::ProgramStep;
using Mode = KeywordBridge_CcCrCvCpArb;

namespace {

// Paths are given from the board root; writeFile, readFile and the root's path() place them under
// the fixture's private directory.
const QString dir = QStringLiteral("/etc/instr/programs/cc/Alpha");
const QString programPath = dir + "/program.data";
const QString laststepPath = dir + "/laststep.data";

// A file written field by field in the layout of the program files: big-endian integers and
// IEEE doubles, strings as a byte count and UTF-16 code units.
class Bytes
{
public:
    // The prefix holds the byte count, not the character count: "program" is 7 UTF-16 units, so 14
    // bytes after the 4-byte prefix, 18 in all, which puts the mode at offset 20 once the 2-byte
    // version follows.
    Bytes &text(const QString &s)
    {
        u32(quint32(s.size() * 2));
        for (QChar c : s)
            put<quint16>(c.unicode());
        return *this;
    }
    Bytes &i16(qint16 v) { return put(v); }
    Bytes &i32(qint32 v) { return put(v); }
    Bytes &u32(quint32 v) { return put(v); }
    Bytes &i64(qint64 v) { return put(v); }
    // The double's bit pattern is copied into an integer so that put can swap it to big-endian
    // like any other 8-byte field; memcpy avoids reading the double through an integer pointer.
    Bytes &f64(double v)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return put(bits);
    }
    // One byte, 0 or 1, with no padding; the three protection flags close the header at byte 61.
    Bytes &flag(bool v)
    {
        m_data.append(char(v ? 1 : 0));
        return *this;
    }
    // The program file's header of format 1001.
    Bytes &header(qint16 mode,
        qint32 loop,
        double uvpAction,
        double ocp,
        double opp,
        double uvp,
        bool ocpTrip,
        bool oppTrip,
        bool uvpOn)
    {
        // Bytes: 18 for the tag, 2 version, 2 mode, 4 loop, 32 for the four doubles and 3 flags,
        // 61 in all; the loop count sits at offset 22.
        return text("program")
            .i16(1001)
            .i16(mode)
            .i32(loop)
            .f64(uvpAction)
            .f64(ocp)
            .f64(opp)
            .f64(uvp)
            .flag(ocpTrip)
            .flag(oppTrip)
            .flag(uvpOn);
    }
    // 28 bytes per record: 8 of dwell in microseconds, 4 of operate word, 8 each of level and slew
    // rate, so the slew starts 20 bytes into the record.
    Bytes &step(qint64 us, quint32 operate, double level, double slew)
    {
        return i64(us).u32(operate).f64(level).f64(slew);
    }
    QByteArray data() const { return m_data; }

private:
    // The width follows from T, so the i16/i32/u32/i64 wrappers pin the type and with it the
    // number of bytes written.
    template <typename T> Bytes &put(T v)
    {
        char raw[sizeof(T)];
        qToBigEndian(v, raw);
        m_data.append(raw, sizeof(T));
        return *this;
    }
    QByteArray m_data;
};

// The CC program of two steps that the golden tests read and write.
QByteArray goldenProgram()
{
    // Mode 0 is the value a CC model writes; loop 7, OCP 20, OPP 100, UVP 10, OCP and UVP tripping
    // and the voltage protection on. The first step's 250000 us dwell is what the dwell column
    // shows as 0.25.
    return Bytes()
        .header(0, 7, 1.0, 20.0, 100.0, 10.0, true, false, true)
        .step(250000, 0x10010, 1.5, 0.5)
        .step(1000, 0x20034010, 3.0, 0.25) // load, ramp, trigger out, BUS wait
        .data();
}

// A last-step file; the fields that are ignored on reading hold something else than written.
QByteArray laststepBytes(qint16 mode, qint32 enabled, quint32 operate, double level, double slew)
{
    // The four doubles of 9, the three true flags and the time of -1 sit where saveLaststep writes
    // zeros, so any result that depended on them would differ from what a written file gives.
    return Bytes()
        .text("laststep")
        .i16(1001)
        .i16(mode)
        .i32(enabled)
        .f64(9)
        .f64(9)
        .f64(9)
        .f64(9)
        .flag(true)
        .flag(true)
        .flag(true)
        .i64(-1)
        .u32(operate)
        .f64(level)
        .f64(slew)
        .data();
}

} // namespace

// The program files of one program directory on a private board root, read and written by the
// step table model of the board's model; files are authored here from their layout.
class tst_ProgramStepsModelFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void goldenFileReadsFieldByField();
    void saveWritesTheLayout();
    void sizeFollowsTheStepCount_data();
    void sizeFollowsTheStepCount();
    void loopCountRoundTrips_data();
    void loopCountRoundTrips();
    void operateWordsRoundTripBitForBit();
    void levelsAreRequantisedOnReading();
    void fileOfAnotherModeGivesNoSteps();
    void damagedFiles_data();
    void damagedFiles();
    void oversizedFileStopsAtTheStepLimit();
    void fullPoolLoadsNothing();
    void oldFormatIsClampedToTheRanges();
    void failedWriteKeepsTheOldFile();
    void laststepFile();
    void laststepFileOutsideCc();

private:
    bool writeFile(const QString &path, const QByteArray &data)
    {
        return f.m_root->write(path, data);
    }
    QByteArray readFile(const QString &path) const { return f.m_root->read(path); }
    // Opens an empty program in mode and loads the program file from dir.
    bool reopen(vek::SourceMode mode)
    {
        // load returns false when program.data is absent and true otherwise, even for a file whose
        // contents it refuses, as the tests below show.
        f.open(mode);
        return f.m_model->load(dir);
    }

    // Owns the board root, the model, its program tree and the list of reported errors; init sets
    // it up and cleanup tears it down around every test function.
    ProgramStepsFixture f;
};

void tst_ProgramStepsModelFiles::init()
{
    QVERIFY(f.setUp());
    // save fails on a missing directory, as the end of failedWriteKeepsTheOldFile shows, so the
    // directory must exist first.
    QVERIFY(QDir().mkpath(f.m_root->path(dir)));
    f.open(Mode::CC);
}

void tst_ProgramStepsModelFiles::cleanup()
{
    // Tests that make renames fail install a hook; clearing it here keeps a failing test from
    // leaving it in place for the next.
    platform::AtomicFile::setRenameFunction({});
    f.tearDown();
}

void tst_ProgramStepsModelFiles::goldenFileReadsFieldByField()
{
    QVERIFY(writeFile(programPath, goldenProgram()));
    QSignalSpy loop(f.m_model.get(), &ProgramStepsModel::loopCountChanged);
    QSignalSpy reset(f.m_model.get(), &QAbstractItemModel::modelReset);
    // One load emits one model reset and one loop-count change, however many steps it reads.
    QVERIFY(f.m_model->load(dir));
    QCOMPARE(f.m_errors.size(), 0);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(loop.count(), 1);

    QCOMPARE(f.m_model->rowCount(), 2);
    QCOMPARE(f.m_model->loop(), 7u);
    QCOMPARE(f.m_model->realLevel(ProgramStepsModel::OcpLevel), 20.0);
    QCOMPARE(f.m_model->realLevel(ProgramStepsModel::OppLevel), 100.0);
    QCOMPARE(f.m_model->realLevel(ProgramStepsModel::UvpLevel), 10.0);
    // The CV-option level follows the UVP level.
    QCOMPARE(f.m_model->realLevel(ProgramStepsModel::CvLevel), 10.0);
    QVERIFY(f.m_model->trip(ProgramStepsModel::OcpLevel));
    QVERIFY(!f.m_model->trip(ProgramStepsModel::OppLevel));
    QVERIFY(f.m_model->trip(ProgramStepsModel::UvpLevel));
    // The last header flag drives the voltage protection state, apart from the UVP trip flag
    // before it.
    QVERIFY(f.m_model->voltageProtectionState());

    const ProgramStep *first = f.step(0);
    QCOMPARE(first->time(), quint64(250000));
    QCOMPARE(first->operate(), 0x10010u);
    // 1.5 A becomes 1500000 units and a slew of 0.5 becomes 500000.
    QCOMPARE(first->dc(), 1500000u);
    QCOMPARE(first->slewRate(), 500000u);
    const ProgramStep *second = f.step(1);
    QCOMPARE(second->time(), quint64(1000));
    QCOMPARE(second->operate(), 0x20034010u);
    QCOMPARE(second->dc(), 3000000u);
    QCOMPARE(second->slewRate(), 250000u);
    // Ramps are computed again: 1.5 A up to 3 A over 1000 us.
    QCOMPARE(second->rampStart(), 1500000u);
    // (3000000 - 1500000) / 1000 us = 1500 units per microsecond; the start is the first step's
    // level.
    QCOMPARE(second->rampIncrement(), 1500u);
    // Row 0 is current after loading.
    QCOMPARE(f.m_model->stepValue(ProgramStepsModel::DwellColumn), 0.25);
}

void tst_ProgramStepsModelFiles::saveWritesTheLayout()
{
    // Two steps at 1.5 A and 3 A; each step setter below acts on the row chosen by setRow.
    QVERIFY(f.addSteps(2, { 1.5, 3.0 }));
    f.m_model->setLoop(7);
    f.m_model->setRealLevel(ProgramStepsModel::OcpLevel, 20.0);
    f.m_model->setRealLevel(ProgramStepsModel::OppLevel, 100.0);
    f.m_model->setRealLevel(ProgramStepsModel::UvpLevel, 10.0);
    f.m_model->setTrip(ProgramStepsModel::OcpLevel, true);
    f.m_model->setTrip(ProgramStepsModel::UvpLevel, true);
    f.m_model->setVoltageProtectionState(true);
    f.m_model->setRow(0);
    f.m_model->setStepValue(ProgramStepsModel::DwellColumn, 0.25);
    f.m_model->setStepValue(ProgramStepsModel::SlewRateColumn, 0.5);
    f.m_model->setRow(1);
    // 0.25 s is stored as 250000 us and 0.001 s as 1000 us, the dwells of the golden file.
    f.m_model->setStepValue(ProgramStepsModel::DwellColumn, 0.001);
    f.m_model->setStepValue(ProgramStepsModel::SlewRateColumn, 0.25);
    f.m_model->setTriggerBit(ProgramStep::GenerateTriggerOut, true);
    f.m_model->setTriggerBit(ProgramStep::WaitBus, true);
    // Row 0 keeps the operate word a new step gets, which must equal the golden file's first word;
    // row 1's bits and ramp must give its second.
    f.m_model->setRamp(true);

    QVERIFY(f.m_model->save(dir));
    // Byte equality with the authored file ties the writer to the same layout the reader accepts.
    QCOMPARE(readFile(programPath), goldenProgram());

    f.m_model->setLaststepState(true);
    f.m_model->setLaststepOutput(true);
    f.m_model->setLaststepLevel(2.5);
    f.m_model->setLaststepSlewrate(0.125);
    QVERIFY(f.m_model->saveLaststep(dir));
    // Mode 0, enabled 1, zeros in every field the last-step file does not use, then operate
    // 0x10000, the word laststepFile reads back as output on, then level 2.5 and slew 0.125; i32
    // writes the same four bytes u32 would.
    const QByteArray laststep = Bytes()
                                    .text("laststep")
                                    .i16(1001)
                                    .i16(0)
                                    .i32(1)
                                    .f64(0)
                                    .f64(0)
                                    .f64(0)
                                    .f64(0)
                                    .flag(false)
                                    .flag(false)
                                    .flag(false)
                                    .i64(0)
                                    .i32(0x10000)
                                    .f64(2.5)
                                    .f64(0.125)
                                    .data();
    // 20 for the tag, 8 for version, mode and enabled word, 32 for four doubles, 3 flags, then a
    // 28-byte step record: 91.
    QCOMPARE(laststep.size(), 91);
    QCOMPARE(readFile(laststepPath), laststep);
    QCOMPARE(f.m_errors.size(), 0);
}

void tst_ProgramStepsModelFiles::sizeFollowsTheStepCount_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("steps");

    QTest::newRow("CC, one step") << int(Mode::CC) << 1;
    QTest::newRow("CC, 40 steps") << int(Mode::CC) << 40;
    QTest::newRow("CR, 3 steps") << int(Mode::CR) << 3;
    QTest::newRow("CP, 2 steps") << int(Mode::CP) << 2;
}

void tst_ProgramStepsModelFiles::sizeFollowsTheStepCount()
{
    QFETCH(int, mode);
    QFETCH(int, steps);

    // The program file grows by one record per step: for 40 steps it is 61 + 28 * 40 = 1181 bytes,
    // while the last-step file is always 91.
    f.open(vek::SourceMode(mode));
    QVERIFY(f.addSteps(steps, { 1.0 }));
    f.m_model->setRow(0);
    f.m_model->setStepValue(ProgramStepsModel::SlewRateColumn, 0.5);
    QVERIFY(f.m_model->save(dir));
    QVERIFY(f.m_model->saveLaststep(dir));
    const QByteArray program = readFile(programPath);
    QCOMPARE(program.size(), 61 + 28 * steps);
    QCOMPARE(readFile(laststepPath).size(), 91);
    // The mode field follows the 18-byte tag and the 2-byte version.
    QCOMPARE(qFromBigEndian<qint16>(program.constData() + 20), qint16(mode));

    // The slew rate of a step (bytes 20 .. 27 of its record) is 0.0 in every mode but CC.
    double slew = 0.0;
    const quint64 bits = qFromBigEndian<quint64>(program.constData() + 61 + 20);
    std::memcpy(&slew, &bits, sizeof slew);
    QCOMPARE(slew, mode == Mode::CC ? 0.5 : 0.0);
}

void tst_ProgramStepsModelFiles::loopCountRoundTrips_data()
{
    QTest::addColumn<unsigned>("loop");
    QTest::addColumn<qint32>("stored");

    // 0 is an endless program: the file and the model keep 0, while the tree's head holds
    // EndlessLoop instead.
    QTest::newRow("endless") << 0u << 0;
    QTest::newRow("once") << 1u << 1;
    QTest::newRow("five") << 5u << 5;
    // 100000 is the largest count a file may hold; damagedFiles refuses 100001.
    QTest::newRow("most") << 100000u << 100000;
}

void tst_ProgramStepsModelFiles::loopCountRoundTrips()
{
    QFETCH(unsigned, loop);
    QFETCH(qint32, stored);

    QVERIFY(f.addSteps(1));
    f.m_model->setLoop(loop);
    QVERIFY(f.m_model->save(dir));
    // The loop count is the 4-byte field at offset 22, after tag, version and mode.
    QCOMPARE(qFromBigEndian<qint32>(readFile(programPath).constData() + 22), stored);
    QVERIFY(reopen(Mode::CC));
    QCOMPARE(f.m_model->loop(), loop);
    // Every count other than 0 reaches the tree's head unchanged.
    QCOMPARE(f.m_tree->head()->loop(), loop == 0 ? ProgramStepsModel::EndlessLoop : loop);
}

void tst_ProgramStepsModelFiles::operateWordsRoundTripBitForBit()
{
    // Zero, all-ones, top-bit and mixed patterns; none may be masked or re-encoded between save
    // and load.
    const QVector<quint32> words {
        0x10, 0x0, 0xFFFFFFFF, 0x80000000, 0x5A5AA5A5, 0x1F004000, 0xE0008800, 0x00F3FFFF
    };
    QVERIFY(f.addSteps(words.size()));
    for (int i = 0; i < words.size(); ++i)
        f.step(unsigned(i))->setOperate(words[i]);
    QVERIFY(f.m_model->save(dir));
    QVERIFY(reopen(Mode::CC));
    QCOMPARE(f.m_model->rowCount(), words.size());
    for (int i = 0; i < words.size(); ++i)
        QCOMPARE(f.step(unsigned(i))->operate(), words[i]);
}

void tst_ProgramStepsModelFiles::levelsAreRequantisedOnReading()
{
    // Above the high range (30 A, 1 A/us), below 0, and between two counts.
    QVERIFY(writeFile(programPath,
        Bytes()
            .header(0, 1, 0.0, 99.0, 1000.0, 500.0, false, false, false)
            .step(50, 0x10010, 99.0, 7.0)
            .step(50, 0x10010, -3.0, 0.0)
            .step(50, 0x10010, 1.23456789, 0.123456789)
            .data()));
    QVERIFY(f.m_model->load(dir));
    QCOMPARE(f.m_model->rowCount(), 3);
    // 99 A clamps to the 30 A top, 30000000 units, and the 7 A/us slew to 1 A/us, 1000000.
    QCOMPARE(f.step(0)->dc(), 30000000u);
    QCOMPARE(f.step(0)->slewRate(), 1000000u);
    // -3 A clamps to 0.
    QCOMPARE(f.step(1)->dc(), 0u);
    QCOMPARE(f.step(1)->slewRate(), 10000u); // the slowest slew rate of the range
    // 1.23456789 A rounds to the nearest count, 1234568; the slew 0.123456789 rounds to 123457.
    QCOMPARE(f.step(2)->dc(), 1234568u);
    QCOMPARE(f.step(2)->slewRate(), 123457u);
    // Protection levels clamp to their widest CC limits: OCP 99 to 33, OPP 1000 to 165 and UVP 500
    // to 150.
    QCOMPARE(f.m_model->realLevel(ProgramStepsModel::OcpLevel), 33.0);
    QCOMPARE(f.m_model->realLevel(ProgramStepsModel::OppLevel), 165.0);
    QCOMPARE(f.m_model->realLevel(ProgramStepsModel::UvpLevel), 150.0);
    QCOMPARE(f.m_errors.size(), 0);

    // In the low current range the same file reads against 0.3 A.
    {
        // The range is changed with the engine mutex held; reopen then reads the same file against
        // the low range's limit.
        const vek::EngineLocker engine(&vek::engineMutex());
        f.m_state.setSelectedCurrentRange(KeywordBridge_LowMedHigh::LOW);
    }
    QVERIFY(reopen(Mode::CC));
    // Both 99 A and 1.23 A are above 0.3 A, so both clamp to 300000.
    QCOMPARE(f.step(0)->dc(), 300000u);
    QCOMPARE(f.step(2)->dc(), 300000u);
}

void tst_ProgramStepsModelFiles::fileOfAnotherModeGivesNoSteps()
{
    QVERIFY(writeFile(programPath, goldenProgram()));
    // The golden file holds mode 0, so a CR model refuses all of it: no rows, an empty tree, loop
    // left at its default of 1 and one -230 error.
    QVERIFY(reopen(Mode::CR));
    QCOMPARE(f.m_model->rowCount(), 0);
    QCOMPARE(f.m_tree->count(), 0);
    QCOMPARE(f.m_model->loop(), 1u);
    QCOMPARE(f.m_errors.size(), 1);
    QCOMPARE(f.m_errors[0].first, -230);
    QVERIFY(f.m_errors[0].second.contains("another function mode"));

    // A missing file is no error of the file: false, and nothing is reported.
    f.m_errors.clear();
    QVERIFY(QFile::remove(f.m_root->path(programPath)));
    // Only the absent file makes load return false.
    QVERIFY(!reopen(Mode::CC));
    QCOMPARE(f.m_model->rowCount(), 0);
    QCOMPARE(f.m_errors.size(), 0);
}

void tst_ProgramStepsModelFiles::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("steps");
    QTest::addColumn<unsigned>("loop");

    const QByteArray golden = goldenProgram();
    // Cut 10 bytes into the second record: the first 28-byte step and the header's loop of 7
    // survive.
    QTest::newRow("cut inside the second step") << golden.left(61 + 28 + 10) << 1 << 7u;
    // Header complete but only 8 bytes of the first record: no step, yet loop 7 is kept.
    QTest::newRow("cut after the first step's time") << golden.left(61 + 8) << 0 << 7u;
    // 40 bytes ends inside the four doubles, so the header is dropped and loop stays 1.
    QTest::newRow("cut inside the header") << golden.left(40) << 0 << 1u;
    QTest::newRow("empty") << QByteArray() << 0 << 1u;
    // A loop count of 100001 or -1 refuses the whole header, and the step after it with it.
    QTest::newRow("loop count above 100000")
        << Bytes().header(0, 100001, 0, 1, 1, 1, 0, 0, 0).step(50, 0x10, 1, 1).data() << 0 << 1u;
    QTest::newRow("negative loop count")
        << Bytes().header(0, -1, 0, 1, 1, 1, 0, 0, 0).step(50, 0x10, 1, 1).data() << 0 << 1u;
    // A NaN protection level refuses the header as a whole.
    QTest::newRow("protection level not a number")
        << Bytes().header(0, 3, 0, std::numeric_limits<double>::quiet_NaN(), 1, 1, 0, 0, 0).data()
        << 0 << 1u;
    // The infinite level stops reading at the second step: the first is kept with loop 3, and the
    // valid third step after it is not read.
    QTest::newRow("second step level not a number")
        << Bytes()
               .header(0, 3, 0, 1, 1, 1, 0, 0, 0)
               .step(50, 0x10, 1, 1)
               .step(50, 0x10, std::numeric_limits<double>::infinity(), 1)
               .step(50, 0x10, 1, 1)
               .data()
        << 1 << 3u;
    // A negative dwell drops the step, while the header with loop 3 is kept.
    QTest::newRow("negative dwell time")
        << Bytes().header(0, 3, 0, 1, 1, 1, 0, 0, 0).step(-5, 0x10, 1, 1).data() << 0 << 3u;
    // Version 1002 is neither 1001 nor the 1000 that oldFormatIsClampedToTheRanges reads.
    QTest::newRow("unknown version")
        << Bytes().text("program").i16(1002).i16(0).i32(3).data() << 0 << 1u;
    // A last-step tag at the head of program.data is refused.
    QTest::newRow("another tag") << Bytes().text("laststep").i16(1001).i16(0).i32(3).data() << 0
                                 << 1u;
    // The length prefix is 13, an odd byte count that cannot hold whole UTF-16 units.
    QTest::newRow("odd header length") << QByteArray("\0\0\0\x0Dprogram", 11) << 0 << 1u;
}

void tst_ProgramStepsModelFiles::damagedFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(int, steps);
    QFETCH(unsigned, loop);

    QVERIFY(writeFile(programPath, file));
    // Taken before loading so that, where loop is still 1, the OCP level shows no header field was
    // applied.
    const double ocp = f.m_model->realLevel(ProgramStepsModel::OcpLevel);
    QVERIFY(f.m_model->load(dir));
    QCOMPARE(f.m_model->rowCount(), steps);
    QCOMPARE(f.m_tree->count(), steps);
    QCOMPARE(f.m_model->loop(), loop);
    // The header was not taken.
    if (loop == 1u)
        QCOMPARE(f.m_model->realLevel(ProgramStepsModel::OcpLevel), ocp);
    // The steps that were taken are whole: never a step of zeros from a cut record.
    for (unsigned n = 0; n < unsigned(steps); ++n)
        QVERIFY(f.step(n)->time() >= 50);
    // Exactly one error per damaged file, its text starting with the file's path.
    QCOMPARE(f.m_errors.size(), 1);
    QCOMPARE(f.m_errors[0].first, -230);
    QVERIFY2(f.m_errors[0].second.startsWith(programPath), qPrintable(f.m_errors[0].second));
}

void tst_ProgramStepsModelFiles::oversizedFileStopsAtTheStepLimit()
{
    Bytes file;
    file.header(0, 1, 0, 1, 1, 1, false, false, false);
    // 50000 records, five times the 10000-step limit; dwell times of 50 + i identify which record
    // became the last step kept.
    for (int i = 0; i < 50000; ++i)
        file.step(50 + i, 0x10010, 1.0, 0.5);
    QVERIFY(writeFile(programPath, file.data()));
    const int freeSlots = ProgramStep::freeSlots();
    QVERIFY(f.m_model->load(dir));
    QCOMPARE(f.m_model->rowCount(), 10000);
    // Steps come from a shared pool, which must lose exactly the 10000 taken.
    QCOMPARE(ProgramStep::freeSlots(), freeSlots - 10000);
    QCOMPARE(f.step(9999)->time(), quint64(50 + 9999));
    QCOMPARE(f.m_errors.size(), 1);
    QCOMPARE(f.m_errors[0].first, -230);
    QVERIFY(f.m_errors[0].second.contains("more than 10000 steps"));
    // A full program takes no further step.
    QCOMPARE(f.m_model->insertSteps(0, 1), -222);
}

void tst_ProgramStepsModelFiles::fullPoolLoadsNothing()
{
    QVERIFY(writeFile(programPath, goldenProgram()));
    // Fillers are deleted when the vector goes out of scope at the test's end, returning their
    // slots to the pool.
    struct StepDeleter
    {
        void operator()(ProgramStep *step) const { delete step; }
    };
    std::vector<std::unique_ptr<ProgramStep, StepDeleter>> fillers;
    // Leaves one free slot, fewer than the golden file's two steps.
    while (ProgramStep::freeSlots() > 1)
        fillers.emplace_back(new ProgramStep(0));

    // load still returns true; the file is refused as a whole, with -311 rather than the -230 of a
    // damaged file.
    QVERIFY(f.m_model->load(dir));
    QCOMPARE(f.m_model->rowCount(), 0);
    QCOMPARE(f.m_tree->count(), 0);
    QCOMPARE(f.m_model->loop(), 1u); // the header was not taken either
    QCOMPARE(ProgramStep::freeSlots(), 1);
    QCOMPARE(f.m_errors.size(), 1);
    QCOMPARE(f.m_errors[0].first, -311);
}

void tst_ProgramStepsModelFiles::oldFormatIsClampedToTheRanges()
{
    // Format 1000: the head's loop word as stored (endless), then 76-byte records of raw words.
    Bytes file;
    // The loop word 0x80000000 reads back as loop 0, as checked after loading.
    file.text("program").i16(1000).i16(0).u32(0x80000000);
    // Each record is 76 bytes: 8 of time, five 4-byte words, eleven 4-byte filler words and a
    // 4-byte loop.
    const auto record = [&file](qint64 us,
                            quint32 operate,
                            quint32 dc,
                            quint32 slew,
                            quint32 cvLimit,
                            quint32 cp,
                            qint32 loop) {
        file.i64(us).u32(operate).u32(dc).u32(slew).u32(cvLimit).u32(cp);
        // Filler words the reader skips; none of their values appears in the steps.
        for (int i = 0; i < 11; ++i)
            file.u32(0xDEADBEEF);
        file.i32(loop);
    };
    // All-ones words clamp to each range's top: 30000000, cvLimit 150000000 and cp 165000000; slew
    // 0 rises to the slowest, 10000.
    record(2000, 0x10010, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF, 3);
    // A per-step loop of 0 reads back as 1.
    record(1000, 0x30010, 1000000, 500000, 5000000, 7000000, 0); // a ramp from 30 A to 1 A
    // A negative time makes the third record invalid; the two before it are kept and one error
    // names step 3.
    record(-1, 0x10010, 1, 1, 1, 1, 1); // damaged: dropped
    QVERIFY(writeFile(programPath, file.data()));

    QVERIFY(f.m_model->load(dir));
    QCOMPARE(f.m_model->rowCount(), 2);
    QCOMPARE(f.m_model->loop(), 0u);
    const ProgramStep *first = f.step(0);
    QCOMPARE(first->time(), quint64(2000));
    QCOMPARE(first->dc(), 30000000u);
    QCOMPARE(first->slewRate(), 10000u);
    QCOMPARE(first->cvLimit(), 150000000u);
    QCOMPARE(first->cp(), 165000000u); // OPP's widest limit in CC
    QCOMPARE(first->loop(), 3u);
    const ProgramStep *second = f.step(1);
    QCOMPARE(second->dc(), 1000000u);
    QCOMPARE(second->slewRate(), 500000u);
    QCOMPARE(second->loop(), 1u);
    QCOMPARE(second->rampStart(), 30000000u);
    // 30000000 down to 1000000 over 1000 us is 29000 per microsecond; here the level falls and the
    // top bit is set, while the rising ramp in goldenFileReadsFieldByField has it clear.
    QCOMPARE(second->rampIncrement(), 0x80000000u | 29000u);
    QCOMPARE(f.m_errors.size(), 1);
    QVERIFY(f.m_errors[0].second.contains("step 3 is damaged"));
}

void tst_ProgramStepsModelFiles::failedWriteKeepsTheOldFile()
{
    QVERIFY(writeFile(programPath, goldenProgram()));
    QVERIFY(f.addSteps(3));
    // Every rename of a finished temporary file fails, so neither save can replace its target.
    platform::AtomicFile::setRenameFunction([](const QString &, const QString &) {
        return false;
    });
    QVERIFY(!f.m_model->save(dir));
    QVERIFY(!f.m_model->saveLaststep(dir));
    // program.data keeps its golden bytes; laststep.data never existed, and readFile gives
    // "<missing>" for an absent file.
    QCOMPARE(readFile(programPath), goldenProgram());
    QCOMPARE(readFile(laststepPath), QByteArray("<missing>"));
    // One error per failed save; the first is -310 and names the program file.
    QCOMPARE(f.m_errors.size(), 2);
    QCOMPARE(f.m_errors[0].first, -310);
    QVERIFY(f.m_errors[0].second.startsWith("Cannot write " + programPath));
    // No temporary file is left behind.
    QCOMPARE(QDir(f.m_root->path(dir)).entryList(QDir::Files), QStringList { "program.data" });

    // A directory that does not exist.
    platform::AtomicFile::setRenameFunction({});
    // With the rename hook cleared, this failure comes from the missing directory alone and adds a
    // third error.
    QVERIFY(!f.m_model->save("/etc/instr/programs/cc/Missing"));
    QCOMPARE(f.m_errors.size(), 3);
}

void tst_ProgramStepsModelFiles::laststepFile()
{
    QSignalSpy output(f.m_model.get(), &ProgramStepsModel::laststepOutputChanged);
    QSignalSpy level(f.m_model.get(), &ProgramStepsModel::laststepLevelChanged);
    const auto file = laststepBytes;
    // Enabled word 7 counts as on, operate 0x10000 turns the output on, and 45 A is above the 30 A
    // range.
    QVERIFY(writeFile(laststepPath, file(0, 7, 0x10000, 45.0, 0.3)));
    QVERIFY(f.m_model->loadLaststep(dir));
    QVERIFY(f.m_model->laststepState());
    QVERIFY(f.m_model->laststepOutput());
    // One load changes output and level once each.
    QCOMPARE(output.count(), 1);
    QCOMPARE(level.count(), 1);
    QCOMPARE(f.m_model->laststepLevel(), 30.0); // re-quantised to the 30 A range
    QCOMPARE(f.m_tree->lastStep()->dc(), 30000000u);
    // 0.3 is inside the range, so it is kept and stored as 300000.
    QCOMPARE(f.m_model->laststepSlewrate(), 0.3);
    QCOMPARE(f.m_tree->lastStep()->slewRate(), 300000u);

    // Damaged, of another mode or missing: the reset values stand.
    const QVector<QByteArray> bad { file(0, 1, 0x10000, 1.0, 0.5).left(90),
        file(1, 1, 0x10000, 1.0, 0.5),
        file(0, 1, 0x10000, std::numeric_limits<double>::quiet_NaN(), 0.5) };
    // The three files are 90 of the 91 bytes, mode 1 in a CC program, and a NaN level; each gives
    // one error.
    for (const QByteArray &content : bad) {
        QVERIFY(writeFile(laststepPath, content));
        // loadLaststep returns true for a refused file and puts back the reset values: off, level
        // 0, slew 0.02.
        QVERIFY(f.m_model->loadLaststep(dir));
        QVERIFY(!f.m_model->laststepState());
        QVERIFY(!f.m_model->laststepOutput());
        QCOMPARE(f.m_model->laststepLevel(), 0.0);
        QCOMPARE(f.m_model->laststepSlewrate(), 0.02);
    }
    QCOMPARE(f.m_errors.size(), bad.size());
    QVERIFY(QFile::remove(f.m_root->path(laststepPath)));
    // A missing last-step file returns false and reports nothing.
    QVERIFY(!f.m_model->loadLaststep(dir));
    QCOMPARE(f.m_errors.size(), bad.size());
}

void tst_ProgramStepsModelFiles::laststepFileOutsideCc()
{
    // In CR the slew rate stays as read, in ARB the level too; only CR's level is re-quantised.
    f.open(Mode::CR);
    // Mode 1 is what CR writes; the level 25 is above CR's limit and becomes 20.
    QVERIFY(writeFile(laststepPath, laststepBytes(1, 1, 0, 25.0, 0.7)));
    QVERIFY(f.m_model->loadLaststep(dir));
    QVERIFY(f.m_model->laststepState());
    QCOMPARE(f.m_model->laststepLevel(), 20.0);
    QCOMPARE(f.m_tree->lastStep()->dc(), 20000000u);
    QCOMPARE(f.m_model->laststepSlewrate(), 0.7);
    // The register slew is all-ones in CR, while the slew value keeps 0.7 as read.
    QCOMPARE(f.m_tree->lastStep()->slewRate(), 0xFFFFFFFFu);

    f.open(Mode::ARB);
    // Mode 4 is ARB's; the level 25 is kept as read, no register level is set, and operate 0x10000
    // still turns the output on.
    QVERIFY(writeFile(laststepPath, laststepBytes(4, 0, 0x10000, 25.0, 0.7)));
    QVERIFY(f.m_model->loadLaststep(dir));
    QCOMPARE(f.m_model->laststepLevel(), 25.0);
    QCOMPARE(f.m_tree->lastStep()->dc(), 0u);
    QVERIFY(f.m_model->laststepOutput());
}

QTEST_MAIN(tst_ProgramStepsModelFiles)
#include "tst_ProgramStepsModelFiles.moc"
