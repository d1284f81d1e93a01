// Makes a command group current on this thread for the scope's life, so
// that the operations created meanwhile join it. Scopes nest.

#pragma once

#include "op/commandgroupaware.h"

namespace Op
{

class CommandGroupScope
{
public:
    explicit CommandGroupScope(const CommandGroupRef &group)
    {
        CommandGroupAware::pushCommandGroup(group);
    }
    // The owner's current group, a null one included.
    explicit CommandGroupScope(const CommandGroupAware &owner)
    {
        CommandGroupAware::pushCommandGroup(owner.commandGroup());
    }
    ~CommandGroupScope() { CommandGroupAware::popCommandGroup(); }

    CommandGroupScope(const CommandGroupScope &) = delete;
    CommandGroupScope &operator=(const CommandGroupScope &) = delete;
};

} // namespace Op
