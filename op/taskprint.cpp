// The print task (taskprint.h).

#include "op/taskprint.h"

#include "support/filesys.h"

namespace Op
{

namespace
{
// The client library's charset number of UTF-8.
constexpr int utf8CharSet = 1;
} // namespace

TaskPrint::TaskPrint() : Task(OpTypes_h::OT_Print, nullptr) {}

FileSys *TaskPrint::File(int kind)
{
    FileSys *file = Task::File(kind);
    if (file) file->SetPathCharSet(utf8CharSet);
    return file;
}

} // namespace Op

#include "moc_taskprint.cpp"
