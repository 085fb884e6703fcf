#include "platform/FileWriter.h"

#include "platform/AtomicFile.h"

#include <QObject>
#include <QSemaphore>

namespace platform {

FileWriter::FileWriter()
    : m_worker(std::make_unique<QObject>())
{
    // Named for stack dumps.
    m_thread.setObjectName(QStringLiteral("FileWriter"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

FileWriter::~FileWriter()
{
    OtherThreadWait forTheWriter(&m_thread, "file writer at its end");
    // Behind the writes handed over before: they end first.
    QMetaObject::invokeMethod(
        m_worker.get(),
        [] {
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    m_thread.wait();
    m_worker.reset();
}

void FileWriter::write(const QString &path, const QByteArray &data, Written written)
{
    quint64 serial = 0;
    {
        OrderedLocker lock(&m_mutex);
        serial = ++m_serial;
        m_pending.insert(path, Pending { data, serial });
    }
    // Queued calls to one object run in the order they were posted.
    QMetaObject::invokeMethod(
        m_worker.get(),
        [this, path, data, serial, written] {
            run(path, data, serial, written);
        },
        Qt::QueuedConnection);
}

int FileWriter::writeAndWait(const QString &path, const QByteArray &data, QString *reason)
{
    // A written callback's own write: every earlier one has ended.
    if (QThread::currentThread() == &m_thread)
        return AtomicFile::write(path, data, reason);
    // Shared: the writer's thread may release it after this call has ended.
    struct End
    {
        QSemaphore done;
        int error = 0;
        QString reason;
    };
    const auto end = std::make_shared<End>();
    write(path, data, [end](int error, const QString &why) {
        end->error = error;
        end->reason = why;
        end->done.release();
    });
    {
        OtherThreadWait forTheWrite(&m_thread, "file write in the writer's turn");
        end->done.acquire();
    }
    if (reason && end->error != 0)
        *reason = end->reason;
    return end->error;
}

bool FileWriter::contents(const QString &path, QByteArray *data) const
{
    OrderedLocker lock(&m_mutex);
    const auto found = m_pending.constFind(path);
    if (found == m_pending.constEnd())
        return false;
    *data = found->data;
    return true;
}

void FileWriter::run(
    const QString &path, const QByteArray &data, quint64 serial, const Written &written)
{
    QString reason;
    const int error = AtomicFile::write(path, data, &reason);
    {
        OrderedLocker lock(&m_mutex);
        // A later hand-over of the file is still to come: its contents stand.
        const auto found = m_pending.find(path);
        if (found != m_pending.end() && found->serial == serial)
            m_pending.erase(found);
    }
    if (written)
        written(error, reason);
}

} // namespace platform
