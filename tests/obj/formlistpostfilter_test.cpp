// Form list filters and their query post filters: a new filter, the paths of
// its "Files" condition, the post filters each list's query calls for, the
// workspace filter (Host, and a usable root for workspaces bound to no host),
// the stream filter (its derived flow flags), variables taken from the
// connection's values on each pass, and the forms filteredForms keeps.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include "coreutil/query.h"
#include "formlistharness_fixture.h"
#include "obj/clientlistquerypostfilter.h"
#include "obj/form.h"
#include "obj/formlist.h"
#include "obj/formlistfilter.h"
#include "obj/formlistpostfilter.h"
#include "obj/streamlistquerypostfilter.h"
#include "op/configuration.h"
#include "op/context.h"

namespace formlistpostfilter_test
{

using namespace ObjTest;
using Obj::FormList;
using Obj::FormListFilter;
using Obj::Ptr;

namespace
{

// captureWarning appends here. A Qt message handler is a plain function pointer and can carry no
// state of its own, so the texts have to land in a variable at namespace scope; a test clears it
// before it installs the handler.
QStringList warnings;

// Keeps warnings and drops messages of other types while it is installed, so a test puts the
// previous handler back as soon as the call it watches has returned.
void captureWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg) warnings.append(text);
}

QueryExpression propertyNamed(const char *name)
{
    return QueryExpression(QueryExpression::TypePropertyName, QString::fromLatin1(name));
}

// The property goes on the left, the given expression on the right. Negation is a flag on the
// finished comparison, not another comparison type, so "Host equals build2" negated also matches a
// workspace whose Host is empty.
Query condition(const char *property, Query::ComparisonType type, const QueryExpression &right,
                bool negated = false)
{
    Query query;
    query.setType(Query::TypeComparison);
    query.setLeftExpression(propertyNamed(property));
    query.setComparison(type);
    query.setRightExpression(right);
    query.setNegatesResult(negated);
    return query;
}

// Wraps a plain value as a constant expression with false as its last argument. The one case that
// needs true there, the Host condition that restricts nothing, builds its expression by hand and
// takes the overload above.
Query condition(const char *property, Query::ComparisonType type, const QVariant &value,
                bool negated = false)
{
    return condition(property, type,
                     QueryExpression(QueryExpression::TypeConstantValue, value, false), negated);
}

// Even a single condition is wrapped in a compound And, the same shape a new filter's query has,
// so the filters under test find their conditions among the sub-queries.
Query allOf(const QueryList &conditions)
{
    return Query(Query::CompoundTypeAnd, conditions);
}

// Gives a borrowed pointer: the smart pointer returned by formList is gone once this returns, so
// callers use the list only while they keep the stash. The result is null if the object is not a
// FormList.
FormList *filterListOf(TestStash &stash, int type)
{
    return qobject_cast<FormList *>(stash.formList(type).get());
}

// Sorting the names makes the expectations independent of the order in which the table holds its
// forms. Expected lists therefore have to be written in sorted order.
QStringList filterSortedNames(const Obj::FormListMgr::FormTable &table)
{
    QStringList names;
    for (const Ptr<Obj::Form> &form : table)
        names.append(form->name());
    names.sort();
    return names;
}

