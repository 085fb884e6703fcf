/*
 * Unpacks gzip-compressed tar archives with libarchive in two passes over the same bytes. The
 * first pass, checkAll(), reads every header through forEachMember() and takeMember(), skips the
 * data, feeds each member to the UnpackTree and records it in m_members. The second pass,
 * unpackAll(), reads the archive again and compares each member, in order, with m_members before
 * writing it through a disk writer. check() runs only the first pass, over bytes in memory.
 * extract() runs both passes over one descriptor, rewinding it between them, and reads the second
 * pass through DigestedFile so that the MD5 covers what was unpacked.
 */
#include "platform/ArchiveReader.h"

#include "platform/RegularFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// The size of each read: it is the block size given to archive_read_open_fd() and the size of
// DigestedFile's buffer.
constexpr size_t ReadBlockSize = 64 * 1024;
// This bounds a raw member name and a link's text. Less the folder's length, it also bounds a name
// written to disk.
constexpr int MaxMemberPath = 4095; // PATH_MAX less its NUL

// These let unique_ptr free a read or write handle on every early return of extract() and check().
struct ArchiveReadFree
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct ArchiveWriteFree
{
    void operator()(archive *a) const { archive_write_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ArchiveReadFree>;
using DiskArchive = std::unique_ptr<archive, ArchiveWriteFree>;

// gzip-compressed tar in its variants (ustar, pax, GNU, v7) and nothing else.
ReadArchive newTarGzReader()
{
    // a is null only when archive_read_new() fails, and every caller tests for that.
    ReadArchive a(archive_read_new());
    if (a) {
        archive_read_support_filter_gzip(a.get());
        archive_read_support_format_tar(a.get());
    }
    return a;
}

// The empty path stands for the folder itself and is shown as ".".
QString memberText(const QByteArray &path)
{
    return path.isEmpty() ? QStringLiteral(".") : QString::fromLocal8Bit(path);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// "./a//b/." -> "a/b"; false for an absolute name or one with a ".." component.
bool normaliseMemberPath(const QByteArray &raw, QByteArray *path)
{
    // This is checked before splitting because split() drops empty parts: "/a" would otherwise
    // come out as the relative "a".
    if (raw.startsWith('/'))
        return false;
    QByteArrayList parts;
    for (const QByteArray &part : raw.split('/')) {
        // Empty parts come from "//" or a trailing '/'. Together with "." parts they vanish, so
        // "./" yields the empty path of the folder itself.
        if (part.isEmpty() || part == ".")
            continue;
        // Any ".." is refused, even one such as "a/../b" that would end inside.
        if (part == "..")
            return false;
        parts.append(part);
    }
    *path = parts.join('/');
    return true;
}

// These are the fields that must match between the check and the unpack. Folders carry size 0 and
// an empty target, so for them only path and kind count.
bool sameMember(const ArchiveMember &a, const ArchiveMember &b)
{
    return a.path == b.path && a.kind == b.kind && a.size == b.size && a.target == b.target;
}

// Closes the archive's descriptor on every return from extract().
struct FileDescriptor
{
    int fd;
    ~FileDescriptor() { ::close(fd); }
};

// A file read on from where it stands, each byte read added to md5 (when set). libarchive gets
// no skip call, so the digest covers every byte it unpacks from.
struct DigestedFile
{
    int fd;
    QCryptographicHash *md5;
    QByteArray block = QByteArray(int(ReadBlockSize), Qt::Uninitialized);

    // The bytes read into block: 0 at the end, -1 on an error (errno set).
    qint64 read()
    {
        // A read interrupted by a signal is retried rather than reported.
        ssize_t n = 0;
        do {
            n = ::read(fd, block.data(), size_t(block.size()));
        } while (n < 0 && errno == EINTR);
        // Only bytes actually read are hashed. A null md5 means no digest is kept.
        if (n > 0 && md5)
            md5->addData(block.constData(), int(n));
        return n;
    }
};

// libarchive's read callback. It returns the block and its length, where 0 tells libarchive the
// input has ended. On an error it stores errno's text in the archive, so failArchive() reports it.
la_ssize_t readDigested(archive *a, void *data, const void **buffer)
{
    auto *file = static_cast<DigestedFile *>(data);
    const qint64 n = file->read();
    if (n < 0) {
        archive_set_error(a, errno, "%s", std::strerror(errno));
        return ARCHIVE_FATAL;
    }
    *buffer = file->block.constData();
    return la_ssize_t(n);
}

} // namespace

ArchiveReader::ArchiveReader(const Limits &limits, Filter filter)
    : m_limits(limits)
    , m_filter(std::move(filter))
{ }

// Returning false lets every bool method end with "return fail(...)", leaving the reason in
// m_error.
bool ArchiveReader::fail(const QString &reason)
{
    m_error = reason;
    return false;
}

bool ArchiveReader::failArchive(archive *a, const QString &what)
{
    // libarchive may hold no error text, and then only what is kept.
    const char *text = archive_error_string(a);
    return fail(text ? QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(text)) : what);
}

bool ArchiveReader::forEachMember(archive *a, const MemberStep &step)
{
    for (;;) {
        archive_entry *entry = nullptr;
        const int rc = archive_read_next_header(a, &entry);
        if (rc == ARCHIVE_EOF)
            return true;
        // Any result other than OK fails here, a warning included.
        if (rc != ARCHIVE_OK)
            return failArchive(a, QStringLiteral("a member header cannot be read"));
        ArchiveMember member;
        if (!takeMember(entry, &member) || !step(entry, member))
            return false;
    }
}

bool ArchiveReader::takeMember(archive_entry *entry, ArchiveMember *member)
{
    const char *raw = archive_entry_pathname(entry);
    if (!raw || !*raw)
        return fail(QStringLiteral("a member name cannot be read"));
    const QByteArray name(raw);
    // This is tested on the raw name, before normalising. A 5000-byte name made mostly of "./" is
    // refused even though it would shrink.
    if (name.size() > MaxMemberPath)
        return fail(QStringLiteral("a member name of %1 bytes is too long").arg(name.size()));
    if (!normaliseMemberPath(name, &member->path))
        return fail(QStringLiteral("the member %1 would land outside the folder")
                        .arg(QString::fromLocal8Bit(name)));
    const QString shown = memberText(member->path);
    // An entry that names a hard-link target is refused whatever file type it reports.
    if (archive_entry_hardlink(entry))
        return fail(QStringLiteral("the member %1 is a hard link").arg(shown));
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        member->kind = UnpackTree::File;
        break;
    case AE_IFDIR:
        member->kind = UnpackTree::Folder;
        break;
    case AE_IFLNK:
        member->kind = UnpackTree::Link;
        break;
    case AE_IFCHR:
        return fail(QStringLiteral("the member %1 is a character device").arg(shown));
    case AE_IFBLK:
        return fail(QStringLiteral("the member %1 is a block device").arg(shown));
    case AE_IFIFO:
        return fail(QStringLiteral("the member %1 is a FIFO").arg(shown));
    case AE_IFSOCK:
        return fail(QStringLiteral("the member %1 is a socket").arg(shown));
    default:
        return fail(QStringLiteral("the member %1 has an unsupported type").arg(shown));
    }
    // Folders and links keep size 0, so they add nothing to checkAll()'s total.
    member->size = 0;
    member->target.clear();
    if (member->kind == UnpackTree::File) {
        if (archive_entry_sparse_count(entry) > 0)
            return fail(QStringLiteral("the member %1 is a sparse file").arg(shown));
        member->size = archive_entry_size(entry);
        // A negative size means the header gave none.
        if (member->size < 0)
            return fail(QStringLiteral("the member %1 has no size").arg(shown));
        if (member->size > m_limits.maxFileSize)
            return fail(QStringLiteral("the member %1 is larger than %2 bytes")
                            .arg(shown)
                            .arg(m_limits.maxFileSize));
    } else if (member->kind == UnpackTree::Link) {
        const char *target = archive_entry_symlink(entry);
        member->target = target ? QByteArray(target) : QByteArray();
        // Only an empty, absolute or overlong target is refused here. Whether a relative target
        // leaves the folder is decided by linksStayInside() once every member is known.
        if (member->target.isEmpty() || member->target.startsWith('/')
            || member->target.size() > MaxMemberPath)
            return fail(QStringLiteral("the link %1 points outside the folder (%2)")
                            .arg(shown, QString::fromLocal8Bit(member->target)));
    }
    return true;
}

