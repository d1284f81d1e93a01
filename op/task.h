// The runnable form of an operation: it runs the command on a pooled
// connection and, as the client library's ClientUser, receives the
// command's callbacks and hands them to the operation's thread as results.
// Tasks are made by the factory create, which picks the task class of the
// type; every type without a class of its own gets this plain task, with
// the rename table of its list command where it has one.
//
// For now the task carries only what the factory hands it; running,
// result delivery and cancellation come with the task core.

#pragma once

#include "client/clientuser.h"
#include "op/operation.h"

namespace Tags
{
class RenameTable;
}

namespace Op
{

class Task : public Operation, public ClientUser
{
    Q_OBJECT

public:
    // renames: the tagged-field rename table of the type's list command, or
    // null; not owned (the tables are fixed data).
    Task(OperationType type, const Tags::RenameTable *renames);
    ~Task() override;

    // A new task of the type (the caller owns it); null for OT_Invalid,
    // OT_Tickets and values outside the types. name is used only by the
    // broker task.
    static Task *create(OperationType type, const QString &name);

    bool succeeded() const override;
    const Op::Message &resultMessage() const override;
    const Tags::RenameTable *renameTable() const { return renames; }

public slots:
    void cancel() override;

private:
    const Tags::RenameTable *renames;
    Op::Message result;
};

} // namespace Op
