// The reader of untrusted archives: which archives pass, which are refused and why, and that a
// refused archive writes nothing, also when a second archive is judged against the links the
// first one left, and that no unpack changes the working folder.

#include "platform/ArchiveReader.h"
#include "tests/platform/TarBuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

// Every change of the process's working folder, by the reader or by libarchive (the test
// program's own definitions are the ones the shared libraries bind to); checked after each test.
static std::atomic<int> workingFolderChanges { 0 };
extern "C" int chdir(const char *path)
{
    ++workingFolderChanges;
    return int(::syscall(SYS_chdir, path));
}
extern "C" int fchdir(int fd)
{
    ++workingFolderChanges;
    return int(::syscall(SYS_fchdir, fd));
}

using platform::ArchiveReader;
using platform::UnpackTree;

namespace {

const QByteArray text("data\n");

// Every entry below dir, links not followed, as "path" or "path -> target".
QStringList entriesBelow(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir,
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        QString entry = QDir(dir).relativeFilePath(it.filePath());
        if (it.fileInfo().isSymLink()) {
            char link[4096];
            const ssize_t n =
                ::readlink(QFile::encodeName(it.filePath()).constData(), link, sizeof link);
            entry += " -> " + QString::fromLocal8Bit(link, int(qMax<ssize_t>(n, 0)));
        }
        found << entry;
    }
    found.sort();
    return found;
}

// A gzip-compressed pax archive holding one sparse file of 1 MiB with 512 bytes of data,
// written by libarchive itself (GNU sparse records).
QByteArray sparseArchive()
{
    QByteArray out(64 * 1024, '\0');
    size_t used = 0;
    archive *w = archive_write_new();
    archive_write_add_filter_gzip(w);
    archive_write_set_format_pax(w);
    archive_write_open_memory(w, out.data(), size_t(out.size()), &used);
    archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, "holes");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, 1 << 20);
    archive_entry_sparse_add_entry(entry, 0, 512);
    archive_write_header(w, entry);
    archive_write_data(w, QByteArray(512, 'x').constData(), 512);
    archive_entry_free(entry);
    archive_write_close(w);
    archive_write_free(w);
    out.truncate(int(used));
    return out;
}

} // namespace

class tst_ArchiveReader : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void archives_data();
    void archives();
    void limits_data();
    void limits();
    void secondArchiveSeesTheLinksOfTheFirst();
    void unpacksFilesFoldersAndLinks();
    void refusedArchivesWriteNothing_data();
    void refusedArchivesWriteNothing();
    void unpackJudgesWhatTheFolderHolds();
    void unpacksIntoAFolderReachedThroughALink();
    void onlyRegularFilesAreRead();
    void md5IsOfTheWholeFileAsUnpacked_data();
    void md5IsOfTheWholeFileAsUnpacked();

private:
    // Writes bytes to a new archive file in m_dir and unpacks it into m_dir/out.
    bool unpack(const QByteArray &bytes, ArchiveReader *reader, QByteArray *md5 = nullptr);
    QString out() const { return m_dir.path() + "/out"; }

    QTemporaryDir m_dir;
    int m_archives = 0;
};

void tst_ArchiveReader::cleanup()
{
    QDir(out()).removeRecursively();
    QCOMPARE(workingFolderChanges.exchange(0), 0);
}

bool tst_ArchiveReader::unpack(const QByteArray &bytes, ArchiveReader *reader, QByteArray *md5)
{
    const QString path = m_dir.path() + QStringLiteral("/archive%1.tgz").arg(++m_archives);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    QDir().mkpath(out());
    const bool ok = reader->extract(path, out(), md5);
    QFile::remove(path);
    return ok;
}

