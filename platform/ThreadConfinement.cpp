#include "platform/ThreadConfinement.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QtGlobal>

#include <execinfo.h>

#include <cstdlib>

namespace platform {

namespace {

#ifdef VEK_LOCK_CHECK
constexpr bool RulesChecked = true;
#else
constexpr bool RulesChecked = false;
#endif

// A thread as the message names it: its object name (the main thread's role), and its address.
QByteArray threadName(const QThread *thread)
{
    const QCoreApplication *app = QCoreApplication::instance();
    QByteArray name = app && app->thread() == thread ? QByteArray("the main thread")
                                                     : thread->objectName().toUtf8();
    if (name.isEmpty())
        name = "an unnamed thread";
    return name + " (" + QByteArray::number(quintptr(thread), 16) + ")";
}

// The calls that led here, below the check itself, as far as the symbols tell.
QByteArray callers()
{
    constexpr int Frames = 16;
    void *frames[Frames];
    const int count = backtrace(frames, Frames);
    char **symbols = backtrace_symbols(frames, count);
    QByteArray text;
    for (int i = 2; symbols && i < count; ++i)
        text.append("\n    ").append(symbols[i]);
    std::free(symbols);
    return text;
}

// Whether a call in the current thread breaks the rule of a state owned by owner.
bool breaks(const QThread *owner)
{
    return owner && owner != QThread::currentThread() && owner->isRunning();
}

[[noreturn]] void breach(
    const char *what, const QByteArray &object, const QThread *owner, const char *file, int line)
{
    qFatal("Thread rule breached: %s() at %s:%d in %s on %s, confined to %s; the stack (for "
           "addr2line):%s",
        what,
        file,
        line,
        threadName(QThread::currentThread()).constData(),
        object.constData(),
        threadName(owner).constData(),
        callers().constData());
}

} // namespace

void assertOwnThread(const QObject *object, const char *what, const char *file, int line)
{
    if (!RulesChecked)
        return;
    const QThread *owner = object->thread();
    if (!breaks(owner))
        return;
    QByteArray name = object->metaObject()->className();
    if (!object->objectName().isEmpty())
        name += " \"" + object->objectName().toUtf8() + '"';
    breach(what, name + " (" + QByteArray::number(quintptr(object), 16) + ")", owner, file, line);
}

} // namespace platform
