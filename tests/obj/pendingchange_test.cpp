// The pending change: the fstat argument lines of its four runs (with and
// without a usable client root, the default and the "new" change), a change
// of another workspace, the default change's number and existence, the file
// reports announced once after 50 ms and ignored while the change loads,
// the probe for unresolved files, the refresh commands in their orders,
// a change the server no longer knows, and the configured identity.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <functional>

#include "changestash_fixture.h"
#include "formlistharness_fixture.h"
#include "obj/file.h"
#include "obj/filemanager.h"
#include "obj/pendingchange.h"
#include "op/fstat.h"
#include "op/operation.h"
#include "support/msgcatalog.h"

namespace pendingchange_test
{

using namespace ObjTest;
using Obj::PendingChange;
using Obj::Ptr;

namespace
{

// Runs the event loop until the condition holds or the time is up. Timers and queued signals are
// delivered through that loop, so a plain sleep would never see them.
bool waitForPending(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition())
    {
        // The condition is tested once more at the end, so that a change made by the last round of
        // events still counts.
        if (clock.elapsed() > timeoutMs) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The short sleep keeps the loop from using a full processor core while it waits.
        QThread::msleep(1);
    }
    return true;
}

// A pending change of the stash's workspace (its "Client" the configured
// one) unless another client is given.
Ptr<PendingChange> pending(ChangeStash &stash, const QString &name,
                           const QString &client = QStringLiteral("ws1"))
{
    const Ptr<PendingChange> change = PendingChange::create(&stash, name);
    // The default change is left alone because it takes its user and client from the stash, as the
    // numbers test checks. The name "new" is not the default name, so it gets the three fields
    // like a numbered change.
    if (name != Obj::defaultChangeName())
    {
        change->setField(QStringLiteral("Client"), client);
        change->setField(QStringLiteral("User"), QStringLiteral("bob"));
        change->setField(QStringLiteral("Status"), QStringLiteral("pending"));
    }
    return change;
}

// Builds the smallest record the change can use: one file with one client state, stored under the
// file's own depot path. The unresolved flag is the part that the probe test varies.
Op::Fstat fstatOf(const QString &depotPath, bool unresolved)
{
    Op::Fstat fstat;
    fstat.depotFile = depotPath;
    fstat.plainDepotFile = depotPath;
    Op::FstatClientState state;
    state.unresolved = unresolved;
    state.haveRev = 2;
    fstat.clientStates.insert(depotPath, state);
    return fstat;
}

// The first receiver of a change starts its refresh; it is answered here,
// so that what follows starts from a loaded change with no command kept.
void settle(ChangeStash &stash, PendingChange &change)
{
    // When no refresh was kept, this step is skipped and only the command list is cleared.
    if (Op::Operation *op = stash.kept(QStringLiteral("zv change -o")))
    {
        // The answer repeats the change's own name and client, so loading it does not move the
        // change to another workspace.
        playListing(op, {record({{"Change", change.name()},
                                 {"Date", "1700000000"},
                                 {"Client", change.client()},
                                 {"User", "bob"},
                                 {"Status", "pending"}})});
        // The operation leaves the list before it is deleted, so the list never holds a dead
        // pointer and last() finds the operation the test starts next.
        stash.operations.removeOne(op);
        delete op;
    }
    stash.commands.clear();
}

// Plays an operation's life in the order its receivers expect: start, then the records, then done.
// With an empty list the start and the end still arrive, which is how "no files" is reported.
void playFstat(Op::Operation *op, const QList<Op::Fstat> &records)
{
    emit op->start(*op);
    for (const Op::Fstat &fstat : records)
        emit op->fstatData(*op, fstat);
    emit op->done(*op);
}

} // namespace

