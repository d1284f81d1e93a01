// The millisecond stopwatch over a fake tick counter, so the
// wrap of the 32-bit counter can be crossed on purpose, and once over the
// real one.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "support/timer.h"

namespace timer_test
{

namespace
{

uint32_t fakeTick = 0;
uint32_t FakeTick()
{
    return fakeTick;
}

struct TimerCase
{
    const char *what;
    uint32_t start;
    uint32_t reading;
    int elapsed;
};

const TimerCase timerCases[] = {
    {"no time", 1000, 1000, 0},
    {"within a second", 1000, 1999, 999},
    {"across a second boundary", 1999, 2000, 1},
    {"seconds and milliseconds", 1250, 3500, 2250},
    {"up to the last tick", 0, 4294967295u, 2147483647}, // saturates: 2^32-1 ms do not fit
    {"a wrap from the last tick", 4294967295u, 0, 1},
    {"a wrap in the last second", 4294966796u, 1000, 1500},
    {"a wrap from the last second to a later one", 4294967000u, 200, 496},
    {"a wrap by most of the range", 4000000000u, 3000000000u, 2147483647}, // 3294967296 saturates
};

TEST(Timer, ElapsedMsOverAFakeTick)
{
    for (const TimerCase &c : timerCases)
    {
        Timer timer(FakeTick);
        fakeTick = c.start;
        timer.Start();
        fakeTick = c.reading;
        EXPECT_EQ(timer.ElapsedMs(), c.elapsed) << c.what;
    }
}

TEST(Timer, ElapsedMsCountsFromTheStartEveryTime)
{
    Timer timer(FakeTick);
    fakeTick = 5000;
    timer.Start();
    fakeTick = 5100;
    EXPECT_EQ(timer.ElapsedMs(), 100);
    fakeTick = 5300;
    EXPECT_EQ(timer.ElapsedMs(), 300);
}

TEST(Timer, RestartMeasuresConsecutiveIntervalsWithoutGaps)
{
    Timer timer(FakeTick);
    fakeTick = 10000;
    timer.Start();
    fakeTick = 10400;
    EXPECT_EQ(timer.ElapsedMs(), 400);
    timer.Restart();
    fakeTick = 11000; // the start is 10400, the last reading
    EXPECT_EQ(timer.ElapsedMs(), 600);
}

TEST(Timer, RestartAfterAWrapKeepsCounting)
{
    // The wrapped reading is remembered adjusted, so it makes a start that
    // later (also wrapped) readings compare with correctly.
    Timer timer(FakeTick);
    fakeTick = 4294967000u;
    timer.Start();
    fakeTick = 200;
    EXPECT_EQ(timer.ElapsedMs(), 496);
    timer.Restart();
    fakeTick = 700;
    EXPECT_EQ(timer.ElapsedMs(), 500);
    timer.Restart();
    fakeTick = 5700;
    EXPECT_EQ(timer.ElapsedMs(), 5000);
}

TEST(Timer, TheSystemCounterMeasuresASleep)
{
    Timer timer;
    timer.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    int elapsed = timer.ElapsedMs();
    EXPECT_GE(elapsed, 29); // the counter has millisecond steps
    EXPECT_LT(elapsed, 10000);
}

} // namespace

} // namespace timer_test
