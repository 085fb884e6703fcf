#include "bringup/PanelStartup.h"

#include "platform/AtomicFile.h"
#include "platform/BoardPath.h"
#include "platform/ChildProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using platform::BoardPath;
using platform::ChildProcess;

namespace {
const char *const renamedScripts[] = { "/etc/rc5.d/S01networking", "/etc/rc5.d/S21avahi-daemon" };
const char *const instrumentFolders[] = { "/panels",
    "/programs",
    "/programs/cc",
    "/programs/cr",
    "/programs/cv",
    "/programs/cp",
    "/programs/nc",
    "/programs/temp" };
// Where the program writes system files (network configuration, kernel settings, time zone).
const char *const savedSystemFolders[] = { "/etc", "/etc/network", "/etc/avahi" };
const char *const programsFolder = "/etc/instr/programs";

void renameAside(const QString &script)
{
    const QFileInfo info(script);
    QFile::rename(BoardPath::map(script),
        BoardPath::map(info.path() + QLatin1String("/_") + info.fileName()));
}

// Each program is a folder of its own (programs nest) below its mode's folder, and writes its
// files there. Links are not followed: a program folder is never one.
void removeStaleBelow(const QString &folder)
{
    QDirIterator programs(
        folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (programs.hasNext())
        platform::AtomicFile::removeStale(programs.next());
}

void copyWhenMissing(const QString &factory, const QString &slot)
{
    if (!QFileInfo::exists(BoardPath::map(slot)))
        QFile::copy(BoardPath::map(factory), BoardPath::map(slot));
}
} // namespace

void PanelStartup::prepareBoard()
{
    for (const char *script : renamedScripts)
        renameAside(QLatin1String(script));
    prepareFiles();
    ChildProcess::startDetached(QStringLiteral("/sbin/ifup"), { QStringLiteral("lo") });
    ChildProcess::startDetached(QStringLiteral("/sbin/ifup"), { QStringLiteral("eth0") });
}

void PanelStartup::prepareFiles()
{
    const QString instr = QStringLiteral("/etc/instr");
    QDir().mkdir(BoardPath::map(instr));
    for (const char *folder : instrumentFolders)
        QDir().mkdir(BoardPath::map(instr + QLatin1String(folder)));
    // Saves cut short by a kill or a power loss leave their temporary files behind.
    platform::AtomicFile::removeStale(BoardPath::map(instr));
    for (const char *folder : instrumentFolders)
        platform::AtomicFile::removeStale(BoardPath::map(instr + QLatin1String(folder)));
    for (const char *folder : savedSystemFolders)
        platform::AtomicFile::removeStale(BoardPath::map(QLatin1String(folder)));
    removeStaleBelow(BoardPath::map(QLatin1String(programsFolder)));
    QDir().mkdir(BoardPath::map(QStringLiteral("/run/media")));
    // The link's target is the board path, which resolves inside the root only on the board;
    // under a board root it points into the root's own copy.
    QFile::link(BoardPath::map(QStringLiteral("/etc/instr/panels")),
        BoardPath::map(QStringLiteral("/run/media/setups")));

    const QString factory = QStringLiteral("/usr/bin/default.info");
    for (int i = 0; i < 20; ++i)
        copyWhenMissing(factory, QString::asprintf("/etc/instr/panels/%02d.info", i));
    copyWhenMissing(factory, QStringLiteral("/etc/instr/panels/auto.info"));
}