void tst_ArchiveReader::archives_data()
{
    QTest::addColumn<QByteArray>("gzipped");
    QTest::addColumn<QString>("refusal"); // a part of the reason; empty: the archive passes
    const auto row = [](const char *name, const TarBuilder &tar, const char *refusal) {
        QTest::newRow(name) << tar.gzip() << QString::fromLatin1(refusal);
    };
    const QByteArray longName = QByteArray(60, 'd') + '/' + QByteArray(70, 'f');

    row("files, folders and inner links",
        TarBuilder()
            .member("./", '5')
            .member("update/", '5')
            .member("./update/fileSystem/etc/version.info", '0', text)
            .member("update/lib", '2', {}, "fileSystem/etc")
            .member("update/up", '2', {}, "../update/lib/../x")
            .member("update/lib2", '2', {}, "lib"),
        "");
    row("GNU long name",
        TarBuilder().member("././@LongLink", 'L', longName + '\0').member("x", '0', text),
        "");
    row("pax path", TarBuilder().pax("path", longName).member("x", '0', text), "");

    row("member ../x", TarBuilder().member("../x", '0', text), "member ../x would land outside");
    row("member a/../../x", TarBuilder().member("a/../../x", '0', text), "would land outside");
    row("absolute member", TarBuilder().member("/etc/passwd", '0', text), "would land outside");
    row("absolute link", TarBuilder().member("l", '2', {}, "/etc"), "link l points outside");
    row("empty link", TarBuilder().member("l", '2', {}, ""), "link l points outside");
    row("link leaving the folder",
        TarBuilder().member("a/l", '2', {}, "../../x"),
        "link a/l points outside");
    // l1 is the folder itself, so l1/.. is its parent, though it reads as the folder; l1 comes
    // after l2, so l2 is judged once the whole archive is known.
    row("escape through a later link",
        TarBuilder().member("l2", '2', {}, "l1/..").member("l1", '2', {}, "sub/.."),
        "link l2 points outside");
    row("link loop",
        TarBuilder().member("a", '2', {}, "b/x").member("b", '2', {}, "a/x"),
        "points outside");
    // GNU tar would make esc in the folder itself, pointing outside it.
    row("member through a link",
        TarBuilder().member("s", '2', {}, ".").member("s/esc", '2', {}, "../outside-dir"),
        "s/esc would be written through the link s");
    row("member below a file",
        TarBuilder().member("f", '0', text).member("f/x", '0', text),
        "below the file f");
    row("file over a folder",
        TarBuilder().member("d/", '5').member("d", '0', text),
        "d would replace a folder");
    row("file as the folder itself", TarBuilder().member(".", '0', text), "the folder itself");

    row("hard link inside",
        TarBuilder().member("a", '0', text).member("h", '1', {}, "a"),
        "member h is a hard link");
    row("hard link to ../x", TarBuilder().member("h", '1', {}, "../x"), "hard link");
    row("character device", TarBuilder().member("mem", '3'), "mem is a character device");
    row("block device", TarBuilder().member("sda", '4'), "sda is a block device");
    row("FIFO", TarBuilder().member("pipe", '6'), "pipe is a FIFO");
    row("damaged header", TarBuilder().member("x", '0', text, {}, false), "cannot be read");
    row("damaged second header",
        TarBuilder().member("a", '0', text).member("x", '0', text, {}, false),
        "header cannot be read");
    row("pax path ../evil",
        TarBuilder().pax("path", "../evil").member("ok", '0', text),
        "member ../evil would land outside");
    row("pax linkpath",
        TarBuilder().pax("linkpath", "/etc").member("l", '2', {}, "ok"),
        "link l points outside");
    row("GNU long name ../",
        TarBuilder().member("././@LongLink", 'L', "../" + longName + '\0').member("x"),
        "would land outside");
    row("GNU long link name",
        TarBuilder()
            .member("././@LongLink", 'K', "../../" + longName + '\0')
            .member("l", '2', {}, "ok"),
        "link l points outside");

    const QByteArray good = TarBuilder().member("a", '0', text).gzip();
    QTest::newRow("two gzip members") << good + TarBuilder().member("b").gzip() << QString();
    QTest::newRow("cut short") << good.left(good.size() / 2) << "cannot be read";
    QTest::newRow("empty file") << QByteArray() << "cannot be read";
    QTest::newRow("not gzip") << QByteArray("not an archive at all") << "cannot be read";
    QTest::newRow("sparse file") << sparseArchive() << "holes is a sparse file";
    QTest::newRow("plain tar") << TarBuilder().member("a", '0', text).tar() << "not gzip";
    QTest::newRow("no members") << TarBuilder::compress(QByteArray(1024, '\0')) << "holds nothing";
    QTest::newRow("tar cut inside a member") << TarBuilder::compress(
        TarBuilder().member("a", '0', QByteArray(2000, 'x')).tar().left(1024))
                                             << "cannot be read";
}

void tst_ArchiveReader::archives()
{
    QFETCH(QByteArray, gzipped);
    QFETCH(QString, refusal);
    ArchiveReader reader { ArchiveReader::Limits() };
    UnpackTree tree;
    QCOMPARE(reader.check(gzipped, &tree), refusal.isEmpty());
    QVERIFY2(reader.errorString().contains(refusal), qPrintable(reader.errorString()));
    QCOMPARE(reader.errorString().isEmpty(), refusal.isEmpty());
}