TEST(PendingChangeTest, FstatArgumentLines)
{
    // Modes 0 to 2 look below the workspace path //ws1/..., while mode 3 looks at //... and needs
    // no workspace. Modes 1 and 2 add -m1, since one record is enough to answer them. Without a
    // client root the letter c drops out of the -R flag: -Rco becomes -Ro and -Rcu becomes -Ru.
    // The change "new" is asked for as "default".
    struct Case
    {
        const char *change;
        int mode;
        bool clientRoot;
        const char *line;
    };
    const Case cases[] = {
        {"1234", 0, true, "zv fstat -Olhp -Rco -e 1234 //ws1/..."},
        {"default", 1, true, "zv fstat -m1 -Olhp -Rco -e default //ws1/..."},
        {"default", 2, true, "zv fstat -m1 -Olhp -Rcu -e default //ws1/..."},
        {"1234", 3, true, "zv fstat -Op -Rs -e 1234 //..."},
        {"new", 0, true, "zv fstat -Olhp -Rco -e default //ws1/..."},
        {"1234", 0, false, "zv fstat -Olhp -Ro -e 1234 //ws1/..."},
        {"1234", 2, false, "zv fstat -m1 -Olhp -Ru -e 1234 //ws1/..."},
    };
    int n = 0;
    for (const Case &c : cases)
    {
        // A new stash for each row, with its own name, lets the whole command list be compared
        // with a single line.
        ChangeStash stash(QStringLiteral("fstatlines:%1").arg(++n));
        stash.setHasClientRoot(c.clientRoot);
        const Ptr<PendingChange> change = pending(stash, QString::fromLatin1(c.change));
        change->requestFstat(&stash, c.mode);
        EXPECT_EQ(stash.commands, QStringList({c.line})) << c.change << " mode " << c.mode;
    }
}

TEST(PendingChangeTest, AChangeOfAnotherWorkspace)
{
    ChangeStash stash(QStringLiteral("otherws:1"));
    const Ptr<PendingChange> change = pending(stash, QStringLiteral("1234"), "ws9");
    // These modes search by workspace path, which is of no use for a change that belongs to ws9
    // while the stash works in ws1, so nothing is sent. Mode 3 is still allowed.
    for (int mode : {0, 1, 2})
        change->requestFstat(&stash, mode);
    EXPECT_TRUE(stash.commands.isEmpty()) << stash.commands.join('\n').toStdString();
    change->requestFstat(&stash, 3);
    EXPECT_EQ(stash.commands, QStringList({"zv fstat -Op -Rs -e 1234 //..."}));
    EXPECT_FALSE(change->belongsToCurrentWorkspace());

    struct Case
    {
        int level;
        const char *status;
        const char *stream;
    };
    // At level 52 the status decides: an opened stream, shelved as well or not, is shown with the
    // change number, as in //s/dev@1234, and one that is merely shelved or submitted gives an
    // empty text. At level 47 the status is not consulted and the plain stream comes back.
    const Case cases[] = {
        {52, "streamOpened", "//s/dev@1234"},
        {52, "streamOpenedShelved", "//s/dev@1234"},
        {52, "streamShelved", ""},
        {52, "streamSubmitted", ""},
        {47, "streamShelved", "//s/dev"},
    };
    change->setField(QStringLiteral("Stream"), QStringLiteral("//s/dev"));
    for (const Case &c : cases)
    {
        // Level and status are altered on the same change between reads, so the stream text has to
        // be worked out anew at each call.
        stash.setServerLevel(c.level);
        change->setField(QStringLiteral("streamStatus"), QString::fromLatin1(c.status));
        EXPECT_EQ(change->stream(), QString::fromLatin1(c.stream)) << c.level << c.status;
    }
    // The workspace's own change shows the stream without the number.
    const Ptr<PendingChange> own = pending(stash, QStringLiteral("1235"));
    own->setField(QStringLiteral("Stream"), QStringLiteral("//s/dev"));
    own->setField(QStringLiteral("streamStatus"), QStringLiteral("streamOpened"));
    // The last row of the table left the stash at level 47, where the status would be ignored, so
    // the level is raised again to make this check meaningful.
    stash.setServerLevel(52);
    EXPECT_EQ(own->stream(), "//s/dev");
}

