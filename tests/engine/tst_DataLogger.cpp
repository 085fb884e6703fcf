/*
 * Tests DataLogger, a table model over a bounded record buffer, fed with records from record(k) so
 * that every field follows from k. appendBatch feeds it as the acquisition does: the first record
 * of each batch carries the count of earlier rows not yet announced, so views learn of new rows
 * once per batch and appendRow announces the rest at the end. Records leave through dequeues that
 * also set or clear the data-available bit of zo4882::s_statOper, which init powers on before each
 * test. Calls from other threads are served in the logger's own thread until closeCalls, and the
 * rows of drained records leave the model only when that thread runs its events.
 */
#include "engine/DataLogger.h"
#include "remote/StatusRegisters.h"
#include "tests/support/ThreadProbe.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemModelTester>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/resource.h>

using ioc::TRACE_DATA;

namespace {

// The bit of the operation status condition that dataAvailable tests.
constexpr short OperDataAvailable = 2048;

// Record number k: every field derived from k, so that a torn or mixed-up copy shows.
TRACE_DATA record(int k)
{
    TRACE_DATA r;
    // Each field is a different function of k, so a field copied from another record breaks the
    // relation: voltage must be 2k and energy k/16 for elapsedTime k.
    r.elapsedTime = k;
    r.current = k + 0.25;
    r.voltage = 2.0 * k;
    r.power = 3.0 * k;
    r.capacity = k / 8.0;
    r.energy = k / 16.0;
    return r;
}

bool dataAvailable()
{
    return zo4882::s_statOper.condition() & OperDataAvailable;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unreadable file gives text no expected content matches, so the comparison fails visibly.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Lowers the file-size limit of this process, so that writes beyond it fail as on a full
// medium (SIGXFSZ ignored: the write returns an error instead).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default a write past the file-size limit raises SIGXFSZ, which ends the process;
        // ignored, the write fails with an error instead. The old handler is kept for the
        // destructor.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Only the soft limit is lowered, with the hard limit left as it was; m_ok is false when
        // setrlimit refuses, and the test checks ok() before relying on it.
        limit.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        // Runs when the scope ends, also when a failed QVERIFY returns early, so later tests write
        // with the old limit and handler.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old {};
    void (*m_handler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

// The record logger: its bounded buffer, its read-outs, its table model and its CSV file, and
// changes asked for from another thread while views are attached.
class tst_DataLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void bufferSize_data();
    void bufferSize();
    void fullBufferDropsTheOldest();
    void smallerBufferShrinksOneRecordPerAppend();
    void dequeueUpdatesDataAvailable_data();
    void dequeueUpdatesDataAvailable();
    void formatChoosesTheColumns_data();
    void formatChoosesTheColumns();
    void tableModel();
    void rowsAnnouncedOncePerBatch();
    void csvFile_data();
    void csvFile();
    void overRangeValueWrittenInFull();
    void saveToAFullMediumLeavesNothing();
    void saveToAMissingFolderFails();
    void callsFromAnotherThreadRunInTheLoggersThread();
    void closedCallsReturnWithoutEffect();
    void drainFromAnotherThreadWaitsForNothing();
    void drainInAnEventLoopLeavesTheRowsOnceTheLoopIsIdle();
    void drainWhileARemovalIsDueLeavesTheRowsWithIt();
    void readersAndDequeuesWhileAppending();

private:
    // Appends the records from..to-1 as the acquisition does with one batch.
    void appendBatch(DataLogger &logger, int from, int to, int *pending);
};

void tst_DataLogger::init()
{
    zo4882::s_statOper.powerOn();
}

void tst_DataLogger::appendBatch(DataLogger &logger, int from, int to, int *pending)
{
    // Example: the batch 0..62 with pending 0 announces record 0 at once and leaves 61 pending;
    // the next batch hands those 61 to appendWithRow together with record 62. An empty batch
    // appends nothing and leaves *pending unchanged.
    for (int k = from; k < to; ++k) {
        if (k == from) {
            logger.appendWithRow(record(k), *pending);
            *pending = 0;
        } else {
            logger.append(record(k));
        }
    }
    *pending += qMax(0, to - from - 1);
}

void tst_DataLogger::bufferSize_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("kept");

    // Every answer other than 0 leaves the size at 4096: out-of-range sizes get -222, while 3000
    // lies within 1024..65536 but, not being a power of two, gets 201.
    QTest::newRow("below the minimum") << 1000 << -222 << 4096;
    QTest::newRow("zero") << 0 << -222 << 4096;
    QTest::newRow("negative") << -1024 << -222 << 4096;
    QTest::newRow("not a power of two") << 3000 << 201 << 4096;
    QTest::newRow("above the maximum") << 131072 << -222 << 4096;
    QTest::newRow("minimum") << 1024 << 0 << 1024;
    QTest::newRow("power of two") << 2048 << 0 << 2048;
    QTest::newRow("maximum") << 65536 << 0 << 65536;
}

void tst_DataLogger::bufferSize()
{
    QFETCH(int, size);
    QFETCH(int, error);
    QFETCH(int, kept);
    DataLogger logger;
    QCOMPARE(logger.setBufSize(4096), 0);
    for (int k = 0; k < 3000; ++k)
        logger.append(record(k));
    // The new size applies to a buffer already holding 3000 records; even the 1024 row keeps all
    // 3000, since shrinking drops nothing at once.
    QCOMPARE(int(logger.setBufSize(size)), error);
    QCOMPARE(logger.getBufSize(), kept);
    // Whatever the answer, the records stay as they were.
    QCOMPARE(logger.getNumOfData(), 3000);
    QCOMPARE(logger.last()->elapsedTime, 2999.0);
}

void tst_DataLogger::fullBufferDropsTheOldest()
{
    DataLogger logger;
    QCOMPARE(logger.setBufSize(1024), 0);
    int pending = 0;
    // Only the batch's first record is announced (one row); appendRow then announces the other
    // 1023.
    appendBatch(logger, 0, 1024, &pending);
    QCOMPARE(logger.rowCount(), 1);
    logger.appendRow(pending);
    QCOMPARE(logger.rowCount(), 1024);

    QSignalSpy removed(&logger, &QAbstractItemModel::rowsAboutToBeRemoved);
    pending = 0;
    // One more record in the full 1024-record buffer removes row 0 alone (first and last 0), keeps
    // 1024 rows, and leaves record 1 first.
    appendBatch(logger, 1024, 1025, &pending);
    QCOMPARE(logger.getNumOfData(), 1024);
    QCOMPARE(logger.rowCount(), 1024);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed[0].value(1).toInt(), 0);
    QCOMPARE(removed[0].value(2).toInt(), 0);
    QCOMPARE(logger.data(logger.index(0, DataLogger::ETime)).toDouble(), 1.0);
    QCOMPARE(logger.last()->elapsedTime, 1024.0);
}

