// Single-shot agents (see agentsingleshot.h).

#include "obj/agentsingleshot.h"

#include "op/commandgroupscope.h"

namespace Obj
{

AgentSingleShot::AgentSingleShot(Agency *agency) : Agent(agency) {}

void AgentSingleShot::finish(bool success)
{
    Op::CommandGroupScope scope(*this);
    emit done(success, *this);
    // Comes after the emit, so the agent is not yet marked for deletion while directly connected
    // receivers run.
    terminate();
}

} // namespace Obj

#include "moc_agentsingleshot.cpp"
