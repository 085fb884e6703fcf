#include "platform/ChildProcess.h"

#include "platform/BoardPath.h"
#include "platform/OrderedMutex.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {
constexpr int KillWaitMs = ChildProcess::KillWaitMs;

// The kill at a timeout, a context's end or the quit; null: QProcess::kill().
std::atomic<ChildProcess::Kill> s_kill { nullptr };

void killProcess(QProcess *process)
{
    const ChildProcess::Kill replaced = s_kill.load();
    if (replaced)
        replaced(process);
    else
        process->kill();
}

// A killed program that has not ended within the bound (stuck in the kernel) is left behind:
// QProcess's destructor would wait for it again, 30 s more. What ran it goes once it has ended,
// when its thread's event loop runs then.
void leaveBehind(QProcess *process)
{
    process->setParent(nullptr);
    QObject::connect(process,
        qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
        process,
        &QObject::deleteLater);
}

// The programs of ChildProcess::startDetached() that have not been reaped: each is this
// process's own child until it ends.
struct DetachedChildren
{
    // Guards pids; a leaf. Nothing waits under it: ended children are reaped without waiting.
    OrderedMutex mutex { LockRank::Leaf, "detached programs mutex" };
    std::vector<pid_t> pids;
};

DetachedChildren &detachedChildren()
{
    static DetachedChildren children;
    return children;
}

// Reaps the detached programs that have ended; the others stay registered.
void reapEndedDetached(DetachedChildren &children)
{
    auto &pids = children.pids;
    pids.erase(std::remove_if(pids.begin(),
                   pids.end(),
                   [](pid_t pid) {
                       const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
                       return r == pid || (r < 0 && errno == ECHILD);
                   }),
        pids.end());
}

// A program's argument vector or environment for execve(): the texts, and pointers to them
// ending in a null pointer, valid as long as this object.
class ExecStrings
{
public:
    explicit ExecStrings(const QStringList &texts)
    {
        m_texts.reserve(texts.size());
        for (const QString &text : texts)
            m_texts.push_back(text.toLocal8Bit());
        for (QByteArray &text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
    }
    char *const *pointers() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_texts;
    std::vector<char *> m_pointers;
};

class AsyncRun;

// Every program of ChildProcess::start() that has not gone, for killStarted().
struct StartedRuns
{
    // Guards runs: an AsyncRun is added by its constructor and removed first thing by its
    // destructor, both in its thread; a leaf.
    OrderedMutex mutex { LockRank::Leaf, "started programs mutex" };
    QVector<AsyncRun *> runs;
};

StartedRuns &startedRuns()
{
    static StartedRuns started;
    return started;
}

// One program of ChildProcess::start(), a child of the caller's context: the context's end
// ends the program too, and then its completion goes uncalled.
class AsyncRun : public QObject
{
public:
    AsyncRun(QObject *context, std::function<void(const ChildProcess::Result &)> done)
        : QObject(context)
        , m_process(new QProcess(this))
        , m_done(std::move(done))
    {
        StartedRuns &started = startedRuns();
        OrderedLocker lock(&started.mutex);
        started.runs.append(this);
    }
    ~AsyncRun() override
    {
        {
            StartedRuns &started = startedRuns();
            OrderedLocker lock(&started.mutex);
            started.runs.removeOne(this);
        }
        // QProcess's own destructor would warn, and announce the end to the handlers below.
        m_process->disconnect(this);
        if (m_process->state() == QProcess::NotRunning)
            return;
        if (!m_killed)
            kill();
        OtherThreadWait forTheProcess(nullptr, "killed child process");
        if (m_process->waitForFinished(int(m_killDeadline.remainingTime())))
            return;
        leaveBehind(m_process);
    }

