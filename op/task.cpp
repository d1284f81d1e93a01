// The plain task (task.h).

#include "op/task.h"

namespace Op
{

Task::Task(OperationType type, const Tags::RenameTable *renames) : Operation(type), renames(renames) {}

Task::~Task() = default;

bool Task::succeeded() const
{
    return result.isEmpty();
}

const Op::Message &Task::resultMessage() const
{
    return result;
}

void Task::cancel() {}

} // namespace Op
