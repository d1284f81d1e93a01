// The stream and workspace forms: the stream's derived properties (a table
// of types, parents and options), its depot name and "Depot" property, the
// open stream of the current workspace by protocol level, the refresh
// record's defaults and an unloaded task stream, the refreshes a stream
// passes on (its workspace, its parent) and a parent cycle from the server
// that ends, and the workspace that follows its stream.

#include <gtest/gtest.h>

#include <memory>

#include "changestash_fixture.h"
#include "formlistharness_fixture.h"
#include "obj/client.h"
#include "obj/stream.h"
#include "op/operation.h"

namespace streamform_test
{

using namespace ObjTest;
using Obj::Client;
using Obj::Ptr;
using Obj::Stream;

namespace
{

// The cast gives null for a form of another class and the tests use the result unchecked, so they
// rely on the stash making a Stream for this object type and name.
Ptr<Stream> streamOf(ChangeStash &stash, const QString &name)
{
    const Ptr<Obj::Object> found = stash.form(Stream::objectType, name);
    return Ptr<Stream>(qobject_cast<Stream *>(found.get()));
}

// Works as streamOf() does, for workspaces. A workspace's fields start out as the test sets them,
// so no fetch has to be played before they can be read.
Ptr<Client> clientOf(ChangeStash &stash, const QString &name)
{
    const Ptr<Obj::Object> found = stash.form(Client::objectType, name);
    return Ptr<Client>(qobject_cast<Client *>(found.get()));
}

// A stash whose client spec has a "Stream" field (or not).
std::unique_ptr<ChangeStash> streamStash(const QString &port, bool streamField = true)
{
    // The description has to be in place before the test asks for its first workspace, because the
    // "Stream" field's presence here decides whether a workspace has a stream at all. The second
    // list differs from the first by that one field, so tests using either can be compared
    // directly.
    auto stash = std::make_unique<ChangeStash>(port);
    stash->descriptions.insert(
        Client::objectType,
        streamField ? listDesc({"301 Client word 32 key", "314 Stream line 64 optional"})
                    : listDesc({"301 Client word 32 key"}));
    return stash;
}

// Plays the stream's own fetch ("stream -o -v <name>") with the record.
bool playStreamFetch(ChangeStash &stash, const QString &name, const Op::TagDict &data)
{
    // The full command line is the key, so a refresh that was not sent, or was sent with other
    // arguments, gives false here and stops the caller's ASSERT_TRUE.
    Op::Operation *op = stash.kept(QStringLiteral("zv stream -o -v ") + name);
    if (!op) return false;
    // Taken out of the list before it is played: playing the record can make the stash queue
    // follow-up commands, and a later kept() must find those and not this finished one. It also
    // leaves the delete below as the single owner's delete.
    stash.operations.removeOne(op);
    playListing(op, {data});
    delete op;
    return true;
}

} // namespace

TEST(StreamFormTest, DerivedPropertiesOfTypesParentsAndOptions)
{
    struct Case
    {
        const char *type;
        const char *parent;
        const char *options;
        bool mainline;
        bool hasParent;
        bool firmer;
        bool toParent;
        bool fromParent;
        bool sparse;
    };
    // The rows vary one thing at a time. A parent of "none" and an empty one both give no parent
    // stream, yet changes still flow both ways. The options switch a direction off by "notoparent"
    // or "nofromparent"; with no options, both stay on. The last row writes "NoToParent" and still
    // expects the flow to the parent, so the option words are matched by case. Of these types,
    // release alone counts as firmer than its parent, and sparserel and sparsedev alone as sparse.
    const Case cases[] = {
        {"mainline", "none", "allsubmit", true, false, false, true, true, false},
        {"development", "", "", false, false, false, true, true, false},
        {"development", "//s/main", "notoparent nofromparent", false, true, false, false, false,
         false},
        {"development", "//s/main", "toparent fromparent", false, true, false, true, true, false},
        {"release", "//s/main", "", false, true, true, true, true, false},
        {"sparserel", "//s/main", "", false, true, false, true, true, true},
        {"sparsedev", "//s/main", "", false, true, false, true, true, true},
        {"task", "//s/main", "NoToParent", false, true, false, true, true, false},
    };
    ChangeStash stash(QStringLiteral("streamprops:1"));
    // The parent that the later rows name is created and given its Name before the loop, since
    // parentNickname() must answer "main" from that field and not from the path "//s/main".
    const Ptr<Stream> main = streamOf(stash, "//s/main");
    main->setField(QStringLiteral("Name"), QStringLiteral("main"));
    int n = 0;
    for (const Case &c : cases)
    {
        // The trace shows n before the increment below, so a failure marked 0 concerns the first
        // row and the stream //s/s1. Each row gets a stream of its own, which keeps one row's
        // fields out of the next.
        SCOPED_TRACE(n);
        const Ptr<Stream> s = streamOf(stash, QStringLiteral("//s/s%1").arg(++n));
        s->setField(QStringLiteral("Type"), QString::fromLatin1(c.type));
        s->setField(QStringLiteral("Parent"), QString::fromLatin1(c.parent));
        s->setField(QStringLiteral("Options"), QString::fromLatin1(c.options));
        EXPECT_EQ(s->streamType(), QString::fromLatin1(c.type));
        EXPECT_EQ(s->parentName(), QString::fromLatin1(c.parent));
        EXPECT_EQ(s->mainline(), c.mainline);
        EXPECT_EQ(bool(s->parentStream()), c.hasParent);
        EXPECT_EQ(s->parentNickname(), c.hasParent ? "main" : "");
        EXPECT_EQ(s->firmerThanParent(), c.firmer);
        EXPECT_EQ(s->changeFlowsToParent(), c.toParent);
        EXPECT_EQ(s->changeFlowsFromParent(), c.fromParent);
        EXPECT_EQ(s->isSparse(), c.sparse);
        // The same through the properties queries read.
        EXPECT_EQ(s->readProperty("mainline").toBool(), c.mainline);
        EXPECT_EQ(s->readProperty("isSparse").toBool(), c.sparse);
    }
    // The depot is the first part of the stream's path: "//s/main" gives "s" and "//depot/main"
    // gives "depot". No field was set for it, and the "Depot" property below gives the same
    // derived value.
    EXPECT_EQ(main->depotName(), "s");
    const Ptr<Stream> depotMain = streamOf(stash, "//depot/main");
    EXPECT_EQ(depotMain->depotName(), "depot");
    EXPECT_EQ(depotMain->readProperty("Depot").toString(), "depot");
    EXPECT_TRUE(depotMain->propertyNames().contains("Depot"));
}

TEST(StreamFormTest, OnlyTheCurrentWorkspacesStreamIsOpenFromLevel47)
{
    auto stash = streamStash(QStringLiteral("streamopen:1"));
    const Ptr<Client> client = clientOf(*stash, "ws1");
    // This field is what sets the two streams apart. Both get identical values below, so a
    // difference in their answers can come from the workspace's stream alone.
    client->setField(QStringLiteral("Stream"), QStringLiteral("//s/dev"));
    const Ptr<Stream> dev = streamOf(*stash, "//s/dev");
    const Ptr<Stream> other = streamOf(*stash, "//s/other");
    for (const Ptr<Stream> &s : {dev, other})
    {
        s->setField(QStringLiteral("open"), QStringLiteral("1"));
        s->setField(QStringLiteral("unresolved"), QStringLiteral("1"));
        s->setField(QStringLiteral("workChange"), QStringLiteral("1234"));
        s->setField(QStringLiteral("ParentView"), QStringLiteral("noinherit"));
    }
    struct Case
    {
        int level;
        bool devOpen;
        const char *parentView;
    };
    // The levels sit in pairs around the two thresholds: 46 and 47 for the open state, 50 and 51
    // for the parent view. The fields are set once before the loop and stay as they are, so the
    // getters must weigh the server level each time they are read. At 46, for example,
    // workChange() is empty although the field holds "1234".
    for (const Case c :
         {Case{46, false, ""}, Case{47, true, ""}, Case{50, true, ""}, Case{51, true, "noinherit"}})
    {
        SCOPED_TRACE(c.level);
        stash->setServerLevel(c.level);
        EXPECT_EQ(dev->streamOpen(), c.devOpen);
        EXPECT_EQ(dev->unresolved(), c.devOpen);
        EXPECT_EQ(dev->workChange(), c.devOpen ? "1234" : "");
        EXPECT_FALSE(other->streamOpen());
        EXPECT_FALSE(other->unresolved());
        EXPECT_EQ(other->workChange(), "");
        EXPECT_EQ(dev->parentView(), c.parentView);
    }
    // Without a usable root there is no current workspace.
    stash->setHasClientRoot(false);
    // The level is still 51 from the last round, where the same stream was open, so the changed
    // answer comes from the missing root.
    EXPECT_FALSE(dev->streamOpen());
}

TEST(StreamFormTest, TheRefreshRecordDefaultsAndAnUnloadedTaskStream)
{
    ChangeStash stash(QStringLiteral("streamrecord:1"));
    const Ptr<Stream> s = streamOf(stash, "//s/main");
    // Sends the fetch that playStreamFetch() answers next. Without it there is no kept operation
    // to play and the ASSERT_TRUE fails.
    s->update(&stash, -1, true);
    ASSERT_TRUE(playStreamFetch(stash, "//s/main",
                                record({{"Stream", "//s/main"},
                                        {"Update", "1700000000"},
                                        {"Type", "task"},
                                        {"Owner", "ann"},
                                        {"View0", "//s/main/... ..."}})));
    // The record has no "open", "unresolved" or "workChange", so these three values are filled in
    // by the refresh itself.
    EXPECT_EQ(s->field("open").toString(), "999");
    EXPECT_EQ(s->field("unresolved").toString(), "999");
    EXPECT_EQ(s->field("workChange").toString(), "default");
    EXPECT_EQ(s->owner(), "ann");
    EXPECT_TRUE(s->isUpToDate());

    // The server reports the task stream unloaded: only the mark is taken.
    s->update(&stash, 0, true);
    // The owner "cy" and the open value "1" are there to be ignored: the stream must keep "ann"
    // and "999" from the first record, and must still count as fully loaded.
    ASSERT_TRUE(playStreamFetch(stash, "//s/main",
                                record({{"Stream", "//s/main"},
                                        {"Update", "1700000999"},
                                        {"IsUnloaded", "1"},
                                        {"Owner", "cy"},
                                        {"open", "1"}})));
    EXPECT_EQ(s->field("IsUnloaded").toString(), "1");
    EXPECT_EQ(s->owner(), "ann");
    EXPECT_EQ(s->field("open").toString(), "999");
    EXPECT_TRUE(s->isFullyLoaded());

    // Below level 34 an unloaded mark is an ordinary record.
    stash.setServerLevel(33);
    s->update(&stash, 0, true);
    // The same mark now changes nothing and the owner becomes "cy". The record is taken even
    // though its Update of 1 is lower than the 1700000000 taken first.
    ASSERT_TRUE(playStreamFetch(
        stash, "//s/main",
        record({{"Stream", "//s/main"}, {"Update", "1"}, {"IsUnloaded", "1"}, {"Owner", "cy"}})));
    EXPECT_EQ(s->owner(), "cy");
}

TEST(StreamFormTest, ARefreshClimbsToTheMainlineAndAParentCycleEnds)
{
    auto stash = streamStash(QStringLiteral("streamclimb:1"));
    // ws1 is on //s/dev, whose parent is //s/main, whose parent is //s/dev:
    // a cycle as a broken server might report it.
    const Ptr<Client> client = clientOf(*stash, "ws1");
    client->setField(QStringLiteral("Stream"), QStringLiteral("//s/dev"));
    const Ptr<Stream> dev = streamOf(*stash, "//s/dev");
    const Ptr<Stream> main = streamOf(*stash, "//s/main");
    // Setting up the forms may already have sent commands. Clearing them here lets the counts
    // below start from zero.
    stash->commands.clear();

    dev->update(stash.get(), -1, true);
    ASSERT_TRUE(playStreamFetch(*stash, "//s/dev",
                                record({{"Stream", "//s/dev"},
                                        {"Update", "1"},
                                        {"Parent", "//s/main"},
                                        {"View0", "//s/dev/... ..."}})));
    // The workspace on the stream is refreshed, and so is the parent.
    EXPECT_TRUE(stash->commands.contains("zv client -o ws1"))
        << stash->commands.join('\n').toStdString();
    EXPECT_TRUE(stash->commands.contains("zv stream -o -v //s/main"));
    // Playing the parent's record is what would continue the climb, since this record names
    // //s/dev as the parent and so closes the cycle.
    ASSERT_TRUE(
        playStreamFetch(*stash, "//s/main",
                        record({{"Stream", "//s/main"}, {"Update", "2"}, {"Parent", "//s/dev"}})));
    // //s/dev was refreshed in this climb already: nothing more is sent.
    EXPECT_EQ(stash->commandsOf("stream").size(), 2) << stash->commands.join('\n').toStdString();
    // The count shows that two stream commands were sent, one for each stream. This shows that
    // none is still waiting, so the climb has really ended.
    EXPECT_EQ(stash->kept("zv stream"), nullptr);
    EXPECT_TRUE(main->isUpToDate());

    // A new refresh of //s/main climbs again, once round.
    main->update(stash.get(), 0, true);
    ASSERT_TRUE(
        playStreamFetch(*stash, "//s/main",
                        record({{"Stream", "//s/main"}, {"Update", "2"}, {"Parent", "//s/dev"}})));
    ASSERT_TRUE(
        playStreamFetch(*stash, "//s/dev",
                        record({{"Stream", "//s/dev"}, {"Update", "1"}, {"Parent", "//s/main"}})));
    EXPECT_EQ(stash->commandsOf("stream").size(), 4);
    EXPECT_EQ(stash->kept("zv stream"), nullptr);

    // A stream that is its own parent.
    const Ptr<Stream> self = streamOf(*stash, "//s/self");
    // The shortest cycle: the record names the stream itself as parent, so after this one fetch no
    // further stream command may be waiting.
    self->update(stash.get(), -1, true);
    ASSERT_TRUE(
        playStreamFetch(*stash, "//s/self",
                        record({{"Stream", "//s/self"}, {"Update", "3"}, {"Parent", "//s/self"}})));
    EXPECT_EQ(stash->kept("zv stream"), nullptr);
}

TEST(StreamFormTest, AWorkspaceFollowsItsStream)
{
    auto stash = streamStash(QStringLiteral("clientstream:1"));
    // Both streams are held for the whole test, so the stream list has them when the workspace
    // looks them up. The last step uses a name it does not have.
    const Ptr<Stream> main = streamOf(*stash, "//a/main");
    const Ptr<Stream> dev = streamOf(*stash, "//a/dev");
    main->setField(QStringLiteral("Name"), QStringLiteral("main"));
    const Ptr<Client> client = clientOf(*stash, "ws1");
    int updates = 0;
    // Object has more than one updated signal, and qOverload<>() picks the one without arguments.
    // The counter thus shows when a stream's update is passed on as the workspace's own.
    QObject::connect(client.get(), qOverload<>(&Obj::Object::updated), [&updates] { ++updates; });

    client->setField(QStringLiteral("Stream"), QStringLiteral("//a/main"));
    // The test calls this after each change of the field: it is the step that looks the stream up
    // and moves the watch to it.
    client->refreshStream();
    EXPECT_EQ(client->watchedStreamObject(), main.get());
    EXPECT_EQ(client->streamTitle(), "main");
    // The current workspace's stream is refreshed for it.
    EXPECT_TRUE(stash->commands.contains("zv stream -o -v //a/main"));
    // The refresh above may have announced updates of its own, so the counter restarts to count
    // just the one caused by the stream.
    updates = 0;
    main->notifyUpdated();
    EXPECT_EQ(updates, 1);

    client->setField(QStringLiteral("Stream"), QStringLiteral("//a/dev"));
    client->refreshStream();
    EXPECT_EQ(client->watchedStreamObject(), dev.get());
    // The old stream is notified first and the count must stay at 1; then the new one raises it to
    // 2. A watch that was added without dropping the old one would already show 2 here.
    main->notifyUpdated();
    EXPECT_EQ(updates, 1) << "no longer follows //a/main";
    dev->notifyUpdated();
    EXPECT_EQ(updates, 2);

    // A stream the list does not hold is asked for instead.
    client->setField(QStringLiteral("Stream"), QStringLiteral("//x/elsewhere"));
    client->refreshStream();
    // The watch on //a/dev must be gone as well, which the unchanged count of 2 at the end
    // confirms. The command sent here has no "-v", unlike the refresh of a stream the list holds.
    EXPECT_EQ(client->watchedStreamObject(), nullptr);
    EXPECT_EQ(stash->commands.last(), "zv stream -o //x/elsewhere");
    dev->notifyUpdated();
    EXPECT_EQ(updates, 2);
}

TEST(StreamFormTest, AWorkspaceWithoutAStreamFieldNeverWatchesOne)
{
    auto stash = streamStash(QStringLiteral("clientstream:2"), false);
    // The stream is created and the workspace is given its name, so the empty results below come
    // from the description without a "Stream" field and not from a missing stream.
    streamOf(*stash, "//a/main");
    const Ptr<Client> client = clientOf(*stash, "ws1");
    client->setField(QStringLiteral("Stream"), QStringLiteral("//a/main"));
    client->refreshStream();
    EXPECT_EQ(client->clientStreamName(), "");
    EXPECT_EQ(client->watchedStreamObject(), nullptr);
    EXPECT_EQ(client->streamTitle(), "");
    // Covers the whole test: neither creating the two forms nor refreshStream() may send a stream
    // command.
    EXPECT_TRUE(stash->commandsOf("stream").isEmpty());
}

} // namespace streamform_test
