// Tests of the file manager: the key rules of its state cache (local paths
// case-sensitive unless the server folds case), new local states, the
// purge that resumes where it stopped, reset and client changes, the
// linking of a file's two sides, mapped paths and the idle tick, and that
// the object cache's collection runs the purge.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "filestash_fixture.h"
#include "obj/filemanager.h"
#include "obj/objectcache.h"
#include "op/context.h"

namespace filemanager_test
{

namespace
{

using namespace Op::OpFstat_h;
using ObjTest::FileStash;

// The manager is a plain pointer obtained from the stash. Members are initialised in the order of
// their declaration, so the stash must stay above it.
class FileManagerTest : public ::testing::Test
{
protected:
    FileStash stash;
    Obj::FileManager *manager = stash.fileManager();
};

TEST_F(FileManagerTest, KeysFollowTheServersCaseRule)
{
    struct Case
    {
        const char *name;
        bool caseSensitive;
        const char *first;
        const char *second;
        bool shared;
    };
    // Both kinds of path follow the server's rule: names that differ only in case share a state
    // exactly when the server folds case.
    const Case cases[] = {
        {"local, case-sensitive server", true, "/ws/A.png", "/ws/a.png", false},
        {"local, case-folding server", false, "/ws/A.png", "/ws/a.png", true},
        {"depot, case-sensitive server", true, "//depot/A.png", "//depot/a.png", false},
        {"depot, case-folding server", false, "//depot/A.png", "//depot/a.png", true},
    };
    for (const Case &c : cases)
    {
        // A new stash for each row, with the rule set before the first lookup, so no state is
        // filed under a key made by another rule.
        FileStash own;
        own.setCaseSensitive(c.caseSensitive);
        Obj::FileManager *files = own.fileManager();
        const Obj::FileStatePtr a = files->fileStateFor(QString::fromUtf8(c.first));
        const Obj::FileStatePtr b = files->fileStateFor(QString::fromUtf8(c.second));
        EXPECT_EQ(a.get() == b.get(), c.shared) << c.name;
    }
    EXPECT_FALSE(manager->fileStateFor(QString())) << "an empty path has no state";
}

// The form of the path decides what a new state holds: a local path fills localPath and starts as
// not in the depot, while a path with two leading slashes fills depotPath and starts as unknown.
TEST_F(FileManagerTest, NewStatesRecordTheirPathAsGiven)
{
    const Obj::FileStatePtr local = manager->fileStateFor(QStringLiteral("/ws/a.png"));
    EXPECT_EQ(local->localPath, QStringLiteral("/ws/a.png"));
    EXPECT_EQ(local->disposition, FileDisp_NotInDepot);
    const Obj::FileStatePtr depot = manager->fileStateFor(QStringLiteral("//depot/a.png"));
    EXPECT_EQ(depot->depotPath, QStringLiteral("//depot/a.png"));
    EXPECT_EQ(depot->disposition, FileDisp_Unknown);
    EXPECT_EQ(manager->findFileState(QStringLiteral("//depot/a.png")), depot.get());
}

TEST_F(FileManagerTest, PurgeResumesWhereItStopped)
{
    // Entries with file objects stay, the others go, at most 1000 examined
    // per call. With more than 1000 live entries a purge that started from
    // the first entry every time would never reach the dead ones behind.
    struct Case
    {
        int live;
        int dead;
        int minimumCalls;
    };
    // The minimum is the number of dead entries divided by 1000, rounded up: 2500 need three
    // calls, 500 one, 1500 two. It is a lower bound only, since live entries met on the way use up
    // part of a step.
    const Case cases[] = {{0, 2500, 3}, {2000, 500, 1}, {1000, 1500, 2}};
    for (const Case &c : cases)
    {
        FileStash own;
        Obj::FileManager *files = own.fileManager();
        // Holding the file objects is what makes their entries live. They must stay held until the
        // last check of the round.
        QList<Obj::Ptr<Obj::File>> held;
        for (int i = 0; i < c.live; ++i)
        {
            const QString path = QStringLiteral("//depot/live/%1").arg(i);
            held.append(own.fileOf(path));
            files->fileStateFor(path);
        }
        for (int i = 0; i < c.dead; ++i)
            files->fileStateFor(QStringLiteral("/ws/dead/%1").arg(i));
        ASSERT_EQ(files->stateCount(), c.live + c.dead);
        int calls = 0;
        // The limit of 20 ends the loop if the purge stops making progress; the count checked
        // after it then fails instead of the test hanging.
        while (files->stateCount() > c.live && calls < 20)
        {
            const int before = files->stateCount();
            files->purgeFileStates();
            ++calls;
            // A step cannot remove more entries than it may examine.
            EXPECT_LE(before - files->stateCount(), Obj::FileManager::purgeStepEntries);
        }
        EXPECT_EQ(files->stateCount(), c.live) << c.live << " live, " << c.dead << " dead";
        EXPECT_GE(calls, c.minimumCalls) << c.live << " live, " << c.dead << " dead";
        // Samples the survivors instead of looking up each one: with 2000 live entries these are
        // 0, 499, 998, 1497 and 1996.
        for (int i = 0; i < c.live; i += 499)
            EXPECT_TRUE(files->findFileState(QStringLiteral("//depot/live/%1").arg(i)));
        // Nothing of a purged local state stays behind in the object cache.
        if (c.dead > 0)
        {
            EXPECT_EQ(
                Obj::ObjectCache::instance()->findFileInfo(&own, QStringLiteral("/ws/dead/0")),
                nullptr);
        }
    }
}

TEST_F(FileManagerTest, TheCollectionChainPurgesStates)
{
    // The returned pointer is dropped at once and no file object is held for the path, so nothing
    // here keeps the state from being purged.
    manager->fileStateFor(QStringLiteral("/ws/unused"));
    Obj::ObjectCache::instance()->collectGarbage();
    EXPECT_EQ(manager->stateCount(), 0);
}

// Three states, three outcomes: the depot state survives as the same object, a local file not in
// the depot gets a new state with the same disposition, and a mapped local file falls back to
// unknown without its depot path.
TEST_F(FileManagerTest, ResetKeepsDepotStatesAndLocalPaths)
{
    Obj::FileStatePtr depot = manager->fileStateFor(QStringLiteral("//depot/a"));
    depot->headRevision = 4;
    Obj::FileStatePtr notInDepot = manager->fileStateFor(QStringLiteral("/ws/new"));
    notInDepot->fileSize = 9;
    Obj::FileStatePtr mapped = manager->fileStateFor(QStringLiteral("/ws/old"));
    mapped->disposition = FileDisp_InDepot;
    mapped->depotPath = QStringLiteral("//depot/old");
    manager->reset();
    EXPECT_EQ(manager->findFileState(QStringLiteral("//depot/a")), depot.get());
    const Obj::FileState *fresh = manager->findFileState(QStringLiteral("/ws/new"));
    ASSERT_TRUE(fresh);
    // Comparing addresses is sound because `notInDepot` still holds the old state, so the new one
    // cannot have been placed in its memory.
    EXPECT_NE(fresh, notInDepot.get());
    EXPECT_EQ(fresh->localPath, QStringLiteral("/ws/new"));
    EXPECT_EQ(fresh->disposition, FileDisp_NotInDepot);
    // The 9 set above is gone: only the path and the disposition carry over, and -1 is the size of
    // a state that has not been filled.
    EXPECT_EQ(fresh->fileSize, -1);
    const Obj::FileState *other = manager->findFileState(QStringLiteral("/ws/old"));
    EXPECT_EQ(other->disposition, FileDisp_Unknown);
    EXPECT_TRUE(other->depotPath.isEmpty());
    EXPECT_TRUE(manager->isWorkTimerActive());
}

TEST_F(FileManagerTest, ClientChanges)
{
    struct Case
    {
        const char *name;
        const char *newClient;
        const char *newRoot;
        bool resets;
    };
    // Only a new root under the same client name replaces the local states at this point. A switch
    // to another client leaves them alone, although the root differs there too.
    const Case cases[] = {
        {"another client", "other", "/r2", false},
        {"the same client, another root", "ws", "/r2", true},
        {"nothing that counts", "ws", "/r1", false},
    };
    for (const Case &c : cases)
    {
        FileStash own;
        Obj::FileManager *files = own.fileManager();
        Obj::FileStatePtr state = files->fileStateFor(QStringLiteral("/ws/a"));
        files->clientChanged(Op::ClientChangeEvent(
            QStringLiteral("ws"), QString::fromUtf8(c.newClient), QStringLiteral("/r1"),
            QString::fromUtf8(c.newRoot), {}, {}, {}, {}));
        // A reset puts a new state under the same path, so a different pointer shows that one
        // happened.
        EXPECT_EQ(files->findFileState(QStringLiteral("/ws/a")) != state.get(), c.resets) << c.name;
    }
}

// The full record starts at have 2 and head 5. The first have-only record lifts have to 4; the
// second, with 1, must not lower it again.
TEST_F(FileManagerTest, AHaveOnlyRecordRaisesTheHaveRevisionOnly)
{
    const Obj::Ptr<Obj::File> depot = stash.fileOf(QStringLiteral("//depot/a"));
    manager->setFileState(
        depot.get(),
        ObjTest::depotState(QStringLiteral("//depot/a"), QStringLiteral("/ws/a"), 2, 5), false);
    Obj::FileState *complete = manager->findFileState(QStringLiteral("//depot/a"));
    for (quint32 have : {4u, 1u})
    {
        // The empty paths and the head revision of 0 are gaps in this record, not values, and must
        // not overwrite the complete state.
        Obj::FileStatePtr haveOnly = ObjTest::depotState(QString(), QString(), have, 0);
        haveOnly->disposition = FileDisp_NotMapped;
        manager->linkFileState(haveOnly, depot.get(), nullptr, true, false);
    }
    ASSERT_EQ(manager->findFileState(QStringLiteral("//depot/a")), complete);
    EXPECT_EQ(complete->haveRevision, 4u);
    EXPECT_EQ(complete->headRevision, 5u);
    EXPECT_EQ(complete->depotPath, QStringLiteral("//depot/a"));
    // The disposition is the one that both have-only records carried.
    EXPECT_EQ(complete->disposition, FileDisp_NotMapped);
}

TEST_F(FileManagerTest, LinkingMakesBothSidesShareOneState)
{
    const Obj::Ptr<Obj::File> local = stash.fileOf(QStringLiteral("/ws/a.png"));
    const Obj::FileStatePtr state =
        ObjTest::depotState(QStringLiteral("//depot/a.png"), QStringLiteral("/ws/a.png"), 1, 3);
    // Only the local file is passed. The depot side is null and has to be reached through the
    // depot path in the state.
    manager->linkFileState(state, nullptr, local.get(), false, true);
    const Obj::Ptr<Obj::File> depot = stash.fileOf(QStringLiteral("//depot/a.png"));
    ASSERT_TRUE(depot);
    EXPECT_TRUE(local->sharesState(depot.get()));
    EXPECT_EQ(depot->headRevision(), 3u);
    // The text puts the have revision before the head revision, here 1 and 3.
    EXPECT_EQ(local->haveHeadRevision(), QStringLiteral("#1/3"));
}

TEST_F(FileManagerTest, UnmappedPathsAreAskedAgain)
{
    Op::Context context;
    stash.setContext(&context);
    EXPECT_TRUE(manager->mappedPaths(QStringLiteral("//depot/dir")).isEmpty());
    EXPECT_TRUE(manager->mappedPaths(QStringLiteral("//depot/dir")).isEmpty());
    // The context is a local variable and dies before the fixture's stash, so it is detached
    // first; otherwise the stash would keep a pointer to a destroyed object.
    stash.setContext(nullptr);
}

TEST_F(FileManagerTest, TheIdleTickReArmsItself)
{
    const int before = manager->workTicks();
    // Two further ticks are needed: the first may come from a timer armed earlier, and only the
    // second shows that a tick starts the next one. The macro runs the event loop while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(manager->workTicks() >= before + 2, 5000);
    EXPECT_TRUE(manager->isWorkTimerActive());
    EXPECT_TRUE(stash.commands.isEmpty()) << "empty request lists send nothing";
}

TEST_F(FileManagerTest, DirtyFilesMarkTheirObjects)
{
    const Obj::Ptr<Obj::File> depot = stash.fileOf(QStringLiteral("//depot/a@b"));
    manager->setFileState(
        depot.get(),
        ObjTest::depotState(QStringLiteral("//depot/a@b"), QStringLiteral("/ws/ab"), 1, 1), false);
    ASSERT_NE(depot->state(), nullptr);
    depot->markUnmapped(); // ends its refresh: up to date
    ASSERT_TRUE(depot->isUpToDate());
    // The slot is called by its name, which is looked up at run time: after a rename this still
    // compiles, and the failure shows only in the check below. Manager and test share a thread, so
    // the call is direct and its effect can be checked at once.
    QMetaObject::invokeMethod(manager, "onDirtyFiles",
                              Q_ARG(QStringList, QStringList{QStringLiteral("//depot/a%40b")}));
    EXPECT_FALSE(depot->isUpToDate()) << "the escaped name reaches the plain file";
}

// The adapter goes with the context and not with the manager, which outlives it here. Afterwards
// the manager must answer null and not hand out a dangling pointer.
TEST(FileManagerOwnershipTest, AContextThatDiesFirstTakesTheAdapterWithIt)
{
    FileStash stash;
    auto context = std::make_unique<Op::Context>();
    stash.setContext(context.get());
    Obj::FileManager *manager = stash.fileManager();
    ASSERT_NE(manager->adapter(), nullptr);
    // The stash lets go of the context before it is destroyed; the order of these two steps
    // matters.
    stash.setContext(nullptr);
    context.reset();
    EXPECT_EQ(manager->adapter(), nullptr);
}

} // namespace

} // namespace filemanager_test
