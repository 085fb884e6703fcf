#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <map>
#include <string>

// Cases that must end the process (a checker's qFatal), each run in a child copy of the test
// program: the parent starts this program with an environment variable naming the case, the
// child's main() runs it and the parent reads what the child wrote to standard error.
namespace childcase {

using Cases = std::map<std::string, std::function<void()>>;

// For main(), before the test: when variable names a case, runs it and returns the exit code
// (0 when the case returned: the parent sees a clean end and fails; 3 for an unknown name);
// -1 when variable is not set.
inline int runNamed(const char *variable, const Cases &cases)
{
    const QByteArray name = qgetenv(variable);
    if (name.isEmpty())
        return -1;
    const auto it = cases.find(name.toStdString());
    if (it == cases.end())
        return 3;
    it->second();
    return 0;
}

// Runs this program with variable set to name; true when the child ended otherwise than
// cleanly, with its standard error in *message.
inline bool endsTheProcess(const char *variable, const QString &name, QString *message)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), name);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    // Until the child ends: a case that hangs is the test's own timeout.
    if (!child.waitForFinished(-1)) {
        *message = child.errorString();
        return false;
    }
    *message = QString::fromLocal8Bit(child.readAllStandardError());
    return child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0;
}

} // namespace childcase
