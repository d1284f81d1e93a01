// Directory objects without a server: the names and flags of depot and
// local directories, and a local directory that lists itself twice and
// announces what came (every entry, the first time) and what went, with
// the first listing checked against `find`; a directory that vanished; a
// workspace change that dirties the directories it names.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include "coreutil/escapedpath.h"
#include "obj/directory.h"
#include "obj/objectcache.h"
#include "obj/stash.h"
#include "serverstash_fixture.h"

namespace directory_test
{

using Obj::Directory;
using Obj::Ptr;
using ObjTest::waitForEvents;

namespace
{

// Opening for writing is enough: QFile creates a missing file, empties an existing one and closes
// it when it goes out of scope. A failed assertion leaves only this helper, so the calling test
// runs on with the failure recorded.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Lists are compared as sets because neither `find` nor a listing promises an order. Duplicates
// collapse, so a path reported twice looks the same as one reported once.
QSet<QString> asSet(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

// `find DIR -mindepth 1 -maxdepth 1 -type T`.
QSet<QString> findOfType(const QString &folder, const char *type)
{
    // `find` prints each path with the given folder in front, so an absolute folder yields
    // absolute paths that compare directly with those of the directory object. It does not follow
    // links here: a link has type "l", whatever it points to.
    QProcess find;
    find.start(QStringLiteral("find"), {folder, QStringLiteral("-mindepth"), QStringLiteral("1"),
                                        QStringLiteral("-maxdepth"), QStringLiteral("1"),
                                        QStringLiteral("-type"), QString::fromLatin1(type)});
    // An ASSERT cannot be used in a function that returns a value, so after a timeout the
    // comparison goes on with whatever was printed.
    EXPECT_TRUE(find.waitForFinished(60000));
    // One path per line: a name with a line break in it would be split in two, so the trees built
    // here must not contain one.
    return asSet(
        QString::fromLocal8Bit(find.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts));
}

// The announcements a directory made through its stash, one dictionary each.
struct Announcements
{
    QList<Obj::Stash::UpdateData> added;
    QList<Obj::Stash::UpdateData> removed;

    // Call this after the listings that prepare a test, so that the counts checked later concern
    // only the step under test.
    void clear()
    {
        added.clear();
        removed.clear();
    }
    // Joins the paths under one key over all recorded additions, so a check does not depend on how
    // many announcements they were spread over. An announcement without the key adds nothing.
    QSet<QString> addedUnder(const char *key) const
    {
        QSet<QString> all;
        for (const Obj::Stash::UpdateData &data : added)
            all += asSet(data.value(QString::fromLatin1(key)).toStringList());
        return all;
    }
};

// Each test has a temporary tree and a stash of its own. The stash gets no configuration or
// connection, so whatever is announced comes from the local disk alone.
class DirectoryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.isValid());
        QObject::connect(
            &stash, &Obj::Stash::directoryUpdated,
            [this](Obj::Stash::SignalStatus, Directory *, const Obj::Stash::UpdateData &data)
            {
                // The keys tell additions from removals. The directory argument is ignored, so
                // reports from every directory of this stash land in the same two lists; tests
                // that use a parent and a child must allow for that.
                if (data.contains(QStringLiteral("addedFiles"))) seen.added.append(data);
                if (data.contains(QStringLiteral("removedFiles"))) seen.removed.append(data);
            });
    }

    // The temporary path may itself lead through a symbolic link. The canonical form is what the
    // tests compare as plain strings with the paths that directories report.
    QString root() const { return QDir(tree.path()).canonicalPath(); }
    QString at(const char *name) const { return root() + u'/' + QString::fromLatin1(name); }

    // The stash returns a general object. The cast gives null if it is not a directory, which the
    // callers check, and `made` keeps the object alive until the returned pointer holds it.
    Ptr<Directory> directory(const QString &path)
    {
        const Ptr<Obj::Object> made = stash.directory(path);
        return Ptr<Directory>(qobject_cast<Directory *>(made.get()));
    }

    // One complete listing of the directory.
    void refresh(const Ptr<Directory> &dir)
    {
        // A local listing ends through the event loop, so starting it is not enough: the events
        // must run until the directory is up to date.
        ASSERT_TRUE(dir->update(&stash, 0, true));
        ASSERT_TRUE(waitForEvents([&] { return dir->isUpToDate(); }));
    }

    QTemporaryDir tree;
    Obj::Stash stash;
    Announcements seen;
};

