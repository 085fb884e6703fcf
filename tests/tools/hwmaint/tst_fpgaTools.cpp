/*
 * Runs the hwmaint executable as a child process against a simulated PowerBoard, feeding it MCS
 * files built by the helpers at the top. Each test then checks the exit code, stdout, stderr, the
 * flash image and the board's program and erase counters. init starts a fresh board and work
 * folder for each test, and cleanup stops them, failing the test if the board reports an error on
 * stop. hwmaint() passes the board root in BOARD_ROOT and runs in the work folder, so relative
 * file names resolve there; image() and counters() query the board only after the tool has exited.
 * In these tests, exit 1 means a verify mismatch or an unknown option or command, and exit 2 means
 * a refused input or a failed flash step.
 */
#include "tests/support/PowerBoard.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
// Upper bound for one tool run; past it the process is killed and hwmaint() returns -1.
constexpr int ToolTimeoutMs = 120000;
// 2 MiB, the flash size that the tool quotes as 2097152 bytes in its limit message.
constexpr int FlashSize = 2 * 1024 * 1024;

// Builds one Intel HEX record: count, 16-bit address high byte first, type, data, then the two's
// complement of the byte sum, so that all bytes add up to 0 modulo 256. For example, record(1, 0,
// {}) gives bytes 00 00 00 01, sum 1 and checksum 0xFF, which is EndRecord.
QString record(int type, quint16 address, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (char c : bytes)
        sum = quint8(sum + quint8(c));
    bytes.append(char(quint8(-sum)));
    return ':' + QString::fromLatin1(bytes.toHex().toUpper());
}

QString upper(quint16 value)
{
    // The value becomes two data bytes, high byte first: upper(2) pads "2" to "0002" and yields
    // :020000040002F8.
    return record(4, 0, QByteArray::fromHex(QByteArray::number(value, 16).rightJustified(4, '0')));
}

// The lines of data at base, 16-byte records, an upper-address record at every 64 KB boundary
// (and at base when named is true), no end record.
QStringList dataLines(const QByteArray &data, quint32 base, bool named = true)
{
    QStringList lines;
    for (int i = 0; i < data.size(); i += 16) {
        const quint32 address = base + quint32(i);
        // For 0x21000 bytes at base 0, this emits upper(0), then upper(1) before the record at
        // 0x10000 and upper(2) before the one at 0x20000: three upper lines in all.
        if ((i == 0 && named) || (i > 0 && address % 0x10000 == 0))
            lines << upper(quint16(address >> 16));
        // quint16 keeps only the low 16 address bits; the upper records carry the rest.
        lines << record(0, quint16(address), data.mid(i, 16));
    }
    return lines;
}

const QString EndRecord = QStringLiteral(":00000001FF");

QByteArray pattern(int size, int seed)
{
    QByteArray data(size, '\0');
    // The seed is mixed into the start state, and each step of a linear congruential recurrence
    // gives bits 16 to 23 as the next byte, so the same seed always rebuilds the same data.
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 16);
    }
    return data;
}
} // namespace

// fpgaupdate, fpgaverify and flash as service staff run them: hwmaint as a process against
// vek-powerboard's configuration flash, with MCS files written by the test itself.
class tst_fpgaTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void updateAndVerify();
    void blockErase();
    void lsbFirst();
    void recordsAcrossPages();
    void badFilesLeaveTheFlashAlone_data();
    void badFilesLeaveTheFlashAlone();
    void onlyRegularFilesOfSaneSize_data();
    void onlyRegularFilesOfSaneSize();
    void stuckBusyStopsTheUpdate();
    void readBackDiffers();
    void flashOperations_data();
    void flashOperations();
    void dispatcher_data();
    void dispatcher();
    void commandLinks();

private:
    int hwmaint(const QStringList &arguments, const QString &program = QString());
    QString writeFile(const QStringList &lines);
    QByteArray image();
    QString counters(); // programs and erases the chip has taken

    PowerBoard *m_board = nullptr;
    QTemporaryDir *m_work = nullptr;
    QString m_out;
    QString m_err;
};

void tst_fpgaTools::init()
{
    // A new board for each test, so the counters start at 0, as dispatcher expects.
    m_board = new PowerBoard;
    QVERIFY2(m_board->start(), qPrintable(m_board->errorString()));
    m_work = new QTemporaryDir;
    QVERIFY(m_work->isValid());
}

