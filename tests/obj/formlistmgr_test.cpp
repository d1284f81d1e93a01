// The form list manager: the row limit of each listing (paging and the
// back-off after a server resource limit), the spacing of progress
// notifications, form identities kept across refetches, the repository
// ".git" rule, rows without a key, completeness and the failure of a
// listing. Listings run on the recording test stash, which keeps each
// operation so the test plays its signals; the command line each listing
// would send is the oracle for the limits.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "formlistharness_fixture.h"
#include "obj/branchformlist.h"
#include "obj/changeformlist.h"
#include "obj/form.h"
#include "obj/formlistfilter.h"
#include "obj/repoformlist.h"
#include "op/operation.h"
#include "support/msgcatalog.h"

namespace formlistmgr_test
{

using namespace ObjTest;
using Obj::Form;
using Obj::FormList;
using Obj::Ptr;

namespace
{

// Sorting makes the comparison independent of the order in which the list returns its names.
QStringList sortedNames(const FormList &list)
{
    QStringList names = list.names();
    names.sort();
    return names;
}

// Counts from 0, so a count of 3 with prefix "b" gives b0, b1 and b2. The names differ, so each
// row of a long listing makes its own form.
QStringList numbered(const char *prefix, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QString::fromLatin1(prefix) + QString::number(i));
    return names;
}

} // namespace

// Puts the manager into a given state, runs one fetch, and checks both the command sent and the
// limit stored for the next one.
TEST(FormListMgrTest, RowLimitsPageAndBackOff)
{
    enum Action
    {
        Fetch,
        FetchMore
    };
    struct Case
    {
        const char *name;
        int fetchMode;
        int maxCount;
        int held;        // forms in the table before the listing
        int limitBefore; // the manager's row limit before it
        bool limitHit;   // the listing before was cut by maxResults
        Action action;
        const char *commandLine;
        int limitAfter;
    };
    // In mode 1 the limit is one more than the forms held, so five held forms give 6. In mode 2 it
    // moves in pages of 100: a cut at 300 falls back to 200, while a request for more goes on to
    // 400 in spite of the cut. A limit of 1 rises to a full page of 100. A limit of 0 means none,
    // and "-m" is left out.
    const Case cases[] = {
        {"mode 0: no limit and no argument", 0, 100, 0, 0, false, Fetch, "zv branches", 0},
        {"mode 1, empty list: one row", 1, 100, 0, 0, false, Fetch, "zv branches -m 1", 1},
        {"mode 1, five held: never fewer than held", 1, 100, 5, 0, false, Fetch, "zv branches -m 6",
         6},
        {"page 100 at limit 100, one more page", 2, 100, 0, 100, false, FetchMore,
         "zv branches -m 200", 200},
        {"limit 300 cut by maxResults: one page fewer", 2, 100, 0, 300, true, Fetch,
         "zv branches -m 200", 200},
        {"limit 300 not cut: the same again", 2, 100, 0, 300, false, Fetch, "zv branches -m 300",
         300},
        {"limit 300 cut, but asking for more grows", 2, 100, 0, 300, true, FetchMore,
         "zv branches -m 400", 400},
        {"page grew from 1 to 100", 2, 100, 0, 1, false, Fetch, "zv branches -m 100", 100},
        {"max count 0 in mode 2: no limit", 2, 0, 0, 300, false, Fetch, "zv branches", 0},
    };
    int port = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto stash = listStash(QStringLiteral("rowlimits:%1").arg(++port), c.fetchMode);
        stash->setMaxSpecListFetchCount(c.maxCount);
        auto *list = qobject_cast<FormList *>(stash->formList(0).get());
        ASSERT_NE(list, nullptr);
        Obj::FormListMgr *mgr = list->manager();
        mgr->setLimit(c.limitBefore);
        // The cut cannot be set directly, so a listing is played that ends with a resource limit
        // message and leaves the manager in that state.
        if (c.limitHit)
        {
            list->setDirty(stash.get());
            playListing(lastOperation(*stash), {},
                        {catalogueMessage(MsgDb::RequestTooLargeOverSee)});
            // The listing just played may have moved the limit, so the starting value of the case
            // is put back.
            mgr->setLimit(c.limitBefore);
        }
        for (int i = 0; i < c.held; ++i)
            mgr->form(QStringLiteral("b%1").arg(i));
        // Drops the command of the preparing listing, so that the count of one below refers to the
        // fetch under test.
        stash->commands.clear();
        // startFetch() works from the present limit, while fetchMore() first asks for a further
        // page. From limit 300 after a cut, the first leads to 200 and the second to 400.
        if (c.action == Fetch)
            mgr->startFetch(stash.get(), false, false);
        else
            list->fetchMore(stash.get());
        ASSERT_EQ(stash->commands.size(), 1);
        EXPECT_EQ(stash->commands.first().toStdString(), c.commandLine);
        EXPECT_EQ(mgr->limit(), c.limitAfter);
    }
}

