// Tests of the file sniffer and its context adapter: which operations are
// watched, what their messages and records note, the climbs of directories
// (the Windows rules run with "\" as the native separator), the 501-file
// limit, bursts of several commands, and the adapter's single ownership and
// its following of client changes. Messages are built from catalogue-like
// identifiers whose format texts name the arguments the sniffer reads.

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include <memory>

#include "obj/filesniffer.h"
#include "obj/filesniffercontextadapter.h"
#include "op/context.h"
#include "op/operation.h"
#include "support/error.h"

namespace filesniffer_test
{

namespace
{

using namespace Op::OpTypes_h;
using Obj::FileSniffer;

// An operation the test plays the signals of; it never runs.
class PlayedOperation : public Op::Operation
{
public:
    // The type is handed to the base class, and the sniffer chooses by it whether to watch the
    // operation. The tests emit message, taggedData and done themselves, so each one controls
    // exactly what the sniffer hears and in which order.
    explicit PlayedOperation(OperationType type) : Op::Operation(type) {}
    const Op::Message &resultMessage() const override { return result; }
    void cancel() override {}

private:
    // resultMessage() returns a reference, so the message has to be a member that lives as long as
    // the operation. It stays default-built, because nothing here produces a result.
    Op::Message result;
};

// The argument count in the id is taken from the list, so the list must hold one value for each
// %name% in the format, in the order the names appear. With "%depotFile%%depotRev% - added as
// %localPath%" the values {"//depot/x.txt", "#1", "/home/u/ws/d/x.txt"} become depotFile, depotRev
// and localPath.
Op::Message message(int subsystem, int subCode, const char *format,
                    std::initializer_list<const char *> arguments)
{
    const ErrorId id{ErrorId::Make(E_INFO, int(arguments.size()), 0, subsystem, subCode), format};
    Error e;
    // Set comes before the arguments because << binds each value to the next open name of the id
    // set last; values streamed in earlier would have no names to fill.
    e.Set(id);
    for (const char *argument : arguments)
        e << argument;
    return Op::Message(e, true);
}

Op::Message addedAs(const char *depotFile, const char *localPath)
{
    return message(6, 340, "%depotFile%%depotRev% - added as %localPath%",
                   {depotFile, "#1", localPath});
}

// What the sniffer has announced so far. The lists are overwritten by each announcement and the
// counters add up, while order gets one entry per signal. Comparing order with a full list
// therefore checks the sequence, that no signal came twice and that no other of the four came at
// all.
struct Burst
{
    QStringList files;
    QStringList dirty;
    QStringList refresh;
    int refreshAll = 0;
    int submitted = 0;
    QStringList order;
};

class FileSnifferTest : public ::testing::Test
{
protected:
    // The lambdas are connected without a receiver object, so they run directly inside the emit.
    // That is why a test can read burst on the line after done, with no event loop.
    void SetUp() override
    {
        QObject::connect(&sniffer, &FileSniffer::dirtyFiles,
                         [this](const QStringList &files)
                         {
                             burst.files = files;
                             burst.order << QStringLiteral("files");
                         });
        QObject::connect(&sniffer, &FileSniffer::dirtyDirs,
                         [this](const QStringList &dirty, const QStringList &refresh)
                         {
                             burst.dirty = dirty;
                             burst.refresh = refresh;
                             burst.order << QStringLiteral("dirs");
                         });
        QObject::connect(&sniffer, &FileSniffer::refreshAll,
                         [this]()
                         {
                             ++burst.refreshAll;
                             burst.order << QStringLiteral("all");
                         });
        QObject::connect(&sniffer, &FileSniffer::filesSubmitted,
                         [this]()
                         {
                             ++burst.submitted;
                             burst.order << QStringLiteral("submitted");
                         });
    }

    // The argument goes in before connectOperation, since the sniffer decides at that moment
    // whether to watch; an "-n" added later would come too late. The caller owns the operation and
    // has to keep it alive while it plays the signals.
    std::unique_ptr<PlayedOperation> watched(OperationType type, bool preview = false)
    {
        auto op = std::make_unique<PlayedOperation>(type);
        if (preview) op->addArg(QStringLiteral("-n"));
        sniffer.connectOperation(op.get());
        return op;
    }