void tst_fpgaTools::cleanup()
{
    // stop() and errorString() are read first and the check comes last, because QVERIFY2 returns
    // on failure and would otherwise skip the deletes.
    const bool clean = m_board->stop();
    const QString error = m_board->errorString();
    delete m_board;
    m_board = nullptr;
    delete m_work;
    m_work = nullptr;
    QVERIFY2(clean, qPrintable(error));
}

int tst_fpgaTools::hwmaint(const QStringList &arguments, const QString &program)
{
    QProcess tool;
    // The tool inherits the test's environment plus BOARD_ROOT, which points it at the board's
    // root.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BOARD_ROOT", m_board->root());
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(m_work->path());
    // Without a program argument, the tool built as HWMAINT_EXE is started; commandLinks passes
    // links or a shell instead.
    tool.start(program.isEmpty() ? QString(HWMAINT_EXE) : program, arguments);
    // On a time-out the tool is killed and reaped before returning; m_out and m_err then still
    // hold the previous run's text.
    if (!tool.waitForFinished(ToolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        qWarning("hwmaint did not finish");
        return -1;
    }
    m_out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    m_err = QString::fromLocal8Bit(tool.readAllStandardError());
    // A crash counts as -1, which matches no expected exit code here.
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// The file's name for the tool: a board path, here relative to its working folder.
QString tst_fpgaTools::writeFile(const QStringList &lines)
{
    QFile f(m_work->path() + "/image.mcs");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // Every line, the last one included, ends in CR LF, written as Latin-1.
    f.write((lines.join("\r\n") + "\r\n").toLatin1());
    return QStringLiteral("image.mcs");
}

QByteArray tst_fpgaTools::image()
{
    const QString path = m_work->path() + "/flash.img";
    // The board dumps its whole flash to path; any reply not starting with OK gives an empty
    // array, which then fails the size and content checks.
    if (!m_board->command("flash image " + path).startsWith("OK"))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString tst_fpgaTools::counters()
{
    const QStringList fields = m_board->command("flash").split(' ');
    // The reply to "flash" must have 7 space-separated fields; fields 4 and 5 are joined as
    // "programs erases", for example "32 2", and any other reply gives an empty string.
    return fields.size() == 7 ? fields.at(4) + ' ' + fields.at(5) : QString();
}

void tst_fpgaTools::updateAndVerify()
{
    // Zeroing first makes the 0xFF tail after the data prove that an erase happened.
    QCOMPARE(m_board->command("flash fill 0"), QString("OK"));
    // 0x21000 bytes make 0x2100, that is 8448, 16-byte records over three 64 KB blocks.
    const QByteArray data = pattern(0x21000, 1);
    const QString file = writeFile(dataLines(data, 0) << EndRecord);
    // -m prints each record as it is programmed.
    QCOMPARE(hwmaint({ "-c", "fpgaupdate", "-m", file }), 0);
    QCOMPARE(m_err, QString());
    QVERIFY(m_out.startsWith("executing erase"));
    QVERIFY(m_out.contains("complete!\nexecuting page program.Extended Linear Address: 0x0\n"
                           "msc:  0x0 | "
        + QString::fromLatin1(data.left(16).toHex(' ')) + " \n"));
    QVERIFY(m_out.contains("msc:  0x20ff0 | "));
    QVERIFY(m_out.contains(".Extended Linear Address: 0x20000\n"));
    QVERIFY(m_out.endsWith("End of File Recoard\ncomplete!\n"));
    // No progress dots with -m; the chip, busy at the first status reading after each
    // program, shows a poll dot there.
    QVERIFY(!m_out.contains(".."));
    // Worked: 8448 records minus those three gives 8445 records preceded by a poll dot.
    QCOMPARE(
        m_out.count("\n.msc:  "), data.size() / 16 - 3); // not after the first or an upper address

    const QByteArray flash = image();
    QCOMPARE(flash.size(), FlashSize);
    QVERIFY(flash.left(data.size()) == data);
    // Everything past the data reads 0xFF, so the chip was erased, not merely overwritten.
    QCOMPARE(flash.mid(data.size()).count(char(0xFF)), FlashSize - data.size());

    QCOMPARE(hwmaint({ "-c", "fpgaverify", file }), 0);
    QCOMPARE(m_err, QString());
    // 0x2100 data records: a dot before records 1, 201, ... 8401.
    QCOMPARE(m_out, QString(43, '.') + "complete!\n");
    // One program per record, 8448, and a single chip erase.
    QCOMPARE(counters(), QString("%1 1").arg(data.size() / 16));

    // An absolute name is a board path: a stick mounted under the board's /run/media.
    QVERIFY(QDir().mkpath(m_board->root() + "/run/media/sdb1"));
    // The file is copied under the board root, and the tool gets the board-side path, not the host
    // one.
    QVERIFY(QFile::copy(m_work->path() + "/" + file, m_board->root() + "/run/media/sdb1/fw.mcs"));
    QCOMPARE(hwmaint({ "-c", "fpgaverify", "/run/media/sdb1/fw.mcs" }), 0);
    QCOMPARE(m_err, QString());
}

void tst_fpgaTools::blockErase()
{
    QCOMPARE(m_board->command("flash fill 0"), QString("OK"));
    const QByteArray zero = pattern(0x100, 2);
    const QByteArray two = pattern(0x100, 3);
    // Block 0 is not named before its data; block 2 is named twice, the second time after its
    // data (which must survive).
    const QString file = writeFile(QStringList()
        << dataLines(zero, 0x0, false) << dataLines(two, 0x20000) << upper(2) << EndRecord);
    // -b erases 64 KB blocks instead of the whole chip, so the "executing erase" phase is absent.
    QCOMPARE(hwmaint({ "-c", "fpgaupdate", "-b", file }), 0);
    QCOMPARE(m_err, QString());
    QVERIFY(!m_out.contains("executing erase"));
    const QByteArray flash = image();
    QVERIFY(flash.left(0x100) == zero);
    // Block 0 is erased though no record names it: the rest of its first 64 KB reads 0xFF.
    QCOMPARE(flash.mid(0x100, 0xFF00), QByteArray(0xFF00, char(0xFF)));
    // Block 1 holds no data and keeps the zero fill.
    QCOMPARE(flash.mid(0x10000, 0x10000), QByteArray(0x10000, '\0'));
    QVERIFY(flash.mid(0x20000, 0x100) == two);
    // The later upper(2) did not erase block 2 again, so its data is still there.
    QCOMPARE(flash.mid(0x20100, 0xFF00), QByteArray(0xFF00, char(0xFF)));
    QCOMPARE(flash.mid(0x30000), QByteArray(FlashSize - 0x30000, '\0'));
    // Worked: 16 records per 0x100-byte block over two blocks gives 32 programs, plus 2 block
    // erases.
    QCOMPARE(counters(), QString("32 2"));

    // A file that names block 0 first erases it once, before its data, and says so with -m.
    QCOMPARE(
        hwmaint({ "-c", "fpgaupdate", "-b", "-m", writeFile(dataLines(zero, 0) << EndRecord) }), 0);
    QCOMPARE(m_out.count("Extended Linear Address: 0x0\n"), 1);
    // This run adds 16 programs and 1 erase to the first run's counts: 48 and 3.
    QCOMPARE(counters(), QString("48 3"));

    // A record that crosses into block 5, which no upper-address record names, has both its
    // blocks erased before it is programmed.
    QCOMPARE(m_board->command("flash fill 0"), QString("OK"));
    // 16 bytes at 0x4FFF8 span 0x4FFF8 to 0x50007, across the boundary between blocks 4 and 5.
    const QByteArray crossing = pattern(16, 8);
    QCOMPARE(hwmaint({ "-c",
                 "fpgaupdate",
                 "-b",
                 writeFile({ upper(4), record(0, 0xFFF8, crossing), EndRecord }) }),
        0);
    QCOMPARE(m_err, QString());
    const QByteArray after = image();
    QVERIFY(after.mid(0x4FFF8, 16) == crossing);
    // Both blocks read 0xFF around the record.
    QCOMPARE(after.mid(0x40000, 0xFFF8), QByteArray(0xFFF8, char(0xFF)));
    QCOMPARE(after.mid(0x50008, 0xFFF8), QByteArray(0xFFF8, char(0xFF)));
    // Block 6 still holds the zero fill.
    QCOMPARE(after.mid(0x60000, 0x10000), QByteArray(0x10000, '\0'));
}

void tst_fpgaTools::lsbFirst()
{
    const QString file = writeFile({ record(0, 0x10, QByteArray::fromHex("01f0")), EndRecord });
    QCOMPARE(hwmaint({ "-c", "fpgaupdate", "-l", file }), 0);
    // -l stores each byte bit-reversed: 01 F0 become 80 0F.
    QCOMPARE(image().mid(0x10, 2).toHex(), QByteArray("800f"));
    QCOMPARE(hwmaint({ "-c", "fpgaverify", "--lsbfirst", file }), 0);
    // Without the option, verify compares the file bytes against the reversed flash and exits 1,
    // with the expected record on stdout and the read-back on stderr.
    QCOMPARE(hwmaint({ "-c", "fpgaverify", "-m", file }), 1);
    QCOMPARE(m_out, QString("msc:  0x10 | 01 f0 \nEnd of File Recoard\ncomplete!\n"));
    QCOMPARE(m_err, QString("read: 0x10 | 80 0f \nverify data failed.\n"));
}

void tst_fpgaTools::recordsAcrossPages()
{
    // A 32-byte record from 0xF0 spans two pages; the last record ends at the flash's end.
    const QByteArray a = pattern(32, 4);
    const QByteArray b = pattern(16, 5);
    const QString file =
        writeFile({ record(0, 0xF0, a), upper(0x1F), record(0, 0xFFF0, b), EndRecord });
    QCOMPARE(hwmaint({ "-c", "fpgaupdate", file }), 0);
    QCOMPARE(m_err, QString());
    const QByteArray flash = image();
    QVERIFY(flash.mid(0xF0, 32) == a);
    QVERIFY(flash.right(16) == b);
    // Three programs for two records, since the record across 0x100 takes two, plus one chip
    // erase.
    QCOMPARE(counters(), QString("3 1"));
}

void tst_fpgaTools::badFilesLeaveTheFlashAlone_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("message");
    const QStringList good = dataLines(pattern(64, 6), 0);
    QStringList corrupt = good;
    corrupt[2].replace(corrupt[2].size() - 2, 2, "00");
    // Each message ends in the file name with either the bad line's number or a bare "rejected"
    // for errors about the whole file.
    QTest::newRow("checksum") << (QStringList(corrupt) << EndRecord)
                              << QString("Checksum error\n%1: line 3 rejected");
    QTest::newRow("record type 3")
        << (QStringList(good) << record(3, 0, QByteArray(4, 0)) << EndRecord)
        << QString("Invalid Record type\n%1: line 6 rejected");
    QTest::newRow("no end record") << good << QString("Missing End of File Record\n%1: rejected");
    QTest::newRow("beyond the flash")
        << (QStringList(good) << upper(0x20) << record(0, 0, QByteArray(1, 0)) << EndRecord)
        << QString("Record beyond the flash size (2097152 bytes).\n%1: line 7 rejected");
    // Two bytes at 0x3F overlap the last byte of the 64 bytes of data.
    QTest::newRow("overlap") << (QStringList(good)
        << record(0, 0x3F, QByteArray(2, 0)) << EndRecord)
                             << QString("Overlapping records\n%1: line 6 rejected");
    QTest::newRow("empty file") << QStringList()
                                << QString("Missing End of File Record\n%1: rejected");
    QTest::newRow("end records only") << QStringList { EndRecord, upper(0), EndRecord }
                                      << QString("Missing Data Record\n%1: rejected");
}

void tst_fpgaTools::badFilesLeaveTheFlashAlone()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, message);
    // A 0x5A fill makes any erase or program show in the final image.
    QCOMPARE(m_board->command("flash fill 5a"), QString("OK"));
    const QString file = writeFile(lines);
    // Both commands exit 2 and print nothing on stdout before refusing.
    for (const char *command : { "fpgaupdate", "fpgaverify" }) {
        QCOMPARE(hwmaint({ "-c", command, file }), 2);
        QVERIFY2(m_err.startsWith(message.arg(file)), qPrintable(m_err));
        QCOMPARE(m_out, QString());
    }
    // Block mode refuses too; afterwards the counters are still 0 and the fill is intact.
    QCOMPARE(hwmaint({ "-c", "fpgaupdate", "-b", file }), 2);
    QCOMPARE(counters(), QString("0 0"));
    QCOMPARE(image(), QByteArray(FlashSize, 0x5A));
}

