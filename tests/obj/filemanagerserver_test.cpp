// The file manager end to end over the stash's own context against the
// loopback test server: revisions asked to refresh in one turn of the
// event loop cost one "filelog -l -m 1" command, which fills them (change
// data and integration records); a filelog the server fails leaves them not
// up to date; file objects refresh through the manager's fstat, the
// workspace side of a file under the client root included, and the
// messages about paths the workspace cannot reach give their files a
// disposition; shelved files fill themselves with the shelf fstat and the
// stream log files stream revisions.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <string>

#include "obj/file.h"
#include "obj/filemanager.h"
#include "obj/filerevision.h"
#include "obj/shelvedfile.h"
#include "obj/stash.h"
#include "obj/streamlogagent.h"
#include "obj/streamrevision.h"
#include "op/context.h"
#include "serverstash_fixture.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace filemanagerserver_test
{

using namespace ObjTest;
using namespace Op::OpFstat_h;
using Obj::Ptr;

// The server's log writes a "%" of an argument as "%25": b%2540x.png is the
// escaped b%40x.png.

namespace
{

std::string withRoot(std::string text, const QString &root)
{
    const std::string path = root.toStdString();
    for (size_t at = text.find("@ROOT"); at != std::string::npos; at = text.find("@ROOT"))
        text.replace(at, 5, path);
    return text;
}

const char *const scenario = R"({
  "protocol": [["server2", "49"]],
  "depot": {"//depot/a.png": {"revs": [{"hex": "89504e47", "change": 3},
                                       {"hex": "89504e4700", "change": 7},
                                       {"hex": "89504e470000", "change": 9}]},
            "//depot/b%40x.png": {"hex": "89504e47", "change": 7},
            "//depot/hidden/h.png": {"hex": "89504e47", "change": 7}},
  "listings": {"changes": [
    {"change": "9", "user": "cy", "client": "ws9", "time": "1700000009", "desc": "third\n"},
    {"change": "7", "user": "ann", "client": "ws1", "time": "1700000007",
     "desc": "second\nmore\n"},
    {"change": "3", "user": "bob", "client": "ws", "time": "1700000003", "desc": "first\n"}]},
  "integrations": {"//depot/b%40x.png#1": [
    {"how": "copy from", "file": "//depot/a.png", "srev": "#none", "erev": "#2"}]},
  "have": {"//depot/a.png": 2},
  "specs": {"client": {"ws": {"Client": "ws", "Update": "1700000000", "Owner": "bob",
                              "Root": "@ROOT", "Options": "noallwrite",
                              "View0": "//depot/... //ws/...",
                              "View1": "-//depot/hidden/... //ws/hidden/..."}}}REST
})";

class FileManagerServerTest : public ::testing::Test
{
protected:
    bool start(const std::string &rest = std::string())
    {
        std::string text = withRoot(scenario, root());
        text.replace(text.find("REST"), 4, rest);
        std::string error;
        const bool started = environment.start(text, &error);
        EXPECT_TRUE(started) << error;
        if (!started) return false;
        stash.setConfiguration(environment.configuration());
        stash.checkConnection();
        return stash.hasClientRoot();
    }

    QString root() const { return QDir(workspace.path()).canonicalPath(); }

    Ptr<Obj::FileRevision> revision(const char *path, const char *number)
    {
        const Ptr<Obj::Object> made = stash.fileRevision(QString::fromUtf8(path), number);
        return Ptr<Obj::FileRevision>(qobject_cast<Obj::FileRevision *>(made.get()));
    }

    Ptr<Obj::File> file(const QString &path)
    {
        const Ptr<Obj::Object> made = stash.file(path);
        return Ptr<Obj::File>(qobject_cast<Obj::File *>(made.get()));
    }

    QTemporaryDir workspace;
    ServerEnvironment environment;
    Obj::Stash stash;
};

} // namespace

