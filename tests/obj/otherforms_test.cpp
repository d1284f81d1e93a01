// The other spec forms: each per-type list makes its own form class, the
// job list hands out jobs and the stash's current user is a user form;
// depot type bits; the group's limit rule, its listing rows and its
// members; the user's placeholder name and its group list.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "formlistharness_fixture.h"
#include "obj/depot.h"
#include "obj/formlist.h"
#include "obj/group.h"
#include "obj/groupformlist.h"
#include "obj/job.h"
#include "obj/jobformlist.h"
#include "obj/label.h"
#include "obj/repo.h"
#include "obj/user.h"
#include "op/operation.h"

namespace otherforms_test
{

using namespace ObjTest;
using Obj::Ptr;

namespace
{

// These numbers key the stash's forms and spec descriptions. They have to agree with the class
// table in the first test, which pairs 4 with Obj::Group and 14 with Obj::User.
constexpr int groupType = 4;
constexpr int userType = 14;

// Asks the stash for the form instead of constructing a group, so a test works on the object the
// stash itself hands out for that name. The result is null when the form is not a group, which is
// why callers that dereference it assert first.
Ptr<Obj::Group> groupNamed(TestStash &stash, const char *name)
{
    const Ptr<Obj::Object> found = stash.form(groupType, QString::fromUtf8(name));
    // The first pointer keeps the form held until the second one has taken its own hold on the
    // cast object.
    return Ptr<Obj::Group>(qobject_cast<Obj::Group *>(found.get()));
}

std::unique_ptr<TestStash> groupStash(const char *port)
{
    auto stash = listStash(QString::fromUtf8(port));
    // The wlist fields are the ones fetched as numbered tags: Users0 and Users1 together become
    // the list Users. MaxResults is the one limit described here, yet the listing test also reads
    // Timeout, PasswordTimeout and MaxMemory, so values set on a group must be readable without a
    // description.
    stash->descriptions.insert(
        groupType, listDesc({"401 Group word 32 key", "402 MaxResults word 12 optional",
                             "406 Subgroups wlist 32 optional", "407 Owners wlist 32 optional",
                             "408 Users wlist 32 optional", "411 Description text 128 optional"}));
    stash->descriptions.insert(userType,
                               listDesc({"651 User word 32 key", "654 Access date 20 always"}));
    return stash;
}

} // namespace

TEST(OtherFormsTest, EachListMakesItsOwnFormClassAndTheCurrentUserIsAUser)
{
    auto stash = listStash(QStringLiteral("otherforms:1"));
    struct Case
    {
        int type;
        const char *className;
    };
    // The type numbers have gaps and the rows are in no order, so a row is found by its number and
    // not by its position. Client and Stream come last but go through the same createForm path as
    // the rest.
    const Case cases[] = {{0, "Obj::Branch"}, {3, "Obj::Depot"}, {4, "Obj::Group"},
                          {5, "Obj::Job"},    {6, "Obj::Label"}, {9, "Obj::RemoteSpec"},
                          {10, "Obj::Repo"},  {14, "Obj::User"}, {2, "Obj::Client"},
                          {11, "Obj::Stream"}};
    for (const Case &c : cases)
    {
        // This pointer keeps the list held while the raw cast pointer below is in use.
        const Ptr<Obj::Object> held = stash->formList(c.type);
        auto *list = qobject_cast<Obj::FormList *>(held.get());
        ASSERT_NE(list, nullptr) << c.type;
        const Ptr<Obj::Form> made = list->createForm(QStringLiteral("x1"));
        ASSERT_TRUE(made) << c.type;
        // The class name comes from the meta object, so a form class that lacked its own Q_OBJECT
        // macro would report its base class here. The comparison is by text because className
        // returns a plain C string.
        EXPECT_STREQ(made->metaObject()->className(), c.className) << c.type;
        EXPECT_EQ(made->type(), c.type);
        EXPECT_EQ(made->name(), "x1");
        EXPECT_TRUE(made->inherits("Obj::Form"));
    }
    // The name bob is not set in this test; it comes with the stash that listStash builds. What
    // matters is that the current user arrives typed as a user form and not as a plain object.
    const Ptr<Obj::User> user = stash->currentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->name(), "bob");

