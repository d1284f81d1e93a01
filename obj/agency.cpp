// The agents' registry and its sweep (see agency.h).

#include "obj/agency.h"

#include <QAbstractEventDispatcher>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include "coreutil/debuglog.h"
#include "obj/agent.h"
#include "obj/registration_p.h"

namespace Obj
{

namespace
{

// The sweep runs a little over a second after the first termination, so a
// receiver of an agent's done has long returned.
constexpr int sweepIntervalMs = 1003;

const char *classNameOf(const Agent *agent)
{
    return agent->metaObject()->className();
}

DebugLog::Category *agentLogCategory()
{
    static DebugLog::Category *const category = DebugLog::Category::get("Obj.Agent");
    return category;
}

} // namespace

Agency::Agency() : QObject(nullptr) {}

Agency::~Agency()
{
    // An agent still registered now was never terminated by its owner: in a
    // daemon that runs for days that is a leak, and these lines find it.
    QStringList renegades;
    for (auto it = agents.cbegin(); it != agents.cend(); ++it)
        if (it.value()) renegades.append(QLatin1String(classNameOf(it.key())));
    if (!renegades.isEmpty() && agentLogCategory()->isEnabled(0))
    {
        DebugLog::write(0, "Obj.Agent", QStringLiteral("Renegade agents detected:"));
        for (const QString &name : renegades)
            DebugLog::write(0, "Obj.Agent", QLatin1Char('\t') + name);
    }
    for (auto it = agents.begin(); it != agents.end(); ++it)
        it.value() = false;
    // No re-arming: the sweep's timer would be bound to an agency that is
    // going away.
    sweep();
}

void Agency::addAgent(Agent *agent)
{
    if (!agent) return;
    if (agents.contains(agent))
    {
        qWarning("Attempt to add agent twice %s (%p)", classNameOf(agent),
                 static_cast<void *>(agent));
        return;
    }
    agents.insert(agent, true);
}

void Agency::removeAgent(Agent *agent)
{
    if (!agent) return;
    if (!agents.contains(agent))
    {
        qWarning("Attempt to remove unknown agent %s (%p)", classNameOf(agent),
                 static_cast<void *>(agent));
        return;
    }
    agents.remove(agent);
}

void Agency::terminateAgent(Agent *agent)
{
    if (!agent) return;
    auto it = agents.find(agent);
    if (it == agents.end())
    {
        qWarning("Attempt to terminate unknown agent %s (%p)", classNameOf(agent),
                 static_cast<void *>(agent));
        return;
    }
    if (!it.value())
    {
        qWarning("Attempt to mark agent for termination twice %s (%p)", classNameOf(agent),
                 static_cast<void *>(agent));
        return;
    }
    it.value() = false;
    scheduleCleanup();
}

void Agency::scheduleCleanup()
{
    if (sweepPending) return;
    sweepPending = true;
    if (QAbstractEventDispatcher::instance(thread()))
        QTimer::singleShot(sweepIntervalMs, this, &Agency::cleanup);
}

bool Agency::isRegistered(const Agent *agent) const
{
    return agents.contains(const_cast<Agent *>(agent));
}

bool Agency::isMarkedForTermination(const Agent *agent) const
{
    auto it = agents.constFind(const_cast<Agent *>(agent));
    return it != agents.constEnd() && !it.value();
}

void Agency::cleanup()
{
    sweepPending = false;
    sweep();
    // From the first termination on the agency sweeps for as long as it
    // lives.
    scheduleCleanup();
}

void Agency::sweep()
{
    for (auto it = agents.begin(); it != agents.end();)
    {
        if (it.value())
        {
            ++it;
            continue;
        }
        Agent *agent = it.key();
        agent->detachFromAgency();
        agent->deleteLater();
        it = agents.erase(it);
    }
}

} // namespace Obj

namespace Obj
{

void registerAgentTypes()
{
    DebugLog::Category::get("Obj.Agent");
    qRegisterMetaType<Obj::Agent *>("Obj::Agent*");
}

} // namespace Obj

#include "moc_agency.cpp"
