// End to end against the loopback test server: the workspace and stream
// lists are fetched whole (their post-filter conditions never reach the
// listing command) and filtered afterwards by the list's query, through the
// stash, the context, the scheduler and the client library.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include "coreutil/query.h"
#include "obj/form.h"
#include "obj/formlist.h"
#include "obj/formlistfilter.h"
#include "op/context.h"
#include "serverstash_fixture.h"

namespace querypostfilterserver_test
{

using namespace ObjTest;

namespace
{

// Handles this thread's events between the checks, because results are delivered through the event
// loop. A condition that already holds returns at once, and false means that the time ran out.
bool waitForFilter(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition())
    {
        // Asked once more at the deadline, so that a result which came in just then still counts.
        if (clock.elapsed() > timeoutMs) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Builds "property compared with constant". With negated set, the result is turned round: Host
// equal to "build2" then matches the workspaces of other hosts, those with an empty host included.
Query condition(const char *property, Query::ComparisonType type, const QVariant &value,
                bool negated = false)
{
    Query query;
    query.setType(Query::TypeComparison);
    query.setLeftExpression(
        QueryExpression(QueryExpression::TypePropertyName, QString::fromLatin1(property)));
    query.setComparison(type);
    query.setRightExpression(QueryExpression(QueryExpression::TypeConstantValue, value, false));
    query.setNegatesResult(negated);
    return query;
}

// Sorted, so that the expectations do not depend on the order of the list.
QStringList filteredNames(const Obj::FormList *list)
{
    QStringList names;
    for (const Obj::Ptr<Obj::Form> &form : list->filteredForms())
        names.append(form->name());
    names.sort();
    return names;
}

// Fetches the list of the type through the stash; false when it did not
// arrive.
bool fetch(ServerStash &stash, Obj::FormList *list)
{
    bool called = false;
    Obj::Object::callWhenUpdated(list, &stash, true, nullptr,
                                 [&called](Obj::Object *) { called = true; });
    // The callback is awaited first; without it the idle wait is skipped and the fetch counts as
    // failed. Waiting for idle lets the tests read the command log after the work has ended.
    return waitForFilter([&] { return called; }) && stash.context()->waitUntilIdle(10000);
}

} // namespace

TEST(QueryPostFilterServerTest, WorkspacesOfAHostAndThoseUsableHere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Opening the file creates it. A path below a plain file cannot be a directory, so "plain/ws"
    // is a root that surely does not exist.
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    const QString here = dir.path();
    const QString nowhere = dir.filePath("plain/ws");
    // %1 is the existing folder, %2 the impossible one. ws-free has a missing Root but an existing
    // alternate root, while ws-gone has neither.
    const QString scenario = QStringLiteral(R"({
      "protocol": [["server2", "49"]],
      "depot": {"//depot/a.png": {"hex": "89504e47", "type": "binary"}},
      "listings": {"clients": [
        {"client": "ws-build1", "Owner": "bob", "Host": "build1", "Root": "%2"},
        {"client": "ws-build2", "Owner": "bob", "Host": "build2", "Root": "%1"},
        {"client": "ws-free", "Owner": "ann", "Host": "", "Root": "%2", "AltRoots0": "%1"},
        {"client": "ws-gone", "Owner": "ann", "Host": "", "Root": "%2"}
      ]}
    })")
                                 .arg(here, nowhere);
    ServerEnvironment environment;
    std::string error;
    ASSERT_TRUE(environment.start(scenario.toStdString(), &error)) << error;
    ServerStash stash(environment.configuration());
    stash.setSpecListFetchMode(0);
    // Keeps the list alive; the pointer made from it below does not own anything.
    const Obj::Ptr<Obj::Object> held = stash.formList(2);
    auto *list = qobject_cast<Obj::FormList *>(held.get());
    ASSERT_NE(list, nullptr);
    // Set before the fetch, so that a condition passed on to the server would show up in the
    // logged command.
    list->filter()->setQuery(Query(
        Query::CompoundTypeAnd, {condition("Host", Query::ComparisonTypeEqualTo, "build2", true)}));
    ASSERT_TRUE(fetch(stash, list)) << environment.log();

    const std::vector<std::string> listings = environment.commandsNamed("clients");
    ASSERT_EQ(listings.size(), 1u) << environment.log();
    EXPECT_EQ(listings.front(), "") << "the host is never sent";
    // The list itself keeps all four rows; the query narrows just the filtered view.
    QStringList all = list->names();
    all.sort();
    EXPECT_EQ(all, QStringList({"ws-build1", "ws-build2", "ws-free", "ws-gone"}));
    // The condition drops ws-build2. ws-gone goes because none of its roots exists here, while
    // ws-build1, which names a host, stays although its root is missing too.
    EXPECT_EQ(filteredNames(list), QStringList({"ws-build1", "ws-free"}));

    // A new query works on the rows already fetched, without another fetch. The empty host of
    // ws-free does not match "build1".
    list->filter()->setQuery(
        Query(Query::CompoundTypeAnd, {condition("Host", Query::ComparisonTypeEqualTo, "build1")}));
    EXPECT_EQ(filteredNames(list), QStringList({"ws-build1"}));
}

TEST(QueryPostFilterServerTest, StreamsByTheirDerivedFlowFlags)
{
    ServerEnvironment environment;
    std::string error;
    ASSERT_TRUE(environment.start(R"({
      "protocol": [["server2", "49"]],
      "depot": {"//depot/a.png": {"hex": "89504e47", "type": "binary"}},
      "listings": {"streams": [
        {"Stream": "//s/main", "Parent": "none", "Type": "mainline", "Name": "main",
         "Options": "allsubmit unlocked toparent fromparent"},
        {"Stream": "//s/dev", "Parent": "//s/main", "Type": "development", "Name": "dev",
         "Options": "allsubmit unlocked toparent fromparent"},
        {"Stream": "//s/rel", "Parent": "//s/main", "Type": "release", "Name": "rel",
         "Options": "allsubmit unlocked toparent nofromparent"},
        {"Stream": "//s/frozen", "Parent": "//s/main", "Type": "release", "Name": "frozen",
         "Options": "allsubmit locked notoparent nofromparent"}
      ]}
    })",
                                  &error))
        << error;
    ServerStash stash(environment.configuration());
    stash.setSpecListFetchMode(0);
    const Obj::Ptr<Obj::Object> held = stash.formList(11);
    auto *list = qobject_cast<Obj::FormList *>(held.get());
    ASSERT_NE(list, nullptr);
    // The listing has neither property; both are derived from its fields. dev flows to its parent
    // but is not firmer, frozen is a release but has "notoparent", and main is the mainline. That
    // leaves rel.
    list->filter()->setQuery(
        Query(Query::CompoundTypeAnd,
              {condition("firmerThanParent", Query::ComparisonTypeEqualTo, true),
               condition("changeFlowsToParent", Query::ComparisonTypeEqualTo, true)}));
    ASSERT_TRUE(fetch(stash, list)) << environment.log();
    // Shows that all four streams arrived, so the single name below is the work of the filter and
    // not of a short listing.
    ASSERT_EQ(list->names().size(), 4) << environment.log();
    EXPECT_EQ(filteredNames(list), QStringList({"//s/rel"}));
}

} // namespace querypostfilterserver_test
