// Thread sanitizer builds only: a timed lock the sanitizer can see. The
// standard library's timed mutexes wait for a steady-clock deadline through
// pthread_mutex_clocklock, which this compiler's sanitizer runtime does not
// intercept: it never sees the lock taken, reports the matching unlock as
// one of an unlocked mutex, and loses the ordering the lock gives. This
// definition takes the place of the C library's in the test program and
// waits through pthread_mutex_timedlock, which the runtime does intercept,
// with the same deadline moved onto the real-time clock that call uses.

#if defined(__SANITIZE_THREAD__)

#include <errno.h>
#include <pthread.h>
#include <time.h>

namespace
{

const long nanosPerSecond = 1000000000L;

timespec difference(const timespec &later, const timespec &earlier)
{
    timespec result{later.tv_sec - earlier.tv_sec, later.tv_nsec - earlier.tv_nsec};
    if (result.tv_nsec < 0)
    {
        result.tv_nsec += nanosPerSecond;
        --result.tv_sec;
    }
    if (result.tv_sec < 0) result = timespec{0, 0};
    return result;
}

timespec sum(const timespec &a, const timespec &b)
{
    timespec result{a.tv_sec + b.tv_sec, a.tv_nsec + b.tv_nsec};
    if (result.tv_nsec >= nanosPerSecond)
    {
        result.tv_nsec -= nanosPerSecond;
        ++result.tv_sec;
    }
    return result;
}

} // namespace

extern "C" int pthread_mutex_clocklock(pthread_mutex_t *mutex, clockid_t clock,
                                       const struct timespec *deadline)
{
    if (clock == CLOCK_REALTIME) return pthread_mutex_timedlock(mutex, deadline);
    timespec now{};
    timespec realNow{};
    if (clock_gettime(clock, &now) != 0 || clock_gettime(CLOCK_REALTIME, &realNow) != 0)
        return EINVAL;
    const timespec realDeadline = sum(realNow, difference(*deadline, now));
    return pthread_mutex_timedlock(mutex, &realDeadline);
}

#endif
