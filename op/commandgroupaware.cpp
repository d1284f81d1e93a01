// The command-group part of operations, agents and objects, and the
// per-thread group stacks (commandgroupaware.h).

#include "op/commandgroupaware.h"

#include <vector>

namespace Op
{

namespace
{

// One stack per thread, created empty on the thread's first use and
// destroyed, with its references, when the thread ends. Every copy of a
// reference is a registration, so the new top is built in place rather
// than copied through a temporary.
std::vector<CommandGroupRef> &threadStack()
{
    thread_local std::vector<CommandGroupRef> stack;
    return stack;
}

} // namespace

CommandGroupAware::CommandGroupAware(const CommandGroupRef &group) : group(group) {}

void CommandGroupAware::setCommandGroup(const CommandGroupRef &newGroup)
{
    if (group == newGroup) return;
    group = newGroup;
}

void CommandGroupAware::clearCommandGroup()
{
    setCommandGroup(CommandGroupRef());
}

void CommandGroupAware::adoptCurrentCommandGroup()
{
    setCommandGroup(currentCommandGroup(CommandGroupRef()));
}

void CommandGroupAware::pushCommandGroup(const CommandGroupRef &ref)
{
    threadStack().emplace_back(ref);
}

void CommandGroupAware::popCommandGroup()
{
    std::vector<CommandGroupRef> &stack = threadStack();
    Q_ASSERT(!stack.empty());
    if (stack.empty()) return;
    const CommandGroupRef last = stack.back();
    stack.pop_back();
}

CommandGroupRef CommandGroupAware::currentCommandGroup(const CommandGroupRef &fallback)
{
    const std::vector<CommandGroupRef> &stack = threadStack();
    if (stack.empty()) return fallback;
    return stack.back();
}

} // namespace Op
