// Date-time values (see datetime.h): the clock and the calendar come from the
// platform layer.

#include "support/datetime.h"

#include <cstdio>
#include <cstring>

#include "support/platform/clock.h"
#include "support/platform/localtime.h"
#include "support/strbuf.h"

PreciseDateTime &PreciseDateTime::Now()
{
    Platform::RealTime now = Platform::RealTimeNow();
    seconds = now.seconds;
    // Integer division drops everything below a millisecond: 123456789 becomes 123, then
    // 123000000.
    nanoseconds = now.nanoseconds / 1000000 * 1000000;
    return *this;
}

void PreciseDateTime::Format(char *buffer) const
{
    Platform::LocalCalendar c;
    if (!Platform::LocalTimeOf(seconds, &c))
    {
        std::strcpy(buffer, "1970/01/01");
        return;
    }
    // A four-digit year gives 29 characters and the terminator. The limit is FormatSize, not the
    // real size of buffer, so a caller's smaller array would be overrun.
    std::snprintf(buffer, FormatSize, "%04lld/%02d/%02d %02d:%02d:%02d %09d", c.year, c.month,
                  c.day, c.hour, c.minute, c.second, static_cast<int>(nanoseconds));
}

void PreciseDateTime::Format(StrBuf &out) const
{
    char buffer[FormatSize];
    Format(buffer);
    out.Set(buffer);
}

int64_t DateTime::Now()
{
    return Platform::SecondsNow();
}
