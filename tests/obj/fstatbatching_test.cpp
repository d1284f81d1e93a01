// The file manager's tick: requests filed between two ticks leave in one
// command per list (limited specs first, the plain ones a tick later, a
// path filed twice sent twice); local paths go to a where agent and are
// fstatted by the depot paths it reports, in the same tick; a refreshed
// file is queued by a second stash of the same identity, not by one that
// is offline; the object cache's dirty pass is spread over the ticks and
// dirties only what was not refreshed since the change.

#include <gtest/gtest.h>

#include "agentharness_fixture.h"
#include "historystash_fixture.h"
#include "obj/filemanager.h"
#include "obj/objectcache.h"
#include "obj/objectclock.h"
#include "op/operation.h"

namespace fstatbatching_test
{

using ObjTest::Reply;

namespace
{

class FstatBatchingTest : public testing::Test
{
protected:
    void SetUp() override { stash.setContext(&context); }

    // The tick's command as the stash would run it, taken back.
    Op::Operation *tick()
    {
        Op::Operation *op = manager->nextOperation();
        if (op) stash.runOperation(op);
        return stash.takeOperation();
    }

    ObjTest::RecordingContext context;
    ObjTest::HistoryStash stash;
    Obj::FileManager *manager = stash.fileManager();
};

QStringList specs(const Op::Operation *op)
{
    QStringList args = op->args();
    // The option word comes first.
    args.removeFirst();
    return args;
}

} // namespace

TEST_F(FstatBatchingTest, ManyRequestsInOneTickGiveOneCommandPerList)
{
    for (int i = 0; i < 500; ++i)
        manager->queueFstat(Op::FileSpecArg::fromPlain(QStringLiteral("//depot/f%1.png").arg(i)));
    manager->queueFstat(Op::FileSpecArg::fromPlain(QStringLiteral("//depot/f0.png")));
    Op::FileSpecArg atRevision = Op::FileSpecArg::fromPlain(QStringLiteral("//depot/a@b.png"));
    atRevision.setLimit(Op::FileSpecLimit(Op::OpTypes_h::RevisionLimit, QStringLiteral("3")));
    Op::FileSpecArg atChange = Op::FileSpecArg::fromPlain(QStringLiteral("//depot/c.png"));
    atChange.setLimit(Op::FileSpecLimit(Op::OpTypes_h::ChangeLimit, QStringLiteral("12")));
    manager->queueFstat(atRevision);
    manager->queueFstat(atChange);
    manager->readyToFstat(QStringLiteral("//depot/d%23e.png"));

    std::unique_ptr<Op::Operation> limited(tick());
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->args().first(), "-Olp");
    EXPECT_EQ(specs(limited.get()), QStringList({atRevision.escapedPathWithRevision(),
                                                 atChange.escapedPathWithRevision()}));
    EXPECT_TRUE(atRevision.escapedPathWithRevision().startsWith("//depot/a%40b.png#"));
    EXPECT_TRUE(limited->property(Obj::FileManager::isDepotPathProperty).toBool());

    std::unique_ptr<Op::Operation> plain(tick());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->args().first(), "-Olhp");
    const QStringList sent = specs(plain.get());
    ASSERT_EQ(sent.size(), 502);
    EXPECT_EQ(sent.first(), "//depot/f0.png");
    EXPECT_EQ(sent.last(), "//depot/d%23e.png");
    EXPECT_EQ(sent.count(QStringLiteral("//depot/f0.png")), 2);

    EXPECT_EQ(tick(), nullptr) << "nothing left for a third tick";
    EXPECT_EQ(stash.commands.size(), 2);
}

