#include "tests/system/PanelHarness.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <csignal>

// The whole instrument under load, as its users meet it at once: Vek3r on a private X server with
// the simulated board, raw-socket, telnet, VXI-11 and HiSLIP clients sending settings, queries,
// *OPC?, *WAI, acquisitions and program runs (soak_clients.py), the panel's keys pressed
// meanwhile, and checkpoints that compare the settings with the board's and end measurement
// waits from other sessions. It fails on an answer that does not come within its bound, a hold-up
// of the panel's event loop (Vek3r --stall-report), a failed invariant or a sanitizer report; on
// a hang it prints every thread's stack first.
//   VEK_SOAK_SECONDS   how long the clients run (default 60; bench/soak.sh runs half an hour)
//   VEK_SOAK_SEED      the clients' random mix (default: from the clock, printed)
//   VEK_SOAK_LEAVE_OUT traffic left out, comma-separated (soak_clients.py --leave-out)
class tst_Soak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void wholeInstrument();

private:
    // Every thread's stack of the running panel, by gdb; the first time only.
    void dumpStacks(PanelHarness &panel, const QString &why);
    enum Phase { Start, Soak, End };
    // Looks at what Vek3r wrote on standard error since the last look; hold-ups of its event
    // loop count while the clients run, sanitizer reports always.
    void scanPanelOutput(PanelHarness &panel, Phase phase);

    QStringList m_failures;
    int m_scanned = 0;
    QElapsedTimer m_held; // since the last "held up" that no "stalled" has ended yet
    QString m_heldUp;
    bool m_dumped = false;
};

namespace {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitized code runs several times slower: the bounds end a hang, they do not time.
constexpr double AnswerBoundS = 6.0;
constexpr int StallLimitMs = 300;
#else
constexpr double AnswerBoundS = 2.0;
constexpr int StallLimitMs = 100;
#endif

const QStringList sanitizerMarks = { QStringLiteral("ERROR: AddressSanitizer"),
    QStringLiteral("ERROR: LeakSanitizer"),
    QStringLiteral("runtime error:"),
    QStringLiteral("WARNING: ThreadSanitizer") };
} // namespace

void tst_Soak::initTestCase()
{
    QStringList missing = PanelHarness::missingTools();
    if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
        missing << QStringLiteral("gdb");
    if (!missing.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("%1 missing (scripts/deps installs them)").arg(missing.join(' '))));
}

void tst_Soak::dumpStacks(PanelHarness &panel, const QString &why)
{
    if (m_dumped || !panel.panelRunning())
        return;
    m_dumped = true;
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"),
        { QStringLiteral("-batch"),
            QStringLiteral("-nx"),
            QStringLiteral("-p"),
            QString::number(panel.panel().pid()),
            QStringLiteral("-ex"),
            QStringLiteral("thread apply all bt"),
            // What the operation-complete tracker waits for (a lost completion shows here).
            QStringLiteral("-ex"),
            QStringLiteral("print 'zo4882::s_opc'") });
    if (!gdb.waitForFinished(120000)) {
        gdb.kill();
        gdb.waitForFinished();
    }
    qWarning().noquote() << "== every thread of Vek3r (" + why + "):\n"
            + QString::fromLocal8Bit(gdb.readAll());
}

void tst_Soak::scanPanelOutput(PanelHarness &panel, Phase phase)
{
    static const QRegularExpression stalled(QStringLiteral("event loop stalled (-?\\d+) ms"));
    const QByteArray output = panel.panel().errorOutput();
    const QList<QByteArray> lines = output.mid(m_scanned).split('\n');
    // A line not yet ended waits for the next look.
    const int complete = std::max(output.lastIndexOf('\n') + 1, m_scanned);
    for (const QByteArray &raw : lines.mid(0, lines.size() - 1)) {
        const QString line = QString::fromLocal8Bit(raw);
        for (const QString &mark : sanitizerMarks) {
            if (line.contains(mark))
                m_failures << QStringLiteral("sanitizer: ") + line;
        }
        // Once gdb has held the program, its hold-ups tell nothing more.
        if (!line.contains(QLatin1String("event loop")) || m_dumped)
            continue;
        // The hold-ups of the start (the power-on setting) and of the shut-down (the settings
        // saved) are no soak's.
        if (phase != Soak) {
            qInfo().noquote() << (phase == Start ? "before the clients:" : "at the end:") << line;
            continue;
        }
        if (line.contains(QLatin1String("held up"))) {
            m_heldUp = line;
            m_held.start();
        } else if (const QRegularExpressionMatch m = stalled.match(line); m.hasMatch()) {
            m_held.invalidate();
            // A hold-up first judged long may come out shorter once the wait for a CPU is
            // known at its end.
            if (m.captured(1).toInt() > StallLimitMs)
                m_failures << line;
        }
    }
    m_scanned = complete;
    // Still held after a second: its stacks (gdb holds the program for seconds, which is
    // worth it only for a hold that lasts).
    if (phase == Soak && m_held.isValid() && m_held.elapsed() > 1000) {
        m_held.invalidate();
        m_failures << m_heldUp;
        dumpStacks(panel, m_heldUp);
    }
}

