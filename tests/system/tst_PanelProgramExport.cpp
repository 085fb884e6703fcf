#include "tests/system/PanelHarness.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The program copy page of the front-panel program (program menu, "Import Export") on a private
// X server, driven by key events: programs are copied within the internal memory and packed to
// and unpacked from archives on a test stick (a folder under the root's run/media whose mount
// and umount stand-ins journal the remounts around every write).
class tst_PanelProgramExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void copyAndExchange();
    void guards();
    void remoteSwitchWhileAnArchiveIsWritten();
    void pagesTakeTurnsOnOneStick();

private:
    // The files of the program folder NAME under the root (relative names, contents).
    static QMap<QString, QByteArray> programFiles(const PanelHarness &panel, const QString &name);
    // Whether the focused list's heading is in the active blue and the other's in grey.
    static bool headingsShow(const QImage &screen, bool internalFocused);
    // Whether the soft key in the given slot (0 = top) of the page's column shows.
    static bool keyShows(const QImage &screen, int slot);
    // Runs of the mount and umount stand-ins.
    static QStringList mountRuns(const PanelHarness &panel);
};

namespace {
constexpr int WaitMs = 20000;
const QString Stick = QStringLiteral("/run/media/sda1");
const QString Programs = QStringLiteral("/etc/instr/programs");
const QString Remount = QStringLiteral("/bin/mount -o remount,rw /run/media/sda1");
const QString Umount = QStringLiteral("/bin/umount /run/media/sda1");
const QString MountBack = QStringLiteral("/bin/mount -r -t auto /dev/sda1 /run/media/sda1");
// The headings' bands: "Internal Memory" under the copy line, "USB Memory" under the tree.
const QRect InternalHeading(0, 24, 250, 10);
const QRect UsbHeading(0, 121, 250, 10);
// The pipe that holds the tar below.
const QString TarHold = QStringLiteral("/run/tar.hold");
// The board's tar, journalled, that waits for a line through the pipe run/tar.hold before it
// packs.
const QByteArray HeldTar = R"(#!/bin/bash
set -u
root=${BOARD_ROOT:?BOARD_ROOT is not set}
journal=()
for a in "$@"; do journal+=("${a//"$root"/}"); done
echo "/bin/tar ${journal[*]}" >>"$root/var/log/standin.log"
read -r line <"$root/run/tar.hold"
exec env PATH=/usr/local/bin:/usr/bin:/bin tar "$@"
)";

// A file descriptor closed with its scope.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A pipe opens for writing without waiting only while something has it open for reading.
int openWhileRead(const QString &fifo)
{
    return ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
}

// Starts the panel on a root whose tar waits for a line through run/tar.hold, with a stick and
// a program "abc"; on the program copy page ("Import Export") abc is copied from the tree and
// pasted on the stick, and tar starts and waits. *hold is then the pipe's writing end, which
// lets tar go on. The stand-ins' journal starts with the paste. False when a step failed (the
// test's failure is recorded).
bool packWithTarHeld(PanelHarness &panel, Descriptor *hold)
{
    [&] {
        QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
        QVERIFY(panel.writeFile(QStringLiteral("/bin/tar"), HeldTar, true));
        const QString fifo = panel.path(TarHold);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QDir().mkpath(panel.path(Stick)));
        QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
        panel.errors(); // those of a first start
        QCOMPARE(panel.query("FUNC CC;:PROG:CRE \"abc\";:OUTP OFF;*OPC?"), QByteArray("1\n"));
        QCOMPARE(panel.query("PROG?"), QByteArray("\"\"\n"));

        QVERIFY(panel.keys({ "XF86AudioLowerVolume", "F10", "F5", "F1" }));
        PANEL_TRY_VERIFY(QDir(panel.path(Programs + "/temp/abc")).exists(), WaitMs);
        QVERIFY(panel.clearStandInRuns());
        QVERIFY(panel.keys({ "F5", "F2" }));
        PANEL_TRY_VERIFY((hold->fd = openWhileRead(fifo)) >= 0, WaitMs);
    }();
    return !QTest::currentTestFailed();
}
} // namespace

void tst_PanelProgramExport::initTestCase()
{
    const QStringList missing = PanelHarness::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
}

