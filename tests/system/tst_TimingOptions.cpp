#include "tests/system/HeadlessProgram.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The programs' options that change a product timing for tests (vek-remote --watchdog-tick and
// --abort-bound, Vek3r --return-hold, --stall-report and --abort-bound): a value that is no
// positive number of milliseconds ends the program at once with its message and a non-zero
// status, before anything is written to the board root.
class tst_TimingOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badValueIsRefused_data();
    void badValueIsRefused();
};

void tst_TimingOptions::badValueIsRefused_data()
{
    QTest::addColumn<bool>("panel");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");

    const QByteArray tick = "vek-remote: bad watchdog tick ";
    const QByteArray abort = "vek-remote: bad abort bound ";
    const QByteArray hold = "Vek3r: --return-hold takes a number of milliseconds\n";
    const QByteArray stall = "Vek3r: --stall-report takes a number of milliseconds\n";
    const QByteArray panelAbort = "Vek3r: --abort-bound takes a number of milliseconds\n";
    const struct
    {
        const char *name;
        bool panel;
        const char *option;
        const char *value;
        int status;
        QByteArray message;
    } rows[] = {
        { "watchdog tick 0", false, "--watchdog-tick", "0", 2, tick + "0\n" },
        { "watchdog tick negative", false, "--watchdog-tick", "-5", 2, tick + "-5\n" },
        { "watchdog tick no number", false, "--watchdog-tick", "fast", 2, tick + "fast\n" },
        { "watchdog tick fraction", false, "--watchdog-tick", "2.5", 2, tick + "2.5\n" },
        { "watchdog tick empty", false, "--watchdog-tick", "", 2, tick + "\n" },
        { "abort bound 0", false, "--abort-bound", "0", 2, abort + "0\n" },
        { "abort bound no number", false, "--abort-bound", "2s", 2, abort + "2s\n" },
        { "return hold 0", true, "--return-hold", "0", 1, hold },
        { "return hold negative", true, "--return-hold", "-300", 1, hold },
        { "return hold no number", true, "--return-hold", "long", 1, hold },
        { "return hold past int", true, "--return-hold", "99999999999", 1, hold },
        { "stall report 0", true, "--stall-report", "0", 1, stall },
        { "stall report no number", true, "--stall-report", "1s", 1, stall },
        { "panel abort bound 0", true, "--abort-bound", "0", 1, panelAbort },
        { "panel abort bound no number", true, "--abort-bound", "2s", 1, panelAbort },
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.panel << QString::fromLatin1(row.option)
                                << QString::fromLatin1(row.value) << row.status << row.message;
}

void tst_TimingOptions::badValueIsRefused()
{
    QFETCH(bool, panel);
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(int, status);
    QFETCH(QByteArray, message);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QProcess program;
    program.setProgram(panel ? HeadlessProgram::panelExecutable() : HeadlessProgram::executable());
    // Ports of their own for vek-remote, so that a wrong start would bind no fixed port.
    QStringList arguments = { QStringLiteral("--root"), root.path(), option, value };
    if (!panel)
        arguments << QStringLiteral("--port") << QStringLiteral("0")
                  << QStringLiteral("--telnet-port") << QStringLiteral("0");
    program.setArguments(arguments);
    program.start();
    QVERIFY2(program.waitForStarted(30000), qPrintable(program.errorString()));
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished(5000);
        QFAIL("the program took the value and ran");
    }
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    // The message is the program's last word (Qt may warn about the platform before it).
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(errors.endsWith(message), errors.constData());
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(tst_TimingOptions)
#include "tst_TimingOptions.moc"