    void start(int timeoutMs)
    {
        connect(m_process,
            qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
            this,
            [this](int exitCode, QProcess::ExitStatus status) {
                if (m_abandoned) {
                    deleteLater();
                    return;
                }
                ChildProcess::Result result;
                if (m_timedOut)
                    result.error = -ETIMEDOUT;
                else if (status == QProcess::CrashExit)
                    result.error = -ECHILD;
                else
                    result.exitCode = exitCode;
                result.output = m_process->readAllStandardOutput();
                result.errorOutput = m_process->readAllStandardError();
                finish(result);
            });
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                failLater(-EIO);
        });
        QTimer::singleShot(timeoutMs, this, [this] {
            if (m_process->state() == QProcess::NotRunning)
                return;
            m_timedOut = true;
            kill();
            QTimer::singleShot(KillWaitMs, this, [this] {
                abandon();
            });
        });
        // The program's stop kills every program still running at once, so that the
        // destructions after it wait one bound in all, not one for each stuck program.
        static const bool atQuit = [] {
            QCoreApplication *application = QCoreApplication::instance();
            return application
                && QObject::connect(application,
                    &QCoreApplication::aboutToQuit,
                    application,
                    &ChildProcess::killStarted,
                    Qt::DirectConnection);
        }();
        Q_UNUSED(atQuit)
        m_process->setStandardInputFile(QProcess::nullDevice());
        m_process->start(QIODevice::ReadOnly);
    }

    QProcess *process() const { return m_process; }

    // The stop's kill of a program still running, once.
    void killAtStop()
    {
        if (!m_killed && m_process->state() != QProcess::NotRunning)
            kill();
    }

    // Reported from the event loop, as every other end is (a start may fail within start()).
    void failLater(int error)
    {
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                fail(error);
            },
            Qt::QueuedConnection);
    }

private:
    // Kills the program, once; the bound for its end counts from here.
    void kill()
    {
        m_killed = true;
        m_killDeadline.setRemainingTime(KillWaitMs);
        killProcess(m_process);
    }

    // The killed program has not ended within the bound (stuck in the kernel): the run ends
    // without it, and this object leaves its context, to go once the program has ended, if
    // ever. Nothing waits for it, here or when the context goes.
    void abandon()
    {
        if (!m_done)
            return;
        ChildProcess::Result result;
        result.error = -ETIMEDOUT;
        result.output = m_process->readAllStandardOutput();
        result.errorOutput = m_process->readAllStandardError();
        setParent(nullptr);
        m_abandoned = true;
        finish(result);
    }

    void fail(int error)
    {
        ChildProcess::Result result;
        result.error = error;
        finish(result);
    }

    // Once; this object goes from the event loop after it (abandoned: once its program ends).
    void finish(const ChildProcess::Result &result)
    {
        if (!m_done)
            return;
        const std::function<void(const ChildProcess::Result &)> done = std::move(m_done);
        m_done = nullptr;
        if (!m_abandoned)
            deleteLater();
        done(result);
    }

    QProcess *const m_process; // child
    std::function<void(const ChildProcess::Result &)> m_done; // empty once called
    bool m_timedOut = false;
    bool m_killed = false;
    QDeadlineTimer m_killDeadline; // the end of the wait for a killed program
    bool m_abandoned = false; // ended without its program, which still runs
};
} // namespace

int ChildProcess::resolve(const QString &program, QString *path)
{
    if (!program.startsWith(QLatin1Char('/')))
        return -EINVAL;
    const QString mapped = BoardPath::map(program);
    const QFileInfo info(mapped);
    if (!info.exists())
        return -ENOENT;
    if (info.isDir() || !info.isExecutable())
        return -EACCES;
    *path = mapped;
    return 0;
}

int ChildProcess::prepare(
    QProcess *process, const QString &program, const QStringList &arguments, Arguments mapping)
{
    QString path;
    const int rc = resolve(program, &path);
    if (rc != 0)
        return rc;
    process->setProgram(path);
    process->setArguments(
        mapping == Arguments::BoardPaths ? BoardPath::mapArguments(arguments) : arguments);
    const QString root = BoardPath::root();
    if (!root.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BOARD_ROOT"), root);
        process->setProcessEnvironment(env);
    }
    return 0;
}

ChildProcess::Result ChildProcess::run(
    const QString &program, const QStringList &arguments, int timeoutMs, Output output)
{
    // The caller waits for another process: no ordered lock may be held across it (checked
    // also when the program is missing, which says nothing about the caller).
    OtherThreadWait forTheProcess(nullptr, "child process");
    Result result;
    // On the heap: a program stuck past its kill is left behind.
    auto *process = new QProcess;
    result.error = prepare(process, program, arguments);
    if (result.error != 0) {
        delete process;
        return result;
    }
    if (output == Output::Forward)
        process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(timeoutMs)) {
        delete process;
        result.error = -EIO;
        return result;
    }
    process->closeWriteChannel();
    bool ended = true;
    if (!process->waitForFinished(timeoutMs)) {
        killProcess(process);
        ended = process->waitForFinished(KillWaitMs);
        result.error = -ETIMEDOUT;
    } else if (process->exitStatus() == QProcess::CrashExit) {
        result.error = -ECHILD;
    } else {
        result.exitCode = process->exitCode();
    }
    if (output == Output::Capture) {
        result.output = process->readAllStandardOutput();
        result.errorOutput = process->readAllStandardError();
    }
    if (ended)
        delete process;
    else
        leaveBehind(process);
    return result;
}

