/*
 * Sets up a board's file tree on the desktop. prepare checks whether root is missing or empty
 * before creating it. Only in that case does it copy the template tree, so an existing board keeps
 * its files. It then ensures the runtime directories, has InputDevice create its part, and links
 * host tools and the host's zone database into the tree. Each helper reports its first failure
 * through the shared error string, and the later steps are then skipped.
 */
#include "sim/BoardRoot.h"

#include "sim/InputDevice.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace sim {

namespace {
bool copyTree(const QString &from, const QString &to, QString *error)
{
    // A plain QDir used only for its mkpath calls on the destination paths.
    QDir target;
    QDirIterator it(from,
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QFileInfo info = it.fileInfo();
        // The destination mirrors the path relative to from; e.g. from "/t", source "/t/etc/hosts"
        // and to "/r" give "/r/etc/hosts".
        const QString dest = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        if (info.isDir()) {
            if (!target.mkpath(dest)) {
                *error = QStringLiteral("cannot create %1").arg(dest);
                return false;
            }
        } else if (info.fileName() != QLatin1String(".keep")) {
            // The parent is made here as well, so a file visited before its folder's entry still
            // has somewhere to go; a failure here shows up as the copy failing.
            target.mkpath(QFileInfo(dest).path());
            // QFile::copy does not overwrite, so a destination file that already exists fails the
            // whole copy.
            if (!QFile::copy(source, dest)) {
                *error = QStringLiteral("cannot copy %1 to %2").arg(source, dest);
                return false;
            }
            // Template files are read-only in some checkouts; the board's copy is writable.
            QFile::setPermissions(dest, info.permissions() | QFile::WriteOwner | QFile::ReadOwner);
        }
    }
    return true;
}
// Links each missing host tool; a tool the host does not have stays missing, as a stand-in would.
bool linkHostTools(const QString &root, QString *error)
{
    // HostTools ends in nullptr, which stops the walk.
    for (const char *const *tool = BoardRoot::HostTools; *tool; ++tool) {
        const QString boardPath = QLatin1String(*tool);
        // Board paths are absolute, so appending places them inside root; e.g. root "/home/b" and
        // "/bin/tar" give "/home/b/bin/tar".
        const QString link = root + boardPath;
        // isSymLink is checked too because exists follows links and is false for a dangling one;
        // an entry already there, even a broken link, is left alone.
        if (QFileInfo(link).isSymLink() || QFileInfo::exists(link))
            continue;
        // The tool is looked up on the host's PATH by file name alone, e.g. "md5sum"; a tool the
        // host lacks is skipped without an error.
        const QString host = QStandardPaths::findExecutable(QFileInfo(boardPath).fileName());
        if (host.isEmpty())
            continue;
        QDir().mkpath(QFileInfo(link).path());
        if (!QFile::link(host, link)) {
            *error = QStringLiteral("cannot link %1 to %2").arg(link, host);
            return false;
        }
    }
    return true;
}
// The board's zone database is the host's: "usr/share/zoneinfo" links the host's folder, while
// the board's own links ("etc/localtime") keep naming the board path.
bool linkZoneDatabase(const QString &root, QString *error)
{
    const QString host = QStringLiteral("/usr/share/zoneinfo");
    const QString link = root + host;
    const QFileInfo existing(link);
    // Returns success without doing anything when the board already has an entry there, even a
    // dangling link, or when the host has no zone folder.
    if (existing.isSymLink() || existing.exists() || !QFileInfo(host).isDir())
        return true;
    QDir().mkpath(QFileInfo(link).path());
    if (!QFile::link(host, link)) {
        *error = QStringLiteral("cannot link %1 to %2").arg(link, host);
        return false;
    }
    return true;
}
} // namespace

// The nullptr terminator lets linkHostTools walk the list without a count.
const char *const BoardRoot::HostTools[] = { "/bin/sync", "/bin/tar", "/usr/bin/md5sum", nullptr };

bool BoardRoot::prepare(const QString &root, const QString &templateDir, QString *error)
{
    QDir dir(root);
    // A missing root counts as empty, as does one holding no entries. Only then is the template
    // copied, so a board with any file keeps its tree untouched.
    const bool empty = !dir.exists()
        || dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
               .isEmpty();
    if (!QDir().mkpath(root)) {
        *error = QStringLiteral("cannot create board root %1").arg(root);
        return false;
    }
    if (empty) {
        // The template is checked only when it is needed; a non-empty root never reads it.
        if (!QFileInfo(templateDir).isDir()) {
            *error = QStringLiteral("template %1 is not a directory").arg(templateDir);
            return false;
        }
        if (!copyTree(templateDir, root, error))
            return false;
    }
    // These folders are made inside root on every call, whether or not the template was copied, so
    // an existing tree that lacks them gets them back.
    for (const char *sub : { "dev", "run", "var/lock", "var/log" }) {
        if (!dir.mkpath(QLatin1String(sub))) {
            *error = QStringLiteral("cannot create %1/%2").arg(root, QLatin1String(sub));
            return false;
        }
    }
    // Short-circuit order: the input device first, then the host tools, then the zone link. The
    // first failure leaves its reason in error and skips the rest. The link helpers get root's
    // absolute path, so the link names they build do not depend on the working directory.
    return InputDevice::create(root, error) && linkHostTools(QDir(root).absolutePath(), error)
        && linkZoneDatabase(QDir(root).absolutePath(), error);
}

} // namespace sim
