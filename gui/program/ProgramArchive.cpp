#include "gui/program/ProgramArchive.h"

#include "platform/BoardPath.h"
#include "platform/ChildProcess.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QList>

using platform::BoardPath;
using platform::ChildProcess;

namespace progarchive {

namespace {

const QString Tar = QStringLiteral("/bin/tar");
constexpr short CorruptMedia = -253;
constexpr short SystemError = -310;

qint64 limitOf(const QString &name)
{
    return name == ProgramFile ? MaxProgramFileSize : MaxLaststepFileSize;
}

// One line of a verbose listing: type and modes, owner/group, size, date, time, name.
bool takeLine(const QByteArray &line, QString *name, qint64 *size)
{
    int pos = 0;
    QList<QByteArray> fields;
    while (fields.size() < 5) {
        while (pos < line.size() && (line.at(pos) == ' ' || line.at(pos) == '\t'))
            ++pos;
        const int start = pos;
        while (pos < line.size() && line.at(pos) != ' ' && line.at(pos) != '\t')
            ++pos;
        if (start == pos)
            return false;
        fields.append(line.mid(start, pos - start));
    }
    if (pos >= line.size() || line.at(pos) != ' ')
        return false;
    // the name is the rest after one separator (GNU tar pads before it)
    while (pos < line.size() && line.at(pos) == ' ')
        ++pos;
    if (fields.at(0).isEmpty() || fields.at(0).at(0) != '-')
        return false;
    bool ok = false;
    *size = fields.at(2).toLongLong(&ok);
    if (!ok || *size < 0)
        return false;
    *name = QString::fromUtf8(line.mid(pos));
    return true;
}

} // namespace

bool checkListing(const QByteArray &listing, QStringList *members)
{
    QStringList names;
    const QList<QByteArray> lines = listing.split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        QString name;
        qint64 size = 0;
        if (!takeLine(line, &name, &size))
            return false;
        if ((name != ProgramFile && name != LaststepFile) || names.contains(name))
            return false;
        if (size > limitOf(name))
            return false;
        names.append(name);
    }
    if (!names.contains(ProgramFile))
        return false;
    *members = names;
    return true;
}

bool readsAsProgramFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_5_4);
    in.setByteOrder(QDataStream::BigEndian);
    QString header;
    qint16 version = 0;
    in >> header >> version;
    return in.status() == QDataStream::Ok && header == QLatin1String("program")
        && (version == 1000 || version == 1001);
}

short unpack(const QString &archive, const QString &folder)
{
    const ChildProcess::Result listed = ChildProcess::run(
        Tar, { QStringLiteral("tvzf"), BoardPath::unmap(archive) }, TarTimeoutMs);
    QStringList members;
    if (!listed.succeeded() || !checkListing(listed.output, &members))
        return CorruptMedia;
    QStringList arguments { QStringLiteral("xzf"), BoardPath::unmap(archive),
        QStringLiteral("-C"), BoardPath::unmap(folder), QStringLiteral("--no-same-owner"),
        QStringLiteral("--no-same-permissions"), QStringLiteral("--") };
    arguments += members;
    if (!ChildProcess::run(Tar, arguments, TarTimeoutMs).succeeded())
        return CorruptMedia;
    for (const QString &name : members) {
        const QFileInfo file(folder + QLatin1Char('/') + name);
        if (!file.isFile() || file.isSymLink() || file.size() > limitOf(name))
            return CorruptMedia;
    }
    return readsAsProgramFile(folder + QLatin1Char('/') + ProgramFile) ? 0 : CorruptMedia;
}

short pack(const QString &folder, const QString &out)
{
    QStringList arguments { QStringLiteral("czf"), BoardPath::unmap(out), QStringLiteral("-C"),
        BoardPath::unmap(folder), QStringLiteral("--"), ProgramFile };
    if (QFileInfo::exists(folder + QLatin1Char('/') + LaststepFile))
        arguments.append(LaststepFile);
    return ChildProcess::run(Tar, arguments, TarTimeoutMs).succeeded() ? 0 : SystemError;
}

} // namespace progarchive
