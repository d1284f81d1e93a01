// Shelved files and stream revisions: a shelved file's key, name,
// directory and display texts; the shelf fstat's command line; its record
// filling the object (file type, size and digest kept once known) and a
// shelf fstat that ends without a record ending the refresh, so the next
// one may start; the shelved files of a pending change filled from its
// shelf records and from its describe record (none over the file limit).
// The stream-log agent files one stream revision per indexed entry,
// updates them on a second run, and files nothing for a record without
// entries; a change of a stream starts that log for its revision.

#include <gtest/gtest.h>

#include "agentharness_fixture.h"
#include "changestash_fixture.h"
#include "coreutil/stringcache.h"
#include "historystash_fixture.h"
#include "obj/change.h"
#include "obj/changeformlist.h"
#include "obj/file.h"
#include "obj/objectcache.h"
#include "obj/pendingchange.h"
#include "obj/shelvedfile.h"
#include "obj/streamlogagent.h"
#include "obj/streamrevision.h"
#include "op/operation.h"
#include "op/task.h"

namespace shelvedfile_test
{

using Obj::Ptr;
using ObjTest::Reply;

namespace
{

// A stash whose shelved files and stream revisions are the real objects.
class ShelfStash : public ObjTest::HistoryStash
{
public:
    // The qualified call goes past HistoryStash to the base implementation. It also avoids virtual
    // dispatch, which would lead straight back into this method.
    Ptr<Obj::Object> newShelvedFile(const QString &depotPath, const QString &change) override
    {
        return Obj::Stash::newShelvedFile(depotPath, change);
    }
    // Goes past HistoryStash in the same way; the stream log test casts what the stash returns to
    // Obj::StreamRevision and needs the real type.
    Ptr<Obj::Object> createStreamRevision(const QStringList &row) override
    {
        return Obj::Stash::createStreamRevision(row);
    }
};

class ShelvedFileTest : public testing::Test
{
protected:
    // Commands sent through the context end up in its recorded list, which the stream log test
    // reads and answers with replay(). The fstat and describe tests take the operation from the
    // stash instead and emit its signals by hand.
    void SetUp() override { stash.setContext(&context); }

    // The raw pointer is backed by the reference in held. The next call replaces that reference,
    // so a test should finish with one file before it asks for another, or keep a reference of its
    // own.
    Obj::ShelvedFile *shelved(const char *path, const char *change)
    {
        held = stash.shelvedFile(QString::fromUtf8(path), QString::fromUtf8(change));
        return qobject_cast<Obj::ShelvedFile *>(held.get());
    }

    // Builds a record the way a shelf fstat would deliver it. The revision travels as the have
    // revision of a client state filed under the path, while the base record is made with 0, so a
    // test that sees 4 knows it came from the client state. Both resolve flags are set on purpose
    // of the status check, which expects "unresolved" to win.
    static Op::Fstat shelfRecord(const QString &path, int have, qint64 size)
    {
        Op::Fstat fstat = ObjTest::fstatRecord(path, 0);
        Op::FstatClientState state;
        state.haveRev = have;
        state.action = Op::OpFstat_h::FileOpen_Edit;
        state.unresolved = true;
        state.resolved = true;
        fstat.clientStates.insert(path, state);
        fstat.type = Obj::FileType(QStringLiteral("binary+l"));
        fstat.fileSize = size;
        fstat.digest = QStringLiteral("0123ABCD");
        fstat.movedFile = QStringLiteral("//depot/old.txt");
        return fstat;
    }

    // Members are destroyed in reverse order: the held object goes first, then the stash, and the
    // context that the stash points to goes last. Keep this order when adding members.
    ObjTest::RecordingContext context;
    ShelfStash stash;
    Ptr<Obj::Object> held;
};

} // namespace

// Checks what can be told from path and change alone, before a record arrives. The key joins the
// two with nothing between them, while the file argument puts "@=" before the change number. An
// unknown size is -1 as a number and empty as a text.
TEST_F(ShelvedFileTest, KeyNameDirectoryAndDisplayTexts)
{
    Obj::ShelvedFile *file = shelved("//depot/a/b.txt", "123");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->type(), 20);
    EXPECT_EQ(file->key(), "//depot/a/b.txt123");
    EXPECT_EQ(file->name(), "b.txt");
    EXPECT_EQ(file->directoryPath(&stash), "//depot/a");
    EXPECT_EQ(file->property("directoryPath").toString(), "//depot/a");
    EXPECT_EQ(file->property("depotPath").toString(), "//depot/a/b.txt");
    EXPECT_EQ(file->pendingChange(), 123u);
    EXPECT_EQ(file->fileSpecArg(&stash).escapedPathWithRevision(), "//depot/a/b.txt@=123");
    EXPECT_FALSE(file->isUpToDate());
    EXPECT_EQ(file->size(), -1);
    EXPECT_EQ(file->property("fileSize").toString(), "");
    EXPECT_EQ(stash.shelvedFile(QStringLiteral("//depot/a/b.txt"), QStringLiteral("123")).get(),
              file)
        << "one object per path and change";
    // A change that is not a number throughout counts as 0; the leading 12 of "12x" is not used.
    // This call also replaces the reference in held, so it comes after the last use of file.
    EXPECT_EQ(shelved("//depot/x.txt", "12x")->pendingChange(), 0u);
}

