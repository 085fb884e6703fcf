#pragma once

#include "platform/UnpackTree.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

struct archive;
struct archive_entry;

namespace platform {

// One member of an archive as it would be unpacked.
struct ArchiveMember
{
    QByteArray path; // normalised below the folder; empty for the folder itself ("./")
    UnpackTree::Kind kind = UnpackTree::File;
    qint64 size = 0; // a file's bytes
    QByteArray target; // a link's text
};

// The one reader of untrusted archives (update images, program archives): gzip-compressed tar
// archives, read by libarchive for listing and unpacking alike, so that no second parser can
// see another archive in the same bytes.
//
// Every member is checked before anything is written: only files, folders and relative
// symbolic links; no hard links, devices, FIFOs, sockets or sparse files; no absolute names and
// no ".."; nothing written through a link; every link, followed through the links the folder
// already holds and those of the archive, stays inside the folder; sizes and counts within the
// limits; and the caller's own rule (filter). Only then is the archive read a second time and
// unpacked with libarchive's secure flags (no "..", no writing through links), each member
// compared with what was checked. Owners and set-id bits are never restored.
//
// Members are written by absolute name below the folder (its links resolved first); the working
// folder is never changed. Blocks its caller; one reader per thread.
class ArchiveReader
{
public:
    struct Limits
    {
        int maxMembers = 1 << 16;
        qint64 maxFileSize = 64 * 1024 * 1024; // bytes of one file
        qint64 maxTotalSize = 256 * 1024 * 1024; // bytes of all files of one archive
        // The members' modes as they stand (else less the umask); set-id bits are never kept.
        bool keepModes = false;
    };
    // Returns the reason a member is refused, or an empty text when it is taken.
    using Filter = std::function<QString(const ArchiveMember &)>;

    explicit ArchiveReader(const Limits &limits, Filter filter = Filter());

    // Checks the archive held in bytes against tree, which takes its members; false with the
    // reason in errorString(). Writes nothing.
    bool check(const QByteArray &bytes, UnpackTree *tree);
    // Checks the archive file (a file-system path) against what folder (a file-system path of an
    // existing folder, best a private one) holds, then unpacks it there. On false, folder may
    // hold part of the archive: the caller discards it. md5, when given, receives the MD5 of the
    // whole file as the unpacking read it (so of the bytes written, whatever an earlier read of
    // the file gave), or nothing on false.
    bool extract(const QString &archivePath, const QString &folder, QByteArray *md5 = nullptr);

    QString errorString() const { return m_error; }
    // The members of the last archive checked, in archive order.
    const QVector<ArchiveMember> &members() const { return m_members; }

private:
    bool fail(const QString &reason);
    bool failArchive(archive *a, const QString &what);
    // Reads every member header of a; each passes the checks (a normalised name of at most
    // pathRoom bytes) and goes into tree.
    bool checkAll(archive *a, UnpackTree *tree, int pathRoom);
    // Calls step for each member in turn, after its header passed takeMember; true at the end,
    // false once reading, the header or step failed (the reason set).
    using MemberStep = std::function<bool(archive_entry *, const ArchiveMember &)>;
    bool forEachMember(archive *a, const MemberStep &step);
    bool takeMember(archive_entry *entry, ArchiveMember *member);
    // Writes the members below folder (absolute, in the file-system's encoding).
    bool unpackAll(archive *a, archive *disk, const QByteArray &folder);
    bool unpackMember(archive *a,
        archive *disk,
        archive_entry *entry,
        const ArchiveMember &member,
        const QByteArray &folder);

    Limits m_limits;
    Filter m_filter;
    QVector<ArchiveMember> m_members;
    QString m_error;
};

} // namespace platform