void tst_ArchiveReader::limits_data()
{
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<int>("totalSize");
    QTest::addColumn<QString>("refusal");
    // The archive: three files of 100 bytes.
    QTest::newRow("within") << 3 << 100 << 300 << QString();
    QTest::newRow("members") << 2 << 100 << 300 << "more than 2 members";
    QTest::newRow("file size") << 3 << 99 << 300 << "larger than 99 bytes";
    QTest::newRow("total size") << 3 << 100 << 299 << "more than 299 bytes";
}

void tst_ArchiveReader::limits()
{
    QFETCH(int, members);
    QFETCH(int, fileSize);
    QFETCH(int, totalSize);
    QFETCH(QString, refusal);
    ArchiveReader::Limits limits;
    limits.maxMembers = members;
    limits.maxFileSize = fileSize;
    limits.maxTotalSize = totalSize;
    const QByteArray data(100, 'x');
    const QByteArray archive =
        TarBuilder().member("a", '0', data).member("b", '0', data).member("c", '0', data).gzip();
    ArchiveReader reader(limits);
    UnpackTree tree;
    QCOMPARE(reader.check(archive, &tree), refusal.isEmpty());
    QVERIFY2(reader.errorString().contains(refusal), qPrintable(reader.errorString()));
}

void tst_ArchiveReader::secondArchiveSeesTheLinksOfTheFirst()
{
    // Alone, b -> c/../escape stays inside; after c -> . it lands beside the folder.
    ArchiveReader reader { ArchiveReader::Limits() };
    const QByteArray inner = TarBuilder().member("b", '2', {}, "c/../escape").gzip();
    UnpackTree alone;
    QVERIFY2(reader.check(inner, &alone), qPrintable(reader.errorString()));

    UnpackTree tree;
    QVERIFY(reader.check(TarBuilder().member("c", '2', {}, ".").gzip(), &tree));
    QVERIFY(!reader.check(inner, &tree));
    QVERIFY2(
        reader.errorString().contains("link b points outside"), qPrintable(reader.errorString()));
}

void tst_ArchiveReader::unpacksFilesFoldersAndLinks()
{
    ArchiveReader::Limits limits;
    limits.keepModes = true;
    ArchiveReader reader(limits);
    TarBuilder tar;
    tar.member("./", '5')
        .member("bin/", '5')
        .member("bin/run.sh", '0', "#!/bin/sh\n", {}, true, "0000755")
        .member("./etc//version.info", '0', text)
        .member("etc/current", '2', {}, "version.info")
        .member("top", '2', {}, "etc");
    QVERIFY2(unpack(tar.gzip(), &reader), qPrintable(reader.errorString()));
    QCOMPARE(entriesBelow(out()),
        QStringList({ "bin",
            "bin/run.sh",
            "etc",
            "etc/current -> version.info",
            "etc/version.info",
            "top -> etc" }));
    QFile version(out() + "/top/current");
    QVERIFY(version.open(QIODevice::ReadOnly));
    QCOMPARE(version.readAll(), text);
    QVERIFY(QFileInfo(out() + "/bin/run.sh").isExecutable());
    QCOMPARE(reader.members().size(), 6);
    QCOMPARE(reader.members().at(3).path, QByteArray("etc/version.info"));
}

void tst_ArchiveReader::refusedArchivesWriteNothing_data()
{
    QTest::addColumn<QByteArray>("gzipped");
    const auto row = [](const char *name, const TarBuilder &tar) {
        QTest::newRow(name) << tar.gzip();
    };
    // The refused member comes last, after members that would have been written before it.
    const TarBuilder good = TarBuilder().member("sub/", '5').member("sub/a", '0', text);
    row("character device", TarBuilder(good).member("mem", '3', {}, {}, true, "0000666"));
    row("FIFO", TarBuilder(good).member("pipe", '6'));
    row("hard link", TarBuilder(good).member("h", '1', {}, "sub/a"));
    row("dot-dot", TarBuilder(good).member("../x", '0', text));
    row("link then a member through it",
        TarBuilder(good).member("s", '2', {}, ".").member("s/esc", '2', {}, "../outside-dir"));
    row("escape through a later link",
        TarBuilder(good).member("l2", '2', {}, "l1/..").member("l1", '2', {}, "sub/.."));
    // Below the folder, the name would pass PATH_MAX (a relative one of 4090 bytes would not).
    QByteArray deep;
    while (deep.size() < 4090)
        deep += QByteArray(qMin(199, 4090 - deep.size() - 1), 'd') + '/';
    deep.chop(1);
    row("name too long below the folder",
        TarBuilder(good).pax("path", deep).member("x", '0', text));
}

