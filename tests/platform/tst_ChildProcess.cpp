#include "platform/BoardPath.h"
#include "platform/ChildProcess.h"
#include "tests/platform/HeldKills.h"
#include "tests/platform/StandInRoot.h"

#include <QtTest>

#include <cerrno>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::BoardPath;
using platform::ChildProcess;

// Board programs run through the seam against stand-ins in a temporary board root.
class tst_ChildProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void standInGetsMappedArguments();
    void exitCodes_data();
    void exitCodes();
    void neverFallsBackToTheHost_data();
    void neverFallsBackToTheHost();
    void hangingProgramIsKilled();
    void programOutlivingItsKillEndsTheRun();
    void contextsEndLeavesAStuckProgramBehind_data();
    void contextsEndLeavesAStuckProgramBehind();
    void startReportsTheEndFromTheEventLoop();
    void startedProgramEndsWithItsContext();
    void detachedStart();
    void runLeavesAProgramStuckPastItsKill_data();
    void runLeavesAProgramStuckPastItsKill();
    // Last: the application's quit comes once (its row is the last).
    void quitKillsEveryProgramAtOnce_data();
    void quitKillsEveryProgramAtOnce();

private:
    // start() with a context of its own: the Result its completion got (bounded wait).
    static ChildProcess::Result started(
        const QString &program, const QStringList &arguments, int timeoutMs = 10000);
    // The process id a stand-in wrote to pidFile (a host path) once it has; 0 when it did not.
    static qint64 pidOnceWritten(const QString &pidFile);

    std::unique_ptr<StandInRoot> m_root;
};

void tst_ChildProcess::init()
{
    m_root = std::make_unique<StandInRoot>();
    QVERIFY(m_root->isValid());
}

void tst_ChildProcess::cleanup()
{
    m_root.reset();
}

ChildProcess::Result tst_ChildProcess::started(
    const QString &program, const QStringList &arguments, int timeoutMs)
{
    QObject context;
    std::optional<ChildProcess::Result> result;
    ChildProcess::start(
        program,
        arguments,
        &context,
        [&result](const ChildProcess::Result &r) {
            result = r;
        },
        timeoutMs);
    ChildProcess::Result missing;
    // Never from within start(): the caller finishes its own step first.
    if (result) {
        missing.error = -EALREADY;
        return missing;
    }
    if (!QTest::qWaitFor(
            [&result] {
                return result.has_value();
            },
            timeoutMs + 30000)) {
        missing.error = -EBUSY;
        return missing;
    }
    return *result;
}

qint64 tst_ChildProcess::pidOnceWritten(const QString &pidFile)
{
    qint64 pid = 0;
    const bool written = QTest::qWaitFor(
        [&pidFile, &pid] {
            QFile f(pidFile);
            pid = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
            return pid > 0;
        },
        30000);
    return written ? pid : 0;
}

void tst_ChildProcess::standInGetsMappedArguments()
{
    QVERIFY(m_root->standIn(
        "/bin/args", "echo \"$BOARD_ROOT\"; for a in \"$@\"; do echo \"$a\"; done"));
    const ChildProcess::Result r = ChildProcess::run(
        "/bin/args", { "-t", "/etc/x y", "of=/run/f", "relative", "two words" }, 10000);
    QCOMPARE(r.error, 0);
    QVERIFY(r.succeeded());
    const QString root = m_root->path();
    QCOMPARE(QString::fromLocal8Bit(r.output).split('\n', Qt::SkipEmptyParts),
        QStringList(
            { root, "-t", root + "/etc/x y", "of=" + root + "/run/f", "relative", "two words" }));
}

void tst_ChildProcess::exitCodes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("described");

    QTest::newRow("success") << QByteArray("exit 0") << 0 << 0 << "/bin/p: exit status 0";
    QTest::newRow("failure") << QByteArray("echo no >&2; exit 32") << 0 << 32
                             << "/bin/p: exit status 32";
    QTest::newRow("signal") << QByteArray("kill -KILL $$") << -ECHILD << -1
                            << "/bin/p: ended by a signal";
}

void tst_ChildProcess::exitCodes()
{
    QFETCH(QByteArray, body);
    QFETCH(int, error);
    QFETCH(int, exitCode);
    QFETCH(QString, described);
    QVERIFY(m_root->standIn("/bin/p", body));
    // Waited for, and reported by a completion.
    for (const ChildProcess::Result &r :
        { ChildProcess::run("/bin/p", {}, 10000), started("/bin/p", {}) }) {
        QCOMPARE(r.error, error);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.succeeded(), error == 0 && exitCode == 0);
        QCOMPARE(ChildProcess::describe("/bin/p", r), described);
    }
}