void tst_fpgaTools::onlyRegularFilesOfSaneSize_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("endless device") << "zero"
                                    << "not a regular file";
    QTest::newRow("FIFO without a writer") << "fifo"
                                           << "not a regular file";
    QTest::newRow("directory") << "dir"
                               << "not a regular file";
    QTest::newRow("64 MiB and a byte") << "huge"
                                       << "larger than 67108864 bytes";
    QTest::newRow("missing") << "missing"
                             << "No such file";
}

// Refused at once, before the board is taken: a FIFO once held the tool (and the board) for
// good, and /dev/zero grew it without bound.
void tst_fpgaTools::onlyRegularFilesOfSaneSize()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // Names are board paths, relative to the tool's working folder here; the device is reached
    // through a link there.
    const QString path = m_work->path() + "/" + kind;
    // Each kind creates the entry that its name refers to; missing creates nothing.
    if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", path));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "dir")
        QVERIFY(QDir().mkdir(path));
    else if (kind == "huge") {
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(64 * 1024 * 1024 + 1)); // sparse
    }
    // Both commands exit 2 with the reason on stderr; 64 MiB plus one byte exceeds the
    // 67108864-byte limit.
    for (const char *command : { "fpgaupdate", "fpgaverify" }) {
        QCOMPARE(hwmaint({ "-c", command, kind }), 2);
        QVERIFY2(m_err.contains(message), qPrintable(m_err));
    }
    // Nothing was programmed or erased.
    QCOMPARE(counters(), QString("0 0"));
}

