// The task of the "info" command: every record the server sends is merged
// into one, delivered as one tagged record when the command has finished
// (an empty one when nothing came), with "charset" naming the connection's
// configured charset when the server reports its unicode mode. A unicode
// server seen through a connection that is not in unicode mode is reported
// as an error; the merged record still arrives.

#pragma once

#include <memory>

#include "op/task.h"

class StrBufDict;

namespace Op
{

class TaskInfo : public Task
{
    Q_OBJECT

public:
    TaskInfo();
    ~TaskInfo() override;

    void OutputStat(StrDict *record) override;
    void Finished() override;

private:
    // Made at the first record; pool thread only.
    std::unique_ptr<StrBufDict> collected;
};

} // namespace Op
