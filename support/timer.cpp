// The stopwatch (see timer.h).  Readings are kept split into seconds and
// microseconds, the form callers read them in, so a wrap adds 4294967 s and
// 296000 us.

#include "support/timer.h"

#include <climits>

#include "support/platform/clock.h"

Timer::Timer(TickSource source) : source(source ? source : &Platform::TickCountMs) {}

void Timer::Read(int32_t *seconds, int32_t *micros)
{
    uint32_t tick = source();
    *seconds = static_cast<int32_t>(tick / 1000);
    *micros = static_cast<int32_t>((tick % 1000) * 1000);
}

void Timer::Start()
{
    Read(&startSeconds, &startMicros);
}

int Timer::ElapsedMs()
{
    Read(&lastSeconds, &lastMicros);
    if (lastSeconds < startSeconds)
    {
        lastSeconds += 4294967;
        lastMicros += 296000;
    }
    // In 64 bits: the difference of two readings fits, its product with 1000
    // need not fit in 32.  The quotient truncates toward zero.
    int64_t ms = (static_cast<int64_t>(lastSeconds) - startSeconds) * 1000 +
                 (static_cast<int64_t>(lastMicros) - startMicros) / 1000;
    if (ms > INT_MAX) return INT_MAX;
    if (ms < INT_MIN) return INT_MIN;
    return static_cast<int>(ms);
}
