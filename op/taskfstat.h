// The task of the "fstat" command: every file record of the tagged output
// becomes one Op::Fstat, its dispositions worked out, delivered through
// fstatData; directory records go out as taggedData, and every hundredth
// file record reports progress (fstat announces no total). The two path
// errors of a file outside the client are kept from the error prompter.

#pragma once

#include "op/task.h"

namespace Op
{

class TaskFstat : public Task
{
    Q_OBJECT

public:
    TaskFstat();

    void OutputStat(StrDict *record) override;
    void Message(Error *err) override;

private:
    // All three on the pool thread that runs the command only.
    qint32 recordCount = 0;
    bool argumentsScanned = false;
    bool hexAttributes = false;
};

} // namespace Op
