// Facts of a local file read from the QFileInfo that the object cache keeps
// per local path (obj/objectcache.h): the kind shown to people, whether its
// content is on disk, whether it is hidden, when it changed and its name.
// The file objects (obj/file.h) read their local properties through these.
// Every function copes with a null info. Main thread only.

#pragma once

#include <QDateTime>
#include <QString>

class QFileInfo;

namespace Obj
{

// The platform's type description of the file; every file of one suffix
// shows what was found for the first of them (memoised in the object
// cache's string pool under the suffix).
QString localKind(const QFileInfo *info);
// False only when the platform keeps the file's content elsewhere.
bool isDownloaded(const QFileInfo *info);
bool isHiddenFile(const QFileInfo *info);
QDateTime modificationTime(const QFileInfo *info);
QString fileName(const QFileInfo *info);
// Replaces the cached facts with fresh ones for the path.
void refreshFileInfo(QFileInfo *info, const QString &path);

} // namespace Obj
