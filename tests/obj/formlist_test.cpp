// The form list shell and the per-type lists: display names, the
// submitted list's number rule and its newest change, clearing, the
// listing each list type sends, lists without a listing, the depot types
// and what the context learns of them, detached groups and users, and the
// self-dirtying base of the filtered lists.

#include <gtest/gtest.h>

#include "formlistharness_fixture.h"
#include "obj/changeformlist.h"
#include "obj/depotformlist.h"
#include "obj/form.h"
#include "obj/groupformlist.h"
#include "obj/userformlist.h"
#include "op/context.h"
#include "op/operation.h"
#include "support/msgcatalog.h"

namespace formlist_test
{

using namespace ObjTest;
using Obj::Form;
using Obj::FormList;
using Obj::Ptr;

namespace
{

// The cast gives null both for a type without a list and for a list of another class, and the
// tests rely on that null for types 8 and 24. The raw pointer owns nothing, so the stash must
// outlive each use of it.
FormList *listOf(TestStash &stash, int type)
{
    return qobject_cast<FormList *>(stash.formList(type).get());
}

} // namespace

// Checks the static name lookup for both number forms and then the name of real list objects. An
// empty name does not mean that a type has no list: type 3 has one and its name is still empty.
TEST(FormListTest, DisplayNames)
{
    struct Case
    {
        int type;
        const char *singular;
        const char *plural;
    };
    const Case cases[] = {
        {0, "Branch Mapping", "Branch Mappings"},
        {1, "Submitted Changelist", "Submitted Changelists"},
        {2, "Workspace", "Workspaces"},
        {3, "", ""},
        {4, "Group", "Groups"},
        {5, "Job", "Jobs"},
        {6, "Label", "Labels"},
        {7, "Pending Changelist", "Pending Changelists"},
        {8, "", ""},
        {9, "Remote Mapping", "Remote Mappings"},
        {10, "Repo", "Repos"},
        {11, "Stream", "Streams"},
        {14, "User", "Users"},
        {24, "", ""},
    };
    for (const Case &c : cases)
    {
        // Turning the result into a std::string makes this a comparison of text, not of character
        // pointers. The streamed type tells which row of the table failed.
        EXPECT_EQ(FormList::displayName(c.type, false).toStdString(), c.singular) << c.type;
        EXPECT_EQ(FormList::displayName(c.type, true).toStdString(), c.plural) << c.type;
    }
    auto stash = listStash(QStringLiteral("names:1"));
    // A list takes the plural form as its own name, so type 2 answers "Workspaces" and not
    // "Workspace".
    EXPECT_EQ(listOf(*stash, 2)->name(), "Workspaces");
    EXPECT_EQ(listOf(*stash, 3)->name(), "");
}

// Covers both sides of the number rule: names that must give no form and leave no trace, and a
// valid number whose form later lookups must return unchanged.
TEST(FormListTest, SubmittedChangesAreNamedByNumbers)
{
    auto stash = listStash(QStringLiteral("numbers:1"));
    FormList *list = listOf(*stash, 1);
    // The four names fail in different ways: no digits, no text, zero, and a negative number. The
    // count of 0 afterwards shows that a refused lookup adds no entry to the table.
    for (const char *name : {"abc", "", "0", "-3"})
        EXPECT_FALSE(list->form(QString::fromLatin1(name))) << name;
    EXPECT_EQ(list->manager()->count(), 0);
    const Ptr<Form> change = list->form("123");
    ASSERT_TRUE(change);
    EXPECT_EQ(change->name(), "123");
    EXPECT_EQ(change->type(), 1);
    // A submitted change exists once its status says so (a listing row or
    // its describe); until then a lookup makes it afresh.
    change->setField(QStringLiteral("Status"), QStringLiteral("submitted"));
    // Comparing addresses proves that the second lookup returned the same object. The change held
    // above stays alive meanwhile, so a new form could not take over its address.
    EXPECT_EQ(list->form("123").get(), change.get());
    EXPECT_EQ(list->names(), QStringList({"123"}));
}

// Ties two results together: the number from newestChange() and the order of names(), which must
// run from the largest number down to the smallest.
TEST(FormListTest, TheNewestChangeIsTheLargestNumberWhateverTheTableOrder)
{
    struct Case
    {
        const char *name;
        QStringList listed;
        QStringList held; // asked for by others before the listing
        uint newest;
    };
    // The row with other lengths separates numeric order from text order. As text, "99999" and "9"
    // both sort above "100000", while by value 100000 is the largest. The held "7" does the same
    // against "41". With no changes at all the answer is 0.
    const Case cases[] = {
        {"one row", {"41"}, {}, 41},
        {"a held older change", {"41"}, {"7"}, 41},
        {"several rows, newest first", {"1000", "999", "998"}, {}, 1000},
        {"numbers of other lengths", {"9", "10", "100000", "99999"}, {"12"}, 100000},
        {"none", {}, {}, 0},
    };
    int port = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a port of its own, because stashes on one port would share a server
        // object and forms from an earlier case could show up here.
        auto stash = listStash(QStringLiteral("newest:%1").arg(++port), 2);
        auto *list = qobject_cast<Obj::ChangeFormList *>(stash->formList(1).get());
        // A lookup by number puts a form into the table without any listing, as another part of
        // the program would when it refers to an old change.
        for (const QString &held : c.held)
            list->form(held);
        // Not a replacing fetch, so the held forms stay.
        list->fetchMore(stash.get());
        playListing(lastOperation(*stash), listRows("Change", c.listed));
        EXPECT_EQ(list->newestChange(), c.newest);
        const QStringList names = list->names();
        // The case without changes has no names, and first() must not be called on an empty list.
        if (c.newest != 0)
        {
            ASSERT_FALSE(names.isEmpty());
            EXPECT_EQ(names.first().toUInt(), c.newest);
        }
        // The strict comparison rules out duplicates as well as a wrong order. With fewer than two
        // names the loop does not run.
        for (int i = 1; i < names.size(); ++i)
            EXPECT_GT(names[i - 1].toUInt(), names[i].toUInt());
    }
}

