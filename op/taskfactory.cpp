// The task factory: the one place that knows which task class runs which
// operation type, and createOperation, which also puts the new operation
// into its creator's command group.

#include "op/task.h"

#include "op/taskannotate.h"
#include "op/taskbroker.h"
#include "op/taskdiff.h"
#include "op/taskdirs.h"
#include "op/taskform.h"
#include "op/taskfstat.h"
#include "op/taskinfo.h"
#include "op/taskprint.h"
#include "op/taskreconcile.h"
#include "op/taskresolve.h"
#include "op/taskshelve.h"
#include "op/taskstream.h"
#include "op/tasksubmit.h"
#include "op/tasksync.h"
#include "tags/renametable.h"

namespace Op
{

namespace
{

// Turns an operation type into a new task object. Task::create turns away unusable types, then
// picks the class whose callbacks suit the command; a type without a case there becomes a plain
// Task, with the rename table chosen here or null. createOperation goes through Task::create and
// then hands the source's command group to the new operation, so the group is in place before the
// caller gets it.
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
        // The table is found by the type's command name and stays unowned by the task that gets
        // it.
        return Tags::RenameTable::forCommand(operationTypeName(type));
    default:
        return nullptr;
    }
}

} // namespace

Task *Task::create(OperationType type, const QString &name)
{
    const int number = static_cast<int>(type);
    // Usable numbers run from 0 to operationTypeCount - 1. Without this check a value outside them
    // would reach the default case and run as a plain task.
    if (number < 0 || number >= operationTypeCount || type == OpTypes_h::OT_Tickets) return nullptr;
    switch (type)
    {
    // The form commands share one class, so the type has to be passed on to tell them apart.
    case OpTypes_h::OT_Branch:
    case OpTypes_h::OT_Change:
    case OpTypes_h::OT_Client:
    case OpTypes_h::OT_Depot:
    case OpTypes_h::OT_Group:
    case OpTypes_h::OT_Job:
    case OpTypes_h::OT_Label:
    case OpTypes_h::OT_License:
    case OpTypes_h::OT_Protect:
    case OpTypes_h::OT_Remote:
    case OpTypes_h::OT_Repo:
    case OpTypes_h::OT_Spec:
    case OpTypes_h::OT_Typemap:
    case OpTypes_h::OT_User:
    case OpTypes_h::OT_Workspace:
        return new TaskForm(type);
    case OpTypes_h::OT_Stream:
        return new TaskStream(type);
    case OpTypes_h::OT_Broker:
        return new TaskBroker(name);
    case OpTypes_h::OT_Annotate:
        return new TaskAnnotate;
    case OpTypes_h::OT_Diff:
        return new TaskDiff;
    case OpTypes_h::OT_Dirs:
        return new TaskDirs;
    case OpTypes_h::OT_Fstat:
        return new TaskFstat;
    case OpTypes_h::OT_Info:
        return new TaskInfo;
    case OpTypes_h::OT_Print:
        return new TaskPrint;
    case OpTypes_h::OT_Shelve:
        return new TaskShelve;
    case OpTypes_h::OT_Submit:
        return new TaskSubmit;
    case OpTypes_h::OT_Sync:
        return new TaskSync;
    case OpTypes_h::OT_Reconcile:
        return new TaskReconcile;
    case OpTypes_h::OT_Resolve:
        return new TaskResolve;
    default:
        break;
    }
    // Every other type runs the plain task. The list commands' plain tasks
    // store their rows under the server forms' field names.
    return new Task(type, renameTableOf(type));
}

// The result belongs to the caller and is null for the types that Task::create refuses. A source
// without a group leaves the operation's own group setting untouched.
Operation *createOperation(const CommandGroupAware &source, OperationType type, const QString &text)
{
    Operation *operation = Task::create(type, text);
    if (operation && !source.commandGroup().isNull())
        operation->setCommandGroup(source.commandGroup());
    return operation;
}

} // namespace Op