TEST_F(FileManagerServerTest, RevisionsAskedTogetherCostOneFilelog)
{
    ASSERT_TRUE(start()) << environment.log();
    const Ptr<Obj::FileRevision> a1 = revision("//depot/a.png", "1");
    const Ptr<Obj::FileRevision> a3 = revision("//depot/a.png", "3");
    const Ptr<Obj::FileRevision> b1 = revision("//depot/b@x.png", "1");
    for (const Ptr<Obj::FileRevision> &r : {a1, a3, b1})
        ASSERT_TRUE(r->update(&stash, 0, true));
    ASSERT_TRUE(
        waitForEvents([&] { return a1->isUpToDate() && a3->isUpToDate() && b1->isUpToDate(); }))
        << environment.log();
    EXPECT_EQ(environment.commandsNamed("filelog"),
              (std::vector<std::string>{
                  "-l -m 1 //depot/a.png#1 //depot/a.png#3 //depot/b%2540x.png#1"}));
    EXPECT_EQ(a1->changeNumber(), 3u);
    EXPECT_EQ(a1->userName(), "bob");
    EXPECT_EQ(a3->changeNumber(), 9u);
    EXPECT_EQ(a3->clientName(), "ws9");
    EXPECT_EQ(a3->size(), 6);
    EXPECT_EQ(a3->loadMark(), Obj::FileRevision::changeDataLoaded);
    EXPECT_EQ(b1->shortDescriptionText(), "second");
    EXPECT_EQ(b1->descriptionText(), "second\nmore\n");
    ASSERT_EQ(b1->integrations().size(), 1);
    EXPECT_EQ(b1->integrationSummary(), "copy from //depot/a.png#none,#2");
    EXPECT_EQ(b1->integrations().at(0)->endRevision, 2u);
    EXPECT_TRUE(environment.commandsNamed("fstat").empty());
}

TEST_F(FileManagerServerTest, AFilelogTheServerFailsLeavesItsRevisionsToBeAskedAgain)
{
    ASSERT_TRUE(start(R"(, "failures": [{"command": "filelog", "do": "error",
                          "text": "Too many rows scanned."}])"))
        << environment.log();
    const Ptr<Obj::FileRevision> a2 = revision("//depot/a.png", "2");
    bool updated = false;
    // The first receiver starts the refresh.
    QObject::connect(a2.get(), qOverload<>(&Obj::Object::updated), [&] { updated = true; });
    ASSERT_TRUE(waitForEvents(
        [&] { return !environment.commandsNamed("filelog").empty() && !a2->isUpdating(); }))
        << environment.log();
    EXPECT_FALSE(a2->isUpToDate());
    EXPECT_FALSE(updated);
    EXPECT_EQ(a2->changeNumber(), 0u);
    // Asked again (its listener already asks), it is fetched again.
    a2->update(&stash, 0, true);
    ASSERT_TRUE(waitForEvents([&] { return a2->isUpToDate(); })) << environment.log();
    EXPECT_EQ(a2->changeNumber(), 7u);
    EXPECT_EQ(environment.commandsNamed("filelog").size(), 2u);
}

TEST_F(FileManagerServerTest, FilesRefreshThroughTheFileManagersFstat)
{
    ASSERT_TRUE(start()) << environment.log();
    const Ptr<Obj::File> depotFile = file(QStringLiteral("//depot/a.png"));
    ASSERT_TRUE(depotFile);
    ASSERT_TRUE(depotFile->update(&stash, 0, true));
    ASSERT_TRUE(waitForEvents([&] { return depotFile->isUpToDate(); })) << environment.log();
    EXPECT_EQ(environment.commandsNamed("fstat"),
              (std::vector<std::string>{"-Olhp //depot/a.png"}));
    ASSERT_TRUE(depotFile->state());
    const Obj::FileState &state = *depotFile->state();
    EXPECT_EQ(state.headRevision, 3u);
    EXPECT_EQ(state.haveRevision, 2u);
    EXPECT_EQ(state.clientPath, "//ws/a.png");
    EXPECT_EQ(state.localPath, root() + "/a.png");
    EXPECT_EQ(state.fileSize, 6);
    EXPECT_EQ(depotFile->haveRevision(), 2u);
    EXPECT_TRUE(stash.findFile(root() + "/a.png")) << "the workspace side is known too";

    // A local file under the root is mapped to its depot path first, then
    // asked about by that (the log escapes "%" once more).
    const Ptr<Obj::File> localFile = file(root() + "/b@x.png");
    ASSERT_TRUE(localFile);
    ASSERT_TRUE(localFile->update(&stash, 0, true));
    ASSERT_TRUE(waitForEvents([&] { return environment.commandsNamed("fstat").size() == 2; }))
        << environment.log();
    EXPECT_EQ(environment.commandsNamed("where"),
              (std::vector<std::string>{root().toStdString() + "/b%2540x.png"}));
    EXPECT_EQ(environment.commandsNamed("fstat").back(), "-Olhp //depot/b%2540x.png");
    ASSERT_TRUE(
        waitForEvents([&] { return bool(stash.findFile(QStringLiteral("//depot/b@x.png"))); }))
        << environment.log();
    // Not in the workspace (no have revision): the depot side holds the
    // facts, the local side's refresh is finished.
    EXPECT_TRUE(localFile->isUpToDate());
}

