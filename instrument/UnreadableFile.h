#pragma once

#include <QString>

namespace instrument {

// Keeps a settings file that could not be loaded, before defaults replace it: a file that exists
// becomes <path>.bad, replacing an older one, so that nothing the user had is lost. path is a
// board path. Which file was lost and where it went is said on standard error only: the -315
// a client reads stays plain. Returns false when the file could not be kept and must stay.
bool keepUnreadableFile(const QString &path);

} // namespace instrument
