// The stop flag of the command a connection runs; see commandstopflag.h.

#include "op/commandstopflag.h"

#include <QMutexLocker>

namespace Op
{

bool CommandStopFlag::IsAlive()
{
    QMutexLocker locker(&lock);
    // The silence is measured only when the network layer asks. Once it has run out, alive stays
    // false until reset(), even if a late message restarts the timer.
    if (alive && stopSilenceMs >= 0 && sinceAnswer.hasExpired(stopSilenceMs)) alive = false;
    if (!alive) seen = true;
    return alive;
}

void CommandStopFlag::Pulse()
{
    QMutexLocker locker(&lock);
    answered = true;
    sinceAnswer.start();
}

int CommandStopFlag::GetPollInterval()
{
    QMutexLocker locker(&lock);
    return stopSilenceMs >= 0 ? stoppedPollMs : ::KeepAlive::GetPollInterval();
}

void CommandStopFlag::reset()
{
    QMutexLocker locker(&lock);
    alive = true;
    seen = false;
    answered = false;
    stopSilenceMs = -1;
}

bool CommandStopFlag::stopUnanswered(int silenceMs)
{
    QMutexLocker locker(&lock);
    if (answered)
    {
        // A negative value would read as "no silence watch", so it becomes 0. The timer is sure to
        // be running here, since answered is set only together with its start.
        stopSilenceMs = silenceMs < 0 ? 0 : silenceMs;
        return false;
    }
    alive = false;
    return true;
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
