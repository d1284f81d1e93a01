// Tests of the file manager's history fetches: revisions asked to refresh
// wait until the tick sends them all in one "filelog -l -m 1" command (two
// revisions of one file give two specs, escaped), the set rides with the
// operation and shrinks as rows fill it (a revision held twice loses both
// entries), the end of a successful command finishes what the output
// never mentioned, a failed command leaves its revisions not up to date, a
// reset fails what still waits, and a set filled while a filelog runs goes
// out on the next tick before any fstat.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "agentharness_fixture.h"
#include "formlistharness_fixture.h"
#include "historystash_fixture.h"
#include "obj/filemanager.h"
#include "op/operation.h"

namespace filehistory_test
{

namespace
{

using Obj::FileRevision;
using Obj::Ptr;
using Obj::RevSet;
using ObjTest::HistoryStash;

class FileHistoryTest : public ::testing::Test
{
protected:
    // The revision, asked to refresh.
    Ptr<FileRevision> requested(const char *path, int number)
    {
        Ptr<FileRevision> revision = stash.revision(QString::fromUtf8(path), number);
        EXPECT_TRUE(revision->update(&stash, 0, true)) << path;
        return revision;
    }

    // The filelog of the next tick, run through the stash.
    Op::Operation *tick()
    {
        Op::Operation *op = manager->nextOperation();
        if (op) stash.runOperation(op);
        return stash.takeOperation();
    }

    // The revisions the operation carries, as plain pointers.
    static QList<FileRevision *> carried(const Op::Operation *op)
    {
        QList<FileRevision *> revisions;
        for (const Ptr<FileRevision> &revision :
             op->property(Obj::FileManager::revSetProperty).value<RevSet>())
            revisions.append(revision.get());
        return revisions;
    }

    static Op::TagDict history(const char *depotFile, const QList<QPair<QString, QString>> &fields)
    {
        Op::TagDict row;
        row.insert(QStringLiteral("depotFile"), QString::fromUtf8(depotFile));
        for (const auto &field : fields)
            row.insert(field.first, field.second);
        return row;
    }