void tst_Soak::wholeInstrument()
{
    const int seconds = qEnvironmentVariableIsSet("VEK_SOAK_SECONDS")
        ? qEnvironmentVariableIntValue("VEK_SOAK_SECONDS")
        : 60;
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard()
            && panel.startPanel(
                { QStringLiteral("--stall-report"), QString::number(StallLimitMs) }),
        qPrintable(panel.errorString()));
    QVERIFY2(panel.panel().hislipPort() != 0, "Vek3r serves no HiSLIP");
    // The first start on a new root reports its rebuilt files; only what follows counts.
    panel.errors();
    const QString window = panel.display().findWindow(panel.panel().pid());
    QVERIFY(!window.isEmpty());
    scanPanelOutput(panel, Start);

    const QString trace = PanelHarness::artefactDir() + QStringLiteral("/soak-trace.txt");
    QDir().mkpath(PanelHarness::artefactDir());
    QStringList arguments { QStringLiteral("-I"),
        QStringLiteral(VEK_SOURCE_DIR "/tests/system/soak_clients.py"),
        QStringLiteral("127.0.0.1"),
        panel.root(),
        QString::number(seconds),
        QStringLiteral("--raw"),
        QString::number(panel.port()),
        QStringLiteral("--telnet"),
        QString::number(panel.panel().telnetPort()),
        QStringLiteral("--hislip"),
        QString::number(panel.panel().hislipPort()),
        QStringLiteral("--bound"),
        QString::number(AnswerBoundS),
        QStringLiteral("--pid"),
        QString::number(panel.panel().pid()),
        QStringLiteral("--display"),
        panel.display().display(),
        QStringLiteral("--window"),
        window,
        QStringLiteral("--trace"),
        trace };
    for (const QString &kind :
        qEnvironmentVariable("VEK_SOAK_LEAVE_OUT").split(QLatin1Char(','), Qt::SkipEmptyParts))
        arguments << QStringLiteral("--leave-out") << kind;
    if (qEnvironmentVariableIsSet("VEK_SOAK_SEED"))
        arguments << QStringLiteral("--seed") << qEnvironmentVariable("VEK_SOAK_SEED");
    QProcess clients;
    clients.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    clients.start(QStringLiteral("/usr/bin/python3"), arguments);
    QVERIFY2(clients.waitForStarted(), qPrintable(clients.errorString()));

    // The clients end by themselves after their time; a hang they report is given up on after
    // its stacks were taken.
    QElapsedTimer running;
    running.start();
    const qint64 limitMs = (qint64(seconds) + 180) * 1000;
    QByteArray pending;
    while (clients.state() != QProcess::NotRunning && running.elapsed() < limitMs) {
        clients.waitForReadyRead(100);
        pending += clients.readAllStandardOutput();
        for (int end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QString line = QString::fromLocal8Bit(pending.left(end));
            if (line.startsWith(QLatin1String("STALL"))) {
                m_failures << line;
                dumpStacks(panel, line);
            } else if (line.startsWith(QLatin1String("FAIL"))) {
                m_failures << line;
            } else {
                qInfo().noquote() << line;
            }
        }
        scanPanelOutput(panel, Soak);
        // Its end is seen only when looked for: this loop serves no events.
        const int ended = panel.panel().waitExit(0);
        if (!panel.panelRunning()) {
            m_failures << QStringLiteral("Vek3r ended during the soak (exit status %1, signal %2)")
                              .arg(ended)
                              .arg(panel.panel().exitSignal());
            break;
        }
    }
    if (clients.state() != QProcess::NotRunning) {
        m_failures << QStringLiteral("the clients did not end");
        clients.kill();
        clients.waitForFinished();
    } else if (clients.exitStatus() != QProcess::NormalExit
        || (clients.exitCode() != 0 && m_failures.isEmpty())) {
        m_failures << QStringLiteral("the clients failed (exit status %1)").arg(clients.exitCode());
    }

    // A clean end: the leak checker of a sanitized build reports now.
    scanPanelOutput(panel, Soak);
    const bool hung = m_dumped;
    const int status = panel.stopPanel(hung ? SIGKILL : SIGTERM);
    scanPanelOutput(panel, End);
    if (!hung && status != 0)
        m_failures << QStringLiteral("Vek3r's exit status %1").arg(status);
    if (!m_failures.isEmpty()) {
        QFile file(trace);
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.readAll().split('\n');
            qWarning().noquote() << "== the clients' last exchanges (" + trace + "):\n"
                    + QString::fromLocal8Bit(lines.mid(qMax(0, lines.size() - 60)).join('\n'));
        }
        qWarning().noquote() << "== what Vek3r said last:\n"
                + QString::fromLocal8Bit(panel.panel().errorOutput().right(4000));
    }
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(tst_Soak)
#include "tst_Soak.moc"