void tst_fpgaTools::stuckBusyStopsTheUpdate()
{
    const QString file = writeFile(dataLines(pattern(64, 7), 0) << EndRecord);
    QCOMPARE(m_board->command("flash busy 0"), QString("OK"));
    QCOMPARE(hwmaint({ "-c", "fpgaupdate", file }), 0);
    // A baseline run in which both the erase and the program phases complete.
    QCOMPARE(m_out, QString("executing erase") + "complete!\nexecuting page program..complete!\n");

    // From here on, the simulated chip never finishes a program.
    QCOMPARE(m_board->command("flash stuck program"), QString("OK"));
    // The program time-out stops the update with exit 2 instead of carrying on.
    QCOMPARE(hwmaint({ "-c", "fpgaupdate", file }), 2);
    // The first record's program never finishes: readings 0 and 2000 print a dot.
    QCOMPARE(m_out, QString("executing erasecomplete!\nexecuting page program...\n"));
    QCOMPARE(m_err,
        QString("Flash Time Out. (page program)\n%1: update stopped; the flash holds part of the "
                "file.\n")
            .arg(file));
}

void tst_fpgaTools::readBackDiffers()
{
    // Per the expected message, the read-back of byte 0x21 shows 0x80 instead of the 00 written.
    QCOMPARE(m_board->command("flash biterror 21 80"), QString("OK"));
    const QByteArray data(48, '\0');
    const QString file = writeFile(dataLines(data, 0) << EndRecord);
    // fpgaupdate programs every record, then its read-back fails with exit 1 and prints the record
    // at 0x20 as read.
    QCOMPARE(hwmaint({ "-c", "fpgaupdate", file }), 1);
    QCOMPARE(m_err,
        QString("read: 0x20 | 00 80 %1\nverify data failed.\n").arg(QString("00 ").repeated(14)));
    QVERIFY(m_out.endsWith("complete!\n"));
    QCOMPARE(hwmaint({ "-c", "fpgaverify", file }), 1);
    // fpgaverify reports the mismatch once.
    QCOMPARE(m_err.count("verify data failed."), 1);
}

