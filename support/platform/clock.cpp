// The system clocks over clock_gettime (see clock.h).

#include "support/platform/clock.h"

#include <time.h>

namespace Platform
{

RealTime RealTimeNow()
{
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return RealTime{0, 0};
    return RealTime{static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
}

int64_t SecondsNow()
{
    return static_cast<int64_t>(time(nullptr));
}

uint32_t TickCountMs()
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    // Unsigned arithmetic: the product wraps at 2^64 and the cast keeps the
    // low 32 bits, which is the wrapping counter the Timer expects.
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

} // namespace Platform
