/*
 * Tests AtomicFile, which replaces a file whole: the data goes to a temporary file beside the
 * target, which is then renamed over it, so a failure leaves the old content. The rename and a
 * sync hook that runs before it are static seams the tests replace to force failures and to look
 * at the files mid-write. init() gives each test a fresh folder, and cleanup() puts both seams
 * back. Every failure shows up as the return value -310 plus a reason text.
 */
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using platform::AtomicFile;

class tst_AtomicFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A fresh folder per test, so folderEntries() sees only what this test and the writes it makes
    // left there.
    void init();
    void cleanup();
    void writes_data();
    void writes();
    void keepsPermissionsOfReplacedFile();
    void failedRenameKeepsOldFile();
    void failedSyncKeepsOldFile();
    void missingFolderFails();
    void readOnlyFolderFails();
    void staleTemporariesAreRemoved();

private:
    QString read(const QString &path) const;
    QStringList folderEntries() const;

    QScopedPointer<QTemporaryDir> m_dir;
};

void tst_AtomicFile::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// The seams are static, so a seam that returns false would make every later test's writes fail
// unless it is reset here, even after a failed test.
void tst_AtomicFile::cleanup()
{
    AtomicFile::setRenameFunction({});
    AtomicFile::setSyncHook({});
}

// A missing file gives a marker, not an empty string, so it never matches the expected content,
// including empty data.
QString tst_AtomicFile::read(const QString &path) const
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromUtf8(f.readAll());
}