// A workspace list of five clients: on build1, on build2, and three bound
// to no host, whose roots are usable here, only in an alternative, or
// nowhere (beneath a plain file, so they could not even be made).
class ClientPostFilterTest : public testing::Test
{
protected:
    // An ASSERT that fails in here also keeps the test body from running, so the tests can use
    // stash and list without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile plain(dir.filePath("plain"));
        // Opening for writing is what creates the file. Without it "plain/ws" would merely be
        // missing, and a root that is missing could still be made.
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        const QString here = dir.path();
        const QString nowhere = dir.filePath("plain/ws");
        stash = listStash(QStringLiteral("clientfilter:%1").arg(++port), 0);
        // The description for type 2 is in place before any row is played, since it tells which
        // tags are fields of a workspace. AltRoots is a list field, so the rows below spell its
        // entries AltRoots0 and AltRoots1.
        stash->descriptions.insert(
            2, listDesc({"301 Client word 32 key", "304 Owner word 32 optional",
                         "305 Host word 32 optional", "307 Root line 64 required",
                         "308 AltRoots llist 64 optional"}));
        list = filterListOf(*stash, 2);
        // Marking the list dirty comes first, because the operation that lastOperation picks up
        // below is the one the rows are played into. No server takes part.
        list->setDirty(stash.get());
        playListing(lastOperation(*stash),
                    {listRow({{"Client", "on-build1"}, {"Host", "build1"}, {"Root", nowhere}}),
                     listRow({{"Client", "on-build2"}, {"Host", "build2"}, {"Root", here}}),
                     listRow({{"Client", "free-here"}, {"Host", ""}, {"Root", here}}),
                     listRow({{"Client", "free-alt"},
                              {"Host", ""},
                              {"Root", nowhere},
                              {"AltRoots0", dir.filePath("plain/x")},
                              {"AltRoots1", here}}),
                     listRow({{"Client", "free-nowhere"},
                              {"Host", ""},
                              {"Root", nowhere},
                              {"AltRoots0", dir.filePath("plain/x")}})});
        // Checks that all rows arrived before any filtering, so that a name absent later was
        // dropped by a filter and not lost in the listing.
        ASSERT_EQ(list->names().size(), 5);
    }

    // Replaces the query on the list's own filter and reads the forms back. No further listing is
    // played, so successive queries in a test all work on the five rows from SetUp.
    QStringList filtered(const Query &query)
    {
        list->filter()->setQuery(query);
        return filterSortedNames(list->filteredForms());
    }

    // Static because GoogleTest builds a new fixture object for each test; a plain member would
    // start again at 0 and give every test the same connection name.
    static int port;
    // Serves as the usable root, so it has to exist while forms are filtered. It is declared
    // before stash and is therefore removed after the stash is destroyed.
    QTemporaryDir dir;
    std::unique_ptr<TestStash> stash;
    // Not owned here; it is to be used only while stash is alive.
    FormList *list = nullptr;
};

int ClientPostFilterTest::port = 0;

} // namespace

TEST(FormListFilterTest, ANewFilterHasNoOptionAndAnAndOfNothing)
{
    FormListFilter filter;
    for (const auto option :
         {FormListFilter::ServerOptionFollowsIntegrations, FormListFilter::ServerOptionUnloaded,
          FormListFilter::ServerOptionShelved, FormListFilter::ServerOptionShowDeleted,
          FormListFilter::ServerOptionFilterByStreamEdits,
          FormListFilter::ServerOptionShowOnlyStreamEdits,
          FormListFilter::ServerOptionShowAllClients})
        EXPECT_FALSE(filter.hasOption(option)) << option;
    // An And without parts is not a null query. The difference matters: a null query switches the
    // post filters off, as the tests further down show, while this one leaves them applicable.
    EXPECT_EQ(filter.query(), Query(Query::CompoundTypeAnd, {}));
    EXPECT_FALSE(filter.query().isNull());
    EXPECT_TRUE(filter.fileSpecs().isEmpty());
}

