// Command-group references and their registration tokens
// (commandgroupref.h).

#include "op/commandgroupref.h"

#include <QDebug>

#include <atomic>

#include "op/commandgroup.h"
#include "op/commandgroupref_p.h"

namespace Op
{

namespace
{

// Copies happen on every thread that pushes or reads a group, so tokens are
// drawn atomically: no two references ever hold the same one.
std::atomic<quint64> tokenCounter{0};

} // namespace

quint64 drawCommandGroupToken()
{
    quint64 token = tokenCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    // 0 means "not registered", so a wrapped counter skips it.
    if (token == 0) token = tokenCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    return token;
}

quint64 commandGroupTokenCounter()
{
    return tokenCounter.load(std::memory_order_relaxed);
}

void setCommandGroupTokenCounterForTesting(quint64 value)
{
    tokenCounter.store(value, std::memory_order_relaxed);
}

CommandGroupRef::CommandGroupRef(std::shared_ptr<CommandGroup> group) : group(std::move(group))
{
    registerWithGroup();
}

CommandGroupRef::CommandGroupRef(const CommandGroupRef &other) : group(other.group)
{
    registerWithGroup();
}

CommandGroupRef &CommandGroupRef::operator=(const CommandGroupRef &other)
{
    unregisterFromGroup();
    // Taking the new owner before the old one goes keeps a self-assignment
    // from destroying the group.
    group = other.group;
    registerWithGroup();
    return *this;
}

CommandGroupRef::~CommandGroupRef()
{
    unregisterFromGroup();
}

void CommandGroupRef::registerWithGroup()
{
    if (group && group->isOpen())
    {
        registrationToken = drawCommandGroupToken();
        group->addReference(registrationToken, QStringList());
    }
}

void CommandGroupRef::unregisterFromGroup()
{
    if (group && group->isOpen())
    {
        if (registrationToken != 0) group->removeReference(registrationToken);
        registrationToken = 0;
    }
}

QString CommandGroupRef::description() const
{
    return group ? group->description() : QString();
}

QString CommandGroupRef::identifier() const
{
    return group ? group->identifier() : QString();
}

QDebug debugCommandGroupRef(QDebug debug, const CommandGroupRef &ref)
{
    QDebugStateSaver saver(debug);
    if (ref.isNull())
        debug.nospace() << "(null)";
    else
        debugCommandGroup(debug, *ref.data());
    return debug;
}

QDebug operator<<(QDebug debug, const CommandGroupRef &ref)
{
    return debugCommandGroupRef(debug, ref);
}

} // namespace Op
