/*
 * Runs the simulated power board as a child process rooted in a new temporary directory, and talks
 * to it over a line-based control socket under run/. start() starts the process, polls until that
 * socket accepts, and then points the platform's board path at the root. command() reads one reply
 * line, and commandLines() reads lines up to "END"; any failure is kept in m_error. log(),
 * acquisitionCommands() and stepsRun() parse those listings into records. stop() closes the
 * socket, sends SIGTERM, kills the board after a timeout and reports whether it exited cleanly.
 */
#include "tests/support/PowerBoard.h"

#include "platform/BoardPath.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Bounds that end a hang: a board slow to start, answer or end on a loaded machine is no fault.
constexpr int StartTimeoutMs = 30000;
constexpr int ReplyTimeoutMs = 30000;
constexpr int StopTimeoutMs = 30000;
} // namespace

// Microseconds on the monotonic clock: 2 s plus 500000 ns gives 2000500.
qint64 PowerBoard::nowUs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

PowerBoard::PowerBoard()
    : m_root(QDir::tempPath() + QStringLiteral("/vekpb-XXXXXX"))
{
    // Merged channels let describeExit() read the board's standard output and error as one text.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

PowerBoard::~PowerBoard()
{
    stop();
}

QString PowerBoard::executable()
{
    return QStringLiteral(VEK_POWERBOARD_EXE);
}

bool PowerBoard::start(const QStringList &extraArgs)
{
    if (!m_root.isValid()) {
        m_error = QStringLiteral("cannot create a temporary board root");
        return false;
    }
    m_process.start(
        executable(), QStringList { QStringLiteral("--root"), m_root.path() } + extraArgs);
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(executable(), m_process.errorString());
        return false;
    }
    // The control socket is bound last, so once it answers all three are there.
    QDeadlineTimer deadline(StartTimeoutMs);
    while (!connectControl()) {
        // Either check catches a board that has already exited, so a failed start ends here with
        // its exit described, without waiting for the deadline.
        if (m_process.waitForFinished(0) || m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("vek-powerboard exited at start: ") + describeExit();
            return false;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("vek-powerboard did not open its sockets within %1 ms")
                          .arg(StartTimeoutMs);
            stop();
            return false;
        }
        // The board tells nothing when it is up: its sockets answering is the event.
        QThread::msleep(10);
    }
    // The process-wide board path points at this root only once the board answers.
    platform::BoardPath::setRoot(m_root.path());
    return true;
}

bool PowerBoard::isRunning()
{
    if (m_process.state() == QProcess::NotRunning)
        return false;
    // waitForFinished(0) lets Qt take note of an exit it has not seen yet, without blocking.
    return !m_process.waitForFinished(0);
}

bool PowerBoard::stop()
{
    // Closing first also throws away any partial reply still buffered in m_pending.
    disconnectControl();
    if (isRunning()) {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        // The board gets StopTimeoutMs to end after SIGTERM; a board that has to be killed counts
        // as a failure.
        if (!m_process.waitForFinished(StopTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(StopTimeoutMs);
            m_error = QStringLiteral("vek-powerboard ignored SIGTERM and was killed");
            return false;
        }
    }
    const bool clean = m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    if (!clean)
        m_error = QStringLiteral("vek-powerboard ended badly: ") + describeExit();
    return clean;
}

QString PowerBoard::describeExit()
{
    // readAll() uses up what it returns, so the output builds up in m_output and a later
    // describeExit() still has the earlier text.
    m_output += QString::fromLocal8Bit(m_process.readAll());
    const QString how = m_process.exitStatus() == QProcess::CrashExit
        ? QStringLiteral("crashed")
        : QStringLiteral("exit code %1").arg(m_process.exitCode());
    const QString output = m_output.trimmed();
    return output.isEmpty() ? how : how + QStringLiteral("; output: ") + output;
}

QString PowerBoard::failure(const QString &what)
{
    if (isRunning())
        return what;
    // Once the board has ended, its exit is appended, as in "no reply within 30000 ms:
    // vek-powerboard is not running (exit code 1)".
    return what + QStringLiteral(": vek-powerboard is not running (") + describeExit()
        + QLatin1Char(')');
}

bool PowerBoard::connectControl()
{
    // An open connection is reused by later commands.
    if (m_ctl >= 0)
        return true;
    const QByteArray path =
        QFile::encodeName(m_root.path() + QStringLiteral("/run/powerboard.ctl"));
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // A path that leaves no room for the terminating zero in sun_path is refused like a failed
    // connect.
    if (size_t(path.size()) >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return false;
    }
    m_ctl = fd;
    // A new connection starts with no reply bytes buffered.
    m_pending.clear();
    return true;
}

void PowerBoard::disconnectControl()
{
    if (m_ctl >= 0)
        ::close(m_ctl);
    m_ctl = -1;
    m_pending.clear();
}

bool PowerBoard::sendLine(const QString &line)
{
    if (!connectControl()) {
        m_error = failure(QStringLiteral("cannot connect to the control socket"));
        return false;
    }
    // Each command is one UTF-8 line ending in a newline; the loop sends the rest after a partial
    // send.
    const QByteArray data = line.toUtf8() + '\n';
    qsizetype done = 0;
    while (done < data.size()) {
        // With MSG_NOSIGNAL, a closed peer gives an error here and does not raise SIGPIPE in the
        // test.
        const ssize_t n =
            ::send(m_ctl, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Dropping the connection makes the next command connect again.
            disconnectControl();
            m_error = failure(QStringLiteral("control socket write failed"));
            return false;
        }
        done += n;
    }
    return true;
}

bool PowerBoard::readLine(QString *line, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // One recv can carry several lines, so buffered lines are returned before the socket is
        // polled again.
        const int end = m_pending.indexOf('\n');
        if (end >= 0) {
            *line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            return true;
        }
        pollfd pfd { m_ctl, POLLIN, 0 };
        // The wait gets shorter as the deadline nears, so a retry after EINTR still ends within
        // timeoutMs.
        const int ready = ::poll(&pfd, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            m_error = failure(QStringLiteral("no reply within %1 ms").arg(timeoutMs));
            // The connection is dropped on timeout, so a late reply cannot be read as the answer
            // to the next command.
            disconnectControl();
            return false;
        }
        char chunk[65536];
        const ssize_t n = ::recv(m_ctl, chunk, sizeof(chunk), 0);
        if (n <= 0) {
            disconnectControl();
            m_error = failure(QStringLiteral("control connection closed"));
            return false;
        }
        // A partial line stays in m_pending until its newline arrives.
        m_pending.append(chunk, int(n));
    }
}