// The table walks up from a folder to the root: the parent of "//depot/dir" is "//depot", whose
// parent is "//", which has none. Only the middle one is a top depot, and the root keeps its whole
// path as its name.
TEST_F(DirectoryTest, DepotDirectoriesAreNamesOnly)
{
    const struct
    {
        const char *path;
        const char *name;
        const char *parent;
        bool topDepot;
        bool rootDir;
    } cases[] = {
        {"//depot/dir", "dir", "//depot", false, false},
        {"//depot", "depot", "//", true, false},
        {"//", "//", "", false, true},
    };
    for (const auto &c : cases)
    {
        const Ptr<Directory> dir = directory(QString::fromLatin1(c.path));
        ASSERT_TRUE(dir) << c.path;
        EXPECT_EQ(dir->type(), 16);
        EXPECT_FALSE(dir->isLocal());
        EXPECT_EQ(dir->name(), QString::fromLatin1(c.name)) << c.path;
        EXPECT_EQ(dir->path(), QString::fromLatin1(c.path));
        EXPECT_EQ(dir->depotPath(&stash), QString::fromLatin1(c.path));
        EXPECT_EQ(dir->directoryPath(&stash), QString::fromLatin1(c.parent)) << c.path;
        EXPECT_EQ(dir->property("isTopDepot").toBool(), c.topDepot) << c.path;
        EXPECT_EQ(dir->property("isRootDir").toBool(), c.rootDir) << c.path;
        // No workspace: nothing local to map to.
        EXPECT_TRUE(dir->localPath(&stash).isEmpty());
        EXPECT_FALSE(dir->existsLocally(&stash));
        // A null stash is a valid argument here and gives the same answer.
        EXPECT_FALSE(dir->existsLocally(nullptr));
        ASSERT_TRUE(dir->update(&stash, 0, true));
        EXPECT_TRUE(dir->isUpToDate()) << "a depot refresh ends at once";
    }
    // The same path gives the same object.
    EXPECT_EQ(directory(QStringLiteral("//depot/dir/")).get(),
              directory(QStringLiteral("//depot/dir")).get());
}

TEST_F(DirectoryTest, LocalDirectoryNamesAndFlags)
{
    ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("plain")));
    ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral(".hidden")));
    // The target comes first, the new link second. The directory object must keep the path of the
    // link and not resolve it to "plain".
    ASSERT_TRUE(QFile::link(at("plain"), at("linked")));
    const struct
    {
        const char *name;
        bool symLink;
        bool hidden;
    } cases[] = {{"plain", false, false}, {".hidden", false, true}, {"linked", true, false}};
    for (const auto &c : cases)
    {
        const Ptr<Directory> dir = directory(at(c.name));
        ASSERT_TRUE(dir) << c.name;
        EXPECT_TRUE(dir->isLocal());
        EXPECT_EQ(dir->name(), QString::fromLatin1(c.name));
        EXPECT_EQ(dir->path(), at(c.name));
        EXPECT_EQ(dir->localPath(&stash), at(c.name));
        // A local directory knows its path but still gives no local path without a stash. The
        // property further down takes no argument and uses the directory's own stash.
        EXPECT_TRUE(dir->localPath(nullptr).isEmpty());
        EXPECT_EQ(dir->directoryPath(&stash), root());
        EXPECT_TRUE(dir->existsLocally(&stash));
        EXPECT_EQ(dir->isSymLink(), c.symLink) << c.name;
        EXPECT_EQ(dir->isHidden(), c.hidden) << c.name;
        EXPECT_EQ(dir->depotType(&stash), 0);
        EXPECT_FALSE(dir->property("isTopDepot").toBool());
        EXPECT_FALSE(dir->property("isRootDir").toBool()) << "no workspace, no root";
        EXPECT_TRUE(dir->property("depotPath").toString().isEmpty())
            << "no workspace to map through";
        EXPECT_EQ(dir->property("localPath").toString(), at(c.name))
            << "answered through its stash";
    }
    // Nothing follows the last slash of "/", so the name is the path itself and not an empty
    // string.
    EXPECT_EQ(directory(QStringLiteral("/"))->name(), QStringLiteral("/"));
}

