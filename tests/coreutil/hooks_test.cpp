// Start and end hooks: the order of both runs, what stops a run, and the
// start registry emptied after its run. The registries are process-wide, so
// every hook records into a log it shares, never into a local.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "coreutil/hooks.h"

namespace hooks_test
{

namespace
{

using Log = std::shared_ptr<std::vector<int>>;

Hook recording(const Log &log, int id, int result = 1)
{
    return [log, id, result]
    {
        log->push_back(id);
        return result;
    };
}

TEST(HooksTest, StartHooksRunAscendingUntilOneStops)
{
    const auto log = std::make_shared<std::vector<int>>();
    registerHooks(5, recording(log, 50));
    registerHooks(3, recording(log, 30));
    registerHooks(3, recording(log, 31));    // equal orders: registration order
    registerHooks(4, recording(log, 40, 0)); // returns 0: the run ends
    registerHooks(6, recording(log, 60));
    {
        HookRunner runner;
        EXPECT_EQ(*log, (std::vector<int>{30, 31, 40}));
    }
    // The start registry was emptied all the same.
    log->clear();
    {
        HookRunner runner;
    }
    EXPECT_TRUE(log->empty());
}

TEST(HooksTest, ThrowingOrEmptyStartHookEndsTheRun)
{
    const auto log = std::make_shared<std::vector<int>>();
    registerHooks(1,
                  [log]() -> int
                  {
                      log->push_back(1);
                      throw std::runtime_error("start failed");
                  });
    registerHooks(2, recording(log, 2));
    {
        HookRunner runner; // the exception does not leave it
    }
    EXPECT_EQ(*log, (std::vector<int>{1}));

    log->clear();
    registerHooks(1, Hook());
    registerHooks(2, recording(log, 2));
    {
        HookRunner runner;
    }
    EXPECT_TRUE(log->empty());
}

TEST(HooksTest, EndHooksRunDescendingAndStay)
{
    const auto log = std::make_shared<std::vector<int>>();
    const auto active = std::make_shared<bool>(true);
    // Earlier tests' end hooks (none) and later runners must not see ours.
    const auto guarded = [log, active](int id, int result) -> Hook
    {
        return [log, active, id, result]
        {
            if (*active) log->push_back(id);
            return *active ? result : 1;
        };
    };
    registerHooks(3, recording(log, 0), guarded(30, 1));
    registerHooks(5, recording(log, 0), guarded(50, 1));
    registerHooks(3, recording(log, 0), guarded(31, 1)); // last registered first
    registerHooks(1, recording(log, 0), guarded(10, 1));
    registerHooks(2, recording(log, 0), guarded(20, 0)); // stops the end run
    EXPECT_EQ(registerHooks(7, recording(log, 0)), 0);   // no end hook
    {
        HookRunner runner;
        log->clear();
    }
    EXPECT_EQ(*log, (std::vector<int>{50, 31, 30, 20}));

    log->clear();
    {
        HookRunner runner; // no start hooks left; the end hooks run again
    }
    EXPECT_EQ(*log, (std::vector<int>{50, 31, 30, 20}));
    *active = false;
}

} // namespace

} // namespace hooks_test
