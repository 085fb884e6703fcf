#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/ProgramOnBoard.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

using rawclient::connectTo;
using rawclient::query;

namespace {

constexpr quint16 RawPort = 5025;
const QString Python = QStringLiteral("/usr/bin/python3");

// Runs a client script to its end; its output and exit status.
struct Run
{
    QByteArray output;
    int status = -1;
};

Run runClient(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(program, arguments);
    Run run;
    if (!client.waitForFinished(timeoutMs)) {
        client.kill();
        client.waitForFinished(5000);
        run.output = "timed out: " + client.readAll();
        return run;
    }
    run.output = client.readAll();
    run.status = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    return run;
}

} // namespace

// The headless program serving VXI-11 and the portmapper on their fixed ports, reached as
// clients reach them: the VISA library, the LXI command-line tool, and the project's own RPC
// client for what the libraries do not reach (error paths, framing, the side channels).
class tst_Vxi11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void visaClientOverTheCoreChannel();
    void visaClientWithLongTimeouts();
    void visaRemoteLocalAndDeviceClear();
    void visaWritesOfLongMessages();
    void lxiToolGetsTheIdentity();
    void visaServiceRequestsReachEveryLink();
    void visaJobClientsBesideHeldLinks();
    void rpcClient_data();
    void rpcClient();
    void takenPortIsReported();

private:
    ProgramOnBoard m_rig;
    QByteArray m_identity;
};

void tst_Vxi11::init()
{
    m_identity.clear();
    QVERIFY2(m_rig.startBoard(), qPrintable(m_rig.errorString()));
    if (QByteArray(QTest::currentTestFunction()) == "takenPortIsReported")
        return; // starts the program itself
    QVERIFY2(m_rig.startProgram({ QStringLiteral("--vxi11") }), qPrintable(m_rig.errorString()));
    QTcpSocket client;
    QVERIFY(connectTo(client, RawPort));
    m_identity = query(client, "*IDN?");
    QVERIFY(m_identity.count(',') == 3);
}

void tst_Vxi11::cleanup()
{
    using End = ProgramOnBoard::End;
    QVERIFY2(
        m_rig.stop(m_identity.isEmpty() ? End::Any : End::Clean), qPrintable(m_rig.errorString()));
}

void tst_Vxi11::visaClientOverTheCoreChannel()
{
    if (!QFileInfo(Python).isExecutable())
        QSKIP("Debian's /usr/bin/python3 is not installed");
    const Run run = runClient(Python,
        { QStringLiteral("-I"),
            QStringLiteral(VEK_SOURCE_DIR "/tests/system/visa_vxi11.py"),
            QStringLiteral("127.0.0.1") });
    if (run.status == 3)
        QSKIP(run.output.trimmed().constData());
    QVERIFY2(run.status == 0, run.output.constData());
    QCOMPARE(run.output, m_identity + "0\n" + m_identity);
}

// Timeouts past the instrument's longest wait (120 s, and none: 2^32-1 on the wire) are taken
// as that wait: writes, queries, the status byte and a clear work, and no error is queued.
void tst_Vxi11::visaClientWithLongTimeouts()
{
    if (!QFileInfo(Python).isExecutable())
        QSKIP("Debian's /usr/bin/python3 is not installed");
    const Run run = runClient(Python,
        { QStringLiteral("-I"),
            QStringLiteral(VEK_SOURCE_DIR "/tests/system/visa_vxi11_timeouts.py"),
            QStringLiteral("127.0.0.1") });
    if (run.status == 3)
        QSKIP(run.output.trimmed().constData());
    QVERIFY2(run.status == 0, run.output.constData());
    const QByteArray each = m_identity + "0\n" + m_identity + "+0,\"No error\"\n";
    QCOMPARE(run.output, each + each);
}

