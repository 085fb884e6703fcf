#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QProcess;

namespace platform {

// The board's external programs (mount, umount, dd, cp, ifup, reboot, ...), started by their
// absolute board path with an argument list; no shell ever sees a command text.
//
// The program path goes through BoardPath::map(), and so does every argument that is an
// absolute path or has the form name=/path (BoardPath::mapArguments()). Under a board root the
// program therefore resolves to a stand-in inside the root, and a missing stand-in is an error:
// the host's own program is never run in its place. The child gets BOARD_ROOT in its
// environment under a board root, so a stand-in finds the root it belongs to.
// A relative program path is refused (-EINVAL): nothing is looked up in a search path.
//
// Usable from any thread; run() blocks its caller, start() does not.
class ChildProcess
{
public:
    static constexpr int DefaultTimeoutMs = 60000;
    // How long a killed program is waited for: one stuck in the kernel (a mount or tar on a
    // failing stick) outlives its kill.
    static constexpr int KillWaitMs = 5000;

    enum class Output {
        Capture, // the child's standard output and error are returned in the Result
        Forward, // they go to this process's own standard output and error
    };

    struct Result
    {
        // 0 when the program ran to its end; otherwise -ENOENT (no such program or stand-in),
        // -EACCES (not executable), -EINVAL (relative path), -ETIMEDOUT (killed after the
        // wait), -ECHILD (ended by a signal) or -EIO (could not be started).
        int error = 0;
        int exitCode = -1; // the program's exit code when error is 0
        QByteArray output;
        QByteArray errorOutput;

        bool succeeded() const { return error == 0 && exitCode == 0; }
    };

    // The file that runs for a board program path, or an error as in Result::error.
    static int resolve(const QString &program, QString *path);
    enum class Arguments {
        BoardPaths, // arguments that are board paths are mapped (see above)
        Verbatim, // data that only looks like a path (a TXT record "path=/") passes unchanged
    };

    // Resolves the program and sets it, the (mapped) arguments and, under a board root, the
    // environment on process, which the caller then starts. Returns 0 or an error as in
    // Result::error (process is left untouched then).
    static int prepare(QProcess *process,
        const QString &program,
        const QStringList &arguments,
        Arguments mapping = Arguments::BoardPaths);

    // Runs the program and waits at most timeoutMs for its end; a program still running then
    // is killed, and one that has not ended KillWaitMs after its kill is left behind to end on
    // its own (-ETIMEDOUT), so the call returns within timeoutMs + KillWaitMs (after the
    // start). Standard input is closed.
    static Result run(const QString &program,
        const QStringList &arguments,
        int timeoutMs = DefaultTimeoutMs,
        Output output = Output::Capture);

    // Starts the program and returns at once; done then gets the Result as run() gives it (the
    // output captured) in context's thread, once the program has ended, could not be started
    // or was killed after timeoutMs, never before start() has returned. A killed program that
    // has not ended KillWaitMs later ends the run all the same (-ETIMEDOUT): it is left to end
    // on its own, and nothing waits for it. When context is destroyed first, the program is
    // killed and done is dropped uncalled; the destruction waits for the program's end until
    // KillWaitMs after the kill at most, and leaves it behind then. The application's quit
    // (QCoreApplication::aboutToQuit) kills every program still running at once (killStarted()),
    // so that the destructions of contexts after it wait KillWaitMs in all. done itself must not
    // destroy context. Call it in context's thread.
    static void start(const QString &program,
        const QStringList &arguments,
        QObject *context,
        std::function<void(const Result &result)> done,
        int timeoutMs = DefaultTimeoutMs);

    // Kills every program start() runs, at once, each in its context's thread (directly in the
    // caller's): the application's quit does, and a stop that waits for such programs before
    // its quit does it first, so that all its waits for them end one KillWaitMs after it.
    static void killStarted();

    // Starts the program and returns once it runs (its exec is waited for, no copy of this
    // process is made: a busy machine delays the return little); it runs in a session of its
    // own, with standard input closed, its signals at their defaults and none blocked, and
    // outlives this process. Returns 0 or an error as in Result::error; *pid receives the
    // child's process id. It is this process's child: one that has ended is reaped by the next
    // start, and the rest at this process's end.
    static int startDetached(
        const QString &program, const QStringList &arguments, qint64 *pid = nullptr);

    // How start() and run() kill a program at its timeout, its context's end or the quit:
    // QProcess::kill() unless replaced. A test holds the kill (keeps the process, to kill it
    // later) to stand for a program that outlives its kill. Returns the one replaced; nullptr
    // puts the default back. Any thread.
    using Kill = void (*)(QProcess *process);
    static Kill setKill(Kill kill);

    // "<program>: <what went wrong>" for messages, e.g. "/bin/mount: exit status 32".
    static QString describe(const QString &program, const Result &result);
};

} // namespace platform
