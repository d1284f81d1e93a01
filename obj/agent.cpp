// The agent base (see agent.h).

#include "obj/agent.h"

#include "obj/agency.h"
#include "op/context.h"
#include "op/operation.h"

namespace Obj
{

Agent::Agent(Agency *agency)
    : QObject(nullptr), Op::CommandGroupAware(
                            Op::CommandGroupAware::currentCommandGroup(Op::CommandGroupRef())),
      owningAgency(agency)
{
    if (owningAgency) owningAgency->addAgent(this);
}

Agent::~Agent()
{
    // Null once the agency has detached this agent. Its registry entry is erased by then, and
    // removing it again would only raise the unknown-agent warning.
    if (owningAgency) owningAgency->removeAgent(this);
}

Stash *Agent::stash() const
{
    return owningAgency ? owningAgency->stash() : nullptr;
}

Op::Context *Agent::context() const
{
    return owningAgency ? owningAgency->context() : nullptr;
}

QObject *Agent::fileManager() const
{
    return owningAgency ? owningAgency->fileManager() : nullptr;
}

void Agent::terminate()
{
    // This only marks the agent; it stays alive until a later sweep, so the calling method can
    // still return through it.
    if (owningAgency) owningAgency->terminateAgent(this);
}

bool Agent::runOperation(Op::Operation *op)
{
    Op::Context *runner = context();
    if (!runner)
    {
        // Ownership ends on both paths, so callers must not touch op after this call.
        delete op;
        return false;
    }
    runner->runOperation(op);
    return true;
}

} // namespace Obj

#include "moc_agent.cpp"
