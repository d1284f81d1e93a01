// The file-size agent against the recording context: the arguments of both
// modes and the log suppression above five files; per-file and summary rows
// with sizes read as 64-bit numbers, one row per size text; only failures
// passed on; no files ending at once.

#include <gtest/gtest.h>

#include "agentharness_fixture.h"
#include "obj/filesizesagent.h"

namespace filesizesagent_test
{

using ObjTest::Reply;

namespace
{

// The context stands in for the server: run() leaves its operation in context.recorded, and
// replay() then feeds the answers back to the agent. The agency holds a pointer to the context, so
// the context is declared first and destroyed last.
class FileSizesAgentTest : public testing::Test
{
protected:
    ObjTest::RecordingContext context;
    ObjTest::AgentAgency agency{&context};
};

} // namespace

TEST_F(FileSizesAgentTest, ArgumentsOfBothModesAndTheLogSuppression)
{
    struct Case
    {
        const char *name;
        int mode;
        int maxFiles;
        int fileCount;
        QStringList leading;
        bool suppressed;
    };
    // Only a positive limit becomes "-m": both -1 and 0 send none. Five and six files sit on
    // either side of the log limit, so the arguments are still logged at five and suppressed from
    // six on.
    const Case cases[] = {
        {"summary, no limit", 1, -1, 1, {"-s"}, false},
        {"per file, a limit", 0, 10, 2, {"-m", "10"}, false},
        {"five files", 0, 0, 5, {}, false},
        {"six files", 0, -1, 6, {}, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto *agent = new Obj::FileSizesAgent(&agency);
        agent->setSummaryMode(c.mode);
        QStringList expected = c.leading;
        for (int i = 0; i < c.fileCount; ++i)
        {
            // QString::arg fills the lowest numbered marker first, so the two calls replace %1 and
            // %2 and leave "%40" alone, although it could pass for marker 40. For i = 0 the path
            // is "//depot/f%400.png#1". A third arg() call would overwrite the escape.
            const QString path = QStringLiteral("//depot/f%40%1.png#%2").arg(i).arg(i + 1);
            agent->addFile(Op::FileSpecArg::fromEscaped(path));
            expected << path;
        }
        agent->run(c.maxFiles);
        // Taking the operation out empties the list again, which lets the next case expect exactly
        // one entry too.
        ASSERT_EQ(context.recorded.size(), 1);
        const ObjTest::RecordedOperation sent = context.recorded.takeFirst();
        EXPECT_EQ(sent.type, Op::OpTypes_h::OT_Sizes);
        EXPECT_TRUE(sent.tagged);
        EXPECT_EQ(sent.args, expected);
        EXPECT_EQ(sent.suppressArgumentsInLog, c.suppressed);
        EXPECT_EQ(agent->files().size(), c.fileCount);
        // An empty reply list ends the operation without rows, so no command is left open when the
        // next case starts.
        ASSERT_TRUE(context.replay({}));
    }
}

TEST_F(FileSizesAgentTest, RowsAreReadWithSixtyFourBitSizes)
{
    struct Case
    {
        const char *size;
        quint64 expected;
    };
    // The values surround the edges of the number type. 4294967296 is 2^32, which would be 0 if
    // cut to 32 bits; 18446744073709551615 is the largest 64-bit value, and one more overflows and
    // reads as 0. Negative, partly numeric and empty texts read as 0 as well.
    const Case cases[] = {
        {"1024", 1024},
        {"5000000000", 5000000000ull}, // past 4 GiB: never taken for 0
        {"4294967296", 4294967296ull},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
        {"-1", 0},
        {"12k", 0},
        {"", 0},
    };
    auto *agent = new Obj::FileSizesAgent(&agency);
    agent->setSummaryMode(0);
    agent->addFile(Op::FileSpecArg::fromEscaped("//depot/..."));
    QList<QPair<QString, quint64>> rows;
    bool success = false;
    QObject::connect(agent, &Obj::FileSizesAgent::fileSize,
                     [&rows](const QString &path, quint64 size) {
                         rows.append({path, size});
                     });
    QObject::connect(agent, &Obj::AgentSingleShot::done,
                     [&success](bool ok, const Obj::Agent &) { success = ok; });
    agent->run(-1);
    QList<Reply> replies;
    // All sizes are answered in one replay for the same path and revision. Each reply must still
    // give its own signal, in the order sent, because the loop below matches rows to cases by
    // position.
    for (const Case &c : cases)
        replies.append(
            Reply::tagged({{"depotFile", "//depot/a.png"}, {"rev", "3"}, {"fileSize", c.size}}));
    // A row without a fileSize field is still reported, with size 0, which accounts for the one
    // row beyond the cases.
    replies.append(Reply::tagged({{"depotFile", "//depot/b.png"}, {"rev", "1"}}));
    ASSERT_TRUE(context.replay(replies));
    EXPECT_TRUE(success);
    ASSERT_EQ(rows.size(), int(std::size(cases)) + 1);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].size);
        EXPECT_EQ(rows[int(i)].first, "//depot/a.png#3");
        EXPECT_EQ(rows[int(i)].second, cases[i].expected);
    }
    EXPECT_EQ(rows.last(), qMakePair(QStringLiteral("//depot/b.png#1"), quint64(0)));
}