void tst_ChildProcess::neverFallsBackToTheHost_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("error");
    // The host has /bin/true and /bin/sh; the root has neither as a stand-in.
    QTest::newRow("missing stand-in") << "/bin/true" << -ENOENT;
    QTest::newRow("relative name") << "true" << -EINVAL;
    QTest::newRow("not executable") << "/bin/plain" << -EACCES;
    QTest::newRow("folder") << "/bin" << -EACCES;
}

void tst_ChildProcess::neverFallsBackToTheHost()
{
    QFETCH(QString, program);
    QFETCH(int, error);
    QDir().mkpath(m_root->path() + "/bin");
    QFile plain(m_root->path() + "/bin/plain");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QCOMPARE(ChildProcess::run(program, {}, 10000).error, error);
    QCOMPARE(started(program, {}).error, error);
    QCOMPARE(ChildProcess::startDetached(program, {}), error);
}

void tst_ChildProcess::hangingProgramIsKilled()
{
    QVERIFY(m_root->standIn("/bin/hang", "exec sleep 60"));
    for (const ChildProcess::Result &r :
        { ChildProcess::run("/bin/hang", {}, 200), started("/bin/hang", {}, 200) }) {
        QCOMPARE(r.error, -ETIMEDOUT);
        QVERIFY(!r.succeeded());
    }
}

// A program stuck in the kernel (a held kill stands for it) outlives its kill: the run ends all
// the same once the bound after the kill has passed, with the timeout's error. The program is
// left to run on, its context's end waits for nothing, and what ran it goes once it has ended.
void tst_ChildProcess::programOutlivingItsKillEndsTheRun()
{
    QVERIFY(m_root->standIn("/bin/stuck", "echo started; exec sleep 60"));
    HeldKills kills;
    constexpr int TimeoutMs = 200;
    std::optional<ChildProcess::Result> result;
    {
        QObject context;
        ChildProcess::start(
            "/bin/stuck",
            {},
            &context,
            [&result](const auto &r) {
                result = r;
            },
            TimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), TimeoutMs + ChildProcess::KillWaitMs + 10000);
    }
    QCOMPARE(result->error, -ETIMEDOUT);
    QCOMPARE(result->output, QByteArray("started\n"));
    QCOMPARE(kills.processes().size(), 1);
    QVERIFY(kills.processes().first());
    QCOMPARE(kills.processes().first()->state(), QProcess::Running);
    QVERIFY(kills.release(30000));
}

void tst_ChildProcess::contextsEndLeavesAStuckProgramBehind_data()
{
    QTest::addColumn<bool>("timedOut"); // killed at its timeout before the context goes
    // The stand-in leaves a mark markMs after its start, and the context goes once it shows;
    // the program ends by itself endMs after the mark, which a wait for it past its bound sees.
    QTest::addColumn<int>("markMs");
    QTest::addColumn<int>("endMs");
    constexpr int Bound = ChildProcess::KillWaitMs;
    QTest::newRow("running") << false << 0 << 3 * Bound;
    // The mark well into the bound after the kill: the end comes before the bound counted from
    // the context's end would, and after the one counted from the kill.
    QTest::newRow("killed at its timeout") << true << Bound * 3 / 5 << Bound * 4 / 5;
}

// The program's stop (its context going: the panel's pages at the program's end) with a program
// stuck in the kernel (a held kill stands for it): the stop kills it once and leaves it behind
// at the bound after that kill, never waiting for its end; nothing is reported.
void tst_ChildProcess::contextsEndLeavesAStuckProgramBehind()
{
    QFETCH(bool, timedOut);
    QFETCH(int, markMs);
    QFETCH(int, endMs);
    QVERIFY(m_root->standIn(
        "/bin/stuck", "echo $$ > \"$1\"; sleep \"$3\"; : > \"$2\"; exec sleep \"$4\""));
    QDir().mkpath(m_root->path() + "/run");
    const QString pidFile = m_root->path() + "/run/pid";
    const QString mark = m_root->path() + "/run/mark";
    HeldKills kills;
    bool called = false;
    qint64 pid = 0;
    {
        QObject context;
        ChildProcess::start(
            "/bin/stuck",
            { "/run/pid",
                "/run/mark",
                QString::number(markMs / 1000.0),
                QString::number(endMs / 1000.0) },
            &context,
            [&called](const auto &) {
                called = true;
            },
            timedOut ? 200 : ChildProcess::DefaultTimeoutMs);
        QVERIFY((pid = pidOnceWritten(pidFile)) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark), 30000);
        QCOMPARE(kills.processes().size(), timedOut ? 1 : 0);
    }
    // The stop has returned while the program runs on: it did not wait for the program's end.
    QCOMPARE(::kill(pid_t(pid), 0), 0);
    QCOMPARE(kills.processes().size(), 1);
    QVERIFY(kills.processes().first());
    QCoreApplication::sendPostedEvents();
    // (Killed at its timeout, the run would have ended before the stop only had this thread
    // stood still for the rest of the bound after the kill.)
    if (!timedOut)
        QVERIFY(!called);
    // Once it ends, what ran it goes.
    QVERIFY(kills.release(30000));
}

