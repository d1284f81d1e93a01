// Date-time values: Format is checked against the date command
// under fixed time zones (TZ is set for the test and put back), Now against
// the system clock, IsLaterThan on a table.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <string>

#include "support/datetime.h"
#include "support/strbuf.h"

namespace datetime_test
{

namespace
{

// Sets TZ for the life of the object.
class ZoneScope
{
public:
    explicit ZoneScope(const char *zone)
    {
        const char *old = getenv("TZ");
        hadOld = old != nullptr;
        if (old) oldValue = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (hadOld)
            setenv("TZ", oldValue.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld = false;
    std::string oldValue;
};

// The oracle: date(1) in the given zone, "YYYY/MM/DD hh:mm:ss".
std::string DateCommand(const char *zone, long long seconds)
{
    std::string command = std::string("TZ='") + zone + "' date -d @" + std::to_string(seconds) +
                          " '+%Y/%m/%d %H:%M:%S'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    char line[128] = {};
    if (!std::fgets(line, sizeof line, pipe)) line[0] = 0;
    pclose(pipe);
    std::string text(line);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string Formatted(long long seconds, int nanoseconds)
{
    char buffer[PreciseDateTime::FormatSize];
    PreciseDateTime(seconds, nanoseconds).Format(buffer);
    return buffer;
}

struct ZoneCase
{
    const char *zone;
    const char *what;
};

const ZoneCase zones[] = {
    {"XXX5", "five hours west of Greenwich, no daylight saving"},
    {"UTC0", "Greenwich"},
    {"JST-9", "nine hours east"},
    {"<+0530>-5:30", "five and a half hours east"},
    {"EST5EDT,M3.2.0,M11.1.0", "west, with daylight saving"},
};

const long long instants[] = {
    0,          // the epoch
    -1,         // the last second before it
    59,         // still the first minute
    86399,      // the end of the first UTC day
    951782400,  // 2000-02-29, a leap day
    1700000000, // November 2023
    1710054000, // 2024-03-10 07:00 UTC: daylight saving starts in EST5EDT
    4102444800, // 2100-01-01, beyond 32-bit time
};

TEST(PreciseDateTime, FormatAgreesWithTheDateCommand)
{
    for (const ZoneCase &z : zones)
    {
        ZoneScope scope(z.zone);
        for (long long seconds : instants)
        {
            std::string expected = DateCommand(z.zone, seconds) + " 000000000";
            EXPECT_EQ(Formatted(seconds, 0), expected) << z.what << ", second " << seconds;
        }
    }
}

TEST(PreciseDateTime, SecondZeroWestOfGreenwichIsTheLastDayOf1969)
{
    ZoneScope scope("XXX5");
    EXPECT_EQ(Formatted(0, 0), "1969/12/31 19:00:00 000000000");
}

TEST(PreciseDateTime, FormatShowsNanosecondsInNineDigits)
{
    ZoneScope scope("UTC0");
    EXPECT_EQ(Formatted(0, 123000000), "1970/01/01 00:00:00 123000000");
    EXPECT_EQ(Formatted(1700000000, 7), "2023/11/14 22:13:20 000000007");
    EXPECT_EQ(Formatted(86399, 999999999), "1970/01/01 23:59:59 999999999");
}

TEST(PreciseDateTime, FormatWithoutALocalTimeGivesTheEpochDate)
{
    // A year that the broken-down time cannot hold.
    EXPECT_EQ(Formatted(INT64_MAX, 0), "1970/01/01");
}

TEST(PreciseDateTime, FormatIntoAStrBuf)
{
    ZoneScope scope("UTC0");
    StrBuf out;
    out.Set("old text");
    PreciseDateTime(951782400, 5000000).Format(out);
    EXPECT_STREQ(out.Text(), "2000/02/29 00:00:00 005000000");
}

TEST(PreciseDateTime, NowFollowsTheSystemClockInMilliseconds)
{
    struct timespec before, after;
    clock_gettime(CLOCK_REALTIME, &before);
    PreciseDateTime now;
    PreciseDateTime &same = now.Now();
    clock_gettime(CLOCK_REALTIME, &after);
    EXPECT_EQ(&same, &now);
    EXPECT_GE(now.Seconds(), static_cast<int64_t>(before.tv_sec));
    EXPECT_LE(now.Seconds(), static_cast<int64_t>(after.tv_sec));
    EXPECT_GE(now.Nanoseconds(), 0);
    EXPECT_LT(now.Nanoseconds(), 1000000000);
    EXPECT_EQ(now.Nanoseconds() % 1000000, 0);
}

TEST(DateTime, NowIsTheCurrentSecond)
{
    int64_t before = static_cast<int64_t>(time(nullptr));
    int64_t now = DateTime::Now();
    int64_t after = static_cast<int64_t>(time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_EQ(DateTime::ServerToFileSystem(now), now);
    EXPECT_EQ(DateTime::FileSystemToServer(-5), -5);
}

struct LaterCase
{
    long long seconds, nanoseconds;
    long long otherSeconds, otherNanoseconds;
    bool later;
};

const LaterCase laterCases[] = {
    {10, 0, 9, 999999999, true},                         // greater seconds win over nanoseconds
    {9, 999999999, 10, 0, false}, {10, 5, 10, 4, true},  // equal seconds: nanoseconds decide
    {10, 4, 10, 5, false},        {10, 5, 10, 5, false}, // equal is not later
    {-1, 0, -2, 500000000, true},                        // before the epoch
    {0, 0, -1, 999999999, true},
};

TEST(PreciseDateTime, IsLaterThan)
{
    for (const LaterCase &c : laterCases)
    {
        PreciseDateTime a(c.seconds, static_cast<int32_t>(c.nanoseconds));
        PreciseDateTime b(c.otherSeconds, static_cast<int32_t>(c.otherNanoseconds));
        EXPECT_EQ(a.IsLaterThan(b), c.later) << c.seconds << "." << c.nanoseconds << " vs "
                                             << c.otherSeconds << "." << c.otherNanoseconds;
    }
}

TEST(PreciseDateTime, AssignmentCopiesBothFields)
{
    PreciseDateTime a(42, 7);
    PreciseDateTime b;
    b = a;
    EXPECT_EQ(b.Seconds(), 42);
    EXPECT_EQ(b.Nanoseconds(), 7);
    EXPECT_FALSE(PreciseDateTime().IsLaterThan(PreciseDateTime(0, 0)));
}

} // namespace

} // namespace datetime_test
