// The monotonic clock of object ages (see objectclock.h). Main thread only,
// like the objects whose ages it measures.

#include "obj/objectclock.h"

#include <QElapsedTimer>

namespace Obj
{

namespace
{

bool testClockSet = false;
qint64 testNow = 0;

} // namespace

qint64 ObjectClock::now()
{
    if (testClockSet) return testNow;
    // Counted from the first reading, so it starts at 0 and stays small.
    static const QElapsedTimer started = []
    {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

void ObjectClock::setNowForTesting(qint64 milliseconds)
{
    testClockSet = true;
    testNow = milliseconds;
}

void ObjectClock::advanceForTesting(qint64 milliseconds)
{
    testNow += milliseconds;
}

void ObjectClock::useSystemClock()
{
    testClockSet = false;
}

} // namespace Obj
