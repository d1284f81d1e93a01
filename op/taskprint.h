// The task of the "print" command: the files it writes (its "-o" output)
// are named in UTF-8, whatever the connection's encoding, because the
// framework hands the command its output path as UTF-8 text. Printed
// content that goes to no file arrives as the plain task's text and binary.

#pragma once

#include "op/task.h"

namespace Op
{

class TaskPrint : public Task
{
    Q_OBJECT

public:
    TaskPrint();

    FileSys *File(int kind) override;
};

} // namespace Op
