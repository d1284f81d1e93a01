// The task of the "dirs" command: its records go out as tagged data as the
// plain task sends them, and a path outside the client and the depots is
// reported without asking the error prompter.

#pragma once

#include "op/task.h"

namespace Op
{

class TaskDirs : public Task
{
    Q_OBJECT

public:
    TaskDirs();

    void Message(Error *err) override;
};

} // namespace Op
