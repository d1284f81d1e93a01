// The registry of the agents of one stash (obj/agent.h). An agent registers
// itself on construction; a single-shot agent that has reported asks its
// agency to terminate it, and the agency deletes marked agents in a sweep
// about a second later, so a receiver of the agent's last signal may still
// read it. The stash is the agency in practice: it answers stash(),
// context() and fileManager(); tests answer them with their own. Main
// thread only; nothing is locked.

#pragma once

#include <QMap>
#include <QObject>

namespace Op
{
class Context;
}

namespace Obj
{

class Agent;
class Stash;

class Agency : public QObject
{
    Q_OBJECT

public:
    Agency();
    // Detaches every agent still registered and hands it to deferred
    // deletion; none of them reports to the agency after this.
    ~Agency() override;

    // The stash the agents work for and the context that runs their
    // commands.
    virtual Stash *stash() const = 0;
    virtual Op::Context *context() const = 0;
    // The stash's file manager, which takes the file records that agents'
    // commands report; null while there is none.
    virtual QObject *fileManager() const { return nullptr; }

    void addAgent(Agent *agent);
    void removeAgent(Agent *agent);
    void terminateAgent(Agent *agent);
    // Arms the sweep unless one is pending.
    void scheduleCleanup();

    // What the registry holds, for the tests of its owners.
    bool isRegistered(const Agent *agent) const;
    bool isMarkedForTermination(const Agent *agent) const;
    int agentCount() const { return int(agents.size()); }

private slots:
    void cleanup();

private:
    void sweep();

    // true: registered; false: marked for termination. Swept in key order.
    QMap<Agent *, bool> agents;
    bool sweepPending = false;
};

} // namespace Obj
