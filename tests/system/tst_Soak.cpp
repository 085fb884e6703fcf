#include "tests/system/PanelHarness.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <csignal>

// The whole instrument under load, as its users meet it at once: Vek3r on a private X server with
// the simulated board, raw-socket, telnet, VXI-11 and HiSLIP clients sending settings, queries,
// *OPC?, *WAI, acquisitions and program runs (soak_clients.py), the panel's keys pressed
// meanwhile, and checkpoints that compare the settings with the board's and end measurement
// waits from other sessions. It fails on a fault only: a hang (an answer that never comes, the
// panel's event loop not turning for a second, Vek3r --stall-report), a failed invariant, a
// lost or misrouted answer, a crash or a sanitizer report; on a hang it prints every thread's
// stack first. How fast it all went is printed, not judged (bench/soak.sh sets it against its
// goals): the panel's hold-ups, and the round trips per transport outside documented waits.
//   VEK_SOAK_SECONDS   how long the clients run (default 60; bench/soak.sh runs half an hour)
//   VEK_SOAK_SEED      the clients' random mix (default: from the clock; printed, with a
//                      failure too, so that the run can be replayed)
//   VEK_SOAK_LEAVE_OUT traffic left out, comma-separated (soak_clients.py --leave-out)
//   VEK_SOAK_PANEL_ENV "NAME=value" entries for Vek3r alone, space-separated (a heap profiler's
//                      preload: bench/soak_memory.sh)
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
    // The panel's hold-ups while the clients ran, from the probe's figures of each second.
    QString holdUpFigures() const;

    QStringList m_failures;
    int m_scanned = 0;
    bool m_holding = false; // a hold reported as under way has not ended yet
    bool m_dumped = false;
    int m_secondsSeen = 0;
    QMap<int, qint64> m_holds; // beats by hold in whole ms (1000: a second or more)
    int m_longestHoldMs = 0;
};

namespace {
// A hang: an answer missing this long (outside the documented waits, which the clients bound
// on their own), or the panel's event loop not turning this long. Sanitized code runs several
// times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double AnswerHangS = 45.0;
constexpr int LoopHangMs = 3000;
#else
constexpr double AnswerHangS = 15.0;
constexpr int LoopHangMs = 1000;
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
    static const QRegularExpression second(
        QStringLiteral("event loop second: \\d+ beats, longest hold (\\d+) ms, holds(.*)$"));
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
        // saved) are no soak's; nor is the first second seen, which may have begun before the
        // clients.
        const QRegularExpressionMatch figures = second.match(line);
        if (phase != Soak) {
            if (!figures.hasMatch())
                qInfo().noquote() << (phase == Start ? "before the clients:" : "at the end:")
                                  << line;
            continue;
        }
        if (figures.hasMatch()) {
            if (m_secondsSeen++ == 0)
                continue;
            m_longestHoldMs = std::max(m_longestHoldMs, figures.captured(1).toInt());
            for (const QString &pair : figures.captured(2).split(' ', Qt::SkipEmptyParts))
                m_holds[pair.section(':', 0, 0).toInt()] += pair.section(':', 1).toLongLong();
        } else if (line.contains(QLatin1String("held up"))) {
            // The loop has not turned for the hang bound: its stacks while it still stands.
            m_holding = true;
            m_failures << line;
            dumpStacks(panel, line);
        } else if (line.contains(QLatin1String("stalled"))) {
            // Over the bound (else it would not be written); counted once with its "held up".
            if (!m_holding)
                m_failures << line;
            m_holding = false;
        }
    }
    m_scanned = complete;
}

QString tst_Soak::holdUpFigures() const
{
    qint64 beats = 0;
    for (const qint64 count : m_holds)
        beats += count;
    if (beats == 0)
        return QStringLiteral("no figures");
    // The smallest hold that this share of the beats did not exceed.
    const auto percentile = [&](double share) {
        qint64 below = 0;
        for (auto it = m_holds.cbegin(); it != m_holds.cend(); ++it) {
            below += it.value();
            if (below >= qint64(share * double(beats)))
                return it.key();
        }
        return m_holds.lastKey();
    };
    return QStringLiteral("%1 beats over %2 s, p50 %3 ms, p99 %4 ms, longest %5 ms")
        .arg(beats)
        .arg(m_secondsSeen - 1)
        .arg(percentile(0.5))
        .arg(percentile(0.99))
        .arg(m_longestHoldMs);
}

void tst_Soak::wholeInstrument()
{
    const int seconds = qEnvironmentVariableIsSet("VEK_SOAK_SECONDS")
        ? qEnvironmentVariableIntValue("VEK_SOAK_SECONDS")
        : 60;
    const QString seed = qEnvironmentVariableIsSet("VEK_SOAK_SEED")
        ? qEnvironmentVariable("VEK_SOAK_SEED")
        : QString::number(QDateTime::currentSecsSinceEpoch());
    const QString replay = QStringLiteral("seed %1 (VEK_SOAK_SEED=%1 replays the mix)").arg(seed);
    qInfo().noquote() << replay;
    PanelHarness panel;
    QVERIFY2(panel.startDisplay() && panel.startBoard()
            && panel.startPanel({ QStringLiteral("--stall-report"), QString::number(LoopHangMs) },
                qEnvironmentVariable("VEK_SOAK_PANEL_ENV").split(' ', Qt::SkipEmptyParts)),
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
        QString::number(AnswerHangS),
        QStringLiteral("--seed"),
        seed,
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
    qInfo().noquote() << "HOLD-UPS" << holdUpFigures();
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
    QVERIFY2(m_failures.isEmpty(),
        qPrintable(m_failures.join(QLatin1Char('\n')) + QLatin1Char('\n') + replay));
}

QTEST_GUILESS_MAIN(tst_Soak)
#include "tst_Soak.moc"