void tst_fpgaTools::flashOperations_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("rdid") << QStringList { "-o", "rdid" } << 0
                          << QString("Identification: 0xc22015\n") << QString();
    QTest::newRow("res") << QStringList { "--operate", "res" } << 0
                         << QString("Electric Identification: 0x14\n") << QString();
    QTest::newRow("ce") << QStringList { "-o", "ce" } << 0 << QString("executing erase.complete!\n")
                        << QString();
    // Unknown or missing operations exit 2 and list the accepted ones.
    QTest::newRow("xyz") << QStringList { "-o", "xyz" } << 2 << QString()
                         << QString("Unknown flash operation \"xyz\"; use -o rdid|res|ce.\n");
    QTest::newRow("no operation") << QStringList() << 2 << QString()
                                  << QString("Unknown flash operation \"\"; use -o rdid|res|ce.\n");
}

void tst_fpgaTools::flashOperations()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QCOMPARE(hwmaint(QStringList { "-c", "flash" } + arguments), exit);
    QCOMPARE(m_out, out);
    QCOMPARE(m_err, err);
    // The access line is off again afterwards.
    QFile line(m_board->root() + "/sys/class/gpio/gpio114/value");
    if (line.open(QIODevice::ReadOnly))
        QCOMPARE(line.readAll().trimmed(), QByteArray("0"));
}