TEST(PendingChangeTest, NumbersAndTheDefaultChange)
{
    ChangeStash stash(QStringLiteral("numbers:pending"));
    const Ptr<PendingChange> byDefault = PendingChange::create(&stash, "default");
    // The default change has no number of its own and answers -2, which sets it apart from the -1
    // for a name that is no number. "defaultish" gives -1, so the whole name must match and not
    // just its beginning.
    EXPECT_EQ(byDefault->number(), -2);
    EXPECT_EQ(byDefault->user(), "bob");
    EXPECT_EQ(byDefault->client(), "ws1");
    // Loaded from a list, whatever its status says.
    EXPECT_TRUE(byDefault->isUpToDate());
    byDefault->setField(QStringLiteral("Status"), QStringLiteral("submitted"));
    EXPECT_TRUE(byDefault->exists());
    EXPECT_EQ(PendingChange::create(&stash, "defaultish")->number(), -1);
    EXPECT_EQ(PendingChange::create(&stash, "12")->number(), 12);
    // The contrast to the default change: for a numbered one the status does count, and it stops
    // existing as a pending change once the status is "submitted".
    const Ptr<PendingChange> numbered = pending(stash, "13");
    EXPECT_TRUE(numbered->exists());
    numbered->setField(QStringLiteral("Status"), QStringLiteral("submitted"));
    EXPECT_FALSE(numbered->exists());
}

TEST(PendingChangeTest, FileReportsAreAnnouncedOnceAndIgnoredWhileLoading)
{
    ChangeStash stash(QStringLiteral("reports:1"));
    const Ptr<PendingChange> change = pending(stash, QStringLiteral("77"));
    QList<Ptr<Obj::File>> files;
    for (const char *path : {"//depot/a.png", "//depot/b.png", "//depot/c.png"})
    {
        stash.fileManager()->fileStateFor(QString::fromLatin1(path));
        files.append(Obj::File::create(&stash, QString::fromLatin1(path)));
    }
    int updates = 0;
    // Connecting is what makes the change start its refresh, so the refresh is answered next and
    // the counter is set back to zero before the reports begin.
    QObject::connect(change.get(), qOverload<>(&Obj::Object::updated), [&updates] { ++updates; });
    settle(stash, *change);
    updates = 0;
    for (const Ptr<Obj::File> &file : files)
        change->addOpenedFile(file);
    // The count follows the reports at once; only the signal is held back.
    EXPECT_EQ(change->fileCount(), 3);
    EXPECT_TRUE(change->hasOpenedFiles());
    // No events were processed since the first report, so the timer cannot have fired yet.
    EXPECT_EQ(updates, 0) << "announced only once the reports have stopped";
    // The timer is found as a child object of the change, so the test depends on the change
    // remaining its parent.
    auto *timer = change->findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(waitForPending([&] { return !timer->isActive(); }));
    // Three reports led to one signal.
    EXPECT_EQ(updates, 1);

    // A file that leaves the change is announced the same way.
    change->removeOpenedFile(files[0].get());
    EXPECT_EQ(change->fileCount(), 2);
    ASSERT_TRUE(waitForPending([&] { return !timer->isActive(); }));
    EXPECT_EQ(updates, 2);

    // While change -o runs, reports change nothing.
    change->update(&stash, 0, true);
    // The checks below mean something only while the fetch is open. It is left unanswered on
    // purpose.
    ASSERT_TRUE(change->isLoading());
    change->addOpenedFile(files[0]);
    change->removeOpenedFile(files[1].get());
    // The count was 2 before the two calls. Adding the first file would have made it 3, and
    // removing the second would have brought it back to 2, so the idle timer below is the proof
    // that neither was taken.
    EXPECT_EQ(change->fileCount(), 2);
    EXPECT_FALSE(timer->isActive());
}

