// End to end against the loopback test server: the other spec forms
// fetched with "<kind> -o" and read by the definitions "spec -o <kind>"
// sends, the groups listing filling the groups' members, the in-list
// checks of groups, jobs and workspaces asking the server, and the
// filtered pending change list refetching after a sync that left a file
// opened. The scenario's values are the oracle.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

#include "inlistanswers_fixture.h"
#include "obj/formlist.h"
#include "obj/group.h"
#include "obj/pendingchangefilterformlist.h"
#include "obj/user.h"
#include "op/context.h"
#include "op/task.h"
#include "serverstash_fixture.h"

namespace otherformsserver_test
{

using namespace ObjTest;
using Obj::Ptr;

namespace
{

// The specs are grouped by kind and then by name, and a name left out, such as "nobody", is one
// the server does not know. In the groups listing, dev takes two rows, one per member, and
// dev-team with its member de is there to tempt a careless match on "de". The opened entry under
// "sync" names the file that is still open after a sync.
const char *const formsScenario = R"({
  "protocol": [["server2", "49"]],
  "depot": {"//depot/a.txt": {"text": "a\n", "change": 1}},
  "specs": {
    "group": {"dev": {"Group": "dev", "MaxResults": "50", "Users0": "ann", "Users1": "bob",
                      "Subgroups0": "qa", "Description": "Developers\n"}},
    "user": {"ann": {"User": "ann", "Email": "ann@example", "FullName": "Ann A",
                     "Access": "2024/01/02 03:04:05", "Update": "2024/01/02 03:04:05"}},
    "depot": {"dep": {"Depot": "dep", "Owner": "ann", "Type": "stream",
                      "Date": "2024/01/02 03:04:05", "Map": "dep/..."}},
    "job": {"job1": {"Job": "job1", "Status": "suspended", "User": "ann",
                     "Description": "Fix it\n"}},
    "label": {"rel1": {"Label": "rel1", "Owner": "ann", "Update": "2024/01/02 03:04:05",
                       "Access": "2024/01/03 03:04:05", "View0": "//depot/..."}},
    "branch": {"b1": {"Branch": "b1", "Owner": "bob", "Update": "2024/01/02 03:04:05",
                      "View0": "//depot/a/... //depot/b/..."}},
    "remote": {"origin": {"RemoteID": "origin", "Address": "remote:1666", "Owner": "ann",
                          "Update": "2024/01/02 03:04:05"}},
    "repo": {"//repo/a": {"Repo": "//repo/a", "Owner": "ann", "DefaultBranch": "main",
                          "Access": "2024/01/04 03:04:05"}}
  },
  "listings": {
    "groups": [{"group": "dev", "user": "ann", "isUser": "1", "maxResults": "50"},
               {"group": "dev", "user": "qa", "isSubGroup": "1", "maxResults": "50"},
               {"group": "ops", "user": "cy", "isUser": "1", "isOwner": "1"},
               {"group": "dev-team", "user": "de", "isUser": "1"}],
    "jobs": [{"Job": "job1", "Status": "suspended"}, {"Job": "job2", "Status": "open"}],
    "changes": [{"change": "12", "user": "bob", "client": "ws", "time": "1700000012",
                 "desc": "pending\n", "status": "pending"}]
  },
  "sync": {"root": "/nonexistent-sync-root", "opened": {"//depot/a.txt": "edit"}}
})";

// Each test gets its own server and stash, so the counts of logged commands start from zero and
// can be compared exactly.
class OtherFormsServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // A fatal failure here leaves before the stash is made, and the framework then skips the
        // test body, so no test meets a null stash.
        ASSERT_TRUE(environment.start(formsScenario, &error)) << error;
        stash = std::make_unique<ServerStash>(environment.configuration());
    }

    // Fetches one form and runs the event loop until the stash reports it. A null result means
    // that the stash gave no form of that type or that the wait ran out, so callers assert on it
    // and print the server's log.
    Ptr<Obj::Form> fetched(int type, const char *name)
    {
        const Ptr<Obj::Object> found = stash->form(type, QString::fromUtf8(name));
        Ptr<Obj::Form> form(qobject_cast<Obj::Form *>(found.get()));
        if (!form) return form;
        bool done = false;
        // The signal comes from the stash and not from the form, so other forms can report through
        // it too; the pointer comparison picks out the wanted one. Connecting before the update
        // starts means that an early report is not missed.
        QObject::connect(stash.get(), &Obj::Stash::formUpdated, form.get(),
                         [&done, &form](Obj::Form *updated, bool)
                         { done = done || updated == form.get(); });
        form->update(stash.get(), 0, true);
        if (!waitForEvents([&] { return done; })) return Ptr<Obj::Form>();
        return form;
    }

    ServerEnvironment environment;
    // Members are destroyed in reverse order of declaration, so the stash goes before the
    // environment that runs its server. Swapping the two would leave a stash whose server had
    // already gone.
    std::unique_ptr<ServerStash> stash;
};

} // namespace

