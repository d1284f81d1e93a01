// Local time over localtime_r (see localtime.h).

#include "support/platform/localtime.h"

#include <time.h>

namespace Platform
{

bool LocalTimeOf(int64_t seconds, LocalCalendar *out)
{
    time_t t = static_cast<time_t>(seconds);
    if (static_cast<int64_t>(t) != seconds) return false;
    // localtime_r need not look at TZ again after its first use; tzset does,
    // so a program (or a test) that changes TZ sees the change.
    tzset();
    struct tm tm;
    if (!localtime_r(&t, &tm)) return false;
    out->year = static_cast<long long>(tm.tm_year) + 1900;
    out->month = tm.tm_mon + 1;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    return true;
}

} // namespace Platform