void tst_DataLogger::smallerBufferShrinksOneRecordPerAppend()
{
    DataLogger logger;
    QCOMPARE(logger.setBufSize(2048), 0);
    for (int k = 0; k < 2000; ++k)
        logger.append(record(k));
    QCOMPARE(logger.setBufSize(1024), 0);
    // 2000 records held, size now 1024: the append adds one record and drops the oldest, so 2000
    // remain and record 1 is first, as the default format's current column shows.
    logger.append(record(2000));
    QCOMPARE(logger.getNumOfData(), 2000);
    QCOMPARE(logger.dequeFirstWithFormat(1).value(0).value(0), record(1).current);
}

void tst_DataLogger::dequeueUpdatesDataAvailable_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("got");
    QTest::addColumn<bool>("available");

    QTest::newRow("more asked than held") << 3 << 5 << 3 << false;
    QTest::newRow("fewer asked than held") << 10 << 5 << 5 << true;
    QTest::newRow("all of them") << 4 << 4 << 4 << false;
    QTest::newRow("none asked, some held") << 2 << 0 << 0 << true;
    QTest::newRow("none asked, none held") << 0 << 0 << 0 << false;
}

void tst_DataLogger::dequeueUpdatesDataAvailable()
{
    QFETCH(int, held);
    QFETCH(int, asked);
    QFETCH(int, got);
    QFETCH(bool, available);
    DataLogger logger;
    for (int k = 0; k < held; ++k)
        logger.append(record(k));
    // The bit is set to the opposite of what the dequeue must leave, so the test sees the dequeue
    // set or clear it.
    zo4882::s_statOper.setCondition(OperDataAvailable, available ? 0 : 1);

    const QVector<QVector<double>> values = logger.dequeFirstWithFormat(unsigned(asked));
    QCOMPARE(values.size(), got);
    for (int k = 0; k < got; ++k) {
        const TRACE_DATA r = record(k);
        // With no format set, each dequeued record gives current, voltage and power.
        QCOMPARE(values[k], (QVector<double> { r.current, r.voltage, r.power }));
    }
    QCOMPARE(logger.getNumOfData(), held - got);
    QCOMPARE(dataAvailable(), available);
}