QMap<QString, QByteArray> tst_PanelProgramExport::programFiles(
    const PanelHarness &panel, const QString &name)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(
        panel.path(Programs), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString dir = it.next();
        if (QFileInfo(dir).fileName() != name || dir.contains(QLatin1String("/temp/")))
            continue;
        for (const QFileInfo &file : QDir(dir).entryInfoList(QDir::Files)) {
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly))
                files.insert(file.fileName(), f.readAll());
        }
    }
    return files;
}

bool tst_PanelProgramExport::headingsShow(const QImage &screen, bool internalFocused)
{
    const auto share = [&screen](const QRect &band, const QColor &colour) {
        return countPixels(screen, band, [&colour](QColor c) {
            return c == colour;
        }) > band.width() * band.height() / 2;
    };
    const QColor active(23, 79, 158);
    const QColor inactive(53, 53, 53);
    return share(InternalHeading, internalFocused ? active : inactive)
        && share(UsbHeading, internalFocused ? inactive : active);
}

bool tst_PanelProgramExport::keyShows(const QImage &screen, int slot)
{
    // The keys stand at the right edge; a shown key has its coloured edge there.
    const QRect edge(300, slot * 42 + 18, 20, 30);
    return countPixels(screen, edge, [](QColor c) {
        return c.saturation() > 100 && c.value() > 120;
    }) > 20;
}

QStringList tst_PanelProgramExport::mountRuns(const PanelHarness &panel)
{
    QStringList runs;
    for (const QString &run : panel.standInRuns()) {
        if (run.startsWith(QLatin1String("/bin/mount"))
            || run.startsWith(QLatin1String("/bin/umount")))
            runs << run;
    }
    return runs;
}