// The caller's thread goes on while the program runs: its end comes as a completion, with the
// output and the mapped arguments as run() has them.
void tst_ChildProcess::startReportsTheEndFromTheEventLoop()
{
    QVERIFY(m_root->standIn("/bin/held", "echo \"$1\"; read line < \"$2\"; echo \"$line\""));
    const QString fifo = m_root->path() + "/run/hold";
    QDir().mkpath(m_root->path() + "/run");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QObject context;
    std::optional<ChildProcess::Result> result;
    ChildProcess::start("/bin/held", { "/etc/a", "/run/hold" }, &context, [&result](const auto &r) {
        result = r;
    });
    // Held until this thread writes to the pipe, which it could not if start() waited; the
    // pipe opens for writing once the program has it open for reading.
    int hold = -1;
    QTRY_VERIFY_WITH_TIMEOUT(
        (hold = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK)) >= 0, 30000);
    QVERIFY(!result);
    QCOMPARE(::write(hold, "go\n", 3), ssize_t(3));
    ::close(hold);
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    QVERIFY(result->succeeded());
    QCOMPARE(result->output, (m_root->path() + "/etc/a\ngo\n").toLocal8Bit());
}

void tst_ChildProcess::startedProgramEndsWithItsContext()
{
    QVERIFY(m_root->standIn("/bin/hang", "echo $$ > \"$1\"; exec sleep 60"));
    QDir().mkpath(m_root->path() + "/run");
    const QString pidFile = m_root->path() + "/run/pid";
    bool called = false;
    qint64 pid = 0;
    {
        QObject context;
        ChildProcess::start("/bin/hang", { "/run/pid" }, &context, [&called](const auto &) {
            called = true;
        });
        QVERIFY((pid = pidOnceWritten(pidFile)) > 0);
    }
    // Gone with the context (killed and reaped, not left to run on), and never reported.
    QCOMPARE(::kill(pid_t(pid), 0), -1);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!called);
}

// A detached program runs in a session other than this process's, with its signals at their
// defaults whatever this process ignores; once it has ended, the next detached start reaps it, so that none stays
// behind as a zombie while this process runs.
void tst_ChildProcess::detachedStart()
{
    // Its argument, its session and the signals it ignores.
    QVERIFY(m_root->standIn("/sbin/background",
        "read -r _ _ _ _ _ session _ < /proc/$$/stat\n"
        "ignored=$(sed -n 's/^SigIgn:\\t//p' /proc/$$/status)\n"
        "echo \"$1 $session $ignored\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\""));
    QDir().mkpath(m_root->path() + "/run");
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction interrupt = {};
    struct sigaction brokenPipe = {};
    QCOMPARE(::sigaction(SIGINT, &ignore, &interrupt), 0);
    QCOMPARE(::sigaction(SIGPIPE, &ignore, &brokenPipe), 0);
    qint64 first = 0;
    const int started =
        ChildProcess::startDetached("/sbin/background", { "started", "/run/marker" }, &first);
    ::sigaction(SIGINT, &interrupt, nullptr);
    ::sigaction(SIGPIPE, &brokenPipe, nullptr);
    QCOMPARE(started, 0);
    QVERIFY(first > 0);
    QFile marker(m_root->path() + "/run/marker");
    QTRY_VERIFY_WITH_TIMEOUT(marker.exists(), 30000);
    QVERIFY(marker.open(QIODevice::ReadOnly));
    const QList<QByteArray> words = marker.readAll().trimmed().split(' ');
    QCOMPARE(words.size(), 3);
    QCOMPARE(words.at(0), QByteArray("started"));
    QVERIFY(words.at(1).toLongLong() > 0 && words.at(1).toLongLong() != ::getsid(0));
    // The ordinary signals, 1 to 31 (the C library keeps two real-time signals of its own).
    bool read = false;
    QCOMPARE(words.at(2).toULongLong(&read, 16) & 0x7fffffffu, 0u);
    QVERIFY(read);

    // Ended (reaped or not): the next start leaves nothing of it.
    const auto state = [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const int end = line.lastIndexOf(')');
        return end >= 0 && end + 2 < line.size() ? line.at(end + 2) : 'X';
    };
    QTRY_VERIFY_WITH_TIMEOUT(state(first) == 'Z' || state(first) == 'X', 30000);
    QCOMPARE(ChildProcess::startDetached("/sbin/background", { "again", "/run/again" }), 0);
    QCOMPARE(state(first), 'X');
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_root->path() + "/run/again"), 30000);
}