TEST(PendingChangeTest, TheProbeForUnresolvedFiles)
{
    struct Case
    {
        const char *name;
        QList<Op::Fstat> probeRecords;
        bool unresolved;
        int updates;
    };
    // The change is announced by the probe only when it finds an unresolved file. The end of the
    // probe is reported in all three cases, including the one without records, so a waiting caller
    // is not left hanging.
    const Case cases[] = {
        {"one unresolved", {fstatOf("//depot/a.png", true)}, true, 1},
        {"none unresolved", {fstatOf("//depot/a.png", false)}, false, 0},
        {"no records", {}, false, 0},
    };
    int n = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ChangeStash stash(QStringLiteral("probe:%1").arg(++n));
        const Ptr<PendingChange> change = pending(stash, QStringLiteral("1234"));
        int updates = 0;
        int pendingDone = 0;
        QObject::connect(change.get(), qOverload<>(&Obj::Object::updated),
                         [&updates] { ++updates; });
        QObject::connect(change.get(), &PendingChange::fstatPendingDone,
                         [&pendingDone] { ++pendingDone; });
        settle(stash, *change);
        updates = 0;
        change->requestFstat(&stash, PendingChange::OpenedFiles);
        // The listing itself reports no unresolved file, and its end starts the probe without a
        // further request. That makes two commands: the listing and the probe.
        playFstat(stash.operations.last(), {fstatOf("//depot/a.png", false)});
        ASSERT_EQ(stash.commands.size(), 2);
        EXPECT_EQ(stash.commands.last(), "zv fstat -m1 -Olhp -Rcu -e 1234 //ws1/...");
        // The probe has been sent but not answered, so it counts as running; the request below
        // falls into this gap.
        EXPECT_TRUE(change->isProbeRunning());
        // Nothing else is sent while the probe's end has not arrived.
        change->requestFstat(&stash, PendingChange::OpenedProbe);
        EXPECT_EQ(stash.commands.size(), 2);
        // As the extra request sent nothing, the last operation is still the probe, and the
        // records go to the right one.
        playFstat(stash.operations.last(), c.probeRecords);
        EXPECT_EQ(change->hasUnresolved(), c.unresolved);
        EXPECT_EQ(updates, c.updates);
        // One signal for the whole sequence: the end of the file listing before it did not raise
        // this one.
        EXPECT_EQ(pendingDone, 1);
        EXPECT_FALSE(change->isProbeRunning());
        // The request made while the probe ran has not been queued for later either.
        EXPECT_FALSE(change->isProbePending());
    }
}

TEST(PendingChangeTest, RefreshCommandsInTheirOrder)
{
    struct Case
    {
        const char *name;
        const char *client;
        bool shelved;
        QStringList commands;
    };
    // A change of the own workspace needs just its spec. One of another workspace is also
    // described, because its files cannot be asked for through the workspace path. With shelved
    // files known, the describe gains -S and is sent both before and after the spec fetch.
    const Case cases[] = {
        {"own workspace", "ws1", false, {"zv change -o 1234"}},
        {"another workspace", "ws9", false, {"zv change -o 1234", "zv describe -s 1234"}},
        {"shelved files known",
         "ws9",
         true,
         {"zv describe -s -S 1234", "zv change -o 1234", "zv describe -s -S 1234"}},
    };
    int n = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ChangeStash stash(QStringLiteral("refresh:%1").arg(++n));
        const Ptr<PendingChange> change = pending(stash, "1234", c.client);
        if (c.shelved)
            change->applyListData(record({{"Change", "1234"},
                                          {"Status", "pending"},
                                          {"Client", QString::fromLatin1(c.client)},
                                          {"User", "bob"},
                                          {"shelved", ""}}));
        EXPECT_EQ(change->hasShelvedFiles(), c.shelved);
        change->update(&stash, 0, true);
        // Each command is answered as the server would, in turn.
        for (int i = 0; i < c.commands.size() && i < stash.operations.size(); ++i)
        {
            Op::Operation *op = stash.operations[i];
            // The two kinds of command need different answers: the change fetch gets the spec
            // fields, the describe gets numbered file tags.
            if (op->commandLine().startsWith(QLatin1String("zv change")))
                playListing(op, {record({{"Change", "1234"},
                                         {"Date", "1700000000"},
                                         {"Client", QString::fromLatin1(c.client)},
                                         {"User", "bob"},
                                         {"Status", "pending"}})});
            else
                playListing(op, {record({{"Change", "1234"},
                                         {"Status", "pending"},
                                         {"depotFile0", "//depot/s.png"},
                                         {"rev0", "1"}})});
        }
        EXPECT_EQ(stash.commands, c.commands);
        // The change may count as up to date only after the last command of its row has been
        // answered, not after the spec alone.
        EXPECT_TRUE(change->isUpToDate());
        EXPECT_FALSE(change->isLoading());
    }
}

