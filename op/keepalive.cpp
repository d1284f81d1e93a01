// The liveness flag of one connection; see keepalive.h.

#include "op/keepalive.h"

#include <QMutexLocker>

namespace Op
{

bool KeepAlive::IsAlive()
{
    QMutexLocker locker(&lock);
    if (!alive) seen = true;
    return alive;
}

void KeepAlive::reset()
{
    QMutexLocker locker(&lock);
    alive = true;
    seen = false;
}

void KeepAlive::stop()
{
    QMutexLocker locker(&lock);
    alive = false;
}

bool KeepAlive::stopSeen()
{
    QMutexLocker locker(&lock);
    return seen;
}

} // namespace Op
