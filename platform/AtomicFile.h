#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

// Replaces a file without ever leaving a half-written one: the data goes to a temporary file in
// the same folder, is flushed to the disk, and the temporary file is then renamed over the
// target. A failure at any step removes the temporary file and leaves the old file as it was.
// Paths are file-system paths; map board paths with BoardPath::map() first.
class AtomicFile
{
public:
    // Returns 0, or -310 (system error) with a reason in *reason when one is given. A new file
    // gets the usual permissions (0666 less the umask); a replaced file keeps its permissions.
    static int write(const QString &path, const QByteArray &data, QString *reason = nullptr);

    // Removes the temporary files that writes in folder left behind when the process was killed
    // in the middle ("." + target name + "." + 1 to 7 base-36 digits + ".tmp"); nothing else is
    // touched. Call at start-up, before anything writes there. Returns how many went.
    static int removeStale(const QString &folder);

    // The rename step, replaceable so that a test can make it fail after the temporary file is
    // complete. Install before other threads write files; an empty function restores rename(2).
    using RenameFunction = std::function<bool(const QString &from, const QString &to)>;
    static void setRenameFunction(RenameFunction rename);

    // Runs in the writing thread with the target's path once the data is written and before it
    // is synced, so that a test can hold a write there as slow storage would, or fail it (false:
    // the write fails as a failed sync does). Install before other threads write files; an
    // empty function removes it.
    using SyncHook = std::function<bool(const QString &target)>;
    static void setSyncHook(SyncHook hook);
};

} // namespace platform