TEST_F(OtherFormsServerTest, EachFormIsReadByItsOwnDefinition)
{
    struct Case
    {
        int type;
        const char *name;
        const char *className;
        const char *field;
        QVariant expected;
    };
    // Single values are expected as strings and numbered fields as lists, which is why the column
    // is a QVariant. The view lines show that a list entry may contain a space: b1's two paths
    // form one entry and not two. The description keeps its closing newline.
    const Case cases[] = {
        {4, "dev", "Obj::Group", "MaxResults", QStringLiteral("50")},
        {4, "dev", "Obj::Group", "Users", QStringList({"ann", "bob"})},
        {4, "dev", "Obj::Group", "Description", QStringLiteral("Developers\n")},
        {14, "ann", "Obj::User", "Email", QStringLiteral("ann@example")},
        {3, "dep", "Obj::Depot", "Type", QStringLiteral("stream")},
        {5, "job1", "Obj::Job", "Status", QStringLiteral("suspended")},
        {6, "rel1", "Obj::Label", "Owner", QStringLiteral("ann")},
        {6, "rel1", "Obj::Label", "View", QStringList({"//depot/..."})},
        {0, "b1", "Obj::Branch", "View", QStringList({"//depot/a/... //depot/b/..."})},
        {9, "origin", "Obj::RemoteSpec", "Address", QStringLiteral("remote:1666")},
        {10, "//repo/a", "Obj::Repo", "DefaultBranch", QStringLiteral("main")},
    };
    for (const Case &c : cases)
    {
        // The group dev and the label rel1 are fetched again for each of their rows, so the fields
        // must also survive a repeated fetch.
        const Ptr<Obj::Form> form = fetched(c.type, c.name);
        ASSERT_TRUE(form) << c.name << "\n" << environment.log();
        EXPECT_STREQ(form->metaObject()->className(), c.className);
        EXPECT_TRUE(form->exists()) << c.name;
        EXPECT_EQ(form->formValues().value(QString::fromUtf8(c.field)), c.expected)
            << c.name << " " << c.field;
    }
    // Besides the plain fields, a fetch fills the member tables: Subgroups0 becomes the key
    // "qa#Group", and Users0 and Users1 give two users.
    const Ptr<Obj::Form> group = fetched(4, "dev");
    auto *dev = qobject_cast<Obj::Group *>(group.get());
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->subgroupTable().keys(), QStringList{"qa#Group"});
    EXPECT_EQ(dev->userTable().size(), 2);

    // A user the server does not know comes back as a new form.
    const Ptr<Obj::Form> nobody = fetched(14, "nobody");
    ASSERT_TRUE(nobody);
    // The fetch itself succeeds and hands back a usable form, so a caller has to ask exists() to
    // tell a missing user from a known one.
    EXPECT_FALSE(nobody->exists());
    // The table, the group and the unknown user make 13 fetches over eight kinds of form. Eight
    // "spec" commands therefore mean that a kind's definition is asked for once and then reused.
    EXPECT_EQ(environment.commandsNamed("spec").size(), 8u);
}

TEST_F(OtherFormsServerTest, TheGroupsListingFillsTheMembers)
{
    const Ptr<Obj::Object> held = stash->formList(4);
    auto *groups = qobject_cast<Obj::FormList *>(held.get());
    ASSERT_NE(groups, nullptr);
    bool listed = false;
    // The callback is needed because the listing arrives through the event loop; the names are not
    // read before it has run.
    Obj::Object::callWhenUpdated(groups, stash.get(), true, nullptr,
                                 [&](Obj::Object *) { listed = true; });
    ASSERT_TRUE(waitForEvents([&] { return listed; })) << environment.log();
    // A subgroup is a group: the row that names qa as dev's subgroup looks
    // its form up through the stash, which finds or makes it in this list,
    // so the list names qa too, though no row of its own came.
    QStringList names = groups->names();
    // The list's own order is not under test here, so the names are sorted before the comparison.
    names.sort();
    EXPECT_EQ(names, QStringList({"dev", "dev-team", "ops", "qa"}));
    const Ptr<Obj::Form> opsForm = groups->form(QStringLiteral("ops"));
    auto *ops = qobject_cast<Obj::Group *>(opsForm.get());
    ASSERT_NE(ops, nullptr);
    // The single row for ops has both isUser and isOwner set, so cy must appear in both lists.
    EXPECT_EQ(ops->formValues().value(QStringLiteral("Users")).toStringList(), QStringList{"cy"});
    EXPECT_EQ(ops->formValues().value(QStringLiteral("Owners")).toStringList(), QStringList{"cy"});
    EXPECT_TRUE(ops->isFullyLoaded());
    const Ptr<Obj::Form> devForm = groups->form(QStringLiteral("dev"));
    EXPECT_EQ(devForm->formValues().value(QStringLiteral("Subgroups")).toStringList(),
              QStringList{"qa"});
    // Both rows of dev repeat maxResults as 50; the limit is set again with the second row and
    // stays a single value.
    EXPECT_EQ(devForm->formValues().value(QStringLiteral("MaxResults")).toString(), "50");
    // The listed qa is the one object the stash hands out for the name; no
    // row filled it, so it is not taken as loaded.
    const Ptr<Obj::Form> qaForm = groups->form(QStringLiteral("qa"));
    ASSERT_TRUE(qobject_cast<Obj::Group *>(qaForm.get()));
    EXPECT_EQ(stash->form(4, QStringLiteral("qa")).get(), qaForm.get());
    EXPECT_FALSE(qaForm->isFullyLoaded());
    // One command served the whole test: the form lookups above were answered from the list and
    // did not run the listing again.
    EXPECT_EQ(environment.commandsNamed("groups"), (std::vector<std::string>{"-v"}));
}

