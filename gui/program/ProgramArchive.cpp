/*
 * Reads and writes the program archives carried on sticks. Every read uses a reader from
 * programReader(), whose member filter keeps a shared list of the names already taken, so a
 * repeated name is refused. check() works on bytes held in memory. unpack() extracts to a folder,
 * checks each extracted file on disk again, and then checks the program file's header. pack()
 * builds a tar argument list and hands it to ChildProcess without waiting, reducing the result to
 * 0 or ScpiError::SystemError.
 */
#include "gui/program/ProgramArchive.h"

#include "platform/ArchiveReader.h"
#include "platform/BoardPath.h"
#include "platform/ChildProcess.h"
#include "platform/ScpiError.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <memory>

using platform::BoardPath;
using platform::ChildProcess;

namespace progarchive {

namespace {

const QString Tar = QStringLiteral("/bin/tar");

// Any name other than program.data, the folder entry "." included, gets the laststep limit.
qint64 limitOf(const QString &name)
{
    return name == ProgramFile ? MaxProgramFileSize : MaxLaststepFileSize;
}

// A reader that takes the two program files at the top level, each once, and nothing else but
// the folder itself ("./", as tar writes it when packing a whole folder), once.
platform::ArchiveReader programReader()
{
    platform::ArchiveReader::Limits limits;
    // Three members: the two files and the folder entry. The per-file limit is the larger of the
    // two sizes, and the filter applies each name's own limit. Total: 1,048,576 + 4,096 =
    // 1,052,672 bytes.
    limits.maxMembers = 3;
    limits.maxFileSize = MaxProgramFileSize;
    limits.maxTotalSize = MaxProgramFileSize + MaxLaststepFileSize;
    // Held by shared pointer so the copied lambda keeps it and each call of the filter sees the
    // names taken before it; each reader made here gets a list of its own.
    auto seen = std::make_shared<QStringList>();
    return platform::ArchiveReader(limits, [seen](const platform::ArchiveMember &member) {
        // An empty path is the folder itself, named "." in messages and in the list, so a second
        // folder entry counts as listed twice.
        const QString name =
            member.path.isEmpty() ? QStringLiteral(".") : QString::fromUtf8(member.path);
        // A file is taken only under one of the two names, and a folder only when its path is
        // empty; any other kind of member is refused.
        const bool taken = member.kind == platform::UnpackTree::File
            ? name == ProgramFile || name == LaststepFile
            : member.kind == platform::UnpackTree::Folder && member.path.isEmpty();
        if (!taken)
            return QStringLiteral("%1 is not a program file").arg(name);
        if (seen->contains(name))
            return QStringLiteral("%1 is listed twice").arg(name);
        // Example: a program.data of 1,048,577 bytes, or a laststep.data of 5,000 bytes, is
        // refused.
        if (member.size > limitOf(name))
            return QStringLiteral("%1 is too large").arg(name);
        seen->append(name);
        return QString();
    });
}

// The names of the members the reader took, when program.data is among them.
bool takeProgramMembers(const platform::ArchiveReader &reader, QStringList *members)
{
    QStringList names;
    for (const platform::ArchiveMember &member : reader.members()) {
        // The folder entry is skipped; the files keep archive order.
        if (!member.path.isEmpty())
            names.append(QString::fromUtf8(member.path));
    }
    // An archive holding only laststep.data is refused, and *members is left untouched.
    if (!names.contains(ProgramFile))
        return false;
    *members = names;
    return true;
}

} // namespace

bool check(const QByteArray &archive, QStringList *members)
{
    platform::ArchiveReader reader = programReader();
    platform::UnpackTree tree;
    // The tree is filled by check and then dropped; only the names reach the caller.
    return reader.check(archive, &tree) && takeProgramMembers(reader, members);
}

bool readsAsProgramFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    // The stream version and big-endian order fix how the QString header and the qint16 version
    // are decoded.
    in.setVersion(QDataStream::Qt_5_4);
    in.setByteOrder(QDataStream::BigEndian);
    QString header;
    qint16 version = 0;
    in >> header >> version;
    // A read that runs short leaves the status other than Ok; only versions 1000 and 1001 pass.
    return in.status() == QDataStream::Ok && header == QLatin1String("program")
        && (version == 1000 || version == 1001);
}

short unpack(const QString &archive, const QString &folder)
{
    platform::ArchiveReader reader = programReader();
    QStringList members;
    if (!reader.extract(archive, folder) || !takeProgramMembers(reader, &members))
        return ScpiError::CorruptMedia;
    for (const QString &name : members) {
        // Each extracted file is checked again on disk: a link, anything that is not a regular
        // file, or a size over its limit fails the whole unpack, and the folder is left for the
        // caller to discard.
        const QFileInfo file(folder + QLatin1Char('/') + name);
        if (!file.isFile() || file.isSymLink() || file.size() > limitOf(name))
            return ScpiError::CorruptMedia;
    }
    // The contents count as a program only once program.data starts with the program header.
    return readsAsProgramFile(folder + QLatin1Char('/') + ProgramFile) ? 0
                                                                       : ScpiError::CorruptMedia;
}

void pack(const QString &folder,
    const QString &out,
    QObject *context,
    const std::function<void(short error)> &done)
{
    // tar gets board paths from BoardPath::unmap. "-C" makes the names relative to the folder, and
    // "--" ends the options, so a file name is never read as an option.
    QStringList arguments { QStringLiteral("czf"),
        BoardPath::unmap(out),
        QStringLiteral("-C"),
        BoardPath::unmap(folder),
        QStringLiteral("--"),
        ProgramFile };
    // laststep.data is added only when it exists in the folder.
    if (QFileInfo::exists(folder + QLatin1Char('/') + LaststepFile))
        arguments.append(LaststepFile);
    ChildProcess::start(
        Tar,
        arguments,
        context,
        [done](const ChildProcess::Result &result) {
            // Any result other than success becomes ScpiError::SystemError.
            done(result.succeeded() ? 0 : ScpiError::SystemError);
        },
        TarTimeoutMs);
}

} // namespace progarchive
