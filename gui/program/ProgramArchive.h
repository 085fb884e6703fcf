#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// A program travels on a stick as a gzip-compressed tar archive whose top level holds
// program.data and, optionally, laststep.data. Archives from a stick are untrusted: they are
// read by platform::ArchiveReader alone, which checks every member before anything is written;
// only those two regular files, each once and within its size limit, are taken (owner and modes
// not restored) into a fresh folder, beside at most one entry for the folder itself ("./").
// Packing our own files runs tar through the child-process seam with an argument list, without
// waiting for it: its end comes as a completion, its run bounded. Paths given here are
// file-system paths. GUI thread or any other.
namespace progarchive {

inline const QString ProgramFile = QStringLiteral("program.data");
inline const QString LaststepFile = QStringLiteral("laststep.data");

// A program file of the longest program (10,000 steps of the old 76-byte records) and some room.
constexpr qint64 MaxProgramFileSize = 1024 * 1024;
constexpr qint64 MaxLaststepFileSize = 4096;
constexpr int TarTimeoutMs = 30000;

// Checks the archive held in bytes: true when it holds program.data and nothing but
// program.data and laststep.data, each once, as regular files within their size limits (and the
// folder itself); *members then holds the files' names in archive order.
bool check(const QByteArray &archive, QStringList *members);

// Whether the file at path (a file-system path) starts as a program file does.
bool readsAsProgramFile(const QString &path);

// Checks archive, then extracts its program files into folder (an existing, empty folder of the
// caller's own). 0, or -253 when the archive is not a program archive or cannot be read (the
// folder may then hold part of it: the caller discards it).
short unpack(const QString &archive, const QString &folder);

// Packs folder's program.data and, when present, laststep.data into the new archive out (a
// file-system path) and returns at once; done then gets 0 or -310 in context's thread, as
// platform::ChildProcess::start() reports (nothing when context goes first).
void pack(const QString &folder,
    const QString &out,
    QObject *context,
    const std::function<void(short error)> &done);

} // namespace progarchive