TEST_F(FstatBatchingTest, LocalPathsAreMappedThroughWhereFirst)
{
    manager->queueFstat(Op::FileSpecArg::fromPlain(QStringLiteral("/ws/a.png")));
    manager->queueFstat(Op::FileSpecArg::fromPlain(QStringLiteral("/ws/b@c.png")));
    manager->queueFstat(Op::FileSpecArg::fromPlain(QStringLiteral("/ws/out.png")));

    EXPECT_EQ(tick(), nullptr) << "local paths are never fstatted as they are";
    EXPECT_TRUE(manager->queuedLocalSpecs().isEmpty());
    ASSERT_EQ(context.recorded.size(), 1);
    EXPECT_EQ(context.recorded[0].type, Op::OpTypes_h::OT_Where);
    EXPECT_EQ(context.recorded[0].args, QStringList({"/ws/a.png", "/ws/b%40c.png", "/ws/out.png"}));

    // The path outside the view gives no row; the others come back as
    // depot paths and are fstatted at once.
    ASSERT_TRUE(context.replay(
        {Reply::tagged({{"depotFile", "//depot/a.png"}, {"clientFile", "//ws/a.png"}}),
         Reply::tagged({{"depotFile", "//depot/b%40c.png"}, {"clientFile", "//ws/b%40c.png"}})}));
    std::unique_ptr<Op::Operation> fstat(stash.takeOperation());
    ASSERT_TRUE(fstat);
    EXPECT_EQ(fstat->type(), Op::OpTypes_h::OT_Fstat);
    EXPECT_EQ(fstat->args(), QStringList({"-Olhp", "//depot/a.png", "//depot/b%40c.png"}));
    EXPECT_TRUE(fstat->suppressArgumentsInLog());
    EXPECT_TRUE(manager->isWorkTimerActive());
}

TEST_F(FstatBatchingTest, ARefreshIsQueuedByAnotherStashOfTheSameIdentity)
{
    ObjTest::HistoryStash second;
    ObjTest::HistoryStash offline;
    offline.setStatus(Op::CS_Unavailable);
    const Obj::Ptr<Obj::File> file = stash.fileOf(QStringLiteral("//depot/a.png"));
    ASSERT_TRUE(file->update(&stash, 0, true));
    EXPECT_EQ(manager->queuedDepotSpecs(), QStringList{"//depot/a.png"});
    EXPECT_EQ(second.fileManager()->queuedDepotSpecs(), QStringList{"//depot/a.png"});
    EXPECT_TRUE(offline.fileManager()->queuedDepotSpecs().isEmpty());
}

TEST_F(FstatBatchingTest, TheDirtyPassIsSpreadOverTicks)
{
    Obj::ObjectCache *cache = Obj::ObjectCache::instance();
    Obj::ObjectClock::setNowForTesting(1000);
    QList<Obj::Ptr<Obj::Object>> directories;
    for (int i = 0; i < 10; ++i)
    {
        const Obj::Ptr<Obj::Object> directory =
            cache->directory(&stash, QStringLiteral("/ws/d%1").arg(i));
        auto *recording = static_cast<ObjTest::RecordingObject *>(directory.get());
        ASSERT_TRUE(directory->update(&stash, 0, true));
        recording->finishRefresh(true);
        directories.append(directory);
    }
    EXPECT_FALSE(cache->dirtyStaleObjects(&stash)) << "no pass pending";

    Obj::ObjectClock::setNowForTesting(2000);
    cache->dirtyAfterChange(&stash, {}, {});
    // One directory refreshed after the change stays as it is.
    Obj::ObjectClock::setNowForTesting(2500);
    directories[9]->setDirty(&stash);
    if (!directories[9]->isUpdating()) directories[9]->update(&stash, 0, true);
    static_cast<ObjTest::RecordingObject *>(directories[9].get())->finishRefresh(true);
    ASSERT_TRUE(directories[9]->isUpToDate());
    // Every directory examined costs 40 ms: a slice takes three.
    qint64 clock = 0;
    cache->setDirtySliceClock([&clock] { return clock += 40; });
    const auto dirtyCount = [&directories]
    {
        int count = 0;
        for (const Obj::Ptr<Obj::Object> &directory : directories)
            count += directory->isUpToDate() ? 0 : 1;
        return count;
    };
    int slices = 0;
    QList<int> progress;
    while (cache->isDirtyPassPending() && slices < 20)
    {
        ASSERT_TRUE(cache->dirtyStaleObjects(&stash));
        ++slices;
        progress.append(dirtyCount());
    }
    cache->setDirtySliceClock(nullptr);
    Obj::ObjectClock::useSystemClock();
    EXPECT_GT(slices, 2);
    EXPECT_LT(progress.first(), 9) << "the first slice stops early";
    EXPECT_EQ(progress.last(), 9);
    EXPECT_TRUE(directories[9]->isUpToDate());
    EXPECT_FALSE(cache->dirtyStaleObjects(&stash));
}

TEST_F(FstatBatchingTest, ATickWithNothingQueuedStillRearms)
{
    const int before = manager->workTicks();
    QMetaObject::invokeMethod(manager, "doWork");
    EXPECT_EQ(manager->workTicks(), before + 1);
    EXPECT_TRUE(manager->isWorkTimerActive());
    EXPECT_TRUE(stash.commands.isEmpty());
}

} // namespace fstatbatching_test