TEST_F(FileManagerServerTest, PathMessagesGiveTheirFilesADisposition)
{
    ASSERT_TRUE(start()) << environment.log();
    const Ptr<Obj::File> gone = file(QStringLiteral("//depot/gone.png"));
    const Ptr<Obj::File> hidden = file(root() + "/hidden/h.png");
    ASSERT_TRUE(gone && hidden);
    ASSERT_TRUE(gone->update(&stash, 0, true));
    ASSERT_TRUE(hidden->update(&stash, 0, true));
    // The hidden local path is mapped through where first, which finds no
    // depot path for it: it is not mapped, and never fstatted.
    ASSERT_TRUE(waitForEvents(
        [&]
        {
            return gone->state() && hidden->state() &&
                   environment.commandsNamed("fstat").size() == 1 &&
                   environment.commandsNamed("where").size() == 1;
        }))
        << environment.log();
    ASSERT_TRUE(waitForEvents([&] { return hidden->state()->disposition == FileDisp_NotMapped; }))
        << environment.log();
    EXPECT_TRUE(hidden->isUpToDate());
    EXPECT_EQ(gone->state()->disposition, FileDisp_NotInDepot);
    EXPECT_TRUE(gone->isUpToDate());

    // A path in client syntax names the local path under the root.
    Error e;
    e.Set(MsgDm::FileFileNotClientView) << "//ws/hidden/h.png";
    const Obj::FileManager::MessagePath named =
        stash.fileManager()->messagePath(Op::Message(e, true));
    EXPECT_EQ(named.path, root() + "/hidden/h.png");
    EXPECT_EQ(named.disposition, FileDisp_NotMapped);
}

TEST_F(FileManagerServerTest, PathsUnderTheRootAreQueuedForFstat)
{
    ASSERT_TRUE(start()) << environment.log();
    emit stash.pathToBeFstatted(QStringLiteral("/elsewhere/a.png"));
    emit stash.pathToBeFstatted(root() + "/a.png");
    EXPECT_EQ(stash.fileManager()->queuedLocalSpecs(), QStringList{root() + "/a.png"});
}

TEST_F(FileManagerServerTest, ShelvedFilesAndStreamRevisionsFromTheServer)
{
    ASSERT_TRUE(start(R"(,
  "shelves": {"55": {"//depot/a.png": {"rev": 3, "action": "edit", "type": "binary",
                                       "fileSize": 6, "digest": "ABCD"}}},
  "streamlogs": {"//streams/main": [
    {"change": 42, "time": 1700000042, "user": "ann", "client": "ws2", "desc": "newer\n",
     "action": "edit", "associatedChange": "none"}]})"))
        << environment.log();
    const Ptr<Obj::Object> made = stash.shelvedFile(QStringLiteral("//depot/a.png"), "55");
    auto *shelved = qobject_cast<Obj::ShelvedFile *>(made.get());
    ASSERT_TRUE(shelved);
    ASSERT_TRUE(shelved->update(&stash, 0, true));
    ASSERT_TRUE(waitForEvents([&] { return shelved->isUpToDate(); })) << environment.log();
    EXPECT_EQ(environment.commandsNamed("fstat"),
              (std::vector<std::string>{"-Op -Rs -e 55 //depot/a.png"}));
    EXPECT_EQ(shelved->revision(), 3u);
    EXPECT_EQ(shelved->size(), 6);
    EXPECT_EQ(shelved->digest(), "ABCD");
    EXPECT_EQ(shelved->fileTypeText(), "binary");

    // Not shelved in that change: the fstat ends without a record, and so
    // does the refresh.
    const Ptr<Obj::Object> none = stash.shelvedFile(QStringLiteral("//depot/b@x.png"), "55");
    ASSERT_TRUE(none && none->update(&stash, 0, true));
    ASSERT_TRUE(waitForEvents([&] { return !none->isUpdating(); })) << environment.log();
    EXPECT_FALSE(none->isUpToDate());

    auto *agent = new Obj::StreamLogAgent(&stash);
    agent->setStream(QStringLiteral("//streams/main"));
    agent->run();
    ASSERT_TRUE(waitForEvents(
        [&] { return bool(stash.streamRevision(QStringLiteral("//streams/main"), 42)); }))
        << environment.log();
    auto *revision = qobject_cast<Obj::StreamRevision *>(
        stash.streamRevision(QStringLiteral("//streams/main"), 42).get());
    ASSERT_TRUE(revision);
    EXPECT_EQ(revision->user(), "ann");
    EXPECT_FALSE(revision->hasAssociatedChange());
    EXPECT_EQ(environment.commandsNamed("streamlog"),
              (std::vector<std::string>{"-l //streams/main"}));
}

} // namespace filemanagerserver_test
