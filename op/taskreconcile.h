// The task of "reconcile": as the diff task, it shows the difference of two
// local files itself and never starts a program, but it runs the diff
// engine directly and hands the engine's output to the plain task's text
// decoding. Missing and binary files are reported as the diff task does.

#pragma once

#include "op/taskdiff.h"

namespace Op
{

class TaskReconcile : public Task
{
    Q_OBJECT

public:
    TaskReconcile();

    void Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e) override;
    using Task::Diff;
};

} // namespace Op
