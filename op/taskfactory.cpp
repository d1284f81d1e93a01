// The task factory: the one place that knows which task class runs which
// operation type, and createOperation, which also puts the new operation
// into its creator's command group.

#include "op/task.h"

#include "tags/renametable.h"

namespace Op
{

namespace
{

const Tags::RenameTable *renameTableOf(OperationType type)
{
    switch (type)
    {
    case OpTypes_h::OT_Branches:
    case OpTypes_h::OT_Changes:
    case OpTypes_h::OT_Clients:
    case OpTypes_h::OT_Workspaces:
    case OpTypes_h::OT_Depots:
    case OpTypes_h::OT_Describe:
    case OpTypes_h::OT_Groups:
    case OpTypes_h::OT_Labels:
    case OpTypes_h::OT_Opened:
    case OpTypes_h::OT_Streams:
    case OpTypes_h::OT_Users:
        return Tags::RenameTable::forCommand(operationTypeName(type));
    default:
        return nullptr;
    }
}

} // namespace

Task *Task::create(OperationType type, const QString &name)
{
    Q_UNUSED(name);
    const int number = static_cast<int>(type);
    if (number < 0 || number >= operationTypeCount || type == OpTypes_h::OT_Tickets)
        return nullptr;
    // The command-specific task classes (forms, stream, broker, annotate,
    // diff, dirs, fstat, info, print, resolve, shelve, submit, sync) take
    // their types here as they come; until then those types run the plain
    // task. The list commands' plain tasks store their rows under the spec
    // forms' field names.
    return new Task(type, renameTableOf(type));
}

Operation *createOperation(const CommandGroupAware &source, OperationType type, const QString &text)
{
    Operation *operation = Task::create(type, text);
    if (operation && !source.commandGroup().isNull())
        operation->setCommandGroup(source.commandGroup());
    return operation;
}

} // namespace Op
