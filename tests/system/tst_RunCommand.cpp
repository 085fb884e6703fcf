#include "tests/system/HeadlessProgram.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The run command may still check the build first.
constexpr int StartMs = 240000;
constexpr int StopMs = 90000;

// The processes still running whose parent is this test: with the test a subreaper, whatever
// the run command started and left behind ends up here when the run command is gone.
QStringList runningChildren()
{
    QStringList left;
    const QString self = QString::number(::getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields.at(0) == "Z" || fields.at(1) != self.toLatin1())
            continue;
        left << pid + QLatin1Char(' ') + QString::fromLatin1(line.mid(0, close + 1));
    }
    return left;
}

} // namespace

// The README's run command on a fresh board root, stopped in each way a user or a harness stops
// it: the instrument answers, and nothing it started is left running afterwards.
class tst_RunCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void everyStopLeavesNothingRunning_data();
    void everyStopLeavesNothingRunning();

private:
    QProcess m_run;
};

void tst_RunCommand::initTestCase()
{
    for (const char *program : { "Xvfb", "socat", "setpriv", "setsid" }) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(program))));
    }
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
}

void tst_RunCommand::cleanup()
{
    if (m_run.state() != QProcess::NotRunning) {
        ::kill(-pid_t(m_run.processId()), SIGTERM);
        if (!m_run.waitForFinished(StopMs))
            m_run.kill();
        m_run.waitForFinished(10000);
    }
    for (const QString &left : runningChildren())
        ::kill(pid_t(left.section(QLatin1Char(' '), 0, 0).toInt()), SIGKILL);
}

void tst_RunCommand::everyStopLeavesNothingRunning_data()
{
    QTest::addColumn<QString>("stop");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("SIGTERM to the group, as timeout sends it") << "group TERM" << 143;
    QTest::newRow("Ctrl-C") << "group INT" << 130;
    QTest::newRow("SIGTERM to the run command") << "TERM" << 143;
    QTest::newRow("the panel's own end") << "panel" << 0;
}

void tst_RunCommand::everyStopLeavesNothingRunning()
{
    QFETCH(QString, stop);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/root");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BOARD_ROOT"), root);
    environment.insert(QStringLiteral("VEK_XVFB"), QStringLiteral("1"));
    m_run.setProcessEnvironment(environment);
    m_run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A process group of its own, as a shell or timeout gives it.
    m_run.start(QStringLiteral("setsid"),
        { QStringLiteral("/bin/bash"), QStringLiteral(VEK_SOURCE_DIR "/scripts/run") });
    QVERIFY(m_run.waitForStarted(30000));

    QByteArray banner;
    const QRegularExpression ready(QStringLiteral("pid (\\d+), on 127\\.0\\.0\\.1 only.*"
                                                  "raw-socket SCPI 127\\.0\\.0\\.1:(\\d+).*"
                                                  "RS-232          (\\S+).*Ctrl-C"),
        QRegularExpression::DotMatchesEverythingOption);
    QRegularExpressionMatch match;
    QElapsedTimer clock;
    clock.start();
    while (!(match = ready.match(QString::fromUtf8(banner))).hasMatch()
        && m_run.state() == QProcess::Running && clock.elapsed() < StartMs) {
        m_run.waitForReadyRead(200);
        banner += m_run.readAllStandardOutput();
    }
    QVERIFY2(match.hasMatch(), banner.constData());
    const pid_t panel = pid_t(match.captured(1).toInt());
    QVERIFY(QFileInfo(match.captured(3)).exists());

    QTcpSocket socket;
    QVERIFY(rawclient::connectTo(socket, quint16(match.captured(2).toUInt())));
    QCOMPARE(rawclient::query(socket, "*IDN?").count(','), 3);
    socket.disconnectFromHost();
    // A VXI-11 client on this machine finds the instrument through the portmapper and gets its
    // service request over the interrupt channel (once: the stop is what differs).
    if (stop == QLatin1String("group TERM")) {
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(VEK_SOURCE_DIR "/tests/system/vxi11_rpc.py"),
                QStringLiteral("127.0.0.1"),
                QStringLiteral("srq") });
        QVERIFY(client.waitForFinished(60000));
        QVERIFY2(client.exitCode() == 0, client.readAll().constData());
    }

    const pid_t script = pid_t(m_run.processId());
    if (stop == QLatin1String("group TERM"))
        ::kill(-script, SIGTERM);
    else if (stop == QLatin1String("group INT"))
        ::kill(-script, SIGINT);
    else if (stop == QLatin1String("TERM"))
        ::kill(script, SIGTERM);
    else
        ::kill(panel, SIGTERM);
    QVERIFY(m_run.waitForFinished(StopMs));
    QCOMPARE(m_run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_run.exitCode(), exitCode);
    // The panel's shut-down may still be ending its short detached helpers.
    QTRY_COMPARE_WITH_TIMEOUT(runningChildren(), QStringList(), 30000);
    // The settings were saved by the panel's shut-down, and the serial line's link is gone.
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/etc/instr/panels/auto.info")));
    QVERIFY(!QFileInfo(root + QStringLiteral("/dev/ttyO1")).isSymLink());
}

QTEST_GUILESS_MAIN(tst_RunCommand)
#include "tst_RunCommand.moc"