TEST(FormListFilterTest, TheFilesConditionNamesPathsOnlyAsAnAggregate)
{
    FormListFilter filter;
    // Of the three parts only the two constants become file specs; the property name in the middle
    // is skipped. The second path is already escaped and has to come back as it is, with %40 not
    // escaped once more to %2540.
    const QueryExpression paths(
        QueryExpression::TypeAggregate,
        QVariant::fromValue(QueryExpressionList{
            QueryExpression(QueryExpression::TypeConstantValue, QString("//depot/a/...")),
            QueryExpression(QueryExpression::TypePropertyName, QString("Root")),
            QueryExpression(QueryExpression::TypeConstantValue, QString("//depot/b%40c"))}));
    filter.setQuery(allOf({condition("Owner", Query::ComparisonTypeEqualTo, "bob"),
                           condition("Files", Query::ComparisonTypeEqualTo, paths)}));
    QStringList specs;
    for (const Op::FileSpecArg &spec : filter.fileSpecs())
        specs.append(spec.escapedPath());
    EXPECT_EQ(specs, QStringList({"//depot/a/...", "//depot/b%40c"}));

    // The same condition with a bare constant instead of an aggregate yields no path at all, and
    // one warning.
    filter.setQuery(allOf({condition("Files", Query::ComparisonTypeEqualTo, "//depot/c")}));
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    const QList<Op::FileSpecArg> single = filter.fileSpecs();
    // Restored before the expectations, so that the captured warnings are those of the single
    // fileSpecs call and later ones go where they went before.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(single.isEmpty());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().endsWith(
        " - the expression must be of type QueryExpression::TypeAggregate. Ignoring."))
        << warnings.first().toStdString();

    // Replacing the paths keeps the other conditions.
    filter.setQuery(allOf({condition("Owner", Query::ComparisonTypeEqualTo, "bob")}));
    // The first call adds a Files condition beside Owner, the second replaces it. That leaves two
    // sub-queries, Owner and Files, where appending would have left three.
    filter.setFilesCondition({QStringLiteral("//depot/d"), QStringLiteral("//depot/e")});
    filter.setFilesCondition({QStringLiteral("//depot/f")});
    EXPECT_EQ(filter.filesCondition(), QVariantList({"//depot/f"}));
    EXPECT_FALSE(filter.query().subQueryForProperty("Owner").isNull());
    EXPECT_EQ(filter.query().subQueries().size(), 2);
}

// Sets a query on the list's filter and asks the manager what it made of it. No rows are played,
// as the choice rests on the list's type and its query.
TEST(FormListPostFilterTest, EachListGetsThePostFiltersItsQueryCallsFor)
{
    struct Case
    {
        const char *what;
        int type;
        Query query;
        const char *kind; // "client", "stream" or none
    };
    const Query host = condition("Host", Query::ComparisonTypeEqualTo, "build1");
    // The same Host condition yields a workspace filter for type 2 and nothing for types 11 and 6,
    // so both type and property count. An empty constant built with true as its last argument
    // counts as no restriction, and then no filter is made.
    const Case cases[] = {
        {"workspaces by host", 2, allOf({host}), "client"},
        {"workspaces by owner", 2, allOf({condition("Owner", Query::ComparisonTypeEqualTo, "b")}),
         nullptr},
        {"a host condition that restricts nothing", 2,
         allOf({condition("Host", Query::ComparisonTypeEqualTo,
                          QueryExpression(QueryExpression::TypeConstantValue, QString(""), true))}),
         nullptr},
        {"streams firmer than their parent", 11,
         allOf({condition("firmerThanParent", Query::ComparisonTypeEqualTo, true)}), "stream"},
        {"streams whose changes flow up", 11,
         allOf({condition("changeFlowsToParent", Query::ComparisonTypeEqualTo, true)}), "stream"},
        {"streams by host", 11, allOf({host}), nullptr},
        {"labels by host", 6, allOf({host}), nullptr},
        {"a plain list", 2, Query(Query::CompoundTypeAnd, {}), nullptr},
    };
    int port = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a stash of its own. The manager keeps the post filters it has made, so a
        // shared list could show those of an earlier case.
        auto stash = listStash(QStringLiteral("postfilters:%1").arg(++port), 0);
        FormList *list = filterListOf(*stash, c.type);
        ASSERT_NE(list, nullptr);
        list->filter()->setQuery(c.query);
        const QList<Ptr<Obj::FormListPostFilter>> made = list->manager()->postFilters();
        if (!c.kind)
        {
            EXPECT_TRUE(made.isEmpty());
            continue;
        }
        ASSERT_EQ(made.size(), 1);
        if (QLatin1String(c.kind) == QLatin1String("client"))
            EXPECT_NE(dynamic_cast<Obj::ClientListQueryPostFilter *>(made.first().get()), nullptr);
        else
            EXPECT_NE(dynamic_cast<Obj::StreamListQueryPostFilter *>(made.first().get()), nullptr);
        // Compares addresses. The list "made" still holds the first filter at this point, so a
        // newly made one could not happen to sit at the same address.
        EXPECT_EQ(list->manager()->postFilters().first().get(), made.first().get())
            << "made once and kept";
    }
}