// The remote/local commands post their control messages; the state follows after the command.
// A device clear ends a waiting READ? with -410 and the next message runs.
void tst_Vxi11::visaRemoteLocalAndDeviceClear()
{
    if (!QFileInfo(Python).isExecutable())
        QSKIP("Debian's /usr/bin/python3 is not installed");
    const Run run = runClient(Python,
        { QStringLiteral("-I"),
            QStringLiteral(VEK_SOURCE_DIR "/tests/system/visa_remote_local.py"),
            QStringLiteral("127.0.0.1"),
            QString::number(m_rig.program().pid()) },
        120000);
    if (run.status == 3)
        QSKIP(run.output.trimmed().constData());
    QVERIFY2(run.status == 0, run.output.constData());
    QCOMPARE(run.output,
        QByteArray("SYST:REM REM\n"
                   "SYST:RWL RWL\n"
                   "SYST:LOC LOC\n"
                   "SYST:COMM:RLST RWL RWL\n"
                   "SYST:COMM:RLST REM REM\n"
                   "SYST:COMM:RLST LOC LOC\n"
                   "-224,\"Illegal parameter value;SYST:COMM:RLST FOO\"\n"
                   "+304,\"PROGram not selected;PROG:STEP1:LEV 1\"\n"
                   "-410\n"
                   "1\n"));
}

// A write longer than the input fails in the library at its refused piece, which sends no more
// of it: the refused message runs nothing, and the next write is a message that runs. The load
// switched on before it is switched off after it, as the board sees. A write of many short
// lines is longer than the input, but no message in it is: it is taken, and every line runs.
void tst_Vxi11::visaWritesOfLongMessages()
{
    if (!QFileInfo(Python).isExecutable())
        QSKIP("Debian's /usr/bin/python3 is not installed");
    const Run run = runClient(Python,
        { QStringLiteral("-I"),
            QStringLiteral(VEK_SOURCE_DIR "/tests/system/visa_vxi11_writes.py"),
            QStringLiteral("127.0.0.1") });
    if (run.status == 3)
        QSKIP(run.output.trimmed().constData());
    QVERIFY2(run.status == 0, run.output.constData());
    QCOMPARE(run.output,
        QByteArray("refused\n"
                   "+32\n"
                   "-363\n"
                   "+0\n"
                   "1;1\n"
                   "refused\n"
                   "1;0\n"
                   "-363\n"
                   "taken\n"
                   "1.0\n"
                   "+0\n"));
    QTRY_COMPARE_WITH_TIMEOUT(m_rig.board().load(), QString("0"), 30000);
}

void tst_Vxi11::lxiToolGetsTheIdentity()
{
    const QString lxi = QStandardPaths::findExecutable(QStringLiteral("lxi"));
    if (lxi.isEmpty())
        QSKIP("lxi-tools is not installed");
    // The tool finds the core channel through the portmapper over libtirpc, which asks the
    // newer rpcbind versions first (their refusals are checked with the portmapper's own
    // tests).
    const Run run = runClient(lxi,
        { QStringLiteral("scpi"),
            QStringLiteral("--address"),
            QStringLiteral("127.0.0.1"),
            QStringLiteral("*IDN?") });
    QVERIFY2(run.status == 0, run.output.constData());
    QCOMPARE(run.output, m_identity);
}

// Four VISA resources with service-request events: every request reaches each of them once.
void tst_Vxi11::visaServiceRequestsReachEveryLink()
{
    if (!QFileInfo(Python).isExecutable())
        QSKIP("Debian's /usr/bin/python3 is not installed");
    const Run run = runClient(Python,
        { QStringLiteral("-I"),
            QStringLiteral(VEK_SOURCE_DIR "/tests/system/visa_srq.py"),
            QStringLiteral("127.0.0.1") });
    if (run.status == 3)
        QSKIP(run.output.trimmed().constData());
    QVERIFY2(run.status == 0, run.output.constData());
}

// Job clients that close their connections without destroy_link, beside resources held open:
// every job's resource opens and answers.
void tst_Vxi11::visaJobClientsBesideHeldLinks()
{
    if (!QFileInfo(Python).isExecutable())
        QSKIP("Debian's /usr/bin/python3 is not installed");
    const Run run = runClient(Python,
        { QStringLiteral("-I"),
            QStringLiteral(VEK_SOURCE_DIR "/tests/system/visa_vxi11_jobs.py"),
            QStringLiteral("127.0.0.1"),
            QStringLiteral("200"),
            QStringLiteral("2"),
            QStringLiteral("2") },
        120000);
    if (run.status == 3)
        QSKIP(run.output.trimmed().constData());
    QVERIFY2(run.status == 0, run.output.constData());
}

