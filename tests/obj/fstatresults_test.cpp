// Tests of the file manager's fstat results: the queue absorbed in slices
// (a flood of 10^4 records taken 200 records a slice under a clock that
// moves one millisecond a record, the queue timer stopping once it is
// empty), one record's client states (the local key first, then the depot
// key; a record without a state under its depot path), the re-entrance
// warning, the messages that give files a disposition, the edge-server
// lock check and the revision records.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVariant>

#include "agentharness_fixture.h"
#include "formlistharness_fixture.h"
#include "historystash_fixture.h"
#include "obj/file.h"
#include "obj/filemanager.h"
#include "op/context.h"
#include "op/operation.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace fstatresults_test
{

namespace
{

using namespace Op::OpFstat_h;
using Obj::Ptr;
using ObjTest::fstatRecord;
using ObjTest::HistoryStash;

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Builds the message from its catalogue id, as the server library would, so that the manager can
// recognise it by id. The arguments fill the parameters of the message text in the order given.
Op::Message messageOf(const ErrorId &id, std::initializer_list<const char *> args)
{
    Error e;
    e.Set(id);
    for (const char *arg : args)
        e << arg;
    return Op::Message(e, true);
}

// No command is run here: the tests emit the signals of the two operations by hand and look at
// what the manager makes of them. The stash has to be declared before the manager pointer, which
// is initialised from it, and before the operations, which are then destroyed ahead of it.
class FstatResultsTest : public ::testing::Test
{
protected:
    // Only the local operation is connected by hand. Records of the scheduled one reach the queue
    // without that; a second connection would queue each record twice and break the length checks.
    FstatResultsTest()
    {
        scheduled.reset(manager->createScheduledFstatOperation());
        local.reset(manager->createFstatOperation(false, false));
        connectFileManager(local.get());
    }

    void connectFileManager(Op::Operation *op)
    {
        QObject::connect(op, &Op::Operation::message, manager, &Obj::FileManager::fstatMessage);
        QObject::connect(op, &Op::Operation::fstatData, manager, &Obj::FileManager::fstatData);
    }

    // Records delivered by the scheduled fstat, then every slice run.
    void deliver(const QList<Op::Fstat> &records)
    {
        for (const Op::Fstat &record : records)
            emit scheduled->fstatData(*scheduled, record);
        // Ends only because each call takes at least one record, however slow the clock. The loop
        // stops at length 0, so the further call that stops the queue timer is not made here.
        while (manager->fstatQueueLength() > 0)
            manager->processFstatDataQueue();
    }

    // Null has several causes: no object under that path, an object that is not a file, or a file
    // without a state yet. The pointer is borrowed from the file object, so read it before
    // anything can replace the state.
    Obj::FileState *stateOf(const char *path)
    {
        const Ptr<Obj::Object> found = stash.findFile(s(path));
        const auto *file = qobject_cast<Obj::File *>(found.get());
        return file ? file->state() : nullptr;
    }

    HistoryStash stash;
    Obj::FileManager *manager = stash.fileManager();
    std::unique_ptr<Op::Operation> scheduled;
    std::unique_ptr<Op::Operation> local;
};

// The clock advances only when it is read, which makes the size of a slice exact and independent
// of the machine's speed.
TEST_F(FstatResultsTest, AFloodIsTakenInSlices)
{
    qint64 now = 0;
    manager->setSliceClock([&now] { return now++; });
    constexpr int records = 10000;
    for (int i = 0; i < records; ++i)
        emit scheduled->fstatData(*scheduled,
                                  fstatRecord(QStringLiteral("//depot/f%1.png").arg(i), 1));
    EXPECT_EQ(manager->fstatQueueLength(), records);
    EXPECT_TRUE(manager->isFstatQueueTimerActive());
    int slices = 0;
    // The timer must still be active after the slice that takes the last record, since that slice
    // doesn't stop it; only the next call, which finds the queue empty, does. The bound on the
    // slices keeps a queue that no longer shrinks from looping forever.
    while (manager->fstatQueueLength() > 0)
    {
        const int before = manager->fstatQueueLength();
        manager->processFstatDataQueue();
        ++slices;
        // 200 ms of the clock: 200 records, never the whole flood at once.
        EXPECT_EQ(before - manager->fstatQueueLength(),
                  qMin(before, Obj::FileManager::fstatSliceMs));
        EXPECT_TRUE(manager->isFstatQueueTimerActive());
        ASSERT_LE(slices, records);
    }
    // With a limit of 200 ms this is 10000 / 200 = 50 slices, with no remainder.
    EXPECT_EQ(slices, records / Obj::FileManager::fstatSliceMs);
    manager->processFstatDataQueue();
    EXPECT_FALSE(manager->isFstatQueueTimerActive()) << "an empty queue stops its timer";
    ASSERT_TRUE(stateOf("//depot/f9999.png"));
    EXPECT_EQ(stateOf("//depot/f9999.png")->headRevision, 1u);
}

// Each reading of the clock jumps 1000 ms, far past the 200 ms limit, so the time is up as soon as
// it is checked. A slice that checked before taking its first record would make no progress, and
// deliver would never return.
TEST_F(FstatResultsTest, EachSliceTakesAtLeastOneRecord)
{
    qint64 now = 0;
    manager->setSliceClock([&now] { return now += 1000; });
    deliver({fstatRecord(s("//depot/a.png"), 1), fstatRecord(s("//depot/b.png"), 1)});
    EXPECT_TRUE(stateOf("//depot/a.png"));
    EXPECT_TRUE(stateOf("//depot/b.png"));
}

// Nothing calls the slice directly here: the event loop run by waitFor has to fire the timer.
// Waiting for the timer to stop, not for length 0, also covers the last call on the empty queue.
TEST_F(FstatResultsTest, TheQueueEmptiesThroughItsTimer)
{
    emit scheduled->fstatData(*scheduled, fstatRecord(s("//depot/a.png"), 2));
    ASSERT_TRUE(ObjTest::waitFor([this] { return !manager->isFstatQueueTimerActive(); }));
    EXPECT_EQ(manager->fstatQueueLength(), 0);
    ASSERT_TRUE(stateOf("//depot/a.png"));
    EXPECT_EQ(stateOf("//depot/a.png")->headRevision, 2u);
}

// The same open is stored under the local and the depot key, and the result must be two file
// objects that share one state. In fstatRecord the head revision (3) comes before the have
// revision (2).
TEST_F(FstatResultsTest, TheLocalKeyComesFirstThenTheDepotKey)
{
    Op::Fstat record = fstatRecord(s("//depot/a.png"), 3, s("/ws/a.png"), 2);
    Op::FstatClientState &opened = record.clientStates[s("//depot/a.png")];
    opened.action = FileOpen_Edit;
    // Change 0 stands for the default change and has to show up as the name "default", not as "0".
    opened.change = 0;
    opened.actionOwner = s("bob");
    record.clientStates[s("/ws/a.png")] = opened;
    deliver({record});
    const Ptr<Obj::Object> depotObject = stash.findFile(s("//depot/a.png"));
    const Ptr<Obj::Object> workspaceObject = stash.findFile(s("/ws/a.png"));
    auto *depotFile = qobject_cast<Obj::File *>(depotObject.get());
    auto *workspaceFile = qobject_cast<Obj::File *>(workspaceObject.get());
    ASSERT_TRUE(depotFile);
    ASSERT_TRUE(workspaceFile) << "the local key makes the workspace side";
    ASSERT_TRUE(depotFile->state());
    // Compares pointers, not contents: two equal copies would fail, because a later update of one
    // side would miss the other.
    EXPECT_EQ(depotFile->state(), workspaceFile->state()) << "one state for both sides";
    const Obj::FileState &state = *depotFile->state();
    EXPECT_EQ(state.localPath, s("/ws/a.png"));
    EXPECT_EQ(state.clientPath, s("//ws/a.png"));
    EXPECT_EQ(state.haveRevision, 2u);
    EXPECT_EQ(state.headRevision, 3u);
    EXPECT_EQ(state.changeName, s("default"));
    EXPECT_TRUE(state.openedByCurrentUser);
    EXPECT_TRUE(depotFile->isUpToDate());
}

// Without a client state the record must still give a usable depot side: empty local path and
// change name, have revision 0, and no workspace object made on the way. The size of 40 is what
// fstatRecord gives for head revision 4, ten for each revision.
TEST_F(FstatResultsTest, ARecordWithoutAStateUnderItsDepotPath)
{
    deliver({fstatRecord(s("//depot/a.png"), 4)});
    const Obj::FileState *state = stateOf("//depot/a.png");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->changeName.isEmpty());
    EXPECT_TRUE(state->localPath.isEmpty());
    EXPECT_EQ(state->haveRevision, 0u);
    EXPECT_EQ(state->headRevision, 4u);
    EXPECT_EQ(state->fileSize, 40);
    EXPECT_FALSE(stash.findFile(s("/ws/a.png")));
}

// Two changes are in play: 1234 comes from the client state and becomes the file's change name,
// while 77 belongs to the other user's open and must stay in that entry. The client state's owner
// is ann, so the file does not count as opened by the current user, unlike with bob above.
TEST_F(FstatResultsTest, ChangesAndOtherOpens)
{
    Op::Fstat record = fstatRecord(s("//depot/a.png"), 1);
    Op::FstatClientState opened;
    opened.change = 1234;
    opened.action = FileOpen_Edit;
    opened.actionOwner = s("ann");
    record.clientStates.insert(s("//depot/a.png"), opened);
    record.otherOpens.append({s("ann@ws2"), s("edit"), s("77"), true});
    record.otherLocked = true;
    record.otherLockOwner = s("ann@ws2");
    deliver({record});
    const Obj::FileState *state = stateOf("//depot/a.png");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->changeName, s("1234"));
    EXPECT_FALSE(state->openedByCurrentUser);
    ASSERT_EQ(state->otherOpens.size(), 1);
    EXPECT_EQ(state->otherOpens.at(0).change, s("77"));
    EXPECT_EQ(state->lockOwner, s("ann@ws2"));
    EXPECT_TRUE(state->otherLock);
}