    FileSniffer sniffer;
    Burst burst;
};

// Both sides climb from the file's directory. The depot side goes from //depot/a to //depot, the
// local side from c:\ws\a to c:\ws, where the client root ends it. The expected lists put the
// parent before the child, the reverse of the climb.
TEST_F(FileSnifferTest, SyncAddedAsUnderWindowsRules)
{
    // Without this the native separator would be the platform's own, and on a system that uses "/"
    // the path c:\ws\a\b.txt would have no directory to climb through.
    sniffer.setNativeSeparator(QLatin1Char('\\'));
    sniffer.setClientRoot(QStringLiteral("c:\\ws"));
    auto sync = watched(OT_Sync);
    emit sync->message(*sync, addedAs("//depot/a/b.txt", "c:\\ws\\a\\b.txt"));
    emit sync->done(*sync);
    // The message names the file twice, by depot and by local path, but the file list holds it
    // once, under the depot path.
    EXPECT_EQ(burst.files, QStringList{QStringLiteral("//depot/a/b.txt")});
    EXPECT_EQ(burst.dirty, (QStringList{QStringLiteral("//depot"), QStringLiteral("//depot/a")}));
    EXPECT_EQ(burst.refresh, (QStringList{QStringLiteral("c:\\ws"), QStringLiteral("c:\\ws\\a")}));
    EXPECT_EQ(burst.order, (QStringList{QStringLiteral("files"), QStringLiteral("dirs")}));
}

TEST_F(FileSnifferTest, SyncAddedAsOnThisPlatform)
{
    sniffer.setClientRoot(QStringLiteral("/home/u/ws"));
    auto sync = watched(OT_Sync);
    // The two sides differ in depth here: the depot file lies directly in //depot, which gives one
    // dirty directory, while the local file is one level below the root, which gives two to
    // refresh.
    emit sync->message(*sync, addedAs("//depot/x.txt", "/home/u/ws/d/x.txt"));
    emit sync->done(*sync);
    EXPECT_EQ(burst.dirty, QStringList{QStringLiteral("//depot")}) << "the climb stops at //";
    EXPECT_EQ(burst.refresh,
              (QStringList{QStringLiteral("/home/u/ws"), QStringLiteral("/home/u/ws/d")}));
}

TEST_F(FileSnifferTest, AFileDirectlyInTheRootMarksNothingAboveIt)
{
    sniffer.setClientRoot(QStringLiteral("/home/u/ws"));
    auto sync = watched(OT_Sync);
    // The file's directory is the client root itself, so the climb marks /home/u/ws and ends on
    // its first step.
    emit sync->message(*sync, addedAs("//depot/top.txt", "/home/u/ws/top.txt"));
    emit sync->done(*sync);
    EXPECT_EQ(burst.refresh, QStringList{QStringLiteral("/home/u/ws")})
        << "the root bounds the climb: /home/u and /home are not the workspace's";
}

TEST_F(FileSnifferTest, ResolveLowerCasesOnlyTheDriveLetter)
{
    sniffer.setNativeSeparator(QLatin1Char('\\'));
    auto resolve = watched(OT_Resolve);
    // The format names a local path but no depot file, so the file is listed under its local path.
    // C: becomes c: while the capital in Ws stays, which shows that the rest of the path keeps its
    // case. A merge adds or removes no file, so no directory is marked.
    emit resolve->message(*resolve, message(6, 999, "%localPath% - merging", {"C:\\Ws\\x.txt"}));
    emit resolve->done(*resolve);
    EXPECT_EQ(burst.files, QStringList{QStringLiteral("c:\\Ws\\x.txt")});
    EXPECT_TRUE(burst.dirty.isEmpty() && burst.refresh.isEmpty());
}

TEST_F(FileSnifferTest, WatchedOperationsAndPreviews)
{
    struct Case
    {
        const char *name;
        OperationType type;
        bool preview;
        bool watchedOp;
    };
    // The "-n" argument keeps sync, edit and submit from being watched, but reopen is watched with
    // it all the same. The obliterate case gets its "-y" in the loop below, not from a column of
    // the table.
    const Case cases[] = {
        {"sync", OT_Sync, false, true},
        {"preview sync", OT_Sync, true, false},
        {"preview edit", OT_Edit, true, false},
        {"preview submit", OT_Submit, true, false},
        {"preview reopen", OT_Reopen, true, true},
        {"fstat", OT_Fstat, false, false},
        {"obliterate -y", OT_Obliterate, false, true},
    };
    for (const Case &c : cases)
    {
        // A new sniffer for each case keeps the expected count at 0 or 1; the fixture's sniffer
        // would carry pending operations over from earlier cases. The operation is declared after
        // it and so is destroyed first.
        FileSniffer fresh;
        PlayedOperation op(c.type);
        if (c.type == OT_Obliterate) op.addArg(QStringLiteral("-y"));
        if (c.preview) op.addArg(QStringLiteral("-n"));
        fresh.connectOperation(&op);
        EXPECT_EQ(fresh.pendingOperationCount(), c.watchedOp ? 1 : 0) << c.name;
    }
}

TEST_F(FileSnifferTest, SyncRecords)
{
    sniffer.setNativeSeparator(QLatin1Char('\\'));
    auto sync = watched(OT_Sync);
    // The action decides which path of the record is noted: "updated" gives the depot file,
    // "replaced" the client file with its drive letter lower-cased. Both actions concern files
    // that exist already, so neither marks a directory.
    emit sync->taggedData(*sync, {{QStringLiteral("action"), QStringLiteral("updated")},
                                  {QStringLiteral("depotFile"), QStringLiteral("//depot/u.txt")},
                                  {QStringLiteral("clientFile"), QStringLiteral("C:\\ws\\u.txt")}});
    emit sync->taggedData(*sync, {{QStringLiteral("action"), QStringLiteral("replaced")},
                                  {QStringLiteral("depotFile"), QStringLiteral("//depot/r.txt")},
                                  {QStringLiteral("clientFile"), QStringLiteral("C:\\ws\\r.txt")}});
    emit sync->done(*sync);
    EXPECT_EQ(burst.files,
              (QStringList{QStringLiteral("//depot/u.txt"), QStringLiteral("c:\\ws\\r.txt")}));
    EXPECT_TRUE(burst.dirty.isEmpty() && burst.refresh.isEmpty());
}

TEST_F(FileSnifferTest, TheFileAfterFiveHundredAndOneRefreshesEverything)
{
    auto edit = watched(OT_Edit);
    // The names differ in their number, so each call adds a new entry and the list is filled up to
    // the limit exactly.
    for (int i = 0; i < FileSniffer::fileLimit; ++i)
        sniffer.sniffedFile(QStringLiteral("//depot/f%1").arg(i));
    // The second operation is connected before the first is done, so the pending count goes from 2
    // to 1 and not to 0. Otherwise the first done would close the burst, and the extra file would
    // start a new one below the limit.
    auto more = watched(OT_Edit);
    emit edit->done(*edit);
    EXPECT_EQ(burst.order, QStringList()) << "the burst is still open";
    sniffer.sniffedFile(QStringLiteral("//depot/one-more"));
    emit more->done(*more);
    // Once the limit is passed the single files no longer matter: refreshAll takes the place of
    // the file and directory signals, and the file list is not sent even in part.
    EXPECT_EQ(burst.order, QStringList{QStringLiteral("all")});
    EXPECT_TRUE(burst.files.isEmpty());
}

// Both operations are connected at the start, so they share one burst. The first done leaves one
// pending and announces nothing; the second brings the count to 0 and sends the files of both in a
// single signal. An "updating" message marks no directory, hence no "dirs" entry.
TEST_F(FileSnifferTest, TwoSyncsAnnounceOnceAfterTheSecond)
{
    auto first = watched(OT_Sync);
    auto second = watched(OT_Sync);
    emit first->message(*first, message(6, 345, "%depotFile%%depotRev% - updating %localPath%",
                                        {"//depot/a", "#2", "/ws/a"}));
    emit first->done(*first);
    EXPECT_TRUE(burst.order.isEmpty());
    emit second->message(*second, message(6, 345, "%depotFile%%depotRev% - updating %localPath%",
                                          {"//depot/b", "#2", "/ws/b"}));
    emit second->done(*second);
    EXPECT_EQ(burst.files, (QStringList{QStringLiteral("//depot/a"), QStringLiteral("//depot/b")}));
    EXPECT_EQ(burst.order, QStringList{QStringLiteral("files")});
}

TEST_F(FileSnifferTest, ObliterateEndsItsBurstWithRefreshAll)
{
    auto sync = watched(OT_Sync);
    PlayedOperation obliterate(OT_Obliterate);
    obliterate.addArg(QStringLiteral("-y"));
    // Connected while the sync is still pending, so that both fall into one burst, and after "-y"
    // has been added, because the arguments are looked at on connecting.
    sniffer.connectOperation(&obliterate);
    emit sync->message(*sync, addedAs("//depot/a/b", "/ws/a/b"));
    emit sync->done(*sync);
    emit obliterate.done(obliterate);
    // The sync's added file would by itself give "files" and "dirs". The obliterate in the same
    // burst replaces both with one refreshAll, although it was the sync that noted the file.
    EXPECT_EQ(burst.order, QStringList{QStringLiteral("all")});
}

TEST_F(FileSnifferTest, SubmitAnnouncesFilesDirectoriesThenSubmitted)
{
    auto submit = watched(OT_Submit);
    // The added file marks its directories, //depot/n and then //depot. A submit record carries no
    // local path here, so there is nothing for the refresh list.
    emit submit->taggedData(*submit,
                            {{QStringLiteral("action"), QStringLiteral("add")},
                             {QStringLiteral("depotFile"), QStringLiteral("//depot/n/a")}});
    emit submit->taggedData(*submit, {{QStringLiteral("action"), QStringLiteral("edit")},
                                      {QStringLiteral("depotFile"), QStringLiteral("//depot/e")}});
    emit submit->done(*submit);
    // filesSubmitted comes last, so a receiver that reacts to it has already been told which files
    // and directories are dirty.
    EXPECT_EQ(burst.order, (QStringList{QStringLiteral("files"), QStringLiteral("dirs"),
                                        QStringLiteral("submitted")}));
    // //depot/n/a stands before //depot/e, so the file list keeps the order of arrival and is not
    // sorted.
    EXPECT_EQ(burst.files,
              (QStringList{QStringLiteral("//depot/n/a"), QStringLiteral("//depot/e")}));
    EXPECT_EQ(burst.dirty, (QStringList{QStringLiteral("//depot"), QStringLiteral("//depot/n")}));
}

TEST_F(FileSnifferTest, DirectoryMarks)
{
    sniffer.setClientRoot(QStringLiteral("/ws"));
    // The marks are made by direct calls below, but a pending operation is still needed: its done
    // is what closes the burst and sends them.
    auto sync = watched(OT_Sync);
    // //depot/ws is marked 0 on the depot side, then met as the parent of a
    // local path and marked 1; //depot, marked 0 already, ends that climb.
    sniffer.sniffedFileAddDelete(QStringLiteral("//depot/ws/x"), QString());
    // An empty string stands for a side that is not known and starts no climb. Here a depot-style
    // path is passed on the local side on purpose, so that both kinds of mark meet on the same
    // directory.
    sniffer.sniffedFileAddDelete(QString(), QStringLiteral("//depot/ws/y"));
    // The climb ends at the client root, and at a directory already marked.
    sniffer.sniffedFileAddDelete(QString(), QStringLiteral("/ws/a/f"));
    // /ws/a/b is new and gets marked; its parent /ws/a has been marked by the line before, so the
    // climb stops there and /ws is not visited again.
    sniffer.sniffedFileAddDelete(QString(), QStringLiteral("/ws/a/b/g"));
    emit sync->done(*sync);
    // Directories marked 0 are sent as dirty, those marked 1 as refresh. //depot/ws was raised
    // from 0 to 1, so it appears in the refresh list alone and not in both.
    EXPECT_EQ(burst.dirty, QStringList{QStringLiteral("//depot")});
    EXPECT_EQ(burst.refresh, (QStringList{QStringLiteral("//depot/ws"), QStringLiteral("/ws"),
                                          QStringLiteral("/ws/a"), QStringLiteral("/ws/a/b")}));
}

TEST(FileSnifferContextAdapterTest, AContextThatDiesFirstLeavesNoAdapterBehind)
{
    auto context = std::make_unique<Op::Context>();
    // The adapter is held by its own unique_ptr. If it were also a QObject child of the context,
    // resetting the context would delete it and the later adapter.reset() would delete it a second
    // time.
    auto adapter = std::make_unique<Obj::FileSnifferContextAdapter>(context.get());
    EXPECT_EQ(adapter->parent(), nullptr) << "one owner: not a child of the context";
    context.reset();
    // The adapter notices the destruction and answers null, so a caller can tell that the context
    // is gone instead of using a dangling pointer.
    EXPECT_EQ(adapter->watchedContext(), nullptr);
    adapter.reset(); // no double delete: the sanitizers watch
}

TEST(FileSnifferContextAdapterTest, FollowsTheContextsClientChanges)
{
    Op::Context context;
    Obj::FileSnifferContextAdapter adapter(&context);
    // A root the context does not have, so that reading it again makes a visible difference.
    adapter.sniffer()->setClientRoot(QStringLiteral("/stale"));
    // The expected root is the one the context reports, not the "/new" of the event: the event
    // tells the adapter that the root changed, and the value is then fetched from the context.
    const QString current = context.clientInfo().root();
    // The same client with another root: the root is read again.
    emit context.clientChanged(Op::ClientChangeEvent(QStringLiteral("ws"), QStringLiteral("ws"),
                                                     QStringLiteral("/old"), QStringLiteral("/new"),
                                                     {}, {}, {}, {}));
    EXPECT_EQ(adapter.sniffer()->root(), current);
    // A view change alone leaves it.
    adapter.sniffer()->setClientRoot(QStringLiteral("/kept"));
    emit context.clientChanged(Op::ClientChangeEvent(
        QStringLiteral("ws"), QStringLiteral("ws"), QStringLiteral("/new"), QStringLiteral("/new"),
        {QStringLiteral("//a/... //ws/...")}, {QStringLiteral("//b/... //ws/...")}, {}, {}));
    EXPECT_EQ(adapter.sniffer()->root(), QStringLiteral("/kept"));
}

TEST(FileSnifferContextAdapterTest, RelaysTheSniffersAnnouncements)
{
    Op::Context context;
    Obj::FileSnifferContextAdapter adapter(&context);
    // The spies sit on the adapter, not on its sniffer, so they count what is passed on to the
    // adapter's own receivers.
    QSignalSpy files(&adapter, &Obj::FileSnifferContextAdapter::dirtyFiles);
    QSignalSpy submitted(&adapter, &Obj::FileSnifferContextAdapter::filesSubmitted);
    PlayedOperation submit(OT_Submit);
    adapter.connectOperation(&submit);
    emit submit.taggedData(submit, {{QStringLiteral("action"), QStringLiteral("edit")},
                                    {QStringLiteral("depotFile"), QStringLiteral("//depot/e")}});
    emit submit.done(submit);
    // An ASSERT, because files.at(0) on the next line would be out of range if nothing had been
    // relayed.
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.at(0).at(0).toStringList(), QStringList{QStringLiteral("//depot/e")});
    EXPECT_EQ(submitted.count(), 1);
}

} // namespace

} // namespace filesniffer_test
