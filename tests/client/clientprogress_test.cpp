// Progress reports: the 500 ms throttle on a fake tick counter, what is
// passed on after a change, and the final report.

#include "client/clientprogress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clientprogress_test
{

namespace
{

// Drives a progress report with a clock the tests move by hand, so that throttling is checked
// without waiting. The report reads the time through FakeTicks and passes what is due to a
// RecordingProgress, which writes one line per call into the fixture's log. Tests advance fakeNow,
// call the report, then compare the log's lines and their order. SetUp must set the clock before a
// report is built, since the first interval counts from construction.
uint32_t fakeNow = 0;
uint32_t FakeTicks()
{
    return fakeNow;
}

// The log is borrowed and must outlive the indicator, whose destructor still writes to it. The
// "deleted" line lets a test see that the report destroys the indicator handed to it.
class RecordingProgress : public ClientProgress
{
public:
    explicit RecordingProgress(std::vector<std::string> *log) : log(log) {}
    ~RecordingProgress() override { log->push_back("deleted"); }
    void Description(const StrPtr &d, int units) override
    {
        log->push_back("desc " + std::string(d.Text(), d.Length()) + " " + std::to_string(units));
    }
    void Total(int t) override { log->push_back("total " + std::to_string(t)); }
    int Update(int p) override
    {
        log->push_back("update " + std::to_string(p));
        return 0;
    }
    void Done(int failed) override { log->push_back("done " + std::to_string(failed)); }

private:
    std::vector<std::string> *log;
};

class ProgressReportTest : public ::testing::Test
{
protected:
    // The clock is global and keeps the value the previous test left, so it is set again here.
    void SetUp() override { fakeNow = 1000000; }
    std::vector<std::string> log;
};

int Count(const std::vector<std::string> &log, const std::string &prefix)
{
    int n = 0;
    for (const auto &line : log)
        if (line.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

TEST_F(ProgressReportTest, PositionsEveryTenMsForOneSecondGiveTwoUpdatesThenOneFinal)
{
    ClientProgressReport report(new RecordingProgress(&log), &FakeTicks);
    // A hundred steps of 10 ms make 1000 ms. Step 50 is the first at 500 ms and step 100 is 500 ms
    // after that, so the other 98 positions are held back.
    for (int i = 1; i <= 100; ++i)
    {
        fakeNow += 10;
        report.Position(i, ProgressReport::Running);
    }
    EXPECT_EQ(Count(log, "update"), 2);
    EXPECT_EQ(log[0], "update 50"); // first report no earlier than 500 ms after construction
    EXPECT_EQ(log[1], "update 100");
    log.clear();

    // The final report is not held back, even within the interval.
    fakeNow += 1;
    report.Position(101, ProgressReport::Finished);
    EXPECT_EQ(log, (std::vector<std::string>{"update 101", "done 0"}));
}

TEST_F(ProgressReportTest, OnlyChangesArePassedOnAndUnchangedRunningReportCallsNothing)
{
    ClientProgressReport report(new RecordingProgress(&log), &FakeTicks);
    report.Description(StrRef("//depot/a.png"));
    report.Units(ClientProgress::UnitsKBytes);
    report.Total(40);
    fakeNow += 500;
    report.Position(3, ProgressReport::Running);
    EXPECT_EQ(log, (std::vector<std::string>{"desc //depot/a.png 3", "total 40", "update 3"}));
    log.clear();

    // Increment by 0 sets no flag: a due report passes nothing on.
    fakeNow += 600;
    report.Increment(0, ProgressReport::Running);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(report.GetChanges(), 0);

    // The units alone changing still carries the description along.
    report.Units(ClientProgress::UnitsChunks);
    fakeNow += 600;
    report.Increment(2, ProgressReport::Running);
    // The position is the earlier 3 plus 2. The total of 40 has not changed, so it is not sent
    // again.
    EXPECT_EQ(log, (std::vector<std::string>{"desc //depot/a.png 5", "update 5"}));
}

TEST_F(ProgressReportTest, FinishingCodesMapToOneDoneConvention)
{
    struct Case
    {
        int finishing;
        const char *done;
    } cases[] = {{ProgressReport::Finished, "done 0"}, {ProgressReport::FinishedFailed, "done 2"}};
    for (const auto &c : cases)
    {
        log.clear();
        {
            // The inner scope destroys the report before the log is compared, which puts "deleted"
            // last. The clock stands still meanwhile, so "total 7" and "update 7" get through only
            // because the report is a finishing one.
            ClientProgressReport report(new RecordingProgress(&log), &FakeTicks);
            report.Total(7);
            report.Position(7, c.finishing);
        }
        EXPECT_EQ(log, (std::vector<std::string>{"total 7", "update 7", c.done, "deleted"}))
            << c.finishing;
    }
}

TEST_F(ProgressReportTest, DescriptionFromOwnBufferAndReportWithoutIndicator)
{
    ClientProgressReport report(new RecordingProgress(&log), &FakeTicks);
    report.Description(StrRef("name"));
    // The argument refers to the report's own buffer, so the setter must cope with source and
    // destination being the same.
    report.Description(report.GetDescription());
    report.Position(1, ProgressReport::Finished);
    EXPECT_EQ(log.front(), "desc name 0");

    // With no indicator there is nobody to call, yet the report still keeps its position.
    ClientProgressReport silent(nullptr, &FakeTicks);
    silent.Description(StrRef("x"));
    silent.Position(5, ProgressReport::FinishedFailed);
    EXPECT_EQ(silent.GetPosition(), 5);
}

} // namespace

} // namespace clientprogress_test
