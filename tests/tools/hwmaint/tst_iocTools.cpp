/*
 * Runs the hwmaint tool as a child process against a fresh PowerBoard per test, passing the board
 * root in BOARD_ROOT and a temporary working folder that holds a 1000-byte fw.bin. Each test then
 * checks the exit status, the captured standard error, the command journal logged under the board
 * root, the boot frames, GPIO values and the board's own "boot" report. init must run before a
 * test and cleanup after it. diskNeverAppears alone drives iocTools in-process, so that it can
 * shorten the disk timeout.
 */
#include "platform/InstanceLock.h"
#include "platform/SysfsFile.h"
#include "tests/support/PowerBoard.h"
#include "tests/tools/hwmaint/BootLog.h"
#include "tools/hwmaint/iocTools.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <sys/stat.h>

using hwmaint::iocTools;
using hwmaint::IocToolsTiming;

namespace {
// A hung tool is killed after 60 s and counted as -1, so one stuck run cannot block the whole
// suite.
constexpr int ToolTimeoutMs = 60000;

QString gpio(int line)
{
    QString text;
    return platform::SysfsFile::read(QString("/sys/class/gpio/gpio%1/value").arg(line), &text) == 0
        ? text
        : QStringLiteral("<none>");
}

// Lowercase hex, the form that the board's state line and boot events carry.
QString sha256(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}
} // namespace

// The controller commands as service staff run them: hwmaint as a process against vek-powerboard
// on a temporary board root, with the board's stand-ins for mount, umount, cp and dd.
class tst_iocTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void usbSwitchSetsUpABareBoard();
    void updateWithDd();
    void updateWithCp();
    void badArguments_data();
    void badArguments();
    void refusedWhileTheLockIsHeld();
    void missingDevice();
    void diskNeverAppears();
    void unconfirmedMountWritesNothing();
    void failedCopyStaysInIspMode_data();
    void failedCopyStaysInIspMode();

private:
    int hwmaint(const QStringList &arguments);
    QStringList journal() const;
    void standIn(const QString &boardPath, const QByteArray &body);
    QString state() { return m_board->command("boot"); }

    PowerBoard *m_board = nullptr;
    QTemporaryDir *m_work = nullptr; // the tool's working folder
    // Standard error of the last finished hwmaint run, or the in-process tool's messages in
    // diskNeverAppears.
    QString m_errors;
    // The bytes written to fw.bin, kept so that digests can be computed from them.
    QByteArray m_image;
};

void tst_iocTools::init()
{
    m_board = new PowerBoard;
    QVERIFY2(m_board->start(), qPrintable(m_board->errorString()));
    // Every test starts with this delay; diskNeverAppears replaces it with "never".
    QCOMPARE(m_board->command("boot diskdelay 100"), QString("OK"));
    m_work = new QTemporaryDir;
    QVERIFY(m_work->isValid());
    m_image.clear();
    // 1000 bytes of i * 7 + 1, truncated to char. The size is not a multiple of 512, so a dd copy
    // with conv=sync pads it to 1024 while cp keeps 1000.
    for (int i = 0; i < 1000; ++i)
        m_image.append(char(i * 7 + 1));
    QFile fw(m_work->path() + "/fw.bin");
    QVERIFY(fw.open(QIODevice::WriteOnly));
    fw.write(m_image);
    m_errors.clear();
}

void tst_iocTools::cleanup()
{
    // Stop and its error text are taken before the board is deleted, and the verdict comes last.
    // QVERIFY2 returns on failure, so checking earlier would leak both objects.
    const bool clean = m_board->stop();
    const QString error = m_board->errorString();
    delete m_board;
    m_board = nullptr;
    delete m_work;
    m_work = nullptr;
    QVERIFY2(clean, qPrintable(error));
}

