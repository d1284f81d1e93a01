// Broken-down local time of a count of seconds, for the text form of
// PreciseDateTime.  The time zone comes from TZ (re-read on every
// call, as localtime() does) or the system's setting.

#pragma once

#include <cstdint>

namespace Platform
{

struct LocalCalendar
{
    long long year; // the calendar year (the broken-down year plus 1900)
    int month;      // 1 to 12
    int day;        // 1 to 31
    int hour;
    int minute;
    int second;
};

// False when the local time of the seconds cannot be computed.
bool LocalTimeOf(int64_t seconds, LocalCalendar *out);

} // namespace Platform