TEST_F(ShelvedFileTest, AKnownDepotFileLendsItsDepotPath)
{
    // With a file object but no file state yet, the path stays as asked.
    const Ptr<Obj::File> known = stash.fileOf(QStringLiteral("//depot/k.txt"));
    ASSERT_TRUE(known);
    // The file object in known stays referenced during the lookup, so the shelved file is made
    // while a depot file of the same path exists.
    Obj::ShelvedFile *file = shelved("//depot/k.txt", "9");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path(), "//depot/k.txt");
    EXPECT_EQ(file->key(), "//depot/k.txt9");
}

TEST_F(ShelvedFileTest, TheKindOfAnUnknownLocalFileComesFromItsSuffix)
{
    // The pool is reached through a static call and not through the stash, so its entries are
    // shared with other users of the cache. The "qqz" checks below depend on nobody having stored
    // a description for that suffix.
    StringCache *memo = Obj::ObjectCache::stringPool();
    memo->store(QStringLiteral("psd"), QStringLiteral("Layered image"));
    EXPECT_EQ(shelved("//depot/a.psd", "1")->localKind(), "Layered image");
    // Without a stored description the suffix itself serves as the kind, and the next line shows
    // that this fallback is stored in the pool too.
    EXPECT_EQ(shelved("//depot/a.qqz", "1")->localKind(), "qqz");
    EXPECT_EQ(memo->lookup(QStringLiteral("qqz")), "qqz");
    // A leading dot begins the name and does not start a suffix, so ".hidden" has no kind, just
    // like a name without a dot.
    EXPECT_EQ(shelved("//depot/.hidden", "1")->localKind(), "");
    EXPECT_EQ(shelved("//depot/README", "1")->localKind(), "");
}

TEST_F(ShelvedFileTest, TheShelfFstatAndItsRecord)
{
    Obj::ShelvedFile *file = shelved("//depot/a/b@c.txt", "123");
    ASSERT_TRUE(file->update(&stash, 0, true));
    // The test owns the operation it takes and plays the server by emitting the signals itself,
    // which makes the state between record and end visible.
    std::unique_ptr<Op::Operation> op(stash.takeOperation());
    ASSERT_TRUE(op);
    EXPECT_EQ(op->type(), Op::OpTypes_h::OT_Fstat);
    // The "@" in the file name is sent as "%40", because a bare one would begin a revision in a
    // file argument.
    EXPECT_EQ(op->args(), QStringList({"-Op", "-Rs", "-e", "123", "//depot/a/b%40c.txt"}));
    EXPECT_TRUE(file->isUpdating());

    // The record alone makes the file up to date; the operation has not reported its end yet.
    emit op->fstatData(*op, shelfRecord(QStringLiteral("//depot/a/b@c.txt"), 4, 0));
    EXPECT_TRUE(file->isUpToDate());
    EXPECT_EQ(file->property("depotPath").toString(), "//depot/a/b@c.txt #4");
    EXPECT_EQ(file->revision(), 4u);
    EXPECT_EQ(file->size(), -1) << "a size of 0 is no size";
    EXPECT_EQ(file->fileTypeText(), "binary+l");
    EXPECT_EQ(file->digest(), "0123ABCD");
    EXPECT_EQ(file->movedFile(), "//depot/old.txt");
    // The record sets both the resolved and the unresolved flag, and unresolved takes precedence.
    EXPECT_EQ(file->property("resolveStatus").toString(), "unresolved");
    EXPECT_EQ(file->property("pendingAction").toString(),
              Obj::File::actionName(Op::OpFstat_h::FileOpen_Edit));

    // Later records keep type, size and digest once known.
    Op::Fstat later = shelfRecord(QStringLiteral("//depot/a/b@c.txt"), 5, 900);
    later.type = Obj::FileType(QStringLiteral("text"));
    later.digest = QStringLiteral("FFFF");
    file->updateFromFstat(later);
    EXPECT_EQ(file->revision(), 5u);
    EXPECT_EQ(file->size(), 900);
    EXPECT_EQ(file->fileTypeText(), "binary+l");
    EXPECT_EQ(file->digest(), "0123ABCD");
    // Ending after a record leaves the file up to date, in contrast to an end without one, which
    // the next test covers.
    emit op->done(*op);
    EXPECT_TRUE(file->isUpToDate());
}

