// The system clocks: wall-clock time and the millisecond tick counter.
//
// The tick counter stands in for the Windows GetTickCount that the
// Timer reads: a monotonic count of milliseconds kept in 32 bits, so it wraps
// about every 49.7 days.  Timer takes the counter through a function pointer
// (its seam), so tests can feed it a fake tick across a wrap.

#pragma once

#include <cstdint>

namespace Platform
{

struct RealTime
{
    int64_t seconds;     // since 1970-01-01 00:00:00 UTC
    int32_t nanoseconds; // within the second
};

// The wall-clock time (CLOCK_REALTIME).
RealTime RealTimeNow();

// The wall-clock time in whole seconds (the C library's time()).
int64_t SecondsNow();

// Milliseconds of the monotonic clock, truncated to 32 bits.
uint32_t TickCountMs();

} // namespace Platform