void tst_PanelProgramExport::copyAndExchange()
{
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
    QVERIFY(panel.writeFile(Stick + QStringLiteral("/old.csv"), "x\n"));
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    panel.errors(); // those of a first start
    // "abc" with three steps, saved; after a restart none is selected.
    QCOMPARE(panel.query("FUNC CC;:PROG:CRE \"abc\";:PROG \"abc\";:PROG:STEPS:COUN 3;"
                         ":PROG:SAVE;*OPC?"),
        QByteArray("1\n"));
    QCOMPARE(panel.errors(), QStringList());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    QCOMPARE(panel.query("PROG?"), QByteArray("\"\"\n"));
    const QMap<QString, QByteArray> abc = programFiles(panel, QStringLiteral("abc"));
    QCOMPARE(abc.keys(), QStringList({ "laststep.data", "program.data" }));

    // Program menu, "Import Export": the archive list has the focus.
    QVERIFY(panel.keys({ "XF86AudioLowerVolume", "F10" }));
    PANEL_TRY_VERIFY(headingsShow(panel.grab(QStringLiteral("progexport-start")), false), WaitMs);

    // The tree: copy "abc", paste on its row: "abc1" with the same files.
    QVERIFY(panel.keys({ "F5", "F1", "F2" }));
    PANEL_TRY_COMPARE(programFiles(panel, QStringLiteral("abc1")), abc, WaitMs);
    PANEL_TRY_VERIFY(headingsShow(panel.grab(QStringLiteral("progexport-internal")), true), WaitMs);

    // The stick (the archive list's first row): abc.prog, then abc1.prog, each written between
    // the remount and the read-only mount, holding exactly the program's two files.
    QVERIFY(panel.clearStandInRuns());
    QVERIFY(panel.keys({ "F5", "F2" }));
    PANEL_TRY_VERIFY(QFileInfo::exists(panel.path(Stick + "/abc.prog")), WaitMs);
    PANEL_TRY_COMPARE(mountRuns(panel), QStringList({ Remount, Umount, MountBack }), WaitMs);
    QVERIFY(panel.keys({ "F2" }));
    PANEL_TRY_COMPARE(QDir(panel.path(Stick)).entryList(QDir::Files, QDir::Name),
        QStringList({ "abc.prog", "abc1.prog", "old.csv" }),
        WaitMs);
    PANEL_TRY_COMPARE(mountRuns(panel).size(), 6, WaitMs);
    QCOMPARE(mountRuns(panel).mid(3), QStringList({ Remount, Umount, MountBack }));
    for (const char *archive : { "/abc.prog", "/abc1.prog" }) {
        QProcess tar;
        tar.start(QStringLiteral("tar"), { QStringLiteral("tzf"), panel.path(Stick + archive) });
        QVERIFY(tar.waitForFinished(WaitMs));
        QCOMPARE(tar.exitCode(), 0);
        QStringList members = QString::fromUtf8(tar.readAllStandardOutput()).split('\n');
        members.removeAll(QString());
        members.sort();
        QCOMPARE(members, QStringList({ "laststep.data", "program.data" }));
    }
    PANEL_TRY_VERIFY(headingsShow(panel.grab(QStringLiteral("progexport-usb")), false), WaitMs);

    // abc.prog copied and pasted into the tree: "abc2" (abc and abc1 are taken) with abc's
    // steps, as a VISA client reads.
    // (The clipboard held "abc" before: a marker left in its folder shows when the unpacked
    // copy has taken the folder's place.)
    const QString clipboard = panel.path(Programs + "/temp/abc");
    QVERIFY(QDir(clipboard).exists());
    QFile marker(clipboard + "/stale-copy");
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    QVERIFY(panel.keys({ "Right", "Down", "F1" }));
    PANEL_TRY_VERIFY(QDir(clipboard).exists() && !QFileInfo::exists(marker.fileName()), WaitMs);
    PANEL_TRY_COMPARE(
        QDir(panel.path(Programs + "/temp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList({ "abc" }),
        WaitMs);
    QVERIFY(panel.keys({ "F5", "F2" }));
    PANEL_TRY_COMPARE(programFiles(panel, QStringLiteral("abc2")), abc, WaitMs);
    panel.grab(QStringLiteral("progexport-unpacked"));
    QByteArray visa;
    QVERIFY2(panel.runPython(QStringLiteral("visa_query.py"),
                 { QStringLiteral("127.0.0.1"),
                     QString::number(panel.port()),
                     QStringLiteral("PROG \"abc2\";*OPC?"),
                     QStringLiteral("PROG:STEPS:COUN?"),
                     QStringLiteral("SYST:ERR?") },
                 &visa),
        qPrintable(panel.errorString()));
    QCOMPARE(visa, QByteArray("1\n+3\n+0,\"No error\"\n"));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

void tst_PanelProgramExport::guards()
{
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard(), qPrintable(panel.errorString()));
    // An archive that tries to write outside the clipboard folder and to pass tar an option.
    QVERIFY(QDir().mkpath(panel.path(Stick)));
    QProcess python;
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-I"),
            QStringLiteral("-c"),
            QStringLiteral("import io, sys, tarfile\n"
                           "with tarfile.open(sys.argv[1], 'w:gz') as t:\n"
                           "    for name in ('../x', '/abs', 'program.data\"--to-command=touch '"
                           " + sys.argv[2] + '/pwned'):\n"
                           "        i = tarfile.TarInfo(name); i.size = 1\n"
                           "        t.addfile(i, io.BytesIO(b'x'))\n"
                           "    i = tarfile.TarInfo('laststep.data'); i.type = tarfile.SYMTYPE\n"
                           "    i.linkname = '/etc/passwd'; t.addfile(i)\n"),
            panel.path(Stick + "/evil.prog"),
            panel.root() });
    QVERIFY(python.waitForFinished(WaitMs));
    QCOMPARE(python.exitCode(), 0);
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    panel.errors(); // those of a first start
    // B, A and C in the tree's order; C differs from B (two steps).
    QCOMPARE(panel.query("FUNC CC;:PROG:CRE \"B\";:PROG:CRE \"A\";:PROG:CRE \"C\";"
                         ":PROG \"C\";:PROG:STEPS:COUN 2;:PROG:SAVE;:PROG \"A\";*OPC?"),
        QByteArray("1\n"));
    QCOMPARE(panel.errors(), QStringList());
    const QMap<QString, QByteArray> a = programFiles(panel, QStringLiteral("A"));
    const QMap<QString, QByteArray> b = programFiles(panel, QStringLiteral("B"));
    const QMap<QString, QByteArray> c = programFiles(panel, QStringLiteral("C"));
    QVERIFY(!a.isEmpty() && !b.isEmpty() && c != b);
    const auto programDirs = [&panel] {
        return QDir(panel.path(Programs + "/cc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    };
    const auto clipboard = [&panel] {
        return QDir(panel.path(Programs + "/temp"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    };
    // A box opens and, self-closing or answered, goes again; the panel takes the keys back.
    const auto boxComesAndGoes = [&panel](const QString &name, const QString &answer) {
        if (!panel.waitForWindows(2))
            return false;
        panel.grab(name);
        return (answer.isEmpty() || panel.key(answer)) && panel.waitForWindows(1)
            && panel.waitForFocus();
    };
    const QStringList dirs = programDirs();

    // With "A" selected (the tree's second row): B copied; Paste on B's row is refused with a
    // box, and A's row offers neither Paste nor Overwrite.
    QVERIFY(panel.keys({ "XF86AudioLowerVolume", "F10", "F5", "Home", "F1" }));
    PANEL_TRY_COMPARE(clipboard(), QStringList({ "B" }), WaitMs);
    QVERIFY(panel.key("F2"));
    QVERIFY(boxComesAndGoes(QStringLiteral("progexport-paste-refused"), QString()));
    QCOMPARE(programDirs(), dirs);
    QVERIFY(panel.key("Down"));
    PANEL_TRY_VERIFY(!keyShows(panel.grab(), 1) && !keyShows(panel.grab(), 2), WaitMs);
    panel.grab(QStringLiteral("progexport-selected-row"));
    QVERIFY(panel.key("F3"));
    // Overwrite on C asks first; Escape leaves C as it was.
    QVERIFY(panel.keys({ "Down", "F3" }));
    QVERIFY(boxComesAndGoes(QStringLiteral("progexport-overwrite-question"), "Escape"));
    QCOMPARE(programFiles(panel, QStringLiteral("C")), c);

    // While A runs the tree's keys stay as they were on C: Overwrite on A's row and Paste on
    // B's are refused with a box each and write nothing.
    QCOMPARE(panel.query("PROG:STEP1:DWEL 60;:INIT:TRAN:PROG;*OPC?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(panel.query("TRIG:TRAN:EXEC?").startsWith("RUN,"), WaitMs);
    const QMap<QString, QByteArray> running = programFiles(panel, QStringLiteral("A"));
    QVERIFY(panel.keys({ "Up", "F3" }));
    QVERIFY(boxComesAndGoes(QStringLiteral("progexport-overwrite-running"), QString()));
    QVERIFY(panel.keys({ "Up", "F2" }));
    QVERIFY(boxComesAndGoes(QStringLiteral("progexport-paste-running"), QString()));
    QCOMPARE(programFiles(panel, QStringLiteral("A")), running);
    QCOMPARE(programDirs(), dirs);
    QCOMPARE(panel.query("ABOR:TRAN;*OPC?"), QByteArray("1\n"));
    PANEL_TRY_VERIFY(panel.query("TRIG:TRAN:EXEC?").startsWith("IDLE,"), WaitMs);
    QCOMPARE(programFiles(panel, QStringLiteral("C")), c);
    QCOMPARE(programFiles(panel, QStringLiteral("B")), b);

    // The hostile archive: the -253 box, nothing kept, the clipboard still B.
    QVERIFY(panel.keys({ "F5", "Home", "Right", "Down" }));
    panel.grab(QStringLiteral("progexport-evil"));
    QVERIFY(panel.key("F1"));
    QVERIFY(boxComesAndGoes(QStringLiteral("progexport-corrupt-media"), QString()));
    QCOMPARE(clipboard(), QStringList({ "B" }));
    QCOMPARE(programFiles(panel, QStringLiteral("B")), b);
    QVERIFY(!QFileInfo::exists(panel.root() + "/pwned"));
    QVERIFY(!QFileInfo::exists(panel.path("/abs")));
    QVERIFY(!QFileInfo::exists(panel.path(Programs + "/x")));
    QVERIFY(!QFileInfo::exists(panel.path(Programs + "/temp/x")));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);

    // After a restart the clipboard folder remains but nothing is on the clipboard: no Paste
    // on the stick.
    QVERIFY2(panel.startPanel(), qPrintable(panel.errorString()));
    QVERIFY(panel.keys({ "XF86AudioLowerVolume", "F10" }));
    PANEL_TRY_VERIFY(headingsShow(panel.grab(), false), WaitMs);
    QVERIFY(!keyShows(panel.grab(QStringLiteral("progexport-restarted")), 1));
    QCOMPARE(clipboard(), QStringList({ "B" }));
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

// The panel's thread takes part in a remote switch of the load. While the page packs an archive
// onto the stick, with tar held until the test lets it go on, a remote OUTP ON is answered:
// the panel's thread is not waiting for tar. Once tar goes on, the archive is written inside
// the remount pair as ever.
void tst_PanelProgramExport::remoteSwitchWhileAnArchiveIsWritten()
{
    PanelHarness panel;
    Descriptor hold;
    QVERIFY(packWithTarHeld(panel, &hold));
    const QString fifo = panel.path(TarHold);
    QCOMPARE(mountRuns(panel), QStringList({ Remount }));

    // The answer comes, and tar still waits then. (A bound that only ends a hang.)
    QTcpSocket client;
    QVERIFY(rawclient::connectTo(client, panel.port()));
    client.write("OUTP ON;:OUTP?\n");
    const QByteArray answer = rawclient::readLines(client, 1, 60000);
    {
        const Descriptor held { openWhileRead(fifo) };
        QVERIFY2(held.fd >= 0, "tar was not held any more when the answer came");
    }
    QCOMPARE(answer, QByteArray("1\n"));

    // tar goes on: abc.prog, written between the remount and the read-only mount.
    QCOMPARE(::write(hold.fd, "go\n", 3), ssize_t(3));
    PANEL_TRY_COMPARE(mountRuns(panel), QStringList({ Remount, Umount, MountBack }), WaitMs);
    PANEL_TRY_VERIFY(QFileInfo::exists(panel.path(Stick + "/abc.prog")), WaitMs);
    QCOMPARE(
        QDir(panel.path(Stick)).entryList(QDir::Files | QDir::Hidden), QStringList({ "abc.prog" }));
    QCOMPARE(rawclient::query(client, "OUTP?"), QByteArray("1\n"));
    QCOMPARE(panel.visibleWindows(), 1);
    QCOMPARE(panel.errors(), QStringList());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

// Two pages write to one stick. While the page packs an archive onto it (tar held), a Save As
// of the setup-file page on the same stick waits until the archive is written and the stick
// read-only again: its remount never runs under tar, nor its read-only mount before tar ends.
void tst_PanelProgramExport::pagesTakeTurnsOnOneStick()
{
    PanelHarness panel;
    Descriptor hold;
    QVERIFY(packWithTarHeld(panel, &hold));
    const QString fifo = panel.path(TarHold);

    // System menu, F7: the stick (the first entry once the store is folded), Save As.
    QVERIFY(panel.keys({ "XF86AudioRaiseVolume", "F7" }));
    PANEL_TRY_VERIFY(filePageKeyShows(panel.grab(), 0), WaitMs);
    QVERIFY(panel.keys({ "Left", "Left", "Home" }));
    PANEL_TRY_VERIFY(
        filePageKeyShows(panel.grab(), 2) && !filePageKeyShows(panel.grab(), 0), WaitMs);
    QVERIFY(panel.keys({ "F3" }));
    QVERIFY(panel.syncPanel());
    QCOMPARE(mountRuns(panel), QStringList({ Remount }));
    {
        const Descriptor held { openWhileRead(fifo) };
        QVERIFY2(held.fd >= 0, "tar was not held any more");
    }

    // tar goes on: the archive's remount pair ends, then the setup file's runs.
    QCOMPARE(::write(hold.fd, "go\n", 3), ssize_t(3));
    PANEL_TRY_COMPARE(mountRuns(panel),
        QStringList({ Remount, Umount, MountBack, Remount, Umount, MountBack }),
        WaitMs);
    PANEL_TRY_COMPARE(QDir(panel.path(Stick)).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({ "Untitled1.info", "abc.prog" }),
        WaitMs);
    panel.grab(QStringLiteral("progexport-then-setup"));
    QCOMPARE(panel.visibleWindows(), 1);
    QCOMPARE(panel.errors(), QStringList());
    QCOMPARE(panel.stopPanel(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_PanelProgramExport)
#include "tst_PanelProgramExport.moc"