TEST_F(FstatResultsTest, ASecondSliceOnTheStackIsRefused)
{
    // The object has to exist before the record arrives, so that there is something to connect to.
    const Ptr<Obj::File> file = stash.fileOf(s("//depot/a.png"));
    // Static because a message handler is a plain function pointer and its lambda can't capture.
    // It is cleared since a static would keep the warnings of an earlier run in the same process.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &text)
        {
            if (type == QtWarningMsg) warnings.append(text);
        });
    int nested = 0;
    // The update of a.png is signalled while the outer slice is still working, so this slot calls
    // into the manager in the middle of its loop. The inner call must return with a warning and
    // take no record.
    QObject::connect(file.get(), qOverload<>(&Obj::Object::updated), manager,
                     [this, &nested]
                     {
                         ++nested;
                         manager->processFstatDataQueue();
                     });
    deliver({fstatRecord(s("//depot/a.png"), 1), fstatRecord(s("//depot/b.png"), 1)});
    // Restored before the checks, because a failing ASSERT leaves the test at once and would leave
    // the handler installed.
    qInstallMessageHandler(previous);
    EXPECT_EQ(nested, 1);
    ASSERT_EQ(warnings.size(), 1);
    // The whole text is compared, so a change of wording in the manager has to be made here too,
    // letter by letter.
    EXPECT_EQ(warnings.at(0),
              s("FileManager::processFstatDataQueue has been called twice on the stack. Maybe a "
                "call withing the processing loop led to a local event loop running?"));
    EXPECT_TRUE(stateOf("//depot/b.png")) << "the outer slice goes on";
}