    // The job list hands out its jobs as jobs, the same object each time.
    const Ptr<Obj::Object> jobsHeld = stash->formList(5);
    auto *jobs = qobject_cast<Obj::JobFormList *>(jobsHeld.get());
    ASSERT_NE(jobs, nullptr);
    const Ptr<Obj::Job> job = jobs->job(QStringLiteral("job7"));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->name(), "job7");
    EXPECT_EQ(jobs->job(QStringLiteral("job7")).get(), job.get());
    // A null name yields a null job instead of a job without a name.
    EXPECT_FALSE(jobs->job(QString()));
}

TEST(OtherFormsTest, DepotTypeBitsAndStamp)
{
    auto stash = listStash(QStringLiteral("otherforms:2"));
    // The bits are successive powers of two, so several depot types can be combined in one mask.
    // Case is ignored, as "Stream" gives 8 and "ARCHIVE" gives 16, but blanks are not trimmed:
    // "local " gives 0, the same as an unknown or empty type.
    struct Case
    {
        const char *type;
        int bit;
    } const cases[] = {{"local", 1},    {"remote", 2},  {"spec", 4},   {"Stream", 8},
                       {"ARCHIVE", 16}, {"unload", 32}, {"graph", 64}, {"tangent", 0},
                       {"", 0},         {"local ", 0}};
    Ptr<Obj::Depot> depot(new Obj::Depot(stash.get(), QStringLiteral("depot")));
    for (const Case &c : cases)
    {
        // One depot is reused for all rows, so the bit has to follow the field's present value;
        // one remembered from the first row would stay at 1.
        depot->setField(QStringLiteral("Type"), QString::fromUtf8(c.type));
        EXPECT_EQ(depot->depotTypeBit(), c.bit) << c.type;
    }
    depot->setField(QStringLiteral("Date"), QStringLiteral("1700000000"));
    // Both stamps are set to different values to show which one a depot uses: its update stamp is
    // read from Date, and the 5 in Update is ignored.
    depot->setField(QStringLiteral("Update"), QStringLiteral("5"));
    EXPECT_EQ(depot->updateStamp(), "1700000000");
}

TEST(OtherFormsTest, AddedReadersAndTheLimitRule)
{
    auto stash = listStash(QStringLiteral("otherforms:3"));
    Ptr<Obj::Job> job(new Obj::Job(stash.get(), QStringLiteral("job1")));
    job->setField(QStringLiteral("Status"), QStringLiteral("suspended"));
    EXPECT_EQ(job->status(), "suspended");
    Ptr<Obj::Label> label(new Obj::Label(stash.get(), QStringLiteral("rel")));
    Ptr<Obj::Repo> repo(new Obj::Repo(stash.get(), QStringLiteral("//r/a")));
    label->setField(QStringLiteral("Access"), QStringLiteral("17"));
    repo->setField(QStringLiteral("Access"), QStringLiteral("18"));
    EXPECT_EQ(label->accessStamp(), "17");
    EXPECT_EQ(repo->accessStamp(), "18");

    Ptr<Obj::Group> group(new Obj::Group(stash.get(), QStringLiteral("dev")));
    // Each row names a setter through a member pointer and the field it must write, so a setter
    // that wrote to a neighbouring limit would be caught. A negative number is stored as
    // "unlimited", so -7 gives the same text as -1; zero becomes "unset"; a positive number is
    // stored as its digits, 30000 as "30000".
    struct Case
    {
        void (Obj::Group::*set)(int);
        const char *field;
        int value;
        const char *text;
    } const cases[] = {
        {&Obj::Group::setMaxLockTime, "MaxLockTime", -1, "unlimited"},
        {&Obj::Group::setMaxLockTime, "MaxLockTime", 0, "unset"},
        {&Obj::Group::setMaxLockTime, "MaxLockTime", 30000, "30000"},
        {&Obj::Group::setMaxResults, "MaxResults", -7, "unlimited"},
        {&Obj::Group::setMaxScanRows, "MaxScanRows", 12, "12"},
        {&Obj::Group::setMaxOpenFiles, "MaxOpenFiles", 0, "unset"},
        {&Obj::Group::setTimeout, "Timeout", 43200, "43200"},
    };
    for (const Case &c : cases)
    {
        ((*group).*c.set)(c.value);
        EXPECT_EQ(group->formValues().value(QString::fromUtf8(c.field)).toString(), c.text)
            << c.field << " " << c.value;
    }
}