TEST_F(FileSizesAgentTest, SummaryRowsAndOnlyFailuresPassedOn)
{
    auto *agent = new Obj::FileSizesAgent(&agency);
    agent->addFile(Op::FileSpecArg::fromEscaped("//depot/..."));
    QList<std::tuple<QString, quint64, quint64>> summaries;
    QStringList messages;
    // Starts as true so that the false expected at the end can only have come from the done
    // signal.
    bool success = true;
    QObject::connect(agent, &Obj::FileSizesAgent::summary,
                     [&summaries](const QString &path, quint64 count, quint64 size) {
                         summaries.append({path, count, size});
                     });
    QObject::connect(agent, &Obj::Agent::message,
                     [&messages](const Op::Message &m, const Op::Operation *)
                     { messages.append(m.text().trimmed()); });
    QObject::connect(agent, &Obj::AgentSingleShot::done,
                     [&success](bool ok, const Obj::Agent &) { success = ok; });
    agent->run(0);
    // Severities 1 and 2 are dropped and only 3 is passed on. That failure also makes done report
    // false, yet the summary row that came before it has been delivered.
    ASSERT_TRUE(context.replay(
        {Reply::tagged({{"path", "//depot/..."}, {"fileCount", "3"}, {"fileSize", "6000000000"}}),
         Reply::message(ObjTest::makeMessage(1, "an information")),
         Reply::message(ObjTest::makeMessage(2, "a warning")),
         Reply::message(ObjTest::makeMessage(3, "a failure"))}));
    EXPECT_FALSE(success);
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(summaries[0],
              std::make_tuple(QStringLiteral("//depot/..."), quint64(3), quint64(6000000000ull)));
    EXPECT_EQ(messages, QStringList({"a failure"}));
}

TEST_F(FileSizesAgentTest, NoFilesEndsAtOnce)
{
    auto *agent = new Obj::FileSizesAgent(&agency);
    // Adds 1 for a failed end and 10 for a successful one, so a total of 1 proves a single call
    // that reported failure; two such calls would give 2.
    int done = 0;
    QObject::connect(agent, &Obj::AgentSingleShot::done,
                     [&done](bool ok, const Obj::Agent &) { done += ok ? 10 : 1; });
    // With no file added, done is emitted inside run() itself, before any operation is sent. A
    // receiver therefore has to be connected before the call, as it is here.
    agent->run(-1);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(context.recorded.isEmpty());
}

} // namespace filesizesagent_test