// Follows one list through fetch, clear and fetch again, counting callbacks and commands to show
// that each request leads to one listing and one answer.
TEST(FormListTest, ClearEmptiesTheListAndTheNextRequestFetchesAgain)
{
    auto stash = listStash(QStringLiteral("clear:1"));
    FormList *list = listOf(*stash, 1);
    int callbacks = 0;
    // The list starts up to date, yet this request must still send a listing at once. The callback
    // waits until that listing is done.
    Obj::Object::callWhenUpdated(list, stash.get(), true, nullptr,
                                 [&callbacks](Obj::Object *) { ++callbacks; });
    ASSERT_EQ(stash->commands, QStringList({"zv changes -s submitted -l -m 1"}));
    playListing(lastOperation(*stash), listRows("Change", {"41"}));
    EXPECT_EQ(callbacks, 1);
    // Remembered instead of written as a fixed value, since the rule under test is that clear()
    // leaves completeness as it was, whatever it was.
    const bool completeBefore = list->isComplete();

    list->clear();
    EXPECT_TRUE(list->names().isEmpty());
    EXPECT_EQ(list->isComplete(), completeBefore);
    // The dirty state is what makes the next request fetch. A cleared list that still counted as
    // up to date could answer the waiting caller with no rows.
    EXPECT_EQ(list->state(), Obj::Object::Dirty);
    EXPECT_TRUE(list->filteredForms().isEmpty());

    Obj::Object::callWhenUpdated(list, stash.get(), true, nullptr,
                                 [&callbacks](Obj::Object *) { ++callbacks; });
    // One listing per refresh, even right after the clear.
    ASSERT_EQ(stash->commands.size(), 2);
    // Both callbacks raise the same counter, so the expected 2 also shows that the first one was
    // dropped after it ran; had it stayed, the count would be 3. Change 41 must not come back with
    // the new listing.
    playListing(lastOperation(*stash), listRows("Change", {"42"}));
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(list->names(), QStringList({"42"}));
}

// Uses the recorded command line to check each type's listing. Fetch mode 1 on an empty list
// allows one row, so a limited type shows "-m 1" and an unlimited one shows no "-m" at all.
TEST(FormListTest, EachListTypeSendsItsListing)
{
    struct Case
    {
        const char *name;
        int type;
        Op::MaxPerm permission;
        const char *commandLine; // null: no listing
    };
    const Op::MaxPerm admin = Op::OpTypes_h::MP_Admin;
    const Op::MaxPerm super = Op::OpTypes_h::MP_Super;
    // Permission matters to the user list alone in this table: the same type 14 gains "-l" for a
    // super user. The type without a listing must send nothing even when it is marked dirty.
    const Case cases[] = {
        {"branches, limited", 0, admin, "zv branches -m 1"},
        {"submitted changes, limited", 1, admin, "zv changes -s submitted -l -m 1"},
        {"workspaces, limited", 2, admin, "zv clients -m 1"},
        {"depots, never limited", 3, admin, "zv depots"},
        {"groups, never limited", 4, admin, "zv groups -v"},
        {"jobs, limited", 5, admin, "zv jobs -r -m 1"},
        {"labels, limited", 6, admin, "zv labels -m 1"},
        {"pending changes: none of their own", 7, admin, nullptr},
        {"remotes, limited", 9, admin, "zv remotes -m 1"},
        {"repos, limited", 10, admin, "zv repos -m 1"},
        {"users by an admin", 14, admin, "zv users -a"},
        {"users by a super user", 14, super, "zv users -a -l"},
    };
    int port = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto stash = listStash(QStringLiteral("listings:%1").arg(++port), 1);
        // Must come before setDirty(), which builds and sends the command right away; a permission
        // set later would not reach it.
        stash->setMaximumPermission(c.permission);
        FormList *list = listOf(*stash, c.type);
        ASSERT_NE(list, nullptr);
        list->setDirty(stash.get());
        // A null text cannot be compared with a std::string, so this case ends before the
        // comparison below.
        if (!c.commandLine)
        {
            EXPECT_TRUE(stash->commands.isEmpty());
            continue;
        }
        ASSERT_EQ(stash->commands.size(), 1);
        EXPECT_EQ(stash->commands.first().toStdString(), c.commandLine);
        // The rows are read from tagged data, so an untagged listing would bring no forms.
        EXPECT_TRUE(lastOperation(*stash)->isTagged());
    }
}

