// The clock of object ages: when an object was last refreshed, whether it
// is old enough to refresh again, and whether the cache may let it go.
//
// Milliseconds of a monotonic clock, never a time of day, so that a daemon
// running for months still sees yesterday's objects as old. Tests set the
// clock to a value of their own and move it by hand.

#pragma once

#include <QtGlobal>

namespace Obj
{

class ObjectClock
{
public:
    // Milliseconds since the process first read the clock; never negative
    // and never going back.
    static qint64 now();

    // From now on now() answers the given value until the next call or
    // useSystemClock(); values must not be negative.
    static void setNowForTesting(qint64 milliseconds);
    static void advanceForTesting(qint64 milliseconds);
    static void useSystemClock();
};

} // namespace Obj
