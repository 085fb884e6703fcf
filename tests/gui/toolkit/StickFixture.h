#pragma once

#include "platform/BoardPath.h"
#include "tests/support/SeededBoardRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

// A seeded board root with the media tree the storage pages show: the link /run/media/setups to
// /etc/instr/panels, and test sticks (plain folders under /run/media, which the mount stand-ins
// treat as mounted sticks and list in their journal).
class StickFixture
{
public:
    StickFixture()
    {
        m_valid = m_root.isValid() && QDir().mkpath(path("/etc/instr/panels"))
            && QFile::link(path("/etc/instr/panels"), path("/run/media/setups"));
    }
    bool isValid() const { return m_valid; }
    QString error() const { return m_root.error(); }

    // The host path of a board path.
    static QString path(const QString &boardPath) { return platform::BoardPath::map(boardPath); }

    bool makeStick(const QString &name) { return QDir().mkpath(path("/run/media/" + name)); }
    static bool write(const QString &boardPath, const QByteArray &content = QByteArray())
    {
        QFile f(path(boardPath));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && f.write(content) == content.size();
    }
    static QByteArray read(const QString &boardPath)
    {
        QFile f(path(boardPath));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The stand-ins' journal, one line a run (and one for each listing of a stick).
    static QStringList journal()
    {
        return QString::fromLocal8Bit(read("/var/log/standin.log")).split('\n', Qt::SkipEmptyParts);
    }
    // Makes the next remounts fail as a write-protected stick's do.
    bool failRemounts()
    {
        return QDir().mkpath(path("/run/standin")) && write("/run/standin/fail-remount");
    }
    // Puts the shell lines before the mount stand-in, which runs after them; makes
    // /run/standin for their marks. unwrapMount() puts the stand-in back alone.
    static bool wrapMount(const QByteArray &lines)
    {
        const QString mount = path("/bin/mount");
        return QFile::rename(mount, mount + ".real")
            && write("/bin/mount", "#!/bin/sh\n" + lines + "exec \"$0.real\" \"$@\"\n")
            && QFile::setPermissions(mount, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            && QDir().mkpath(path("/run/standin"));
    }
    static bool unwrapMount()
    {
        const QString mount = path("/bin/mount");
        return !QFileInfo::exists(mount + ".real")
            || (QFile::remove(mount) && QFile::rename(mount + ".real", mount));
    }

private:
    SeededBoardRoot m_root;
    bool m_valid = false;
};
