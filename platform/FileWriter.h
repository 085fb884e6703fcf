#pragma once

#include "platform/OrderedMutex.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class QObject;

namespace platform {

// Replaces files (AtomicFile::write) in a thread of its own, one after the other in the order
// they were handed over: a thread that serves others (the parser, the panel's) hands a file's
// new contents over and goes on, and no lock of its callers is held while the disk writes and
// syncs. Until its write has ended, the newest contents handed over for a file are what a reader
// that asks (contents()) takes it to hold. The destructor lets the writes handed over before it
// end, then ends the thread. Paths are file-system paths (BoardPath::map() first).
class FileWriter
{
public:
    // error: 0, or -310 with the reason of the failure (AtomicFile::write).
    using Written = std::function<void(int error, const QString &reason)>;

    FileWriter();
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Any thread: queues the write of data to path. written (when given) runs in the writer's
    // thread once the file is replaced or the write failed.
    void write(const QString &path, const QByteArray &data, Written written = {});
    // Any thread: write(), then waits for its end, behind the writes handed over before it.
    // Returns its error; *reason (when given) receives the reason of a failure.
    int writeAndWait(const QString &path, const QByteArray &data, QString *reason = nullptr);
    // Any thread: the newest contents handed over for path whose write has not ended yet;
    // false when none is under way.
    bool contents(const QString &path, QByteArray *data) const;

    // Lives in the writer's thread: the written callbacks run there.
    const QObject *worker() const { return m_worker.get(); }

private:
    struct Pending
    {
        QByteArray data;
        quint64 serial = 0; // of the newest write handed over for the file
    };

    // Writer's thread: one write and its end.
    void run(const QString &path, const QByteArray &data, quint64 serial, const Written &written);

    QThread m_thread;
    std::unique_ptr<QObject> m_worker; // lives in m_thread
    // Guards m_pending and m_serial; a leaf.
    mutable OrderedMutex m_mutex { LockRank::Leaf, "file writer's pending contents" };
    QHash<QString, Pending> m_pending; // by path, while a write of the file is under way
    quint64 m_serial = 0;
};

} // namespace platform
