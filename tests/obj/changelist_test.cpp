// The changelists: a describe record turned into fields, files, jobs and
// the revisions of a submitted change (wildcard escapes, the file limit,
// shelved files, a record of another change, the numbered entries ending
// at the first gap), the describe arguments by permission, the change's
// stream by protocol level and stream state, its number, the errors that
// say the change does not exist, the related objects, and a change that a
// receiver lets go while the record is read.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "changestash_fixture.h"
#include "formlistharness_fixture.h"
#include "obj/change.h"
#include "obj/changeformlist.h"
#include "obj/client.h"
#include "obj/file.h"
#include "obj/filerevision.h"
#include "obj/pendingchange.h"
#include "op/operation.h"
#include "support/msgcatalog.h"

namespace changelist_test
{

using namespace ObjTest;
using Obj::Change;
using Obj::Changelist;
using Obj::PendingChange;
using Obj::Ptr;

namespace
{

// The change of the number, made by the submitted change list.
Ptr<Change> submitted(ChangeStash &stash, const QString &name)
{
    // The list object is held for the whole function, because the cast below gives a plain pointer
    // that does not keep it alive. If the object is not a change list, the caller gets an empty
    // Ptr.
    const Ptr<Obj::Object> listObject = stash.formList(1);
    auto *list = qobject_cast<Obj::ChangeFormList *>(listObject.get());
    if (!list) return Ptr<Change>();
    // The temporary from createForm lives to the end of this expression, so the new Ptr has hold
    // of the form before the temporary lets go. A form of another type becomes an empty Ptr.
    return Ptr<Change>(qobject_cast<Change *>(list->createForm(name).get()));
}

// Refreshes the change and plays its describe with the records.
void describe(ChangeStash &stash, Changelist &change, const QList<Op::TagDict> &records,
              const QList<Op::Message> &messages = {})
{
    change.update(&stash, -1, true);
    // kept() searches from the newest operation back, so this is the describe of the refresh just
    // made, even if the stash holds older ones.
    Op::Operation *op = stash.kept(QStringLiteral("zv describe"));
    // A failed assertion leaves this helper but not the test that called it. The commands are
    // printed so that the one sent instead can be seen.
    ASSERT_NE(op, nullptr) << stash.commands.join(QLatin1Char('\n')).toStdString();
    playListing(op, records, messages);
}

// The entries are uneven on purpose: the first file has all its details, the second a revision but
// no type or digest, and the third no revision. Numbers 3 and 4 are absent, so the path at 5 lies
// behind a gap. The paths are escaped as the server sends them.
Op::TagDict threeFiles(const QString &change)
{
    return record({{"Change", change},
                   {"User", "ann"},
                   {"Client", "ws9"},
                   {"Status", "submitted"},
                   {"Date", "1700000100"},
                   {"Description", "first line\nsecond line\n"},
                   {"depotFile0", "//depot/a%2Ab.txt"},
                   {"rev0", "3"},
                   {"type0", "text"},
                   {"action0", "edit"},
                   {"digest0", "0CC175B9C0F1B6A831C399E269772661"},
                   {"fileSize0", "1"},
                   {"depotFile1", "//depot/b.txt"},
                   {"rev1", "1"},
                   {"depotFile2", "//depot/dir/c%40d.txt"},
                   {"depotFile5", "//depot/not-read.txt"},
                   {"job0", "job2"},
                   {"job1", "job1"}});
}

} // namespace

TEST(ChangelistTest, ADescribeRecordBecomesFieldsFilesJobsAndRevisions)
{
    ChangeStash stash(QStringLiteral("describe:1"));
    const Ptr<Change> change = submitted(stash, QStringLiteral("1234"));
    ASSERT_TRUE(change);
    describe(stash, *change, {threeFiles(QStringLiteral("1234"))});

    // Three entries in a row; the gap at 3 ends them whatever follows.
    EXPECT_EQ(change->fileSet(),
              QSet<QString>({"//depot/a*b.txt#3", "//depot/b.txt#1", "//depot/dir/c@d.txt"}));
    EXPECT_EQ(change->field("User").toString(), "ann");
    EXPECT_EQ(change->client(), "ws9");
    EXPECT_EQ(change->status(), "submitted");
    EXPECT_EQ(change->field("Date").toString(), "1700000100");
    // The record names job2 before job1, so this expects the jobs in sorted order and not in that
    // of their entries.
    EXPECT_EQ(change->field("Jobs").toStringList(), QStringList({"job1", "job2"}));
    EXPECT_TRUE(change->exists());
    EXPECT_TRUE(change->isUpToDate());
    EXPECT_TRUE(change->isFullyLoaded());

    // The revision of the first file, filled from its entries and the
    // change's own.
    const Ptr<Obj::Object> found = stash.findFileRevision(QStringLiteral("//depot/a*b.txt#3"));
    // The plain pointer is valid as long as the Ptr above holds the revision.
    auto *revision = qobject_cast<Obj::FileRevision *>(found.get());
    ASSERT_NE(revision, nullptr);
    EXPECT_EQ(revision->changeNumber(), 1234u);
    EXPECT_EQ(revision->userName(), "ann");
    EXPECT_EQ(revision->clientName(), "ws9");
    EXPECT_EQ(revision->depotTime(), 1700000100u);
    // The description has two lines, and the short text stops before the line break.
    EXPECT_EQ(revision->shortDescriptionText(), "first line");
    EXPECT_EQ(revision->size(), 1);
    EXPECT_EQ(revision->digest(), "0CC175B9C0F1B6A831C399E269772661");
    EXPECT_EQ(revision->fileTypeText(), "text");
    // The record's "edit" has to end up as action 6, whose display name is asked from File rather
    // than written out here.
    EXPECT_EQ(revision->actionText(), Obj::File::actionName(6));
    EXPECT_TRUE(revision->isUpToDate());

    // The "#" is escaped too in the derived "Files" field.
    change->fillDerivedFields();
    QStringList files = change->field("Files").toStringList();
    // Sorted because the test does not depend on the order of the derived list. In it the first
    // file, "//depot/a*b.txt#3" in the set, reads "a%2Ab.txt%233": the escape %23 followed by
    // revision 3.
    files.sort();
    EXPECT_EQ(files,
              QStringList({"//depot/a%2Ab.txt%233", "//depot/b.txt%231", "//depot/dir/c%40d.txt"}));
}

TEST(ChangelistTest, APendingChangeKeepsPlainPathsAndShelvedOnesOnlyWithoutRevision)
{
    // Without the shelved mark all three paths stay, but without the revisions the record gives
    // them. With the mark the first two files drop out because they have a revision, which leaves
    // the third.
    struct Case
    {
        const char *name;
        bool shelved;
        QSet<QString> files;
        QStringList derived;
    };
    const Case cases[] = {
        {"not shelved",
         false,
         {"//depot/a*b.txt", "//depot/b.txt", "//depot/dir/c@d.txt"},
         {"//depot/a%2Ab.txt", "//depot/b.txt", "//depot/dir/c%40d.txt"}},
        {"shelved", true, {"//depot/dir/c@d.txt"}, {"//depot/dir/c%40d.txt"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ChangeStash stash(QStringLiteral("pending-describe:") + QLatin1String(c.name));
        // Another workspace's change: its own fetch is followed by describe.
        const Ptr<PendingChange> change = PendingChange::create(&stash, QStringLiteral("1234"));
        Op::TagDict data = threeFiles(QStringLiteral("1234"));
        // The shared record says "submitted", so its status is replaced before it is played to a
        // pending change.
        data.insert(QStringLiteral("Status"), QStringLiteral("pending"));
        // The entry has no value; its presence is what marks the record as shelved.
        if (c.shelved) data.insert(QStringLiteral("shelved"), QString());
        Op::Operation *op = nullptr;
        change->setField(QStringLiteral("Status"), QStringLiteral("pending"));
        change->update(&stash, -1, true);
        // The refresh runs in two steps. The form is fetched first, and its reply has to be played
        // before the describe below can be found.
        op = stash.kept(QStringLiteral("zv change -o 1234"));
        ASSERT_NE(op, nullptr) << stash.commands.join(QLatin1Char('\n')).toStdString();
        playListing(op, {record({{"Change", "1234"},
                                 {"Date", "1700000000"},
                                 {"User", "ann"},
                                 {"Client", "ws9"},
                                 {"Status", "pending"}})});
        // Without "-f", since no permission was set on this stash.
        op = stash.kept(QStringLiteral("zv describe -s 1234"));
        ASSERT_NE(op, nullptr) << stash.commands.join(QLatin1Char('\n')).toStdString();
        playListing(op, {data});
        EXPECT_EQ(change->fileSet(), c.files);
        // No revision objects for a pending change.
        EXPECT_FALSE(stash.findFileRevision(QStringLiteral("//depot/a*b.txt#3")));
        // "Files" is worked out from the file set on request, so this call has to come before the
        // field is read.
        change->fillDerivedFields();
        QStringList files = change->field("Files").toStringList();
        files.sort();
        EXPECT_EQ(files, c.derived);
    }
}

TEST(ChangelistTest, ARecordOfAnotherChangeChangesNothing)
{
    ChangeStash stash(QStringLiteral("describe:other"));
    const Ptr<Change> change = submitted(stash, QStringLiteral("1234"));
    // The change asked for 1234 and is answered with a complete record of 1235, so the number
    // alone is the reason to ignore it.
    describe(stash, *change, {threeFiles(QStringLiteral("1235"))});
    EXPECT_TRUE(change->fileSet().isEmpty());
    EXPECT_FALSE(change->field("User").isValid());
    EXPECT_FALSE(stash.findFileRevision(QStringLiteral("//depot/b.txt#1")));
    // Nothing was described: the change is not known to exist, and the
    // refresh ended anyway.
    EXPECT_FALSE(change->exists());
    EXPECT_EQ(change->state(), Obj::Object::Valid);
}

TEST(ChangelistTest, AChangeOverTheFileLimitKeepsItsFilesButFillsNoRevision)
{
    // The limit itself is still allowed: three files pass a limit of 3 and exceed a limit of 2.
    struct Case
    {
        int limit;
        bool revisionsFilled;
    };
    // The record's entries run to depotFile2: three files.
    for (const Case c : {Case{2, false}, Case{3, true}})
    {
        SCOPED_TRACE(c.limit);
        ChangeStash stash(QStringLiteral("limit:%1").arg(c.limit));
        // Set before the describe, because the limit decides what is done while the record is
        // read.
        stash.setMaxChangelistFileCount(c.limit);
        const Ptr<Change> change = submitted(stash, QStringLiteral("77"));
        describe(stash, *change, {threeFiles(QStringLiteral("77"))});
        // The count is three in both cases; going over the limit costs the revisions and not the
        // file names.
        EXPECT_EQ(change->fileCount(), 3);
        EXPECT_EQ(change->filesWithinLimit(), c.revisionsFilled);
        EXPECT_EQ(bool(stash.findFileRevision(QStringLiteral("//depot/b.txt#1"))),
                  c.revisionsFilled);
    }
}

TEST(ChangelistTest, DescribeArgumentsFollowThePermission)
{
    // Super and admin get "-f" in their describe, while write and an unknown permission go without
    // it.
    struct Case
    {
        Op::MaxPerm permission;
        const char *line;
    };
    const Case cases[] = {
        {Op::OpTypes_h::MP_Super, "zv describe -f -s 1234"},
        {Op::OpTypes_h::MP_Admin, "zv describe -f -s 1234"},
        {Op::OpTypes_h::MP_Write, "zv describe -s 1234"},
        {Op::OpTypes_h::MP_Unknown, "zv describe -s 1234"},
    };
    for (const Case &c : cases)
    {
        // A new stash for each case starts with an empty command list, so the comparison below
        // also shows that the refresh sent exactly one command.
        ChangeStash stash(QStringLiteral("permission:%1").arg(int(c.permission)));
        stash.setMaximumPermission(c.permission);
        const Ptr<Change> change = submitted(stash, QStringLiteral("1234"));
        change->update(&stash, -1, true);
        EXPECT_EQ(stash.commands, QStringList({c.line})) << c.line;
    }
}

TEST(ChangelistTest, NumbersStreamStatesAndTheStreamByProtocolLevel)
{
    ChangeStash stash(QStringLiteral("streams:1"));
    // A name that is no number gives 0 instead of an error.
    EXPECT_EQ(submitted(stash, QStringLiteral("abc"))->number(), 0);
    EXPECT_EQ(submitted(stash, QStringLiteral("1234"))->number(), 1234);

    struct StateCase
    {
        const char *text;
        int state;
    };
    // An empty status counts as closed: it gives 4, the same as "streamClosed".
    const StateCase states[] = {{"streamOpened", 0},        {"streamShelved", 1},
                                {"streamOpenedShelved", 2}, {"streamSubmitted", 3},
                                {"streamClosed", 4},        {"", 4}};
    const Ptr<Change> change = submitted(stash, QStringLiteral("9"));
    for (const StateCase &c : states)
    {
        change->setField(QStringLiteral("streamStatus"), QString::fromLatin1(c.text));
        EXPECT_EQ(change->streamState(), c.state) << c.text;
    }

    struct StreamCase
    {
        int level;
        const char *status;
        const char *stream;
    };
    // At level 47 the stream is shown whatever the status, even an empty one. At 48
    // "streamSubmitted" still shows it but "streamOpened" hides it, and at 52 an empty status
    // hides it too.
    const StreamCase streams[] = {
        {47, "streamOpened", "//s/main"}, {47, "", "//s/main"}, {48, "streamSubmitted", "//s/main"},
        {48, "streamOpened", ""},         {52, "", ""},
    };
    // The field is set once and stays the same, so the differences below come from the level and
    // the status.
    change->setField(QStringLiteral("Stream"), QStringLiteral("//s/main"));
    for (const StreamCase &c : streams)
    {
        stash.setServerLevel(c.level);
        change->setField(QStringLiteral("streamStatus"), QString::fromLatin1(c.status));
        EXPECT_EQ(change->stream(), QString::fromLatin1(c.stream)) << c.level << c.status;
        // An expected text that is not empty means there is a stream, so hasStream() has to agree
        // with stream() in each row.
        EXPECT_EQ(change->hasStream(), *c.stream != 0) << c.level << c.status;
    }
}

TEST(ChangelistTest, TheErrorsThatNameNoChangeEndTheRefreshWithoutLoading)
{
    // Held as pointers so that the loop reads the catalogue's own entries, whose code and text
    // name the failing case.
    for (const ErrorId *id : {&MsgDm::InvalidChangelistNumber, &MsgDm::NoNoSuchChangelist})
    {
        ChangeStash stash(QStringLiteral("nochange:%1").arg(id->code));
        const Ptr<Change> change = submitted(stash, QStringLiteral("55"));
        // The change starts out with a status. The last part of the test starts the same way and
        // still exists after an unrelated message, so a false here is the work of the message.
        change->setField(QStringLiteral("Status"), QStringLiteral("submitted"));
        describe(stash, *change, {}, {catalogueMessage(*id)});
        EXPECT_FALSE(change->exists()) << id->fmt;
        // Valid although nothing was loaded: the refresh is over and does not stay pending after
        // such an error.
        EXPECT_EQ(change->state(), Obj::Object::Valid) << id->fmt;
        EXPECT_FALSE(change->isFullyLoaded()) << id->fmt;
    }
    // Any other message leaves the change as it was.
    ChangeStash stash(QStringLiteral("nochange:other"));
    const Ptr<Change> change = submitted(stash, QStringLiteral("55"));
    change->setField(QStringLiteral("Status"), QStringLiteral("submitted"));
    describe(stash, *change, {}, {catalogueMessage(MsgDm::DontHavePermissionOperation)});
    EXPECT_TRUE(change->exists());
}

TEST(ChangelistTest, RelatedObjectsNeedEveryRevision)
{
    ChangeStash stash(QStringLiteral("related:1"));
    const Ptr<Change> change = submitted(stash, QStringLiteral("1234"));
    describe(stash, *change, {threeFiles(QStringLiteral("1234"))});
    // The third file has no revision; the two others are held by the
    // server object.
    change->removeFile(QStringLiteral("//depot/dir/c@d.txt"));
    const QHash<QString, Ptr<Obj::Object>> related = change->relatedObjects(&stash);
    // Two revisions and two jobs make four. Revisions are keyed by path with revision, jobs by
    // their name.
    EXPECT_EQ(related.size(), 4) << QStringList(related.keys()).join(' ').toStdString();
    EXPECT_TRUE(related.contains(QStringLiteral("//depot/a*b.txt#3")));
    EXPECT_TRUE(related.contains(QStringLiteral("job1")));

    // A revision the stash does not hold: an empty table and a forced
    // describe.
    change->addRawFile(QStringLiteral("//depot/gone.txt#4"));
    // The first describe is already in the list, so the new one is counted against this number.
    const int before = stash.commandsOf(QStringLiteral("describe")).size();
    EXPECT_TRUE(change->relatedObjects(&stash).isEmpty());
    EXPECT_EQ(stash.commandsOf(QStringLiteral("describe")).size(), before + 1);
}

TEST(ChangelistTest, AChangeLetGoWhileTheRecordIsReadLivesToTheEndOfIt)
{
    ChangeStash stash(QStringLiteral("letgo:1"));
    // Not const, because the timer below empties it, and it is the last owner.
    Ptr<Change> change = submitted(stash, QStringLiteral("88"));
    // A QPointer does not own the change and turns null when it is destroyed, so it shows whether
    // the object is really gone.
    const QPointer<Change> watch(change.get());
    change->update(&stash, -1, true);
    Op::Operation *op = stash.kept(QStringLiteral("zv describe"));
    ASSERT_NE(op, nullptr);
    Op::TagDict data = record({{"Change", "88"}, {"Status", "submitted"}});
    // 300 files take the record well past the point where it first lets the event loop run, so
    // files are still left to read after the owner has gone.
    for (int i = 0; i < 300; ++i)
    {
        data.insert(QStringLiteral("depotFile%1").arg(i), QStringLiteral("//depot/f%1").arg(i));
        data.insert(QStringLiteral("rev%1").arg(i), QStringLiteral("1"));
    }
    // The last owner goes while the record hands control to the event loop
    // (after its 100th file).
    QTimer::singleShot(0, [&change] { change = Ptr<Change>(); });
    // The whole record is read inside this emit, and the timer fires during it. The change
    // therefore has to hold itself until the reading ends.
    emit op->taggedData(*op, data);
    EXPECT_FALSE(change);
    // The hold must also end with the record. A change that kept itself longer would still be seen
    // here.
    EXPECT_TRUE(watch.isNull());
}

TEST(ChangelistTest, NamesThatWouldBeReadAsOptionsAreNeverSent)
{
    ChangeStash stash(QStringLiteral("dashnames:1"));
    // The description gives the workspace form its Client and Stream fields; the test sets Stream
    // further down.
    stash.descriptions.insert(Obj::Client::objectType,
                              listDesc({"301 Client word 32 key", "314 Stream line 64 optional"}));
    // A submitted change, a pending change and a workspace's stream.
    const Ptr<Obj::Object> listObject = stash.formList(1);
    auto *list = qobject_cast<Obj::ChangeFormList *>(listObject.get());
    ASSERT_NE(list, nullptr);
    const Ptr<Obj::Form> submittedChange = list->createForm(QStringLiteral("-f"));
    submittedChange->update(&stash, -1, true);
    // The change stays Dirty, unlike one answered with an error or a foreign record, which ends as
    // Valid.
    EXPECT_EQ(submittedChange->state(), Obj::Object::Dirty);

    const Ptr<PendingChange> pendingChange = PendingChange::create(&stash, QStringLiteral("-e"));
    pendingChange->setField(QStringLiteral("Client"), QStringLiteral("ws1"));
    pendingChange->update(&stash, -1, true);
    for (int mode : {0, 1, 2, 3})
        pendingChange->requestFstat(&stash, mode);

    const Ptr<Obj::Object> clientObject = stash.form(Obj::Client::objectType, "ws1");
    auto *client = qobject_cast<Obj::Client *>(clientObject.get());
    ASSERT_NE(client, nullptr);
    stash.commands.clear();
    // The workspace's own name is harmless here; the stream name alone starts with a dash.
    client->setField(QStringLiteral("Stream"), QStringLiteral("-x"));
    client->refreshStream();

    EXPECT_TRUE(stash.commands.isEmpty()) << stash.commands.join('\n').toStdString();
}

} // namespace changelist_test
