// Tests of the resolve task on a scripted connection: which announced
// resolve is the caller's (from the announcement's revision text or change,
// and from tagged records), the action-resolve texts of a start run, the
// decision words of an accept run, and the skip after a warning. Content
// merges with files and the diff3 oracle are in taskresolveserver_test.cpp.

#include <gtest/gtest.h>

#include <memory>

#include "client/clientactionresolve.h"
#include "op/taskresolve.h"
#include "scriptedconnection_fixture.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "taskharness_fixture.h"

namespace taskresolve_test
{

using TaskHarness::SignalRecorder;
using TaskHarness::waitForCondition;
using Step = ScriptedConnection::Step;

namespace
{

// An action resolve with texts of its own, run through the task; the
// status it returned goes to *status.
Step actionResolve(int *status)
{
    // The lambda keeps the pointer, not the number, so the int it points to has to outlive the
    // scripted run. The tests pass a local that outlives runResolve.
    return ScriptedConnection::call(
        [status](ClientUser *ui)
        {
            ClientActionResolve resolve(ui);
            resolve.type.Set(MsgFramework::Msg1) << "filetype";
            resolve.actionMerge.Set(MsgFramework::Msg1) << "merge it";
            resolve.actionYours.Set(MsgFramework::Msg1) << "keep yours";
            resolve.actionTheirs.Set(MsgFramework::Msg1) << "take theirs";
            resolve.moveReaddSkip.Set(MsgFramework::Msg1) << "skipped";
            // The suggestion comes back in the record as recommendedAction "4", the same number
            // that DecisionWords pairs with AcceptTheirs.
            resolve.suggest = ClientActionResolve::RESOLVE_THEIRS;
            Error e;
            *status = ui->Resolve(&resolve, 0, &e);
        });
}

// Fills the five arguments of the merge message. The source file, base file and base revision are
// fixed, so cases that differ in their announcement differ only in the revision text or the
// workspace path.
Step announce(const char *fromRev, const char *localPath = "/ws/a.txt")
{
    return ScriptedConnection::message(
        MsgDm::MergingUsingBase, {localPath, "//depot/b.txt", fromRev, "//depot/b.txt", "#2"});
}

// A status of -1 lies outside the range 1 to 5 of the decision words, so it shows that the resolve
// never returned an answer.
struct ResolveRun
{
    int status = -1;
    QList<Op::TagDict> records;
    bool succeeded = false;
};

// Builds a resolve task for a.txt from b.txt, plays the given steps and then the action resolve,
// and gathers what came of it. The caller's variables are set after the two fixed ones.
ResolveRun runResolve(const QList<Step> &before, const QHash<QString, QString> &variables,
                      int *status)
{
    std::unique_ptr<Op::Task> task(Op::Task::create(Op::OpTypes_h::OT_Resolve, QString()));
    task->setVariable("localPath", "/ws/a.txt");
    task->setVariable("serverFromFile", "//depot/b.txt");
    for (auto it = variables.begin(); it != variables.end(); ++it)
        task->setVariable(it.key(), it.value());
    SignalRecorder recorder(task.get());
    ScriptedConnection connection;
    QList<Step> steps = before;
    // The action resolve goes last, so the task has to decide whether it is the caller's from the
    // steps it has already seen.
    steps << actionResolve(status);
    connection.setScript(steps);
    TaskHarness::runOnPool(task.get(), &connection);
    // This is an EXPECT because the function returns a value, and the ASSERT macros of GoogleTest
    // work only in functions returning void.
    EXPECT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
    ResolveRun run;
    run.status = *status;
    // A scripted tagged record carries fromFile and may reach the recorder as well. Dropping it
    // leaves the task's own resolve record, which is what the tests count.
    for (const Op::TagDict &record : recorder.records)
        if (!record.contains("fromFile")) run.records << record;
    run.succeeded = task->succeeded();
    return run;
}

} // namespace

TEST(TaskResolve, DecisionWords)
{
    const struct
    {
        const char *word;
        int status;
    } cases[] = {{"AcceptNone", 1},
                 {"AcceptMerged", 2},
                 {"AcceptEdit", 3},
                 {"AcceptTheirs", 4},
                 {"AcceptYours", 5},
                 {"acceptyours", 1},
                 {"", 1}};
    for (const auto &c : cases)
    {
        EXPECT_EQ(Op::TaskResolve::statusOfWord(c.word), c.status) << c.word;
        // Status 1 is the answer for three of the words, "AcceptNone", "acceptyours" and the empty
        // one, so it has no single word to map back to here. Its reverse mapping is checked after
        // the loop.
        if (c.status > 1)
        {
            EXPECT_EQ(Op::TaskResolve::wordOfStatus(c.status), c.word);
        }
    }
    EXPECT_EQ(Op::TaskResolve::wordOfStatus(1), "AcceptNone");
    // 0 and 6 lie just outside the range 1 to 5 and have to give an empty word, not a neighbouring
    // one.
    EXPECT_TRUE(Op::TaskResolve::wordOfStatus(0).isEmpty());
    EXPECT_TRUE(Op::TaskResolve::wordOfStatus(6).isEmpty());
}

TEST(TaskResolve, TheCallersResolveIsRecognised)
{
    struct Case
    {
        const char *name;
        QList<Step> before;
        QHash<QString, QString> range;
        bool matched;
    };
    // An announced "#3,#5" matches start 3 and end 5, while a lone "#5" matches start 5 with end
    // -1. For a change, both revisions are -1 and fromChange 12 matches "@=12". In a tagged record
    // the start is exclusive: "none" matches a caller's start of 1, and "2" matches 3. A later
    // record for another file, or a warning before the announcement, has to undo or prevent the
    // match.
    const Case cases[] = {
        {"a range #3,#5", {announce("#3,#5")}, {{"startFromRev", "3"}, {"endFromRev", "5"}}, true},
        {"one revision #5", {announce("#5")}, {{"startFromRev", "5"}, {"endFromRev", "-1"}}, true},
        {"another range", {announce("#3,#6")}, {{"startFromRev", "3"}, {"endFromRev", "5"}}, false},
        {"a change",
         {announce("@=12")},
         {{"startFromRev", "-1"}, {"endFromRev", "-1"}, {"fromChange", "12"}},
         true},
        {"another change",
         {announce("@=13")},
         {{"startFromRev", "-1"}, {"endFromRev", "-1"}, {"fromChange", "12"}},
         false},
        {"another workspace file",
         {announce("#5", "/ws/other.txt")},
         {{"startFromRev", "5"}, {"endFromRev", "-1"}},
         false},
        {"no range given", {announce("#5")}, {}, false},
        {"nothing announced", {}, {{"startFromRev", "5"}, {"endFromRev", "-1"}}, false},
        {"a tagged record from none",
         {ScriptedConnection::tagged(
             {{"fromFile", "//depot/b.txt"}, {"startFromRev", "none"}, {"endFromRev", "4"}})},
         {{"startFromRev", "1"}, {"endFromRev", "4"}},
         true},
        {"a tagged record from #2",
         {ScriptedConnection::tagged(
             {{"fromFile", "//depot/b.txt"}, {"startFromRev", "2"}, {"endFromRev", "4"}})},
         {{"startFromRev", "3"}, {"endFromRev", "4"}},
         true},
        {"a tagged record of another file after a match",
         {announce("#5"),
          ScriptedConnection::tagged(
              {{"fromFile", "//depot/c.txt"}, {"startFromRev", "4"}, {"endFromRev", "-1"}})},
         {{"startFromRev", "5"}, {"endFromRev", "-1"}},
         false},
        {"a warning first",
         {ScriptedConnection::message(MsgDm::NoNoSuchFile, {"//x"}), announce("#5")},
         {{"startFromRev", "5"}, {"endFromRev", "-1"}},
         false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        QHash<QString, QString> variables = c.range;
        variables.insert("startResolve", "yes");
        int status = -1;
        const ResolveRun run = runResolve(c.before, variables, &status);
        // A start run answers 1, a skip, whether or not the resolve was matched, so only the
        // number of records tells the two outcomes apart.
        EXPECT_EQ(run.status, 1);
        // This has to be an ASSERT, because records[0] is read below and would be out of range in
        // an empty list.
        ASSERT_EQ(run.records.size(), c.matched ? 1 : 0);
        if (!c.matched) continue;
        const Op::TagDict &r = run.records[0];
        EXPECT_EQ(r.value("resolveType").trimmed(), "filetype");
        EXPECT_EQ(r.value("mergeAction").trimmed(), "merge it");
        EXPECT_EQ(r.value("yoursAction").trimmed(), "keep yours");
        EXPECT_EQ(r.value("theirAction").trimmed(), "take theirs");
        EXPECT_EQ(r.value("recommendedAction"), "4");
        EXPECT_EQ(r.value("moveReaddIntegConflictSkip").trimmed(), "skipped");
        // value() gives an empty string for a missing key too, so contains() is needed to show
        // that the key is there with an empty text.
        EXPECT_TRUE(r.contains("resolveActionPreview"));
        EXPECT_TRUE(r.value("resolveActionPreview").isEmpty());
        EXPECT_TRUE(r.value("moveReaddIntegConflictIgnored").isEmpty());
    }
}

// The announcement matches the range in each case, so the differences in status and record count
// come from the start, accept and decision variables alone.
TEST(TaskResolve, ActionResolveRuns)
{
    const QHash<QString, QString> range{{"startFromRev", "5"}, {"endFromRev", "-1"}};
    struct Case
    {
        const char *name;
        QHash<QString, QString> variables;
        int status;
        int records;
    };
    // An accept run returns the number of its word, 4 for AcceptTheirs, and posts no record; the
    // unknown "x" falls back to 1. With both flags set the start run wins, giving status 1 and one
    // record despite the decision word. With neither flag the word is ignored.
    const Case cases[] = {
        {"accept theirs",
         {{"acceptResolve", "yes"}, {"resolveActionStatus", "AcceptTheirs"}},
         4,
         0},
        {"accept an unknown word", {{"acceptResolve", "yes"}, {"resolveActionStatus", "x"}}, 1, 0},
        {"start and accept",
         {{"startResolve", "yes"},
          {"acceptResolve", "yes"},
          {"resolveActionStatus", "AcceptTheirs"}},
         1,
         1},
        {"neither", {{"resolveActionStatus", "AcceptTheirs"}}, 1, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        QHash<QString, QString> variables = range;
        for (auto it = c.variables.begin(); it != c.variables.end(); ++it)
            variables.insert(it.key(), it.value());
        int status = -1;
        const ResolveRun run = runResolve({announce("#5")}, variables, &status);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.records.size(), c.records);
    }
}

} // namespace taskresolve_test