TEST_F(FstatResultsTest, MessagesGiveTheirFilesADisposition)
{
    struct Case
    {
        const char *name;
        const ErrorId *id;
        std::initializer_list<const char *> args;
        bool depotCommand;
        const char *file;
        int disposition;
    };
    const Case cases[] = {
        {"no such file, depot path",
         &MsgDm::NoNoSuchFile,
         {"//depot/gone.png"},
         true,
         "//depot/gone.png",
         FileDisp_NotInDepot},
        {"not in view, depot path",
         &MsgDm::FileFileNotClientView,
         {"//depot/out.png"},
         true,
         "//depot/out.png",
         FileDisp_NotMapped},
        {"protected, depot path",
         &MsgDm::ProtectedProtectedNamespaceAccessDenied,
         {"//depot/p%40x.png"},
         true,
         "//depot/p@x.png",
         FileDisp_NotMapped},
        {"must refer to the client",
         &MsgDm::MustReferClientDepot,
         {"//other/m.png", "ws"},
         true,
         "//other/m.png",
         FileDisp_NotInDepot},
        {"not in view, local path",
         &MsgDm::FileFileNotClientView,
         {"/elsewhere/x.png"},
         false,
         "/elsewhere/x.png",
         FileDisp_NotMapped},
        {"not under the root, local path",
         &MsgDb::PathNotUnderClientS,
         {"/elsewhere/y.png", "/ws"},
         false,
         "/elsewhere/y.png",
         FileDisp_NotMapped},
    };
    for (const Case &c : cases)
    {
        // The file object is made first, as a message alone makes none. It has no state yet, so
        // the disposition read below can only come from the message.
        const Ptr<Obj::File> file = stash.fileOf(s(c.file));
        QSignalSpy updated(file.get(), qOverload<>(&Obj::Object::updated));
        Op::Operation *op = c.depotCommand ? scheduled.get() : local.get();
        emit op->message(*op, messageOf(*c.id, c.args));
        ASSERT_TRUE(file->state()) << c.name;
        EXPECT_EQ(int(file->state()->disposition), c.disposition) << c.name;
        // One message gives exactly one update.
        EXPECT_EQ(updated.count(), 1) << c.name;
    }
}

