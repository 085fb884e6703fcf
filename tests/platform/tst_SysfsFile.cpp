/*
 * Exercises SysfsFile under a temporary directory set as BoardPath's root, which init seeds before
 * each test with the gpio export files, one pwm chip with npwm 1, and a backlight at 8 of 8. Under
 * that root the tests expect kernel-like rules: exporting a gpio creates its attributes, bad
 * writes return negative errno values and leave the stored text unchanged, and missing attributes
 * are never created. cleanup deletes the root, so no test sees another's exports. The last test
 * clears the root and expects plain paths to be written verbatim.
 */
#include "platform/BoardPath.h"
#include "platform/SysfsFile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using platform::BoardPath;
using platform::SysfsFile;

// The sysfs helper on a board root seeded like the simulated board's, and on plain files.
class tst_SysfsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void gpioLine();
    void lineValueIsWrittenInPlace();
    void rules_data();
    void rules();
    void missingAttributeIsNotCreated();
    void boardWritesTheTextAsGiven();

private:
    QString file(const QString &boardPath) const;
    void seed(const QString &boardPath, const QByteArray &text);

    // Null between tests; init creates it and cleanup deletes it.
    QTemporaryDir *m_root = nullptr;
};

void tst_SysfsFile::init()
{
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
    BoardPath::setRoot(m_root->path());
    // The export and unexport files must exist beforehand, because a write to a missing attribute
    // returns -ENOENT instead of creating it.
    seed("/sys/class/gpio/export", "");
    seed("/sys/class/gpio/unexport", "");
    seed("/sys/class/pwm/pwmchip1/export", "");
    // With npwm at 1 only channel 0 can be exported, so exporting channel 1 gives -ENODEV.
    seed("/sys/class/pwm/pwmchip1/npwm", "1\n");
    seed("/sys/class/backlight/backlight/brightness", "8\n");
    // This max_brightness bounds brightness writes: 9 is rejected and the value stays 8.
    seed("/sys/class/backlight/backlight/max_brightness", "8\n");
}

void tst_SysfsFile::cleanup()
{
    delete m_root;
    m_root = nullptr;
}

QString tst_SysfsFile::file(const QString &boardPath) const
{
    QString text;
    return SysfsFile::read(boardPath, &text) == 0 ? text : QStringLiteral("<none>");
}