TEST(OtherFormsTest, GroupListingRowsSetLimitsAndMembersOnce)
{
    auto stash = groupStash("otherforms:4");
    struct Case
    {
        const char *name;
        Op::TagDict row;
        const char *field;
        const char *expected;
    };
    // When a row carries both spellings of a key, the one starting in lower case is taken: 50
    // beats 70. A limit the row does not mention is still written, as "unset". PasswordTimeout is
    // the odd one, since its row key is passTimeout and not the field's name with a small first
    // letter.
    const Case cases[] = {
        {"lower-case key wins", listRow({{"maxResults", "50"}, {"MaxResults", "70"}}), "MaxResults",
         "50"},
        {"field name as fallback", listRow({{"MaxResults", "70"}}), "MaxResults", "70"},
        {"absent limit is unset", listRow({{"user", "x"}}), "MaxResults", "unset"},
        {"negative timeout", listRow({{"timeout", "-1"}}), "Timeout", "unlimited"},
        {"absent password timeout", listRow({}), "PasswordTimeout", "unset"},
        {"password timeout", listRow({{"passTimeout", "3600"}}), "PasswordTimeout", "3600"},
        {"memory", listRow({{"MaxMemory", "-1"}}), "MaxMemory", "unlimited"},
        {"description", listRow({{"description", "the team"}}), "Description", "the team"},
    };
    for (const Case &c : cases)
    {
        // A new group for each row keeps a limit set by an earlier row from hiding one that was
        // not written.
        Ptr<Obj::Group> group(new Obj::Group(stash.get(), QStringLiteral("g")));
        group->applyListData(c.row);
        EXPECT_EQ(group->formValues().value(QString::fromUtf8(c.field)).toString(), c.expected)
            << c.name;
        // One listing row is enough to count as loaded, even the empty one.
        EXPECT_TRUE(group->isFullyLoaded()) << c.name;
    }

    const Ptr<Obj::Group> ops = groupNamed(*stash, "ops");
    ASSERT_TRUE(ops);
    // A listing has one row per member, so a group is built up over several calls. The same
    // subgroup row is applied twice on purpose: the second call must leave one "dev" in the list.
    const Op::TagDict subgroupRow = listRow({{"user", "dev"}, {"isSubGroup", "1"}});
    ops->applyListData(subgroupRow);
    ops->applyListData(subgroupRow);
    // A row can give a member two roles at once: ann goes into both Users and Owners, while bob,
    // without isOwner, goes into Users alone.
    ops->applyListData(listRow({{"user", "ann"}, {"isUser", "1"}, {"isOwner", "1"}}));
    ops->applyListData(listRow({{"user", "bob"}, {"isUser", "1"}}));
    EXPECT_EQ(ops->formValues().value(QStringLiteral("Subgroups")).toStringList(),
              QStringList{"dev"});
    EXPECT_EQ(ops->formValues().value(QStringLiteral("Users")).toStringList(),
              QStringList({"ann", "bob"}));
    EXPECT_EQ(ops->formValues().value(QStringLiteral("Owners")).toStringList(), QStringList{"ann"});
    // Subgroups are keyed by the name plus "#Group", which keeps a group and a user of the same
    // name apart; a user's key is the bare name.
    EXPECT_EQ(ops->subgroupTable().keys(), QStringList{"dev#Group"});
    EXPECT_EQ(ops->userTable().value(QStringLiteral("ann")), "ann");

    const Ptr<Obj::Object> userHeld = stash->form(userType, QStringLiteral("ann"));
    Ptr<Obj::User> ann(qobject_cast<Obj::User *>(userHeld.get()));
    ASSERT_TRUE(ann);
    // The add methods return false when the member is already there. The listing rows had put ann
    // and dev in place, so these three calls change nothing, and qa is the first real addition.
    EXPECT_FALSE(ops->addUser(ann));
    EXPECT_FALSE(ops->addOwner(ann));
    EXPECT_FALSE(ops->addSubgroup(groupNamed(*stash, "dev")));
    EXPECT_TRUE(ops->addSubgroup(groupNamed(*stash, "qa")));
    EXPECT_EQ(ops->formValues().value(QStringLiteral("Subgroups")).toStringList(),
              QStringList({"dev", "qa"}));
}

