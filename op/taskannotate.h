// The task of the "annotate" command: its records as tagged data, with the
// annotated line texts decoded as UTF-8 once a record has said that the
// file is a Unicode file, whatever the connection's encoding.

#pragma once

#include "op/task.h"

namespace Op
{

class TaskAnnotate : public Task
{
    Q_OBJECT

public:
    TaskAnnotate();

    void OutputStat(StrDict *record) override;

private:
    // Set by a "type" of exactly "utf16" or "utf8"; never cleared. Pool
    // thread only.
    bool unicodeContent = false;
};

} // namespace Op
