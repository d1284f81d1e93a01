// Thread and process identifiers and RandomInRange.

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <set>
#include <thread>

#include "support/procinfo.h"

namespace procinfo_test
{

namespace
{

// Checks the identifier functions against getpid and gettid, on the test's own thread and on a
// second one, and samples RandomInRange for its bounds, its coverage of a small range and its
// spread.
TEST(ProcInfo, IdentifiersAreTheSystemsOwn)
{
    EXPECT_EQ(CurrentProcessId(), static_cast<int>(getpid()));
    EXPECT_EQ(CurrentThreadId(), static_cast<int>(gettid()));
}

TEST(ProcInfo, EveryThreadHasItsOwnIdentifier)
{
    int mine = CurrentThreadId();
    int other = 0;
    int otherProcess = 0;
    std::thread t(
        [&]
        {
            other = CurrentThreadId();
            otherProcess = CurrentProcessId();
        });
    // Joining first makes the second thread's writes to the captured variables complete and
    // visible to the checks.
    t.join();
    EXPECT_NE(other, mine);
    EXPECT_GT(other, 0);
    EXPECT_EQ(otherProcess, CurrentProcessId());
}

TEST(RandomInRange, OneToHundredGivesEveryValueAndNothingElse)
{
    std::set<unsigned> seen;
    // An even generator misses a given value in 100000 draws with probability 0.99^100000, so a
    // gap means a wrong range, not bad luck.
    for (int i = 0; i < 100000; ++i)
    {
        unsigned r = RandomInRange(1, 100);
        ASSERT_GE(r, 1u);
        ASSERT_LE(r, 100u);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 100u);
}

struct RangeCase
{
    unsigned low, high;
};

// The last row is the widest range whose size, high - low + 1, does not wrap: it is UINT_MAX.
const RangeCase rangeCases[] = {
    {5, 5}, {0, 1}, {10, 12}, {0, 1000000}, {4000000000u, 4000000003u}, {0, UINT_MAX - 1},
};

TEST(RandomInRange, StaysWithinItsBounds)
{
    for (const RangeCase &c : rangeCases)
    {
        for (int i = 0; i < 2000; ++i)
        {
            unsigned r = RandomInRange(c.low, c.high);
            ASSERT_GE(r, c.low) << c.low << ".." << c.high;
            ASSERT_LE(r, c.high) << c.low << ".." << c.high;
        }
    }
}

TEST(RandomInRange, TheWholeRangeDoesNotDivideByZero)
{
    // high - low + 1 wraps to 0: the result is low + r / 4.
    for (int i = 0; i < 100; ++i)
        EXPECT_LE(RandomInRange(0, UINT_MAX), UINT_MAX / 4);
}

TEST(RandomInRange, DrawsDiffer)
{
    std::set<unsigned> seen;
    for (int i = 0; i < 50; ++i)
        seen.insert(RandomInRange(0, 1000000000));
    // Repeats among 50 draws from a billion values are rare; the limit still allows a few.
    EXPECT_GT(seen.size(), 40u);
}

} // namespace

} // namespace procinfo_test