TEST(OtherFormsTest, GroupKeysAndMembersFromTheFetchedFields)
{
    auto stash = groupStash("otherforms:5");
    // With case ignored, the key is folded to lower case while the name keeps its spelling: the
    // group is keyed "dev#Group" but the command still asks for "Dev".
    stash->setCaseSensitive(false);
    Ptr<Obj::Group> dev(new Obj::Group(stash.get(), QStringLiteral("Dev")));
    EXPECT_EQ(dev->key(), "dev#Group");

    ASSERT_TRUE(dev->update(stash.get(), -1, true));
    ASSERT_EQ(stash->commands.last(), "zv group -o Dev");
    Op::Operation *op = lastOperation(*stash);
    playListing(
        op,
        {listRow({{"Group", "Dev"}, {"Users0", "Ann"}, {"Users1", "bob"}, {"Subgroups0", "QA"}})});
    EXPECT_EQ(dev->state(), Obj::Object::Valid);
    // Sorting keeps the check free of the order in which the table returns its keys.
    QStringList users = dev->userTable().keys();
    users.sort();
    EXPECT_EQ(users, QStringList({"ann", "bob"}));
    // The key is folded but the value keeps the server's spelling, so a lookup of "ann" finds
    // "Ann".
    EXPECT_EQ(dev->userTable().value(QStringLiteral("ann")), "Ann");
    EXPECT_EQ(dev->subgroupTable().keys(), QStringList{"qa#Group"});
    // The owners table waits for an owner to be added.
    EXPECT_TRUE(dev->ownerTable().isEmpty());

    // A new fetch starts with empty tables.
    ASSERT_TRUE(dev->update(stash.get(), 0, true));
    // No answer to the second fetch has been played yet, so the tables were emptied when the fetch
    // began and not when its records came.
    EXPECT_TRUE(dev->userTable().isEmpty());
    EXPECT_TRUE(dev->subgroupTable().isEmpty());
}

TEST(OtherFormsTest, UserPlaceholderRunsNoCommandAndGroupListsAnnounce)
{
    auto stash = groupStash("otherforms:6");
    Ptr<Obj::User> placeholder(new Obj::User(stash.get(), Obj::User::newSpecName));
    // The placeholder name stands for a user not yet created, so there is nothing to ask for:
    // update reports success and the form is valid at once. The ordinary name below does send its
    // command.
    EXPECT_TRUE(placeholder->update(stash.get(), -1, true));
    EXPECT_TRUE(stash->commands.isEmpty());
    EXPECT_EQ(placeholder->state(), Obj::Object::Valid);

    Ptr<Obj::User> jdoe(new Obj::User(stash.get(), QStringLiteral("jdoe")));
    EXPECT_TRUE(jdoe->update(stash.get(), -1, true));
    EXPECT_EQ(stash->commands, QStringList{"zv user -o jdoe"});

    // The spy is attached after the update above, so the count covers setGroupList alone: two
    // groups set in one call give one signal.
    QSignalSpy updated(jdoe.get(), qOverload<>(&Obj::Object::updated));
    jdoe->setGroupList({QStringLiteral("dev"), QStringLiteral("ops")});
    EXPECT_EQ(updated.size(), 1);
    EXPECT_EQ(jdoe->groupList(), QStringList({"dev", "ops"}));
    // No answer to jdoe's fetch was played, so it is the group list that has made the form valid.
    EXPECT_EQ(jdoe->state(), Obj::Object::Valid);
}

} // namespace otherforms_test
