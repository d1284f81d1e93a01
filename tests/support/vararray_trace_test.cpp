// The traces of VarArray: growth at records level 5 and above,
// destruction at level 4 and above.

#include <gtest/gtest.h>

#include "support/debug.h"
#include "support/tunables.h"
#include "support/vararray.h"

namespace vararray_trace_test
{

namespace
{

struct TraceCase
{
    const char *level;
    const char *expected;
};

// The array under test gets one item, so its destructor reports count over capacity as 1/75. The
// last row expects silence right after records=5, so a level carried over from the row before
// would show.
const TraceCase traceCases[] = {
    {"records=3", ""},
    {"records=4", "~VarArray 1/75\n"},
    {"records=5", "VarArray extend 75\n~VarArray 1/75\n"},
    {"rpc=9", ""},
};

TEST(VarArrayTrace, GrowthAndDestructionFollowTheRecordsLevel)
{
    for (const TraceCase &c : traceCases)
    {
        Tunables::Snapshot snapshot;
        Debug::SetLevels(c.level);
        testing::internal::CaptureStdout();
        {
            // The inner scope destroys the array before the captured text is read, so the
            // destructor's line is part of it.
            VarArray array;
            int item = 0;
            array.Put(&item);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.level;
    }
}

TEST(VarArrayTrace, EveryGrowthIsTraced)
{
    Tunables::Snapshot snapshot;
    Debug::SetLevels("records=5");
    testing::internal::CaptureStdout();
    {
        VarArray array;
        int item = 0;
        // 76 items pass the first capacity of 75 by one, hence the step to 187. NewSlot accounts
        // for the step to 355 and leaves the count at 76.
        for (int i = 0; i < 76; ++i)
            array.Put(&item);
        array.NewSlot(1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VarArray extend 75\nVarArray extend 187\nVarArray extend 355\n~VarArray 76/355\n");
}

} // namespace

} // namespace vararray_trace_test