void tst_fpgaTools::dispatcher_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // No arguments, -h, or a bare -c exit 0 with nothing printed.
    QTest::newRow("nothing") << QStringList() << 0 << QString() << QString();
    QTest::newRow("-h") << QStringList { "-h" } << 0 << QString() << QString();
    QTest::newRow("-c without a value") << QStringList { "-c" } << 0 << QString() << QString();
    QTest::newRow("iocboot -h")
        << QStringList { "-c", "iocboot", "-h" } << 0
        << QString("Start the IOC boot mode by choosing the normal flash memory or the NXP ISP "
                   "mode.")
        << QString();
    QTest::newRow("fpgaupdate --help") << QStringList { "--command", "fpgaupdate", "--help" } << 0
                                       << QString("block erase mode.") << QString();
    QTest::newRow("flash --help") << QStringList { "-c", "flash", "--help" } << 0
                                  << QString("-o, --operate <rdid|res|ce>") << QString();
    QTest::newRow("--version") << QStringList { "-c", "fpgaverify", "--version" } << 0
                               << QString("ZORVANE IOC Maintenance Tools v0.07.0021\n")
                               << QString();
    // Unknown options and commands exit 1, and a missing file argument or file exits 2.
    QTest::newRow("flash -x") << QStringList { "-c", "flash", "-x" } << 1 << QString()
                              << QString("ZORVANE IOC Maintenance Tools: Unknown option 'x'.\n");
    QTest::newRow("unknown command") << QStringList { "-c", "other" } << 1 << QString()
                                     << QString("hwmaint: unknown command \"other\"");
    QTest::newRow("no file") << QStringList { "-c", "fpgaverify" } << 2 << QString()
                             << QString("Cannot open file for reading: no file given\n");
    QTest::newRow("missing file") << QStringList {
        "-c", "fpgaupdate", "nothere.mcs"
    } << 2 << QString() << QString("Cannot open file for reading: No such file or directory\n");
}

void tst_fpgaTools::dispatcher()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QCOMPARE(hwmaint(arguments), exit);
    // An empty expectation means the stream must be empty; otherwise stdout need only contain the
    // text, and stderr must start with it.
    if (out.isEmpty())
        QCOMPARE(m_out, out);
    else
        QVERIFY2(m_out.contains(out), qPrintable(m_out));
    if (err.isEmpty())
        QCOMPARE(m_err, err);
    else
        QVERIFY2(m_err.startsWith(err), qPrintable(m_err));
    // No dispatcher case touches the flash.
    QCOMPARE(counters(), QString("0 0"));
}

// A command link, started by its bare name through the search path or by a path to it.
void tst_fpgaTools::commandLinks()
{
    // The tool chooses its command from the name it was started under, so links named flash and
    // iocboot act as those commands.
    QVERIFY(QFile::link(HWMAINT_EXE, m_work->path() + "/flash"));
    QVERIFY(QFile::link(HWMAINT_EXE, m_work->path() + "/iocboot"));
    // bash -c runs the script with $0 set to HWMAINT_EXE, and exec -a starts it under the bare
    // name flash, without any link.
    QCOMPARE(hwmaint({ "-c", "exec -a flash \"$0\" -o rdid", HWMAINT_EXE }, "/bin/bash"), 0);
    QCOMPARE(m_out, QString("Identification: 0xc22015\n"));
    // Started through a path to the link.
    QCOMPARE(hwmaint({ "-o", "rdid" }, m_work->path() + "/flash"), 0);
    QCOMPARE(m_out, QString("Identification: 0xc22015\n"));
    // --version also answers under the iocboot name.
    QCOMPARE(hwmaint({ "--version" }, m_work->path() + "/iocboot"), 0);
    QCOMPARE(m_out, QString("ZORVANE IOC Maintenance Tools v0.07.0021\n"));
    // Under the name hwmaint, the command comes from -c flash as usual.
    QCOMPARE(
        hwmaint({ "-c", "exec -a hwmaint \"$0\" -c flash -o res", HWMAINT_EXE }, "/bin/bash"), 0);
    QCOMPARE(m_out, QString("Electric Identification: 0x14\n"));
}

QTEST_GUILESS_MAIN(tst_fpgaTools)
#include "tst_fpgaTools.moc"
