// The server object: its tables keyed by the server's case handling, the
// lists by type, stream revisions by change number, the configurables
// table, and the five-phase collection with its bounds (objects somebody
// holds, files the release test keeps, directories whose parent is
// updating, the resume key) and the idle lists it clears. The depot-side
// objects are the test stash's RecordingObjects; ages come from the
// object clock set by the test.

#include <gtest/gtest.h>

#include "formlistharness_fixture.h"
#include "obj/changeformlist.h"
#include "obj/objectcache.h"
#include "obj/objectclock.h"
#include "obj/server.h"

namespace server_test
{

using namespace ObjTest;
using Obj::Object;
using Obj::ObjectClock;
using Obj::Ptr;
using Obj::Server;

namespace
{

constexpr qint64 hourMs = 3600000;

// Each test gets a stash on a port of its own and with it a new server object from the
// process-wide cache, so tables and collection phase start afresh.
class ServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the stash is made, so that objects created from here on take their times from
        // the test's clock.
        ObjectClock::setNowForTesting(10 * hourMs);
        stash = listStash(QStringLiteral("server:%1").arg(++port), 1);
    }
    void TearDown() override
    {
        stash.reset();
        // The clock is shared by the whole process; left as it is, it would carry the test's time
        // into other tests.
        ObjectClock::useSystemClock();
    }

    // Stores the cache's object in owner and returns a plain pointer to it. Calling again with the
    // same stash gives the same object. After the stash is replaced, a pointer from an earlier
    // call must no longer be used, as owner then lets go of the old object.
    Server *server()
    {
        owner = Obj::ObjectCache::instance()->server(stash.get());
        return qobject_cast<Server *>(owner.get());
    }

    // Static because the framework makes a new fixture for each test; a plain member would start
    // again at 0 and repeat the port.
    static int port;
    std::unique_ptr<TestStash> stash;
    Ptr<Object> owner;
};

int ServerTest::port = 0;

// Fills the five fields that rowsOf prints; the others keep their defaults.
Server::Configurable configurable(int kind, const char *server, const char *name, const char *value,
                                  const char *description = "")
{
    Server::Configurable row;
    row.kind = kind;
    row.serverName = QString::fromLatin1(server);
    row.name = QString::fromLatin1(name);
    row.value = QString::fromLatin1(value);
    row.description = QString::fromLatin1(description);
    return row;
}

// One text per row, "kind server name=value description". An empty description leaves a space at
// the end, hence "2 edge1 net.tcpsize=1024 " in the expectations.
QStringList rowsOf(const QList<Server::Configurable> &rows)
{
    QStringList texts;
    for (const Server::Configurable &row : rows)
        texts.append(QStringLiteral("%1 %2 %3=%4 %5")
                         .arg(row.kind)
                         .arg(row.serverName, row.name, row.value, row.description));
    return texts;
}

} // namespace