TEST_F(ShelvedFileTest, AShelfFstatWithoutARecordEndsTheRefresh)
{
    Obj::ShelvedFile *file = shelved("//depot/gone.txt", "77");
    ASSERT_TRUE(file->update(&stash, 0, true));
    std::unique_ptr<Op::Operation> op(stash.takeOperation());
    ASSERT_TRUE(op);
    // The end is reported with no fstatData before it, as for a file that is no longer shelved.
    emit op->done(*op);
    EXPECT_FALSE(file->isUpdating());
    EXPECT_FALSE(file->isUpToDate());
    EXPECT_TRUE(file->update(&stash, 0, true)) << "a later refresh starts";
    // The second refresh queued an operation of its own, and whoever takes it from the stash has
    // to delete it.
    delete stash.takeOperation();
}

TEST_F(ShelvedFileTest, APendingChangeFillsItsShelvedFiles)
{
    const Ptr<Obj::PendingChange> change = Obj::PendingChange::create(&stash, QStringLiteral("55"));
    // This operation is never run; it merely fills the sender argument of the handler called
    // below.
    std::unique_ptr<Op::Operation> op(Op::Task::create(Op::OpTypes_h::OT_Fstat, QString()));
    ASSERT_TRUE(op);
    change->fstatShelvedData(*op, shelfRecord(QStringLiteral("//depot/s.png"), 2, 4096));
    // The record does not name the change: the file is filed under the number of the change that
    // handled it. The find call returns null when nothing is filed, so a result here proves that
    // the handler made the object.
    const Ptr<Obj::Object> found =
        stash.findShelvedFile(QStringLiteral("//depot/s.png"), QStringLiteral("55"));
    auto *file = qobject_cast<Obj::ShelvedFile *>(found.get());
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isUpToDate());
    EXPECT_EQ(file->revision(), 2u);
    EXPECT_EQ(file->size(), 4096);
}

