#include "platform/FileWriter.h"
#include "tests/support/HeldSync.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

using platform::FileWriter;

namespace {
constexpr int WaitMs = 20000;
} // namespace

// Files replaced in the writer's own thread, in the order handed over, while the callers go on:
// what a reader takes a file to hold meanwhile, a failure handed back, and the end of the writer.
class tst_FileWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void writesEndInTheOrderHandedOver();
    void aFailedWriteIsHandedBack();
    void theEndWritesWhatWasHandedOver();

private:
    QString path(const char *name) const { return m_dir->filePath(QLatin1String(name)); }
    QByteArray read(const char *name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    HeldSync m_sync;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_FileWriter::initTestCase()
{
    m_sync.install();
}

void tst_FileWriter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_FileWriter::cleanup()
{
    m_sync.release();
}

// A write held in its sync holds up neither the callers nor what readers take the files to
// hold: the newest contents handed over, the file's own once no write of it is under way.
// Every write ends, in the order handed over, in the writer's thread.
void tst_FileWriter::writesEndInTheOrderHandedOver()
{
    FileWriter writer;
    std::mutex endsMutex;
    QStringList ends;
    QThread *endedIn = nullptr;
    const auto note = [&](const char *what) {
        return [&, what](int error, const QString &) {
            const std::lock_guard<std::mutex> lock(endsMutex);
            ends << QString::fromLatin1(what) + (error == 0 ? "" : " failed");
            endedIn = QThread::currentThread();
        };
    };
    m_sync.hold(QStringLiteral("a.info"));
    writer.write(path("a.info"), "a1", note("a1"));
    QVERIFY(m_sync.waitHeld(WaitMs));
    writer.write(path("b.info"), "b1", note("b1"));
    writer.write(path("a.info"), "a2", note("a2"));

    QByteArray seen;
    QVERIFY(writer.contents(path("a.info"), &seen));
    QCOMPARE(seen, QByteArray("a2"));
    QVERIFY(writer.contents(path("b.info"), &seen));
    QCOMPARE(seen, QByteArray("b1"));
    QVERIFY(!writer.contents(path("c.info"), &seen));
    QCOMPARE(read("a.info"), QByteArray("<missing>"));
    QCOMPARE(read("b.info"), QByteArray("<missing>"));

    // The held write of a, then the others behind it; a2 holds again in its turn.
    m_sync.release();
    QCOMPARE(writer.writeAndWait(path("c.info"), "c1"), 0);
    QCOMPARE(ends, QStringList({ "a1", "b1", "a2" }));
    QVERIFY(endedIn && endedIn != QThread::currentThread());
    QCOMPARE(read("a.info"), QByteArray("a2"));
    QCOMPARE(read("b.info"), QByteArray("b1"));
    QCOMPARE(read("c.info"), QByteArray("c1"));
    QVERIFY(!writer.contents(path("a.info"), &seen));
    QVERIFY(!writer.contents(path("c.info"), &seen));
}

// A write that fails hands its error and reason back and leaves the file as it was; a reader
// takes the file's own contents again.
void tst_FileWriter::aFailedWriteIsHandedBack()
{
    FileWriter writer;
    QCOMPARE(writer.writeAndWait(path("a.info"), "old"), 0);
    m_sync.fail(QStringLiteral("a.info"));
    QString reason;
    QCOMPARE(writer.writeAndWait(path("a.info"), "new", &reason), -310);
    QCOMPARE(reason, QString::fromLocal8Bit(std::strerror(EIO)));
    QCOMPARE(read("a.info"), QByteArray("old"));
    QByteArray seen;
    QVERIFY(!writer.contents(path("a.info"), &seen));
    // Into a folder that is not there: the error and its reason in the written callback.
    int error = 0;
    QString why;
    writer.write(path("none/a.info"), "x", [&](int e, const QString &r) {
        error = e;
        why = r;
    });
    QCOMPARE(writer.writeAndWait(path("b.info"), "b"), 0);
    QCOMPARE(error, -310);
    QCOMPARE(why, QString::fromLocal8Bit(std::strerror(ENOENT)));
}

// The writer's end lets every write handed over before it end: none is dropped.
void tst_FileWriter::theEndWritesWhatWasHandedOver()
{
    constexpr int Files = 50;
    auto writer = std::make_unique<FileWriter>();
    for (int i = 0; i < Files; ++i)
        writer->write(m_dir->filePath(QStringLiteral("%1.info").arg(i)), QByteArray::number(i));
    writer.reset();
    for (int i = 0; i < Files; ++i) {
        QFile file(m_dir->filePath(QStringLiteral("%1.info").arg(i)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray::number(i));
    }
}

QTEST_GUILESS_MAIN(tst_FileWriter)
#include "tst_FileWriter.moc"
