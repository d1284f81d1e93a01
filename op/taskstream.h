// The form task of the "stream" command, with one rule more: a stream the
// server reports as unloaded is no error for the caller but a tagged record
// {"Stream": name, "IsUnloaded": "1"}.

#pragma once

#include "op/taskform.h"

namespace Op
{

class TaskStream : public TaskForm
{
    Q_OBJECT

public:
    explicit TaskStream(OperationType type);

    void Message(Error *err) override;
};

} // namespace Op