TEST_F(ServerTest, TablesFollowTheServersCaseHandling)
{
    struct Case
    {
        const char *name;
        bool caseSensitive;
        bool sameDirectory;
        const char *shelvedKey;
    };
    const Case cases[] = {
        {"case-insensitive: one object with the first text", false, true, "//depot/a.png@123"},
        {"case-sensitive: two objects", true, false, "//Depot/A.png@123"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new port for each row gives a new server object, so the tables of the row before do
        // not count.
        stash = listStash(QStringLiteral("case:%1").arg(++port), 1);
        // Set before the first lookup, since the keys of the tables depend on it.
        stash->setCaseSensitive(c.caseSensitive);
        Server *s = server();
        ASSERT_NE(s, nullptr);
        const Ptr<Object> first = s->directory("//Depot/Main");
        const Ptr<Object> second = s->directory("//depot/main");
        EXPECT_EQ(first.get() == second.get(), c.sameDirectory);
        // The object keeps the spelling of the first request, even when its key is folded to lower
        // case.
        EXPECT_EQ(first->name(), "//Depot/Main");
        EXPECT_EQ(s->findDirectory("//DEPOT/MAIN").get() == first.get(), !c.caseSensitive);
        // An empty path gives no object and adds no entry, which the count below relies on.
        EXPECT_FALSE(s->directory(QString()));
        // Two directories besides the root when case matters, one when it does not. The find call
        // has added nothing.
        EXPECT_EQ(s->directoryCount(), c.sameDirectory ? 2 : 3); // with the root "//"

        // A shelved file needs a depot path; a path without the leading "//" gives null, as an
        // empty one does.
        EXPECT_FALSE(s->shelvedFile("ws/a.png", "123"));
        EXPECT_FALSE(s->shelvedFile(QString(), "123"));
        const Ptr<Object> shelved = s->shelvedFile("//Depot/A.png", "123");
        ASSERT_TRUE(shelved);
        EXPECT_EQ(s->findShelvedFile("//Depot/A.png", "123").get(), shelved.get());
        // The key is the path, "@" and the change, folded as a whole when case does not matter.
        EXPECT_EQ(s->keyOf("//Depot/A.png@123").toStdString(), c.shelvedKey);
        // Another change number is another object, even for the same path.
        EXPECT_EQ(s->shelvedFile("//Depot/A.png", "124").get() == shelved.get(), false);

        const Ptr<Object> file = s->file("//Depot/A.png");
        EXPECT_EQ(s->file("//depot/a.png").get() == file.get(), !c.caseSensitive);
        EXPECT_EQ(s->findFile("//Depot/A.png").get(), file.get());
        const Ptr<Object> revision = s->fileRevision("//Depot/A.png#3");
        EXPECT_EQ(s->fileRevision("//Depot/A.png#3").get(), revision.get());
        EXPECT_EQ(s->findFileRevision("//depot/a.png#3").get() == revision.get(), !c.caseSensitive);
        // The find methods look up without creating: revision 4 was not asked for before, so the
        // result is null.
        EXPECT_FALSE(s->findFileRevision("//Depot/A.png#4"));
    }
}

TEST_F(ServerTest, DepotPathsOfTheCacheGoToTheServerObject)
{
    Server *s = server();
    // The slash at the end is dropped, so "//depot/x/" and "//depot/x" name the same directory.
    // Going through the cache or the server must give one object, or updates to one would be
    // missed by holders of the other.
    const Ptr<Object> viaCache = Obj::ObjectCache::instance()->directory(stash.get(), "//depot/x/");
    ASSERT_TRUE(viaCache);
    EXPECT_EQ(s->findDirectory("//depot/x").get(), viaCache.get());
    const Ptr<Object> file = Obj::ObjectCache::instance()->file(stash.get(), "//depot/x/a.c");
    EXPECT_EQ(s->findFile("//depot/x/a.c").get(), file.get());
    EXPECT_EQ(Obj::ObjectCache::instance()->findFile(stash.get(), "//depot/x/a.c").get(),
              file.get());
}

TEST_F(ServerTest, ListsByTypeAndStreamRevisionsByChange)
{
    Server *s = server();
    // Two type numbers can share one list, as 7 and 20 do. Numbers without a list, such as 8 and
    // 24, give null.
    EXPECT_EQ(s->formList(7).get(), s->formList(20).get());
    EXPECT_FALSE(s->formList(8));
    EXPECT_FALSE(s->formList(24));
    EXPECT_EQ(s->formList(1).get(), s->formList(1).get());
    EXPECT_EQ(s->name(), Obj::ObjectCache::identityKey(stash.get()));

    // The first two fields, stream and change, are what the lookup goes by; the change is given as
    // text here and as a number there.
    const Ptr<Object> r5 = s->newStreamRevision({"//streams/main", "5", "1", "ann"});
    const Ptr<Object> r9 = s->newStreamRevision({"//streams/main", "9", "1", "ann"});
    EXPECT_EQ(s->streamRevision("//streams/main", 5).get(), r5.get());
    EXPECT_EQ(s->streamRevision("//streams/main", 9).get(), r9.get());
    // The match is exact: 7 lies between the known changes 5 and 9 and still gives null.
    EXPECT_FALSE(s->streamRevision("//streams/main", 7));
    EXPECT_FALSE(s->streamRevision("//streams/dev", 5));
    // The same stream and change again makes a new object that takes over the table entry. r5 is
    // still held here, so its address cannot be reused and the comparison is meaningful.
    const Ptr<Object> again = s->newStreamRevision({"//streams/main", "5", "2", "bob"});
    EXPECT_NE(again.get(), r5.get());
    EXPECT_EQ(s->streamRevision("//streams/main", 5).get(), again.get());
}

TEST_F(ServerTest, ConfigurableRows)
{
    using C = Server::Configurable;
    struct Case
    {
        const char *name;
        QList<C> before;
        C row;
        QStringList after;
    };
    const C description = configurable(C::Description, "any", "net.tcpsize", "512", "size");
    const C named = configurable(C::NamedServerValue, "edge1", "net.tcpsize", "1024");
    // The row's kind decides how it is matched. Kind 2 goes by server and name, and its empty
    // value removes the row. The description row of "any" is replaced where it stands, even by an
    // empty value. Kind 3 goes by the name alone and takes the first match: edge1's row at the
    // front becomes main's, and the description behind it stays.
    const Case cases[] = {
        {"no matching row: appended",
         {description},
         named,
         {"4 any net.tcpsize=512 size", "2 edge1 net.tcpsize=1024 "}},
        {"a named server's value that became empty: removed",
         {description, named},
         configurable(C::NamedServerValue, "edge1", "net.tcpsize", ""),
         {"4 any net.tcpsize=512 size"}},
        {"the same for server any: replaces the description row",
         {description, named},
         configurable(C::Description, "any", "net.tcpsize", "", "new"),
         {"4 any net.tcpsize= new", "2 edge1 net.tcpsize=1024 "}},
        {"a named server's new value replaces its row",
         {description, named},
         configurable(C::NamedServerValue, "edge1", "net.tcpsize", "2048"),
         {"4 any net.tcpsize=512 size", "2 edge1 net.tcpsize=2048 "}},
        {"kind 3 replaces the first row of the name, whatever its server",
         {named, description},
         configurable(C::ConnectedServerValue, "main", "net.tcpsize", "4096"),
         {"3 main net.tcpsize=4096 ", "4 any net.tcpsize=512 size"}},
        {"another name: appended",
         {description},
         configurable(C::NamedServerValue, "edge1", "net.other", "1"),
         {"4 any net.tcpsize=512 size", "2 edge1 net.other=1 "}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // configurables() returns a reference to the server's own table, so this assignment
        // replaces what the case before left. Both calls of server() reach the same object.
        server()->configurables() = c.before;
        server()->setConfigurable(c.row);
        EXPECT_EQ(rowsOf(server()->configurables()), c.after);
    }

    server()->configurables() = {description};
    C found;
    EXPECT_TRUE(server()->findConfigurable("any", "net.tcpsize", &found));
    EXPECT_EQ(found.description, "size");
    // Filled beforehand to show that a failed lookup leaves the caller's row as it was. The lookup
    // minds case: "NET.TCPSIZE" is not found.
    C untouched = named;
    EXPECT_FALSE(server()->findConfigurable("any", "NET.TCPSIZE", &untouched));
    EXPECT_EQ(untouched.serverName, "edge1");
}

TEST_F(ServerTest, ListedConfigurablesAreAppendedUnlessExcluded)
{
    Server *s = server();
    const Op::TagDict row = listRow({{"Configurable", "net.tcpsize"},
                                     {"ValueType", "int"},
                                     {"Category", "Networking"},
                                     {"DefaultValue", "512K"},
                                     {"MinValue", "1K"},
                                     {"Description", "TCP buffer"},
                                     {"URL", "http://docs/net"}});
    EXPECT_TRUE(s->appendListedConfigurable(row, {"security"}));
    // Appending does not look for duplicates, unlike setConfigurable. The same row twice and
    // "Security" make the three rows counted below.
    EXPECT_TRUE(s->appendListedConfigurable(row, {"security"}));
    EXPECT_FALSE(
        s->appendListedConfigurable(listRow({{"Configurable", "security"}}), {"security"}));
    // The exclusion is an exact comparison, so "Security" passes although "security" is excluded.
    EXPECT_TRUE(s->appendListedConfigurable(listRow({{"Configurable", "Security"}}), {"security"}));
    ASSERT_EQ(s->configurables().size(), 3);
    // A listed row becomes a description for server "any", and its default also serves as its
    // value. MaxValue is not in the listing and stays empty.
    const Server::Configurable &first = s->configurables().first();
    EXPECT_EQ(first.kind, Server::Configurable::Description);
    EXPECT_EQ(first.serverName, "any");
    EXPECT_EQ(first.value, "512K");
    EXPECT_EQ(first.defaultValue, "512K");
    EXPECT_EQ(first.minValue, "1K");
    EXPECT_EQ(first.maxValue, "");
    EXPECT_EQ(first.category, "Networking");
    EXPECT_EQ(first.url, "http://docs/net");
    EXPECT_TRUE(first.instanceName.isEmpty());
}

TEST_F(ServerTest, CollectionRunsOnePhasePerStepInTheirOrder)
{
    Server *s = server();
    QList<int> phases;
    // The phase is read before each step, as collectGarbage moves on to the next. A new server
    // begins with 1 and comes to the files, phase 0, as its fifth step.
    for (int i = 0; i < 6; ++i)
    {
        phases.append(s->nextCollectionPhase());
        s->collectGarbage();
    }
    EXPECT_EQ(phases, QList<int>({1, 2, 3, 4, 0, 1}));
}

TEST_F(ServerTest, CollectionRemovesOnlyWhatNobodyElseHolds)
{
    Server *s = server();
    const Ptr<Object> heldFile = s->file("//depot/held.c");
    // The result is dropped, so the table alone holds the object and it may be collected. The
    // objects kept in a variable have a second holder.
    s->file("//depot/free.c");
    s->file("//depot/opened.c");
    // Nobody holds this file, but its opened state makes the release test keep it.
    stash->setFileState("//depot/opened.c", 6, QString());
    const Ptr<Object> heldRevision = s->fileRevision("//depot/held.c#1");
    s->fileRevision("//depot/free.c#1");
    s->shelvedFile("//depot/free.c", "7");
    const Ptr<Object> heldShelved = s->shelvedFile("//depot/held.c", "7");
    s->directory("//depot/free");

    s->collectGarbage(); // revisions
    EXPECT_EQ(s->revisionCount(), 1);
    EXPECT_TRUE(s->findFileRevision("//depot/held.c#1"));
    s->collectGarbage(); // directories
    EXPECT_FALSE(s->findDirectory("//depot/free"));
    EXPECT_TRUE(s->findDirectory("//")) << "the root is held by the server object";
    s->collectGarbage(); // shelved files
    EXPECT_EQ(s->shelvedFileCount(), 1);
    s->collectGarbage(); // lists
    // The four steps so far have dealt with other tables, so all three files are still there.
    EXPECT_EQ(s->fileCount(), 3);
    s->collectGarbage(); // files: the opened one is kept by the release test
    EXPECT_EQ(s->fileCount(), 2);
    EXPECT_TRUE(s->findFile("//depot/held.c"));
    EXPECT_TRUE(s->findFile("//depot/opened.c"));
    EXPECT_FALSE(s->findFile("//depot/free.c"));
}

TEST_F(ServerTest, AFileStepExaminesAtMostAThousandEntriesPastKeptOnes)
{
    Server *s = server();
    // Runs the other phases until files come next, then the file step itself. From a new server as
    // well as after a file step, that makes five calls of collectGarbage.
    auto runFileStep = [s]
    {
        while (s->nextCollectionPhase() != Server::CollectFiles)
            s->collectGarbage();
        s->collectGarbage();
    };
    // Twice the bound and nothing to keep: each file step removes a full thousand, 2000 to 1000 to
    // 0.
    for (int i = 0; i < 2000; ++i)
        s->file(QStringLiteral("//depot/free%1.c").arg(i));
    runFileStep();
    EXPECT_EQ(s->fileCount(), 1000);
    runFileStep();
    EXPECT_EQ(s->fileCount(), 0);

    for (int i = 0; i < 1500; ++i)
    {
        const QString path = QStringLiteral("//depot/f%1.c").arg(i);
        s->file(path);
        // Every other file is opened, which keeps it but must not stop the
        // walk: about half of the thousand examined go.
        if (i % 2 == 0) stash->setFileState(path, 1, QString());
    }
    runFileStep();
    // Half of the files are free, so about 500 of the thousand examined should go. Asking for more
    // than 300 leaves room for the table's hash order, which may put more of the opened ones
    // first.
    EXPECT_LT(s->fileCount(), 1500 - 300);
    // The kept ones stay at the front of the table's order, yet later
    // steps still reach every free one behind them.
    runFileStep();
    runFileStep();
    // Exactly the 750 opened files are left, so the later steps took up the walk behind the kept
    // ones instead of examining the same front again.
    EXPECT_EQ(s->fileCount(), 750);
}

TEST_F(ServerTest, DirectoriesUnderAnUpdatingParentStayAndTheWalkResumes)
{
    QHash<QString, Ptr<Object>> table;
    // Where the result is not stored, the table is the object's single holder and the walk may
    // remove it.
    auto add = [&](const QString &path)
    {
        Ptr<Object> object(new RecordingObject(16, stash.get(), path));
        table.insert(path, object);
        return object;
    };
    const Ptr<Object> parent = add("//depot/busy");
    add("//depot/busy/child");
    add("//depot/idle");
    add("//depot/idle/child");
    parent->update(stash.get(), -1, true); // now updating, held by `parent` too
    QString resume;
    // Kept entries count as examined too: all four are looked at and two are removed. The limit of
    // 1000 is not reached, so the walk gets to the end and leaves the resume key empty.
    const int examined = Obj::purgeTable(table, resume, ObjectClock::now(), 1000);
    EXPECT_EQ(examined, 4);
    EXPECT_TRUE(resume.isEmpty());
    // Nobody else holds the child; it stays because its parent is updating. The idle pair has no
    // such reason and goes.
    EXPECT_EQ(QStringList(table.keys()).contains("//depot/busy/child"), true);
    EXPECT_EQ(table.contains("//depot/idle/child"), false);
    EXPECT_EQ(table.contains("//depot/idle"), false);
    EXPECT_EQ(table.contains("//depot/busy"), true);

    // A walk cut short resumes at the key where it stopped, and from the
    // beginning once that key has gone.
    QHash<QString, Ptr<Object>> many;
    for (int i = 0; i < 5; ++i)
    {
        const QString path = QStringLiteral("//d/%1").arg(i);
        many.insert(path, Ptr<Object>(new RecordingObject(16, stash.get(), path)));
    }
    // A second holder for each object, so that nothing is removed and the counts below depend on
    // the resume key alone.
    QList<Ptr<Object>> holders;
    for (const Ptr<Object> &object : many)
        holders.append(object);
    QString key;
    EXPECT_EQ(Obj::purgeTable(many, key, ObjectClock::now(), 2), 2);
    ASSERT_FALSE(key.isEmpty());
    const QString stoppedAt = key;
    auto it = many.constFind(stoppedAt);
    ASSERT_NE(it, many.constEnd());
    QStringList order = many.keys();
    const int from = int(order.indexOf(stoppedAt));
    // The walk includes the key it resumes at and ends with the table, without going round to the
    // start. A key at index 2 of 5 would give 5 - 2 = 3.
    EXPECT_EQ(Obj::purgeTable(many, key, ObjectClock::now(), 10), int(order.size()) - from);
    many.remove(stoppedAt);
    // Set again because the walk before has changed the key. Its entry is gone now, so the four
    // remaining ones are all examined from the beginning.
    key = stoppedAt;
    EXPECT_EQ(Obj::purgeTable(many, key, ObjectClock::now(), 10), int(many.size()));
}

TEST_F(ServerTest, TheListStepClearsAnIdleSubmittedList)
{
    Server *s = server();
    // The server keeps the list, so the plain pointer stays good. The list step empties the list
    // but does not replace it.
    auto *changes = qobject_cast<Obj::ChangeFormList *>(s->formList(1).get());
    Obj::Object::callWhenUpdated(changes, stash.get(), true, nullptr, [](Obj::Object *) {});
    // The update above has sent the listing command, and this answers it. Without an answer there
    // would be no names to clear.
    playListing(lastOperation(*stash), listRows("Change", {"41"}));
    ASSERT_EQ(changes->names(), QStringList({"41"}));

    // A minute old: kept.
    ObjectClock::advanceForTesting(60000);
    while (s->nextCollectionPhase() != Server::CollectLists)
        s->collectGarbage();
    s->collectGarbage();
    EXPECT_EQ(changes->names(), QStringList({"41"}));

    // Together with the first minute the list is now 61 minutes old, and nothing has used it
    // since.
    ObjectClock::advanceForTesting(hourMs);
    while (s->nextCollectionPhase() != Server::CollectLists)
        s->collectGarbage();
    s->collectGarbage();
    EXPECT_TRUE(changes->names().isEmpty());
    // Dirty rather than merely empty: otherwise the next reader would take the cleared list for a
    // server without changes.
    EXPECT_EQ(changes->state(), Obj::Object::Dirty);
    // Forgets the first listing, so that the comparison below sees just the command of the new
    // request.
    stash->commands.clear();
    // The update is not forced this time (false, where the first call passed true), yet a command
    // goes out because the cleared list is dirty.
    Obj::Object::callWhenUpdated(changes, stash.get(), false, nullptr, [](Obj::Object *) {});
    EXPECT_EQ(stash->commands, QStringList({"zv changes -s submitted -l -m 1"}));
}

} // namespace server_test
