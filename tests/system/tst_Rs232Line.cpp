/*
 * Tests the headless program's SCPI service over its serial port on a simulated board root. init
 * starts the board, then has socat join two pseudo-terminals, linked at the board's /dev/ttyO1 and
 * at a host-side path. Once both links exist it starts the program. The test hands both paths to a
 * Python script that drives the host end. cleanup stops the program, then socat, then the board,
 * and reports the program's failure last.
 */
#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/ProgramOnBoard.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <memory>

// The headless program serving SCPI on its serial port, with a socat pty pair in the board
// root's place of the UART and the host's end driven by python3-serial.
class tst_Rs232Line : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void hostProgramOverThePty();

private:
    ProgramOnBoard m_rig;
    QProcess m_socat;
    QString m_hostEnd;
};

void tst_Rs232Line::init()
{
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty())
        QSKIP("socat is not installed");
    QVERIFY2(m_rig.startBoard(), qPrintable(m_rig.errorString()));
    const QString device = m_rig.board().root() + QStringLiteral("/dev/ttyO1");
    m_hostEnd = m_rig.board().root() + QStringLiteral("/host-serial");
    m_socat.start(socat,
        { QStringLiteral("pty,raw,echo=0,link=") + device,
            QStringLiteral("pty,raw,echo=0,link=") + m_hostEnd });
    QVERIFY(m_socat.waitForStarted(30000));
    // waitForStarted only means socat was launched; its links appear later, so they are polled for
    // up to 30 s before the program starts.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(device) && QFileInfo::exists(m_hostEnd), 30000);
    QVERIFY2(m_rig.startProgram(), qPrintable(m_rig.errorString()));
}

void tst_Rs232Line::cleanup()
{
    // The serial line's far end goes after the program and before the board's root.
    const bool programClean = m_rig.stopProgram();
    // Read now, because m_rig.stop() below may overwrite errorString.
    const QString programError = m_rig.errorString();
    if (m_socat.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_socat.processId()), SIGTERM);
        // socat gets SIGTERM and 5 s to exit before it is killed outright.
        if (!m_socat.waitForFinished(5000)) {
            m_socat.kill();
            m_socat.waitForFinished(5000);
        }
    }
    QVERIFY2(m_rig.stop(), qPrintable(m_rig.errorString()));
    // Checked last so that socat and the board are still torn down when the program's stop failed.
    QVERIFY2(programClean, qPrintable(programError));
}

void tst_Rs232Line::hostProgramOverThePty()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable())
        QSKIP("Debian's /usr/bin/python3 is not installed");
    const QString script = QStringLiteral(VEK_SOURCE_DIR "/tests/system/rs232_pyserial.py");
    QProcess host;
    host.setProcessChannelMode(QProcess::MergedChannels);
    // -I runs Python isolated from user site packages and PYTHON* environment variables.
    host.start(python,
        { QStringLiteral("-I"),
            script,
            m_hostEnd,
            m_rig.board().root() + QStringLiteral("/dev/ttyO1") });
    QVERIFY(host.waitForFinished(60000));
    const QByteArray output = host.readAll();
    // Exit code 3 from the script means skip, with its trimmed output as the reason; any other
    // nonzero code fails with the merged output.
    if (host.exitCode() == 3)
        QSKIP(output.trimmed().constData());
    QVERIFY2(host.exitCode() == 0, output.constData());
}

QTEST_GUILESS_MAIN(tst_Rs232Line)
#include "tst_Rs232Line.moc"
