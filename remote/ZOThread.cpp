/*
 * Runs a subclass's work(data) once on a QThread the object owns: the object moves onto that
 * thread, its started signal runs doWork, and finished quits the thread at once. start succeeds
 * only the first time; destruction quits the thread and waits for it to end.
 */
#include "remote/ZOThread.h"

#include "platform/OrderedMutex.h"

namespace zostd {

ZOThread::ZOThread()
    : m_thread(std::make_unique<QThread>())
{
    connect(m_thread.get(), &QThread::started, this, &ZOThread::doWork);
    // Direct: quit is thread-safe, and the thread ends as soon as the work is done.
    connect(this, &ZOThread::finished, m_thread.get(), &QThread::quit, Qt::DirectConnection);
    moveToThread(m_thread.get());
}

ZOThread::~ZOThread()
{
    m_thread->quit();
    platform::OtherThreadWait forTheWork(m_thread.get(), "worker thread at its end");
    m_thread->wait();
}

int ZOThread::start(QThread::Priority priority, void *data)
{
    // A second call returns 0 and leaves the running thread alone.
    if (m_started)
        return 0;
    m_started = true;
    m_data = data;
    m_thread->start(priority);
    return 1;
}

bool ZOThread::wait(unsigned long ms)
{
    platform::OtherThreadWait forTheWork(m_thread.get(), "worker thread's work");
    return m_thread->wait(ms);
}

void ZOThread::doWork()
{
    work(m_data);
    emit finished();
}

} // namespace zostd