TEST_F(OtherFormsServerTest, InListChecksAskTheServer)
{
    struct Case
    {
        int type;
        const char *name;
        bool expected;
    };
    // The name "de" is the hard case: it begins both "dev" and "dev-team" and is also a member in
    // a dev-team row, yet it is no group. The answer must come from a whole group name. For users,
    // ann has a spec in the scenario and zed has none.
    const Case cases[] = {
        {4, "dev", true},   {4, "de", false},  {4, "nobody", false}, {5, "job1", true},
        {5, "job7", false}, {14, "ann", true}, {14, "zed", false},
    };
    for (const Case &c : cases)
    {
        const Ptr<Obj::Object> held = stash->formList(c.type);
        auto *list = qobject_cast<Obj::FormList *>(held.get());
        ASSERT_NE(list, nullptr);
        // A new receiver for each row means that an answer to an earlier question cannot be taken
        // for this one.
        InListAnswers receiver;
        // The answer does not come back as a return value; it is delivered to the receiver's slot,
        // so the test has to wait for it.
        list->checkInList(QString::fromUtf8(c.name), stash.get(), &receiver, InListAnswers::slot(),
                          false);
        ASSERT_TRUE(waitForEvents([&] { return !receiver.answers.isEmpty(); }))
            << c.name << "\n"
            << environment.log();
        // The wait ends at the first answer, so this checks that no second one was delivered along
        // with it.
        EXPECT_EQ(receiver.answers.size(), 1);
        EXPECT_EQ(receiver.answers[0].first, c.expected) << c.name;
        // The name comes back with the answer, which lets one receiver tell apart the answers to
        // several questions.
        EXPECT_EQ(receiver.answers[0].second, c.name);
    }
    const std::vector<std::string> jobs = environment.commandsNamed("jobs");
    // The two job rows sent one command each, so the answer for job1 was not reused for job7. The
    // assertion has to stop the test here because the first entry is read next.
    ASSERT_EQ(jobs.size(), 2u);
    // The server's log escapes argument bytes as %XX.
    EXPECT_EQ(QByteArray::fromPercentEncoding(QByteArray::fromStdString(jobs[0])).toStdString(),
              "-m 1 -e Job=job1");
}

TEST_F(OtherFormsServerTest, APendingChangeListRefetchesAfterASyncLeftAFileOpened)
{
    // This list is made directly and not taken from the stash, so it has to notice the sync by
    // itself.
    Ptr<Obj::PendingChangeFilterFormList> list(new Obj::PendingChangeFilterFormList(stash.get()));
    bool listed = false;
    Obj::Object::callWhenUpdated(list.get(), stash.get(), true, nullptr,
                                 [&](Obj::Object *) { listed = true; });
    ASSERT_TRUE(waitForEvents([&] { return listed; })) << environment.log();
    EXPECT_EQ(list->names(), QStringList{"12"});
    // One listing so far is the starting point; the wait further down looks for exactly one more.
    ASSERT_EQ(environment.commandsNamed("changes").size(), 1u);

    // The sync names the file that the scenario keeps opened, and that is the condition for the
    // refetch. The list is not touched again by the test, so a second "changes" command can come
    // only from its own reaction.
    Op::Operation *sync = Op::Task::create(Op::OpTypes_h::OT_Sync, QString());
    ASSERT_NE(sync, nullptr);
    sync->addArg(QStringLiteral("//depot/a.txt"));
    stash->runOperation(sync);
    // The refetch is started from the event loop after the sync, so its command is awaited in the
    // server's log and not checked straight away.
    ASSERT_TRUE(waitForEvents([&] { return environment.commandsNamed("changes").size() == 2u; }))
        << environment.log();
    // The command is logged before its answer has been handled, so the test lets the running work
    // finish before the stash and the server are taken down.
    ASSERT_TRUE(stash->context()->waitUntilIdle(10000));
    // The refetch listed the changes again without running the sync a second time.
    EXPECT_EQ(environment.commandsNamed("sync").size(), 1u);
}

} // namespace otherformsserver_test