// Three ways to change nothing: a message whose text names a file the stash holds but which is not
// one of the known ids, a known id for a path without an object, and a message from which no path
// can be taken.
TEST_F(FstatResultsTest, OtherMessagesAndUnknownFilesChangeNothing)
{
    const Ptr<Obj::File> file = stash.fileOf(s("//depot/a.png"));
    emit scheduled->message(*scheduled, ObjTest::makeMessage(2, s("//depot/a.png - whatever.")));
    EXPECT_FALSE(file->state());
    emit scheduled->message(*scheduled, messageOf(MsgDm::NoNoSuchFile, {"//depot/unknown.png"}));
    EXPECT_FALSE(stash.findFile(s("//depot/unknown.png"))) << "no object is made for it";
    EXPECT_TRUE(manager->messagePath(ObjTest::makeMessage(3, s("failed"))).path.isEmpty());
}

// The record has a have revision and a local path, so nothing but the switch keeps it off the lock
// list. With an empty list, done must not start a command.
TEST_F(FstatResultsTest, WithTheEdgeSwitchOffNoLockCheckRuns)
{
    deliver({fstatRecord(s("//depot/a.png"), 2, s("/ws/a.png"), 2)});
    EXPECT_TRUE(manager->lockPathList().isEmpty());
    emit scheduled->done(*scheduled);
    EXPECT_TRUE(stash.operations.isEmpty());
}

TEST_F(FstatResultsTest, OnAnEdgeServerLocalAndStreamDepotFilesGetTheirLocks)
{
    Op::Context context;
    stash.setContext(&context);
    stash.setEdgeServer(true);
    // The description must be in place before the list is made dirty, since that is what starts
    // the listing taken below. The manager learns from its rows which type each depot has.
    stash.descriptions.insert(
        3, ObjTest::listDesc({"551 Depot word 32 key", "552 Type word 10 required"}));
    stash.formList(3)->setDirty(&stash);
    std::unique_ptr<Op::Operation> listing(stash.takeOperation());
    ObjTest::playListing(listing.get(),
                         {ObjTest::listRow({{"Depot", s("depot")}, {"Type", s("local")}}),
                          ObjTest::listRow({{"Depot", s("main")}, {"Type", s("stream")}}),
                          ObjTest::listRow({{"Depot", s("far")}, {"Type", s("remote")}})});
    deliver({fstatRecord(s("//depot/a@b.png"), 3, s("/ws/a@b.png"), 2),
             fstatRecord(s("//main/c.png"), 1), fstatRecord(s("//far/d.png"), 1)});
    EXPECT_EQ(manager->lockPathList(),
              (QStringList{s("//depot/a%40b.png#2"), s("//main/c.png#0")}));

    // Done of the scheduled fstat turns the collected paths into one check command and empties the
    // list, so the next fstat starts from nothing.
    emit scheduled->done(*scheduled);
    EXPECT_TRUE(manager->lockPathList().isEmpty());
    std::unique_ptr<Op::Operation> check(stash.takeOperation());
    ASSERT_TRUE(check);
    EXPECT_EQ(check->type(), Op::OpTypes_h::OT_Fstat);
    EXPECT_EQ(check->args().join(QLatin1Char(' ')), s("-OL -L //depot/a%40b.png#2 //main/c.png#0"));
    EXPECT_TRUE(check->suppressArgumentsInLog());
    EXPECT_TRUE(check->isTagged());

    Op::Fstat locked = fstatRecord(s("//depot/a@b.png"), 3, s("/ws/a@b.png"), 2);
    locked.lockGlobal = true;
    locked.otherLocked = true;
    locked.otherLockOwner = s("ann@ws2");
    // The state is read right after the signal, with no slice run in between: records of the check
    // are applied directly and don't pass through the queue.
    emit check->fstatData(*check, locked);
    const Obj::FileState *state = stateOf("//depot/a@b.png");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->lockGlobal);
    EXPECT_FALSE(state->lockOnCommit);
    EXPECT_EQ(state->lockOwner, s("ann@ws2"));
    emit check->done(*check);
    // Done disconnected the check's records.
    locked.lockGlobal = false;
    // If the record still arrived, it would set the flag to false.
    emit check->fstatData(*check, locked);
    EXPECT_TRUE(stateOf("//depot/a@b.png")->lockGlobal);
    // The context is a local and dies before the fixture's stash, so the stash must let go of it
    // first.
    stash.setContext(nullptr);
}

