#pragma once

#include "platform/AtomicFile.h"

#include <QFileInfo>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Slow storage for a test, through AtomicFile's sync hook: a write of a file the test names is
// held in its sync until released, or fails there as a failed sync does; other files pass.
// install() once per process, before the program's threads start; the object outlives them.
class HeldSync
{
public:
    void install()
    {
        platform::AtomicFile::setSyncHook([this](const QString &target) {
            return arrive(QFileInfo(target).fileName());
        });
    }

    // Writes of files named name wait in their sync from now until release().
    void hold(const QString &name)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_held = name;
    }
    // Writes of files named name fail in their sync from now until release().
    void fail(const QString &name)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_failed = name;
    }
    // Ends the holding and the failing: the held writes go on.
    void release()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_held.clear();
        m_failed.clear();
        m_changed.notify_all();
    }
    // Whether a write waits in the hold, waiting up to ms for one to arrive there.
    bool waitHeld(int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] {
            return m_waiting > 0;
        });
    }
    // Writes that waited in the hold, or wait there now, since install().
    int heldWrites()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals;
    }

private:
    bool arrive(const QString &name)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (name == m_failed)
            return false;
        if (name != m_held)
            return true;
        ++m_waiting;
        ++m_arrivals;
        m_changed.notify_all();
        m_changed.wait(lock, [this, &name] {
            return m_held != name;
        });
        --m_waiting;
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QString m_held; // guarded by m_mutex, as the rest
    QString m_failed;
    int m_waiting = 0;
    int m_arrivals = 0;
};