void tst_ArchiveReader::refusedArchivesWriteNothing()
{
    QFETCH(QByteArray, gzipped);
    ArchiveReader reader { ArchiveReader::Limits() };
    QVERIFY(!unpack(gzipped, &reader));
    QVERIFY(!reader.errorString().isEmpty());
    QCOMPARE(entriesBelow(m_dir.path()), QStringList { "out" });
}

void tst_ArchiveReader::unpackJudgesWhatTheFolderHolds()
{
    // A link an earlier unpack (or another tar) left: nothing is written through it, and a
    // link of the new archive is followed through it.
    QVERIFY(QDir().mkpath(out()));
    QVERIFY(QFile::link("../outside-dir", out() + "/esc"));
    QVERIFY(QFile::link(".", out() + "/c"));
    ArchiveReader reader { ArchiveReader::Limits() };
    QVERIFY(!unpack(TarBuilder().member("esc/planted.txt", '0', text).gzip(), &reader));
    QVERIFY2(
        reader.errorString().contains("through the link esc"), qPrintable(reader.errorString()));
    QVERIFY(!unpack(TarBuilder().member("ok", '0', text).gzip(), &reader));
    QVERIFY2(
        reader.errorString().contains("link esc points outside"), qPrintable(reader.errorString()));

    QVERIFY(QFile::remove(out() + "/esc"));
    QVERIFY(!unpack(TarBuilder().member("b", '2', {}, "c/../escape").gzip(), &reader));
    QVERIFY2(
        reader.errorString().contains("link b points outside"), qPrintable(reader.errorString()));
    // A link over an old link replaces it; the new one is judged.
    QVERIFY2(unpack(TarBuilder().member("c", '2', {}, "sub").member("b", '2', {}, "c/..").gzip(),
                 &reader),
        qPrintable(reader.errorString()));
    QCOMPARE(entriesBelow(m_dir.path()), QStringList({ "out", "out/b -> c/..", "out/c -> sub" }));
}

void tst_ArchiveReader::unpacksIntoAFolderReachedThroughALink()
{
    QVERIFY(QDir().mkpath(out()));
    // A link on the way to the folder, as a temporary folder's may be; the folder is no link.
    const QString via = m_dir.path() + "/via";
    QVERIFY(QFile::link(m_dir.path(), via));
    const QString archive = m_dir.path() + "/linked.tgz";
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(TarBuilder().member("sub/", '5').member("sub/a", '0', text).gzip());
    file.close();
    ArchiveReader reader { ArchiveReader::Limits() };
    QVERIFY2(reader.extract(archive, via + "/out"), qPrintable(reader.errorString()));
    QCOMPARE(entriesBelow(out()), QStringList({ "sub", "sub/a" }));
    QVERIFY(QFile::remove(via) && QFile::remove(archive));
}

void tst_ArchiveReader::onlyRegularFilesAreRead()
{
    // A FIFO on a stick would block the reader for ever.
    const QString fifo = m_dir.path() + "/fifo.tgz";
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QVERIFY(QDir().mkpath(out()));
    ArchiveReader reader { ArchiveReader::Limits() };
    QVERIFY(!reader.extract(fifo, out()));
    QVERIFY2(reader.errorString().contains("is not a file"), qPrintable(reader.errorString()));
    QVERIFY(!reader.extract(m_dir.path() + "/missing.tgz", out()));
    QVERIFY(QFile::remove(fifo));
}

// An update's check list is made over the whole file: the digest the unpacking reports covers
// every byte, also those read in later blocks and those after the archive's end.
void tst_ArchiveReader::md5IsOfTheWholeFileAsUnpacked_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray noise(300 * 1024, Qt::Uninitialized); // does not compress: several read blocks
    QRandomGenerator(1).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    const QByteArray small = TarBuilder().member("a", '0', text).gzip();
    QTest::newRow("one block") << small;
    QTest::newRow("several blocks")
        << TarBuilder().member("noise", '0', noise).member("a", '0', text).gzip();
    QTest::newRow("bytes after the archive") << small + QByteArray(100 * 1024, 'z');
}

void tst_ArchiveReader::md5IsOfTheWholeFileAsUnpacked()
{
    QFETCH(QByteArray, bytes);
    ArchiveReader reader { ArchiveReader::Limits() };
    QByteArray md5;
    QVERIFY2(unpack(bytes, &reader, &md5), qPrintable(reader.errorString()));
    QCOMPARE(md5.toHex(), QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QTEST_GUILESS_MAIN(tst_ArchiveReader)
#include "tst_ArchiveReader.moc"