void tst_ChildProcess::runLeavesAProgramStuckPastItsKill_data()
{
    QTest::addColumn<int>("output");
    // The callers: the module load at the USBTMC start captures, the update tool's unmount and
    // the maintenance tool forward.
    QTest::newRow("captured") << int(ChildProcess::Output::Capture);
    QTest::newRow("forwarded") << int(ChildProcess::Output::Forward);
}

// A blocking run whose program is stuck in the kernel (a held kill stands for it) returns at
// the bound after its kill, with the timeout's error, and leaves the program running: it never
// waits for the program's end, which comes by itself well past the bound.
void tst_ChildProcess::runLeavesAProgramStuckPastItsKill()
{
    QFETCH(int, output);
    QVERIFY(m_root->standIn("/bin/stuck", "echo $$ > \"$1\"; echo started; exec sleep \"$2\""));
    QDir().mkpath(m_root->path() + "/run");
    HeldKills kills;
    const ChildProcess::Result r = ChildProcess::run("/bin/stuck",
        { "/run/pid", QString::number(3 * ChildProcess::KillWaitMs / 1000.0) },
        200,
        ChildProcess::Output(output));
    const qint64 pid = pidOnceWritten(m_root->path() + "/run/pid");
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), 0), 0);
    QCOMPARE(r.error, -ETIMEDOUT);
    if (ChildProcess::Output(output) == ChildProcess::Output::Capture)
        QCOMPARE(r.output, QByteArray("started\n"));
    QCOMPARE(kills.processes().size(), 1);
    // Once it ends, what ran it goes.
    QVERIFY(kills.release(30000));
}

void tst_ChildProcess::quitKillsEveryProgramAtOnce_data()
{
    QTest::addColumn<bool>("quit"); // else the stop's own first step, before its quit
    QTest::newRow("the stop's first step") << false;
    QTest::newRow("the quit") << true;
}

// The program's stop with two sticks whose programs are stuck in the kernel (held kills): the
// quit (or the stop before it) kills both at once, and the contexts' ends after it leave both
// behind at the one bound after that kill. Waiting a bound for each in turn would see the second
// one's own end, which comes between one and two bounds after the quit.
void tst_ChildProcess::quitKillsEveryProgramAtOnce()
{
    QFETCH(bool, quit);
    QVERIFY(m_root->standIn("/bin/stuck", "echo $$ > \"$1\"; exec sleep \"$2\""));
    QDir().mkpath(m_root->path() + "/run");
    const QString ends = QString::number(1.6 * ChildProcess::KillWaitMs / 1000.0);
    HeldKills kills;
    bool called = false;
    std::unique_ptr<QObject> contexts[2] = { std::make_unique<QObject>(),
        std::make_unique<QObject>() };
    qint64 pids[2] = { 0, 0 };
    for (int i = 0; i < 2; ++i) {
        const QString pidFile = QStringLiteral("/run/pid%1").arg(i);
        ChildProcess::start(
            "/bin/stuck", { pidFile, ends }, contexts[i].get(), [&called](const auto &) {
                called = true;
            });
        QVERIFY((pids[i] = pidOnceWritten(m_root->path() + pidFile)) > 0);
    }
    if (quit) {
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            QCoreApplication::exit(0);
        });
        QCOMPARE(QCoreApplication::exec(), 0);
    } else {
        ChildProcess::killStarted();
    }
    QCOMPARE(kills.processes().size(), 2);
    for (std::unique_ptr<QObject> &context : contexts)
        context.reset();
    for (qint64 pid : pids)
        QCOMPARE(::kill(pid_t(pid), 0), 0);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!called);
    QVERIFY(kills.release(30000));
}

QTEST_GUILESS_MAIN(tst_ChildProcess)
#include "tst_ChildProcess.moc"
