#include "tests/support/PowerBoard.h"
#include "tests/system/HeadlessProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using rawclient::connectTo;
using rawclient::query;

// The front-panel program as a process (off-screen) on a fresh board root against the
// simulated board: it makes the instrument folders, answers over the raw socket and, on SIGTERM, saves and
// unloads the gadget modules and exits 0.
class tst_PanelProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startsServesAndShutsDown();
    void screenDumpOverVisa();
};

void tst_PanelProgram::initTestCase()
{
    // The program's process takes this from the environment at its construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

void tst_PanelProgram::startsServesAndShutsDown()
{
    PowerBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    const QString panels = board.root() + QStringLiteral("/etc/instr/panels/");

    auto program = std::make_unique<HeadlessProgram>(HeadlessProgram::panelExecutable());
    QVERIFY2(program->start(board.root()), qPrintable(program->errorString()));

    QVERIFY(QDir(panels).exists());

    QTcpSocket client;
    QVERIFY(connectTo(client, program->port()));
    QVERIFY(query(client, "*IDN?").count(',') == 3);
    client.abort();

    // The shut-down writes the automatic setup anew.
    QFile::remove(panels + QStringLiteral("auto.info"));
    const bool clean = program->stop();
    QVERIFY2(clean, qPrintable(program->errorString()));
    QVERIFY(QFile::exists(panels + QStringLiteral("auto.info")));

    // The gadget modules are unloaded by detached runs, which may finish after the exit.
    const QString log = board.root() + QStringLiteral("/var/log/standin.log");
    const auto rmmodRuns = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count("/sbin/rmmod ") : 0;
    };
    QTRY_COMPARE_WITH_TIMEOUT(rmmodRuns(), 3, 30000);
    QVERIFY2(board.stop(), qPrintable(board.errorString()));
}

// The panel's picture through a VISA client: one whole block holding a PNG of the window, which
// is kept beside the test as an artefact.
void tst_PanelProgram::screenDumpOverVisa()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable())
        QSKIP("Debian's /usr/bin/python3 is not installed");
    PowerBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    auto program = std::make_unique<HeadlessProgram>(HeadlessProgram::panelExecutable());
    QVERIFY2(program->start(board.root()), qPrintable(program->errorString()));

    const QString out = QDir::current().absoluteFilePath(QStringLiteral("panel-screen-dump.png"));
    QFile::remove(out);
    QProcess visa;
    visa.setProcessChannelMode(QProcess::MergedChannels);
    visa.start(python,
        { QStringLiteral("-I"),
            QStringLiteral(VEK_SOURCE_DIR "/tests/system/visa_screen_dump.py"),
            QStringLiteral("127.0.0.1"),
            QString::number(program->port()),
            out });
    QVERIFY(visa.waitForFinished(60000));
    const QByteArray output = visa.readAll();
    if (visa.exitCode() == 3)
        QSKIP(output.trimmed().constData());
    QVERIFY2(visa.exitCode() == 0, output.constData());
    const QList<QByteArray> lines = output.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QList<QByteArray> block = lines[0].split(' ');
    QCOMPARE(block.size(), 3);
    QCOMPARE(block[0], block[1].toInt() < 10000 ? QByteArray("#4") : QByteArray("#6"));
    QCOMPARE(lines[1], QByteArray("+0,\"No error\""));
    // The window keeps the panel's size on the off-screen platform's larger screen too.
    const QImage image(out, "PNG");
    QCOMPARE(image.size(), QSize(320, 240));
    QCOMPARE(
        block[2], QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()));

    QVERIFY2(program->stop(), qPrintable(program->errorString()));
    QVERIFY2(board.stop(), qPrintable(board.errorString()));
}

QTEST_GUILESS_MAIN(tst_PanelProgram)
#include "tst_PanelProgram.moc"