// Records how many rows had arrived at each notification. The gaps widen as the list grows, so a
// long listing does not make its receivers rebuild their view too often.
TEST(FormListMgrTest, ProgressNotificationsSpreadOutAsTheListingGrows)
{
    struct Case
    {
        const char *name;
        int rows;
        bool progressive;
        QList<int> notifiedAfter; // rows received at each updated()
    };
    // The first notice comes at 100 rows, the next 1000 later at 1100, and the next 4000 later at
    // 5100. A listing of 2500 rows ends before 5100, so its third notice is the one sent at the
    // end. Below 100 rows, or with progress off, the final notice stands alone.
    const Case cases[] = {
        {"2500 rows, no limit", 2500, true, {100, 1100, 2500}},
        {"6000 rows: then 4000 further", 6000, true, {100, 1100, 5100, 6000}},
        {"fewer than 100 rows: only the end", 40, true, {40}},
        {"progress off: only the end", 2500, false, {2500}},
    };
    int port = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto stash = listStash(QStringLiteral("progress:%1").arg(++port), 0);
        auto *list = qobject_cast<FormList *>(stash->formList(0).get());
        // Has to precede the connection below, since connecting already starts the listing.
        list->manager()->setProgressive(c.progressive);
        int received = 0;
        QList<int> notified;
        // The first receiver starts the listing.
        QObject::connect(list, qOverload<>(&Obj::Object::updated),
                         [&] { notified.append(received); });
        Op::Operation *op = lastOperation(*stash);
        ASSERT_NE(op, nullptr);
        emit op->start(*op);
        for (const Op::TagDict &row : listRows("Branch", numbered("b", c.rows)))
        {
            // Counted before the row is delivered, so a notification sent while handling row 100
            // records 100 and not 99.
            ++received;
            emit op->taggedData(*op, row);
        }
        emit op->done(*op);
        EXPECT_EQ(notified, c.notifiedAfter);
        EXPECT_EQ(list->names().size(), c.rows);
    }
}

// Other code may hold a form across a refresh, so a refetch must reuse the objects instead of
// making new ones with the same names.
TEST(FormListMgrTest, RefetchKeepsTheIdentityOfEveryForm)
{
    auto stash = listStash(QStringLiteral("identity:1"), 0);
    auto *list = qobject_cast<FormList *>(stash->formList(0).get());
    list->setDirty(stash.get());
    playListing(lastOperation(*stash), listRows("Branch", {"a", "b", "c"}));
    // These pointers keep the forms alive through the refetches. Without them a freed address
    // could be used again and the comparisons would prove nothing.
    const Ptr<Form> a = list->form("a");
    const Ptr<Form> c = list->form("c");
    ASSERT_TRUE(a && c);

    list->setDirty(stash.get());
    // The same names come in reverse order, so reuse has to go by key and not by position. The
    // count stays 3 because no name is added twice.
    playListing(lastOperation(*stash), listRows("Branch", {"c", "b", "a"}));
    EXPECT_EQ(list->form("a").get(), a.get());
    EXPECT_EQ(list->form("c").get(), c.get());
    EXPECT_EQ(list->manager()->count(), 3);

    // A name the listing no longer brings leaves the names but comes back
    // as the same object when asked for.
    list->setDirty(stash.get());
    playListing(lastOperation(*stash), listRows("Branch", {"a", "b"}));
    EXPECT_EQ(sortedNames(*list), QStringList({"a", "b"}));
    // The lookup itself puts the form back into the table, which is why "c" is among the names
    // again in the check that follows.
    EXPECT_EQ(list->form("c").get(), c.get());
    EXPECT_EQ(sortedNames(*list), QStringList({"a", "b", "c"}));
}

