// The object cache: identities shared by stashes of the same user and
// server (and kept apart by the port), stale stash pointers, the life of
// the cache itself, the folding of local keys, and the collection steps:
// at most 1000 entries each, resuming where the last one stopped, keeping
// what is held, opened or still in use.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>

#include <algorithm>
#include <memory>

#include "obj/objectcache.h"
#include "obj/objectclock.h"
#include "teststash_fixture.h"

namespace objectcache_test
{

using Obj::Object;
using Obj::ObjectCache;
using ObjTest::RecordingObject;
using ObjTest::TestStash;

namespace
{

// Milliseconds, the unit in which the tests set and advance the object clock.
constexpr qint64 cacheMinute = 60000;
constexpr qint64 cacheHour = 60 * cacheMinute;

class ObjectCacheTest : public testing::Test
{
protected:
    // The clock is shared by the whole process. Each test starts from the same fake time, and
    // TearDown puts the system clock back so that tests elsewhere do not run on a time that stands
    // still.
    void SetUp() override { Obj::ObjectClock::setNowForTesting(5 * cacheHour); }
    void TearDown() override { Obj::ObjectClock::useSystemClock(); }

    // The caller owns the stash, and when it ends matters: several tests reset the pointer early
    // to see what the cache drops along with a stash.
    static std::unique_ptr<TestStash> makeStash(const char *user, const char *port)
    {
        return std::make_unique<TestStash>(QString::fromLatin1(user), QString::fromLatin1(port));
    }
};

// The parts are joined by ":::". While the server has reported nothing, the key is user and port
// alone; a reported name or address goes between them.
TEST_F(ObjectCacheTest, IdentityKeysNameUserServerAndPort)
{
    auto stash = makeStash("jdoe", "ssl:host:1666");
    EXPECT_EQ(ObjectCache::identityKey(stash.get()), QStringLiteral("jdoe:::ssl:host:1666"));
    stash->setReportedServer(QString(), QStringLiteral("10.0.0.5:1666"));
    EXPECT_EQ(ObjectCache::identityKey(stash.get()),
              QStringLiteral("jdoe:::10.0.0.5:1666:::ssl:host:1666"));
    // With both reported, the name wins and the address does not appear in the key at all.
    stash->setReportedServer(QStringLiteral("main"), QStringLiteral("10.0.0.5:1666"));
    EXPECT_EQ(ObjectCache::identityKey(stash.get()), QStringLiteral("jdoe:::main:::ssl:host:1666"));
}

// Three stashes and two identities: first and second have the same key, elsewhere differs from
// them by its port alone. The order of the resets is the point of the test, since each one shows
// what the remaining stashes still keep alive.
TEST_F(ObjectCacheTest, StashesOfOneIdentityShareTheServerObjectUntilTheLastGoes)
{
    auto first = makeStash("jdoe", "host:1666");
    auto second = makeStash("jdoe", "host:1666");
    auto elsewhere = makeStash("jdoe", "other:1666"); // same server name, other port
    for (TestStash *stash : {first.get(), second.get(), elsewhere.get()})
        stash->setReportedServer(QStringLiteral("main"), QString());
    ObjectCache *cache = ObjectCache::instance();

    const Obj::Ptr<Object> server = cache->refreshServer(first.get());
    ASSERT_TRUE(server);
    EXPECT_EQ(cache->refreshServer(second.get()).get(), server.get());
    EXPECT_NE(cache->refreshServer(elsewhere.get()).get(), server.get());
    EXPECT_EQ(cache->serverCount(), 2);

    // A QPointer turns null when its object is destroyed. It therefore tells the cache dropping
    // its entry, which lowers the count, from the object itself ending, which the pointer in
    // server prevents.
    QPointer<Object> watch(server.get());
    const Obj::Ptr<Object> released;
    first.reset();
    EXPECT_EQ(cache->serverCount(), 2) << "the second stash still shares it";
    second.reset();
    EXPECT_EQ(cache->serverCount(), 1);
    EXPECT_FALSE(watch.isNull()) << "held here";
    EXPECT_EQ(ObjectCache::existingInstance(), cache);
    // The last stash takes the cache with it, although server still holds an object that came from
    // it. From here on the local cache pointer is stale and must not be used.
    elsewhere.reset();
    EXPECT_EQ(ObjectCache::existingInstance(), nullptr) << "no stash, no server object";
}

// The first call files the stash under "jdoe:::host:1666". The reported name changes the computed
// key, and refreshServer moves the stash to the new one; the count of 1 shows that the old entry
// went although its object is still held here.
TEST_F(ObjectCacheTest, ARenamedIdentityLetsGoOfItsOldServerObject)
{
    auto stash = makeStash("jdoe", "host:1666");
    ObjectCache *cache = ObjectCache::instance();
    // Holding the old object keeps its address occupied. Were it freed, the new object could be
    // given the same address and the comparison of the two pointers would prove nothing.
    const Obj::Ptr<Object> before = cache->server(stash.get());
    stash->setReportedServer(QStringLiteral("main"), QString());
    const Obj::Ptr<Object> after = cache->refreshServer(stash.get());
    EXPECT_NE(before.get(), after.get());
    EXPECT_EQ(cache->serverCount(), 1);
    EXPECT_EQ(cache->storedIdentityKey(stash.get()), QStringLiteral("jdoe:::main:::host:1666"));
}

// The lookup takes a stash pointer with its serial and answers with a stash of the same identity,
// which may be another one. An asked stash that is connected is returned itself; otherwise a
// connected one of its identity is preferred.
TEST_F(ObjectCacheTest, CurrentStashPrefersAConnectedStashOfTheIdentity)
{
    auto first = makeStash("jdoe", "host:1666");
    auto second = makeStash("jdoe", "host:1666");
    auto third = makeStash("jdoe", "host:1666");
    auto stranger = makeStash("ann", "host:1666");
    ObjectCache *cache = ObjectCache::instance();
    for (TestStash *stash : {first.get(), second.get(), third.get(), stranger.get()})
        cache->server(stash);

    EXPECT_EQ(cache->currentStash(first.get(), first->serial()), first.get());
    first->setConnected(false);
    second->setConnected(false);
    // The stranger is connected as well but belongs to another user, so third is the one
    // acceptable answer at this point.
    stranger->setConnected(true);
    EXPECT_EQ(cache->currentStash(first.get(), first->serial()), third.get())
        << "a connected stash of the identity first";
    // Now all three of the identity are offline. The question is asked for second and the answer
    // is first, so the fallback is the head of the identity's stashes and not the stash asked
    // about.
    third->setConnected(false);
    EXPECT_EQ(cache->currentStash(second.get(), second->serial()), first.get())
        << "else the first of the identity";
    EXPECT_EQ(cache->currentStash(first.get(), first->serial() + 1000), nullptr)
        << "a serial that is not this stash's";

    // Pointer and serial are copied while the stash is alive. After the reset the pointer is only
    // a value to look up, and nothing may read through it.
    const Obj::Stash *gone = third.get();
    const quint64 goneSerial = third->serial();
    third.reset();
    EXPECT_EQ(cache->currentStash(gone, goneSerial), nullptr) << "unregistered";
    EXPECT_EQ(cache->currentStash(nullptr, 0), nullptr);
}

// An object remembers its stash but asks for a usable one when stash() is called. Of the two
// objects made for first, the one created with 17 may move to another stash of the identity, while
// the one created with 34 stays with its own.
TEST_F(ObjectCacheTest, ObjectsOfAGoneStashForgetIt)
{
    auto first = makeStash("jdoe", "host:1666");
    auto second = makeStash("jdoe", "host:1666");
    ObjectCache *cache = ObjectCache::instance();
    cache->server(first.get());
    cache->server(second.get());
    RecordingObject shared(17, first.get(), QStringLiteral("/ws/a"));
    RecordingObject own(34, first.get(), QStringLiteral("/ws/b"));

    first->setConnected(false);
    EXPECT_EQ(shared.stash(), second.get()) << "re-resolved and stored back";
    EXPECT_EQ(own.stash(), first.get()) << "a private object keeps its stash";

    first.reset();
    // The shared object is tied to second by hand, so that the next reset removes the very stash
    // it refers to and leaves no other of the identity to fall back on.
    shared.setStash(second.get());
    second.reset();
    EXPECT_EQ(shared.stash(), nullptr);
    // The newcomer has the same identity and may even be allocated at the address of a gone stash,
    // so neither the key nor the pointer alone may bring it back to the object.
    auto newcomer = makeStash("jdoe", "host:1666");
    EXPECT_EQ(shared.stash(), nullptr) << "a new stash is never taken for a gone one";
}

TEST_F(ObjectCacheTest, UpdatesReachEveryStashOfTheIdentity)
{
    auto first = makeStash("jdoe", "host:1666");
    auto second = makeStash("jdoe", "host:1666");
    auto stranger = makeStash("ann", "host:1666");
    ObjectCache *cache = ObjectCache::instance();
    for (TestStash *stash : {first.get(), second.get(), stranger.get()})
        cache->server(stash);
    // The spies attach after the stashes have asked for their server objects, so signals from that
    // setup cannot enter the counts.
    QSignalSpy onFirst(first.get(), &Obj::Stash::objectUpdated);
    QSignalSpy onSecond(second.get(), &Obj::Stash::objectUpdated);
    QSignalSpy onStranger(stranger.get(), &Obj::Stash::objectUpdated);

    RecordingObject shared(17, first.get(), QStringLiteral("/ws/a"));
    shared.update(first.get(), 0, true);
    shared.finishRefresh(true);
    RecordingObject own(34, first.get(), QStringLiteral("/ws/b"));
    first->recordObjectUpdate(Obj::Stash::SIG_STATUS_UPDATED, &own, {});

    // First sees both objects: one update from the shared refresh and one recorded directly for
    // its own object. Second sees the shared one alone, and the stranger neither.
    EXPECT_EQ(onFirst.count(), 2);
    EXPECT_EQ(onSecond.count(), 1);
    EXPECT_EQ(onStranger.count(), 0);
    // Reading at(0) needs an entry. The EXPECT above would let the test run on into an empty list,
    // while this ASSERT stops it.
    ASSERT_EQ(onSecond.count(), 1);
    EXPECT_EQ(onSecond.at(0).at(0).value<Obj::Object *>(), &shared);
}

// File keys are at most folded, so a trailing slash or ".." stays in them. Directory keys are
// cleaned as well: "/Work//a/../Images" gives "/Work/Images". The directory object keeps the
// cleaned path in its given case, even where the key under which it is stored is folded.
TEST_F(ObjectCacheTest, LocalKeysFoldUnlessTheServerIsCaseSensitive)
{
    struct KeyCase
    {
        const char *name;
        bool caseSensitive;
        const char *path;
        const char *fileKey;
        const char *directoryKey;
        const char *directoryPath; // what the directory object keeps
    };
    const KeyCase cases[] = {
        {"insensitive", false, "/Work/Images/", "/work/images/", "/work/images", "/Work/Images"},
        {"sensitive", true, "/Work/Images/", "/Work/Images/", "/Work/Images", "/Work/Images"},
        {"cleaned", true, "/Work//a/../Images", "/Work//a/../Images", "/Work/Images",
         "/Work/Images"},
        {"root", false, "/", "/", "/", "/"},
    };
    for (const KeyCase &c : cases)
    {
        // Each row has a stash of its own, and the cache can end with it. That is why instance()
        // is asked again in every round and no pointer is kept across them.
        auto stash = makeStash("jdoe", "host:1666");
        stash->setCaseSensitive(c.caseSensitive);
        const QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(ObjectCache::localFileKey(stash.get(), path), QLatin1String(c.fileKey)) << c.name;
        EXPECT_EQ(ObjectCache::localDirectoryKey(stash.get(), path), QLatin1String(c.directoryKey))
            << c.name;
        const Obj::Ptr<Object> directory = ObjectCache::instance()->directory(stash.get(), path);
        ASSERT_TRUE(directory) << c.name;
        EXPECT_EQ(directory->key(), QLatin1String(c.directoryPath)) << c.name;
    }
    EXPECT_EQ(ObjectCache::normalizeDirectoryPath(QStringLiteral("//depot/dir/")),
              QStringLiteral("//depot/dir"));
    // The closing slash is cut from a depot directory, but "//" has to survive as it is, just like
    // "/" in the table above.
    EXPECT_EQ(ObjectCache::normalizeDirectoryPath(QStringLiteral("//")), QStringLiteral("//"));
}

// Three spellings of one path lead to a single entry, because the lookup folds them all to
// "/ws/photo.png". The file info still holds the text of the first request.
TEST_F(ObjectCacheTest, OneObjectAndOneFileInfoPerLocalFile)
{
    auto stash = makeStash("jdoe", "host:1666");
    stash->setCaseSensitive(false);
    ObjectCache *cache = ObjectCache::instance();
    const Obj::Ptr<Object> file = cache->file(stash.get(), QStringLiteral("/ws/Photo.PNG"));
    QFileInfo *info = cache->findFileInfo(stash.get(), QStringLiteral("/ws/photo.png"));
    ASSERT_TRUE(file);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(file->key(), QStringLiteral("/ws/photo.png"));
    EXPECT_EQ(info->filePath(), QStringLiteral("/ws/Photo.PNG")) << "the text as given";
    EXPECT_EQ(cache->file(stash.get(), QStringLiteral("/WS/photo.png")).get(), file.get());
    EXPECT_EQ(cache->findFileInfoByKey(QStringLiteral("/ws/photo.png")), info);
    EXPECT_EQ(cache->fileCount(), 1);
    EXPECT_FALSE(cache->file(stash.get(), QString()));
    // A find only looks: a path not seen before gives null and adds no entry. An empty path gives
    // null even from file(), and a depot path has no file info.
    EXPECT_FALSE(cache->findFile(stash.get(), QStringLiteral("/ws/other.png")));
    EXPECT_EQ(cache->fileInfo(stash.get(), QStringLiteral("//depot/a.png")), nullptr);
}

// Files whose last refresh is an hour old, the table's count the only one.
void fillFiles(ObjectCache *cache, TestStash *stash, int count)
{
    // The returned pointers are dropped at once, so no caller keeps these files in the cache.
    for (int i = 0; i < count; ++i)
        cache->file(stash, QStringLiteral("/ws/f%1.png").arg(i));
}

TEST_F(ObjectCacheTest, StepsAlternateAndEachExaminesAtMostAThousandEntries)
{
    auto stash = makeStash("jdoe", "host:1666");
    ObjectCache *cache = ObjectCache::instance();
    fillFiles(cache, stash.get(), 2500);
    for (int i = 0; i < 1200; ++i)
        cache->directory(stash.get(), QStringLiteral("/ws/d%1").arg(i));

    // Never refreshed, so every entry examined is expired. A step begins
    // with files, then the kinds take turns; the first step of each kind
    // starts at the table's head and so takes exactly a thousand. Later
    // steps resume behind a key, and erasing from the table may shift a few
    // entries ahead of that key, so they take at most a thousand and what
    // they pass over goes on a later round.
    cache->collectGarbage();
    EXPECT_EQ(cache->fileCount(), 1500);
    EXPECT_EQ(cache->directoryCount(), 1200);
    cache->collectGarbage();
    EXPECT_EQ(cache->fileCount(), 1500);
    EXPECT_EQ(cache->directoryCount(), 200);
    // The two steps above took files and then directories, so files are next. Ten more steps give
    // each kind five turns for the 1500 files and 200 directories left; the surplus turns cover
    // entries passed over.
    bool filesTurn = true;
    for (int step = 0; step < 10; ++step, filesTurn = !filesTurn)
    {
        const int files = cache->fileCount();
        const int directories = cache->directoryCount();
        cache->collectGarbage();
        if (filesTurn)
        {
            EXPECT_EQ(cache->directoryCount(), directories) << "step " << step;
            // The lower bound is the limit of a step: from 1500 files no fewer than 500 may
            // remain. max() keeps the bound at zero once fewer than a thousand are left.
            EXPECT_GE(cache->fileCount(), std::max(0, files - 1000)) << "step " << step;
        }
        else
        {
            EXPECT_EQ(cache->fileCount(), files) << "step " << step;
            EXPECT_GE(cache->directoryCount(), std::max(0, directories - 1000)) << "step " << step;
        }
    }
    EXPECT_EQ(cache->fileCount(), 0);
    EXPECT_EQ(cache->directoryCount(), 0);
}

// The 1000 refreshed files could fill a whole step. A purge that began at the head each time could
// meet the same ones over and over and never reach the 2000 expired files behind them.
TEST_F(ObjectCacheTest, FilePurgeResumesBehindEntriesInUse)
{
    auto stash = makeStash("jdoe", "host:1666");
    ObjectCache *cache = ObjectCache::instance();
    fillFiles(cache, stash.get(), 3000);
    // Fresh files, one step's worth, and everything else expired: the
    // expired ones must go within a few steps whatever the table order.
    int fresh = 0;
    for (int i = 0; i < 3000 && fresh < 1000; ++i)
    {
        const Obj::Ptr<Object> file =
            cache->findFile(stash.get(), QStringLiteral("/ws/f%1.png").arg(i));
        // The cast is unchecked and relies on this stash's objects being RecordingObjects.
        auto *recording = static_cast<RecordingObject *>(file.get());
        recording->update(stash.get(), 0, true);
        recording->finishRefresh(true);
        ++fresh;
    }
    Obj::ObjectClock::advanceForTesting(cacheMinute);
    // The kinds take turns even without any directories, so four of the eight steps go to files.
    // They can examine 4000 entries, more than the 3000 in the table.
    for (int step = 0; step < 8; ++step)
        cache->collectGarbage();
    EXPECT_EQ(cache->fileCount(), 1000);
}

// No file but the partner has ever been refreshed, so age alone would remove the other four. One
// is held by a pointer, one is opened, and one names a partner file that is still fresh; only
// plain.png has nothing to keep it.
TEST_F(ObjectCacheTest, FilesThatAreHeldOpenedOrStillNeededStay)
{
    auto stash = makeStash("jdoe", "host:1666");
    ObjectCache *cache = ObjectCache::instance();
    const Obj::Ptr<Object> held = cache->file(stash.get(), QStringLiteral("/ws/held.png"));
    cache->file(stash.get(), QStringLiteral("/ws/opened.png"));
    cache->file(stash.get(), QStringLiteral("/ws/plain.png"));
    cache->file(stash.get(), QStringLiteral("/ws/needs-partner.png"));
    Obj::Ptr<Object> partner = cache->file(stash.get(), QStringLiteral("/ws/partner.png"));
    static_cast<RecordingObject *>(partner.get())->update(stash.get(), 0, true);
    static_cast<RecordingObject *>(partner.get())->finishRefresh(true);
    stash->setFileState(QStringLiteral("/ws/opened.png"), 6, QString());
    stash->setFileState(QStringLiteral("/ws/needs-partner.png"), 0,
                        QStringLiteral("/ws/partner.png"));
    Obj::ObjectClock::advanceForTesting(cacheMinute);

    cache->collectGarbage();
    EXPECT_TRUE(cache->findFile(stash.get(), QStringLiteral("/ws/held.png")));
    EXPECT_TRUE(cache->findFile(stash.get(), QStringLiteral("/ws/opened.png")));
    EXPECT_TRUE(cache->findFile(stash.get(), QStringLiteral("/ws/needs-partner.png")));
    EXPECT_FALSE(cache->findFile(stash.get(), QStringLiteral("/ws/plain.png")));
    // The file info goes together with its object, so a QFileInfo pointer from the cache must not
    // outlive the entry.
    EXPECT_EQ(cache->findFileInfoByKey(QStringLiteral("/ws/plain.png")), nullptr);
    EXPECT_TRUE(cache->findFile(stash.get(), QStringLiteral("/ws/partner.png"))) << "fresh";

    // A day and a minute later the partner, no longer held, is expired
    // too and goes.
    partner = nullptr;
    Obj::ObjectClock::advanceForTesting(24 * cacheHour + cacheMinute);
    // The first collection of this test was for files, so this turn belongs to directories and
    // only the next one can remove the partner.
    cache->collectGarbage(); // directories
    cache->collectGarbage();
    EXPECT_FALSE(cache->findFile(stash.get(), QStringLiteral("/ws/partner.png")));
    EXPECT_TRUE(cache->findFile(stash.get(), QStringLiteral("/ws/held.png")));
}

// Both /ws/a/b and /ws/c/d are unheld and never refreshed. What separates them is the parent,
// whose update is started and deliberately never finished here.
TEST_F(ObjectCacheTest, AFolderWhoseParentIsUpdatingStays)
{
    auto stash = makeStash("jdoe", "host:1666");
    ObjectCache *cache = ObjectCache::instance();
    const Obj::Ptr<Object> parent = cache->directory(stash.get(), QStringLiteral("/ws/a"));
    cache->directory(stash.get(), QStringLiteral("/ws/a/b"));
    cache->directory(stash.get(), QStringLiteral("/ws/c/d"));
    static_cast<RecordingObject *>(parent.get())->update(stash.get(), 0, true);
    cache->collectGarbage(); // files
    cache->collectGarbage(); // directories
    EXPECT_TRUE(cache->findDirectory(stash.get(), QStringLiteral("/ws/a/b")));
    EXPECT_TRUE(cache->findDirectory(stash.get(), QStringLiteral("/ws/a"))) << "held";
    EXPECT_FALSE(cache->findDirectory(stash.get(), QStringLiteral("/ws/c/d")));
}

} // namespace

} // namespace objectcache_test