TEST(FormListPostFilterTest, ANullFormIsRejectedByEveryKind)
{
    Obj::FormListQueryPostFilter plain;
    Obj::ClientListQueryPostFilter client;
    Obj::StreamListQueryPostFilter stream;
    FormListFilter filter;
    // The element type is spelled out because a braced list of three different pointer types has
    // no common type to deduce.
    for (Obj::FormListPostFilter *postFilter :
         std::initializer_list<Obj::FormListPostFilter *>{&plain, &client, &stream})
    {
        // The new filter's query is an empty And, not null, so each kind is applicable even
        // without a stash. This call comes before accept because it is the step that hands the
        // filter its query.
        EXPECT_TRUE(postFilter->isApplicable(nullptr, &filter));
        EXPECT_FALSE(postFilter->accept(Ptr<Obj::Form>()));
    }
}

TEST_F(ClientPostFilterTest, TheHostConditionAndAUsableRootForThoseBoundToNone)
{
    struct Case
    {
        const char *what;
        Query query;
        QStringList expected;
    };
    // In sorted order, to match what filterSortedNames returns.
    const QStringList everyone = {"free-alt", "free-here", "free-nowhere", "on-build1",
                                  "on-build2"};
    // "BUILD1" finds build1, so hosts compare without regard to case, and on-build1 is kept
    // although its root is unusable: the root counts only for workspaces without a host. "Anywhere
    // but build2" therefore keeps on-build1 and, of the three free ones, drops free-nowhere. The
    // rows have no Owner, yet an Owner condition keeps everyone, since these post filters do not
    // check it.
    const Case cases[] = {
        {"on build1",
         allOf({condition("Host", Query::ComparisonTypeEqualTo, "BUILD1")}),
         {"on-build1"}},
        {"anywhere but build2",
         allOf({condition("Host", Query::ComparisonTypeEqualTo, "build2", true)}),
         {"free-alt", "free-here", "on-build1"}},
        {"bound to no host",
         allOf({condition("Host", Query::ComparisonTypeEmpty, "")}),
         {"free-alt", "free-here"}},
        {"no host condition", allOf({condition("Owner", Query::ComparisonTypeEqualTo, "x")}),
         everyone},
        {"a null query applies no post filter", Query(), everyone},
    };
    for (const Case &c : cases)
        EXPECT_EQ(filtered(c.query), c.expected) << c.what;

    // The table it returns is keyed by the forms' own keys.
    list->filter()->setQuery(allOf({condition("Host", Query::ComparisonTypeEqualTo, "build1")}));
    const Obj::FormListMgr::FormTable table = list->filteredForms();
    ASSERT_EQ(table.size(), 1);
    EXPECT_EQ(table.begin().key(), table.begin().value()->key());
}

// The query is set once and names a variable. Changing the user between two passes has to change
// the result, so the variable may not be replaced for good when the query is set or on the first
// pass.
TEST_F(ClientPostFilterTest, ConditionsAreResolvedAgainstTheConnectionOnEachPass)
{
    Op::Context context;
    Op::Configuration configuration;
    // The user is deliberately named like a host: once ZVUSER stands for build1, the condition
    // reads "Host equals build1" and keeps one row.
    configuration.setUser(QStringLiteral("build1"));
    context.setConfiguration(configuration);
    stash->setContext(&context);
    const Query byUser = allOf(
        {condition("Host", Query::ComparisonTypeEqualTo,
                   QueryExpression(QueryExpression::TypeVariableName, QString("ZVUSER"), false))});
    EXPECT_EQ(filtered(byUser), QStringList({"on-build1"}));

    configuration.setUser(QStringLiteral("build2"));
    // The context is given the changed configuration, but the query is not set again; the next
    // line only asks for the forms once more.
    context.setConfiguration(configuration);
    EXPECT_EQ(filterSortedNames(list->filteredForms()), QStringList({"on-build2"}))
        << "the same post filter, the connection's new user";
    // The context is a local of this test and is destroyed before the fixture's stash, so the
    // stash has to let go of it here.
    stash->setContext(nullptr);

    // Without the connection's values the variable stays its own name.
    EXPECT_TRUE(filterSortedNames(list->filteredForms()).isEmpty());
}

