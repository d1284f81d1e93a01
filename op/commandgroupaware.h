// The part that operations, agents and server objects carry to know which
// command group they work for, and the per-thread stack of current groups
// that decides the group a newly made operation starts in. Only the owning
// thread touches an object's group; each thread sees only its own stack.

#pragma once

#include "op/commandgroupref.h"

namespace Op
{

class CommandGroupAware
{
public:
    // A null group (server objects start so).
    CommandGroupAware() = default;
    // Operations and agents start with the creating thread's current group.
    explicit CommandGroupAware(const CommandGroupRef &group);

    CommandGroupRef commandGroup() const { return group; }
    // Keeps the present reference, and its token, when the new one names
    // the same group.
    void setCommandGroup(const CommandGroupRef &newGroup);
    void clearCommandGroup();
    void adoptCurrentCommandGroup();
    bool hasSameCommandGroup(const CommandGroupRef &other) const { return group == other; }

    // This thread's stack. Pops are paired with pushes by CommandGroupScope.
    static void pushCommandGroup(const CommandGroupRef &ref);
    static void popCommandGroup();
    // The top of this thread's stack, or the fallback when it is empty.
    static CommandGroupRef currentCommandGroup(const CommandGroupRef &fallback);

private:
    CommandGroupRef group;
};

} // namespace Op