TEST_F(FstatResultsTest, RevisionRecords)
{
    const Ptr<Obj::File> file = stash.fileOf(s("//depot/a.png"));
    // The workspace is given revision 3, the one the record below describes. That match is why the
    // record's size also goes into the file's state.
    manager->setFileState(file.get(), ObjTest::depotState(s("//depot/a.png"), s("/ws/a.png"), 3, 5),
                          false);
    Op::Fstat record = fstatRecord(s("//depot/a.png"), 3);
    record.fileSize = 333;
    QSignalSpy updated(file.get(), qOverload<>(&Obj::Object::updated));
    // Called directly, so the result is there at once and no slice has to run. The revision's
    // change number of 103 comes from the fixture's record for revision 3.
    manager->processRevisionFstat(*scheduled, record);
    const Ptr<Obj::FileRevision> revision = stash.revision(s("//depot/a.png"), 3);
    EXPECT_TRUE(revision->isUpToDate());
    EXPECT_EQ(revision->changeNumber(), 103u);
    EXPECT_EQ(revision->size(), 333);
    EXPECT_EQ(file->state()->fileSize, 333) << "the workspace has this revision";
    EXPECT_EQ(updated.count(), 1);

    // A record with head revision 0 describes no revision, so no object may appear under "#0".
    Op::Fstat noHead = fstatRecord(s("//depot/a.png"), 0);
    manager->processRevisionFstat(*scheduled, noHead);
    EXPECT_EQ(stash.findFileRevision(s("//depot/a.png#0")).get(), nullptr);
}

// The record's size belongs to head revision 5, which gets 50. Revision 3, the one in the
// workspace, must keep -1, its value while no size is known, rather than take over the head's
// size.
TEST_F(FstatResultsTest, TheHeadSizeGoesToTheHeadRevisionOnly)
{
    const Ptr<Obj::FileRevision> have = stash.revision(s("//depot/a.png"), 3);
    const Ptr<Obj::FileRevision> head = stash.revision(s("//depot/a.png"), 5);
    deliver({fstatRecord(s("//depot/a.png"), 5, s("/ws/a.png"), 3)});
    EXPECT_EQ(head->size(), 50);
    EXPECT_EQ(have->size(), -1);
}

// The record queued before the shutdown is not dropped by the shutdown itself but by the next
// record to arrive, which is not queued either. The timer has to stop along with it, so no slice
// runs afterwards.
TEST_F(FstatResultsTest, AfterShutdownRecordsClearTheQueue)
{
    Op::Context context;
    stash.setContext(&context);
    emit scheduled->fstatData(*scheduled, fstatRecord(s("//depot/a.png"), 1));
    EXPECT_EQ(manager->fstatQueueLength(), 1);
    context.shutdown();
    emit scheduled->fstatData(*scheduled, fstatRecord(s("//depot/b.png"), 1));
    EXPECT_EQ(manager->fstatQueueLength(), 0);
    EXPECT_FALSE(manager->isFstatQueueTimerActive());
    stash.setContext(nullptr);
}

} // namespace

} // namespace fstatresults_test