bool ArchiveReader::checkAll(archive *a, UnpackTree *tree, int pathRoom)
{
    m_members.clear();
    qint64 total = 0;
    const bool read = forEachMember(a, [&](archive_entry *, const ArchiveMember &member) {
        // The filter in use is known only once a header has been read. So the first member's step
        // refuses any archive not read through gzip.
        if (m_members.isEmpty() && archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP)
            return fail(QStringLiteral("the archive is not gzip-compressed"));
        // check() passes MaxMemberPath; extract() passes the room left after the folder's name.
        if (member.path.size() > pathRoom)
            return fail(QStringLiteral("the member %1 has too long a name to be unpacked")
                            .arg(memberText(member.path)));
        // With maxMembers 3, a fourth member finds 3 already listed and fails.
        if (m_members.size() >= m_limits.maxMembers)
            return fail(
                QStringLiteral("the archive lists more than %1 members").arg(m_limits.maxMembers));
        // Only files add bytes. With the defaults of 64 MiB per file and 256 MiB in all, five
        // files of 60 MiB fail at the fifth, which brings the total to 300 MiB.
        total += member.size;
        if (total > m_limits.maxTotalSize)
            return fail(QStringLiteral("the archive's files hold more than %1 bytes")
                            .arg(m_limits.maxTotalSize));
        // The caller's filter runs after the built-in checks and before the tree sees the member.
        if (m_filter) {
            const QString refusal = m_filter(member);
            if (!refusal.isEmpty())
                return fail(refusal);
        }
        QString reason;
        if (!tree->add(member.path, member.kind, member.target, &reason))
            return fail(reason);
        // The data is skipped unread: this pass writes nothing.
        if (archive_read_data_skip(a) != ARCHIVE_OK)
            return failArchive(
                a, QStringLiteral("the member %1 cannot be read").arg(memberText(member.path)));
        // A member is recorded only after passing every check, so m_members is exactly what
        // unpackAll() must meet again.
        m_members.append(member);
        return true;
    });
    if (!read)
        return false;
    if (m_members.isEmpty())
        return fail(QStringLiteral("the archive holds nothing"));
    QString reason;
    // Links are checked last because a link may lead through links that appear later in the
    // archive.
    return tree->linksStayInside(&reason) || fail(reason);
}