// Returns the tool's exit code, or -1 for a crash or a timeout; m_errors is replaced only when the
// tool finishes.
int tst_iocTools::hwmaint(const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BOARD_ROOT", m_board->root());
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(m_work->path());
    tool.start(HWMAINT_EXE, arguments);
    if (!tool.waitForFinished(ToolTimeoutMs)) {
        // Kill, then wait, so that the killed child is reaped before QProcess goes out of scope.
        tool.kill();
        tool.waitForFinished();
        qWarning("hwmaint did not finish");
        return -1;
    }
    m_errors = QString::fromLocal8Bit(tool.readAllStandardError());
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// An absent journal reads as an empty list, which is what the tests expect when no command ran.
QStringList tst_iocTools::journal() const
{
    QFile f(m_board->root() + "/var/log/standin.log");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Overwrites the program at boardPath under the board root with a bash script of body and adds the
// owner's execute bit.
void tst_iocTools::standIn(const QString &boardPath, const QByteArray &body)
{
    QFile f(m_board->root() + boardPath);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("#!/bin/bash\n" + body + "\n");
    f.close();
    QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
}

void tst_iocTools::usbSwitchSetsUpABareBoard()
{
    // Not exported yet, so "-i" has to set the line up itself.
    QVERIFY(!QFileInfo::exists(m_board->root() + "/sys/class/gpio/gpio111"));
    QCOMPARE(hwmaint({ "-c", "usbswitch", "-i" }), 0);
    QCOMPARE(gpio(111), QString("1"));
    QCOMPARE(gpio(112), QString("0"));
    QCOMPARE(hwmaint({ "-c", "usbswitch" }), 0);
    QCOMPARE(gpio(111), QString("0"));
    QCOMPARE(m_errors, QString());
}

void tst_iocTools::updateWithDd()
{
    QCOMPARE(hwmaint({ "-c", "iocupdate", "-d", "fw.bin" }), 0);
    // dd reports its record counts on standard error, so only hwmaint's own prefix is ruled out.
    QVERIFY2(!m_errors.contains("hwmaint:"), qPrintable(m_errors)); // dd's own report only
    QCOMPARE(journal(),
        QStringList({ "/bin/umount /run/media/sda",
            "/bin/mount -rw -t vfat /dev/sda /run/media/sda",
            "/bin/dd bs=512 conv=notrunc,sync,noerror if=fw.bin of=/run/media/sda/firmware.bin",
            "/bin/umount /run/media/sda" }));

    // Last the flash-boot pair and the USB host back at the front socket.
    const BootLog log = BootLog::read(*m_board);
    // Four frames, with the last two carrying 4 and then 6 in word 2.
    QCOMPARE(log.frames.size(), 4);
    QCOMPARE(log.frames.at(2).words.value(2), 4u);
    QCOMPARE(log.frames.at(3).words.value(2), 6u);
    QCOMPARE(gpio(111), QString("0"));
    // 1000 bytes plus 24 zeros gives 1024, two 512-byte blocks as dd with conv=sync writes them.
    const QByteArray padded = m_image + QByteArray(1024 - m_image.size(), '\0');
    QCOMPARE(state(), "OK flash - 0 1024 " + sha256(padded));
    QVERIFY(log.events.contains("firmware installed 1024 " + sha256(padded)));
}

// A file named by its board path (a stick under /run/media, say), copied with cp.
void tst_iocTools::updateWithCp()
{
    QDir().mkpath(m_board->root() + "/run/media/sdb1");
    QVERIFY(QFile::copy(m_work->path() + "/fw.bin", m_board->root() + "/run/media/sdb1/fw.bin"));
    // Without "-d" the copy goes through cp, so no padding is expected below.
    QCOMPARE(hwmaint({ "-c", "iocupdate", "/run/media/sdb1/fw.bin" }), 0);
    QCOMPARE(m_errors, QString());
    QVERIFY(journal().contains("/bin/cp /run/media/sdb1/fw.bin /run/media/sda/firmware.bin"));
    // cp keeps the file's own 1000 bytes.
    QCOMPARE(state(), "OK flash - 0 1000 " + sha256(m_image));
}

void tst_iocTools::badArguments_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("message");
    QTest::newRow("two files") << QStringList { "fw.bin", "b.bin" }
                               << "hwmaint: iocupdate takes exactly one firmware file\n";
    QTest::newRow("none") << QStringList {}
                          << "hwmaint: iocupdate takes exactly one firmware file\n";
    QTest::newRow("missing") << QStringList { "missing.bin" }
                             << "hwmaint: cannot read missing.bin: No such file or directory\n";
    QTest::newRow("folder") << QStringList { "." }
                            << "hwmaint: cannot read .: not a regular file\n";
    QTest::newRow("empty") << QStringList { "empty.bin" } << "hwmaint: empty.bin is empty\n";
    // Refused at once, before the board is taken: a FIFO would hold the tool and the board,
    // and an endless device grew it without bound.
    QTest::newRow("endless device")
        << QStringList { "zero.bin" } << "hwmaint: cannot read zero.bin: not a regular file\n";
    QTest::newRow("FIFO without a writer")
        << QStringList { "fifo.bin" } << "hwmaint: cannot read fifo.bin: not a regular file\n";
    // 524288 is 512 KiB; huge.bin is exactly one byte over it.
    QTest::newRow("512 KiB and a byte")
        << QStringList { "huge.bin" } << "hwmaint: huge.bin is larger than 524288 bytes\n";
}

void tst_iocTools::badArguments()
{
    QFETCH(QStringList, files);
    QFETCH(QString, message);
    // Every fixture is made in every row, whichever file the row names, so each refusal is tested
    // with the other files present.
    QFile empty(m_work->path() + "/empty.bin");
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QCOMPARE(::mkfifo(QFile::encodeName(m_work->path() + "/fifo.bin").constData(), 0600), 0);
    QFile huge(m_work->path() + "/huge.bin");
    // resize leaves a sparse file, so no 512 KiB is actually written.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(512 * 1024 + 1)); // sparse
    huge.close();
    // Names are board paths: the device is reached through a link in the working folder.
    QVERIFY(QFile::link("/dev/zero", m_work->path() + "/zero.bin"));
    // Every refusal exits 2 with no logged command, no boot frame and gpio111 still unexported.
    QCOMPARE(hwmaint(QStringList { "-c", "iocupdate" } + files), 2);
    QCOMPARE(m_errors, message);
    QCOMPARE(journal(), QStringList());
    QCOMPARE(BootLog::read(*m_board).frames.size(), 0);
    QVERIFY(!QFileInfo::exists(m_board->root() + "/sys/class/gpio/gpio111"));
}

void tst_iocTools::refusedWhileTheLockIsHeld()
{
    // Taken in this process, so the message names this test's pid.
    platform::InstanceLock instrument;
    QCOMPARE(instrument.tryLock(), 0);
    for (const QStringList &command : { QStringList { "-c", "iocboot", "-i" },
             QStringList { "-c", "usbswitch", "--init" },
             QStringList { "-c", "iocupdate", "fw.bin" } }) {
        QCOMPARE(hwmaint(command), 2);
        QVERIFY2(m_errors.startsWith("hwmaint: the power board is in use by pid "),
            qPrintable(m_errors));
        QVERIFY2(m_errors.contains("/var/lock/Vek3r.lock"), qPrintable(m_errors));
    }
    QCOMPARE(BootLog::read(*m_board).frames.size(), 0);
    QVERIFY(!QFileInfo::exists(m_board->root() + "/sys/class/gpio/gpio111"));
    // With the lock released the same iocboot succeeds, which ties the refusals above to the lock
    // alone.
    instrument.unlock();
    QCOMPARE(hwmaint({ "-c", "iocboot", "-i" }), 0);
    QVERIFY(state().startsWith("OK isp "));
}

void tst_iocTools::missingDevice()
{
    // With the device node gone, opening it fails with ENOENT.
    QVERIFY(QFile::remove(m_board->root() + "/dev/spidev1.0"));
    QCOMPARE(hwmaint({ "-c", "iocboot", "-i" }), 2);
    QCOMPARE(m_errors, QString("hwmaint: cannot open /dev/spidev1.0: No such file or directory\n"));
    // The update gives up before touching the disk and puts the USB host back.
    QCOMPARE(hwmaint({ "-c", "iocupdate", "fw.bin" }), 2);
    QCOMPARE(journal(), QStringList());
    QCOMPARE(gpio(111), QString("0"));
}

// In-process, to shorten the wait for the disk.
void tst_iocTools::diskNeverAppears()
{
    QCOMPARE(m_board->command("boot diskdelay never"), QString("OK"));
    IocToolsTiming timing;
    // 500 ms, so the failure arrives in half a second.
    timing.diskTimeoutMs = 500;
    QTextStream errors(&m_errors);
    iocTools tools(timing, &errors);
    // Changes the test process's current directory so that the relative fw.bin resolves; it is not
    // restored afterwards.
    QDir::setCurrent(m_work->path());
    // load must succeed before update is called.
    QCOMPARE(tools.load({ "fw.bin" }), int(iocTools::Success));
    QCOMPARE(tools.update(), int(iocTools::Failed));
    QCOMPARE(m_errors,
        QString("hwmaint: the IOC's ISP disk did not appear within 500 ms; nothing was written\n"));
    QCOMPARE(journal(), QStringList());
    QCOMPARE(state(), QString("OK flash - 0 0 -"));
    QCOMPARE(gpio(111), QString("0"));
}

// A mount that reports success without mounting must not lead to a copy into the bare folder.
void tst_iocTools::unconfirmedMountWritesNothing()
{
    // The replacement only logs its arguments and exits with echo's status 0, so it reports
    // success without mounting anything.
    standIn("/bin/mount", "echo \"/bin/mount $*\" >> \"$BOARD_ROOT/var/log/standin.log\"");
    // Exit status 1, unlike the 2 that the refusals before the board is taken return.
    QCOMPARE(hwmaint({ "-c", "iocupdate", "fw.bin" }), 1);
    QCOMPARE(m_errors,
        QString("hwmaint: /dev/sda is not mounted writable on /run/media/sda; nothing was "
                "written\n"));
    // No line may begin with cp or dd, whatever else the journal logged.
    for (const QString &line : journal())
        QVERIFY2(!line.startsWith("/bin/cp") && !line.startsWith("/bin/dd"), qPrintable(line));
    QVERIFY(!QFileInfo::exists(m_board->root() + "/run/media/sda/firmware.bin"));
    QCOMPARE(state(), QString("OK flash - 0 0 -"));
    QCOMPARE(gpio(111), QString("0"));
}

void tst_iocTools::failedCopyStaysInIspMode_data()
{
    QTest::addColumn<QByteArray>("cp");
    QTest::addColumn<QString>("message");
    QTest::newRow("cp fails") << QByteArray("echo 'cp: write error' >&2; exit 1")
                              << "hwmaint: /bin/cp: exit status 1\n";
    // Copies only the first 10 bytes, so cp succeeds but the verify step finds a difference.
    QTest::newRow("short copy") << QByteArray("head -c 10 \"$1\" > \"$2\"")
                                << "hwmaint: verify failed: /run/media/sda/firmware.bin differs "
                                   "from fw.bin\n";
}

void tst_iocTools::failedCopyStaysInIspMode()
{
    QFETCH(QByteArray, cp);
    QFETCH(QString, message);
    standIn("/bin/cp", cp);
    QCOMPARE(hwmaint({ "-c", "iocupdate", "fw.bin" }), 1);
    QVERIFY2(m_errors.contains(message), qPrintable(m_errors));
    QVERIFY2(m_errors.endsWith("hwmaint: the IOC stays in ISP mode with the USB host switched to "
                               "it; run iocupdate again\n"),
        qPrintable(m_errors));
    // Not booted from flash: the half-written firmware never runs; the disk is unmounted.
    QVERIFY(state().startsWith("OK isp sda 0 0 -"));
    // Still 1: the USB host stays switched to the IOC for the retry.
    QCOMPARE(gpio(111), QString("1"));
    // The unmount runs even after a failed copy, and it comes last.
    QCOMPARE(journal().last(), QString("/bin/umount /run/media/sda"));
}

// A test main without a GUI application; the moc include is required because Q_OBJECT is declared
// in this source file.
QTEST_GUILESS_MAIN(tst_iocTools)
#include "tst_iocTools.moc"