// On a server that ignores case, spellings that differ only in case lead to one form, which keeps
// the name it was first asked for by.
TEST(FormListMgrTest, KeysFollowTheServersCaseHandling)
{
    auto stash = listStash(QStringLiteral("keys:1"), 0);
    // Set before the first lookup, so that the keys are formed under this rule from the start.
    stash->setCaseSensitive(false);
    auto *list = qobject_cast<FormList *>(stash->formList(0).get());
    const Ptr<Form> upper = list->form("Main");
    EXPECT_EQ(list->form("MAIN").get(), upper.get());
    EXPECT_EQ(upper->name(), "Main");
    EXPECT_TRUE(list->contains("main"));
    // A null name has no key and gives no form, rather than an entry with an empty name.
    EXPECT_TRUE(list->manager()->form(QString()).get() == nullptr);
}

// The shortened name must be used throughout: in the list's names, as the lookup key, and in the
// form's own "Repo" field.
TEST(FormListMgrTest, RepositoryNamesLoseALowerCaseGitEnding)
{
    struct Case
    {
        const char *name;
        QString listed;
        QString formName;
    };
    // The ending is matched by exact case, so ".GIT" stays. When cutting leaves an empty name, the
    // row is dropped like one without a key.
    const Case cases[] = {
        {"\".git\" is cut", "//repo/tools.git", "//repo/tools"},
        {"upper-case \".GIT\" stays", "//repo/tools.GIT", "//repo/tools.GIT"},
        {"no ending", "//repo/tools", "//repo/tools"},
        {"only \".git\" leaves nothing: no form", ".git", ""},
    };
    int port = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto stash = listStash(QStringLiteral("repo:%1").arg(++port), 0);
        // Fields outside the description are kept as extras, so a
        // "RepoName" that stayed in the row would be seen.
        stash->descriptions.insert(
            10, listDesc({"1001 Repo word 1024 key", "1003 Owner word 32 optional"}));
        auto *list = qobject_cast<FormList *>(stash->formList(10).get());
        list->setDirty(stash.get());
        playListing(lastOperation(*stash),
                    {listRow({{"Repo", c.listed}, {"RepoName", "shown"}, {"Owner", "ann"}})});
        if (c.formName.isEmpty())
        {
            EXPECT_TRUE(list->names().isEmpty());
            continue;
        }
        EXPECT_EQ(list->names(), QStringList({c.formName}));
        const Ptr<Form> form = list->form(c.formName);
        // The field value is rewritten along with the key; otherwise the form would carry a name
        // under which the list could not find it. "RepoName" is removed, while an unrelated field
        // such as "Owner" passes through unchanged.
        EXPECT_EQ(form->formValues().value("Repo").toString(), c.formName);
        EXPECT_FALSE(form->formValues().value("RepoName").isValid());
        EXPECT_EQ(form->formValues().value("Owner").toString(), "ann");
    }
}

// Completeness is decided by comparing the rows that came with the limit that was asked for. It
// also has to turn false while a listing is running.
TEST(FormListMgrTest, CompletenessFollowsTheLimitAndTheRowsThatCame)
{
    struct Case
    {
        const char *name;
        int fetchMode;
        QList<Op::TagDict> rows;
        bool complete;
    };
    // One row under a limit of 1 fills the limit, so more may exist. Two rows under 100 leave
    // room, so nothing was held back. The keyless row counts as zero rows, which is below 1 and
    // therefore complete.
    const Case cases[] = {
        {"no limit: complete", 0, listRows("Branch", {"a", "b"}), true},
        {"limit 1, one row: maybe more", 1, listRows("Branch", {"a"}), false},
        {"limit 100, two rows: complete", 2, listRows("Branch", {"a", "b"}), true},
        // A row without a key is neither a form nor counted.
        {"limit 1, a keyless row only: complete", 1, {listRow({{"Owner", "ann"}})}, true},
    };
    int port = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto stash = listStash(QStringLiteral("complete:%1").arg(++port), c.fetchMode);
        auto *list = qobject_cast<FormList *>(stash->formList(0).get());
        EXPECT_TRUE(list->isComplete()); // never fetched
        list->setDirty(stash.get());
        Op::Operation *op = lastOperation(*stash);
        // The start signal is what marks the list as fetching; the two checks after it look at the
        // state before any row has arrived.
        emit op->start(*op);
        EXPECT_TRUE(list->isFetching());
        EXPECT_FALSE(list->isComplete());
        for (const Op::TagDict &row : c.rows)
            emit op->taggedData(*op, row);
        emit op->done(*op);
        EXPECT_FALSE(list->isFetching());
        EXPECT_EQ(list->isComplete(), c.complete);
        EXPECT_TRUE(list->isUpToDate());
    }
}

