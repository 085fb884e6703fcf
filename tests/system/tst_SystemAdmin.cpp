/*
 * Drives the headless instrument over its raw socket to check system settings, the administrator
 * password, calibration and identity EEPROM writes, and sanitize, reading back what the program
 * leaves under the simulated board's root. init starts only the board. Each test then launches the
 * program through startProgram, so it can lay out files first or have one folder mounted read-only
 * in a private mount namespace. Commands go out through send, which waits on *OPC?, or through
 * query, and the error queue is read afterwards, often cut down to its codes. cleanup stops the
 * rig and accepts an unclean end only when a test has cleared m_expectCleanStop.
 */
#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/ProgramOnBoard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using rawclient::connectClean;
using rawclient::query;

namespace {

constexpr quint16 RawPort = 5025;

// A read-only folder for the program needs a private mount namespace (root, as in CI).
bool mountNamespaceAvailable()
{
    // unshare exits 0 only if it could enter a new mount namespace. QProcess::execute returns a
    // negative value when the process cannot start or crashes, so a missing unshare also counts as
    // unavailable.
    return QProcess::execute(
               QStringLiteral("unshare"), { QStringLiteral("--mount"), QStringLiteral("true") })
        == 0;
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same as an empty file, so callers
    // cannot tell the two apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The error numbers of queue entries ("+109,\"...\"" gives "+109").
QStringList codes(const QStringList &entries)
{
    QStringList out;
    for (const QString &e : entries)
        out << e.section(QLatin1Char(','), 0, 0);
    return out;
}

} // namespace

// The administrator password, calibration, factory data, sanitize and the system values over
// the raw socket against the headless instrument on the simulated board.
class tst_SystemAdmin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void messages_data();
    void messages();
    void passwords();
    void passwordKeptWhenItCannotBeWritten();
    void calibrationAndFactoryData();
    void factoryDataThatCannotBeWrittenIsRefused();
    void sanitizeWipesAndReboots();
    void sanitizeThatCannotRemoveReportsAndStays();

private:
    // Starts the instrument; with a board folder given, that folder is mounted read-only for it
    // (the program runs in a mount namespace of its own).
    void startProgram(const QString &readOnlyFolder = {});
    QStringList errors() { return rawclient::errors(m_client); }
    QString path(const char *boardPath) const { return m_rig.board().root() + boardPath; }
    // Writes one line (no answer expected) and waits for the instrument to have taken it.
    void send(const QByteArray &line);
    int rebootsLogged() const;

    ProgramOnBoard m_rig;
    QTcpSocket &m_client = m_rig.client();
    // Chooses End::Clean or End::Any in cleanup. init resets it, so each test expects a clean stop
    // unless it clears this itself.
    bool m_expectCleanStop = true;
};

void tst_SystemAdmin::init()
{
    // Only the board starts here; the program starts inside each test so files and read-only
    // mounts can be prepared before launch.
    QVERIFY2(m_rig.startBoard(), qPrintable(m_rig.errorString()));
    m_expectCleanStop = true;
}

void tst_SystemAdmin::startProgram(const QString &readOnlyFolder)
{
    QStringList launcher;
    if (!readOnlyFolder.isEmpty()) {
        const QString folder = m_rig.board().root() + readOnlyFolder;
        // The folder must exist, because bind-mounting a missing path fails.
        QVERIFY(QDir().mkpath(folder));
        // In the bash script, $0 is "read-only" and $1 the folder. The folder is bound onto itself
        // and remounted read-only, then shift drops it and exec runs the arguments that follow.
        // With private propagation the read-only mount stays inside this namespace.
        launcher = QStringList { QStringLiteral("unshare"),
            QStringLiteral("--mount"),
            QStringLiteral("--propagation"),
            QStringLiteral("private"),
            QStringLiteral("bash"),
            QStringLiteral("-c"),
            QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\" "
                           "&& shift && exec \"$@\""),
            QStringLiteral("read-only"),
            folder };
    }
    QVERIFY2(m_rig.startProgram({}, launcher), qPrintable(m_rig.errorString()));
    QCOMPARE(m_rig.program().port(), RawPort);
    QVERIFY(connectClean(m_client, RawPort));
}

