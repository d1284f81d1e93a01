// The file manager's table of local digests (see filemanager.h): a finished
// computation's result is kept for a path the table already holds, and the
// path's file objects, workspace and depot side, finish their update.

#include <QFuture>
#include <QFutureWatcher>

#include "obj/file.h"
#include "obj/filemanager.h"
#include "obj/filemanager_p.h"
#include "obj/objectcache.h"
#include "obj/stash.h"

namespace Obj
{

using FileManagerPrivate::asFile;

void FileManager::localDigestFinished()
{
    auto *watcher = dynamic_cast<QFutureWatcher<LocalDigest> *>(sender());
    if (!watcher) return;
    QFuture<LocalDigest> future = watcher->future();
    future.waitForFinished();
    const bool hasResult = future.resultCount() > 0;
    const LocalDigest result = hasResult ? future.resultAt(0) : LocalDigest{};
    watcher->deleteLater();
    if (!hasResult || !stash) return;
    auto entry = digestTable.find(result.path);
    if (entry == digestTable.end()) return;
    *entry = result;
    ObjectCache *cache = ObjectCache::instance();
    File *file = cache ? asFile(cache->findFile(stash, result.path)) : nullptr;
    if (!file) return;
    file->updateFinished(true);
    const FileState *state = file->state();
    if (!state || state->depotPath.isEmpty()) return;
    if (File *depotSide = asFile(stash->file(state->depotPath))) depotSide->updateFinished(true);
}

void FileManager::addDigestPathForTesting(const QString &path)
{
    digestTable.insert(path, LocalDigest{path, 0, 0, QString()});
}

LocalDigest FileManager::digestForTesting(const QString &path) const
{
    return digestTable.value(path);
}

} // namespace Obj
