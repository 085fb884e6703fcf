/*
 * Runs each scenario of a Python HiSLIP client script as one data row against a single instrument
 * started once for all rows. Without /usr/bin/python3, initTestCase skips every row. Otherwise it
 * starts the board and program and checks that the program's HiSLIP port is the one the script is
 * given. A row passes only when the script exits normally with code 0; the script's combined
 * output becomes the failure message.
 */
#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/ProgramOnBoard.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {
constexpr quint16 HislipPort = 4880; // the preferences' default
} // namespace

// The headless program's HiSLIP server as the project's own HiSLIP client reaches it: each row
// is one scenario of tests/system/hislip_scenarios.py against one running instrument.
class tst_HislipServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void scenario_data();
    void scenario();

private:
    ProgramOnBoard m_rig;
};

void tst_HislipServer::initTestCase()
{
    if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        QSKIP("Debian's /usr/bin/python3 is not installed");
    QVERIFY2(m_rig.start(), qPrintable(m_rig.errorString()));
    // Each scenario is given HislipPort, so a program listening elsewhere would fail every row.
    QCOMPARE(m_rig.program().hislipPort(), HislipPort);
}

void tst_HislipServer::cleanupTestCase()
{
    // Nothing was started when initTestCase skipped, so there is nothing to stop.
    if (!m_rig.hasProgram())
        return;
    QVERIFY2(m_rig.stop(), qPrintable(m_rig.errorString()));
}

void tst_HislipServer::scenario_data()
{
    QTest::addColumn<QString>("name");
    // Each name is both the row's tag and the scenario argument the script receives.
    for (const char *name : { "session_ids",
             "query_message_id",
             "oversized_payload",
             "overlong_message_in_large_pieces",
             "many_lines_in_one_write",
             "overlong_block_header",
             "exclusive_lock_blocks_data",
             "relock_releases_held_message",
             "shared_locks",
             "long_lock_string",
             "remote_local_codes",
             "device_clear",
             "clear_after_a_query",
             "overlapped_ids",
             "service_request",
             "bad_async_initialize",
             "async_close_keeps_slot",
             "messages_before_initialize",
             "fifth_client",
             "session_per_job",
             "hostile_client" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_HislipServer::scenario()
{
    QFETCH(QString, name);
    QProcess client;
    // Merged so that stderr, such as a Python traceback, appears in the failure message.
    client.setProcessChannelMode(QProcess::MergedChannels);
    // Isolated: no interpreter settings or user packages from the environment.
    client.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-I"),
            QStringLiteral(VEK_SOURCE_DIR "/tests/system/hislip_scenarios.py"),
            QStringLiteral("127.0.0.1"),
            QString::number(HislipPort),
            name });
    // Also false when the script could not be started; the 60 s bound covers one scenario on a
    // loaded machine.
    QVERIFY(client.waitForFinished(60000));
    const QByteArray output = client.readAll();
    // A crash or any nonzero exit code fails the row, with all the script's output shown.
    QVERIFY2(
        client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0, output.constData());
}

QTEST_GUILESS_MAIN(tst_HislipServer)
#include "tst_HislipServer.moc"