void tst_SystemAdmin::cleanup()
{
    using End = ProgramOnBoard::End;
    QVERIFY2(
        m_rig.stop(m_expectCleanStop ? End::Clean : End::Any), qPrintable(m_rig.errorString()));
}

void tst_SystemAdmin::send(const QByteArray &line)
{
    // The answer to the trailing *OPC? comes after everything before it on the line has run. So
    // "1\n" confirms the line was taken, and any errors it raised are already in the queue.
    QCOMPARE(query(m_client, line + ";*OPC?"), QByteArray("1\n"));
}

int tst_SystemAdmin::rebootsLogged() const
{
    return fileContent(path("/var/log/standin.log")).count("/sbin/reboot");
}

void tst_SystemAdmin::messages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("beepers") << QByteArray(
        "SYST:BEEP OFF;:SYST:BEEP?;:SYST:BEEP:PROT ON;:SYST:BEEP?")
                             << QByteArray("0;1\n") << QStringList();
    QTest::newRow("one instrument") << QByteArray("INST 2;:INST?") << QByteArray("+1\n")
                                    << QStringList { "-222,\"Data out of range;INST 2\"" };
    QTest::newRow("channel voltage")
        << QByteArray("ZVOL 1.5;:ZVOL?") << QByteArray("+1.50000E+00\n") << QStringList();
    // The headless instrument has no panel: its key lock and screen saver are not there.
    QTest::newRow("key lock without a panel")
        << QByteArray("SYST:KLOC:LEV 4;:SYST:KLOC:LEV 2;:SYST:KLOC:LEV?") << QByteArray("+3\n")
        << QStringList { "-222,\"Data out of range;SYST:KLOC:LEV 4\"",
               "-200,\"Execution error;SYST:KLOC:LEV 2\"" };
    QTest::newRow("saver delay without a panel")
        << QByteArray("SYST:SSAV:DEL 20;:SYST:SSAV:DEL 90") << QByteArray()
        << QStringList { "-222,\"Data out of range;SYST:SSAV:DEL 20\"",
               "-200,\"Execution error;SYST:SSAV:DEL 90\"" };
    QTest::newRow("sanitize is for the administrator")
        << QByteArray("SYST:SEC:IMM") << QByteArray()
        << QStringList { "-203,\"Command protected;SYST:SEC:IMM\"" };
}

void tst_SystemAdmin::messages()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, errors);

    startProgram();
    // Rows with an empty answer only raise errors, so send waits for them through *OPC? instead of
    // reading a reply.
    if (answer.isEmpty())
        send(message);
    else
        QCOMPARE(query(m_client, message), answer);
    QCOMPARE(this->errors(), errors);
}

void tst_SystemAdmin::passwords()
{
    startProgram();
    const QString file = path("/etc/instr/adminpw.auth");
    QVERIFY(!QFile::exists(file));
    // No password file is the empty password.
    QCOMPARE(query(m_client, "SYST:PASS \"\";:SYST:PASS:CEN:STAT?"), QByteArray("1\n"));
    send("SYST:PASS:NEW \"\",\"abc\"");
    send("SYST:PASS:NEW \"\",\"abcdefghijklmnop\"");
    send("SYST:PASS:NEW \"\",\"abc def\"");
    // Each of the three refused passwords adds one +109 entry, in order, and none creates the
    // file.
    QCOMPARE(codes(errors()), (QStringList { "+109", "+109", "+109" }));
    QVERIFY(!QFile::exists(file));

    send("SYST:PASS:NEW \"\",\"abcdEFG1\"");
    QCOMPARE(fileContent(file), QByteArray("abcdEFG1"));
    send("SYST:PASS:CDIS \"abcdEFG1\"");
    // A password that differs only in letter case is refused with +108 and leaves the state at 0,
    // so the check is case-sensitive.
    QCOMPARE(query(m_client, "SYST:PASS \"ABCDefg1\";:SYST:PASS:STAT?"), QByteArray("0\n"));
    QCOMPARE(codes(errors()), QStringList { "+108" });
    QCOMPARE(query(m_client, "SYST:PASS \"abcdEFG1\";:SYST:PASS:STAT?"), QByteArray("1\n"));
    // A wrong old password changes nothing; an empty new one removes the file.
    send("SYST:PASS:NEW \"abcdefg1\",\"other-1\"");
    QCOMPARE(codes(errors()), QStringList { "+108" });
    QCOMPARE(fileContent(file), QByteArray("abcdEFG1"));
    send("SYST:PASS:NEW \"abcdEFG1\",\"\"");
    QVERIFY(!QFile::exists(file));
    QCOMPARE(errors(), QStringList());
    QCOMPARE(query(m_client, "SYST:PASS:STAT?"), QByteArray("1\n"));
}