QStringList tst_AtomicFile::folderEntries() const
{
    // Hidden files are listed, so a leftover temporary shows up whatever its name starts with.
    return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

void tst_AtomicFile::writes_data()
{
    QTest::addColumn<QString>("old");
    QTest::addColumn<QByteArray>("data");

    // A null old means no file exists before the write (the test checks isNull, not isEmpty). The
    // "empty data" row still writes "old" first, so an empty write must truncate it.
    QTest::newRow("new file") << QString() << QByteArray("{\n    \"a\": 1\n}\n");
    QTest::newRow("longer replaces shorter") << "x" << QByteArray(100000, 'y');
    // 5000 bytes replaced by 1: the result must not keep the old tail.
    QTest::newRow("shorter replaces longer") << QString(5000, 'x') << QByteArray("z");
    QTest::newRow("empty data") << "old" << QByteArray();
}

void tst_AtomicFile::writes()
{
    QFETCH(QString, old);
    QFETCH(QByteArray, data);
    const QString path = m_dir->filePath("f.info");
    if (!old.isNull())
        QCOMPARE(AtomicFile::write(path, old.toUtf8()), 0);

    QCOMPARE(AtomicFile::write(path, data), 0);
    QCOMPARE(read(path), QString::fromUtf8(data));
    // A successful write leaves only the target, with no temporary beside it.
    QCOMPARE(folderEntries(), QStringList { "f.info" });
}

void tst_AtomicFile::keepsPermissionsOfReplacedFile()
{
    const QString path = m_dir->filePath("secret.auth");
    QCOMPARE(AtomicFile::write(path, "a"), 0);
    // A mode of 0600 set between the writes must survive the replacement.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(AtomicFile::write(path, "b"), 0);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(read(path), QStringLiteral("b"));
}

void tst_AtomicFile::failedRenameKeepsOldFile()
{
    const QString path = m_dir->filePath("f.info");
    QCOMPARE(AtomicFile::write(path, "old content"), 0);

    QString seenTemp;
    QString seenTarget;
    QByteArray tempContent;
    // Returning false makes the rename fail. The seam also records both paths and reads the
    // temporary's content at the moment of the rename.
    AtomicFile::setRenameFunction([&](const QString &from, const QString &to) {
        seenTemp = from;
        seenTarget = to;
        QFile f(from);
        if (f.open(QIODevice::ReadOnly))
            tempContent = f.readAll();
        return false;
    });
    QString reason;
    QCOMPARE(AtomicFile::write(path, "new content", &reason), -310);
    QVERIFY(!reason.isEmpty());

    // The temporary file was complete and beside the target when the rename was attempted.
    QCOMPARE(seenTarget, QFileInfo(path).absoluteFilePath());
    QCOMPARE(QFileInfo(seenTemp).absolutePath(), QFileInfo(path).absolutePath());
    QCOMPARE(tempContent, QByteArray("new content"));
    QCOMPARE(read(path), QStringLiteral("old content"));
    // After the failed rename, the temporary is gone as well.
    QCOMPARE(folderEntries(), QStringList { "f.info" });
}

// The sync hook comes once the data is written and before the file is replaced; a sync that
// fails there is reported and leaves the old file and no temporary one.
void tst_AtomicFile::failedSyncKeepsOldFile()
{
    const QString path = m_dir->filePath("f.info");
    QCOMPARE(AtomicFile::write(path, "old content"), 0);
    QStringList seen;
    AtomicFile::setSyncHook([&](const QString &target) {
        // At the hook, the target still holds the old content, and the folder holds two files: the
        // target and the temporary.
        seen << target << read(target) << QString::number(folderEntries().size());
        return false;
    });
    QString reason;
    QCOMPARE(AtomicFile::write(path, "new content", &reason), -310);
    // A hook that returns false is reported with EIO's text.
    QCOMPARE(reason, QString::fromLocal8Bit(std::strerror(EIO)));
    QCOMPARE(seen,
        QStringList({ QFileInfo(path).absoluteFilePath(), QStringLiteral("old content"), "2" }));
    QCOMPARE(read(path), QStringLiteral("old content"));
    QCOMPARE(folderEntries(), QStringList { "f.info" });
}

void tst_AtomicFile::missingFolderFails()
{
    QString reason;
    QCOMPARE(AtomicFile::write(m_dir->filePath("none/f.info"), "x", &reason), -310);
    QVERIFY(!reason.isEmpty());
    // The write never creates a missing folder.
    QVERIFY(!QFile::exists(m_dir->filePath("none")));
}

void tst_AtomicFile::readOnlyFolderFails()
{
    // Root ignores the folder's permission bits, so the write would succeed.
    if (::geteuid() == 0)
        QSKIP("root writes into read-only folders");
    const QString path = m_dir->filePath("f.info");
    QCOMPARE(AtomicFile::write(path, "old"), 0);
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    const int result = AtomicFile::write(path, "new");
    // Write access comes back before the check, since a failing QCOMPARE returns at once and the
    // temporary folder could not then be emptied.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(result, -310);
    QCOMPARE(read(path), QStringLiteral("old"));
}

// A write killed before its rename leaves its temporary file (here: the name a real write used,
// put back after it); removeStale() takes that and leaves everything else in the folder.
void tst_AtomicFile::staleTemporariesAreRemoved()
{
    const QString target = m_dir->path() + "/00.info";
    QString temporary;
    // The failed rename reveals the temporary's name. That file is removed on failure, so the test
    // creates it again below.
    AtomicFile::setRenameFunction([&temporary](const QString &from, const QString &) {
        temporary = from;
        return false;
    });
    QVERIFY(AtomicFile::write(target, "{}\n") != 0);
    AtomicFile::setRenameFunction({});
    QVERIFY(!temporary.isEmpty());
    // Names that resemble a temporary's, along with a link and a folder: removeStale must keep
    // them all.
    const QStringList plain = { "00.info",
        ".hidden",
        "x.tmp",
        ".00.info.a_b.tmp",
        ".00.info.ABC.tmp",
        ".00.info.abcdefgh.tmp" };
    for (const QString &name : plain) {
        QFile f(m_dir->path() + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(target, m_dir->path() + "/.link.abc.tmp"));
    QVERIFY(QDir(m_dir->path()).mkdir(".dir.abc.tmp"));
    QFile stale(temporary);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    // The return value counts the files removed; only the recreated temporary is removed here.
    QCOMPARE(AtomicFile::removeStale(m_dir->path()), 1);
    QVERIFY(!QFile::exists(temporary));
    QStringList left =
        QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList expected = plain + QStringList { ".link.abc.tmp", ".dir.abc.tmp" };
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
}

QTEST_GUILESS_MAIN(tst_AtomicFile)
#include "tst_AtomicFile.moc"
