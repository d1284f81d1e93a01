// The directory object (see directory.h): paths on both sides, the local
// flags, and a local directory's refresh: a LocalDirectoryReader lists it,
// each increment is matched against the previous listing's names (what was
// not seen before is announced as added), and at the end what was not seen
// again is announced as removed. Files under the workspace root are queued
// for the file manager's fstat as they arrive.

#include "obj/directory.h"

#include <QFileInfo>
#include <QVariant>

#include "coreutil/pathutil.h"
#include "coreutil/stringcache.h"
#include "obj/client.h"
#include "obj/filemanager.h"
#include "obj/localdirectoryreader.h"
#include "obj/objectcache.h"
#include "obj/registration_p.h"
#include "obj/stash.h"
#include "obj/typeregistry.h"
#include "op/clientroot.h"
#include "op/context.h"
#include "op/handover.h"

namespace Obj
{

namespace
{

// Represents a directory as either a depot path or a local scan; whether localScan is set decides
// which side the accessors answer from. A local refresh moves the seen names into the gone sets
// and starts a reader. localUpdate then records what arrives and announces the new names, and
// localUpdateDone announces what is left in the gone sets as removed. Both acquire readerHandOver
// first, so performUpdate sets it before it starts the reader.
QStringList listOf(const QSet<QString> &set)
{
    return QStringList(set.cbegin(), set.cend());
}

} // namespace

Directory::Directory(Stash *stash, const QString &path) : FileSpec(objectType, stash)
{
    if (isDepotPath(path))
    {
        depotDirPath = path;
    }
    else
    {
        localScan = std::make_unique<LocalScan>();
        localScan->dir = QDir(path);
        localScan->nativePath = QDir::toNativeSeparators(path);
    }
    // Comes last because it reads localScan; for a depot directory it returns at once.
    readLocalFlags();
}

Directory::~Directory()
{
    // The reader's scan may still be posting to this object: end it first.
    delete reader.data();
}

QStringList Directory::defaultFields()
{
    return {QStringLiteral("depotDigest")};
}

QString Directory::name() const
{
    if (localScan)
    {
        const QString dirName = localScan->dir.dirName();
        // A root such as "/" has no last component, so its whole path serves as the name.
        return dirName.isEmpty() ? path() : dirName;
    }
    if (depotDirPath == depotPathPrefix()) return depotDirPath;
    // A final "/" is part of the name, not its separator.
    const qsizetype last = depotDirPath.lastIndexOf(u'/', depotDirPath.size() - 2);
    // "//depot/a" has 9 characters, so the search runs back from index 7, finds the slash there
    // and gives "a". "//depot/a/" starts at index 8, finds the same slash and gives "a/".
    return last < 0 ? depotDirPath : depotDirPath.mid(last + 1);
}

QString Directory::path() const
{
    return localScan ? localScan->nativePath : depotDirPath;
}

QString Directory::mappedCounterpart(Stash *stash, const QString &path)
{
    if (path.isEmpty() || !stash->hasClientRoot()) return QString();
    FileManager *files = stash->fileManager();
    const QStringList mapped = files ? files->mappedPaths(path) : QStringList();
    return mapped.isEmpty() ? QString() : mapped.last();
}

QString Directory::depotPath(Stash *stash) const
{
    if (!localScan) return depotDirPath;
    if (!stash) return QString();
    return mappedCounterpart(stash, localPath(stash));
}

QString Directory::localPath(Stash *stash) const
{
    if (!stash) return QString();
    if (localScan) return localScan->nativePath;
    return mappedCounterpart(stash, depotDirPath);
}

QString Directory::clientPath(Stash *stash) const
{
    if (!stash || !stash->context()) return QString();
    // Goes by way of the local path, so a depot directory is first mapped through
    // mappedCounterpart and then turned into client syntax.
    return stash->context()->clientInfo().localPathToClient(localPath(stash));
}

bool Directory::existsLocally(Stash *stash) const
{
    if (!stash) return false;
    if (localScan) return localScan->dir.exists();
    const QString local = localPath(stash);
    return !local.isEmpty() && QFileInfo(local).isDir();
}

QString Directory::directoryPath(Stash *)
{
    // Computed once, which holds because neither path changes after the constructor. Interning
    // lets directories with the same parent share one string.
    if (cachedParentPath.isEmpty())
        cachedParentPath = ObjectCache::stringPool()->intern(parentPath(path()));
    return cachedParentPath;
}

bool Directory::isSymLink() const
{
    return localScan && localScan->isSymLink;
}

bool Directory::isHidden() const
{
    return localScan && localScan->isHidden;
}

int Directory::depotType(Stash *stash) const
{
    return localScan ? 0 : FileSpec::depotType(stash);
}

QStringList Directory::localSubdirectories() const
{
    return localScan ? listOf(localScan->seenDirs) : QStringList();
}

QStringList Directory::localFiles() const
{
    return localScan ? listOf(localScan->seenFiles) : QStringList();
}

bool Directory::isRootDir()
{
    if (!localScan) return depotDirPath == depotPathPrefix();
    const Stash *own = stash();
    return own && localScan->nativePath == own->clientRoot();
}

QString Directory::depotPathProperty()
{
    return depotPath(stash());
}

QString Directory::localPathProperty()
{
    return localPath(stash());
}

bool Directory::isTopDepot()
{
    return !localScan && directoryPath(stash()) == depotPathPrefix();
}

void Directory::readLocalFlags()
{
    if (!localScan) return;
    // Cleared first, so that a directory that has vanished since the last call, or the root of all
    // drives, ends up with both flags false.
    localScan->isSymLink = false;
    localScan->isHidden = false;
    // The root of all drives has no flags of its own.
    if (localScan->nativePath == QString(nativeSeparator())) return;
    QString absolute = localScan->dir.absolutePath();
    // On Windows "C:" alone means the current directory of that drive; the added slash makes it
    // "C:/", the root itself.
    if (absolute.size() == 2 && isDriveRoot(absolute)) absolute += u'/';
    const QFileInfo info(absolute);
    localScan->isSymLink = info.exists() && info.isSymLink();
    localScan->isHidden = info.exists() && info.isHidden();
}

void Directory::performUpdate(Stash *stash)
{
    if (!localScan)
    {
        updateFinished(true);
        return;
    }
    markUpdateRunning();
    // The previous listing becomes the list of candidates for removal, and the seen sets start
    // empty. This has to happen before the exists check, because a missing directory then reports
    // its whole former content as removed.
    localScan->goneDirs = std::exchange(localScan->seenDirs, {});
    localScan->goneFiles = std::exchange(localScan->seenFiles, {});
    if (!localScan->dir.exists())
    {
        // Everything seen before is gone; the parent lists again.
        localUpdateDone();
        if (stash)
        {
            if (const Ptr<Object> parent = stash->directory(directoryPath(stash)))
                parent->setDirty(stash);
        }
        return;
    }
    localScan->dir.refresh();
    // A reader still running is no longer listened to; it ends on its own.
    if (reader) disconnect(reader, nullptr, this, nullptr);
    reader = new LocalDirectoryReader(this);
    // Replaced together with the reader, so the slots acquire the hand-over point of the reader
    // whose signals they are connected to.
    readerHandOver = reader->handOver();
    connect(reader, &LocalDirectoryReader::update, this, &Directory::localUpdate);
    connect(reader, &LocalDirectoryReader::done, this, &Directory::localUpdateDone);
    reader->addRoot(localScan->dir.absolutePath());
    reader->setFilter(listingFilter);
    reader->start(false);
}

void Directory::localUpdate(const QStringList &dirsIncrement, const QStringList &filesIncrement)
{
    if (!localScan) return;
    if (readerHandOver) readerHandOver->acquire();
    Stash *own = stash();
    // Needs a current client and a root that isn't empty. The paths are compared with the stash's
    // case rule, and directories are not queued.
    if (own && own->currentClient())
    {
        const QString root = own->clientRoot();
        FileManager *files = own->fileManager();
        if (!root.isEmpty() && files)
        {
            const Qt::CaseSensitivity cs =
                own->isCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
            for (const QString &file : filesIncrement)
            {
                if (isPathUnder(file, root, cs))
                    files->queueFstat(Op::FileSpecArg::fromPlain(file));
            }
        }
    }
    // Marks each reported name as seen and returns the new ones. QSet::remove is false for a name
    // the previous listing didn't hold: with gone {a, b} and an increment of b and c, b leaves
    // gone, c is returned as added, and a stays behind to be announced as removed at the end.
    const auto take = [](const QStringList &increment, QSet<QString> &seen, QSet<QString> &gone)
    {
        QStringList added;
        for (const QString &path : increment)
        {
            seen.insert(path);
            if (!gone.remove(path)) added.append(path);
        }
        return added;
    };
    const QStringList addedDirs = take(dirsIncrement, localScan->seenDirs, localScan->goneDirs);
    const QStringList addedFiles = take(filesIncrement, localScan->seenFiles, localScan->goneFiles);
    // The sets are up to date by now; an increment that brings nothing new is not announced.
    if (addedDirs.isEmpty() && addedFiles.isEmpty()) return;
    // Receivers of the calls below may drop the last reference, so this guard keeps the object
    // alive until the end. With a count of 0 no guard is taken, since it would be the only
    // reference and its release could delete the object.
    const Ptr<Object> guard(refCount() > 0 ? this : nullptr);
    notifyUpdated();
    if (own)
    {
        Stash::UpdateData added;
        added.insert(QStringLiteral("addedDirectories"), addedDirs);
        added.insert(QStringLiteral("addedFiles"), addedFiles);
        own->recordObjectUpdate(Stash::SIG_STATUS_UPDATED, this, added);
    }
}

void Directory::localUpdateDone()
{
    if (!localScan) return;
    if (readerHandOver) readerHandOver->acquire();
    const Ptr<Object> guard(refCount() > 0 ? this : nullptr);
    // Unlike the increments, this is recorded even when both lists are empty, so a finished
    // listing also shows up when nothing was removed.
    if (Stash *own = stash())
    {
        Stash::UpdateData removed;
        removed.insert(QStringLiteral("removedDirectories"), listOf(localScan->goneDirs));
        removed.insert(QStringLiteral("removedFiles"), listOf(localScan->goneFiles));
        own->recordObjectUpdate(Stash::SIG_STATUS_UPDATED, this, removed);
    }
    // The link and hidden flags may have changed since the last refresh, so they are read again
    // before the refresh is reported as finished.
    readLocalFlags();
    updateFinished(true);
}

void registerDirectoryTypes()
{
    registerType(typeRegistry(), Directory::objectType, &Directory::staticMetaObject);
}

} // namespace Obj

#include "moc_directory.cpp"
