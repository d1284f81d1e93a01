// The stop flag of the command a connection runs; see commandstopflag.h.

#include "op/commandstopflag.h"

#include <QMutexLocker>

namespace Op
{

bool CommandStopFlag::IsAlive()
{
    QMutexLocker locker(&lock);
    if (!alive) seen = true;
    return alive;
}

void CommandStopFlag::reset()
{
    QMutexLocker locker(&lock);
    alive = true;
    seen = false;
}

void CommandStopFlag::stop()
{
    QMutexLocker locker(&lock);
    alive = false;
}

bool CommandStopFlag::stopSeen()
{
    QMutexLocker locker(&lock);
    return seen;
}

} // namespace Op
