/*
 * Routes the flash commands' text to two streams: by default static wrappers of stdout and stderr,
 * built on first use, or whatever streams redirect() installed. s_progressOpen records whether the
 * last output left a line unended, so endProgress() writes a newline only when one is owed.
 */
#include "tools/hwmaint/Console.h"

#include <QTextStream>

#include <cstdio>
#include <cstring>

namespace hwmaint {

namespace {
QTextStream *s_out = nullptr;
QTextStream *s_err = nullptr;
bool s_progressOpen = false; // text without a line end went to s_out last

QTextStream &out()
{
    static QTextStream standard(stdout);
    return s_out ? *s_out : standard;
}

QTextStream &err()
{
    static QTextStream standard(stderr);
    return s_err ? *s_err : standard;
}
} // namespace

void Console::print(const QString &text)
{
    out() << text << Qt::flush;
    // An empty print leaves the flag as it was; any other text marks the line open until
    // printLine() or redirect().
    s_progressOpen = !text.isEmpty() || s_progressOpen;
}

void Console::printLine(const QString &text)
{
    out() << text << '\n' << Qt::flush;
    s_progressOpen = false;
}

void Console::errorLine(const QString &text)
{
    err() << text << '\n' << Qt::flush;
}

void Console::endProgress()
{
    if (s_progressOpen)
        printLine(QString());
}

void Console::redirect(QTextStream *o, QTextStream *e)
{
    s_out = o;
    s_err = e;
    s_progressOpen = false;
}

QString Console::errnoText(int negativeErrno)
{
    return QString::fromLocal8Bit(std::strerror(-negativeErrno));
}

} // namespace hwmaint