TEST_F(ShelvedFileTest, TheDescribeOfAChangeFillsItsShelvedFiles)
{
    const Ptr<Obj::PendingChange> change = Obj::PendingChange::create(&stash, QStringLiteral("56"));
    // The "shelved" entry counts by being present, since its value is empty. It has to be applied
    // before update(), so that the refresh asks for the shelved files.
    change->applyListData(
        {{"Change", "56"}, {"Status", "pending"}, {"Client", "ws9"}, {"shelved", ""}});
    ASSERT_TRUE(change->hasShelvedFiles());
    // Clearing the list drops whatever was recorded during the setup, so the comparisons below see
    // just the commands of this refresh.
    stash.commands.clear();
    ASSERT_TRUE(change->update(&stash, 0, true));
    ASSERT_EQ(stash.commands, QStringList({"zv describe -s -S 56"}));
    std::unique_ptr<Op::Operation> describe(stash.takeOperation());
    ASSERT_TRUE(describe);
    // The number at the end of a key ties the fields of one file together. Entry 0 has all its
    // fields, while entry 1 lacks digest and size to show the defaults. The path of entry 0
    // arrives with "%40" and is filed with a plain "@".
    emit describe->taggedData(*describe, {{"Change", "56"},
                                          {"stream", "//streams/dev"},
                                          {"depotFile0", "//depot/a%40b.png"},
                                          {"rev0", "3"},
                                          {"action0", "edit"},
                                          {"type0", "binary+l"},
                                          {"digest0", "0123ABCD"},
                                          {"fileSize0", "4096"},
                                          {"depotFile1", "//depot/new.txt"},
                                          {"rev1", "1"},
                                          {"action1", "add"},
                                          {"type1", "text"}});
    EXPECT_EQ(change->shelvedRevisions(),
              (QHash<QString, int>{{"//depot/a@b.png", 3}, {"//depot/new.txt", 1}}));

    // Both files are known from the record alone: no shelf fstat runs.
    EXPECT_EQ(stash.commands, QStringList({"zv describe -s -S 56"}));
    // Looks up without creating, so a null result means the describe filed nothing. It shares held
    // with the fixture, so asking for the second file drops the reference to the first.
    const auto filed = [&](const char *path)
    {
        held = stash.findShelvedFile(QString::fromUtf8(path), QStringLiteral("56"));
        return qobject_cast<Obj::ShelvedFile *>(held.get());
    };
    Obj::ShelvedFile *image = filed("//depot/a@b.png");
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isUpToDate());
    EXPECT_EQ(image->revision(), 3u);
    EXPECT_EQ(image->pendingAction(), Op::OpFstat_h::FileOpen_Edit);
    EXPECT_EQ(image->fileTypeText(), "binary+l");
    EXPECT_EQ(image->digest(), "0123ABCD");
    EXPECT_EQ(image->size(), 4096);
    Obj::ShelvedFile *added = filed("//depot/new.txt");
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->isUpToDate());
    EXPECT_EQ(added->revision(), 1u);
    EXPECT_EQ(added->pendingAction(), Op::OpFstat_h::FileOpen_Add);
    EXPECT_EQ(added->fileTypeText(), "text");
    EXPECT_EQ(added->digest(), "");
    EXPECT_EQ(added->size(), -1) << "no size in the record";

    // A later describe without revision or size keeps them; the unnumbered
    // entries serve a negative index.
    added->updateFromDescribe({{"rev", ""}, {"action", "delete"}, {"type", "text"}}, -1);
    EXPECT_EQ(added->revision(), 1u);
    EXPECT_EQ(added->pendingAction(), Op::OpFstat_h::FileOpen_Delete);
    EXPECT_EQ(added->size(), -1);
    emit describe->done(*describe);
    // Disposes of an operation that may have been queued by the end of the describe; delete
    // accepts null when there is none.
    delete stash.takeOperation();
}

TEST_F(ShelvedFileTest, AChangeOverTheFileLimitFilesNoShelvedFiles)
{
    // With a limit of 1, the two files in the record are one too many. Their revisions are still
    // kept on the change, but no shelved file objects are made for either, not even for the first.
    stash.setMaxChangelistFileCount(1);
    const Ptr<Obj::PendingChange> change = Obj::PendingChange::create(&stash, QStringLiteral("57"));
    std::unique_ptr<Op::Operation> op(Op::Task::create(Op::OpTypes_h::OT_Describe, QString()));
    ASSERT_TRUE(op);
    change->shelveTaggedData(*op, {{"Change", "57"},
                                   {"depotFile0", "//depot/a.txt"},
                                   {"rev0", "2"},
                                   {"depotFile1", "//depot/b.txt"},
                                   {"rev1", "4"}});
    EXPECT_EQ(change->shelvedRevisions(),
              (QHash<QString, int>{{"//depot/a.txt", 2}, {"//depot/b.txt", 4}}));
    EXPECT_FALSE(stash.findShelvedFile(QStringLiteral("//depot/a.txt"), QStringLiteral("57")));
    EXPECT_FALSE(stash.findShelvedFile(QStringLiteral("//depot/b.txt"), QStringLiteral("57")));
}