TEST_F(DirectoryTest, ListingsAnnounceWhatCameAndWent)
{
    ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("sub")));
    ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("keep")));
    touch(at("a.png"));
    touch(at(".dot"));
    // A link whose target does not exist: the listing must still report it, and among the files.
    ASSERT_TRUE(QFile::link(at("nowhere"), at("broken")));
    const Ptr<Directory> dir = directory(root());
    ASSERT_TRUE(dir);

    // The first listing: every entry came.
    refresh(dir);
    // Even a first listing sends a removal report. It is empty, since there was no earlier listing
    // to compare with.
    ASSERT_EQ(seen.removed.size(), 1);
    EXPECT_TRUE(
        seen.removed.first().value(QStringLiteral("removedFiles")).toStringList().isEmpty());
    EXPECT_TRUE(
        seen.removed.first().value(QStringLiteral("removedDirectories")).toStringList().isEmpty());
    EXPECT_EQ(seen.addedUnder("addedDirectories"), findOfType(root(), "d"));
    // `find` counts links apart from files while the listing puts this one with them, hence the
    // sum: "a.png" and ".dot" of type "f" plus "broken" of type "l" make the three files expected
    // below.
    EXPECT_EQ(seen.addedUnder("addedFiles"), findOfType(root(), "f") + findOfType(root(), "l"));
    EXPECT_EQ(asSet(dir->localSubdirectories()), findOfType(root(), "d"));
    EXPECT_EQ(asSet(dir->localFiles()).size(), 3);

    // One file comes, a folder goes.
    seen.clear();
    // Both changes happen before one refresh, so a single listing has to report the addition and
    // the removal. What was there before, such as "keep", must not be announced again.
    touch(at("new.txt"));
    ASSERT_TRUE(QDir(at("sub")).removeRecursively());
    refresh(dir);
    ASSERT_EQ(seen.added.size(), 1);
    EXPECT_EQ(seen.addedUnder("addedFiles"), QSet<QString>{at("new.txt")});
    EXPECT_TRUE(seen.addedUnder("addedDirectories").isEmpty());
    ASSERT_EQ(seen.removed.size(), 1);
    EXPECT_EQ(seen.removed.first().value(QStringLiteral("removedDirectories")).toStringList(),
              QStringList{at("sub")});
    EXPECT_TRUE(
        seen.removed.first().value(QStringLiteral("removedFiles")).toStringList().isEmpty());

    // Nothing changed: no additions, and still one (empty) removal report.
    seen.clear();
    refresh(dir);
    EXPECT_TRUE(seen.added.isEmpty());
    ASSERT_EQ(seen.removed.size(), 1);
    EXPECT_TRUE(
        seen.removed.first().value(QStringLiteral("removedDirectories")).toStringList().isEmpty());
    EXPECT_EQ(asSet(dir->localSubdirectories()), QSet<QString>{at("keep")});
}

TEST_F(DirectoryTest, AVanishedDirectoryReportsEverythingGoneAndListsItsParent)
{
    ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("gone/inner")));
    touch(at("gone/f"));
    const Ptr<Directory> parent = directory(root());
    const Ptr<Directory> dir = directory(at("gone"));
    // Both are listed first: the child can only report as gone what it knew, and the parent must
    // have known the folder to lose it.
    refresh(parent);
    refresh(dir);
    // The parent is already up to date, so that flag alone would end the wait below at once. A
    // changed update time proves that a second listing took place.
    const qint64 parentListed = parent->lastUpdate();
    seen.clear();

    ASSERT_TRUE(QDir(at("gone")).removeRecursively());
    ASSERT_TRUE(dir->update(&stash, 0, true));
    EXPECT_TRUE(dir->isUpToDate()) << "ends at once, with success";
    // At least one, because the parent's own report may arrive in the same list. The child's
    // report is the first.
    ASSERT_GE(seen.removed.size(), 1);
    EXPECT_EQ(seen.removed.first().value(QStringLiteral("removedFiles")).toStringList(),
              QStringList{at("gone/f")});
    EXPECT_EQ(seen.removed.first().value(QStringLiteral("removedDirectories")).toStringList(),
              QStringList{at("gone/inner")});
    EXPECT_TRUE(dir->localFiles().isEmpty());
    // The parent lists again and sees the folder go.
    ASSERT_TRUE(waitForEvents(
        [&] { return parent->isUpToDate() && parent->lastUpdate() != parentListed; }));
    EXPECT_FALSE(parent->localSubdirectories().contains(at("gone")));
}

TEST_F(DirectoryTest, AWorkspaceChangeDirtiesTheNamedDirectoriesOnly)
{
    // The percent sign makes the escaping visible: in escaped form this name ends in "100%25",
    // which names no folder on disk until it is turned back.
    ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("100%")));
    ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("other")));
    const Ptr<Directory> named = directory(at("100%"));
    const Ptr<Directory> other = directory(at("other"));
    refresh(named);
    refresh(other);
    ASSERT_TRUE(named->isUpToDate() && other->isUpToDate());
    // Made after the listing, so only another listing of the folder can announce it.
    touch(at("100%/late.txt"));
    seen.clear();
    // The lists carry paths in the escaped form of command output.
    Obj::ObjectCache::instance()->dirtyAfterChange(&stash, {escapePathWildcards(at("100%"))}, {});
    // Checked before any events run: a directory wrongly dirtied could otherwise have listed
    // itself again and look untouched.
    EXPECT_TRUE(other->isUpToDate());
    // The test does not call update() here; the dirtied directory has to list itself again.
    ASSERT_TRUE(waitForEvents([&] { return named->isUpToDate(); }));
    EXPECT_EQ(seen.addedUnder("addedFiles"), QSet<QString>{at("100%/late.txt")});
    // A path without a directory object makes none.
    const int before = Obj::ObjectCache::instance()->directoryCount();
    // No directory object was requested for this path, so the count shows whether the change
    // created one.
    Obj::ObjectCache::instance()->dirtyAfterChange(&stash, {}, {at("never-asked")});
    EXPECT_EQ(Obj::ObjectCache::instance()->directoryCount(), before);
}

} // namespace

} // namespace directory_test