TEST(PendingChangeTest, AChangeTheServerNoLongerKnows)
{
    ChangeStash stash(QStringLiteral("unknown:1"));
    // The list is created and held before the change fails, so that there is something to be
    // refreshed.
    const Ptr<Obj::Object> list = stash.formList(PendingChange::objectType);
    ASSERT_TRUE(list);
    int listRefreshes = 0;
    QObject::connect(list.get(), qOverload<>(&Obj::Object::updated),
                     [&listRefreshes] { ++listRefreshes; });
    // Connecting may itself lead to an update, so the count starts here and covers the failed
    // fetch alone.
    listRefreshes = 0;
    const Ptr<PendingChange> change = pending(stash, "1234");
    change->update(&stash, 0, true);
    Op::Operation *op = stash.kept(QStringLiteral("zv change -o 1234"));
    ASSERT_NE(op, nullptr);
    // The answer has no records, just the server's message that the change is unknown. That is
    // what marks it as gone.
    playListing(op, {}, {catalogueMessage(MsgDm::Unknown)});
    EXPECT_FALSE(change->exists());
    EXPECT_EQ(listRefreshes, 1) << "the pending changes are listed again";
    // Later refreshes start nothing and still end.
    const int before = stash.commands.size();
    change->update(&stash, 0, true);
    EXPECT_EQ(stash.commands.size(), before);
    // Sending nothing is not enough: the update has to finish too, or whoever waits for the change
    // would wait for ever.
    EXPECT_FALSE(change->isUpdating());
}

TEST(PendingChangeTest, TheDefaultChangeTakesTheConfiguredIdentity)
{
    ChangeStash stash(QStringLiteral("identity:1"));
    const Ptr<PendingChange> change = PendingChange::create(&stash, "default");
    // The workspace is switched after the change was made. The change still has ws1 until it is
    // told to adopt the new identity.
    stash.setClient(QStringLiteral("ws2"));
    change->adoptConfiguredIdentity(&stash);
    EXPECT_EQ(change->client(), "ws2");
    // Still list data only: no fetch.
    EXPECT_TRUE(stash.commands.isEmpty());
    // Once the change counts as fully loaded, its details belong to the old identity, so adopting
    // now fetches them again. The default change is fetched without a number on the command line.
    change->markFullyLoaded();
    change->adoptConfiguredIdentity(&stash);
    EXPECT_EQ(stash.commands, QStringList({"zv change -o"}));
    // A numbered change keeps its own.
    const Ptr<PendingChange> numbered = pending(stash, "12", "ws9");
    // The stash is now at ws2, so a numbered change that did adopt the identity would show ws2
    // instead of ws9.
    numbered->adoptConfiguredIdentity(&stash);
    EXPECT_EQ(numbered->client(), "ws9");
}

} // namespace pendingchange_test