TEST_F(ShelvedFileTest, TheStreamLogFilesAndUpdatesRevisions)
{
    const QString stream = QStringLiteral("//streams/main");
    // Runs one agent from start to end: run() records the command, replay() feeds it the record,
    // and done reports the outcome. The flag is a local captured by reference, so done has to
    // arrive before replay() returns.
    const auto runLog = [&](const Op::TagDict &record)
    {
        auto *agent = new Obj::StreamLogAgent(&stash);
        agent->setStream(stream);
        bool success = false;
        QObject::connect(agent, &Obj::AgentSingleShot::done,
                         [&success](bool ok, const Obj::Agent &) { success = ok; });
        agent->run();
        // The context keeps the commands of earlier runs, so the newest entry is the one to check.
        EXPECT_EQ(context.recorded.last().type, Op::OpTypes_h::OT_Streamlog);
        EXPECT_EQ(context.recorded.last().args, QStringList({"-l", stream}));
        EXPECT_TRUE(context.recorded.last().tagged);
        EXPECT_TRUE(context.replay({Reply::tagged(record)}));
        return success;
    };
    // Entry 0 is complete, and its "none" means no associated change. Entry 1 tests the edges: the
    // time "x" is no number and becomes 0, the action "delete" marks the revision as deleted, and
    // "41" counts as an associated change.
    EXPECT_TRUE(runLog({{"change0", "42"},
                        {"time0", "1700000000"},
                        {"user0", "ann"},
                        {"client0", "ws"},
                        {"desc0", "first"},
                        {"action0", "edit"},
                        {"associatedChange0", "none"},
                        {"change1", "40"},
                        {"time1", "x"},
                        {"action1", "delete"},
                        {"associatedChange1", "41"}}));
    // The reference in first keeps this revision alive through the later runs, so comparing its
    // address after the second run is meaningful.
    const Ptr<Obj::Object> first = stash.streamRevision(stream, 42);
    auto *revision = qobject_cast<Obj::StreamRevision *>(first.get());
    ASSERT_TRUE(revision);
    EXPECT_EQ(revision->type(), 27);
    EXPECT_EQ(revision->name(), "//streams/main@42");
    EXPECT_EQ(revision->key(), "//streams/main@42");
    EXPECT_EQ(revision->user(), "ann");
    EXPECT_EQ(revision->time(), 1700000000);
    EXPECT_FALSE(revision->hasAssociatedChange());
    EXPECT_FALSE(revision->isDeleted());
    EXPECT_TRUE(revision->isUpToDate());
    auto *older = qobject_cast<Obj::StreamRevision *>(stash.streamRevision(stream, 40).get());
    ASSERT_TRUE(older);
    EXPECT_EQ(older->time(), 0);
    EXPECT_TRUE(older->isDeleted());
    EXPECT_TRUE(older->hasAssociatedChange());
    // Change 41 appeared just as the associated change of revision 40, which does not make it a
    // revision of the stream.
    EXPECT_FALSE(stash.streamRevision(stream, 41));

    // The second record repeats change 42 with another user. The existing object takes the new
    // user, so holders of the old pointer see the update.
    EXPECT_TRUE(runLog({{"change0", "42"}, {"user0", "bob"}}));
    EXPECT_EQ(stash.streamRevision(stream, 42).get(), revision) << "updated, not made anew";
    EXPECT_EQ(revision->user(), "bob");

    // Entries are read from index 0 upwards, so a record that starts at "change1" has none. The
    // run still ends successfully.
    EXPECT_TRUE(runLog({{"change1", "43"}}));
    EXPECT_FALSE(stash.streamRevision(stream, 43)) << "without change0 nothing is filed";
}

TEST(ChangeStreamRevisionTest, AStreamChangeStartsTheStreamLog)
{
    // Declared before the stash, so it is destroyed after it.
    ObjTest::RecordingContext context;
    ObjTest::ChangeStash stash(QStringLiteral("streamlog:1"));
    stash.setContext(&context);
    stash.setServerLevel(47);
    const Ptr<Obj::Object> listObject = stash.formList(1);
    auto *list = qobject_cast<Obj::ChangeFormList *>(listObject.get());
    ASSERT_TRUE(list);
    const Ptr<Obj::Change> change(
        qobject_cast<Obj::Change *>(list->createForm(QStringLiteral("42")).get()));
    ASSERT_TRUE(change);

    // Without a stream there is no revision and no command.
    EXPECT_FALSE(change->streamRevision());
    EXPECT_TRUE(context.recorded.isEmpty());

    change->setField(QStringLiteral("Stream"), QStringLiteral("//streams/main"));
    // The revision is returned at once, before the log command has any reply, and it is already
    // filed in the stash under stream and change number.
    const Ptr<Obj::Object> revision = change->streamRevision();
    ASSERT_TRUE(revision);
    EXPECT_EQ(stash.streamRevision(QStringLiteral("//streams/main"), 42).get(), revision.get());
    // Exactly one command has run, although the revision was also looked up through the stash in
    // between.
    ASSERT_EQ(context.recorded.size(), 1);
    EXPECT_EQ(context.recorded[0].type, Op::OpTypes_h::OT_Streamlog);
    EXPECT_EQ(context.recorded[0].args, QStringList({"-l", "//streams/main"}));
    // Plays an answer without any records, so the started log command does not stay open.
    EXPECT_TRUE(context.replay({}));
    // Detaches the stash from the local context before both go out of scope.
    stash.setContext(nullptr);
}

} // namespace shelvedfile_test