QString PowerBoard::command(const QString &line)
{
    QString reply;
    // Any failure becomes "ERR " plus m_error, so a caller only has to compare the reply text.
    if (!sendLine(line) || !readLine(&reply, ReplyTimeoutMs))
        return QStringLiteral("ERR ") + m_error;
    return reply;
}

QStringList PowerBoard::commandLines(const QString &line)
{
    QStringList lines;
    // Empty on any failure, the same as a listing with no lines.
    if (!sendLine(line))
        return {};
    QString reply;
    while (readLine(&reply, ReplyTimeoutMs)) {
        if (reply == QLatin1String("END"))
            return lines;
        // An "ERR" line discards the lines read so far.
        if (reply.startsWith(QLatin1String("ERR"))) {
            m_error = reply;
            return {};
        }
        lines << reply;
    }
    // A timeout or closed connection before "END" also gives an empty list.
    return {};
}

bool PowerBoard::parseLogLine(const QString &line, LogEntry *entry)
{
    // Fields are time, message number, hex address, word count and then that many hex words: "1500
    // 7 50000004 1 100" gives 1500 µs, message 7, address 0x50000004 and the word 0x100.
    const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() < 4)
        return false;
    bool good[4] = {};
    LogEntry e;
    e.timeUs = f.at(0).toLongLong(&good[0]);
    e.message = f.at(1).toULongLong(&good[1]);
    e.address = f.at(2).toUInt(&good[2], 16);
    const int count = f.at(3).toInt(&good[3]);
    // The count must match the fields that are left, so a truncated or padded line is rejected.
    if (!good[0] || !good[1] || !good[2] || !good[3] || count != f.size() - 4)
        return false;
    for (int i = 0; i < count; ++i) {
        bool wordGood = false;
        e.words << f.at(4 + i).toUInt(&wordGood, 16);
        if (!wordGood)
            return false;
    }
    *entry = e;
    return true;
}

QList<PowerBoard::LogEntry> PowerBoard::log()
{
    QList<LogEntry> entries;
    for (const QString &line : commandLines(QStringLiteral("log"))) {
        LogEntry e;
        // One bad line discards the whole log.
        if (!parseLogLine(line, &e)) {
            m_error = QStringLiteral("malformed log line: ") + line;
            return {};
        }
        entries << e;
    }
    return entries;
}

QList<quint32> PowerBoard::acquisitionCommands()
{
    constexpr quint32 CommandRegister = 0x50000004;
    constexpr quint32 Start = 0x100;
    constexpr quint32 Abort = 0x200;
    QList<quint32> commands;
    quint64 lastMessage = 0; // the board numbers its messages from 1
    for (const LogEntry &e : log()) {
        if (e.address != CommandRegister)
            continue;
        const quint32 word = e.words.value(0);
        // Only command-register entries update lastMessage, so this catches two such entries in a
        // row from one message.
        if (e.message == lastMessage) {
            m_error = QStringLiteral("message %1 writes the command register twice").arg(e.message);
            return {};
        }
        lastMessage = e.message;
        // Word 0x300 is rejected; 0x101 records 0x100; a word with neither bit is left out.
        if ((word & (Start | Abort)) == (Start | Abort)) {
            m_error = QStringLiteral("message %1 starts and aborts at once").arg(e.message);
            return {};
        }
        if (word & (Start | Abort))
            commands << (word & (Start | Abort));
    }
    return commands;
}

QList<PowerBoard::StepRun> PowerBoard::stepsRun()
{
    QList<StepRun> runs;
    for (const QString &line : commandLines(QStringLiteral("steps"))) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool good[3] = {};
        StepRun r;
        r.timeUs = f.value(0).toLongLong(&good[0]);
        // The node is hex and the loop decimal: "2000 1a 3" gives 2000 µs, node 0x1a and loop 3.
        r.node = f.value(1).toUInt(&good[1], 16);
        r.loop = f.value(2).toUInt(&good[2]);
        // value() turns missing fields into defaults, so a short line only fails here and never
        // reads out of range.
        if (f.size() != 3 || !good[0] || !good[1] || !good[2]) {
            m_error = QStringLiteral("malformed step line: ") + line;
            return {};
        }
        runs << r;
    }
    return runs;
}
