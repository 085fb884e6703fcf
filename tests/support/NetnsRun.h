#pragma once

#include <QProcess>
#include <QStringList>

// Runs program with arguments in this network namespace, or with nsenter in the namespace file
// netns: true when it exited 0 (within 30 s). What it printed goes to the test's log.
inline bool runInNetns(
    const QString &program, const QStringList &arguments, const QString &netns = QString())
{
    QProcess process;
    if (netns.isEmpty())
        process.start(program, arguments);
    else
        process.start(QStringLiteral("nsenter"),
            QStringList { QStringLiteral("--net=") + netns, program } + arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    const QByteArray output = process.readAll();
    if (!output.isEmpty())
        qInfo("%s", output.constData());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
