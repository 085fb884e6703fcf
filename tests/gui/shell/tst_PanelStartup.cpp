/*
 * Tests the board's start-up and shut-down steps against a scratch root: init creates a temporary
 * directory, points BoardPath at it and lays out the folders, executable scripts and files the
 * board has before the first start, and cleanup resets the root and deletes the directory. The
 * scripts only append their board path and arguments to a log, so journal() shows which commands
 * ran, compared after sorting because detached runs may log in any order. The tests check that
 * prepareBoard copies the factory setup into every slot, creates folders and a link, renames two
 * rc5.d entries and starts the network, and that later starts only remove stale temporary files
 * and restore missing slots. Further tests cover OneLineFile's reading, the shut-down signal relay
 * and the shut-down sequence with its exit codes.
 */
#include "bringup/OneLineFile.h"
#include "bringup/PanelStartup.h"
#include "bringup/ShutdownSignals.h"
#include "gui/shell/PanelShutdown.h"
#include "platform/BoardPath.h"

#include <QtTest>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using platform::BoardPath;

namespace {
// A board path; BoardPath::map places it under the test's root.
const QString standinLog = QStringLiteral("/var/log/standin.log");

// A stand-in that journals its board path and arguments and does nothing else.
const char loggingStandIn[] =
    "#!/bin/sh\n"
    "echo \"${0#$BOARD_ROOT} $*\" >>\"$BOARD_ROOT/var/log/standin.log\"\n";

// Creates missing parent folders, then writes and sets permissions; false if the open, the full
// write or the permission change fails. The default permissions make an owner-only data file.
bool writeFile(const QString &boardPath,
    const QByteArray &content,
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    const QString path = BoardPath::map(boardPath);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size() && file.setPermissions(permissions);
}

bool writeStandIn(const QString &boardPath)
{
    // Owner read, write and execute plus read and execute for others, so the script can be run as
    // a program.
    return writeFile(boardPath,
        loggingStandIn,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther);
}

// No lines while the log does not exist yet, so QTRY loops on its size just keep waiting;
// SkipEmptyParts drops the empty part after the final newline.
QStringList journal()
{
    QFile file(BoardPath::map(standinLog));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray contents(const QString &boardPath)
{
    QFile file(BoardPath::map(boardPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Every file and link below the root with its size, so that two starts can be compared.
QStringList tree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root,
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Paths relative to the root, with a link's target in place of a size; sorting makes the
        // list independent of iteration order.
        entries << info.filePath().mid(root.size()) + QLatin1Char(' ')
                + (info.isSymLink() ? QStringLiteral("-> ") + info.symLinkTarget()
                                    : QString::number(info.size()));
    }
    entries.sort();
    return entries;
}
} // namespace

class tst_PanelStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstStartPreparesTheBoard();
    void laterStartsKeepWhatExists();
    void oneLineFile_data();
    void oneLineFile();
    void shutdownSignalsReachTheLoop();
    void faultsEndWithStatusOne();
    void shutdownSavesAndUnloads_data();
    void shutdownSavesAndUnloads();

private:
    // Created in init and deleted in cleanup for each test function, so every test starts from a
    // fresh board.
    QTemporaryDir *m_root = nullptr;
};

void tst_PanelStartup::init()
{
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
    // Set before any BoardPath::map below, which resolves paths against this root.
    BoardPath::setRoot(m_root->path());
    // What the board has before the program first starts.
    for (const char *folder : { "/run", "/var/log" })
        QVERIFY(QDir().mkpath(BoardPath::map(QLatin1String(folder))));
    QVERIFY(writeStandIn(QStringLiteral("/sbin/ifup")));
    QVERIFY(writeStandIn(QStringLiteral("/sbin/rmmod")));
    QVERIFY(writeStandIn(QStringLiteral("/bin/sync")));
    QVERIFY(writeStandIn(QStringLiteral("/etc/init.d/save-rtc.sh")));
    QVERIFY(writeFile(QStringLiteral("/usr/bin/default.info"), "{\"factory\": true}\n"));
    QVERIFY(writeFile(QStringLiteral("/etc/rc5.d/S01networking"), "networking\n"));
    QVERIFY(writeFile(QStringLiteral("/etc/rc5.d/S21avahi-daemon"), "avahi\n"));
}

void tst_PanelStartup::cleanup()
{
    // The root is reset before the directory is deleted, so no path stays mapped into a removed
    // folder.
    BoardPath::setRoot(QString());
    delete m_root;
    m_root = nullptr;
}

void tst_PanelStartup::firstStartPreparesTheBoard()
{
    PanelStartup::prepareBoard();

    const QByteArray factory = contents(QStringLiteral("/usr/bin/default.info"));
    // Twenty slots, 00 to 19 through the %02d format, plus auto.info each hold a byte copy of the
    // factory file.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(contents(QString::asprintf("/etc/instr/panels/%02d.info", i)), factory);
    QCOMPARE(contents(QStringLiteral("/etc/instr/panels/auto.info")), factory);
    for (const char *folder : { "programs/cc",
             "programs/cr",
             "programs/cv",
             "programs/cp",
             "programs/nc",
             "programs/temp" })
        QVERIFY2(QFileInfo(BoardPath::map("/etc/instr/") + folder).isDir(), folder);
    const QFileInfo link(BoardPath::map(QStringLiteral("/run/media/setups")));
    QVERIFY(link.isSymLink());
    QCOMPARE(link.canonicalFilePath(),
        QFileInfo(BoardPath::map(QStringLiteral("/etc/instr/panels"))).canonicalFilePath());

    // The networking entry is renamed, not copied: the old name is gone and the new name keeps the
    // content.
    QVERIFY(!QFile::exists(BoardPath::map(QStringLiteral("/etc/rc5.d/S01networking"))));
    QCOMPARE(contents(QStringLiteral("/etc/rc5.d/_S01networking")), QByteArray("networking\n"));
    QCOMPARE(contents(QStringLiteral("/etc/rc5.d/_S21avahi-daemon")), QByteArray("avahi\n"));

    // Detached: the two may journal in either order.
    QTRY_COMPARE_WITH_TIMEOUT(journal().size(), 2, 30000);
    QStringList runs = journal();
    runs.sort();
    // The network is started on eth0 and on lo, one run each.
    QCOMPARE(runs, QStringList({ "/sbin/ifup eth0", "/sbin/ifup lo" }));
}

void tst_PanelStartup::laterStartsKeepWhatExists()
{
    PanelStartup::prepareBoard();
    // Waits for the two detached runs so their log lines cannot land after the log is removed
    // below.
    QTRY_COMPARE_WITH_TIMEOUT(journal().size(), 2, 30000);
    QVERIFY(writeFile(QStringLiteral("/etc/instr/panels/03.info"), "{\"user\": 3}\n"));
    QVERIFY(writeFile(QStringLiteral("/etc/instr/programs/cc/P1/program.data"), "steps"));
    QVERIFY(writeFile(QStringLiteral("/etc/instr/programs/cv/A/B/laststep.data"), "last"));
    // The log is removed so the snapshot leaves it out; the second start's runs write it again, so
    // it is removed again before the comparison.
    QVERIFY(QFile::remove(BoardPath::map(QStringLiteral("/var/log/standin.log"))));
    const QStringList before = tree(m_root->path());
    // Saves killed before their rename: their temporary files go at the next start, also
    // those in the programs' own folders.
    for (const char *stale : { "/etc/instr/.preference_sig0903_vek3r.info.1x2y3z.tmp",
             "/etc/instr/panels/.03.info.k9.tmp",
             "/etc/instr/programs/cc/.program.data.0.tmp",
             "/etc/instr/programs/cc/P1/.program.data.a1b2.tmp",
             "/etc/instr/programs/cv/A/B/.laststep.data.zz9.tmp" })
        QVERIFY(writeFile(QLatin1String(stale), "half"));

    PanelStartup::prepareBoard();
    QTRY_COMPARE_WITH_TIMEOUT(journal().size(), 2, 30000);
    QVERIFY(QFile::remove(BoardPath::map(QStringLiteral("/var/log/standin.log"))));
    // The same tree as before: the user's slot 03 and the program files survive, and all five
    // temporary files are gone.
    QCOMPARE(tree(m_root->path()), before);
    QCOMPARE(contents(QStringLiteral("/etc/instr/panels/03.info")), QByteArray("{\"user\": 3}\n"));

    // A lost slot comes back from the factory setup.
    QVERIFY(QFile::remove(BoardPath::map(QStringLiteral("/etc/instr/panels/07.info"))));
    PanelStartup::prepareBoard();
    QCOMPARE(contents(QStringLiteral("/etc/instr/panels/07.info")),
        contents(QStringLiteral("/usr/bin/default.info")));
    // Lets this start's detached runs finish before cleanup deletes the directory.
    QTRY_COMPARE_WITH_TIMEOUT(journal().size(), 2, 30000);
}

void tst_PanelStartup::oneLineFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("line");