bool ArchiveReader::check(const QByteArray &bytes, UnpackTree *tree)
{
    m_error.clear();
    ReadArchive a = newTarGzReader();
    if (!a)
        return fail(QStringLiteral("cannot start the archive reader"));
    // The reader works on bytes in place, which stay valid because a lives only within this call.
    if (archive_read_open_memory(a.get(), bytes.constData(), size_t(bytes.size())) != ARCHIVE_OK)
        return failArchive(a.get(), QStringLiteral("the archive cannot be read"));
    return checkAll(a.get(), tree, MaxMemberPath);
}

bool ArchiveReader::unpackAll(archive *a, archive *disk, const QByteArray &folder)
{
    int index = 0;
    const bool read = forEachMember(a, [&](archive_entry *entry, const ArchiveMember &member) {
        // A member beyond the checked count, or one differing from its checked twin, means the
        // file is not the one checked.
        if (index >= m_members.size() || !sameMember(member, m_members.at(index)))
            return fail(QStringLiteral("the archive changed while it was read"));
        ++index;
        // The folder itself keeps its own modes.
        return member.path.isEmpty() || unpackMember(a, disk, entry, member, folder);
    });
    // Fewer members on the second pass is also a change.
    if (read && index != m_members.size())
        return fail(QStringLiteral("the archive changed while it was read"));
    return read;
}

bool ArchiveReader::unpackMember(archive *a,
    archive *disk,
    archive_entry *entry,
    const ArchiveMember &member,
    const QByteArray &folder)
{
    const QString shown = memberText(member.path);
    // The name written is the one checked, whatever spelling the archive used, below the folder.
    const QByteArray target = folder + '/' + member.path;
    // For example, folder "/srv/x" and a member stored as "./a//b" give "/srv/x/a/b".
    archive_entry_set_pathname(entry, target.constData());
    // Run bits are kept where modes are; set-user-id and set-group-id never are: the unpacking
    // user (root on the board) would own them.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & ~mode_t(S_ISUID | S_ISGID));
    if (archive_write_header(disk, entry) != ARCHIVE_OK)
        return failArchive(disk, QStringLiteral("cannot unpack %1").arg(shown));
    if (member.kind == UnpackTree::File) {
        const void *block = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        while ((read = archive_read_data_block(a, &block, &length, &offset)) == ARCHIVE_OK) {
            // The blocks must stay within the checked size. For a size of 100, a block of 8 bytes
            // at offset 96 ends at 104 and fails.
            if (offset < 0 || offset + qint64(length) > member.size)
                return fail(QStringLiteral("the member %1 holds more than its size").arg(shown));
            if (archive_write_data_block(disk, block, length, offset) != ARCHIVE_OK)
                return failArchive(disk, QStringLiteral("cannot write %1").arg(shown));
        }
        // The loop ends on any result other than OK, and only the end of the data counts as
        // success.
        if (read != ARCHIVE_EOF)
            return failArchive(a, QStringLiteral("the member %1 cannot be read").arg(shown));
    }
    if (archive_write_finish_entry(disk) != ARCHIVE_OK)
        return failArchive(disk, QStringLiteral("cannot unpack %1").arg(shown));
    return true;
}

