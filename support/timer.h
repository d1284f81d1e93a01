// A millisecond stopwatch over the system's 32-bit millisecond tick counter.
//
// The counter wraps every 2^32 ms (about 49.7 days); ElapsedMs handles one
// wrap since the start.  The tick source is a seam: a Timer built with a
// function of its own reads that instead of the system counter, so the wrap
// can be tested.

#pragma once

#include <cstdint>

class Timer
{
public:
    using TickSource = uint32_t (*)();

    // Null: the system's counter (Platform::TickCountMs).
    explicit Timer(TickSource source = nullptr);

    // The start becomes now.
    void Start();

    // Milliseconds from the start to now; now is remembered as the last
    // reading.  A reading below the start counts as one wrap of the counter
    // (2^32 ms are added to it, and it is remembered so).
    int ElapsedMs();

    // The start becomes the last reading, so consecutive intervals are
    // measured without gaps.
    void Restart()
    {
        startSeconds = lastSeconds;
        startMicros = lastMicros;
    }

private:
    void Read(int32_t *seconds, int32_t *micros);

    TickSource source;
    int32_t startSeconds = 0;
    int32_t startMicros = 0;
    int32_t lastSeconds = 0;
    int32_t lastMicros = 0;
};
