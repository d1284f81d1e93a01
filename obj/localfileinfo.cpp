// Local file facts from cached file information (see localfileinfo.h).

#include "obj/localfileinfo.h"

#include <QFileInfo>

#include "coreutil/frameworkutil.h"
#include "coreutil/stringcache.h"
#include "obj/objectcache.h"

namespace Obj
{

QString localKind(const QFileInfo *info)
{
    if (!info) return QString();
    const QString suffix = info->suffix();
    StringCache *memo = ObjectCache::stringPool();
    if (!suffix.isEmpty())
    {
        const QString known = memo->lookup(suffix);
        if (!known.isNull()) return known;
    }
    QString kind = shellFileTypeName(info->absoluteFilePath());
    // A stored null would read as "not known" next time.
    if (kind.isNull()) kind = QLatin1String("");
    if (!suffix.isEmpty()) memo->store(suffix, kind);
    return kind;
}

bool isDownloaded(const QFileInfo *info)
{
    // A missing file is no placeholder either.
    return !info || !info->exists() || isLocallyAvailable(info->filePath());
}

bool isHiddenFile(const QFileInfo *info)
{
    return info && info->exists() && info->isHidden();
}

QDateTime modificationTime(const QFileInfo *info)
{
    return info ? info->lastModified() : QDateTime();
}

QString fileName(const QFileInfo *info)
{
    return info ? info->fileName() : QString();
}

void refreshFileInfo(QFileInfo *info, const QString &path)
{
    if (!info) return;
    info->setFile(path);
    info->refresh();
}

} // namespace Obj
