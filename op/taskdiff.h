// The task of "diff" answers the client library's request to show the
// difference of two local files itself: no diff program or pager is ever
// started (the reconcile task of taskreconcile.h does the same). The
// difference arrives as one text item; missing and binary files arrive as
// messages instead.
//
// The diff task decodes by the files' charsets (UTF-16 and UTF-32 files are
// compared through UTF-8 copies) and uses the client library's built-in
// diff. Every temporary file a callback makes is gone when it returns.

#pragma once

#include "op/task.h"
#include "support/filesys.h"

class Environment;

namespace Op
{

class TaskDiff : public Task
{
    Q_OBJECT

public:
    TaskDiff();

    void Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e) override;
    using Task::Diff;

    // The client library's charset number of a file of the type under this
    // task's connection (0: none).
    int charsetOf(FileSysType type) const;
};

// The start both tasks share: empties the diff and pager settings in the
// environment, reports a missing file or compares binary files. True when
// the callback is done (a message went to task's Message), false when both
// files are text to be compared.
bool diffCommonStart(Task *task, Environment *environment, FileSys *f1, FileSys *f2);

} // namespace Op
