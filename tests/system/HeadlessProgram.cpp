/*
 * Runs the program under test as a child process and talks to it as tests need. start() launches
 * it with --root, optionally under a launcher, and waits for its first output line, which reports
 * the ports it listens on; stop() sends SIGTERM and counts only a zero exit as success, leaving
 * the reason in m_error. runSystemScript() runs a Python script from the source tree, and the
 * rawclient functions speak the line-based SCPI-style command protocol over TCP, one reply line
 * per query.
 */
#include "tests/system/HeadlessProgram.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <algorithm>
#include <csignal>

namespace {
// Bounds that end a hang: a program slow to start or to end on a loaded machine is no fault.
constexpr int StartTimeoutMs = 30000;
constexpr int StopTimeoutMs = 30000;
} // namespace

HeadlessProgram::HeadlessProgram(const QString &exe)
    : m_executable(exe.isEmpty() ? executable() : exe)
{
    // Standard error stays apart so it can be quoted in m_error, and waitForReadyRead() waits on
    // standard output where the port line arrives.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
}

HeadlessProgram::~HeadlessProgram()
{
    stop();
}

QString HeadlessProgram::executable()
{
    return QStringLiteral(VEK_REMOTE_EXE);
}

QString HeadlessProgram::panelExecutable()
{
    return QStringLiteral(VEK3R_EXE);
}

bool HeadlessProgram::start(
    const QString &root, const QStringList &extraArgs, const QStringList &launcher)
{
    // A restart reads the new run's port line, not the last run's.
    m_output.clear();
    m_errorOutput.clear();
    // Zero marks a port as not yet reported.
    m_port = m_telnetPort = m_hislipPort = 0;
    QStringList arguments = QStringList { QStringLiteral("--root"), root } + extraArgs;
    if (launcher.isEmpty()) {
        m_process.start(m_executable, arguments);
    } else {
        // The launcher runs the program: { "L", "-a" } starts L -a <exe> --root <root> <extra...>.
        arguments = launcher.mid(1) + QStringList { m_executable } + arguments;
        m_process.start(launcher.first(), arguments);
    }
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(m_executable, m_process.errorString());
        return false;
    }
    QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        m_output += m_process.readAllStandardOutput();
        const int end = m_output.indexOf('\n');
        // "port N telnet M hislip H"
        const QList<QByteArray> words = m_output.left(std::max(end, 0)).split(' ');
        if (end >= 0 && words.size() >= 4 && words[0] == "port" && words[2] == "telnet") {
            m_port = quint16(words[1].toUInt());
            m_telnetPort = quint16(words[3].toUInt());
            if (words.size() >= 6 && words[4] == "hislip")
                m_hislipPort = quint16(words[5].toUInt());
            // A port line where either required number fails to parse ends the start as failed.
            return m_port != 0 && m_telnetPort != 0;
        }
        if (m_process.state() == QProcess::NotRunning) {
            m_error =
                QStringLiteral("%1 exited at start: %2")
                    .arg(m_executable, QString::fromLocal8Bit(m_process.readAllStandardError()));
            return false;
        }
        // Waits for more output, at most 100 ms, before the next check.
        m_process.waitForReadyRead(100);
    }
    m_error =
        QStringLiteral("%1 reported no port within %2 ms").arg(m_executable).arg(StartTimeoutMs);
    return false;
}

bool HeadlessProgram::stop()
{
    // A second call, as from the destructor after an explicit stop(), does nothing and returns
    // false.
    if (m_process.state() == QProcess::NotRunning)
        return false;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    // A program that does not end in time is killed and the stop counts as failed.
    if (!m_process.waitForFinished(StopTimeoutMs)) {
        m_error =
            QStringLiteral("%1 ignored SIGTERM for %2 ms").arg(m_executable).arg(StopTimeoutMs);
        m_process.kill();
        m_process.waitForFinished(StopTimeoutMs);
        return false;
    }
    // A crash or a nonzero exit after SIGTERM is a failure, reported with the program's standard
    // error.
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
        m_error = QStringLiteral("%1 ended with status %2: %3")
                      .arg(m_executable)
                      .arg(m_process.exitCode())
                      .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
        return false;
    }
    return true;
}

bool HeadlessProgram::signal(int sig)
{
    if (m_process.state() != QProcess::Running)
        return false;
    return ::kill(pid_t(m_process.processId()), sig) == 0;
}

int HeadlessProgram::waitExit(int timeoutMs)
{
    // Returns -1 on timeout or crash, else the exit code.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QByteArray HeadlessProgram::output()
{
    m_process.waitForReadyRead(0); // takes in what the pipe holds
    // Output accumulates in m_output, so each call returns everything since start(), the port line
    // included.
    return m_output += m_process.readAllStandardOutput();
}

int HeadlessProgram::exitSignal() const
{
    // A crashed QProcess keeps the signal's number as its exit code.
    return m_process.state() == QProcess::NotRunning
            && m_process.exitStatus() == QProcess::CrashExit
        ? m_process.exitCode()
        : 0;
}

qint64 HeadlessProgram::residentKib() const
{
    // The process's status file; when the process has ended it cannot be opened and the result is
    // -1.
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line reads "VmRSS:   12345 kB": the number after the label, in KiB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

int runSystemScript(
    const QString &script, const QStringList &arguments, QByteArray *output, int timeoutMs)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    // A missing interpreter is told apart from a failing script by NoPython.
    if (!QFileInfo(python).isExecutable())
        return NoPython;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // -I keeps the script from the user's environment and site packages.
    p.start(python,
        QStringList {
            QStringLiteral("-I"), QStringLiteral(VEK_SOURCE_DIR "/tests/system/") + script }
            + arguments);
    const bool finished = p.waitForFinished(timeoutMs);
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    *output = p.readAll();
    // -1 for a timeout or crash, else the script's exit code.
    return finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

namespace rawclient {

bool connectTo(QTcpSocket &socket, quint16 port)
{
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return false;
    // Disables Nagle's algorithm so each short command line is sent at once.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

bool connectClean(QTcpSocket &socket, quint16 port)
{
    // *CLS empties the error queue and the count must then read "+0", so a test starts with no
    // errors queued.
    return connectTo(socket, port) && query(socket, "*CLS;SYST:ERR:COUN?") == "+0\n";
}

// Returns at most n whole lines; fewer when the deadline passes or the peer disconnects first.
QByteArray readLines(QTcpSocket &socket, int n, int timeoutMs)
{
    QByteArray got;
    int lines = 0;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (lines < n && socket.canReadLine()) {
            got += socket.readLine();
            ++lines;
        }
        if (lines == n)
            break;
        // No whole line is buffered, though part of one may be: only a wait reads more.
        if (!socket.waitForReadyRead(100) && socket.state() == QAbstractSocket::UnconnectedState)
            break;
    }
    return got;
}

QByteArray query(QTcpSocket &socket, const QByteArray &line)
{
    socket.write(line + '\n');
    // An empty result means no reply line arrived within readLines' timeout.
    return readLines(socket, 1);
}

QStringList errors(QTcpSocket &socket)
{
    QStringList queued;
    // Each query removes one queued error; at most 20 are read, so a peer that never reports "No
    // error" cannot loop forever.
    for (int i = 0; i < 20; ++i) {
        const QByteArray line = query(socket, "SYST:ERR?");
        if (line.isEmpty() || line == QByteArrayLiteral("+0,\"No error\"\n"))
            break;
        queued << QString::fromLatin1(line.trimmed());
    }
    return queued;
}

} // namespace rawclient