    // Surrounding spaces are trimmed and only the first line is kept.
    QTest::newRow("name and more lines") << QByteArray("  EL-3000 \nsecond\n") << "EL-3000";
    QTest::newRow("CRLF") << QByteArray("EL-3000\r\n") << "EL-3000";
    // The explicit length 8 keeps the NUL and the bytes after it in the array; the reader stops at
    // the NUL.
    QTest::newRow("cut at NUL") << QByteArray("EL\0junk\n", 8) << "EL";
    // The byte after "Ger" is not valid UTF-8 on its own; the expected "Gerät" shows the line is
    // read as Latin-1.
    QTest::newRow("Latin-1") << QByteArray("Ger\xe4t\n") << QString::fromUtf8("Gerät");
    // 300 bytes give 255 characters: the line is cut at 255.
    QTest::newRow("255 bytes at most") << QByteArray(300, 'a') << QString(255, 'a');
    QTest::newRow("empty") << QByteArray() << QString();
}

void tst_PanelStartup::oneLineFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, line);
    QVERIFY(writeFile(QStringLiteral("/etc/model"), content));
    QCOMPARE(QString(OneLineFile(BoardPath::map(QStringLiteral("/etc/model")))), line);
    // A file that does not exist gives an empty string.
    QCOMPARE(QString(OneLineFile(BoardPath::map(QStringLiteral("/etc/none")))), QString());
}

