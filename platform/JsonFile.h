#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace platform {

// JSON text as the settings files and the local requests carry it. A member name given twice
// in one object makes the text unreadable: the files are written without, and Qt's parser
// loses the memory of an array or object that a later member of the same name replaces.
bool parseJsonDocument(const QByteArray &text, QJsonDocument *document);

// The settings files are flat JSON objects of a few kilobytes. A file that cannot be opened,
// is larger than MaxJsonFileBytes, does not parse or holds something other than an object is
// unreadable: the caller keeps its present values. *opened (when given) tells an unreadable
// file from a missing one. The path is a file-system path (map board paths first).
constexpr qint64 MaxJsonFileBytes = 1 << 20;
bool readJsonObject(const QString &path, QJsonObject *object, bool *opened = nullptr);

} // namespace platform