// When the server stops a listing at a resource limit, the rows sent so far are still useful, so
// the list keeps them and becomes up to date instead of staying dirty.
TEST(FormListMgrTest, AResourceLimitCountsAsSuccessWithTheRowsThatCame)
{
    const ErrorId *limits[] = {&MsgDb::RequestTooLargeOverSee, &MsgDb::TooManyRowsScannedOver,
                               &MsgDm::OperationTookTooLongOver, &MsgDm::OpeningTooManyFilesOver};
    int port = 0;
    for (const ErrorId *limit : limits)
    {
        auto stash = listStash(QStringLiteral("limits:%1").arg(++port), 2);
        auto *list = qobject_cast<FormList *>(stash->formList(0).get());
        list->setDirty(stash.get());
        // The task holds the limit as its failure, so the listing did not
        // succeed; the limit still makes it count.
        ASSERT_TRUE(playFailedListing(lastOperation(*stash), catalogueMessage(*limit),
                                      {listRow({{"Branch", "a"}})}));
        // The printed code tells which of the four limits failed, since this loop sets no trace of
        // its own.
        EXPECT_TRUE(list->isUpToDate()) << limit->code;
        EXPECT_EQ(list->names(), QStringList({"a"}));
    }
}

// An ordinary failure is announced by the fetchFailed signal. The callback waiting for an update
// must not run, because no update took place.
TEST(FormListMgrTest, AFailedListingIsReportedToThoseWhoWait)
{
    auto stash = listStash(QStringLiteral("failed:1"), 1);
    auto *list = qobject_cast<Obj::ChangeFormList *>(stash->formList(1).get());
    ASSERT_NE(list, nullptr);
    // The spy is attached before the listing is requested, so it sees each failure signal from the
    // start.
    QSignalSpy failures(list, &FormList::fetchFailed);
    int callbacks = 0;
    Obj::Object::callWhenUpdated(list, stash.get(), true, nullptr,
                                 [&callbacks](Obj::Object *) { ++callbacks; });
    ASSERT_EQ(stash->operations.size(), 1);
    ASSERT_TRUE(playFailedListing(lastOperation(*stash), catalogueMessage(MsgFramework::Msg2)));
    // Must stop the test when it does not hold, because the next line reads the first recorded
    // signal.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().first().value<Op::Message>().isId(MsgFramework::Msg2));
    EXPECT_EQ(callbacks, 0);
    // Remaining dirty lets a later request try the listing again.
    EXPECT_EQ(list->state(), Obj::Object::Dirty);
    EXPECT_FALSE(list->isComplete()) << "a failed listing under a limit is not complete";
}

// Builds the listing operation by hand, without sending it, to look at the arguments that the
// filter adds.
TEST(FormListMgrTest, FilterPathsBecomeArgumentsButNeverTheDepotRoot)
{
    Obj::FormListFilter plain;
    EXPECT_FALSE(plain.hasOption(Obj::FormListFilter::ServerOptionShelved));
    EXPECT_TRUE(plain.fileSpecs().isEmpty());

    auto stash = listStash(QStringLiteral("filter:1"), 0);
    auto *list = qobject_cast<FormList *>(stash->formList(0).get());
    // "%2A" is an encoded "*" and has to reach the command in that form; decoded, it would act as
    // a wildcard. The bare "//" is left out, so three paths give two arguments in their original
    // order.
    list->filter()->setFilesCondition(
        {QStringLiteral("//depot/a%2Ab/..."), QStringLiteral("//"), QStringLiteral("//depot/c")});
    Op::Operation *op = list->createListOperation();
    list->manager()->addFilterPaths(op);
    EXPECT_EQ(op->args(), QStringList({"//depot/a%2Ab/...", "//depot/c"}));
    // The operation was created for this test and never run, so the test deletes it.
    delete op;
}

} // namespace formlistmgr_test
