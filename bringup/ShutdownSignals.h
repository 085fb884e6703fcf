#pragma once

#include <QObject>

class QSocketNotifier;

// The process signals of a main program (the front panel's, vek-remote's). SIGTERM, SIGQUIT,
// SIGUSR1 and SIGUSR2 reach the main thread through a self-pipe as shutdownRequested() once
// listen() was called; only a write() runs in the handler, so the shut-down itself (saves, child
// processes) runs outside signal context and a second signal runs it again. SIGINT is ignored
// or relayed like them. SIGSEGV and SIGFPE end the process at once with status 1 by _exit(),
// after a line with the program's name (the application name at construction) and the
// faulting frames: nothing more is saved, the files stay as last saved.
// One object per process; it restores the default dispositions when destroyed.
class ShutdownSignals : public QObject
{
    Q_OBJECT

public:
    // SIGINT: ignored (the panel, which a terminal's interrupt key must not end) or relayed.
    enum class Interrupt { Ignored, Relayed };

    explicit ShutdownSignals(Interrupt interrupt = Interrupt::Ignored, QObject *parent = nullptr);
    ~ShutdownSignals() override;

    // False when the pipe could not be made or another object is installed (no handler then).
    bool isValid() const { return m_notifier != nullptr; }
    // From now on signals are announced, those caught since the construction first: one
    // caught before anybody listens waits for them in the pipe.
    void listen();

    // The program's exit code for a shut-down signal: SIGTERM 0, SIGUSR1 2, SIGUSR2 3,
    // any other 1.
    static int exitCodeFor(int sig);

Q_SIGNALS:
    void shutdownRequested(int sig);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