void tst_DataLogger::formatChoosesTheColumns_data()
{
    QTest::addColumn<DlFormatItems>("format");
    QTest::addColumn<int>("error");
    QTest::addColumn<QVector<double>>("values");

    const TRACE_DATA r = record(7);
    // An empty format is refused with -224 and the default columns stay; the rows below show codes
    // 0 to 5 as current, voltage, power, time, capacity and energy.
    QTest::newRow("default") << DlFormatItems {} << -224
                             << QVector<double> { r.current, r.voltage, r.power };
    QTest::newRow("time then current")
        << DlFormatItems { 3, 0 } << 0 << QVector<double> { r.elapsedTime, r.current };
    QTest::newRow("all six")
        << DlFormatItems { 0, 1, 2, 3, 4, 5 } << 0
        << QVector<double> { r.current, r.voltage, r.power, r.elapsedTime, r.capacity, r.energy };
    QTest::newRow("repeated") << DlFormatItems { 5, 5 } << 0
                              << QVector<double> { r.energy, r.energy };
    // Codes 9 and -1 match no column and are skipped, leaving only voltage.
    QTest::newRow("unknown codes give nothing")
        << DlFormatItems { 9, 1, -1 } << 0 << QVector<double> { r.voltage };
}

void tst_DataLogger::formatChoosesTheColumns()
{
    QFETCH(DlFormatItems, format);
    QFETCH(int, error);
    QFETCH(QVector<double>, values);
    DataLogger logger;
    // An empty logger gives an empty vector, not a row of zeros.
    QCOMPARE(logger.getLastWithFormat(), QVector<double>());
    logger.append(record(3));
    logger.append(record(7));
    QCOMPARE(int(logger.setFormat(format)), error);
    if (error == 0)
        QCOMPARE(logger.getFormat(), format);
    // The read of the newest record leaves it held; dequeuing two then gives record 7 second, and
    // after that nothing is held.
    QCOMPARE(logger.getLastWithFormat(), values);
    QCOMPARE(logger.dequeFirstWithFormat(2).value(1), values);
    QVERIFY(!logger.last());
}