bool ArchiveReader::extract(const QString &archivePath, const QString &folder, QByteArray *md5)
{
    m_error.clear();
    m_members.clear();
    // Cleared first, so that on false md5 holds nothing.
    if (md5)
        md5->clear();
    // Not blocking on the open: a FIFO in the archive's place would wait for a writer.
    const RegularFile opened = RegularFile::open(archivePath);
    // CannotOpen carries the open's errno. Any other failure leaves fd negative, reported as not a
    // file.
    if (opened.failure == RegularFile::CannotOpen)
        return fail(QStringLiteral("cannot open %1: %2")
                        .arg(archivePath, QString::fromLocal8Bit(std::strerror(opened.error))));
    if (opened.fd < 0)
        return fail(QStringLiteral("%1 is not a file").arg(archivePath));
    const int fd = opened.fd;
    const FileDescriptor closer { fd };

    // Existing entries and this archive's, the latter at most maxMembers with their folders.
    UnpackTree tree(2 * m_limits.maxMembers + 1);
    QString reason;
    if (!tree.load(folder, &reason))
        return fail(reason);
    // Members are written by absolute name, so the working folder is never changed (other
    // threads and children rely on it). The folder's links are resolved first: libarchive
    // refuses to write through a link anywhere on the way.
    const QByteArray absolute = QFile::encodeName(QFileInfo(folder).canonicalFilePath());
    // The canonical path is empty when the folder does not exist.
    if (absolute.isEmpty())
        return fail(QStringLiteral("cannot find the folder %1").arg(folder));
    // A name of PATH_MAX or more would make libarchive enter folders on the way itself.
    const int pathRoom = MaxMemberPath - absolute.size() - 1;
    {
        // The first reader lives in its own scope, so it is freed before the descriptor is
        // rewound.
        ReadArchive a = newTarGzReader();
        if (!a)
            return fail(QStringLiteral("cannot start the archive reader"));
        if (archive_read_open_fd(a.get(), fd, ReadBlockSize) != ARCHIVE_OK)
            return failArchive(a.get(), QStringLiteral("the archive cannot be read"));
        if (!checkAll(a.get(), &tree, pathRoom))
            return false;
    }

    // The first pass consumed the descriptor, and the second must start from the archive's first
    // byte.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return fail(QStringLiteral("cannot read %1 again: %2").arg(archivePath, systemError()));
    ReadArchive a = newTarGzReader();
    DiskArchive disk(archive_write_disk_new());
    if (!a || !disk)
        return fail(QStringLiteral("cannot start the archive reader"));
    // Absolute names are ours (the folder's); the checks above refused the archive's own.
    int flags =
        ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_TIME;
    if (m_limits.keepModes)
        flags |= ARCHIVE_EXTRACT_PERM;
    archive_write_disk_set_options(disk.get(), flags);
    QCryptographicHash digest(QCryptographicHash::Md5);
    // The digest is fed only when the caller asked for one.
    DigestedFile file { fd, md5 ? &digest : nullptr };
    // No open or close callbacks are given: the descriptor belongs to closer.
    if (archive_read_open(a.get(), &file, nullptr, readDigested, nullptr) != ARCHIVE_OK)
        return failArchive(a.get(), QStringLiteral("the archive cannot be read"));
    // Closing sets the folders' modes and times.
    const bool unpacked = unpackAll(a.get(), disk.get(), absolute);
    // The writer is closed even after a failed unpack. Its own error is reported only when nothing
    // failed before, so the first reason is kept.
    const bool closed = archive_write_close(disk.get()) == ARCHIVE_OK;
    if (unpacked && !closed)
        return failArchive(disk.get(), QStringLiteral("cannot finish unpacking"));
    if (!unpacked || !md5)
        return unpacked;
    // The sum is the file's: bytes after the archive's end count too.
    qint64 n = 0;
    while ((n = file.read()) > 0) { }
    if (n < 0)
        return fail(QStringLiteral("cannot read %1: %2").arg(archivePath, systemError()));
    *md5 = digest.result();
    return true;
}

} // namespace platform
