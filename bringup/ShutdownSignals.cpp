#include "bringup/ShutdownSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The self-pipe: [0] read by the GUI thread, [1] written by the handler. -1 when not installed.
int s_pipe[2] = { -1, -1 };
// The program's name for the fault line, written by the handler: set before it is installed.
char s_program[64] = "";
size_t s_programLength = 0;

const int relayedSignals[] = { SIGUSR1, SIGUSR2, SIGTERM, SIGQUIT };
const int fatalSignals[] = { SIGSEGV, SIGFPE };

extern "C" void relaySignal(int sig)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // A full pipe already holds shut-down requests enough; the byte may be dropped.
    [[maybe_unused]] const ssize_t n = ::write(s_pipe[1], &byte, 1);
    errno = saved;
}

extern "C" void endOnFault(int sig)
{
    // Said before the end, so that a fault is not taken for an ordinary exit with status 1.
    static const char segv[] = ": ended by a segmentation fault\n";
    static const char fpe[] = ": ended by an arithmetic fault\n";
    const char *text = sig == SIGSEGV ? segv : fpe;
    const size_t size = sig == SIGSEGV ? sizeof segv - 1 : sizeof fpe - 1;
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, s_program, s_programLength);
    n = ::write(STDERR_FILENO, text, size);
    // Where it happened, as module and offset lines for addr2line: a rare fault is seen once.
    void *frames[64];
    const int depth = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, depth, STDERR_FILENO);
    ::_exit(1);
}

void setHandler(int sig, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, nullptr);
}
} // namespace

ShutdownSignals::ShutdownSignals(Interrupt interrupt, QObject *parent)
    : QObject(parent)
{
    if (s_pipe[0] >= 0 || ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    const QByteArray program =
        QCoreApplication::applicationName().toLocal8Bit().left(int(sizeof s_program) - 1);
    std::memcpy(s_program, program.constData(), size_t(program.size()));
    s_programLength = size_t(program.size());
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    // Not read before listen(): an event loop run during the start-up (a splash screen's) would
    // take a signal to nobody, and the program would not end.
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &ShutdownSignals::readPipe);
    // The first backtrace() loads the unwinder, which allocates: not in the handler.
    void *warm[2];
    ::backtrace(warm, 2);
    setHandler(SIGINT, interrupt == Interrupt::Relayed ? relaySignal : SIG_IGN);
    for (int sig : fatalSignals)
        setHandler(sig, endOnFault);
    for (int sig : relayedSignals)
        setHandler(sig, relaySignal);
}

ShutdownSignals::~ShutdownSignals()
{
    if (!m_notifier)
        return;
    for (int sig : relayedSignals)
        setHandler(sig, SIG_DFL);
    for (int sig : fatalSignals)
        setHandler(sig, SIG_DFL);
    setHandler(SIGINT, SIG_DFL);
    delete m_notifier;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

void ShutdownSignals::listen()
{
    if (m_notifier)
        m_notifier->setEnabled(true);
}

int ShutdownSignals::exitCodeFor(int sig)
{
    switch (sig) {
    case SIGTERM:
        return 0;
    case SIGUSR1:
        return 2;
    case SIGUSR2:
        return 3;
    default:
        return 1;
    }
}

void ShutdownSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(s_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT shutdownRequested(bytes[i]);
    }
}