void tst_DataLogger::tableModel()
{
    DataLogger logger;
    // The tester checks the model's invariants on each change the logger announces.
    QAbstractItemModelTester tester(
        &logger, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(logger.columnCount(), 6);
    const QStringList titles {
        "ETime[s]", "Current[A]", "Voltage[V]", "Power[W]", "Capacity[Ah]", "Energy[Wh]"
    };
    for (int c = 0; c < 6; ++c)
        QCOMPARE(logger.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
    QVERIFY(!logger.headerData(6, Qt::Horizontal, Qt::DisplayRole).isValid());
    QVERIFY(!logger.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    // Vertical headers count from 1: section 41 is shown as 42.
    QCOMPARE(logger.headerData(0, Qt::Vertical, Qt::DisplayRole), QVariant(1));
    QCOMPARE(logger.headerData(41, Qt::Vertical, Qt::DisplayRole), QVariant(42));

    int pending = 0;
    // A single-record batch with nothing pending announces its row at once.
    appendBatch(logger, 5, 6, &pending);
    const TRACE_DATA r = record(5);
    const QVector<double> row {
        r.elapsedTime, r.current, r.voltage, r.power, r.capacity, r.energy
    };
    for (int c = 0; c < 6; ++c)
        QCOMPARE(logger.data(logger.index(0, c)), QVariant(row[c]));
    // Only the display role answers, and row 1 does not exist yet.
    QVERIFY(!logger.data(logger.index(0, 2), Qt::SizeHintRole).isValid());
    QVERIFY(!logger.data(logger.index(0, 2), Qt::EditRole).isValid());
    QVERIFY(!logger.data(logger.index(0, 2), Qt::ToolTipRole).isValid());
    QVERIFY(!logger.data(logger.index(1, 2)).isValid());
    QVERIFY(logger.flags(logger.index(0, 0)) & Qt::ItemIsSelectable);
    QVERIFY(logger.flags(logger.index(0, 0)) & Qt::ItemIsEnabled);
    QVERIFY(!(logger.flags(logger.index(0, 0)) & Qt::ItemIsEditable));
    // The model is read-only: setData is refused and the cell still shows 5.0.
    QVERIFY(!logger.setData(logger.index(0, 0), 1.0));
    QCOMPARE(logger.data(logger.index(0, 0)), QVariant(5.0));

    QSignalSpy reset(&logger, &QAbstractItemModel::modelReset);
    // Clearing resets the whole model in one signal.
    logger.clear();
    QCOMPARE(reset.size(), 1);
    QCOMPARE(logger.rowCount(), 0);
    QVERIFY(logger.isEmpty());
    QVERIFY(!logger.last());
}

void tst_DataLogger::rowsAnnouncedOncePerBatch()
{
    DataLogger logger;
    QAbstractItemModelTester tester(
        &logger, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&logger, &QAbstractItemModel::rowsInserted);

    // Batches of 62, 62 and 10 as the monitor link delivers 134 records; each batch is
    // announced with the first record of the next, the rest at the end.
    int pending = 0;
    // Traced: the first batch announces row 0 and leaves 61; the second announces 61 + 1 = 62 rows
    // (63 in all) and leaves 61; the third 62 more (125) and leaves 9; appendRow(9) brings 134.
    // That makes four insert signals.
    appendBatch(logger, 0, 62, &pending);
    QCOMPARE(logger.rowCount(), 1);
    appendBatch(logger, 62, 124, &pending);
    QCOMPARE(logger.rowCount(), 63);
    appendBatch(logger, 124, 134, &pending);
    QCOMPARE(logger.rowCount(), 125);
    logger.appendRow(pending);
    QCOMPARE(logger.rowCount(), 134);
    QCOMPARE(logger.getNumOfData(), 134);
    QCOMPARE(inserted.size(), 4);
    QCOMPARE(logger.data(logger.index(133, 0)), QVariant(133.0));

    // Records dequeued meanwhile: the logger's own count of held records stands, and the
    // announced rows leave the model first.
    appendBatch(logger, 134, 150, &pending);
    // appendBatch(134..150) announced record 134 alone (135 rows, 15 pending, 150 held). Dequeuing
    // 140 removes all 135 announced rows first, leaving records 140..149 held and unannounced.
    QCOMPARE(logger.dequeFirstWithFormat(140).size(), 140);
    QCOMPARE(logger.rowCount(), 0);
    logger.appendRow(pending); // 15 counted, 10 held
    QCOMPARE(logger.rowCount(), 10);
    QCOMPARE(logger.data(logger.index(0, 0)), QVariant(140.0));
    logger.appendRow(5); // none left to announce
    QCOMPARE(logger.rowCount(), 10);
}

void tst_DataLogger::csvFile_data()
{
    QTest::addColumn<QVector<TRACE_DATA>>("records");
    QTest::addColumn<QByteArray>("body");

    // The small record's values test the rounding to six decimals: -0.0000004 keeps its sign as
    // -0.000000, 1.0e-7 becomes 0.000000, and 1234567.8912345 rounds to 1234567.891235.
    TRACE_DATA battery;
    battery.voltage = 12.5;
    battery.current = 2.0;
    battery.power = 25.0;
    battery.elapsedTime = 1.0;
    battery.capacity = 0.000556;
    battery.energy = 0.006944;
    TRACE_DATA small;
    small.voltage = -0.0000004;
    small.current = 1234567.8912345;
    small.power = 1.0e-7;
    small.elapsedTime = 0.5;
    small.capacity = -2.25;
    small.energy = 1000000.0;

    QTest::newRow("empty logger") << QVector<TRACE_DATA> {} << QByteArray();
    QTest::newRow("one record, time first, current before voltage")
        << QVector<TRACE_DATA> { battery }
        << QByteArray("1.000000, 2.000000, 12.500000, 25.000000, 0.000556, 0.006944\n");
    QTest::newRow("oldest first, six decimals, no group separators")
        << QVector<TRACE_DATA> { battery, small }
        << QByteArray("1.000000, 2.000000, 12.500000, 25.000000, 0.000556, 0.006944\n"
                      "0.500000, 1234567.891235, -0.000000, 0.000000, -2.250000, 1000000.000000\n");
}

void tst_DataLogger::csvFile()
{
    QFETCH(QVector<TRACE_DATA>, records);
    QFETCH(QByteArray, body);
    // The file is the same whatever the locale of the program.
    const QLocale before;
    // Under a German locale a locale-aware writer would put commas for decimal points and add
    // group separators; the expected text has neither.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DataLogger logger;
    for (const TRACE_DATA &r : records)
        logger.append(r);
    const QString path = dir.filePath("Untitled1.csv");
    const bool saved = logger.save(path);
    // Restored before any check, so that a failed check cannot leave the German locale to later
    // tests.
    QLocale::setDefault(before);
    QVERIFY(saved);
    QCOMPARE(readAll(path),
        "ETime[s], Current[A], Voltage[V], Power[W], Capacity[Ah], Energy[Wh]\n" + body);
    // The records stay in the logger.
    QCOMPARE(logger.getNumOfData(), records.size());
}

void tst_DataLogger::overRangeValueWrittenInFull()
{
    TRACE_DATA r = record(1);
    r.voltage = ioc::OverRange;
    // The negated value tests the sign.
    r.current = -ioc::OverRange;
    DataLogger logger;
    logger.append(r);
    QTemporaryDir dir;
    const QString path = dir.filePath("over.csv");
    QVERIFY(logger.save(path));
    const QList<QByteArray> lines = readAll(path).split('\n');
    // Header, one record, and the empty piece after the final newline.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[2].isEmpty());
    const QList<QByteArray> fields = lines[1].split(',');
    QCOMPARE(fields.size(), 6);
    // Requires 38 integer digits and six decimals, so an exponent form or a cut-off value fails;
    // fields after the first begin with a space.
    const QRegularExpression full("^ ?-?\\d{38}\\.\\d{6}$");
    QVERIFY2(full.match(QString::fromLatin1(fields[1])).hasMatch(), fields[1].constData());
    QVERIFY2(full.match(QString::fromLatin1(fields[2])).hasMatch(), fields[2].constData());
    QVERIFY(fields[1].startsWith(" -"));
    QVERIFY(fields[2].startsWith(" 9"));
}

void tst_DataLogger::saveToAFullMediumLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DataLogger logger;
    // The text is far above the 16384-byte limit below, so each save must fail partway through.
    for (int k = 0; k < 2000; ++k) // some 100 kB of text
        logger.append(record(k));
    const QString path = dir.filePath("Untitled1.csv");
    const QString earlier = dir.filePath("Untitled2.csv");
    QFile old(earlier);
    QVERIFY(old.open(QIODevice::WriteOnly));
    QVERIFY(old.write("an earlier file\n") > 0);
    old.close();

    {
        FileSizeLimit full(16384);
        QVERIFY(full.ok());
        // Both saves fail: no file is left at the new path, and the existing file keeps its
        // earlier contents.
        QVERIFY(!logger.save(path));
        QVERIFY(!logger.save(earlier));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "Untitled2.csv" });
    QCOMPARE(readAll(earlier), QByteArray("an earlier file\n"));
    // With room again the same save works.
    QVERIFY(logger.save(path));
    // Header plus 2000 record lines.
    QCOMPARE(readAll(path).count('\n'), 2001);
}

void tst_DataLogger::saveToAMissingFolderFails()
{
    QTemporaryDir dir;
    DataLogger logger;
    logger.append(record(1));
    // A missing folder and an empty path both fail, and nothing at all is created in the
    // directory.
    QVERIFY(!logger.save(dir.filePath("removed/Untitled1.csv")));
    QVERIFY(!logger.save(QString()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void tst_DataLogger::callsFromAnotherThreadRunInTheLoggersThread()
{
    DataLogger logger;
    QAbstractItemModelTester tester(
        &logger, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QThread *const own = QThread::currentThread();
    QVector<QThread *> announcers;
    const auto note = [&announcers] {
        announcers << QThread::currentThread();
    };
    // Direct connections run the lambda in the emitting thread, so announcers records which thread
    // each model signal came from.
    connect(&logger, &QAbstractItemModel::rowsInserted, this, note, Qt::DirectConnection);
    connect(&logger, &QAbstractItemModel::rowsRemoved, this, note, Qt::DirectConnection);
    connect(&logger, &QAbstractItemModel::modelReset, this, note, Qt::DirectConnection);

    std::atomic<bool> finished { false };
    QVector<QVector<double>> dequeued;
    std::unique_ptr<QThread> parser(QThread::create([&] {
        logger.clear();
        logger.appendWithRow(record(1), 0);
        logger.append(record(2));
        logger.append(record(3));
        logger.appendRow(2);
        dequeued = logger.dequeFirstWithFormat(2);
        finished = true;
    }));
    parser->start();
    // On any early return the guard ends a call that still waits for this thread, then joins the
    // parser.
    const auto joinParser = qScopeGuard([&] {
        logger.closeCalls();
        parser->wait();
    });
    // QTRY runs this thread's event loop, which is what serves the parser's calls.
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
    QVERIFY(parser->wait(10000));

    QCOMPARE(dequeued.size(), 2);
    QCOMPARE(logger.getNumOfData(), 1);
    QCOMPARE(logger.rowCount(), 1);
    // Announced from this thread only, though the parser made every call.
    QCOMPARE(announcers.size(), 4); // reset, two inserts, one removal
    for (QThread *t : qAsConst(announcers))
        QCOMPARE(t, own);
}

void tst_DataLogger::closedCallsReturnWithoutEffect()
{
    DataLogger logger;
    logger.append(record(1));
    // The logger's thread (this one) serves nothing until the call has been closed.
    std::atomic<long> tid { 0 };
    std::atomic<int> got { -1 };
    std::unique_ptr<QThread> parser(QThread::create([&] {
        tid = currentThreadId();
        got = logger.dequeFirstWithFormat(1).size();
    }));
    parser->start();
    // Closed once the call waits for this thread (a futex: nothing else holds the caller up
    // here), so that the close ends a waiting call rather than refusing a later one.
    const QDeadlineTimer bound(10000);
    bool waiting = false;
    while (!(waiting = tid != 0 && blockedCall(tid).value(0) == "202") && !bound.hasExpired())
        QThread::msleep(1);
    QVERIFY2(waiting, "the call never waited for the logger's thread");
    // Closing ends the call that waits for this thread, which returns an empty result.
    logger.closeCalls();
    QVERIFY(parser->wait(10000));
    QCOMPARE(int(got), 0);
    // The call carried over is dropped, and calls from this thread still work.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(logger.getNumOfData(), 1);
    QCOMPARE(logger.dequeFirstWithFormat(1).size(), 1);
}

// The remote drain takes its records at once, though the logger's thread serves nothing
// meanwhile; they leave the rows when it does, and the records a full buffer drops meanwhile
// are the drained ones.
void tst_DataLogger::drainFromAnotherThreadWaitsForNothing()
{
    DataLogger logger;
    // Format 3 alone gives each record's elapsed time, that is its number.
    QCOMPARE(logger.setFormat({ 3 }), 0);
    QAbstractItemModelTester tester(
        &logger, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(int(logger.setBufSize(DataLogger::MinBufSize)), 0);
    for (int i = 0; i < DataLogger::MinBufSize; ++i)
        logger.append(record(i));
    logger.appendRow(DataLogger::MinBufSize);

    QVector<double> first;
    QVector<double> second;
    std::unique_ptr<QThread> parser(QThread::create([&] {
        first = logger.dequeFirstValues(3);
        second = logger.dequeFirstValues(2);
    }));
    // This thread runs no events while it waits for the parser, so the drains must not need it.
    parser->start();
    QVERIFY(parser->wait(10000));
    QCOMPARE(first, QVector<double>({ 0, 1, 2 }));
    QCOMPARE(second, QVector<double>({ 3, 4 }));
    // The five records are gone at once, while the rows stay until this thread removes them.
    QCOMPARE(logger.getNumOfData(), DataLogger::MinBufSize - 5);
    QCOMPARE(logger.rowCount(), DataLogger::MinBufSize);

    // Two appends to the full buffer drop two of the drained records, not a waiting one.
    logger.appendWithRow(record(DataLogger::MinBufSize), 0);
    logger.appendWithRow(record(DataLogger::MinBufSize + 1), 0);
    QCOMPARE(logger.getNumOfData(), DataLogger::MinBufSize - 3);
    // Delivers the pending removal: the three drained rows that are left go.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(logger.rowCount(), DataLogger::MinBufSize - 3);
    QCOMPARE(logger.dequeFirstWithFormat(1), QVector<QVector<double>>({ { 5.0 } }));
    QCOMPARE(logger.rowCount(), DataLogger::MinBufSize - 4);
}

// A caller with an event loop (the parser) hands the removal from the rows over when its loop
// is idle again, also for several drains in one pass; the records are gone for the readers
// at once.
void tst_DataLogger::drainInAnEventLoopLeavesTheRowsOnceTheLoopIsIdle()
{
    DataLogger logger;
    QCOMPARE(logger.setFormat({ 3 }), 0);
    for (int i = 0; i < 10; ++i)
        logger.append(record(i));
    logger.appendRow(10);

    QThread parser;
    parser.start();
    const auto joinParser = qScopeGuard([&] {
        parser.quit();
        parser.wait();
    });
    QObject anchor;
    anchor.moveToThread(&parser);
    QVector<double> first;
    QVector<double> second;
    int heldAfter = -1;
    // The lambda runs in the parser's event loop while this thread blocks and serves nothing.
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            first = logger.dequeFirstValues(3);
            second = logger.dequeFirstValues(4);
            heldAfter = logger.getNumOfData();
            // moveToThread may only be called from the object's own thread, so the anchor is
            // detached here before it is destroyed in this thread.
            anchor.moveToThread(nullptr);
        },
        Qt::BlockingQueuedConnection);
    QCOMPARE(first, QVector<double>({ 0, 1, 2 }));
    QCOMPARE(second, QVector<double>({ 3, 4, 5, 6 }));
    QCOMPARE(heldAfter, 3);
    // QTRY runs this thread's events, where the removal asked for by the parser's idle loop takes
    // the rows of all seven drained records: 10 - 7 = 3.
    QTRY_COMPARE_WITH_TIMEOUT(logger.rowCount(), 3, 30000);
    QCOMPARE(logger.dequeFirstWithFormat(1), QVector<QVector<double>>({ { 7.0 } }));
}

// A drain after its loop has asked for a removal, before the logger's thread has made it, asks
// for none of its own: the removal that is due takes its records too.
void tst_DataLogger::drainWhileARemovalIsDueLeavesTheRowsWithIt()
{
    DataLogger logger;
    QCOMPARE(logger.setFormat({ 3 }), 0);
    QAbstractItemModelTester tester(
        &logger, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int i = 0; i < 10; ++i)
        logger.append(record(i));
    logger.appendRow(10);

    QThread parser;
    parser.start();
    const auto joinParser = qScopeGuard([&] {
        parser.quit();
        parser.wait();
    });
    QObject anchor;
    anchor.moveToThread(&parser);
    // Released once the parser's loop, idle after the first drain, has asked for the removal
    // (its own handler runs after the logger's, connected before it).
    QSemaphore asked;
    QVector<double> first;
    QVector<double> second;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            first = logger.dequeFirstValues(3);
            auto *dispatcher = QAbstractEventDispatcher::instance();
            // The connection disconnects itself on its first call, through a shared copy captured
            // by the lambda, so that the semaphore is released once.
            const auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&asked, once] {
                QObject::disconnect(*once);
                asked.release();
            });
        },
        Qt::BlockingQueuedConnection);
    // This thread (the logger's) serves no event meanwhile, so the removal is still due.
    QVERIFY(asked.tryAcquire(1, 10000));
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            second = logger.dequeFirstValues(4);
            anchor.moveToThread(nullptr);
        },
        Qt::BlockingQueuedConnection);
    QCOMPARE(first, QVector<double>({ 0, 1, 2 }));
    QCOMPARE(second, QVector<double>({ 3, 4, 5, 6 }));
    // Right after the second drain no removal has run, and one removal then takes the rows of all
    // seven records.
    QCOMPARE(logger.rowCount(), 10);
    QTRY_COMPARE_WITH_TIMEOUT(logger.rowCount(), 3, 30000);
    QCOMPARE(logger.dequeFirstWithFormat(1), QVector<QVector<double>>({ { 7.0 } }));
}