// Checks which types share a list, which have none, and which state each list starts in. That
// state decides whether the first receiver triggers a fetch.
TEST(FormListTest, ListsOfTheTypes)
{
    auto stash = listStash(QStringLiteral("types:1"));
    // Types 7 and 20 are served by one and the same object, so a change made through one type is
    // seen through the other.
    EXPECT_EQ(listOf(*stash, 7), listOf(*stash, 20));
    EXPECT_EQ(listOf(*stash, 8), nullptr);
    EXPECT_EQ(listOf(*stash, 24), nullptr);
    // The change and job lists start up to date: connecting fetches nothing.
    for (int type : {1, 5, 7})
        EXPECT_TRUE(listOf(*stash, type)->isUpToDate()) << type;
    for (int type : {0, 2, 3, 4, 6, 9, 10, 14})
        EXPECT_EQ(listOf(*stash, type)->state(), Obj::Object::Dirty) << type;
    int fired = 0;
    // The empty qOverload picks the signal without parameters. This list is already up to date, so
    // gaining a receiver sends no command, whereas the dirty list connected below sends its
    // listing at once.
    QObject::connect(listOf(*stash, 1), qOverload<>(&Obj::Object::updated), [&fired] { ++fired; });
    EXPECT_TRUE(stash->commands.isEmpty());
    QObject::connect(listOf(*stash, 0), qOverload<>(&Obj::Object::updated), [&fired] { ++fired; });
    EXPECT_EQ(stash->commands, QStringList({"zv branches -m 1"}));
}

// The default change comes from the stash and not from the table, so it must be found before and
// after a refresh, while a numbered change is lost when the table is moved aside.
TEST(FormListTest, PendingChangesKnowTheDefaultWithoutAListing)
{
    auto stash = listStash(QStringLiteral("pending:1"));
    Ptr<Form> defaultChange(new Form(7, stash.get()));
    defaultChange->setName("default");
    // The new pointer is made from the address held by the first one, so the stash and the test
    // refer to one object and the address comparison below is meaningful.
    stash->setDefaultPendingChange(Ptr<Obj::Object>(defaultChange.get()));
    FormList *list = listOf(*stash, 7);
    list->form("12");
    EXPECT_EQ(list->form("default").get(), defaultChange.get());
    EXPECT_TRUE(list->contains("default"));
    EXPECT_TRUE(list->contains("12"));
    // This type has no listing to send, so a refresh has to finish by itself. Were it to wait for
    // an operation, the list would stay dirty for good.
    list->setDirty(stash.get());
    EXPECT_TRUE(stash->commands.isEmpty());
    // The table moved aside; the list counts as complete.
    EXPECT_FALSE(list->contains("12"));
    EXPECT_TRUE(list->isComplete());
    EXPECT_TRUE(list->isUpToDate());
    EXPECT_TRUE(list->contains("default"));
}