void tst_Vxi11::rpcClient_data()
{
    QTest::addColumn<QString>("name");
    const char *const cases[][2] = {
        { "portmapper over UDP: GETPORT, rpcbind versions, NULL, garbage", "getport_udp" },
        { "portmapper over TCP: GETPORT, other procedures and versions", "getport_tcp" },
        { "links: inst0 only, four at most, freed with their connection", "links" },
        { "links of connections closed without destroy_link: free at once",
            "reconnect_without_destroy" },
        { "a create_link beside a lock wait whose client went: refused at once",
            "link_while_a_lock_waiter_goes" },
        { "job clients closing without destroy_link after their next create_link: never refused",
            "job_links_beside_held" },
        { "clients that made links and went: their links for the next, a fifth refused",
            "links_of_vanished_clients" },
        { "floods of create_link beside held links: refused beyond four, nothing left behind",
            "create_link_floods" },
        { "device_read: request size, term character, END", "read_sizes" },
        { "device_read without an answer: error 15 before the I/O timeout", "io_timeout" },
        { "a write overtaking a buffered answer queues -410", "overtaken" },
        { "two links keep their own input and answers", "two_clients" },
        { "a link's device_clear leaves other sessions' messages to run",
            "clear_of_a_link_is_its_own" },
        { "a HiSLIP clear leaves the links' messages to run", "hislip_clear_is_its_own" },
        { "a link's device_clear leaves another link's messages on its connection to run",
            "clear_of_a_link_beside_another_on_its_connection" },
        { "clears every 0.1-0.2 s: a new link's *IDN? is answered", "clears_beside_new_sessions" },
        { "two and three sessions clearing at once beside a stalled board: each its own, each "
          "acknowledged once done",
            "clears_together_beside_a_stalled_board" },
        { "measurements in a loop beside a link that clears and asks *IDN?: all answered",
            "measurements_beside_link_clears" },
        { "measurements in a loop beside a HiSLIP client that clears and asks *IDN?: all answered",
            "measurements_beside_hislip_clears" },
        { "reads waiting for their answers, on two connections at once", "waiting_reads" },
        { "device lock: refusal, timed wait, release", "lock" },
        { "a write waiting for the lock runs after a relock or a waiter's turn", "relock" },
        { "I/O timeouts up to 2^32-1: every call works", "long_io_timeouts" },
        { "lock timeouts up to 2^32-1: waits end when the lock is let go", "long_lock_timeouts" },
        { "input limit: 4097 bytes, held input overrun, an overlong block header", "overflow" },
        { "device_abort on the abort channel ends a lock wait", "abort" },
        { "service requests on the interrupt channel, gated by readstb", "srq" },
        { "four links with channels of their own: one call each per request", "srq_links" },
        { "record framing: pieces, batches, fragments, lies", "framing" },
    };
    for (const auto &row : cases)
        QTest::newRow(row[0]) << QString::fromLatin1(row[1]);
}

void tst_Vxi11::rpcClient()
{
    QFETCH(QString, name);
    if (!QFileInfo(Python).isExecutable())
        QSKIP("Debian's /usr/bin/python3 is not installed");
    const Run run = runClient(Python,
        { QStringLiteral("-I"),
            QStringLiteral(VEK_SOURCE_DIR "/tests/system/vxi11_rpc.py"),
            QStringLiteral("127.0.0.1"),
            name,
            QString::number(m_rig.program().pid()),
            QString::number(m_rig.program().hislipPort()),
            m_rig.board().root() });
    QVERIFY2(run.status == 0, run.output.constData());
}

void tst_Vxi11::takenPortIsReported()
{
    // Another program holds the portmapper's UDP port without sharing it.
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::Any, 111, QUdpSocket::DontShareAddress));
    QVERIFY(!m_rig.program().start(m_rig.board().root(), { QStringLiteral("--vxi11") }));
    QVERIFY2(m_rig.program().errorString().contains(QStringLiteral("UDP port 111 cannot be bound")),
        qPrintable(m_rig.program().errorString()));
}

QTEST_GUILESS_MAIN(tst_Vxi11)
#include "tst_Vxi11.moc"