void ChildProcess::start(const QString &program,
    const QStringList &arguments,
    QObject *context,
    std::function<void(const Result &result)> done,
    int timeoutMs)
{
    auto *run = new AsyncRun(context, std::move(done));
    const int rc = prepare(run->process(), program, arguments);
    if (rc != 0)
        run->failLater(rc);
    else
        run->start(timeoutMs);
}

void ChildProcess::killStarted()
{
    // The runs of this thread are killed after the lock, as none of them can go meanwhile;
    // another thread's runs get the kill queued, which drops it when the run goes first.
    QVector<AsyncRun *> here;
    {
        StartedRuns &started = startedRuns();
        OrderedLocker lock(&started.mutex);
        for (AsyncRun *run : qAsConst(started.runs)) {
            if (run->thread() == QThread::currentThread()) {
                here.append(run);
                continue;
            }
            QMetaObject::invokeMethod(
                run,
                [run] {
                    run->killAtStop();
                },
                Qt::QueuedConnection);
        }
    }
    for (AsyncRun *run : qAsConst(here))
        run->killAtStop();
}

ChildProcess::Kill ChildProcess::setKill(Kill kill)
{
    return s_kill.exchange(kill);
}

int ChildProcess::startDetached(const QString &program, const QStringList &arguments, qint64 *pid)
{
    QProcess process;
    const int rc = prepare(&process, program, arguments);
    if (rc != 0)
        return rc;
    // Not a fork of this process (QProcess::startDetached forks it twice and waits for both
    // copies to run up to the program's exec): each fork copies its page tables, after which
    // every first write of its threads to a page faults, and a busy machine runs the copies
    // late; a shut-down that starts five programs waited many seconds for them. posix_spawn()
    // shares the memory until the exec and waits for that alone.
    ExecStrings argv(QStringList { process.program() } + process.arguments());
    const QStringList environment = process.environment();
    std::unique_ptr<ExecStrings> envp;
    if (!environment.isEmpty())
        envp = std::make_unique<ExecStrings>(environment);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The first step refused ends it (a libc that lacks a flag refuses the whole set).
    int failed = 0;
    const auto step = [&failed](int rc) {
        if (failed == 0)
            failed = rc;
    };
    step(posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    sigset_t every;
    sigfillset(&every);
    step(posix_spawnattr_setsigdefault(&attributes, &every));
    sigset_t none;
    sigemptyset(&none);
    step(posix_spawnattr_setsigmask(&attributes, &none));
    step(posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    pid_t child = 0;
    if (failed == 0) {
        OtherThreadWait forTheExec(nullptr, "detached program's exec");
        failed = ::posix_spawn(&child,
            argv.pointers()[0],
            &actions,
            &attributes,
            argv.pointers(),
            envp ? envp->pointers() : environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return -EIO;
    DetachedChildren &children = detachedChildren();
    OrderedLocker lock(&children.mutex);
    // Those that ended since the last start are reaped now; the rest go with this process.
    reapEndedDetached(children);
    children.pids.push_back(child);
    if (pid)
        *pid = child;
    return 0;
}

QString ChildProcess::describe(const QString &program, const Result &result)
{
    QString what;
    switch (result.error) {
    case 0:
        what = QStringLiteral("exit status %1").arg(result.exitCode);
        break;
    case -ENOENT:
        what = QStringLiteral("no such program");
        break;
    case -ETIMEDOUT:
        what = QStringLiteral("did not finish in time and was killed");
        break;
    case -ECHILD:
        what = QStringLiteral("ended by a signal");
        break;
    default:
        what = QString::fromLocal8Bit(std::strerror(-result.error));
        break;
    }
    return program + QStringLiteral(": ") + what;
}

} // namespace platform