void tst_SysfsFile::seed(const QString &boardPath, const QByteArray &text)
{
    // The board path is mapped under the root, and its parent directories are made because QFile
    // only creates the file itself.
    const QString path = BoardPath::map(boardPath);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

void tst_SysfsFile::gpioLine()
{
    const QString dir = "/sys/class/gpio/gpio111/direction";
    const QString value = "/sys/class/gpio/gpio111/value";
    bool opened = true;
    // Before the export the value attribute does not exist, so the write fails with opened set
    // false.
    QCOMPARE(SysfsFile::write(value, "1", &opened), -ENOENT);
    QVERIFY(!opened);
    QCOMPARE(SysfsFile::write("/sys/class/gpio/export", "111"), 0);
    QVERIFY(SysfsFile::exists(value));
    QCOMPARE(file(dir), QString("in"));
    // Exporting the same line again gives -EBUSY, and opened stays true because the file exists.
    QCOMPARE(SysfsFile::write("/sys/class/gpio/export", "111", &opened), -EBUSY);
    QVERIFY(opened); // refused by the attribute, not missing
    // The value of an input line refuses writes.
    QCOMPARE(SysfsFile::write(value, "1"), -EPERM);

    // "high" makes the line an output at 1, and a later "out" drops it to 0.
    QCOMPARE(SysfsFile::write(dir, "high"), 0);
    QCOMPARE(file(value), QString("1"));
    QCOMPARE(SysfsFile::write(dir, "out"), 0);
    QCOMPARE(file(value), QString("0"));
    // Any nonzero number reads back as 1, while a non-numeric value or direction gives -EINVAL.
    QCOMPARE(SysfsFile::write(value, "7"), 0);
    QCOMPARE(file(value), QString("1"));
    QCOMPARE(SysfsFile::write(value, "on"), -EINVAL);
    QCOMPARE(SysfsFile::write(dir, "sideways"), -EINVAL);
    QCOMPARE(file(dir), QString("out"));
    // The kernel reads its attributes with a line end; the helper strips it.
    QFile raw(BoardPath::map(value));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QCOMPARE(raw.readAll(), QByteArray("1\n"));

    // After the unexport the attributes are gone, so a second unexport is rejected.
    QCOMPARE(SysfsFile::write("/sys/class/gpio/unexport", "111"), 0);
    QVERIFY(!SysfsFile::exists(value));
    QCOMPARE(SysfsFile::write("/sys/class/gpio/unexport", "111"), -EINVAL);
    QCOMPARE(SysfsFile::write("/sys/class/gpio/export", "x"), -EINVAL);
}

void tst_SysfsFile::lineValueIsWrittenInPlace()
{
    // A flip of the value rewrites the one byte that changes: the file stays (a replacement would
    // free the old one's blocks, which on a file system mounted with discard waits for the disk)
    // and a reader sees each value whole.
    QCOMPARE(SysfsFile::write("/sys/class/gpio/export", "112"), 0);
    QCOMPARE(SysfsFile::write("/sys/class/gpio/gpio112/direction", "out"), 0);
    const QString value = "/sys/class/gpio/gpio112/value";
    QFile held(BoardPath::map(value));
    // The file stays open across the writes, so each read after seek(0) shows that the same file
    // received the new byte.
    QVERIFY(held.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    for (const QByteArray &text :
        { QByteArray("1"), QByteArray("0"), QByteArray("0"), QByteArray("1\n") }) {
        QCOMPARE(SysfsFile::write(value, text), 0);
        QVERIFY(held.seek(0));
        QCOMPARE(held.readAll(), QByteArray(text.left(1) + '\n'));
    }
    // A text of another length is replaced whole.
    QCOMPARE(SysfsFile::write("/sys/class/gpio/gpio112/direction", "in"), 0);
    QCOMPARE(file("/sys/class/gpio/gpio112/direction"), QString("in"));
}

void tst_SysfsFile::rules_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rc");
    // An empty text skips the read-back, as for export rows that have no attribute of their own.
    QTest::addColumn<QString>("stored"); // what the attribute reads afterwards

    const QString pwm = "/sys/class/pwm/pwmchip1/pwm0/";
    // Each row starts from pwm0 exported with period 250000 and duty 125000.
    QTest::newRow("period") << pwm + "period"
                            << "300000" << 0 << "300000";
    // 100000 is below the duty of 125000, so the period stays 250000.
    QTest::newRow("period below duty") << pwm + "period"
                                       << "100000" << -EINVAL << "250000";
    QTest::newRow("duty") << pwm + "duty_cycle"
                          << "250000" << 0 << "250000";
    // The duty may equal the period but not exceed it: 250001 is one above 250000.
    QTest::newRow("duty above period") << pwm + "duty_cycle"
                                       << "250001" << -EINVAL << "125000";
    QTest::newRow("negative duty") << pwm + "duty_cycle"
                                   << "-1" << -EINVAL << "125000";
    QTest::newRow("enable") << pwm + "enable"
                            << "1" << 0 << "1";
    // Only 0 and 1 are accepted, and the rejected write leaves the channel at 0.
    QTest::newRow("enable 2") << pwm + "enable"
                              << "2" << -EINVAL << "0";
    // rules() has already exported channel 0 for every row.
    QTest::newRow("channel twice") << "/sys/class/pwm/pwmchip1/export"
                                   << "0" << -EBUSY << "";
    QTest::newRow("channel beyond npwm") << "/sys/class/pwm/pwmchip1/export"
                                         << "1" << -ENODEV << "";
    const QString backlight = "/sys/class/backlight/backlight/brightness";
    QTest::newRow("brightness") << backlight << "3" << 0 << "3";
    // The line end is accepted and stripped on reading, giving "4".
    QTest::newRow("brightness with line end") << backlight << "4\n" << 0 << "4";
    QTest::newRow("brightness above max") << backlight << "9" << -EINVAL << "8";
    QTest::newRow("brightness text") << backlight << "full" << -EINVAL << "8";
}

void tst_SysfsFile::rules()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(int, rc);
    QFETCH(QString, stored);
    const QString pwm = "/sys/class/pwm/pwmchip1/pwm0/";
    QCOMPARE(SysfsFile::write("/sys/class/pwm/pwmchip1/export", "0"), 0);
    // The period is set first, so the duty of 125000 is checked against 250000.
    QCOMPARE(SysfsFile::write(pwm + "period", "250000"), 0);
    QCOMPARE(SysfsFile::write(pwm + "duty_cycle", "125000"), 0);

    QCOMPARE(SysfsFile::write(path, text), rc);
    if (!stored.isEmpty())
        QCOMPARE(file(path), stored);
}

void tst_SysfsFile::missingAttributeIsNotCreated()
{
    // The failed write creates neither the value file nor the gpio5 directory.
    QCOMPARE(SysfsFile::write("/sys/class/gpio/gpio5/value", "1"), -ENOENT);
    QVERIFY(!QFileInfo::exists(m_root->path() + "/sys/class/gpio/gpio5"));
    QString text = "kept";
    // A failed read leaves the output string as it was.
    QCOMPARE(SysfsFile::read("/sys/class/gpio/gpio5/value", &text), -ENOENT);
    QCOMPARE(text, QString("kept"));
}

void tst_SysfsFile::boardWritesTheTextAsGiven()
{
    // With an empty root, paths are used as given, so this one points straight into the temporary
    // directory.
    BoardPath::setRoot(QString());
    const QString path = m_root->path() + "/attribute";
    bool opened = true;
    // A missing plain file is not created either; opened reports that it could not be opened.
    QCOMPARE(SysfsFile::write(path, "1", &opened), -ENOENT);
    QVERIFY(!opened);
    seed(path, "");
    QCOMPARE(SysfsFile::write(path, "250000", &opened), 0);
    QVERIFY(opened);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file holds exactly the given text, with no line end added.
    QCOMPARE(f.readAll(), QByteArray("250000"));
}

QTEST_GUILESS_MAIN(tst_SysfsFile)
#include "tst_SysfsFile.moc"
