// The base of the agents: small objects that run one server command, or a
// short fixed chain of them, for an owner and report the outcome through
// signals of their own, so that owners never deal with operations. An agent
// registers with its agency (obj/agency.h), through which it reaches the
// stash, its file manager and the context that runs its commands; it keeps
// the command group that was current when it was made, and every operation
// it creates joins that group. Plain agents belong to their creator, who
// deletes them; single-shot agents (obj/agentsingleshot.h) end themselves.
// Main thread only.

#pragma once

#include <QObject>

#include "op/commandgroupaware.h"
#include "op/commandgroupref.h"
#include "op/message.h"

namespace Op
{
class Context;
class Operation;
} // namespace Op

namespace Obj
{

class Agency;
class Stash;

class Agent : public QObject, public Op::CommandGroupAware
{
    Q_OBJECT
    Q_PROPERTY(Op::CommandGroupRef commandGroup READ commandGroup WRITE setCommandGroup)

public:
    // No parent; registers with the agency when there is one.
    explicit Agent(Agency *agency);
    ~Agent() override;

    // Null without one, and after the agency let the agent go.
    Agency *agency() const { return owningAgency; }
    Stash *stash() const;
    Op::Context *context() const;
    QObject *fileManager() const;

signals:
    void message(const Op::Message &msg, const Op::Operation *op);

protected slots:
    // Asks the agency to terminate this agent; nothing without one.
    void terminate();

protected:
    // Hands the operation to the agency's context, which owns it from then
    // on. Without a context the operation is deleted and false returned, so
    // the caller reports a failure instead of waiting for ever.
    bool runOperation(Op::Operation *op);

private:
    friend class Agency;
    // The agency's sweep or destruction: no call back from the destructor.
    void detachFromAgency() { owningAgency = nullptr; }

    Agency *owningAgency; // not owned
};

} // namespace Obj
