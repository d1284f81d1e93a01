// The agents that run once: they report done, with their success and
// themselves, exactly once and then ask their agency to terminate them; the
// agency's next sweep deletes them, so a receiver of done may read the
// agent's results through the reference while it handles the signal, but
// must not keep it. The owner never deletes a single-shot agent.

#pragma once

#include "obj/agent.h"

namespace Obj
{

class AgentSingleShot : public Agent
{
    Q_OBJECT

public:
    explicit AgentSingleShot(Agency *agency);

signals:
    void done(bool success, const Obj::Agent &agent);

protected:
    // The one way such an agent ends. The agent's command group is current
    // while done is handled, so whatever a receiver starts there joins it.
    void finish(bool success);
};

} // namespace Obj
