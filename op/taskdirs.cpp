// The dirs task (taskdirs.h). Its records need nothing beyond the plain
// task's tagged output (every variable but "func", decoded as the server
// wants, no renames).

#include "op/taskdirs.h"

#include "support/error.h"
#include "support/msgcatalog.h"

namespace Op
{

TaskDirs::TaskDirs() : Task(OpTypes_h::OT_Dirs, nullptr) {}

void TaskDirs::Message(Error *err)
{
    if (const ErrorId *first = err->GetId(0))
        if (first->Matches(MsgDm::MustReferClientDepot)) setSuppressErrorDialog(true);
    Task::Message(err);
}

} // namespace Op

#include "moc_taskdirs.cpp"