void tst_DataLogger::readersAndDequeuesWhileAppending()
{
    constexpr int Total = 100000;
    constexpr int Batch = 62;
    DataLogger logger;
    // Time, voltage and current: a whole record must satisfy v[1] == 2 v[0] and v[2] == v[0] +
    // 0.25.
    QCOMPARE(logger.setFormat({ 3, 1, 0 }), 0);
    QAbstractItemModelTester tester(
        &logger, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // The parser thread: reads the newest record and dequeues until every record came out.
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };
    std::atomic<int> backwards { 0 };
    std::atomic<int> count { 0 };
    QVector<int> received; // the parser thread's until it has ended
    received.reserve(Total);
    std::unique_ptr<QThread> parser(QThread::create([&] {
        int newest = -1;
        unsigned ask = 1;
        while (!stop && received.size() < Total) {
            if (const auto r = logger.last()) {
                const int k = int(r->elapsedTime);
                // A newest record with mismatched fields is torn; one older than the last seen
                // counts as going backwards.
                if (r->voltage != 2.0 * k || r->energy != k / 16.0)
                    ++torn;
                if (k < newest)
                    ++backwards;
                newest = k;
            }
            const QVector<double> last = logger.getLastWithFormat();
            if (!last.isEmpty() && last.value(1) != 2.0 * last.value(0))
                ++torn;
            for (const QVector<double> &v : logger.dequeFirstWithFormat(ask)) {
                if (v.size() != 3 || v[1] != 2.0 * v[0] || v[2] != v[0] + 0.25)
                    ++torn;
                received << int(v.value(0));
            }
            count = received.size();
            // Dequeue sizes cycle through 1, 8, 15, ... up to 206 and round again, so that short
            // and long dequeues interleave with the batches.
            ask = ask % 200 + 7;
        }
    }));
    parser->start();
    const auto joinParser = qScopeGuard([&] {
        stop = true;
        logger.closeCalls();
        parser->wait();
    });

    // The GUI thread appends batch by batch as the acquisition does, and serves the parser's
    // calls in between; it waits while the buffer is well filled, so nothing is pushed out.
    int pending = 0;
    for (int k = 0; k < Total; k += Batch) {
        appendBatch(logger, k, qMin(Total, k + Batch), &pending);
        QCoreApplication::processEvents();
        // qWaitFor runs this thread's events while it waits, which serves the parser's calls and
        // lets it drain below 128.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return logger.getNumOfData() < 128;
                     },
                     20000),
            "the parser thread stopped dequeuing");
    }
    // Announces the last batch's rows; as all records are dequeued, the model ends with none.
    logger.appendRow(pending);
    QTRY_COMPARE_WITH_TIMEOUT(int(count), Total, 30000);
    stop = true;
    QVERIFY(parser->wait(20000));

    QCOMPARE(int(torn), 0);
    QCOMPARE(int(backwards), 0);
    QCOMPARE(received.size(), Total);
    // Every record must come out once, in the order appended.
    for (int k = 0; k < Total; ++k) {
        if (received[k] != k)
            QFAIL(qPrintable(QString("record %1 came out as %2").arg(k).arg(received[k])));
    }
    QCOMPARE(logger.rowCount(), 0);
}

QTEST_MAIN(tst_DataLogger)
#include "tst_DataLogger.moc"