void tst_SystemAdmin::passwordKeptWhenItCannotBeWritten()
{
    if (!mountNamespaceAvailable())
        QSKIP("no private mount namespace here: a read-only folder cannot be made");
    QVERIFY(QDir().mkpath(m_rig.board().root() + "/etc/instr"));
    QFile file(path("/etc/instr/adminpw.auth"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old-pw1\n");
    file.close();
    // The folder is read-only for the program; its shut-down saves fail too.
    m_expectCleanStop = false;
    startProgram(QStringLiteral("/etc/instr"));
    // Drains the start-up reports so the next errors() holds only the password change's result.
    errors(); // the start-up's reports of files it could not write
    send("SYST:PASS:NEW \"old-pw1\",\"new-pw1\"");
    const QStringList failed = errors();
    QCOMPARE(codes(failed), QStringList { "-310" });
    QVERIFY2(failed.first().contains("Password file"), qPrintable(failed.first()));
    QCOMPARE(query(m_client, "SYST:PASS \"old-pw1\";:SYST:PASS:STAT?"), QByteArray("1\n"));
    QCOMPARE(fileContent(path("/etc/instr/adminpw.auth")), QByteArray("old-pw1\n"));
}

void tst_SystemAdmin::calibrationAndFactoryData()
{
    startProgram();
    send("CAL:DATA 16,1");
    // Without the administrator login, CAL:DATA is refused with -203, while the query on the next
    // line still answers.
    QCOMPARE(codes(errors()), QStringList { "-203" });
    QVERIFY(query(m_client, "CAL:DATA? 16").startsWith('+'));
    send("SYST:PASS \"\"");
    send("CAL:DATA 17,1");
    send("CAL:DATE 2024,2,30");
    send("SYST:FACT:MAC 2,86,75,1,2,256");
    send("SYST:FACT:MAC 0,1,2,3,4,5");
    send("SYST:FACT:SER \"abcdefgh\"");
    send("SYST:FACT:SER \"ABCD\"");
    // One entry per send, in order: the CAL:DATA and CAL:DATE lines give -224, the MAC with 256
    // gives -222, and the other MAC and both serial numbers give -224.
    QCOMPARE(codes(errors()), (QStringList { "-224", "-224", "-222", "-224", "-224", "-224" }));

    // The value is stored and read back unchanged through CAL:DATA?.
    QCOMPARE(query(m_client, "CAL:DATA 16,305419896;:CAL:DATA? 16"), QByteArray("+305419896\n"));
    send("CAL:DATE 2024,2,29");
    send("SYST:FACT:MAC 2,86,75,1,2,3");
    send("SYST:FACT:SER \"ABCD1234\"");
    QCOMPARE(errors(), QStringList());
    const QByteArray eeprom = fileContent(path("/sys/bus/i2c/devices/0-0050/eeprom"));
    // Offset 16 holds the eight-character serial followed by a zero byte; offset 60 holds the
    // bytes of the MAC accepted on the line above.
    QCOMPARE(eeprom.mid(16, 9), QByteArray("ABCD1234\0", 9));
    QCOMPARE(eeprom.mid(60, 6), QByteArray("\x02\x56\x4b\x01\x02\x03", 6));
}

// The identity EEPROM read-only for the program: the MAC address and the serial number are
// refused, not taken for written.
void tst_SystemAdmin::factoryDataThatCannotBeWrittenIsRefused()
{
    if (!mountNamespaceAvailable())
        QSKIP("no private mount namespace here: a read-only folder cannot be made");
    const QString eeprom = path("/sys/bus/i2c/devices/0-0050/eeprom");
    // The board's root already holds the EEPROM file, so it can be compared byte for byte after
    // the refused writes.
    QVERIFY(QFile::exists(eeprom));
    const QByteArray before = fileContent(eeprom);
    startProgram(QStringLiteral("/sys/bus/i2c/devices/0-0050"));
    send("SYST:PASS \"\"");
    send("SYST:FACT:MAC 2,86,75,1,2,3");
    send("SYST:FACT:SER \"ABCD1234\"");
    QCOMPARE(codes(errors()), (QStringList { "-224", "-224" }));
    QCOMPARE(fileContent(eeprom), before);
}

void tst_SystemAdmin::sanitizeWipesAndReboots()
{
    startProgram();
    QFile hostname(path("/etc/hostname"));
    // An empty hostname file is created so its removal by sanitize can be checked.
    QVERIFY(hostname.open(QIODevice::WriteOnly));
    hostname.close();
    QVERIFY(QDir().mkpath(path("/home/root/logs")));
    QVERIFY(QDir(path("/etc/instr")).exists());
    send("SYST:PASS \"\"");
    send("SYST:SEC:IMM");
    QCOMPARE(errors(), QStringList());
    QVERIFY(QDir(path("/etc/instr")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    QVERIFY(QDir(path("/home/root")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    QVERIFY(QDir(path("/etc/avahi/services")).exists());
    QVERIFY(!QFile::exists(path("/etc/hostname")));
    QCOMPARE(fileContent(path("/etc/timezone")), QByteArray("UTC"));
    // The reboot shows up in the log some time after the command; this polls for up to 30 s until
    // exactly one has been logged.
    QTRY_COMPARE_WITH_TIMEOUT(rebootsLogged(), 1, 30000);
    // The stand-in leaves the program running; a program made before the reboot gets its
    // folder again, and its shut-down writes the files anew.
    send("PROG:CRE \"AFTER\"");
    QCOMPARE(errors(), QStringList());
    QVERIFY(QFileInfo(path("/etc/instr/programs/cc/AFTER")).isDir());
}

void tst_SystemAdmin::sanitizeThatCannotRemoveReportsAndStays()
{
    if (!mountNamespaceAvailable())
        QSKIP("no private mount namespace here: a read-only folder cannot be made");
    // The avahi service file and the hostname give sanitize something to remove. With /etc/avahi
    // read-only, only the first removal can fail.
    QVERIFY(QDir().mkpath(path("/etc/avahi/services")));
    QFile service(path("/etc/avahi/services/scpi.service"));
    QVERIFY(service.open(QIODevice::WriteOnly));
    service.close();
    QFile hostname(path("/etc/hostname"));
    QVERIFY(hostname.open(QIODevice::WriteOnly));
    hostname.close();
    startProgram(QStringLiteral("/etc/avahi"));
    send("SYST:PASS \"\"");
    send("SYST:SEC:IMM");
    // The path that failed, then the command that failed.
    const QStringList failed = errors();
    // Two -310 entries: one for the path that could not be removed and one for the command.
    QCOMPARE(codes(failed), (QStringList { "-310", "-310" }));
    QVERIFY2(failed.first().contains("/etc/avahi: cannot be removed"), qPrintable(failed.first()));
    QVERIFY2(failed.last().contains("SYST:SEC:IMM"), qPrintable(failed.last()));
    // The other steps ran; the board was not rebooted.
    QVERIFY(!QFile::exists(path("/etc/hostname")));
    QCOMPARE(fileContent(path("/etc/timezone")), QByteArray("UTC"));
    // A failed step skips the reboot, though the hostname and timezone steps above still ran.
    QCOMPARE(rebootsLogged(), 0);
}

QTEST_GUILESS_MAIN(tst_SystemAdmin)
#include "tst_SystemAdmin.moc"