// Uses the general post filter directly, without the manager. It checks the whole query, Root
// included, where the workspace filter is concerned with the host and the usable root.
TEST_F(ClientPostFilterTest, APostFilterOfTheWholeQuery)
{
    list->filter()->setQuery(
        allOf({condition("Root", Query::ComparisonTypeEqualTo, dir.path()),
               condition("Host", Query::ComparisonTypeEqualTo, "build2", true)}));
    Obj::FormListQueryPostFilter whole;
    // Has to run before accept: it takes the query over from the list's filter, and accept then
    // judges forms by that.
    ASSERT_TRUE(whole.isApplicable(stash.get(), list->filter()));
    QStringList accepted;
    for (const QString &name : list->names())
        if (whole.accept(list->form(name))) accepted.append(name);
    accepted.sort();
    // Root equal to the directory leaves on-build2 and free-here, and the negated Host condition
    // removes on-build2. free-alt is out because the directory is only among its AltRoots, which a
    // condition on Root does not look at.
    EXPECT_EQ(accepted, QStringList({"free-here"}));

    list->filter()->setQuery(Query());
    // With a null query the filter reports itself as not applicable and also drops the query it
    // held from the call above.
    EXPECT_FALSE(whole.isApplicable(stash.get(), list->filter()));
    EXPECT_TRUE(whole.query().isNull());
}

TEST(StreamPostFilterTest, TheDerivedFlowFlags)
{
    auto stash = listStash(QStringLiteral("streamfilter:1"), 0);
    // The description has neither firmerThanParent nor changeFlowsToParent. The filter has to work
    // both out from the Type and Options of each row.
    stash->descriptions.insert(
        11, listDesc({"701 Stream word 64 key", "702 Parent word 64 optional",
                      "708 Type select 32 required", "707 Options line 64 optional"}));
    FormList *list = filterListOf(*stash, 11);
    list->setDirty(stash.get());
    // Gives each row the same Parent, the mainline itself included, so the cases below differ by
    // type and options alone.
    const auto stream = [](const char *name, const char *type, const char *options)
    {
        return listRow(
            {{"Stream", name}, {"Parent", "//s/main"}, {"Type", type}, {"Options", options}});
    };
    playListing(lastOperation(*stash),
                {stream("//s/main", "mainline", "allsubmit unlocked toparent fromparent"),
                 stream("//s/dev", "development", "allsubmit unlocked toparent fromparent"),
                 stream("//s/rel", "release", "allsubmit unlocked toparent nofromparent"),
                 stream("//s/frozen", "release", "allsubmit locked notoparent nofromparent")});
    ASSERT_EQ(list->names().size(), 4);

    struct Case
    {
        const char *what;
        Query query;
        QStringList expected;
    };
    const Query firmer = condition("firmerThanParent", Query::ComparisonTypeEqualTo, true);
    const Query flows = condition("changeFlowsToParent", Query::ComparisonTypeEqualTo, true);
    // Both release streams are firmer than their parent; //s/rel has toparent and //s/frozen has
    // notoparent, so asking for both flags leaves //s/rel. The last case negates the comparison
    // and gets the other two streams, the mainline among them.
    const Case cases[] = {
        {"firmer than the parent", allOf({firmer}), {"//s/frozen", "//s/rel"}},
        {"firmer, and changes flow up", allOf({firmer, flows}), {"//s/rel"}},
        {"changes stay",
         allOf({condition("changeFlowsToParent", Query::ComparisonTypeEqualTo, false)}),
         {"//s/frozen"}},
        {"not firmer",
         allOf({condition("firmerThanParent", Query::ComparisonTypeEqualTo, true, true)}),
         {"//s/dev", "//s/main"}},
    };
    for (const Case &c : cases)
    {
        list->filter()->setQuery(c.query);
        EXPECT_EQ(filterSortedNames(list->filteredForms()), c.expected) << c.what;
    }
}

} // namespace formlistpostfilter_test