// Plays a depot listing with two types, then checks the path lookup and the flags that the listing
// sets in the context. A second, failing listing must leave those flags alone.
TEST(FormListTest, DepotTypesOfPaths)
{
    auto stash = listStash(QStringLiteral("depots:1"), 0);
    stash->descriptions.insert(3, listDesc({"551 Depot word 32 key", "552 Type word 10 required"}));
    Op::Context context;
    // Both flags start as the opposite of what the listing will show, so the test sees one
    // switched on and the other switched off. Equal starting values would hide a missing update.
    context.setHasStreamDepots(false);
    context.setHasGraphDepots(true);
    stash->setContext(&context);
    auto *list = qobject_cast<Obj::DepotFormList *>(stash->formList(3).get());
    list->setDirty(stash.get());
    playListing(lastOperation(*stash), {listRow({{"Depot", "depot"}, {"Type", "local"}}),
                                        listRow({{"Depot", "dep"}, {"Type", "stream"}})});
    struct Case
    {
        const char *path;
        int type;
    };
    // "dep" is the beginning of "depot", so the lookup has to compare the whole first path part:
    // "//dep" gives 8, "//depot" gives 1 and "//depotx/y" gives 0. A missing "//", another letter
    // case or an empty path also gives 0.
    const Case cases[] = {
        {"//depot/x", 1}, {"//depot", 1},    {"//dep", 8},     {"//dep/main/a.c", 8},
        {"depot/x", 0},   {"//depotx/y", 0}, {"//Depot/x", 0}, {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list->depotTypeOfPath(QString::fromLatin1(c.path)), c.type) << c.path;
    EXPECT_TRUE(list->hasDepotOfType(8));
    EXPECT_FALSE(list->hasDepotOfType(64));
    EXPECT_TRUE(context.hasStreamDepots());
    EXPECT_FALSE(context.hasGraphDepots());
    EXPECT_FALSE(context.hasUnloadDepot());

    // A failed listing tells the context nothing.
    context.setHasGraphDepots(true);
    // The flag is set again just above. If the failed listing were taken for an empty one, it
    // would be switched off here.
    list->setDirty(stash.get());
    ASSERT_TRUE(playFailedListing(lastOperation(*stash), catalogueMessage(MsgFramework::Msg2)));
    EXPECT_TRUE(context.hasGraphDepots());
    // The context is declared after the stash and so is destroyed first. Taking it out here keeps
    // the stash from holding a pointer to a dead object.
    stash->setContext(nullptr);
}

// Groups and users can be asked for before any listing names them. Such a form must be the same
// object on each request, yet must not appear as a member of the list.
TEST(FormListTest, DetachedGroupsAndUsersStayTheSame)
{
    auto stash = listStash(QStringLiteral("detached:1"), 0);
    auto *groups = qobject_cast<Obj::GroupFormList *>(stash->formList(4).get());
    auto *users = qobject_cast<Obj::UserFormList *>(stash->formList(14).get());
    groups->setDirty(stash.get());
    // The three rows give one name: the two "dev" rows fall together into one form, and the row
    // without a "Group" field has no key and is skipped.
    playListing(lastOperation(*stash),
                {listRow({{"Group", "dev"}, {"User", "ann"}}),
                 listRow({{"Group", "dev"}, {"User", "bob"}}), listRow({{"User", "nobody"}})});
    EXPECT_EQ(groups->names(), QStringList({"dev"}));
    EXPECT_TRUE(groups->contains("dev"));
    EXPECT_EQ(groups->group("dev").get(), groups->form("dev").get());
    // Holding the form keeps it alive between the two requests, so equal addresses really mean the
    // same object.
    const Ptr<Form> ops = groups->group("ops");
    ASSERT_TRUE(ops);
    EXPECT_EQ(groups->group("ops").get(), ops.get());
    EXPECT_FALSE(groups->contains("ops"));

    const Ptr<Form> ann = users->user("ann");
    EXPECT_EQ(users->user("ann").get(), ann.get());
    EXPECT_FALSE(users->contains("ann"));

    // Only the first group listing reports progress.
    EXPECT_TRUE(groups->manager()->isProgressive());
    // Progress is already off once the second listing is requested, before any row or start signal
    // arrives.
    groups->setDirty(stash.get());
    EXPECT_FALSE(groups->manager()->isProgressive());
}

// Drives the full list's operation by hand, stopping between start and done, to see how the
// filtered list behaves during and after the fetch.
TEST(FormListTest, AFilteredListRefreshesOnlyWhenTheFullListIsNotFetching)
{
    class FilteredList : public Obj::FormListSelfDirtying
    {
    public:
        explicit FilteredList(Obj::Stash *stash) : FormListSelfDirtying(0, stash)
        {
            installManager(new Obj::FormListMgr(this, QStringLiteral("Branch")));
        }
        int refreshes = 0;

    protected:
        // Counts the refresh instead of fetching, so the filtered list sends no command and the
        // last operation kept by the stash remains that of the full list.
        void performUpdate(Obj::Stash *) override { ++refreshes; }
    };
    auto stash = listStash(QStringLiteral("selfdirty:1"), 0);
    FormList *full = listOf(*stash, 0);
    Ptr<FilteredList> filtered(new FilteredList(stash.get()));
    full->setDirty(stash.get());
    Op::Operation *op = lastOperation(*stash);
    // From this signal on the full list counts as fetching. An update handled now must be passed
    // over, and only the one after done may refresh, which gives the counts 0 and then 1.
    emit op->start(*op);
    filtered->handleUpdate();
    EXPECT_EQ(filtered->refreshes, 0);
    emit op->done(*op);
    filtered->handleUpdate();
    EXPECT_EQ(filtered->refreshes, 1);
}

} // namespace formlist_test