void tst_PanelStartup::shutdownSignalsReachTheLoop()
{
    ShutdownSignals relay;
    QVERIFY(relay.isValid());
    QSignalSpy spy(&relay, &ShutdownSignals::shutdownRequested);

    ::raise(SIGINT); // ignored: the process goes on and nothing is requested
    ::raise(SIGTERM);
    // Caught before anybody listens (the start-up's event loops run meanwhile): held, not lost.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Two rounds of event processing deliver nothing: the caught SIGTERM waits for listen().
    QCOMPARE(spy.size(), 0);
    // listen() releases the held SIGTERM, which then leads the received list ahead of the four
    // raised afterwards.
    relay.listen();
    ::raise(SIGTERM); // a second request runs the shut-down again
    ::raise(SIGUSR2);
    ::raise(SIGUSR1);
    ::raise(SIGQUIT);
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 5, 30000);
    QList<int> received;
    for (const QList<QVariant> &args : spy)
        received << args.at(0).toInt();
    // Delivery keeps the order of raising, after the held signal.
    QCOMPARE(received, QList<int>({ SIGTERM, SIGTERM, SIGUSR2, SIGUSR1, SIGQUIT }));
    // These are the exit codes PanelShutdown::run returns for the same signals in
    // shutdownSavesAndUnloads.
    QCOMPARE(QList<int>({ ShutdownSignals::exitCodeFor(SIGTERM),
                 ShutdownSignals::exitCodeFor(SIGUSR1),
                 ShutdownSignals::exitCodeFor(SIGUSR2),
                 ShutdownSignals::exitCodeFor(SIGQUIT) }),
        QList<int>({ 0, 2, 3, 1 }));

    ShutdownSignals second;
    // A second relay is not valid while the first exists.
    QVERIFY(!second.isValid());
}

void tst_PanelStartup::faultsEndWithStatusOne()
{
    ShutdownSignals relay;
    QVERIFY(relay.isValid());
    // Each fault is raised in a forked child, so the test process survives; the child must end by
    // exit with status 1, neither dying by the signal nor reaching _exit(99).
    for (int sig : { SIGSEGV, SIGFPE }) {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::raise(sig);
            ::_exit(99);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // WIFEXITED false means the child ended by the signal; the raw status is then printed.
        QVERIFY2(WIFEXITED(status), qPrintable(QString::number(status)));
        QCOMPARE(WEXITSTATUS(status), 1);
    }
}

void tst_PanelStartup::shutdownSavesAndUnloads_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<bool>("factoryReset");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("steps");

    // Every signal ends remote control and saves state; only SIGQUIT adds the AC-fail step, and
    // only when that hook is set.
    const QStringList plain { "remote", "save" };
    QTest::newRow("SIGTERM") << SIGTERM << false << 0 << plain;
    QTest::newRow("SIGUSR1") << SIGUSR1 << false << 2 << plain;
    QTest::newRow("SIGUSR2") << SIGUSR2 << false << 3 << plain;
    QTest::newRow("SIGQUIT") << SIGQUIT << false << 1 << QStringList { "remote", "save", "acfail" };
    // After a factory reset the hook is left unset; run skips the step and still returns 1.
    QTest::newRow("SIGQUIT after factory reset") << SIGQUIT << true << 1 << plain;
}

void tst_PanelStartup::shutdownSavesAndUnloads()
{
    QFETCH(int, sig);
    QFETCH(bool, factoryReset);
    QFETCH(int, exitCode);
    QFETCH(QStringList, steps);

    QStringList done;
    PanelShutdown::Steps hooks;
    hooks.endRemote = [&] {
        done << "remote";
    };
    hooks.saveState = [&] {
        done << "save";
    };
    // Leaving raiseAcFail empty is how a row models a factory reset.
    if (!factoryReset)
        hooks.raiseAcFail = [&] {
            done << "acfail";
        };
    QCOMPARE(PanelShutdown::run(sig, hooks), exitCode);
    QCOMPARE(done, steps);

    // Five commands run whatever the signal: sync, the RTC save script and three rmmod calls. A
    // run without arguments logs its path and a trailing space, as in "/bin/sync ".
    QTRY_COMPARE_WITH_TIMEOUT(journal().size(), 5, 30000);
    QStringList runs = journal();
    runs.sort();
    QCOMPARE(runs,
        QStringList({ "/bin/sync ",
            "/etc/init.d/save-rtc.sh ",
            "/sbin/rmmod -f g_usbtmc",
            "/sbin/rmmod configfs",
            "/sbin/rmmod libcomposite" }));
}

QTEST_GUILESS_MAIN(tst_PanelStartup)
#include "tst_PanelStartup.moc"
