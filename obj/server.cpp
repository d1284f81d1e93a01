// The server object: its tables of depot-side objects, its form lists,
// its configurables and its five-phase collection (see server.h).

#include "obj/server.h"

#include "coreutil/escapedpath.h"
#include "coreutil/pathutil.h"
#include "obj/branchformlist.h"
#include "obj/changeformlist.h"
#include "obj/clientformlist.h"
#include "obj/depotformlist.h"
#include "obj/filespec.h"
#include "obj/formdesclist.h"
#include "obj/groupformlist.h"
#include "obj/jobformlist.h"
#include "obj/labelformlist.h"
#include "obj/objectcache.h"
#include "obj/objectclock.h"
#include "obj/remoteformlist.h"
#include "obj/repoformlist.h"
#include "obj/stash.h"
#include "obj/streamformlist.h"
#include "obj/userformlist.h"

namespace Obj
{

namespace
{

// Shares depot-side objects among stashes by filing them in hash tables under a path key. A
// creating lookup folds the path, returns the object already filed, or else has the stash make one
// and files it only if that succeeded; the find variants never create. Form lists are made on
// first request into fixed slots, and configurables are rows searched in order. Each collection
// call runs one phase on one group of these and stores the next phase, so a full round takes five
// calls.
constexpr int serverType = 24;
// Passed with __LINE__ to assertNotEscaped, as the place of the call.
const char serverEscapeSource[] = "src\\zvapi\\obj\\ObjServer";

// The list slot of an object type; -1 for a type without a list.
int listSlot(int type)
{
    // The slot numbers index Server::lists, which has 12 entries, and clearIdleLists names four of
    // them as plain numbers. A new type needs a case here, one in makeList and room in the array.
    switch (type)
    {
    case 0:
        return 0; // branch
    case 1:
        return 1; // submitted change
    case 2:
        return 2; // client
    case 3:
        return 3; // depot
    case 4:
        return 4; // group
    case 5:
        return 5; // job
    case 6:
        return 6; // label
    case 7:
    case 20:
        return 7; // pending change, for both types
    case 14:
        return 8; // user
    case 11:
        return 9; // stream
    case 9:
        return 10; // remote
    case 10:
        return 11; // repo
    default:
        return -1;
    }
}

// Handles the same types as listSlot. A type with a slot but no case here would get a null list,
// made anew in vain on each request.
FormList *makeList(int type, Stash *stash)
{
    switch (type)
    {
    case 0:
        return new BranchFormList(stash);
    case 1:
        return new ChangeFormList(stash, 1);
    case 2:
        return new ClientFormList(stash);
    case 3:
        return new DepotFormList(stash);
    case 4:
        return new GroupFormList(stash);
    case 5:
        return new JobFormList(stash);
    case 6:
        return new LabelFormList(stash);
    case 7:
    case 20:
        return new ChangeFormList(stash, 7);
    case 9:
        return new RemoteFormList(stash);
    case 10:
        return new RepoFormList(stash);
    case 14:
        return new UserFormList(stash);
    case 11:
        return new StreamFormList(stash);
    default:
        return nullptr;
    }
}

// Walks at most `limit` entries from the beginning and removes those the
// test lets go.
template <typename Test>
void purgeFromStart(QHash<QString, Ptr<Object>> &table, int limit, Test test)
{
    int examined = 0;
    // The iterator moves in the body, because erase already returns the next entry; the header
    // only counts. Kept entries count towards the limit as well as removed ones.
    for (auto it = table.begin(); it != table.end() && examined < limit; ++examined)
    {
        // The test gets a bare pointer, so it adds no count of its own to an object judged by
        // having the table as its one holder.
        if (test(it.value().get()))
            it = table.erase(it);
        else
            ++it;
    }
}

} // namespace

// Walks in hash order and removes only after the walk, as removing meanwhile would upset the
// iterators. With 2500 entries, none expired, and a limit of 1000, three calls examine 1000, 1000
// and 500; the third leaves the key empty, so the fourth starts over.
int purgeTable(QHash<QString, Ptr<Object>> &table, QString &resumeKey, qint64 now, int limit)
{
    auto it = resumeKey.isEmpty() ? table.constEnd() : table.constFind(resumeKey);
    if (it == table.constEnd()) it = table.constBegin();
    QStringList expired;
    int examined = 0;
    for (; it != table.constEnd() && examined < limit; ++it, ++examined)
    {
        // A directory whose parent is being read may be about to refresh.
        const auto parent = table.constFind(parentPath(it.key(), QLatin1Char('/')));
        // The keys are already folded, so the parent of a key can be looked up without folding
        // again. A skipped entry still counts as examined.
        if (parent != table.constEnd() && parent.value()->isUpdating()) continue;
        if (it.value()->isExpired(now, 1)) expired.append(it.key());
    }
    // Must be read before the removals, which can invalidate the iterator. The entry stopped at
    // has not been examined, so its key is not among the expired ones.
    resumeKey = it == table.constEnd() ? QString() : it.key();
    for (const QString &key : expired)
        table.remove(key);
    return examined;
}

// Without a stash the server counts as case-sensitive, and the root directory stays null because
// nothing can make it. The case flag must be set before the root is requested, since directory()
// folds its key by it.
Server::Server(Stash *stash, const QString &identityKey)
    : Object(serverType, stash), descriptions(new Op::FormDescList(this)), identity(identityKey),
      caseSensitive(stash ? stash->isCaseSensitive() : true)
{
    // This second reference, beside the one in the table, keeps the root from being expired by the
    // directory purge.
    rootDirectory = directory(QStringLiteral("//"));
}

Server::~Server()
{
    streamRevisions.clear();
    // Holders elsewhere refetch what they keep.
    for (const Ptr<Object> &revision : std::as_const(revisionTable))
        revision->markNotUpToDate();
    // Deleted here, while the members still exist; left to the QObject base, the child would go
    // only after they are gone.
    delete descriptions;
    descriptions = nullptr;
}

QString Server::keyOf(const QString &path) const
{
    // On a server that is not case-sensitive "//Depot/A.c" and "//depot/a.c" give the same key and
    // so share one object.
    return caseSensitive ? path : path.toLower();
}

Ptr<Object> Server::directory(const QString &path)
{
    const QString key = keyOf(path);
    const auto hit = directoryTable.constFind(key);
    if (hit != directoryTable.constEnd()) return hit.value();
    // Tested only after the table lookup; an empty path never gets an object made for it.
    if (path.isEmpty()) return Ptr<Object>();
    Stash *current = stash();
    Ptr<Object> made = current ? current->newDepotDirectory(path) : Ptr<Object>();
    if (made) directoryTable.insert(key, made);
    return made;
}

Ptr<Object> Server::findDirectory(const QString &path) const
{
    return directoryTable.value(keyOf(path));
}

Ptr<Object> Server::file(const QString &path)
{
    // Callers must pass the plain path: an escaped spelling would be a different key and lead to a
    // second object for the same file.
    assertNotEscaped(path, serverEscapeSource, __LINE__);
    const QString key = keyOf(path);
    const auto hit = fileTable.constFind(key);
    if (hit != fileTable.constEnd()) return hit.value();
    Stash *current = stash();
    // The file keeps the case-folded text it is filed under.
    Ptr<Object> made = current ? current->newDepotFile(key) : Ptr<Object>();
    if (made) fileTable.insert(key, made);
    return made;
}

Ptr<Object> Server::findFile(const QString &path) const
{
    return fileTable.value(keyOf(path));
}

Ptr<Object> Server::fileRevision(const QString &text)
{
    assertNotEscaped(text, serverEscapeSource, __LINE__);
    const QString key = keyOf(text);
    const auto hit = revisionTable.constFind(key);
    if (hit != revisionTable.constEnd()) return hit.value();
    Stash *current = stash();
    // Unlike file(), this hands over the text as the caller wrote it, so the spelling of the first
    // request stays with the object even when later ones differ in case.
    Ptr<Object> made = current ? current->newFileRevision(text) : Ptr<Object>();
    if (made) revisionTable.insert(key, made);
    return made;
}

Ptr<Object> Server::findFileRevision(const QString &text) const
{
    assertNotEscaped(text, serverEscapeSource, __LINE__);
    return revisionTable.value(keyOf(text));
}

Ptr<Object> Server::shelvedFile(const QString &path, const QString &change)
{
    if (path.isEmpty() || !isDepotPath(path)) return Ptr<Object>();
    assertNotEscaped(path, serverEscapeSource, __LINE__);
    // The change is part of the key, so one path shelved in changes 12 and 15 has two objects,
    // under "...@12" and "...@15".
    const QString key = keyOf(path + QLatin1Char('@') + change);
    const auto hit = shelvedFileTable.constFind(key);
    if (hit != shelvedFileTable.constEnd()) return hit.value();
    Stash *current = stash();
    if (!current) return Ptr<Object>();
    // The depot path of a file object filed under the path, when it knows
    // one; a shelved file without a depot path could never be asked about.
    QString depotPath = path;
    // The temporary reference ends with this statement; the count held by fileTable keeps the
    // object alive for the lines below.
    const auto *known = qobject_cast<const FileSpec *>(fileTable.value(keyOf(path)).get());
    if (known)
    {
        const QString filed = known->depotPath(current);
        if (!filed.isEmpty()) depotPath = filed;
    }
    // The object may carry a depot path spelled differently from the path in its key, so lookups
    // must go on using the path that was asked for.
    Ptr<Object> made = current->newShelvedFile(depotPath, change);
    if (made) shelvedFileTable.insert(key, made);
    return made;
}

Ptr<Object> Server::findShelvedFile(const QString &path, const QString &change) const
{
    if (path.isEmpty() || !isDepotPath(path)) return Ptr<Object>();
    assertNotEscaped(path, serverEscapeSource, __LINE__);
    return shelvedFileTable.value(keyOf(path + QLatin1Char('@') + change));
}

Ptr<Object> Server::newStreamRevision(const QStringList &row)
{
    Stash *current = stash();
    Ptr<Object> made = current ? current->createStreamRevision(row) : Ptr<Object>();
    // Returning before the map is touched avoids leaving an empty entry for the stream.
    if (!made) return made;
    const QString stream = row.value(0);
    // The stream name is used exactly as given, with no case folding, here and in
    // streamRevision(). The index operator adds a null pointer for a new stream, which the next
    // line fills.
    std::shared_ptr<StreamRevisions> &revisions = streamRevisions[stream];
    if (!revisions) revisions = std::make_shared<StreamRevisions>();
    // A missing or non-numeric change converts to 0 and is filed under that number.
    revisions->insert(row.value(1).toUInt(), made);
    return made;
}

Ptr<Object> Server::streamRevision(const QString &stream, uint change) const
{
    // value() leaves the map alone for an unknown stream, where the index operator would add an
    // entry.
    const std::shared_ptr<StreamRevisions> revisions = streamRevisions.value(stream);
    return revisions ? revisions->value(change) : Ptr<Object>();
}

Ptr<FormList> Server::formList(int type)
{
    const int slot = listSlot(type);
    if (slot < 0) return Ptr<FormList>();
    // Types 7 and 20 share slot 7, so whichever is asked for first makes the list that both
    // receive.
    if (!lists[slot]) lists[slot] = makeList(type, stash());
    return lists[slot];
}

void Server::setConfigurable(const Configurable &row)
{
    for (auto it = configurableRows.begin(); it != configurableRows.end(); ++it)
    {
        // An exact match of name and server is tested first on each row. The rows are scanned in
        // order, and the first row that meets either test ends the search.
        if (it->name == row.name && it->serverName == row.serverName)
        {
            if (row.serverName == QLatin1String("any") || !row.value.isEmpty())
            {
                *it = row;
            }
            else
            {
                // A value for one named server that has become empty.
                configurableRows.erase(it);
                configurableRows.squeeze();
            }
            // Erasing and squeezing invalidate the iterator, so the loop must not go on.
            return;
        }
        // A value of the connected server stands for every server.
        if (row.kind == Configurable::ConnectedServerValue && it->name == row.name)
        {
            *it = row;
            return;
        }
    }
    configurableRows.append(row);
}

bool Server::findConfigurable(const QString &serverName, const QString &name,
                              Configurable *row) const
{
    for (const Configurable &candidate : configurableRows)
    {
        if (candidate.serverName == serverName && candidate.name == name)
        {
            // A caller that only wants to know whether the row exists may pass null.
            if (row) *row = candidate;
            return true;
        }
    }
    return false;
}

bool Server::appendListedConfigurable(const Op::TagDict &row, const QStringList &excluded)
{
    const QString name = row.value(QStringLiteral("Configurable"));
    // The exclusion is checked before anything is built, so a row left out changes nothing.
    if (excluded.contains(name, Qt::CaseSensitive)) return false;
    Configurable entry;
    entry.kind = Configurable::Description;
    entry.serverName = QStringLiteral("any");
    entry.name = name;
    entry.valueType = row.value(QStringLiteral("ValueType"));
    entry.category = row.value(QStringLiteral("Category"));
    entry.applicability = row.value(QStringLiteral("Applicability"));
    entry.supportLevel = row.value(QStringLiteral("SupportLevel"));
    entry.restartRequired = row.value(QStringLiteral("RestartRequired"));
    entry.description = row.value(QStringLiteral("Description"));
    entry.url = row.value(QStringLiteral("URL"));
    entry.defaultValue = row.value(QStringLiteral("DefaultValue"));
    // A listing row brings no current value of its own, so the default stands in until
    // setConfigurable() replaces the row.
    entry.value = entry.defaultValue;
    entry.minValue = row.value(QStringLiteral("MinValue"));
    entry.maxValue = row.value(QStringLiteral("MaxValue"));
    entry.recommendedValue = row.value(QStringLiteral("RecommendedValue"));
    // Appended without looking for an earlier row of the same name; findConfigurable() returns the
    // first match, so a repeated listing needs the old rows removed beforehand.
    configurableRows.append(entry);
    return true;
}

void Server::collectGarbage()
{
    const qint64 now = ObjectClock::now();
    switch (phase)
    {
    case CollectFiles:
        purgeFiles(now);
        phase = CollectRevisions;
        break;
    case CollectRevisions:
        purgeRevisions(now);
        phase = CollectDirectories;
        break;
    case CollectDirectories:
        // Directories alone use the resumable walk, so successive rounds move on through a table
        // larger than one step. The other tables are walked from the beginning each time.
        purgeTable(directoryTable, directoryResumeKey, now, collectionStepEntries);
        phase = CollectShelvedFiles;
        break;
    case CollectShelvedFiles:
        purgeShelvedFiles(now);
        phase = CollectLists;
        break;
    // Takes CollectLists and would also bring an unexpected value back into the cycle.
    default:
        clearIdleLists(now);
        phase = CollectFiles;
        break;
    }
}

void Server::purgeFiles(qint64 now)
{
    // Asks for the cache only if it already exists, so collecting does not create one; without a
    // cache, expiry alone decides.
    const ObjectCache *cache = ObjectCache::existingInstance();
    // A file the release test keeps does not stop the walk.
    purgeFromStart(fileTable, collectionStepEntries,
                   [cache, now](const Object *file) {
                       // Expiry is tested first, so the cache is asked only about files that are
                       // otherwise ready to go.
                       return file->isExpired(now, 1) && (!cache || cache->canPurgeFile(file, now));
                   });
}

void Server::purgeRevisions(qint64 now)
{
    purgeFromStart(revisionTable, collectionStepEntries,
                   [now](const Object *revision) { return revision->isExpired(now, 1); });
}

void Server::purgeShelvedFiles(qint64 now)
{
    purgeFromStart(shelvedFileTable, collectionStepEntries,
                   [now](const Object *shelved) { return shelved->isExpired(now, 1); });
}

void Server::clearIdleLists(qint64 now)
{
    // Branch, group, label and submitted change lists, in this order.
    for (const int slot : {0, 4, 6, 1})
    {
        // Bound by reference, because a copy would add a count and the list would no longer have
        // just the one holder the test allows.
        const Ptr<FormList> &list = lists[slot];
        // An idle list is emptied but stays in its slot, so formList() goes on returning the same
        // object.
        if (!list || !list->isExpired(now, 1)) continue;
        // Clearing also leaves it not up to date, so the next request
        // fetches it again.
        list->clear();
    }
}

} // namespace Obj

#include "moc_server.cpp"
