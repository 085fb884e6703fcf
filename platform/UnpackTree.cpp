/*
 * Models a folder tree as a map from relative paths to folder, file or link nodes, so an unpack
 * can be checked without touching the disk. Paths are components joined by '/', and the folder
 * itself is the empty path. load() fills the map from an existing folder without following links.
 * add() records archive members and refuses any that would pass through a link or a file or
 * replace a folder. linksStayInside() then resolves each link's target within the map, and
 * insert() caps the number of distinct paths at the constructor's limit.
 */
#include "platform/UnpackTree.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr int MaxLinkHops = 40; // as the kernel's limit on nested symbolic links
constexpr int MaxFolderDepth = 256;
constexpr int MaxLinkTarget = 4095; // PATH_MAX less its NUL

QString unpackPathText(const QByteArray &path)
{
    return path.isEmpty() ? QStringLiteral(".") : QString::fromLocal8Bit(path);
}

QByteArray parentOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash);
}

} // namespace

UnpackTree::UnpackTree(int maxEntries)
    : m_maxEntries(maxEntries)
{
    // The folder itself is an entry from the start and counts towards the limit.
    m_nodes.insert(QByteArray(), Node());
}

bool UnpackTree::insert(const QByteArray &path, const Node &node, QString *reason)
{
    // Only new paths count against the limit, so replacing an existing entry succeeds even when
    // the map is full.
    if (!m_nodes.contains(path) && m_nodes.size() >= m_maxEntries) {
        *reason = QStringLiteral("more than %1 entries").arg(m_maxEntries);
        return false;
    }
    m_nodes.insert(path, node);
    return true;
}

bool UnpackTree::load(const QString &folder, QString *reason)
{
    const int fd = ::open(
        QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *reason = QStringLiteral("cannot open %1: %2")
                      .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return loadFolder(fd, QByteArray(), 0, reason); // takes the descriptor
}

bool UnpackTree::loadFolder(int dirFd, const QByteArray &prefix, int depth, QString *reason)
{
    // The descriptor is owned from here: closedir() closes it on the normal path, and close() does
    // when fdopendir fails.
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        *reason = QStringLiteral("cannot read the folder %1").arg(unpackPathText(prefix));
        return false;
    }
    bool ok = depth < MaxFolderDepth;
    if (!ok)
        *reason = QStringLiteral("folders nested too deep at %1").arg(unpackPathText(prefix));
    while (ok) {
        // errno is cleared so that a null from readdir can be told apart. 0 means the end of the
        // folder, and anything else a read error.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                *reason = QStringLiteral("cannot read the folder %1").arg(unpackPathText(prefix));
                ok = false;
            }
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = prefix.isEmpty() ? name : prefix + '/' + name;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW looks at a link itself rather than its target, so a link to a folder
        // is recorded as a link and never entered.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            *reason = QStringLiteral("cannot look at %1").arg(unpackPathText(path));
            ok = false;
            break;
        }
        Node node;
        if (S_ISLNK(st.st_mode)) {
            char target[MaxLinkTarget + 1];
            const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target);
            // The buffer holds one byte more than the longest accepted target, so n equal to its
            // size means a possibly truncated target and is refused. readlinkat adds no NUL, hence
            // the explicit length.
            if (n < 0 || n > MaxLinkTarget) {
                *reason = QStringLiteral("cannot read the link %1").arg(unpackPathText(path));
                ok = false;
                break;
            }
            node.kind = Link;
            node.target = QByteArray(target, int(n));
        } else {
            // Anything that is neither a link nor a folder, devices and pipes included, is
            // recorded as a file.
            node.kind = S_ISDIR(st.st_mode) ? Folder : File;
        }
        ok = insert(path, node, reason);
        if (ok && node.kind == Folder) {
            const int sub = ::openat(
                ::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                *reason = QStringLiteral("cannot open the folder %1").arg(unpackPathText(path));
                ok = false;
            } else {
                // The first failure at any depth ends the whole load, with reason set by the
                // innermost one.
                ok = loadFolder(sub, path, depth + 1, reason);
            }
        }
    }
    ::closedir(dir);
    return ok;
}

bool UnpackTree::add(const QByteArray &path, Kind kind, const QByteArray &target, QString *reason)
{
    if (path.isEmpty() && kind != Folder) {
        *reason = QStringLiteral("a member replaces the folder itself");
        return false;
    }
    // Every folder on the way must be one: never a link, which would carry the member elsewhere.
    for (int slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1)) {
        const QByteArray above = path.left(slash);
        const auto it = m_nodes.constFind(above);
        if (it == m_nodes.cend()) {
            // Missing parents are entered as default nodes, so adding "a/b/c" also enters "a" and
            // "a/b", each counting towards the limit.
            if (!insert(above, Node(), reason))
                return false;
        } else if (it->kind == Link) {
            *reason = QStringLiteral("%1 would be written through the link %2")
                          .arg(unpackPathText(path), unpackPathText(above));
            return false;
        } else if (it->kind == File) {
            *reason = QStringLiteral("%1 would be written below the file %2")
                          .arg(unpackPathText(path), unpackPathText(above));
            return false;
        }
    }
    const auto it = m_nodes.constFind(path);
    if (it != m_nodes.cend() && it->kind == Folder) {
        // Adding an existing folder again is accepted and changes nothing. A file or link over a
        // folder is refused, while one may replace another file or link.
        if (kind == Folder)
            return true;
        *reason = QStringLiteral("%1 would replace a folder").arg(unpackPathText(path));
        return false;
    }
    Node node;
    node.kind = kind;
    node.target = target;
    return insert(path, node, reason);
}

bool UnpackTree::linksStayInside(QString *reason) const
{
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it) {
        if (it->kind != Link)
            continue;
        const QByteArray parent = parentOf(it.key());
        // Resolution starts from the folder holding the link: for "a/b/l" that is ["a", "b"].
        QByteArrayList dir = parent.isEmpty() ? QByteArrayList() : parent.split('/');
        int hops = 0;
        // An empty target is refused outright.
        if (it->target.isEmpty() || !resolveInside(&dir, it->target, &hops)) {
            *reason = QStringLiteral("the link %1 points outside the folder (%2)")
                          .arg(unpackPathText(it.key()), QString::fromLocal8Bit(it->target));
            return false;
        }
    }
    return true;
}

bool UnpackTree::resolveInside(QByteArrayList *dir, const QByteArray &target, int *hops) const
{
    // An absolute target always counts as outside.
    if (target.startsWith('/'))
        return false;
    for (const QByteArray &part : target.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // Example: from ["a"], the target "../../x" pops to [] at the first "..", and the
            // second has nothing left to pop, so it points outside.
            if (dir->isEmpty())
                return false;
            dir->removeLast();
            continue;
        }
        dir->append(part);
        // Each prefix is looked up as it grows. One that is a recorded link is dropped, and its
        // own target is resolved from the same parent, with the hop count shared through the
        // recursion.
        const auto link = m_nodes.constFind(dir->join('/'));
        if (link != m_nodes.cend() && link->kind == Link) {
            // A link that leads back to itself keeps adding hops and fails once they pass
            // MaxLinkHops.
            if (++*hops > MaxLinkHops)
                return false;
            dir->removeLast();
            if (!resolveInside(dir, link->target, hops))
                return false;
        }
    }
    // Components missing from the map pass, so only the target's text and the recorded links
    // decide.
    return true;
}

} // namespace platform