    HistoryStash stash;
    Obj::FileManager *manager = stash.fileManager();
};

TEST_F(FileHistoryTest, OneFilelogCarriesEveryWaitingRevision)
{
    const Ptr<FileRevision> a1 = requested("//depot/a.png", 1);
    const Ptr<FileRevision> a3 = requested("//depot/a.png", 3);
    const Ptr<FileRevision> b2 = requested("//depot/b@x.png", 2);
    EXPECT_EQ(manager->waitingRevisionCount(), 3);
    EXPECT_TRUE(stash.commands.isEmpty()) << "nothing is sent before the tick";

    std::unique_ptr<Op::Operation> op(tick());
    ASSERT_TRUE(op);
    EXPECT_EQ(op->type(), Op::OpTypes_h::OT_Filelog);
    EXPECT_TRUE(op->isTagged());
    EXPECT_EQ(op->args().join(QLatin1Char(' ')),
              QStringLiteral("-l -m 1 //depot/a.png#1 //depot/a.png#3 //depot/b%40x.png#2"));
    EXPECT_EQ(carried(op.get()), (QList<FileRevision *>{a1.get(), a3.get(), b2.get()}));
    EXPECT_EQ(manager->waitingRevisionCount(), 0);
    EXPECT_EQ(manager->nextOperation(), nullptr) << "the set went with the command";

    emit op->start(*op);
    for (const Ptr<FileRevision> &revision : {a1, a3, b2})
        EXPECT_TRUE(revision->isUpdating());
}

TEST_F(FileHistoryTest, RowsFillTheirRevisionsAndDoneFinishesTheRest)
{
    const Ptr<FileRevision> a3 = requested("//depot/a.png", 3);
    EXPECT_FALSE(a3->update(&stash, 0, true)) << "one refresh at a time";
    const Ptr<FileRevision> missing = requested("//depot/gone.png", 1);
    std::unique_ptr<Op::Operation> op(tick());
    ASSERT_TRUE(op);
    ASSERT_EQ(carried(op.get()).size(), 2);

    // The same revision held twice: one filled row removes both entries.
    RevSet twice{a3, a3, missing};
    op->setProperty(Obj::FileManager::revSetProperty, QVariant::fromValue(twice));
    QSignalSpy filled(a3.get(), qOverload<>(&Obj::Object::updated));
    QSignalSpy finished(missing.get(), qOverload<>(&Obj::Object::updated));
    ObjTest::playListing(op.get(), {history("//depot/a.png", {{"rev0", "3"},
                                                              {"change0", "12"},
                                                              {"action0", "edit"},
                                                              {"user0", "ann"},
                                                              {"desc0", "first line\nsecond\n"},
                                                              {"fileSize0", "42"}})});
    EXPECT_EQ(carried(op.get()), QList<FileRevision *>{missing.get()});
    EXPECT_TRUE(a3->isUpToDate());
    EXPECT_EQ(a3->loadMark(), FileRevision::changeDataLoaded);
    EXPECT_EQ(a3->changeNumber(), 12u);
    EXPECT_EQ(a3->size(), 42);
    EXPECT_EQ(a3->shortDescriptionText(), QStringLiteral("first line"));
    EXPECT_EQ(filled.count(), 1);
    // Not in the output, yet the command succeeded: finished, fields kept.
    EXPECT_TRUE(missing->isUpToDate());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(missing->changeNumber(), 0u);
    EXPECT_EQ(missing->loadMark(), FileRevision::notLoaded);
}

TEST_F(FileHistoryTest, AFailedFilelogLeavesItsRevisionsNotUpToDate)
{
    const Ptr<FileRevision> a1 = requested("//depot/a.png", 1);
    const Ptr<FileRevision> b1 = requested("//depot/b.png", 1);
    std::unique_ptr<Op::Operation> op(tick());
    ASSERT_TRUE(op);
    QSignalSpy updated(b1.get(), qOverload<>(&Obj::Object::updated));
    ASSERT_TRUE(ObjTest::playFailedListing(
        op.get(), ObjTest::makeMessage(3, QStringLiteral("Connection to the server lost.")),
        {history("//depot/a.png", {{"rev0", "1"}, {"change0", "5"}, {"action0", "add"}})}));
    EXPECT_FALSE(op->succeeded());
    EXPECT_TRUE(a1->isUpToDate()) << "a row that arrived still counts";
    EXPECT_FALSE(b1->isUpToDate());
    EXPECT_FALSE(b1->isUpdating()) << "and it may be asked for again";
    EXPECT_EQ(updated.count(), 0);
    EXPECT_TRUE(b1->update(&stash, 0, true));
    EXPECT_EQ(manager->waitingRevisionCount(), 1);
}

TEST_F(FileHistoryTest, ResetFailsWhatWaitsAndSparesWhatRuns)
{
    const Ptr<FileRevision> running = requested("//depot/a.png", 1);
    std::unique_ptr<Op::Operation> op(tick());
    ASSERT_TRUE(op);
    emit op->start(*op);
    const Ptr<FileRevision> waiting = requested("//depot/b.png", 1);
    manager->reset();
    EXPECT_EQ(manager->waitingRevisionCount(), 0);
    EXPECT_FALSE(waiting->isUpdating());
    EXPECT_FALSE(waiting->isUpToDate());
    EXPECT_TRUE(running->isUpdating());
    ObjTest::playListing(op.get(), {});
    EXPECT_TRUE(running->isUpToDate());
}

TEST_F(FileHistoryTest, ASetFilledWhileAFilelogRunsGoesFirstOnTheNextTick)
{
    const Ptr<FileRevision> first = requested("//depot/a.png", 1);
    std::unique_ptr<Op::Operation> running(tick());
    ASSERT_TRUE(running);
    emit running->start(*running);
    manager->queueFstat(Op::FileSpecArg::fromEscaped(QStringLiteral("//depot/c.png")));
    const Ptr<FileRevision> second = requested("//depot/b.png", 2);
    std::unique_ptr<Op::Operation> next(tick());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->type(), Op::OpTypes_h::OT_Filelog);
    EXPECT_EQ(next->args().join(QLatin1Char(' ')), QStringLiteral("-l -m 1 //depot/b.png#2"));
    std::unique_ptr<Op::Operation> after(tick());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->type(), Op::OpTypes_h::OT_Fstat);
    EXPECT_EQ(after->args().join(QLatin1Char(' ')), QStringLiteral("-Olhp //depot/c.png"));
}

TEST_F(FileHistoryTest, TheTickSendsTheFilelogWithItsArgumentsKeptOutOfTheLog)
{
    const Ptr<FileRevision> revision = requested("//depot/a.png", 4);
    ASSERT_TRUE(ObjTest::waitFor([this] { return !stash.operations.isEmpty(); }));
    std::unique_ptr<Op::Operation> op(stash.takeOperation());
    EXPECT_EQ(op->args().join(QLatin1Char(' ')), QStringLiteral("-l -m 1 //depot/a.png#4"));
    EXPECT_TRUE(op->suppressArgumentsInLog());
}

} // namespace

} // namespace filehistory_test
